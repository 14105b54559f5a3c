// The video external's frame conversions: packed 4:2:2 and JPEG camera
// frames into the engine's pixel layout, JPEG encoding for movies, and
// scaling to the video image. Frames come from a driver, so every size is
// checked before anything is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pixels.h"

using namespace videograb;

namespace {

Picture filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    Picture p;
    p.width = w;
    p.height = h;
    for (uint32_t i = 0; i < w * h; i++) p.pixels.insert(p.pixels.end(), {0, r, g, b});
    return p;
}

// Pixel x, y as R, G, B.
std::vector<int> rgb(const Picture& p, uint32_t x, uint32_t y) {
    const uint8_t* q = &p.pixels[(size_t(y) * p.width + x) * 4];
    return {q[1], q[2], q[3]};
}

}  // namespace

// Studio-range colours: black and white at the ends of the range clip to
// 0 and 255, the primaries come out near full strength.
TEST(VideoPixels, YuyvColours) {
    struct Case {
        uint8_t y, u, v;
        int r, g, b;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},     {235, 128, 128, 255, 255, 255}, {0, 128, 128, 0, 0, 0},
        {255, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0},    {145, 54, 34, 0, 255, 1},
        {41, 240, 110, 0, 0, 255},   {126, 128, 128, 128, 128, 128},
    };
    for (const Case& c : cases) {
        const uint8_t frame[4] = {c.y, c.u, c.y, c.v};
        Picture p;
        ASSERT_EQ(yuyvtopicture(frame, 4, 2, 1, 4, p), "");
        std::vector<int> want = {c.r, c.g, c.b};
        for (uint32_t x = 0; x < 2; x++) {
            std::vector<int> got = rgb(p, x, 0);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], 1) << int(c.y) << "," << int(c.u) << "," << int(c.v);
            EXPECT_EQ(p.pixels[x * 4], 0);
        }
    }
}

