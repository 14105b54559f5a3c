#include "fonts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "script/kstring.h"
#include "script/textconvert.h"

namespace {

// UTF-16 units (in host order, at any alignment) as characters, surrogate
// pairs joined, a lone surrogate U+FFFD.
void decodeutf16(const char* text, uint32_t count, std::vector<uint32_t>& out) {
    out.clear();
    out.reserve(count);
    auto unit = [&](uint32_t i) {
        uint16_t u;
        std::memcpy(&u, text + 2 * size_t(i), 2);
        return u;
    };
    for (uint32_t i = 0; i < count; i++) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            i++;
        } else if (u >= 0xD800 && u < 0xE000) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(u);
        }
    }
}

// Names that stood for no family on the classic system, each with the
// family used in its place; compared whole, ignoring case.
struct Substitute {
    const char* name;
    const char* substitute;
};
constexpr Substitute SUBSTITUTES[] = {
    {"Charter", "Courier"},
    {"Clean", "Courier"},
    {"fixed", "Chicago"},
    {"Helvetica", "Geneva"},
    {"Lucida", "Courier"},
    {"LucidaBright", "Courier"},
    {"LucidaTypewriter", "Courier"},
    {"MS Sans Serif", "Geneva"},
    {"New Century Schoolbook", "Times"},
    {"System", "Charcoal"},
    {"terminal", "Courier"},
};

// The classic families and the faces that stand in for them here.
constexpr Substitute CLASSIC[] = {
    {"Geneva", "DejaVu Sans"},           {"Charcoal", "DejaVu Sans"},   {"Chicago", "DejaVu Sans"},
    {"Lucida Grande", "DejaVu Sans"},    {"Helvetica", "DejaVu Sans"},  {"Courier", "DejaVu Sans Mono"},
    {"Monaco", "DejaVu Sans Mono"},      {"Times", "DejaVu Serif"},     {"New York", "DejaVu Serif"},
};

// The language fontconfig knows each charset's script by.
struct CharsetLanguage {
    uint8_t charset;
    const char* language;
};
constexpr CharsetLanguage LANGUAGES[] = {
    {2, "ja"},  {3, "zh-tw"}, {4, "ko"},  {5, "ar"},  {6, "he"},     {7, "ru"},  {8, "tr"}, {9, "bg"},
    {10, "uk"}, {11, "pl"},   {12, "el"}, {13, "zh-cn"}, {14, "th"}, {15, "vi"}, {16, "lt"},
};

const char* languageof(uint8_t charset) {
    for (const CharsetLanguage& l : LANGUAGES)
        if (l.charset == charset) return l.language;
    return "";
}

const char* lookup(const Substitute* table, size_t n, KSString name) {
    for (size_t i = 0; i < n; i++)
        if (KSString(table[i].name).equalsnocase(name)) return table[i].substitute;
    return nullptr;
}

uint32_t hoststyle(uint16_t face) {
    return (face & FACE_BOLD ? HOST_FONT_BOLD : 0) | (face & FACE_ITALIC ? HOST_FONT_ITALIC : 0) |
           (face & FACE_CONDENSE ? HOST_FONT_CONDENSED : 0) | (face & FACE_EXTEND ? HOST_FONT_EXPANDED : 0);
}

// The family drawn for a name no installed family has: the face the
// classic family stands for (name, or the family the classic system put in
// place of whole), else that family's own name; none for other names.
const char* standin(KSString name, KSString whole) {
    const char* substitute = lookup(SUBSTITUTES, std::size(SUBSTITUTES), whole);
    KSString classic = substitute ? KSString(substitute) : name;
    if (const char* stand = lookup(CLASSIC, std::size(CLASSIC), classic)) return stand;
    return substitute;
}

