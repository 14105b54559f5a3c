// The engine's three phases: init builds the engine state from the command
// line and the environment and opens the first stack or script, mainloop
// waits for events and due messages until the quit flag is set, close tears
// everything down and gives the exit status.
#pragma once

#include <cstddef>
#include <cstdint>

class KSScreenBase;

struct KSengine {
    static bool init(int argc, char** argv, char** envp);
    static void mainloop();
    static int close();
    // Makes the next argument variable ($0, $1 ...).
    static void addarg(const char* text);

    // The engine state scripts run in, apart from the command line, the
    // screen and the stacks: the hooks between layers, the two error lists,
    // the result, URL-result and dialog-data variables, msg and each at the
    // head of the globals, the math tables, the clipboard and drag lists, the
    // undo list, the selection and the dispatcher. init builds it once; each
    // unit test builds it afresh.
    static void openstate();
    // Frees what openstate built and what the scripts added to it since: the
    // stacks, objects waiting for deletion, globals, inserted scripts, open
    // files, processes and sockets, the regular-expression cache; the
    // per-event state is reset. The screen stays its owner's.
    static void closestate();

    // The screen for the engine's hook: headless without a user interface,
    // for a script file, before the command line is read (tests) or when no
    // display is named (-display, else $DISPLAY); otherwise X11 on that
    // display. Null, with the reason on standard error, when the display
    // cannot be opened.
    static KSScreenBase* newscreen();

private:
    static int startup();
    // The start-up of a stamped engine: the screen, then the stack file
    // appended to the executable at the marker's offset, "startUp" to its
    // card and its window. 0, or 2 with the reason on standard error.
    static int startstandalone();
};

extern uint32_t KSwindowid;

// The marker of a stamped engine: "ZYZYZYZY", then 'X' in an engine with no
// stack appended, else the decimal offset of the appended stack file in the
// executable and a NUL.
constexpr size_t KS_MARKER_SIZE = 20;
constexpr size_t KS_MARKER_DIGITS = 8;
extern char KSstandalonemarker[KS_MARKER_SIZE];
