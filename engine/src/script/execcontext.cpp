/*
 * Converts the value of an execution context between number and text and edits its text. Results
 * of conversions are kept in the value, so a number once read as text holds both forms. The
 * getters convert first and, on failure, add to KSeerror and return false. The text methods call
 * gettext first for that conversion, then treat a value still without text as empty or leave it
 * alone. Formatting follows nfwidth, nftrailing and nfforced, except in setint and setuint, which
 * write plain digits, and setnvalue, which takes its own settings.
 */
#include "execcontext.h"

#include <charconv>
#include <cmath>

#include "error.h"
#include "numbers.h"

void KSExecContext::setint(int32_t i) {
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, i);
    value.setboth(KSString(b, uint32_t(r.ptr - b)), double(i));
}

void KSExecContext::setuint(uint32_t u) {
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, u);
    value.setboth(KSString(b, uint32_t(r.ptr - b)), double(u));
}

void KSExecContext::setnvalue(double n, uint16_t width, uint16_t trailing, uint16_t forced) {
    std::string s;
    ksformatnumber(s, n, width, trailing, forced);
    value.setboth(KSString(s), n);
}

void KSExecContext::formatnumberinto(std::string& out, double n) const {
    ksformatnumber(out, n, nfwidth, nftrailing, nfforced);
}

KSValue KSExecContext::numbertext(double n) const {
    char small[128];
    KSValue v;
    if (uint32_t len = ksformatnumber(small, sizeof small, n, nfwidth, nftrailing, nfforced)) {
        v.setboth(KSString(small, len), n);
    } else {
        std::string s;
        formatnumberinto(s, n);
        v.setboth(KSString(s), n);
    }
    return v;
}

// Writes the text into buf, which must have room for NUMBER_ROOM bytes; out then points into buf,
// so buf must outlive it. The whole-number formatter is tried first, and a length of 0 passes the
// number on to the general one.
bool KSExecContext::numberinto(char* buf, double n, KSString& out) const {
    uint32_t len = ksformatwhole(buf, n, nfwidth, nftrailing, nfforced);
    if (!len) {
        len = ksformatnumber(buf, NUMBER_ROOM, n, nfwidth, nftrailing, nfforced);
        if (!len) return false;
    }
    out = KSString(buf, len);
    return true;
}

bool KSExecContext::num2str() {
    if (value.format() != VF_NUMBER) return true;
    value = numbertext(value.number());
    return true;
}

// Undefined and empty text count as 0. An array, or text that ksstringtonumber refuses, returns
// false and leaves the value as it was.
bool KSExecContext::str2numslow() {
    switch (value.format()) {
    case VF_NUMBER:
    case VF_BOTH:
        return true;
    case VF_UNDEFINED:
        value.setstaticboth(KSemptystring, 0.0);
        return true;
    case VF_ARRAY:
        return false;
    default:
        break;
    }
    if (value.textlength() == 0) {
        value.setnumbertoo(0.0);
        return true;
    }
    double d;
    if (!ksstringtonumber(value.textview(), d, convertoctals)) return false;
    value.setnumbertoo(d);
    return true;
}

KSString KSExecContext::gettext() {
    switch (value.format()) {
    case VF_STRING:
    case VF_BOTH:
        return value.textview();
    case VF_NUMBER:
        if (num2str()) return value.textview();
        return KSemptystring;
    default:
        return KSemptystring;
    }
}

bool KSExecContext::failnumber(uint32_t l, uint32_t c, uint16_t code) {
    KSString token = value.isarray() ? KSemptystring : gettext();
    KSeerror->add(EE_NOT_NUMBER, l, c, token);
    KSeerror->add(code, l, c, token);
    return false;
}

bool KSExecContext::getreal8(double& out, uint32_t l, uint32_t c, uint16_t code) {
    if (!str2num()) return failnumber(l, c, code);
    out = value.number();
    return true;
}

bool KSExecContext::getint4(int32_t& out, uint32_t l, uint32_t c, uint16_t code) {
    if (!str2num()) return failnumber(l, c, code);
    out = ksdoubletoint32(ksroundhalfaway(value.number()));
    return true;
}

