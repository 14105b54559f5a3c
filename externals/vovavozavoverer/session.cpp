#include "session.h"

#include <cctype>
#include <cstring>

namespace videograb {

namespace {

constexpr int kJpegQuality = 85;
constexpr size_t kMostDevicesOffered = 6;
const char* const kNotInitialized = "video grabber is not initialized";

std::string argument(const Args& args, size_t i) { return i < args.size() ? args[i] : std::string(); }

bool sameword(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string Session::initialize(const Args& args) {
    std::string name = argument(args, 0);
    Rect r;
    if (name.empty()) return "no stack given";
    if (!sameword(argument(args, 1), "qt")) return "unsupported grabber kind";
    if (!rectfromtext(argument(args, 2), r)) return "bad rectangle";
    close();
    stack = name;
    area = r;
    std::string e = source->open(settings);
    initialized = e.empty();
    return e;
}

// The picture is shown in the image, which moves with its stack, so only
// the rectangle is kept; it may come before the grabber is initialized.
std::string Session::setrect(const Args& args) {
    Rect r;
    if (!rectfromtext(argument(args, 0), r)) return "bad rectangle";
    area = r;
    return {};
}

// Empty settings (none stored yet) change nothing.
std::string Session::setsettings(const Args& args) {
    std::string name = argument(args, 0), text;
    if (name.empty()) return "no variable given";
    if (!engine.getvariable(name, text)) return "no such variable";
    if (text.empty()) return {};
    Settings s;
    if (!settingsfromtext(text, s)) return "bad video settings";
    if (movie.isopen()) return "cannot change settings while recording";
    Settings previous = settings;
    settings = s;
    return reopen(previous);
}

std::string Session::getsettings(const Args& args) {
    std::string name = argument(args, 0);
    if (name.empty()) return "no variable given";
    if (!engine.setvariable(name, settingstotext(settings))) return "no such variable";
    return {};
}

// Opens the device again with the current settings, keeping the stream
// going when it was; on failure the previous settings are tried again, and
// when they fail too the grabber is closed.
std::string Session::reopen(const Settings& previous) {
    if (!initialized) return {};
    bool streaming = source->streaming();
    Settings s = settings;
    std::string e = source->open(s);
    if (e.empty()) {
        settings = s;
    } else {
        settings = previous;
        s = previous;
        if (!source->open(s).empty()) {
            close();
            return e;
        }
    }
    if (streaming) {
        std::string again = source->start();
        if (e.empty()) e = again;
    }
    return e;
}

// Asks with the engine's answer command; empty when cancelled. The choices
// are device paths and fixed words, never texts from outside.
std::string Session::ask(const std::string& prompt, const std::vector<std::string>& choices) {
    std::string line = "global gWntVideoChoice\nanswer \"" + prompt + "\" with ";
    for (const std::string& c : choices) line += "\"" + c + "\" or ";
    line += "\"Cancel\"\nput it into gWntVideoChoice";
    engine.setglobal("gWntVideoChoice", "");
    std::string choice;
    if (!engine.send(line) || !engine.getglobal("gWntVideoChoice", choice)) return {};
    engine.setglobal("gWntVideoChoice", "");
    for (const std::string& c : choices)
        if (c == choice) return c;
    return {};
}

// The device and then its format, chosen with the answer dialog.
std::string Session::dialog(const Args& args) {
    if (!sameword(argument(args, 0), "source")) return "unknown dialog";
    if (movie.isopen()) return "cannot change settings while recording";
    std::vector<std::string> devices = videodevices();
    if (devices.empty()) return "no video device";
    if (devices.size() > kMostDevicesOffered) devices.resize(kMostDevicesOffered);
    std::string device = ask("Video source:", devices);
    if (device.empty()) return "Cancel";
    std::string format = ask("Video format:", {"Motion JPEG", "YUYV"});
    if (format.empty()) return "Cancel";
    Settings previous = settings;
    settings.device = device;
    settings.format = format == "YUYV" ? Format::yuyv : Format::mjpeg;
    return reopen(previous);
}

std::string Session::preview() {
    if (!initialized) return kNotInitialized;
    std::string e = source->start();
    previewing = e.empty();
    return e;
}

std::string Session::stoppreview() {
    previewing = false;
    if (!movie.isopen()) source->stop();
    return {};
}

std::string Session::record(const Args& args) {
    if (!initialized) return kNotInitialized;
    if (movie.isopen()) return "already recording";
    std::string path = argument(args, 0);
    if (path.empty()) return "no movie file given";
    std::string e = movie.open(path, source->width(), source->height());
    if (e.empty()) e = source->start();
    if (!e.empty()) {
        if (movie.isopen()) movie.close(0);
        return e;
    }
    started = std::chrono::steady_clock::now();
    return {};
}

std::string Session::stoprecording() {
    if (!movie.isopen()) return {};
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::string e = movie.close(took.count());
    if (!previewing) source->stop();
    return e;
}

// Takes the next frame when one is ready, writes it to the movie being
// recorded and shows it.
std::string Session::idle() {
    if (!initialized) return kNotInitialized;
    if (!source->streaming()) return {};
    std::string e;
    jpeg.clear();
    if (source->next(picture, jpeg, e) <= 0) return e;
    if (movie.isopen()) {
        if (source->format() == Format::yuyv) e = picturetojpeg(picture, kJpegQuality, jpeg);
        if (e.empty()) e = movie.add(jpeg.data(), jpeg.size());
        if (!e.empty()) {
            // The movie ends here with the frames it has.
            stoprecording();
            return e;
        }
    }
    return showpicture(engine, stack, picture);
}

std::string Session::close() {
    std::string e = stoprecording();
    source->close();
    initialized = false;
    previewing = false;
    return e;
}

}  // namespace videograb
