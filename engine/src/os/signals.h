// Signal handling: the handlers the engine installs and what they need to
// know of the program they serve. The flags they set and the self-pipe they
// wake the engine thread with are in os/clock.h.
#pragma once

#include <atomic>

#include "os/clock.h"

// The process table's operations, set at start-up: reap ended children
// (engine thread), and kill the children before a fatal exit.
extern void (*KSreapchildrenhook)();
extern void (*KSkillallhook)();

// What the handlers need to know of the program they serve.
struct KSSignalSettings {
    // Names the program in "<program> exiting on signal <n>".
    const char* program = "";
    // No user interface: hang-up, interrupt, quit and abort end the engine
    // (KSsigexit) instead of aborting the running script.
    bool noui = false;
    // Raised by termination and by the signals that end the engine, so that
    // the running handlers stop at their next statement (none: those signals
    // end the process at once).
    std::atomic<bool>* stop = nullptr;
};

// Installs the handlers and makes the self-pipe once; every call takes the
// settings (a script file found at start-up turns the user interface off).
void ksinstallsignals(const KSSignalSettings& settings);

namespace KSOS {

// The handler installed for every signal the engine takes.
void sighandler(int sig);

}  // namespace KSOS
