// The video-capture external of the Pellucam application: the commands its
// scripts call to connect to a camera, show its picture in the image
// "recorder" of the application's stack, record movies and keep settings.
//
// Every command answers through the result: empty when it worked,
// otherwise a text saying what went wrong. None makes the calling script
// fail, so a missing camera leaves the application running.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display.h"
#include "grabber.h"
#include "moviefile.h"
#include "net/externalsapi.h"
#include "pixels.h"
#include "settings.h"

namespace {

using namespace videograb;

constexpr int kJpegQuality = 85;
constexpr size_t kMostDevicesOffered = 6;

struct Capture {
    Engine engine;
    Settings settings;
    Grabber grabber;
    bool initialized = false;
    bool previewing = false;
    std::string stack;
    Rect area;
    MovieWriter movie;
    std::chrono::steady_clock::time_point started;
    Picture picture;
    std::vector<uint8_t> jpeg;

    std::string stoprecording() {
        if (!movie.isopen()) return {};
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::string e = movie.close(took.count());
        if (!previewing) grabber.stop();
        return e;
    }

    void close() {
        stoprecording();
        grabber.close();
        initialized = false;
        previewing = false;
    }

    // Opens the device again with the current settings, keeping the
    // stream going when it was; on failure the previous settings are tried
    // again, and when they fail too the grabber is closed.
    std::string reopen(const Settings& previous) {
        if (!initialized) return {};
        bool streaming = grabber.streaming();
        Settings s = settings;
        std::string e = grabber.open(s);
        if (e.empty()) {
            settings = s;
        } else {
            settings = previous;
            s = previous;
            if (!grabber.open(s).empty()) {
                close();
                return e;
            }
        }
        if (streaming) {
            std::string again = grabber.start();
            if (e.empty()) e = again;
        }
        return e;
    }
};

Capture* capture = nullptr;

char* copy(const std::string& s) {
    char* t = static_cast<char*>(std::malloc(s.size() + 1));
    if (t) std::memcpy(t, s.c_str(), s.size() + 1);
    return t;
}

void release(void* p) { std::free(p); }

// Puts an error text into the result; an empty text leaves none.
void reply(char** result, const std::string& text) {
    if (!text.empty()) *result = copy(text);
}

std::string argument(char* args[], int nargs, int i) {
    return i < nargs && args[i] ? std::string(args[i]) : std::string();
}

bool sameword(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const char* const kNotInitialized = "video grabber is not initialized";

// wntInitializeVideoGrabber stack, "qt", rectangle
void initialize(char* args[], int nargs, char** result, int*, int*) {
    std::string stack = argument(args, nargs, 0);
    Rect area;
    if (stack.empty()) return reply(result, "no stack given");
    if (!sameword(argument(args, nargs, 1), "qt")) return reply(result, "unsupported grabber kind");
    if (!rectfromtext(argument(args, nargs, 2), area)) return reply(result, "bad rectangle");
    capture->close();
    capture->stack = stack;
    capture->area = area;
    std::string e = capture->grabber.open(capture->settings);
    capture->initialized = e.empty();
    reply(result, e);
}

// wntSetVideoGrabberRect rectangle: the video area moved. The picture is
// shown in the image, which moves with its stack, so only the rectangle
// is kept; it may come before the grabber is initialized.
void setrect(char* args[], int nargs, char** result, int*, int*) {
    Rect area;
    if (!rectfromtext(argument(args, nargs, 0), area)) return reply(result, "bad rectangle");
    capture->area = area;
}

// wntSetVideoGrabSettings variable name: applies the settings it holds
// (empty: none stored yet, nothing changes).
void setsettings(char* args[], int nargs, char** result, int*, int*) {
    std::string name = argument(args, nargs, 0), text;
    if (name.empty()) return reply(result, "no variable given");
    if (!capture->engine.getvariable(name, text)) return reply(result, "no such variable");
    if (text.empty()) return;
    Settings s;
    if (!settingsfromtext(text, s)) return reply(result, "bad video settings");
    if (capture->movie.isopen()) return reply(result, "cannot change settings while recording");
    Settings previous = capture->settings;
    capture->settings = s;
    reply(result, capture->reopen(previous));
}

// wntVideoGrabSettings variable name: the current settings into it.
void getsettings(char* args[], int nargs, char** result, int*, int*) {
    std::string name = argument(args, nargs, 0);
    if (name.empty()) return reply(result, "no variable given");
    if (!capture->engine.setvariable(name, settingstotext(capture->settings)))
        reply(result, "no such variable");
}

// Asks with the engine's answer command; empty when cancelled.
std::string ask(const std::string& prompt, const std::vector<std::string>& choices) {
    std::string line = "global gWntVideoChoice\nanswer \"" + prompt + "\" with ";
    for (const std::string& c : choices) line += "\"" + c + "\" or ";
    line += "\"Cancel\"\nput it into gWntVideoChoice";
    capture->engine.setglobal("gWntVideoChoice", "");
    std::string choice;
    if (!capture->engine.send(line) || !capture->engine.getglobal("gWntVideoChoice", choice)) return {};
    capture->engine.setglobal("gWntVideoChoice", "");
    for (const std::string& c : choices)
        if (c == choice) return c;
    return {};
}

// wntVideoGrabDialog "source": the device and then its format, chosen
// with the answer dialog.
void dialog(char* args[], int nargs, char** result, int*, int*) {
    if (!sameword(argument(args, nargs, 0), "source")) return reply(result, "unknown dialog");
    if (capture->movie.isopen()) return reply(result, "cannot change settings while recording");
    std::vector<std::string> devices = videodevices();
    if (devices.empty()) return reply(result, "no video device");
    if (devices.size() > kMostDevicesOffered) devices.resize(kMostDevicesOffered);
    std::string device = ask("Video source:", devices);
    if (device.empty()) return reply(result, "Cancel");
    std::string format = ask("Video format:", {"Motion JPEG", "YUYV"});
    if (format.empty()) return reply(result, "Cancel");
    Settings previous = capture->settings;
    capture->settings.device = device;
    capture->settings.format = format == "YUYV" ? Format::yuyv : Format::mjpeg;
    reply(result, capture->reopen(previous));
}

void preview(char**, int, char** result, int*, int*) {
    if (!capture->initialized) return reply(result, kNotInitialized);
    std::string e = capture->grabber.start();
    capture->previewing = e.empty();
    reply(result, e);
}

void stoppreview(char**, int, char**, int*, int*) {
    capture->previewing = false;
    if (!capture->movie.isopen()) capture->grabber.stop();
}

// wntRecordVideo path: records into a new movie file at path.
void record(char* args[], int nargs, char** result, int*, int*) {
    if (!capture->initialized) return reply(result, kNotInitialized);
    if (capture->movie.isopen()) return reply(result, "already recording");
    std::string path = argument(args, nargs, 0);
    if (path.empty()) return reply(result, "no movie file given");
    std::string e = capture->movie.open(path, capture->grabber.width(), capture->grabber.height());
    if (e.empty()) e = capture->grabber.start();
    if (!e.empty()) {
        if (capture->movie.isopen()) capture->movie.close(0);
        return reply(result, e);
    }
    capture->started = std::chrono::steady_clock::now();
}

void stoprecord(char**, int, char** result, int*, int*) { reply(result, capture->stoprecording()); }

// wntVideoGrabIdle: takes the next frame when one is ready, writes it to
// the movie being recorded and shows it.
void idle(char**, int, char** result, int*, int*) {
    if (!capture->initialized) return reply(result, kNotInitialized);
    if (!capture->grabber.streaming()) return;
    std::string e;
    capture->jpeg.clear();
    int got = capture->grabber.next(capture->picture, capture->jpeg, e);
    if (got <= 0) return reply(result, e);
    if (capture->movie.isopen()) {
        if (capture->grabber.format() == Format::yuyv)
            e = picturetojpeg(capture->picture, kJpegQuality, capture->jpeg);
        if (e.empty()) e = capture->movie.add(capture->jpeg.data(), capture->jpeg.size());
        if (!e.empty()) {
            // The movie ends here with the frames it has.
            capture->stoprecording();
            return reply(result, e);
        }
    }
    reply(result, showpicture(capture->engine, capture->stack, capture->picture));
}

void closegrabber(char**, int, char** result, int*, int*) {
    std::string e = capture->stoprecording();
    capture->close();
    reply(result, e);
}

const KSExternalRow table[] = {
    {"wntInitializeVideoGrabber", "C", nullptr, initialize, nullptr},
    {"wntSetVideoGrabberRect", "C", nullptr, setrect, nullptr},
    {"wntSetVideoGrabSettings", "C", nullptr, setsettings, nullptr},
    {"wntVideoGrabSettings", "C", nullptr, getsettings, nullptr},
    {"wntVideoGrabDialog", "C", nullptr, dialog, nullptr},
    {"wntPreviewVideo", "C", nullptr, preview, nullptr},
    {"wntStopPreviewingVideo", "C", nullptr, stoppreview, nullptr},
    {"wntRecordVideo", "C", nullptr, record, nullptr},
    {"wntStopRecordingVideo", "C", nullptr, stoprecord, nullptr},
    {"wntVideoGrabIdle", "C", nullptr, idle, nullptr},
    {"wntCloseVideoGrabber", "C", nullptr, closegrabber, nullptr},
    {"", nullptr, nullptr, nullptr, nullptr},
};

// Closes the device and finishes a movie being recorded when the library
// is unloaded or the process ends.
struct Owner {
    ~Owner() {
        if (capture) capture->close();
        delete capture;
    }
} owner;

}  // namespace

extern "C" __attribute__((visibility("default"))) void getXtable(KSExternalCallback* callbacks,
                                                                  void (*enginefree)(void*), const char** name,
                                                                  const KSExternalRow** rows,
                                                                  void (**externalfree)(void*)) {
    if (!capture) capture = new Capture();
    capture->engine = Engine(callbacks, enginefree);
    *name = "vovavozavoverer";
    *rows = table;
    *externalfree = release;
}
