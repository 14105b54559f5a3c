#include "host/region.h"

#include <gtest/gtest.h>

#include <limits>

// Union, difference and intersection are checked against sets of pixels by
// tests/graphics/check_regions.py; these hold the rest.

TEST(Region, FromMaskAndPointTest) {
    // 11 pixels wide: rows of two bytes, most significant bit first.
    const uint8_t bits[] = {
        0b11000000, 0b00100000,  // x 0, 1 and 10
        0b11000000, 0b00100000,  // the same: one band with the row above
        0b00000000, 0b00000000,  // nothing
        0b01111111, 0b11100000,  // x 1 to 10
    };
    KSRasterRegion r = KSRasterRegion::frommask(bits, 2, 11, 4, 100, -50);
    std::vector<KSRasterRect> want = {{100, -50, 102, -48}, {110, -50, 111, -48}, {101, -47, 111, -46}};
    EXPECT_EQ(r.rects(), want);
    EXPECT_EQ(r.bounds(), (KSRasterRect{100, -50, 111, -46}));
    struct Case {
        int32_t x, y;
        bool in;
    };
    const Case cases[] = {{100, -50, true}, {101, -49, true}, {102, -50, false}, {110, -49, true},
                          {111, -50, false}, {105, -48, false}, {101, -47, true}, {110, -47, true},
                          {100, -47, false}, {100, -46, false}, {99, -50, false}, {100, -51, false}};
    for (const Case& c : cases) EXPECT_EQ(r.contains(c.x, c.y), c.in) << c.x << "," << c.y;

    EXPECT_TRUE(KSRasterRegion::frommask(bits, 2, 0, 4, 0, 0).isempty());
    EXPECT_TRUE(KSRasterRegion::frommask(bits, 1, 11, 4, 0, 0).isempty()) << "rows shorter than the width";
    const uint8_t none[] = {0, 0};
    EXPECT_TRUE(KSRasterRegion::frommask(none, 1, 8, 2, 0, 0).isempty());
}

TEST(Region, OneFormPerSet) {
    // However it is built, a set of pixels has one form.
    KSRasterRegion a(KSRasterRect{0, 0, 10, 10});
    KSRasterRegion left(KSRasterRect{0, 0, 4, 10}), right(KSRasterRect{4, 0, 10, 10});
    KSRasterRegion top(KSRasterRect{0, 0, 10, 3}), bottom(KSRasterRect{0, 3, 10, 10});
    EXPECT_EQ(left.unite(right), a);
    EXPECT_EQ(top.unite(bottom), a);
    EXPECT_EQ(a.unite(a), a);
    EXPECT_EQ(a.subtract(left), right);
    EXPECT_TRUE(a.subtract(a).isempty());
    EXPECT_TRUE(left.intersect(right).isempty());
    EXPECT_TRUE(KSRasterRegion(KSRasterRect{5, 5, 5, 9}).isempty());
    EXPECT_EQ(KSRasterRegion().bounds(), KSRasterRect{});
}

TEST(Region, Offset) {
    KSRasterRegion r = KSRasterRegion(KSRasterRect{0, 0, 4, 4}).unite(KSRasterRegion(KSRasterRect{10, 2, 12, 8}));
    KSRasterRegion moved = r;
    moved.offset(-3, 7);
    EXPECT_EQ(moved.bounds(), (KSRasterRect{-3, 7, 9, 15}));
    EXPECT_TRUE(moved.contains(7, 14));
    EXPECT_FALSE(moved.contains(7, 15));
    moved.offset(3, -7);
    EXPECT_EQ(moved, r);

    // Coordinates stop at the ends of the range: what is moved past them is
    // gone, nothing wraps to the other side.
    const int32_t big = std::numeric_limits<int32_t>::max();
    KSRasterRegion edge = r;
    edge.offset(big - 5, 0);
    EXPECT_EQ(edge.bounds(), (KSRasterRect{big - 5, 0, big - 1, 4}));
    edge.offset(0, big);
    EXPECT_TRUE(edge.isempty());
}
