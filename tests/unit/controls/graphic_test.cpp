#include "controls/graphic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/card.h"
#include "object/colors.h"
#include "object/dispatch.h"
#include "object/font.h"
#include "object/stack.h"
#include "object/stream.h"
#include "platform/rastercontext.h"
#include "script/keywordids.h"
#include "../enginefixture.h"
#include "../nullcontext.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t BLUE = 0x0000FF;

// Graphics on the current card of a stack, drawn into pixels the test owns:
// red pen, blue fill, no antialiasing, so that every pixel is exact.
class Graphics : public EngineTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("shapes"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
    }
    void TearDown() override {
        for (KSGraphic* g : made) delete g;
    }

    KSGraphic* make(const std::vector<std::pair<uint32_t, std::string>>& props = {}) {
        auto* g = new KSGraphic();
        g->setparent(card);
        made.push_back(g);
        for (const auto& [which, value] : props) EXPECT_TRUE(g->setsprop(which, KSString(value))) << value;
        return g;
    }
    KSGraphic* drawable(const std::vector<std::pair<uint32_t, std::string>>& props) {
        KSGraphic* g = make({{P_ANTI_ALIASED, "false"}, {P_PEN_COLOR, "255,0,0"}, {P_BRUSH_COLOR, "0,0,255"}});
        for (const auto& [which, value] : props) EXPECT_TRUE(g->setsprop(which, KSString(value))) << value;
        return g;
    }
    static std::string get(KSGraphic* g, uint32_t which) {
        KSExecContext ep;
        EXPECT_TRUE(g->getprop(0, which, ep, KSString(), false));
        return ep.gettext().str();
    }
    static std::string record(KSGraphic* g) {
        KSStream* s = KSStream::memory();
        EXPECT_EQ(g->save(*s), IO_NORMAL);
        std::string out(s->data().view());
        KSStream::close(s);
        return out;
    }
    // Reads a record (its tag byte left out) followed by the tag of a card.
    KSIOStatus load(KSGraphic& g, const std::string& bytes, const char* version) {
        std::string data = bytes.substr(1) + std::string(1, '\x04');
        KSStream* s = KSStream::fakeopen(KSString(data));
        g.setparent(card);
        KSIOStatus st = g.load(*s, version);
        KSStream::close(s);
        return st;
    }

    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    std::vector<KSGraphic*> made;
};

// Pixels the tests own, white to start with, and a context over them.
struct Canvas {
    static constexpr int W = 80, H = 80;
    Canvas() : pixels(size_t(W) * H, 0xFFFFFFFF) {
        dc = KSRasterContext::createonbuffer({reinterpret_cast<uint8_t*>(pixels.data()), W * 4, W, H}, false, false);
    }
    ~Canvas() { delete dc; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * W + x] & 0xFFFFFF; }
    void draw(KSGraphic* g) { g->draw(dc, KSRectangle{0, 0, W, H}, false); }
    std::vector<uint32_t> pixels;
    KSRasterContext* dc;
};

} // namespace

// ---- drawing -----------------------------------------------------------------------------

TEST_F(Graphics, ALineIsDrawnInThePenColourBetweenItsPoints) {
    Canvas c;
    c.draw(drawable({{P_STYLE, "line"}, {P_POINTS, "10,10\n50,10"}}));
    for (int x = 10; x <= 50; x++) EXPECT_EQ(c.at(x, 10), RED) << x;
    EXPECT_EQ(c.at(30, 12), WHITE);
    EXPECT_EQ(c.at(30, 8), WHITE);
    EXPECT_EQ(c.at(55, 10), WHITE);
}

TEST_F(Graphics, AFilledRectangleIsFilledInsideItsOutline) {
    Canvas c;
    c.draw(drawable({{P_RECT, "10,10,30,30"}, {P_FILLED, "true"}}));
    EXPECT_EQ(c.at(10, 10), RED);
    EXPECT_EQ(c.at(29, 20), RED);
    EXPECT_EQ(c.at(20, 20), BLUE);
    EXPECT_EQ(c.at(11, 28), BLUE);
    EXPECT_EQ(c.at(31, 20), WHITE);
    EXPECT_EQ(c.at(20, 9), WHITE);

    // Without a pen the fill reaches the edge; unfilled, the inside stays.
    Canvas bare;
    bare.draw(drawable({{P_RECT, "10,10,30,30"}, {P_FILLED, "true"}, {P_LINE_SIZE, "0"}}));
    EXPECT_EQ(bare.at(10, 10), BLUE);
    Canvas frame;
    frame.draw(drawable({{P_RECT, "10,10,30,30"}}));
    EXPECT_EQ(frame.at(20, 20), WHITE);
    EXPECT_EQ(frame.at(10, 20), RED);
}

