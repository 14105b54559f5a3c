// A recording played back onto pixels gives the pixels that drawing the
// same calls straight onto them gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "graphics/metacontext.h"
#include "object/font.h"
#include "platform/fonts.h"
#include "platform/rastercontext.h"

namespace {

// Small enough that twice a coordinate fits a colour byte in Canvas: 2 * 119 is 238.
constexpr int W = 120, H = 90;

KSColor rgb(uint8_t r, uint8_t g, uint8_t b) {
    KSColor c;
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 255 becomes 65535,
    // and 200, or 0xC8, becomes 0xC8C8. The pixel below holds the same colour with 8 bits a
    // channel.
    c.red = uint16_t(r * 257);
    c.green = uint16_t(g * 257);
    c.blue = uint16_t(b * 257);
    c.pixel = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    c.flags = 7;
    return c;
}

// Pixels with a pattern of colours beneath, so that inks show.
struct Canvas {
    Canvas() : pixels(size_t(W) * H) {
        // At 10,20 red is 20, green 40 and blue 10 xor 20 = 30. All canvases start out equal, so a
        // difference between two of them comes from the drawing.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                pixels[size_t(y) * W + x] = 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | ((x ^ y) & 0xFF);
        // The context draws straight into the vector's memory, so the vector must not be resized
        // while dc lives. The stride is in bytes.
        KSRasterBuffer b{reinterpret_cast<uint8_t*>(pixels.data()), W * 4, W, H};
        dc = KSRasterContext::createonbuffer(b, false, false);
    }
    // The body runs before the members are destroyed, so dc goes while the pixels it draws into
    // still exist.
    ~Canvas() { delete dc; }
    std::vector<uint32_t> pixels;
    KSRasterContext* dc;
};

// A pixmap of w x h pixels for images and tiles.
struct Pixmap {
    Pixmap(int w, int h) : pixels(size_t(w) * h) {
        // From x = 7 on, x * 40 no longer fits the red byte; the carry falls into the top byte,
        // which is all ones already, so 280 leaves red 24. From y = 9 on, y * 30 runs over into
        // green: 270 is green 1 and blue 14.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) pixels[size_t(y) * w + x] = 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 30);
        buffer = {reinterpret_cast<uint8_t*>(pixels.data()), w * 4, w, h};
        drawable.type = DC_BITMAP;
        // The drawable points to buffer and buffer into pixels, so a Pixmap has to stay where it
        // was built for as long as it is drawn.
        drawable.handle = &buffer;
    }
    std::vector<uint32_t> pixels;
    KSRasterBuffer buffer;
    KSDrawable drawable;
};

std::string hex(uint32_t p) {
    char b[12];
    std::snprintf(b, sizeof b, "%08x", p);
    return b;
}

class Playback : public ::testing::Test {
protected:
    // The old services are saved in the initializer, before the body replaces them, and the
    // destructor puts them back for other tests.
    Playback() : saved(KSfontservices) { KSfontservices = kssystemfonts(); }
    ~Playback() override { KSfontservices = saved; }
    KSFontServices saved;
    KSFontList list;
};

}  // namespace

