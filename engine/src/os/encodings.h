// The engine's 8-bit character set (Mac Roman) against Unicode, and UTF-8:
// the one codec every layer uses where text meets the system (file names,
// the clipboard, events between programs, the keyboard, printed pages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace KSOS {

// The code point of a character of the engine's set.
uint32_t macromantounicode(uint8_t byte);
// The character of the engine's set for a code point, "?" when the set has
// none. A few look-alikes other systems write for the same signs are read
// loosely as the set's own (the currency sign as the euro, Greek delta as
// the increment, Greek mu as micro, the ohm sign as Greek omega).
uint8_t unicodetomacroman(uint32_t code);

// The UTF-8 form of a code point (below U+110000) in out: its length, 1 to
// 4 bytes.
uint32_t encodeutf8(uint32_t code, char out[4]);
// Appends the UTF-8 form of a code point.
void pututf8(std::string& out, uint32_t code);
// The next character of UTF-8 text at i, moving i past it; a byte that
// starts no well-formed character (a stray continuation byte, an overlong
// form, a surrogate, beyond U+10FFFF, cut short) counts as one character of
// its own and gives false.
bool nextutf8(std::string_view s, size_t& i, uint32_t& code);

}  // namespace KSOS
