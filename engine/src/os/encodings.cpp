/*
 * Converts one character at a time between the engine's bytes, code points and UTF-8, with
 * constant tables and no other state. Codes below 0x80 are the same in all three, so the tables
 * hold the upper half alone. The reverse table is built from the forward one and the look-alikes,
 * so a changed entry reaches both directions. Text goes out through macromantounicode and pututf8,
 * and comes back through nextutf8 and unicodetomacroman.
 */
#include "os/encodings.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// The characters of the engine's set from 0x80 up, as Unicode code points.
constexpr uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Characters read loosely as one of the set's: the look-alikes other
// systems write for the same sign.
constexpr struct {
    uint32_t code;
    uint8_t byte;
} kLoose[] = {
    {0x00A4, 0xDB},  // the currency sign the euro took the place of
    {0x0394, 0xC6},  // Greek capital delta for the increment sign
    {0x03BC, 0xB5},  // Greek small mu for the micro sign
    {0x2126, 0xBD},  // the ohm sign for Greek capital omega
};

// The upper half and the look-alikes by code point, for a binary search.
struct Reverse {
    uint32_t code;
    uint8_t byte;
};
// Built at compile time and sorted by code, as the binary search needs. A look-alike's code must
// not also stand in kMacRoman: the search could then find either byte.
constexpr auto kReverse = [] {
    std::array<Reverse, 128 + std::size(kLoose)> t{};
    size_t n = 0;
    for (int i = 0; i < 128; i++) t[n++] = {kMacRoman[i], uint8_t(0x80 + i)};
    for (const auto& l : kLoose) t[n++] = {l.code, l.byte};
    std::sort(t.begin(), t.end(), [](const Reverse& a, const Reverse& b) { return a.code < b.code; });
    return t;
}();

}  // namespace

uint32_t KSOS::macromantounicode(uint8_t byte) { return byte < 0x80 ? byte : kMacRoman[byte - 0x80]; }

// Look-alikes do not survive a round trip: 0x00A4 gives 0xDB, which reads back as 0x20AC.
uint8_t KSOS::unicodetomacroman(uint32_t code) {
    if (code < 0x80) return uint8_t(code);
    auto at = std::lower_bound(kReverse.begin(), kReverse.end(), code,
                               [](const Reverse& r, uint32_t c) { return r.code < c; });
    return at != kReverse.end() && at->code == code ? at->byte : '?';
}

uint32_t KSOS::encodeutf8(uint32_t code, char out[4]) {
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | code >> 6);
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    // For example 0x20AC becomes E2 82 AC: the top 4 bits, then 6 and 6.
    if (code < 0x10000) {
        out[0] = char(0xE0 | code >> 12);
        out[1] = char(0x80 | ((code >> 6) & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | code >> 18);
    out[1] = char(0x80 | ((code >> 12) & 0x3F));
    out[2] = char(0x80 | ((code >> 6) & 0x3F));
    out[3] = char(0x80 | (code & 0x3F));
    return 4;
}

void KSOS::pututf8(std::string& out, uint32_t code) {
    char bytes[4];
    out.append(bytes, encodeutf8(code, bytes));
}

// The caller keeps i below s.size(). On false, code is left unset.
bool KSOS::nextutf8(std::string_view s, size_t& i, uint32_t& code) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
        code = c;
        i++;
        return true;
    }
    // n counts the continuation bytes. C0 and C1 could start only overlong forms, and F5 upwards
    // only codes beyond 0x10FFFF, so they get 0.
    size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (n == 0 || i + n >= s.size()) {
        i++;
        return false;
    }
    uint32_t v = n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k <= n; k++) {
        unsigned char d = (unsigned char)s[i + k];
        if ((d & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read afresh as
            // a possible start.
            i++;
            return false;
        }
        v = v << 6 | (d & 0x3F);
    }
    // The smallest code that needs n continuation bytes: E0 80 80 decodes to 0, below 0x800, and
    // is refused.
    static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (v < least[n] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
        i++;
        return false;
    }
    code = v;
    i += n + 1;
    return true;
}