// Nine shapes are drawn with five inks, which makes 45 comparisons. In each, the same calls go
// once straight onto a canvas and once into a recording rendered onto a second canvas.
TEST_F(Playback, GivesThePixelsOfDrawingDirectly) {
    KSFontStruct* font = list.getfont("Helvetica", 14, 0);
    ASSERT_NE(font, nullptr);
    Pixmap image(16, 12), tile(5, 3);
    // A mask that leaves out a corner, and alpha that fades across.
    std::vector<uint8_t> maskbits(2 * 12, 0xFF), alphas(16 * 12);
    // 0x0F clears four of the row's 16 bits, in the first four of the twelve rows.
    for (int y = 0; y < 4; y++) maskbits[size_t(y) * 2] = 0x0F;
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 16; x++) alphas[size_t(y) * 16 + x] = uint8_t(x * 16);
    KSBitmap mask, alpha;
    mask.width = alpha.width = 16;
    mask.height = alpha.height = 12;
    // The bitmaps point into the vectors, which therefore have to outlive all the drawing below.
    mask.data = maskbits.data();
    mask.bytesperline = 2;
    alpha.data = alphas.data();
    alpha.bytesperline = 16;
    KSDrawable maskpixmap;

    struct Shape {
        const char* name;
        // Takes the base class, so that one function can draw on the pixels and into the recording
        // alike.
        std::function<void(KSContext&)> draw;
    };
    const std::vector<Shape> shapes = {
        {"lines of widths 0 to 3",
         [](KSContext& dc) {
             for (uint16_t w = 0; w < 4; w++) {
                 dc.setlineatts(w, LINE_SOLID, 0, 0);
                 dc.drawline(int16_t(5 + w * 10), 5, int16_t(60 + w * 10), 70);
             }
         }},
        {"frames and fills",
         [](KSContext& dc) {
             dc.setforeground(rgb(200, 10, 10));
             dc.setlineatts(2, LINE_SOLID, 0, 0);
             dc.drawrect({10, 10, 50, 30});
             dc.setforeground(rgb(10, 200, 10));
             dc.fillrect({30, 20, 40, 40});
             const KSRectangle rects[] = {{80, 5, 10, 10}, {95, 20, 10, 10}};
             dc.fillrects(rects, 2);
         }},
        {"round rectangles",
         [](KSContext& dc) {
             dc.setlineatts(3, LINE_SOLID, 0, 0);
             dc.drawroundrect({5, 5, 60, 40}, 12);
             dc.fillroundrect({50, 30, 50, 40}, 8);
         }},
        {"arcs",
         [](KSContext& dc) {
             dc.setlineatts(2, LINE_SOLID, 0, 0);
             dc.drawarc({5, 5, 50, 40}, 30, 200);
             dc.drawsegment({60, 5, 50, 40}, 300, 100);
             dc.fillarc({20, 45, 60, 40}, 90, 135);
         }},
        {"polygons",
         [](KSContext& dc) {
             // The outline crosses itself: the edge from 30,80 to 60,10 cuts the first one near
             // 58,13. What counts as inside is thus part of the comparison.
             const KSPoint points[] = {{5, 5}, {100, 20}, {30, 80}, {60, 10}};
             dc.setlineatts(2, LINE_SOLID, 0, 0);
             dc.drawlines(points, 4);
             dc.setforeground(rgb(0, 0, 255));
             dc.fillpolygon(points, 4);
         }},
        {"stipples and tiles",
         [&](KSContext& dc) {
             dc.setbackground(rgb(255, 255, 0));
             dc.setfillstyle(FILL_STIPPLED, nullptr, 0, 0);
             dc.fillrect({5, 5, 40, 40});
             dc.setfillstyle(FILL_OPAQUE_STIPPLED, &tile.drawable, 0, 0);
             dc.fillrect({50, 5, 40, 40});
             dc.setfillstyle(FILL_TILED, &tile.drawable, 3, 1);
             dc.fillrect({20, 50, 80, 30});
             dc.setlineatts(4, LINE_SOLID, 0, 0);
             // The tiled fill style is still set, so this frame is drawn under it as well.
             dc.drawrect({2, 2, 110, 80});
         }},
        {"text, plain and on its background",
         [&](KSContext& dc) {
             dc.setfont("Helvetica", 14, 0, font);
             dc.setforeground(rgb(0, 0, 0));
             dc.drawtext(5, 20, "Hello World", 11, font, 0);
             dc.setbackground(rgb(255, 255, 255));
             dc.drawtext(5, 50, "Printed", 7, font, 1);
         }},
        {"images with and without masks, and clips",
         [&](KSContext& dc) {
             dc.drawimage(nullptr, nullptr, nullptr, &image.drawable, 2, 1, 12, 10, 5, 5);
             // The clip covers x from 30 to 49 and the image starts at 25, so its first five
             // columns fall away while mask and alpha work on the rest.
             dc.setclip({30, 0, 20, 90});
             dc.drawimage(&mask, &alpha, &maskpixmap, &image.drawable, 0, 0, 16, 12, 25, 30);
             dc.clearclip();
             dc.drawimage(&mask, nullptr, &maskpixmap, &image.drawable, 0, 0, 16, 12, 60, 60);
             dc.copyarea(&image.drawable, 90, 10, 0, 0, 16, 12);
         }},
        {"a group inside",
         [&](KSContext& dc) {
             dc.fillrect({0, 0, 50, 50});
             // Screen at opacity 200 is set before begin and plain copy inside, so the inner
             // rectangle and its group carry different inks. Plain copy is set again after end for
             // the last rectangle.
             dc.setfunction(INK_BLEND_SCREEN);
             dc.setopacity(200);
             dc.begin(false);
             dc.setfunction(INK_SRC_COPY);
             dc.setopacity(255);
             dc.setforeground(rgb(0, 128, 255));
             dc.fillrect({25, 25, 50, 50});
             dc.end();
             dc.setfunction(INK_SRC_COPY);
             dc.setopacity(255);
             dc.fillrect({60, 60, 20, 20});
         }},
    };
    // An ink the pixels take directly (xor at full opacity) is drawn shape by
    // shape on the screen but composed as one group in a recording: the two
    // agree only where the shapes do not overlap, so it comes here with an
    // opacity, which makes the screen compose it too.
    struct Ink {
        uint8_t ink, opacity;
    };
    const Ink inks[] = {{INK_SRC_COPY, 255}, {INK_SRC_COPY, 128}, {INK_SRC_XOR, 128},
                        {INK_BLEND_MULTIPLY, 255}, {INK_BLEND_DIFFERENCE, 90}};
    for (const Shape& shape : shapes) {
        for (const Ink& ink : inks) {
            SCOPED_TRACE(std::string(shape.name) + ", ink " + std::to_string(ink.ink) + ", opacity " +
                         std::to_string(ink.opacity));
            auto draw = [&](KSContext& dc) {
                dc.setfunction(ink.ink);
                dc.setopacity(ink.opacity);
                dc.begin(false);
                shape.draw(dc);
                dc.end();
            };
            // New canvases for every pair of shape and ink, or the marks of one run would lie
            // beneath the next.
            Canvas direct, played;
            draw(*direct.dc);
            KSMetaContext recording({0, 0, W, H});
            draw(recording);
            recording.render(*played.dc);
            int differ = 0;
            // Stops after three differing pixels, since a wrong shape could otherwise report
            // thousands.
            for (size_t i = 0; i < direct.pixels.size() && differ < 3; i++)
                if (direct.pixels[i] != played.pixels[i]) {
                    // The index turns back into a place by the width: 250 is 10,2, as 2 * 120 + 10
                    // = 250.
                    ADD_FAILURE() << "at " << i % W << "," << i / W << ": " << hex(direct.pixels[i]) << " drawn, "
                                  << hex(played.pixels[i]) << " played";
                    differ++;
                }
        }
    }
}

// A scaled image recorded at full resolution plays back as the displayed
// pixmap, where drawing would have put it.
TEST_F(Playback, ScaledImagesPlayBackAsDisplayed) {
    Pixmap unscaled(40, 30), displayed(20, 15);
    // Flipping red and blue makes the displayed pixmap differ from the unscaled one, so playing
    // back the wrong image cannot pass.
    for (uint32_t& p : displayed.pixels) p ^= 0x00FF00FF;
    auto draw = [&](KSContext& dc) {
        // The clip ends at y = 60, while the 12 rows drawn from 52 would reach 64, so the last
        // four are cut and the clip has to be played back too.
        dc.setclip({0, 0, W, 60});
        dc.drawscaledimage(&unscaled.drawable, &displayed.drawable, 3, 2, 15, 12, 50, 52, 20, 15, 40, 30);
    };
    Canvas direct, played;
    draw(*direct.dc);
    KSMetaContext recording({0, 0, W, H});
    draw(recording);
    recording.render(*played.dc);
    EXPECT_EQ(direct.pixels, played.pixels);
}
