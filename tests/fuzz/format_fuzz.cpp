// format() and the numberFormat from scripts on arbitrary formats and
// parameters, with the longest text lowered so that outputs past it are
// refused rather than built.
//
// What must hold: a format of the C library's conversions (no escapes, and
// none of the flag and conversion pairs the C library leaves undefined)
// gives what the C library's snprintf gives for the same parameters; the
// numberFormat reads back as a format that reads back the same, and a
// number shown under it is the number rounded to its decimals, with at
// least its forced decimals and its leading zeros.
//
// The input: the length of the format, the length of the numberFormat, the
// format, the numberFormat, eight bytes of the number shown under it, then
// the bytes the parameters of format() are made from, each as the
// conversion that takes it asks (a width or precision, an integer, a real
// number or a text).
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few inputs
// there.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzscript.h"
#include "script/value.h"

namespace {

constexpr uint32_t kTextLimit = 1u << 20;
constexpr int kParams = 8;
const char* const kParamNames[kParams] = {"gP1", "gP2", "gP3", "gP4", "gP5", "gP6", "gP7", "gP8"};

const char* const kScript = R"(
on fuzzFormat
  global gFormat, gP1, gP2, gP3, gP4, gP5, gP6, gP7, gP8, gOut, gFailed
  put false into gFailed
  try
    put format(gFormat, gP1, gP2, gP3, gP4, gP5, gP6, gP7, gP8) into gOut
  catch tError
    put true into gFailed
  end try
end fuzzFormat

on fuzzNumber
  global gNumber, gNumberFormat, gNumberFormatRead, gNumberFormatAgain, gNumberText
  set the numberFormat to gNumberFormat
  put the numberFormat into gNumberFormatRead
  put gNumber & empty into gNumberText
  set the numberFormat to gNumberFormatRead
  put the numberFormat into gNumberFormatAgain
end fuzzNumber
)";

// ---- the input ---------------------------------------------------------------------------

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    template <class T> T take() {
        T v{};
        uint8_t raw[sizeof(T)] = {};
        for (uint8_t& b : raw) b = byte();
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
    std::string text(size_t n) {
        n = std::min(n, size - std::min(at, size));
        std::string s(reinterpret_cast<const char*>(data) + at, n);
        at += n;
        return s;
    }
};

// ---- the conversions of the C library ------------------------------------------------------

enum ArgKind { COUNT, INTEGER, REAL, TEXT };

// Whether c is one of the characters of set (never the NUL that ends it).
bool isin(const char* set, char c) { return c && std::strchr(set, c); }

struct Conversion {
    std::string text;  // from "%" to the conversion, as snprintf takes it
    char conversion;
    bool starwidth, starprecision;
    bool longint;  // "l"
};

// The format's literal pieces and conversions, or false when it holds what
// the comparison leaves out: escapes, conversions the C library leaves
// undefined, widths and precisions past four digits, more parameters than
// are passed.
bool splitformat(const std::string& f, std::vector<std::string>& literals, std::vector<Conversion>& conversions) {
    std::string literal;
    int args = 0;
    for (size_t i = 0; i < f.size();) {
        char c = f[i];
        if (c == '\\' || c == '\0') return false;
        if (c != '%') {
            literal += c;
            i++;
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            literal += '%';
            i += 2;
            continue;
        }
        Conversion s{"%", 0, false, false, false};
        std::string flags;
        size_t j = i + 1;
        while (j < f.size() && isin("-#0 +", f[j])) flags += f[j++];
        s.text += flags;
        auto count = [&](bool& star) {
            if (j < f.size() && f[j] == '*') {
                star = true;
                s.text += f[j++];
                args++;
                return true;
            }
            size_t digits = 0;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') {
                s.text += f[j++];
                digits++;
            }
            return digits <= 4;
        };
        if (!count(s.starwidth)) return false;
        bool precision = false;
        if (j < f.size() && f[j] == '.') {
            precision = true;
            s.text += f[j++];
            if (!count(s.starprecision)) return false;
        }
        char length = 0;
        if (j < f.size() && (f[j] == 'l' || f[j] == 'h')) length = f[j++];
        if (j >= f.size()) return false;
        s.conversion = f[j++];
        if (!isin("diouxXceEfgGs", s.conversion)) return false;
        bool real = isin("eEfgG", s.conversion);
        bool textual = s.conversion == 'c' || s.conversion == 's';
        if (length && (real || textual)) return false;
        if (flags.find('#') != std::string::npos && isin("diucs", s.conversion)) return false;
        if (textual && flags.find_first_of("0+ ") != std::string::npos) return false;
        if (s.conversion == 'c' && precision) return false;
        s.longint = length == 'l';
        if (length) s.text += length;
        s.text += s.conversion;
        args++;
        literals.push_back(literal);
        literal.clear();
        conversions.push_back(s);
        i = j;
    }
    literals.push_back(literal);
    return args <= kParams;
}

