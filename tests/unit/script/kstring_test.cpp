#include <gtest/gtest.h>

#include <string>

#include "script/kstring.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Texts that agree in long runs and differ (or differ only in case) at one
// place: before, at and after the edges of the words the comparison passes
// over at once, and in the short tail.
TEST(KStringTest, CompareNoCaseFindsTheFirstDifferenceAnywhere) {
    struct Case {
        char a, b;
        int expect;  // sign of the comparison
    };
    const Case cases[] = {
        {'a', 'A', 0},  {'Q', 'q', 0},  {'a', 'b', -1}, {'B', 'a', 1},
        {'z', 'Z', 0},  {'[', 'a', -1}, {'@', 'a', -1}, {'~', 'a', 1},
    };
    for (uint32_t n : {1u, 7u, 8u, 9u, 16u, 23u, 64u}) {
        for (uint32_t at = 0; at < n; at++) {
            for (const Case& c : cases) {
                std::string a(n, 'x'), b(n, 'X');
                a[at] = c.a;
                b[at] = c.b;
                // A later difference, the other way, must not decide once
                // an earlier one has.
                if (c.expect && at + 1 < n) a[at + 1] = c.expect < 0 ? 'z' : 'a';
                int want = c.expect;
                EXPECT_EQ(sign(kscomparenocase(a.data(), b.data(), n)), want)
                    << "length " << n << ", at " << at << ": " << c.a << " vs " << c.b;
                EXPECT_EQ(sign(kscomparenocase(b.data(), a.data(), n)), -want);
            }
        }
    }
}

TEST(KStringTest, CompareNoCaseStopsAtTheLengthGiven) {
    const char a[] = "same text here, then A";
    const char b[] = "SAME TEXT HERE, THEN b";
    EXPECT_EQ(kscomparenocase(a, b, 21), 0);
    EXPECT_LT(kscomparenocase(a, b, 22), 0);
    EXPECT_EQ(kscomparenocase(a, b, 0), 0);
}

}  // namespace
