#include "debug.h"

#include <cstdio>

#include "handler.h"

bool KSnoui = false;
KSDebugHooks KSdebughooks;

void kstraceline(KSExecContext& ep, uint32_t line, uint32_t column) {
    if (KSdebughooks.traceline) KSdebughooks.traceline(ep, line, column);
}

void kstracebreak(KSExecContext& ep, uint32_t line, uint32_t column) {
    if (KSdebughooks.tracebreak) KSdebughooks.tracebreak(ep, line, column);
}

void kstraceerror(KSExecContext& ep, uint32_t line, uint32_t column, uint16_t code) {
    if (KSdebughooks.traceerror) KSdebughooks.traceerror(ep, line, column, code);
}

void ksdebugdone(KSExecContext& ep) {
    if (KSdebughooks.done) KSdebughooks.done(ep);
}

void ksdebugvariable(KSExecContext& ep, KSVariable* var) {
    if (KSdebughooks.variable) KSdebughooks.variable(ep, var);
}

void kssetmessagebox(KSExecContext& ep) {
    if (!KSnoui && KSdebughooks.messagebox && KSdebughooks.messagebox(ep)) return;
    // Without a user interface (or a message box stack) the text goes to
    // standard output, one line per put.
    KSString t = ep.gettext();
    if (t.length) {
        std::fwrite(t.ptr, 1, t.length, stdout);
        if (t.ptr[t.length - 1] != '\n') std::fputc('\n', stdout);
    }
}