// The kinds of the parameters the format takes, in order, as far as they
// can be told.
std::vector<ArgKind> argkinds(const std::string& f) {
    std::vector<ArgKind> kinds;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            i++;
            continue;
        }
        size_t j = i + 1;
        while (j < f.size() && isin("-#0 +.0123456789*lh", f[j])) {
            if (f[j] == '*') kinds.push_back(COUNT);
            j++;
        }
        if (j >= f.size()) break;
        char c = f[j];
        kinds.push_back(isin("eEfgG", c) ? REAL : c == 's' ? TEXT : INTEGER);
        i = j;
    }
    return kinds;
}

struct Param {
    ArgKind kind;
    int32_t integer = 0;
    double real = 0;
    std::string text;
};

template <class T> void appendprintf(std::string& out, const char* pattern, T value, const int* counts, int ncounts) {
    int n = ncounts == 0   ? std::snprintf(nullptr, 0, pattern, value)
            : ncounts == 1 ? std::snprintf(nullptr, 0, pattern, counts[0], value)
                           : std::snprintf(nullptr, 0, pattern, counts[0], counts[1], value);
    if (n < 0) ksfuzzfail("snprintf refused a conversion", pattern);
    std::vector<char> buffer(size_t(n) + 1);
    if (ncounts == 0) std::snprintf(buffer.data(), buffer.size(), pattern, value);
    else if (ncounts == 1) std::snprintf(buffer.data(), buffer.size(), pattern, counts[0], value);
    else std::snprintf(buffer.data(), buffer.size(), pattern, counts[0], counts[1], value);
    out.append(buffer.data(), size_t(n));
}

// What snprintf makes of the format; false when a text parameter holds a
// NUL byte, which snprintf would end the text at.
bool expected(const std::vector<std::string>& literals, const std::vector<Conversion>& conversions,
              const std::vector<Param>& params, std::string& out) {
    size_t p = 0;
    for (size_t k = 0; k < conversions.size(); k++) {
        out += literals[k];
        const Conversion& s = conversions[k];
        int counts[2];
        int ncounts = 0;
        if (s.starwidth) counts[ncounts++] = params[p++].integer;
        if (s.starprecision) counts[ncounts++] = params[p++].integer;
        const Param& a = params[p++];
        const char* pattern = s.text.c_str();
        switch (s.conversion) {
        case 'e': case 'E': case 'f': case 'g': case 'G':
            appendprintf(out, pattern, a.real, counts, ncounts);
            break;
        case 's':
            if (a.text.find('\0') != std::string::npos) return false;
            appendprintf(out, pattern, a.text.c_str(), counts, ncounts);
            break;
        case 'd': case 'i':
            if (s.longint) appendprintf(out, pattern, long(a.integer), counts, ncounts);
            else appendprintf(out, pattern, a.integer, counts, ncounts);
            break;
        case 'c':
            appendprintf(out, pattern, int(uint8_t(a.integer)), counts, ncounts);
            break;
        default:
            if (s.longint) appendprintf(out, pattern, (unsigned long)uint32_t(a.integer), counts, ncounts);
            else appendprintf(out, pattern, uint32_t(a.integer), counts, ncounts);
            break;
        }
    }
    out += literals.back();
    return true;
}

// ---- the numberFormat ---------------------------------------------------------------------

