// uniEncode and uniDecode from scripts on arbitrary bytes with every
// language name a script may give (and none, and the text's own first line
// as a name, which is matched as a prefix).
//
// What must hold: the UTF-16 of uniEncode has an even length and at most
// two bytes for each byte it came from; in every set but the engine's own
// (whose way back reads each unit's low byte only) what uniDecode gives
// encodes and decodes again to the same text, except that in the sets whose
// way into Unicode joins a letter and its accents into one character
// (Vietnamese and Hebrew) it may come back joined, and then stays so; and
// the Mac Roman set reads every byte back.
//
// The input: a byte choosing the language, then the text.
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few inputs
// there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzscript.h"
#include "script/textconvert.h"

namespace {

const char* const kScript = R"(
on fuzzUnicode pNamed
  global gIn, gLanguage, gEncoded, gDecoded, gAgain, gBack, gThird
  if pNamed then
    put uniEncode(gIn, gLanguage) into gEncoded
    put uniDecode(gIn, gLanguage) into gDecoded
    put uniDecode(uniEncode(gDecoded, gLanguage), gLanguage) into gAgain
    put uniDecode(uniEncode(gIn, gLanguage), gLanguage) into gBack
    put uniDecode(uniEncode(gAgain, gLanguage), gLanguage) into gThird
  else
    put uniEncode(gIn) into gEncoded
    put uniDecode(gIn) into gDecoded
    put uniDecode(uniEncode(gDecoded)) into gAgain
    put uniDecode(uniEncode(gIn)) into gBack
    put uniDecode(uniEncode(gAgain)) into gThird
  end if
end fuzzUnicode
)";

const char* const kLanguages[] = {
    "ANSI",     "Roman",   "Arabic",  "Russian",    "Bulgarian",  "SimpleChinese", "Chinese", "Thai",
    "English",  "Turkish", "Greek",   "Ukrainian",  "Hebrew",     "Unicode",       "Japanese", "UTF8",
    "Korean",   "Vietnamese", "Lithuanian", "w",    "Polish",     "*",             "japanese", "T",
    "",
};
constexpr size_t kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzscriptinit(kScript);
    ksfuzzseeds("unicode", {std::string("\x0e") + "\x82\xa0\x93\xfa\x96\x7b\x8c\xea",
                            std::string("\x0f") + "h\xc3\xa9llo \xf0\x9f\x98\x80 \xed\xa0\x80",
                            std::string("\x0d") + std::string("a\0b\0\x3d\xd8\x00\xde", 8),
                            std::string("\x11") + "\xb0\xa1\xb0\xa2\xc9",
                            std::string("\x10") + "T\xe0\xb8\x81 \xff",
                            std::string("\x63") + "Kor\n\xb0\xa1"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t choice = data[0] % (kLanguageCount + 2);
    // Past the table: no language at all, or the first line of the text.
    const bool named = choice != kLanguageCount;
    std::string language;
    if (choice < kLanguageCount) language = kLanguages[choice];
    else if (choice == kLanguageCount + 1) language = in.substr(0, in.find('\n'));
    ksfuzzset("gIn", in);
    ksfuzzset("gLanguage", language);
    ksfuzzsend("fuzzUnicode", KSString(named ? "true" : "false"));

    const std::string encoded = ksfuzzget("gEncoded"), decoded = ksfuzzget("gDecoded");
    if (encoded.size() % 2 != 0 || encoded.size() > 2 * in.size()) ksfuzzfail("uniEncode gave a broken length", in);
    const uint8_t charset = named ? kscharsetfromname(KSString(language)) : uint8_t(CHARSET_ANSI);
    const bool joins = charset == CHARSET_VIETNAMESE || charset == CHARSET_HEBREW;
    const std::string again = ksfuzzget("gAgain");
    if (charset != CHARSET_ANSI && !joins && again != decoded)
        ksfuzzfail("a decoded text does not decode the same again", decoded, again);
    if (joins && ksfuzzget("gThird") != again)
        ksfuzzfail("a text with joined accents does not stay the same", again, ksfuzzget("gThird"));
    if (charset == CHARSET_ROMAN && ksfuzzget("gBack") != in)
        ksfuzzfail("Mac Roman lost bytes", in, ksfuzzget("gBack"));
    return 0;
}