// The head is a triangle whose tip lies beyond the end point, 3 + 11 div 8
// + 2 = 6 pixels for arrowSize 3 and a pen of 1.
TEST_F(Graphics, AnArrowHeadReachesBeyondTheEndPoint) {
    KSGraphic* plain = drawable({{P_STYLE, "line"}, {P_POINTS, "10,30\n40,30"}});
    EXPECT_EQ(plain->arrowlength(), 6);
    Canvas without;
    without.draw(plain);
    EXPECT_EQ(without.at(43, 30), WHITE);

    Canvas with;
    with.draw(drawable({{P_STYLE, "line"}, {P_POINTS, "10,30\n40,30"}, {P_END_ARROW, "true"}}));
    for (int x = 41; x <= 44; x++) EXPECT_EQ(with.at(x, 30), RED) << x;
    EXPECT_EQ(with.at(48, 30), WHITE);
    // The barbs reach back behind the end point on both sides.
    EXPECT_EQ(with.at(38, 28), RED);
    EXPECT_EQ(with.at(38, 32), RED);
    EXPECT_EQ(with.at(38, 35), WHITE);

    Canvas start;
    start.draw(drawable({{P_STYLE, "line"}, {P_POINTS, "10,30\n40,30"}, {P_START_ARROW, "true"}}));
    EXPECT_EQ(start.at(7, 30), RED);
    EXPECT_EQ(start.at(43, 30), WHITE);
}

TEST_F(Graphics, ADashedLineHasGaps) {
    auto gaps = [](const Canvas& c) {
        int n = 0;
        for (int x = 10; x <= 60; x++) n += c.at(x, 20) == WHITE;
        return n;
    };
    Canvas solid, dashed;
    solid.draw(drawable({{P_STYLE, "line"}, {P_POINTS, "10,20\n60,20"}}));
    KSGraphic* g = drawable({{P_STYLE, "line"}, {P_POINTS, "10,20\n60,20"}, {P_DASHES, "4,4"}});
    dashed.draw(g);
    EXPECT_EQ(gaps(solid), 0);
    EXPECT_GT(gaps(dashed), 10);
    EXPECT_LT(gaps(dashed), 40);
}

TEST_F(Graphics, AFilledArcIsOutlinedWithItsRadii) {
    const std::vector<std::pair<uint32_t, std::string>> arc = {
        {P_STYLE, "oval"}, {P_RECT, "0,0,61,61"}, {P_ARC_ANGLE, "90"}};
    Canvas open, filled;
    open.draw(drawable(arc));
    KSGraphic* g = drawable(arc);
    g->setsprop(P_FILLED, KSString("true"));
    filled.draw(g);
    // The radius from the centre along the start angle.
    EXPECT_EQ(open.at(45, 30), WHITE);
    EXPECT_EQ(filled.at(45, 30), RED);
    EXPECT_EQ(filled.at(40, 25), BLUE);
    // Outside the quarter nothing is drawn.
    EXPECT_EQ(filled.at(20, 40), WHITE);
}

TEST_F(Graphics, ARegularPolygonsVerticesLieOnItsEllipse) {
    KSGraphic* g = make({{P_STYLE, "regular"}, {P_RECT, "0,0,100,100"}});
    const std::vector<KSPoint> want = {{99, 50}, {50, 99}, {1, 50}, {50, 1}, {99, 50}};
    EXPECT_EQ(g->getoutline(), want);
    // A change of the sides makes them again.
    g->setsprop(P_POLY_SIDES, KSString("3"));
    EXPECT_EQ(g->getoutline().size(), 4u);
    Canvas c;
    g = drawable({{P_STYLE, "regular"}, {P_RECT, "0,0,60,60"}});
    c.draw(g);
    EXPECT_EQ(c.at(59, 30), RED);
    EXPECT_EQ(c.at(30, 30), WHITE);
}

TEST_F(Graphics, MarkersAreDrawnAtEveryVertex) {
    Canvas c;
    c.draw(drawable({{P_STYLE, "polygon"},
                     {P_POINTS, "20,20\n60,20\n60,60"},
                     {P_LINE_SIZE, "0"},
                     {P_MARKER_POINTS, "-3,-3\n3,-3\n3,3\n-3,3\n-3,-3"}}));
    for (KSPoint p : std::vector<KSPoint>{{20, 20}, {60, 20}, {60, 60}}) {
        EXPECT_NE(c.at(p.x - 3, p.y), WHITE) << p.x << "," << p.y;
        EXPECT_EQ(c.at(p.x, p.y), WHITE);
    }
}

