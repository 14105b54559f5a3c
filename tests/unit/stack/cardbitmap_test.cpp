// The picture decoder of imported card stacks: each opcode and XOR mode on a
// small made-up bitmap, the pattern memory that outlives one picture, and
// the data that stops a decode (unknown opcodes, output past the end, data
// that ends early, sizes no plane can have).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stack/cardbitmap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One picture to decode and what must come of it. The test loop hands data, width and height to
// the decoder and compares the plane and the log with the rest, so a new case is one more table
// entry. At a width of 32 a row is 4 bytes. The rows must be given in full even when the decode
// stops early, because the rows it did not reach are still in the plane, as zeros.
struct Case {
    const char* what;
    Bytes data;
    uint32_t width, height;
    Bytes rows;       // the whole plane, row after row
    // Compared whole, not by its start. The offset in a message counts the bytes already taken,
    // the opcode included: 0x87 at index 1 is reported at offset 2. The line is the row being
    // filled, counted from 0.
    const char* log;  // the log it leaves ("" for none)
};

// The pattern bytes belong to the decoder and not to a plane, so they outlive a test. Resetting
// them before and after keeps a test that stores a pattern from changing the rows of the next one.
class CardBitmap : public ::testing::Test {
protected:
    void SetUp() override { ksresetbitmappatterns(); }
    void TearDown() override { ksresetbitmappatterns(); }
    KSBitPlane decode(const Bytes& data, uint32_t width, uint32_t height, std::string& log) {
        return ksdecodecardbitmap(data.data(), data.size(), width, height, log);
    }
};

