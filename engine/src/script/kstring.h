// Counted strings: a pointer and a length, never owning, never NUL-terminated.
// Names, keys and values travel through the engine as these views; whoever
// hands one out keeps the storage alive (values keep it alive by sharing a
// reference-counted text, see value.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct KSString {
    const char* ptr = nullptr;
    uint32_t length = 0;

    constexpr KSString() = default;
    constexpr KSString(const char* p, uint32_t n) : ptr(p), length(n) {}
    KSString(const char* cstr) : ptr(cstr), length(cstr ? uint32_t(std::strlen(cstr)) : 0) {}
    KSString(std::string_view sv) : ptr(sv.data()), length(uint32_t(sv.size())) {}

    bool empty() const { return length == 0; }
    std::string_view view() const { return {ptr ? ptr : "", length}; }
    std::string str() const { return std::string(view()); }
    char operator[](uint32_t i) const { return ptr[i]; }
    const char* begin() const { return ptr; }
    const char* end() const { return ptr + length; }

    // A new NUL-terminated copy; the caller owns it (delete[]).
    char* clone() const;
    // Case-insensitive equality (ASCII folding), lengths must match.
    bool equalsnocase(KSString o) const;
    bool operator==(KSString o) const {
        return length == o.length && (length == 0 || std::memcmp(ptr, o.ptr, length) == 0);
    }
};

// New NUL-terminated copy of a C string; null in, null out. Caller deletes[].
char* ksstrdup(const char* s);

// Compares exactly n bytes after lower-casing both; the difference of the first
// pair that differs (as unsigned bytes), or 0.
int kscomparenocase(const char* a, const char* b, uint32_t n);

// Advances s to the first occurrence of c (a 16-bit unit when wide), shortening
// it to match; 1 when found, 0 (and s unchanged) when absent.
bool ksfindchar(KSString& s, uint16_t c, bool wide = false);

// The character classes of the engine's 8-bit set (Mac Roman), the same in
// every locale: the C library's tables follow the user's character type and
// would class the upper half of the set as some other set's characters. The
// non-breaking space (0xCA) is classed as the ellipsis (0xC9) is, so that it
// never separates what it joins.
enum : uint8_t { KC_SPACE = 1, KC_PUNCT = 2 };
inline constexpr std::array<uint8_t, 256> KSctypes = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = KC_SPACE;
    for (int c = 0x21; c < 0x7F; c++)
        if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) t[c] = KC_PUNCT;
    // The letters of the upper half; every other character there is a sign.
    constexpr const char* letters = "\xA7\xAE\xAF\xB5\xB9\xBB\xBC\xBD\xBE\xBF\xC4\xCB\xCC\xCD\xCE\xCF"
                                    "\xD8\xD9\xDE\xDF\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
                                    "\xF1\xF2\xF3\xF4\xF5";
    for (int c = 0xA0; c < 0x100; c++) t[c] = KC_PUNCT;
    for (const char* p = letters; *p; p++) t[(unsigned char)*p] = 0;
    t[0xCA] = t[0xC9];
    return t;
}();
inline bool ksisspace(unsigned char c) { return KSctypes[c] & KC_SPACE; }
inline bool ksispunct(unsigned char c) { return KSctypes[c] & KC_PUNCT; }

// Drops leading white space.
void ksskipspaces(KSString& s);

// Punctuation that breaks words, except the apostrophe and the two curly single
// quotes of the 8-bit character set.
bool ksiswordbreak(unsigned char c);

// ASCII-only lower-casing, the folding used for names and keys.
inline unsigned char kstolower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}
