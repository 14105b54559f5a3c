/*
 * Finds fonts by name, size and style and measures text in them. KSFontList keeps one node per
 * distinct request and makes missing ones on demand; each node fills in default metrics and then
 * lets the load service replace them. Measuring takes one of two paths: Unicode fonts go to the
 * unicodewidth service, other fonts add up a table of widths, and text in the other encoding is
 * converted first. ksfixedwidthfonts supplies a set of services in which every character is
 * equally wide.
 */
#include "font.h"

#include <cstring>

#include "script/execcontext.h"
#include "script/textconvert.h"

KSFontServices KSfontservices;

// The style packs weight in the low four bits, width in the next four and slant in 0x300. For
// example 0x156 gives italic and bold: slant 0x100, weight 6, and width 0x50, which adds neither
// condense nor extend.
uint16_t ksfacefromstyle(uint16_t style) {
    uint16_t face = 0;
    if (style & 0x300) face |= FACE_ITALIC;
    if ((style & 0xF) >= 6) face |= FACE_BOLD;
    uint16_t width = style & 0xF0;
    if (width < 0x50) face |= FACE_CONDENSE;
    else if (width > 0x50) face |= FACE_EXTEND;
    return face;
}

// ---- the fixed-width system ----

namespace {

struct Fixed {
    uint8_t width;
    uint16_t ascent;
    uint32_t descent;
};
Fixed fixed;

// A character of UTF-16 text: a surrogate pair counts once.
uint32_t countcharacters(const uint16_t* units, uint32_t count) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; i++, n++)
        if (units[i] >= 0xD800 && units[i] < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000)
            i++;
    return n;
}

}  // namespace

// The functions read the shared record instead of copies, so a second call also changes what
// services returned earlier answer. Fonts already loaded keep the ascent and descent they were
// given.
KSFontServices ksfixedwidthfonts(uint8_t width, uint16_t ascent, uint32_t descent) {
    fixed = {width, ascent, descent};
    KSFontServices s;
    s.load = [](KSFontStruct& font, const std::string&, KSString) {
        font.ascent = fixed.ascent;
        font.descent = fixed.descent;
        if (!font.unicode) std::memset(font.widths, fixed.width, sizeof font.widths);
    };
    s.unicodewidth = [](const KSFontStruct&, const uint16_t* units, uint32_t count) {
        return countcharacters(units, count) * fixed.width;
    };
    s.families = [] { return std::vector<std::string>{"Fixed"}; };
    s.sizes = [](const std::string&) { return std::vector<uint16_t>{}; };
    return s;
}

// ---- metrics ----

uint32_t kstextwidth(const KSFontStruct* font, const char* text, uint32_t length) {
    if (!font || !text || length == 0) return 0;
    if (font->unicode) {
        // The length is in bytes, so an odd last byte is dropped: 5 bytes make 2 units. Copying
        // avoids reading 16-bit units from a text that may not be aligned for them.
        std::vector<uint16_t> units(length / 2);
        if (!units.empty()) std::memcpy(units.data(), text, units.size() * 2);
        return kstextwidth16(font, units.data(), uint32_t(units.size()));
    }
    if (font->wide && KSfontservices.unicodewidth) {
        // Some width does not fit the table: the characters are measured
        // as the Unicode they stand for.
        std::vector<char> units(size_t(length) * 2 + 2);
        uint32_t n = 0;
        kstounicode(text, length, units.data(), uint32_t(units.size()), n, 0);
        std::vector<uint16_t> u(n / 2);
        if (!u.empty()) std::memcpy(u.data(), units.data(), u.size() * 2);
        return KSfontservices.unicodewidth(*font, u.data(), uint32_t(u.size()));
    }
    uint32_t w = 0;
    // Without the cast, bytes above 0x7F could be negative where char is signed and index before
    // the table.
    for (uint32_t i = 0; i < length; i++) w += font->widths[static_cast<uint8_t>(text[i])];
    return w;
}

