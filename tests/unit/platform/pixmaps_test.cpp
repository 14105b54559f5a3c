// Pixmaps, bitmaps, copies, snapshots, regions and drawable handles of the
// screen device on the headless back-end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/combiners.h"
#include "host/headless.h"
#include "object/context.h"
#include "object/imagescale.h"
#include "platform/screendevice.h"

namespace {

class Pixmaps : public ::testing::Test {
protected:
    Pixmaps() {
        auto d = std::make_unique<KSHeadlessDisplay>();
        headless = d.get();
        device = std::make_unique<KSScreenDC>(std::move(d));
        device->open();
    }
    ~Pixmaps() override {
        for (KSPixmap p : made) device->freepixmap(p);
    }
    KSPixmap pixmap(uint16_t w, uint16_t h, uint16_t depth, uint32_t fill = 0) {
        KSPixmap p = device->createpixmap(w, h, depth);
        EXPECT_NE(p, nullptr);
        void* data;
        uint32_t bpl;
        device->lockpixmap(p, data, bpl);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < (depth == 1 ? bpl : w); x++) {
                if (depth == 1) static_cast<uint8_t*>(data)[y * bpl + x] = uint8_t(fill);
                else reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + y * bpl)[x] = fill;
            }
        made.push_back(p);
        return p;
    }
    uint32_t pixel(KSPixmap p, int x, int y) {
        void* data;
        uint32_t bpl;
        device->lockpixmap(p, data, bpl);
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + y * bpl)[x];
    }
    static uint32_t pixel(const KSBitmap* b, int x, int y) {
        return reinterpret_cast<const uint32_t*>(b->data + y * b->bytesperline)[x];
    }
    // A shown headless window filled with one pixel value.
    KSHostWindow* window(KSHostRect r, uint32_t fill) {
        KSHostWindow* w = headless->createwindow(r);
        for (int y = 0; y < r.height; y++)
            for (int x = 0; x < r.width; x++) w->buffer.row(y)[x] = fill;
        headless->showwindow(w, true);
        return w;
    }

    KSHeadlessDisplay* headless;
    std::unique_ptr<KSScreenDC> device;
    std::vector<KSPixmap> made;
};

TEST_F(Pixmaps, BitmapRowsAndDepths) {
    struct Case {
        uint16_t depth, width;
        uint32_t bytesperline;
        uint8_t bits;
        uint32_t masks;
    } cases[] = {
        {1, 17, 4, 1, 0}, {32, 3, 12, 32, 0}, {0, 3, 12, 32, 0}, {8, 5, 8, 8, 255}, {1, 33, 8, 1, 0},
    };
    for (const Case& c : cases) {
        KSBitmap* b = device->createimage(c.depth, c.width, 2, true, 0x5A);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->bytesperline, c.bytesperline) << c.depth << " x " << c.width;
        EXPECT_EQ(b->bitsperpixel, c.bits);
        EXPECT_EQ(b->redmask, c.masks);
        EXPECT_EQ(b->data[2 * c.bytesperline - 1], 0x5A);
        device->destroyimage(b);
    }
    // Backed by a pixmap of its own, which goes with it.
    KSBitmap* b = device->createimage(32, 4, 4, true, 0, true);
    ASSERT_NE(b->offscreen, nullptr);
    device->destroyimage(b);

    KSBitmap* source = device->createimage(8, 3, 2, true, 0x0F);
    KSBitmap* inverted = device->copyimage(source, true);
    EXPECT_EQ(inverted->data[5], 0xF0);
    EXPECT_EQ(inverted->offscreen, nullptr);
    device->destroyimage(source);
    device->destroyimage(inverted);
}

TEST_F(Pixmaps, SizesThatCannotBeHadAnswerNothing) {
    EXPECT_EQ(device->createpixmap(50000, 50000, 32), nullptr);
    EXPECT_EQ(device->createpixmap(0, 10, 32), nullptr);
    EXPECT_EQ(device->createimage(32, 50000, 50000, true, 0), nullptr);
    EXPECT_EQ(device->createoffscreencontext(0, 5, false, false), nullptr);
    // And the device goes on.
    KSPixmap p = pixmap(3, 3, 32);
    uint16_t w, h, d;
    ASSERT_TRUE(device->getpixmapgeometry(p, w, h, d));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(d, 32);
    KSPixmap none = nullptr;
    EXPECT_FALSE(device->getpixmapgeometry(none, w, h, d));
}

