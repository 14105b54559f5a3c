// The image's coders on a screen device over the headless back-end: GIF
// frames and frame selection, import with its readers, the encoders on the
// image's colour table, and the window shape, mask region and picture data.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "graphics/imagecoders.h"
#include "host/headless.h"
#include "object/context.h"
#include "object/stream.h"
#include "platform/screendevice.h"
#include "../enginefixture.h"
#include "testpaths.h"

namespace {

// Reads the named picture from the fixtures' images directory, in binary mode so that no byte is
// translated. A file that can't be opened gives an empty string, so a missing fixture shows up as
// a failed decode in the test.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(WM_FIXTURES) + "/images/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets its own open headless device, installed as KSscreen, and an empty image. The
// image member is built before SetUp runs, so its constructor sees the screen that was there
// before.
class ImageCoding : public EngineTest {
protected:
    void SetUp() override {
        device = std::make_unique<KSScreenDC>(std::make_unique<KSHeadlessDisplay>());
        device->open();
        previous = KSscreen;
        KSscreen = device.get();
    }
    void TearDown() override {
        // The image goes while KSscreen still points at the device that made its pixmaps. The
        // device itself lasts until the fixture's members are destroyed.
        image.reset();
        KSscreen = previous;
    }
    // Fit for 32-bit pixmaps only: it reads one whole word. The row offset bpl counts bytes, so it
    // is added before the cast to words.
    uint32_t pixel(KSPixmap p, int x, int y) {
        void* data;
        uint32_t bpl;
        EXPECT_TRUE(device->lockpixmap(p, data, bpl));
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + y * bpl)[x];
    }
    // Runs an import from memory through a stream that is opened and closed here. The path is
    // optional and may be null, as for the bare byte strings tested below.
    KSIOStatus import(const std::string& bytes, const char* path = nullptr) {
        KSStream* s = KSStream::fakeopen(KSString(bytes.data(), uint32_t(bytes.size())));
        KSIOStatus status = image->import(path, *s, nullptr);
        KSStream::close(s);
        return status;
    }

    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = nullptr;
    std::unique_ptr<KSImage> image = std::make_unique<KSImage>();
};

