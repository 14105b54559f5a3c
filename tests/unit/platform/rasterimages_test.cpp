// Images, window shapes, opaque regions and text on the raster context.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../bufferscreen.h"
#include "object/font.h"
#include "platform/fonts.h"
#include "platform/rastercontext.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t BLACK = 0xFF000000;

struct Pixels {
    Pixels(int w, int h, uint32_t fill) : pixels(size_t(w) * h, fill), width(w), height(h) {}
    KSRasterBuffer buffer() { return {reinterpret_cast<uint8_t*>(pixels.data()), width * 4, width, height}; }
    uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    std::vector<uint32_t> pixels;
    int width, height;
};

// Pixels with a context over them.
struct Canvas : Pixels {
    explicit Canvas(int w = 40, int h = 40, uint32_t fill = WHITE) : Pixels(w, h, fill) {
        dc = KSRasterContext::createonbuffer(buffer(), false, false);
    }
    ~Canvas() { delete dc; }
    std::set<std::pair<int, int>> changed(uint32_t fill = WHITE) {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (at(x, y) != fill) s.insert({x, y});
        return s;
    }
    KSRasterContext* dc;
};

// An image pixmap of a w x h buffer.
struct Image : Pixels {
    Image(int w, int h, uint32_t fill) : Pixels(w, h, fill), raster(buffer()), drawable{DC_BITMAP, &raster} {}
    KSRasterBuffer raster;
    KSDrawable drawable;
};

// A 1-bit or 8-bit bitmap over bytes the test owns.
struct Bits {
    Bits(uint16_t w, uint16_t h, uint8_t depth, uint8_t fill)
        : bytes(size_t(depth == 1 ? (w + 7) / 8 : w) * h, fill) {
        bitmap.width = w;
        bitmap.height = h;
        bitmap.depth = depth;
        bitmap.bitsperpixel = depth;
        bitmap.bytesperline = depth == 1 ? (w + 7) / 8 : w;
        bitmap.data = bytes.data();
    }
    std::vector<uint8_t> bytes;
    KSBitmap bitmap;
};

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

KSColor rgb(uint8_t r, uint8_t g, uint8_t b) {
    KSColor c;
    c.red = uint16_t(r * 257);
    c.green = uint16_t(g * 257);
    c.blue = uint16_t(b * 257);
    c.pixel = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    c.flags = 7;
    return c;
}

}  // namespace

// Into a layer the image goes through the combiner: masked-out pixels stay
// 0, an alpha byte premultiplies the colour.
TEST(RasterImages, MaskAndAlphaInALayer) {
    auto* dc = KSRasterContext::createoffscreen(8, 4, false, true);
    Image image(8, 4, 0xFFFFFFFF);
    Bits mask(8, 4, 1, 0xF0);  // the left four columns
    Bits alpha(8, 4, 8, 128);
    alpha.bytes[1] = 0;
    alpha.bytes[2] = 255;
    dc->drawimage(&mask.bitmap, &alpha.bitmap, &image.drawable, &image.drawable, 0, 0, 8, 4, 0, 0);
    KSBitmap* b = dc->lockbitmap();
    auto px = [&](int x, int y) { return reinterpret_cast<uint32_t*>(b->data + y * b->bytesperline)[x]; };
    EXPECT_EQ(hex(px(0, 0)), "80808080");
    EXPECT_EQ(hex(px(1, 0)), "00000000");
    EXPECT_EQ(hex(px(2, 0)), "ffffffff");
    EXPECT_EQ(hex(px(3, 3)), "80808080");
    for (int y = 0; y < 4; y++)
        for (int x = 4; x < 8; x++) EXPECT_EQ(px(x, y), 0u) << x << "," << y;
    dc->unlockbitmap(b);
    delete dc;
}

// Straight into pixels without alpha: a copy through the mask, or the ink
// on the masked pixels only; the image's own alpha byte does not count.
TEST(RasterImages, DirectInksThroughTheMask) {
    struct Case {
        uint8_t ink;
        uint32_t inside;
    } cases[] = {{INK_SRC_COPY, 0xFF336699}, {INK_SRC_XOR, 0xFFCC9966}, {INK_SRC_AND, 0xFF336699}};
    for (const Case& c : cases) {
        Canvas canvas(8, 4);
        Image image(8, 4, 0x00336699);
        Bits mask(8, 4, 1, 0x3C);  // columns 2 to 5
        canvas.dc->setfunction(c.ink);
        canvas.dc->drawimage(&mask.bitmap, nullptr, &image.drawable, &image.drawable, 0, 0, 8, 4, 0, 0);
        EXPECT_EQ(canvas.changed(), box(2, 5, 0, 3)) << int(c.ink);
        EXPECT_EQ(hex(canvas.at(3, 1)), hex(c.inside)) << int(c.ink);
    }
}

