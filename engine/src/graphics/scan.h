// Scan conversion of vector paths into antialiased spans.
//
// ksscanfill fills the inside of a path, ksscanstroke paints a line of a
// given width along it with round caps and joins. Both flatten curves into
// closed polygons and hand them to one cell rasteriser, which delivers the
// result row by row to a span filler as runs of pixels with an 8-bit
// coverage. Nothing is delivered outside the clip, whatever the geometry:
// points may lie anywhere in the 32-bit range.
//
// Commands and points are in the format of path.h: command bytes, and x, y
// pairs in 1/256 pixel consumed in command order. Each walk stops at the end
// command or at the end of either array, whichever comes first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rectangles.h"

// Receives the spans of one scan conversion: begin once with the clip's top
// row, then for every row with work an advance to it and its spans from
// left to right, then end once. A scan conversion that fails for lack of
// memory makes no call at all.
struct KSSpanFiller {
    void (*begin)(KSSpanFiller* self, int32_t y);
    // Moves down dy rows (dy >= 0).
    void (*advance)(KSSpanFiller* self, int32_t dy);
    // Pixels x0 <= x < x1 of the current row; 255 covers them fully.
    void (*span)(KSSpanFiller* self, int32_t x0, int32_t x1, uint8_t coverage);
    void (*end)(KSSpanFiller* self);
};

// A point of a polygon, in 1/256 pixel.
struct KSPolygonPoint {
    int64_t x;
    int64_t y;
};

// Closed polygons back to back: each ends on its first point, and an edge
// runs from every point to the next.
struct KSPolygonList {
    uint32_t npolygons = 0;
    uint32_t* counts = nullptr;  // points of each polygon
    KSPolygonPoint* points = nullptr;
    size_t npoints = 0;
    // Room of the two arrays.
    uint32_t countlimit = 0;
    size_t pointlimit = 0;

    KSPolygonList() = default;
    KSPolygonList(const KSPolygonList&) = delete;
    KSPolygonList& operator=(const KSPolygonList&) = delete;
    ~KSPolygonList();
    // Appends a point to the polygon being built; false without memory.
    bool add(int64_t x, int64_t y);
    // Ends the polygon being built at its last n points; false without memory.
    bool close(uint32_t n);
};

void ksscanfill(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                KSSpanFiller& filler, const KSRectangle& clip, bool evenodd);
// width256 is the whole width of the line in 1/256 pixel.
void ksscanstroke(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                  KSSpanFiller& filler, const KSRectangle& clip, uint32_t width256);
// The cell rasteriser under both; the polygons' coordinates are in 1/256 pixel.
void ksscanpolygons(KSSpanFiller& filler, const KSRectangle& clip, const KSPolygonList& polygons, bool evenodd);

// The flattening steps, for the scan converters and their tests.
//
// The closed polygons of a fill: subpaths of fewer than three points are
// dropped, and curves wholly outside the clip are taken as their chords,
// which changes nothing inside it. False without memory.
bool ksflattenfill(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                   const KSRectangle& clip, KSPolygonList& polygons);
// Receives polygons one at a time; false stops the walk.
using KSPolygonSink = bool (*)(void* context, const KSPolygonPoint* points, uint32_t count);
// The outline of a stroke: one capsule of 2n + 3 points for every segment
// of every subpath, n growing with the width so that each step of the round
// ends stays within half a pixel of the circle. Capsules and curves that
// cannot reach the clip are left out. False without memory or when the
// sink says stop.
bool ksstrokeoutline(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints,
                     uint32_t width256, const KSRectangle& clip, KSPolygonSink sink, void* context);
// Whether Q lies within a quarter pixel of the segment from A to B.
bool ksnearsegment(int64_t qx, int64_t qy, int64_t ax, int64_t ay, int64_t bx, int64_t by);

// How many cells the rasteriser holds at most; a conversion needing more draws nothing.
constexpr uint32_t KS_MAXCELLS = 262144;
