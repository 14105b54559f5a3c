// The user's date patterns and the formatter that fills them, over the time
// category of the C library's locale. The fields are written here, not by
// strftime, so that every directive gives the same digits in any locale;
// only the day and month names come from the locale.
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "object/dates.h"
#include "platform/platform.h"
#include "script/textconvert.h"

namespace {

// Whether the names of the time category's locale are written in UTF-8:
// the character set of that locale, which may differ from the process's.
bool namesinutf8() {
    static std::string checked;
    static bool utf8 = false;
    const char* name = std::setlocale(LC_TIME, nullptr);
    if (!name) return false;
    if (checked != name) {
        checked = name;
        utf8 = false;
        if (locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t(0))) {
            const char* codeset = nl_langinfo_l(CODESET, l);
            utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
            freelocale(l);
        }
    }
    return utf8;
}

// A name of the locale in the engine's character set.
std::string localename(nl_item item) {
    const char* name = nl_langinfo(item);
    std::string s = name ? name : "";
    bool ascii = true;
    for (unsigned char c : s) ascii = ascii && c < 0x80;
    if (ascii || !namesinutf8()) return s;
    uint32_t units = ksutf8toutf16(s.data(), uint32_t(s.size()), nullptr, 0);
    std::string utf16(units, '\0');
    ksutf8toutf16(s.data(), uint32_t(s.size()), utf16.data(), units);
    std::string out(units, '\0');
    uint32_t written = 0;
    ksfromunicode(utf16.data(), units, out.data(), uint32_t(out.size()), written, CHARSET_ROMAN);
    out.resize(written);
    return out;
}

const nl_item longdays[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
const nl_item shortdays[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
const nl_item longmonths[12] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6,
                                MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
const nl_item shortmonths[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                 ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};

void number(std::string& out, const char* format, long long n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, n);
    out += buffer;
}

void format(std::string& out, const char* pattern, const struct tm& t) {
    for (const char* p = pattern; *p; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        char c = p[1];
        if (!c) {
            out += '%';  // a lone "%" at the end stays itself
            break;
        }
        p++;
        long long year = (long long)t.tm_year + 1900;
        switch (c) {
        case 'A': out += localename(longdays[t.tm_wday]); break;
        case 'a': out += localename(shortdays[t.tm_wday]); break;
        case 'B': out += localename(longmonths[t.tm_mon]); break;
        case 'b':
        case 'h': out += localename(shortmonths[t.tm_mon]); break;
        case 'c': format(out, "%A, %d %B, %Y  %I:%M:%S %p", t); break;
        case 'd': number(out, "%.2lld", t.tm_mday); break;
        case 'e': number(out, "%2lld", t.tm_mday); break;
        case 'H': number(out, "%.2lld", t.tm_hour); break;
        case 'I': number(out, "%.2lld", t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12); break;
        case 'j': number(out, "%.3lld", t.tm_yday + 1); break;
        case 'M': number(out, "%.2lld", t.tm_min); break;
        case 'm': number(out, "%.2lld", t.tm_mon + 1); break;
        case 'n': out += '\n'; break;
        case 'p': out += t.tm_hour < 12 ? "AM" : "PM"; break;
        case 'S': number(out, "%.2lld", t.tm_sec); break;
        case 't': out += '\t'; break;
        case 'U': number(out, "%.2lld", (t.tm_yday + 7 - t.tm_wday) / 7); break;
        case 'W': number(out, "%.2lld", (t.tm_yday + 7 - (t.tm_wday + 6) % 7) / 7); break;
        case 'w': number(out, "%.1lld", t.tm_wday); break;
        case 'X': format(out, "%H:%M:%S", t); break;
        case 'x': format(out, "%d %B, %Y", t); break;
        case 'Y': number(out, "%.4lld", year); break;
        case 'y': number(out, "%.2lld", (year % 100 + 100) % 100); break;
        case 'Z': break;
        case '%': out += '%'; break;
        default:
            out += '%';
            out += c;
            break;
        }
    }
}

}  // namespace

uint32_t KSPlatform::formatdate(char* buffer, uint32_t size, const char* pattern, const struct tm* given) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    if (size == 1) return 0;
    struct tm t {};
    t.tm_mday = 1;
    t.tm_wday = 1;  // 1 January 1900 was a Monday
    t.tm_isdst = -1;
    if (given) {
        // The fields are brought into their ranges by the calendar alone: a
        // zone's rules must not move the hour of a time given to be shown.
        struct tm copy = *given;
        errno = 0;
        time_t seconds = timegm(&copy);
        if (seconds != time_t(-1) || errno == 0) t = copy;
    }
    std::string out;
    format(out, pattern ? pattern : "", t);
    if (out.size() > size - 1) return 0;
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
    return uint32_t(out.size());
}

std::string KSPlatform::getshortdateformat() {
    const char* pattern = nl_langinfo(D_FMT);
    return pattern ? pattern : "";
}

std::string KSPlatform::getlongdateformat() {
    // The order of the short pattern's first field decides.
    std::string s = getshortdateformat();
    for (size_t i = 0; i + 1 < s.size(); i++) {
        if (s[i] != '%') continue;
        char c = s[i + 1];
        if (c == '%') {
            i++;
            continue;
        }
        if (c == 'd' || c == 'e') return "%A, %d %B %Y";
        if (c == 'y' || c == 'Y') return "%A, %Y %B %d";
        if (c == 'm') break;
    }
    return "%A, %B %d, %Y";
}

void KSPlatform::abbreviatedateformat(std::string& pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); i++) {
        if (pattern[i] != '%') continue;
        size_t at = i + 1;
        if (pattern[at] == '#' && at + 1 < pattern.size()) at++;
        if (pattern[at] == 'A') pattern[at] = 'a';
        else if (pattern[at] == 'B') pattern[at] = 'b';
        i = at;
    }
}

std::string KSPlatform::getsystemdateformat(uint32_t kind) {
    if (kind == CF_SHORT) return getshortdateformat();
    std::string s = getlongdateformat();
    if (kind == CF_ABBREVIATED) abbreviatedateformat(s);
    return s;
}
