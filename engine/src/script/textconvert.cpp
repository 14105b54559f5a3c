#include "textconvert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <iconv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/encodings.h"
#include "error.h"
#include "execcontext.h"
#include "pathservices.h"
#include "utf8text.h"

// ---- Base64 -----------------------------------------------------------------

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Texts are limited to just under 4 GB; a result that would not fit is empty.
constexpr uint64_t kMaxText = 0xFFFFFFF0u;

}  // namespace

void ksbase64encode(KSExecContext& ctxt) {
    KSString t = ctxt.gettext();
    uint64_t chars = (uint64_t(t.length) + 2) / 3 * 4;
    uint64_t total = chars + chars / 72;
    if (total == 0 || total > kMaxText) {
        ctxt.clear();
        return;
    }
    KSValue v;
    char* o = v.newtext(uint32_t(total));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t.ptr);
    uint32_t n = t.length, i = 0, line = 0;
    auto put = [&](char c) {
        *o++ = c;
        if (++line == 72) {
            *o++ = '\n';
            line = 0;
        }
    };
    for (; i + 3 <= n; i += 3) {
        uint32_t g = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        put(kBase64[g >> 18]);
        put(kBase64[(g >> 12) & 63]);
        put(kBase64[(g >> 6) & 63]);
        put(kBase64[g & 63]);
    }
    if (uint32_t rest = n - i) {
        uint32_t g = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        put(kBase64[g >> 18]);
        put(kBase64[(g >> 12) & 63]);
        put(rest == 2 ? kBase64[(g >> 6) & 63] : '=');
        put('=');
    }
    ctxt.setvalue(std::move(v));
}

void ksbase64decode(KSExecContext& ctxt) {
    KSString t = ctxt.gettext();
    KSValue v;
    char* o = v.newtext(t.length / 4 * 3 + 3);
    uint32_t written = 0, i = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t.ptr);
    for (;;) {
        uint32_t quad[4] = {0, 0, 0, 0};
        int got = 0;
        while (got < 4 && i < t.length) {
            unsigned char c = p[i++];
            if (c == 0 || c == '=') break;
            int d = base64value(c);
            if (d >= 0) quad[got++] = uint32_t(d);
        }
        uint32_t g = quad[0] << 18 | quad[1] << 12 | quad[2] << 6 | quad[3];
        int bytes = got == 4 ? 3 : got == 3 ? 2 : got == 2 ? 1 : 0;
        if (bytes > 0) o[written++] = char(g >> 16);
        if (bytes > 1) o[written++] = char(g >> 8);
        if (bytes > 2) o[written++] = char(g);
        if (got < 4) break;  // the group was completed with pads
    }
    v.narrow(0, written);
    ctxt.setvalue(std::move(v));
}

// ---- URL encoding -----------------------------------------------------------

namespace {

bool urlsafe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

// The value of a hexadecimal digit, -1 for any other character.
int hexvalue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void ksurlencode(KSExecContext& ctxt) {
    static const char hex[] = "0123456789ABCDEF";
    KSString t = ctxt.gettext();
    uint64_t size = 0;
    for (uint32_t i = 0; i < t.length; i++) {
        unsigned char c = (unsigned char)t.ptr[i];
        size += urlsafe(c) || c == ' ' ? 1 : c == '\n' ? 6 : 3;
    }
    if (size == 0 || size > kMaxText) {
        ctxt.clear();
        return;
    }
    KSValue v;
    char* o = v.newtext(uint32_t(size));
    for (uint32_t i = 0; i < t.length; i++) {
        unsigned char c = (unsigned char)t.ptr[i];
        if (urlsafe(c)) {
            *o++ = char(c);
        } else if (c == ' ') {
            *o++ = '+';
        } else if (c == '\n') {
            std::memcpy(o, "%0D%0A", 6);
            o += 6;
        } else {
            *o++ = '%';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 15];
        }
    }
    ctxt.setvalue(std::move(v));
}

void ksurldecode(KSExecContext& ctxt) {
    KSString t = ctxt.gettext();
    KSValue v;
    char* o = v.newtext(t.length);
    uint32_t w = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t.ptr);
    for (uint32_t i = 0; i < t.length; i++) {
        unsigned char c = p[i];
        if (c == '+') {
            o[w++] = ' ';
        } else if (c == '\r') {
            o[w++] = '\n';
            if (i + 1 < t.length && p[i + 1] == '\n') i++;
        } else if (c == '%' && t.length - i > 2 && hexvalue(p[i + 1]) >= 0 && hexvalue(p[i + 2]) >= 0) {
            unsigned char b = (unsigned char)(hexvalue(p[i + 1]) << 4 | hexvalue(p[i + 2]));
            i += 2;
            if (b != '\r') o[w++] = char(b);
        } else {
            // A "%" without two hexadecimal digits after it is text like
            // any other: it stays, and what follows is read on its own.
            o[w++] = char(c);
        }
    }
    v.narrow(0, w);
    ctxt.setvalue(std::move(v));
}