bool KSExecContext::getuint4(uint32_t& out, uint32_t l, uint32_t c, uint16_t code) {
    if (!str2num()) return failnumber(l, c, code);
    // Going through int64 keeps values above 2147483647; the low 32 bits are then taken, so an
    // int64 of -1 gives 4294967295.
    out = uint32_t(uint64_t(ksdoubletoint64(ksroundhalfaway(value.number()))));
    return true;
}

bool KSExecContext::getuint2(uint16_t& out, uint32_t l, uint32_t c, uint16_t code) {
    if (!str2num()) return failnumber(l, c, code);
    // Only the low 16 bits remain: an int32 of 65537 gives 1. getuint2within reports such a number
    // instead.
    out = uint16_t(uint32_t(ksdoubletoint32(ksroundhalfaway(value.number()))));
    return true;
}

bool KSExecContext::getuint2within(uint16_t& out, uint32_t l, uint32_t c, uint16_t code) {
    int64_t n;
    if (!getwithin(n, 0, 65535, l, c, code)) return false;
    out = uint16_t(n);
    return true;
}

bool KSExecContext::getwithin(int64_t& out, int64_t lo, int64_t hi, uint32_t l, uint32_t c, uint16_t code) {
    if (!str2num()) return failnumber(l, c, code);
    double r = std::trunc(ksroundhalfaway(value.number()));
    // Written as a negated test so that NaN, which fails both comparisons, is refused too. The
    // value is numeric here, so only the caller's code is added, without EE_NOT_NUMBER.
    if (!(r >= double(lo) && r <= double(hi))) {
        KSeerror->add(code, l, c, gettext());
        return false;
    }
    out = int64_t(r);
    return true;
}

bool KSExecContext::getboolean(bool& out, uint32_t l, uint32_t c, uint16_t code) {
    if (value.format() == VF_UNDEFINED) value.setempty();
    if (value.hastext() && ksstringtoboolean(value.textview(), out)) return true;
    KSeerror->add(code, l, c, value.isarray() ? KSemptystring : gettext());
    return false;
}

char* KSExecContext::clonetext() { return gettext().clone(); }

void KSExecContext::substring(uint32_t start, uint32_t end) {
    gettext();
    if (!value.hastext()) value.setempty();
    // end is clamped before start, so bounds past the text give empty text: with length 5, 7 to 9
    // becomes 5 to 5.
    if (end > value.textlength()) end = value.textlength();
    if (start > end) start = end;
    value.narrow(start, end);
}

void KSExecContext::tail(uint32_t n) {
    gettext();
    if (!value.hastext()) value.setempty();
    substring(n, value.textlength());
}

void KSExecContext::insertfill(uint32_t position, char c, uint32_t n) {
    KSString t = gettext();
    // A position past the end appends. t still points into value, so the new text is built in v
    // and value is replaced last: "abc" with two dashes at 1 gives "a--bc".
    if (position > t.length) position = t.length;
    KSValue v;
    char* p = v.newtext(t.length + n);
    std::memcpy(p, t.ptr, position);
    std::memset(p + position, c, n);
    std::memcpy(p + position + n, t.ptr + position, t.length - position);
    value = std::move(v);
}

// Answers the offset where the fill starts, which is the old text length, or UINT32_MAX when
// appendspace gives no room.
uint32_t KSExecContext::appendfill(char c, uint32_t n) {
    gettext();
    if (!value.hastext()) value.setempty();
    uint32_t at = value.textlength();
    if (n) {
        char* p = value.appendspace(n);
        if (!p) return UINT32_MAX;
        std::memset(p, c, n);
    }
    return at;
}

// Indexed by separator code, so its order must follow the EC_ constants; concat admits no code
// above EC_RETURN.
static const char kSeparators[] = {0, ' ', ',', 0, '\n'};

bool KSExecContext::concat(KSString s, uint8_t separator, bool first) {
    gettext();
    if (!value.hastext()) value.setempty();
    // The separator depends on first, not on the text, so an empty item after the first still gets
    // one: "a" and "" with the comma give "a,".
    uint32_t extra = (!first && separator != EC_NONE && separator <= EC_RETURN) ? 1 : 0;
    if (extra + s.length == 0) {
        value.textonly();
        return true;
    }
    char* p = value.appendspace(extra + s.length);
    if (!p) return false;
    if (extra) *p++ = kSeparators[separator];
    if (s.length) std::memcpy(p, s.ptr, s.length);
    return true;
}

