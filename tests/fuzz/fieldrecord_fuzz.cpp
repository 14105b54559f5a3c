// The field record reader (object part, margins, tab stops, per-card texts
// with their paragraph and run records, scroll bars) on arbitrary bytes.
// Whatever it reads must write out and read back to the same bytes; what
// it refuses must fail with a stream error, never read outside the data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "field/field.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "standalone/engine.h"

namespace {

KSCard* card = nullptr;

std::string write(KSField& f) {
    KSStream* s = KSStream::memory();
    KSIOStatus st = f.save(*s);
    std::string out = st == IO_NORMAL ? std::string(s->data().view()) : std::string();
    KSStream::close(s);
    if (st != IO_NORMAL) std::abort();
    return out;
}

KSField* read(const std::string& data, KSIOStatus& st) {
    KSStream* s = KSStream::fakeopen(KSString(data));
    auto* f = new KSField();
    f->setparent(card);
    st = f->load(*s, "2.7");
    KSStream::close(s);
    return f;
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
    // The bytes after the tag byte, and a card tag to end the record.
    std::string input(reinterpret_cast<const char*>(data), size);
    input.push_back(4);
    KSIOStatus st;
    KSField* f = read(input, st);
    if (st == IO_NORMAL) {
        std::string once = write(*f);
        KSIOStatus again;
        KSField* g = read(once.substr(1) + std::string(1, 4), again);
        if (again != IO_NORMAL || write(*g) != once) std::abort();
        delete g;
    }
    delete f;
    return 0;
}