// ---- URLs -------------------------------------------------------------------

void (*KSgeturlhook)(KSExecContext& ctxt) = nullptr;
void (*KSputurlhook)(KSExecContext& url, KSExecContext& data) = nullptr;

namespace {

bool hasprefix(KSString t, const char* prefix) {
    uint32_t n = uint32_t(std::strlen(prefix));
    return t.length > n && kscomparenocase(t.ptr, prefix, n) == 0;
}

// The "file:" and "binfile:" URLs through the path layer; without it the
// file cannot be opened.
KSURLResult readfile(KSExecContext& ctxt, std::string_view path, bool raw) {
    if (KSpathservices.readbinfile) return KSpathservices.readbinfile(ctxt, path, raw);
    ctxt.clear();
    return "can't open file";
}

KSURLResult writefile(std::string_view path, KSExecContext& data, bool raw) {
    return KSpathservices.writebinfile ? KSpathservices.writebinfile(path, data, raw) : "can't open file";
}

}  // namespace

KSURLResult ksresolveurlpath(KSExecContext& ctxt) {
    KSString t = ctxt.gettext();
    // The path is copied: the value holding it is replaced by the file.
    if (hasprefix(t, "file:")) return readfile(ctxt, std::string(t.view().substr(5)), false);
    if (hasprefix(t, "binfile:")) return readfile(ctxt, std::string(t.view().substr(8)), true);
    if (hasprefix(t, "resfile:")) {
        if (KSpathservices.readresfile) return KSpathservices.readresfile(ctxt, std::string(t.view().substr(8)));
        ctxt.clear();
        return "can't open file";
    }
    if (t.length == 0 || (t.length > 1 && t.ptr[1] == ':') || !std::memchr(t.ptr, ':', t.length))
        return nullptr;
    if (KSgeturlhook) KSgeturlhook(ctxt);
    else ctxt.clear();
    return nullptr;
}

KSURLResult ksputurl(KSExecContext& url, KSExecContext& data) {
    KSString t = url.gettext();
    if (hasprefix(t, "file:")) return writefile(t.view().substr(5), data, false);
    if (hasprefix(t, "binfile:")) return writefile(t.view().substr(8), data, true);
    if (hasprefix(t, "resfile:"))
        return KSpathservices.writeresfile ? KSpathservices.writeresfile(t.view().substr(8), data.gettext())
                                           : "can't open file";
    if (KSputurlhook) KSputurlhook(url, data);
    return nullptr;
}

// ---- character sets ---------------------------------------------------------

namespace {

struct CharsetName {
    const char* name;
    uint8_t charset;
};

// Lookups by name take the first entry that starts with the given name, so
// the order decides what a prefix finds ("T" is Thai, "U" Ukrainian).
const CharsetName kCharsetNames[] = {
    {"ANSI", 0},      {"Roman", 1},     {"Arabic", 5},      {"Russian", 7},     {"Bulgarian", 9},
    {"SimpleChinese", 13}, {"Chinese", 3}, {"Thai", 14},    {"English", 0},     {"Turkish", 8},
    {"Greek", 12},    {"Ukrainian", 10}, {"Hebrew", 6},     {"Unicode", 17},    {"Japanese", 2},
    {"UTF8", 18},     {"Korean", 4},    {"Vietnamese", 15}, {"Lithuanian", 16}, {"w", 17},
    {"Polish", 11},   {"*", 0},
};

// (charset, Windows character-set code); the first match wins both ways.
const uint8_t kWindowsCodes[][2] = {
    {0, 0},   {0, 1},   {2, 128}, {3, 136}, {5, 178},  {5, 179}, {5, 180},
    {6, 177}, {6, 181}, {12, 161}, {4, 129}, {14, 222}, {7, 204}, {13, 134},
};

}  // namespace

uint8_t kscharsetfromname(KSString name) {
    for (const CharsetName& e : kCharsetNames) {
        if (name.length <= std::strlen(e.name) && kscomparenocase(name.ptr, e.name, name.length) == 0)
            return e.charset;
    }
    return 0;
}

