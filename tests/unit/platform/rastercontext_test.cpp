#include "platform/rastercontext.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/combiners.h"
#include "platform/spanfillers.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;

// Pixels the tests own, with a context over them.
struct Canvas {
    explicit Canvas(int w = 100, int h = 100, uint32_t fill = WHITE, bool type1 = false)
        : pixels(size_t(w) * h, fill), width(w), height(h) {
        dc = KSRasterContext::createonbuffer(buffer(), type1, false);
    }
    ~Canvas() { delete dc; }
    KSRasterBuffer buffer() { return {reinterpret_cast<uint8_t*>(pixels.data()), width * 4, width, height}; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    // The points whose pixel is no longer the fill.
    std::set<std::pair<int, int>> changed(uint32_t fill = WHITE) const {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (at(x, y) != fill) s.insert({x, y});
        return s;
    }
    std::vector<uint32_t> pixels;
    int width, height;
    KSRasterContext* dc;
};

KSColor rgb(uint8_t r, uint8_t g, uint8_t b) {
    KSColor c;
    c.red = uint16_t(r * 257);
    c.green = uint16_t(g * 257);
    c.blue = uint16_t(b * 257);
    c.pixel = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    c.flags = 7;
    return c;
}

std::set<std::pair<int, int>> box(int x0, int x1, int y0, int y1) {
    std::set<std::pair<int, int>> s;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) s.insert({x, y});
    return s;
}

std::string hex(uint32_t p) {
    char b[12];
    std::snprintf(b, sizeof b, "%08x", p);
    return b;
}

}  // namespace

// begin only counts when the pixels can take the ink and opacity as they
// come; otherwise it pushes a layer, whose type is 1 and whose ink and
// opacity start as a plain copy. end puts everything back.
TEST(RasterContext, BeginPushesALayerOnlyWhenNeeded) {
    struct Case {
        uint8_t ink, opacity, quality, force;
        bool pushed;
    };
    const Case cases[] = {
        {INK_SRC_COPY, 255, 0, 0, false},  {INK_SRC_COPY, 254, 0, 0, true},  {INK_BLEND_MULTIPLY, 255, 0, 0, true},
        {INK_SRC_XOR, 255, 0, 0, false},   {INK_AD_MIN, 255, 0, 0, false},   {INK_CLEAR, 255, 0, 0, true},
        {INK_SRC_COPY, 255, 1, 0, true},   {INK_SRC_COPY, 255, 0, 1, true},  {200, 255, 0, 0, true},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        KSRasterContext& dc = *canvas.dc;
        dc.setfunction(c.ink);
        dc.setopacity(c.opacity);
        dc.setquality(c.quality);
        dc.begin(c.force);
        EXPECT_EQ(dc.gettype(), c.pushed ? CONTEXT_TYPE1 : CONTEXT_SCREEN) << int(c.ink) << " " << int(c.opacity);
        EXPECT_EQ(dc.getfunction(), c.pushed ? uint8_t(INK_SRC_COPY) : c.ink);
        EXPECT_EQ(dc.getopacity(), c.pushed ? 255 : c.opacity);
        dc.end();
        EXPECT_EQ(dc.gettype(), CONTEXT_SCREEN);
        EXPECT_EQ(dc.getfunction(), c.ink);
        EXPECT_EQ(dc.getopacity(), c.opacity);
    }
}

// A pushed layer covers the clip within the pixels below; a clip that
// misses them pushes nothing.
TEST(RasterContext, LayersCoverTheClipInsideThePixels) {
    struct Case {
        KSRectangle clip;
        bool pushed;
        KSRectangle layer;
    };
    const Case cases[] = {
        {{0, 0, 2000, 2000}, true, {0, 0, 100, 100}},
        {{-50, 20, 80, 300}, true, {0, 20, 30, 80}},
        {{90, 95, 10, 10}, true, {90, 95, 10, 5}},
        {{200, 200, 10, 10}, false, {}},
        {{10, 10, 0, 10}, false, {}},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        KSRasterContext& dc = *canvas.dc;
        dc.setclip(c.clip);
        dc.setopacity(128);
        dc.begin(0);
        EXPECT_EQ(dc.gettype(), c.pushed ? CONTEXT_TYPE1 : CONTEXT_SCREEN);
        if (c.pushed) {
            EXPECT_EQ(dc.getclip(), c.layer);
            KSBitmap* b = dc.lockbitmap();
            EXPECT_EQ(b->width, c.layer.width);
            EXPECT_EQ(b->height, c.layer.height);
            dc.unlockbitmap(b);
        }
        dc.setforeground(rgb(0, 0, 0));
        dc.fillrect({-100, -100, 400, 400});
        dc.end();
        std::set<std::pair<int, int>> want;
        if (c.pushed) want = box(c.layer.x, c.layer.right() - 1, c.layer.y, c.layer.bottom() - 1);
        EXPECT_EQ(canvas.changed(), want);
    }
}

