// binaryDecode and binaryEncode: the first input byte gives the length of the
// format, the following bytes are the format and the rest is the data. Both
// functions run through a compiled handler, the way scripts call them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/handler.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "standalone/engine.h"

namespace {

KSHandlerlist* setup() {
    KSengine::openstate();
    static const char script[] =
        "on test\n"
        "global gformat, gdata\n"
        "get binarydecode(gformat, gdata, a, b, c, d, e, f, g, h)\n"
        "get binaryencode(gformat, gdata, 1, -2.5, 1e300, \"1011\", \"fA\", gdata, 7, 8)\n"
        "end test\n";
    auto* hl = new KSHandlerlist();
    if (hl->parse(nullptr, KSString(script)) != PS_NORMAL) return nullptr;
    return hl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KSHandlerlist* hl = setup();
    if (!hl || size == 0) return 0;
    size_t formatlength = data[0] % 24;
    if (formatlength > size - 1) formatlength = size - 1;
    const char* bytes = reinterpret_cast<const char*>(data);
    // Counts of seven digits and more make binaryEncode allocate what they
    // ask for, which is no fault; keep the runs small.
    for (size_t i = 1, run = 0; i <= formatlength; i++) {
        run = bytes[i] >= '0' && bytes[i] <= '9' ? run + 1 : 0;
        if (run > 6) return 0;
    }
    ksfindglobal(KSString("gformat"), true)->copytext(KSString(bytes + 1, uint32_t(formatlength)));
    ksfindglobal(KSString("gdata"), true)
        ->copytext(KSString(bytes + 1 + formatlength, uint32_t(size - 1 - formatlength)));
    KSHandler* h = hl->findhandler(HT_MESSAGE, KSString("test"));
    KSExecContext ep(nullptr, hl, h);
    h->exec(ep, nullptr);
    KSeerror->clear();
    return 0;
}
