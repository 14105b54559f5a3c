// The stack-file reader on arbitrary bytes. Whatever it reads must write
// out and read back again; whatever it refuses must leave no stack behind.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few stack
// files there (plain, older format, protected, with substacks and property
// sets) for the fuzzer to start from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "object/card.h"
#include "object/controlclasses.h"
#include "object/group.h"
#include "object/dispatch.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/variable.h"
#include "standalone/engine.h"

namespace {

KSStack* home = nullptr;

uint32_t nstacks() {
    uint32_t n = 0;
    if (KSStack* s = KSdispatcher->getstacks()) {
        do {
            n++;
            s = s->nextof<KSStack>();
        } while (s != KSdispatcher->getstacks());
    }
    return n;
}

void forget(KSStack* s) {
    KSdispatcher->removestack(s);
    delete s;
}

KSLoadStatus readdata(const std::string& data, KSStack*& out) {
    KSStream* s = KSStream::fakeopen(KSString(data));
    out = nullptr;
    KSLoadStatus r = KSdispatcher->readfile(KSString(), KSString(), *s, out);
    KSStream::close(s);
    return r;
}

// The container around a stack's record, as the save command writes it.
std::string container(KSStack* stack) {
    KSStream* s = KSStream::memory();
    s->write("WINT2700", 1, 8);
    KSIO::write_uint1(1, *s);
    KSIO::write_uint1(2, *s);
    KSIO::write_uint2(0, *s);
    if (stack->save(*s) != IO_NORMAL) __builtin_trap();
    KSIO::write_uint1(0, *s);
    std::string out(s->data().view());
    KSStream::close(s);
    return out;
}

void writeseeds(const char* dir) {
    auto make = [](const char* name) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        s->setscript(KSString("on openCard\n  put \"x\"\nend openCard\n"));
        s->newcard()->setname(KSString("first"));
        s->newcard();
        auto* sets = new KSVariable();
        sets->setownedname(KSString("extra"));
        KSExecContext ep;
        ep.copysvalue(KSString("value"));
        sets->store(ep, KSString("key"), true, false, false);
        s->setpropsets(sets);
        auto* sub = new KSStack();
        sub->setname(KSString("sub"));
        s->appendsubstack(sub);
        sub->newcard();
        // A background holding a button, so that control records are read.
        KSStack* olddefault = KSdefaultstack;
        KSdefaultstack = s;
        auto place = [](uint32_t type, KSObject* owner) {
            KSControl* t = ksnewcontrol(type);
            t->setparent(owner);
            KSControl* c = t->clone(owner, ATTACH_NEW);
            delete t;
            return c;
        };
        KSControl* g = place(OT_GROUP, nullptr);
        place(OT_BUTTON, g)->setname(KSString("choice"));
        KSdefaultstack = olddefault;
        return s;
    };
    int n = 0;
    for (int variant = 0; variant < 3; variant++) {
        KSStack* s = make("seed");
        if (variant == 2) s->setpassword(KSString("pw"));
        KSstackfileversion = variant == 1 ? 2400 : 2700;
        std::string path = std::string(dir) + "/seed" + std::to_string(n++) + ".wnt";
        KSdispatcher->savestack(s, KSString(path));
        forget(s);
    }
    KSstackfileversion = 2700;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    KSscreen = new KSScreenBase();
    // A stack in memory, so that what is no stack file is refused rather
    // than run as a script.
    home = new KSStack();
    home->setname(KSString("home"));
    KSdispatcher->appendstack(home);
    home->newcard();
    KSdefaultstack = KSstaticstack = home;
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) writeseeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    KSStack* out = nullptr;
    KSLoadStatus r = readdata(input, out);
    if (r != LOAD_DONE || !out || out == home) {
        if (nstacks() != 1) __builtin_trap();
        return 0;
    }
    std::string again = container(out);
    forget(out);
    KSStack* back = nullptr;
    if (readdata(again, back) != LOAD_DONE || !back || back == home) __builtin_trap();
    forget(back);
    if (nstacks() != 1) __builtin_trap();
    KSperror->clear();
    KSeerror->clear();
    return 0;
}
