// The stacks a stamped engine reads from its own file, on arbitrary bytes:
// only whole stack files of the engine's own format are taken (never a
// script or an old card stack), the application's and the library stacks
// appended after it; what is refused leaves no stack behind.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes small stack
// files there, as a stamped engine carries them: the application alone, and
// the application followed by a library stack file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Saves a stack named name, with a substack when asked, and answers the file.
std::string savedstack(const std::string& path, const char* name, bool substack) {
    auto* s = new KSStack();
    s->setname(KSString(name));
    KSdispatcher->appendstack(s);
    s->setscript(KSString("on startUp\n  put \"started\"\nend startUp\n"));
    s->newcard();
    if (substack) {
        auto* sub = new KSStack();
        sub->setname(KSString("library"));
        s->appendsubstack(sub);
        sub->newcard();
    }
    KSdispatcher->savestack(s, KSString(path));
    KSdispatcher->removestack(s);
    delete s;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeseeds(const char* dir) {
    std::string app = savedstack(std::string(dir) + "/seed0.wnt", "app", true);
    std::string library = savedstack(std::string(dir) + "/library.wnt", "Libraries", false);
    std::ofstream(std::string(dir) + "/seed1.wnt", std::ios::binary) << app << library;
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
    std::vector<KSStack*> libraries;
    KSLoadStatus r = KSdispatcher->readstandalone(KSString("/fuzz/app"), *s, out, libraries);
    KSStream::close(s);
    if (r != LOAD_DONE) {
        if (out || !libraries.empty() || nstacks() != 0) std::abort();
        return 0;
    }
    if (!out || nstacks() != 1 + libraries.size()) std::abort();
    libraries.insert(libraries.begin(), out);
    for (KSStack* stack : libraries) {
        KSdispatcher->removestack(stack);
        delete stack;
    }
    return 0;
}
