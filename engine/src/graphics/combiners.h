// The ink combiners: the software compositor. Each combines a rectangle of
// 32-bit source pixels into a rectangle of destination pixels by one ink and
// then mixes the result with the old destination by an opacity.
//
// Source pixels are premultiplied (no colour channel above the alpha).
// KScombiners serves destinations without alpha (windows, offscreens made
// without it), which count as opaque; KScombinersalpha destinations whose
// pixels carry premultiplied alpha (every layer a context pushes). Both are
// indexed by ink.
#pragma once

#include <cstdint>

#include "object/drawtypes.h"

// Combines width x height pixels; the strides are in bytes, multiples of 4.
// The caller has clipped both rectangles.
using KSCombiner = void (*)(uint32_t* dst, uint32_t dststride, const uint32_t* src, uint32_t srcstride,
                            uint32_t width, uint32_t height, uint8_t opacity);

extern const KSCombiner KScombiners[KS_NINKS];
extern const KSCombiner KScombinersalpha[KS_NINKS];

// For inks 0 to 25: the transfer mode of the classic raster drawing the ink
// corresponds to, and whether a context may draw the ink straight into its
// pixels (1) rather than through a layer.
constexpr uint32_t KS_NINKMODES = 26;
extern const uint32_t KSinkmodes[KS_NINKMODES];
extern const uint8_t KSinkdirect[KS_NINKMODES];

// Whether the ink can be drawn without a layer.
inline bool ksinkisdirect(uint8_t ink) { return ink < KS_NINKMODES && KSinkdirect[ink]; }

// ---- pixel arithmetic shared by the combiners ----

// x / 255 rounded to nearest, exact for x from 0 to 65535.
constexpr uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Two channels per multiply: red and blue in one word, green and alpha in
// another, each in a 16-bit lane that the products never overflow.
constexpr uint32_t KS_LANES = 0x00FF00FF;

// All four channels div255(p * f).
inline uint32_t pixel_scale(uint32_t p, uint32_t f) {
    uint32_t rb = (p & KS_LANES) * f + 0x00800080;
    uint32_t ga = ((p >> 8) & KS_LANES) * f + 0x00800080;
    rb = ((rb + ((rb >> 8) & KS_LANES)) >> 8) & KS_LANES;
    ga = (ga + ((ga >> 8) & KS_LANES)) & ~KS_LANES;
    return rb | ga;
}

// All four channels div255(p * f + q * g), one rounding for the sum.
inline uint32_t pixel_lin(uint32_t p, uint32_t f, uint32_t q, uint32_t g) {
    uint32_t rb = (p & KS_LANES) * f + (q & KS_LANES) * g + 0x00800080;
    uint32_t ga = ((p >> 8) & KS_LANES) * f + ((q >> 8) & KS_LANES) * g + 0x00800080;
    rb = ((rb + ((rb >> 8) & KS_LANES)) >> 8) & KS_LANES;
    ga = (ga + ((ga >> 8) & KS_LANES)) & ~KS_LANES;
    return rb | ga;
}

// p weighted by a, q by 255 - a.
inline uint32_t pixel_mix(uint32_t p, uint32_t q, uint32_t a) { return pixel_lin(p, a, q, 255 - a); }

// All four channels div255(p * q).
inline uint32_t pixel_multiply(uint32_t p, uint32_t q) {
    uint32_t r = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        r |= div255(((p >> shift) & 0xFF) * ((q >> shift) & 0xFF)) << shift;
    return r;
}

// The colour channels times 255 / a (a from 1 to 255), truncated and kept
// to 8 bits; alpha 0.
inline uint32_t pixel_unpremultiply(uint32_t p, uint32_t a) {
    uint32_t r = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) r |= ((((p >> shift) & 0xFF) * 255 / a) & 0xFF) << shift;
    return r;
}

// p scaled by f, then q added as one 32-bit addition.
inline uint32_t pixel_scaleadd(uint32_t p, uint32_t f, uint32_t q) { return pixel_scale(p, f) + q; }

// All four channels min(p + q, 255).
inline uint32_t pixel_addsaturate(uint32_t p, uint32_t q) {
    uint32_t rb = (p & KS_LANES) + (q & KS_LANES);
    uint32_t ga = ((p >> 8) & KS_LANES) + ((q >> 8) & KS_LANES);
    rb |= ((rb >> 8) & 0x00010001) * 0xFF;
    ga |= ((ga >> 8) & 0x00010001) * 0xFF;
    return (rb & KS_LANES) | ((ga & KS_LANES) << 8);
}
