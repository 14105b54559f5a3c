// The image control on the headless screen: pixel operations on small
// bitmaps, compression into stored data and back, the record in a stack
// file, and the record reader on damaged data.
#include "graphics/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/rle.h"
#include "host/headless.h"
#include "object/dispatch.h"
#include "object/stream.h"
#include "platform/screendevice.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "../enginefixture.h"

namespace {

using Pixels = std::vector<uint32_t>;

class Images : public EngineTest {
protected:
    void SetUp() override {
        device = std::make_unique<KSScreenDC>(std::make_unique<KSHeadlessDisplay>());
        device->open();
        previous = KSscreen;
        KSscreen = device.get();
    }
    void TearDown() override {
        for (KSBitmap* b : made) KSscreen->destroyimage(b);
        KSscreen = previous;
        KSpaintcompression = PC_RLE;
        KSstackfileversion = 2700;
    }

    // A 32-bit bitmap of w x h pixels, row by row; freed after the test.
    KSBitmap* bitmap(uint16_t w, uint16_t h, const Pixels& p) {
        KSBitmap* b = keep(ksnewbitmap(32, w, h, 0));
        for (uint16_t y = 0; y < h; y++)
            for (uint16_t x = 0; x < w; x++) KSscreen->setpixel(b, x, y, p[size_t(y) * w + x]);
        return b;
    }
    KSBitmap* keep(KSBitmap* b) {
        if (b && std::find(made.begin(), made.end(), b) == made.end()) made.push_back(b);
        return b;
    }
    static Pixels pixels(const KSBitmap* b) {
        Pixels p;
        for (uint16_t y = 0; y < b->height; y++)
            for (uint16_t x = 0; x < b->width; x++) p.push_back(KSscreen->getpixel(b, x, y));
        return p;
    }
    // The displayed pixels of an image, without their alpha byte.
    static Pixels shown(KSImage& i) {
        KSBitmap* b = KSscreen->getimage(i.imagepixmap, 0, 0, i.getrect().width, i.getrect().height);
        Pixels p = pixels(b);
        for (uint32_t& v : p) v &= 0xFFFFFF;
        KSscreen->destroyimage(b);
        return p;
    }
    // An image showing a true-colour picture, opened for display.
    static void picture(KSImage& i, uint16_t w, uint16_t h, const Pixels& p) {
        i.setrect({0, 0, w, h});
        i.setflag(true, F_TRUE_COLOR);
        KSBitmap* b = ksnewbitmap(32, w, h, 0);
        for (uint16_t y = 0; y < h; y++)
            for (uint16_t x = 0; x < w; x++) KSscreen->setpixel(b, x, y, p[size_t(y) * w + x]);
        i.compress(b, true, false);
        KSscreen->destroyimage(b);
        i.openimage();
    }
    static std::string saved(KSImage& i) {
        KSStream* s = KSStream::memory();
        EXPECT_EQ(i.save(*s), IO_NORMAL);
        std::string out = s->data().str();
        KSStream::close(s);
        return out;
    }
    // Loads a record written by save (its tag byte first).
    static KSIOStatus load(KSImage& i, const std::string& record, const char* version = "2.7") {
        // The next record's tag follows.
        std::string body = record.substr(1) + '\0';
        KSStream* s = KSStream::fakeopen(KSString(body.data(), uint32_t(body.size())));
        KSIOStatus st = i.load(*s, version);
        KSStream::close(s);
        return st;
    }

    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = nullptr;
    std::vector<KSBitmap*> made;
};

// ---- geometry ----------------------------------------------------------------------------

TEST_F(Images, FlipsAndQuarterTurnsMovePixels) {
    // 1 2 3
    // 4 5 6
    const Pixels source = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* what;
        double angle;  // -1: flip horizontally, -2: vertically
        uint16_t w, h;
        Pixels out;
    } cases[] = {
        {"flip left to right", -1, 3, 2, {3, 2, 1, 6, 5, 4}},
        {"flip top to bottom", -2, 3, 2, {4, 5, 6, 1, 2, 3}},
        {"90: the top row becomes the left column, bottom up", 90, 2, 3, {3, 6, 2, 5, 1, 4}},
        {"180", 180, 3, 2, {6, 5, 4, 3, 2, 1}},
        {"270", 270, 2, 3, {4, 1, 5, 2, 6, 3}},
    };
    KSImage image;
    for (const Case& c : cases) {
        KSBitmap* b = bitmap(3, 2, source);
        KSBitmap* out = keep(c.angle == -1 ? KSImage::flip(b, true)
                             : c.angle == -2 ? KSImage::flip(b, false)
                                             : image.rotate(b, c.angle, 0));
        ASSERT_NE(out, nullptr) << c.what;
        EXPECT_NE(out, b) << c.what;
        EXPECT_EQ(out->width, c.w) << c.what;
        EXPECT_EQ(out->height, c.h) << c.what;
        EXPECT_EQ(pixels(out), c.out) << c.what;
    }
    KSBitmap* b = bitmap(3, 2, source);
    EXPECT_EQ(image.rotate(b, 0, 0), b);
}

