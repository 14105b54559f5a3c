#include "graphics/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "graphics/path.h"

namespace {

// A filler that checks the order of the calls and the bounds of the spans
// and keeps every pixel's coverage.
struct Recorder : KSSpanFiller {
    explicit Recorder(const KSRectangle& clip) : clip(clip) {
        begin = [](KSSpanFiller* s, int32_t y) {
            auto& r = *static_cast<Recorder*>(s);
            r.expect(r.calls.empty(), "begin first");
            r.expect(y == r.clip.y, "begin at the clip's top");
            r.calls.push_back("begin");
            r.y = y;
        };
        advance = [](KSSpanFiller* s, int32_t dy) {
            auto& r = *static_cast<Recorder*>(s);
            r.expect(!r.calls.empty() && r.calls.back() != "end", "advance between begin and end");
            r.expect(dy >= 0, "advance downward");
            r.calls.push_back("advance");
            r.y += dy;
            r.x = INT32_MIN;
        };
        span = [](KSSpanFiller* s, int32_t x0, int32_t x1, uint8_t c) {
            auto& r = *static_cast<Recorder*>(s);
            r.expect(!r.calls.empty() && r.calls.back() != "begin" && r.calls.back() != "end", "span in a row");
            r.expect(x0 < x1 && x0 >= r.x, "spans left to right");
            r.expect(x0 >= r.clip.x && x1 <= r.clip.right() && r.y >= r.clip.y && r.y < r.clip.bottom(),
                     "span inside the clip");
            r.calls.push_back("span");
            r.x = x1;
            for (int32_t x = x0; x < x1; x++)
                if (c) r.cover[{x, r.y}] = c;
                else r.cover.erase({x, r.y});
        };
        end = [](KSSpanFiller* s) {
            auto& r = *static_cast<Recorder*>(s);
            r.expect(!r.calls.empty() && r.calls.back() != "end", "end once, last");
            r.calls.push_back("end");
        };
    }
    void expect(bool ok, const char* what) {
        if (!ok) faults.push_back(what);
    }
    int at(int x, int y) const {
        auto i = cover.find({x, y});
        return i == cover.end() ? 0 : i->second;
    }
    KSRectangle clip;
    std::vector<std::string> calls;
    std::vector<std::string> faults;
    std::map<std::pair<int, int>, int> cover;  // pixels with coverage above 0
    int32_t y = 0;
    int32_t x = INT32_MIN;
};

// A path in pixels, kept as the scan converters take it.
struct Path {
    std::vector<uint8_t> commands;
    std::vector<int32_t> points;
    Path& point(double x, double y) {
        points.push_back(int32_t(std::lround(x * 256)));
        points.push_back(int32_t(std::lround(y * 256)));
        return *this;
    }
    Path& raw(int32_t x, int32_t y) {
        points.push_back(x);
        points.push_back(y);
        return *this;
    }
    Path& move(double x, double y) { return command(PATH_MOVE).point(x, y); }
    Path& line(double x, double y) { return command(PATH_LINE).point(x, y); }
    Path& close() { return command(PATH_CLOSE); }
    Path& command(uint8_t c) {
        commands.push_back(c);
        return *this;
    }
    // A rectangle traced clockwise.
    Path& rect(double l, double t, double r, double b) { return move(l, t).line(r, t).line(r, b).line(l, b).close(); }
    Path& end() { return command(PATH_END); }
};

Recorder fill(Path p, const KSRectangle& clip, bool evenodd) {
    p.end();
    Recorder r(clip);
    ksscanfill(p.commands.data(), p.commands.size(), p.points.data(), p.points.size() / 2, r, clip, evenodd);
    EXPECT_TRUE(r.faults.empty()) << r.faults.front();
    return r;
}

Recorder stroke(Path p, const KSRectangle& clip, double width) {
    p.end();
    Recorder r(clip);
    ksscanstroke(p.commands.data(), p.commands.size(), p.points.data(), p.points.size() / 2, r, clip,
                 uint32_t(width * 256));
    EXPECT_TRUE(r.faults.empty()) << r.faults.front();
    return r;
}

const KSRectangle CLIP{0, 0, 40, 40};

}  // namespace

