#include "numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "keywordids.h"
#include "textconvert.h"

namespace {

inline bool isblank_c(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isdigit_c(unsigned char c) { return c >= '0' && c <= '9'; }

// The C locale, so that strtod and printf never see a decimal comma.
locale_t clocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

// Numbers this close below zero print as 0, so that tiny negative rounding
// results never show a minus sign. Negative zero is treated the same way, and
// so is the sign bit of a result that is no number: it prints as "nan".
inline double clampnearzero(double n) {
    if (n <= 0.0 && n >= -2.220446049250313e-15) return 0.0;
    if (std::isnan(n)) return std::fabs(n);
    return n;
}

// Integral numbers are by far the most common; format them without printf.
// Returns 0 when the number is not a plain integer this path handles.
uint32_t formatintegral(char* out, uint32_t size, double n, uint16_t width, uint16_t trailing,
                        uint16_t forced) {
    // Below 2^53 in magnitude the conversion is exact, so comparing back
    // tells a whole number (NaN and infinities fail the first test).
    if (!(std::fabs(n) < 9007199254740992.0)) return 0;
    long long whole = (long long)n;
    if (double(whole) != n) return 0;
    bool neg = whole < 0;
    unsigned long long magnitude = neg ? 0ull - (unsigned long long)whole : (unsigned long long)whole;
    // At most 16 digits: written at once where they go when there is no
    // padding (the usual case), moved right past the zeros otherwise.
    if (size < 24) return 0;
    char* p = out + (neg ? 1 : 0);
    // (32-bit arithmetic is cheaper for the numbers most scripts count with.)
    char* end = magnitude <= 0xFFFFFFFFull ? std::to_chars(p, p + 16, uint32_t(magnitude)).ptr
                                          : std::to_chars(p, p + 16, magnitude).ptr;
    uint32_t ndigits = uint32_t(end - p);
    uint32_t printed = (neg ? 1 : 0) + ndigits + (trailing ? trailing + 1u : 0u);
    uint32_t pad = width > printed ? width - printed : 0;
    uint16_t keep = forced < trailing ? forced : trailing;
    uint32_t total = (neg ? 1 : 0) + pad + ndigits + (keep ? keep + 1u : 0u);
    if (total + 1 > size) return 0;
    if (neg) out[0] = '-';
    if (pad) {
        std::memmove(p + pad, p, ndigits);
        std::memset(p, '0', pad);
    }
    p += pad + ndigits;
    if (keep) {
        *p++ = '.';
        std::memset(p, '0', keep);
        p += keep;
    }
    *p = 0;
    return total;
}

}  // namespace

uint32_t ksstripzeros(char* text, uint32_t length, uint16_t trailing, uint16_t forced) {
    if (trailing == 0) return length;
    const char* point = static_cast<const char*>(std::memchr(text, '.', length));
    if (!point) return length;
    uint32_t pointpos = uint32_t(point - text);
    uint32_t keep = pointpos + 1 + forced;
    while (length > keep && text[length - 1] == '0') length--;
    if (length == pointpos + 1) length--;
    return length;
}

namespace {

// Numbers with a fraction: the fixed digits of the number, zeros after the
// sign up to the width, trailing zeros past the forced ones dropped.
[[gnu::noinline]] uint32_t formatfraction(char* out, uint32_t size, double n, uint16_t width,
                                          uint16_t trailing, uint16_t forced) {
    const bool neg = std::signbit(n);
    if (!std::isfinite(n)) {
        // No zeros before a word: spaces pad it.
        const char* word = std::isnan(n) ? "nan" : neg ? "-inf" : "inf";
        uint32_t len = uint32_t(std::strlen(word));
        uint32_t pad = width > len ? width - len : 0;
        if (len + pad + 1 > size) return 0;
        std::memset(out, ' ', pad);
        std::memcpy(out + pad, word, len + 1);
        return len + pad;
    }
    // A double has at most 1074 digits after the point: past those the
    // precision only adds zeros.
    constexpr uint16_t kMaxFixed = 1100;
    char digits[1500];
    char* end = std::to_chars(digits, digits + sizeof digits, std::fabs(n), std::chars_format::fixed,
                              int(std::min(trailing, kMaxFixed)))
                    .ptr;
    uint32_t ndigits = uint32_t(end - digits);
    uint32_t extra = trailing > kMaxFixed ? trailing - kMaxFixed : 0;
    uint32_t len = (neg ? 1 : 0) + ndigits + extra;
    uint32_t pad = width > len ? width - len : 0;
    if (uint64_t(len) + pad + 1 > size) return 0;
    char* o = out;
    if (neg) *o++ = '-';
    std::memset(o, '0', pad);
    o += pad;
    std::memcpy(o, digits, ndigits);
    o += ndigits;
    std::memset(o, '0', extra);
    o[extra] = 0;
    return ksstripzeros(out, len + pad, trailing, forced);
}

}  // namespace

uint32_t ksformatnumber(char* out, uint32_t size, double n, uint16_t width, uint16_t trailing,
                        uint16_t forced) {
    if (size >= 16) {
        if (uint32_t len = ksformatwhole(out, n, width, trailing, forced)) return len;
    }
    n = clampnearzero(n);
    if (uint32_t len = formatintegral(out, size, n, width, trailing, forced)) return len;
    return formatfraction(out, size, n, width, trailing, forced);
}

void ksformatnumber(std::string& out, double n, uint16_t width, uint16_t trailing,
                    uint16_t forced) {
    char small[128];
    if (uint32_t len = ksformatnumber(small, sizeof small, n, width, trailing, forced)) {
        out.append(small, len);
        return;
    }
    // Wide formats and huge numbers: a buffer as long as the longest they give.
    n = clampnearzero(n);
    std::vector<char> big(size_t(width) + size_t(trailing) + 1500);
    out.append(big.data(), formatfraction(big.data(), uint32_t(big.size()), n, width, trailing, forced));
}

void ksparsenumberformat(KSString format, uint16_t& width, uint16_t& trailing, uint16_t& forced) {
    uint32_t w = format.length;
    trailing = forced = 0;
    const char* point = format.length ? static_cast<const char*>(std::memchr(format.ptr, '.', format.length)) : nullptr;
    if (point) {
        uint32_t pos = uint32_t(point - format.ptr);
        if (pos + 1 == format.length) w--;
        uint32_t i = pos + 1;
        while (i < w && format.ptr[i] != '#') i++;
        uint32_t f = i - (pos + 1);
        uint32_t hashes = 0;
        while (i < w && format.ptr[i] == '#') {
            hashes++;
            i++;
        }
        forced = uint16_t(f > 0xFFFF ? 0xFFFF : f);
        uint32_t t = f + hashes;
        trailing = uint16_t(t > 0xFFFF ? 0xFFFF : t);
    }
    width = uint16_t(w > 0xFFFF ? 0xFFFF : w);
}

std::string ksnumberformattext(uint16_t width, uint16_t trailing, uint16_t forced) {
    int zeros = trailing > 0 ? int(width) - int(trailing) - 1 : int(width);
    if (zeros < 0) zeros = 0;
    std::string s(size_t(zeros), '0');
    if (trailing > 0) {
        s.push_back('.');
        uint16_t f = forced < trailing ? forced : trailing;
        s.append(f, '0');
        s.append(size_t(trailing - f), '#');
    }
    return s;
}

int32_t ksscannumber(KSString& s, char delimiter, bool& found, bool allowfraction, bool octal) {
    found = false;
    const char* p = s.ptr;
    const char* e = s.ptr + s.length;
    auto skipblanks = [&] {
        while (p < e && isblank_c((unsigned char)*p)) p++;
    };
    auto finish = [&](uint32_t value, bool neg) {
        found = true;
        s.length = uint32_t(e - p);
        s.ptr = p;
        return int32_t(neg ? 0u - value : value);
    };
    skipblanks();
    if (p == e) return 0;
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = *p == '-';
        p++;
        if (p == e) return 0;
    }
    const char* start = p;
    uint32_t base = 10;
    if (*p == '0' && e - p > 2 && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (octal && *p == '0') {
        base = 8;
        p++;
    }
    uint32_t value = 0;
    for (;;) {
        if (p == e) {
            return finish(value, neg);
        }
        unsigned char c = (unsigned char)*p;
        if (isdigit_c(c)) {
            uint32_t d = c - '0';
            // Past the signed 32-bit range the general conversion reads the
            // number, in every base: a hexadecimal text is its value whatever
            // its length (0xFFFFFFFF is 4294967295, never -1), and a sign
            // applies to that value.
            if (uint64_t(value) * base + d > 2147483647u) return 0;
            value = value * base + d;
            p++;
            continue;
        }
        if (isblank_c(c)) {
            skipblanks();
            if (delimiter && p < e && *p == delimiter) p++;
            skipblanks();
            return finish(value, neg);
        }
        if (delimiter && c == (unsigned char)delimiter) {
            p++;
            skipblanks();
            return finish(value, neg);
        }
        if (c == '.') {
            if (e - start < 2) return 0;
            p++;
            if (allowfraction) {
                while (p < e && isdigit_c((unsigned char)*p)) p++;
            } else {
                while (p < e && *p == '0') p++;
            }
            if (p < e) {
                if ((delimiter && *p == delimiter) || isblank_c((unsigned char)*p)) p++;
                else return 0;
            }
            skipblanks();
            return finish(value, neg);
        }
        if (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            uint32_t d = uint32_t((c | 0x20) - 'a' + 10);
            if (uint64_t(value) * 16 + d > 2147483647u) return 0;
            value = value * 16 + d;
            p++;
            continue;
        }
        return 0;
    }
}

bool ksstringtointeger(KSString s, int32_t& out) {
    bool found;
    int32_t v = ksscannumber(s, 0, found, false, false);
    if (!found || s.length != 0) return false;
    out = v;
    return true;
}

// Each of these takes only a text whose integer the type holds: a negative
// id or a width past 16 bits is no such integer, never a wrapped one.
bool ksstringtouinteger(KSString s, uint32_t& out) {
    int32_t v;
    if (!ksstringtointeger(s, v) || v < 0) return false;
    out = uint32_t(v);
    return true;
}

bool ksstringtoshort(KSString s, int16_t& out) {
    bool found;
    int32_t v = ksscannumber(s, 0, found, true, false);
    if (!found || s.length != 0 || v < INT16_MIN || v > INT16_MAX) return false;
    out = int16_t(v);
    return true;
}

bool ksstringtoushort(KSString s, uint16_t& out) {
    bool found;
    int32_t v = ksscannumber(s, 0, found, true, false);
    if (!found || s.length != 0 || v < 0 || v > UINT16_MAX) return false;
    out = uint16_t(v);
    return true;
}

bool ksstringtonumber(KSString s, double& out, bool convertoctals) {
    KSString rest = s;
    bool found;
    int32_t i = ksscannumber(rest, 0, found, false, convertoctals);
    if (found) {
        if (rest.length != 0) return false;
        out = double(i);
        return true;
    }
    // General conversion over at most the first 383 bytes; anything beyond
    // them must still look like the number continuing (digits or blanks), so
    // a long text with a non-numeric tail is not taken for a number.
    const char* p = s.ptr;
    const char* e = s.ptr + s.length;
    const char* cut = s.length > 383 ? s.ptr + 383 : e;
    for (const char* q = cut; q < e; q++)
        if (!isdigit_c((unsigned char)*q) && !isblank_c((unsigned char)*q)) return false;
    while (p < cut && isblank_c((unsigned char)*p)) p++;
    if (p == cut) return false;
    uint32_t n = uint32_t(cut - p);
    if (n >= 2 && (p[1] == 'x' || p[1] == 'X')) {
        if (n < 3 || !std::isxdigit((unsigned char)p[2])) return false;
    }
    if (n >= 2 && (p[1] == '+' || p[1] == '-')) return false;
    char buffer[384];
    std::memcpy(buffer, p, n);
    buffer[n] = 0;
    char* end = nullptr;
    double d = strtod_l(buffer, &end, clocale());
    if (end == buffer) return false;
    while (*end && isblank_c((unsigned char)*end)) end++;
    if (end != buffer + n) return false;
    out = d;
    return true;
}

bool ksstringtoboolean(KSString s, bool& out) {
    if (s.length == 4 && kscomparenocase(s.ptr, "true", 4) == 0) {
        out = true;
        return true;
    }
    if (s.length == 5 && kscomparenocase(s.ptr, "false", 5) == 0) {
        out = false;
        return true;
    }
    return false;
}

bool kssetflagfromboolean(KSString s, uint32_t& flags, uint32_t bit, bool& changed) {
    bool b;
    if (!ksstringtoboolean(s, b)) return false;
    uint32_t old = flags;
    if (b) flags |= bit;
    else flags &= ~bit;
    changed = old != flags;
    return true;
}

int32_t ksdoubletoint32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

int64_t ksdoubletoint64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

double ksdoublefromextended(const unsigned char b[10]) {
    bool neg = b[0] & 0x80;
    int e = ((b[0] & 0x7F) << 8) | b[1];
    uint32_t hi = (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[4]) << 8) | b[5];
    uint32_t lo = (uint32_t(b[6]) << 24) | (uint32_t(b[7]) << 16) | (uint32_t(b[8]) << 8) | b[9];
    double r;
    if (e == 0 && hi == 0 && lo == 0) r = 0.0;
    else if (e == 32767) r = std::numeric_limits<double>::infinity();
    else r = std::ldexp(double(hi), e - 16414) + std::ldexp(double(lo), e - 16446);
    return neg ? -r : r;
}

