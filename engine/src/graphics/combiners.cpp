/*
 * Blends a rectangle of source pixels into a destination, one 32-bit word at a time, by a rule
 * picked by ink number. The two combiner tables hold the entry points: KScombiners treats the
 * destination as opaque, KScombinersalpha reads the destination's own alpha. An entry is the
 * shared row loop combine with one pixel rule compiled in. The first 26 rules wrap a plain colour
 * operation in rop or ropalpha, which deal with alpha around it; the later ones work on
 * premultiplied words directly. Operations take (s, d) but rules take (d, s), and as both are
 * plain uint32_t the compiler catches no swap.
 */
#include "combiners.h"

#include <cmath>

namespace {

// Alpha is the top byte. An operation such as ~s may leave anything there, so rop and ropalpha
// mask its result with COLOUR and put ALPHA in.
constexpr uint32_t ALPHA = 0xFF000000;
constexpr uint32_t COLOUR = 0x00FFFFFF;

// ---- inks 0 to 25: an operation on the colour channels of the source
// (un-premultiplied) and the destination ----

// Per channel, no carry from one channel into the next.
template <class F> inline uint32_t perchannel(uint32_t s, uint32_t d, F f) {
    // The channels go to f as signed values, so f may subtract freely; only the low 8 bits of its
    // answer are kept. The loop stops below bit 24, which leaves the alpha byte 0.
    uint32_t r = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        r |= (uint32_t(f(int32_t((s >> shift) & 0xFF), int32_t((d >> shift) & 0xFF))) & 0xFF) << shift;
    return r;
}

uint32_t opclear(uint32_t, uint32_t) { return 0; }
uint32_t opsrcand(uint32_t s, uint32_t d) { return s & d; }
uint32_t opsrcandreverse(uint32_t s, uint32_t d) { return s & ~d; }
uint32_t opsrccopy(uint32_t s, uint32_t) { return s; }
uint32_t opnotsrcand(uint32_t s, uint32_t d) { return ~s & d; }
uint32_t opnoop(uint32_t, uint32_t d) { return d; }
uint32_t opsrcxor(uint32_t s, uint32_t d) { return s ^ d; }
uint32_t opsrcor(uint32_t s, uint32_t d) { return s | d; }
uint32_t opnotsrcandreverse(uint32_t s, uint32_t d) { return ~(s | d); }
uint32_t opnotsrcxor(uint32_t s, uint32_t d) { return ~s ^ d; }
uint32_t opreverse(uint32_t, uint32_t d) { return ~d; }
uint32_t opsrcorreverse(uint32_t s, uint32_t d) { return s | ~d; }
uint32_t opnotsrccopy(uint32_t s, uint32_t) { return ~s; }
uint32_t opnotsrcor(uint32_t s, uint32_t d) { return ~s | d; }
uint32_t opnotsrcorreverse(uint32_t s, uint32_t d) { return ~(s & d); }
uint32_t opset(uint32_t, uint32_t) { return COLOUR; }
// Average of each channel, rounded down. Dropping the low bits before the shift keeps them from
// sliding into the channel below, and the last term restores the 1 lost when both are odd: 5 and 3
// give 2 + 1 + 1 = 4.
uint32_t opblend(uint32_t s, uint32_t d) {
    return ((s & 0xFEFEFE) >> 1) + ((d & 0xFEFEFE) >> 1) + (s & d & 0x010101);
}
uint32_t opaddpin(uint32_t s, uint32_t d) { return pixel_addsaturate(s & COLOUR, d & COLOUR); }
// Adds modulo 256: 200 + 100 gives 44, where a pinned sum stays at 255. The outer two channels and
// the middle one are added apart, so that a carry lands in an empty byte and is masked off.
uint32_t opaddover(uint32_t s, uint32_t d) {
    return (((s & 0xFF00FF) + (d & 0xFF00FF)) & 0xFF00FF) | (((s & 0xFF00) + (d & 0xFF00)) & 0xFF00);
}
// Source minus destination, not the reverse, stopping at 0.
uint32_t opsubpin(uint32_t s, uint32_t d) {
    return perchannel(s, d, [](int32_t a, int32_t b) { return a > b ? a - b : 0; });
}
// The transparency key is the whole word 0: only a partly transparent black
// source, whose alpha byte un-premultiplying cleared, leaves the destination.
uint32_t optransparent(uint32_t s, uint32_t d) { return s == 0 ? d : s; }
uint32_t opaddmax(uint32_t s, uint32_t d) {
    return perchannel(s, d, [](int32_t a, int32_t b) { return a > b ? a : b; });
}
// Source minus destination modulo 256: 10 - 20 gives 246, where opsubpin gives 0.
uint32_t opsubover(uint32_t s, uint32_t d) {
    // Each lane borrows from a bit of its own above it.
    return ((((s & 0xFF00FF) | 0x1000100) - (d & 0xFF00FF)) & 0xFF00FF) |
           ((((s & 0xFF00) | 0x10000) - (d & 0xFF00)) & 0xFF00);
}
uint32_t opadmin(uint32_t s, uint32_t d) {
    return perchannel(s, d, [](int32_t a, int32_t b) { return a < b ? a : b; });
}

// The destination counts as opaque: the colour moves from d toward the
// operation's result by the source alpha.
template <uint32_t (*OP)(uint32_t, uint32_t)> inline uint32_t rop(uint32_t d, uint32_t s) {
    uint32_t sa = s >> 24;
    // A fully transparent source changes nothing under any operation, even opclear or opset, and
    // has no colour that could be un-premultiplied.
    if (sa == 0) return d;
    uint32_t v = (OP(sa < 255 ? pixel_unpremultiply(s, sa) : s, d) & COLOUR) | ALPHA;
    return sa == 255 ? v : pixel_mix(v, d, sa);
}

// Premultiplied destination: the operation acts where both are present,
// each keeps its own colour where only it is.
template <uint32_t (*OP)(uint32_t, uint32_t)> inline uint32_t ropalpha(uint32_t d, uint32_t s) {
    uint32_t sa = s >> 24;
    uint32_t da = d >> 24;
    if (sa == 0) return d;
    if (da == 0) return s;
    // The result is a sum of three shares: source alone, destination alone, and the overlap m,
    // which carries the operation's colour. With both alphas 128, m is 64 and the lone shares add
    // about 64 each, so the alpha comes to about 192. With both at 255 the lone shares vanish and
    // v is the result.
    uint32_t m = div255(sa * da);
    uint32_t sp = sa < 255 ? pixel_unpremultiply(s, sa) : s;
    uint32_t dp = da < 255 ? pixel_unpremultiply(d, da) : d;
    uint32_t v = (OP(sp, dp) & COLOUR) | ALPHA;
    return pixel_lin(s, 255 - da, d, 255 - sa) + pixel_scale(v, m);
}

// ---- inks 26 to 40: compositing operators on whole words ----

inline uint32_t alphaof(uint32_t p) { return p >> 24; }

// These rules weigh alpha and colour alike, which is right only for premultiplied words. The names
// ending in alpha read the destination's alpha; the others don't, so they can serve in both
// tables.
uint32_t pdclear(uint32_t, uint32_t) { return 0; }
uint32_t pdsrc(uint32_t, uint32_t s) { return s; }
uint32_t pddst(uint32_t d, uint32_t) { return d; }
uint32_t pdsrcover(uint32_t d, uint32_t s) { return pixel_scaleadd(d, 255 - alphaof(s), s); }
uint32_t pddstoveralpha(uint32_t d, uint32_t s) { return pixel_scaleadd(s, 255 - alphaof(d), d); }
uint32_t pdsrcinalpha(uint32_t d, uint32_t s) { return pixel_scale(s, alphaof(d)); }
uint32_t pddstin(uint32_t d, uint32_t s) { return pixel_scale(d, alphaof(s)); }
uint32_t pdsrcoutalpha(uint32_t d, uint32_t s) { return pixel_scale(s, 255 - alphaof(d)); }
uint32_t pddstout(uint32_t d, uint32_t s) { return pixel_scale(d, 255 - alphaof(s)); }
// The weights make the result's alpha that of the destination: for source alpha 128 and
// destination alpha 200, (128 * 200 + 200 * 127) / 255 = 200.
uint32_t pdsrcatopalpha(uint32_t d, uint32_t s) { return pixel_lin(s, alphaof(d), d, 255 - alphaof(s)); }
uint32_t pddstatopalpha(uint32_t d, uint32_t s) { return pixel_lin(d, alphaof(s), s, 255 - alphaof(d)); }
uint32_t pdxoralpha(uint32_t d, uint32_t s) { return pixel_lin(s, 255 - alphaof(d), d, 255 - alphaof(s)); }
uint32_t pdplus(uint32_t d, uint32_t s) { return pixel_addsaturate(s, d); }
uint32_t pdmultiply(uint32_t d, uint32_t s) { return pixel_multiply(s, d) + pixel_scale(d, 255 - alphaof(s)); }
uint32_t pdmultiplyalpha(uint32_t d, uint32_t s) {
    return pixel_multiply(s, d) + pixel_lin(s, 255 - alphaof(d), d, 255 - alphaof(s));
}
// ~d is 255 - d in each byte, so the product never exceeds the room left above d and the addition
// can't carry into the next channel.
uint32_t pdscreen(uint32_t d, uint32_t s) { return d + pixel_multiply(s, ~d); }

// ---- inks 41 to 49: separable blend modes, per colour channel, products
// of two channels at full scale (255 x 255) ----

int32_t boverlay(int32_t sc, int32_t dc, int32_t sa, int32_t da) {
    // Doubled product in the dark half of the destination, its inverse in the light half. At 2 *
    // dc == da both forms give sc * da, so there is no step between them. With both alphas 255 and
    // sc 100, dc 50 gives 10000 (39 after div255) and dc 200 gives 47975 (188).
    return 2 * dc <= da ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc);
}
int32_t bdarken(int32_t sc, int32_t dc, int32_t sa, int32_t da) {
    // Cross-multiplying compares sc / sa with dc / da without dividing, so an alpha of 0 needs no
    // special case.
    return sc * da < dc * sa ? sc * da : dc * sa;
}
int32_t blighten(int32_t sc, int32_t dc, int32_t sa, int32_t da) {
    return sc * da > dc * sa ? sc * da : dc * sa;
}
int32_t bdodge(int32_t sc, int32_t dc, int32_t sa, int32_t da) {
    // This test also guards the division: sc >= sa would make sc * da alone reach sa * da, so past
    // this line sa - sc is above 0. An alpha of 0 on either side returns 0 here.
    if (sc * da + dc * sa >= sa * da) return sa * da;
    return dc * sa * sa / (sa - sc);  // sa > sc here
}
int32_t bburn(int32_t sc, int32_t dc, int32_t sa, int32_t da) {
    if (sc * da + dc * sa <= sa * da) return 0;
    // Only a colour above its alpha gets here with sc 0.
    return sc == 0 ? sa * da : (sc * da + dc * sa - sa * da) * sa / sc;
}
int32_t bhardlight(int32_t sc, int32_t dc, int32_t sa, int32_t da) {
    return 2 * sc < sa ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc);
}
int32_t bsoftlight(int32_t sc, int32_t dc, int32_t sa, int32_t da) {
    // A source below half its alpha darkens. This branch divides by da and must check it for 0;
    // the next needs no check, since 8 * dc < da can't hold when da is 0.
    if (2 * sc < sa) return da == 0 ? 0 : dc * (sa * da + (da - dc) * (sa - 2 * sc)) / da;
    if (8 * dc < da) {
        int64_t n = int64_t(sa) * da * da - int64_t(da - dc) * (2 * sc - sa) * (3 * da - 8 * dc);
        return int32_t(int64_t(dc) * n / (int64_t(da) * da));
    }
    // sqrt(dc * da) equals da times the root of dc / da, which keeps the root in the same
    // premultiplied units as dc.
    return int32_t(std::lround(dc * sa + (std::sqrt(double(dc * da)) - dc) * (2 * sc - sa)));
}
int32_t bexclusion(int32_t sc, int32_t dc, int32_t sa, int32_t da) { return sc * da + dc * sa - 2 * sc * dc; }

