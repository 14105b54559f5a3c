// The graphic record reader (object part, the fields of its style, points,
// markers, dashes, label, property sets) on arbitrary bytes. Whatever it
// reads must write out and read back to the same bytes; what it refuses
// must fail with a stream error, never read outside the data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/graphic.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "standalone/engine.h"

namespace {

KSCard* card = nullptr;

std::string write(KSGraphic& g) {
    KSStream* s = KSStream::memory();
    KSIOStatus st = g.save(*s);
    std::string out = st == IO_NORMAL ? std::string(s->data().view()) : std::string();
    KSStream::close(s);
    if (st != IO_NORMAL) std::abort();
    return out;
}

KSGraphic* read(const std::string& data, const char* version, KSIOStatus& st) {
    KSStream* s = KSStream::fakeopen(KSString(data));
    auto* g = new KSGraphic();
    g->setparent(card);
    st = g->load(*s, version);
    KSStream::close(s);
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    KSscreen = new KSScreenBase();
    auto* stack = new KSStack();
    stack->setname(KSString("home"));
    KSdispatcher->appendstack(stack);
    card = stack->newcard();
    KSdefaultstack = KSstaticstack = stack;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the version the record is read as (the oldest
    // files keep their dashes and arrows differently); the bytes after it
    // are the record after its tag, and a card tag ends it.
    if (size == 0) return 0;
    static const char* const versions[] = {"2.7", "2.4", "1.4", "1.3"};
    const char* version = versions[data[0] % 4];
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    input.push_back(4);
    KSIOStatus st;
    KSGraphic* g = read(input, version, st);
    // The custom property arrays are the object part's own and are left to
    // the stack-file target.
    if (st == IO_NORMAL && !g->getpropsets()) {
        // What is written now is read back as written now.
        std::string once = write(*g);
        KSIOStatus again;
        KSGraphic* h = read(once.substr(1) + std::string(1, 4), KSstackfileversion >= 2700 ? "2.7" : "2.4", again);
        if (again != IO_NORMAL || write(*h) != once) std::abort();
        delete h;
    }
    delete g;
    return 0;
}