uint32_t ksdoubletofraction(double x) {
    double v = 65535.0 * x;
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(v);
}

// ---- random numbers ---------------------------------------------------------

int32_t KSrandomseed = 0;
int16_t KSqcircle[10][2];

namespace {
uint64_t randstate = (uint64_t(0x1234) << 32) | (uint64_t(0xABCD) << 16) | 0x330E;
constexpr uint64_t RAND_A = 0x5DEECE66DULL;
constexpr uint64_t RAND_C = 0xB;
constexpr uint64_t RAND_MASK = (uint64_t(1) << 48) - 1;
int seedanchor;
}  // namespace

void ksinitmath() {
    for (int k = 0; k < 10; k++) {
        double a = k * M_PI / 20.0;
        KSqcircle[k][0] = int16_t(std::sin(a) * 32767.0);
        KSqcircle[k][1] = int16_t(32767 - int(std::cos(a) * 32767.0));
    }
    uint32_t seed = uint32_t(getpid()) + uint32_t(std::time(nullptr)) +
                    uint32_t(reinterpret_cast<uintptr_t>(&seedanchor));
    KSrandomseed = int32_t(seed);
    ksrandomseed();
}

void ksrandomseed() {
    uint32_t seed = uint32_t(KSrandomseed);
    randstate = (uint64_t(seed >> 16) << 32) | (uint64_t(seed & 0xFFFF) << 16) | 0x330E;
}