// A path of nothing but its end: the filler only hears begin and end.
TEST(Scan, EmptyPathBeginsAndEnds) {
    std::vector<std::string> want{"begin", "end"};
    EXPECT_EQ(fill(Path(), CLIP, true).calls, want);
    EXPECT_EQ(stroke(Path(), CLIP, 3).calls, want);
    KSPath* empty = KSPath::createempty();
    Recorder r(CLIP);
    KSPath::fill(empty, r, CLIP, false);
    EXPECT_EQ(r.calls, want);
    KSPath::release(empty);
}

// Two squares traced the same way: where they overlap the non-zero rule
// paints, the even-odd rule does not; elsewhere both paint fully.
TEST(Scan, FillRules) {
    Path p;
    p.rect(2, 2, 12, 12).rect(7, 7, 17, 17);
    Recorder nonzero = fill(p, CLIP, false), evenodd = fill(p, CLIP, true);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            bool a = x >= 2 && x < 12 && y >= 2 && y < 12, b = x >= 7 && x < 17 && y >= 7 && y < 17;
            EXPECT_EQ(nonzero.at(x, y), a || b ? 255 : 0) << x << "," << y;
            EXPECT_EQ(evenodd.at(x, y), a != b ? 255 : 0) << x << "," << y;
        }
}

// A tiny loop traced a thousand times round one pixel adds far more than
// 16 bits of area to that pixel.
TEST(Scan, ManyCrossingsOfOnePixel) {
    for (int loops : {1000, 1001}) {
        Path p;
        p.move(5.25, 5.25);
        for (int i = 0; i < loops; i++) p.line(5.75, 5.25).line(5.75, 5.75).line(5.25, 5.75).line(5.25, 5.25);
        // A quarter of the pixel, 64 of 256, once per loop.
        EXPECT_EQ(fill(p, CLIP, false).at(5, 5), 255);
        EXPECT_EQ(fill(p, CLIP, true).at(5, 5), loops * 64 % 512);
    }
}

// Subpaths of one or two points fill nothing and leave the ones after them
// alone; moves without lines and lines of no length stroke nothing.
TEST(Scan, DegenerateSubpaths) {
    Path square;
    square.rect(10, 10, 20, 20);
    Path fills;
    fills.move(1, 1).move(3, 3).line(8, 8).rect(10, 10, 20, 20);
    EXPECT_EQ(fill(fills, CLIP, true).cover, fill(square, CLIP, true).cover);

    Path line;
    line.move(5, 5).line(30, 5);
    Path strokes;
    strokes.move(1, 1).move(2, 30).line(2, 30).move(5, 5).line(5, 5).line(30, 5).line(30, 5);
    EXPECT_EQ(stroke(strokes, CLIP, 3).cover, stroke(line, CLIP, 3).cover);

    Path dot;
    dot.move(20, 20).line(20, 20);
    EXPECT_TRUE(stroke(dot, CLIP, 10).cover.empty());
}

// Each segment of a stroke is one capsule, its round ends finer the wider
// the line.
TEST(Scan, StrokeCapsules) {
    struct Case {
        double width;
        uint32_t points;
    };
    for (Case c : {Case{1, 7}, Case{4, 9}, Case{10, 11}, Case{100, 27}}) {
        Path p;
        p.move(10, 10).line(30, 20).line(10, 30).end();
        KSPolygonList capsules;
        auto keep = [](void* list, const KSPolygonPoint* points, uint32_t count) {
            auto& l = *static_cast<KSPolygonList*>(list);
            for (uint32_t i = 0; i < count; i++) l.add(points[i].x, points[i].y);
            return l.close(count);
        };
        ASSERT_TRUE(ksstrokeoutline(p.commands.data(), p.commands.size(), p.points.data(), p.points.size() / 2,
                                    uint32_t(c.width * 256), CLIP, keep, &capsules));
        ASSERT_EQ(capsules.npolygons, 2u) << c.width;
        EXPECT_EQ(capsules.counts[0], c.points) << c.width;
        EXPECT_EQ(capsules.counts[1], c.points) << c.width;
        // Each capsule is a closed ring.
        EXPECT_EQ(capsules.points[0].x, capsules.points[c.points - 1].x);
        EXPECT_EQ(capsules.points[0].y, capsules.points[c.points - 1].y);
    }
    // A width 4 line across the clip: its middle rows fully painted, its
    // round ends partly.
    Path p;
    p.move(10, 20).line(30, 20);
    Recorder r = stroke(p, CLIP, 4);
    for (int x = 10; x < 30; x++) {
        EXPECT_EQ(r.at(x, 18), 255);
        EXPECT_EQ(r.at(x, 21), 255);
        EXPECT_EQ(r.at(x, 17), 0);
        EXPECT_EQ(r.at(x, 22), 0);
    }
    EXPECT_GT(r.at(8, 19), 0);
    EXPECT_LT(r.at(8, 19), 255);
}