// Counting levels and layers nest; each end restores what its begin found.
TEST(RasterContext, NestedGroupsRestoreTheirState) {
    Canvas canvas;
    KSRasterContext& dc = *canvas.dc;
    const KSRectangle outer{5, 5, 50, 50};
    dc.setclip(outer);
    dc.begin(0);  // counts
    dc.setopacity(100);
    dc.setfunction(INK_SRC_OR);
    dc.begin(0);  // pushes
    dc.setclip({10, 10, 5, 5});
    dc.setfunction(INK_BLEND_SCREEN);
    dc.begin(0);  // pushes
    dc.begin(1);  // pushes
    dc.end();
    EXPECT_EQ(dc.getfunction(), INK_SRC_COPY);
    dc.end();
    EXPECT_EQ(dc.getfunction(), INK_BLEND_SCREEN);
    EXPECT_EQ(dc.getclip(), (KSRectangle{10, 10, 5, 5}));
    EXPECT_EQ(dc.gettype(), CONTEXT_TYPE1);
    dc.end();
    EXPECT_EQ(dc.getfunction(), INK_SRC_OR);
    EXPECT_EQ(dc.getopacity(), 100);
    EXPECT_EQ(dc.getclip(), outer);
    dc.end();
    EXPECT_EQ(dc.gettype(), CONTEXT_SCREEN);
}

// What the pixels take directly looks exactly as it would through a layer:
// every direct ink over a varied picture, each shape drawn straight and
// forced through its own group.
TEST(RasterContext, DirectInksMatchTheLayeredPath) {
    auto draw = [](KSRasterContext& dc, uint8_t ink, bool force) {
        dc.setforeground(rgb(40, 200, 120));
        dc.setbackground(rgb(250, 5, 60));
        dc.setfunction(ink);
        const KSPoint points[] = {{0, 0}, {60, 5}, {30, 70}, {5, 60}, {40, 20}};
        for (int shape = 0; shape < 4; shape++) {
            dc.begin(force);
            dc.setfillstyle(shape == 0 ? FILL_STIPPLED : FILL_SOLID, nullptr, 0, 0);
            dc.setlineatts(3, shape == 3 ? LINE_DOUBLE_DASH : LINE_SOLID, 0, 0);
            if (shape == 0) dc.fillrect({10, 10, 50, 30});
            if (shape == 1) dc.fillpolygon(points, 5);
            if (shape == 2) dc.drawlines(points, 5);
            if (shape == 3) dc.drawroundrect({20, 30, 60, 40}, 9);
            dc.end();
        }
    };
    for (uint8_t ink = 0; ink < KS_NINKMODES; ink++) {
        if (!ksinkisdirect(ink)) continue;
        Canvas direct(80, 80), layered(80, 80);
        for (Canvas* c : {&direct, &layered})
            for (int i = 0; i < 80 * 80; i++) c->pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        draw(*direct.dc, ink, false);
        draw(*layered.dc, ink, true);
        EXPECT_EQ(direct.pixels, layered.pixels) << KSinknames[ink];
    }
}

TEST(RasterContext, OpacityAndInksThroughLayers) {
    // Red at half opacity over white.
    Canvas canvas(4, 4);
    KSRasterContext& dc = *canvas.dc;
    dc.setforeground(rgb(255, 0, 0));
    dc.setopacity(128);
    dc.begin(0);
    dc.fillrect({1, 1, 2, 2});
    dc.end();
    EXPECT_EQ(hex(canvas.at(1, 1)), hex(0xFFFF7F7F));
    EXPECT_EQ(canvas.at(0, 0), WHITE);

    // A group inside a group combines into the layer below with the alpha
    // table, then onto the pixels.
    Canvas nested(4, 4);
    KSRasterContext& n = *nested.dc;
    n.setforeground(rgb(0, 0, 255));
    n.setfunction(INK_BLEND_MULTIPLY);
    n.begin(0);
    n.fillrect({0, 0, 4, 4});
    n.setopacity(0);
    n.begin(0);
    n.setforeground(rgb(255, 0, 0));
    n.fillrect({0, 0, 4, 4});
    n.end();  // invisible
    n.end();
    EXPECT_EQ(hex(nested.at(2, 2)), hex(0xFF0000FF));

    // An ink no table holds draws and combines as a copy.
    Canvas odd(4, 4);
    odd.dc->setforeground(rgb(1, 2, 3));
    odd.dc->setfunction(200);
    odd.dc->fillrect({0, 0, 2, 4});
    odd.dc->begin(0);
    odd.dc->fillrect({2, 0, 2, 4});
    odd.dc->end();
    EXPECT_EQ(odd.changed(0xFF010203).size(), 0u);
}

