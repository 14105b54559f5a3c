// What the fuzz targets that run scripts share: an engine without a user
// interface on the headless screen, with a stack "fuzz" of one card whose
// script holds the target's handlers. The input reaches the handlers
// through globals and their answers come back the same way, so that bytes
// of every value (NUL included) pass unchanged; a handler catches its own
// errors (try) and leaves their text in a global, so that nothing is
// reported on standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzzseeds.h"
#include "host/headless.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "platform/fonts.h"
#include "platform/screendevice.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/variable.h"
#include "standalone/engine.h"

// The card whose script the target's handlers are in.
inline KSCard*& ksfuzzcardslot() {
    static KSCard* card = nullptr;
    return card;
}

// Opens the engine and the stack; a script that does not compile ends the
// run at once, as it is the target's own fault.
inline KSCard* ksfuzzscriptinit(const std::string& script) {
    KSengine::openstate();
    KSnoui = true;
    auto* screen = new KSScreenDC(std::make_unique<KSHeadlessDisplay>());
    screen->open();
    KSscreen = screen;
    ksinstallfonts();
    auto* stack = new KSStack();
    stack->setname(KSString("fuzz"));
    KSdispatcher->appendstack(stack);
    KSCard* card = stack->newcard();
    KSdefaultstack = KSstaticstack = stack;
    if (!card->setscript(KSString(script)) || !card->gethandlers()) {
        std::fprintf(stderr, "the target's script does not compile:\n%s\n", KSperror->getsvalue().str().c_str());
        std::abort();
    }
    ksfuzzcardslot() = card;
    return card;
}

inline void ksfuzzset(const char* name, const std::string& bytes) {
    ksfindglobal(KSString(name), true)->copytext(KSString(bytes));
}

inline void ksfuzzsetnumber(const char* name, double n) { ksfindglobal(KSString(name), true)->setnvalue(n); }

// The bytes of a global; empty when there is none.
inline std::string ksfuzzget(const char* name) {
    KSVariable* v = ksfindglobal(KSString(name), false);
    if (!v) return std::string();
    KSExecContext ep;
    v->eval(ep);
    return ep.getstring();
}

// Sends the message, with its parameters (texts or numbers), to the card;
// a handler that does not end normally is the target's own fault (its
// errors are caught in the script).
template <class... Args> void ksfuzzsend(const char* message, Args... args) {
    KSExecStatus st;
    if constexpr (sizeof...(Args) == 0)
        st = ksfuzzcardslot()->message(message);
    else
        st = ksfuzzcardslot()->message_with(message, args...);
    if (st != ES_NORMAL) {
        std::fprintf(stderr, "%s ended with status %d:\n%s%s\n", message, int(st),
                     KSperror->getsvalue().str().c_str(), KSeerror->getsvalue().str().c_str());
        std::abort();
    }
    KSperror->clear();
    KSeerror->clear();
}

// The bytes as text: a byte outside printable ASCII (NUL, a line feed) as
// \xNN, so that texts that differ only there show the difference.
inline std::string ksfuzzshow(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char escaped[8];
        if (c >= 0x20 && c < 0x7F && c != '\\') out += char(c);
        else out.append(escaped, size_t(std::snprintf(escaped, sizeof escaped, "\\x%02x", c)));
    }
    return out;
}

// Stops the run with what broke the rule, and the bytes involved.
[[noreturn]] inline void ksfuzzfail(const char* rule, const std::string& a, const std::string& b = "") {
    std::fprintf(stderr, "%s\n[%s]\n[%s]\n", rule, ksfuzzshow(a).c_str(), ksfuzzshow(b).c_str());
    std::abort();
}