const char* kscharsettoname(uint8_t charset) {
    for (const CharsetName& e : kCharsetNames)
        if (e.charset == charset) return e.name;
    return nullptr;
}

uint8_t kscharsetfromwin(uint8_t wincode) {
    for (const auto& e : kWindowsCodes)
        if (e[1] == wincode) return e[0];
    return 0;
}

uint8_t kscharsettowin(uint8_t charset) {
    for (const auto& e : kWindowsCodes)
        if (e[0] == charset) return e[1];
    return 0;
}

uint8_t kscharsetofchar(uint16_t u) {
    if (u < 256) return 0;
    if (u < 592) return 12;
    if (u >= 0x0600 && u <= 0x06FF) return 5;
    if (u >= 0x0400 && u <= 0x04FF) return 7;
    if (u >= 0x0370 && u <= 0x03FF) return 12;
    if (u >= 0x0590 && u <= 0x05FF) return 6;
    if (u >= 0x0E00 && u <= 0x0E7F) return 14;
    if (u >= 0x1F00 && u <= 0x1FFF) return 12;
    if (u >= 0xAC00 && u <= 0xD7A3) return 4;
    return 2;
}

// ---- UTF-8 and UTF-16 -------------------------------------------------------

namespace {

inline void putunit(char* out, uint16_t u) { std::memcpy(out, &u, 2); }
inline uint16_t getunit(const char* p) {
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}

}  // namespace

uint32_t ksutf8toutf16(const char* s, uint32_t length, char* out, uint32_t outsize) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    uint32_t written = 0;
    // Emits a code point as one unit or a surrogate pair; false when out is full.
    auto emit = [&](uint32_t cp) {
        uint32_t need = cp > 0xFFFF ? 4 : 2;
        if (out) {
            if (outsize - written < need) return false;
            if (cp > 0xFFFF) {
                cp -= 0x10000;
                putunit(out + written, uint16_t(0xD800 + (cp >> 10)));
                putunit(out + written + 2, uint16_t(0xDC00 + (cp & 0x3FF)));
            } else {
                putunit(out + written, uint16_t(cp));
            }
        }
        written += need;
        return true;
    };
    uint32_t i = 0;
    while (i < length) {
        unsigned char b = p[i];
        uint32_t cp = 0, need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            need = 2;
            if (b == 0xE0) lo = 0xA0;  // no overlong forms
            if (b == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else if (b < 0xC0) {
            i++;  // a continuation byte outside a sequence belongs to no character
            continue;
        } else {
            cp = 0xFFFD;  // an impossible lead byte
        }
        i++;
        uint32_t k = 0;
        for (; k < need && i < length && p[i] >= lo && p[i] <= hi; k++, i++) {
            cp = cp << 6 | (p[i] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (k < need) {
            // A sequence the text ends inside never completes; one cut short by
            // another byte, or by a continuation out of range (an overlong form,
            // a surrogate, beyond U+10FFFF), is one U+FFFD, and the bytes after it
            // that continue nothing are dropped.
            if (i >= length) break;
            cp = 0xFFFD;
        }
        if (!emit(cp)) return 0;
    }
    return written;
}

uint32_t ksutf16toutf8(const char* units, uint32_t length, char* out, uint32_t outsize) {
    uint32_t count = length / 2, written = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t cp = getunit(units + 2 * i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count) {
            uint32_t low = getunit(units + 2 * i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a surrogate without its partner
        char b[4];
        uint32_t n = KSOS::encodeutf8(cp, b);
        if (out) {
            if (outsize - written < n) return 0;
            std::memcpy(out + written, b, n);
        }
        written += n;
    }
    return written;
}

// ---- the 8-bit and double-byte sets -----------------------------------------

namespace {

constexpr const char* kUTF16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The converter for a charset's text encoding. Where the host converter has
// the Mac encoding of a script it serves; otherwise the nearest 8-bit or
// double-byte set.
const char* encodingofcharset(uint8_t charset) {
    switch (charset) {
    case CHARSET_JAPANESE: return "SHIFT_JIS";
    case CHARSET_CHINESE: return "BIG5";
    case CHARSET_KOREAN: return "EUC-KR";
    case CHARSET_ARABIC: return "WINDOWS-1256";
    case CHARSET_HEBREW: return "WINDOWS-1255";
    case CHARSET_RUSSIAN:
    case CHARSET_TURKISH:
    case CHARSET_BULGARIAN:
    case CHARSET_UKRAINIAN: return "MAC-CYRILLIC";
    case CHARSET_POLISH:
    case CHARSET_LITHUANIAN: return "MAC-CENTRALEUROPE";
    case CHARSET_GREEK: return "WINDOWS-1253";
    case CHARSET_SIMPLE_CHINESE: return "GB2312";
    case CHARSET_THAI: return "TIS-620";
    case CHARSET_VIETNAMESE: return "WINDOWS-1258";
    default: return "MACINTOSH";
    }
}

// The charsets written in the engine's own set, converted with its table
// rather than the host converter's.
bool isromanset(uint8_t charset) { return std::string_view(encodingofcharset(charset)) == "MACINTOSH"; }

// Converts as much as fits. A character the target lacks, or input the
// source set does not allow, becomes the replacement (U+FFFD into UTF-16,
// "?" out of it) and the conversion goes on.
uint32_t iconvert(const char* from, const char* to, bool tounicode, const char* in, uint32_t inlen,
                  char* out, uint32_t outsize) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return 0;
    char* ip = const_cast<char*>(in);
    size_t il = inlen;
    char* op = out;
    size_t ol = outsize;
    while (il > 0) {
        if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1)) break;
        if (errno == E2BIG) break;
        size_t skip;
        if (tounicode) {
            if (ol < 2) break;
            putunit(op, 0xFFFD);
            op += 2;
            ol -= 2;
            skip = 1;
        } else {
            if (il < 2 || ol < 1) break;
            *op++ = '?';
            ol--;
            uint16_t u = getunit(ip);
            skip = (u >= 0xD800 && u <= 0xDBFF && il >= 4 && getunit(ip + 2) >= 0xDC00 &&
                    getunit(ip + 2) <= 0xDFFF)
                       ? 4
                       : 2;
        }
        if (errno == EINVAL) break;  // an incomplete character at the end
        ip += skip;
        il -= skip;
    }
    iconv(cd, nullptr, nullptr, &op, &ol);  // the closing shift of stateful sets
    iconv_close(cd);
    return uint32_t(op - out);
}

}  // namespace