TEST(RasterContext, RectanglesAndPens) {
    struct Case {
        const char* what;
        uint16_t width;
        KSRectangle r;
        bool framed;
        std::set<std::pair<int, int>> want;
    };
    auto minus = [](std::set<std::pair<int, int>> a, const std::set<std::pair<int, int>>& b) {
        for (auto& p : b) a.erase(p);
        return a;
    };
    const Case cases[] = {
        {"painted", 0, {10, 10, 20, 5}, false, box(10, 29, 10, 14)},
        {"thin frame", 0, {10, 10, 20, 5}, true, minus(box(10, 29, 10, 14), box(11, 28, 11, 13))},
        {"2-pixel frame", 2, {10, 10, 20, 10}, true, minus(box(9, 30, 9, 20), box(11, 28, 11, 18))},
        {"3-pixel frame", 3, {10, 10, 20, 10}, true, minus(box(9, 30, 9, 20), box(12, 27, 12, 17))},
        // The pen fills a frame smaller than twice itself.
        {"solid frame", 8, {10, 10, 4, 4}, true, box(6, 17, 6, 17)},
        // Near the end of the coordinate range nothing wraps.
        {"far left", 2, {-32768, 10, 32800, 20}, true, minus(box(0, 32, 9, 30), box(0, 30, 11, 28))},
    };
    for (const Case& c : cases) {
        Canvas canvas(60, 40);
        canvas.dc->setforeground(rgb(0, 0, 0));
        canvas.dc->setlineatts(c.width, LINE_SOLID, 0, 0);
        if (c.framed) canvas.dc->drawrect(c.r);
        else canvas.dc->fillrect(c.r);
        EXPECT_EQ(canvas.changed(), c.want) << c.what;
    }
}

TEST(RasterContext, LinesArcsAndCorners) {
    // A wide pen hangs right of and below the point, half its width up and
    // left of it.
    Canvas dot(30, 30);
    dot.dc->setlineatts(4, LINE_SOLID, 0, 0);
    dot.dc->setforeground(rgb(0, 0, 0));
    dot.dc->drawline(10, 10, 10, 10);
    EXPECT_EQ(dot.changed(), box(8, 11, 8, 11));

    // A thin flat line: one pixel in each column, within half a pixel of
    // the line, both ends drawn.
    Canvas line(30, 30);
    line.dc->setforeground(rgb(0, 0, 0));
    line.dc->drawline(2, 3, 25, 12);
    auto got = line.changed();
    EXPECT_EQ(got.size(), 24u);
    EXPECT_TRUE(got.count({2, 3}) && got.count({25, 12}));
    for (auto [x, y] : got) EXPECT_LE(std::abs((y - 3) * 23.0 - (x - 2) * 9.0) / 23.0, 0.5) << x << "," << y;

    // The arc from three o'clock through ninety degrees is the top-right
    // quarter; its pie holds the centre.
    Canvas arc(40, 40);
    arc.dc->setforeground(rgb(0, 0, 0));
    arc.dc->drawarc({0, 0, 40, 40}, 0, 90);
    got = arc.changed();
    EXPECT_FALSE(got.empty());
    for (auto [x, y] : got) EXPECT_TRUE(x >= 20 && y < 20) << x << "," << y;
    EXPECT_TRUE(got.count({39, 19}) && got.count({20, 0}));
    Canvas pie(40, 40);
    pie.dc->setforeground(rgb(0, 0, 0));
    pie.dc->fillarc({0, 0, 40, 40}, 90, 180);
    got = pie.changed();
    for (auto [x, y] : got) {
        EXPECT_LT(x, 20) << x << "," << y;
        EXPECT_TRUE(got.count({x, 39 - y})) << x << "," << y;
    }
    EXPECT_NEAR(double(got.size()), 3.14159 * 400 / 2, 30) << "half the disc";

    // The corner ovals are radius + 1 across: radius 0 is a plain rectangle.
    Canvas corner(30, 30);
    corner.dc->setforeground(rgb(0, 0, 0));
    corner.dc->fillroundrect({5, 5, 10, 10}, 0);
    EXPECT_EQ(corner.changed(), box(5, 14, 5, 14));
    Canvas round(30, 30);
    round.dc->setforeground(rgb(0, 0, 0));
    round.dc->fillroundrect({5, 5, 10, 10}, 9);
    got = round.changed();
    EXPECT_FALSE(got.count({5, 5}));
    EXPECT_TRUE(got.count({10, 5}) && got.count({5, 10}) && got.count({14, 10}) && got.count({10, 14}));
}