// In the table without alpha the destination's alpha counts as 255 and the
// result's alpha byte is 0.
template <int32_t (*B)(int32_t, int32_t, int32_t, int32_t), bool WITHALPHA>
inline uint32_t separable(uint32_t d, uint32_t s) {
    int32_t a = int32_t(s >> 24);
    int32_t b = WITHALPHA ? int32_t(d >> 24) : 255;
    uint32_t r = WITHALPHA ? uint32_t(a + b - int32_t(div255(uint32_t(a * b)))) << 24 : 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        int32_t sc = int32_t((s >> shift) & 0xFF);
        int32_t dc = int32_t((d >> shift) & 0xFF);
        // The first two products are the parts where only one layer is present, and B supplies the
        // overlap. All three are at the 255 x 255 scale, so a single div255 at the end rounds
        // once.
        int32_t t = sc * (255 - b) + dc * (255 - a) + B(sc, dc, a, b);
        // Soft light can fall outside 0..255 (a small dc under a bright
        // source); every channel is kept to the range.
        uint32_t c = t <= 0 ? 0 : div255(uint32_t(t));
        r |= (c > 255 ? 255 : c) << shift;
    }
    return r;
}

template <bool WITHALPHA> inline uint32_t difference(uint32_t d, uint32_t s) {
    uint32_t a = s >> 24;
    uint32_t b = WITHALPHA ? d >> 24 : 255;
    uint32_t r = WITHALPHA ? (a + b - div255(a * b)) << 24 : 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        uint32_t sc = (s >> shift) & 0xFF;
        uint32_t dc = (d >> shift) & 0xFF;
        // The smaller product, once divided, is no more than sc or dc, so the subtraction can't go
        // below 0. With both alphas 255, channels 200 and 50 give 250 - 2 * 50 = 150.
        uint32_t m = sc * b < dc * a ? sc * b : dc * a;
        r |= ((sc + dc - 2 * div255(m)) & 0xFF) << shift;
    }
    return r;
}

