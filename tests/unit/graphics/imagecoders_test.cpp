// The picture coders on plain memory: GIF decoding and encoding (frames,
// disposal, transparency, interlacing, damaged data), JPEG and PNG round
// trips, and the BMP, XBM, XPM and netpbm readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "graphics/imagecoders.h"
#include "object/stream.h"
#include "testpaths.h"

using namespace std::string_literals;

namespace {

std::vector<KSRGB> palette(uint32_t n) {
    std::vector<KSRGB> colors;
    for (uint32_t i = 0; i < n; i++) colors.push_back({uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11)});
    return colors;
}

bool decodegif(const std::string& file, KSGifPicture& out, bool constantmask = false) {
    return ksgifdecode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), constantmask, out);
}

// ---- a GIF builder for frames the encoder does not write ----

struct FrameSpec {
    uint16_t left, top, width, height;
    std::vector<uint32_t> indexes;  // row order
    int transparent = -1;
    uint8_t disposal = 0;  // in place: 8 background, 12 previous
    uint16_t delay = 0;
    bool interlaced = false;
};

std::string le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8)}; }

// The LZW part (code size byte, sub-blocks, terminator) of the encoder's
// file for those indexes; the encoder writes a 16-entry table here.
std::string lzwdata(std::vector<uint32_t> indexes, uint16_t w, uint16_t h) {
    std::string file = ksgifencode(indexes, w, h, palette(16), {});
    size_t start = 13 + 16 * 3 + 10;
    return file.substr(start, file.size() - start - 1);
}

std::vector<uint32_t> interlace(const std::vector<uint32_t>& rows, uint16_t w, uint16_t h) {
    std::vector<uint32_t> out;
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < h; y += step) out.insert(out.end(), rows.begin() + y * w, rows.begin() + (y + 1) * w);
    return out;
}

std::string buildgif(uint16_t w, uint16_t h, const std::vector<FrameSpec>& frames) {
    std::string file = "GIF89a" + le16(w) + le16(h) + "\x83\x00\x00"s;  // 16 global colours
    for (KSRGB c : palette(16)) file += {char(c.red), char(c.green), char(c.blue)};
    for (const FrameSpec& f : frames) {
        uint8_t flags = uint8_t(f.disposal | (f.transparent >= 0 ? 1 : 0));
        file += "\x21\xF9\x04"s + char(flags) + le16(f.delay) + char(f.transparent >= 0 ? f.transparent : 0) + '\0';
        file += '\x2C' + le16(f.left) + le16(f.top) + le16(f.width) + le16(f.height) + char(f.interlaced ? 0x40 : 0);
        file += lzwdata(f.interlaced ? interlace(f.indexes, f.width, f.height) : f.indexes, f.width, f.height);
    }
    return file + '\x3B';
}

uint32_t word(uint32_t index) { return ksrgbword(palette(16)[index]); }

// ---- GIF ----

TEST(GifCoder, RoundTripsPicturesOfEverySize) {
    struct Case {
        const char* name;
        uint16_t w, h;
        uint32_t ncolors;
        bool masked;
        uint8_t tablebits;  // of the screen descriptor
    };
    const Case cases[] = {
        {"one colour", 3, 2, 1, false, 1},
        {"two colours", 5, 3, 2, false, 1},
        {"five colours", 7, 4, 5, false, 3},
        {"with a mask", 9, 5, 3, true, 2},
        {"255 colours and a mask", 40, 30, 255, true, 8},
        {"noise that fills the code table", 300, 200, 256, false, 8},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> indexes(size_t(c.w) * c.h);
        for (uint32_t& v : indexes) v = random() % c.ncolors;
        std::vector<uint8_t> mask;
        if (c.masked) {
            mask.assign(ksmaskstride(c.w) * c.h, 0xFF);
            mask[0] = 0x7F;  // the first pixel is transparent
        }
        std::vector<uint32_t> written = indexes;
        std::string file = ksgifencode(written, c.w, c.h, palette(c.ncolors), mask);
        EXPECT_EQ(file.substr(0, 6), c.masked ? "GIF89a" : "GIF87a");
        EXPECT_EQ(uint8_t(file[10]) & 7, c.tablebits - 1);
        EXPECT_EQ(file.back(), '\x3B');
        KSGifPicture out;
        ASSERT_TRUE(decodegif(file, out));
        ASSERT_EQ(out.frames.size(), 1u);
        EXPECT_EQ(out.width, c.w);
        EXPECT_EQ(out.ncolors, 1u << c.tablebits);
        const KSGifPicture::Frame& f = out.frames[0];
        EXPECT_EQ(f.mask.empty(), !c.masked);
        for (size_t i = 0; i < indexes.size(); i++) {
            uint32_t expected = c.masked && i == 0 ? 0 : ksrgbword(palette(c.ncolors)[indexes[i]]);
            ASSERT_EQ(f.pixels[i], expected) << "pixel " << i;
        }
    }
}

TEST(GifCoder, WritesTheTransparentEntryWhiteAfterTheColours) {
    std::vector<uint32_t> indexes = {0, 1, 2, 0};
    std::vector<uint8_t> mask = {0x80, 0x00};  // 2 x 2: only the first pixel opaque
    std::string file = ksgifencode(indexes, 2, 2, palette(3), mask);
    // Three colours and the transparent one: a 4-entry table.
    size_t gce = 13 + 4 * 3;
    EXPECT_EQ(file.substr(13 + 3 * 3, 3), "\xFF\xFF\xFF");
    EXPECT_EQ(file.substr(gce, 8), "\x21\xF9\x04\x01\x00\x00\x03\x00"s);
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 3, 3, 3}));
    // An image of one or two colours still codes with a minimum size of 2.
    std::vector<uint32_t> two = {0, 1};
    std::string small = ksgifencode(two, 2, 1, palette(2), {});
    EXPECT_EQ(small[13 + 6 + 10], 2);
}

TEST(GifCoder, PacketsHoldAtMost254Bytes) {
    std::mt19937 random(3);
    std::vector<uint32_t> indexes(100 * 100);
    for (uint32_t& v : indexes) v = random() % 256;
    std::string file = ksgifencode(indexes, 100, 100, palette(256), {});
    size_t p = 13 + 768 + 10 + 1;
    size_t packets = 0;
    while (uint8_t(file[p]) != 0) {
        EXPECT_LE(uint8_t(file[p]), 254);
        p += 1 + uint8_t(file[p]);
        packets++;
    }
    EXPECT_GT(packets, 10u);
    EXPECT_EQ(p, file.size() - 2);
}

