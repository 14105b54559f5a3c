// Numbers and text: formatting under the numberFormat, scanning integers and
// reals from counted strings, booleans, the random generator, the stable
// merge sort of sort records and the statistics step.
//
// All conversions work in the C locale whatever the process locale is.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "kstring.h"
#include "script/keywordids.h"

// ---- formatting -------------------------------------------------------------

// Formats n with "%0*.*f" (width, trailing digits) and strips trailing zeros
// keeping `forced` digits; tiny negative numbers print as 0. Appends to out.
void ksformatnumber(std::string& out, double n, uint16_t width, uint16_t trailing, uint16_t forced);
// The same into a caller buffer; returns the length, or 0 when it does not fit
// (callers then use the std::string form). At least 64 bytes are needed.
uint32_t ksformatnumber(char* out, uint32_t size, double n, uint16_t width, uint16_t trailing,
                        uint16_t forced);
// The two digits of each number below 100, for writing digits in pairs.
inline constexpr char KSdigitpairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// The decimal digits of m, written backwards so that they end at `end`
// (at most 10 bytes before it); returns where they start.
inline char* kswholedigits(char* end, uint32_t m) {
    while (m >= 10000) {
        uint32_t q = m / 10000;
        uint32_t r = m - q * 10000;
        uint32_t high = r / 100;
        end -= 4;
        std::memcpy(end, KSdigitpairs + 2 * high, 2);
        std::memcpy(end + 2, KSdigitpairs + 2 * (r - high * 100), 2);
        m = q;
    }
    if (m >= 100) {
        uint32_t q = m / 100;
        end -= 2;
        std::memcpy(end, KSdigitpairs + 2 * (m - q * 100), 2);
        m = q;
    }
    if (m >= 10) {
        end -= 2;
        std::memcpy(end, KSdigitpairs + 2 * m, 2);
    } else {
        *--end = char('0' + m);
    }
    return end;
}
// Whether a numberFormat adds neither zeros nor decimals to a whole number
// (the default one does not): its text is then its digits.
inline bool ksplainwholeformat(uint16_t width, uint16_t trailing, uint16_t forced) {
    return forced == 0 && width <= (trailing ? trailing + 2u : 1u);
}
// The text of n under such a numberFormat when n is a whole number below
// 2^32 in magnitude (its sign and digits, negative zero as "0"), written to
// end at `end` (at most 11 bytes before it); null for any other number.
inline char* kswholetext(char* end, double n) {
    // (The range test also refuses NaN; below 2^32 the conversion is exact,
    // so comparing back tells a whole number.)
    double a = std::fabs(n);
    if (!(a < 4294967296.0)) return nullptr;
    uint32_t magnitude = uint32_t(a);
    if (double(magnitude) != a) return nullptr;
    char* p = kswholedigits(end, magnitude);
    if (n < 0) *--p = '-';
    return p;
}
// The commonest case of ksformatnumber, inline: a whole number below 2^32
// in magnitude under a numberFormat that adds neither zeros nor decimals to
// it (the default one) is its digits. Writes them, with a NUL after them
// (out has room for 16 bytes), and returns their length; 0, with nothing
// written, for anything else.
inline uint32_t ksformatwhole(char* out, double n, uint16_t width, uint16_t trailing, uint16_t forced) {
    if (!ksplainwholeformat(width, trailing, forced)) return 0;
    // The digits end where 16 zero bytes start: the 16 bytes copied from
    // their start hold them, the NUL and zeros.
    char digits[32];
    std::memset(digits + 16, 0, 16);
    char* p = kswholetext(digits + 16, n);
    if (!p) return 0;
    std::memcpy(out, p, 16);
    return uint32_t(digits + 16 - p);
}
// Removes zeros after the point beyond `forced` digits (and a bare point).
// Returns the new length.
uint32_t ksstripzeros(char* text, uint32_t length, uint16_t trailing, uint16_t forced);
// numberFormat text <-> fields.
void ksparsenumberformat(KSString format, uint16_t& width, uint16_t& trailing, uint16_t& forced);
std::string ksnumberformattext(uint16_t width, uint16_t trailing, uint16_t forced);

// ---- parsing ----------------------------------------------------------------

// Integer scan: advances s past what was read. found tells whether an integer
// was read; with allowfraction, digits after a point are skipped (truncation),
// without it only zeros may follow the point.
int32_t ksscannumber(KSString& s, char delimiter, bool& found, bool allowfraction, bool octal);
bool ksstringtointeger(KSString s, int32_t& out);
bool ksstringtouinteger(KSString s, uint32_t& out);
bool ksstringtoshort(KSString s, int16_t& out);
bool ksstringtoushort(KSString s, uint16_t& out);
// The whole text as a number (integer fast path, then strtod over at most 383
// bytes); false when it is not a number.
bool ksstringtonumber(KSString s, double& out, bool convertoctals = false);
// Exactly "true" or "false", any case.
bool ksstringtoboolean(KSString s, bool& out);
// Sets or clears bit for "true"/"false"; other texts change nothing.
bool kssetflagfromboolean(KSString s, uint32_t& flags, uint32_t bit, bool& changed);

// Double to integer conversions that never invoke undefined behaviour: NaN
// gives 0, out-of-range values saturate.
int32_t ksdoubletoint32(double d);
int64_t ksdoubletoint64(double d);
// Rounds half away from zero (the integer getters).
inline double ksroundhalfaway(double d) { return d < 0.0 ? d - 0.5 : d + 0.5; }

// ---- media record conversions ----------------------------------------------
double ksdoublefromextended(const unsigned char bytes[10]);
inline double ksdoublefromfraction(uint32_t n) { return double(n) / 65535.0; }
uint32_t ksdoubletofraction(double x);

// ---- random numbers ---------------------------------------------------------
extern int32_t KSrandomseed;
void ksinitmath();    // quarter-circle table, seed from pid, time and an address
void ksrandomseed();  // reseeds from KSrandomseed
double ksdrand();     // [0, 1)
double ksrandom(double n);
// Quarter-circle table: 10 entries of {sin*32767, 32767 - cos*32767}.
extern int16_t KSqcircle[10][2];

// ---- sorting ----------------------------------------------------------------
struct KSSortRecord {
    const char* text = nullptr;  // for text and international sorts
    union {
        double number = 0;  // for numeric and date sorts
        // Text sorts: the key's first eight bytes, big-endian, zeros past
        // its end (kssortrecords fills it in): most comparisons end here.
        uint64_t prefix;
    };
    uint32_t item = 0;    // the caller's reference, carried along
    uint32_t length = 0;  // text length (texts may hold NUL bytes)
};
// Stable merge sort.
void kssortrecords(KSSortRecord* records, uint32_t count, uint32_t direction, uint32_t type);

// One step of a statistics function (by function id): count, average 9, max
// 110, min 119, median 114 (stores into records), standardDeviation 191, sum 193.
void ksaccumulate(uint32_t function, uint32_t& count, double& accumulator, double value,
                  double mean, double* records);