TEST_F(Images, FlipsAndTurnsOfEveryDepthAndWidthMoveEachPixel) {
    // Rows of bits whose width is no whole number of bytes, of bytes and of
    // words: every pixel lands where its coordinates say.
    KSImage image;
    for (uint16_t depth : {1, 8, 32}) {
        for (uint16_t w : {1, 7, 8, 9, 13, 33, 69}) {
            const uint16_t h = 5;
            KSBitmap* b = keep(ksnewbitmap(depth, w, h, 0));
            ASSERT_NE(b, nullptr);
            auto value = [&](int32_t x, int32_t y) -> uint32_t {
                uint32_t v = uint32_t(x * 7 + y * 13 + (x * y) % 5);
                return depth == 1 ? (v % 3 == 0) : depth == 8 ? (v & 0xFF) : (v * 2654435761u);
            };
            for (int32_t y = 0; y < h; y++)
                for (int32_t x = 0; x < w; x++) KSscreen->setpixel(b, x, y, value(x, y));
            struct Move {
                const char* what;
                KSBitmap* out;
                // Where the source pixel at (x, y) goes.
                void (*to)(int32_t w, int32_t h, int32_t x, int32_t y, int32_t& tx, int32_t& ty);
            } moves[] = {
                {"flip left to right", keep(KSImage::flip(b, true)),
                 [](int32_t w, int32_t, int32_t x, int32_t y, int32_t& tx, int32_t& ty) { tx = w - 1 - x, ty = y; }},
                {"flip top to bottom", keep(KSImage::flip(b, false)),
                 [](int32_t, int32_t h, int32_t x, int32_t y, int32_t& tx, int32_t& ty) { tx = x, ty = h - 1 - y; }},
                {"90", keep(image.rotate(b, 90, 0)),
                 [](int32_t w, int32_t, int32_t x, int32_t y, int32_t& tx, int32_t& ty) { tx = y, ty = w - 1 - x; }},
                {"180", keep(image.rotate(b, 180, 0)),
                 [](int32_t w, int32_t h, int32_t x, int32_t y, int32_t& tx, int32_t& ty) {
                     tx = w - 1 - x, ty = h - 1 - y;
                 }},
                {"270", keep(image.rotate(b, 270, 0)),
                 [](int32_t, int32_t h, int32_t x, int32_t y, int32_t& tx, int32_t& ty) { tx = h - 1 - y, ty = x; }},
            };
            for (const Move& m : moves) {
                ASSERT_NE(m.out, nullptr) << m.what;
                int wrong = 0;
                for (int32_t y = 0; y < h; y++)
                    for (int32_t x = 0; x < w; x++) {
                        int32_t tx, ty;
                        m.to(w, h, x, y, tx, ty);
                        if (KSscreen->getpixel(m.out, tx, ty) != KSscreen->getpixel(b, x, y)) wrong++;
                    }
                EXPECT_EQ(wrong, 0) << m.what << ", depth " << depth << ", width " << w;
            }
        }
    }
}