// Shapes with nothing to draw leave every pixel.
TEST(RasterContext, EmptyShapesDrawNothing) {
    Canvas canvas(40, 40);
    KSRasterContext& dc = *canvas.dc;
    dc.setforeground(rgb(0, 0, 0));
    dc.setlineatts(5, LINE_SOLID, 0, 0);
    const KSPoint points[] = {{5, 5}, {30, 5}, {20, 30}};
    const KSSegment segment{1, 1, 20, 20};
    dc.fillpolygon(points, 0);
    dc.fillpolygon(points, 1);
    dc.fillpolygon(points, 2);
    dc.drawlines(points, 1);
    dc.drawsegments(&segment, 0);
    dc.fillrects(nullptr, 0);
    for (KSRectangle r : {KSRectangle{5, 5, 0, 10}, KSRectangle{5, 5, 10, 0}}) {
        dc.drawrect(r);
        dc.fillrect(r);
        dc.drawroundrect(r, 4);
        dc.fillroundrect(r, 4);
        dc.drawarc(r, 0, 360);
        dc.fillarc(r, 0, 360);
        dc.drawsegment(r, 0, 90);
    }
    dc.drawarc({5, 5, 20, 20}, 30, 0);
    dc.fillarc({5, 5, 20, 20}, 30, 0);
    dc.drawsegment({5, 5, 20, 20}, 30, 0);
    EXPECT_TRUE(canvas.changed().empty());
}

// A clip far beyond the pixels, shapes at the ends of the coordinate range
// and the widest pens: everything stays inside the buffer.
TEST(RasterContext, DrawingBeyondThePixels) {
    Canvas canvas;
    KSRasterContext& dc = *canvas.dc;
    dc.setclip({0, 0, 2000, 2000});
    dc.setforeground(rgb(0, 0, 0));
    const KSPoint far[] = {{-32768, -32768}, {32767, 32767}, {-32768, 32767}, {32767, -32768}};
    const KSRectangle huge{-32768, -32768, 65535, 65535};
    for (uint16_t width : {uint16_t(0), uint16_t(7), uint16_t(65535)}) {
        dc.setlineatts(width, LINE_SOLID, 0, 0);
        dc.drawlines(far, 4);
        dc.fillpolygon(far, 4);
        dc.drawrect(huge);
        dc.fillrect(huge);
        dc.drawroundrect(huge, 65535);
        dc.fillroundrect(huge, 65535);
        dc.drawarc(huge, 10, 300);
        dc.drawsegment(huge, 10, 300);
        dc.fillarc({32000, 32000, 65535, 65535}, 0, 359);
        dc.setopacity(77);
        dc.begin(0);
        dc.drawline(32767, -32768, -32768, 32767);
        dc.end();
        dc.setopacity(255);
    }
    EXPECT_FALSE(canvas.changed().empty());
}

// Tiled fills repeat the whole pattern from its origin, whatever the
// shape; a pattern without pixels fills with the foreground.
TEST(RasterContext, TiledFillsRepeatTheWholePattern) {
    std::vector<uint32_t> tile(12 * 12);
    for (int i = 0; i < 144; i++) tile[i] = 0x00010203u * uint32_t(i) + 0x00400000u;
    KSRasterBuffer pattern{reinterpret_cast<uint8_t*>(tile.data()), 48, 12, 12};
    KSDrawable pixmap{DC_BITMAP, &pattern};
    auto patternat = [&](int x, int y) { return tile[size_t(y % 12) * 12 + size_t((x + 3) % 12)] | 0xFF000000u; };
    const KSPoint star[] = {{40, 2}, {60, 75}, {3, 30}, {77, 30}, {20, 75}};
    for (int shape = 0; shape < 4; shape++) {
        KSRasterContext* dc = KSRasterContext::createoffscreen(80, 80, false, false);
        ASSERT_NE(dc, nullptr);
        dc->setfillstyle(FILL_TILED, &pixmap, -3, 0);
        if (shape == 0) dc->fillarc({5, 5, 70, 60}, 0, 360);
        if (shape == 1) dc->fillpolygon(star, 5);
        if (shape == 2) dc->fillroundrect({2, 2, 70, 70}, 20);
        if (shape == 3) dc->fillrect({0, 0, 80, 80});
        KSBitmap* b = dc->lockbitmap();
        int painted = 0;
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 80; x++) {
                uint32_t p = reinterpret_cast<const uint32_t*>(b->data + size_t(y) * b->bytesperline)[x];
                if (p == 0) continue;
                painted++;
                ASSERT_EQ(hex(p), hex(patternat(x, y))) << "shape " << shape << " at " << x << "," << y;
            }
        EXPECT_GT(painted, 1000) << shape;
        dc->unlockbitmap(b);
        delete dc;
    }
    // No pixels: solid.
    KSRasterBuffer empty{reinterpret_cast<uint8_t*>(tile.data()), 48, 0, 12};
    KSDrawable nothing{DC_BITMAP, &empty};
    Canvas canvas(10, 10);
    canvas.dc->setforeground(rgb(9, 8, 7));
    canvas.dc->setfillstyle(FILL_TILED, &nothing, 0, 0);
    canvas.dc->fillarc({0, 0, 10, 10}, 0, 360);
    canvas.dc->fillrect({0, 0, 1, 1});
    EXPECT_EQ(canvas.at(5, 5), 0xFF090807u);
    EXPECT_EQ(canvas.at(0, 0), 0xFF090807u);
}

