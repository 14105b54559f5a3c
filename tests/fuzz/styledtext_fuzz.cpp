// The styled-text reader (one-byte text and a TextEdit style table) and
// the UTF-16 readers (of the unicodeText and of other programs' text) on
// arbitrary bytes: the first two bytes give the text's length, the text
// follows and the rest is the style table.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzfield.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzfieldinit();
    // Eight bytes of text and two entries.
    std::string styled("\x08\x00" "abcd\nefg" "\x02\x00", 12);
    styled += std::string(20, '\0') + std::string("\x05\0\0\0\0\0\0\0\x14\0\x05\0\x12\0\xff\xff\0\0\0\0", 20);
    ksfuzzseeds("styled", {styled});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KSField* f = ksfuzzfield();
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t n = size >= 2 ? size_t(data[0]) | size_t(data[1]) << 8 : 0;
    std::string text = input.substr(std::min<size_t>(2, size), n);
    std::string table = input.substr(std::min(size, 2 + text.size()));
    KSParagraph* r = ksimportstyled(KSString(text), KSString(table), f, false);
    ksfuzzexportall(r);
    ksdeleteparagraphs(r);
    // UTF-16 text read, written and read again gives the same units.
    r = kstexttoparagraphs(KSString(input), f, true);
    std::string once;
    ksexporttext(r, nullptr, true, once);
    ksdeleteparagraphs(r);
    r = kstexttoparagraphs(KSString(once), f, true);
    std::string twice;
    ksexporttext(r, nullptr, true, twice);
    ksdeleteparagraphs(r);
    if (once != twice) std::abort();
    // Another program's UTF-16 the same way.
    r = ksforeigntoparagraphs(KSString(input), f);
    ksfuzzexportall(r);
    once.clear();
    ksexporttext(r, nullptr, true, once);
    ksdeleteparagraphs(r);
    r = ksforeigntoparagraphs(KSString(once), f);
    twice.clear();
    ksexporttext(r, nullptr, true, twice);
    ksdeleteparagraphs(r);
    if (once != twice) std::abort();
    return 0;
}
