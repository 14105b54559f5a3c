/*
 * Checks 16-bit rectangle arithmetic, grid snapping and the text and geometry of point lists,
 * mostly through tables of input and wanted result walked by a loop. Rectangles are built and
 * printed by two small helpers, so a mismatch shows as readable numbers. Point lists carry more
 * than one figure by means of a separator point, which the parsing, printing, moving and hit tests
 * all have to respect. Snapping reads global grid settings, so that test sets them before its
 * calls and puts fixed values back at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/execcontext.h"
#include "script/numbers.h"
#include "script/rectangles.h"

namespace {

// Takes plain ints so that the tables need no casts. Position is narrowed to signed and size to
// unsigned 16 bits, which is why a width of 65535 can be written here while x ends at 32767.
KSRectangle R(int x, int y, int w, int h) {
    KSRectangle r;
    kssetrect(r, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h));
    return r;
}

std::string show(KSRectangle r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

using Points = std::vector<KSPoint>;

// Corners given to ksmakerect are inclusive: 2 to 5 is 4 wide, and -32768 to 32767 would be 65536,
// so it stops at 65535. Centering rounds down: (10 - 13) / 2 gives -2. Clipping keeps an empty
// rectangle at the edge it missed instead of zeroing it. A negative scale divides and drops the
// fraction, so -3 by -2 gives -1; INT32_MIN is there because its negation does not fit 32 bits.
TEST(Rectangles, Functions) {
    struct Case {
        const char* what;
        // Computed while the table is built, so all the calls have run before the first
        // comparison.
        KSRectangle got;
        KSRectangle want;
    } cases[] = {
        {"make", ksmakerect(5, 5, 2, 9), R(2, 5, 4, 5)},
        {"make, one point", ksmakerect(3, 3, 3, 3), R(3, 3, 1, 1)},
        {"make, too wide", ksmakerect(-32768, 0, 32767, 0), R(-32768, 0, 65535, 1)},
        {"center", kscenterrect(R(0, 0, 10, 10), R(50, 50, 4, 4)), R(3, 3, 4, 4)},
        {"center, larger", kscenterrect(R(0, 0, 10, 10), R(0, 0, 11, 13)), R(-1, -2, 11, 13)},
        {"clamp", ksclamprect(R(15, 15, 10, 10), 0, 0, 20, 20), R(10, 10, 10, 10)},
        {"clamp, larger than bounds", ksclamprect(R(5, -9, 30, 10), 0, 0, 20, 20), R(0, 0, 30, 10)},
        {"clip, wholly left", kscliprect(R(0, 0, 5, 5), 10, 0, 20, 20), R(10, 0, 0, 5)},
        {"clip, wholly right", kscliprect(R(50, 0, 5, 5), 0, 0, 20, 20), R(50, 0, 0, 5)},
        {"clip, both sides", kscliprect(R(5, 5, 10, 10), 8, 0, 4, 100), R(8, 5, 4, 10)},
        {"clip, below", kscliprect(R(0, 15, 5, 10), 0, 0, 20, 20), R(0, 15, 5, 5)},
        {"intersect", ksintersectrect(R(0, 0, 10, 10), R(5, 5, 10, 10)), R(5, 5, 5, 5)},
        {"intersect, touching", ksintersectrect(R(0, 0, 10, 10), R(10, 0, 5, 5)), R(10, 0, 0, 5)},
        {"intersect, empty a", ksintersectrect(R(1, 2, 0, 5), R(0, 0, 9, 9)), R(1, 2, 0, 5)},
        {"intersect, empty b", ksintersectrect(R(0, 0, 9, 9), R(1, 2, 3, 0)), R(1, 2, 3, 0)},
        {"union", ksunionrect(R(0, 0, 10, 10), R(5, 5, 10, 10)), R(0, 0, 15, 15)},
        {"union, empty a", ksunionrect(R(0, 0, 0, 0), R(5, 5, 10, 10)), R(5, 5, 10, 10)},
        {"union, empty b", ksunionrect(R(5, 5, 10, 10), R(0, 0, 3, 0)), R(5, 5, 10, 10)},
        {"reduce", ksreducerect(R(0, 0, 4, 10), 3), R(3, 3, 0, 4)},
        {"reduce, negative", ksreducerect(R(10, 10, 4, 4), -2), R(8, 8, 8, 8)},
        {"reduce, outgrows", ksreducerect(R(0, 0, 65000, 1), -1000), R(-1000, -1000, 65535, 2001)},
        {"scale up", ksscalerect(R(1, 2, 3, 4), 2), R(2, 4, 6, 8)},
        {"scale down", ksscalerect(R(-3, 2, 3, 5), -2), R(-1, 1, 1, 2)},
        {"scale, stays 16 bits", ksscalerect(R(20000, 0, 40000, 1), 2), R(32767, 0, 65535, 2)},
        {"scale, most negative", ksscalerect(R(100, 0, 1, 1), INT32_MIN), R(0, 0, 0, 0)},
        {"to window", kstowindowrect(100, 50, 20, R(1, 2, 3, 4)), R(101, 32, 3, 4)},
    };
    for (const Case& c : cases) EXPECT_EQ(show(c.got), show(c.want)) << c.what;
}

// Right and bottom edges are exclusive: with x 0 and width 10, 9 is inside and 10 is not. A
// rectangle may fill its container exactly, but 2 + 9 = 11 reaches past 10.
TEST(Rectangles, Tests) {
    KSRectangle r = R(0, 0, 10, 10);
    EXPECT_TRUE(kspointinrect(r, 0, 0));
    EXPECT_TRUE(kspointinrect(r, 9, 9));
    EXPECT_FALSE(kspointinrect(r, 10, 5));
    EXPECT_FALSE(kspointinrect(r, 5, -1));
    EXPECT_TRUE(ksrectinrect(R(0, 0, 10, 10), r));
    EXPECT_TRUE(ksrectinrect(R(2, 2, 3, 3), r));
    EXPECT_FALSE(ksrectinrect(R(2, 2, 9, 3), r));
    // Right and bottom are computed wide: this one reaches past 32767.
    EXPECT_TRUE(kspointinrect(R(32000, 0, 2000, 1), 33000, 0));
}

// The wanted values fit adding half a step and dividing with truncation toward zero: for size 4, 6
// gives 8 / 4 * 4 = 8, while -5 gives -3 / 4 * 4 = 0. A result of 32768 is held at 32767. With the
// grid off or a size of 0 the value stays as it is.
TEST(Rectangles, SnapToGrid) {
    struct Case {
        uint8_t grid;
        uint16_t size;
        int16_t in, want;
    } cases[] = {
        {1, 4, 5, 4},  {1, 4, 6, 8},  {1, 4, -5, 0}, {1, 4, -7, -4}, {0, 4, 5, 5},
        {1, 0, 5, 5},  {1, 4, 32767, 32767},           {1, 10, 14, 10},
    };
    for (const Case& c : cases) {
        KSgrid = c.grid;
        KSgridsize = c.size;
        int16_t v = c.in;
        // Changes v in place, so each row works on its own copy of the input.
        kssnaptogrid(v);
        EXPECT_EQ(v, c.want) << int(c.grid) << " " << c.size << " " << c.in;
    }
    // The settings are global; without this, later tests in the same process would see the last
    // row's size of 10.
    KSgrid = 1;
    KSgridsize = 4;
}

// Exactly four numbers make a rectangle and exactly two a point. Blanks around numbers are allowed
// and a fraction is dropped, so 1.5 reads as 1.
TEST(RectangleText, RectsAndPoints) {
    int32_t l, t, r, b;
    EXPECT_TRUE(ksstringtorect(KSString("10,20,110,120"), l, t, r, b));
    EXPECT_EQ(l, 10);
    EXPECT_EQ(t, 20);
    EXPECT_EQ(r, 110);
    EXPECT_EQ(b, 120);
    EXPECT_TRUE(ksstringtorect(KSString(" 1.5, -2 ,3,4"), l, t, r, b));
    EXPECT_EQ(l, 1);
    EXPECT_EQ(t, -2);
    for (const char* bad : {"10,20,110", "10,20,110,120,5", "10,x,110,120", ""})
        EXPECT_FALSE(ksstringtorect(KSString(bad), l, t, r, b)) << bad;
    int32_t x, y;
    EXPECT_TRUE(ksstringtopoint(KSString("3,4"), x, y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    // A trailing comma does not count as a second number.
    for (const char* bad : {"3", "3,4,5", "3,"}) EXPECT_FALSE(ksstringtopoint(KSString(bad), x, y)) << bad;
}

// A blank or unreadable line leaves one separator in the list and makes the result false, yet
// reading goes on with the next line. A final line feed adds nothing, and a comma can also divide
// one point from the next.
TEST(RectangleText, PointLists) {
    const KSPoint sep = KSseparatorpoint;
    struct Case {
        const char* text;
        Points want;
        bool ok;
    } cases[] = {
        {"1,2\n3,4", {{1, 2}, {3, 4}}, true},
        {"1,2\n3,4\n\n5,6", {{1, 2}, {3, 4}, sep, {5, 6}}, false},
        {"1,2\n-3,+4\n", {{1, 2}, {-3, 4}}, true},
        {"1,2,3,4", {{1, 2}, {3, 4}}, true},
        {"", {}, true},
        {"abc", {sep}, false},
        {"1,x\n5,6", {sep, {5, 6}}, false},
        {"-32768,0", {{-32767, 0}}, true},  // a read point never becomes a separator
    };
    for (const Case& c : cases) {
        Points got(5, KSPoint{9, 9});  // whatever was there goes
        EXPECT_EQ(ksparsepoints(got, KSString(c.text)), c.ok) << c.text;
        EXPECT_EQ(got, c.want) << c.text;
    }
    // Digits that read as no number never stop the reading.
    Points got;
    // The number is too large for 32 bits. Only failure and a list that is not empty are asked
    // for, not which points come out.
    EXPECT_FALSE(ksparsepoints(got, KSString("99999999999,1")));
    EXPECT_FALSE(got.empty());
}

// A separator is written as an empty line and no line feed follows the last point. Reading that
// text back returns false because of the separator, although the points are the same.
TEST(RectangleText, PointsToText) {
    Points pts = {{1, 2}, KSseparatorpoint, {-3, 4}};
    KSExecContext ep;
    kspointstotext(pts, ep);
    EXPECT_EQ(ep.gettext().str(), "1,2\n\n-3,4");
    Points back;
    EXPECT_FALSE(ksparsepoints(back, ep.gettext()));
    EXPECT_EQ(back, pts);
    // The context still holds the earlier text, so an empty list has to overwrite it.
    kspointstotext({}, ep);
    EXPECT_EQ(ep.gettext().str(), "");
}

// Sums are limited, not wrapped: 1 - 40000 stops at -32767 in x, and -32760 - 10 stops at -32768
// in y. The separator does not move.
TEST(Points, Offset) {
    Points pts = {{1, 2}, KSseparatorpoint, {32760, -32760}};
    ksoffsetpoints(pts, -40000, -10);
    EXPECT_EQ(pts, (Points{{-32767, -8}, KSseparatorpoint, {-7240, -32768}}));
}

// The figures repeat their first point to close themselves. The huge square has sides of 65534,
// whose products exceed 32 bits, and the double one shows that the gap between two figures is
// outside both.
TEST(Points, InPolygon) {
    Points square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    Points triangle = {{0, 0}, {10, 10}, {0, 10}, {0, 0}};
    Points huge = {{-32767, -32767}, {32767, -32767}, {32767, 32767}, {-32767, 32767}, {-32767, -32767}};
    Points two = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, KSseparatorpoint,
                  {20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0}};
    struct Case {
        const char* what;
        // Brace initialization keeps the temporary list of the last row alive as long as the
        // table; giving Case a constructor would leave this reference dangling.
        const Points& pts;
        int32_t x, y;
        bool want;
    } cases[] = {
        {"square, inside", square, 5, 5, true},
        {"square, right", square, 15, 5, false},
        {"square, left", square, -5, 5, false},
        {"square, above", square, 5, -1, false},
        {"triangle, inside", triangle, 3, 5, true},
        {"triangle, outside", triangle, 7, 5, false},
        {"huge, far corner", huge, 32000, -32000, true},
        {"huge, outside", huge, -32768, 0, false},
        {"two, second", two, 25, 5, true},
        {"two, between", two, 15, 5, false},
        {"one point", Points{{5, 5}}, 5, 5, false},
    };
    for (const Case& c : cases) EXPECT_EQ(kspointinpolygon(c.pts, c.x, c.y), c.want) << c.what;
    EXPECT_EQ(huge[0], (KSPoint{-32767, -32767}));  // the caller's points stay as they were
}

// Squared distance is compared with the square of half the tolerance plus 16. For tolerance 4 the
// limit is 20, so 4 away (16) hits and 5 away (25) misses; for 10 it is 41, so 6 away (36) hits.
// Past an end, the distance to the end point counts: (102,102) is 8 from (100,100), squared.
TEST(Points, NearLines) {
    Points h = {{0, 0}, {100, 0}};
    Points v = {{0, 0}, {0, 100}};
    Points d = {{0, 0}, {100, 100}};
    Points back = {{100, 100}, {0, 0}};
    Points broken = {{0, 0}, KSseparatorpoint, {100, 0}};
    struct Case {
        const char* what;
        const Points& pts;
        int32_t x, y, tolerance;
        bool want;
    } cases[] = {
        {"horizontal, 4 away", h, 50, 4, 4, true},  // 16 < 2 * 2 + 16
        {"horizontal, 5 away", h, 50, 5, 4, false},
        {"horizontal, past the end", h, 103, 0, 4, true},
        {"horizontal, wider tolerance", h, 50, 6, 10, true},
        {"vertical, before the start", v, 0, -4, 4, true},
        {"vertical, too far", v, 0, -5, 4, false},
        {"diagonal, near", d, 50, 53, 4, true},
        {"diagonal, far", d, 60, 40, 4, false},
        {"diagonal, past the end", d, 102, 102, 4, true},
        {"diagonal, further past", d, 110, 110, 4, false},
        {"reversed, past its end", back, -2, -2, 4, true},
        {"separator breaks the line", broken, 50, 0, 4, false},
        {"one point", Points{{0, 0}}, 0, 0, 4, false},
    };
    for (const Case& c : cases) EXPECT_EQ(kspointnearlines(c.pts, c.x, c.y, c.tolerance), c.want) << c.what;
}

TEST(Points, RoundRect) {
    ksinitmath();
    Points pts;
    KSRectangle r = R(0, 0, 21, 11);
    ksroundrectpoints(pts, r, 5);
    // Four corners of ten points and a closing copy of the first. Fatal, since the checks below
    // index up to 40.
    ASSERT_EQ(pts.size(), 41u);
    // The last column is 20 and the last row 10, so radius 5 starts the top right corner at x =
    // 15. The order goes on through bottom right, bottom left and top left.
    EXPECT_EQ(pts[0], (KSPoint{15, 0}));
    EXPECT_EQ(pts[9], (KSPoint{19, 4}));
    EXPECT_EQ(pts[10], (KSPoint{19, 6}));
    EXPECT_EQ(pts[19], (KSPoint{15, 10}));
    EXPECT_EQ(pts[20], (KSPoint{5, 10}));
    EXPECT_EQ(pts[39], (KSPoint{5, 0}));
    EXPECT_EQ(pts[40], pts[0]);
    for (int k = 0; k < 10; k++) {  // left and right, top and bottom mirror each other
        EXPECT_EQ(pts[k].x + pts[39 - k].x, 20);
        EXPECT_EQ(pts[k].y + pts[19 - k].y, 10);
    }
    // The radius is limited to half the smaller side; 0 gives sharp corners.
    ksroundrectpoints(pts, R(10, 10, 5, 21), 100);
    // Half of 5 limits the radius to 2, and the last column is 14, hence 14 - 2 = 12.
    EXPECT_EQ(pts[0], (KSPoint{12, 10}));
    ksroundrectpoints(pts, R(10, 10, 5, 5), 0);
    // Indexes 5 and 25 lie in the middle of the top right and bottom left corners.
    EXPECT_EQ(pts[5], (KSPoint{14, 10}));
    EXPECT_EQ(pts[25], (KSPoint{10, 14}));
}

}  // namespace
