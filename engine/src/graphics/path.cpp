/*
 * Builds vector paths for lines, rectangles, arcs and polygons as a list of command bytes with a
 * matching list of points. Builders work in half pixels and scale to path units as they write.
 * Shapes of bounded size refill a cached block when nobody else holds it; shapes with a caller's
 * point count get a block of their own. Blocks are reference counted: a builder's caller receives
 * one reference and gives it back with release. Builders return null when memory runs out, and the
 * shared empty path for shapes without extent or points.
 */
#include "path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "object/context.h"
#include "script/check.h"

namespace {

// The paths the builders keep for reuse, freed when the program ends.
struct CachedPaths {
    KSPath* empty = nullptr;
    KSPath* line = nullptr;
    KSPath* rectangle = nullptr;
    KSPath* roundrectangle = nullptr;
    KSPath* arc = nullptr;
    KSPath* segment = nullptr;
    ~CachedPaths() {
        // Drops just the cache's own reference, so a path that a caller still holds stays alive.
        for (KSPath* p : {empty, line, rectangle, roundrectangle, arc, segment}) KSPath::release(p);
    }
};
CachedPaths cached;

// The Bezier handle of a quarter turn, as a fraction of the radius over 65536.
constexpr int64_t QUARTER_HANDLE = 36195;

// Half pixels (2v + c) to path units.
constexpr int32_t UNIT = 128;

// Writes commands and points in order, for the capacity checks to compare
// with what was reserved.
struct Writer {
    uint8_t* c;
    int32_t* p;
    explicit Writer(KSPath* path) : c(path->f_commands), p(path->f_data) {}
    // Coordinates arrive in half pixels. Pixel 3 taken at its centre is 2 * 3 + 1 = 7, stored as 7
    // * 128 = 896, so a whole pixel is 256 units.
    void point(int64_t x, int64_t y) {
        *p++ = int32_t(x * UNIT);
        *p++ = int32_t(y * UNIT);
    }
    void move(int64_t x, int64_t y) {
        *c++ = PATH_MOVE;
        point(x, y);
    }
    void line(int64_t x, int64_t y) {
        *c++ = PATH_LINE;
        point(x, y);
    }
    void cubic(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3) {
        *c++ = PATH_CUBIC;
        point(x1, y1);
        point(x2, y2);
        point(x3, y3);
    }
    void close() { *c++ = PATH_CLOSE; }
    // Does not advance the pointer, so within counts the commands without the end.
    void end() { *c = PATH_END; }
    // Whether no more than n commands (besides the end) and m points were written.
    bool within(const KSPath* path, uint32_t n, uint32_t m) const {
        return c <= path->f_commands + n && p <= path->f_data + size_t(m) * 2;
    }
};

// A builder's cached path, ready to be filled; null without memory.
KSPath* reuse(KSPath*& handle, uint32_t n, uint32_t m) {
    KSPath::acquire(handle, n, m);
    return handle;
}

}  // namespace

// ---- blocks ----

KSPath* KSPath::allocate(uint32_t n, uint32_t m) {
    // The command area holds n commands and the end command, rounded up to
    // whole words so that the points behind it stay aligned.
    size_t commandbytes = (size_t(n) & ~size_t(3)) + 4;
    // For 5 commands the area is 4 + 4 = 8 bytes, enough for the 6 with the end. A point takes 8
    // bytes, two int32_t.
    size_t bytes = sizeof(KSPath) + commandbytes + size_t(m) * 8;
    void* block = std::malloc(bytes);
    if (!block) return nullptr;
    // Built in place inside the malloc block, which is why release hands it to std::free instead
    // of using delete.
    auto* path = new (block) KSPath;
    path->references = 1;
    path->commandlimit = n;
    path->pointlimit = m;
    path->f_commands = reinterpret_cast<uint8_t*>(path + 1);
    path->f_data = reinterpret_cast<int32_t*>(path->f_commands + commandbytes);
    return path;
}

void KSPath::release(KSPath* path) {
    if (path && --path->references == 0) std::free(path);
}

void KSPath::retain(KSPath* path) {
    if (path) path->references++;
}

