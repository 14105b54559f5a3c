/*
 * Builds small vector movies as bytes and checks how KSVectorMovie reads, steps through and
 * renders them, then how a graphic shows one. A test fills in a Movie, whose data() writes the
 * binary layout through MovieBytes; the bytes go to a KSVectorMovie, and Frame loads and renders
 * that into a plain pixel buffer to compare. The frame count is available straight after
 * construction, but the frame image stays null until load(). References from frames to lists, and
 * from entries to paths, transforms, fills and lines, count from 1, with 0 for none.
 */
#include "controls/vectormovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/graphic.h"
#include "graphics/path.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "platform/rastercontext.h"
#include "script/keywordids.h"
#include "../bufferscreen.h"
#include "../enginefixture.h"

namespace {

// Pixels hold alpha in the top byte, then red, green and blue, with the colour already multiplied
// by alpha: this red at half coverage is 0x80800000, not 0x80FF0000.
constexpr uint32_t RED = 0xFFFF0000;
constexpr int32_t PX = 256;  // one pixel in the path's units

// Movie data written the way the engine reads it: big-endian.
struct MovieBytes {
    std::string bytes;
    // Keeps only the low byte, so callers may pass a shifted value without masking it.
    void u8(uint32_t v) { bytes.push_back(char(v)); }
    void u16(uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void i32(int32_t v) {
        u16(uint32_t(v) >> 16);
        u16(uint32_t(v) & 0xFFFF);
    }
};

struct Entry {
    uint16_t path, transform, fill, line;
};
struct Shape {
    std::vector<uint8_t> commands;
    std::vector<int16_t> points;  // x, y ...
};

// The defaults make an 8 by 8 movie with one frame, showing a list that fills path 1 with red.
// There is no path by default, so a test that wants something drawn must add one.
struct Movie {
    uint16_t width = 8, height = 8;
    std::vector<uint16_t> frames{1};
    std::vector<std::vector<Entry>> lists{{{1, 0, 1, 0}}};
    std::vector<uint32_t> colours{0xFF0000};
    std::vector<std::pair<uint32_t, uint16_t>> lines{};  // colour, width in 1/256 pixel
    std::vector<std::vector<int32_t>> transforms{};
    std::vector<Shape> paths{};