void kstounicode(const char* s, uint32_t length, char* out, uint32_t outsize, uint32_t& outlength,
                 uint8_t charset) {
    if (charset == CHARSET_UTF8) {
        outlength = ksutf8toutf16(s, length, outsize ? out : nullptr, outsize);
        return;
    }
    if (outsize == 0) {
        outlength = uint32_t(uint64_t(length) * 2 > kMaxText ? kMaxText : uint64_t(length) * 2);
        return;
    }
    if (charset == CHARSET_UNICODE) {
        outlength = (length < outsize ? length : outsize) & ~1u;
        std::memcpy(out, s, outlength);
        return;
    }
    if (isromanset(charset)) {
        uint32_t n = std::min(length, outsize / 2);
        for (uint32_t i = 0; i < n; i++) putunit(out + 2 * i, uint16_t(KSOS::macromantounicode(uint8_t(s[i]))));
        outlength = n * 2;
        return;
    }
    outlength = iconvert(encodingofcharset(charset), kUTF16, true, s, length, out, outsize);
}

bool ksenginechar(uint32_t code, char& c) {
    // Each of the engine's characters by its Unicode value, made once.
    static const std::array<uint16_t, 256> unicodeof = [] {
        std::array<uint16_t, 256> table{};
        for (uint32_t i = 0; i < 256; i++) {
            char b = char(i), unit[4];
            uint32_t n = 0;
            kstounicode(&b, 1, unit, sizeof unit, n, 0);
            table[i] = n == 2 ? getunit(unit) : uint16_t(0xFFFD);
        }
        return table;
    }();
    if (code == 0xFFFD || code > 0xFFFF) return false;
    for (uint32_t i = 0; i < 256; i++)
        if (unicodeof[i] == code) {
            c = char(i);
            return true;
        }
    return false;
}

void ksfromunicode(const char* units, uint32_t length, char* out, uint32_t outsize,
                   uint32_t& outlength, uint8_t charset) {
    if (charset == CHARSET_UTF8) {
        outlength = ksutf16toutf8(units, length, outsize ? out : nullptr, outsize);
        return;
    }
    if (outsize == 0) {
        uint64_t need = charset == CHARSET_ANSI ? length / 2 : uint64_t(length) * 2;
        outlength = uint32_t(need > kMaxText ? kMaxText : need);
        return;
    }
    if (charset == CHARSET_UNICODE) {
        outlength = (length < outsize ? length : outsize) & ~1u;
        std::memcpy(out, units, outlength);
        return;
    }
    if (isromanset(charset)) {
        // A surrogate pair is one character the set lacks: one "?".
        uint32_t count = length / 2, n = 0;
        for (uint32_t i = 0; i < count && n < outsize; i++) {
            uint16_t u = getunit(units + 2 * i);
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && getunit(units + 2 * i + 2) >= 0xDC00 &&
                getunit(units + 2 * i + 2) <= 0xDFFF)
                i++;
            out[n++] = char(KSOS::unicodetomacroman(u));
        }
        outlength = n;
        return;
    }
    outlength = iconvert(kUTF16, encodingofcharset(charset), false, units, length & ~1u, out, outsize);
}