// The label's lines are placed by the alignment in the rectangle less the
// margins, centred as a block: fixed-width letters of 8 pixels, ascent 12,
// a text height of 18 for the default size 14.
TEST_F(Graphics, TheLabelIsPlacedByItsAlignment) {
    class Texts : public KSNullContext {
    public:
        void drawtext(int16_t x, int16_t y, const char* text, uint16_t length, KSFont*, uint8_t) override {
            log += std::string(text, length) + "@" + std::to_string(x) + "," + std::to_string(y) + " ";
        }
        uint32_t textwidth(KSFont*, const char*, uint16_t length) override { return 8u * length; }
        std::string log;
    };
    static KSFontList* fonts = nullptr;
    const KSFontServices savedservices = KSfontservices;
    const auto savedload = KSobjecthooks.loadfont;
    KSfontservices = ksfixedwidthfonts(8, 12, 4);
    fonts = new KSFontList;
    KSobjecthooks.loadfont = [](const char* n, uint16_t size, uint16_t style) -> KSFont* {
        return fonts->getfont(KSString(n), size, style);
    };
    struct Case {
        const char *label, *align, *drawn;
    };
    const Case cases[] = {
        {"ab", "center", "ab@42,36 "},
        {"ab\ncdef", "center", "ab@42,24 cdef@34,42 "},
        {"ab", "left", "ab@0,36 "},
        {"ab\ncdef", "right", "ab@84,24 cdef@68,42 "},
    };
    for (const Case& c : cases) {
        KSGraphic* g = make({{P_RECT, "0,0,100,60"},
                             {P_LINE_SIZE, "0"},
                             {P_MARGINS, "0"},
                             {P_SHOW_NAME, "true"},
                             {P_LABEL, c.label},
                             {P_TEXT_ALIGN, c.align}});
        Texts dc;
        g->draw(&dc, g->getrect(), false);
        EXPECT_EQ(dc.log, c.drawn) << c.label << " " << c.align;
    }
    // Without a label of its own the name is shown.
    KSGraphic* named = make({{P_RECT, "0,0,100,60"}, {P_LINE_SIZE, "0"}, {P_MARGINS, "0"}, {P_SHOW_NAME, "true"}});
    named->setname(KSString("nm"));
    Texts dc;
    named->draw(&dc, named->getrect(), false);
    EXPECT_EQ(dc.log, "nm@0,36 ");
    KSobjecthooks.loadfont = savedload;
    KSfontservices = savedservices;
    delete fonts;
    fonts = nullptr;
}

// ---- the record --------------------------------------------------------------------------

TEST_F(Graphics, AnOldPolygonRecordAlwaysCarriesItsDashes) {
    KSGraphic* g = make({{P_STYLE, "polygon"}, {P_POINTS, "0,0\n9,9\n0,9"}, {P_ARROW_SIZE, "9"}});
    // A polygon without dashes is written without a dash block; the oldest
    // files have one after the points all the same, and a fixed arrow size.
    const uint32_t format = KSstackfileversion;
    KSstackfileversion = 2400;
    const std::string bytes = record(g);
    KSstackfileversion = format;
    KSGraphic now, old, oldest;
    ASSERT_EQ(load(now, bytes, "2.4"), IO_NORMAL);
    EXPECT_EQ(now.getarrowsize(), 9);
    ASSERT_EQ(load(old, bytes, "1.4"), IO_NORMAL);
    EXPECT_EQ(old.getarrowsize(), 3);
    ASSERT_EQ(load(oldest, bytes + std::string("\x00\x02\x05\x03", 4), "1.3"), IO_NORMAL);
    EXPECT_EQ(oldest.getdashes(), (std::vector<int8_t>{5, 3}));
    EXPECT_EQ(get(&oldest, P_DASHES), "5,3");
    EXPECT_EQ(oldest.getpoints(), g->getpoints());
    EXPECT_FALSE(oldest.getflag(F_G_ANTIALIASED));
    oldest.setparent(nullptr);
    now.setparent(nullptr);
    old.setparent(nullptr);
}

