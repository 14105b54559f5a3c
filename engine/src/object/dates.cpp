/*
 * Reads texts as dates and times, and shows moments, which are seconds from 1 January 1970 UTC, in
 * the forms a script asks for. ksdateconvert joins the two halves: small parsers fill a
 * KSDateReading piece by piece, the reading becomes one moment, and ksdateformat writes that
 * moment out. A reading with its own zone becomes a moment by plain subtraction, any other through
 * the local zone's rules in ksdatelocaltoseconds. System patterns and names come through
 * KSdatehooks and the time locale, so patterns() or ksdatesetlocale has to run before they are
 * used. ksisdate and ksdatesortkey are conversions to seconds made on a copy of the context.
 */
#include "object/dates.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "object/globalproperties.h"
#include "os/clock.h"
#include "script/execcontext.h"
#include "script/numbers.h"
#include "script/value.h"

// Shared by all contexts: filled by ksdatesetlocale and read through patterns(), which loads it
// when the loaded flag is still off.
KSDatePatterns KSdateformats;
// Both hooks may be unset: each is tested before it is called, and system patterns or names then
// stay empty.
KSDateHooks KSdatehooks;

namespace {

const char* const longweekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
const char* const shortweekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const longmonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
const char* const shortmonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr int64_t SECONDS_PER_DAY = 86400;
// Moments beyond this many seconds either way are no dates: numbers this
// large no longer hold every whole second.
constexpr double MOMENT_LIMIT = 9007199254740992.0;  // 2^53
// The weekday names of the system are made from the days after this moment,
// a Sunday.
constexpr time_t FIRST_SUNDAY = 284400;
// An internet date's zone, +hhmm, at most 99 hours and 59 minutes.
constexpr int32_t ZONE_LIMIT = 9959;

// Compares with the ASCII blanks directly, so the locale has no say. Callers cast to unsigned char
// first, as plain char may be signed.
bool isspace_c(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isletter_c(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void skipblanks(KSString& s) {
    while (s.length && isspace_c((unsigned char)s.ptr[0])) {
        s.ptr++;
        s.length--;
    }
}
// Clamped to what is left, so callers may skip a fixed number of characters near the end of the
// text.
void advance(KSString& s, uint32_t n) {
    n = std::min(n, s.length);
    s.ptr += n;
    s.length -= n;
}

bool isleap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
// The month is 0 to 11 and indexes the table unchecked, so callers test its range first. February
// 2000 gives 28 + 1 = 29.
int monthlength(int month, int64_t year) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return lengths[month] + (month == 1 && isleap(year) ? 1 : 0);
}

// Division in C++ rounds toward zero; this rounds down, for a positive divisor. floordiv(-1, 60)
// is 0 - 1 = -1, which leaves a remainder of 59 and not -1.
int64_t floordiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// Days from 1 January 1970 to a date of the Gregorian calendar (month 1-12),
// and back; exact for any year an int holds.
int64_t daysfromcivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so the leap day falls at the very end of a year and the month
    // arithmetic below need not know about it.
    y -= m <= 2;
    int64_t era = floordiv(y, 400);
    int64_t yoe = y - era * 400;
    // March is month 0 here, and (153 * month + 2) / 5 gives the days before a month: 0 for March,
    // 155 / 5 = 31 for April, 1532 / 5 = 306 for January.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years hold 146097 days, and 719468 is the count from 1 March of year 0 to 1
    // January 1970. For that day era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}
void civilfromdays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    int64_t era = floordiv(z, 146097);
    int64_t doe = z - era * 146097;
    // The three corrections take out the leap days before dividing by 365. On the last day of an
    // era, 146096, they give (146096 - 100 + 4 - 1) / 365 = 399, still inside the era.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of daysfromcivil: day 31 of the March year gives 157 / 153 = 1,
    // April, and the line below then gives the 1st.
    int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the year before, so they get their calendar year back
    // here.
    y = yoe + era * 400 + (m <= 2);
}

// Years and months are worked out in 64 bits and pass through this test before they are stored in
// the int fields of a struct tm.
bool fitsint(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// The local broken-down time of a moment; false when the system cannot
// give one.
bool localtm(int64_t moment, struct tm& out) {
    // Checked before the system is asked. localtime_r itself still returns null for a moment whose
    // year does not fit an int.
    if (double(moment) >= MOMENT_LIMIT || double(moment) <= -MOMENT_LIMIT) return false;
    time_t t = time_t(moment);
    return localtime_r(&t, &out) != nullptr;
}
// The offset is in seconds east of UTC and belongs to this moment only, since daylight saving time
// changes it during the year.
bool gmtoff(int64_t moment, long& offset) {
    struct tm t;
    if (!localtm(moment, t)) return false;
    offset = t.tm_gmtoff;
    return true;
}

int64_t nowseconds() {
    tzset();  // the TZ variable may have changed since the last date
    return int64_t(std::floor(ksdatenow()));
}

// The form without its english or system offset, and whether it asks for
// the system's patterns.
uint32_t splitform(uint32_t form, const KSExecContext& ep, bool& system) {
    // CF_SYSTEM has to be the larger offset and be tested first, or the english test would catch
    // the system forms too. A form with neither offset follows useSystemDate.
    if (form >= CF_SYSTEM) {
        system = true;
        return form - CF_SYSTEM;
    }
    if (form >= CF_ENGLISH) {
        system = false;
        return form - CF_ENGLISH;
    }
    system = ep.usesystemdate;
    return form;
}

// The system's patterns, loaded on first use.
const KSDatePatterns& patterns() {
    // The loaded flag is set even when no hook supplies patterns, so the load is not repeated at
    // each call.
    if (!KSdateformats.loaded) ksdatesetlocale();
    return KSdateformats;
}

// A system form asked for while useSystemDate is off loads the patterns
// (and the user's names) afresh.
void loadforsystem(uint32_t form, const KSExecContext& ep) {
    // Needs the form with its offset still on, so callers run this before or apart from splitform.
    // With useSystemDate on, the patterns already loaded are kept.
    if (form >= CF_SYSTEM && !ep.usesystemdate) ksdatesetlocale();
}

// A pattern filled by the platform formatter; empty when it does not fit.
std::string formatsystem(const char* pattern, const struct tm* t) {
    char buffer[256];
    // Without a formatter the result is empty, which ksdatematchname passes over as a name.
    // Otherwise the returned count alone sets the length, so the hook must return 0 on failure and
    // never more than the buffer holds.
    if (!KSdatehooks.formatdate) return {};
    uint32_t n = KSdatehooks.formatdate(buffer, sizeof buffer, pattern, t);
    return std::string(buffer, n);
}

// The broken-down times that give the system's names: the months of 2000,
// and seven days from a Sunday.
struct tm monthtm(int month) {
    // The weekday and day of the year stay 0 and do not fit the date, so only month directives
    // give a true result from this.
    struct tm t {};
    t.tm_mday = 1;
    t.tm_mon = month;
    t.tm_year = 100;
    t.tm_isdst = -1;
    return t;
}
// The moment is 4 January 1970, 07:00 UTC. Using gmtime_r keeps the local zone from moving it onto
// another day.
struct tm firstsunday() {
    struct tm t {};
    time_t s = FIRST_SUNDAY;
    gmtime_r(&s, &t);
    return t;
}

void settext(KSExecContext& ep, const std::string& s) { ep.value.settext(KSString(s)); }

// ---- reading ----------------------------------------------------------------

int32_t scan(KSString& s, char delimiter, bool& found) { return ksscannumber(s, delimiter, found, false, false); }

// An integer as scan reads it, and the number of digits it was written with.
int32_t scanyear(KSString& s, char delimiter, bool& found, uint32_t& digits) {
    // The digits are counted again over the characters scan passed, so a sign, a blank or the
    // delimiter adds nothing to the count.
    const char* start = s.ptr;
    int32_t v = scan(s, delimiter, found);
    digits = 0;
    if (found)
        for (const char* p = start; p < s.ptr; p++) digits += *p >= '0' && *p <= '9';
    return v;
}

// A year as read (years since 1900): one written with one or two digits is
// of this century when below the century cutoff and of the last otherwise;
// one written with more digits is the year as written.
bool setyear(struct tm& t, int64_t year, uint32_t digits, const KSExecContext& ep) {
    // With a cutoff of 35, "20" becomes 120, the year 2020, and "87" stays 87, the year 1987.
    // "1987" becomes 87 as well, while "0087" has four digits and means the year 87.
    if (digits > 2) year -= 1900;
    else if (year < ep.centurycutoff) year += 100;
    if (!fitsint(year)) return false;
    t.tm_year = int(year);
    return true;
}

// A date alone stands for 02:00 of its day, unless a time came first.
void datehour(KSDateReading& r) {
    // A date and a time may come in either order: timeread protects an hour already read, and a
    // time read later overwrites the 2.
    if (!r.timeread) r.t.tm_hour = 2;
    ksdatesetyearday(r.t);
}

bool parsetime(KSString& text, KSDateReading& r) {
    // Works on a copy and writes the reading only at the end, so a failed time changes neither the
    // text nor the fields.
    KSString s = text;
    bool found;
    int64_t hour = scan(s, ':', found);
    if (!found) return false;
    int32_t minute = scan(s, ':', found);
    if (!found) return false;
    int32_t second = scan(s, ' ', found);
    if (!found) second = 0;
    if (s.length >= 2) {
        unsigned char c = (unsigned char)kstolower((unsigned char)s.ptr[0]);
        if (c == 'a' || c == 'p') {
            if (kstolower((unsigned char)s.ptr[1]) != 'm') return false;
            // 1 pm becomes 13, 12 pm stays 12 and 12 am becomes 0. The hour is held in 64 bits so
            // that adding 12 cannot overflow. An hour such as 13 pm becomes 25 here and is refused
            // later by ksdatetmtoseconds.
            if (c == 'p' && hour != 12) hour += 12;
            if (c == 'a' && hour == 12) hour = 0;
            advance(s, 2);
        }
    }
    if (!fitsint(hour)) return false;
    r.t.tm_hour = int(hour);
    r.t.tm_min = minute;
    r.t.tm_sec = second;
    r.timeread = true;
    text = s;
    return true;
}

bool parseshortenglish(KSString& text, KSDateReading& r, const KSExecContext& ep) {
    KSString s = text;
    bool found;
    // The month comes first. Neither month nor day is checked against the calendar here;
    // ksdatetmtoseconds does that once the whole reading is complete.
    int64_t month = scan(s, '/', found);
    if (!found) return false;
    int32_t day = scan(s, '/', found);
    if (!found) return false;
    // The year is optional and read from its own copy: when there is none, the text continues
    // right after the day and the reading keeps the year it had.
    KSString y = s;
    uint32_t digits;
    int32_t year = scanyear(y, 0, found, digits);
    if (found) {
        if (!setyear(r.t, year, digits, ep)) return false;
        s = y;
    }
    if (!fitsint(month - 1)) return false;
    r.t.tm_mon = int(month - 1);
    r.t.tm_mday = day;
    datehour(r);
    text = s;
    return true;
}

bool parselongenglish(KSString& text, KSDateReading& r, const KSExecContext& ep) {
    KSString s = text;
    // The weekday is optional and is not compared with the date. Long names go first, because
    // "Sun" also matches the start of "Sunday" and would leave "day" behind; the months below
    // follow the same order.
    if (ksdatematchname(s, longweekdays, 7) < 0) ksdatematchname(s, shortweekdays, 7);
    int month = ksdatematchname(s, longmonths, 12);
    if (month < 0) month = ksdatematchname(s, shortmonths, 12);
    bool found;
    // No month name before the day means the internet order. This choice also makes a time
    // compulsory after the date.
    bool internet = month < 0;
    int32_t day = scan(s, ',', found);
    if (!found) return false;
    if (internet) {
        // The internet order: the day, then the abbreviated month.
        month = ksdatematchname(s, shortmonths, 12);
        if (month < 0) return false;
    }
    KSString y = s;
    uint32_t digits;
    int32_t year = scanyear(y, 0, found, digits);
    if (found) {
        if (!setyear(r.t, year, digits, ep)) return false;
        s = y;
    }
    r.t.tm_mon = month;
    r.t.tm_mday = day;
    datehour(r);
    if (internet) {
        // A time must follow, then the zone as a signed +hhmm.
        if (!parsetime(s, r)) return false;
        // The zone is optional; without it the reading stays in local time.
        KSString z = s;
        int32_t zone = scan(z, 0, found);
        if (found) {
            int32_t magnitude = zone < 0 ? -zone : zone;
            if (zone == INT_MIN || magnitude > ZONE_LIMIT || magnitude % 100 >= 60) return false;
            // The hours are the digits above the last two: +0530 is read as 530, so 5 * 3600 + 30
            // * 60 = 19800 seconds, and -0800 gives -28800.
            int32_t seconds = magnitude / 100 * 3600 + magnitude % 100 * 60;
            r.zoned = true;
            r.zone = zone < 0 ? -seconds : seconds;
            s = z;
        }
    }
    text = s;
    return true;
}

// Walks a system pattern and the text together until either ends.
bool parsebyformat(const std::string& pattern, KSString& text, KSDateReading& r, const KSExecContext& ep) {
    // Fields are written to the reading as they are met, even if a later directive fails;
    // ksdateparse and ksdateconvert call this through piece, which throws such a partial reading
    // away.
    KSString s = text;
    size_t pi = 0;
    bool found;
    while (pi < pattern.size() && s.length) {
        if (isspace_c((unsigned char)s.ptr[0])) {
            advance(s, 1);
            continue;
        }
        if (isspace_c((unsigned char)pattern[pi])) {
            pi++;
            continue;
        }
        if (pattern[pi] != '%') {
            // Separators are taken as they come, unread.
            pi++;
            advance(s, 1);
            continue;
        }
        pi++;
        // A "#" between the percent sign and the letter is a flag of the pattern and has no effect
        // on reading.
        if (pi < pattern.size() && pattern[pi] == '#') pi++;
        if (pi >= pattern.size()) break;
        char directive = pattern[pi++];
        // The character after the directive ends a number: in "%d.%m.%Y" the day runs up to the
        // first dot. It is 0 at the end of the pattern.
        char delimiter = pi < pattern.size() ? pattern[pi] : 0;
        // An integer up to the pattern's next character, which is consumed too.
        auto integer = [&](int32_t& v) {
            v = scan(s, delimiter, found);
            // scan has taken the delimiter from the text, so the pattern must step over it too, or
            // the separator branch would swallow a character of the next field.
            if (found && delimiter) pi++;
            return found;
        };
        int32_t v;
        switch (directive) {
        case 'A':
        case 'a': {
            char other = directive == 'A' ? 'a' : 'A';
            // The weekday is only passed over: either the long or the short name will do, and it
            // sets no field.
            if (ksdatematchsystemname(s, directive) < 0 && ksdatematchsystemname(s, other) < 0) return false;
            break;
        }
        case 'B':
        case 'b': {
            char other = directive == 'B' ? 'b' : 'B';
            int month = ksdatematchsystemname(s, directive);
            if (month < 0) month = ksdatematchsystemname(s, other);
            if (month < 0) return false;
            r.t.tm_mon = month;
            break;
        }
        case 'd':
        case 'e':
        case 'm': {
            if (!integer(v)) {
                // A slash is accepted in place of the pattern's own separator. The pattern still
                // steps over its separator, so both sides stay in line.
                v = scan(s, '/', found);
                if (!found) return false;
                if (delimiter) pi++;
            }
            if (directive == 'm') {
                // Subtracting 1 from the smallest int would overflow.
                if (v == INT_MIN) return false;
                r.t.tm_mon = v - 1;
            } else {
                r.t.tm_mday = v;
            }
            break;
        }
        case 'Y':
        case 'y': {
            uint32_t digits;
            // Calls scanyear directly and not through integer, since setyear needs the number of
            // digits to choose the century.
            v = scanyear(s, delimiter, found, digits);
            if (!found) return false;
            if (delimiter) pi++;
            if (!setyear(r.t, v, digits, ep)) return false;
            break;
        }
        case 'C': case 'H': case 'I': case 'J': case 'M': case 'S': case 'k': case 'l':
            // These numbers are read only to get past them; the value is dropped, and a number
            // that is missing does not fail the reading.
            integer(v);
            break;
        case 'p':
            // Skips the two characters of an AM or PM mark without looking at them.
            advance(s, 2);
            break;
        default:
            break;
        }
    }
    // Also reached when the text ended before the pattern did; the fields not met keep the values
    // they came with.
    datehour(r);
    text = s;
    return true;
}

bool parsedateitems(KSString& text, KSDateReading& r) {
    KSString s = text;
    bool found;
    int64_t items[7];
    // All seven items must be present, the first six ended by commas. The seventh, the weekday, is
    // read but not used, as the date settles it.
    for (int i = 0; i < 7; i++) {
        items[i] = scan(s, i < 6 ? ',' : ' ', found);
        if (!found) return false;
    }
    // Items out of their range carry into the next larger one.
    int64_t year = items[0], month = items[1] - 1, day = items[2];
    int64_t hour = items[3], minute = items[4], second = items[5];
    // Carries run from the seconds upward because each one feeds the next unit, and each must be
    // taken before its own unit is reduced. "2001,14,1,0,0,-1,1" gives second 59, minute 59, hour
    // 23, day 0, and month 14 becomes February 2002.
    minute += floordiv(second, 60);
    second -= floordiv(second, 60) * 60;
    hour += floordiv(minute, 60);
    minute -= floordiv(minute, 60) * 60;
    day += floordiv(hour, 24);
    hour -= floordiv(hour, 24) * 24;
    year += floordiv(month, 12);
    month -= floordiv(month, 12) * 12;
    int64_t y, m, d;
    // Going through a day count lets the day run over any number of months of different lengths.
    // Day 0 of February 2002 comes out as 31 January 2002.
    civilfromdays(daysfromcivil(year, month + 1, 1) + day - 1, y, m, d);
    if (!fitsint(y - 1900)) return false;
    r.t.tm_year = int(y - 1900);
    r.t.tm_mon = int(m - 1);
    r.t.tm_mday = int(d);
    r.t.tm_hour = int(hour);
    r.t.tm_min = int(minute);
    r.t.tm_sec = int(second);
    r.timeread = true;
    ksdatesetyearday(r.t);
    text = s;
    return true;
}

bool parseshort(KSString& text, KSDateReading& r, const KSExecContext& ep, bool system) {
    return system ? parsebyformat(patterns().shortform, text, r, ep) : parseshortenglish(text, r, ep);
}
bool parselong(KSString& text, KSDateReading& r, const KSExecContext& ep, bool system) {
    return system ? parsebyformat(patterns().longform, text, r, ep) : parselongenglish(text, r, ep);
}

// One reading that must consume text: on failure, or when it read nothing
// (an empty system pattern reads nothing and would never end the loop),
// the text and the reading stay as they were.
template <typename Reading>
bool piece(KSString& text, KSDateReading& r, Reading read) {
    // The parsers may write fields before they know whether they succeed, so they get copies and
    // the caller's state is replaced only at the end.
    KSString s = text;
    KSDateReading t = r;
    if (!read(s, t) || s.length == text.length) return false;
    text = s;
    r = t;
    return true;
}

// What the converter sees before it reads a piece: an integer up to "/" and
// where the scan stopped (at the character that ended it when it failed).
struct Lookahead {
    bool found;
    int32_t value;
    uint32_t position;
};
Lookahead lookahead(KSString s) {
    KSString t = s;
    bool found;
    int32_t v = scan(t, '/', found);
    // The text was passed by value, so looking ahead consumes nothing. The position counts the
    // delimiter when scan took it, and ksdateconvert checks for that.
    if (found) return {true, v, s.length - t.length};
    uint32_t p = 0;
    // After a failed scan the sign and digits are walked again by hand: "10:30" gives position 2,
    // the colon, and a text that starts with a letter gives 0.
    if (p < s.length && (s.ptr[p] == '+' || s.ptr[p] == '-')) p++;
    while (p < s.length && s.ptr[p] >= '0' && s.ptr[p] <= '9') p++;
    return {false, 0, p};
}

}  // namespace

// ---- the clock and the calendar ----------------------------------------------

double ksdatenow() { return KSOS::time(); }

bool ksdatetmtoseconds(const struct tm& t, int64_t& seconds) {
    // The month is tested first because monthlength uses it as an index.
    if (t.tm_mon < 0 || t.tm_mon > 11) return false;
    int64_t year = int64_t(t.tm_year) + 1900;
    if (t.tm_mday < 1 || t.tm_mday > monthlength(t.tm_mon, year)) return false;
    if (t.tm_hour > 23 || t.tm_min > 59) return false;
    int64_t days = daysfromcivil(year, t.tm_mon + 1, t.tm_mday);
    // The fields are counted as if they were UTC; applying a zone is left to the caller. Seconds
    // are added unchecked, so 23:59:60 equals the next midnight.
    seconds = days * SECONDS_PER_DAY + int64_t(t.tm_hour) * 3600 + int64_t(t.tm_min) * 60 + t.tm_sec;
    return true;
}

void ksdatesetyearday(struct tm& t) {
    // A month out of range leaves the old value. The result counts from 0: 1 March 2000 gives 31 +
    // 29 + 1 - 1 = 60.
    if (t.tm_mon < 0 || t.tm_mon > 11) return;
    int64_t year = int64_t(t.tm_year) + 1900;
    int yday = 0;
    for (int m = 0; m < t.tm_mon; m++) yday += monthlength(m, year);
    t.tm_yday = yday + t.tm_mday - 1;
}

bool ksdatelocaltoseconds(const struct tm& t, int64_t& moment) {
    int64_t wall;
    if (!ksdatetmtoseconds(t, wall)) return false;
    // The offsets a day before and a day after the wall time bracket any
    // change of the zone's rules around it; each gives a candidate that
    // holds when the offset in force at the candidate is its own.
    long before, after, at;
    // Take a zone going from +1 to +2 hours at 01:00 UTC. The wall time 02:30 does not exist:
    // early is 01:30 UTC, where +2 is in force, and late is 00:30 UTC, where +1 is, so neither
    // holds. Early is used and shows as 03:30.
    if (!gmtoff(wall - SECONDS_PER_DAY, before) || !gmtoff(wall + SECONDS_PER_DAY, after)) return false;
    int64_t early = wall - before, late = wall - after;
    bool earlyholds = gmtoff(early, at) && at == before;
    bool lateholds = gmtoff(late, at) && at == after;
    if (earlyholds && lateholds) moment = std::min(early, late);  // the first of a repeated hour
    else if (lateholds) moment = late;
    else moment = early;  // in a gap the earlier offset moves the time forward
    return true;
}

// ---- showing moments ----------------------------------------------------------

bool ksdateformattime(int64_t moment, uint32_t kind, KSExecContext& ep) {
    struct tm t;
    if (!localtm(moment, t)) return false;
    char buffer[64];
    // Only the long kind shows seconds; the short and the abbreviated time look the same.
    bool seconds = kind == CF_LONG;
    if (KStwelvehourtime) {
        const char* half = t.tm_hour < 12 ? "AM" : "PM";
        // Midnight and noon both give remainder 0 and are shown as 12, so 0:05 is 12:05 AM and
        // 13:05 is 1:05 PM.
        int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
        if (seconds) std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d %s", hour, t.tm_min, t.tm_sec, half);
        else std::snprintf(buffer, sizeof buffer, "%d:%02d %s", hour, t.tm_min, half);
    } else if (seconds) {
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    } else {
        std::snprintf(buffer, sizeof buffer, "%d:%02d", t.tm_hour, t.tm_min);
    }
    settext(ep, buffer);
    return true;
}

bool ksdateformatdate(int64_t moment, uint32_t kind, KSExecContext& ep, bool system) {
    struct tm t;
    if (!localtm(moment, t)) return false;
    long long year = (long long)t.tm_year + 1900;
    char buffer[128];
    switch (kind) {
    case CF_LONG:
    case CF_ABBREVIATED: {
        bool longform = kind == CF_LONG;
        if (system) {
            settext(ep, formatsystem((longform ? patterns().longform : patterns().abbreviated).c_str(), &t));
            return true;
        }
        std::snprintf(buffer, sizeof buffer, "%s, %s %d, %lld", (longform ? longweekdays : shortweekdays)[t.tm_wday],
                      (longform ? longmonths : shortmonths)[t.tm_mon], t.tm_mday, year);
        break;
    }
    case CF_INTERNET: {
        // The zone is the one in force at the moment shown.
        long offset = t.tm_gmtoff;
        // The sign is written apart, so the division works on the magnitude: an offset of -12600
        // seconds gives 3 and 1800 / 60 = 30, shown as -0330.
        long magnitude = offset < 0 ? -offset : offset;
        std::snprintf(buffer, sizeof buffer, "%s, %d %s %04lld %02d:%02d:%02d %c%02ld%02ld", shortweekdays[t.tm_wday],
                      t.tm_mday, shortmonths[t.tm_mon], year, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                      magnitude / 3600, magnitude % 3600 / 60);
        break;
    }
    default:
        if (system) {
            settext(ep, formatsystem(patterns().shortform.c_str(), &t));
            return true;
        }
        // Adding 100 before the second remainder keeps the two digits positive for years below 0:
        // 2005 gives 05 and -1 gives 99.
        std::snprintf(buffer, sizeof buffer, "%d/%d/%02lld", t.tm_mon + 1, t.tm_mday, (year % 100 + 100) % 100);
        break;
    }
    settext(ep, buffer);
    return true;
}

bool ksdateformat(KSExecContext& ep, uint32_t form, int64_t moment) {
    bool system;
    uint32_t base = splitform(form, ep, system);
    switch (base) {
    case CF_SECONDS: {
        std::string s = std::to_string(moment);
        // Stores the text and the number together; ksdatesortkey reads the number back. This form
        // needs no local time, so it cannot fail the way the others do.
        ep.value.setboth(KSString(s), double(moment));
        return true;
    }
    case CF_DATEITEMS: {
        struct tm t;
        if (!localtm(moment, t)) return false;
        char buffer[96];
        // Month and weekday count from 1 here, so Sunday is 1. The items stand in the order
        // parsedateitems reads them.
        std::snprintf(buffer, sizeof buffer, "%lld,%d,%d,%d,%d,%d,%d", (long long)t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday + 1);
        settext(ep, buffer);
        return true;
    }
    case CF_TIME + CF_SHORT:
    case CF_TIME + CF_ABBREVIATED:
    case CF_TIME + CF_LONG:
        // The formatters take the bare kind, so the base is removed. Times have no system pattern,
        // which is why the system flag is not passed on.
        return ksdateformattime(moment, base - CF_TIME, ep);
    case CF_DATE + CF_SHORT:
    case CF_DATE + CF_ABBREVIATED:
    case CF_DATE + CF_LONG:
    case CF_DATE + CF_INTERNET:
        return ksdateformatdate(moment, base - CF_DATE, ep, system);
    default:
        return false;
    }
}

void ksdatecurrentdate(uint32_t form, KSExecContext& ep) {
    // Must see the form before splitform takes the system offset away. The kind is passed on bare,
    // without the CF_DATE base that ksdateformat expects.
    loadforsystem(form, ep);
    bool system;
    uint32_t kind = splitform(form, ep, system);
    // The value is emptied when no local time can be had, so the caller never sees an older value
    // as the date.
    if (!ksdateformatdate(nowseconds(), kind, ep, system)) ep.clear();
}

void ksdatecurrenttime(uint32_t form, KSExecContext& ep) {
    bool system;
    uint32_t kind = splitform(form, ep, system);
    if (!ksdateformattime(nowseconds(), kind, ep)) ep.clear();
}

void ksdatemonthnames(uint32_t form, KSExecContext& ep) {
    loadforsystem(form, ep);
    bool system;
    uint32_t kind = splitform(form, ep, system);
    // Called for its effect, not its result: with useSystemDate on, loadforsystem did nothing, and
    // the time locale may not be set yet.
    if (system && kind != CF_SHORT) patterns();  // the user's names
    std::string out;
    for (int i = 0; i < 12; i++) {
        if (i) out += '\n';
        // The short form is the numbers 1 to 12, with or without the system flag, so it needs no
        // locale.
        if (kind == CF_SHORT) {
            out += std::to_string(i + 1);
        } else if (system) {
            struct tm t = monthtm(i);
            out += formatsystem(kind == CF_ABBREVIATED ? "%b" : "%B", &t);
        } else {
            out += (kind == CF_ABBREVIATED ? shortmonths : longmonths)[i];
        }
    }
    settext(ep, out);
}

void ksdateweekdaynames(uint32_t form, KSExecContext& ep) {
    loadforsystem(form, ep);
    bool system;
    uint32_t kind = splitform(form, ep, system);
    if (system && kind != CF_SHORT) patterns();
    std::string out;
    struct tm t = firstsunday();
    for (int i = 0; i < 7; i++) {
        if (i) out += '\n';
        if (kind == CF_SHORT) {
            out += std::to_string(i + 1);
        } else if (system) {
            out += formatsystem(kind == CF_ABBREVIATED ? "%a" : "%A", &t);
            // The fields are stepped by hand. Starting from 4 January, seven days stay within the
            // month, so no carry is needed.
            t.tm_wday++;
            t.tm_mday++;
            t.tm_yday++;
        } else {
            out += (kind == CF_ABBREVIATED ? shortweekdays : longweekdays)[i];
        }
    }
    settext(ep, out);
}

void ksdatesystemformat(uint32_t form, KSExecContext& ep) {
    // Unlike loadforsystem, this reloads for any form while useSystemDate is off. The system flag
    // from splitform is not used, since the answer is a system pattern either way.
    if (!ep.usesystemdate) ksdatesetlocale();
    bool system;
    uint32_t kind = splitform(form, ep, system);
    const KSDatePatterns& p = patterns();
    settext(ep, kind == CF_SHORT ? p.shortform : kind == CF_ABBREVIATED ? p.abbreviated : p.longform);
}

void ksdatesetlocale() {
    // Only the time category: numbers are read and written the same way
    // whatever the user's locale.
    std::setlocale(LC_TIME, "");
    // Without this hook the patterns stay as they are, empty at first. An empty pattern reads no
    // text, and piece turns that into a failure.
    if (KSdatehooks.systemformat) {
        KSdateformats.shortform = KSdatehooks.systemformat(CF_SHORT);
        KSdateformats.abbreviated = KSdatehooks.systemformat(CF_ABBREVIATED);
        KSdateformats.longform = KSdatehooks.systemformat(CF_LONG);
    }
    KSdateformats.loaded = true;
}

// ---- reading texts ---------------------------------------------------------------

int ksdatematchname(KSString& text, const char* const* names, int count) {
    while (text.length && (isspace_c((unsigned char)text.ptr[0]) || text.ptr[0] == ',')) advance(text, 1);
    // The first name that matches the start of the text wins, even inside a longer word, so the
    // order of the lists matters. On failure the blanks and commas skipped above stay skipped, and
    // the next list starts from there.
    for (int i = 0; i < count; i++) {
        uint32_t n = uint32_t(std::strlen(names[i]));
        // An empty name, as the system may give, would match any text. The length test comes
        // before the comparison so that it never reads past the end.
        if (n && n <= text.length && kscomparetextnocase(text.ptr, names[i], n) == 0) {
            advance(text, n);
            return i;
        }
    }
    return -1;
}

int ksdatematchsystemname(KSString& text, char directive) {
    bool weekdays = directive == 'A' || directive == 'a';
    const char pattern[3] = {'%', directive, 0};
    // Built anew at each call, so the names follow the current locale. This array owns the strings
    // that pointers refers to and must outlive the match.
    std::string names[12];
    const char* pointers[12];
    int count = weekdays ? 7 : 12;
    struct tm t = firstsunday();
    for (int i = 0; i < count; i++) {
        if (weekdays) {
            names[i] = formatsystem(pattern, &t);
            t.tm_wday++;
            t.tm_mday++;
            t.tm_yday++;
        } else {
            struct tm m = monthtm(i);
            names[i] = formatsystem(pattern, &m);
        }
        pointers[i] = names[i].c_str();
    }
    return ksdatematchname(text, pointers, count);
}

// On failure both the text and the reading are unchanged, so the caller can try another form.
// Internet dates share the long parser, which tells the order of day and month by itself.
bool ksdateparse(KSExecContext& ep, uint32_t form, KSString& text, KSDateReading& r) {
    bool system;
    uint32_t base = splitform(form, ep, system);
    switch (base) {
    case CF_DATEITEMS:
        return piece(text, r, [&](KSString& s, KSDateReading& t) { return parsedateitems(s, t); });
    case CF_TIME + CF_SHORT:
    case CF_TIME + CF_ABBREVIATED:
    case CF_TIME + CF_LONG:
        return piece(text, r, [&](KSString& s, KSDateReading& t) { return parsetime(s, t); });
    case CF_DATE + CF_SHORT:
        return piece(text, r, [&](KSString& s, KSDateReading& t) { return parseshort(s, t, ep, system); });
    case CF_DATE + CF_ABBREVIATED:
    case CF_DATE + CF_LONG:
    case CF_DATE + CF_INTERNET:
        return piece(text, r, [&](KSString& s, KSDateReading& t) { return parselong(s, t, ep, system); });
    default:
        return false;
    }
}

bool ksdateconvert(KSExecContext& ep, uint32_t from1, uint32_t from2, uint32_t to1, uint32_t to2) {
    if (ep.value.isarray()) return false;
    // All reading is done on this copy; ep.value is assigned only at the very end, so a failed
    // conversion leaves it as it was.
    KSExecContext c(ep);
    int64_t now = nowseconds();

    int64_t moment = 0;
    bool havemoment = false;
    // A value of 0 takes the text path and is picked up there as a whole number standing alone.
    if (c.str2num() && c.value.number() != 0) {
        // A number is seconds, rounded half up in either direction.
        double n = c.value.number();
        if (!std::isfinite(n) || std::fabs(n) >= MOMENT_LIMIT) return false;
        // 2.5 becomes 3 and -2.5 becomes -2.
        moment = int64_t(std::floor(n + 0.5));
        havemoment = true;
    } else {
        KSString s = c.gettext();
        if (s.empty()) return false;

        // The fields the text does not give are today's, at midnight.
        KSDateReading r;
        // Gives the fallback fields: "3/15" gets the current year, and a time alone falls on
        // today.
        if (!localtm(now, r.t)) return false;
        r.t.tm_hour = r.t.tm_min = r.t.tm_sec = 0;
        r.t.tm_isdst = -1;

        bool anything = false;
        if (from1 != CF_NONE && ksdateparse(c, from1, s, r)) {
            anything = true;
            // The second form is tried only after the first succeeded, and its failure is no
            // error: the loop below goes on with whatever text is left.
            if (from2 != CF_NONE) ksdateparse(c, from2, s, r);
        }

        bool recognised = false;
        for (;;) {
            skipblanks(s);
            if (s.empty()) break;
            // The system's patterns go first, so a text that fits both is read in the user's order
            // and not as month, day, year.
            if (c.usesystemdate) {
                if (piece(s, r, [&](KSString& t, KSDateReading& d) { return parseshort(t, d, c, true); }) ||
                    piece(s, r, [&](KSString& t, KSDateReading& d) { return parselong(t, d, c, true); })) {
                    recognised = true;
                    continue;
                }
            }
            auto shortdate = [&](KSString& t, KSDateReading& d) { return parseshortenglish(t, d, c); };
            auto longdate = [&](KSString& t, KSDateReading& d) { return parselongenglish(t, d, c); };
            auto time = [&](KSString& t, KSDateReading& d) { return parsetime(t, d); };
            Lookahead la = lookahead(s);
            // 0 stands for the end of the text, so the tests below need no bounds check of their
            // own.
            char next = la.position < s.length ? s.ptr[la.position] : 0;
            bool read;
            // Found alone is not enough, as a number may also end without a slash; the character
            // just passed must be the slash, as in "3/15/2001".
            if (la.found && la.position > 0 && s.ptr[la.position - 1] == '/') {
                read = piece(s, r, shortdate);
            } else if (!la.found && la.position == 0) {
                // Position 0 means no sign and no digit, so the text must start with the name of a
                // weekday or a month.
                read = piece(s, r, longdate);
            } else if (next == '-') {
                read = piece(s, r, shortdate);
            } else if (next == ':') {
                read = piece(s, r, time);
            } else if (next == ',') {
                // dateItems are the whole of the text.
                if (!piece(s, r, [&](KSString& t, KSDateReading& d) { return parsedateitems(t, d); }))
                    return false;
                recognised = true;
                break;
            } else if (la.found && isletter_c((unsigned char)next)) {
                // A day before its month's name: the internet order.
                read = piece(s, r, longdate);
            } else if (la.found && la.position == s.length && !recognised && !anything) {
                // A whole number alone is seconds (this is how 0 is read).
                moment = la.value;
                havemoment = true;
                break;
            } else {
                read = false;
            }
            // Words after what was recognised are ignored.
            if (!read) {
                // The flag is set in this loop only, so text left over after from1 and from2 must
                // itself begin with something readable.
                if (!recognised) return false;
                break;
            }
            recognised = true;
        }
        if (!havemoment) {
            if (!recognised && !anything) return false;
            // The wall time is counted as UTC and the zone, positive to the east, is taken off:
            // 12:00 with +0100 is 11:00 UTC. The local zone plays no part.
            if (r.zoned) {
                int64_t wall;
                if (!ksdatetmtoseconds(r.t, wall)) return false;
                moment = wall - r.zone;
            } else if (!ksdatelocaltoseconds(r.t, moment)) {
                return false;
            }
        }
    }

    // Each output form gets its own copy, because formatting overwrites the value of the context
    // it is given.
    KSExecContext out(ep);
    if (!ksdateformat(out, to1, moment)) return false;
    if (to2 != CF_NONE) {
        KSExecContext second(ep);
        // A second form that fails is dropped, and the first result stands alone.
        if (ksdateformat(second, to2, moment)) {
            KSString a = out.gettext();
            KSString b = second.gettext();
            std::string joined;
            joined.reserve(size_t(a.length) + 1 + b.length);
            // a and b are pointers with lengths, so the joined text is completed before the value
            // of out is replaced.
            joined.append(a.ptr, a.length).append(1, ' ').append(b.ptr, b.length);
            out.value.settext(KSString(joined));
        }
    }
    ep.value = std::move(out.value);
    return true;
}

// ---- the converter's other callers ----------------------------------------------

bool ksisdate(KSExecContext& ep, KSString text) {
    // Works on a copy, so asking leaves the caller's value alone. A finite number within the limit
    // counts as a date too, as it is read as seconds.
    KSExecContext c(ep);
    c.value.settext(text);
    return ksdateconvert(c, CF_NONE, CF_NONE, CF_SECONDS, CF_NONE);
}

// On failure seconds is left untouched, so the caller must look at the result before using it.
bool ksdatesortkey(const KSExecContext& ep, const KSValue& value, double& seconds) {
    KSExecContext c(ep);
    c.value = value;
    if (!ksdateconvert(c, CF_NONE, CF_NONE, CF_SECONDS, CF_NONE)) return false;
    seconds = c.value.number();
    return true;
}
