/*
 * Does the engine's geometry on rectangles and points whose fields are only 16 bits wide. Sums and
 * products are formed in wider integers and then narrowed by makerect, tox or topointx, which stop
 * at the field limits. Point lists carry separator entries, so moving, hit testing and writing
 * text all check for them before using a coordinate. Parsing works on a by-value KSString that the
 * number scanner advances, leaving the caller's string where it was. The only shared state is the
 * pair of grid settings, which kssnaptogrid reads on each call.
 */
#include "rectangles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "execcontext.h"
#include "numbers.h"

// Zero in either this or KSgridsize turns snapping off.
uint8_t KSgrid = 1;
uint16_t KSgridsize = 4;

namespace {

// Results are kept inside the 16-bit fields instead of wrapping around.
int16_t tox(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
uint16_t tosize(int64_t v) { return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v); }
// A moved or parsed point never turns into the separator by accident.
int16_t topointx(int64_t v) { return int16_t(v < -32767 ? -32767 : v > 32767 ? 32767 : v); }

// Each field is limited on its own, so a rectangle pushed out of range keeps its size but not its
// place: x 40000 with width 10 becomes x 32767, width 10. A negative width or height becomes 0,
// which makes the rectangle empty.
KSRectangle makerect(int64_t x, int64_t y, int64_t w, int64_t h) {
    KSRectangle r;
    r.x = tox(x);
    r.y = tox(y);
    r.width = tosize(w);
    r.height = tosize(h);
    return r;
}

}  // namespace

// ---- rectangles -------------------------------------------------------------

void kssetrect(KSRectangle& r, int16_t x, int16_t y, uint16_t width, uint16_t height) {
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
}

// The right and bottom edges are exclusive: x 0 with width 10 covers 0 to 9. An empty rectangle
// therefore contains no point.
bool kspointinrect(KSRectangle r, int32_t x, int32_t y) {
    return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
}

bool ksrectinrect(KSRectangle a, KSRectangle b) {
    return a.x >= b.x && a.right() <= b.right() && a.y >= b.y && a.bottom() <= b.bottom();
}

// The corners may come in any order. The + 1 counts both end pixels, so 3 and 7 give width 5, and
// widening before the subtraction keeps far apart corners from overflowing.
KSRectangle ksmakerect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return makerect(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, std::llabs(int64_t(x2) - x1) + 1,
                    std::llabs(int64_t(y2) - y1) + 1);
}

KSRectangle kscenterrect(KSRectangle outer, KSRectangle inner) {
    // Halved toward minus infinity: an inner rectangle that is one pixel
    // larger starts one pixel before the outer one.
    int32_t dx = int32_t(outer.width) - inner.width;
    int32_t dy = int32_t(outer.height) - inner.height;
    return makerect(outer.x + (dx >> 1), outer.y + (dy >> 1), inner.width, inner.height);
}

KSRectangle ksclamprect(KSRectangle r, int32_t bx, int32_t by, int32_t bw, int32_t bh) {
    int64_t x = r.x, y = r.y;
    // The far edge is handled before the near one, so a rectangle too large for the bounds ends up
    // aligned with their left and top. Width 10 in bounds 0 to 6 first moves to -4, then back to
    // 0.
    if (x + r.width > int64_t(bx) + bw) x = int64_t(bx) + bw - r.width;
    if (x < bx) x = bx;
    if (y + r.height > int64_t(by) + bh) y = int64_t(by) + bh - r.height;
    if (y < by) y = by;
    return makerect(x, y, r.width, r.height);
}

namespace {

// One axis of kscliprect.
void clipaxis(int64_t& pos, int64_t& size, int64_t lo, int64_t extent) {
    // Both edges are taken before pos and size change, since the second test needs the original
    // ones. With pos -5, size 20 and bounds 0 to 10, the left cut gives pos 0, size 15, and the
    // right cut then gives size 10.
    int64_t left = pos, right = pos + size, hi = lo + extent;
    if (left < lo) {
        size = right <= lo ? 0 : size - (lo - left);
        pos = lo;
    }
    if (right > hi) size = left > hi ? 0 : hi - pos;
    // Reached with a negative size when the extent itself is negative.
    if (size < 0) size = 0;
}

}  // namespace