// Counts come from the file: a record cut anywhere, or one whose counts
// run past its end, fails to load and reads nothing beyond its bytes.
TEST_F(Graphics, ACutRecordFailsToLoad) {
    KSGraphic* g = make({{P_STYLE, "polygon"},
                         {P_POINTS, "0,0\n9,9\n\n0,9\n4,4"},
                         {P_MARKER_POINTS, "-1,-1\n1,1"},
                         {P_DASHES, "2,3"},
                         {P_LABEL, "lbl"}});
    const std::string bytes = record(g);
    KSGraphic whole;
    ASSERT_EQ(load(whole, bytes, "2.7"), IO_NORMAL);
    EXPECT_EQ(record(&whole), bytes);
    whole.setparent(nullptr);
    for (size_t n = 1; n < bytes.size(); n++) {
        std::string cut(bytes.data(), n);
        KSGraphic part;
        std::string data = cut.substr(1);
        KSStream* s = KSStream::fakeopen(KSString(data));
        part.setparent(card);
        EXPECT_NE(part.load(*s, "2.7"), IO_NORMAL) << n;
        KSStream::close(s);
        part.setparent(nullptr);
    }
}

// A clone writes the same record: every field of every style is copied.
// A regular polygon of fewer than three sides read from a file has three.
TEST_F(Graphics, ARecordedPolygonHasAtLeastThreeSides) {
    KSGraphic* g = make({{P_STYLE, "regular"}, {P_POLY_SIDES, "5"}});
    std::string bytes = record(g);
    ASSERT_EQ(bytes.substr(bytes.size() - 2), std::string("\x00\x05", 2));
    for (const char* sides : {"\x00\x00", "\x00\x01", "\xff\xff"}) {
        bytes.replace(bytes.size() - 2, 2, std::string(sides, 2));
        KSGraphic r;
        ASSERT_EQ(load(r, bytes, "2.7"), IO_NORMAL);
        EXPECT_GE(r.getpolysides(), 3);
        r.setsprop(P_RECT, KSString("0,0,60,60"));
        EXPECT_EQ(r.getoutline().size(), size_t(r.getpolysides()) + 1);
        Canvas c;
        c.draw(&r);
        EXPECT_EQ(c.at(30, 30), 0xFFFFFFu);
        EXPECT_NE(c.at(59, 30), 0xFFFFFFu);
        r.setparent(nullptr);
    }
}

TEST_F(Graphics, ACloneKeepsEveryField) {
    for (const char* style : {"rectangle", "roundrect", "polygon", "curve", "oval", "regular", "line"}) {
        KSGraphic* g = make({{P_STYLE, style},
                             {P_POINTS, "0,0\n10,10\n\n3,4"},
                             {P_MARKER_POINTS, "-1,-1\n1,1"},
                             {P_DASHES, "2,3"},
                             {P_LABEL, "x"},
                             {P_ANGLE, "12"},
                             {P_START_ANGLE, "40"},
                             {P_ARC_ANGLE, "100"},
                             {P_ROUND_RADIUS, "6"},
                             {P_ARROW_SIZE, "5"},
                             {P_POLY_SIDES, "9"},
                             {P_MARKER_LINE_SIZE, "2"},
                             {P_LINE_SIZE, "3"}});
        auto* copy = static_cast<KSGraphic*>(g->clone(card, 0));
        made.push_back(copy);
        EXPECT_EQ(record(copy), record(g)) << style;
    }
}

TEST_F(Graphics, FlipsMirrorThePointsAtOnce) {
    KSGraphic* g = make({{P_STYLE, "line"}, {P_LINE_SIZE, "0"}, {P_POINTS, "0,0\n10,20"}});
    // A flip before any resize takes the scale copy first (a handle dragged
    // past the opposite edge in its first move); every flip shows in the
    // points at once, and later resizes keep it, as does a move that keeps
    // the size (a crossing from the smallest size to the smallest).
    g->fliph();
    EXPECT_EQ(g->getpoints(), (std::vector<KSPoint>{{10, 0}, {0, 20}}));
    g->setrect(KSRectangle{0, 0, 20, 40});
    EXPECT_EQ(g->getpoints(), (std::vector<KSPoint>{{20, 0}, {0, 40}}));
    g->fliph();
    EXPECT_EQ(g->getpoints(), (std::vector<KSPoint>{{0, 0}, {20, 40}}));
    g->setrect(KSRectangle{0, 0, 10, 20});
    EXPECT_EQ(g->getpoints(), (std::vector<KSPoint>{{0, 0}, {10, 20}}));
    g->flipv();
    EXPECT_EQ(g->getpoints(), (std::vector<KSPoint>{{0, 20}, {10, 0}}));
    g->setrect(KSRectangle{5, 5, 10, 20});
    EXPECT_EQ(g->getpoints(), (std::vector<KSPoint>{{5, 25}, {15, 5}}));
    g->setrect(KSRectangle{0, 0, 20, 40});
    EXPECT_EQ(g->getpoints(), (std::vector<KSPoint>{{0, 40}, {20, 0}}));
}