// Stipples and dashes: 1 bits in the foreground, 0 bits in the background,
// aligned on the point (0, 0).
TEST(RasterContext, StipplesAndDashes) {
    const uint32_t fg = 0xFF102030, bg = 0xFFF0E0D0;
    auto run = [&](uint16_t style, bool withpattern, uint16_t line, const uint8_t (&rows)[2], bool stroke) {
        Canvas canvas(16, 16);
        KSDrawable any{DC_BITMAP, nullptr};
        canvas.dc->setforeground(rgb(0x10, 0x20, 0x30));
        canvas.dc->setbackground(rgb(0xF0, 0xE0, 0xD0));
        // A gray fill first: its pattern must not leak into the next one.
        canvas.dc->setfillstyle(FILL_STIPPLED, nullptr, 0, 0);
        canvas.dc->fillrect({0, 0, 1, 1});
        canvas.dc->setfillstyle(style, withpattern ? &any : nullptr, 0, 0);
        canvas.dc->setlineatts(0, line, 0, 0);
        if (stroke) canvas.dc->drawline(0, 5, 15, 5);
        else canvas.dc->fillrect({0, 0, 16, 16});
        int y0 = stroke ? 5 : 0, y1 = stroke ? 5 : 15;
        for (int y = y0; y <= y1; y++)
            for (int x = 0; x < 16; x++) {
                uint8_t bits = stroke ? rows[0] : rows[y & 1];
                bool on = (bits >> (7 - (x & 7))) & 1;
                ASSERT_EQ(hex(canvas.at(x, y)), hex(on ? fg : bg)) << style << " " << x << "," << y;
            }
    };
    run(FILL_STIPPLED, false, LINE_SOLID, {0xAA, 0x55}, false);
    run(FILL_OPAQUE_STIPPLED, false, LINE_SOLID, {0xAA, 0x55}, false);
    run(FILL_STIPPLED, true, LINE_SOLID, {0x88, 0x22}, false);
    run(FILL_OPAQUE_STIPPLED, true, LINE_SOLID, {0x88, 0x22}, false);
    // Row 5 of the dotted pen is 0x22.
    run(FILL_SOLID, false, LINE_ON_OFF_DASH, {0x22, 0x22}, true);
    run(FILL_SOLID, false, LINE_DOUBLE_DASH, {0x22, 0x22}, true);
    // Solid after all that.
    Canvas solid(4, 4);
    solid.dc->setfillstyle(FILL_STIPPLED, nullptr, 0, 0);
    solid.dc->fillrect({0, 0, 4, 4});
    solid.dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    solid.dc->setforeground(rgb(1, 1, 1));
    solid.dc->fillrect({0, 0, 4, 4});
    EXPECT_TRUE(solid.changed(0xFF010101).empty());
}

TEST(RasterContext, StateAndDevice) {
    Canvas canvas;
    KSRasterContext& dc = *canvas.dc;
    // A colour of the same channels keeps the pixel value it came with.
    KSColor a = rgb(10, 20, 30), b = a;
    b.pixel = 0x12345678;
    dc.setforeground(a);
    dc.setforeground(b);
    EXPECT_EQ(dc.getforeground().pixel, a.pixel);
    dc.setbackground(a);
    dc.setbackground(b);
    EXPECT_EQ(dc.getbackground().pixel, a.pixel);
    b.blue++;
    dc.setforeground(b);
    EXPECT_EQ(dc.getforeground().pixel, b.pixel);

    KSDrawable pattern{DC_BITMAP, nullptr};
    dc.setfillstyle(FILL_TILED, &pattern, -4, 9);
    uint16_t style;
    KSPixmap p;
    int16_t x, y;
    dc.getfillstyle(style, p, x, y);
    EXPECT_EQ(style, FILL_TILED);
    EXPECT_EQ(p, &pattern);
    EXPECT_EQ(x, -4);
    EXPECT_EQ(y, 9);

    dc.setclip({5, 5, 10, 10});
    dc.setorigin(-20, -30);
    dc.clearclip();
    EXPECT_EQ(dc.getclip(), (KSRectangle{-20, -30, 100, 100}));
    // The origin moves the pixels: point (-20, -30) is the first one.
    dc.setforeground(rgb(0, 0, 0));
    dc.fillrect({-20, -30, 1, 1});
    EXPECT_EQ(canvas.at(0, 0), 0xFF000000u);
    EXPECT_EQ(dc.getdepth(), 32);

    // Printing shows in every layer; type 1 in pushed ones only.
    Canvas typed(10, 10, WHITE, true);
    EXPECT_EQ(typed.dc->gettype(), CONTEXT_TYPE1);
    typed.dc->setprinting();
    typed.dc->begin(1);
    EXPECT_EQ(typed.dc->gettype(), CONTEXT_PRINTER);
    typed.dc->end();
    EXPECT_EQ(typed.dc->gettype(), CONTEXT_PRINTER);
}

