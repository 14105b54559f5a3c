#include "textfunctions.h"

#include "object/stream.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <cstring>
#include <string>

#include "object/object.h"
#include "object/transfer.h"
#include "paramchain.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/parser.h"
#include "script/property.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/textconvert.h"
#include "script/variable.h"

namespace {

// Every byte value once, so that a one-character result can borrow static
// storage instead of allocating.
constexpr auto kBytes = [] {
    struct {
        char c[256];
    } t{};
    for (int i = 0; i < 256; i++) t.c[i] = char(i);
    return t;
}();

// Leaves the context's value as text (a number formatted, nothing or an array
// read as the empty text).
KSString textof(KSExecContext& ep) {
    KSString t = ep.gettext();
    if (!ep.value.hastext()) ep.clear();
    return t;
}

void translate(KSExecContext& ep, const uint8_t* table) {
    if (textof(ep).length == 0) return;
    char* p = ep.value.mutabletext();
    for (uint32_t i = 0, n = ep.value.textlength(); i < n; i++) p[i] = char(table[(unsigned char)p[i]]);
}

inline bool isblank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The offset of the text after n words: a word is a run of non-blank
// characters, or a quoted run that ends after its closing quote or before a
// line feed.
uint32_t skipwords(KSString t, uint64_t n) {
    uint32_t i = 0;
    for (; n > 0 && i < t.length; n--) {
        while (i < t.length && isblank((unsigned char)t.ptr[i])) i++;
        if (i == t.length) break;
        if (t.ptr[i] == '"') {
            i++;
            while (i < t.length && t.ptr[i] != '"' && t.ptr[i] != '\n') i++;
            if (i < t.length && t.ptr[i] == '"') i++;
        } else {
            while (i < t.length && !isblank((unsigned char)t.ptr[i])) i++;
        }
    }
    return i;
}

// The offset of the text after n delimiters.
uint32_t skipdelimiters(KSString t, uint64_t n, char d) { return ksskipbytes(t, n, d); }

}  // namespace

// ---- one-parameter functions ------------------------------------------------------