// Coverage inside a clip does not depend on how much of the shape lies
// outside it: cover from the left carries into the clip, nothing reaches
// past its other edges.
TEST(Scan, ClipDoesNotChangeCoverage) {
    Path triangle;
    triangle.move(-30.5, 3.25).line(25.75, 17.5).line(-12, 36.125);
    Path star;
    for (int i = 0; i < 10; i++) {
        double a = i * std::numbers::pi / 5, r = i % 2 ? 9 : 22;
        if (i == 0) star.move(18 + r * std::cos(a), 20 + r * std::sin(a));
        else star.line(18 + r * std::cos(a), 20 + r * std::sin(a));
    }
    // Curves, partly far outside: a lens and a loop.
    Path curves;
    curves.move(-20, 5).command(PATH_CUBIC).point(10, -30).point(60, 40).point(30, 38);
    curves.command(PATH_QUADRATIC).point(-300, 90).point(-20, 5);
    const KSRectangle wide{-50, -50, 150, 150};
    const KSRectangle clips[] = {{0, 0, 40, 40}, {5, 7, 9, 11}, {20, 0, 3, 40}, {-3, 30, 60, 2}, {15, 15, 1, 1}};
    for (const Path* p : {&triangle, &star, &curves}) {
        for (bool evenodd : {false, true}) {
            Recorder all = fill(*p, wide, evenodd);
            for (const KSRectangle& c : clips) {
                // Cutting an edge at the clip rounds the cut to 1/128
                // pixel, which tilts the rest of the edge a little and may
                // move a pixel's coverage by up to 2 of 256.
                Recorder part = fill(*p, c, evenodd);
                int off = 0;
                for (int y = c.y - 2; y < c.bottom() + 2; y++)
                    for (int x = c.x - 2; x < c.right() + 2; x++) {
                        bool in = x >= c.x && x < c.right() && y >= c.y && y < c.bottom();
                        off = std::max(off, std::abs(part.at(x, y) - (in ? all.at(x, y) : 0)));
                    }
                EXPECT_LE(off, 2) << c.x << "," << c.y << " " << c.width << "x" << c.height;
                EXPECT_FALSE(part.cover.empty());
            }
        }
    }
}

// Geometry far beyond the range of pixel positions is cut to the clip
// before anything is counted in 16 bits, and curve halving adds in 64.
TEST(Scan, FarGeometryStaysOutOfTheClip) {
    const KSRectangle clip{0, 0, 100, 100};
    // A round end of radius 32767.5 around 32000,32000 stops 12,000
    // pixels short of the clip.
    Path p;
    p.move(32000, 32000).line(32000, 32000.5);
    EXPECT_TRUE(stroke(p, clip, 65535).cover.empty());
    // A triangle from the far ends of the 32-bit range covers all of it.
    Path big;
    big.command(PATH_MOVE).raw(INT32_MIN, INT32_MIN).command(PATH_LINE).raw(INT32_MAX, INT32_MIN);
    big.command(PATH_LINE).raw(0, INT32_MAX);
    Recorder r = fill(big, clip, false);
    EXPECT_EQ(r.cover.size(), 100u * 100u);
    for (auto [xy, v] : r.cover) EXPECT_EQ(v, 255);
    // Curves with their points at the limits.
    Path curve;
    curve.command(PATH_MOVE).raw(INT32_MAX, INT32_MAX);
    curve.command(PATH_CUBIC).raw(INT32_MIN, INT32_MAX).raw(INT32_MAX, INT32_MIN).raw(INT32_MIN, INT32_MIN);
    curve.command(PATH_QUADRATIC).raw(INT32_MAX, INT32_MIN).raw(INT32_MAX, INT32_MAX);
    fill(curve, clip, true);
    stroke(curve, clip, 5);
    // A clip at the edge of the pixel range.
    Path edge;
    edge.rect(32700, 32700, 32800, 32800);
    EXPECT_EQ(fill(edge, {32700, 32700, 200, 200}, false).cover.size(), 66u * 66u);
}

