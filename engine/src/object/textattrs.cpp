/*
 * Converts text attributes between the words scripts use and the packed fields that objects store,
 * and holds two helpers for names and imported styles. KSTextAttrs::parse and unparse look the
 * property up in one table and call its row's function, which works on the fields through Packed
 * or Kept. A style word is found by its place in a name list, and that place is the number stored
 * in the bits, so the lists and the shifts must stay in step. Parse functions report a bad value
 * through KSeerror and return false.
 */
#include "textattrs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "object/propertytable.h"
#include "script/error.h"
#include "script/execcontext.h"
#include "script/keywordids.h"

namespace {

// The index is the value kept in the low four bits of a style, so the order is fixed: "medium" is
// 5 and "bold" 7.
const char* const weightnames[] = {"undefined", "ultralight", "extralight", "light",     "semilight",
                                   "medium",    "demibold",   "bold",       "extrabold", "ultrabold"};
// Indexed like weightnames, but kept in bits 4 to 7; "normal" is 5.
const char* const expandnames[] = {"undefined", "ultracondensed", "extracondensed", "condensed", "semicondensed",
                                   "normal",    "semiexpanded",   "expanded",       "extraexpanded",
                                   "ultraexpanded"};
// The index is the alignment number, kept from bit 9 of the flags upwards.
const char* const alignnames[] = {"left", "center", "right", "justify"};

bool is(KSString word, const char* name) { return word.equalsnocase(KSString(name)); }

// The caller passes the list's length, which must match the array; the result is the first match
// or -1.
int indexof(KSString word, const char* const* names, int n) {
    for (int i = 0; i < n; i++)
        if (is(word, names[i])) return i;
    return -1;
}

// A signed 16-bit number, the whole text.
bool int16of(KSString text, int16_t& out) {
    // Copied because strtol needs a terminating NUL, while a KSString carries its length
    // separately.
    std::string s(text.ptr ? text.ptr : "", text.length);
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // Stopping short of the end refuses "12px", and the range test refuses "40000"; out is written
    // only on success.
    if (*end != '\0' || v < -32768 || v > 32767) return false;
    out = int16_t(v);
    return true;
}

} // namespace

namespace KSTextAttrs {

// Replaces only the weight bits: "bold" turns 0x55 into 0x57. An unknown word leaves style alone,
// so parsestyle can try the next setter.
bool setweight(uint16_t& style, KSString word) {
    int i = indexof(word, weightnames, 10);
    if (i < 0) return false;
    style = uint16_t((style & ~0xF) | i);
    return true;
}

bool setexpand(uint16_t& style, KSString word) {
    int i = indexof(word, expandnames, 10);
    if (i < 0) return false;
    // "condensed" is 3, so 0x55 becomes 0x35.
    style = uint16_t((style & ~0xF0) | (i << 4));
    return true;
}

// Adds a slant bit without clearing the other one; unparsestyle names italic when both are set.
bool setslant(uint16_t& style, KSString word) {
    if (is(word, "oblique")) style |= 0x200;
    else if (is(word, "italic")) style |= 0x100;
    else return false;
    return true;
}

} // namespace KSTextAttrs