KSReaderStatus KSTextUnary::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (!get1param(sp, param, the)) {
        KSperror->addsp(parseerror, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSLength::eval(KSExecContext& ep) {
    if (param->eval(ep) != ES_NORMAL) return fail(EE_LENGTH);
    ep.setnumber(ep.gettext().length);
    return ES_NORMAL;
}

KSExecStatus KSToLower::eval(KSExecContext& ep) {
    if (param->eval(ep) != ES_NORMAL) return fail(EE_TO_LOWER);
    textof(ep);
    ep.lower();
    return ES_NORMAL;
}

KSExecStatus KSToUpper::eval(KSExecContext& ep) {
    if (param->eval(ep) != ES_NORMAL) return fail(EE_TO_UPPER);
    textof(ep);
    ep.upper();
    return ES_NORMAL;
}

KSExecStatus KSCharToNum::eval(KSExecContext& ep) {
    if (param->eval(ep) != ES_NORMAL) return fail(EE_CHAR_TO_NUM);
    KSString t = ep.gettext();
    if (t.length == 0 || (ep.useunicode && t.length < 2)) {
        ep.clear();
    } else if (ep.useunicode) {
        uint16_t unit;
        std::memcpy(&unit, t.ptr, 2);
        ep.setnumber(unit);
    } else {
        ep.setnumber((unsigned char)t.ptr[0]);
    }
    return ES_NORMAL;
}

KSExecStatus KSNumToChar::eval(KSExecContext& ep) {
    if (param->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_NUM_TO_CHAR);
    uint64_t n = uint64_t(ksdoubletoint64(ksroundhalfaway(ep.value.number())));
    if (ep.useunicode) {
        uint16_t unit = uint16_t(n);
        char b[2];
        std::memcpy(b, &unit, 2);
        ep.copysvalue(KSString(b, 2));
    } else {
        ep.setstatic(KSString(&kBytes.c[n & 0xFF], 1));
    }
    return ES_NORMAL;
}

KSExecStatus KSIsNumber::eval(KSExecContext& ep) {
    if (param->eval(ep) != ES_NORMAL) return fail(EE_IS_NUMBER);
    const KSValue& v = ep.value;
    bool number;
    if (v.format() == VF_NUMBER || (v.format() == VF_BOTH && v.textlength() != 0)) {
        number = std::isfinite(v.number());
    } else if (v.format() == VF_STRING) {
        // "inf" and "nan" read through strtod, but no script writes them as
        // numbers.
        double d;
        number = ksstringtonumber(v.textview(), d, false) && std::isfinite(d);
    } else {
        number = false;
    }
    ep.setboolean(number);
    return ES_NORMAL;
}

KSExecStatus KSIsoToMac::eval(KSExecContext& ep) {
    if (param->eval(ep) != ES_NORMAL) return fail(EE_ISO_TO_MAC);
    translate(ep, KScharsetin);
    return ES_NORMAL;
}

KSExecStatus KSMacToIso::eval(KSExecContext& ep) {
    if (param->eval(ep) != ES_NORMAL) return fail(EE_MAC_TO_ISO);
    translate(ep, KScharsetout);
    return ES_NORMAL;
}

KSExecStatus KSExtents::eval(KSExecContext& ep) {
    KSVariable* v = param->getvar();
    if (!v) return fail(EE_EXTENTS);
    v->getextents(ep);
    return ES_NORMAL;
}

// ---- baseConvert ------------------------------------------------------------------

KSBaseConvert::~KSBaseConvert() {
    delete source;
    delete sourcebase;
    delete destbase;
}

KSReaderStatus KSBaseConvert::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    if (!get2or3params(sp, source, sourcebase, destbase) || !destbase) {
        KSperror->addsp(PE_BASE_CONVERT, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSBaseConvert::eval(KSExecContext& ep) {
    // A base is a number from 2 to 36, rounded half up.
    auto getbase = [&](KSExpression* e, uint32_t& base) {
        if (e->eval(ep) != ES_NORMAL || !ep.str2num()) return false;
        double d = std::floor(ep.value.number() + 0.5);
        if (!(d >= 2 && d <= 36)) return false;
        base = uint32_t(d);
        return true;
    };
    uint32_t to, from;
    if (!getbase(destbase, to)) return fail(EE_BASE_CONVERT_TO);
    if (!getbase(sourcebase, from)) return fail(EE_BASE_CONVERT_FROM);
    if (source->eval(ep) != ES_NORMAL) return fail(EE_BASE_CONVERT);
    KSString t = ep.gettext();
    // The value is read exactly, 32 bits a limb, least significant first; it
    // may reach 2^1024, past every number a double holds, and no further.
    constexpr uint32_t kLimbs = 32;
    uint32_t limbs[kLimbs] = {};
    uint32_t used = 0;
    auto muladd = [&](uint32_t mul, uint32_t add) {
        uint64_t carry = add;
        for (uint32_t k = 0; k < used; k++) {
            uint64_t v = uint64_t(limbs[k]) * mul + carry;
            limbs[k] = uint32_t(v);
            carry = v >> 32;
        }
        if (carry == 0) return true;
        if (used == kLimbs) return false;
        limbs[used++] = uint32_t(carry);
        return true;
    };
    bool negative = false;
    for (uint32_t i = 0; i < t.length; i++) {
        unsigned char c = (unsigned char)t.ptr[i];
        if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 32);
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c < 'A' + from - 10) {
            digit = c - 'A' + 10;
        } else if (c == '-') {
            if (from == 10) negative = true;
        } else if (c != '+' && from == 10) {
            KSeerror->add(EE_BASE_CONVERT_DIGIT, line, column, t);
            return ES_ERROR;
        }
        if (!muladd(from, digit)) {
            KSeerror->add(EE_BASE_CONVERT, line, column, t);
            return ES_ERROR;
        }
    }
    // Digits by repeated division, least significant first.
    char digits[kLimbs * 32 + 2];
    uint32_t at = sizeof digits;
    do {
        uint64_t rem = 0;
        for (uint32_t k = used; k-- > 0;) {
            uint64_t v = (rem << 32) | limbs[k];
            limbs[k] = uint32_t(v / to);
            rem = v % to;
        }
        while (used > 0 && limbs[used - 1] == 0) used--;
        digits[--at] = char(rem < 10 ? '0' + rem : 'A' + rem - 10);
    } while (used != 0);
    if (negative) digits[--at] = '-';
    ep.copysvalue(KSString(digits + at, uint32_t(sizeof digits - at)));
    return ES_NORMAL;
}

// ---- keys -----------------------------------------------------------------------------

KSReaderStatus KSKeys::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    bool call = sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) == PS_NORMAL;
    if (!call && sp.skiptoken(KT_FACTOR, TT_OF, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_OF, sp);
        KSperror->addsp(PE_KEYS, sp);
        return PS_ERROR;
    }
    KSReaderPosition before = sp.getposition();
    if (sp.skiptoken(KT_FACTOR, TT_THE, 0) == PS_NORMAL) {
        if (sp.skiptoken(KT_FACTOR, TT_PROPERTY, P_DRAG_DATA) == PS_NORMAL) transfer = P_DRAG_DATA;
        else if (sp.skiptoken(KT_FACTOR, TT_PROPERTY, P_CLIPBOARD_DATA) == PS_NORMAL) transfer = P_CLIPBOARD_DATA;
        else sp.setposition(before);
    }
    if (!transfer && ksparseexpression(sp, true, false, param) != PS_NORMAL) {
        KSperror->addsp(PE_KEYS, sp);
        return PS_ERROR;
    }
    if (call) sp.skiptoken(KT_FACTOR, TT_RPAREN, 0);
    return PS_NORMAL;
}