void KSPath::acquire(KSPath*& handle, uint32_t n, uint32_t m) {
    // A count of 1 means just the cache holds the block, so it can be overwritten. Otherwise a
    // caller still uses the old contents: the cache lets go of that block and takes a new one. The
    // sizes matter just for a new block, so each handle must be asked for the same n and m every
    // time.
    if (handle && handle->references < 2) {
        handle->references++;
        return;
    }
    release(handle);
    handle = allocate(n, m);
    // One reference for the cache and one for the caller.
    if (handle) handle->references = 2;
}

// ---- builders ----

KSPath* KSPath::createempty() {
    // Made once and then shared by all callers, so its contents must not be changed.
    if (!cached.empty) {
        cached.empty = allocate(0, 0);
        if (!cached.empty) return nullptr;
        cached.empty->f_commands[0] = PATH_END;
    }
    retain(cached.empty);
    return cached.empty;
}

KSPath* KSPath::createline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool centre) {
    KSPath* path = reuse(cached.line, 2, 2);
    if (!path) return nullptr;
    int64_t c = centre;
    Writer w(path);
    w.move(2 * x1 + c, 2 * y1 + c);
    w.line(2 * x2 + c, 2 * y2 + c);
    w.end();
    KS_CHECK(w.within(path, 2, 2), "__command_ptr <= t_line -> f_commands + 2 && __data_ptr <= t_line -> f_data + 2 * 2");
    return path;
}

KSPath* KSPath::createrectangle(const KSRectangle& r, bool centre) {
    if (r.width == 0 || r.height == 0) return createempty();
    KSPath* path = reuse(cached.rectangle, 5, 4);
    if (!path) return nullptr;
    int64_t c = centre;
    // The outline runs through the outermost pixels' centres, or along the
    // rectangle's outer edges.
    int64_t left = 2 * int64_t(r.x) + c, top = 2 * int64_t(r.y) + c;
    // With x 10 and width 5, the centred outline runs from 21 to 29 half pixels (10.5 to 14.5
    // pixels) and the outer one from 20 to 30.
    int64_t right = 2 * (int64_t(r.x) + r.width - c) + c, bottom = 2 * (int64_t(r.y) + r.height - c) + c;
    Writer w(path);
    w.move(left, top);
    w.line(right, top);
    w.line(right, bottom);
    w.line(left, bottom);
    w.close();
    w.end();
    KS_CHECK(w.within(path, 5, 4),
             "__command_ptr <= t_rectangle -> f_commands + 5 && __data_ptr <= t_rectangle -> f_data + 4 * 2");
    return path;
}

KSPath* KSPath::createroundrectangle(const KSRectangle& r, uint16_t diameter, bool centre) {
    if (r.width == 0 || r.height == 0) return createempty();
    if (diameter == 0) return createrectangle(r, centre);
    int64_t c = centre;
    int64_t w = int64_t(r.width) - c, h = int64_t(r.height) - c;
    // In half pixels a corner's radius is its diameter in pixels.
    int64_t rx = std::min<int64_t>(diameter, w), ry = std::min<int64_t>(diameter, h);
    int64_t kx = rx * QUARTER_HANDLE / 65536, ky = ry * QUARTER_HANDLE / 65536;
    // The division rounds down: a radius of 1 half pixel gives a handle of 0, and one of 2 gives
    // 1. With both handles 0 there is no curve to draw.
    if (kx == 0 && ky == 0) return createrectangle(r, centre);
    KSPath* path = reuse(cached.roundrectangle, 9, 16);
    if (!path) return nullptr;
    // The centres of the corner ellipses.
    int64_t x0 = 2 * int64_t(r.x) + rx + c, y0 = 2 * int64_t(r.y) + ry + c;
    // With x 10, width 21, diameter 8 and centring, w is 20, x0 is 29 and x1 is 53, so the sides
    // lie at 21 and 61. A diameter of w or more makes x0 equal x1, and the straight top and bottom
    // shrink to nothing.
    int64_t x1 = 2 * int64_t(r.x) + 2 * w - rx + c, y1 = 2 * int64_t(r.y) + 2 * h - ry + c;
    // Clockwise on the screen from the right end of the top edge.
    Writer out(path);
    out.move(x1, y0 - ry);
    out.cubic(x1 + kx, y0 - ry, x1 + rx, y0 - ky, x1 + rx, y0);
    out.line(x1 + rx, y1);
    out.cubic(x1 + rx, y1 + ky, x1 + kx, y1 + ry, x1, y1 + ry);
    out.line(x0, y1 + ry);
    out.cubic(x0 - kx, y1 + ry, x0 - rx, y1 + ky, x0 - rx, y1);
    out.line(x0 - rx, y0);
    out.cubic(x0 - rx, y0 - ky, x0 - kx, y0 - ry, x0, y0 - ry);
    // Closing draws the top edge back to the starting point.
    out.close();
    out.end();
    KS_CHECK(out.within(path, 9, 16),
             "__command_ptr <= t_round_rectangle -> f_commands + 9 && __data_ptr <= t_round_rectangle -> f_data + 16 * 2");
    return path;
}