KSRectangle kscliprect(KSRectangle r, int32_t bx, int32_t by, int32_t bw, int32_t bh) {
    int64_t x = r.x, y = r.y, w = r.width, h = r.height;
    clipaxis(x, w, bx, bw);
    clipaxis(y, h, by, bh);
    return makerect(x, y, w, h);
}

KSRectangle ksintersectrect(KSRectangle a, KSRectangle b) {
    if (a.isempty()) return a;
    if (b.isempty()) return b;
    int32_t x = a.x > b.x ? a.x : b.x;
    int32_t y = a.y > b.y ? a.y : b.y;
    int32_t right = a.right() < b.right() ? a.right() : b.right();
    int32_t bottom = a.bottom() < b.bottom() ? a.bottom() : b.bottom();
    // Rectangles that don't meet give a zero size on the axis where they are apart; the other axis
    // may keep its overlap, so test the result with isempty.
    return makerect(x, y, right > x ? right - x : 0, bottom > y ? bottom - y : 0);
}

KSRectangle ksunionrect(KSRectangle a, KSRectangle b) {
    if (a.isempty()) return b;
    if (b.isempty()) return a;
    int32_t x = a.x < b.x ? a.x : b.x;
    int32_t y = a.y < b.y ? a.y : b.y;
    int32_t right = a.right() > b.right() ? a.right() : b.right();
    int32_t bottom = a.bottom() > b.bottom() ? a.bottom() : b.bottom();
    return makerect(x, y, right - x, bottom - y);
}

KSRectangle ksreducerect(KSRectangle r, int32_t n) {
    // For a negative n this is negative too, so the subtraction below enlarges the size. An inset
    // of 3 turns width 10 into 4; an inset of 6 gives width 0, though x still moves by 6.
    int64_t twice = int64_t(n) * 2;
    return makerect(int64_t(r.x) + n, int64_t(r.y) + n, twice > r.width ? 0 : r.width - twice,
                    twice > r.height ? 0 : r.height - twice);
}

KSRectangle ksscalerect(KSRectangle r, int32_t n) {
    if (n >= 0)
        return makerect(int64_t(r.x) * n, int64_t(r.y) * n, int64_t(r.width) * n, int64_t(r.height) * n);
    // Widened before negating, because the lowest 32-bit value has no positive counterpart. The
    // divisions drop the fraction toward zero: with n -2, x -5 becomes -2 and width 5 becomes 2.
    int64_t d = -int64_t(n);
    return makerect(r.x / d, r.y / d, r.width / d, r.height / d);
}

KSRectangle kstowindowrect(int32_t stackx, int32_t stacky, int32_t scroll, KSRectangle r) {
    return makerect(int64_t(r.x) + stackx, int64_t(r.y) + stacky - scroll, r.width, r.height);
}

void kssnaptogrid(int16_t& coordinate) {
    if (!KSgrid || KSgridsize == 0) return;
    int32_t size = KSgridsize;
    // With size 4, 5 gives (5 + 2) / 4 = 1 and snaps to 4, while 6 gives 2 and snaps to 8.
    coordinate = tox(int64_t(size) * ((coordinate + size / 2) / size));
}

// ---- points -----------------------------------------------------------------

void ksoffsetpoints(std::vector<KSPoint>& points, int32_t dx, int32_t dy) {
    for (KSPoint& p : points) {
        if (ksisseparator(p)) continue;
        // Only x marks a separator, so x stops at -32767 while y may use the full range.
        p.x = topointx(int64_t(p.x) + dx);
        p.y = tox(int64_t(p.y) + dy);
    }
}

