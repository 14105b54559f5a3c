// Faces and glyphs from fontconfig and FreeType: the DejaVu faces the build
// installs.
#include "host/font.h"

#include <gtest/gtest.h>

#include <vector>

TEST(HostFonts, FamiliesByNameAndLanguage) {
    int32_t sans = kshostfontfamily("DejaVu Sans Mono", "");
    EXPECT_GT(sans, 0);
    EXPECT_EQ(kshostfontfamily("dejavusansmono", ""), sans) << "case and blanks do not count";
    EXPECT_EQ(kshostfontfamily("No Such Family", ""), 0);
    EXPECT_EQ(kshostfontfamily("", ""), 0);
    int32_t japanese = kshostfontfamily("", "ja");
    EXPECT_GT(japanese, 0);
    EXPECT_NE(japanese, sans);
    EXPECT_TRUE(kshostfontcoverslanguage(sans, "en"));
}

// A part of a glyph rendered alone has the pixels of the whole glyph there
// (within 2: the whole glyph is rendered with oversampling where its
// contours overlap).
TEST(HostFonts, PartsOfGlyphsMatchTheWhole) {
    KSHostFace* face = kshostfontface(0, 0, 40);
    ASSERT_NE(face, nullptr);
    const KSHostGlyph& g = kshostfontglyph(face, 'g');
    ASSERT_TRUE(g.rendered);
    ASSERT_GT(g.width, 12u);
    ASSERT_GT(g.height, 16u);
    std::vector<uint8_t> whole = g.coverage;
    int32_t left = g.left, top = g.top;
    uint32_t width = g.width;
    std::vector<uint8_t> part(10 * 12);
    kshostfontrender(face, 'g', left + 3, top - 5, 10, 12, part.data());
    for (uint32_t y = 0; y < 12; y++)
        for (uint32_t x = 0; x < 10; x++)
            EXPECT_NEAR(part[y * 10 + x], whole[(y + 5) * width + x + 3], 2) << x << "," << y;
}

// Glyphs of very large faces keep only their box; their pixels are
// rendered where they show.
TEST(HostFonts, VeryLargeFaces) {
    KSHostFace* face = kshostfontface(0, 0, 2000);
    ASSERT_NE(face, nullptr);
    const KSHostGlyph& h = kshostfontglyph(face, 'H');
    EXPECT_FALSE(h.rendered);
    EXPECT_TRUE(h.coverage.empty());
    EXPECT_GT(h.advance, 1000);
    EXPECT_GT(h.height, 1000u);
    // Inside the left stem of the H, half way up: all ink.
    std::vector<uint8_t> part(8 * 8);
    kshostfontrender(face, 'H', h.left + 20, h.top - int32_t(h.height / 2), 8, 8, part.data());
    for (uint8_t c : part) EXPECT_EQ(c, 255);
    // Between the stems above the bar: none.
    kshostfontrender(face, 'H', h.left + int32_t(h.width / 2), h.top - 20, 8, 8, part.data());
    for (uint8_t c : part) EXPECT_EQ(c, 0);
}
