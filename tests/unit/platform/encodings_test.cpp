// The language and script tables, the lead bytes of the double-byte sets,
// and formatting that only happens when it fits.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace {

TEST(Encodings, LanguagesAndScriptsTakeTheFirstMatchEitherWay) {
    const struct {
        uint8_t charset;
        uint16_t script;   // the charset's script
        uint8_t back;      // the charset that script gives back
    } cases[] = {
        {0, 0, 0},   {1, 0, 0},   {2, 1, 2},   {3, 2, 3},    {4, 3, 4},   {5, 4, 5},   {6, 5, 6},
        {7, 7, 7},   {8, 7, 7},   {10, 7, 7},  {11, 29, 11}, {16, 29, 11}, {12, 6, 12}, {13, 25, 13},
        {14, 21, 14}, {15, 30, 15}, {17, 126, 17},
        {18, 0, 0},  // UTF-8 is converted by the callers: no script
        {200, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KSPlatform::scriptofcharset(c.charset), c.script) << int(c.charset);
        EXPECT_EQ(KSPlatform::charsetofscript(c.script), c.back) << int(c.charset);
    }
    EXPECT_EQ(KSPlatform::charsetofscript(99), 0);
}

TEST(Encodings, LeadBytesOfTheDoubleByteSets) {
    const struct {
        uint8_t charset;
        uint8_t byte;
        bool lead;
    } cases[] = {
        // Japanese, Shift_JIS: 0x81-0x9F and 0xE0-0xFC; half-width kana and
        // ASCII stand alone.
        {2, 0x82, true}, {2, 0x41, false}, {2, 0x80, false}, {2, 0x9F, true}, {2, 0xA0, false},
        {2, 0xDF, false}, {2, 0xE0, true}, {2, 0xFC, true}, {2, 0xFD, false},
        // Traditional Chinese, Big5.
        {3, 0x81, true}, {3, 0xFE, true}, {3, 0x80, false}, {3, 0xFF, false}, {3, 0x41, false},
        // Korean, EUC-KR.
        {4, 0xA1, true}, {4, 0xFE, true}, {4, 0xA0, false}, {4, 0x82, false},
        // Simplified Chinese, GB2312.
        {13, 0xA1, true}, {13, 0xF7, true}, {13, 0xF8, false}, {13, 0x82, false},
        // Single-byte sets, and languages not in the table.
        {0, 0x82, false}, {1, 0x82, false}, {7, 0xC0, false}, {17, 0x82, false}, {99, 0x82, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSPlatform::isleadbyte(c.charset, c.byte), c.lead) << int(c.charset) << " " << int(c.byte);
}

TEST(Encodings, BoundedPrintfWritesOnlyWhatFits) {
    char buffer[16];
    std::memset(buffer, 'z', sizeof buffer);
    uint32_t room = 10;
    EXPECT_EQ(KSPlatform::boundedprintf(buffer, 3, room, "%d", 123), 3u);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(room, 7u);
    std::memset(buffer, 'z', sizeof buffer);
    room = 2;
    EXPECT_EQ(KSPlatform::boundedprintf(buffer, 3, room, "%d", 123), 0u);
    EXPECT_EQ(room, 2u);
    EXPECT_EQ(buffer[0], 'z');
}

}  // namespace