// Only the part of the source inside the image and inside the mask and
// alpha bitmaps is drawn; an image wholly outside the clip draws nothing.
TEST(RasterImages, TheSourceIsCutToWhatExists) {
    Image image(4, 4, BLACK);
    {
        Canvas canvas(20, 20);
        canvas.dc->drawimage(nullptr, nullptr, nullptr, &image.drawable, -2, -2, 10, 10, 5, 5);
        EXPECT_EQ(canvas.changed(), box(7, 10, 7, 10));
    }
    {
        Canvas canvas(20, 20);
        Bits mask(2, 3, 1, 0xFF);
        canvas.dc->drawimage(&mask.bitmap, nullptr, &image.drawable, &image.drawable, 0, 0, 4, 4, 0, 0);
        EXPECT_EQ(canvas.changed(), box(0, 1, 0, 2));
    }
    {
        auto* dc = KSRasterContext::createoffscreen(20, 20, false, true);
        Bits mask(4, 4, 1, 0xFF);
        Bits alpha(3, 1, 8, 255);
        dc->drawimage(&mask.bitmap, &alpha.bitmap, &image.drawable, &image.drawable, 0, 0, 4, 4, 1, 1);
        KSBitmap* b = dc->lockbitmap();
        int drawn = 0;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++) drawn += reinterpret_cast<uint32_t*>(b->data + y * b->bytesperline)[x] != 0;
        EXPECT_EQ(drawn, 3);
        dc->unlockbitmap(b);
        delete dc;
    }
    {
        Canvas canvas(20, 20);
        canvas.dc->setclip({0, 0, 10, 10});
        canvas.dc->setopacity(100);
        canvas.dc->drawimage(nullptr, nullptr, nullptr, &image.drawable, 0, 0, 65535, 65535, 12, 12);
        canvas.dc->drawimage(nullptr, nullptr, nullptr, &image.drawable, 0, 0, 4, 4, -30000, 5);
        EXPECT_TRUE(canvas.changed().empty());
    }
    Canvas canvas(20, 20);
    canvas.dc->drawimage(nullptr, nullptr, nullptr, nullptr, 0, 0, 4, 4, 0, 0);
    EXPECT_TRUE(canvas.changed().empty());
}

// The scaled image is the displayed pixmap's area, never scaled again.
TEST(RasterImages, ScaledImagesDrawUnscaled) {
    Canvas canvas(20, 20);
    Image displayed(10, 10, BLACK);
    Image unscaled(2, 2, 0xFFFF0000);
    canvas.dc->drawscaledimage(&unscaled.drawable, &displayed.drawable, 2, 2, 3, 4, 5, 5, 10, 10, 2, 2);
    EXPECT_EQ(canvas.changed(), box(5, 7, 5, 8));
}

TEST(RasterImages, OpaqueRegions) {
    KSBufferScreen screen;
    auto* dc = KSRasterContext::createoffscreen(16, 8, false, true);
    KSRegion none = dc->getopaqueregion();
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(KSBufferScreen::rectsof(none).empty());
    dc->setforeground(rgb(10, 20, 30));
    dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    dc->fillrect({2, 3, 5, 2});
    dc->setorigin(100, 50);  // regions are in the context's coordinates
    KSRegion some = dc->getopaqueregion();
    ASSERT_EQ(KSBufferScreen::rectsof(some).size(), 1u);
    EXPECT_EQ(KSBufferScreen::rectsof(some)[0], (KSRectangle{102, 53, 5, 2}));
    delete dc;
}