// Appends one cubic for the angles start to end, in degrees, counter-clockwise on the screen from
// the right. With first set it begins with a move; otherwise the piece goes on from the previous
// end point.
void ksappendarc(uint8_t*& commands, int32_t*& points, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                 uint32_t start, uint32_t end, bool first) {
    constexpr double PI = 3.14159265358979323846;
    uint32_t sweep = end - start;
    double hx, hy;
    if (sweep == 90) {
        hx = double(int64_t(rx) * QUARTER_HANDLE / 65536);
        hy = double(int64_t(ry) * QUARTER_HANDLE / 65536);
    } else {
        // The handle is 4/3 of the tangent of a quarter of the sweep, times the radius. For 45
        // degrees and a radius of 100 that is 26.5, cut to 26.
        double k = 4 * std::tan(sweep * PI / 720);
        hx = std::trunc(rx * k / 3);
        hy = std::trunc(ry * k / 3);
    }
    double a0 = start * PI / 180, a1 = end * PI / 180;
    double p0x = cx + std::cos(a0) * rx, p0y = cy - std::sin(a0) * ry;
    double p1x = cx + std::cos(a1) * rx, p1y = cy - std::sin(a1) * ry;
    auto put = [&points](double x, double y) {
        *points++ = int32_t(std::trunc(x)) * UNIT;
        *points++ = int32_t(std::trunc(y)) * UNIT;
    };
    if (first) {
        *commands++ = PATH_MOVE;
        put(p0x, p0y);
    }
    *commands++ = PATH_CUBIC;
    // The handles lie along the tangents at both ends. At angle 0 the first one sits straight
    // above the start point, since y grows downwards.
    put(p0x - std::sin(a0) * hx, p0y - std::cos(a0) * hy);
    put(p1x + std::sin(a1) * hx, p1y + std::cos(a1) * hy);
    put(p1x, p1y);
}

namespace {

// The pieces of an arc or segment path, a quarter turn or less each, and
// the centre in half pixels.
void appendsweep(uint8_t*& commands, int32_t*& points, const KSRectangle& r, uint16_t start, uint16_t angle,
                 bool centre, int32_t& cx, int32_t& cy) {
    int32_t c = centre;
    // In half pixels the middle is 2 * x + width: x 10 and width 5 give 25, with or without
    // centring. Centring shortens the radius from 5 to 4 instead, which puts the ends at 21 and
    // 29.
    cx = 2 * int32_t(r.x) + r.width;
    cy = 2 * int32_t(r.y) + r.height;
    int32_t rx = int32_t(r.width) - c, ry = int32_t(r.height) - c;
    uint32_t remaining = std::min<uint32_t>(angle, 360);
    uint32_t s = start % 360;
    bool first = true;
    while (remaining > 0) {
        // Cuts at the quarter marks: start 30 and angle 200 give pieces of 60, 90 and 50 degrees.
        uint32_t piece = std::min(90 - s % 90, remaining);
        ksappendarc(commands, points, cx, cy, rx, ry, s, s + piece, first);
        first = false;
        s += piece;
        remaining -= piece;
    }
}

}  // namespace