    std::string data() const {
        MovieBytes b;
        // Ten 16-bit words, 20 bytes in all: words 3 to 8 are the counts. The tests that damage
        // data by byte offset depend on this order and size.
        for (uint32_t h : {uint32_t(width), uint32_t(height), 0u, uint32_t(frames.size()), uint32_t(lists.size()),
                           uint32_t(colours.size()), uint32_t(lines.size()), uint32_t(transforms.size()),
                           uint32_t(paths.size()), 0u})
            b.u16(h);
        for (uint16_t f : frames) b.u16(f);
        for (const auto& l : lists) {
            b.u16(uint32_t(l.size()));
            b.u16(0);
            for (const Entry& e : l) {
                b.u16(e.path);
                b.u16(e.transform);
                b.u16(e.fill);
                b.u16(e.line);
            }
        }
        for (uint32_t c : colours) {
            b.u8(c >> 16);
            b.u8(c >> 8);
            b.u8(c);
            b.u8(0);
        }
        for (const auto& [c, w] : lines) {
            b.u8(c >> 16);
            b.u8(c >> 8);
            b.u8(c);
            b.u8(0);
            b.u16(w);
            b.u16(0);
        }
        // Six values each: the first and fourth scale x and y, with 65536 for 1, and the last two
        // move the point in path units.
        for (const auto& t : transforms)
            for (int32_t v : t) b.i32(v);
        for (const Shape& p : paths) {
            b.u16(uint32_t(p.commands.size()));
            b.u16(uint32_t(p.points.size() / 2));
            for (uint8_t c : p.commands) b.u8(c);
            // Pads an odd number of commands to an even length, so the 16-bit points start at an
            // even offset. The pad byte is not part of the command count.
            if (p.commands.size() & 1) b.u8(0);
            for (int16_t v : p.points) b.u16(uint16_t(v));
        }
        return b.bytes;
    }
};

// A closed rectangle from (x0, y0) to (x1, y1) in path units.
Shape box(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    // Six commands but five points: the last line returns to the first corner and PATH_END takes
    // no point. Coordinates are 16-bit, so a corner can lie at most just under 128 pixels from the
    // origin.
    return Shape{{PATH_MOVE, PATH_LINE, PATH_LINE, PATH_LINE, PATH_LINE, PATH_END},
                 {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0}};
}

// The frame rendered into pixels of its own.
struct Frame {
    explicit Frame(KSVectorMovie& m)
        : width((m.load(), m.getrect().width)), pixels(size_t(width) * m.getrect().height, 0xDEADBEEF) {
        m.render(reinterpret_cast<uint8_t*>(pixels.data()), width * 4);
    }
    // Does no range check: x and y must lie inside the movie.
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    uint32_t width;
    std::vector<uint32_t> pixels;
};

// Each of the four channels within 2 of the expected one.
testing::AssertionResult near(uint32_t pixel, uint32_t expected) {
    // Compares channel by channel, so a rounding difference in one cannot carry into the next:
    // 0x7F against 0x80 passes, 0x7D against 0x80 fails.
    for (int shift = 0; shift < 32; shift += 8) {
        int a = int(pixel >> shift & 0xFF), b = int(expected >> shift & 0xFF);
        if (a - b > 2 || b - a > 2)
            return testing::AssertionFailure() << std::hex << pixel << " is not near " << expected;
    }
    return testing::AssertionSuccess();
}

class VectorMovies : public EngineTest {};

}  // namespace

// ---- data from scripts: counts against the bytes ----------------------------------------

TEST_F(VectorMovies, DataShorterThanItsCountsDoesNotLoad) {
    Movie good;
    good.paths = {box(0, 0, 4 * PX, 4 * PX)};
    const std::string whole = good.data();
    // Every cut of the data falls short of some count.
    for (size_t n = 0; n < whole.size(); n++) {
        KSVectorMovie m(KSString(whole.data(), uint32_t(n)));
        EXPECT_EQ(m.getframecount(), 0) << n;
        EXPECT_FALSE(m.isloaded()) << n;
        EXPECT_EQ(m.getframeimage(), nullptr) << n;
    }
    KSVectorMovie m{KSString(whole)};
    EXPECT_EQ(m.getframecount(), 1);
}

TEST_F(VectorMovies, HugeCountsInSmallDataDoNotLoad) {
    // Each of the seven counts at its largest, over otherwise empty data.
    for (uint32_t word : {3u, 4u, 5u, 6u, 7u, 8u}) {
        Movie empty;
        empty.frames = {};
        empty.lists = {};
        empty.colours = {};
        std::string d = empty.data();
        // Both bytes of the chosen count become 0xFF, claiming 65535 items where the data ends
        // right after the 20-byte header.
        d[word * 2] = char(0xFF);
        d[word * 2 + 1] = char(0xFF);
        KSVectorMovie m{KSString(d)};
        EXPECT_EQ(m.getframecount(), 0) << word;
    }
    // A list or a path whose own count runs past the end.
    Movie list;
    list.paths = {box(0, 0, PX, PX)};
    std::string d = list.data();
    // Past the header and the single 2-byte frame, this is the high byte of the count, which goes
    // from 1 to 0xFF01 entries.
    d[20 + 2] = char(0xFF);  // the entry count of the first list
    KSVectorMovie m1{KSString(d)};
    EXPECT_EQ(m1.getframecount(), 0);
    Movie path;
    path.paths = {box(0, 0, PX, PX)};
    d = path.data();
    // Counted from the end: 20 bytes of points, 6 of commands, then the 2-byte count, whose high
    // byte this is. The count goes from 5 to 0x7F05.
    d[d.size() - 20 - 6 - 2] = char(0x7F);  // the point count of the path (5 points, 6 commands)
    KSVectorMovie m2{KSString(d)};
    EXPECT_EQ(m2.getframecount(), 0);
}

TEST_F(VectorMovies, ReferencesToMissingPartsLeaveTheirEntriesOut) {
    Movie m;
    m.paths = {box(0, 0, 4 * PX, 4 * PX)};
    // In order: no path, a path past the end, a missing transform, a missing fill, a missing line,
    // and an entry with neither fill nor line. The movie still loads, and each entry is dropped by
    // itself.
    m.lists = {{{0, 0, 1, 0}, {2, 0, 1, 0}, {1, 1, 1, 0}, {1, 0, 2, 0}, {1, 0, 0, 1}, {1, 0, 0, 0}}};
    m.frames = {1, 2, 9};
    KSVectorMovie movie{KSString(m.data())};
    ASSERT_EQ(movie.getframecount(), 3);
    Frame f(movie);
    for (uint32_t p : f.pixels) EXPECT_EQ(p, 0u);
    // Frames naming lists that do not exist show nothing.
    movie.setframe(2);
    for (uint32_t p : Frame(movie).pixels) EXPECT_EQ(p, 0u);
}

// ---- frames -----------------------------------------------------------------------------

TEST_F(VectorMovies, FramesCountFromOneAndStopAtTheEnds) {
    Movie m;
    m.paths = {box(0, 0, 4 * PX, 4 * PX)};
    // The third frame names list 0, so it is blank, and moving to or from it changes the list.
    m.frames = {1, 1, 0};
    KSVectorMovie movie{KSString(m.data())};
    EXPECT_EQ(movie.getcurrentframe(), 0u);
    Frame first(movie);
    EXPECT_EQ(first.at(1, 1), RED);
    struct Case {
        uint32_t set;
        uint32_t frame;
        bool stale;
    };
    // Frames 1 and 2 share their display list: no new rendering.
    for (const Case& c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 1, false}, Case{99, 2, true},
                          Case{3, 2, false}, Case{1, 0, true}}) {
        // Brings the movie up to date first, so that the stale flag below reflects this one step
        // and not an earlier one. Setting 99 stops at index 2 and is stale because the list
        // changes; setting 3 next stays there and is not.
        if (!movie.isrendered()) Frame redraw(movie);
        movie.setframe(c.set);
        EXPECT_EQ(movie.getcurrentframe(), c.frame) << c.set;
        EXPECT_EQ(!movie.isrendered(), c.stale) << c.set;
    }
    movie.setframe(3);
    EXPECT_EQ(Frame(movie).at(1, 1), 0u);
}

