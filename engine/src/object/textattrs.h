// Text attributes as scripts write them: textAlign (the alignment bits of an
// object's flag word), textFont, textHeight, textSize and textStyle (the
// 16-bit style word: weight in bits 0-3, expansion in bits 4-7, then
// italic, oblique, box, threeDBox, underline, strikeout and link).
#pragma once

#include <cstdint>
#include <string>

#include "object/drawtypes.h"
#include "script/kstring.h"

class KSExecContext;

namespace KSTextAttrs {

constexpr uint32_t F_ALIGNMENT = 0x600;  // 0 left, 0x200 centre, 0x400 right, 0x600 justify
constexpr uint16_t PLAIN = 0x55;         // medium weight, normal expansion
// The alignments of the alignment bits (a justified line of a label is
// placed as a left-aligned one).
constexpr uint32_t ALIGN_CENTER = 0x200;
constexpr uint32_t ALIGN_RIGHT = 0x400;
// Style-word bits drawn as lines.
constexpr uint16_t STYLE_UNDERLINE = 0x1000;
constexpr uint16_t STYLE_STRIKEOUT = 0x2000;
// Style-word bit of linked text.
constexpr uint16_t STYLE_LINK = 0x4000;

// Parses the value of P_TEXT_ALIGN to P_TEXT_STYLE into the packed fields;
// other properties change nothing. False, with EE_TEXT_ALIGN, EE_TEXT_HEIGHT,
// EE_TEXT_SIZE or EE_TEXT_STYLE and the value, when it does not parse (a
// negative height or size included: the fields are unsigned). A style that
// fails keeps the items before the bad one.
bool parse(uint32_t which, KSString value, uint32_t& flags, std::string& fontname, uint16_t& height,
           uint16_t& size, uint16_t& style);
// The packed fields back as the script form of P_TEXT_ALIGN to P_TEXT_STYLE.
void unparse(uint32_t which, KSExecContext& ep, uint32_t flags, const std::string& fontname, uint16_t height,
             uint16_t size, uint16_t style);

// A weight name, an expansion name, or "italic" / "oblique" applied to the
// style; false when the word is none of them.
bool setweight(uint16_t& style, KSString word);
bool setexpand(uint16_t& style, KSString word);
bool setslant(uint16_t& style, KSString word);

} // namespace KSTextAttrs

// ---- what the styled-text importers share ----

// A row of a name table sorted by name in byte order.
struct KSNameRow {
    const char* name;
    uint16_t id;
};
// Bisection over the count rows: true and the row's id when a row's name is
// exactly the name (byte for byte, case counts).
bool kslookupname(const KSNameRow* table, uint32_t count, KSString name, uint16_t& id);

// One level of an importer's style: what a tag or group sets. Zero (and
// 255 for the charset, false for the colours) means "not set".
struct KSImportStyle {
    const char* face = nullptr;  // not owned: into the source text or a table
    uint16_t facelength = 0;
    uint16_t size = 0;
    uint16_t style = 0;          // style-word bits to add
    int16_t shift = 0;
    const char* name = nullptr;  // a block tag's own name
    KSColor textcolor;
    KSColor backcolor;
    bool hastextcolor = false;
    bool hasbackcolor = false;
    uint8_t charset = 255;
};
// Merges one style into another: a face, a charset below 128, a size and
// the colours that are set replace the other's; the style bits are added
// (with clear, taken away); a shift is or-ed in.
void ksmergestyle(const KSImportStyle& from, KSImportStyle& into, bool clear);
