// The platform's date formatter: every directive, the room it needs, the
// default time, and the abbreviation of long patterns.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace {

// The C locale's names for the time category while a test runs.
class DateFormat : public ::testing::Test {
protected:
    // Passing nullptr only queries the locale. The name is copied into saved before the body runs
    // because the next setlocale call may overwrite the string it returned.
    DateFormat() : saved(std::setlocale(LC_TIME, nullptr)) { std::setlocale(LC_TIME, "C"); }
    ~DateFormat() override { std::setlocale(LC_TIME, saved.c_str()); }

    // Takes the calendar year and a month counted from 1. The weekday and day of the year stay 0,
    // and out-of-range values pass through unchanged.
    static struct tm at(int year, int month, int day, int hour, int minute, int second) {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return t;
    }
    // The size is what the formatter is told, not what is allocated, so it must not exceed 256.
    // The length check also needs a terminated buffer when the result is 0.
    static std::string format(const char* pattern, const struct tm* t, uint32_t size = 256) {
        char buffer[256];
        uint32_t n = KSPlatform::formatdate(buffer, size, pattern, t);
        EXPECT_EQ(n, std::strlen(buffer)) << pattern;
        return std::string(buffer, n);
    }

    std::string saved;
};

TEST_F(DateFormat, EveryDirective) {
    // Sunday 1 January 2006, and a Friday afternoon.
    struct tm sunday = at(2006, 1, 1, 0, 7, 3);
    // The expected "Friday" and day 366 can't come from the struct, whose tm_wday and tm_yday are
    // 0; they have to be worked out from the date.
    struct tm friday = at(2004, 12, 31, 14, 5, 9);
    const struct {
        const char* pattern;
        const struct tm* t;
        const char* want;
    } cases[] = {
        {"%A %a %B %b %h", &friday, "Friday Fri December Dec Dec"},
        {"%d|%e|%m|%y|%Y|%j", &sunday, "01| 1|01|06|2006|001"},
        {"%j %U %W %w", &sunday, "001 01 00 0"},
        {"%j %U %W %w", &friday, "366 52 52 5"},
        {"%H %I %M %S %p", &friday, "14 02 05 09 PM"},
        {"%H %I %p", &sunday, "00 12 AM"},
        {"%c", &friday, "Friday, 31 December, 2004  02:05:09 PM"},
        {"%x / %X", &friday, "31 December, 2004 / 14:05:09"},
        {"a%nb%tc%Z%%d", &friday, "a\nb\tc%d"},
        // Unknown conversions keep their "%"; so does a "%" that ends the pattern.
        {"%q %-d", &friday, "%q %-d"},
        {"%Y%", &friday, "2004%"},
        {"%", &friday, "%"},
        // Fields out of their ranges are carried by the calendar alone.
        {"%Y-%m-%d %H:%M %A", nullptr, "1900-01-01 00:00 Monday"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.pattern, c.t), c.want) << c.pattern;

    // Month 13 of 2004 is January 2005, day 0 steps back to 31 December 2004, and hour 25 carries
    // to 01:00 on 1 January 2005.
    struct tm overflow = at(2004, 13, 0, 25, 0, 0);
    EXPECT_EQ(format("%Y-%m-%d %H %A %j", &overflow), "2005-01-01 01 Saturday 001");
    struct tm years[] = {at(1899, 12, 31, 0, 0, 0), at(12345, 6, 7, 0, 0, 0)};
    EXPECT_EQ(format("%Y %y", &years[0]), "1899 99");
    EXPECT_EQ(format("%Y %y", &years[1]), "12345 45");
}

TEST_F(DateFormat, TheResultMustFitTheBuffer) {
    struct tm t = at(2004, 12, 25, 10, 30, 0);
    // Four digits and the terminator need 5 bytes; with 4 the result is empty, not cut short.
    EXPECT_EQ(format("%Y", &t, 5), "2004");
    EXPECT_EQ(format("%Y", &t, 4), "");
    EXPECT_EQ(format("x", &t, 1), "");
    char one = 'z';
    // Called directly because size 0 must leave the buffer untouched, and format() would then read
    // an unset one.
    EXPECT_EQ(KSPlatform::formatdate(&one, 0, "x", &t), 0u);
    EXPECT_EQ(one, 'z');
    EXPECT_EQ(format("", &t), "");
}

TEST_F(DateFormat, AbbreviatedPatternsUseTheShortNames) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"%A, %B %d, %Y", "%a, %b %d, %Y"},
        {"%#A %#B", "%#a %#b"},
        {"%%A %a %b", "%%A %a %b"},
        {"%", "%"},
    };
    for (const auto& c : cases) {
        // The pattern is rewritten in place, so each case works on its own copy.
        std::string s = c.in;
        KSPlatform::abbreviatedateformat(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

}  // namespace