TEST_F(VectorMovies, ARenderedImageIsMadeOnceAndRenderedOnlyWhenStale) {
    // Declared before the movie and so destroyed after it: the movie's image lives among this
    // screen's pixmaps.
    KSBufferScreen screen;
    Movie m;
    m.paths = {box(0, 0, 4 * PX, 4 * PX)};
    m.frames = {1, 1};
    KSVectorMovie movie{KSString(m.data())};
    KSPixmap image = movie.getframeimage();
    EXPECT_EQ(image, nullptr);  // not loaded yet
    movie.load();
    image = movie.getframeimage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(screen.pixmaps.size(), 1u);
    EXPECT_EQ(screen.pixmaps[0]->pixels[0], RED);
    // Marks the image by hand. A second rendering would turn this pixel red again, so finding 0
    // later proves that none took place.
    screen.pixmaps[0]->pixels[0] = 0;
    movie.setframe(2);
    EXPECT_EQ(movie.getframeimage(), image);
    EXPECT_EQ(screen.pixmaps[0]->pixels[0], 0u);  // the same list: not drawn again
    // Released, the image goes; loaded again, the same data gives the same frame.
    movie.release();
    EXPECT_TRUE(screen.pixmaps.empty());
    EXPECT_FALSE(movie.isloaded());
    movie.load();
    ASSERT_NE(movie.getframeimage(), nullptr);
    EXPECT_EQ(screen.pixmaps[0]->pixels[0], RED);
}

TEST_F(VectorMovies, AMovieTooBigForAnImageLoadsWithoutOne) {
    KSBufferScreen screen;
    Movie m;
    m.width = m.height = 65535;
    m.paths = {box(0, 0, 4 * PX, 4 * PX)};
    KSVectorMovie movie{KSString(m.data())};
    EXPECT_EQ(movie.getframecount(), 1);
    EXPECT_EQ(movie.getframeimage(), nullptr);
    EXPECT_TRUE(screen.pixmaps.empty());
}

// ---- rendering --------------------------------------------------------------------------

TEST_F(VectorMovies, EntriesFillStrokeOrDrawNothing) {
    Movie m;
    m.paths = {box(PX, PX, 7 * PX, 7 * PX)};
    m.lines = {{0x00FF00, PX}};
    // One list for each combination: fill only, line only, neither, and both.
    m.lists = {{{1, 0, 1, 0}}, {{1, 0, 0, 1}}, {{1, 0, 0, 0}}, {{1, 0, 1, 1}}};
    m.frames = {1, 2, 3, 4};
    KSVectorMovie movie{KSString(m.data())};
    struct Case {
        uint32_t frame;
        uint32_t inside, edge, outside;  // pixels 4, 1 and 0 of row 4
    };
    // The line of one pixel runs along the edge at x = 1, over half of
    // pixels 0 and 1.
    const uint32_t halfgreen = 0x80008000, greenoverred = 0xFF7F8000;
    for (const Case& c : {Case{1, RED, RED, 0}, Case{2, 0, halfgreen, halfgreen}, Case{3, 0, 0, 0},
                          Case{4, RED, greenoverred, halfgreen}}) {
        movie.setframe(c.frame);
        Frame f(movie);
        EXPECT_TRUE(near(f.at(4, 4), c.inside)) << c.frame;
        EXPECT_TRUE(near(f.at(1, 4), c.edge)) << c.frame;
        EXPECT_TRUE(near(f.at(0, 4), c.outside)) << c.frame;
    }
}

