// Debugger hooks: the engine tells a debugger script about execution through
// messages ("trace", "traceBreak", "traceError", "traceDone",
// "updateVariable") and puts text into the message box.
#pragma once

#include <cstdint>

#include "execcontext.h"

class KSVariable;

// The per-line hook of handler and control-statement execution.
void kstraceline(KSExecContext& ep, uint32_t line, uint32_t column);
void kstracebreak(KSExecContext& ep, uint32_t line, uint32_t column);
void kstraceerror(KSExecContext& ep, uint32_t line, uint32_t column, uint16_t code);
void ksdebugdone(KSExecContext& ep);
void ksdebugvariable(KSExecContext& ep, KSVariable* var);
// Puts the context's value into the message box (standard output without a
// user interface).
void kssetmessagebox(KSExecContext& ep);

// A failed write to standard output ends the run: it raises the stop request
// and is remembered here, as the errno of the first failure (0: none), for
// the main loop to report.
extern int KSoutputerror;
// Flushes standard output; false when a write failed, now or before.
bool ksflushoutput();

extern bool KStracing;
extern uint32_t KSnbreakpoints;
// Set while tracing is on or a breakpoint is set: the hooks' one test, asked
// before every statement and several times a call. Both change only through
// the two setters below, which keep it.
extern bool KSdebugging;
inline void kssettracing(bool on) {
    KStracing = on;
    KSdebugging = on || KSnbreakpoints != 0;
}
inline void kssetnbreakpoints(uint32_t n) {
    KSnbreakpoints = n;
    KSdebugging = KStracing || n != 0;
}

// True while tracing or breakpoints make the hooks run.
inline bool kstracingon() { return KSdebugging; }

// The debugger itself talks to scripts through the message path, so the
// object layer installs it here.
struct KSDebugHooks {
    void (*traceline)(KSExecContext& ep, uint32_t line, uint32_t column) = nullptr;
    void (*tracebreak)(KSExecContext& ep, uint32_t line, uint32_t column) = nullptr;
    void (*traceerror)(KSExecContext& ep, uint32_t line, uint32_t column, uint16_t code) = nullptr;
    void (*done)(KSExecContext& ep) = nullptr;
    void (*variable)(KSExecContext& ep, KSVariable* var) = nullptr;
    // True when a message box stack took the text.
    bool (*messagebox)(KSExecContext& ep) = nullptr;
};
extern KSDebugHooks KSdebughooks;

extern bool KSnoui;