TEST(GifCoder, ComposesTheFramesOfAnAnimation) {
    // A 4 x 2 screen: frame 0 fills it, frame 1 covers the left half.
    FrameSpec full{0, 0, 4, 2, {1, 1, 1, 1, 1, 1, 1, 1}};
    FrameSpec left{0, 0, 2, 2, {2, 3, 3, 2}};
    struct Case {
        const char* name;
        uint8_t disposal;     // of the first frame
        int transparent;      // of the second frame
        std::vector<uint32_t> second;  // the second frame's pixels, row 0
        bool masked;
    };
    const Case cases[] = {
        {"kept in place", 0, -1, {word(2), word(3), word(1), word(1)}, false},
        {"restored to the background", 8, -1, {word(2), word(3), 0, 0}, false},
        // What the first frame painted stays opaque under the second's
        // transparent pixels.
        {"transparent over the first", 0, 2, {word(1), word(3), word(1), word(1)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSpec first = full;
        first.disposal = c.disposal;
        FrameSpec second = left;
        second.transparent = c.transparent;
        KSGifPicture out;
        ASSERT_TRUE(decodegif(buildgif(4, 2, {first, second}), out));
        ASSERT_EQ(out.frames.size(), 2u);
        std::vector<uint32_t> row(out.frames[1].pixels.begin(), out.frames[1].pixels.begin() + 4);
        EXPECT_EQ(row, c.second);
        EXPECT_EQ(out.frames[1].mask.empty(), !c.masked);
        if (c.masked) { EXPECT_EQ(out.frames[1].mask[0], 0xF0); }
    }
}

TEST(GifCoder, TransparencyDelaysAndFrameRectangles) {
    FrameSpec a{1, 1, 2, 1, {3, 4}};
    a.transparent = 4;
    a.delay = 0;
    FrameSpec b{0, 0, 3, 2, {5, 5, 5, 5, 5, 5}};
    b.delay = 25;
    FrameSpec outside{2, 1, 2, 1, {1, 1}};  // reaches past the 3-pixel width
    KSGifPicture out;
    ASSERT_TRUE(decodegif(buildgif(3, 2, {a, b, outside, b}), out));
    ASSERT_EQ(out.frames.size(), 2u);  // decoding ends at the frame outside
    const KSGifPicture::Frame& f = out.frames[0];
    EXPECT_EQ(f.delay, 1);
    EXPECT_EQ(out.frames[1].delay, 25);
    // Only (1, 1) is opaque: outside the frame the mask starts clear, and
    // index 4 is the transparent one.
    ASSERT_EQ(f.mask.size(), 2u);
    EXPECT_EQ(f.mask[0], 0x00);
    EXPECT_EQ(f.mask[1], 0x40);
    EXPECT_EQ(f.pixels[4], word(3));
    EXPECT_EQ(f.pixels[5], 0u);
}

TEST(GifCoder, ConstantMaskGivesEveryFrameTheFirstMask) {
    FrameSpec a{0, 0, 2, 1, {1, 2}};
    a.transparent = 2;
    FrameSpec b{0, 0, 2, 1, {2, 1}};
    b.transparent = 2;
    KSGifPicture out;
    ASSERT_TRUE(decodegif(buildgif(2, 1, {a, b}), out, true));
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.frames[1].mask, out.frames[0].mask);
    EXPECT_EQ(out.frames[0].mask[0], 0x80);
}

TEST(GifCoder, PlacesInterlacedRowsInPassOrder) {
    const uint16_t h = 11;
    FrameSpec f{0, 0, 1, h, {}};
    for (uint32_t y = 0; y < h; y++) f.indexes.push_back(y % 16);
    f.interlaced = true;
    KSGifPicture out;
    ASSERT_TRUE(decodegif(buildgif(1, h, {f}), out));
    ASSERT_EQ(out.frames.size(), 1u);
    for (uint32_t y = 0; y < h; y++) EXPECT_EQ(out.frames[0].pixels[y], word(y % 16)) << "row " << y;
}

TEST(GifCoder, DamagedFilesEndDecodingCleanly) {
    FrameSpec f{0, 0, 4, 4, std::vector<uint32_t>(16, 3)};
    std::string good = buildgif(4, 4, {f, f});
    size_t firstdata = 13 + 48 + 8 + 10;  // the first frame's code size byte
    size_t framebytes = (good.size() - 1 - (13 + 48)) / 2;
    struct Case {
        const char* name;
        std::string file;
        size_t frames;
        bool exact = false;
    };
    std::string bigcode = good;
    bigcode[firstdata] = 12;
    std::string zerocode = good;
    zerocode[firstdata] = 0;
    std::string badcodes = good;
    for (size_t i = firstdata + 2; i < firstdata + 6; i++) badcodes[i] = '\xFF';
    // A second frame's codes ending (an end code) before its last pixel:
    // the codes of 5 x 3 pixels under a descriptor of 4 x 4.
    FrameSpec shortframe{0, 0, 5, 3, std::vector<uint32_t>(15, 3)};
    std::string ended = buildgif(5, 4, {f, shortframe});
    size_t second = buildgif(5, 4, {f}).size() - 1;  // its control block
    ended.replace(second + 8 + 5, 4, le16(4) + le16(4));
    const Case cases[] = {
        {"shorter than a header", good.substr(0, 12), 0},
        {"ending in the colour table", good.substr(0, 30), 0},
        {"ending inside a descriptor", good.substr(0, firstdata - 3), 0},
        // A frame whose data ends early is no picture: the frames before
        // it stay.
        {"cut inside the second frame", good.substr(0, good.size() - 4), 1, true},
        {"cut inside the first frame", good.substr(0, firstdata + 4), 0, true},
        {"a second frame ending before its last pixel", ended, 1, true},
        {"code size above the table", bigcode, 0},
        {"code size of 0", zerocode, 0},
        {"codes beyond the table", badcodes, 0},
        // A frame whose data ends before its first pixel holds no picture.
        {"a frame without data", good.substr(0, firstdata + 1) + "\0;"s, 0},
        {"a second frame without data", good.substr(0, firstdata + framebytes + 1) + "\0;"s, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSGifPicture out;
        out.width = 77;
        bool decoded = decodegif(c.file, out);
        EXPECT_EQ(decoded, c.file.size() >= 13);
        if (!decoded) { EXPECT_EQ(out.width, 77); }  // untouched
        EXPECT_LE(out.frames.size(), c.frames);
        if (c.frames == 2 || c.exact) { EXPECT_EQ(out.frames.size(), c.frames); }
        EXPECT_EQ(out.framecount, out.frames.size());
    }
}

TEST(GifCoder, ScreensWithoutAGlobalTableAndHugeScreens) {
    // No global table: the count still comes from the size field.
    std::string file = "GIF87a\x02\x00\x01\x00\x02\x00\x00\x3B"s;
    KSGifPicture out;
    ASSERT_TRUE(decodegif(file, out));
    EXPECT_EQ(out.ncolors, 8u);
    EXPECT_TRUE(out.frames.empty());
    // A screen of 65535 x 65535 is more than any picture is given.
    std::string huge = "GIF87a\xFF\xFF\xFF\xFF\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4C\x01\x00\x3B"s;
    ASSERT_TRUE(decodegif(huge, out));
    EXPECT_TRUE(out.frames.empty());
}

// Every frame is kept as a whole screen: the frames kept may make at most
// 64 times the pixels their data fill, or a million, so a file of a few
// bytes cannot make a large picture or many of them. An animation that
// fills its screen once keeps its small frames up to that bound.
TEST(GifCoder, FramesKeepNoMoreScreensThanTheirDataFills) {
    auto frames = [](uint16_t w, uint16_t h, bool fullfirst, uint16_t side, int n) {
        std::vector<FrameSpec> list;
        if (fullfirst) list.push_back({0, 0, w, h, std::vector<uint32_t>(size_t(w) * h, 1)});
        for (int i = 0; i < n; i++) list.push_back({uint16_t(i % 7), 0, side, side, std::vector<uint32_t>(size_t(side) * side, 2)});
        return buildgif(w, h, list);
    };
    struct Case {
        const char* name;
        std::string file;
        uint32_t kept;
    };
    const Case cases[] = {
        {"a pixel on a screen of 16M", frames(4096, 4096, false, 1, 1), 0},
        {"pixels on a screen of the million allowed", frames(1024, 1024, false, 1, 20), 1},
        {"a full screen and small frames well within", frames(300, 300, true, 2, 40), 41},
        {"a full screen and more small frames than it pays for", frames(500, 500, true, 2, 300), 64},
        {"a full screen of 4M", frames(2048, 2048, true, 1, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSGifPicture out;
        ASSERT_TRUE(ksgifdecode(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), false, out, nullptr));
        EXPECT_EQ(out.framecount, c.kept);
    }
}

// Colours set into a file's table come back from its decoding, and the
// pixels that index them with them.
TEST(GifCoder, ColoursSetIntoTheFileComeBack) {
    FrameSpec f{0, 0, 2, 1, {0, 3}};
    std::string with = buildgif(2, 1, {f});
    // The same frame without a global table: the screen's size field still
    // counts 16 entries, all black.
    std::string without = with.substr(0, 13) + with.substr(13 + 48);
    without[10] = char(uint8_t(without[10]) & 0x7F);
    // A control block with transparency and no frame after it: its entry
    // (index 1) leaves the decoded table.
    std::string dangling = with.substr(0, with.size() - 1) + "\x21\xF9\x04\x01\x00\x00\x01\x00\x3B"s;
    struct Case {
        const char* what;
        std::string file;
        uint32_t pixel1;  // the second pixel's index in the table answered
    };
    const Case cases[] = {
        {"a global table", with, 3},
        {"no global table", without, 3},
        {"an entry dropped before it", dangling, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KSGifPicture before;
        ASSERT_TRUE(decodegif(c.file, before));
        std::vector<KSRGB> colors(before.ncolors);
        for (uint32_t i = 0; i < before.ncolors; i++) colors[i] = {uint8_t(i), uint8_t(100 + i), uint8_t(200 - i)};
        std::vector<uint8_t> file(c.file.begin(), c.file.end());
        ASSERT_TRUE(ksgifsetcolors(file, colors));
        KSGifPicture after;
        ASSERT_TRUE(decodegif(std::string(file.begin(), file.end()), after));
        EXPECT_EQ(after.colors, colors);
        ASSERT_EQ(after.frames.size(), 1u);
        EXPECT_EQ(after.frames[0].pixels[0], ksrgbword(colors[0]));
        EXPECT_EQ(after.frames[0].pixels[1], ksrgbword(colors[c.pixel1]));
    }
    std::vector<uint8_t> tooshort(12, 0);
    EXPECT_FALSE(ksgifsetcolors(tooshort, {}));
}

// ---- JPEG ----

std::vector<uint32_t> gradient(uint32_t w, uint32_t h) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            pixels[size_t(y) * w + x] = 0xFF000000u | (x * 8) << 16 | (y * 8) << 8 | 128;
    return pixels;
}

int channeldiff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return d;
}

TEST(JpegCoder, RoundTripsAPicture) {
    std::vector<uint32_t> pixels = gradient(24, 16);
    std::string file = ksjpegencode(pixels.data(), 24, 16, 100);
    ASSERT_GT(file.size(), 100u);
    EXPECT_EQ(file.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(file.substr(file.size() - 2), "\xFF\xD9");
    KSDecodedPicture out;
    ASSERT_TRUE(ksjpegdecode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), out));
    ASSERT_EQ(out.width, 24u);
    ASSERT_EQ(out.height, 16u);
    for (size_t i = 0; i < pixels.size(); i++) {
        EXPECT_EQ(out.pixels[i] >> 24, 0xFFu);
        EXPECT_LE(channeldiff(out.pixels[i], pixels[i]), 8) << "pixel " << i;
    }
}

TEST(JpegCoder, DamagedDataFails) {
    std::mt19937 random(5);
    std::vector<uint32_t> pixels(64 * 64);
    for (uint32_t& p : pixels) p = random();
    std::string file = ksjpegencode(pixels.data(), 64, 64, 75);
    KSDecodedPicture out;
    // Cut inside the coded data: libjpeg would make the rest of the picture
    // from nothing, so nothing is made.
    ASSERT_GT(file.size(), 2000u);
    std::string cut = file.substr(0, file.size() - 1000);
    // A damaged code in the middle of the data.
    std::string broken = file;
    for (size_t i = file.size() / 2; i < file.size() / 2 + 64; i++) broken[i] = '\xFF';
    testing::internal::CaptureStderr();
    for (const std::string& bad :
         {cut, broken, ""s, "\xFF\xD8"s, file.substr(0, 40), "not a picture at all"s}) {
        EXPECT_FALSE(ksjpegdecode(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), out));
        EXPECT_TRUE(out.pixels.empty());
        EXPECT_FALSE(ksjpegchecks(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()));
    }
    // The end marker alone may be missing: the picture is whole before it.
    std::string noend = file.substr(0, file.size() - 2);
    EXPECT_TRUE(ksjpegdecode(reinterpret_cast<const uint8_t*>(noend.data()), noend.size(), out));
    EXPECT_EQ(out.pixels.size(), 64u * 64);
    // The library's own lines stay off standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A JPEG's header is judged before anything is decoded: a size past the
// pixel budget, or more blocks than its Huffman-coded data has bits, is
// refused; the flattest picture the coder writes is far within that.
TEST(JpegCoder, DeclaredSizesPastWhatTheDataHoldsAreRefused) {
    std::string small = ksjpegencode(gradient(16, 8).data(), 16, 8, 75);
    size_t sof = small.find("\xFF\xC0"s);
    ASSERT_NE(sof, std::string::npos);
    auto declaring = [&](uint32_t w, uint32_t h) {
        std::string f = small;
        f[sof + 5] = char(h >> 8);
        f[sof + 6] = char(h);
        f[sof + 7] = char(w >> 8);
        f[sof + 8] = char(w);
        return f;
    };
    std::vector<uint32_t> flatpixels(1024 * 1024, 0xFF808080u);
    std::string flat = ksjpegencode(flatpixels.data(), 1024, 1024, 75);
    struct Case {
        const char* what;
        std::string file;
        bool sized;  // the header is taken
        uint32_t width, height;
        bool decoded;
    };
    const Case cases[] = {
        {"as written", small, true, 16, 8, true},
        {"declaring 1792 x 4096 in a few hundred bytes", declaring(1792, 4096), false, 0, 0, false},
        // Taken by its header, but its data ends long before its picture.
        {"declaring as many blocks as it has bits", declaring(8 * 8, uint32_t(small.size()) * 8), true, 64,
         uint32_t(small.size()) * 8, false},
        {"declaring one row of blocks more", declaring(8 * 8, uint32_t(small.size()) * 8 + 8), false, 0, 0, false},
        {"past the pixel budget", declaring(65535, 65535), false, 0, 0, false},
        {"a flat 1024 x 1024 picture", flat, true, 1024, 1024, true},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t w = 7, h = 7;
        const auto* data = reinterpret_cast<const uint8_t*>(c.file.data());
        EXPECT_EQ(ksjpegsize(data, c.file.size(), w, h), c.sized);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        KSDecodedPicture out;
        EXPECT_EQ(ksjpegdecode(data, c.file.size(), out), c.decoded);
        EXPECT_EQ(out.pixels.size(), c.decoded ? size_t(c.width) * c.height : 0);
        EXPECT_EQ(ksjpegchecks(data, c.file.size()), c.decoded);
    }
    testing::internal::GetCapturedStderr();
}

// A picture coded by libjpeg's own encoder, arithmetic or Huffman coded,
// sequential or progressive.
std::string libjpegfile(const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h, bool arith, bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    c.arith_code = arith ? TRUE : FALSE;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(w) * 3);
    while (c.next_scanline < h) {
        const uint32_t* p = pixels.data() + size_t(c.next_scanline) * w;
        for (uint32_t x = 0; x < w; x++) {
            row[3 * x] = JSAMPLE(p[x] >> 16);
            row[3 * x + 1] = JSAMPLE(p[x] >> 8);
            row[3 * x + 2] = JSAMPLE(p[x]);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string file(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return file;
}

// Arithmetic-coded data spends less than a bit on a block, so its length
// says nothing of the picture: a picture is decoded only while its data
// lasts. A flat picture of millions of pixels codes into a few hundred
// bytes whose end comes at the first rows; libjpeg would make every row
// after that from zeros. Huffman-coded pictures whose scans end early by
// their own runs of empty blocks still decode.
TEST(JpegCoder, DataThatEndsBeforeItsPictureMakesNone) {
    std::mt19937 random(9);
    std::vector<uint32_t> noise(48 * 40);
    for (uint32_t& p : noise) p = random();
    std::vector<uint32_t> flat(2048 * 2048, 0xFF808080u);
    // A flat picture with a band of noise at its top.
    std::vector<uint32_t> banded(512 * 512, 0xFFE0E0E0u);
    for (size_t i = 0; i < 512 * 16; i++) banded[i] = random();
    struct Case {
        const char* what;
        std::string file;
        uint32_t width, height;
        bool decoded;
    };
    const Case cases[] = {
        {"arithmetic, a picture of noise", libjpegfile(noise, 48, 40, true, false), 48, 40, true},
        {"arithmetic and progressive, a picture of noise", libjpegfile(noise, 48, 40, true, true), 48, 40, true},
        {"arithmetic, flat 2048 x 2048", libjpegfile(flat, 2048, 2048, true, false), 2048, 2048, false},
        {"arithmetic and progressive, flat 2048 x 2048", libjpegfile(flat, 2048, 2048, true, true), 2048, 2048,
         false},
        {"Huffman and progressive, flat below a band", libjpegfile(banded, 512, 512, false, true), 512, 512, true},
        {"Huffman, flat 2048 x 2048", libjpegfile(flat, 2048, 2048, false, false), 2048, 2048, true},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* data = reinterpret_cast<const uint8_t*>(c.file.data());
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(ksjpegsize(data, c.file.size(), w, h));
        EXPECT_EQ(w, c.width);
        KSDecodedPicture out;
        EXPECT_EQ(ksjpegdecode(data, c.file.size(), out), c.decoded);
        EXPECT_EQ(out.pixels.size(), c.decoded ? size_t(c.width) * c.height : 0);
        EXPECT_EQ(ksjpegchecks(data, c.file.size()), c.decoded);
    }
    EXPECT_LT(cases[2].file.size(), 1000u);
    testing::internal::GetCapturedStderr();
}

// ---- PNG ----

bool decodepng(const std::string& file, KSDecodedPicture& out, double gamma = 1.7) {
    return kspngdecode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), gamma, out);
}

TEST(PngCoder, RoundTripsPixelsWithAlpha) {
    struct Case {
        const char* name;
        std::vector<uint32_t> alphas;
        bool keepsalpha;
        bool masked;
    };
    const Case cases[] = {
        {"opaque", {255, 255, 255, 255}, false, false},
        {"only clear and opaque", {0, 255, 255, 0}, false, true},
        {"one half-transparent pixel", {255, 128, 255, 0}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels = {0x112233, 0x445566, 0x778899, 0xAABBCC};
        for (size_t i = 0; i < 4; i++) pixels[i] |= c.alphas[i] << 24;
        std::string file = kspngencodepixels(pixels.data(), 2, 2, 1.7);
        ASSERT_EQ(file.substr(1, 3), "PNG");
        KSDecodedPicture out;
        ASSERT_TRUE(decodepng(file, out));
        ASSERT_EQ(out.pixels.size(), 4u);
        EXPECT_EQ(out.alpha.empty(), !c.keepsalpha);
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(out.pixels[i] & 0xFFFFFF, pixels[i] & 0xFFFFFF);
            bool opaque = c.alphas[i] != 0;
            if (c.masked) { EXPECT_EQ(ksmaskbit(out.mask, 1, uint32_t(i % 2), uint32_t(i / 2)), opaque); }
            if (c.keepsalpha) { EXPECT_EQ(out.alpha[i], c.alphas[i]); }
        }
    }
}

TEST(PngCoder, PaletteWithAMaskMakesTheLastEntryTransparent) {
    std::vector<uint32_t> indexes = {0, 1, 2, 1, 0, 2};
    std::vector<uint8_t> mask = {0xA0, 0xC0};  // 3 x 2: (1, 0) and (2, 1) transparent
    std::string file = kspngencodepalette(indexes, 3, 2, palette(3), mask, 1.7);
    KSDecodedPicture out;
    ASSERT_TRUE(decodepng(file, out));
    ASSERT_EQ(out.colors.size(), 4u);
    EXPECT_EQ(out.colors[3], (KSRGB{255, 255, 255}));
    EXPECT_EQ(out.colors[1], palette(3)[1]);
    EXPECT_EQ(out.indexes, (std::vector<uint8_t>{0, 0, 2, 1, 0, 0}));
    EXPECT_EQ(out.mask, mask);
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string chunk(const std::string& type, const std::string& data) {
    std::string c = type + data;
    return be32(uint32_t(data.size())) + c + be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(c.data()), uInt(c.size()))));
}

