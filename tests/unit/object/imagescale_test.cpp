/*
 * Checks bitmap scaling at two levels: ksspline and ksscaleimage, which resize a source into a
 * target the caller has already made, and kssmoothscale, which replaces the pixmaps held in a
 * KSImageScale. The helpers write and read pixels row by row, so a result compares directly with a
 * flat list of expected values. For the pixmap level a screen subclass keeps pixmaps as bitmaps in
 * memory, which lets a test read them back and count those made and freed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "object/imagescale.h"

namespace {

KSScreenBase bitmaps;  // makes and frees bitmaps with the default bodies

// Bitmaps come from createimage, so they have to go back through destroyimage and not through a
// plain delete.
struct BitmapDeleter {
    void operator()(KSBitmap* b) const { bitmaps.destroyimage(b); }
};
using Bitmap = std::unique_ptr<KSBitmap, BitmapDeleter>;

Bitmap make(uint16_t width, uint16_t height, uint8_t bpp) {
    return Bitmap(bitmaps.createimage(bpp, width, height, true, 0));
}

// A bitmap whose pixels are given row by row.
Bitmap filled(uint16_t width, uint16_t height, uint8_t bpp, const std::vector<uint32_t>& pixels) {
    // The list must hold at least width times height values. The index is computed as size_t
    // because the product of two large 16-bit sizes would overflow int.
    Bitmap b = make(width, height, bpp);
    for (uint16_t y = 0; y < height; y++)
        for (uint16_t x = 0; x < width; x++) bitmaps.setpixel(b.get(), x, y, pixels[size_t(y) * width + x]);
    return b;
}

// The inverse of filled. Row padding is left out, so bitmaps with equal pixels give equal lists.
std::vector<uint32_t> pixels(const KSBitmap* b) {
    std::vector<uint32_t> out;
    for (uint16_t y = 0; y < b->height; y++)
        for (uint16_t x = 0; x < b->width; x++) out.push_back(bitmaps.getpixel(b, x, y));
    return out;
}

std::vector<uint32_t> ramp(uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; i++) v.push_back(i);
    return v;
}

// ---- smooth scaling ----

struct SplineRow {
    const char* what;
    std::vector<uint32_t> source;
    uint16_t width;
    std::vector<uint32_t> expected;
};

TEST(Spline, RowsOfBytes) {
    // Reducing 0 to 100 to 50 pixels gives intervals 2 wide with middles 1, 3, 5 up to 99, which
    // is odds. The values in evens run from 0 to 198 and average 9900 / 100 = 99.
    std::vector<uint32_t> odds, evens;
    for (uint32_t i = 1; i < 100; i += 2) odds.push_back(i);
    for (uint32_t i = 0; i < 100; i++) evens.push_back(2 * i);
    // Two pixels enlarged to five advance by 255 / 4 = 63.75, so 63.75, 127.5 and 191.25 round to
    // 64, 128 and 191. Three pixels enlarged to six advance by a third of a source pixel, 33.3 in
    // value, so the last stands at 167 and does not reach 200.
    const SplineRow cases[] = {
        {"black to white enlarged", {0, 255}, 5, {0, 64, 128, 191, 255}},
        {"a straight ramp through the spline", {0, 100, 200}, 6, {0, 33, 67, 100, 133, 167}},
        {"identical values enlarged", {77, 77, 77, 77}, 9, std::vector<uint32_t>(9, 77)},
        {"identical values reduced", {77, 77, 77, 77, 77}, 2, {77, 77}},
        {"a hundred values to their mean", evens, 1, {99}},
        {"two values to their mean", {10, 20}, 1, {15}},
        {"a ramp reduced to the middles of the intervals", ramp(101), 50, odds},
        {"one pixel stretched", {200}, 4, {200, 200, 200, 200}},
        {"same width copied", {3, 250, 9}, 3, {3, 250, 9}},
    };
    for (const SplineRow& c : cases) {
        Bitmap source = filled(uint16_t(c.source.size()), 1, 8, c.source);
        Bitmap target = make(c.width, 1, 8);
        EXPECT_TRUE(ksspline(source.get(), target.get())) << c.what;
        EXPECT_EQ(pixels(target.get()), c.expected) << c.what;
    }
}

TEST(Spline, BothDirections) {
    // The rows are resampled first, then the columns of the result.
    Bitmap source = filled(2, 2, 8, {0, 255, 255, 0});
    // Across, the rows become 0, 128, 255 and 255, 128, 0; the new middle row lies halfway between
    // them, which is 128 in all three columns.
    Bitmap target = make(3, 3, 8);
    ASSERT_TRUE(ksspline(source.get(), target.get()));
    EXPECT_EQ(pixels(target.get()), (std::vector<uint32_t>{0, 128, 255, 128, 128, 128, 255, 128, 0}));

    // A plane rising by 10 across and 20 down, reduced to the middles of the
    // two halves each way.
    std::vector<uint32_t> plane;
    for (uint32_t y = 0; y < 5; y++)
        for (uint32_t x = 0; x < 5; x++) plane.push_back(10 * x + 20 * y);
    Bitmap big = filled(5, 5, 8, plane);
    Bitmap small = make(2, 2, 8);
    ASSERT_TRUE(ksspline(big.get(), small.get()));
    // Positions run from 0 to 4, so the middles of the halves are 1 and 3: 10 + 20 = 30, 30 + 20 =
    // 50, 10 + 60 = 70 and 30 + 60 = 90.
    EXPECT_EQ(pixels(small.get()), (std::vector<uint32_t>{30, 50, 70, 90}));
}

TEST(Spline, ChannelsOfWidePixels) {
    // Red rises, green falls, blue stays; the fourth component becomes opaque.
    Bitmap source = filled(2, 1, 32, {0x0000FF0Au, 0x00FF000Au});
    Bitmap target = make(5, 1, 32);
    ASSERT_TRUE(ksspline(source.get(), target.get()));
    std::vector<uint32_t> expected;
    const uint32_t red[] = {0, 64, 128, 191, 255};
    const uint32_t green[] = {255, 191, 128, 64, 0};
    for (int i = 0; i < 5; i++) expected.push_back(0xFF000000u | red[i] << 16 | green[i] << 8 | 10);
    EXPECT_EQ(pixels(target.get()), expected);
}

class MaskScreen : public KSScreenBase {
public:
    // Mind the parameter order: red, blue, green. Red has the top 5 bits, green the middle 6 and
    // blue the low 5.
    void getcolormasks(uint32_t& r, uint32_t& b, uint32_t& g) override {
        r = 0xF800;
        b = 0x001F;
        g = 0x07E0;
    }
};

TEST(Spline, SixteenBitChannelsFollowTheScreenMasks) {
    MaskScreen screen;
    // ksspline takes no screen argument, so the masks have to reach it through the global
    // KSscreen.
    KSScreenBase* saved = KSscreen;
    KSscreen = &screen;
    // Red 0 to 31 across, green full, blue empty.
    Bitmap source = filled(2, 1, 16, {0x07E0, 0xFFE0});
    Bitmap target = make(5, 1, 16);
    bool done = ksspline(source.get(), target.get());
    // The old screen goes back before the assertion: a failing ASSERT returns at once and would
    // leave KSscreen pointing at a destroyed local.
    KSscreen = saved;
    ASSERT_TRUE(done);
    std::vector<uint32_t> expected;
    // Red is scaled in its own 5-bit range: 31 / 4 = 7.75, so 7.75, 15.5 and 23.25 round to 8, 16
    // and 23.
    for (uint32_t red : {0, 8, 16, 23, 31}) expected.push_back(red << 11 | 0x07E0);
    EXPECT_EQ(pixels(target.get()), expected);
}

TEST(Spline, OneBitPixelsRoundToSetOrClear) {
    // Values are spread to 0 or 255 across, then set where they round to 1.
    Bitmap source = filled(2, 1, 1, {1, 0});
    Bitmap target = make(5, 1, 1);
    ASSERT_TRUE(ksspline(source.get(), target.get()));
    // The unrounded values are 1, 0.75, 0.5, 0.25 and 0; the middle one counts as set.
    EXPECT_EQ(pixels(target.get()), (std::vector<uint32_t>{1, 1, 1, 0, 0}));
}

TEST(Spline, LeavesTheTargetAloneWhenItCannotScale) {
    Bitmap eight = filled(2, 1, 8, {1, 2});
    Bitmap wide = make(4, 1, 32);
    // The bitmap is one row high, so this fills all of it, and with equal bytes a pixel reads the
    // same in either byte order.
    std::memset(wide->data, 0x5A, wide->bytesperline);
    Bitmap empty = make(0, 0, 8);
    EXPECT_FALSE(ksspline(eight.get(), wide.get()));
    EXPECT_FALSE(ksspline(empty.get(), wide.get()));
    EXPECT_EQ(pixels(wide.get()), std::vector<uint32_t>(4, 0x5A5A5A5Au));
}

TEST(Spline, RefusesAWorkBufferBeyondTheLimit) {
    // A tall column spread across the widest row would need a working buffer
    // of 65535 x 65535 units: refused before anything is allocated or cleared.
    Bitmap column = make(1, 65535, 8);
    Bitmap row = make(65535, 1, 8);
    std::memset(row->data, 7, row->bytesperline);
    // Each bitmap has just 65535 pixels; it is the intermediate, as wide as the target and as tall
    // as the source, that grows to about 4.3 billion units.
    EXPECT_FALSE(ksspline(column.get(), row.get()));
    EXPECT_EQ(row->data[0], 7);
}

TEST(BitmapBytes, SizesArePaddedAndLimited) {
    uint64_t bytes = 0;
    EXPECT_TRUE(ksbitmapbytes(5, 3, 32, bytes));
    EXPECT_EQ(bytes, 60u);
    // Nine 1-bit pixels take 2 bytes, which padding makes 4, times 2 rows.
    EXPECT_TRUE(ksbitmapbytes(9, 2, 1, bytes));
    EXPECT_EQ(bytes, 8u);  // rows padded to 4 bytes
    EXPECT_FALSE(ksbitmapbytes(65535, 65535, 32, bytes));
    // The true size here is about 2 to the 66 bytes, more than uint64_t holds, so a plain
    // multiplication would wrap and could look acceptable.
    EXPECT_FALSE(ksbitmapbytes(0xFFFFFFFFu, 0xFFFFFFFFu, 32, bytes));
}

// ---- nearest neighbour ----

struct NearestCase {
    const char* what;
    uint8_t bpp;
    uint16_t width, height;
    std::vector<uint32_t> source;
    uint16_t twidth, theight;
    std::vector<uint32_t> expected;
};

TEST(Nearest, Cases) {
    const uint32_t a = 0x11223344u, b = 0xAABBCCDDu;
    // Two pixels enlarged to five give the extra copy to the first: three of 10, two of 20. Five
    // reduced to two keep the second and the fourth. Rows follow the same pattern as columns.
    const NearestCase cases[] = {
        {"bytes enlarged", 8, 2, 1, {10, 20}, 5, 1, {10, 10, 10, 20, 20}},
        {"bytes reduced", 8, 5, 1, {1, 2, 3, 4, 5}, 2, 1, {2, 4}},
        {"wide pixels enlarged", 32, 2, 1, {a, b}, 5, 1, {a, a, a, b, b}},
        {"16-bit pixels enlarged", 16, 2, 1, {0x1234, 0xFEDC}, 5, 1, {0x1234, 0x1234, 0x1234, 0xFEDC, 0xFEDC}},
        {"bits enlarged", 1, 2, 1, {1, 0}, 5, 1, {1, 1, 1, 0, 0}},
        {"one pixel stretched", 8, 1, 1, {9}, 3, 2, {9, 9, 9, 9, 9, 9}},
        {"rows enlarged", 8, 1, 2, {10, 20}, 1, 5, {10, 10, 10, 20, 20}},
        {"rows reduced", 8, 1, 5, {1, 2, 3, 4, 5}, 1, 2, {2, 4}},
        {"both ways",
         8,
         2,
         2,
         {1, 2, 3, 4},
         3,
         3,
         {1, 1, 2, 1, 1, 2, 3, 3, 4}},
    };
    for (const NearestCase& c : cases) {
        Bitmap source = filled(c.width, c.height, c.bpp, c.source);
        Bitmap target = make(c.twidth, c.theight, c.bpp);
        EXPECT_TRUE(ksscaleimage(source.get(), target.get())) << c.what;
        EXPECT_EQ(pixels(target.get()), c.expected) << c.what;
    }
}

TEST(Nearest, SmallPixelsMoveAByteAtATime) {
    // Four 4-bit pixels (two bytes) widened to eight: each byte, with both
    // its pixels, is repeated.
    Bitmap source = make(4, 1, 4);
    // The low half of a byte is the left pixel, so 0x21 holds 1, then 2. Two bytes become four:
    // 0x21, 0x21, 0x43, 0x43.
    source->data[0] = 0x21;
    source->data[1] = 0x43;
    Bitmap target = make(8, 1, 4);
    ASSERT_TRUE(ksscaleimage(source.get(), target.get()));
    EXPECT_EQ(pixels(target.get()), (std::vector<uint32_t>{1, 2, 1, 2, 3, 4, 3, 4}));
}

TEST(Nearest, WideRowsNeedMoreThanSixteenBitsOfErrorTerm) {
    // Pixel values are their own positions, so the result shows which
    // source pixel went where.
    auto positions = [](uint16_t width) {
        Bitmap b = make(width, 1, 16);
        for (uint16_t x = 0; x < width; x++) bitmaps.setpixel(b.get(), x, 0, x);
        return b;
    };
    // Thrice as wide: every source pixel shows, in order.
    Bitmap narrow = positions(20000);
    Bitmap wide = make(60000, 1, 16);
    ASSERT_TRUE(ksscaleimage(narrow.get(), wide.get()));
    std::vector<uint32_t> out = pixels(wide.get());
    EXPECT_EQ(out.front(), 0u);
    EXPECT_EQ(out.back(), 19999u);
    // The values are unsigned, so a step backwards wraps to a huge difference and fails too.
    // Starting at 0, ending at 19999 and rising by at most 1, the row cannot skip a source pixel.
    for (size_t i = 1; i < out.size(); i++) ASSERT_LE(out[i] - out[i - 1], 1u) << "at " << i;

    // A third as wide: every third pixel, from the second on.
    Bitmap reduced = make(20000, 1, 16);
    Bitmap source = positions(60000);
    ASSERT_TRUE(ksscaleimage(source.get(), reduced.get()));
    out = pixels(reduced.get());
    // Each target pixel takes the middle of its group of three: the first takes position 1, the
    // last 3 * 19999 + 1 = 59998.
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 3 * i + 1) << "at " << i;
}

TEST(Nearest, LeavesTheTargetAloneWhenItCannotScale) {
    Bitmap eight = filled(2, 1, 8, {1, 2});
    Bitmap other = filled(2, 1, 16, {7, 7});
    Bitmap empty = make(0, 1, 8);
    EXPECT_FALSE(ksscaleimage(eight.get(), other.get()));
    // Both are 8-bit here, so it is the zero width that is refused. The source of the call before
    // is now the target, hence the check of both.
    EXPECT_FALSE(ksscaleimage(empty.get(), eight.get()));
    EXPECT_EQ(pixels(other.get()), (std::vector<uint32_t>{7, 7}));
    EXPECT_EQ(pixels(eight.get()), (std::vector<uint32_t>{1, 2}));
}

// ---- the screen's scaling of an image ----

// Pixmaps are bitmaps in memory; the screen counts what it makes and frees.
class PixmapScreen : public KSScreenBase {
public:
    explicit PixmapScreen(uint16_t d) : depth(d) {}
    ~PixmapScreen() override {
        // Pixmaps still listed are freed with the screen, so tests need not free what they made or
        // what a scale left behind.
        for (KSBitmap* b : live) destroyimage(b);
    }
    // The handle is the bitmap's own address under another type; it has to go through tobitmap
    // before it is used.
    static KSPixmap topixmap(KSBitmap* b) { return reinterpret_cast<KSDrawable*>(b); }
    static KSBitmap* tobitmap(KSPixmap p) { return reinterpret_cast<KSBitmap*>(p); }

    KSPixmap newpixmap(uint16_t w, uint16_t h, uint16_t d, const std::vector<uint32_t>& px) {
        // Lists the pixmap without counting it, so pixmaps a test makes itself do not show in
        // created.
        KSBitmap* b = createimage(d, w, h, true, 0);
        for (uint16_t y = 0; y < h; y++)
            for (uint16_t x = 0; x < w; x++) setpixel(b, x, y, px[size_t(y) * w + x]);
        live.push_back(b);
        return topixmap(b);
    }

    uint16_t getdepth() override { return depth; }
    KSPixmap createpixmap(uint16_t w, uint16_t h, uint16_t d) override {
        created++;
        return newpixmap(w, h, d, std::vector<uint32_t>(size_t(w) * h, 0));
    }
    void freepixmap(KSPixmap& p) override {
        KSBitmap* b = tobitmap(p);
        // The entry must leave the list, or the destructor would destroy the bitmap a second time.
        std::erase(live, b);
        destroyimage(b);
        p = nullptr;
        freed++;
    }
    KSBitmap* getimage(KSDrawable* d, int16_t, int16_t, uint16_t, uint16_t, bool) override {
        return copyimage(tobitmap(d), false);
    }
    void putimage(KSDrawable* d, KSBitmap* image, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t) override {
        KSBitmap* b = tobitmap(d);
        // Offsets and size are ignored and the length comes from the pixmap, so the image needs
        // the same row length and at least as many rows.
        std::memcpy(b->data, image->data, size_t(b->bytesperline) * b->height);
    }

    uint16_t depth;
    std::vector<KSBitmap*> live;
    int created = 0;
    int freed = 0;
};

std::vector<uint32_t> shown(KSPixmap p) { return pixels(PixmapScreen::tobitmap(p)); }

struct ScaledImage {
    KSImageScale state;
    // Frees the state's bitmaps; its pixmaps are left to the screen's list. With unscaledalpha
    // set, alpha is a separate scaled bitmap and both are destroyed; otherwise alpha is the
    // original and is destroyed once.
    ~ScaledImage() {
        bitmaps.destroyimage(state.maskbits);
        if (state.unscaledalpha) bitmaps.destroyimage(state.alpha);
        bitmaps.destroyimage(state.unscaledalpha ? state.unscaledalpha : state.alpha);
    }
};

TEST(SmoothScale, ScalesFromTheSavedOriginalAndRestoresIt) {
    PixmapScreen screen(32);
    ScaledImage img;
    KSPixmap original = screen.newpixmap(2, 1, 32, {0xFF000000u, 0xFFFFFFFFu});
    img.state.image = original;
    img.state.unscaledwidth = 2;
    img.state.unscaledheight = 1;

    kssmoothscale(screen, &img.state, 5, 1, true);
    EXPECT_EQ(img.state.unscaledimage, original);
    std::vector<uint32_t> five;
    for (uint32_t v : {0, 64, 128, 191, 255}) five.push_back(0xFF000000u | v << 16 | v << 8 | v);
    EXPECT_EQ(shown(img.state.image), five);

    // Scaling again works from the original, not from the five pixels: the
    // result equals a direct reduction of the original.
    kssmoothscale(screen, &img.state, 3, 1, true);
    std::vector<uint32_t> three;
    for (uint32_t v : {0, 128, 255}) three.push_back(0xFF000000u | v << 16 | v << 8 | v);
    EXPECT_EQ(shown(img.state.image), three);
    // The pixmap freed is the five-pixel one, not the original. Reducing those five pixels would
    // have blended the ends to about 43 and 212 instead of 0 and 255.
    EXPECT_EQ(screen.freed, 1);

    // Back at its own size the original pixmap itself is shown again.
    kssmoothscale(screen, &img.state, 2, 1, true);
    EXPECT_EQ(img.state.image, original);
    EXPECT_EQ(img.state.unscaledimage, nullptr);
    EXPECT_EQ(screen.freed, 2);
}

TEST(SmoothScale, IndexedImagesScaleByNearestNeighbour) {
    PixmapScreen screen(8);
    ScaledImage img;
    img.state.image = screen.newpixmap(2, 1, 8, {0, 255});
    img.state.unscaledwidth = 2;
    img.state.unscaledheight = 1;
    kssmoothscale(screen, &img.state, 5, 1, true);
    // Smooth scaling was asked for, yet no value between 0 and 255 appears: pixels of an indexed
    // image are colour numbers, and a number in between is an unrelated colour.
    EXPECT_EQ(shown(img.state.image), (std::vector<uint32_t>{0, 0, 0, 255, 255}));
}

TEST(SmoothScale, AlphaAndMaskFollowTheImage) {
    PixmapScreen screen(32);
    ScaledImage img;
    img.state.image = screen.newpixmap(2, 1, 32, {0, 0});
    img.state.mask = screen.newpixmap(2, 1, 1, {1, 0});
    // The state takes over the bitmap here, and ScaledImage frees it.
    img.state.alpha = filled(2, 1, 8, {0, 255}).release();
    img.state.unscaledwidth = 2;
    img.state.unscaledheight = 1;

    kssmoothscale(screen, &img.state, 5, 1, false);
    EXPECT_EQ(pixels(img.state.alpha), (std::vector<uint32_t>{0, 0, 0, 255, 255}));
    EXPECT_EQ(shown(img.state.mask), (std::vector<uint32_t>{1, 1, 1, 0, 0}));
    ASSERT_NE(img.state.maskbits, nullptr);
    EXPECT_EQ(pixels(img.state.maskbits), (std::vector<uint32_t>{1, 1, 1, 0, 0}));

    // The size is unchanged but the smooth flag is not, and the alpha must be computed anew. The
    // mask comes out the same.
    kssmoothscale(screen, &img.state, 5, 1, true);
    EXPECT_EQ(pixels(img.state.alpha), (std::vector<uint32_t>{0, 64, 128, 191, 255}));
    EXPECT_EQ(pixels(img.state.maskbits), (std::vector<uint32_t>{1, 1, 1, 0, 0}));
}

TEST(SmoothScale, AnOversizedScaleShowsTheOriginal) {
    PixmapScreen screen(32);
    ScaledImage img;
    KSPixmap original = screen.newpixmap(2, 1, 32, {1, 2});
    img.state.image = original;
    img.state.unscaledwidth = 2;
    img.state.unscaledheight = 1;
    kssmoothscale(screen, &img.state, 65535, 65535, true);
    EXPECT_EQ(img.state.image, original);
    // The size is turned down before a pixmap is created, so the state still holds the original
    // for the next call.
    EXPECT_EQ(screen.created, 0);

    // A later size that fits scales as usual.
    kssmoothscale(screen, &img.state, 4, 1, false);
    EXPECT_EQ(shown(img.state.image), (std::vector<uint32_t>{1, 1, 2, 2}));
}

TEST(SmoothScale, NothingWithoutAnImage) {
    PixmapScreen screen(32);
    KSImageScale state;
    kssmoothscale(screen, &state, 5, 5, true);
    EXPECT_EQ(state.image, nullptr);
    EXPECT_EQ(screen.created, 0);
}

}  // namespace