// ---- UTF-8 at the engine's edges ---------------------------------------------

std::string ksutf16toutf8string(std::string_view units) {
    uint32_t length = uint32_t(std::min<size_t>(units.size(), kMaxText) & ~size_t(1));
    if (length == 0) return {};
    uint32_t n = ksutf16toutf8(units.data(), length, nullptr, 0);
    std::string out(n, '\0');
    if (n) out.resize(ksutf16toutf8(units.data(), length, out.data(), n));
    return out;
}

std::string ksutf8toutf16string(std::string_view text) {
    uint32_t length = uint32_t(std::min<size_t>(text.size(), kMaxText / 2));
    if (length == 0) return {};
    uint32_t n = ksutf8toutf16(text.data(), length, nullptr, 0);
    std::string out(n, '\0');
    if (n) out.resize(ksutf8toutf16(text.data(), length, out.data(), n));
    return out;
}

namespace {

bool utf8codeset(const char* locale) {
    // language_territory.codeset@modifier
    std::string_view v(locale);
    size_t dot = v.find('.');
    if (dot == std::string_view::npos) return false;
    v = v.substr(dot + 1);
    v = v.substr(0, v.find('@'));
    std::string lower;
    for (char c : v)
        if (c != '-') lower += char(std::tolower((unsigned char)c));
    return lower == "utf8";
}

}  // namespace

std::string ksenginetoutf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char ch : text) KSOS::pututf8(out, KSOS::macromantounicode(uint8_t(ch)));
    return out;
}

std::string ksutf8toengine(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return std::string(text);
    std::string units = ksutf8toutf16string(text);
    if (units.empty()) return {};
    uint32_t need = 0;
    ksfromunicode(units.data(), uint32_t(units.size()), nullptr, 0, need, CHARSET_ROMAN);
    std::string out(need, '\0');
    uint32_t got = 0;
    if (need) ksfromunicode(units.data(), uint32_t(units.size()), out.data(), need, got, CHARSET_ROMAN);
    out.resize(got);
    return out;
}

bool ksisutf8(std::string_view text) {
    uint32_t code;
    for (size_t i = 0; i < text.size();)
        if (!KSOS::nextutf8(text, i, code)) return false;
    return true;
}

bool ksterminalutf8() {
    static const bool utf8 = [] {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) return utf8codeset(value);
        }
        return false;
    }();
    return utf8;
}

std::string_view ksterminaltext(std::string_view text, std::string& buffer) {
    if (!ksterminalutf8()) return text;
    bool plain = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (plain) return text;
    buffer = ksenginetoutf8(text);
    return buffer;
}

// ---- case and search --------------------------------------------------------

void kslowercase(char* out, KSString s) {
    for (uint32_t i = 0; i < s.length; i++) out[i] = char(kslowerchar((unsigned char)s.ptr[i]));
}

void ksuppercase(char* out, KSString s) {
    for (uint32_t i = 0; i < s.length; i++) out[i] = char(ksupperchar((unsigned char)s.ptr[i]));
}