// A PNG of raw rows, made here without any of the coder's choices.
std::string pngfile(uint32_t w, uint32_t h, uint8_t depth, uint8_t colortype, const std::string& rows,
                    const std::string& extra) {
    std::string ihdr = be32(w) + be32(h) + char(depth) + char(colortype) + "\0\0\0"s;
    uLongf n = compressBound(uLong(rows.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
    z.resize(n);
    return "\x89PNG\r\n\x1a\n"s + chunk("IHDR", ihdr) + extra + chunk("IDAT", z) + chunk("IEND", "");
}

// Rows need bytes that image data can hold only so many times over (a
// deflate match makes at most 1032 bytes of one): a file declaring more
// rows than its data could unpack to is refused before anything of its size
// is made. The flattest picture is well within that.
TEST(PngCoder, DeclaredSizesPastWhatTheDataHoldsAreRefused) {
    const uint32_t side = 2048;
    std::string flatrows;
    for (uint32_t y = 0; y < side; y++) flatrows += '\0' + std::string(side, '\x01');
    std::string flat = pngfile(side, side, 8, 0, flatrows, "");
    std::string small = pngfile(16, 1, 8, 0, '\0' + std::string(16, '\x01'), "");
    std::string tall = small;
    tall.replace(16, 8, be32(8192) + be32(8192));
    tall.replace(29, 4, be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(tall.data() + 12), 17))));
    struct Case {
        const char* what;
        std::string file;
        bool decoded;
    };
    const Case cases[] = {
        {"a flat 2048 x 2048 picture", flat, true},
        {"one row", small, true},
        {"declaring 8192 x 8192 in a few bytes of data", tall, false},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KSDecodedPicture out;
        EXPECT_EQ(decodepng(c.file, out), c.decoded);
        EXPECT_EQ(out.indexes.empty(), !c.decoded);
        EXPECT_EQ(kspngchecks(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), 1.7), c.decoded);
    }
    // Data cut inside the rows fails the check as it fails the decoding.
    std::string cut = flat.substr(0, flat.size() - 40);
    EXPECT_FALSE(kspngchecks(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), 1.7));
    EXPECT_LT(flat.size(), 10000u);
    testing::internal::GetCapturedStderr();
}