TEST_F(Images, ShearStepBlendsEachPixelWithItsNeighbour) {
    KSBitmap* src = bitmap(2, 1, {0x646464, 0xC8C8C8});
    KSBitmap* dst = bitmap(5, 1, {9, 9, 9, 9, 9});
    KSImage::shearrow(src, dst, 0, 1, 0.5, 0x010101);
    // Fill before, each pixel keeps half and takes half of the previous,
    // the last half after it, fill beyond.
    EXPECT_EQ(pixels(dst), (Pixels{0x010101, 0x333333, 0x969696, 0x646464, 0x010101}));
    KSBitmap* col = bitmap(1, 3, {9, 9, 9});
    KSImage::shearcolumn(src, col, 0, -1, 0, 7);
    // Shifted up by one: the first source pixel falls outside.
    EXPECT_EQ(pixels(col), (Pixels{0, 7, 7}));
}

TEST_F(Images, ShearRotationOfAFlatSquare) {
    const uint32_t c = 0xFF336699;
    KSBitmap* b = bitmap(10, 10, Pixels(100, c));
    KSImage image;
    // 350 degrees needs no quarter turn: three shears by -10 degrees' worth.
    KSBitmap* out = keep(image.rotate(b, 350, 0));
    ASSERT_NE(out, nullptr);
    double s = std::fabs(std::sin(10 * M_PI / 180)), co = std::cos(10 * M_PI / 180);
    EXPECT_EQ(out->width, uint16_t(10 * s + 10 * co) + 1);
    EXPECT_EQ(out->height, uint16_t(10 * s + 10 * co) + 1);
    EXPECT_EQ(KSscreen->getpixel(out, out->width / 2, out->height / 2), c);
    // The corners lie outside the turned square: at most a trace of its
    // edge is blended into them.
    EXPECT_LT(KSscreen->getpixel(out, 0, 0) >> 24, 0x40u);
    EXPECT_LT(KSscreen->getpixel(out, out->width - 1, out->height - 1) >> 24, 0x40u);
}

// Masks (one bit a pixel) and alpha (eight bits) are turned through direct
// access to their rows; a turn of each gives what the screen's general
// pixel access gives for the same values in a 16-bit bitmap.
TEST_F(Images, TurnsOfMasksAndAlphaMatchTheGeneralPixelAccess) {
    std::mt19937 random(11);
    KSImage image;
    for (uint16_t bits : {1, 8}) {
        for (double angle : {10.0, 45.0, 100.0, 333.0}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(angle) + " degrees");
            const uint16_t w = 37, h = 23;
            KSBitmap* direct = keep(ksnewbitmap(bits, w, h, 0));
            KSBitmap* general = keep(ksnewbitmap(16, w, h, 0));
            for (uint16_t y = 0; y < h; y++)
                for (uint16_t x = 0; x < w; x++) {
                    uint32_t v = bits == 1 ? random() & 1 : random() & 0xFF;
                    KSscreen->setpixel(direct, x, y, v);
                    KSscreen->setpixel(general, x, y, v);
                }
            KSBitmap* a = keep(image.rotate(direct, angle, 0));
            KSBitmap* b = keep(image.rotate(general, angle, 0));
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(a->width, b->width);
            ASSERT_EQ(a->height, b->height);
            EXPECT_EQ(pixels(a), pixels(b));
        }
    }
}

