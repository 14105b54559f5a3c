#include "debug.h"

#include <cerrno>
#include <cstdio>

#include "handler.h"

bool KSnoui = false;
KSDebugHooks KSdebughooks;
int KSoutputerror = 0;

namespace {
void outputfailed() {
    if (KSoutputerror == 0) KSoutputerror = errno ? errno : EIO;
    KSstoprequest = true;
}
}  // namespace

bool ksflushoutput() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    outputfailed();
    return false;
}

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
        bool written = std::fwrite(t.ptr, 1, t.length, stdout) == t.length;
        if (written && t.ptr[t.length - 1] != '\n') written = std::fputc('\n', stdout) != EOF;
        if (!written) outputfailed();
    }
}