namespace {

// Without case a byte matches c when it is c or the other case of c
// (KSothercase), and nothing else: the searches look for two bytes. Where
// the two differ in one bit only (the ASCII letters), setting that bit in
// the text's bytes makes it one compare.
inline bool onebitapart(unsigned char c, unsigned char o) {
    unsigned m = c ^ o;
    return (m & (m - 1)) == 0;
}

#if defined(__SSE2__)
// The two vectors that find c and o; with Two the bytes themselves,
// otherwise c with their differing bit set and that bit.
template <bool Two>
inline void casevectors(unsigned char c, unsigned char o, __m128i& x, __m128i& y) {
    if constexpr (Two) {
        x = _mm_set1_epi8(char(c));
        y = _mm_set1_epi8(char(o));
    } else {
        x = _mm_set1_epi8(char(c | o));
        y = _mm_set1_epi8(char(c ^ o));
    }
}
// Which bytes of v are c or o (all bits set in those).
template <bool Two>
inline __m128i eitherof(__m128i v, __m128i x, __m128i y) {
    if constexpr (Two) return _mm_or_si128(_mm_cmpeq_epi8(v, x), _mm_cmpeq_epi8(v, y));
    else return _mm_cmpeq_epi8(_mm_or_si128(v, y), x);
}
#endif

// The first position of the byte c or o.
template <bool Two>
const char* findeither(const char* p, const char* e, unsigned char c, unsigned char o) {
#if defined(__SSE2__)
    __m128i x, y;
    casevectors<Two>(c, o, x, y);
    for (; e - p >= 16; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned bits = unsigned(_mm_movemask_epi8(eitherof<Two>(v, x, y)));
        if (bits) return p + std::countr_zero(bits);
    }
#endif
    for (; p < e; p++)
        if ((unsigned char)*p == c || (unsigned char)*p == o) return p;
    return nullptr;
}

// The first position of the byte c, or of its other case as well.
const char* findbyte(const char* p, const char* e, unsigned char c, bool casesensitive) {
    const unsigned char o = casesensitive ? c : KSothercase[c];
    if (o == c) return static_cast<const char*>(std::memchr(p, c, size_t(e - p)));
    return onebitapart(c, o) ? findeither<false>(p, e, c, o) : findeither<true>(p, e, c, o);
}

// Case-blind search for a needle of two bytes or more: candidates are the
// places where both its first and its last byte match, sixteen places at a
// step; only those are compared whole.
template <bool Two>
bool findnocaseby(KSString needle, KSString haystack, uint32_t& offset) {
    const uint32_t n = needle.length;
    const unsigned char f = (unsigned char)needle.ptr[0], fo = KSothercase[f];
    const unsigned char l = (unsigned char)needle.ptr[n - 1], lo = KSothercase[l];
    const char* h = haystack.ptr;
    const uint32_t last = haystack.length - n;  // the last place a match may start
    uint32_t i = 0;
#if defined(__SSE2__)
    __m128i fx, fy, lx, ly;
    casevectors<Two>(f, fo, fx, fy);
    casevectors<Two>(l, lo, lx, ly);
    for (; i <= last && last - i >= 15; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1));
        __m128i both = _mm_and_si128(eitherof<Two>(a, fx, fy), eitherof<Two>(b, lx, ly));
        unsigned bits = unsigned(_mm_movemask_epi8(both));
        while (bits) {
            uint32_t at = i + uint32_t(std::countr_zero(bits));
            if (n == 2 || kscomparetextnocase(h + at + 1, needle.ptr + 1, n - 2) == 0) {
                offset = at;
                return true;
            }
            bits &= bits - 1;
        }
    }
#endif
    for (; i <= last; i++) {
        const unsigned char a = (unsigned char)h[i], b = (unsigned char)h[i + n - 1];
        if ((a != f && a != fo) || (b != l && b != lo)) continue;
        if (kscomparetextnocase(h + i + 1, needle.ptr + 1, n - 2) == 0) {
            offset = i;
            return true;
        }
    }
    return false;
}

bool findnocase(KSString needle, KSString haystack, uint32_t& offset) {
    const unsigned char f = (unsigned char)needle.ptr[0], l = (unsigned char)needle.ptr[needle.length - 1];
    if (onebitapart(f, KSothercase[f]) && onebitapart(l, KSothercase[l]))
        return findnocaseby<false>(needle, haystack, offset);
    return findnocaseby<true>(needle, haystack, offset);
}

}  // namespace

bool ksoffset(KSString needle, KSString haystack, uint32_t& offset, bool casesensitive) {
    if (needle.length == 0 || haystack.length == 0 || needle.length > haystack.length) return false;
    if (needle.length == 1) {
        const char* at = findbyte(haystack.ptr, haystack.ptr + haystack.length, (unsigned char)needle.ptr[0],
                                  casesensitive);
        if (!at) return false;
        offset = uint32_t(at - haystack.ptr);
        return true;
    }
    if (casesensitive) {
        size_t at = haystack.view().find(needle.view());
        if (at == std::string_view::npos) return false;
        offset = uint32_t(at);
        return true;
    }
    return findnocase(needle, haystack, offset);
}

uint32_t kscountbyte(const char* p, uint32_t n, char c) {
    uint32_t count = 0;
    const char* e = p + n;
#if defined(__SSE2__)
    const __m128i vc = _mm_set1_epi8(c);
    for (; e - p >= 16; p += 16)
        count += uint32_t(std::popcount(unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), vc)))));
#endif
    for (; p < e; p++) count += *p == c;
    return count;
}

