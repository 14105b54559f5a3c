// The span fillers of antialiased drawing: they blend the spans of a scan
// conversion into 32-bit pixels, each pixel mixed with the paint by the
// span's coverage. The ink and the opacity play no part here: antialiased
// drawing goes to a layer of its own, which end combines with them.
#pragma once

#include <cstdint>

#include "graphics/scan.h"
#include "host/raster.h"

// What every filler shares: the pixels, where they stand in the context's
// coordinates, and the row being filled.
struct KSPixelFiller : KSSpanFiller {
    KSRasterBuffer target;
    int32_t originx = 0;  // the context point of the target's pixel (0, 0)
    int32_t originy = 0;
    int32_t y = 0;  // the current row, in the context's coordinates
    uint32_t* row(int32_t x) const { return target.row(y - originy) + (x - originx); }
};

// One opaque colour.
struct KSSolidFiller : KSPixelFiller {
    uint32_t color = 0;
};
void kssolidfiller(KSSolidFiller& filler, const KSRasterBuffer& target, int32_t originx, int32_t originy,
                   uint32_t color);

// A pixel pattern repeated from an origin: pattern pixel (0, 0) falls on
// every point (patternx + i x width, patterny + j x height). Its pixels are
// taken as opaque.
struct KSPatternFiller : KSPixelFiller {
    KSRasterBuffer pattern;
    int32_t patternx = 0;  // the origin, made non-negative (0 <= patternx < width)
    int32_t patterny = 0;
    int32_t patternrow = 0;  // the pattern row of the current row
};
// pattern must have pixels (width and height above 0).
void kspatternfiller(KSPatternFiller& filler, const KSRasterBuffer& target, int32_t originx, int32_t originy,
                     const KSRasterBuffer& pattern, int32_t patternx, int32_t patterny);

// An 8 x 8 bit pattern in two colours, as the plain rasteriser paints it.
struct KSBitsFiller : KSPixelFiller {
    KSRasterPaint paint;
};
void ksbitsfiller(KSBitsFiller& filler, const KSRasterBuffer& target, int32_t originx, int32_t originy,
                  const KSRasterPaint& paint);
