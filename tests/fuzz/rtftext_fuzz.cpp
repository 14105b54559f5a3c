// The RTF reader on arbitrary bytes. What it reads must write out as RTF
// that reads back to the same paragraphs: the second writing equals the
// first.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzfield.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzfieldinit();
    ksfuzzseeds("rtf", {"{\\rtf1\\ansi{\\fonttbl{\\f0 A;}{\\f1\\fcharset161 T;}}{\\colortbl;\\red255\\green0\\blue0;}"
                        "\\f1\\cf1 \\'d9\\u937?{\\b x}\\par \\fs30 y\\tab}",
                        "{\\rtf1\\mac {\\*\\x y}{\\info t}\\ul u\\ulnone {\\dn d}\\uc0\\u-3 \\plain z}"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KSField* f = ksfuzzfield();
    std::string input(reinterpret_cast<const char*>(data), size);
    KSParagraph* r = ksimportrtf(KSString(input), f);
    std::string once;
    ksexportrtf(r, nullptr, once);
    ksfuzzexportall(r);
    ksdeleteparagraphs(r);
    r = ksimportrtf(KSString(once), f);
    std::string twice;
    ksexportrtf(r, nullptr, twice);
    ksdeleteparagraphs(r);
    if (once != twice) std::abort();
    return 0;
}