TEST_F(Pixmaps, PutAndGetAreCutToBothSides) {
    KSPixmap p = pixmap(4, 4, 32, 0x01010101);
    KSBitmap* b = device->createimage(32, 4, 4, true, 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) reinterpret_cast<uint32_t*>(b->data + y * b->bytesperline)[x] = uint32_t(y * 16 + x);
    struct Case {
        int16_t sx, sy, x, y;
        uint16_t w, h;
        // What lands at the pixmap's (0, 0) and (3, 3).
        uint32_t first, last;
    } cases[] = {
        {0, 0, 2, 2, 4, 4, 0x01010101, 0x11},          // only the top-left 2 x 2 lands
        {0, 0, -2, -2, 4, 4, 0x22, 0x01010101},        // the bottom-right 2 x 2 at the corner
        {2, 2, 0, 0, 30000, 30000, 0x22, 0x01010101},  // as much as the bitmap has
        {-3, -3, 0, 0, 4, 4, 0x01010101, 0x00},        // from before the bitmap's start
        {0, 0, 0, 0, 0, 4, 0x01010101, 0x01010101},    // nothing
        {0, 0, 32767, 32767, 65535, 65535, 0x01010101, 0x01010101},
    };
    for (const Case& c : cases) {
        void* data;
        uint32_t bpl;
        device->lockpixmap(p, data, bpl);
        for (int i = 0; i < 16; i++) static_cast<uint32_t*>(data)[i] = 0x01010101;
        device->putimage(p, b, c.sx, c.sy, c.x, c.y, c.w, c.h);
        EXPECT_EQ(pixel(p, 0, 0), c.first) << c.sx << "," << c.sy << " to " << c.x << "," << c.y;
        EXPECT_EQ(pixel(p, 3, 3), c.last) << c.sx << "," << c.sy << " to " << c.x << "," << c.y;
    }
    device->destroyimage(b);

    // Reading reaches past every edge: what lies outside reads 0.
    device->putimage(p, nullptr, 0, 0, 0, 0, 4, 4);
    KSBitmap* got = device->getimage(p, -2, -1, 8, 6);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->width, 8);
    EXPECT_EQ(pixel(got, 0, 0), 0u);
    EXPECT_EQ(pixel(got, 2, 1), 0x01010101u);
    EXPECT_EQ(pixel(got, 7, 5), 0u);
    device->destroyimage(got);
    got = device->getimage(p, -32768, 32767, 3, 3);
    EXPECT_EQ(pixel(got, 2, 2), 0u);
    device->destroyimage(got);

    // A bitmap of another depth puts nothing into a pixmap.
    KSBitmap* bits = device->createimage(1, 4, 4, true, 0xFF);
    device->putimage(p, bits, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(pixel(p, 0, 0), 0x01010101u);
    device->destroyimage(bits);
}