TEST(RasterContext, MakingContexts) {
    KSRasterContext* dc = KSRasterContext::createoffscreen(7, 3, false, true);
    ASSERT_NE(dc, nullptr);
    KSBitmap* b = dc->lockbitmap();
    EXPECT_EQ(b->bytesperline, 28u);
    for (int i = 0; i < 21; i++) EXPECT_EQ(reinterpret_cast<uint32_t*>(b->data)[i], 0u);
    dc->unlockbitmap(b);
    delete dc;

    EXPECT_EQ(KSRasterContext::createoffscreen(0, 10, false, false), nullptr);
    EXPECT_EQ(KSRasterContext::createoffscreen(10, 0, false, false), nullptr);
    uint32_t pixel;
    uint8_t* base = reinterpret_cast<uint8_t*>(&pixel);
    EXPECT_EQ(KSRasterContext::createonbuffer({nullptr, 4, 1, 1}, false, false), nullptr);
    EXPECT_EQ(KSRasterContext::createonbuffer({base, 3, 1, 1}, false, false), nullptr) << "rows too short";
    EXPECT_EQ(KSRasterContext::createonbuffer({base, 4, 0, 1}, false, false), nullptr);
}

TEST(RasterContext, CopiesAndClears) {
    // A copy from a pixmap is cut to the pixmap and to the clip.
    std::vector<uint32_t> source(4 * 4, 0x11223344);
    KSRasterBuffer from{reinterpret_cast<uint8_t*>(source.data()), 16, 4, 4};
    KSDrawable pixmap{DC_BITMAP, &from};
    Canvas canvas(10, 10);
    canvas.dc->setclip({0, 0, 7, 10});
    canvas.dc->copyarea(&pixmap, 5, 5, 1, 1, 10, 10);
    EXPECT_EQ(canvas.changed(), box(5, 6, 5, 7));
    EXPECT_EQ(canvas.at(5, 5), 0x11223344u);

    // Within one buffer, overlapping: each row read before it is written.
    Canvas same(6, 6);
    for (int i = 0; i < 36; i++) same.pixels[i] = uint32_t(i);
    KSRasterBuffer self = same.buffer();
    KSDrawable selfpixmap{DC_BITMAP, &self};
    same.dc->copyarea(&selfpixmap, 1, 1, 0, 0, 5, 5);
    for (int y = 1; y < 6; y++)
        for (int x = 1; x < 6; x++) ASSERT_EQ(same.at(x, y), uint32_t((y - 1) * 6 + (x - 1)));

    // Combined with the ink and opacity, cut the same way.
    Canvas combined(10, 10);
    combined.dc->setopacity(0);
    combined.dc->combinearea(&pixmap, 0, 0, 0, 0, 10, 10);
    EXPECT_TRUE(combined.changed().empty());
    combined.dc->setopacity(255);
    combined.dc->setfunction(INK_BLEND_SRC);
    combined.dc->combinearea(&pixmap, 8, 8, 0, 0, 10, 10);
    EXPECT_EQ(combined.changed(), box(8, 9, 8, 9));

    // Clearing zeroes whole rows, the bytes past the last pixel too.
    std::vector<uint32_t> padded(3 * 5, WHITE);
    KSRasterBuffer rows{reinterpret_cast<uint8_t*>(padded.data()), 20, 4, 3};
    KSRasterContext* dc = KSRasterContext::createonbuffer(rows, false, false);
    dc->clear();
    delete dc;
    for (uint32_t p : padded) EXPECT_EQ(p, 0u);
}

// ---- antialiased drawing ----

