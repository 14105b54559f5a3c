// Counted strings: a pointer and a length, never owning, never NUL-terminated.
// Names, keys and values travel through the engine as these views; whoever
// hands one out keeps the storage alive (values keep it alive by sharing a
// reference-counted text, see value.h).
#pragma once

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

// Drops leading white space.
void ksskipspaces(KSString& s);

// Punctuation that breaks words, except the apostrophe and the two curly single
// quotes of the 8-bit character set.
bool ksiswordbreak(unsigned char c);

// ASCII-only lower-casing, the folding used for names and keys.
inline unsigned char kstolower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}