TEST_F(ImageCoding, DecodesTheFramesOfAGif) {
    std::string anim = fixture("anim.gif");
    // The undecoded file sits whole in the first element of data, and decodegif reads it from
    // there.
    image->data.assign(1, std::vector<uint8_t>(anim.begin(), anim.end()));
    image->decodegif(32);
    EXPECT_EQ(image->datawidth, 4);
    EXPECT_EQ(image->dataheight, 2);
    ASSERT_EQ(image->frames.size(), 3u);
    EXPECT_EQ(image->getcolortable().size(), 4u);
    EXPECT_EQ(image->getcolortablenames(), std::vector<std::string>(4));
    EXPECT_EQ(image->repeatcount, -1);
    // The shown pixmap is the first frame's own, the same handle and not a copy. With nothing
    // transparent to show, there are no mask bits either.
    EXPECT_EQ(image->imagepixmap, image->frames[0].image);
    EXPECT_EQ(image->maskbits, nullptr);
    const KSImageFrame& second = image->frames[1];
    EXPECT_EQ(second.delay, 20);
    ASSERT_NE(second.mask, nullptr);
    ASSERT_NE(second.maskbits, nullptr);
    EXPECT_EQ(pixel(second.image, 0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(pixel(second.image, 1, 0) & 0xFFFFFF, 0xFF0000u);
    // Data too short for a header leaves the image as it was.
    image->data.assign(1, std::vector<uint8_t>(anim.begin(), anim.begin() + 12));
    // Twelve bytes are one short of the 13 that a GIF signature and screen descriptor take, so the
    // decoder must give up before it touches the three frames.
    image->decodegif(32);
    EXPECT_EQ(image->frames.size(), 3u);
}

// Each case starts on frame 1 of three and asks for another number. Without palindrome, 3 wraps to
// 0 and -1 wraps to 2. With it, 3 turns back to frame 1 and sets the backwards state.
TEST_F(ImageCoding, SelectsFramesAndWrapsAround) {
    struct Case {
        const char* name;
        bool palindrome;
        int16_t repeats;
        int32_t asked;
        int16_t shown;
        bool backwards;
    };
    const Case cases[] = {
        {"in range", false, -1, 2, 2, false},
        {"past the end", false, -1, 3, 0, false},
        {"before the start", false, -1, -1, 2, false},
        {"palindrome past the end", true, -1, 3, 1, true},
        {"last repeat", false, 1, 3, 0, false},
        {"no repeats", false, 0, 3, 0, false},
    };
    std::string anim = fixture("anim.gif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image = std::make_unique<KSImage>();
        image->setrect({0, 0, 4, 2});
        image->data.assign(1, std::vector<uint8_t>(anim.begin(), anim.end()));
        image->decodegif(32);
        image->setflag(c.palindrome, F_PALINDROME_FRAMES);
        image->repeatsleft = c.repeats;
        // Starting from frame 1, which is not where a plain wrap lands, makes a refused wrap
        // visible: the number simply stays 1.
        image->setframe(1);
        image->setframe(c.asked);
        // With one repeat or none left, the wrap is refused and frame 1 stays, so the shown column
        // is overruled. The "last repeat" row lists 0 but 1 is expected.
        int16_t expected = c.repeats == 0 || c.repeats == 1 ? 1 : c.shown;
        EXPECT_EQ(image->currentframe, expected);
        EXPECT_EQ(image->imagepixmap, image->frames[size_t(expected)].image);
        EXPECT_EQ(image->getstate(IS_BACKWARDS), c.backwards);
    }
    // Shown at another size, each frame is a scaled copy of the frame's
    // own pixmap, which stays the frame's.
    image = std::make_unique<KSImage>();
    image->setrect({0, 0, 8, 4});
    image->data.assign(1, std::vector<uint8_t>(anim.begin(), anim.end()));
    image->decodegif(32);
    // The order leaves frame 1 and comes back to it. Had replacing the scaled copy freed the
    // frame's own pixmap, the second visit would have nothing valid to scale from.
    for (int32_t n : {1, 2, 0, 1}) {
        image->setframe(n);
        EXPECT_EQ(image->currentframe, n);
        EXPECT_EQ(image->unscaledimage, image->frames[size_t(n)].image);
        EXPECT_NE(image->imagepixmap, image->frames[size_t(n)].image);
        uint16_t w, h, d;
        ASSERT_TRUE(device->getpixmapgeometry(image->imagepixmap, w, h, d));
        EXPECT_EQ(w, 8);
    }
    EXPECT_EQ(pixel(image->imagepixmap, 0, 0) & 0xFFFFFF, 0x00FF00u);
}

// GIF and PNG files keep their own format, while the other four kinds are decoded on import and
// end up as run-length data.
TEST_F(ImageCoding, ImportKeepsOrDecodesByTheFirstBytes) {
    struct Case {
        const char* file;
        uint32_t format;
        uint16_t width, height;
    };
    const Case cases[] = {
        {"still.gif", F_FORMAT_GIF, 4, 3},  {"rgba.png", F_FORMAT_PNG, 3, 2}, {"pic.bmp", F_FORMAT_RLE, 3, 2},
        {"icon.xbm", F_FORMAT_RLE, 10, 2},  {"pic.xpm", F_FORMAT_RLE, 3, 2},  {"pic.ppm", F_FORMAT_RLE, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        image = std::make_unique<KSImage>();
        ASSERT_EQ(import(fixture(c.file), c.file), IO_NORMAL);
        EXPECT_EQ(image->getformat(), c.format);
        EXPECT_EQ(image->getrect().width, c.width);
        EXPECT_EQ(image->getrect().height, c.height);
        EXPECT_FALSE(image->data.empty());
    }
    // XBM: two planes of two colours, the hot spot and the name the file
    // gives.
    image = std::make_unique<KSImage>();
    ASSERT_EQ(import(fixture("icon.xbm"), "dir/icon.xbm"), IO_NORMAL);
    EXPECT_EQ(image->getcolortable().size(), 2u);
    // One plane is stored for each colour of the table, so both counts are 2.
    EXPECT_EQ(image->data.size(), 2u);
    EXPECT_EQ(image->xhot, 3);
    EXPECT_EQ(image->getname().str(), "icon");
    // A picture whose frame is 200 x 100 after a header of zeros.
    std::string pict(512, '\0');
    // The explicit length 14 is needed because the bytes hold zeros, and a string built from the
    // bare literal would end at the first one.
    pict += std::string("\0\0\0\x0A\0\x14\0\x6E\0\xDC\0\x11\x02\xFF", 14) + std::string(20, '\0');
    image = std::make_unique<KSImage>();
    ASSERT_EQ(import(pict), IO_NORMAL);
    EXPECT_EQ(image->getformat(), F_FORMAT_PICT);
    EXPECT_EQ(image->datawidth, 200);
    EXPECT_EQ(image->dataheight, 100);
    // The 512 header bytes are dropped from what is kept, which leaves 14 + 20 = 34 bytes.
    EXPECT_EQ(image->data[0].size(), pict.size() - 512);
    // Refused: an unknown GIF version, no picture at all, a hostile BMP.
    image = std::make_unique<KSImage>();
    // A size set beforehand shows that a refused import changes neither the rectangle nor the
    // data. The same image goes through the three refusals in turn.
    image->setrect({0, 0, 7, 7});
    for (const std::string& bad : {std::string("GIF88a") + std::string(20, '\0'), std::string("hello"),
                                   fixture("huge.bmp")}) {
        EXPECT_EQ(import(bad), IO_ERROR);
        EXPECT_EQ(image->getrect().width, 7);
        EXPECT_TRUE(image->data.empty());
    }
}

TEST_F(ImageCoding, EncodesThroughTheColourTable) {
    // The bitmaps below hold indexes into this table and not colours: 0 is red and 1 is blue.
    image->getcolortable() = {kscolorofrgb({255, 0, 0}), kscolorofrgb({0, 0, 255})};
    image->getcolortablenames().assign(2, std::string());
    std::vector<uint32_t> indexes = {0, 1, 1, 0};
    struct Case {
        const char* name;
        // The output goes to the vector or to the stream. The tests pass the vector and leave the
        // stream null.
        uint32_t (KSImage::*encode)(KSBitmap*, std::vector<uint8_t>*, KSStream*);
    };
    for (const Case& c : {Case{"gif", &KSImage::encodegif}, Case{"jpeg", &KSImage::encodejpeg}}) {
        SCOPED_TRACE(c.name);
        KSBitmap* b = ksbitmapfrompixels(indexes.data(), 2, 2);
        std::vector<uint8_t> out;
        uint32_t n = (image.get()->*c.encode)(b, &out, nullptr);
        device->destroyimage(b);
        EXPECT_EQ(n, out.size());
        ASSERT_GT(n, 0u);
    }
    KSBitmap* b = ksbitmapfrompixels(indexes.data(), 2, 2);
    std::vector<uint8_t> out;
    // The last argument tells how the words are read: false takes them as indexes into the colour
    // table, true as premultiplied pixels with alpha in the top byte.
    ASSERT_GT(image->encodepng(b, &out, nullptr, false), 0u);
    KSDecodedPicture png;
    ASSERT_TRUE(kspngdecode(out.data(), out.size(), KSscreengamma, png));
    // Decoding gives back the same indexes in the same order, so the encoder neither sorted nor
    // merged the table's entries.
    EXPECT_EQ(png.indexes, (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(png.colors[1], (KSRGB{0, 0, 255}));
    // Premultiplied pixels come out straight.
    std::vector<uint32_t> premultiplied = {0x80400000, 0x00000000, 0xFF00FF00, 0x80000080};
    ksputwords(b, premultiplied);
    out.clear();
    ASSERT_GT(image->encodepng(b, &out, nullptr, true), 0u);
    ASSERT_TRUE(kspngdecode(out.data(), out.size(), KSscreengamma, png));
    // The first pixel has alpha 0x80 and red 0x40, so its straight red is 64 * 255 / 128 = 127.5,
    // cut to 0x7F. A fully opaque pixel, like the third, is unchanged.
    EXPECT_EQ(png.pixels[0] & 0xFFFFFF, 0x7F0000u);
    EXPECT_EQ(png.alpha[1], 0);
    EXPECT_EQ(png.pixels[2], 0xFF00FF00u);
    device->destroyimage(b);
}

// A screen device whose display has a depth of its own.
class DepthScreen : public KSScreenDC {
public:
    explicit DepthScreen(uint16_t shown) : KSScreenDC(std::make_unique<KSHeadlessDisplay>()), shown(shown) {}
    // Answers the number given at construction, whatever the headless display says, so one test
    // can go through several depths.
    uint16_t getdepth() override { return shown; }
    uint16_t shown;
};

TEST_F(ImageCoding, WindowShapesAndMaskRegions) {
    image->alphabits = device->createimage(8, 3, 2, true, 0x80);
    for (uint16_t depth : {uint16_t(8), uint16_t(32)}) {
        DepthScreen screen(depth);
        KSscreen = &screen;
        KSWindowShape* shape = image->makewindowshape();
        // A shape is made from the alpha only on the 32-bit screen; at depth 8 the result is null.
        EXPECT_EQ(shape != nullptr, depth == 32);
        if (shape) {
            EXPECT_EQ(shape->width, 3u);
            // Index 5 is row 1, column 2 of a 3 x 2 shape (1 * 3 + 2), so the rows follow each
            // other without padding.
            EXPECT_EQ(shape->data[5], 0x80);
            ksdestroywindowshape(shape);
        }
        // The screen above is a local of this loop, so KSscreen must stop pointing at it before
        // the pass ends.
        KSscreen = device.get();
    }
    EXPECT_EQ(image->makeregion(), nullptr);  // no mask pixmap
    image->maskpixmap = device->createpixmap(8, 4, 1);
    // A mask with no bit set gives a region that exists but is empty, unlike the null for an image
    // without a mask.
    KSRegion empty = image->makeregion();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->region.isempty());
    device->destroyregion(empty);
    // Two rows of the same run and one of another: two rectangles.
    void* data;
    uint32_t bpl;
    device->lockpixmap(image->maskpixmap, data, bpl);
    auto* bits = static_cast<uint8_t*>(data);
    // The highest bit is the leftmost pixel. 0x3C sets columns 2 to 5, written as the half-open
    // run 2 to 6, in rows 0 and 1.
    bits[0] = bits[bpl] = 0x3C;
    bits[2 * bpl] = 0x80;
    KSRegion region = image->makeregion();
    ASSERT_NE(region, nullptr);
    // The rectangles are given as left, top, right, bottom, with right and bottom outside. The
    // lone bit 0x80 in row 2 is therefore {0, 2, 1, 3}.
    EXPECT_EQ(region->region, KSRasterRegion({2, 0, 6, 2}).unite(KSRasterRegion({0, 2, 1, 3})));
    device->destroyregion(region);
}

}  // namespace
