// Encapsulated PostScript imported from arbitrary bytes: the header's
// comments (bounding box, pages, scales) are read from text that may end
// anywhere; the object's page offsets must lie inside its text, and the
// object must write out and read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/eps.h"
#include "object/screen.h"
#include "object/stream.h"
#include "standalone/engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KSengine::openstate();
    KSscreen = new KSScreenBase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    KSStream* s = KSStream::fakeopen(KSString(input));
    KSEPS eps;
    bool ok = eps.import("/fuzz/picture.eps", *s);
    KSStream::close(s);
    if (!ok) return 0;
    for (uint32_t offset : eps.getpageoffsets())
        if (offset > eps.getpostscript().size()) std::abort();
    KSStream* out = KSStream::memory();
    if (eps.save(*out) != IO_NORMAL) std::abort();
    // In a file the next record's tag follows; here a 0 ends the list.
    std::string record = std::string(out->data().view()) + std::string(1, '\0');
    KSStream::close(out);
    // The record after its tag byte reads back.
    KSStream* back = KSStream::fakeopen(KSString(record.data() + 1, uint32_t(record.size() - 1)));
    KSEPS again;
    if (again.load(*back, "2.7") != IO_NORMAL || again.getpostscript() != eps.getpostscript()) std::abort();
    KSStream::close(back);
    return 0;
}