void ksmapbyte(const char* src, char* dst, uint32_t n, char a, char b, char r) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vr = _mm_set1_epi8(r);
    for (; n - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb));
        v = _mm_or_si128(_mm_and_si128(hit, vr), _mm_andnot_si128(hit, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
#endif
    for (; i < n; i++) dst[i] = src[i] == a || src[i] == b ? r : src[i];
}

uint32_t ksskipbytes(KSString s, uint64_t n, char c) {
    if (n == 0) return 0;
    const char* p = s.ptr;
    const char* e = s.ptr + s.length;
#if defined(__SSE2__)
    const __m128i vc = _mm_set1_epi8(c);
    for (; e - p >= 16; p += 16) {
        unsigned bits = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), vc)));
        uint32_t k = uint32_t(std::popcount(bits));
        if (k < n) {
            n -= k;
            continue;
        }
        while (--n) bits &= bits - 1;  // the n-th one of this block
        return uint32_t(p - s.ptr) + uint32_t(std::countr_zero(bits)) + 1;
    }
#endif
    for (; p < e; p++)
        if (*p == c && --n == 0) return uint32_t(p - s.ptr) + 1;
    return s.length;
}

// ---- paths and lines --------------------------------------------------------

void kscleanpath(char* path) {
    if (!path) return;
    size_t len = std::strlen(path);
    // Removes [from, to) and keeps the terminator.
    auto cut = [&](size_t from, size_t to) {
        std::memmove(path + from, path + to, len - to + 1);
        len -= to - from;
    };
    size_t i = 0;
    while (i < len) {
        if (path[i] != '/') {
            i++;
            continue;
        }
        if (path[i + 1] == '/') {
            cut(i, i + 1);
        } else if (path[i + 1] == '.' && path[i + 2] == '/') {
            cut(i, i + 2);
        } else if (path[i + 1] == '.' && path[i + 2] == '.' && path[i + 3] == '/') {
            if (i == 0) {
                cut(0, 3);
            } else {
                size_t j = i;
                while (j > 0 && path[j - 1] != '/') j--;
                if (i - j == 2 && path[j] == '.' && path[j + 1] == '.') {
                    i++;  // "../.." of a relative path has nothing to remove
                } else if (j == 0) {
                    cut(0, i + 4);  // "name/../" at the start of a relative path
                } else {
                    cut(j - 1, i + 3);
                    i = j - 1;
                }
            }
        } else {
            i++;
        }
    }
}

void ksswapseparators(char* path) {
    if (!path) return;
    for (; *path; path++) {
        if (*path == '/') *path = ':';
        else if (*path == ':') *path = '/';
    }
}

void kssplitlines(KSString text, std::vector<KSString>& lines, bool wide) {
    lines.clear();
    if (!wide) {
        const char* p = text.ptr;
        const char* e = text.ptr + text.length;
        while (p < e) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p)));
            const char* end = lf ? lf : e;
            lines.emplace_back(p, uint32_t(end - p));
            if (!lf) break;
            p = lf + 1;
        }
        return;
    }
    uint32_t n = text.length & ~1u, start = 0;
    for (uint32_t i = 0; i < n; i += 2) {
        if (getunit(text.ptr + i) == '\n') {
            lines.emplace_back(text.ptr + start, i - start);
            start = i + 2;
        }
    }
    if (start < n) lines.emplace_back(text.ptr + start, n - start);
}

// ---- chunk offsets ----------------------------------------------------------

