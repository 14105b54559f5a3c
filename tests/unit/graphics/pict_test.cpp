// The picture interpreter on the raster context, over the hand-made
// pictures of tests/fixtures/pict (made by make-pictures.py there).
#include "graphics/pict.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../bufferscreen.h"
#include "platform/rastercontext.h"
#include "testpaths.h"

namespace {

// Canvases start out in this colour and changed() compares with it, so anything painted pure white
// counts as untouched.
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t BLACK = 0xFF000000;

// A file that cannot be opened gives an empty vector rather than an error, so the tests that must
// have the data assert that it is not empty.
std::vector<uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(WM_FIXTURES) + "/pict/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only the pictures listed here are cut at every length by the last test; a new picture has to be
// added to get that check.
const char* const FIXTURES[] = {"shapes.pict", "patterns.pict", "version1.pict", "pixels.pict", "skipped.pict",
                                "offset.pict", "empty-rows.pict"};

// A white pixel buffer with a raster context that draws straight into it. The context holds a
// pointer into pixels and belongs to the canvas, so the vector must not be resized and the canvas
// must not be copied.
struct Canvas {
    Canvas(int w, int h) : pixels(size_t(w) * h, WHITE), width(w), height(h) {
        KSRasterBuffer b{reinterpret_cast<uint8_t*>(pixels.data()), w * 4, w, h};
        dc = KSRasterContext::createonbuffer(b, false, false);
    }
    ~Canvas() { delete dc; }
    // The frame doubles as the clip; a test that needs the two to differ calls ksdrawpicture
    // itself.
    uint32_t draw(const std::vector<uint8_t>& data, KSRectangle frame) {
        return ksdrawpicture(dc, data.data(), uint32_t(data.size()), frame, frame);
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    // Matches the whole 32-bit value, alpha included. Comparing the returned set with an expected
    // one catches stray pixels as well as missing ones.
    std::set<std::pair<int, int>> with(uint32_t colour) const {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (at(x, y) == colour) s.insert({x, y});
        return s;
    }
    std::set<std::pair<int, int>> changed() const {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (at(x, y) != WHITE) s.insert({x, y});
        return s;
    }
    std::vector<uint32_t> pixels;
    int width, height;
    KSRasterContext* dc;
};

// Both ends are inclusive and the x pair comes first, unlike KSRectangle with its position and
// size: box(3, 11, 2, 9) is the 9 by 8 rectangle {3, 2, 9, 8}.
std::set<std::pair<int, int>> box(int x0, int x1, int y0, int y1) {
    std::set<std::pair<int, int>> s;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) s.insert({x, y});
    return s;
}

std::set<std::pair<int, int>> operator|(std::set<std::pair<int, int>> a, const std::set<std::pair<int, int>>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

KSColor rgb(uint32_t pixel) {
    KSColor c;
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel, so 0x12 becomes
    // 0x1212 and 0xFF becomes the full 0xFFFF.
    c.red = uint16_t(((pixel >> 16) & 0xFF) * 257);
    c.green = uint16_t(((pixel >> 8) & 0xFF) * 257);
    c.blue = uint16_t((pixel & 0xFF) * 257);
    c.pixel = pixel;
    c.flags = 7;
    return c;
}

// What the context itself draws for a shape, in a colour.
template <class F> std::set<std::pair<int, int>> reference(int w, int h, uint32_t colour, F draw) {
    // A fresh canvas holds this shape alone. Expected ovals, polygons and arcs come from the
    // context's own drawing, so the tests check what the interpreter asks for and not which pixels
    // a curve covers.
    Canvas c(w, h);
    c.dc->setforeground(rgb(colour));
    c.dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    draw(*c.dc);
    return c.with(colour);
}

class Pictures : public ::testing::Test {
protected:
    KSBufferScreen screen;  // pixmaps for images and patterns
};

}  // namespace

TEST_F(Pictures, ShapesPaintFrameEraseAndInvert) {
    std::vector<uint8_t> data = fixture("shapes.pict");
    ASSERT_FALSE(data.empty());
    Canvas c(60, 40);
    EXPECT_EQ(c.draw(data, {0, 0, 60, 40}), PICT_DRAWN);
    EXPECT_EQ(c.with(0xFFFF0000), box(3, 11, 2, 9));
    // Blue comes from two places: the oval, and the erased middle of the black rectangle, where
    // inverting yellow FFFF00 gives 0000FF.
    EXPECT_EQ(c.with(0xFF0000FF) , reference(60, 40, 0xFF0000FF, [](KSContext& dc) { dc.fillarc({20, 12, 16, 16}, 0, 360); }) |
                                      box(44, 53, 32, 35));
    const KSPoint triangle[] = {{2, 20}, {2, 38}, {18, 38}};
    EXPECT_EQ(c.with(0xFF008000), reference(60, 40, 0xFF008000, [&](KSContext& dc) { dc.fillpolygon(triangle, 3); }));
    // A pen of 2 inside the framed rectangle, a line, and the painted
    // rectangle whose middle was erased (to yellow) and inverted.
    auto frame = box(40, 57, 2, 3) | box(40, 57, 10, 11) | box(40, 41, 2, 11) | box(56, 57, 2, 11);
    // The rim stays black because only the middle was inverted; inverting the whole rectangle
    // would have turned the rim white.
    auto rim = box(40, 57, 30, 37);
    for (auto p : box(44, 53, 32, 35)) rim.erase(p);
    EXPECT_EQ(c.with(BLACK), frame | box(40, 57, 14, 14) | rim);
    EXPECT_TRUE(c.with(0xFFFFFF00).empty());
}

TEST_F(Pictures, PatternsRoundRectanglesAndArcs) {
    Canvas c(40, 20);
    EXPECT_EQ(c.draw(fixture("patterns.pict"), {0, 0, 40, 20}), PICT_DRAWN);
    // The pattern is a checkerboard that starts with black at the origin, so pixels with an even x
    // + y are black.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(c.at(x, y), (x + y) % 2 ? WHITE : BLACK) << x << "," << y;
    auto black = c.with(BLACK);
    std::set<std::pair<int, int>> shapes;
    // The pattern is black too but ends at column 7, so taking columns from 10 on leaves just the
    // round rectangle and the arc.
    for (auto p : black)
        if (p.first >= 10) shapes.insert(p);
    EXPECT_EQ(shapes, reference(40, 20, BLACK, [](KSContext& dc) {
                  dc.fillroundrect({10, 0, 14, 12}, 5);
                  dc.fillarc({26, 0, 14, 16}, 270, 90);
              }));
}

TEST_F(Pictures, VersionOne) {
    Canvas c(20, 20);
    EXPECT_EQ(c.draw(fixture("version1.pict"), {0, 0, 20, 20}), PICT_DRAWN);
    auto oval = reference(20, 20, BLACK, [](KSContext& dc) { dc.drawarc({0, 6, 14, 14}, 0, 360); });
    auto bits = std::set<std::pair<int, int>>{{14, 10}, {16, 10}, {15, 11}, {17, 11}};
    EXPECT_EQ(c.with(BLACK), box(1, 8, 1, 4) | oval | bits);
    // The set above shows only that this clear bit is not black; here it must be exactly white.
    EXPECT_EQ(c.at(15, 10), WHITE);
}

TEST_F(Pictures, PixelData) {
    Canvas c(40, 20);
    EXPECT_EQ(c.draw(fixture("pixels.pict"), {0, 0, 40, 20}), PICT_DRAWN);
    // Has to agree with the gradient stored in the picture. Within the 9 by 3 pixels each channel
    // stays inside its byte: at 8,2 red is 95, green 60 and blue 160.
    auto colour = [](int x, int y) {
        return 0xFF000000u | uint32_t(255 - 20 * x) << 16 | uint32_t(30 * y) << 8 | uint32_t(10 * x + 40 * y);
    };
    // What is left of an 8-bit channel after a trip through 5 bits, the top bits being repeated at
    // the bottom: 235 becomes 29 and then 232 | 7 = 239, while 255 stays 255.
    auto five = [](uint32_t c) {
        uint32_t v = c >> 3;
        return (v << 3 | v >> 2);
    };
    for (int x = 0; x < 9; x++) {
        for (int y = 0; y < 3; y++) EXPECT_EQ(c.at(x, y), colour(x, y)) << "planes " << x << "," << y;
        // The unpacked image at row 4 and the 16-bit one at row 6 are compared with the gradient's
        // first row, hence colour(x, 0).
        EXPECT_EQ(c.at(x, 4), colour(x, 0)) << "unpacked " << x;
        uint32_t p = colour(x, 0);
        EXPECT_EQ(c.at(x, 6), 0xFF000000u | five((p >> 16) & 0xFF) << 16 | five((p >> 8) & 0xFF) << 8 | five(p & 0xFF))
            << "16-bit " << x;
    }
    // The indexed block shows inside its L-shaped mask only.
    for (int y = 10; y < 14; y++)
        for (int x = 20; x < 28; x++) {
            // The mask is full width in rows 10 and 11 and four pixels wide in rows 12 and 13, so
            // 25,11 is painted but 25,12 stays white.
            bool inside = y < 12 || x < 24;
            uint32_t expected = !inside ? WHITE : (x - 20 + y - 10) % 2 ? 0xFF0000FF : 0xFFFF0000;
            EXPECT_EQ(c.at(x, y), expected) << x << "," << y;
        }
    EXPECT_TRUE(screen.pixmaps.empty()) << "image pixmaps are freed";
}

// Destination rows whose source lies outside the bit map show nothing.
TEST_F(Pictures, SourceRowsOutsideThePixels) {
    Canvas c(8, 210);
    EXPECT_EQ(c.draw(fixture("offset.pict"), {0, 0, 8, 210}), PICT_DRAWN);
    auto outline = box(0, 7, 200, 200) | box(0, 7, 203, 203) | box(0, 0, 200, 203) | box(7, 7, 200, 203);
    EXPECT_EQ(c.with(BLACK), outline);
    // The check on black would miss pixels painted in another colour; this one allows no change
    // outside the outline.
    EXPECT_EQ(c.changed(), outline);
}

// Rows of no bytes are read past; the picture goes on after them.
TEST_F(Pictures, EmptyRows) {
    Canvas c(5, 5);
    EXPECT_EQ(c.draw(fixture("empty-rows.pict"), {0, 0, 5, 5}), PICT_DRAWN);
    EXPECT_EQ(c.changed(), box(1, 1, 1, 1));
}

TEST_F(Pictures, SkippedOpcodesByTheirLengths) {
    Canvas c(10, 10);
    EXPECT_EQ(c.draw(fixture("skipped.pict"), {0, 0, 10, 10}), PICT_DRAWN);
    // A wrong length would leave the reader out of step with the opcodes after it, and this square
    // would not come out alone and in place.
    EXPECT_EQ(c.changed(), box(2, 4, 2, 4));
}

// The frame scales the picture; the clip given and the context's own cut it,
// and the context's clip comes back afterwards.
TEST_F(Pictures, ScaledAndClipped) {
    std::vector<uint8_t> data = fixture("shapes.pict");
    Canvas big(120, 80);
    big.draw(data, {0, 0, 120, 80});
    // Edges are scaled, not pixels: the red rectangle spans 3 to 12 across, so at double size it
    // spans 6 to 24 and its last column is 23.
    EXPECT_EQ(big.with(0xFFFF0000), box(6, 23, 4, 19));

    Canvas moved(80, 60);
    moved.draw(data, {10, 15, 60, 40});
    EXPECT_EQ(moved.with(0xFFFF0000), box(13, 21, 17, 24));

    Canvas clipped(60, 40);
    clipped.dc->setclip({0, 0, 30, 40});
    EXPECT_EQ(ksdrawpicture(clipped.dc, data.data(), uint32_t(data.size()), {0, 0, 60, 40}, {5, 0, 60, 6}),
              PICT_DRAWN);
    // The given clip leaves columns from 5 and rows up to 5, the context's own leaves columns
    // below 30. Without the latter, the black frame at columns 40 to 57 would show as well.
    EXPECT_EQ(clipped.changed(), box(5, 11, 2, 5));
    EXPECT_EQ(clipped.dc->getclip(), (KSRectangle{0, 0, 30, 40}));
}

// Through the context's own operation the caller's drawing state survives.
TEST_F(Pictures, TheContextKeepsItsState) {
    std::vector<uint8_t> data = fixture("shapes.pict");
    Canvas c(60, 40);
    c.dc->setforeground(rgb(0xFF123456));
    c.dc->setfunction(INK_SRC_XOR);
    c.dc->drawpict(data.data(), uint32_t(data.size()), {0, 0, 60, 40}, {0, 0, 60, 40});
    EXPECT_EQ(c.dc->getforeground().pixel, 0xFF123456u);
    EXPECT_EQ(c.dc->getfunction(), INK_SRC_XOR);
    // Plain red on white shows that the caller's XOR function did not take part in drawing the
    // picture.
    EXPECT_EQ(c.with(0xFFFF0000), box(3, 11, 2, 9));
}

TEST_F(Pictures, NotAPictureDrawsNothing) {
    std::vector<uint8_t> good = fixture("skipped.pict");
    std::vector<uint8_t> unknown = good;
    unknown[11] = 3;  // neither version
    std::vector<uint8_t> noframe = good;
    // Bytes 8 and 9 hold the right edge, high byte first.
    noframe[8] = noframe[9] = 0;  // right edge 0: no width
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        KSRectangle frame;
    } cases[] = {
        {"empty", {}, {0, 0, 10, 10}},
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 9), {0, 0, 10, 10}},
        {"unknown version", unknown, {0, 0, 10, 10}},
        {"zero-sized picture frame", noframe, {0, 0, 10, 10}},
        {"zero-sized frame", good, {0, 0, 0, 10}},
    };
    // Each case gets its own canvas, and a refused picture must leave it untouched besides
    // returning the failure.
    for (const Case& k : cases) {
        Canvas c(10, 10);
        EXPECT_EQ(c.draw(k.data, k.frame), PICT_FAILED) << k.what;
        EXPECT_TRUE(c.changed().empty()) << k.what;
    }
    Canvas c(10, 10);
    // The size claims 100 bytes, so the null pointer itself has to be noticed before anything is
    // read.
    EXPECT_EQ(ksdrawpicture(c.dc, nullptr, 100, {0, 0, 10, 10}, {0, 0, 10, 10}), PICT_FAILED);
}