// Each pixel of a pair takes its own luma; rows may be padded; an odd
// width uses the first half of the last pair.
TEST(VideoPixels, YuyvLayout) {
    // 3 x 2, rows of 16 bytes (two pairs and 8 bytes of padding).
    std::vector<uint8_t> frame(32, 0xEE);
    const uint8_t row0[] = {16, 128, 235, 128, 126, 128, 99, 128};
    const uint8_t row1[] = {235, 128, 16, 128, 16, 128, 99, 128};
    std::copy(row0, row0 + 8, frame.begin());
    std::copy(row1, row1 + 8, frame.begin() + 16);
    Picture p;
    ASSERT_EQ(yuyvtopicture(frame.data(), frame.size(), 3, 2, 16, p), "");
    ASSERT_EQ(p.pixels.size(), 3u * 2 * 4);
    EXPECT_EQ(rgb(p, 0, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(rgb(p, 1, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(rgb(p, 2, 0), (std::vector<int>{128, 128, 128}));
    EXPECT_EQ(rgb(p, 0, 1), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(rgb(p, 2, 1), (std::vector<int>{0, 0, 0}));
    // The last row needs only its pixels, not its padding.
    EXPECT_EQ(yuyvtopicture(frame.data(), 16 + 8, 3, 2, 16, p), "");
}

TEST(VideoPixels, YuyvRefusesBadSizes) {
    std::vector<uint8_t> frame(64, 0);
    struct Case {
        size_t size;
        uint32_t w, h, bytesperline;
        const char* error;
    } cases[] = {
        {64, 0, 2, 8, "bad frame size"},
        {64, 4, 0, 8, "bad frame size"},
        {64, 9000, 1, 18000, "bad frame size"},
        {64, 4, 2, 6, "bad frame size"},       // a row shorter than its pixels
        {15, 4, 2, 8, "frame too short"},
        {64, 4, 9, 8, "frame too short"},
        {64, 2, 1, 0xFFFFFFFF, ""},            // one row: the line length is never stepped over
        {64, 2, 2, 0xFFFFFFFF, "frame too short"},
    };
    for (const Case& c : cases) {
        Picture p;
        EXPECT_EQ(yuyvtopicture(frame.data(), c.size, c.w, c.h, c.bytesperline, p), c.error)
            << c.size << " " << c.w << "x" << c.h << " " << c.bytesperline;
    }
    Picture p;
    EXPECT_EQ(yuyvtopicture(nullptr, 0, 2, 1, 4, p), "frame too short");
}

// A picture survives encoding and decoding with its size and near its
// colours.
TEST(VideoPixels, JpegRoundTrip) {
    Picture in = filled(37, 21, 200, 40, 90);
    for (uint32_t x = 0; x < 18; x++)
        for (uint32_t y = 0; y < 21; y++) {
            uint8_t* q = &in.pixels[(size_t(y) * 37 + x) * 4];
            q[1] = 20, q[2] = 220, q[3] = 30;
        }
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(picturetojpeg(in, 90, jpeg), "");
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    Picture out;
    ASSERT_EQ(jpegtopicture(jpeg.data(), jpeg.size(), out), "");
    EXPECT_EQ(out.width, 37u);
    EXPECT_EQ(out.height, 21u);
    ASSERT_EQ(out.pixels.size(), in.pixels.size());
    for (auto [x, y] : {std::pair{2u, 3u}, {30u, 10u}, {8u, 19u}, {34u, 0u}}) {
        std::vector<int> a = rgb(in, x, y), b = rgb(out, x, y);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], 12) << x << "," << y;
    }
}

// Cameras send Motion-JPEG frames without Huffman tables: the standard
// tables stand in for them.
TEST(VideoPixels, JpegWithoutHuffmanTables) {
    Picture in = filled(16, 16, 10, 100, 250);
    std::vector<uint8_t> jpeg, stripped;
    ASSERT_EQ(picturetojpeg(in, 75, jpeg), "");
    size_t i = 2;
    stripped.assign(jpeg.begin(), jpeg.begin() + 2);
    bool removed = false;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
        size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xC4) removed = true;
        else stripped.insert(stripped.end(), jpeg.begin() + long(i), jpeg.begin() + long(i + 2 + length));
        i += 2 + length;
    }
    stripped.insert(stripped.end(), jpeg.begin() + long(i), jpeg.end());
    ASSERT_TRUE(removed);
    Picture out;
    ASSERT_EQ(jpegtopicture(stripped.data(), stripped.size(), out), "");
    std::vector<int> got = rgb(out, 8, 8);
    EXPECT_NEAR(got[0], 10, 8);
    EXPECT_NEAR(got[1], 100, 8);
    EXPECT_NEAR(got[2], 250, 8);
}

// Damaged frames give an error text, never a crash: not a JPEG, cut
// short, garbage after the header, and a header claiming a huge picture.
TEST(VideoPixels, JpegRefusesBadFrames) {
    Picture in = filled(16, 8, 1, 2, 3);
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(picturetojpeg(in, 75, jpeg), "");
    Picture out;
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(jpegtopicture(junk, sizeof junk, out), "frame is not a JPEG picture");
    EXPECT_EQ(jpegtopicture(jpeg.data(), 3, out), "frame is not a JPEG picture");
    EXPECT_NE(jpegtopicture(jpeg.data(), 40, out), "");
    std::vector<uint8_t> huge = jpeg;
    for (size_t i = 2; i + 9 < huge.size(); i++)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 0x23;  // 9000 x 9000
            huge[i + 6] = huge[i + 8] = 0x28;
            break;
        }
    EXPECT_EQ(jpegtopicture(huge.data(), huge.size(), out), "bad frame size");
    std::vector<uint8_t> noise = jpeg;
    srand(7);
    for (size_t i = noise.size() / 2; i < noise.size(); i++) noise[i] = uint8_t(rand());
    jpegtopicture(noise.data(), noise.size(), out);  // may decode as noise or fail; must not crash
    SUCCEED();
}

TEST(VideoPixels, Scaling) {
    Picture in;
    in.width = 2;
    in.height = 2;
    in.pixels = {0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4};
    Picture out;
    scalepicture(in, 4, 3, out);
    ASSERT_EQ(out.pixels.size(), 4u * 3 * 4);
    const int want[3][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}};
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(rgb(out, x, y)[0], want[y][x]) << x << "," << y;
    scalepicture(in, 1, 1, out);
    EXPECT_EQ(rgb(out, 0, 0)[0], 1);
}