KSExecStatus KSKeys::eval(KSExecContext& ep) {
    if (transfer) {
        // The format names the drag data or the clipboard data holds.
        KSTransferList* list = transfer == P_DRAG_DATA ? KSdragboard : KSclipboard;
        if (list) list->getformatname(ep);
        else ep.clear();
        return ES_NORMAL;
    }
    KSVariable* v = param->getvar();
    if (!v) return fail(EE_KEYS);
    v->getkeys(ep);
    return ES_NORMAL;
}

// ---- format ------------------------------------------------------------------------

KSFormat::~KSFormat() { KSParameter::deletechain(params); }

KSReaderStatus KSFormat::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    // Backslashes stay in quoted literals for format to interpret, and an
    // escaped quote does not end the literal.
    bool old = sp.getescapes();
    sp.setescapes(true);
    bool ok = ksparseparamchain(sp, params);
    sp.setescapes(old);
    if (!ok || !params) {
        KSperror->addpos(PE_FORMAT, line, column);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

namespace {

int hexvalue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits of a width or precision; false when the number is too large for
// the formatter.
bool readcount(const char*& p, const char* e, int64_t& out) {
    out = 0;
    while (p < e && *p >= '0' && *p <= '9') {
        out = out * 10 + (*p++ - '0');
        if (out > 0x7FFFFFFF) return false;
    }
    return true;
}

// The flags, width and precision of one conversion (-1: not given).
struct Conversion {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int64_t width = -1, precision = -1;
};

// Formatted output longer than this is refused.
constexpr uint64_t kMaxFormatted = 0x7FFFFFFF;

// Appends sign (or prefix), then digits, padded to the width: spaces on the
// right when left-justified, zeros between the two when zeropad, else spaces
// on the left. leadzeros zeros go just before the digits (an integer's
// precision), extrazeros more after them (before suffix), for precisions
// beyond what the conversion writes itself; neither is built apart, so
// that a precision past the longest text is refused before any of it is
// made. False when the result would be too long.
bool appendpadded(KSValue& out, std::string_view prefix, uint64_t leadzeros, std::string_view digits,
                  uint64_t extrazeros, std::string_view suffix, const Conversion& c, bool zeropad) {
    if (leadzeros > kMaxFormatted || extrazeros > kMaxFormatted) return false;
    uint64_t length = prefix.size() + leadzeros + digits.size() + extrazeros + suffix.size();
    uint64_t pad = c.width > int64_t(length) ? uint64_t(c.width) - length : 0;
    if (uint64_t(out.textlength()) + length + pad > kMaxFormatted) return false;
    char* o = out.appendspace(uint32_t(length + pad));
    if (!o) return false;
    auto put = [&](std::string_view v) {
        if (!v.empty()) std::memcpy(o, v.data(), v.size());
        o += v.size();
    };
    auto fill = [&](char ch, uint64_t n) {
        std::memset(o, ch, size_t(n));
        o += n;
    };
    if (!c.left && !zeropad) fill(' ', pad);
    put(prefix);
    if (!c.left && zeropad) fill('0', pad);
    fill('0', leadzeros);
    put(digits);
    fill('0', extrazeros);
    put(suffix);
    if (c.left) fill(' ', pad);
    return true;
}

// d, i, o, u, x, X and c, as the C library writes them.
bool appendinteger(KSValue& out, char conversion, int32_t n, bool shortint, const Conversion& c) {
    char buffer[40];
    if (conversion == 'c') {
        buffer[0] = char(n);
        Conversion plain = c;
        return appendpadded(out, {}, 0, std::string_view(buffer, 1), 0, {}, plain, false);
    }
    std::string_view prefix;
    uint64_t magnitude;
    int base = 10;
    if (conversion == 'd' || conversion == 'i') {
        int64_t v = shortint ? int16_t(n) : n;
        magnitude = uint64_t(v < 0 ? -v : v);
        if (v < 0) prefix = "-";
        else if (c.plus) prefix = "+";
        else if (c.space) prefix = " ";
    } else {
        magnitude = shortint ? uint16_t(n) : uint32_t(n);
        base = conversion == 'o' ? 8 : conversion == 'u' ? 10 : 16;
        if (c.alt && magnitude != 0 && base == 16) prefix = conversion == 'X' ? "0X" : "0x";
    }
    // Digits at the end of the buffer, the precision's zeros before them.
    char* end = buffer + sizeof buffer;
    char* digits = end;
    if (!(magnitude == 0 && c.precision == 0)) {
        char* start = buffer + 16;
        digits = start;
        end = std::to_chars(start, buffer + sizeof buffer, magnitude, base).ptr;
        if (conversion == 'X')
            for (char* q = start; q < end; q++) *q = char(std::toupper((unsigned char)*q));
    }
    uint64_t ndigits = uint64_t(end - digits);
    uint64_t zeros = c.precision > int64_t(ndigits) ? uint64_t(c.precision) - ndigits : 0;
    // The alternate octal form starts with a zero.
    if (conversion == 'o' && c.alt && zeros == 0 && (ndigits == 0 || *digits != '0')) zeros = 1;
    // Zeros of the precision go before the digits.
    return appendpadded(out, prefix, zeros, std::string_view(digits, size_t(ndigits)), 0, {}, c,
                        c.zero && !c.left && c.precision < 0);
}

// e, E, f, g and G, as the C library writes them in the C locale.
bool appendreal(KSValue& out, char conversion, double d, const Conversion& c) {
    const bool upper = conversion == 'E' || conversion == 'G';
    std::string_view sign;
    if (std::signbit(d)) sign = "-";
    else if (c.plus) sign = "+";
    else if (c.space) sign = " ";
    if (!std::isfinite(d)) {
        std::string_view word = std::isnan(d) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        return appendpadded(out, sign, 0, word, 0, {}, c, false);
    }
    d = std::fabs(d);
    // A double has at most 767 significant digits and 1074 after the
    // point: past those a precision only adds zeros, appended apart.
    constexpr int64_t kMaxFixed = 1100, kMaxDigits = 800;
    int64_t precision = c.precision < 0 ? 6 : c.precision;
    char buffer[1500];
    char* end;
    uint64_t extra = 0;
    std::string exponent;  // after the extra zeros
    bool point;            // the digits hold a decimal point
    auto scientific = [&](int64_t p) {
        end = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific,
                            int(std::min(p, kMaxDigits)))
                  .ptr;
        if (p > kMaxDigits) extra = uint64_t(p - kMaxDigits);
        char* e = static_cast<char*>(std::memchr(buffer, 'e', size_t(end - buffer)));
        exponent.assign(e, size_t(end - e));
        if (upper) exponent[0] = 'E';
        end = e;
        point = p > 0;
    };
    auto fixed = [&](int64_t p) {
        end = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, int(std::min(p, kMaxFixed)))
                  .ptr;
        if (p > kMaxFixed) extra = uint64_t(p - kMaxFixed);
        point = p > 0;
    };
    if (conversion == 'f') {
        fixed(precision);
    } else if (conversion == 'e' || conversion == 'E') {
        scientific(precision);
    } else {
        int64_t p = precision == 0 ? 1 : precision;
        // The exponent the number has when written with p significant
        // digits. Rounding can carry into the next power of ten only within
        // a double's 17 digits, so 21 digits tell it for any longer p.
        char probe[40];
        char* pe = std::to_chars(probe, probe + sizeof probe, d, std::chars_format::scientific,
                                 int(std::min<int64_t>(p - 1, 20))).ptr;
        int exponent = 0;
        const char* ep = static_cast<const char*>(std::memchr(probe, 'e', size_t(pe - probe))) + 1;
        std::from_chars(ep + (*ep == '+'), pe, exponent);
        if (p > exponent && exponent >= -4) fixed(p - 1 - exponent);
        else scientific(p - 1);
        if (!c.alt) {
            // Trailing zeros of the fraction go, and the point with them.
            extra = 0;
            if (point) {
                while (end[-1] == '0') end--;
                if (end[-1] == '.') end--;
            }
            point = false;
        }
    }
    if (c.alt && !point && !std::memchr(buffer, '.', size_t(end - buffer))) {
        // The alternate form always shows the point.
        *end++ = '.';
    }
    return appendpadded(out, sign, 0, std::string_view(buffer, size_t(end - buffer)), extra, exponent, c,
                        c.zero && !c.left);
}
}  // namespace

