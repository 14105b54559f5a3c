// Raster drawing of shapes into 32-bit pixel buffers: the pixels a shape
// covers, found as spans within a clip, then painted with a solid colour, an
// 8 x 8 bit pattern or a tiled pixel pattern through a row operation the
// caller chooses.
//
// Shapes follow the classic square-pen rules: a pen of w x h pixels hangs
// right of and below the point it is drawn at; a framed rectangle keeps its
// pen inside the rectangle; right and bottom edges are outside a shape.
// Arc angles are in degrees clockwise from twelve o'clock, measured against
// the enclosing rectangle (45 is its top-right corner). All arithmetic is
// done wide enough that no coordinate wraps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 32-bit pixels, row after row.
struct KSRasterBuffer {
    uint8_t* base = nullptr;  // the first pixel of the first row
    int32_t stride = 0;       // bytes from one row to the next
    int32_t width = 0;
    int32_t height = 0;

    uint32_t* row(int32_t y) const { return reinterpret_cast<uint32_t*>(base + ptrdiff_t(y) * stride); }
};

// A rectangle by its edges; the right and bottom edges are outside it.
struct KSRasterRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool isempty() const { return right <= left || bottom <= top; }
    bool operator==(const KSRasterRect&) const = default;
};

KSRasterRect ksrasterintersect(const KSRasterRect& a, const KSRasterRect& b);

struct KSRasterPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Pixels left .. right - 1 of row y.
struct KSRasterSpan {
    int32_t y;
    int32_t left;
    int32_t right;
};

// The pixels one drawing operation covers, cut to a clip. Shapes add to it;
// normalize then leaves every pixel in one span, so that an operation made
// of several parts paints each pixel once.
class KSRasterSpans {
public:
    explicit KSRasterSpans(const KSRasterRect& clip) : clip(clip) {}
    void add(int64_t y, int64_t left, int64_t right);
    void addrect(int64_t left, int64_t top, int64_t right, int64_t bottom);
    void normalize();
    const std::vector<KSRasterSpan>& get() const { return spans; }
    const KSRasterRect& getclip() const { return clip; }
    // The rows the clip holds between top and bottom.
    int64_t firstrow(int64_t top) const { return top > clip.top ? top : clip.top; }
    int64_t endrow(int64_t bottom) const { return bottom < clip.bottom ? bottom : clip.bottom; }

private:
    KSRasterRect clip;
    std::vector<KSRasterSpan> spans;
    bool ordered = true;  // sorted, and no two spans touch
};

// ---- shapes ----

// A line swept by a pen of penwidth x penheight from (x0, y0) to (x1, y1),
// both ends included.
void ksrasterline(KSRasterSpans& spans, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t penwidth,
                  int32_t penheight);
void ksrasterpaintrect(KSRasterSpans& spans, const KSRasterRect& r);
void ksrasterframerect(KSRasterSpans& spans, const KSRasterRect& r, int32_t penwidth, int32_t penheight);
// A rectangle whose corners are quarters of an ovalwidth x ovalheight oval;
// an oval is the rounded rectangle whose oval is its own size.
void ksrasterpaintroundrect(KSRasterSpans& spans, const KSRasterRect& r, int32_t ovalwidth, int32_t ovalheight);
void ksrasterframeroundrect(KSRasterSpans& spans, const KSRasterRect& r, int32_t ovalwidth, int32_t ovalheight,
                            int32_t penwidth, int32_t penheight);
// The wedge of the oval inscribed in r from start through angle degrees
// (negative: counter-clockwise); 360 or more is the whole oval, 0 nothing.
void ksrasterpaintarc(KSRasterSpans& spans, const KSRasterRect& r, int32_t start, int32_t angle);
// The part of the oval's frame within the same wedge.
void ksrasterframearc(KSRasterSpans& spans, const KSRasterRect& r, int32_t start, int32_t angle,
                      int32_t penwidth, int32_t penheight);
// The closed polygon through the points, even-odd: a pixel is inside when
// its centre is.
void ksrasterpaintpolygon(KSRasterSpans& spans, const KSRasterPoint* points, uint32_t count);

// ---- painting ----

// What a shape is painted with. Pattern bits of 1 take the foreground, 0
// the background; bit patterns are aligned on the point (0, 0), tiles on
// their origin. Every source pixel is opaque.
struct KSRasterPaint {
    enum Kind : uint8_t { SOLID, BITS, TILE };
    Kind kind = SOLID;
    uint32_t fore = 0xFF000000;
    uint32_t back = 0xFFFFFFFF;
    uint8_t bits[8] = {};
    KSRasterBuffer tile;  // a tile with no pixels paints solid
    int32_t tilex = 0;    // the point where the tile's pixel (0, 0) falls
    int32_t tiley = 0;
};

// Combines a width x height block of source pixels into the destination;
// strides in bytes.
using KSRasterRowOp = void (*)(uint32_t* dst, uint32_t dststride, const uint32_t* src, uint32_t srcstride,
                               uint32_t width, uint32_t height, uint8_t opacity);

// The source pixels of count points from (x, y) rightwards.
void ksrastersource(const KSRasterPaint& paint, int32_t x, int32_t y, uint32_t count, uint32_t* out);

// Paints the spans into the target, whose pixel (0, 0) is the point
// (originx, originy): the paint's pixels go through op, or are stored when
// op is null. Parts of spans outside the target are left out.
void ksrasterpaint(const KSRasterBuffer& target, int32_t originx, int32_t originy, const KSRasterSpans& spans,
                   const KSRasterPaint& paint, KSRasterRowOp op);