double ksdrand() {
    randstate = (RAND_A * randstate + RAND_C) & RAND_MASK;
    double x0 = double(randstate & 0xFFFF);
    double x1 = double((randstate >> 16) & 0xFFFF);
    double x2 = double((randstate >> 32) & 0xFFFF);
    return ((x0 / 65536.0 + x1) / 65536.0 + x2) / 65536.0;
}

double ksrandom(double n) { return std::trunc(n * ksdrand()); }

// ---- sorting ----------------------------------------------------------------

namespace {

// A key's first eight bytes as a number that orders as the bytes do: a
// shorter key is padded with zeros, which order it before any longer key it
// begins (a zero byte of the longer one ties, and the rest decides).
uint64_t keyprefix(const char* text, uint32_t length) {
    unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (length) std::memcpy(b, text, length < 8 ? length : 8);
    uint64_t v = 0;
    for (unsigned char c : b) v = v << 8 | c;
    return v;
}

// Byte order, the shorter first when one begins the other. Equal prefixes
// mean equal first eight bytes (or all of a shorter key's bytes).
inline int comparetext(const KSSortRecord& a, const KSSortRecord& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    uint32_t n = a.length < b.length ? a.length : b.length;
    if (n > 8) {
        int c = std::memcmp(a.text + 8, b.text + 8, n - 8);
        if (c) return c;
    }
    return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
}

// The international order: the C library's collation under the process
// locale, of the keys in UTF-8; keys that collate alike keep their order.
int comparecollated(const KSSortRecord& a, const KSSortRecord& b) { return std::strcoll(a.text, b.text); }

// A key of the engine's 8-bit set as NUL-terminated UTF-8 (a NUL inside
// the key ends it, as it would end the collation).
std::string collationkey(const KSSortRecord& r) {
    uint32_t need = 0, got = 0;
    kstounicode(r.text, r.length, nullptr, 0, need, CHARSET_ANSI);
    std::string units(need, '\0');
    kstounicode(r.text, r.length, units.data(), need, got, CHARSET_ANSI);
    std::string out(size_t(got) * 2 + 1, '\0');
    uint32_t n = ksutf16toutf8(units.data(), got, out.data(), uint32_t(out.size()));
    out.resize(std::min<size_t>(n, std::strlen(out.c_str())));
    return out;
}

// A stable merge sort. keep(a, b) tells whether a may stay before b (the
// order asked for, or equal). Short runs are sorted by insertion, halves
// already in order are not merged, and only the left half is copied aside
// to merge.
template <class Keep>
void insertionsort(KSSortRecord* r, uint32_t n, Keep keep) {
    for (uint32_t i = 1; i < n; i++) {
        if (keep(r[i - 1], r[i])) continue;
        KSSortRecord x = r[i];
        uint32_t j = i;
        do {
            r[j] = r[j - 1];
            j--;
        } while (j > 0 && !keep(r[j - 1], x));
        r[j] = x;
    }
}

template <class Keep>
void mergesort(KSSortRecord* r, KSSortRecord* tmp, uint32_t n, Keep keep) {
    if (n <= 16) {
        insertionsort(r, n, keep);
        return;
    }
    uint32_t half = n / 2;
    mergesort(r, tmp, half, keep);
    mergesort(r + half, tmp, n - half, keep);
    if (keep(r[half - 1], r[half])) return;
    std::copy(r, r + half, tmp);
    // Writing at k never passes reading at j: k = i + (j - half) <= j.
    uint32_t i = 0, j = half, k = 0;
    while (i < half && j < n) {
        if (keep(tmp[i], r[j])) r[k++] = tmp[i++];
        else r[k++] = r[j++];
    }
    while (i < half) r[k++] = tmp[i++];
}

}  // namespace