KSExecStatus KSFormat::eval(KSExecContext& ep) {
    if (params->eval(ep) != ES_NORMAL) return fail(EE_FORMAT);
    ep.gettext();
    KSValue format = ep.value;  // keeps the text alive while parameters run
    KSString f = format.hastext() ? format.textview() : KSemptystring;
    KSParameter* next = params->next;
    KSValue out;
    out.setempty();
    // The output would pass the longest formatted text or the text limit.
    auto toolong = [&]() {
        KSeerror->addpos(EE_TEXT_TOO_LONG, line, column);
        return fail(EE_FORMAT);
    };
    // Evaluates the next parameter into the context. The number getters add
    // 622 and 218 themselves when it is no number.
    auto nextparam = [&]() {
        if (!next) return false;
        KSParameter* p = next;
        next = next->next;
        return p->eval(ep) == ES_NORMAL;
    };
    // A width or precision given by a parameter ("*"): its number rounded,
    // which must be an int as the format string's own digits are. One past
    // that ("inf", 3e9) asks for a text longer than any, and is refused
    // before anything is built. Nothing in out: the error is added.
    enum class Count { ok, failed, toolong };
    auto paramcount = [&](int64_t& out) {
        double d;
        if (!nextparam()) {
            fail(EE_FORMAT);
            return Count::failed;
        }
        if (!ep.getreal8(d, line, column, EE_FORMAT)) return Count::failed;
        d = std::trunc(ksroundhalfaway(d));
        if (!(d >= -2147483647.0 && d <= 2147483647.0)) return Count::toolong;
        out = int64_t(d);
        return Count::ok;
    };
    // A number conversion's parameter: "inf" and "nan" read as numbers but
    // are none a script can reckon with, and fail as any other non-number.
    auto number = [&](double& d) {
        if (!ep.getreal8(d, line, column, EE_FORMAT)) return false;
        if (std::isfinite(d)) return true;
        KSString t = ep.gettext();
        KSeerror->add(EE_NOT_NUMBER, line, column, t);
        KSeerror->add(EE_FORMAT, line, column, t);
        return false;
    };
    const char* p = f.ptr;
    const char* e = f.ptr + f.length;
    while (p < e) {
        if (*p != '%' && *p != '\\') {
            const char* s = p;
            while (p < e && *p != '%' && *p != '\\') p++;
            if (!out.append(KSString(s, uint32_t(p - s)))) return toolong();
            continue;
        }
        if (*p == '\\') {
            if (++p == e) break;
            unsigned char c = (unsigned char)*p++;
            char r;
            switch (c) {
            case '"': case '\'': case '?': case '\\': r = char(c); break;
            case 'a': r = 7; break;
            case 'b': r = 8; break;
            case 'f': r = 12; break;
            case 'n': r = 10; break;
            case 'r': r = 13; break;
            case 't': r = 9; break;
            case 'v': r = 11; break;
            default:
                if (c == 'x' && p < e && hexvalue((unsigned char)*p) >= 0) {
                    int v = hexvalue((unsigned char)*p++);
                    if (p < e && hexvalue((unsigned char)*p) >= 0) v = v * 16 + hexvalue((unsigned char)*p++);
                    r = char(v);
                } else if (c >= '0' && c <= '9') {
                    // Up to three digits in base 8; 8 and 9 count as in base 8.
                    uint32_t v = c - '0';
                    for (int k = 0; k < 2 && p < e && *p >= '0' && *p <= '9'; k++) v = v * 8 + uint32_t(*p++ - '0');
                    r = char(uint8_t(v));
                } else {
                    r = 0;
                }
                break;
            }
            if (!out.appendchar(r)) return toolong();
            continue;
        }
        // A conversion.
        if (++p < e && *p == '%') {
            if (!out.appendchar('%')) return toolong();
            p++;
            continue;
        }
        Conversion conv;
        while (p < e && (*p == '-' || *p == '#' || *p == '0' || *p == ' ' || *p == '+')) {
            switch (*p++) {
            case '-': conv.left = true; break;
            case '#': conv.alt = true; break;
            case '0': conv.zero = true; break;
            case ' ': conv.space = true; break;
            default: conv.plus = true; break;
            }
        }
        int64_t width = -1, precision = -1;
        if (p < e && *p == '*') {
            p++;
            Count got = paramcount(width);
            if (got == Count::toolong) return toolong();
            if (got == Count::failed) return ES_ERROR;
            if (width < 0) {
                // A negative width from a parameter left-justifies.
                conv.left = true;
                width = -width;
            }
        } else if (!readcount(p, e, width)) {
            return fail(EE_FORMAT);
        } else if (width == 0) {
            width = -1;
        }
        if (p < e && *p == '.') {
            p++;
            if (p < e && *p == '*') {
                p++;
                int64_t pr;
                Count got = paramcount(pr);
                if (got == Count::toolong) return toolong();
                if (got == Count::failed) return ES_ERROR;
                precision = pr < 0 ? -1 : pr;
            } else if (!readcount(p, e, precision)) {
                return fail(EE_FORMAT);
            }
        }
        bool shortint = false;
        if (p < e && (*p == 'l' || *p == 'h')) shortint = *p++ == 'h';
        if (p == e) return fail(EE_FORMAT);
        char conversion = *p++;
        conv.width = width;
        conv.precision = precision;
        switch (conversion) {
        case 'e': case 'E': case 'f': case 'g': case 'G': {
            double d;
            if (!nextparam()) return fail(EE_FORMAT);
            if (!number(d)) return ES_ERROR;
            if (!appendreal(out, conversion, d, conv)) return toolong();
            break;
        }
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c': {
            double d;
            if (!nextparam()) return fail(EE_FORMAT);
            if (!number(d)) return ES_ERROR;
            // A value from -2^31 to 2^32 - 1 stands for the 32 bits C would
            // print (4294967295 is -1 to %d, ffffffff to %x); one beyond
            // has no such bits and is refused rather than cut.
            d = std::trunc(ksroundhalfaway(d));
            if (!(d >= -2147483648.0 && d <= 4294967295.0)) {
                KSeerror->add(EE_FORMAT, line, column, ep.gettext());
                return ES_ERROR;
            }
            auto n = int32_t(uint32_t(int64_t(d)));
            if (!appendinteger(out, conversion, n, shortint, conv)) return toolong();
            break;
        }
        case 's': {
            // Done here rather than by the formatter: the text may hold NUL bytes.
            if (!nextparam()) return fail(EE_FORMAT);
            KSString s = ep.gettext();
            uint32_t n = s.length;
            if (precision >= 0 && uint64_t(precision) < n) n = uint32_t(precision);
            uint64_t pad = width > int64_t(n) ? uint64_t(width) - n : 0;
            const uint64_t total = uint64_t(out.textlength()) + n + pad;
            if (total > kMaxFormatted) return toolong();
            char* o = out.appendspace(uint32_t(n + pad));
            if (!o) return toolong();
            if (!conv.left && pad) std::memset(o, ' ', pad);
            if (n) std::memcpy(o + (conv.left ? 0 : pad), s.ptr, n);
            if (conv.left && pad) std::memset(o + n, ' ', pad);
            break;
        }
        default:
            return fail(EE_FORMAT);
        }
    }
    ep.value = std::move(out);
    return ES_NORMAL;
}

