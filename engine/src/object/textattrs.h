// Text attributes as scripts write them: textAlign (the alignment bits of an
// object's flag word), textFont, textHeight, textSize and textStyle (the
// 16-bit style word: weight in bits 0-3, expansion in bits 4-7, then
// italic, oblique, box, threeDBox, underline, strikeout and link).
#pragma once

#include <cstdint>
#include <string>

#include "script/kstring.h"

class KSExecContext;

namespace KSTextAttrs {

constexpr uint32_t F_ALIGNMENT = 0x600;  // 0 left, 0x200 centre, 0x400 right, 0x600 justify
constexpr uint16_t PLAIN = 0x55;         // medium weight, normal expansion

// Parses the value of P_TEXT_ALIGN to P_TEXT_STYLE into the packed fields;
// other properties change nothing. False, with EE_TEXT_ALIGN, EE_TEXT_HEIGHT,
// EE_TEXT_SIZE or EE_TEXT_STYLE and the value, when it does not parse.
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