// A one-pixel line from 0,0 to 10,10 runs through the pixels' centres: it
// touches the diagonal and its neighbours, nothing further off.
TEST(RasterContext, AntialiasedLineStaysOnItsDiagonal) {
    for (bool grouped : {false, true}) {
        Canvas canvas(20, 20);
        KSRasterContext& dc = *canvas.dc;
        dc.setforeground(rgb(0, 0, 0));
        dc.setfillstyle(FILL_SOLID, nullptr, 0, 0);
        dc.setquality(1);
        if (grouped) dc.begin(0);
        dc.drawline(0, 0, 10, 10);
        if (grouped) dc.end();
        for (auto [x, y] : canvas.changed()) EXPECT_LE(std::abs(x - y), 1) << x << "," << y;
        for (int k = 1; k < 10; k++) EXPECT_LT(canvas.at(k, k) & 0xFF, 0x40) << k;
        EXPECT_EQ(canvas.at(11, 11), WHITE);
    }
}

// Fills run along pixel edges and strokes through pixel centres, so
// whole-pixel shapes come out with whole pixels.
TEST(RasterContext, AntialiasedShapesOnWholePixels) {
    const uint32_t black = 0xFF000000;
    struct Case {
        const char* what;
        void (*draw)(KSRasterContext&);
        std::set<std::pair<int, int>> full;  // painted black
        std::set<std::pair<int, int>> within;  // nothing painted outside
    };
    auto ring = [](int a, int b) {
        std::set<std::pair<int, int>> s = box(a, b, a, b), inner = box(a + 1, b - 1, a + 1, b - 1);
        for (auto p : inner) s.erase(p);
        return s;
    };
    auto minuscorners = [](std::set<std::pair<int, int>> s, int a, int b) {
        for (auto p : {std::pair{a, a}, {a, b}, {b, a}, {b, b}}) s.erase(p);
        return s;
    };
    const Case cases[] = {
        {"fillrect", [](KSRasterContext& dc) { dc.fillrect({10, 10, 20, 20}); }, box(10, 29, 10, 29),
         box(10, 29, 10, 29)},
        {"fillrects", [](KSRasterContext& dc) {
             const KSRectangle r[] = {{10, 10, 20, 10}, {10, 20, 20, 10}};
             dc.fillrects(r, 2);
         },
         box(10, 29, 10, 29), box(10, 29, 10, 29)},
        {"drawrect", [](KSRasterContext& dc) { dc.drawrect({10, 10, 20, 20}); },
         minuscorners(ring(10, 29), 10, 29), ring(10, 29)},
        {"fillpolygon through pixel centres", [](KSRasterContext& dc) {
             const KSPoint p[] = {{10, 10}, {29, 10}, {29, 29}, {10, 29}};
             dc.fillpolygon(p, 4);
         },
         box(11, 28, 11, 28), box(10, 29, 10, 29)},
        {"fillroundrect", [](KSRasterContext& dc) { dc.fillroundrect({10, 10, 20, 20}, 8); }, box(14, 25, 10, 29),
         box(10, 29, 10, 29)},
        {"fillarc", [](KSRasterContext& dc) { dc.fillarc({10, 10, 20, 20}, 0, 360); }, box(14, 25, 14, 25),
         box(10, 29, 10, 29)},
        // The round ends cover part of the end pixels.
        {"drawlines", [](KSRasterContext& dc) {
             const KSPoint p[] = {{5, 20}, {35, 20}};
             dc.drawlines(p, 2);
         },
         box(6, 34, 20, 20), box(4, 36, 20, 20)},
    };
    for (const Case& c : cases) {
        Canvas canvas(40, 40);
        KSRasterContext& dc = *canvas.dc;
        dc.setforeground(rgb(0, 0, 0));
        dc.setfillstyle(FILL_SOLID, nullptr, 0, 0);
        dc.setquality(1);
        c.draw(dc);
        for (auto [x, y] : c.full) EXPECT_EQ(hex(canvas.at(x, y)), hex(black)) << c.what << " " << x << "," << y;
        for (auto [x, y] : canvas.changed()) EXPECT_TRUE(c.within.count({x, y})) << c.what << " " << x << "," << y;
    }
}

