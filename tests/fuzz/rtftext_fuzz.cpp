// The RTF reader on arbitrary bytes. What it reads must write out as RTF
// that reads back to the same paragraphs: the second writing equals the
// first.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzfield.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzfieldinit();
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