namespace {

inline bool iswhite(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

uint32_t offsetdelimited(KSString needle, KSString hay, bool whole, bool cs, char d) {
    uint32_t start = 0, at;
    for (;;) {
        KSString rest(hay.ptr + start, hay.length - start);
        if (!ksoffset(needle, rest, at, cs)) return 0;
        at += start;
        if (!whole) break;
        uint32_t end = at + needle.length;
        if ((at == 0 || hay.ptr[at - 1] == d) && (end == hay.length || hay.ptr[end] == d)) break;
        const void* next = std::memchr(hay.ptr + at, d, hay.length - at);
        if (!next) return 0;
        start = uint32_t(static_cast<const char*>(next) - hay.ptr) + 1;
    }
    return kscountbyte(hay.ptr, at, d) + 1;
}

uint32_t offsetword(KSString needle, KSString hay, bool whole, bool cs) {
    uint32_t i = 0, number = 0;
    while (i < hay.length) {
        while (i < hay.length && iswhite((unsigned char)hay.ptr[i])) i++;
        if (i == hay.length) break;
        uint32_t start = i;
        if (hay.ptr[i] == '"') {
            i++;
            while (i < hay.length && hay.ptr[i] != '"' && hay.ptr[i] != '\n') i++;
            if (i < hay.length && hay.ptr[i] == '"') i++;
        } else {
            while (i < hay.length && !iswhite((unsigned char)hay.ptr[i])) i++;
        }
        number++;
        KSString word(hay.ptr + start, i - start);
        bool match;
        if (whole) {
            match = word.length == needle.length &&
                    (cs ? std::memcmp(word.ptr, needle.ptr, word.length) == 0
                        : kscomparetextnocase(word.ptr, needle.ptr, word.length) == 0);
        } else {
            uint32_t at;
            match = ksoffset(needle, word, at, cs);
        }
        if (match) return number;
    }
    return 0;
}

}  // namespace

void ksoffsetchunk(KSExecContext& ctxt, KSString haystack, bool whole, uint32_t type) {
    KSString needle = ctxt.gettext();
    uint32_t n;
    if (type == OFFSET_WORD)
        n = offsetword(needle, haystack, whole, ctxt.casesensitive);
    else
        n = offsetdelimited(needle, haystack, whole, ctxt.casesensitive,
                            type == OFFSET_LINE ? ctxt.linedelimiter : ctxt.itemdelimiter);
    ctxt.setuint(n);
}

// ---- object names -----------------------------------------------------------

const char* kstypeword(uint32_t type) {
    static const char* const words[] = {
        "stack", "audioclip", "videoclip", "background", "card", "", "group", "", "button", "",
        "scrollbar", "player", "image", "graphic", "EPS", "magnifier", "colorPalette", "field",
    };
    return type >= 40 && type <= 57 ? words[type - 40] : "";
}

bool ksmatchobjectname(KSString text, uint32_t type, KSString name) {
    if (text.length == 0 || name.ptr == nullptr) return false;
    if (text.equalsnocase(name)) return true;
    const char* quote = static_cast<const char*>(std::memchr(text.ptr, '"', text.length));
    if (!quote) return false;
    uint32_t q = uint32_t(quote - text.ptr);
    if (uint64_t(q) + name.length + 2 > text.length) return false;
    if (kscomparenocase(quote + 1, name.ptr, name.length) != 0 || quote[1 + name.length] != '"')
        return false;
    const char* word = kstypeword(type);
    uint32_t wl = uint32_t(std::strlen(word));
    return q >= wl && kscomparenocase(text.ptr, word, wl) == 0;
}

// ---- tools ------------------------------------------------------------------

uint32_t KScurtool = TOOL_BROWSE;
uint32_t KSoldtool = TOOL_BROWSE;
void (*KStoolchangehook)(KSExecContext& ctxt, uint32_t tool) = nullptr;

namespace {

const char* const kToolNames[TOOL_COUNT] = {
    "undefined", "browse",  "brush",   "bucket",          "button",  "curve",          "dropper",
    "eraser",    "field",   "graphic", "help",            "image",   "lasso",          "line",
    "oval",      "pencil",  "pointer", "polygon",         "rectangle", "regular polygon",
    "rounded rectangle",    "scrollbar", "player",        "browser", "select",         "spray",
    "text",
};

}  // namespace

const char* kstoolname(uint32_t tool) { return tool < TOOL_COUNT ? kToolNames[tool] : nullptr; }

int32_t kstoolfromname(KSString text) {
    if (text.length < 3) return -1;
    for (uint32_t i = 0; i < TOOL_COUNT; i++)
        if (std::memcmp(text.ptr, kToolNames[i], 3) == 0) return int32_t(i);
    return -1;
}

bool kschoosetool(KSExecContext& ctxt, uint32_t tool, uint32_t line, uint32_t column) {
    KSoldtool = KScurtool;
    uint32_t chosen;
    if (tool == 0) {
        int32_t found = kstoolfromname(ctxt.gettext());
        if (found < 0) {
            KSeerror->add(EE_TOOL_NAME, line, column, ctxt.gettext());
            return false;
        }
        chosen = uint32_t(found);
    } else {
        if (tool >= TOOL_COUNT) {
            ctxt.setuint(tool);
            KSeerror->add(EE_TOOL_NAME, line, column, ctxt.gettext());
            return false;
        }
        chosen = tool;
        ctxt.setstaticcstring(kToolNames[tool]);
    }
    if (chosen == KScurtool) return true;
    KScurtool = chosen;
    if (KStoolchangehook) KStoolchangehook(ctxt, chosen);
    return true;
}
