// The engine's own transitions, frame by frame over 32-bit buffers: what
// each has drawn half-way through, that an unchanged frame draws nothing,
// that the last frame leaves the end image, and progress values that would
// overflow 32 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script/keywordids.h"
#include "stack/transitions.h"

namespace {

// An image of w x h pixels.
struct Image {
    // The vector is sized before the body runs, and the view is then set on its storage. The
    // product is taken in size_t, so large sides do not overflow a 32-bit int. fill is called once
    // per pixel with its column and row.
    Image(int32_t w, int32_t h, uint32_t (*fill)(int32_t, int32_t)) : pixels(size_t(w) * h) {
        // The view is a raw pointer into pixels plus the row length in bytes, 256 for 64 columns.
        // Resizing pixels later would leave it dangling, and a copied Image would still point at
        // the original's storage.
        view = {reinterpret_cast<uint8_t*>(pixels.data()), size_t(w) * 4, w, h};
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) pixels[size_t(y) * w + x] = fill(x, y);
    }
    // No bounds check: x and y must lie inside the image. With 64 columns, (3, 2) reads index 131.
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * view.width + x]; }
    // Rows follow one another without padding, so two images of the same size can be compared as
    // whole vectors.
    std::vector<uint32_t> pixels;
    // Handed to kstransitionframe; what is drawn through it shows up in pixels.
    KSPixelView view;
};

// S and E tell where each of their pixels came from: the image, the column
// and the row.
uint32_t spixel(int32_t x, int32_t y) { return 0x5000000u | uint32_t(y) << 12 | uint32_t(x); }
// The column sits in the low 12 bits and the row in the 12 above, so epixel(3, 2) is 0xE002003. Up
// to 4096 columns and rows, a pixel taken from the wrong image or place cannot equal the expected
// one. Larger rows would run into the digit that tells S from E.
uint32_t epixel(int32_t x, int32_t y) { return 0xE000000u | uint32_t(y) << 12 | uint32_t(x); }
// Plain colours tell only which image a pixel came from, but they work at any height, including
// the 65535 rows used further down.
uint32_t black(int32_t, int32_t) { return 0xFF000000u; }
uint32_t white(int32_t, int32_t) { return 0xFFFFFFFFu; }

using Expect = uint32_t (*)(int32_t x, int32_t y);

// expect is a plain function pointer, so its lambdas capture nothing and cannot read w and h.
// Changing a size means changing the numbers in the lambda as well.
struct Case {
    // Becomes the test's name once spaces are replaced, so it must be unique in the table and hold
    // just letters, digits and spaces.
    const char* name;
    uint32_t code;
    // Passed on unchanged. The rows for scroll down, venetian and checkerboard give 0.
    uint32_t direction;
    // Size of S, E, the target and R alike. R stores it in 16 bits, so neither side may exceed
    // 65535.
    int32_t w, h;
    Expect expect;  // the target at t = 200 of 400
};

