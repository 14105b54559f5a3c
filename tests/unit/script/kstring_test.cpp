#include <gtest/gtest.h>

#include <string>

#include "script/kstring.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Texts that agree in long runs and differ (or differ only in case) at one
// place: before, at and after the edges of the words the comparison passes
// over at once, and in the short tail. Names fold the ASCII letters only
// (kscomparenocase), text the case pairs of the whole set too
// (kscomparetextnocase).
TEST(KStringTest, CompareNoCaseFindsTheFirstDifferenceAnywhere) {
    struct Case {
        char a, b;
        int names, text;  // sign of each comparison
    };
    const Case cases[] = {
        {'a', 'A', 0, 0},   {'Q', 'q', 0, 0},   {'a', 'b', -1, -1}, {'B', 'a', 1, 1},
        {'z', 'Z', 0, 0},   {'[', 'a', -1, -1}, {'@', 'a', -1, -1}, {'~', 'a', 1, 1},
        {'\x83', '\x8e', -1, 0},  // E acute, capital and small
        {'\xd9', '\xd8', 1, 0},   // Y diaeresis
        {'\xce', '\xcf', -1, 0},  // OE
        {'\xf5', 'I', 1, 1},       // the dotless i is not the small I
        {'\x8e', 'F', 1, 1},       // an accented letter after every ASCII one
    };
    for (bool text : {false, true}) {
        auto compare = text ? kscomparetextnocase : kscomparenocase;
        for (uint32_t n : {1u, 7u, 8u, 9u, 16u, 23u, 64u}) {
            for (uint32_t at = 0; at < n; at++) {
                for (const Case& c : cases) {
                    std::string a(n, 'x'), b(n, 'X');
                    a[at] = c.a;
                    b[at] = c.b;
                    int want = text ? c.text : c.names;
                    // A later difference, the other way, must not decide
                    // once an earlier one has.
                    if (want && at + 1 < n) a[at + 1] = want < 0 ? 'z' : 'a';
                    EXPECT_EQ(sign(compare(a.data(), b.data(), n)), want)
                        << (text ? "text" : "names") << ", length " << n << ", at " << at << ": "
                        << c.a << " vs " << c.b;
                    EXPECT_EQ(sign(compare(b.data(), a.data(), n)), -want);
                }
            }
        }
    }
}

// What the searches without case rely on: the characters with the same
// small letter as c are c and KSothercase[c], never a third.
TEST(KStringTest, EachCharacterHasAtMostOneOtherCase) {
    for (int c = 0; c < 256; c++)
        for (int x = 0; x < 256; x++) {
            bool same = kslowerchar(uint8_t(x)) == kslowerchar(uint8_t(c));
            EXPECT_EQ(same, x == c || x == KSothercase[c]) << c << " and " << x;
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