KSPath* KSPath::createarc(const KSRectangle& r, uint16_t start, uint16_t angle, bool centre) {
    if (r.width == 0 || r.height == 0 || angle == 0) return createempty();
    // A full turn from 30 degrees needs five pieces, 60, 90, 90, 90 and 30. With the move that
    // makes 6 commands and 1 + 5 * 3 = 16 points, the most an arc can take.
    KSPath* path = reuse(cached.arc, 6, 16);
    if (!path) return nullptr;
    uint8_t* c = path->f_commands;
    int32_t* p = path->f_data;
    int32_t cx, cy;
    appendsweep(c, p, r, start, angle, centre, cx, cy);
    *c = PATH_END;
    KS_CHECK(c <= path->f_commands + 6 && p <= path->f_data + 16 * 2,
             "__command_ptr <= t_arc -> f_commands + 6 && __data_ptr <= t_arc -> f_data + 16 * 2");
    return path;
}

KSPath* KSPath::createsegment(const KSRectangle& r, uint16_t start, uint16_t angle, bool centre) {
    if (r.width == 0 || r.height == 0 || angle == 0) return createempty();
    // The arc's 6 commands and 16 points, plus the line to the centre and the close.
    KSPath* path = reuse(cached.segment, 8, 17);
    if (!path) return nullptr;
    uint8_t* c = path->f_commands;
    int32_t* p = path->f_data;
    int32_t cx, cy;
    appendsweep(c, p, r, start, angle, centre, cx, cy);
    *c++ = PATH_LINE;
    *p++ = cx * UNIT;
    *p++ = cy * UNIT;
    *c++ = PATH_CLOSE;
    *c = PATH_END;
    KS_CHECK(c <= path->f_commands + 8 && p <= path->f_data + 17 * 2,
             "__command_ptr <= t_segment -> f_commands + 8 && __data_ptr <= t_segment -> f_data + 17 * 2");
    return path;
}

KSPath* KSPath::createpolyline(const KSPoint* points, uint16_t count, bool centre) {
    if (count == 0) return createempty();
    KSPath* path = allocate(count, count);
    if (!path) return nullptr;
    int64_t c = centre;
    Writer w(path);
    w.move(2 * points[0].x + c, 2 * points[0].y + c);
    for (uint16_t i = 1; i < count; i++) w.line(2 * points[i].x + c, 2 * points[i].y + c);
    w.end();
    KS_CHECK(w.within(path, count, count),
             "__command_ptr <= t_path -> f_commands + t_count && __data_ptr <= t_path -> f_data + t_count * 2");
    return path;
}

KSPath* KSPath::createpolylines(const KSSegment* segments, uint16_t count, bool centre) {
    if (count == 0) return createempty();
    // Each segment has its own move and line, so neighbours are not joined. The count is widened
    // first because twice a uint16_t may not fit in 16 bits.
    uint32_t n = 2 * uint32_t(count);
    KSPath* path = allocate(n, n);
    if (!path) return nullptr;
    int64_t c = centre;
    Writer w(path);
    for (uint16_t i = 0; i < count; i++) {
        w.move(2 * segments[i].x1 + c, 2 * segments[i].y1 + c);
        w.line(2 * segments[i].x2 + c, 2 * segments[i].y2 + c);
    }
    w.end();
    KS_CHECK(w.within(path, n, n),
             "__command_ptr <= t_path -> f_commands + t_count * 2 && __data_ptr <= t_path -> f_data + t_count * 4");
    return path;
}

KSPath* KSPath::createpolygon(const KSPoint* points, uint16_t count, bool centre) {
    if (count == 0) return createempty();
    // The extra command is the close, which adds no point; the caller need not repeat the first
    // one.
    KSPath* path = allocate(uint32_t(count) + 1, count);
    if (!path) return nullptr;
    int64_t c = centre;
    Writer w(path);
    w.move(2 * points[0].x + c, 2 * points[0].y + c);
    for (uint16_t i = 1; i < count; i++) w.line(2 * points[i].x + c, 2 * points[i].y + c);
    w.close();
    w.end();
    KS_CHECK(w.within(path, uint32_t(count) + 1, count),
             "__command_ptr <= t_path -> f_commands + t_count + 1 && __data_ptr <= t_path -> f_data + t_count * 2");
    return path;
}
