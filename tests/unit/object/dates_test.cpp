// The calendar under the date routines: broken-down times to 64-bit
// seconds, and local wall times to moments across the changes of a zone's
// rules (expected values from the C library's mktime under the same rule).
#include "object/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "script/execcontext.h"

namespace {

struct tm at(long long year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = int(year - 1900);
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(Dates, BrokenDownTimesAsUTCSeconds) {
    const struct {
        struct tm t;
        int64_t seconds;
    } cases[] = {
        {at(1970, 1, 1, 0, 0, 0), 0},
        {at(2004, 12, 25, 10, 30, 0), 1103970600},
        {at(2004, 2, 29, 0, 0, 0), 1078012800},
        // Beyond 32 bits either way.
        {at(2038, 1, 19, 3, 14, 8), 2147483648LL},
        {at(2099, 12, 31, 0, 0, 0), 4102358400LL},
        {at(1899, 12, 31, 0, 0, 0), -2209075200LL},
        {at(1, 1, 1, 0, 0, 0), -62135596800LL},
        // Seconds are not checked: they carry.
        {at(2000, 1, 1, 23, 59, 75), 946771215},
    };
    for (const auto& c : cases) {
        int64_t s = 0;
        EXPECT_TRUE(ksdatetmtoseconds(c.t, s)) << c.seconds;
        EXPECT_EQ(s, c.seconds);
    }
    const struct tm invalid[] = {
        at(2003, 2, 29, 0, 0, 0), at(2004, 4, 31, 0, 0, 0), at(2004, 13, 1, 0, 0, 0), at(2004, 0, 1, 0, 0, 0),
        at(2004, 1, 0, 0, 0, 0),  at(2004, 1, 1, 24, 0, 0), at(2004, 1, 1, 0, 60, 0), at(1900, 2, 29, 0, 0, 0),
    };
    for (const struct tm& t : invalid) {
        int64_t s = 0;
        EXPECT_FALSE(ksdatetmtoseconds(t, s)) << t.tm_year << "-" << t.tm_mon << "-" << t.tm_mday;
    }
}

TEST(Dates, DayOfTheYear) {
    struct tm t = at(2004, 3, 1, 0, 0, 0);
    ksdatesetyearday(t);
    EXPECT_EQ(t.tm_yday, 60);
    t = at(2003, 12, 31, 0, 0, 0);
    ksdatesetyearday(t);
    EXPECT_EQ(t.tm_yday, 364);
}

// A zone with summer time for the length of a test.
class LocalDates : public ::testing::Test {
protected:
    LocalDates() {
        const char* tz = std::getenv("TZ");
        hadtz = tz != nullptr;
        if (tz) saved = tz;
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
    }
    ~LocalDates() override {
        if (hadtz) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    bool hadtz = false;
    std::string saved;
};

TEST_F(LocalDates, WallTimesTakeTheOffsetOfTheirOwnDate) {
    const struct {
        struct tm t;
        int64_t moment;
    } cases[] = {
        {at(2004, 12, 25, 10, 30, 0), 1103988600},
        {at(2004, 7, 4, 10, 30, 0), 1088951400},
        {at(2100, 7, 4, 10, 30, 0), 4118394600LL},
        {at(1899, 12, 31, 19, 0, 0), -2208988800LL},
        // Just before the change to summer time, in its gap (moved forward
        // by the hour), and just after.
        {at(2004, 3, 14, 1, 59, 0), 1079247540},
        {at(2004, 3, 14, 2, 30, 0), 1079249400},
        {at(2004, 3, 14, 3, 0, 0), 1079247600},
        // The hour that comes twice when summer time ends: the first one.
        {at(2004, 11, 7, 1, 30, 0), 1099805400},
        {at(2004, 11, 7, 2, 30, 0), 1099812600},
    };
    for (const auto& c : cases) {
        int64_t m = 0;
        EXPECT_TRUE(ksdatelocaltoseconds(c.t, m)) << c.moment;
        EXPECT_EQ(m, c.moment);
    }
    int64_t m = 0;
    EXPECT_FALSE(ksdatelocaltoseconds(at(2004, 2, 30, 0, 0, 0), m));
    EXPECT_FALSE(ksdatelocaltoseconds(at(2000000000, 1, 1, 0, 0, 0), m));
}

// A system pattern that reads nothing is no reading: the English readings
// take the text instead of the converter waiting forever for progress.
TEST_F(LocalDates, EmptySystemPatternsReadNothing) {
    KSDatePatterns saved = KSdateformats;
    KSdateformats = {"", "", "", true};
    KSExecContext ep;
    ep.usesystemdate = true;
    ep.value.settext(KSString("12/25/2004 10:30"));
    EXPECT_TRUE(ksdateconvert(ep, CF_NONE, CF_NONE, CF_SECONDS, CF_NONE));
    EXPECT_EQ(ep.getstring(), "1103988600");
    KSdateformats = saved;
}

TEST(Dates, NamesMatchAtTheStartInAnyCase) {
    const char* const names[] = {"January", "Jan"};
    const struct {
        const char* text;
        int index;
        const char* rest;
    } cases[] = {
        {"january 5", 0, " 5"},
        {" ,, JAN 5", 1, " 5"},
        {"Ja 5", -1, "Ja 5"},
        {", x", -1, "x"},  // blanks and commas go even without a name
        {"", -1, ""},
    };
    for (const auto& c : cases) {
        KSString s(c.text);
        EXPECT_EQ(ksdatematchname(s, names, 2), c.index) << c.text;
        EXPECT_EQ(s.str(), c.rest) << c.text;
    }
}

}  // namespace
