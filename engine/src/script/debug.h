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

// True while tracing or breakpoints make the hooks run.
bool kstracingon();

extern bool KSnoui;
