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

// ASCII-only lower-casing, the folding used for names and keys: handler
// tables, array keys and stored custom properties were built with it.
inline unsigned char kstolower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

// ---- case of text ------------------------------------------------------------
//
// Text compared or converted without case uses the letters of the engine's
// 8-bit set (Mac Roman) that it holds in both cases: the ASCII letters and
// these capital and small pairs. The dotless i has no capital of its own in
// the set and upper-cases to I, while I lower-cases to i.
inline constexpr unsigned char KScasepairs[][2] = {
    {0x80, 0x8A}, {0x81, 0x8C}, {0x82, 0x8D}, {0x83, 0x8E}, {0x84, 0x96}, {0x85, 0x9A},
    {0x86, 0x9F}, {0xAE, 0xBE}, {0xAF, 0xBF}, {0xCB, 0x88}, {0xCC, 0x8B}, {0xCD, 0x9B},
    {0xCE, 0xCF}, {0xD9, 0xD8}, {0xE5, 0x89}, {0xE6, 0x90}, {0xE7, 0x87}, {0xE8, 0x91},
    {0xE9, 0x8F}, {0xEA, 0x92}, {0xEB, 0x94}, {0xEC, 0x95}, {0xED, 0x93}, {0xEE, 0x97},
    {0xEF, 0x99}, {0xF1, 0x98}, {0xF2, 0x9C}, {0xF3, 0x9E}, {0xF4, 0x9D},
};
inline constexpr unsigned char KSDOTLESS_I = 0xF5;

// Each character's small letter, and its capital.
inline constexpr std::array<uint8_t, 256> KSlowercase = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; c++) t[c] = uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const auto& p : KScasepairs) t[p[0]] = p[1];
    return t;
}();
inline constexpr std::array<uint8_t, 256> KSuppercase = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; c++) t[c] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (const auto& p : KScasepairs) t[p[1]] = p[0];
    t[KSDOTLESS_I] = 'I';
    return t;
}();
// The other character that has the same small letter (the two cases of a
// letter), or the character itself when none has: a character matches c
// without case exactly when it is c or KSothercase[c].
inline constexpr std::array<uint8_t, 256> KSothercase = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; c++) t[c] = uint8_t(c);
    for (int c = 0; c < 256; c++)
        if (KSlowercase[c] != c) {
            t[c] = KSlowercase[c];
            t[KSlowercase[c]] = uint8_t(c);
        }
    return t;
}();
inline unsigned char kslowerchar(unsigned char c) { return KSlowercase[c]; }
inline unsigned char ksupperchar(unsigned char c) { return KSuppercase[c]; }

// kscomparenocase with the case of text: the difference of the first pair
// of small letters that differ, or 0.
int kscomparetextnocase(const char* a, const char* b, uint32_t n);