TEST_F(Pixmaps, BigPicturesComeBackClearedFromMemoryKeptForReuse) {
    // Pictures of several megabytes: their memory is kept when they go and
    // serves the next; what was in it must never show through.
    const uint16_t w = 1200, h = 1000;
    auto scribble = [](uint8_t* data, size_t n) { std::memset(data, 0xAB, n); };
    auto all = [](const uint8_t* data, size_t n, uint8_t v) {
        for (size_t i = 0; i < n; i++)
            if (data[i] != v) return false;
        return true;
    };
    for (int round = 0; round < 3; round++) {
        KSPixmap p = device->createpixmap(w, h, 32);
        ASSERT_NE(p, nullptr);
        void* data;
        uint32_t bpl;
        device->lockpixmap(p, data, bpl);
        EXPECT_TRUE(all(static_cast<uint8_t*>(data), size_t(bpl) * h, 0)) << "a new pixmap is clear, round " << round;
        scribble(static_cast<uint8_t*>(data), size_t(bpl) * h);
        // A copy reaching past the pixmap's edges reads 0 there.
        KSBitmap* got = device->getimage(p, -1, -1, w, h);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(pixel(got, 0, 0), 0u);
        EXPECT_EQ(pixel(got, 1, 1), 0xABABABABu);
        device->destroyimage(got);
        device->freepixmap(p);

        KSBitmap* b = device->createimage(32, w, h, true, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(all(b->data, size_t(b->bytesperline) * h, 0)) << "a cleared bitmap, round " << round;
        scribble(b->data, size_t(b->bytesperline) * h);
        device->destroyimage(b);
        b = device->createimage(32, w, h, true, 0x5A);
        EXPECT_TRUE(all(b->data, size_t(b->bytesperline) * h, 0x5A)) << "a filled bitmap, round " << round;
        scribble(b->data, size_t(b->bytesperline) * h);
        device->destroyimage(b);
    }
    // A kept block serves requests of half its size or more, not less.
    uint8_t* big = kspixelsnew(size_t(8) << 20, false);
    ASSERT_NE(big, nullptr);
    kspixelsfree(big);
    uint8_t* half = kspixelsnew(size_t(5) << 20, true);
    EXPECT_EQ(half, big);
    EXPECT_TRUE(all(half, size_t(5) << 20, 0));
    kspixelsfree(half);
    uint8_t* small = kspixelsnew(size_t(1) << 20, false);
    EXPECT_NE(small, big);
    kspixelsfree(small);
    kspixelsrelease();
}

TEST_F(Pixmaps, OneBitPixmapsKeepTheirBits) {
    KSPixmap p = pixmap(17, 2, 1);
    KSBitmap* b = device->createimage(1, 17, 2, true, 0);
    b->data[0] = 0x81;            // pixels 0 and 7
    b->data[2] = 0x80;            // pixel 16
    b->data[b->bytesperline] = 0x40;
    device->putimage(p, b, 0, 0, 1, 0, 17, 2);  // one to the right: pixel 16 falls off
    KSBitmap* got = device->getimage(p, 0, 0, 17, 2);
    EXPECT_EQ(got->data[0], 0x40);
    EXPECT_EQ(got->data[1], 0x80);
    EXPECT_EQ(got->data[2], 0x00);
    EXPECT_EQ(got->data[got->bytesperline], 0x20);
    device->destroyimage(b);
    device->destroyimage(got);
    // The raster code finds no 32-bit pixels in it.
    EXPECT_EQ(device->createcontext(p, false, false), nullptr);
}

// Copies between one-bit pixmaps go a row of bits at a time: from every
// bit offset to every other, of lengths that end inside a byte, on it and
// past it, the bits copied are the source's and every bit around them in
// the target stays.
TEST_F(Pixmaps, OneBitCopiesMoveExactlyTheirBits) {
    const uint16_t w = 40;
    KSPixmap from = pixmap(w, 1, 1, 0), to = pixmap(w, 1, 1, 0);
    uint8_t *fromdata, *todata;
    uint32_t bpl;
    void* data;
    device->lockpixmap(from, data, bpl);
    fromdata = static_cast<uint8_t*>(data);
    device->lockpixmap(to, data, bpl);
    todata = static_cast<uint8_t*>(data);
    auto bit = [](const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; };
    const uint8_t source[5] = {0xB5, 0x3C, 0xE1, 0x96, 0x0F}, around[5] = {0x5A, 0xC3, 0x0F, 0x69, 0xF0};
    for (int sx = 0; sx < 10; sx++)
        for (int dx = 0; dx < 10; dx++)
            for (int n : {1, 7, 8, 9, 16, 17, 23}) {
                std::memcpy(fromdata, source, 5);
                std::memcpy(todata, around, 5);
                device->copyarea(from, to, 1, int16_t(sx), 0, uint16_t(n), 1, int16_t(dx), 0, INK_SRC_COPY);
                for (int x = 0; x < w; x++) {
                    int want = x >= dx && x < dx + n ? bit(source, sx + x - dx) : bit(around, x);
                    ASSERT_EQ(bit(todata, x), want) << "from " << sx << " to " << dx << ", " << n << " bits, bit " << x;
                }
            }
}

TEST_F(Pixmaps, WindowsReadOpaque) {
    // A window buffer may hold alpha 0 where an ink left it; what is read
    // from a window is opaque.
    KSHostWindow* w = window({100, 50, 4, 4}, 0x00FF0000);
    KSDrawable d{DC_WINDOW, w};
    KSBitmap* got = device->getimage(&d, 0, 0, 4, 4);
    EXPECT_EQ(pixel(got, 3, 3), 0xFFFF0000u);
    device->destroyimage(got);

    KSRectangle r{99, 49, 3, 3};
    KSBitmap* shot = device->snapshot(r, nullptr, nullptr, nullptr);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(pixel(shot, 0, 0), 0xFF000000u);  // the desktop
    EXPECT_EQ(pixel(shot, 1, 1), 0xFFFF0000u);
    device->destroyimage(shot);

    // Drawing into a window goes through a context on its buffer.
    KSContext* dc = device->createcontext(&d, false, false);
    ASSERT_NE(dc, nullptr);
    KSColor blue;
    blue.pixel = 0xFF0000FF;
    blue.blue = 0xFFFF;
    blue.flags = 7;
    dc->setforeground(blue);
    dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    dc->fillrect({0, 0, 2, 2});
    device->freecontext(dc);
    EXPECT_EQ(w->buffer.row(1)[1] & 0xFFFFFF, 0x0000FFu);
}

TEST_F(Pixmaps, SnapshotsComposeTheWindowsInStackingOrder) {
    window({0, 0, 10, 10}, 0xFF111111);
    KSHostWindow* top = window({5, 5, 10, 10}, 0xFF222222);
    KSHostWindow* hidden = window({0, 0, 3, 3}, 0xFF333333);
    headless->showwindow(hidden, false);

    KSRectangle r{-5, 2, 20, 20};
    KSBitmap* shot = device->snapshot(r, nullptr, nullptr, nullptr);
    ASSERT_NE(shot, nullptr);
    // The area is cut to the screen and written back.
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.width, 15);
    EXPECT_EQ(r.height, 20);
    EXPECT_EQ(pixel(shot, 0, 0), 0xFF111111u);  // (0, 2): the hidden window does not show
    EXPECT_EQ(pixel(shot, 7, 5), 0xFF222222u);  // (7, 7): the window on top
    EXPECT_EQ(pixel(shot, 14, 19), 0xFF000000u);
    device->destroyimage(shot);

    // A window's own area; a window that is gone gives nothing.
    KSRectangle part{8, 8, 5, 5};
    shot = device->snapshot(part, reinterpret_cast<KSWindow>(top), nullptr, nullptr);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(part.width, 2);
    EXPECT_EQ(pixel(shot, 1, 1), 0xFF222222u);
    device->destroyimage(shot);
    headless->destroywindow(top);
    EXPECT_EQ(device->snapshot(part, reinterpret_cast<KSWindow>(top), nullptr, nullptr), nullptr);
    // Nothing named and nobody to select: nothing.
    KSRectangle empty{};
    EXPECT_EQ(device->snapshot(empty, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Pixmaps, CopiesGoThroughTheInks) {
    KSPixmap from = pixmap(4, 4, 32, 0xFF00FF00), to = pixmap(4, 4, 32, 0xFF0000FF);
    device->copyarea(from, to, 32, 0, 0, 2, 2, 1, 1, INK_SRC_OR);
    EXPECT_EQ(pixel(to, 1, 1), 0xFF00FFFFu);
    EXPECT_EQ(pixel(to, 3, 3), 0xFF0000FFu);
    device->copyarea(from, to, 32, 0, 0, 4, 4, 0, 0, INK_BLEND_MULTIPLY);
    EXPECT_EQ(pixel(to, 0, 0), 0xFF000000u);
    // Overlapping within one pixmap reads the source first.
    KSPixmap strip = pixmap(4, 1, 32);
    for (int x = 0; x < 4; x++) {
        void* data;
        uint32_t bpl;
        device->lockpixmap(strip, data, bpl);
        static_cast<uint32_t*>(data)[x] = uint32_t(x + 1);
    }
    device->copyarea(strip, strip, 32, 0, 0, 3, 1, 1, 0, INK_SRC_COPY);
    EXPECT_EQ(pixel(strip, 3, 0), 3u);

    // A one-bit mask painted in a colour, and used to clear what lies outside it.
    KSPixmap mask = pixmap(4, 1, 1, 0x60);  // pixels 1 and 2
    KSPixmap image = pixmap(4, 1, 32, 0xFF101010);
    KSColor red;
    red.pixel = 0xFF0000;
    device->copyareacolor(mask, image, 1, 0, 0, 4, 1, 0, 0, INK_SRC_OR, red);
    EXPECT_EQ(pixel(image, 0, 0), 0xFF101010u);
    EXPECT_EQ(pixel(image, 1, 0), 0xFFFF1010u);
    KSColor none;
    device->copyareacolor(mask, image, 1, 0, 0, 4, 1, 0, 0, INK_SRC_AND, none);
    EXPECT_EQ(pixel(image, 0, 0), 0xFF000000u);
    EXPECT_EQ(pixel(image, 2, 0), 0xFFFF1010u);
    // Null drawables and unknown inks copy nothing.
    device->copyarea(nullptr, image, 32, 0, 0, 4, 1, 0, 0, INK_SRC_COPY);
    device->copyarea(mask, image, 32, 0, 0, 4, 1, 0, 0, KS_NINKS);
    EXPECT_EQ(pixel(image, 2, 0), 0xFFFF1010u);
}

TEST_F(Pixmaps, ScrollingAWindowExposesWhatItUncovers) {
    KSHostWindow* w = window({0, 0, 8, 8}, 0xFF000000);
    for (int x = 0; x < 8; x++) w->buffer.row(4)[x] = 0xFFFFFFFF;
    KSDrawable d{DC_WINDOW, w};
    device->setexposures(true);
    device->copyarea(&d, &d, 32, 0, 2, 8, 6, 0, 0, INK_SRC_COPY);  // up by two
    EXPECT_EQ(w->buffer.row(2)[0], 0xFFFFFFFFu);
    ASSERT_EQ(device->invalid.size(), 1u);
    const KSRectangle& strip = device->invalid[0].second;
    EXPECT_EQ(strip.y, 6);
    EXPECT_EQ(strip.height, 2);
    EXPECT_EQ(strip.width, 8);
    // Without exposures the copy is a copy.
    device->invalid.clear();
    device->setexposures(false);
    device->copyarea(&d, &d, 32, 0, 2, 8, 6, 0, 0, INK_SRC_COPY);
    EXPECT_TRUE(device->invalid.empty());
}

TEST_F(Pixmaps, ScalingKeepsTheOriginals) {
    // A 2 x 1 picture shown at 4 x 2 and back at its own size.
    KSImageScale state;
    state.image = device->createpixmap(2, 1, 32);
    state.unscaledwidth = 2;
    state.unscaledheight = 1;
    void* data;
    uint32_t bpl;
    device->lockpixmap(state.image, data, bpl);
    static_cast<uint32_t*>(data)[0] = 0xFF0000FF;
    static_cast<uint32_t*>(data)[1] = 0xFFFF0000;
    KSPixmap original = state.image;
    device->smoothscale(&state, 4, 2, false);
    ASSERT_NE(state.image, nullptr);
    ASSERT_NE(state.image, original);
    EXPECT_EQ(pixel(state.image, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(pixel(state.image, 2, 0), 0xFFFF0000u);
    device->smoothscale(&state, 2, 1, false);
    EXPECT_EQ(state.image, original);
    EXPECT_EQ(state.unscaledimage, nullptr);
    device->freepixmap(state.image);
}

TEST_F(Pixmaps, RegionsAndHandles) {
    KSRegion a = device->createregion(), b = device->createregion();
    device->unionrectregion(a, {0, 0, 10, 10});
    device->unionrectregion(b, {5, 0, 10, 10});
    device->differenceregion(a, b);
    EXPECT_EQ(a->region.bounds(), (KSRasterRect{0, 0, 5, 10}));
    device->destroyregion(a);
    device->destroyregion(b);

    // A handle given back is taken only while its pixmap lives.
    KSPixmap p = device->createpixmap(2, 2, 32);
    void* handle = device->getdrawablehandle(p);
    KSDrawable* found;
    EXPECT_TRUE(device->pixmapdrawable(handle, found));
    EXPECT_EQ(found, p);
    device->freepixmap(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(device->pixmapdrawable(handle, found));
    int local = 0;
    EXPECT_FALSE(device->pixmapdrawable(&local, found));
    EXPECT_FALSE(device->windowdrawable(&local, found));
    KSHostWindow* w = window({0, 0, 2, 2}, 0);
    EXPECT_TRUE(device->windowdrawable(w, found));
    EXPECT_EQ(found->handle, w);
}

}  // namespace
