// Vector paths: the shapes of antialiased drawing as lines and cubic curves
// in 1/256 pixel, turned into spans by the scan converter (scan.h).
//
// A path is one heap block: its header, the command bytes, then the points.
// It is reference-counted; every builder answers a path holding one
// reference for the caller, who releases it. A null path means no memory,
// and every consumer ignores it.
//
// The builders take 16-bit pixel geometry. With the centre flag c a pixel
// coordinate v becomes (2v + c) x 128: c = 0 puts it on the pixel's top or
// left edge, c = 1 on its centre, which is where a stroke one pixel wide
// has to run to cover whole pixels. Arcs and rounded corners are cubic
// pieces of at most a quarter turn each.
#pragma once

#include <cstdint>

#include "script/rectangles.h"

struct KSSegment;
struct KSSpanFiller;

// Path commands, one byte each, followed in the points by the points each uses.
enum : uint8_t {
    PATH_END = 0,        // no point: every path ends with it
    PATH_MOVE = 1,       // 1 point: starts a subpath
    PATH_LINE = 2,       // 1 point
    PATH_CUBIC = 3,      // 3 points: two controls and the end
    PATH_QUADRATIC = 4,  // 2 points: the control and the end
    PATH_CLOSE = 5,      // no point: back to the start of the subpath
};

class KSPath {
public:
    uint32_t references;
    // Room the block was made with: commands besides the end command, and points.
    uint32_t commandlimit;
    uint32_t pointlimit;
    uint8_t* f_commands;  // behind the header
    int32_t* f_data;      // behind the commands: x, y, x, y ...

    // A block for n commands (and the end command) and m points, one
    // reference, contents undefined; null without memory.
    static KSPath* allocate(uint32_t n, uint32_t m);
    // Drops one reference and frees the block at none; null is ignored.
    static void release(KSPath* path);
    // Adds a reference; null is ignored.
    static void retain(KSPath* path);
    // Readies a builder's cached path for refilling: kept when nobody else
    // holds it, else replaced by a new block of n commands and m points.
    // Either way the handle then holds one reference and the caller one
    // more; the handle is null without memory.
    static void acquire(KSPath*& handle, uint32_t n, uint32_t m);

    // The shared path of nothing but the end command.
    static KSPath* createempty();
    // Cached paths, refilled when the previous one has been released.
    static KSPath* createline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool centre);
    static KSPath* createrectangle(const KSRectangle& r, bool centre);
    // Corners of diameter pixels, at most the rectangle's width or height.
    static KSPath* createroundrectangle(const KSRectangle& r, uint16_t diameter, bool centre);
    // The arc of the ellipse inscribed in r from start through angle
    // degrees, counter-clockwise from three o'clock.
    static KSPath* createarc(const KSRectangle& r, uint16_t start, uint16_t angle, bool centre);
    // The arc and the two radii: a pie.
    static KSPath* createsegment(const KSRectangle& r, uint16_t start, uint16_t angle, bool centre);
    // New paths on every call.
    static KSPath* createpolyline(const KSPoint* points, uint16_t count, bool centre);
    static KSPath* createpolylines(const KSSegment* segments, uint16_t count, bool centre);
    static KSPath* createpolygon(const KSPoint* points, uint16_t count, bool centre);

    // Antialiased spans of the area inside the path (even-odd or non-zero)
    // and of a line width pixels wide along it, within the clip. A null path
    // draws nothing.
    static void fill(KSPath* path, KSSpanFiller& filler, const KSRectangle& clip, bool evenodd);
    static void stroke(KSPath* path, KSSpanFiller& filler, const KSRectangle& clip, uint16_t width);
};

// Appends one cubic piece of the elliptical arc with centre (cx, cy) and
// radii rx, ry, all in half pixels, from start to end degrees (end - start
// at most 90), and advances both pointers; the first piece of an arc also
// starts it with a move.
void ksappendarc(uint8_t*& commands, int32_t*& points, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                 uint32_t start, uint32_t end, bool first);