TEST_F(Images, ColourTableFromPixels) {
    struct Case {
        const char* what;
        uint32_t distinct;
        bool masked;  // the second half of the pixels is outside the mask
        size_t table;
        bool truecolor;
    } cases[] = {
        {"256 colours fill a table", 256, false, 256, false},
        {"one more makes true colour", 257, false, 0, true},
        {"masked pixels are not counted", 300, true, 150, false},
        {"alpha is no part of a colour", 1, false, 1, false},
    };
    for (const Case& c : cases) {
        KSImage image;
        Pixels p(300);
        for (uint32_t i = 0; i < p.size(); i++) p[i] = (i % c.distinct) * 0x0101u | (i & 1 ? 0xFF000000u : 0);
        KSBitmap* b = bitmap(300, 1, p);
        if (c.masked) {
            image.maskbits = ksnewbitmap(1, 300, 1, 0);
            for (int x = 0; x < 150; x++) KSscreen->setpixel(image.maskbits, x, 0, 1);
        }
        KSBitmap* idx = image.quantize(b, true);
        keep(idx);
        EXPECT_EQ(image.getcolortable().size(), c.table) << c.what;
        EXPECT_EQ(image.getflag(F_TRUE_COLOR), c.truecolor) << c.what;
        if (c.truecolor) {
            EXPECT_EQ(idx, b) << c.what;
        } else {
            ASSERT_NE(idx, nullptr);
            EXPECT_EQ(KSscreen->getpixel(idx, 1, 0), c.distinct > 1 ? 1u : 0u) << c.what;
            if (c.masked) {
                EXPECT_EQ(KSscreen->getpixel(idx, 299, 0), 0u) << c.what;
            }
        }
    }
}

