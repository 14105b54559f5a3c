// The stack a stamped engine reads from its own file, on arbitrary bytes:
// only a whole stack file of the engine's own format is taken (never a
// script or an old card stack); what is refused leaves no stack behind.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a small
// stack file there, as a stamped engine carries it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "object/card.h"
#include "object/dispatch.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "standalone/engine.h"

namespace {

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

void writeseeds(const char* dir) {
    auto* s = new KSStack();
    s->setname(KSString("app"));
    KSdispatcher->appendstack(s);
    s->setscript(KSString("on startUp\n  put \"started\"\nend startUp\n"));
    s->newcard();
    auto* sub = new KSStack();
    sub->setname(KSString("library"));
    s->appendsubstack(sub);
    sub->newcard();
    KSdispatcher->savestack(s, KSString(std::string(dir) + "/seed0.wnt"));
    KSdispatcher->removestack(s);
    delete s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    KSscreen = new KSScreenBase();
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) writeseeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    KSStream* s = KSStream::fakeopen(KSString(input));
    KSStack* out = nullptr;
    KSLoadStatus r = KSdispatcher->readstandalone(KSString("/fuzz/app"), *s, out);
    KSStream::close(s);
    if (r != LOAD_DONE) {
        if (out || nstacks() != 0) std::abort();
        return 0;
    }
    if (!out || nstacks() != 1) std::abort();
    KSdispatcher->removestack(out);
    delete out;
    return 0;
}