uint32_t kstextwidth16(const KSFontStruct* font, const uint16_t* units, uint32_t count) {
    if (!font || !units || count == 0) return 0;
    // Unicode fonts must be answered here: kstextwidth sends them to this function, so passing
    // them on below would recurse without end.
    if (font->unicode) return KSfontservices.unicodewidth ? KSfontservices.unicodewidth(*font, units, count) : 0;
    // The characters of the engine's set that the units stand for.
    std::string bytes(size_t(count), '\0');
    uint32_t n = 0;
    ksfromunicode(reinterpret_cast<const char*>(units), count * 2, bytes.data(), count, n, 0);
    return kstextwidth(font, bytes.data(), n);
}

// ---- nodes ----

KSFontNode::KSFontNode(KSString n, uint16_t s, uint16_t y) : name(n.view()), size(s), style(y) {
    // A comma ends the family and names the charset: a Unicode font.
    std::string family = name;
    // The charset is read before the family is cut at the comma. The node's name keeps its suffix,
    // so a lookup must give it too, while the service gets both the bare family and the full name.
    if (size_t comma = family.find(','); comma != std::string::npos) {
        font.charset = kscharsetfromname(KSString(family.data() + comma + 1, uint32_t(family.size() - comma - 1)));
        font.unicode = font.charset != 0;
        family.resize(comma);
    }
    font.size = size;
    font.face = ksfacefromstyle(style);
    // The defaults every face keeps unless it is taller than the size; a
    // size of 0 has no line above the baseline.
    font.ascent = size > 0 ? uint16_t(size - 1) : 0;
    font.descent = size / 7 + 1;
    if (KSfontservices.load) KSfontservices.load(font, family, KSString(name));
}

// A size of 0 asks for the name alone and takes whatever size and style this node has. The lengths
// are compared first, so the comparison stays within both names.
KSFontStruct* KSFontNode::matches(KSString n, uint16_t s, uint16_t y) {
    if (n.length != name.size() || kscomparenocase(n.ptr, name.data(), n.length) != 0) return nullptr;
    if (s == 0) return &font;
    return s == size && y == style ? &font : nullptr;
}

// ---- the list ----

KSFontList::~KSFontList() {
    while (fonts) delete fonts->remove(fonts);
}

// The list is circular, so the walk ends on coming back to the head. New nodes go to the end,
// which makes the oldest match win for size 0. The list owns the result, which stays valid until
// the list is destroyed.
KSFontStruct* KSFontList::getfont(KSString name, uint16_t size, uint16_t style) {
    if (KSFontNode* n = fonts) {
        do {
            if (KSFontStruct* f = n->matches(name, size, style)) return f;
            n = n->nextof<KSFontNode>();
        } while (n != fonts);
    }
    auto* node = new KSFontNode(name, size, style);
    node->appendto(fonts);
    return node->matches(name, size, style);
}

void KSFontList::getfontnames(KSExecContext& ep) {
    ep.clear();
    if (!KSfontservices.families) return;
    bool first = true;
    for (const std::string& n : KSfontservices.families()) {
        ep.concat(KSString(n), EC_RETURN, first);
        first = false;
    }
}

void KSFontList::getfontsizes(KSString name, KSExecContext& ep) {
    ep.clear();
    if (!KSfontservices.sizes) return;
    bool first = true;
    for (uint16_t s : KSfontservices.sizes(std::string(name.view()))) {
        ep.concatint(s, EC_RETURN, first);
        first = false;
    }
}

uint8_t KSFontList::getfontcharset(KSString name) {
    return KSfontservices.charset ? KSfontservices.charset(std::string(name.view())) : 0;
}

// The same four styles are answered for every font and size.
void KSFontList::getfontstyles(KSString, uint16_t, KSExecContext& ep) {
    ep.copysvalue(KSString("plain\nbold\nitalic\nbold-italic"));
}