TEST_F(Images, SeedFillIsFourConnected) {
    struct Case {
        const char* what;
        Pixels in;  // 4 x 4
        int16_t x, y;
        std::vector<uint8_t> rows;  // the mask's first byte of each row
    } cases[] = {
        {"checkerboard marks the seed only", {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1}, 1, 1, {0, 0x40, 0, 0}},
        {"a region turning back", {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}, 0, 0, {0xA0, 0xA0, 0xE0, 0}},
        {"a single pixel of its value", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 3, 3, {0, 0, 0, 0x10}},
        {"a seed outside", Pixels(16, 1), 4, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        KSBitmap* b = bitmap(4, 4, c.in);
        KSBitmap* mask = keep(ksnewbitmap(1, 4, 4, 0));
        KSImage::fill(b, c.in[size_t(std::min<int>(c.y, 3)) * 4 + std::min<int>(c.x, 3)] == 0 ? 0 : 1, mask, c.x,
                      c.y);
        std::vector<uint8_t> rows;
        for (int y = 0; y < 4; y++) rows.push_back(mask->data[size_t(y) * mask->bytesperline]);
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST_F(Images, CropKeepsTheOverlapAndScaleFollowsTheRectangle) {
    KSImage image;
    picture(image, 3, 2, {1, 2, 3, 4, 5, 6});
    KSRectangle r{1, 1, 3, 2};
    image.crop(&r);
    EXPECT_EQ(image.getrect(), r);
    EXPECT_EQ(image.datawidth, 3);
    // Pixels 5 and 6 stay; outside the old picture is erased and masked.
    EXPECT_EQ(shown(image), (Pixels{5, 6, 0, 0, 0, 0}));
    ASSERT_NE(image.maskbits, nullptr);
    EXPECT_EQ(KSscreen->getpixel(image.maskbits, 1, 0), 1u);
    EXPECT_EQ(KSscreen->getpixel(image.maskbits, 2, 0), 0u);
    EXPECT_TRUE(image.getstate() & IS_UNSAVED);

    KSImage scaled;
    picture(scaled, 2, 1, {0x112233, 0x445566});
    scaled.setflag(true, F_LOCK_LOCATION);
    scaled.setrect({0, 0, 4, 2});
    EXPECT_EQ(shown(scaled), (Pixels{0x112233, 0x112233, 0x445566, 0x445566, 0x112233, 0x112233, 0x445566,
                                     0x445566}));
    EXPECT_EQ(scaled.datawidth, 2);
}

TEST_F(Images, AngleAndBackRestoresThePicture) {
    KSImage image;
    picture(image, 3, 2, {1, 2, 3, 4, 5, 6});
    image.setrect({10, 10, 3, 2});
    image.angle = 90;
    image.applyangle(0);
    EXPECT_EQ(image.getrect(), (KSRectangle{11, 9, 2, 3}));
    EXPECT_EQ(shown(image), (Pixels{3, 6, 2, 5, 1, 4}));
    image.angle = 0;
    image.applyangle(90);
    EXPECT_EQ(image.getrect(), (KSRectangle{10, 10, 3, 2}));
    EXPECT_EQ(shown(image), (Pixels{1, 2, 3, 4, 5, 6}));
}

// A picture kept at its size with an angle is turned once when it opens:
// each turn reads the unturned picture and its mask, copied or in place,
// so the reads of pixmaps at the picture's own size count the turns.
// (Scaling it to the rectangle first turned it a second time.)
TEST_F(Images, ALockedTurnedPictureIsTurnedOnceWhenItOpens) {
    class CountingScreen : public KSScreenDC {
    public:
        using KSScreenDC::KSScreenDC;
        KSBitmap* getimage(KSDrawable* d, int16_t x, int16_t y, uint16_t w, uint16_t h, bool offscreen) override {
            if (w == width && h == height) reads++;
            return KSScreenDC::getimage(d, x, y, w, h, offscreen);
        }
        bool lockpixmap(KSPixmap p, void*& data, uint32_t& bytesperline) override {
            uint16_t w, h, depth;
            if (getpixmapgeometry(p, w, h, depth) && w == width && h == height) reads++;
            return KSScreenDC::lockpixmap(p, data, bytesperline);
        }
        uint16_t width = 0, height = 0;
        int reads = 0;
    };
    CountingScreen screen(std::make_unique<KSHeadlessDisplay>());
    // Its own blank cursor replaces the fixture screen's while it is open.
    KSCursor blank = KScursors[0];
    screen.open();
    KSscreen = &screen;
    {
        KSImage image;
        Pixels p(40 * 30);
        for (size_t i = 0; i < p.size(); i++) p[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        picture(image, 40, 30, p);
        image.closeimage();
        image.angle = 30;
        image.setflag(true, F_LOCK_LOCATION);
        image.setrect({0, 0, 60, 50});
        screen.width = 40;
        screen.height = 30;
        image.openimage();
        EXPECT_EQ(screen.reads, 2);  // the picture and its (opaque) mask
        EXPECT_EQ(image.getrect(), (KSRectangle{0, 0, 60, 50}));
        ASSERT_NE(image.imagepixmap, nullptr);
        image.closeimage();
    }
    screen.close(false);
    KScursors[0] = blank;
    KSscreen = device.get();
}

// Large pictures spend their time on the memory they first touch, so
// turning and reading one is held to a budget of picture-sized buffers:
// the bytes of every bitmap and pixmap the screen makes during the step,
// counted in pictures of the size the step ends with. A turn works in one
// bitmap and writes the pixmap shown; a read of the pixels copies none
// (one index bitmap for a picture of few colours).
TEST_F(Images, TurnsAndReadsMakeFewPictureSizedBuffers) {
    class TallyScreen : public KSScreenDC {
    public:
        using KSScreenDC::KSScreenDC;
        KSBitmap* createimage(uint16_t d, uint16_t w, uint16_t h, bool clear, uint8_t fill, bool offscreen) override {
            bytes += ((uint64_t(w) * (d ? d : 32) + 31) / 8 & ~uint64_t(3)) * h;
            return KSScreenDC::createimage(d, w, h, clear, fill, offscreen);
        }
        KSPixmap createpixmap(uint16_t w, uint16_t h, uint16_t d) override {
            bytes += ((uint64_t(w) * (d == 1 ? 1 : 32) + 31) / 8 & ~uint64_t(3)) * h;
            return KSScreenDC::createpixmap(w, h, d);
        }
        KSBitmap* copyimage(const KSBitmap* source, bool invert) override {
            if (source) bytes += uint64_t(source->bytesperline) * source->height;
            return KSScreenDC::copyimage(source, invert);
        }
        uint64_t bytes = 0;
    };
    TallyScreen screen(std::make_unique<KSHeadlessDisplay>());
    KSCursor blank = KScursors[0];
    screen.open();
    KSscreen = &screen;
    const uint16_t w = 240, h = 160;
    Pixels many(size_t(w) * h), four(size_t(w) * h);
    for (size_t i = 0; i < many.size(); i++) {
        many[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        four[i] = 0xFF000000u | uint32_t((i % 4) * 0x402010u);
    }
    auto read = [](KSImage& i) {
        KSExecContext ep;
        EXPECT_TRUE(i.getprop(0, P_IMAGE_DATA, ep, KSString(), false));
        EXPECT_EQ(ep.gettext().length, uint32_t(i.getrect().width) * i.getrect().height * 4);
    };
    auto turn = [](KSImage& i, uint16_t a) {
        i.angle = a;
        i.applyangle(0);
    };
    struct Case {
        const char* what;
        const Pixels* picture;
        std::function<void(KSImage&)> step;
        double budget;  // pictures of the size the step ends with
    } cases[] = {
        {"a turn by 45 degrees", &many, [&](KSImage& i) { turn(i, 45); }, 2.5},
        {"a turn by 30 degrees", &many, [&](KSImage& i) { turn(i, 30); }, 2.5},
        {"a quarter turn", &many, [&](KSImage& i) { turn(i, 90); }, 1.25},
        {"a turned picture opened", &many,
         [&](KSImage& i) {
             turn(i, 45);
             i.closeimage();
             screen.bytes = 0;
             i.openimage();
         },
         3.5},
        {"the imageData of many colours", &many, read, 0.25},
        {"the imageData of four colours", &four, read, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KSImage image;
        picture(image, w, h, *c.picture);
        ASSERT_NE(image.imagepixmap, nullptr);
        screen.bytes = 0;
        c.step(image);
        double unit = double(image.getrect().width) * image.getrect().height * 4;
        EXPECT_LE(double(screen.bytes) / unit, c.budget);
        image.closeimage();
    }
    screen.close(false);
    KScursors[0] = blank;
    KSscreen = device.get();
}

// ---- compression -------------------------------------------------------------------------

TEST_F(Images, IndexedPicturesChooseTheirStoredForm) {
    struct Case {
        const char* what;
        uint32_t colors;
        size_t blocks;
        std::vector<uint8_t> firstrow;  // decoded bytes of the first row of block 0
    } cases[] = {
        {"one colour, one plane", 1, 1, {0xE0, 0, 0, 0}},
        {"two colours, two planes", 2, 2, {0xA0, 0, 0, 0}},
        {"nine colours: two indexes a byte, the first low", 9, 1, {0x10, 0x02}},
        {"seventeen colours: a byte an index", 17, 1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        KSImage image;
        image.setrect({0, 0, 3, 1});
        image.datawidth = 3;
        image.dataheight = 1;
        for (uint32_t i = 0; i < c.colors; i++) {
            KSColor col;
            col.red = col.green = col.blue = uint16_t(i * 0x0F0F);
            image.getcolortable().push_back(col);
        }
        image.setcolorcount();
        // Indexes 0, 1, 2 (wrapped to the table).
        KSBitmap* idx = bitmap(3, 1, {0, 1 % c.colors, 2 % c.colors});
        image.compress(idx, false, false);
        ASSERT_EQ(image.data.size(), c.blocks) << c.what;
        std::vector<uint8_t> out(c.firstrow.size());
        KSRLE::decode(image.data[0].data(), uint32_t(image.data[0].size()), out.data(), uint32_t(out.size()));
        EXPECT_EQ(out, c.firstrow) << c.what;
        EXPECT_EQ(image.getformat(), uint32_t(F_FORMAT_RLE)) << c.what;
        // Back to pixels: index i shows colour i.
        image.decompress(nullptr, nullptr, nullptr);
        ASSERT_NE(image.imagepixmap, nullptr) << c.what;
        Pixels p = shown(image);
        for (uint32_t x = 0; x < 3; x++)
            EXPECT_EQ(p[x], ((x % c.colors) * 0x0F0F >> 8) * 0x010101u) << c.what << " pixel " << x;
    }
}

TEST_F(Images, ExportWritesPpmAndPbm) {
    KSImage image;
    picture(image, 2, 1, {0x010203, 0x040506});
    KSExecContext ep;
    ASSERT_EQ(image.exportimage(nullptr, nullptr, &ep, 0), IO_NORMAL);
    EXPECT_EQ(ep.gettext().str(), std::string("P6\n2 1\n255\n\1\2\3\4\5\6", 17));
    EXPECT_TRUE(image.getflag(F_TRUE_COLOR));  // the picture's own form is kept

    KSImage wide;
    picture(wide, 10, 1, Pixels(10, 0));
    wide.maskbits = nullptr;
    KSStream* s = KSStream::memory();
    EXPECT_EQ(wide.writepbm(*s), IO_NORMAL);
    EXPECT_EQ(s->data().str(), std::string("P4\n10 1\n\xFF\xFF"));
    KSStream::close(s);
}

TEST_F(Images, CubeIndexCarriesTheError) {
    KSImage image;
    int32_t er = 0, eg = 0, eb = 0;
    uint32_t first = image.cubeindex(0x808080, er, eg, eb);
    EXPECT_EQ(er, -25);
    EXPECT_EQ(eg, -25);
    EXPECT_EQ(eb, -25);
    // Without a table the nearest entry is 0; the cube index itself is
    // 36 * 3 + 6 * 3 + 3.
    EXPECT_EQ(first, 0u);
    image.setflag(true, F_DONT_DITHER);
    er = eg = eb = 0;
    image.cubeindex(0x808080, er, eg, eb);
    EXPECT_EQ(er, 0);
    ksreleasecolorcube();
}

// ---- the record --------------------------------------------------------------------------

TEST_F(Images, RecordsReadBackWhatWasWritten) {
    struct Case {
        const char* what;
        void (*make)(KSImage&);
    } cases[] = {
        {"empty", [](KSImage&) {}},
        {"true colour with a mask, scaled",
         [](KSImage& i) {
             i.setflag(true, uint32_t(F_TRUE_COLOR) | F_LOCK_LOCATION);
             i.data = {{0x82, 0, 1, 2, 3}};
             i.maskdata = {0x82, 0xFF};
             i.datawidth = 1;
             i.dataheight = 2;
         }},
        {"two planes, one empty",
         [](KSImage& i) {
             i.getcolortable().resize(2);
             i.setcolorcount();
             i.data = {{0x84, 0xFF}, {}};
         }},
        {"referenced", [](KSImage& i) {
             i.setflag(true, F_REFERENCED | F_FORMAT_GIF);
             i.filename = "pics/a.gif";
             i.data = {{1, 2, 3}};
         }},
        {"gif with repeat count and angle", [](KSImage& i) {
             i.setflag(true, F_FORMAT_GIF | F_REPEAT_COUNT_SAVED | F_ANGLE_SAVED);
             i.repeatcount = 3;
             i.angle = 30;
             i.xhot = 4;
             i.yhot = 5;
             i.getcolortable().resize(4);
             i.setcolorcount();
             i.data = {{'G', 'I', 'F', '8'}};
         }},
    };
    for (const Case& c : cases) {
        KSImage a;
        a.setrect({1, 2, 3, 4});
        a.datawidth = 3;
        a.dataheight = 4;
        c.make(a);
        std::string rec = saved(a);
        ASSERT_EQ(uint8_t(rec[0]), TAG_IMAGE) << c.what;
        KSImage b;
        ASSERT_EQ(load(b, rec), IO_NORMAL) << c.what;
        bool referenced = a.getflag(F_REFERENCED);
        EXPECT_EQ(b.data, referenced ? std::vector<std::vector<uint8_t>>{} : a.data) << c.what;
        EXPECT_EQ(b.maskdata, a.maskdata) << c.what;
        EXPECT_EQ(b.filename, a.filename) << c.what;
        EXPECT_EQ(b.datawidth, a.datawidth) << c.what;
        EXPECT_EQ(b.dataheight, a.dataheight) << c.what;
        EXPECT_EQ(b.angle, a.angle) << c.what;
        EXPECT_EQ(b.repeatcount, a.repeatcount) << c.what;
        EXPECT_EQ(b.xhot, a.xhot) << c.what;
        EXPECT_EQ(b.yhot, a.yhot) << c.what;
        // Referenced, GIF and PNG images leave their table to the decoder.
        bool table = !referenced && a.getformat() != F_FORMAT_GIF;
        EXPECT_EQ(b.getcolortable().size(), table ? a.getcolortable().size() : 0) << c.what;
        EXPECT_EQ(b.getformat(), referenced ? 0 : a.getformat()) << c.what;
        // Written again, the record is the same.
        if (!referenced && table) {
            EXPECT_EQ(saved(b), rec) << c.what;
        }
    }
}

TEST_F(Images, OlderFormatsKeepTheBlendInTheInk) {
    KSImage a;
    a.setrect({0, 0, 1, 1});
    KSExecContext ep;
    ep.copysvalue(KSString("blendSrcOver"));
    ASSERT_TRUE(a.setprop(0, P_INK, ep, KSString(), KSString(), false));
    ep.setuint(30);
    ASSERT_TRUE(a.setprop(0, P_BLEND_LEVEL, ep, KSString(), KSString(), false));
    KSstackfileversion = 2400;
    std::string rec = saved(a);
    struct Case {
        const char* version;
        const char* ink;
        const char* blend;
    } cases[] = {{"2.6", "blendSrcOver", "30"}, {"2.4", "blendSrcOver", "30"}};
    for (const Case& c : cases) {
        KSImage b;
        ASSERT_EQ(load(b, rec, c.version), IO_NORMAL) << c.version;
        KSExecContext out;
        b.getprop(0, P_INK, out, KSString(), false);
        EXPECT_EQ(out.gettext().str(), c.ink) << c.version;
        b.getprop(0, P_BLEND_LEVEL, out, KSString(), false);
        EXPECT_EQ(out.gettext().str(), c.blend) << c.version;
    }
    // The ink byte itself: 0x80 | 30.
    EXPECT_NE(rec.find('\x9E'), std::string::npos);
}

TEST_F(Images, DamagedRecordsFailCleanly) {
    KSImage a;
    a.setrect({0, 0, 2, 2});
    a.datawidth = a.dataheight = 2;
    a.getcolortable().resize(2);
    a.setcolorcount();
    a.data = {{0x88, 0xC0}, {0x88, 0x40}};
    a.maskdata = {0x88, 0xFF};
    std::string rec = saved(a);
    // Every cut short record fails; none reads past its end.
    for (size_t n = 1; n < rec.size(); n++) {
        KSImage b;
        EXPECT_NE(load(b, rec.substr(0, n)), IO_NORMAL) << n;
    }
    // A block size far beyond the file fails without taking that memory.
    std::string huge = rec;
    size_t at = huge.size() - 4 - 2 - 4 - 2 - 2 - 4 - 2 - 2;  // the first plane's size field
    ASSERT_EQ(huge.substr(at, 4), std::string("\0\0\0\2", 4));
    huge[at] = char(0xFF);
    KSImage b;
    EXPECT_EQ(load(b, huge), IO_ERROR);
    EXPECT_TRUE(b.data.empty());
}

} // namespace