bool KSExecContext::concatint(uint32_t n, uint8_t separator, bool first) {
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, n);
    return concat(KSString(b, uint32_t(r.ptr - b)), separator, first);
}

void KSExecContext::replace(KSString s, uint32_t start, uint32_t end) {
    KSString t = gettext();
    if (end > t.length) end = t.length;
    if (start > end) start = end;
    if (s.length == 0 && (start == 0 || end == t.length)) {
        // Deleting from either end leaves a slice of the same text: nothing
        // is copied, so taking lines off the front of a text one by one
        // stays linear.
        if (start == 0) value.narrow(end, t.length);
        else value.narrow(0, start);
        return;
    }
    // Built into a new text: s may be a slice of the old one.
    KSValue v;
    // Replacing 2 to 4 of "abcdef" by "X" needs 6 - 2 + 1 = 5 bytes and gives "abXef".
    char* p = v.newtext(t.length - (end - start) + s.length);
    std::memcpy(p, t.ptr, start);
    if (s.length) std::memcpy(p + start, s.ptr, s.length);
    std::memcpy(p + start + s.length, t.ptr + end, t.length - end);
    value = std::move(v);
}

void KSExecContext::lower() {
    gettext();
    if (!value.hastext()) return;
    uint8_t f = value.format();
    // The number is saved before the text is touched and put back only for VF_BOTH, as a change of
    // case does not alter what the number is.
    double n = value.number();
    char* p = value.mutabletext();
    for (uint32_t i = 0, len = value.textlength(); i < len; i++)
        p[i] = char(kslowerchar((unsigned char)p[i]));
    if (f == VF_BOTH) value.setnumbertoo(n);
}

void KSExecContext::upper() {
    gettext();
    if (!value.hastext()) return;
    uint8_t f = value.format();
    double n = value.number();
    char* p = value.mutabletext();
    for (uint32_t i = 0, len = value.textlength(); i < len; i++) p[i] = char(ksupperchar((unsigned char)p[i]));
    if (f == VF_BOTH) value.setnumbertoo(n);
}

void KSExecContext::lftocr() {
    gettext();
    if (!value.hastext()) return;
    if (!std::memchr(value.textptr(), '\n', value.textlength())) {
        value.textonly();
        return;
    }
    char* p = value.mutabletext();
    for (uint32_t i = 0, len = value.textlength(); i < len; i++)
        if (p[i] == '\n') p[i] = '\r';
}

void KSExecContext::crtolf() {
    KSString t = gettext();
    if (!value.hastext()) return;
    if (!std::memchr(t.ptr, '\r', t.length) && !std::memchr(t.ptr, 0, t.length)) return;
    // In place (the text only shrinks), in a copy when the buffer is shared.
    uint32_t n = t.length;
    char* p = value.mutabletext();
    uint32_t o = 0;
    for (uint32_t i = 0; i < n; i++) {
        char c = p[i];
        if (c == '\r') {
            p[o++] = '\n';
            // A CR LF pair yields one linefeed: "a\r\nb" shrinks from 4 bytes to 3, and unappend
            // then drops the 1 left over.
            if (i + 1 < n && p[i + 1] == '\n') i++;
        } else if (c == 0) {
            p[o++] = ' ';
        } else {
            p[o++] = c;
        }
    }
    value.unappend(n - o);
}

bool KSExecContext::setdelimiter(char& which, uint32_t l, uint32_t c) {
    KSString t = gettext();
    // Exactly one byte is accepted, so empty text or a multibyte character is an error, and which
    // keeps its old setting.
    if (t.length != 1) {
        KSeerror->add(EE_DELIMITER, l, c, t);
        return false;
    }
    which = t.ptr[0];
    return true;
}

void KSExecContext::setnumberformat() {
    // The three fields set here steer formatnumberinto, numbertext and numberinto, and through
    // numbertext also what gettext gives for a plain number.
    ksparsenumberformat(gettext(), nfwidth, nftrailing, nfforced);
}
