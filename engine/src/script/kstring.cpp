/*
 * Copies, compares and scans counted byte strings. Both case-blind comparisons run one template
 * with a different folding function, while the scanning functions move the caller's own view
 * forward instead of returning a new one.
 */
#include "kstring.h"

char* KSString::clone() const {
    char* p = new char[length + 1];
    // A default-made view has a null pointer, which memcpy must not be given even for zero bytes.
    if (length) std::memcpy(p, ptr, length);
    p[length] = 0;
    return p;
}

bool KSString::equalsnocase(KSString o) const {
    // Lengths are tested first, so the comparison never reads past the shorter text.
    return length == o.length && kscomparenocase(ptr, o.ptr, length) == 0;
}

char* ksstrdup(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    char* p = new char[n + 1];
    std::memcpy(p, s, n + 1);
    return p;
}

namespace {

// Bytes that are the same are the same in any case: runs of them are passed
// over a word at a time, and case is folded only where the bytes differ
// (long texts that are equal cost a memcmp).
template <unsigned char (*fold)(unsigned char)>
int comparefolded(const char* a, const char* b, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
        while (n - i >= 8) {
            uint64_t wa, wb;
            std::memcpy(&wa, a + i, 8);
            std::memcpy(&wb, b + i, 8);
            if (wa != wb) break;
            i += 8;
        }
        // Only the word that differs, or the tail under 8 bytes, goes byte by byte; if its bytes
        // fold alike, word steps resume. With n = 11 and equal first words, i is 8 and end is 11.
        uint32_t end = n - i >= 8 ? i + 8 : n;
        for (; i < end; i++) {
            if (a[i] == b[i]) continue;
            unsigned char ca = fold((unsigned char)a[i]);
            unsigned char cb = fold((unsigned char)b[i]);
            if (ca != cb) return int(ca) - int(cb);
        }
    }
    return 0;
}

}  // namespace

int kscomparenocase(const char* a, const char* b, uint32_t n) { return comparefolded<kstolower>(a, b, n); }

int kscomparetextnocase(const char* a, const char* b, uint32_t n) { return comparefolded<kslowerchar>(a, b, n); }

bool ksfindchar(KSString& s, uint16_t c, bool wide) {
    if (!wide) {
        if (!s.length) return false;
        const void* hit = std::memchr(s.ptr, c & 0xFF, s.length);
        if (!hit) return false;
        uint32_t skip = uint32_t((const char*)hit - s.ptr);
        s.ptr += skip;
        s.length -= skip;
        return true;
    }
    // Units are tested at even offsets only, in host byte order; i + 1 keeps an odd last byte from
    // being read as half a unit.
    for (uint32_t i = 0; i + 1 < s.length; i += 2) {
        uint16_t u;
        std::memcpy(&u, s.ptr + i, 2);
        if (u == c) {
            s.ptr += i;
            s.length -= i;
            return true;
        }
    }
    return false;
}

void ksskipspaces(KSString& s) {
    while (s.length && ksisspace((unsigned char)*s.ptr)) {
        s.ptr++;
        s.length--;
    }
}

bool ksiswordbreak(unsigned char c) {
    // KSctypes classes all three as punctuation, so they must be let through before the lookup.
    if (c == '\'' || c == 0xD4 || c == 0xD5) return false;
    return ksispunct(c);
}
