/*
 * Turns lines, rectangles, rounded rectangles, arcs and polygons into horizontal runs of pixels,
 * then paints those runs into a 32-bit buffer. The shape functions work row by row and hand
 * half-open spans, right edge excluded, to KSRasterSpans::add, which cuts them to the clip and
 * notes when they arrive out of order. normalize sorts such a list and joins what overlaps, which
 * matters when a row operation would otherwise work on a pixel twice. ksrasterpaint shifts the
 * spans by the buffer's origin and gets patterned colours from ksrastersource in chunks.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace {

// Plain division rounds towards zero, which would shift shapes at negative coordinates. Here -7 by
// 2 gives -((7 + 1) / 2) = -4, not -3.
int64_t floordiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t ceildiv(int64_t a, int64_t b) { return -floordiv(-a, b); }
// The result is always 0 to b - 1, so tiles repeat evenly across zero: -1 by 8 gives 7.
int64_t posmod(int64_t a, int64_t b) {  // b > 0
    int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// ---- ovals ----

// How far row k (0 at the top, below h) of an oval w x h pixels stands in
// from each side, the oval sampled at pixel centres. A row that keeps no
// pixel stands in by half the width or more.
int64_t ovalinset(int64_t w, int64_t h, int64_t k) {
    // For a 4 x 4 oval, row 0 has dy = -0.75 and half a chord of about 1.32, so the inset is
    // floor(0.68 + 0.5) = 1. Row 1 gets 0.
    double rx = double(w) / 2;
    double ry = double(h) / 2;
    double dy = (double(k) + 0.5 - ry) / ry;
    double q = std::max(0.0, 1 - dy * dy);
    return int64_t(std::floor(rx - rx * std::sqrt(q) + 0.5));
}

// The span of row y in the rounded rectangle r with an ow x oh corner oval
// (already no larger than r); false when the row has none.
bool roundrectrow(const KSRasterRect& r, int64_t ow, int64_t oh, int64_t y, int64_t& left, int64_t& right) {
    if (y < r.top || y >= r.bottom) return false;
    int64_t inset = 0;
    if (ow > 0 && oh > 0) {
        // Only rows within half an oval of the top or bottom are inset. With 10 rows and an oval 4
        // high, rows 0 and 1 take oval rows 0 and 1, rows 8 and 9 take oval rows 2 and 3, and the
        // rows between run the full width.
        if (2 * (y - r.top) < oh) inset = ovalinset(ow, oh, y - r.top);
        else if (2 * (int64_t(r.bottom) - 1 - y) < oh) inset = ovalinset(ow, oh, oh - (int64_t(r.bottom) - y));
    }
    left = r.left + inset;
    right = r.right - inset;
    return left < right;
}

// Row y of a framed rounded rectangle: the outer shape minus the inner one,
// one or two spans. Sends each to emit.
template <class Emit>
void framerow(const KSRasterRect& outer, int64_t ow, int64_t oh, const KSRasterRect& inner, int64_t iw, int64_t ih,
              int64_t y, Emit emit) {
    int64_t a0, a1, b0, b1;
    if (!roundrectrow(outer, ow, oh, y, a0, a1)) return;
    if (inner.isempty() || !roundrectrow(inner, iw, ih, y, b0, b1)) {
        emit(a0, a1);
        return;
    }
    // Keeps the hole inside the outer span, so neither side piece can come out reversed or reach
    // beyond the outer shape.
    b0 = std::clamp(b0, a0, a1);
    b1 = std::clamp(b1, b0, a1);
    if (a0 < b0) emit(a0, b0);
    if (b1 < a1) emit(b1, a1);
}

// The inner shape of a frame: the rectangle inset by the pen, its oval
// smaller by the pen on both sides.
KSRasterRect insetrect(const KSRasterRect& r, int64_t penwidth, int64_t penheight) {
    KSRasterRect i;
    int64_t l = r.left + penwidth, t = r.top + penheight, rr = r.right - penwidth, b = r.bottom - penheight;
    // Pens that meet leave no inside: 10 wide with a pen of 5 gives l = rr = 5. The callers count
    // on the default rectangle being empty and then fill the frame solid.
    if (rr <= l || b <= t) return i;
    i.left = int32_t(l);
    i.top = int32_t(t);
    i.right = int32_t(rr);
    i.bottom = int32_t(b);
    return i;
}

// ---- wedges ----

// Which pixels of a rectangle lie in a wedge from its centre.
class Wedge {
public:
    // The rectangle must not be empty, as contains divides by its width and height. A negative
    // angle is turned into the same wedge swept forwards: start 90 with angle -30 becomes 60 with
    // an extent of 30.
    Wedge(const KSRasterRect& r, int64_t start, int64_t angle) {
        whole = angle >= 360 || angle <= -360;
        if (angle < 0) {
            start += angle;
            angle = -angle;
        }
        from = double(posmod(start, 360));
        extent = double(angle);
        cx = (double(r.left) + double(r.right)) / 2;
        cy = (double(r.top) + double(r.bottom)) / 2;
        w = double(r.right) - double(r.left);
        h = double(r.bottom) - double(r.top);
    }
    bool contains(int64_t x, int64_t y) const {
        if (whole) return true;
        // Against the rectangle, not true angles: 45 degrees is a corner.
        double nx = (double(x) + 0.5 - cx) / w;
        double ny = (double(y) + 0.5 - cy) / h;
        // With y running down, this puts 0 degrees straight up and counts clockwise; a point
        // straight to the right gives 90.
        double a = std::atan2(nx, -ny) * (180.0 / 3.14159265358979323846);
        // a is at least -180 and from at most 359, so adding 720 keeps the value positive and fmod
        // yields 0 up to 360. The starting edge is inside the wedge, the ending edge outside.
        double off = std::fmod(a - from + 720.0, 360.0);
        return off < extent;
    }
    // The runs of [left, right) in the wedge.
    template <class Emit> void cut(int64_t y, int64_t left, int64_t right, Emit emit) const {
        if (whole) {
            emit(left, right);
            return;
        }
        int64_t run = -1;
        for (int64_t x = left; x < right; x++) {
            bool in = contains(x, y);
            if (in && run < 0) run = x;
            if (!in && run >= 0) {
                emit(run, x);
                run = -1;
            }
        }
        if (run >= 0) emit(run, right);
    }

private:
    bool whole;
    double from, extent, cx, cy, w, h;
};

// ---- lines ----

// The leftmost and rightmost pixel of the line from (0, 0) to (dx, dy)
// (dy >= 0) on its row k, 0 to dy: the points sit where the line crosses
// each row (steep lines) or each column (flat ones), rounded half up.
void lineextent(int64_t dx, int64_t dy, int64_t k, int64_t& lo, int64_t& hi) {
    int64_t adx = dx < 0 ? -dx : dx;
    int64_t sign = dx < 0 ? -1 : 1;
    if (dy == 0) {
        lo = std::min<int64_t>(0, dx);
        hi = std::max<int64_t>(0, dx);
        return;
    }
    if (adx <= dy) {
        // The sign is applied after rounding, so a line leaning left mirrors one leaning right.
        // For dx 3, dy 4 and row 2 the crossing at 1.5 gives floor((12 + 4) / 8) = 2, and dx -3
        // gives -2.
        lo = hi = sign * floordiv(2 * adx * k + dy, 2 * dy);
        return;
    }
    // Column t lands on row floor((2 dy t + adx) / (2 adx)); row k starts at
    // the first column whose row reaches k.
    auto first = [&](int64_t row) { return row <= 0 ? 0 : ceildiv((2 * row - 1) * adx, 2 * dy); };
    // For dx 5 and dy 2, row 1 starts at column ceil(5 / 4) = 2 and row 2 at ceil(15 / 4) = 4. So
    // the rows hold columns 0 to 1, 2 to 3 and 4 to 5.
    int64_t a = first(k);
    int64_t b = k >= dy ? adx : first(k + 1) - 1;
    a = std::clamp<int64_t>(a, 0, adx);
    b = std::clamp<int64_t>(b, a, adx);
    lo = std::min(sign * a, sign * b);
    hi = std::max(sign * a, sign * b);
}

}  // namespace

KSRasterRect ksrasterintersect(const KSRasterRect& a, const KSRasterRect& b) {
    KSRasterRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
    if (r.isempty()) return {};
    return r;
}

// ---- spans ----

void KSRasterSpans::add(int64_t y, int64_t left, int64_t right) {
    // Callers pass 64-bit values that may lie far outside; only after the clip do they fit the
    // 32-bit fields of a span.
    if (y < clip.top || y >= clip.bottom) return;
    if (left < clip.left) left = clip.left;
    if (right > clip.right) right = clip.right;
    if (left >= right) return;
    if (!spans.empty()) {
        const KSRasterSpan& last = spans.back();
        // A span that merely touches the last one also clears the flag, so that normalize joins
        // them: 0 to 5 and 5 to 8 become 0 to 8. An ordered list therefore has a gap between spans
        // on the same row.
        if (y < last.y || (y == last.y && left <= last.right)) ordered = false;
    }
    spans.push_back({int32_t(y), int32_t(left), int32_t(right)});
}

void KSRasterSpans::addrect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (left >= right) return;
    for (int64_t y = firstrow(top), end = endrow(bottom); y < end; y++) add(y, left, right);
}

void KSRasterSpans::normalize() {
    if (ordered) return;
    std::sort(spans.begin(), spans.end(), [](const KSRasterSpan& a, const KSRasterSpan& b) {
        return a.y != b.y ? a.y < b.y : a.left < b.left;
    });
    // Finished spans are packed at the front of the same vector. out never passes i, so no span is
    // overwritten before it is read.
    size_t out = 0;
    for (size_t i = 0; i < spans.size(); i++) {
        if (out > 0 && spans[out - 1].y == spans[i].y && spans[i].left <= spans[out - 1].right)
            spans[out - 1].right = std::max(spans[out - 1].right, spans[i].right);
        else
            spans[out++] = spans[i];
    }
    spans.resize(out);
    ordered = true;
}

// ---- shapes ----

void ksrasterline(KSRasterSpans& spans, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t penwidth,
                  int32_t penheight) {
    if (penwidth <= 0 || penheight <= 0) return;
    // lineextent needs dy >= 0, so the line is always walked downwards.
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    // Row r holds the pen squares of the points on rows r - penheight + 1 to
    // r; as x runs one way along the line, the extremes are at the two ends.
    for (int64_t r = spans.firstrow(y0), end = spans.endrow(int64_t(y1) + penheight); r < end; r++) {
        // The pen hangs down and to the right of each point. With y0 = 0 and a pen 3 high, row 4
        // is covered by the points on rows 2 to 4, as far as the line has them.
        int64_t klo = std::max<int64_t>(0, r - penheight + 1 - y0);
        int64_t khi = std::min<int64_t>(dy, r - y0);
        if (klo > khi) continue;
        int64_t lo1, hi1, lo2, hi2;
        lineextent(dx, dy, klo, lo1, hi1);
        lineextent(dx, dy, khi, lo2, hi2);
        spans.add(r, x0 + std::min(lo1, lo2), x0 + std::max(hi1, hi2) + penwidth);
    }
}

void ksrasterpaintrect(KSRasterSpans& spans, const KSRasterRect& r) {
    if (r.isempty()) return;
    spans.addrect(r.left, r.top, r.right, r.bottom);
}

void ksrasterframerect(KSRasterSpans& spans, const KSRasterRect& r, int32_t penwidth, int32_t penheight) {
    if (r.isempty() || penwidth <= 0 || penheight <= 0) return;
    KSRasterRect inner = insetrect(r, penwidth, penheight);
    for (int64_t y = spans.firstrow(r.top), end = spans.endrow(r.bottom); y < end; y++) {
        // Rows above and below the hole are solid. A 10 x 10 rectangle with a pen 2 wide and 1
        // high has full rows 0 and 9, and the others get 0 to 2 and 8 to 10.
        if (inner.isempty() || y < inner.top || y >= inner.bottom) {
            spans.add(y, r.left, r.right);
        } else {
            spans.add(y, r.left, inner.left);
            spans.add(y, inner.right, r.right);
        }
    }
}

void ksrasterpaintroundrect(KSRasterSpans& spans, const KSRasterRect& r, int32_t ovalwidth, int32_t ovalheight) {
    if (r.isempty()) return;
    // An oval larger than the rectangle would make opposite corners overlap, and a negative one is
    // taken as 0, which means square corners.
    int64_t ow = std::clamp<int64_t>(ovalwidth, 0, int64_t(r.right) - r.left);
    int64_t oh = std::clamp<int64_t>(ovalheight, 0, int64_t(r.bottom) - r.top);
    for (int64_t y = spans.firstrow(r.top), end = spans.endrow(r.bottom); y < end; y++) {
        int64_t left, right;
        if (roundrectrow(r, ow, oh, y, left, right)) spans.add(y, left, right);
    }
}

void ksrasterframeroundrect(KSRasterSpans& spans, const KSRasterRect& r, int32_t ovalwidth, int32_t ovalheight,
                            int32_t penwidth, int32_t penheight) {
    if (r.isempty() || penwidth <= 0 || penheight <= 0) return;
    int64_t ow = std::clamp<int64_t>(ovalwidth, 0, int64_t(r.right) - r.left);
    int64_t oh = std::clamp<int64_t>(ovalheight, 0, int64_t(r.bottom) - r.top);
    KSRasterRect inner = insetrect(r, penwidth, penheight);
    // The inner corner loses a pen's width on each side: an oval 16 wide with a pen of 3 leaves
    // 10. At 0 the hole has square corners.
    int64_t iw = std::max<int64_t>(0, ow - 2 * int64_t(penwidth));
    int64_t ih = std::max<int64_t>(0, oh - 2 * int64_t(penheight));
    for (int64_t y = spans.firstrow(r.top), end = spans.endrow(r.bottom); y < end; y++)
        framerow(r, ow, oh, inner, iw, ih, y, [&](int64_t a, int64_t b) { spans.add(y, a, b); });
}

void ksrasterpaintarc(KSRasterSpans& spans, const KSRasterRect& r, int32_t start, int32_t angle) {
    if (r.isempty() || angle == 0) return;
    Wedge wedge(r, start, angle);
    // With a corner oval as large as the rectangle, the rounded rectangle is a full oval, so
    // roundrectrow serves for arcs too.
    int64_t ow = int64_t(r.right) - r.left, oh = int64_t(r.bottom) - r.top;
    const KSRasterRect& clip = spans.getclip();
    for (int64_t y = spans.firstrow(r.top), end = spans.endrow(r.bottom); y < end; y++) {
        int64_t left, right;
        if (!roundrectrow(r, ow, oh, y, left, right)) continue;
        // Clipped before the cut because Wedge::cut may test pixel by pixel, and would otherwise
        // walk the parts that add throws away.
        left = std::max<int64_t>(left, clip.left);
        right = std::min<int64_t>(right, clip.right);
        wedge.cut(y, left, right, [&](int64_t a, int64_t b) { spans.add(y, a, b); });
    }
}

void ksrasterframearc(KSRasterSpans& spans, const KSRasterRect& r, int32_t start, int32_t angle,
                      int32_t penwidth, int32_t penheight) {
    if (r.isempty() || angle == 0 || penwidth <= 0 || penheight <= 0) return;
    // Made from the outer rectangle alone, so both edges of the band are cut along the same lines
    // from the centre.
    Wedge wedge(r, start, angle);
    int64_t ow = int64_t(r.right) - r.left, oh = int64_t(r.bottom) - r.top;
    KSRasterRect inner = insetrect(r, penwidth, penheight);
    int64_t iw = std::max<int64_t>(0, ow - 2 * int64_t(penwidth));
    int64_t ih = std::max<int64_t>(0, oh - 2 * int64_t(penheight));
    const KSRasterRect& clip = spans.getclip();
    for (int64_t y = spans.firstrow(r.top), end = spans.endrow(r.bottom); y < end; y++)
        framerow(r, ow, oh, inner, iw, ih, y, [&](int64_t a, int64_t b) {
            // A span wholly outside the clip comes out with a >= b. cut then finds no pixels, or
            // for a whole turn passes it on and add drops it.
            a = std::max<int64_t>(a, clip.left);
            b = std::min<int64_t>(b, clip.right);
            wedge.cut(y, a, b, [&](int64_t c, int64_t d) { spans.add(y, c, d); });
        });
}

void ksrasterpaintpolygon(KSRasterSpans& spans, const KSRasterPoint* points, uint32_t count) {
    if (count < 3) return;
    struct Edge {
        int64_t xa, ya, xb, yb;  // ya < yb
    };
    std::vector<Edge> edges;
    edges.reserve(count);
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (uint32_t i = 0; i < count; i++) {
        KSRasterPoint a = points[i], b = points[(i + 1) % count];
        // A level edge crosses no row centre, and its neighbours already bound the shape.
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        edges.push_back({a.x, a.y, b.x, b.y});
        top = std::min<int64_t>(top, a.y);
        bottom = std::max<int64_t>(bottom, b.y);
    }
    if (edges.empty()) return;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.ya < b.ya; });
    // These point into edges, which must not grow or be sorted again from here on.
    std::vector<const Edge*> active;
    std::vector<int64_t> xs;
    size_t next = 0;
    for (int64_t y = spans.firstrow(top), end = spans.endrow(bottom); y < end; y++) {
        // Edges whose rows y .. yb - 1 the row's centre crosses.
        while (next < edges.size() && edges[next].ya <= y) active.push_back(&edges[next++]);
        // An edge covers rows ya to yb - 1, so where two edges meet at a corner no row counts both
        // of them by mistake. If the clip starts below the top, edges that have already ended are
        // added and dropped in the same step.
        std::erase_if(active, [y](const Edge* e) { return e->yb <= y; });
        xs.clear();
        for (const Edge* e : active) {
            // The first pixel whose centre lies right of the crossing.
            int64_t d = 2 * (e->yb - e->ya);
            // The row's centre y + 0.5 crosses the edge at x = n / d, kept as a fraction to avoid
            // rounding. For (0, 0) to (4, 4) on row 1, d = 8 and n = 12, a crossing at 1.5;
            // ceil((24 - 8) / 16) = 1, the pixel whose centre lies exactly there.
            int64_t n = e->xa * d + (2 * y + 1 - 2 * e->ya) * (e->xb - e->xa);
            xs.push_back(ceildiv(2 * n - d, 2 * d));
        }
        std::sort(xs.begin(), xs.end());
        // The outline is closed, so crossings come in pairs, and the fill is even-odd: the middle
        // of a five-pointed star drawn in one stroke stays empty.
        for (size_t i = 0; i + 1 < xs.size(); i += 2) spans.add(y, xs[i], xs[i + 1]);
    }
}

// ---- painting ----

void ksrastersource(const KSRasterPaint& paint, int32_t x, int32_t y, uint32_t count, uint32_t* out) {
    switch (paint.kind) {
    case KSRasterPaint::BITS: {
        // The 8 x 8 pattern is tied to the coordinates rather than to the span, so neighbouring
        // shapes line up. The highest bit is the leftmost: x = 10 is column 2, read by a shift of
        // 5.
        uint8_t bits = paint.bits[y & 7];
        for (uint32_t i = 0; i < count; i++) {
            uint32_t bit = (bits >> (7 - ((x + int32_t(i)) & 7))) & 1;
            out[i] = bit ? paint.fore : paint.back;
        }
        return;
    }
    case KSRasterPaint::TILE:
        if (paint.tile.base && paint.tile.width > 0 && paint.tile.height > 0) {
            const KSRasterBuffer& t = paint.tile;
            // tilex and tiley say where a tile's corner lies. With tiley 3 and a tile 8 high, y =
            // 1 reads row posmod(-2, 8) = 6.
            const uint32_t* row = t.row(int32_t(posmod(int64_t(y) - paint.tiley, t.height)));
            int32_t column = int32_t(posmod(int64_t(x) - paint.tilex, t.width));
            for (uint32_t i = 0; i < count; i++) {
                out[i] = row[column] | 0xFF000000;
                if (++column == t.width) column = 0;
            }
            return;
        }
        // A tile without pixels is painted like a solid colour, with fore.
        break;
    case KSRasterPaint::SOLID:
        break;
    }
    std::fill(out, out + count, paint.fore);
}

void ksrasterpaint(const KSRasterBuffer& target, int32_t originx, int32_t originy, const KSRasterSpans& spans,
                   const KSRasterPaint& paint, KSRasterRowOp op) {
    constexpr uint32_t CHUNK = 256;
    uint32_t source[CHUNK];
    for (const KSRasterSpan& s : spans.get()) {
        // The origin is the span coordinate of the buffer's top-left pixel: with originy 20, a
        // span at y = 25 lands on row 5.
        int64_t row = int64_t(s.y) - originy;
        if (row < 0 || row >= target.height) continue;
        int64_t left = std::max<int64_t>(int64_t(s.left) - originx, 0);
        int64_t right = std::min<int64_t>(int64_t(s.right) - originx, target.width);
        uint32_t* dst = target.row(int32_t(row));
        if (!op && paint.kind == KSRasterPaint::SOLID) {
            std::fill(dst + left, dst + std::max(left, right), paint.fore);
            continue;
        }
        for (int64_t x = left; x < right; x += CHUNK) {
            uint32_t n = uint32_t(std::min<int64_t>(CHUNK, right - x));
            // Goes back to span coordinates, so a pattern runs on unbroken from one chunk to the
            // next and does not depend on where the buffer lies.
            ksrastersource(paint, int32_t(x + originx), s.y, n, source);
            if (op) op(dst + x, 0, source, 0, n, 1, 255);
            else std::copy(source, source + n, dst + x);
        }
    }
}
