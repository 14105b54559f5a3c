// The video-capture external of the Pellucam application: the commands its
// scripts call to connect to a camera, show its picture in the image
// "recorder" of the application's stack, record movies and keep settings.
//
// Every command answers through the result: empty when it worked,
// otherwise a text saying what went wrong. None makes the calling script
// fail, so a missing camera leaves the application running.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "object/externalsapi.h"
#include "session.h"

namespace {

using namespace videograb;

Session* session = nullptr;

void release(void* p) { std::free(p); }

Args arguments(char* args[], int nargs) {
    Args out;
    for (int i = 0; i < nargs; i++) out.emplace_back(args[i] ? args[i] : "");
    return out;
}

// An error text becomes the result; an empty one leaves none.
void reply(char** result, const std::string& text) {
    if (text.empty()) return;
    *result = static_cast<char*>(std::malloc(text.size() + 1));
    if (*result) std::memcpy(*result, text.c_str(), text.size() + 1);
}

template <std::string (Session::*command)(const Args&)>
void witharguments(char* args[], int nargs, char** result, int*, int*) {
    reply(result, (session->*command)(arguments(args, nargs)));
}

template <std::string (Session::*command)()>
void plain(char**, int, char** result, int*, int*) {
    reply(result, (session->*command)());
}

const KSExternalRow table[] = {
    {"wntInitializeVideoGrabber", "C", nullptr, witharguments<&Session::initialize>, nullptr},
    {"wntSetVideoGrabberRect", "C", nullptr, witharguments<&Session::setrect>, nullptr},
    {"wntSetVideoGrabSettings", "C", nullptr, witharguments<&Session::setsettings>, nullptr},
    {"wntVideoGrabSettings", "C", nullptr, witharguments<&Session::getsettings>, nullptr},
    {"wntVideoGrabDialog", "C", nullptr, witharguments<&Session::dialog>, nullptr},
    {"wntPreviewVideo", "C", nullptr, plain<&Session::preview>, nullptr},
    {"wntStopPreviewingVideo", "C", nullptr, plain<&Session::stoppreview>, nullptr},
    {"wntRecordVideo", "C", nullptr, witharguments<&Session::record>, nullptr},
    {"wntStopRecordingVideo", "C", nullptr, plain<&Session::stoprecording>, nullptr},
    {"wntVideoGrabIdle", "C", nullptr, plain<&Session::idle>, nullptr},
    {"wntCloseVideoGrabber", "C", nullptr, plain<&Session::close>, nullptr},
    {"", nullptr, nullptr, nullptr, nullptr},
};

// Closes the device and finishes a movie being recorded when the library
// is unloaded or the process ends.
struct Owner {
    ~Owner() { delete session; }
} owner;

}  // namespace

extern "C" __attribute__((visibility("default"))) void getXtable(KSExternalCallback* callbacks,
                                                                  void (*enginefree)(void*), const char** name,
                                                                  const KSExternalRow** rows,
                                                                  void (**externalfree)(void*)) {
    if (!session) session = new Session(std::make_unique<Grabber>());
    session->setengine(Engine(callbacks, enginefree));
    *name = "vovavozavoverer";
    *rows = table;
    *externalfree = release;
}