void checknumber(double n) {
    const std::string format = ksfuzzget("gNumberFormatRead");
    if (ksfuzzget("gNumberFormatAgain") != format)
        ksfuzzfail("the numberFormat does not read back", format, ksfuzzget("gNumberFormatAgain"));
    const std::string text = ksfuzzget("gNumberText");
    if (!std::isfinite(n)) {
        size_t word = text.find_first_not_of(' ');
        std::string rest = word == std::string::npos ? "" : text.substr(word);
        if (rest != (std::isnan(n) ? "nan" : n < 0 ? "-inf" : "inf")) ksfuzzfail("a number that is none", text);
        return;
    }
    const size_t point = format.find('.');
    const size_t before = point == std::string::npos ? format.size() : point;
    const size_t trailing = point == std::string::npos ? 0 : format.size() - point - 1;
    const size_t forced = point == std::string::npos ? 0 : format.find_first_not_of('0', point + 1) == std::string::npos
                                                               ? trailing
                                                               : format.find_first_not_of('0', point + 1) - point - 1;
    size_t i = text[0] == '-' ? 1 : 0;
    const size_t sign = i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++, digits++;
    size_t decimals = 0;
    if (i < text.size() && text[i] == '.') {
        i++;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++, decimals++;
        if (decimals == 0) ksfuzzfail("a point without decimals", text, format);
    }
    if (digits == 0 || i != text.size()) ksfuzzfail("a number shown as something else", text, format);
    if (decimals < forced || decimals > trailing) ksfuzzfail("a number with other decimals", text, format);
    if (sign + digits < before) ksfuzzfail("a number without its leading zeros", text, format);
    const double shown = std::strtod(text.c_str(), nullptr);
    const double tolerance = 0.5 * std::pow(10.0, -double(trailing)) * (1 + 1e-9) + std::fabs(n) * 4e-16 + 2.3e-15;
    if (!(std::fabs(shown - n) <= tolerance)) ksfuzzfail("a number shown rounded wrongly", text, format);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ksfuzzscriptinit(kScript);
    KStextlimit = kTextLimit;
    auto input = [](const std::string& format, const std::string& numberformat, double n, const std::string& params) {
        std::string number(sizeof n, '\0');
        std::memcpy(number.data(), &n, sizeof n);
        return std::string{char(format.size()), char(numberformat.size())} + format + numberformat + number + params;
    };
    ksfuzzseeds("format", {input("%d items, %5.2f%% of %s\\n", "0.00", 2.675, std::string("\x07\0\0\0", 4) +
                                     "\x1f\x85\xebQ\xb8\x1e\x05@" "\x05hello"),
                           input("[%-*.*s] %#x %+e %G", "000.0##", -0.0004,
                                 std::string("\x0c\x03\x03" "abcdef\x00\x01\x02\x03", 13)),
                           input("%hd %lu %o %c%c", "#.#", 1e21,
                                 std::string("\xff\xff\x01\x00\xff\xff\xff\xff\x08\0\0\0AAAABBBB", 20)),
                           input("\\x41\\101\\t%s", ".", 123456789.5, std::string("\x03" "a\0b", 4))});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Bytes in{data, size, 2};
    const std::string format = in.text(data[0]);
    const std::string numberformat = in.text(data[1]);
    const double number = in.take<double>();

    std::vector<Param> params;
    for (ArgKind kind : argkinds(format)) {
        if (params.size() == kParams) break;
        Param p{kind, 0, 0, {}};
        switch (kind) {
        case COUNT: p.integer = int8_t(in.byte()) % 41; break;
        case INTEGER: p.integer = in.take<int32_t>(); break;
        case REAL: p.real = in.take<double>(); break;
        case TEXT: p.text = in.text(in.byte()); break;
        }
        params.push_back(p);
    }
    for (int k = 0; k < kParams; k++) {
        if (size_t(k) >= params.size()) ksfuzzset(kParamNames[k], "");
        else if (params[k].kind == REAL) ksfuzzsetnumber(kParamNames[k], params[k].real);
        else if (params[k].kind == TEXT) ksfuzzset(kParamNames[k], params[k].text);
        else ksfuzzset(kParamNames[k], std::to_string(params[k].integer));
    }
    ksfuzzset("gFormat", format);
    ksfuzzsend("fuzzFormat");
    const bool failed = ksfuzzget("gFailed") == "true";
    const std::string out = ksfuzzget("gOut");
    if (!failed && out.size() > kTextLimit) ksfuzzfail("format made a text past the limit", format);
    std::vector<std::string> literals;
    std::vector<Conversion> conversions;
    std::string want;
    if (splitformat(format, literals, conversions) && expected(literals, conversions, params, want)) {
        if (failed) ksfuzzfail("format failed where snprintf did not", format, want);
        if (out != want) ksfuzzfail("format and snprintf differ", out, want);
    }

    ksfuzzsetnumber("gNumber", number);
    ksfuzzset("gNumberFormat", numberformat);
    ksfuzzsend("fuzzNumber");
    checknumber(number);
    return 0;
}