// Every fixture cut at every length: each copy is a heap block of exactly
// that size, so a read past its end stops the test under AddressSanitizer.
// A cut picture fails.
TEST_F(Pictures, CutShortAtEveryLength) {
    for (const char* name : FIXTURES) {
        std::vector<uint8_t> whole = fixture(name);
        ASSERT_FALSE(whole.empty()) << name;
        // The bottom and right edges, high byte first, serve as height and width, which fits
        // pictures whose top left corner is 0,0.
        int h = whole[6] << 8 | whole[7], w = whole[8] << 8 | whole[9];
        // Stops one short of the full size, because the whole picture is drawn successfully.
        for (size_t n = 0; n < whole.size(); n++) {
            // At n = 0 the block has one byte, but the length passed on is still 0.
            std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
            std::copy(whole.begin(), whole.begin() + ptrdiff_t(n), cut.get());
            Canvas c(w, h);
            // Only the result is checked, so shapes ahead of the cut may already have been
            // painted.
            EXPECT_EQ(ksdrawpicture(c.dc, cut.get(), uint32_t(n), {0, 0, uint16_t(w), uint16_t(h)},
                                    {0, 0, uint16_t(w), uint16_t(h)}),
                      PICT_FAILED)
                << name << " cut at " << n;
        }
    }
}
