// The engine's fonts on the system's: names resolved to fontconfig families
// (the classic family names to DejaVu), records measured with FreeType, and
// the characters and glyphs that drawing needs.
#pragma once

#include <cstdint>
#include <vector>

#include "host/font.h"
#include "object/font.h"

// Makes the system's fonts the engine's font system.
void ksinstallfonts();
// The font system itself, for the start-up code to install.
KSFontServices kssystemfonts();

// The face a record draws with; null when no face can be loaded.
KSHostFace* ksfontface(const KSFontStruct& font);

// The Unicode character of each byte of the engine's 8-bit set.
const uint16_t* ksengineunicode();

// The characters of text as the font holds it: the bytes of an 8-bit font,
// or length / 2 UTF-16 units of a Unicode font with surrogate pairs joined
// (a lone surrogate stands for U+FFFD, an odd last byte is ignored).
void kstextcharacters(const KSFontStruct& font, const char* text, uint32_t length, std::vector<uint32_t>& out);
// Control characters take no space and draw nothing.
inline bool ksfontdraws(uint32_t character) {
    return character >= 0x20 && !(character >= 0x7F && character < 0xA0);
}
