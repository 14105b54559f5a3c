// The run-length code: byte and pixel variants, encoder packet choices and
// decoders on damaged blocks.
#include "graphics/rle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The parentheses matter: braces would make a vector of the two elements n and v.
Bytes repeat(uint8_t v, size_t n) { return Bytes(n, v); }

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Neighbouring bytes always differ, even where the value wraps from 255 to 0, so the encoder finds
// no run in it.
Bytes ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(i);
    return b;
}

struct ByteCase {
    const char* what;
    Bytes in;
    Bytes out;
};

// A packet starts with a count of up to 127. With the high bit set, the next byte is repeated that
// often; otherwise that many literal bytes follow. So 200 equal bytes become 127 (0xFF) and 73
// (0x80 | 0x49 = 0xC9).
TEST(RLE, ByteEncoderPackets) {
    const ByteCase cases[] = {
        {"empty", {}, {}},
        {"single byte", {0x42}, {0x01, 0x42}},
        {"run of three", {7, 7, 7}, {0x83, 7}},
        {"literal", {1, 2, 3}, {0x03, 1, 2, 3}},
        {"literal stops before a run", {5, 9, 9}, {0x01, 5, 0x82, 9}},
        {"run then literal", {4, 4, 1, 2}, {0x82, 4, 0x02, 1, 2}},
        {"200 equal bytes split at 127", repeat(0xAB, 200), {0xFF, 0xAB, 0xC9, 0xAB}},
        {"exactly 127", repeat(3, 127), {0xFF, 3}},
        {"128 equal bytes leave a single", repeat(3, 128), {0xFF, 3, 0x01, 3}},
        {"literal of 127", ramp(127), concat({0x7F}, ramp(127))},
        {"literal of 128 splits", ramp(128), concat(concat({0x7F}, ramp(127)), {0x01, 127})},
    };
    for (const ByteCase& c : cases) {
        EXPECT_EQ(KSRLE::encode(c.in.data(), uint32_t(c.in.size())), c.out) << c.what;
        // The filler makes bytes the decoder failed to write stand out. Decoding starts from the
        // expected block, not the encoder's result, so a fault in one does not hide in the other.
        Bytes back(c.in.size(), 0xEE);
        KSRLE::decode(c.out.data(), uint32_t(c.out.size()), back.data(), uint32_t(back.size()));
        EXPECT_EQ(back, c.in) << c.what;
    }
}

// Whichever runs out first, block or output, ends decoding, and output not reached keeps its 0xEE.
// A count of 0 has no value byte even with the high bit set: after 0x80 the 0x01 is read as the
// next count, which yields the 7.
TEST(RLE, ByteDecoderStopsAtEitherEnd) {
    struct Case {
        const char* what;
        Bytes block;
        size_t size;
        Bytes out;
    } cases[] = {
        {"repeat", {0x85, 0xAA}, 5, repeat(0xAA, 5)},
        {"count 0 gives nothing", {0x00, 0x80, 0x01, 7}, 2, {7, 0xEE}},
        {"output full cuts the run", {0x85, 0xAA}, 3, repeat(0xAA, 3)},
        {"output full cuts the literal", {0x04, 1, 2, 3, 4}, 2, {1, 2}},
        {"block ends before the repeated byte", {0x85}, 3, repeat(0xEE, 3)},
        {"block ends inside a literal", {0x04, 1, 2}, 4, {1, 2, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        Bytes out(c.size, 0xEE);
        KSRLE::decode(c.block.data(), uint32_t(c.block.size()), out.data(), uint32_t(out.size()));
        EXPECT_EQ(out, c.out) << c.what;
    }
}

// Counts are in pixels here, and each pixel is stored as four bytes, highest first. Unlike the
// byte encoder, this one puts a last pixel that belongs to no run in a packet of its own, so {1,
// 2, 3} gives a literal of 2 and one of 1.
TEST(RLE, PixelEncoderPackets) {
    struct Case {
        const char* what;
        std::vector<uint32_t> in;
        Bytes out;
    } cases[] = {
        {"empty", {}, {}},
        {"two different pixels stay apart", {0x00FF0000, 0x000000FF}, {1, 0, 0xFF, 0, 0, 1, 0, 0, 0, 0xFF}},
        {"three equal", {0x11223344, 0x11223344, 0x11223344}, {0x83, 0x11, 0x22, 0x33, 0x44}},
        {"literal, then the last pixel alone", {1, 2, 3}, {2, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0, 0, 3}},
        {"literal stops before a run", {1, 2, 2}, {1, 0, 0, 0, 1, 0x82, 0, 0, 0, 2}},
    };
    for (const auto& c : cases) {
        // The encoder takes its input size in bytes, whereas decode32 below takes the output size
        // in pixels.
        Bytes got = KSRLE::encode32(c.in.data(), uint32_t(c.in.size() * 4));
        EXPECT_EQ(got, c.out) << c.what;
        std::vector<uint32_t> back(c.in.size(), 0xDEADBEEF);
        KSRLE::decode32(got.data(), uint32_t(got.size()), back.data(), uint32_t(back.size()));
        EXPECT_EQ(back, c.in) << c.what;
    }
}

TEST(RLE, PixelEncoderIgnoresPartialPixelAndSplitsLongRuns) {
    std::vector<uint32_t> px(300, 0x01020304);
    // Two bytes beyond the last whole pixel are not coded.
    Bytes got = KSRLE::encode32(px.data(), uint32_t(px.size() * 4 - 2));
    Bytes want = {0xFF, 1, 2, 3, 4, 0xFF, 1, 2, 3, 4, 0xAD, 1, 2, 3, 4};  // 127 + 127 + 45
    EXPECT_EQ(got, want);
    // 130 different pixels exceed one literal packet. Only the first count, the full 127, is
    // pinned down; the round trip covers the rest.
    std::vector<uint32_t> lit(130);
    for (uint32_t i = 0; i < lit.size(); i++) lit[i] = i;
    got = KSRLE::encode32(lit.data(), uint32_t(lit.size() * 4));
    std::vector<uint32_t> back(lit.size());
    KSRLE::decode32(got.data(), uint32_t(got.size()), back.data(), uint32_t(back.size()));
    EXPECT_EQ(back, lit);
    EXPECT_EQ(got[0], 0x7F);
}

TEST(RLE, PixelDecoderStopsInsideAPixel) {
    Bytes block = {0x02, 0, 0, 0, 9, 0, 0};  // the second pixel is cut
    std::vector<uint32_t> out(2, 7);
    KSRLE::decode32(block.data(), uint32_t(block.size()), out.data(), 2);
    EXPECT_EQ(out, (std::vector<uint32_t>{9, 7}));
    // Here the repeated pixel itself is cut, so no part of the run is written. The output is
    // deliberately not reset and must still hold the 9 and 7 from before.
    block = {0x83, 1, 2};
    KSRLE::decode32(block.data(), uint32_t(block.size()), out.data(), 2);
    EXPECT_EQ(out, (std::vector<uint32_t>{9, 7}));
}

} // namespace