TEST(PngCoder, GreyImagesGammaAndDamage) {
    // 2-bit grey, one row of the four levels; no gAMA chunk: file gamma
    // 0.45 against the screen's.
    std::string grey = pngfile(4, 1, 2, 0, "\0\x1B"s, "");
    KSDecodedPicture out;
    ASSERT_TRUE(decodepng(grey, out, 1 / 0.45));
    EXPECT_EQ(out.indexes, (std::vector<uint8_t>{0, 1, 2, 3}));
    ASSERT_EQ(out.colors.size(), 4u);
    EXPECT_EQ(out.colors[1], (KSRGB{85, 85, 85}));
    ASSERT_TRUE(decodepng(grey, out, 1.7));
    EXPECT_LT(out.colors[1].red, 85);
    // A transparent grey level masks exactly its pixels.
    std::string keyed = pngfile(4, 1, 2, 0, "\0\x1B"s, chunk("tRNS", "\0\x02"s));
    ASSERT_TRUE(decodepng(keyed, out, 1.7));
    EXPECT_EQ(out.mask, (std::vector<uint8_t>{0xD0}));
    EXPECT_EQ(out.indexes, (std::vector<uint8_t>{0, 1, 0, 3}));
    // 16-bit grey with alpha comes out as grey RGB pixels.
    std::string greyalpha = pngfile(1, 1, 16, 4, "\0\x80\x00\xFF\xFF"s, "");
    ASSERT_TRUE(decodepng(greyalpha, out, 1 / 0.45));
    ASSERT_EQ(out.pixels.size(), 1u);
    EXPECT_EQ(out.pixels[0], 0xFF808080u);
    // Truncated files and garbage fail.
    testing::internal::CaptureStderr();
    std::string file = kspngencodepixels(gradient(8, 8).data(), 8, 8, 1.7);
    for (size_t cut : {size_t(0), size_t(8), size_t(30), file.size() - 20}) {
        EXPECT_FALSE(decodepng(file.substr(0, cut), out)) << cut;
        EXPECT_TRUE(out.pixels.empty());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Palette PNGs with a gAMA chunk: the screen's gamma corrects the palette
// the same way whether an index takes 1, 2, 4 or 8 bits.
TEST(PngCoder, PaletteGammaIsTheSameAtEveryDepth) {
    // Two entries: a palette of 1-bit indexes holds no more.
    const std::vector<KSRGB> colours = {{128, 64, 200}, {10, 250, 100}};
    std::string plte;
    for (KSRGB c : colours) plte += std::string{char(c.red), char(c.green), char(c.blue)};
    // One row of the indexes 0, 1, 0, 1, after its filter byte.
    const std::pair<uint8_t, std::string> depths[] = {
        {1, "\0\x50"s}, {2, "\0\x11"s}, {4, "\0\x01\x01"s}, {8, "\0\0\x01\0\x01"s}};
    const double screen = 2.2;
    for (uint32_t filegamma : {100000u, 70000u, 35000u, 45455u}) {
        for (const auto& [depth, row] : depths) {
            SCOPED_TRACE("file gamma " + std::to_string(filegamma) + ", depth " + std::to_string(depth));
            std::string file = pngfile(4, 1, depth, 3, row, chunk("gAMA", be32(filegamma)) + chunk("PLTE", plte));
            KSDecodedPicture out;
            ASSERT_TRUE(decodepng(file, out, screen));
            EXPECT_EQ(out.indexes, (std::vector<uint8_t>{0, 1, 0, 1}));
            ASSERT_EQ(out.colors.size(), colours.size());
            // A file gamma whose product with the screen's is within 5 % of
            // 1 takes no correction.
            double product = filegamma / 100000.0 * screen;
            double exponent = std::fabs(product - 1) > 0.05 ? 1 / product : 1;
            for (size_t i = 0; i < colours.size(); i++) {
                auto want = [&](uint8_t v) { return std::lround(255 * std::pow(v / 255.0, exponent)); };
                EXPECT_NEAR(out.colors[i].red, want(colours[i].red), 1) << i;
                EXPECT_NEAR(out.colors[i].green, want(colours[i].green), 1) << i;
                EXPECT_NEAR(out.colors[i].blue, want(colours[i].blue), 1) << i;
            }
        }
    }
}

// ---- BMP, XBM, XPM, netpbm ----

uint32_t readwith(uint32_t (*reader)(KSStream&, KSReadPicture&), const std::string& data, KSReadPicture& out) {
    KSStream* s = KSStream::fakeopen(KSString(data.data(), uint32_t(data.size())));
    uint32_t status = reader(*s, out);
    KSStream::close(s);
    return status;
}

uint32_t readnetpbm(const std::string& data, bool mask, KSReadPicture& out) {
    KSStream* s = KSStream::fakeopen(KSString(data.data(), uint32_t(data.size())));
    uint32_t status = ksreadnetpbm(*s, mask, out);
    KSStream::close(s);
    return status;
}

std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A Windows-form BMP with a palette of n entries and the rows given.
std::string bmp(int32_t w, int32_t h, uint16_t bpp, const std::vector<uint32_t>& pal, const std::string& rows,
                uint32_t compression = 0) {
    uint32_t offset = 14 + 40 + uint32_t(pal.size()) * 4;
    std::string f = "BM" + le32(offset + uint32_t(rows.size())) + le16(3) + le16(4) + le32(offset) + le32(40);
    f += le32(uint32_t(w)) + le32(uint32_t(h)) + le16(1) + le16(bpp) + le32(compression) + le32(0) + le32(0) +
         le32(0) + le32(uint32_t(pal.size() == (1u << bpp) ? 0 : pal.size())) + le32(0);
    for (uint32_t c : pal) f += le32(c);
    return f + rows;
}

TEST(PictureReaders, Bmp) {
    KSReadPicture out;
    // 1 bit, width 9: two bytes a row and two more to reach four; bottom-up.
    std::string onebit = bmp(9, 2, 1, {0x000000, 0xFFFFFF}, "\x80\x80\0\0\x00\x00\0\0"s);
    ASSERT_EQ(readwith(ksreadbmp, onebit, out), KSREAD_OK);
    EXPECT_EQ(out.width, 9u);
    EXPECT_EQ(out.pixels[0], 0xFF000000u);   // top row, from the second row stored
    EXPECT_EQ(out.pixels[9], 0xFFFFFFFFu);   // bottom row, first pixel set
    EXPECT_EQ(out.pixels[17], 0xFFFFFFFFu);  // its ninth pixel, in the second byte
    EXPECT_EQ(out.hotx, 3);
    EXPECT_EQ(out.hoty, 4);
    // 24 bits: blue, green, red.
    ASSERT_EQ(readwith(ksreadbmp, bmp(1, 1, 24, {}, "\x01\x02\x03\0"s), out), KSREAD_OK);
    EXPECT_EQ(out.pixels[0], 0xFF030201u);
    // 4 and 8 bits through the palette.
    ASSERT_EQ(readwith(ksreadbmp, bmp(2, 1, 4, std::vector<uint32_t>(16, 0x0000FF), "\x10\0\0\0"s), out), KSREAD_OK);
    EXPECT_EQ(out.pixels[0], 0xFF0000FFu);
    // The OS/2 form: 16-bit sizes and 3-byte palette entries.
    std::string os2 = "BM" + le32(0) + le16(0) + le16(0) + le32(14 + 12 + 6) + le32(12) + le16(2) + le16(1) +
                      le16(1) + le16(1) + "\0\0\0\xFF\xFF\xFF"s + "\x40\0\0\0"s;
    ASSERT_EQ(readwith(ksreadbmp, os2, out), KSREAD_OK);
    EXPECT_EQ(out.width, 2u);
    EXPECT_EQ(out.pixels[1], 0xFFFFFFFFu);
    // A negative height: the rows are stored top down.
    ASSERT_EQ(readwith(ksreadbmp, bmp(1, -2, 24, {}, "\x01\x02\x03\0\x04\x05\x06\0"s), out), KSREAD_OK);
    EXPECT_EQ(out.height, 2u);
    EXPECT_EQ(out.pixels, (std::vector<uint32_t>{0xFF030201u, 0xFF060504u}));

    struct Bad {
        const char* name;
        std::string file;
    };
    std::string wrongoffset = onebit;
    wrongoffset[10] = 99;
    std::string badheader = onebit;
    badheader[14] = 20;
    const Bad bad[] = {
        {"data offset elsewhere", wrongoffset},
        {"unknown header size", badheader},
        {"truncated rows", onebit.substr(0, onebit.size() - 3)},
        {"truncated header", onebit.substr(0, 20)},
        {"huge dimensions", bmp(0x7FFFFFFF, 0x7FFFFFFF, 24, {}, "")},
        {"top-down rows cut short", bmp(1, -2, 24, {}, "\0\0\0\0"s)},
        {"top-down and huge", bmp(0x7FFF, -0x7FFF, 24, {}, "")},
        {"compressed", bmp(1, 1, 8, std::vector<uint32_t>(256), "\0\0\0\0"s, 1)},
        {"2 bits a pixel", bmp(1, 1, 2, std::vector<uint32_t>(4), "\0\0\0\0"s)},
        {"palette over 256", bmp(1, 1, 8, std::vector<uint32_t>(300), "\0\0\0\0"s)},
    };
    for (const Bad& b : bad) EXPECT_EQ(readwith(ksreadbmp, b.file, out), KSREAD_FAILED) << b.name;
}

TEST(PictureReaders, Xbm) {
    std::string file =
        "#define icon_width 10\n#define icon_height 2\n#define icon_x_hot 3\n"
        "static char icon_bits[] = {\n   0x01, 0x02,\n 0x80,\n0xff};\n";
    KSReadPicture out;
    ASSERT_EQ(readwith(ksreadxbm, file, out), KSREAD_OK);
    EXPECT_TRUE(out.onebit);
    EXPECT_EQ(out.width, 10u);
    EXPECT_EQ(out.name, "icon");
    EXPECT_EQ(out.hotx, 3);
    EXPECT_EQ(out.hoty, 1);
    // Leftmost pixel in the least significant bit, turned around.
    EXPECT_EQ(out.bits, (std::vector<uint8_t>{0x80, 0x40, 0x01, 0xFF}));
    std::string plain = "#define x_width 16\n#define x_height 1\nstatic char x_bits[] = {\n0, 0 };\n";
    ASSERT_EQ(readwith(ksreadxbm, plain, out), KSREAD_OK);
    EXPECT_EQ(out.hotx, 8);
    for (const std::string& bad : {"static char\n"s, "#define nospace\n"s, file.substr(0, file.size() - 8),
                                   "#define a_width 99999999\n#define a_height 99999999\nstatic a_bits\n0\n"s})
        EXPECT_EQ(readwith(ksreadxbm, bad, out), KSREAD_FAILED) << bad;
}

TEST(PictureReaders, Xpm) {
    std::string head = "/* XPM */\nstatic char *x[] = {\n/* values */\n\"3 2 3 1\",\n";
    std::string colors = "\". c #FF0000\",\n\"# m #000000 c #00ff00\",\n\"a s name g4 #0000FF\",\n";
    std::string pixels = "/* pixels */\n\".#a\",\n\"a#.\"\n};\n";
    KSReadPicture out;
    ASSERT_EQ(readwith(ksreadxpm, head + colors + pixels, out), KSREAD_OK);
    EXPECT_EQ(out.pixels, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00,
                                                 0xFFFF0000}));
    // Two characters a pixel, the pixels running on across lines.
    std::string wide = "/* XPM */\nstatic char *x[] = {\n\"2 1 2 2\",\n\"ab c #010203\",\n\"cd c #040506\",\n\"cd\",\n\"ab\"\n";
    ASSERT_EQ(readwith(ksreadxpm, wide, out), KSREAD_OK);
    EXPECT_EQ(out.pixels, (std::vector<uint32_t>{0xFF040506, 0xFF010203}));
    EXPECT_TRUE(out.mask.empty());
    // Names of the colour table in any case and spacing, the other digit
    // counts, and "None" for a transparent pixel (its mask bit clear).
    std::string forms = "/* XPM */\nstatic char *x[] = {\n\"5 1 5 1\",\n\"r c RED\",\n\"g c light  green\",\n"
                        "\"b c #00F\",\n\"w c #FFFF8000ffff\",\n\"n c NONE\",\n\"rgbnw\"\n";
    ASSERT_EQ(readwith(ksreadxpm, forms, out), KSREAD_OK);
    EXPECT_EQ(out.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(out.pixels[1], 0xFF90EE90u);
    EXPECT_EQ(out.pixels[2], 0xFF0000FFu);
    EXPECT_EQ(out.pixels[4], 0xFFFF80FFu);
    ASSERT_EQ(out.mask.size(), 1u);
    EXPECT_EQ(out.mask[0] & 0xF8, 0xE8);  // the bits past the width are no pixels
    struct Bad {
        const char* name;
        std::string file;
    };
    const Bad bad[] = {
        {"a colour of only a symbolic name", head + "\". s name\",\n" + colors.substr(colors.find('\n') + 1) + pixels},
        {"a word before any key", head + "\". red c #FF0000\",\n" + colors.substr(colors.find('\n') + 1) + pixels},
        {"a pixel of no colour", head + colors + "\".#z\",\n\"a#.\"\n"},
        {"a colour name nobody knows", head + "\". c Rouge\",\n" + colors.substr(colors.find('\n') + 1) + pixels},
        {"four hexadecimal digits", head + "\". c #FFFF\",\n" + colors.substr(colors.find('\n') + 1) + pixels},
        {"too few pixels", head + colors + "\".#a\",\n"},
        {"no magic", "/* XBM */\n" + head.substr(10) + colors + pixels},
        {"huge dimensions", "/* XPM */\nstatic char *x[] = {\n\"99999 99999 1 1\",\n\". c #000000\",\n"},
        {"too many characters a pixel", "/* XPM */\nstatic char *x[] = {\n\"1 1 1 9\",\n\"123456789 c #000000\",\n"},
    };
    for (const Bad& b : bad) EXPECT_EQ(readwith(ksreadxpm, b.file, out), KSREAD_FAILED) << b.name;
}

TEST(PictureReaders, Netpbm) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<uint32_t> pixels;  // or the plane's bytes for P1 and P4
    };
    const Case cases[] = {
        {"P1", "P1\n3 2\n1 0 1\n0\n1 1\n", {0xA0, 0x60}},
        {"P4", "P4\n3 2\n\xA0\x60"s, {0xA0, 0x60}},
        {"P2", "P2\n2 1\n10\n0 10\n", {0xFF000000, 0xFFFFFFFF}},
        {"P3", "P3 1 1 255 1 2 3\n", {0xFF010203}},
        {"P5 with a comment", "P5\n# made by hand\n2 1\n255\n\x10\x20"s, {0xFF101010, 0xFF202020}},
        {"P6 of maximum 15", "P6\n1 1\n15\n\x0F\x00\x05"s, {0xFFFF0055}},
        // Two bytes a sample, most significant first, rounded to 8 bits.
        {"P6 of 16 bits", "P6\n1 1\n65535\n\xFF\xFF\x00\x00\x80\x00"s, {0xFFFF0080}},
        {"P5 above its maximum", "P5\n2 1\n300\n\x01\x90\x00\x96"s, {0xFFFFFFFF, 0xFF808080}},
        {"P2 of 16 bits", "P2\n1 1\n65535\n32767\n", {0xFF7F7F7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSReadPicture out;
        ASSERT_EQ(readnetpbm(c.file, false, out), KSREAD_OK);
        if (out.onebit) EXPECT_EQ(std::vector<uint32_t>(out.bits.begin(), out.bits.end()), c.pixels);
        else EXPECT_EQ(out.pixels, c.pixels);
    }
    KSReadPicture out;
    EXPECT_EQ(readnetpbm("P4\n8 1\n\xF0"s, true, out), KSREAD_OK);
    for (const std::string& bad : {"P6\n1 1\n255\n\x01"s, "P7\n1 1\n"s, "P5\n1 1\n0\n\x01"s, "P2\n2 1\n255\n1\n"s,
                                   "P6\n1 1\n65535\n\0\0\0\0\0"s, "P5\n1 1\n65536\n\0\0"s, "P3\n99999 99999 255\n"s, "Q1\n"s})
        EXPECT_EQ(readnetpbm(bad, false, out), KSREAD_FAILED) << bad;
    EXPECT_EQ(readnetpbm("P6\n1 1\n255\n\x01\x02\x03"s, true, out), KSREAD_FAILED);  // a mask is one bit
}

}  // namespace

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(WM_FIXTURES) + "/images/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files of tests/fixtures/images, made by a coder of their own.
TEST(PictureFixtures, DecodeAsTheirGeneratorSays) {
    KSGifPicture gif;
    ASSERT_TRUE(decodegif(fixture("still.gif"), gif));
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.frames[0].pixels[5], 0xFF0000FFu);  // row 1, column 1: index 2
    // Cut after its first block's length: the frame's data reaches no pixel.
    ASSERT_TRUE(decodegif(fixture("broken.gif"), gif));
    EXPECT_EQ(gif.frames.size(), 0u);
    ASSERT_TRUE(decodegif(fixture("anim.gif"), gif));
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(gif.frames[1].delay, 20);
    // The second frame: green where it is opaque, the first frame's red
    // under its transparent pixels; the third after the second's area was
    // cleared.
    EXPECT_EQ(gif.frames[1].pixels[0], 0xFF00FF00u);
    EXPECT_EQ(gif.frames[1].pixels[1], 0xFFFF0000u);
    EXPECT_EQ(gif.frames[2].pixels[0], 0u);
    EXPECT_EQ(gif.frames[2].pixels[3], 0xFF0000FFu);

    KSDecodedPicture png;
    std::string rgba = fixture("rgba.png");
    ASSERT_TRUE(decodepng(rgba, png, 1 / 0.45));
    EXPECT_EQ(png.alpha, (std::vector<uint8_t>{255, 128, 0, 255, 255, 255}));
    std::string palette = fixture("palette.png");
    ASSERT_TRUE(decodepng(palette, png, 1 / 0.45));
    EXPECT_EQ(png.mask, (std::vector<uint8_t>{0xC0, 0x60}));

    KSReadPicture read;
    EXPECT_EQ(readwith(ksreadbmp, fixture("pic.bmp"), read), KSREAD_OK);
    EXPECT_EQ(read.pixels[0], 0xFF1E140Au);  // the top row is the second one stored
    EXPECT_EQ(read.pixels[3], 0xFF030201u);
    EXPECT_EQ(readwith(ksreadbmp, fixture("huge.bmp"), read), KSREAD_FAILED);
    EXPECT_EQ(readwith(ksreadxbm, fixture("icon.xbm"), read), KSREAD_OK);
    EXPECT_EQ(read.hotx, 3);
    EXPECT_EQ(readwith(ksreadxpm, fixture("pic.xpm"), read), KSREAD_OK);
    EXPECT_EQ(read.pixels[1], 0xFF00FF00u);
    EXPECT_EQ(readnetpbm(fixture("pic.ppm"), false, read), KSREAD_OK);
    EXPECT_EQ(read.pixels[3], 0xFFFFFFFFu);
    EXPECT_EQ(readnetpbm(fixture("pic.pgm"), false, read), KSREAD_OK);
    EXPECT_EQ(read.pixels[1], 0xFF202020u);
    EXPECT_EQ(readnetpbm(fixture("mask.pbm"), true, read), KSREAD_OK);
    EXPECT_EQ(read.bits, (std::vector<uint8_t>{0x80, 0xC0}));
}

}  // namespace