void kssortrecords(KSSortRecord* records, uint32_t count, uint32_t direction, uint32_t type) {
    if (count < 2) return;
    std::vector<KSSortRecord> tmp(count / 2 + 1);
    auto sort = [&](auto keep) { mergesort(records, tmp.data(), count, keep); };
    bool descending = direction == SORT_DESCENDING;
    using R = const KSSortRecord&;
    if (type == SORT_TEXT) {
        for (uint32_t i = 0; i < count; i++) records[i].prefix = keyprefix(records[i].text, records[i].length);
        if (descending) sort([](R a, R b) { return comparetext(a, b) >= 0; });
        else sort([](R a, R b) { return comparetext(a, b) <= 0; });
    } else if (type == SORT_INTERNATIONAL) {
        // Each key is converted once; the records follow their converted
        // copies' order.
        std::vector<std::string> keys(count);
        std::vector<KSSortRecord> copies(records, records + count);
        for (uint32_t i = 0; i < count; i++) {
            keys[i] = collationkey(records[i]);
            records[i].text = keys[i].c_str();
            records[i].item = i;
        }
        if (descending) sort([](R a, R b) { return comparecollated(a, b) >= 0; });
        else sort([](R a, R b) { return comparecollated(a, b) <= 0; });
        for (uint32_t i = 0; i < count; i++) records[i] = copies[records[i].item];
    } else if (descending) {
        sort([](R a, R b) { return a.number >= b.number; });
    } else {
        sort([](R a, R b) { return a.number <= b.number; });
    }
}

void ksaccumulate(uint32_t function, uint32_t& count, double& accumulator, double value,
                  double mean, double* records) {
    switch (function) {
    case 0:  // counting only
        count++;
        break;
    case FN_AVERAGE:
        accumulator += value;
        count++;
        break;
    case FN_MAX:
        if (count == 0 || value > accumulator) accumulator = value;
        count++;
        break;
    case FN_MIN:
        if (count == 0 || value < accumulator) accumulator = value;
        count++;
        break;
    case FN_MEDIAN:
        if (records) records[count] = value;
        count++;
        break;
    case FN_STANDARD_DEVIATION:
        accumulator += (value - mean) * (value - mean);
        count++;
        break;
    case FN_SUM:
        accumulator += value;
        break;
    default:
        break;
    }
}