bool kspointinpolygon(const std::vector<KSPoint>& points, int32_t x, int32_t y) {
    // Works on wide copies relative to the tested point: moving the caller's
    // 16-bit points could overflow them, and they stay untouched.
    if (points.size() < 2) return false;
    uint32_t crossings = 0;
    for (size_t i = 1; i < points.size(); i++) {
        KSPoint a = points[i - 1], b = points[i];
        if (ksisseparator(a) || ksisseparator(b)) continue;
        int64_t px = int64_t(a.x) - x, py = int64_t(a.y) - y;
        int64_t cx = int64_t(b.x) - x, cy = int64_t(b.y) - y;
        // Only an edge with ends on opposite sides of the tested row can count. A row through a
        // vertex puts it on the >= 0 side, so two edges passing through it count once, and
        // horizontal edges drop out, which also keeps cy - py from being zero below.
        if ((py < 0) == (cy < 0)) continue;
        if (px <= 0 && cx < 0) continue;
        // Counts edges crossing the row at least one pixel to the right. For (3, 5) and the edge
        // (0, 0) to (10, 10), the offset is -3 + 5 = 2, so it counts.
        if ((px >= 1 && cx > 0) || px - py * (cx - px) / (cy - py) >= 1) crossings++;
    }
    return crossings & 1;
}

bool kspointnearlines(const std::vector<KSPoint>& points, int32_t x, int32_t y, int32_t tolerance) {
    if (points.size() < 2) return false;
    int64_t half = tolerance / 2;
    // Compared with a squared distance, so no root is needed. The 16 lets even tolerance 0 hit at
    // under 4 pixels; tolerance 10 gives 25 + 16 = 41, so 6 pixels away hits and 7 misses.
    int64_t threshold = half * half + 16;
    for (size_t i = 1; i < points.size(); i++) {
        KSPoint a = points[i - 1], b = points[i];
        if (ksisseparator(a) || ksisseparator(b)) continue;
        int64_t x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y, nx, ny;
        // Vertical and horizontal segments are split off because the slope formula below would
        // divide by zero for them.
        if (x1 == x2) {
            nx = x1;
            ny = std::clamp<int64_t>(y, y1 < y2 ? y1 : y2, y1 < y2 ? y2 : y1);
        } else if (y1 == y2) {
            nx = std::clamp<int64_t>(x, x1 < x2 ? x1 : x2, x1 < x2 ? x2 : x1);
            ny = y1;
        } else {
            double m = double(y2 - y1) / double(x2 - x1);
            double c = double(y1) - double(x1) * m;
            // The x where the perpendicular through the point meets the line. For (0, 4) and the
            // segment (0, 0) to (10, 10), m is 1 and c is 0, giving 4 / 2 = 2.
            double fx = std::trunc((double(y) + double(x) / m - c) / (m + 1.0 / m));
            double fy = c + m * fx;
            // The comparisons flip with the segment's direction. A foot past either end is
            // replaced by that end point, so the distance is to the segment and not to the endless
            // line.
            bool beyond = x2 > x1 ? fx > double(x2) : fx < double(x2);
            bool within = x2 > x1 ? fx >= double(x1) : fx <= double(x1);
            if (beyond) {
                nx = x2;
                ny = y2;
            } else if (within) {
                nx = int64_t(fx);
                ny = int64_t(std::trunc(fy));
            } else {
                nx = x1;
                ny = y1;
            }
        }
        int64_t dx = x - nx, dy = y - ny;
        if (dx * dx + dy * dy < threshold) return true;
    }
    return false;
}

