/*
 * Passes debugger events on to the function pointers in KSdebughooks; an event whose pointer is
 * null is dropped, so the engine can run with no debugger installed. Message box text goes to its
 * hook first and to standard output when the hook is barred, absent or declines. Output that fails
 * sets KSoutputerror and KSstoprequest through one helper.
 */
#include "debug.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "handler.h"
#include "utf8text.h"

bool KSnoui = false;
KSDebugHooks KSdebughooks;
int KSoutputerror = 0;

namespace {
void outputfailed() {
    // Only the first failure is kept. EIO stands in when errno is 0, since 0 here means that
    // nothing failed.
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
    // A terminal that takes UTF-8 gets the text as UTF-8.
    std::string buffer;
    std::string_view t = ksterminaltext(ep.gettext().view(), buffer);
    if (!t.empty()) {
        bool written = std::fwrite(t.data(), 1, t.size(), stdout) == t.size();
        // Text that already ends in a linefeed gets no second one.
        if (written && t.back() != '\n') written = std::fputc('\n', stdout) != EOF;
        if (!written) outputfailed();
    }
}