// R = 0, 0, 64, 32 unless given, half-way through.
const Case halfway[] = {
    {"wipe right", VE_WIPE, VE_RIGHT, 64, 32, [](int32_t x, int32_t y) { return x < 32 ? epixel(x, y) : spixel(x, y); }},
    {"wipe left", VE_WIPE, VE_LEFT, 64, 32, [](int32_t x, int32_t y) { return x >= 32 ? epixel(x, y) : spixel(x, y); }},
    {"wipe down", VE_WIPE, VE_DOWN, 64, 32, [](int32_t x, int32_t y) { return y < 16 ? epixel(x, y) : spixel(x, y); }},
    {"wipe up", VE_WIPE, VE_UP, 64, 32, [](int32_t x, int32_t y) { return y >= 16 ? epixel(x, y) : spixel(x, y); }},
    {"barn open", VE_BARN, VE_OPEN, 64, 32,
     [](int32_t x, int32_t y) { return x >= 16 && x < 48 ? epixel(x, y) : spixel(x, y); }},
    {"barn close", VE_BARN, VE_CLOSE, 64, 32,
     [](int32_t x, int32_t y) { return x < 16 || x >= 48 ? epixel(x, y) : spixel(x, y); }},
    {"iris open", VE_IRIS, VE_OPEN, 64, 32,
     [](int32_t x, int32_t y) { return x >= 16 && x < 48 && y >= 8 && y < 24 ? epixel(x, y) : spixel(x, y); }},
    {"iris close", VE_IRIS, VE_CLOSE, 64, 32,
     [](int32_t x, int32_t y) { return x >= 16 && x < 48 && y >= 8 && y < 24 ? spixel(x, y) : epixel(x, y); }},
    {"scroll left", VE_SCROLL, VE_LEFT, 64, 32,
     [](int32_t x, int32_t y) { return x >= 32 ? epixel(x - 32, y) : spixel(x, y); }},
    {"scroll down", VE_SCROLL, 0, 64, 32,
     [](int32_t x, int32_t y) { return y < 16 ? epixel(x, y + 16) : spixel(x, y); }},
    {"push left", VE_PUSH, VE_LEFT, 64, 32,
     [](int32_t x, int32_t y) { return x < 32 ? spixel(x + 32, y) : epixel(x - 32, y); }},
    {"push up", VE_PUSH, VE_UP, 64, 32,
     [](int32_t x, int32_t y) { return y < 16 ? spixel(x, y + 16) : epixel(x, y - 16); }},
    {"reveal right", VE_REVEAL, VE_RIGHT, 64, 32,
     [](int32_t x, int32_t y) { return x < 32 ? epixel(x, y) : spixel(x - 32, y); }},
    {"reveal down", VE_REVEAL, VE_DOWN, 64, 32,
     [](int32_t x, int32_t y) { return y < 16 ? epixel(x, y) : spixel(x, y - 16); }},
    {"stretch from top", VE_STRETCH, VE_TOP, 64, 32,
     [](int32_t x, int32_t y) { return y < 16 ? epixel(x, y * 2) : spixel(x, y); }},
    {"stretch from bottom", VE_STRETCH, VE_BOTTOM, 64, 32,
     [](int32_t x, int32_t y) { return y >= 16 ? epixel(x, (y - 16) * 2) : spixel(x, y); }},
    {"shrink to top", VE_SHRINK, VE_TOP, 64, 32,
     [](int32_t x, int32_t y) { return y < 16 ? spixel(x, y * 2) : epixel(x, y); }},
    {"shrink to bottom", VE_SHRINK, VE_BOTTOM, 64, 32,
     [](int32_t x, int32_t y) { return y >= 16 ? spixel(x, (y - 16) * 2) : epixel(x, y); }},
    {"shrink to center", VE_SHRINK, VE_CENTER, 64, 32,
     [](int32_t x, int32_t y) { return y >= 8 && y < 24 ? spixel(x, (y - 8) * 2) : epixel(x, y); }},
    {"venetian", VE_VENETIAN, 0, 64, 128,
     [](int32_t x, int32_t y) { return y < 32 || (y >= 64 && y < 96) ? epixel(x, y) : spixel(x, y); }},
    // The first sweep lays every other square, starting with the first
    // square in the first band within R and alternating.
    {"checkerboard", VE_CHECKERBOARD, 0, 256, 128,
     [](int32_t x, int32_t y) { return (x / 64 + y / 64) % 2 == 0 ? epixel(x, y) : spixel(x, y); }},
};

// Adds no set-up; it only carries the table row that GetParam returns.
class TransitionHalfway : public ::testing::TestWithParam<Case> {};

TEST_P(TransitionHalfway, DrawsHalfOfTheWayAndThenNothingAtTheSameTime) {
    const Case& c = GetParam();
    // The target starts out as S because the frame at 0 draws nothing: pixels the effect has not
    // reached by half-way must already hold S.
    Image s(c.w, c.h, spixel), e(c.w, c.h, epixel), target(c.w, c.h, spixel);
    KSRectangle r{0, 0, uint16_t(c.w), uint16_t(c.h)};
    // One state has to serve all three calls, since it is what lets the last one know that nothing
    // has moved on.
    KSTransitionState state;
    EXPECT_FALSE(kstransitionframe(c.code, state, r, target.view, s.view, e.view, c.direction, 0, 400));
    // Half the duration means half the distance: a wipe right over 64 columns has laid 200 x 64 /
    // 400 = 32 of them.
    EXPECT_TRUE(kstransitionframe(c.code, state, r, target.view, s.view, e.view, c.direction, 200, 400));
    // Counts every mismatch but reports the first three, so a badly wrong frame does not flood the
    // log with thousands of lines.
    int wrong = 0;
    for (int32_t y = 0; y < c.h; y++)
        for (int32_t x = 0; x < c.w; x++)
            if (target.at(x, y) != c.expect(x, y) && wrong++ < 3)
                ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " is " << std::hex << target.at(x, y)
                              << ", not " << c.expect(x, y);
    EXPECT_EQ(wrong, 0);
    // Same time, same progress: there is nothing new to lay, and the result must say so.
    EXPECT_FALSE(kstransitionframe(c.code, state, r, target.view, s.view, e.view, c.direction, 200, 400));
}

