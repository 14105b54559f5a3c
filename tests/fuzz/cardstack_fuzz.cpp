// The import of old-format card stacks on arbitrary bytes, through the
// stack-file reader as a file that is no engine stack: a refused file
// leaves no stack behind, an accepted one is a stack that can be deleted.
//
// With WM_FUZZ_SEEDS set to a folder, the target first copies the fixture
// stacks (tests/fixtures/cardstack) there for the fuzzer to start from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "object/dispatch.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/error.h"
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

void writeseeds(const char* dir) {
    for (const char* name : {"two-cards.stak", "two-cards.bin", "two-cards.hqx", "format1.stak"}) {
        std::ifstream in(std::string(WM_FIXTURES) + "/cardstack/" + name, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
        out << data;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    KSscreen = new KSScreenBase();
    // A stack in memory, so that what is no stack file goes to the importer
    // rather than being run as a script.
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
    KSStream* s = KSStream::fakeopen(KSString(input));
    KSStack* out = nullptr;
    KSLoadStatus r = KSdispatcher->readfile(KSString(), KSString(), *s, out);
    KSStream::close(s);
    if (r == LOAD_DONE && out && out != home) {
        KSdispatcher->removestack(out);
        delete out;
    }
    if (nstacks() != 1) __builtin_trap();
    KSperror->clear();
    KSeerror->clear();
    return 0;
}
