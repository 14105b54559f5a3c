// The engine's text languages (charsets) and the system's script codes,
// and which bytes start a two-byte character in the double-byte sets.
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace {

struct CharsetScript {
    uint8_t charset;
    uint16_t script;
};

// In lookup order: the first match wins both ways (several languages share
// the Roman, Cyrillic and Central European scripts).
constexpr CharsetScript kCharsetScripts[] = {
    {0, 0},  {1, 0},  {2, 1},   {3, 2},   {7, 7},   {8, 7},   {9, 7},   {10, 7},  {5, 4},
    {6, 5},  {12, 6}, {4, 3},   {11, 29}, {15, 30}, {16, 29}, {14, 21}, {13, 25}, {17, 126},
};

// The double-byte scripts and the bytes that start a two-byte character:
// Shift_JIS (Japanese), Big5 (traditional Chinese), EUC-KR (Korean) and
// GB2312 in its EUC form (simplified Chinese).
struct LeadBytes {
    uint16_t script;
    uint8_t ranges[2][2];  // inclusive; an empty second range is {0, 0}
};

constexpr LeadBytes kLeadBytes[] = {
    {1, {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {2, {{0x81, 0xFE}, {0, 0}}},
    {3, {{0xA1, 0xFE}, {0, 0}}},
    {25, {{0xA1, 0xF7}, {0, 0}}},
};

}  // namespace

uint8_t KSPlatform::charsetofscript(uint16_t script) {
    for (const CharsetScript& c : kCharsetScripts)
        if (c.script == script) return c.charset;
    return 0;
}

uint16_t KSPlatform::scriptofcharset(uint8_t charset) {
    for (const CharsetScript& c : kCharsetScripts)
        if (c.charset == charset) return c.script;
    return 0;
}

bool KSPlatform::isleadbyte(uint8_t charset, uint8_t byte) {
    if (charset == 0) return false;
    uint16_t script = scriptofcharset(charset);
    for (const LeadBytes& l : kLeadBytes) {
        if (l.script != script) continue;
        for (const auto& r : l.ranges)
            if (r[0] && byte >= r[0] && byte <= r[1]) return true;
        return false;
    }
    return false;
}

uint32_t KSPlatform::boundedprintf(char* buffer, uint32_t needed, uint32_t& room, const char* format, ...) {
    if (room < needed) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size_t(room) + 1, format, args);
    va_end(args);
    room -= needed;
    return n < 0 ? 0 : uint32_t(n);
}
