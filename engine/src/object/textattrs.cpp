#include "textattrs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "script/error.h"
#include "script/execcontext.h"
#include "script/keywordids.h"

namespace {

const char* const weightnames[] = {"undefined", "ultralight", "extralight", "light",     "semilight",
                                   "medium",    "demibold",   "bold",       "extrabold", "ultrabold"};
const char* const expandnames[] = {"undefined", "ultracondensed", "extracondensed", "condensed", "semicondensed",
                                   "normal",    "semiexpanded",   "expanded",       "extraexpanded",
                                   "ultraexpanded"};
const char* const alignnames[] = {"left", "center", "right", "justify"};

bool is(KSString word, const char* name) { return word.equalsnocase(KSString(name)); }

int indexof(KSString word, const char* const* names, int n) {
    for (int i = 0; i < n; i++)
        if (is(word, names[i])) return i;
    return -1;
}

// A signed 16-bit number, the whole text.
bool int16of(KSString text, int16_t& out) {
    std::string s(text.ptr ? text.ptr : "", text.length);
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < -32768 || v > 32767) return false;
    out = int16_t(v);
    return true;
}

} // namespace

namespace KSTextAttrs {

bool setweight(uint16_t& style, KSString word) {
    int i = indexof(word, weightnames, 10);
    if (i < 0) return false;
    style = uint16_t((style & ~0xF) | i);
    return true;
}

bool setexpand(uint16_t& style, KSString word) {
    int i = indexof(word, expandnames, 10);
    if (i < 0) return false;
    style = uint16_t((style & ~0xF0) | (i << 4));
    return true;
}

bool setslant(uint16_t& style, KSString word) {
    if (is(word, "oblique")) style |= 0x200;
    else if (is(word, "italic")) style |= 0x100;
    else return false;
    return true;
}

bool parse(uint32_t which, KSString value, uint32_t& flags, std::string& fontname, uint16_t& height,
           uint16_t& size, uint16_t& style) {
    switch (which) {
    case P_TEXT_ALIGN: {
        flags &= ~F_ALIGNMENT;
        if (value.length == 0) return true;
        int i = indexof(value, alignnames, 4);
        if (i < 0) {
            KSeerror->add(EE_TEXT_ALIGN, 0, 0, value);
            return false;
        }
        flags |= uint32_t(i) << 9;
        return true;
    }
    case P_TEXT_FONT:
        fontname.assign(value.ptr ? value.ptr : "", value.length);
        return true;
    case P_TEXT_HEIGHT: {
        // The field is unsigned: a negative height would wrap to a huge one.
        int16_t h;
        if (!int16of(value, h) || h < 0) {
            KSeerror->add(EE_TEXT_HEIGHT, 0, 0, value);
            return false;
        }
        height = uint16_t(h);
        return true;
    }
    case P_TEXT_SIZE: {
        int16_t s = 0;
        if (value.length != 0 && (!int16of(value, s) || s < 0)) {
            KSeerror->add(EE_TEXT_SIZE, 0, 0, value);
            return false;
        }
        size = uint16_t(s);
        return true;
    }
    case P_TEXT_STYLE: {
        style = PLAIN;
        const char* p = value.ptr;
        const char* end = value.ptr + value.length;
        while (p < end) {
            const char* q = p;
            while (q < end && *q != ',') q++;
            KSString item(p, uint32_t(q - p));
            if (setweight(style, item) || setexpand(style, item) || setslant(style, item)) {
            } else if (is(item, "plain") || is(item, "mixed")) {
                style = PLAIN;
            } else if (is(item, "box")) {
                style = uint16_t((style | 0x400) & ~0x800);
            } else if (is(item, "threedbox")) {
                style = uint16_t((style | 0x800) & ~0x400);
            } else if (is(item, "underline")) {
                style |= 0x1000;
            } else if (is(item, "strikeout")) {
                style |= 0x2000;
            } else if (is(item, "group") || is(item, "link")) {
                style |= 0x4000;
            } else {
                KSeerror->add(EE_TEXT_STYLE, 0, 0, value);
                return false;
            }
            if (q == end) break;
            p = q + 1;
            while (p < end && *p == ' ') p++;
        }
        return true;
    }
    default:
        return true;
    }
}

void unparse(uint32_t which, KSExecContext& ep, uint32_t flags, const std::string& fontname, uint16_t height,
             uint16_t size, uint16_t style) {
    switch (which) {
    case P_TEXT_ALIGN:
        ep.setstaticcstring(alignnames[(flags & F_ALIGNMENT) >> 9]);
        break;
    case P_TEXT_FONT:
        ep.copysvalue(KSString(fontname));
        break;
    case P_TEXT_HEIGHT:
        ep.setuint(height);
        break;
    case P_TEXT_SIZE:
        ep.setuint(size);
        break;
    case P_TEXT_STYLE: {
        if (style == PLAIN) {
            ep.setstaticcstring("plain");
            break;
        }
        std::string s;
        auto add = [&s](const char* w) {
            if (!s.empty()) s += ',';
            s += w;
        };
        uint16_t weight = style & 0xF;
        uint16_t expand = (style >> 4) & 0xF;
        if (weight != 5) add(weight < 10 ? weightnames[weight] : "undefined");
        if (style & 0x100) add("italic");
        else if (style & 0x200) add("oblique");
        if (style & 0x400) add("box");
        if (style & 0x800) add("threedbox");
        if (style & 0x1000) add("underline");
        if (style & 0x2000) add("strikeout");
        if (style & 0x4000) add("link");
        if (expand != 5) add(expand < 10 ? expandnames[expand] : "undefined");
        ep.copysvalue(KSString(s));
        break;
    }
    default:
        break;
    }
}

} // namespace KSTextAttrs

bool kslookupname(const KSNameRow* table, uint32_t count, KSString name, uint16_t& id) {
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        const char* row = table[mid].name;
        size_t rowlength = std::strlen(row);
        size_t common = std::min<size_t>(rowlength, name.length);
        int c = common ? std::memcmp(name.ptr, row, common) : 0;
        if (c == 0) c = name.length < rowlength ? -1 : name.length > rowlength ? 1 : 0;
        if (c == 0) {
            id = table[mid].id;
            return true;
        }
        if (c < 0) high = mid;
        else low = mid + 1;
    }
    return false;
}

void ksmergestyle(const KSImportStyle& from, KSImportStyle& into, bool clear) {
    if (from.facelength != 0) {
        into.face = from.face;
        into.facelength = from.facelength;
    }
    if (from.charset < 128) into.charset = from.charset;
    if (from.size != 0) into.size = from.size;
    if (clear) into.style = uint16_t(into.style & ~from.style);
    else into.style |= from.style;
    if (from.shift != 0) into.shift = int16_t(into.shift | from.shift);
    if (from.hastextcolor) {
        into.textcolor = from.textcolor;
        into.hastextcolor = true;
    }
    if (from.hasbackcolor) {
        into.backcolor = from.backcolor;
        into.hasbackcolor = true;
    }
}