// ---- the one row loop every entry shares ----

template <uint32_t (*RULE)(uint32_t d, uint32_t s)>
void combine(uint32_t* dst, uint32_t dststride, const uint32_t* src, uint32_t srcstride, uint32_t width,
             uint32_t height, uint8_t opacity) {
    // Opacity is applied after the rule, by mixing its result with the old pixel, so it weakens
    // any ink alike, clearing included. 0 and 255 skip that mix.
    if (opacity == 0) return;
    for (uint32_t y = 0; y < height; y++) {
        if (opacity == 255) {
            for (uint32_t x = 0; x < width; x++) dst[x] = RULE(dst[x], src[x]);
        } else {
            for (uint32_t x = 0; x < width; x++) dst[x] = pixel_mix(RULE(dst[x], src[x]), dst[x], opacity);
        }
        // Strides count bytes, not pixels, hence the casts; they must keep rows aligned for
        // uint32_t. Being unsigned, they step only toward higher addresses.
        dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + dststride);
        src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) + srcstride);
    }
}

}  // namespace

// The position is the ink number, so the order must not change, and KScombinersalpha must follow
// it entry for entry. Where a destination alpha of 255 reduces a rule to a simpler one, that one
// stands here: xor loses its source term and becomes pddstout. A list shorter than KS_NINKS would
// compile and leave null pointers at its end.
const KSCombiner KScombiners[KS_NINKS] = {
    combine<rop<opclear>>,
    combine<rop<opsrcand>>,
    combine<rop<opsrcandreverse>>,
    combine<rop<opsrccopy>>,
    combine<rop<opnotsrcand>>,
    combine<rop<opnoop>>,
    combine<rop<opsrcxor>>,
    combine<rop<opsrcor>>,
    combine<rop<opnotsrcandreverse>>,
    combine<rop<opnotsrcxor>>,
    combine<rop<opreverse>>,
    combine<rop<opsrcorreverse>>,
    combine<rop<opnotsrccopy>>,
    combine<rop<opnotsrcor>>,
    combine<rop<opnotsrcorreverse>>,
    combine<rop<opset>>,
    combine<rop<opsrcandreverse>>,  // srcBic is srcAndReverse
    combine<rop<opsrcand>>,         // notSrcBic is srcAnd
    combine<rop<opblend>>,
    combine<rop<opaddpin>>,
    combine<rop<opaddover>>,
    combine<rop<opsubpin>>,
    combine<rop<optransparent>>,
    combine<rop<opaddmax>>,
    combine<rop<opsubover>>,
    combine<rop<opadmin>>,
    combine<pdclear>,
    combine<pdsrc>,
    combine<pddst>,
    combine<pdsrcover>,
    combine<pddst>,      // destination over an opaque destination
    combine<pdsrc>,      // source in
    combine<pddstin>,
    combine<pdclear>,    // source out
    combine<pddstout>,
    combine<pdsrcover>,  // source atop
    combine<pddstin>,    // destination atop
    combine<pddstout>,   // xor
    combine<pdplus>,
    combine<pdmultiply>,
    combine<pdscreen>,
    combine<separable<boverlay, false>>,
    combine<separable<bdarken, false>>,
    combine<separable<blighten, false>>,
    combine<separable<bdodge, false>>,
    combine<separable<bburn, false>>,
    combine<separable<bhardlight, false>>,
    combine<separable<bsoftlight, false>>,
    combine<difference<false>>,
    combine<separable<bexclusion, false>>,
};