void ksroundrectpoints(std::vector<KSPoint>& points, KSRectangle r, int32_t radius) {
    points.resize(41);
    if (radius < 0) radius = 0;
    int64_t right = r.right() - 1, bottom = r.bottom() - 1;
    // Half the size caps each radius, so opposite corners can't overlap: width 11 allows at most
    // 5.
    int64_t rx = (int64_t(r.width) - 1) / 2, ry = (int64_t(r.height) - 1) / 2;
    if (rx > radius) rx = radius;
    if (ry > radius) ry = radius;
    auto at = [&](int64_t px, int64_t py) { return KSPoint{tox(px), tox(py)}; };
    for (int k = 0; k < 10; k++) {
        int64_t s = KSqcircle[k][0], c = KSqcircle[k][1];
        int64_t sx = s * rx / 32767, cy = c * ry / 32767;
        // One table row gives four mirrored points, filling top right, bottom right, bottom left
        // and top left in turn. The reversed indexes make neighbouring corners meet on the same
        // row: points 9 and 10 share an x, 19 and 20 share a y, which forms the straight sides.
        points[k] = at(right - rx + sx, r.y + cy);
        points[19 - k] = at(right - rx + sx, bottom - cy);
        points[20 + k] = at(r.x + rx - sx, bottom - cy);
        points[39 - k] = at(r.x + rx - sx, r.y + cy);
    }
    points[40] = points[0];
}

// ---- text -------------------------------------------------------------------

namespace {

// Reads one number of a comma-separated list; more must follow unless last.
bool scanfield(KSString& s, int32_t& out, bool last) {
    bool found;
    out = ksscannumber(s, ',', found, true, false);
    return found && (last ? s.length == 0 : s.length != 0);
}

}  // namespace

bool ksstringtorect(KSString s, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
    // Stops at the first bad field, so on failure some of the outputs have already been
    // overwritten.
    return scanfield(s, left, false) && scanfield(s, top, false) && scanfield(s, right, false) &&
           scanfield(s, bottom, true);
}

bool ksstringtopoint(KSString s, int32_t& x, int32_t& y) {
    return scanfield(s, x, false) && scanfield(s, y, true);
}

bool ksparsepoints(std::vector<KSPoint>& points, KSString s) {
    points.clear();
    bool result = true;
    KSString rest = s;
    while (rest.length > 0) {
        const char* before = rest.ptr;
        bool fx, fy;
        int32_t x = ksscannumber(rest, ',', fx, true, false);
        int32_t y = ksscannumber(rest, ',', fy, true, false);
        // Skips whatever separates two points, line feeds included, up to the next digit or sign.
        while (rest.length && !((rest.ptr[0] >= '0' && rest.ptr[0] <= '9') || rest.ptr[0] == '-' ||
                                rest.ptr[0] == '+')) {
            rest.ptr++;
            rest.length--;
        }
        if (rest.ptr == before) {  // text that reads as no number at all: drop a character
            rest.ptr++;
            rest.length--;
        }
        if (fx && fy) {
            points.push_back(KSPoint{topointx(x), tox(y)});
        } else {
            points.push_back(KSseparatorpoint);
            result = false;
        }
        // Two line feeds just before the next point mean an empty line. A longer run still adds a
        // single separator, since the loop above has skipped it whole.
        if (rest.ptr - s.ptr > 2 && rest.ptr[-1] == '\n' && rest.ptr[-2] == '\n') {
            points.push_back(KSseparatorpoint);
            result = false;
        }
    }
    return result;
}

void kspointstotext(const std::vector<KSPoint>& points, KSExecContext& ctxt) {
    std::string out;
    out.reserve(points.size() * 10);
    for (size_t i = 0; i < points.size(); i++) {
        // Added before the separator check, so a separator leaves an empty line that ksparsepoints
        // reads back as one.
        if (i) out.push_back('\n');
        if (ksisseparator(points[i])) continue;
        char b[8];  // a 16-bit coordinate takes at most 6
        out.append(b, size_t(std::to_chars(b, b + sizeof b, points[i].x).ptr - b));
        out.push_back(',');
        out.append(b, size_t(std::to_chars(b, b + sizeof b, points[i].y).ptr - b));
    }
    ctxt.copysvalue(KSString(out));
}
