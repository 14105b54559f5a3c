#include "graphics/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/context.h"
#include "graphics/scan.h"

namespace {

// A path as text: its commands with their points, as in "M 0 0 L 256 0 Z".
std::string text(const KSPath* path) {
    std::string s;
    const int32_t* p = path->f_data;
    for (const uint8_t* c = path->f_commands; *c != PATH_END; c++) {
        int n = 0;
        switch (*c) {
        case PATH_MOVE: s += "M"; n = 1; break;
        case PATH_LINE: s += "L"; n = 1; break;
        case PATH_CUBIC: s += "C"; n = 3; break;
        case PATH_CLOSE: s += "Z"; break;
        default: s += "?"; break;
        }
        for (int i = 0; i < n; i++, p += 2) s += " " + std::to_string(p[0]) + " " + std::to_string(p[1]);
        s += " ";
    }
    return s + "E";
}

// Builds a path, reads it and gives it back.
template <class Build>
std::string built(Build build) {
    KSPath* path = build();
    if (!path) return "null";
    std::string s = text(path);
    KSPath::release(path);
    return s;
}

}  // namespace

// Centred, a rectangle's outline runs through its outermost pixels'
// centres; otherwise along its outer edges.
TEST(Path, RectanglesAndLinesInSubpixelUnits) {
    struct Case {
        const char* what;
        std::string got, want;
    };
    const KSPoint points[] = {{0, 0}, {10, -3}, {-7, 4}};
    const KSSegment segments[] = {{1, 2, 3, 4}, {-1, 0, 0, 1}};
    const Case cases[] = {
        {"centred rectangle", built([] { return KSPath::createrectangle({0, 0, 10, 10}, true); }),
         "M 128 128 L 2432 128 L 2432 2432 L 128 2432 Z E"},
        {"plain rectangle", built([] { return KSPath::createrectangle({0, 0, 10, 10}, false); }),
         "M 0 0 L 2560 0 L 2560 2560 L 0 2560 Z E"},
        {"rectangle anywhere", built([] { return KSPath::createrectangle({-5, 7, 1, 2}, true); }),
         "M -1152 1920 L -1152 1920 L -1152 2176 L -1152 2176 Z E"},
        {"line", built([] { return KSPath::createline(-1, 2, 3, -4, true); }), "M -128 640 L 896 -896 E"},
        {"polyline", built([&] { return KSPath::createpolyline(points, 3, false); }),
         "M 0 0 L 2560 -768 L -1792 1024 E"},
        {"polygon", built([&] { return KSPath::createpolygon(points, 3, true); }),
         "M 128 128 L 2688 -640 L -1664 1152 Z E"},
        {"polylines", built([&] { return KSPath::createpolylines(segments, 2, false); }),
         "M 256 512 L 768 1024 M -256 0 L 0 256 E"},
        {"far corner", built([] { return KSPath::createrectangle({32767, 32767, 65535, 65535}, false); }),
         "M 8388352 8388352 L 25165312 8388352 L 25165312 25165312 L 8388352 25165312 Z E"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Nothing to draw gives the one shared empty path, a reference more each time.
TEST(Path, NothingToDrawSharesTheEmptyPath) {
    KSPath* empty = KSPath::createempty();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->f_commands[0], PATH_END);
    uint32_t references = empty->references;
    std::vector<KSPath*> paths = {
        KSPath::createrectangle({0, 0, 0, 10}, true),   KSPath::createrectangle({0, 0, 10, 0}, false),
        KSPath::createroundrectangle({0, 0, 0, 5}, 4, true), KSPath::createarc({0, 0, 10, 10}, 30, 0, true),
        KSPath::createarc({0, 0, 10, 0}, 0, 90, false),  KSPath::createsegment({0, 0, 0, 10}, 0, 90, true),
        KSPath::createsegment({0, 0, 10, 10}, 90, 0, false),
    };
    for (KSPath* p : paths) EXPECT_EQ(p, empty);
    EXPECT_EQ(empty->references, references + paths.size());
    for (KSPath* p : paths) KSPath::release(p);
    EXPECT_EQ(empty->references, references);
    KSPath::release(empty);
}

// A cached builder refills its block once the caller has let it go; a
// block still held is left alone and a new one takes its place.
TEST(Path, CachedBuildersReuseOnlyReleasedBlocks) {
    KSPath* first = KSPath::createline(0, 0, 1, 1, false);
    KSPath* second = KSPath::createline(5, 5, 6, 6, false);
    ASSERT_NE(first, second);
    EXPECT_EQ(text(first), "M 0 0 L 256 256 E");
    EXPECT_EQ(text(second), "M 1280 1280 L 1536 1536 E");
    KSPath::release(first);
    KSPath::release(second);
    KSPath* third = KSPath::createline(2, 2, 3, 3, false);
    EXPECT_EQ(third, second);
    EXPECT_EQ(text(third), "M 512 512 L 768 768 E");
    KSPath::release(third);

    // The same for the arc, whose capacity a whole turn fills.
    KSPath* arc = KSPath::createarc({0, 0, 100, 100}, 30, 360, true);
    KSPath* kept = arc;
    KSPath::retain(kept);
    KSPath::release(arc);
    KSPath* again = KSPath::createarc({0, 0, 100, 100}, 0, 90, true);
    EXPECT_NE(again, kept);
    EXPECT_EQ(text(kept).substr(0, 13), "M 23680 6400 ");
    KSPath::release(kept);
    KSPath::release(again);
}

// Corners: a diameter beyond the rectangle is cut to it; one so small
// that its handles vanish gives a plain rectangle.
TEST(Path, RoundedRectangleCorners) {
    EXPECT_EQ(built([] { return KSPath::createroundrectangle({0, 0, 10, 10}, 1, false); }),
              built([] { return KSPath::createrectangle({0, 0, 10, 10}, false); }));
    EXPECT_EQ(built([] { return KSPath::createroundrectangle({3, 3, 10, 10}, 0, true); }),
              built([] { return KSPath::createrectangle({3, 3, 10, 10}, true); }));
    // A 20 x 10 rectangle with corners of 30: the corners are half as wide
    // and half as high as the rectangle (20 and 10 half pixels), their
    // handles 11 and 5 half pixels long, and the edges between them vanish.
    EXPECT_EQ(built([] { return KSPath::createroundrectangle({0, 0, 20, 10}, 30, false); }),
              "M 2560 0 C 3968 0 5120 640 5120 1280 L 5120 1280 C 5120 1920 3968 2560 2560 2560 "
              "L 2560 2560 C 1152 2560 0 1920 0 1280 L 0 1280 C 0 640 1152 0 2560 0 Z E");
}

// Angles wrap and stop at a whole turn; the centre stays in the middle of
// the rectangle with or without the centre flag.
TEST(Path, ArcAngles) {
    auto arc = [](uint16_t start, uint16_t angle, bool centre) {
        return built([=] { return KSPath::createarc({10, 20, 60, 40}, start, angle, centre); });
    };
    EXPECT_EQ(arc(450, 90, false), arc(90, 90, false));
    EXPECT_EQ(arc(45, 1000, true), arc(45, 360, true));
    // From three o'clock: the centre is 80 half pixels across and down,
    // the radius 60 half pixels, or 59 centred.
    EXPECT_EQ(arc(0, 90, false).substr(0, 15), "M 17920 10240 C");
    EXPECT_EQ(arc(0, 90, true).substr(0, 15), "M 17792 10240 C");
    // A pie closes through the centre.
    std::string pie = built([] { return KSPath::createsegment({10, 20, 60, 40}, 0, 90, true); });
    EXPECT_EQ(pie.substr(pie.size() - 18), " L 10240 10240 Z E");
}

// Filling or stroking no path at all, and releasing it, do nothing.
TEST(Path, NullPathIsIgnored) {
    KSSpanFiller filler{[](KSSpanFiller*, int32_t) { FAIL(); }, [](KSSpanFiller*, int32_t) { FAIL(); },
                        [](KSSpanFiller*, int32_t, int32_t, uint8_t) { FAIL(); }, [](KSSpanFiller*) { FAIL(); }};
    KSPath::fill(nullptr, filler, {0, 0, 10, 10}, true);
    KSPath::stroke(nullptr, filler, {0, 0, 10, 10}, 3);
    KSPath::release(nullptr);
    KSPath::retain(nullptr);
}