namespace {

// The packed fields the text attributes are kept in.
struct Packed {
    // References, so a parse function writes straight into the caller's variables.
    uint32_t& flags;
    std::string& fontname;
    uint16_t& height;
    uint16_t& size;
    uint16_t& style;
};
// The same as they are kept, for reading back.
struct Kept {
    uint32_t flags;
    // Refers to the caller's string, which must outlive the unparse call.
    const std::string& fontname;
    uint16_t height;
    uint16_t size;
    uint16_t style;
};

bool parsealign(KSString value, Packed& p) {
    // Cleared first, so an empty value succeeds and reads back as "left", index 0. "justify" then
    // sets 3 << 9, which is 0x600.
    p.flags &= ~KSTextAttrs::F_ALIGNMENT;
    if (value.length == 0) return true;
    int i = indexof(value, alignnames, 4);
    if (i < 0) {
        KSeerror->add(EE_TEXT_ALIGN, 0, 0, value);
        return false;
    }
    p.flags |= uint32_t(i) << 9;
    return true;
}
void unparsealign(KSExecContext& ep, const Kept& p) {
    ep.setstaticcstring(alignnames[(p.flags & KSTextAttrs::F_ALIGNMENT) >> 9]);
}

bool parsefont(KSString value, Packed& p) {
    p.fontname.assign(value.ptr ? value.ptr : "", value.length);
    return true;
}
void unparsefont(KSExecContext& ep, const Kept& p) { ep.copysvalue(KSString(p.fontname)); }

bool parseheight(KSString value, Packed& p) {
    // The field is unsigned: a negative height would wrap to a huge one.
    int16_t h;
    // h has no value until int16of succeeds, so the order of the tests matters. An empty text is
    // refused here, unlike in parsesize.
    if (!int16of(value, h) || h < 0) {
        KSeerror->add(EE_TEXT_HEIGHT, 0, 0, value);
        return false;
    }
    p.height = uint16_t(h);
    return true;
}
void unparseheight(KSExecContext& ep, const Kept& p) { ep.setuint(p.height); }

bool parsesize(KSString value, Packed& p) {
    int16_t s = 0;
    // An empty value skips the number test and stores size 0.
    if (value.length != 0 && (!int16of(value, s) || s < 0)) {
        KSeerror->add(EE_TEXT_SIZE, 0, 0, value);
        return false;
    }
    p.size = uint16_t(s);
    return true;
}
void unparsesize(KSExecContext& ep, const Kept& p) { ep.setuint(p.size); }

bool parsestyle(KSString value, Packed& p) {
    uint16_t& style = p.style;
    // The list replaces the old style instead of adding to it, so an empty value gives plain. Bits
    // are then set in place, item by item.
    style = KSTextAttrs::PLAIN;
    const char* c = value.ptr;
    const char* end = value.ptr + value.length;
    while (c < end) {
        const char* q = c;
        while (q < end && *q != ',') q++;
        KSString item(c, uint32_t(q - c));
        // The setters do their work inside the condition, hence the empty branch. "undefined" is
        // in both name lists and is taken as a weight, which is tried first.
        if (KSTextAttrs::setweight(style, item) || KSTextAttrs::setexpand(style, item) ||
            KSTextAttrs::setslant(style, item)) {
        } else if (is(item, "plain") || is(item, "mixed")) {
            // Drops what earlier items set: "bold,plain,italic" ends as italic alone.
            style = KSTextAttrs::PLAIN;
        } else if (is(item, "box")) {
            // The two box bits exclude each other, so the later word wins.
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
        // Spaces are skipped only after a comma; one before a comma stays in the item and makes it
        // unknown. A trailing comma ends the loop without an empty item.
        c = q + 1;
        while (c < end && *c == ' ') c++;
    }
    return true;
}
// Names are joined in a fixed order, weight first and width last, whatever order they were set in.
// 0x1157 gives "bold,italic,underline": weight 7, width 5, then bits 0x100 and 0x1000.
void unparsestyle(KSExecContext& ep, const Kept& p) {
    const uint16_t style = p.style;
    if (style == KSTextAttrs::PLAIN) {
        ep.setstaticcstring("plain");
        return;
    }
    std::string s;
    auto add = [&s](const char* w) {
        if (!s.empty()) s += ',';
        s += w;
    };
    uint16_t weight = style & 0xF;
    uint16_t expand = (style >> 4) & 0xF;
    // 5 is the ordinary weight and goes unsaid. Four bits can hold up to 15, so values past the
    // ten names read "undefined" instead of indexing beyond the list.
    if (weight != 5) add(weight < 10 ? weightnames[weight] : "undefined");
    if (style & 0x100) add("italic");
    else if (style & 0x200) add("oblique");
    if (style & 0x400) add("box");
    if (style & 0x800) add("threedbox");
    if (style & 0x1000) add("underline");
    if (style & 0x2000) add("strikeout");
    // "group" and "link" share this bit, so either reads back as "link".
    if (style & 0x4000) add("link");
    if (expand != 5) add(expand < 10 ? expandnames[expand] : "undefined");
    ep.copysvalue(KSString(s));
}

// A text attribute: how its value is read into the packed fields and
// written back.
struct TextAttrRow {
    uint16_t which;
    bool (*parse)(KSString value, Packed& p);
    void (*unparse)(KSExecContext& ep, const Kept& p);
};

constexpr TextAttrRow textattrrows[] = {
    {P_TEXT_ALIGN, parsealign, unparsealign},    {P_TEXT_FONT, parsefont, unparsefont},
    {P_TEXT_HEIGHT, parseheight, unparseheight}, {P_TEXT_SIZE, parsesize, unparsesize},
    {P_TEXT_STYLE, parsestyle, unparsestyle},
};
constexpr KSPropertyTable<TextAttrRow> textattrtable(textattrrows);

} // namespace

namespace KSTextAttrs {

bool parse(uint32_t which, KSString value, uint32_t& flags, std::string& fontname, uint16_t& height,
           uint16_t& size, uint16_t& style) {
    const TextAttrRow* row = textattrtable.find(which);
    // A property without a row counts as success and changes nothing; unparse likewise leaves the
    // context as it was.
    if (!row) return true;
    Packed p{flags, fontname, height, size, style};
    return row->parse(value, p);
}

void unparse(uint32_t which, KSExecContext& ep, uint32_t flags, const std::string& fontname, uint16_t height,
             uint16_t size, uint16_t style) {
    const TextAttrRow* row = textattrtable.find(which);
    if (!row) return;
    Kept p{flags, fontname, height, size, style};
    row->unparse(ep, p);
}

} // namespace KSTextAttrs

// Binary search, so the table must be sorted by byte value, with a name before any longer one that
// starts with it. Case matters, and id is set only when the name is found.
bool kslookupname(const KSNameRow* table, uint32_t count, KSString name, uint16_t& id) {
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        const char* row = table[mid].name;
        size_t rowlength = std::strlen(row);
        size_t common = std::min<size_t>(rowlength, name.length);
        // With nothing to compare, memcmp is skipped, as an empty name may have a null pointer.
        int c = common ? std::memcmp(name.ptr, row, common) : 0;
        // Equal so far, the shorter sorts first: "text" against a row "textfont" gives -1 and the
        // search goes on in the lower half.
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

// Lays from over into, field by field, skipping those from leaves unset: a zero length, size or
// shift, a charset of 128 or more, a colour without its flag. With clear, the style bits of from
// are removed instead of added; the other fields are merged the same way.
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
