#include "graphics/combiners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t px(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
uint32_t channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

// One pixel through the combiner of that table and ink.
uint32_t one(bool alpha, uint32_t ink, uint32_t d, uint32_t s, uint8_t opacity = 255) {
    (alpha ? KScombinersalpha : KScombiners)[ink](&d, 4, &s, 4, 1, 1, opacity);
    return d;
}

std::string hex(uint32_t p) {
    char b[12];
    std::snprintf(b, sizeof b, "%08x", p);
    return b;
}

// A few premultiplied pixels, opaque and not.
const uint32_t samples[] = {
    px(255, 0, 0, 0),     px(255, 255, 255, 255), px(255, 200, 16, 90), px(128, 128, 0, 64),
    px(128, 20, 100, 7),  px(1, 1, 0, 1),         px(0, 0, 0, 0),       px(254, 3, 250, 128),
    px(64, 64, 64, 64),   px(255, 32, 128, 240),
};

}  // namespace

// Every entry of both tables, at opacity 0, 128 and 255, through a buffer of
// two rows whose strides run past the width: opacity 0 reads nothing, 255
// stores the ink's result, 128 mixes it with the old pixel; nothing outside
// the rectangle changes.
TEST(Combiners, EveryInkAtThreeOpacities) {
    for (bool alpha : {false, true}) {
        for (uint32_t ink = 0; ink < KS_NINKS; ink++) {
            SCOPED_TRACE(std::string(alpha ? "alpha " : "no alpha ") + KSinknames[ink]);
            for (uint32_t d : samples)
                for (uint32_t s : samples) {
                    uint32_t r = one(alpha, ink, d, s);
                    // Rows of 3 pixels, 2 of them combined.
                    const uint32_t guard = 0xDEADBEEF;
                    for (uint8_t opacity : {uint8_t(0), uint8_t(128), uint8_t(255)}) {
                        uint32_t dst[6] = {d, d, guard, d, d, guard};
                        uint32_t src[8] = {s, s, guard, guard, s, s, guard, guard};
                        (alpha ? KScombinersalpha : KScombiners)[ink](dst, 12, src, 16, 2, 2, opacity);
                        uint32_t want = r;
                        if (opacity == 0) want = d;
                        if (opacity == 128) {
                            want = 0;
                            for (int shift = 0; shift < 32; shift += 8) {
                                double mixed = (channel(r, shift) * 128.0 + channel(d, shift) * 127.0) / 255.0;
                                want |= uint32_t(std::lround(mixed)) << shift;
                            }
                        }
                        for (int i : {0, 1, 3, 4}) ASSERT_EQ(hex(dst[i]), hex(want)) << hex(d) << " " << hex(s);
                        ASSERT_EQ(dst[2], guard);
                        ASSERT_EQ(dst[5], guard);
                    }
                }
        }
    }
    // The bit-clear pair are the same combiners as the two and-inks.
    EXPECT_EQ(KScombiners[INK_SRC_BIC], KScombiners[INK_SRC_AND_REVERSE]);
    EXPECT_EQ(KScombiners[INK_NOT_SRC_BIC], KScombiners[INK_SRC_AND]);
    EXPECT_EQ(KScombinersalpha[INK_SRC_BIC], KScombinersalpha[INK_SRC_AND_REVERSE]);
    EXPECT_EQ(KScombinersalpha[INK_NOT_SRC_BIC], KScombinersalpha[INK_SRC_AND]);
}

// Inks 0 to 25 with an opaque source over an opaque destination are their
// operation on each colour channel by itself, alpha 255; in the alpha table
// too. A transparent source leaves the destination, and in the alpha table
// a transparent destination takes the source as it is.
TEST(Combiners, RasterOperationsPerChannel) {
    using Op = std::function<int(int, int)>;
    const Op ops[KS_NINKMODES] = {
        [](int, int) { return 0; },
        [](int s, int d) { return s & d; },
        [](int s, int d) { return s & ~d; },
        [](int s, int) { return s; },
        [](int s, int d) { return ~s & d; },
        [](int, int d) { return d; },
        [](int s, int d) { return s ^ d; },
        [](int s, int d) { return s | d; },
        [](int s, int d) { return ~(s | d); },
        [](int s, int d) { return ~s ^ d; },
        [](int, int d) { return ~d; },
        [](int s, int d) { return s | ~d; },
        [](int s, int) { return ~s; },
        [](int s, int d) { return ~s | d; },
        [](int s, int d) { return ~(s & d); },
        [](int, int) { return 255; },
        [](int s, int d) { return s & ~d; },
        [](int s, int d) { return s & d; },
        [](int s, int d) { return (s + d) / 2; },
        [](int s, int d) { return std::min(s + d, 255); },
        [](int s, int d) { return s + d; },
        [](int s, int d) { return std::max(s - d, 0); },
        [](int s, int) { return s; },  // an opaque source is never the key
        [](int s, int d) { return std::max(s, d); },
        [](int s, int d) { return s - d; },
        [](int s, int d) { return std::min(s, d); },
    };
    const uint32_t opaque[] = {px(255, 0, 0, 0), px(255, 255, 255, 255), px(255, 200, 16, 90),
                               px(255, 1, 254, 128), px(255, 32, 128, 240), px(255, 127, 129, 255)};
    for (uint32_t ink = 0; ink < KS_NINKMODES; ink++) {
        SCOPED_TRACE(KSinknames[ink]);
        for (uint32_t d : opaque)
            for (uint32_t s : opaque) {
                uint32_t want = 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8)
                    want |= uint32_t(ops[ink](int(channel(s, shift)), int(channel(d, shift))) & 0xFF) << shift;
                EXPECT_EQ(hex(one(false, ink, d, s)), hex(want)) << hex(d) << " " << hex(s);
                EXPECT_EQ(hex(one(true, ink, d, s)), hex(want)) << hex(d) << " " << hex(s);
            }
        for (uint32_t p : samples) {
            EXPECT_EQ(one(false, ink, p, 0x00000000), p);
            EXPECT_EQ(one(true, ink, p, 0x00000000), p);
            if (p >> 24) {
                EXPECT_EQ(one(true, ink, 0x00000000, p), p);
            }
        }
    }
}

