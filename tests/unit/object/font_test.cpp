#include "object/font.h"

#include <gtest/gtest.h>

#include <string>

#include "script/execcontext.h"

namespace {

// The fixed-width font system for the length of a test.
class FixedFonts : public ::testing::Test {
protected:
    FixedFonts() : saved(KSfontservices) { KSfontservices = ksfixedwidthfonts(8, 12, 4); }
    ~FixedFonts() override { KSfontservices = saved; }
    KSFontServices saved;
};

std::string utf16(const std::string& ascii) {
    std::string s;
    for (char c : ascii) {
        uint16_t u = static_cast<uint8_t>(c);
        s.append(reinterpret_cast<const char*>(&u), 2);
    }
    return s;
}

}  // namespace

// Weight in the low four bits, width in the next four, the slant bits above.
TEST(Fonts, FaceFromTheStyleWord) {
    struct Case {
        uint16_t style;
        uint16_t face;
    } cases[] = {
        {0x57, FACE_BOLD},        {0x35, FACE_CONDENSE},           {0x255, FACE_ITALIC},
        {0, FACE_CONDENSE},       {0x55, 0},                       {0x155, FACE_ITALIC},
        {0x56, FACE_BOLD},        {0x75, FACE_EXTEND},             {0x1F7, FACE_BOLD | FACE_ITALIC | FACE_EXTEND},
        {0x1055, 0},  // underline is drawn by the caller, not the face
    };
    for (const Case& c : cases) EXPECT_EQ(ksfacefromstyle(c.style), c.face) << std::hex << c.style;
}

TEST_F(FixedFonts, MetricsFromTheRecord) {
    KSFontList list;
    KSFontStruct* f = list.getfont("Geneva", 12, 0x55);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kstextwidth(f, "hello", 5), 40u);
    std::string units = utf16("hello");
    EXPECT_EQ(kstextwidth16(f, reinterpret_cast<const uint16_t*>(units.data()), 5), 40u);
    EXPECT_EQ(ksfontascent(f), 12);
    EXPECT_EQ(ksfontdescent(f), 4u);
    EXPECT_FALSE(ksfonttwobyte(f));
    EXPECT_EQ(kstextwidth(f, "", 0), 0u);
    EXPECT_EQ(kstextwidth(nullptr, "hello", 5), 0u);

    // A Unicode font measures UTF-16: an odd last byte is no character, and
    // a surrogate pair is one.
    KSFontStruct* u = list.getfont("Osaka,Japanese", 12, 0x55);
    EXPECT_TRUE(ksfonttwobyte(u));
    EXPECT_EQ(ksfontcharset(u), 2);
    EXPECT_EQ(kstextwidth(u, units.data(), uint32_t(units.size())), 40u);
    EXPECT_EQ(kstextwidth(u, (units + "x").data(), uint32_t(units.size() + 1)), 40u);
    const uint16_t pair[] = {0xD800, 0xDF00, 'a'};
    EXPECT_EQ(kstextwidth16(u, pair, 3), 16u);
}

// One record per name (any case), size and style; a size of 0 takes the
// first node of the name, whatever its size.
TEST_F(FixedFonts, TheListHandsOutOneRecordPerFont) {
    KSFontList list;
    KSFontStruct* a = list.getfont("helvetica", 12, 0x55);
    EXPECT_EQ(list.getfont("Helvetica", 12, 0x55), a);
    EXPECT_NE(list.getfont("Helvetica", 12, 0x57), a);
    EXPECT_NE(list.getfont("Helvetica", 14, 0x55), a);
    EXPECT_EQ(list.getfont("HELVETICA", 0, 0x99), a);
    EXPECT_NE(list.getfont("Helvetic", 12, 0x55), a);

    // A first request of size 0 makes a record that later requests of
    // size 0 share; a real size makes its own.
    KSFontStruct* zero = list.getfont("NoSuchFace", 0, 0x55);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->size, 0);
    EXPECT_EQ(list.getfont("nosuchface", 0, 0x57), zero);
    EXPECT_NE(list.getfont("nosuchface", 10, 0x55), zero);
}

// Without a font system the defaults stand: ascent one below the size (the
// size when the face is taller), descent a seventh of it plus one.
TEST(Fonts, DefaultAscentAndDescent) {
    KSFontServices saved = KSfontservices;
    KSfontservices = {};
    struct Case {
        uint16_t size;
        uint16_t ascent;
        uint32_t descent;
    } cases[] = {{10, 9, 2}, {14, 13, 3}, {12, 11, 2}, {6, 5, 1}, {0, 0, 1}};
    KSFontList list;
    for (const Case& c : cases) {
        std::string name = "size " + std::to_string(c.size);
        KSFontStruct* f = list.getfont(KSString(name), c.size, 0x55);
        EXPECT_EQ(f->ascent, c.ascent) << c.size;
        EXPECT_EQ(f->descent, c.descent) << c.size;
    }
    KSExecContext ep;
    list.getfontnames(ep);
    EXPECT_EQ(ep.getstring(), "");
    KSfontservices = saved;
}

TEST_F(FixedFonts, NamesSizesAndStyles) {
    KSFontList list;
    KSExecContext ep;
    list.getfontstyles("anything", 7, ep);
    EXPECT_EQ(ep.getstring(), "plain\nbold\nitalic\nbold-italic");
    list.getfontnames(ep);
    EXPECT_EQ(ep.getstring(), "Fixed");
    list.getfontsizes("Fixed", ep);
    EXPECT_EQ(ep.getstring(), "");
}