TEST_F(CardBitmap, OpcodesAndModes) {
    // A byte below 0x80 gives the zeros in its low four bits and the bytes to copy in the bits
    // above: 0x21 is 1 zero and 2 bytes, 0x40 is 4 bytes. 0xA3 is a count of 3 for the next
    // opcode. The bit modes carry along the row: under 0x8C the byte 0x40 (01000000) becomes
    // 01111111, and its last bit turns the zeros after it into 0xFF. Under 0x8E, 0x80 becomes
    // 10101010.
    const Case cases[] = {
        {"one black row", {0x82}, 32, 1, {0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"a repeat count before black rows", {0xA3, 0x82}, 32, 3, Bytes(12, 0xFF), ""},
        {"white rows and a row from the data", {0xA2, 0x81, 0x80, 1, 2, 3, 4}, 32, 3,
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, ""},
        {"zeros then bytes: 0x21 is one zero and two bytes", {0x21, 7, 8, 0x01}, 32, 1, {0, 7, 8, 0}, ""},
        {"a zero byte is skipped", {0x00, 0x82}, 32, 1, {0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"blocks of 8 bytes from the data", {0xC1, 1, 2, 3, 4, 5, 6, 7, 8}, 32, 2, {1, 2, 3, 4, 5, 6, 7, 8}, ""},
        {"blocks of 16 zero bytes", {0x82, 0xE1, 0x82}, 32, 6, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         ""},
        {"copies of the row above", {0x40, 1, 2, 3, 4, 0xA2, 0x85}, 32, 3, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, ""},
        {"copies of the row two above", {0x40, 1, 2, 3, 4, 0x82, 0xA2, 0x86}, 32, 4,
         {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"the row above the top is white", {0x85}, 32, 1, {0, 0, 0, 0}, ""},
        {"pattern rows from the first patterns", {0xA3, 0x84}, 32, 3,
         {0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0xAA, 0xAA, 0xAA, 0xAA}, ""},
        {"a new pattern byte", {0x83, 0x0F, 0x84}, 32, 2, {0x0F, 0x0F, 0x0F, 0x0F, 0x55, 0x55, 0x55, 0x55}, ""},
        {"a repeat count of 0 writes nothing", {0xA0, 0x82, 0x81}, 32, 1, {0, 0, 0, 0}, ""},
        {"a mode opcode resets the repeat count", {0xA3, 0x89, 0x82}, 32, 1, {0xFF, 0xFF, 0xFF, 0xFF}, ""},
        // XOR modes, each applied to a row as it is completed.
        {"0x88: each byte with the one two to its left", {0x88, 0x20, 0x12, 0x34, 0x02}, 32, 1,
         {0x12, 0x34, 0x12, 0x34}, ""},
        {"0x8F: each byte with the one to its left", {0x8F, 0x10, 0x80, 0x03}, 32, 1, {0x80, 0x80, 0x80, 0x80}, ""},
        {"0x8A leaves the first row and XORs the second with it", {0x8A, 0x40, 0x0F, 0, 0, 1, 0x40, 0xF0, 0, 0, 1},
         32, 2, {0x0F, 0, 0, 1, 0xFF, 0, 0, 0}, ""},
        {"0x8B XORs with the row two above", {0x8B, 0x40, 1, 2, 3, 4, 0x81, 0x81}, 32, 3,
         {1, 2, 3, 4, 0, 0, 0, 0, 1, 2, 3, 4}, ""},
        {"0x8C: each bit with the result bit to its left, across bytes", {0x8C, 0x10, 0x40, 0x03}, 32, 1,
         {0x7F, 0xFF, 0xFF, 0xFF}, ""},
        {"0x8D: horizontal, then the row above", {0x8D, 0x10, 0x80, 0x03, 0x10, 0x80, 0x03}, 32, 2,
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, ""},
        {"0x8E: each bit with the result bit two to its left", {0x8E, 0x10, 0x80, 0x03}, 32, 1,
         {0xAA, 0xAA, 0xAA, 0xAA}, ""},
        {"0x8E: then the row two above", {0x8E, 0x10, 0x80, 0x03, 0x81, 0x10, 0x80, 0x03}, 32, 3,
         {0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"each row of a many-row opcode is transformed", {0x8A, 0x40, 1, 2, 3, 4, 0xA2, 0x81}, 32, 3,
         {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, ""},
        {"a mode set at a row's end does not transform that row again", {0x40, 1, 2, 3, 4, 0x8F, 0x81}, 32, 2,
         {1, 2, 3, 4, 0, 0, 0, 0}, ""},
        // What stops a decode: the rows so far are kept.
        {"0x87 is no opcode", {0x82, 0x87, 0x82}, 32, 2, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         "Unknown BMAP opcode 87 at offset 2, line 1"},
        {"0x90 is no opcode", {0x90}, 32, 1, {0, 0, 0, 0}, "Unknown BMAP opcode 90 at offset 1, line 0"},
        {"0x9F is no opcode", {0x9F}, 32, 1, {0, 0, 0, 0}, "Unknown BMAP opcode 9f at offset 1, line 0"},
        {"output past the end is cut", {0xC1, 1, 2, 3, 4, 5, 6, 7, 8}, 32, 1, {1, 2, 3, 4},
         "Error: ran off end of image at offset 6 line 1"},
        {"rows past the end are cut", {0xA3, 0x82}, 32, 2, Bytes(8, 0xFF),
         "Error: ran off end of image at offset 2 line 2"},
        {"data that ends early", {0x82}, 32, 2, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         "Error: bitmap data ended at offset 1 line 1"},
        {"data that ends inside a copy", {0x40, 1, 2}, 32, 1, {1, 2, 0, 0},
         "Error: bitmap data ended at offset 3 line 0"},
        {"no data", {}, 32, 1, {0, 0, 0, 0}, "Error: bitmap data ended at offset 0 line 0"},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole table, so without this the 0x0F that one case stores with
        // 0x83 would still be there for the cases after it.
        ksresetbitmappatterns();
        std::string log;
        KSBitPlane plane = decode(c.data, c.width, c.height, log);
        EXPECT_EQ(plane.width, c.width) << c.what;
        EXPECT_EQ(plane.height, c.height) << c.what;
        EXPECT_EQ(plane.bits, c.rows) << c.what;
        EXPECT_EQ(log, c.log) << c.what;
    }
}

TEST_F(CardBitmap, PatternMemoryLastsFromOnePictureToTheNext) {
    std::string log;
    // 0x83 stores 0x3C at pattern index 0 and writes row 0 with it; 0x84 then fills row 1 from
    // index 1, so both rows are complete.
    decode({0x83, 0x3C, 0x84}, 32, 2, log);
    // The pattern index starts again at 0; the byte written there stays.
    KSBitPlane next = decode({0xA2, 0x84}, 32, 2, log);
    // Row 0 shows the byte stored by the first picture, row 1 the first pattern that nobody
    // replaced.
    EXPECT_EQ(next.bits, Bytes({0x3C, 0x3C, 0x3C, 0x3C, 0x55, 0x55, 0x55, 0x55}));
    EXPECT_EQ(log, "");
}

TEST_F(CardBitmap, SizesNoPlaneCanHave) {
    // A zero side, a side past the limit in each direction, and a width of 12 bits, which is no
    // whole number of bytes.
    const struct {
        uint32_t width, height;
    } sizes[] = {{0, 10}, {32, 0}, {KSmaxbitmapside + 32, 1}, {32, KSmaxbitmapside + 1}, {12, 1}};
    for (const auto& s : sizes) {
        std::string log;
        // The same data fills a 32 by 1 plane in the table above, so the refusal here comes from
        // the size and not from the opcode.
        KSBitPlane plane = decode({0x82}, s.width, s.height, log);
        EXPECT_TRUE(plane.empty()) << s.width << " by " << s.height;
        EXPECT_EQ(log, "Error: bad bitmap size " + std::to_string(s.width) + " by " + std::to_string(s.height));
    }
}

}  // namespace