TEST(Combiners, EdgeCases) {
    const uint32_t white = px(255, 255, 255, 255);
    struct Case {
        const char* what;
        bool alpha;
        uint32_t ink, d, s, want;
    };
    const Case cases[] = {
        // Each colour channel div255(s' x 128 + d x 127), alpha 255.
        {"srcCopy half over opaque", false, INK_SRC_COPY, px(255, 0, 100, 255), px(128, 128, 64, 0),
         px(255, div255(255 * 128), div255(127 * 128 + 100 * 127), div255(255 * 127))},
        {"srcCopy opaque", false, INK_SRC_COPY, px(0, 9, 9, 9), px(255, 1, 2, 3), px(255, 1, 2, 3)},
        {"noop raises alpha", false, INK_NOOP, px(100, 50, 60, 70), px(128, 0, 0, 0),
         px(div255(255 * 128 + 100 * 127), 50, 60, 70)},
        {"clear with opaque black", false, INK_CLEAR, white, px(255, 0, 0, 0), px(255, 0, 0, 0)},
        {"transparent half black", false, INK_TRANSPARENT, px(255, 10, 20, 30), px(128, 0, 0, 0),
         px(255, 10, 20, 30)},
        {"transparent opaque black", false, INK_TRANSPARENT, px(255, 10, 20, 30), px(255, 0, 0, 0),
         px(255, 0, 0, 0)},
        {"subOver wraps", false, INK_SUB_OVER, px(255, 0, 0, 32), px(255, 0, 0, 16), px(255, 0, 0, 240)},
        {"subPin stops at 0", false, INK_SUB_PIN, px(255, 0, 0, 32), px(255, 0, 0, 16), px(255, 0, 0, 0)},
        {"subPin swapped", false, INK_SUB_PIN, px(255, 0, 0, 16), px(255, 0, 0, 32), px(255, 0, 0, 16)},
        {"blendPlus saturates", false, INK_BLEND_PLUS, px(128, 128, 128, 128), px(192, 192, 192, 192),
         px(255, 255, 255, 255)},
        {"blendPlus saturates with alpha", true, INK_BLEND_PLUS, px(128, 128, 128, 128), px(192, 192, 192, 192),
         px(255, 255, 255, 255)},
        // Lightens a mid gray: div255(128 x 255 + (sqrt(128 x 255) - 128) x 255).
        {"blendSoftLight white over gray", false, INK_BLEND_SOFT_LIGHT, px(255, 128, 128, 128), white,
         px(0, 181, 181, 181)},
        {"blendMultiply opaque", false, INK_BLEND_MULTIPLY, px(255, 255, 128, 0), px(255, 128, 128, 128),
         px(255, 128, 64, 0)},
        {"blendDifference", true, INK_BLEND_DIFFERENCE, px(255, 200, 10, 0), px(255, 50, 60, 0),
         px(255, 150, 50, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(one(c.alpha, c.ink, c.d, c.s)), hex(c.want)) << c.what;

    // Soft light's second case goes below zero for a dark destination under
    // a bright source: the channel stays 0 instead of wrapping.
    EXPECT_EQ(hex(one(false, INK_BLEND_SOFT_LIGHT, px(255, 1, 1, 1), white)), hex(0));
    EXPECT_EQ(hex(one(true, INK_BLEND_SOFT_LIGHT, px(255, 1, 1, 1), white)), hex(px(255, 0, 0, 0)));

    // Inks 41 to 49 without alpha write an alpha byte of 0.
    for (uint32_t ink = INK_BLEND_OVERLAY; ink <= INK_BLEND_EXCLUSION; ink++)
        EXPECT_EQ(one(false, ink, white, px(255, 10, 20, 30)) >> 24, 0u) << KSinknames[ink];
}

TEST(Combiners, PixelArithmetic) {
    for (uint32_t x = 0; x <= 65535; x++) ASSERT_EQ(div255(x), uint32_t(std::lround(x / 255.0))) << x;
    EXPECT_EQ(hex(pixel_multiply(px(255, 128, 2, 255), px(128, 128, 255, 0))), hex(px(128, 64, 2, 0)));
    EXPECT_EQ(hex(pixel_unpremultiply(px(128, 64, 128, 1), 128)), hex(px(0, 127, 255, 1)));
    // Kept to 8 bits when a colour is above its alpha.
    EXPECT_EQ(hex(pixel_unpremultiply(px(2, 4, 0, 0), 2)), hex(px(0, 510 & 0xFF, 0, 0)));
    EXPECT_EQ(hex(pixel_scaleadd(px(255, 255, 0, 100), 128, px(1, 1, 1, 1))), hex(px(129, 129, 1, 51)));
    EXPECT_EQ(hex(pixel_addsaturate(px(200, 100, 255, 0), px(100, 100, 1, 0))), hex(px(255, 200, 255, 0)));
}

TEST(Combiners, InkNames) {
    EXPECT_STREQ(KSinknames[19], "addpin");
    EXPECT_STREQ(KSinknames[INK_BLEND_EXCLUSION], "blendExclusion");
    EXPECT_EQ(sizeof(KSinknames) / sizeof(KSinknames[0]), 50u);
}