const KSCombiner KScombinersalpha[KS_NINKS] = {
    combine<ropalpha<opclear>>,
    combine<ropalpha<opsrcand>>,
    combine<ropalpha<opsrcandreverse>>,
    combine<ropalpha<opsrccopy>>,
    combine<ropalpha<opnotsrcand>>,
    combine<ropalpha<opnoop>>,
    combine<ropalpha<opsrcxor>>,
    combine<ropalpha<opsrcor>>,
    combine<ropalpha<opnotsrcandreverse>>,
    combine<ropalpha<opnotsrcxor>>,
    combine<ropalpha<opreverse>>,
    combine<ropalpha<opsrcorreverse>>,
    combine<ropalpha<opnotsrccopy>>,
    combine<ropalpha<opnotsrcor>>,
    combine<ropalpha<opnotsrcorreverse>>,
    combine<ropalpha<opset>>,
    combine<ropalpha<opsrcandreverse>>,  // srcBic is srcAndReverse
    combine<ropalpha<opsrcand>>,         // notSrcBic is srcAnd
    combine<ropalpha<opblend>>,
    combine<ropalpha<opaddpin>>,
    combine<ropalpha<opaddover>>,
    combine<ropalpha<opsubpin>>,
    combine<ropalpha<optransparent>>,
    combine<ropalpha<opaddmax>>,
    combine<ropalpha<opsubover>>,
    combine<ropalpha<opadmin>>,
    combine<pdclear>,
    combine<pdsrc>,
    combine<pddst>,
    combine<pdsrcover>,
    combine<pddstoveralpha>,
    combine<pdsrcinalpha>,
    combine<pddstin>,
    combine<pdsrcoutalpha>,
    combine<pddstout>,
    combine<pdsrcatopalpha>,
    combine<pddstatopalpha>,
    combine<pdxoralpha>,
    combine<pdplus>,
    combine<pdmultiplyalpha>,
    combine<pdscreen>,
    combine<separable<boverlay, true>>,
    combine<separable<bdarken, true>>,
    combine<separable<blighten, true>>,
    combine<separable<bdodge, true>>,
    combine<separable<bburn, true>>,
    combine<separable<bhardlight, true>>,
    combine<separable<bsoftlight, true>>,
    combine<difference<true>>,
    combine<separable<bexclusion, true>>,
};

// A 0 here doesn't tell the whole story: entry 3 is 0 but has 1 in KSinkdirect, while entries 0,
// 2, 5, 8, 10, 11, 14 and 15 are 0 in both. The two tables run in parallel and have to be edited
// together.
const uint32_t KSinkmodes[KS_NINKMODES] = {
    0, 7, 0, 0, 3, 0, 2, 1, 0, 6, 0, 0, 4, 1, 0, 0, 3, 7, 32, 33, 34, 35, 36, 37, 38, 39,
};

const uint8_t KSinkdirect[KS_NINKMODES] = {
    0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};