// The family of a name: the family of that name, one that covers the
// charset's language, the face the classic name stands for, else none.
int32_t findfamily(const std::string& name, KSString whole, uint8_t charset) {
    std::string language = languageof(charset);
    int32_t family = kshostfontfamily(name, "");
    if (family != 0 && !language.empty()) {
        // A family without the script gives way to the script's own face.
        family = kshostfontcoverslanguage(family, language) ? kshostfontfamily(name, language)
                                                            : kshostfontfamily("", language);
    }
    if (family != 0) return family;
    if (const char* stand = standin(KSString(name), whole)) family = kshostfontfamily(stand, language);
    if (family == 0 && !language.empty()) family = kshostfontfamily("", language);
    return family;
}

// The sizes of a family; a classic name the engine draws with answers
// those of the face drawn for it.
std::vector<uint16_t> sizesof(const std::string& name) {
    std::vector<uint16_t> sizes = kshostfontsizes(name);
    if (!sizes.empty()) return sizes;
    const char* stand = standin(KSString(name), KSString(name));
    return stand ? kshostfontsizes(stand) : sizes;
}

void load(KSFontStruct& font, const std::string& name, KSString whole) {
    font.family = int16_t(findfamily(name, whole, font.charset));
    KSHostFace* face = ksfontface(font);
    int32_t ascent, descent;
    kshostfontmetrics(face, ascent, descent);
    if (ascent + descent > font.size) font.ascent = font.size;
    if (font.unicode) return;
    const uint16_t* unicode = ksengineunicode();
    font.wide = 0;
    for (uint32_t b = 0; b < 256; b++) {
        int32_t w = ksfontdraws(unicode[b]) ? kshostfontglyph(face, unicode[b]).advance : 0;
        if (w > 255) font.wide = 1;
        font.widths[b] = uint8_t(w);
    }
}

uint32_t unicodewidth(const KSFontStruct& font, const uint16_t* units, uint32_t count) {
    std::vector<uint32_t> characters;
    decodeutf16(reinterpret_cast<const char*>(units), count, characters);
    KSHostFace* face = ksfontface(font);
    uint32_t w = 0;
    for (uint32_t c : characters)
        if (ksfontdraws(c)) w += uint32_t(std::max(kshostfontglyph(face, c).advance, 0));
    return w;
}

// English first: a font for English text is for the host's own set, even
// when it covers other scripts as well.
uint8_t charsetoffamily(const std::string& name) {
    int32_t family = findfamily(name, KSString(name), 0);
    if (kshostfontcoverslanguage(family, "en")) return 0;
    for (const CharsetLanguage& l : LANGUAGES)
        if (kshostfontcoverslanguage(family, l.language)) return l.charset;
    return 0;
}

}  // namespace

KSFontServices kssystemfonts() {
    KSFontServices s;
    s.load = load;
    s.unicodewidth = unicodewidth;
    s.families = kshostfontfamilies;
    s.sizes = sizesof;
    s.charset = charsetoffamily;
    return s;
}

void ksinstallfonts() { KSfontservices = kssystemfonts(); }

KSHostFace* ksfontface(const KSFontStruct& font) {
    return kshostfontface(font.family, hoststyle(font.face), font.size);
}

const uint16_t* ksengineunicode() {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        char bytes[256];
        for (int i = 0; i < 256; i++) bytes[i] = char(i);
        uint16_t units[256] = {};
        uint32_t n = 0;
        kstounicode(bytes, 256, reinterpret_cast<char*>(units), sizeof units, n, 0);
        for (int i = 0; i < 256; i++) t[size_t(i)] = n == sizeof units ? units[i] : uint16_t(i < 128 ? i : 0xFFFD);
        return t;
    }();
    return table.data();
}

void kstextcharacters(const KSFontStruct& font, const char* text, uint32_t length, std::vector<uint32_t>& out) {
    out.clear();
    if (!text) return;
    if (!font.unicode) {
        const uint16_t* unicode = ksengineunicode();
        out.reserve(length);
        for (uint32_t i = 0; i < length; i++) out.push_back(unicode[static_cast<uint8_t>(text[i])]);
        return;
    }
    decodeutf16(text, length / 2, out);
}
