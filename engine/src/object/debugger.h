// The debugger hooks: a debugger is a script that the engine tells about
// execution through messages, and that answers by setting global properties
// (traceReturn, traceAbort ...). While it holds the engine, events and due
// messages are served in a nested wait.
#pragma once

#include <cstdint>

#include "script/execcontext.h"
#include "script/kstring.h"

class KSObject;
class KSParameter;

extern void* KSdebugwindow;      // messages to this window are refused while a debugger waits
extern uint32_t KSdebugdepth;    // nested debugger waits
extern KSObject* KStracedobject; // gets "traceDone" after the event
extern bool KSsendingtracedone;  // set while "traceDone" goes out: its handler runs untraced

// Sends a debugger message to the context's object and, when handled, waits
// until the debugger sets traceReturn (or traceAbort).
void ksdebugmessage(KSExecContext& ep, const char* message, KSParameter* params);
// "trace", "traceBreak" or "traceError" (with the error text as fourth parameter).
void kstrace(KSExecContext& ep, const char* message, uint32_t line, uint32_t column, uint16_t code);
// Tells the object "traceDone", its handler untraced, and keeps the result.
void kstelltracedone(KSObject* o);
// Installs the debugger's hooks into the interpreter (KSdebughooks, KSwatchhook).
void ksinstalldebugger();