// Antialiased drawing paints with the fill style: none set, nothing; a
// stipple, its bits; a tiled pattern from its origin, wrapping both ways.
TEST(RasterContext, AntialiasedFillStyles) {
    Canvas none(10, 10);
    none.dc->setquality(1);
    none.dc->fillrect({0, 0, 10, 10});
    none.dc->drawline(0, 0, 9, 9);
    EXPECT_TRUE(none.changed().empty());

    KSDrawable any{DC_BITMAP, nullptr};
    for (uint16_t style : {FILL_STIPPLED, FILL_OPAQUE_STIPPLED})
        for (KSPixmap pattern : {(KSPixmap) nullptr, &any}) {
            Canvas plain(16, 16), smooth(16, 16);
            for (Canvas* c : {&plain, &smooth}) {
                c->dc->setforeground(rgb(0x10, 0x20, 0x30));
                c->dc->setbackground(rgb(0xF0, 0xE0, 0xD0));
                c->dc->setfillstyle(style, pattern, 0, 0);
            }
            smooth.dc->setquality(1);
            plain.dc->fillrect({0, 0, 16, 16});
            smooth.dc->fillrect({0, 0, 16, 16});
            EXPECT_EQ(plain.pixels, smooth.pixels) << style << " " << (pattern != nullptr);
        }

    std::vector<uint32_t> tile(10 * 7);
    for (size_t i = 0; i < tile.size(); i++) tile[i] = 0x00030507u * uint32_t(i) + 0x00200000u;
    KSRasterBuffer pattern{reinterpret_cast<uint8_t*>(tile.data()), 40, 10, 7};
    KSDrawable pixmap{DC_BITMAP, &pattern};
    auto patternat = [&](int x, int y) { return tile[size_t(y % 7) * 10 + size_t((x + 3) % 10)] | 0xFF000000u; };
    for (int shape = 0; shape < 3; shape++) {
        KSRasterContext* dc = KSRasterContext::createoffscreen(60, 60, false, false);
        ASSERT_NE(dc, nullptr);
        dc->setfillstyle(FILL_TILED, &pixmap, -3, 0);
        dc->setquality(1);
        if (shape == 0) dc->fillrect({0, 0, 60, 60});
        if (shape == 1) dc->fillarc({3, 4, 50, 41}, 20, 300);
        if (shape == 2) {
            const KSPoint star[] = {{30, 2}, {45, 55}, {3, 22}, {57, 22}, {15, 55}};
            dc->fillpolygon(star, 5);
        }
        // On transparent pixels a partly covered pixel is the pattern
        // scaled by its coverage, which is its alpha.
        KSBitmap* b = dc->lockbitmap();
        int full = 0;
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 60; x++) {
                uint32_t p = reinterpret_cast<const uint32_t*>(b->data + size_t(y) * b->bytesperline)[x];
                if (p >> 24 == 255) full++;
                ASSERT_EQ(hex(p), hex(pixel_scale(patternat(x, y), p >> 24))) << shape << " at " << x << "," << y;
            }
        EXPECT_GT(full, 400) << shape;
        dc->unlockbitmap(b);
        delete dc;
    }
    // The filler keeps the origin within the pattern.
    KSPatternFiller f;
    Canvas target(4, 4);
    for (auto [origin, want] : {std::pair{-3, 7}, {-23, 7}, {13, 3}, {0, 0}}) {
        kspatternfiller(f, target.buffer(), 0, 0, pattern, origin, origin);
        EXPECT_EQ(f.patternx, want) << origin;
        EXPECT_EQ(f.patterny, (origin % 7 + 7) % 7) << origin;
    }
}

// Antialiased shapes go through a layer like any other drawing: opacity
// and ink apply when it is combined, and nothing lands outside the pixels.
TEST(RasterContext, AntialiasedThroughLayers) {
    Canvas canvas(100, 100);
    KSRasterContext& dc = *canvas.dc;
    dc.setforeground(rgb(255, 0, 0));
    dc.setfillstyle(FILL_SOLID, nullptr, 0, 0);
    dc.setquality(1);
    dc.setopacity(128);
    dc.begin(0);
    EXPECT_EQ(dc.gettype(), CONTEXT_TYPE1);
    dc.fillrect({10, 10, 20, 20});
    dc.end();
    EXPECT_EQ(canvas.changed(), box(10, 29, 10, 29));
    EXPECT_EQ(hex(canvas.at(15, 15)), hex(0xFFFF7F7F));

    dc.setopacity(255);
    dc.setclip({0, 0, 2000, 2000});
    dc.setlineatts(30, LINE_SOLID, 0, 0);
    dc.begin(0);
    dc.drawline(-50, 50, 150, 60);
    dc.drawroundrect({-20, -20, 300, 300}, 60);
    dc.fillarc({60, 60, 80, 80}, 0, 360);
    dc.drawpath(nullptr);
    dc.fillpath(nullptr);
    dc.end();
    EXPECT_EQ(canvas.at(50, 55), 0xFFFF0000u);
    EXPECT_EQ(canvas.at(99, 99), 0xFFFF0000u);
}

TEST(RasterContextDeathTest, ProgrammingErrorsStop) {
    Canvas canvas;
    KSDrawable window{DC_WINDOW, nullptr};
    EXPECT_DEATH(canvas.dc->copyarea(&window, 0, 0, 0, 0, 1, 1),
                 "failed assertion \"p_src -> type == DC_BITMAP\"");
    EXPECT_DEATH(canvas.dc->end(), "failed assertion");
    EXPECT_DEATH(canvas.dc->reserved(), "failed assertion \"false\"");
}
