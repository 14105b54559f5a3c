// Rectangles and points: making, testing, clipping, combining and scaling
// rectangles, the grid, hit tests of polygons and polylines, the outline of
// a rounded rectangle, and rectangles, points and point lists as text.
//
// Right (x + width) and bottom (y + height) are computed in 32 bits; a
// rectangle with no width or no height is empty.
#pragma once

#include <cstdint>
#include <vector>

#include "kstring.h"

class KSExecContext;

struct KSRectangle {
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    int32_t right() const { return int32_t(x) + width; }
    int32_t bottom() const { return int32_t(y) + height; }
    bool isempty() const { return width == 0 || height == 0; }
    bool operator==(const KSRectangle&) const = default;
};

struct KSPoint {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const KSPoint&) const = default;
};

// The separator point splits a point array into separate polylines (an
// empty line in text). Functions that move points leave it alone.
constexpr int16_t KS_SEPARATOR = -32768;
constexpr KSPoint KSseparatorpoint{KS_SEPARATOR, KS_SEPARATOR};
inline bool ksisseparator(KSPoint p) { return p.x == KS_SEPARATOR; }

// The grid and gridSize properties.
extern uint8_t KSgrid;
extern uint16_t KSgridsize;

// ---- rectangles -------------------------------------------------------------

void kssetrect(KSRectangle& r, int16_t x, int16_t y, uint16_t width, uint16_t height);
bool kspointinrect(KSRectangle r, int32_t x, int32_t y);
// Whether a lies wholly inside b.
bool ksrectinrect(KSRectangle a, KSRectangle b);
// The rectangle spanning both points, both included.
KSRectangle ksmakerect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// inner's size centred in outer.
KSRectangle kscenterrect(KSRectangle outer, KSRectangle inner);
// r moved (not resized) into the bounds.
KSRectangle ksclamprect(KSRectangle r, int32_t bx, int32_t by, int32_t bw, int32_t bh);
// The part of r inside the bounds (no width or height when there is none).
KSRectangle kscliprect(KSRectangle r, int32_t bx, int32_t by, int32_t bw, int32_t bh);
// The intersection; an empty a, else an empty b, comes back unchanged.
KSRectangle ksintersectrect(KSRectangle a, KSRectangle b);
// The smallest rectangle holding both; an empty one gives the other.
KSRectangle ksunionrect(KSRectangle a, KSRectangle b);
// Inset by n on every side (outset for a negative n).
KSRectangle ksreducerect(KSRectangle r, int32_t n);
// Every field times n (n >= 0, kept to 16 bits) or divided by -n (n < 0).
KSRectangle ksscalerect(KSRectangle r, int32_t n);
// A rectangle in a stack's card coordinates moved to the screen: stackx and
// stacky are the stack window's position and scroll the height scrolled away
// to hide its menubar.
KSRectangle kstowindowrect(int32_t stackx, int32_t stacky, int32_t scroll, KSRectangle r);
// Moves a coordinate to the nearest grid line while the grid is on.
void kssnaptogrid(int16_t& coordinate);

// ---- points -----------------------------------------------------------------

void ksoffsetpoints(std::vector<KSPoint>& points, int32_t dx, int32_t dy);
// Even-odd test against the outline through the points in order; the outline
// is not closed for the caller. Separator points break the outline.
bool kspointinpolygon(const std::vector<KSPoint>& points, int32_t x, int32_t y);
// Whether (x, y) lies within about tolerance / 2 of a segment of the polyline.
bool kspointnearlines(const std::vector<KSPoint>& points, int32_t x, int32_t y, int32_t tolerance);
// The outline of a rounded rectangle: 41 points, the last repeating the first.
void ksroundrectpoints(std::vector<KSPoint>& points, KSRectangle r, int32_t radius);

// ---- text -------------------------------------------------------------------

// "left,top,right,bottom": four numbers, nothing more.
bool ksstringtorect(KSString s, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
// "x,y".
bool ksstringtopoint(KSString s, int32_t& x, int32_t& y);
// Points from text, one "x,y" a line. An empty line gives a separator point,
// and so does a line that is no point; either makes the result false.
bool ksparsepoints(std::vector<KSPoint>& points, KSString s);
// One "x,y" line per point, an empty line per separator, joined by line feeds.
void kspointstotext(const std::vector<KSPoint>& points, KSExecContext& ctxt);