TEST_F(VectorMovies, TransformsScaleAndMoveThePoints) {
    Movie m;
    m.paths = {box(0, 0, 2 * PX, 2 * PX)};
    // The first doubles the 2-pixel box to cover 0 to 4; the second keeps its size and moves it 4
    // right and 2 down, to cover x 4 to 6 and y 2 to 4.
    m.transforms = {{131072, 0, 0, 131072, 0, 0}, {65536, 0, 0, 65536, 4 * PX, 2 * PX}};
    m.lists = {{{1, 1, 1, 0}}, {{1, 2, 1, 0}}};
    m.frames = {1, 2};
    KSVectorMovie movie{KSString(m.data())};
    Frame doubled(movie);
    EXPECT_EQ(doubled.at(3, 3), RED);
    EXPECT_EQ(doubled.at(4, 3), 0u);
    movie.setframe(2);
    Frame moved(movie);
    EXPECT_EQ(moved.at(1, 1), 0u);
    EXPECT_EQ(moved.at(4, 2), RED);
    EXPECT_EQ(moved.at(5, 3), RED);
    EXPECT_EQ(moved.at(6, 3), 0u);
}

TEST_F(VectorMovies, ExtremeTransformsAndCoordinatesStayInsideTheImage) {
    Movie m;
    m.paths = {box(-32768, -32768, 32767, 32767)};
    // A 16-bit coordinate times one of these factors reaches about 2 to the power 46, far beyond
    // 32 bits, and the line below is almost 256 pixels wide in an 8-pixel image.
    m.transforms = {{INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}};
    m.lines = {{0x00FF00, 65535}};
    m.lists = {{{1, 1, 1, 1}}};
    KSVectorMovie movie{KSString(m.data())};
    Frame f(movie);  // the sanitizers watch every write
    EXPECT_EQ(f.pixels.size(), 64u);
}

TEST_F(VectorMovies, HalfCoveredPixelsGetHalfTheColourInEveryChannel) {
    Movie m;
    // The right edge is at 640 units, or 2.5 pixels, so pixel 2 is half covered. Alpha and red
    // must both be halved.
    m.paths = {box(0, 0, 5 * PX / 2, 8 * PX)};
    KSVectorMovie movie{KSString(m.data())};
    Frame f(movie);
    EXPECT_EQ(f.at(1, 4), RED);
    EXPECT_TRUE(near(f.at(2, 4), 0x80800000));
    EXPECT_EQ(f.at(3, 4), 0u);
}

// ---- the graphic ------------------------------------------------------------------------

class MovieGraphics : public EngineTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("movies"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
    }
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
};

TEST_F(MovieGraphics, TheGraphicCompositesItsFrameAtItsCorner) {
    KSBufferScreen screen;
    Movie m;
    m.paths = {box(0, 0, 4 * PX, 4 * PX)};
    m.colours = {0xFF0000, 0x00FF00};
    m.lists = {{{1, 0, 1, 0}}, {{1, 0, 2, 0}}};
    m.frames = {1, 2};
    KSGraphic g;
    g.setparent(card);
    ASSERT_TRUE(g.setsprop(P_STYLE, KSString("vectormovie")));
    ASSERT_TRUE(g.setsprop(P_RECT, KSString("10,20,30,40")));
    const std::string data = m.data();
    ASSERT_TRUE(g.setsprop(P_TEXT, KSString(data)));

    std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFF);
    // Draws straight into the vector above, which must stay alive and keep its size until the
    // context is deleted.
    KSRasterContext* dc = KSRasterContext::createonbuffer({reinterpret_cast<uint8_t*>(pixels.data()), 64 * 4, 64, 64},
                                                          false, false);
    g.draw(dc, KSRectangle{0, 0, 64, 64}, false);
    // Row 21, column 11 is one pixel inside the corner at 10,20, within the movie's 4-pixel box,
    // while 50,50 lies outside the graphic and stays white. The mask leaves the alpha byte out of
    // the comparison.
    EXPECT_EQ(pixels[21 * 64 + 11] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[50 * 64 + 50] & 0xFFFFFF, 0xFFFFFFu);
    ASSERT_TRUE(g.setsprop(P_CURRENT_FRAME, KSString("2")));
    g.draw(dc, KSRectangle{0, 0, 64, 64}, false);
    EXPECT_EQ(pixels[21 * 64 + 11] & 0xFFFFFF, 0x00FF00u);
    delete dc;

    // A copy has a movie of its own over the same data.
    auto* copy = static_cast<KSGraphic*>(g.clone(card, 0));
    ASSERT_NE(copy->getmovie(), nullptr);
    EXPECT_NE(copy->getmovie(), g.getmovie());
    EXPECT_EQ(copy->getmovie()->getframecount(), 2);
    // Deleting the copy must leave the original's movie usable, which the last check reads again.
    delete copy;
    EXPECT_EQ(g.getmovie()->getframecount(), 2);
}