INSTANTIATE_TEST_SUITE_P(Transitions, TransitionHalfway, ::testing::ValuesIn(halfway),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Turns "wipe right" into "wipe_right", because googletest accepts
                             // only letters, digits and underscores in a parameter's name.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

// Dissolve's 8 passes of 16 whiten the same 8 columns of every 16 in row 0.
TEST(Transitions, DissolveHalfWayWhitensItsOrderOfColumns) {
    Image s(64, 32, black), e(64, 32, white), target(64, 32, black);
    KSRectangle r{0, 0, 64, 32};
    KSTransitionState state;
    EXPECT_FALSE(kstransitionframe(VE_DISSOLVE, state, r, target.view, s.view, e.view, 0, 0, 400));
    EXPECT_TRUE(kstransitionframe(VE_DISSOLVE, state, r, target.view, s.view, e.view, 0, 200, 400));
    std::string row0;
    for (int32_t x = 0; x < 64; x++) row0 += target.at(x, 0) == 0xFFFFFFFFu ? 'W' : '.';
    // Columns 0, 3, 4, 6, 7, 9, 10 and 12 of each 16, repeated four times across the 64.
    EXPECT_EQ(row0, "W..WW.WW.WW.W...W..WW.WW.WW.W...W..WW.WW.WW.W...W..WW.WW.WW.W...");
    // Every row has half of each run of 16 whitened.
    for (int32_t y = 0; y < 32; y++) {
        // Only the number is checked here, over the first 16 columns of each row; which columns
        // they are is left open.
        int whitened = 0;
        for (int32_t x = 0; x < 16; x++) whitened += target.at(x, y) == 0xFFFFFFFFu;
        EXPECT_EQ(whitened, 8) << "row " << y;
    }
    EXPECT_FALSE(kstransitionframe(VE_DISSOLVE, state, r, target.view, s.view, e.view, 0, 200, 400));
}

// After the frame at t = D every transition has laid all of E (R a whole
// number of bands, squares and 16-pixel runs), and codes without a
// transition of their own never draw.
TEST(Transitions, TheLastFrameLeavesTheEndImage) {
    struct Run {
        uint32_t code;
        std::vector<uint32_t> directions;
    };
    const Run runs[] = {
        {VE_BARN, {VE_OPEN, VE_CLOSE}},
        {VE_CHECKERBOARD, {0}},
        {VE_DISSOLVE, {0}},
        {VE_IRIS, {VE_OPEN, VE_CLOSE}},
        {VE_PUSH, {0, VE_UP, VE_LEFT, VE_RIGHT}},
        {VE_REVEAL, {0, VE_UP, VE_LEFT, VE_RIGHT}},
        {VE_SCROLL, {0, VE_UP, VE_LEFT, VE_RIGHT}},
        {VE_SHRINK, {VE_TOP, VE_BOTTOM, VE_CENTER}},
        {VE_STRETCH, {VE_TOP, VE_BOTTOM, VE_CENTER}},
        {VE_VENETIAN, {0}},
        {VE_WIPE, {VE_DOWN, VE_UP, VE_LEFT, VE_RIGHT}},
    };
    for (const Run& run : runs)
        for (uint32_t direction : run.directions) {
            // 128 is two venetian bands or checkerboard squares of 64 and eight dissolve runs of
            // 16, so no partial one is left at the edge. Each direction gets fresh images and a
            // fresh state.
            Image s(128, 128, spixel), e(128, 128, epixel), target(128, 128, spixel);
            KSRectangle r{0, 0, 128, 128};
            KSTransitionState state;
            // Uneven steps on purpose: over 128 pixels, 260 and 261 both come to 83 whole pixels,
            // and 399 to 127, which leaves the last frame something to lay. The results are
            // ignored, as a frame between may have nothing to draw.
            for (uint32_t t : {0u, 133u, 260u, 261u, 399u, 400u})
                kstransitionframe(run.code, state, r, target.view, s.view, e.view, direction, t, 400);
            EXPECT_EQ(target.pixels, e.pixels) << "effect " << run.code << " direction " << direction;
        }
    // The casts give the list a single element type, without which the loop would not compile.
    for (uint32_t code : {uint32_t(VE_DOOR), uint32_t(VE_BLINDS), uint32_t(VE_ZOOM), uint32_t(VE_PLAIN), 0u}) {
        Image s(16, 16, spixel), e(16, 16, epixel), target(16, 16, spixel);
        KSTransitionState state;
        for (uint32_t t : {0u, 200u, 400u})
            EXPECT_FALSE(kstransitionframe(code, state, {0, 0, 16, 16}, target.view, s.view, e.view, 0, t, 400));
        // A false result alone would not show that the target was left untouched.
        EXPECT_EQ(target.pixels, s.pixels);
    }
}

// R inside a larger window: copies land at R's offsets and never outside it.
TEST(Transitions, CopiesStayInsideTheRectangle) {
    // S and E have R's size, not the window's, so their pixels are addressed from R's own corner.
    Image s(32, 16, spixel), e(32, 16, epixel), window(64, 48, black);
    // Covers columns 10 to 41 and rows 20 to 35 of the window.
    KSRectangle r{10, 20, 32, 16};
    KSTransitionState state;
    kstransitionframe(VE_PUSH, state, r, window.view, s.view, e.view, VE_RIGHT, 0, 100);
    kstransitionframe(VE_PUSH, state, r, window.view, s.view, e.view, VE_RIGHT, 50, 100);
    for (int32_t y = 0; y < 48; y++)
        for (int32_t x = 0; x < 64; x++) {
            bool inside = x >= 10 && x < 42 && y >= 20 && y < 36;
            // Half-way, 16 columns of E have come in from the left, its right half first: window
            // column 10 shows E's column 16. S has moved right by 16, so window column 26 shows
            // S's column 0. Everything outside R stays black.
            uint32_t want = !inside ? 0xFF000000u : x - 10 < 16 ? epixel(x - 10 + 16, y - 20) : spixel(x - 26, y - 20);
            ASSERT_EQ(window.at(x, y), want) << x << "," << y;
        }
}

// t x h / D past 32 bits: a tall window and the longest dissolve-length
// duration still wipe in proportion.
TEST(Transitions, ProgressBeyondThirtyTwoBitsStaysInProportion) {
    Image s(1, 65535, black), e(1, 65535, white), target(1, 65535, black);
    KSRectangle r{0, 0, 1, 65535};
    KSTransitionState state;
    kstransitionframe(VE_WIPE, state, r, target.view, s.view, e.view, VE_DOWN, 0, 131070);
    // 100000 x 65535 is 6553500000, beyond 32 bits; divided by 131070 it gives exactly 50000 rows.
    // A product wrapped to 32 bits would give 17231.
    EXPECT_TRUE(kstransitionframe(VE_WIPE, state, r, target.view, s.view, e.view, VE_DOWN, 100000, 131070));
    // Rows 0 to 49999 are laid, so these two lines check both sides of the edge.
    EXPECT_EQ(target.at(0, 49999), 0xFFFFFFFFu);
    EXPECT_EQ(target.at(0, 50000), 0xFF000000u);
}

// A frame at t = 0 starts again: the same transition runs a second time.
TEST(Transitions, AFrameAtTimeZeroStartsOver) {
    Image s(64, 32, black), e(64, 32, white);
    KSRectangle r{0, 0, 64, 32};
    // Kept across both rounds: the second begins with the progress the first one left behind.
    KSTransitionState state;
    for (int round = 0; round < 2; round++) {
        // Black again each round, or the second would find the first one's white columns and pass
        // without drawing.
        Image target(64, 32, black);
        EXPECT_FALSE(kstransitionframe(VE_WIPE, state, r, target.view, s.view, e.view, VE_RIGHT, 0, 400));
        // Without the restart at 0 the state would already stand at this progress in round two,
        // and the frame would return false.
        EXPECT_TRUE(kstransitionframe(VE_WIPE, state, r, target.view, s.view, e.view, VE_RIGHT, 100, 400));
        // 100 x 64 / 400 is 16, so column 15 is the last one laid and 16 is still S.
        EXPECT_EQ(target.at(15, 0), 0xFFFFFFFFu) << round;
        EXPECT_EQ(target.at(16, 0), 0xFF000000u) << round;
    }
}

}  // namespace
