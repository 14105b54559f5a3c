/*
 * Blends horizontal runs of pixels into a 32-bit buffer, weighting the paint by a coverage from 0
 * to 255. Each maker at the end installs the callbacks and data of one filler. The caller then
 * sets a row with begin, steps it with advance and paints the run from x0 up to, not including, x1
 * with span. Callbacks receive the base type and cast it down, so a span function must stay paired
 * with its own struct. Nothing here clips: runs must already lie inside the target.
 */
#include "spanfillers.h"

#include <algorithm>

#include "graphics/combiners.h"

namespace {

// The % operator keeps the sign of a, so -3 with b = 8 gives -3 and then 5. Callers subtract in 64
// bits, where two 32-bit values cannot overflow.
int32_t posmod(int64_t a, int32_t b) {  // b > 0
    int64_t r = a % b;
    return int32_t(r < 0 ? r + b : r);
}

void pixelbegin(KSSpanFiller* self, int32_t y) { static_cast<KSPixelFiller*>(self)->y = y; }
void pixeladvance(KSSpanFiller* self, int32_t dy) { static_cast<KSPixelFiller*>(self)->y += dy; }
void nothing(KSSpanFiller*) {}

void setup(KSPixelFiller& f, const KSRasterBuffer& target, int32_t originx, int32_t originy) {
    f.begin = pixelbegin;
    f.advance = pixeladvance;
    f.end = nothing;
    f.target = target;
    f.originx = originx;
    f.originy = originy;
    f.y = 0;
}

// A fully covered run takes the colour as it is; a partly covered one is
// the colour weighted by the coverage plus the old pixel by the rest.
void solidspan(KSSpanFiller* self, int32_t x0, int32_t x1, uint8_t c) {
    auto& f = *static_cast<KSSolidFiller*>(self);
    if (c == 0 || x1 <= x0) return;
    uint32_t* d = f.row(x0);
    if (c == 255) {
        std::fill(d, d + (x1 - x0), f.color);
        return;
    }
    // The colour's share is the same for the whole run, so it is scaled once.
    uint32_t color = pixel_scale(f.color, c);
    for (int32_t x = x0; x < x1; x++, d++) *d = color + pixel_scale(*d, 255 - c);
}

void patternbegin(KSSpanFiller* self, int32_t y) {
    auto& f = *static_cast<KSPatternFiller*>(self);
    f.y = y;
    f.patternrow = posmod(int64_t(y) - f.patterny, f.pattern.height);
}

void patternadvance(KSSpanFiller* self, int32_t dy) {
    auto& f = *static_cast<KSPatternFiller*>(self);
    f.y += dy;
    // Steps from the stored row, so begin must have run first.
    f.patternrow = posmod(int64_t(f.patternrow) + dy, f.pattern.height);
}

void patternspan(KSSpanFiller* self, int32_t x0, int32_t x1, uint8_t c) {
    auto& f = *static_cast<KSPatternFiller*>(self);
    if (c == 0 || x1 <= x0) return;
    uint32_t* d = f.row(x0);
    const uint32_t* source = f.pattern.row(f.patternrow);
    int32_t column = posmod(int64_t(x0) - f.patternx, f.pattern.width);
    for (int32_t x = x0; x < x1; x++, d++) {
        *d = pixel_lin(source[column] | 0xFF000000, c, *d, 255 - c);
        if (++column == f.pattern.width) column = 0;
    }
}

void bitsspan(KSSpanFiller* self, int32_t x0, int32_t x1, uint8_t c) {
    auto& f = *static_cast<KSBitsFiller*>(self);
    if (c == 0) return;
    constexpr int32_t CHUNK = 256;
    uint32_t source[CHUNK];
    // A run of 600 pixels goes in pieces of 256, 256 and 88; an empty run never enters the loop.
    for (int32_t x = x0; x < x1; x += CHUNK) {
        int32_t n = std::min(CHUNK, x1 - x);
        ksrastersource(f.paint, x, f.y, uint32_t(n), source);
        uint32_t* d = f.row(x);
        for (int32_t i = 0; i < n; i++) d[i] = pixel_lin(source[i], c, d[i], 255 - c);
    }
}

}  // namespace

void kssolidfiller(KSSolidFiller& filler, const KSRasterBuffer& target, int32_t originx, int32_t originy,
                   uint32_t color) {
    setup(filler, target, originx, originy);
    filler.span = solidspan;
    filler.color = 0xFF000000 | color;
}

void kspatternfiller(KSPatternFiller& filler, const KSRasterBuffer& target, int32_t originx, int32_t originy,
                     const KSRasterBuffer& pattern, int32_t patternx, int32_t patterny) {
    setup(filler, target, originx, originy);
    // Must follow setup, which installs the plain row callbacks that do not keep patternrow.
    filler.begin = patternbegin;
    filler.advance = patternadvance;
    filler.span = patternspan;
    filler.pattern = pattern;
    filler.patternx = posmod(patternx, pattern.width);
    filler.patterny = posmod(patterny, pattern.height);
    filler.patternrow = 0;
}

void ksbitsfiller(KSBitsFiller& filler, const KSRasterBuffer& target, int32_t originx, int32_t originy,
                  const KSRasterPaint& paint) {
    setup(filler, target, originx, originy);
    filler.span = bitsspan;
    filler.paint = paint;
}
