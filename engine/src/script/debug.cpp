#include "debug.h"

#include <cstdio>

#include "handler.h"

bool KSnoui = false;

// Without a debugger stack the hooks have nobody to tell; the message path
// installs the real senders when it exists.
void (*KStracehook)(KSExecContext& ep, const char* message, uint32_t line, uint32_t column,
                    uint16_t code) = nullptr;
void (*KSmessageboxhook)(KSExecContext& ep) = nullptr;

bool kstracingon() { return KStracing || KSnbreakpoints != 0; }

void kstraceline(KSExecContext& ep, uint32_t line, uint32_t column) {
    if (KStracehook) KStracehook(ep, KStracing ? "trace" : "traceBreak", line, column, 0);
}

void kstracebreak(KSExecContext& ep, uint32_t line, uint32_t column) {
    if (KStracehook) KStracehook(ep, "traceBreak", line, column, 0);
}

void kstraceerror(KSExecContext& ep, uint32_t line, uint32_t column, uint16_t code) {
    if (KStracehook) KStracehook(ep, "traceError", line, column, code);
}

void ksdebugdone(KSExecContext& ep) {
    if (KStracehook) KStracehook(ep, "traceDone", 0, 0, 0);
}

void ksdebugvariable(KSExecContext&, KSVariable*) {}

void kssetmessagebox(KSExecContext& ep) {
    if (KSnoui || !KSmessageboxhook) {
        KSString t = ep.gettext();
        if (t.length) {
            std::fwrite(t.ptr, 1, t.length, stdout);
            if (t.ptr[t.length - 1] != '\n') std::fputc('\n', stdout);
        }
        return;
    }
    KSmessageboxhook(ep);
}