// Inside the shape its alpha premultiplies the pixels; right of it and
// below it, within the width and height given, nothing is left.
TEST(RasterImages, WindowShapes) {
    auto* dc = KSRasterContext::createoffscreen(10, 8, false, true);
    dc->setforeground(rgb(255, 255, 255));
    dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    dc->fillrect({0, 0, 10, 8});
    Bits shape(6, 5, 8, 255);
    shape.bytes[0] = 0;
    shape.bytes[1] = 128;
    KSWindowShape s{6, 5, 6, shape.bytes.data()};
    dc->applywindowshape(s, 9, 7);
    KSBitmap* b = dc->lockbitmap();
    auto px = [&](int x, int y) { return reinterpret_cast<uint32_t*>(b->data + y * b->bytesperline)[x]; };
    EXPECT_EQ(px(0, 0), 0u);
    EXPECT_EQ(hex(px(1, 0)), "80808080");
    EXPECT_EQ(hex(px(5, 4)), "ffffffff");
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 10; x++) {
            bool inside = x < 6 && y < 5;
            bool cleared = !inside && x < 9 && y < 7;
            if (cleared) {
                EXPECT_EQ(px(x, y), 0u) << x << "," << y;
            } else if (!inside) {
                EXPECT_EQ(hex(px(x, y)), "ffffffff") << x << "," << y;
            }
        }
    dc->unlockbitmap(b);
    delete dc;
}

// ---- text ----

class RasterText : public ::testing::Test {
protected:
    RasterText() : saved(KSfontservices) { KSfontservices = kssystemfonts(); }
    ~RasterText() override { KSfontservices = saved; }
    KSFontServices saved;
    KSFontList fonts;
};

TEST_F(RasterText, GlyphsInTheForegroundAndTheImageBox) {
    KSFont* f = fonts.getfont("DejaVu Sans", 12, 0x55);
    Canvas canvas(80, 30);
    canvas.dc->drawtext(5, 20, "", 0, f, 1);
    EXPECT_TRUE(canvas.changed().empty()) << "nothing, even with the image flag";
    canvas.dc->drawtext(5, 20, "Hi", 2, f, 0);
    auto inked = canvas.changed();
    ASSERT_FALSE(inked.empty());
    for (auto [x, y] : inked) {
        EXPECT_GE(x, 5);
        EXPECT_LT(x, 5 + int(kstextwidth(f, "Hi", 2)));
        EXPECT_LT(y, 20) << "nothing below the baseline in \"Hi\"";
        uint32_t p = canvas.at(x, y);
        EXPECT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF)) << "gray";
    }

    // The image flag fills the box from the ascent to the descent.
    Canvas boxed(80, 30);
    boxed.dc->setbackground(rgb(255, 0, 0));
    boxed.dc->drawtext(5, 20, "Hi", 2, f, 1);
    int w = int(kstextwidth(f, "Hi", 2));
    EXPECT_EQ(boxed.changed(), box(5, 5 + w - 1, 20 - f->ascent, 20 + int(f->descent) - 1));
    EXPECT_EQ(hex(boxed.at(5, 20)), "ffff0000");
}

// Unicode text is UTF-16: an odd last byte is no character.
TEST_F(RasterText, UnicodeTextOfAnOddLength) {
    KSFont* u = fonts.getfont("DejaVu Sans,Unicode", 12, 0x55);
    KSFont* f = fonts.getfont("DejaVu Sans", 12, 0x55);
    std::u16string text = u"Hi";
    std::string bytes(reinterpret_cast<const char*>(text.data()), 4);
    Canvas a(40, 30), b(40, 30), c(40, 30);
    a.dc->drawtext(5, 20, bytes.data(), 4, u, 0);
    b.dc->drawtext(5, 20, (bytes + "\x41").data(), 5, u, 0);
    c.dc->drawtext(5, 20, "Hi", 2, f, 0);
    EXPECT_FALSE(a.changed().empty());
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.pixels, c.pixels);
}

TEST_F(RasterText, ControlCharactersDrawNothing) {
    KSFont* f = fonts.getfont("DejaVu Sans", 12, 0x55);
    Canvas a(60, 30), b(60, 30);
    a.dc->drawtext(5, 20, "ab", 2, f, 0);
    b.dc->drawtext(5, 20, "a\r\tb\x7f", 5, f, 0);
    EXPECT_EQ(a.pixels, b.pixels);
}

// A very large face draws the part of its glyphs that shows.
TEST_F(RasterText, VeryLargeText) {
    KSFont* f = fonts.getfont("DejaVu Sans", 3000, 0x55);
    Canvas c(50, 50);
    // The left stem of an H whose baseline lies far below the canvas.
    int32_t left = kshostfontglyph(ksfontface(*f), 'H').left;
    c.dc->drawtext(int16_t(-left - 10), 1500, "H", 1, f, 0);
    EXPECT_EQ(c.changed().size(), 50u * 50u);
    EXPECT_FALSE(c.changed().empty());
    EXPECT_GT(kstextwidth(f, "HH", 2), 3000u);
}