// A path that needs more cells than the rasteriser may hold draws nothing,
// not even begin; the next path draws as usual.
TEST(Scan, TooManyCellsDrawNothing) {
    const KSRectangle clip{0, 0, 1000, 1000};
    // A zigzag of 2000 steep edges, each crossing 1000 rows.
    Path zigzag;
    zigzag.move(0, 0);
    for (int i = 0; i < 1000; i++) zigzag.line(i + 0.5, 999.5).line(i + 1, 0);
    Recorder r(clip);
    zigzag.end();
    ksscanfill(zigzag.commands.data(), zigzag.commands.size(), zigzag.points.data(), zigzag.points.size() / 2, r,
               clip, false);
    EXPECT_TRUE(r.calls.empty());
    Path square;
    square.rect(1, 1, 3, 3);
    EXPECT_EQ(fill(square, clip, false).cover.size(), 4u);
}

// Commands whose points are missing end the path; the arrays are never
// read beyond their ends.
TEST(Scan, ShortArraysEndThePath) {
    Path p;
    p.rect(1, 1, 9, 9).command(PATH_CUBIC).point(20, 20);
    Recorder r = fill(p, CLIP, false);
    EXPECT_EQ(r.cover.size(), 64u);
    Recorder none(CLIP);
    ksscanfill(nullptr, 0, nullptr, 0, none, CLIP, false);
    std::vector<std::string> want{"begin", "end"};
    EXPECT_EQ(none.calls, want);
}

// Near means within a quarter pixel (64 units) of the segment, measured to
// its nearer end beyond either end.
TEST(Scan, NearSegment) {
    struct Case {
        int64_t qx, qy, ax, ay, bx, by;
        bool near;
    };
    const Case cases[] = {
        {500, 63, 0, 0, 1000, 0, true},    {500, 64, 0, 0, 1000, 0, false},  {500, -63, 0, 0, 1000, 0, true},
        {-63, 0, 0, 0, 1000, 0, true},     {-45, 45, 0, 0, 1000, 0, true},   {-46, 46, 0, 0, 1000, 0, false},
        {1063, 0, 0, 0, 1000, 0, true},    {1064, 0, 0, 0, 1000, 0, false},  {10, 10, 5, 5, 5, 5, true},
        {100, 5, 5, 5, 5, 5, false},       {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true},
        {0, 64, INT32_MIN, 0, INT32_MAX, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ksnearsegment(c.qx, c.qy, c.ax, c.ay, c.bx, c.by), c.near) << c.qx << "," << c.qy;
}

// Coverage depends on the shape, not on the way round it is traced.
TEST(Scan, EitherWayRound) {
    std::vector<std::pair<double, double>> star;
    for (int i = 0; i < 14; i++) {
        double a = i * std::numbers::pi / 7 + 0.2, r = i % 2 ? 6.3 : 17.9;
        star.push_back({19.7 + r * std::cos(a), 20.3 + r * std::sin(a)});
    }
    for (bool evenodd : {false, true}) {
        Path forward, backward;
        forward.move(star[0].first, star[0].second);
        backward.move(star.back().first, star.back().second);
        for (size_t i = 1; i < star.size(); i++) {
            forward.line(star[i].first, star[i].second);
            backward.line(star[star.size() - 1 - i].first, star[star.size() - 1 - i].second);
        }
        EXPECT_EQ(fill(forward, CLIP, evenodd).cover, fill(backward, CLIP, evenodd).cover);
    }
}

// Curves are flattened finely only where they can reach the clip: far from
// it a curve is as good as its chord.
TEST(Scan, CurvesAwayFromTheClipStayCoarse) {
    Path p;
    p.move(0, 0).command(PATH_CUBIC).point(-30000, 30000).point(30000, 30000).point(0, 0).end();
    auto points = [&](const KSRectangle& clip) {
        KSPolygonList l;
        EXPECT_TRUE(ksflattenfill(p.commands.data(), p.commands.size(), p.points.data(), p.points.size() / 2, clip, l));
        return l.npoints;
    };
    EXPECT_LE(points({-32000, -100, 100, 100}), 4u);
    EXPECT_GT(points({-20000, 0, 40000, 30000}), 200u);
    EXPECT_GT(points({-50, 21000, 100, 100}), points({-32000, -100, 100, 100}));
}