// ---- merge ---------------------------------------------------------------------------

KSReaderStatus KSMerge::parse(KSScriptReader& sp, bool the) {
    handler = sp.gethandler();
    initpoint(sp);
    if (!get1param(sp, param, the)) {
        KSperror->addsp(PE_MERGE, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSMerge::eval(KSExecContext& ep) {
    if (param->eval(ep) != ES_NORMAL) return fail(EE_MERGE);
    KSString t = textof(ep);
    if (t.length == 0) return ES_NORMAL;
    KSValue source = ep.value;  // t stays valid while it is held
    KSValue out;
    uint32_t copied = 0;  // source bytes before this are in out
    bool toolong = false;  // the merged text would pass the text limit
    // Runs the block [start, end) with its inner text [inner, innerend); on
    // success the block's value replaces it in out.
    auto block = [&](bool script, uint32_t start, uint32_t inner, uint32_t innerend, uint32_t end) {
        if (!handler) return;
        KSExecContext c(ep);
        c.value = source;
        c.value.narrow(inner, innerend);
        if (script) {
            if (handler->doscript(c, line, column) != ES_NORMAL) return;
            if (KSresultvar) {
                c.value = KSresultvar->value;
                KSresultvar->clear();
            } else {
                c.clear();
            }
        } else if (handler->eval(c) != ES_NORMAL) {
            return;
        }
        if (!out.append(KSString(t.ptr + copied, start - copied)) || !out.append(c.gettext())) {
            toolong = true;
            return;
        }
        copied = end;
    };
    // Finds the closing marker from `from`; the length when there is none.
    auto find = [&](uint32_t from, char a, char b) {
        for (uint32_t i = from; i + 1 < t.length; i++) {
            const void* q = std::memchr(t.ptr + i, a, t.length - 1 - i);
            if (!q) break;
            i = uint32_t(static_cast<const char*>(q) - t.ptr);
            if (t.ptr[i + 1] == b) return i;
        }
        return t.length;
    };
    KSerrorlock++;
    uint32_t i = 0;
    while (i < t.length && !toolong) {
        char c = t.ptr[i];
        if (c == '<') {
            if (i + 1 < t.length && t.ptr[i + 1] == '?') {
                uint32_t close = find(i + 2, '?', '>');
                if (close < t.length) {
                    block(true, i, i + 2, close, close + 2);
                    i = close + 2;
                } else {
                    i += 3;
                }
                continue;
            }
            // A "<" that opens nothing hides the character after it, unless
            // that character opens an expression block.
            i++;
            if (i + 1 >= t.length || t.ptr[i] != '[' || t.ptr[i + 1] != '[') {
                i++;
                continue;
            }
            c = '[';
        }
        if (c == '[') {
            if (i + 1 < t.length && t.ptr[i + 1] == '[') {
                uint32_t close = find(i + 2, ']', ']');
                if (close < t.length) {
                    block(false, i, i + 2, close, close + 2);
                    i = close + 2;
                } else {
                    i += 3;
                }
                continue;
            }
            i += 2;
            continue;
        }
        i++;
    }
    KSerrorlock--;
    if (copied == 0 && !toolong) {
        ep.value = std::move(source);
    } else {
        if (toolong || !out.append(KSString(t.ptr + copied, t.length - copied))) {
            KSeerror->addpos(EE_TEXT_TOO_LONG, line, column);
            return fail(EE_MERGE);
        }
        ep.value = std::move(out);
    }
    return ES_NORMAL;
}

// ---- value ------------------------------------------------------------------------------

KSValueFunction::~KSValueFunction() {
    delete param;
    delete object;
}

KSReaderStatus KSValueFunction::parse(KSScriptReader& sp, bool the) {
    handler = sp.gethandler();
    initpoint(sp);
    if (the) {
        if (!get1param(sp, param, true)) {
            KSperror->addsp(PE_VALUE, sp);
            return PS_ERROR;
        }
        return PS_NORMAL;
    }
    if (sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_LPAREN, sp);
        return PS_ERROR;
    }
    if (ksparseexpression(sp, false, false, param) != PS_NORMAL) {
        KSperror->addsp(PE_VALUE, sp);
        return PS_ERROR;
    }
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL || (type != CC_RPAREN && type != CC_COMMA)) {
        KSperror->addsp(PE_FUNCTION_RPAREN, sp);
        return PS_ERROR;
    }
    if (type == CC_RPAREN) return PS_NORMAL;
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) {
        KSperror->addsp(PE_VALUE_OBJECT, sp);
        return PS_ERROR;
    }
    if (sp.next(type) != PS_NORMAL || (type != CC_RPAREN && type != CC_COMMA)) {
        KSperror->addsp(PE_FUNCTION_RPAREN, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSValueFunction::eval(KSExecContext& ep) {
    if (!param) {
        ep.clear();
        return ES_NORMAL;
    }
    if (param->eval(ep) != ES_NORMAL) return fail(EE_VALUE_SOURCE);
    if (textof(ep).length == 0) return ES_NORMAL;
    KSValue text = ep.value;  // the token of a failure, alive while it runs
    if (object) {
        KSExecContext c(ep);
        KSObject* o = nullptr;
        uint32_t part = 0;
        if (!object->getobj(c, o, part, true) || !o) return fail(EE_VALUE_OBJECT);
        if (!o->eval(text.textview(), ep)) {
            KSeerror->add(EE_VALUE, line, column, text.textview());
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    KSHandler* h = handler ? handler : ep.handler;
    if (!h || h->eval(ep) != ES_NORMAL) {
        KSeerror->add(EE_VALUE, line, column, text.textview());
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// ---- the offset family ---------------------------------------------------------------

KSOffsetBase::~KSOffsetBase() {
    delete part;
    delete whole;
    delete skip;
}

KSReaderStatus KSOffsetBase::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (the || !get2or3params(sp, part, whole, skip)) {
        KSperror->addsp(PE_OFFSET, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSOffsetBase::eval(KSExecContext& ep) {
    uint64_t skipped = 0;
    if (skip) {
        if (skip->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_OFFSET_SKIP);
        double d = std::floor(ep.value.number() + 0.5);
        skipped = d > 0 ? uint64_t(ksdoubletoint64(d)) : 0;
    }
    if (part->eval(ep) != ES_NORMAL) return fail(EE_OFFSET_PART);
    KSExecContext text(ep);
    if (whole->eval(text) != ES_NORMAL) return fail(EE_OFFSET_WHOLE);
    KSString needle = ep.gettext();
    KSString hay = text.gettext();
    if (chunktype == CT_CHARACTER) {
        uint32_t at = 0;
        bool found = skipped <= hay.length &&
                     ksoffset(needle, KSString(hay.ptr + skipped, hay.length - uint32_t(skipped)), at,
                              ep.casesensitive);
        ep.setnumber(found ? double(at) + 1 : 0);
        return ES_NORMAL;
    }
    uint32_t from;
    if (chunktype == CT_WORD)
        from = skipwords(hay, skipped);
    else
        from = skipdelimiters(hay, skipped, chunktype == CT_LINE ? ep.linedelimiter : ep.itemdelimiter);
    ksoffsetchunk(ep, KSString(hay.ptr + from, hay.length - from), ep.wholematches, chunktype);
    return ES_NORMAL;
}

// ---- factory ---------------------------------------------------------------------------

KSExpression* ksnewtextfunction(int32_t id) {
    switch (id) {
    case FN_BASE_CONVERT: return new KSBaseConvert();
    case FN_CHAR_TO_NUM: return new KSCharToNum();
    case FN_EXTENTS: return new KSExtents();
    case FN_FORMAT: return new KSFormat();
    case FN_IS_NUMBER: return new KSIsNumber();
    case FN_ISO_TO_MAC: return new KSIsoToMac();
    case FN_ITEM_OFFSET: return new KSItemOffset();
    case FN_KEYS: return new KSKeys();
    case FN_LENGTH: return new KSLength();
    case FN_LINE_OFFSET: return new KSLineOffset();
    case FN_MAC_TO_ISO: return new KSMacToIso();
    case FN_MERGE: return new KSMerge();
    case FN_NUM_TO_CHAR: return new KSNumToChar();
    case FN_OFFSET: return new KSOffset();
    case FN_TO_LOWER: return new KSToLower();
    case FN_TO_UPPER: return new KSToUpper();
    case FN_VALUE: return new KSValueFunction();
    case FN_WORD_OFFSET: return new KSWordOffset();
    default: return nullptr;
    }
}
