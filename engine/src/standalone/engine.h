// The engine's three phases: init builds the engine state from the command
// line and the environment and opens the first stack or script, mainloop
// waits for events and due messages until the quit flag is set, close tears
// everything down and gives the exit status.
#pragma once

#include <cstdint>

struct KSengine {
    static bool init(int argc, char** argv, char** envp);
    static void mainloop();
    static int close();
    // Makes the next argument variable ($0, $1 ...).
    static void addarg(const char* text);

private:
    static int startup();
};

extern uint32_t KSwindowid;
