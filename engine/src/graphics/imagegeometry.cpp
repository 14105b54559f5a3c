// Transformations of an image's pixels: quarter turns and three-shear
// rotation, flipping, the display of the angle and of a new size, cropping,
// the colour table of a picture and the seed fill of the paint bucket.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "image.h"
#include "imagecoders.h"
#include "object/imagescale.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr uint32_t COLOR_BUCKETS = 719;
constexpr size_t MAX_COLORS = 256;
constexpr size_t MAX_PENDING_SPANS = 4095;

uint32_t px(const KSBitmap* b, int32_t x, int32_t y) { return KSscreen->getpixel(b, x, y); }
void setpx(KSBitmap* b, int32_t x, int32_t y, uint32_t v) { KSscreen->setpixel(b, x, y, v); }

KSBitmap* newlike(const KSBitmap* b, uint32_t width, uint32_t height) {
    if (width > UINT16_MAX || height > UINT16_MAX) return nullptr;
    KSBitmap* out = ksnewbitmap(b->bitsperpixel, uint16_t(width), uint16_t(height), 0);
    if (out) out->depth = b->depth;
    return out;
}

void destroy(KSBitmap*& b) {
    if (b) KSscreen->destroyimage(b);
    b = nullptr;
}

void freepix(KSPixmap& p) {
    if (p) KSscreen->freepixmap(p);
    p = nullptr;
}

// One shear step over a line of n source pixels read by get and written by
// put at positions 0 .. length - 1 of the destination line. The part of
// each channel a pixel gives to the next comes from a table made once for
// the line: the same value as the product of the channel and the fraction,
// without a multiplication a channel.
template <class Get, class Put>
void shearline(uint32_t n, int32_t length, int32_t shift, double fraction, uint32_t fill, bool blend, Get get,
               Put put) {
    uint8_t part[256];
    if (blend)
        for (uint32_t ch = 0; ch < 256; ch++) part[ch] = uint8_t(uint32_t(ch * fraction) & 0xFF);
    for (int32_t i = 0; i < shift && i < length; i++) put(i, fill);
    uint32_t oleft = fill;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t p = get(int32_t(i)), out = p;
        if (blend) {
            // Each channel gives the fraction of itself to the next pixel
            // and takes the part the previous one gave.
            uint32_t parts = 0;
            out = 0;
            for (int s = 0; s < 32; s += 8) {
                uint32_t ch = (p >> s) & 0xFF;
                uint32_t given = part[ch];
                out |= ((ch - given + ((oleft >> s) & 0xFF)) & 0xFF) << s;
                parts |= given << s;
            }
            oleft = parts;
        } else {
            oleft = p;
        }
        int64_t at = int64_t(i) + shift;
        if (at >= 0 && at < length) put(int32_t(at), out);
    }
    int64_t at = int64_t(n) + shift;
    if (at >= 0 && at < length) put(int32_t(at), oleft);
    for (int64_t i = std::max<int64_t>(at + 1, 0); i < length; i++) put(int32_t(i), fill);
}

// Pixels read and written in place, for the kinds of bitmap a rotation
// turns: 32-bit pictures, 8-bit alpha and one-plane masks. The shears of a
// large picture touch every pixel three times; through the screen's
// general pixel access they took seconds.
uint32_t get32(const uint8_t* row, int32_t x) {
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
}
void put32(uint8_t* row, int32_t x, uint32_t v) { std::memcpy(row + size_t(x) * 4, &v, 4); }
uint32_t get8(const uint8_t* row, int32_t x) { return row[x]; }
void put8(uint8_t* row, int32_t x, uint32_t v) { row[x] = uint8_t(v); }
uint32_t get1(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
void put1(uint8_t* row, int32_t x, uint32_t v) {
    uint8_t bit = uint8_t(0x80u >> (x & 7));
    if (v) row[x >> 3] |= bit;
    else row[x >> 3] &= uint8_t(~bit);
}

// Whether both bitmaps are of one kind the direct access reads.
bool direct(const KSBitmap* a, const KSBitmap* b) {
    if (a->bitsperpixel != b->bitsperpixel) return false;
    switch (a->bitsperpixel) {
    case 32:
    case 8: return true;
    case 1: return a->depth == 1 && b->depth == 1;
    default: return false;
    }
}

// How one column is sheared: by shift whole pixels and fraction of one.
struct ColumnStep {
    int32_t shift;
    double fraction;
};

// Columns sheared side by side, this many at a time: a column alone walks
// its bitmaps a row's length per pixel, a cache miss every step.
constexpr int32_t COLUMN_BAND = 64;

// What a pixel gives to the next one of its line: the fraction of each
// channel (part), or the whole pixel when there is no blending.
inline uint32_t given(uint32_t p, const uint8_t* part) {
    if (!part) return p;
    uint32_t parts = 0;
    for (int s = 0; s < 32; s += 8) parts |= uint32_t(part[(p >> s) & 0xFF]) << s;
    return parts;
}

// A pixel that keeps what it does not give and takes what the previous one
// gave.
inline uint32_t kept(uint32_t p, uint32_t previous, const uint8_t* part) {
    if (!part) return p;
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        uint32_t ch = (p >> s) & 0xFF;
        out |= ((ch - part[ch] + ((previous >> s) & 0xFF)) & 0xFF) << s;
    }
    return out;
}

// The columns from .. from + count - 1 of source sheared into the columns
// to .. to + count - 1 of dest by their steps, row by row of the
// destination: each column's pixel i goes to row i + shift, the last one's
// part to the row after it, fill above and below. The same pixels as
// shearline gives each column alone.
template <uint32_t (*Get)(const uint8_t*, int32_t), void (*Put)(uint8_t*, int32_t, uint32_t)>
void shearband(const KSBitmap* source, int32_t from, KSBitmap* dest, int32_t to, const ColumnStep* steps,
               int32_t count, uint32_t fill) {
    bool blend = dest->bitsperpixel == 32;
    const int64_t n = source->height;
    uint8_t parts[COLUMN_BAND][256];
    uint32_t previous[COLUMN_BAND];
    auto row = [&](int64_t i) { return source->data + size_t(i) * source->bytesperline; };
    for (int32_t c = 0; c < count; c++) {
        if (blend)
            for (uint32_t ch = 0; ch < 256; ch++) parts[c][ch] = uint8_t(uint32_t(ch * steps[c].fraction) & 0xFF);
        // The part the pixel above the first row shown gives to it.
        int64_t above = -int64_t(steps[c].shift) - 1;
        previous[c] = above >= 0 && above < n ? given(Get(row(above), from + c), blend ? parts[c] : nullptr) : fill;
    }
    for (int32_t r = 0; r < dest->height; r++) {
        uint8_t* out = dest->data + size_t(r) * dest->bytesperline;
        for (int32_t c = 0; c < count; c++) {
            int64_t i = int64_t(r) - steps[c].shift;
            uint32_t v = fill;
            if (i >= 0 && i < n) {
                const uint8_t* part = blend ? parts[c] : nullptr;
                uint32_t p = Get(row(i), from + c);
                v = kept(p, previous[c], part);
                previous[c] = given(p, part);
            } else if (i == n) {
                v = previous[c];
            }
            Put(out, to + c, v);
        }
    }
}

// Shears the band of count columns with the direct access of the
// bitmaps' kind.
void shearbandkind(const KSBitmap* source, int32_t from, KSBitmap* dest, int32_t to, const ColumnStep* steps,
                   int32_t count, uint32_t fill) {
    switch (source->bitsperpixel) {
    case 32: shearband<get32, put32>(source, from, dest, to, steps, count, fill); break;
    case 8: shearband<get8, put8>(source, from, dest, to, steps, count, fill); break;
    default: shearband<get1, put1>(source, from, dest, to, steps, count, fill); break;
    }
}

// The columns first .. first + count - 1 of source sheared into dest, in
// bands where the bitmaps are read in place, else one by one through the
// screen's pixel access.
void shearcolumns(const KSBitmap* source, KSBitmap* dest, int32_t first, const ColumnStep* steps, int32_t count,
                  uint32_t fill) {
    for (int32_t done = 0; done < count; done += COLUMN_BAND) {
        int32_t band = std::min(COLUMN_BAND, count - done);
        int32_t x = first + done;
        const ColumnStep* st = steps + done;
        if (!direct(source, dest)) {
            bool blend = dest->bitsperpixel == 32;
            for (int32_t c = 0; c < band; c++)
                shearline(
                    source->height, dest->height, st[c].shift, st[c].fraction, fill, blend,
                    [&](int32_t i) { return px(source, x + c, i); },
                    [&](int32_t i, uint32_t v) { setpx(dest, x + c, i, v); });
            continue;
        }
        shearbandkind(source, x, dest, x, st, band, fill);
    }
}

// One row of source sheared into dest, in place where the bitmaps allow it.
void shearrowof(const KSBitmap* source, KSBitmap* dest, int32_t at, int32_t shift, double fraction, uint32_t fill) {
    bool blend = dest->bitsperpixel == 32;
    const uint8_t* from = source->data + size_t(at) * source->bytesperline;
    uint8_t* to = dest->data + size_t(at) * dest->bytesperline;
    auto run = [&](auto get, auto put) {
        shearline(
            source->width, dest->width, shift, fraction, fill, blend, [&](int32_t i) { return get(from, i); },
            [&](int32_t i, uint32_t v) { put(to, i, v); });
    };
    if (!direct(source, dest)) {
        shearline(
            source->width, dest->width, shift, fraction, fill, blend, [&](int32_t i) { return px(source, i, at); },
            [&](int32_t i, uint32_t v) { setpx(dest, i, at, v); });
        return;
    }
    switch (source->bitsperpixel) {
    case 32: run(get32, put32); break;
    case 8: run(get8, put8); break;
    default: run(get1, put1); break;
    }
}

// Quarter turns and flips of the bitmaps read in place, a tile at a time:
// a turn writes each row of the source into a column of the result, and
// tiles keep both in the cache.
constexpr int32_t TILE = 64;

// The moves of every pixel: no move, quarter turns counter-clockwise and
// mirrors.
enum class Move { none, quarter, half, threequarters, mirrorx, mirrory };

// Where pixel (x, y) of a w x h source goes.
inline void placed(Move kind, int32_t w, int32_t h, int32_t x, int32_t y, int32_t& tx, int32_t& ty) {
    switch (kind) {
    case Move::quarter: tx = y; ty = w - 1 - x; break;
    case Move::half: tx = w - 1 - x; ty = h - 1 - y; break;
    case Move::threequarters: tx = h - 1 - y; ty = x; break;
    case Move::mirrorx: tx = w - 1 - x; ty = y; break;
    case Move::mirrory: tx = x; ty = h - 1 - y; break;
    default: tx = x; ty = y; break;
    }
}

template <Move Kind, uint32_t (*Get)(const uint8_t*, int32_t), void (*Put)(uint8_t*, int32_t, uint32_t)>
void moveall(const KSBitmap* b, KSBitmap* out) {
    const int32_t w = b->width, h = b->height;
    for (int32_t y0 = 0; y0 < h; y0 += TILE)
        for (int32_t x0 = 0; x0 < w; x0 += TILE)
            for (int32_t y = y0; y < std::min(h, y0 + TILE); y++) {
                const uint8_t* row = b->data + size_t(y) * b->bytesperline;
                for (int32_t x = x0; x < std::min(w, x0 + TILE); x++) {
                    int32_t tx, ty;
                    placed(Kind, w, h, x, y, tx, ty);
                    Put(out->data + size_t(ty) * out->bytesperline, tx, Get(row, x));
                }
            }
}

// The move chosen once, outside the loops.
template <uint32_t (*Get)(const uint8_t*, int32_t), void (*Put)(uint8_t*, int32_t, uint32_t)>
void moveall(const KSBitmap* b, KSBitmap* out, Move kind) {
    switch (kind) {
    case Move::quarter: moveall<Move::quarter, Get, Put>(b, out); break;
    case Move::half: moveall<Move::half, Get, Put>(b, out); break;
    case Move::threequarters: moveall<Move::threequarters, Get, Put>(b, out); break;
    case Move::mirrorx: moveall<Move::mirrorx, Get, Put>(b, out); break;
    case Move::mirrory: moveall<Move::mirrory, Get, Put>(b, out); break;
    default: moveall<Move::none, Get, Put>(b, out); break;
    }
}

// A row of w bits in reverse order: its bytes reversed bit by bit, then
// moved left over the bits that pad the last byte.
void reversebits(const uint8_t* from, uint8_t* to, int32_t w) {
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t r = 0;
            for (uint32_t bit = 0; bit < 8; bit++)
                if (i & (1u << bit)) r |= 0x80u >> bit;
            t[i] = uint8_t(r);
        }
        return t;
    }();
    int32_t n = (w + 7) / 8;
    int32_t pad = n * 8 - w;
    for (int32_t i = 0; i < n; i++) to[i] = table[from[n - 1 - i]];
    if (pad == 0) return;
    for (int32_t i = 0; i < n; i++) {
        uint32_t next = i + 1 < n ? to[i + 1] : 0;
        to[i] = uint8_t((uint32_t(to[i]) << pad) | (next >> (8 - pad)));
    }
}

// Mirrors of rows of bits.
void mirrorbits(const KSBitmap* b, KSBitmap* out, Move kind) {
    const int32_t w = b->width, h = b->height;
    size_t n = size_t((w + 7) / 8);
    for (int32_t y = 0; y < h; y++) {
        const uint8_t* from = b->data + size_t(y) * b->bytesperline;
        int32_t ty = kind == Move::mirrorx ? y : h - 1 - y;
        uint8_t* to = out->data + size_t(ty) * out->bytesperline;
        if (kind == Move::mirrory) std::memcpy(to, from, n);
        else reversebits(from, to, w);
    }
}

// A mirror of whole bytes a pixel: each row copied to its mirrored row, as
// it is or with its pixels in reverse order, one pass in memory order.
template <class Pixel>
void mirror(const KSBitmap* b, KSBitmap* out, Move kind) {
    const int32_t w = b->width, h = b->height;
    size_t n = size_t(w) * sizeof(Pixel);
    for (int32_t y = 0; y < h; y++) {
        const uint8_t* from = b->data + size_t(y) * b->bytesperline;
        int32_t ty = kind == Move::mirrorx ? y : h - 1 - y;
        uint8_t* to = out->data + size_t(ty) * out->bytesperline;
        if (kind == Move::mirrory) {
            std::memcpy(to, from, n);
            continue;
        }
        for (int32_t x = 0, tx = w - 1; x < w; x++, tx--) {
            Pixel v;
            std::memcpy(&v, from + size_t(x) * sizeof(Pixel), sizeof(Pixel));
            std::memcpy(to + size_t(tx) * sizeof(Pixel), &v, sizeof(Pixel));
        }
    }
}

// Every pixel of b moved into out by the kind of move.
void movepixels(const KSBitmap* b, KSBitmap* out, Move kind) {
    bool mirrored = kind == Move::mirrorx || kind == Move::mirrory || kind == Move::half;
    bool samesize = b->width == out->width && b->height == out->height;
    if (direct(b, out) && samesize && b->bitsperpixel == 1 && (kind == Move::mirrorx || kind == Move::mirrory)) {
        mirrorbits(b, out, kind);
        return;
    }
    if (direct(b, out) && mirrored && b->bitsperpixel != 1 && samesize) {
        // A half turn is both mirrors at once.
        Move rows = kind == Move::half ? Move::mirrorx : kind;
        if (b->bitsperpixel == 32) mirror<uint32_t>(b, out, rows);
        else mirror<uint8_t>(b, out, rows);
        if (kind == Move::half) {
            // The rows in reverse order, in place, two at a time.
            size_t n = size_t(out->width) * (out->bitsperpixel / 8);
            std::vector<uint8_t> aside(n);
            for (int32_t y = 0, ty = out->height - 1; y < ty; y++, ty--) {
                uint8_t* a = out->data + size_t(y) * out->bytesperline;
                uint8_t* c = out->data + size_t(ty) * out->bytesperline;
                std::memcpy(aside.data(), a, n);
                std::memcpy(a, c, n);
                std::memcpy(c, aside.data(), n);
            }
        }
        return;
    }
    if (direct(b, out)) {
        switch (b->bitsperpixel) {
        case 32: moveall<get32, put32>(b, out, kind); return;
        case 8: moveall<get8, put8>(b, out, kind); return;
        default: moveall<get1, put1>(b, out, kind); return;
        }
    }
    const int32_t w = b->width, h = b->height;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            int32_t tx, ty;
            placed(kind, w, h, x, y, tx, ty);
            setpx(out, tx, ty, px(b, x, y));
        }
}

// The sizes the three shear passes of a turn by a degrees make of a w x h
// bitmap: w1 x h after the first, w1 x h2 after the second, w3 x h2 at
// the end; false when one of them is more than a picture may hold.
struct ShearPlan {
    double s, t;
    uint64_t w1, h2, w3;
};

bool planshears(int32_t w, int32_t h, double a, ShearPlan& p) {
    double r = a * PI / 180, c = std::cos(r);
    p.s = std::sin(r);
    p.t = std::tan(r / 2);
    p.w1 = uint64_t(h * std::fabs(p.t)) + uint64_t(w);
    p.h2 = uint64_t(w * std::fabs(p.s) + h * c) + 1;
    p.w3 = uint64_t(h * std::fabs(p.s) + w * c) + 1;
    return p.w1 * uint64_t(h) <= KS_MAX_PICTURE_PIXELS && p.w1 * p.h2 <= KS_MAX_PICTURE_PIXELS &&
           p.w3 * p.h2 <= KS_MAX_PICTURE_PIXELS && p.w1 <= UINT16_MAX && p.h2 <= UINT16_MAX && p.w3 <= UINT16_MAX;
}

// The quarter turns rotate makes first, and the angle left for the shears.
Move quarterof(double& a) {
    if (a > 45 && a <= 135) {
        a -= 90;
        return Move::quarter;
    }
    if (a > 135 && a <= 225) {
        a -= 180;
        return Move::half;
    }
    if (a > 225 && a <= 315) {
        a -= 270;
        return Move::threequarters;
    }
    return Move::none;
}

// Whether out can take the pixels of a w x h bitmap of b's kind.
bool fitsinto(const KSBitmap* b, const KSBitmap* out, int64_t w, int64_t h) {
    return out && out->width == w && out->height == h && out->bitsperpixel == b->bitsperpixel &&
           out->depth == b->depth;
}

// A bitmap lent the pixels of a pixmap of w x h, read and written in place;
// false when the screen does not lend them.
bool lend(KSPixmap p, uint16_t w, uint16_t h, KSBitmap& view) {
    uint16_t pw, ph, d;
    void* data = nullptr;
    uint32_t bytesperline = 0;
    if (!p || !KSscreen->getpixmapgeometry(p, pw, ph, d) || pw != w || ph != h || (d != 1 && d != 32)) return false;
    if (!KSscreen->lockpixmap(p, data, bytesperline) || !data) return false;
    view = KSBitmap{};
    view.width = w;
    view.height = h;
    view.format = 1;
    view.byteorder = 1;
    view.bitmapunit = 32;
    view.bitorder = 1;
    view.pad = 32;
    view.depth = uint8_t(d);
    view.bitsperpixel = uint8_t(d);
    view.bytesperline = bytesperline;
    view.data = static_cast<uint8_t*>(data);
    // As the screen describes a copy of it.
    if (d != 1 && d != KSscreen->getdepth()) view.redmask = view.greenmask = view.bluemask = 255;
    return true;
}

// The bitmap at the target size, scaled by nearest neighbour when it
// differs; consumes the bitmap.
KSBitmap* fit(KSBitmap* b, uint16_t width, uint16_t height) {
    if (!b || (b->width == width && b->height == height)) return b;
    KSBitmap* out = newlike(b, width, height);
    if (out) KSscreen->scaleimage(b, out);
    destroy(b);
    return out;
}

// A pixmap's picture read in place where the screen lends it, else a copy.
struct PixmapPicture {
    KSPixmap pixmap = nullptr;
    KSBitmap view;
    KSBitmap* bits = nullptr;  // the picture: the view or the copy
    bool lent = false;

    PixmapPicture(KSPixmap p, uint16_t w, uint16_t h) : pixmap(p) {
        if (!p) return;
        lent = lend(p, w, h, view);
        bits = lent ? &view : KSscreen->getimage(p, 0, 0, w, h);
    }
    ~PixmapPicture() {
        if (lent) KSscreen->unlockpixmap(pixmap);
        else destroy(bits);
    }
    PixmapPicture(const PixmapPicture&) = delete;
    PixmapPicture& operator=(const PixmapPicture&) = delete;
    // A result that is the picture itself, made a bitmap of its own.
    KSBitmap* own(KSBitmap* result) {
        if (result != bits) return result;
        if (!lent) {
            bits = nullptr;
            return result;
        }
        return KSscreen->copyimage(result, false);
    }
};

} // namespace

// ---- rotation and flipping ------------------------------------------------------------

void KSImage::shearrow(const KSBitmap* source, KSBitmap* dest, int32_t row, int32_t shift, double fraction,
                       uint32_t fill) {
    if (row < 0 || row >= source->height || row >= dest->height) return;
    shearrowof(source, dest, row, shift, fraction, fill);
}

void KSImage::shearcolumn(const KSBitmap* source, KSBitmap* dest, int32_t column, int32_t shift, double fraction,
                          uint32_t fill) {
    if (column < 0 || column >= source->width || column >= dest->width) return;
    ColumnStep step{shift, fraction};
    shearcolumns(source, dest, column, &step, 1, fill);
}

bool KSImage::turnedsize(uint16_t width, uint16_t height, double angle, uint16_t& tw, uint16_t& th) {
    int32_t w = width, h = height;
    Move kind = quarterof(angle);
    if (kind == Move::quarter || kind == Move::threequarters) std::swap(w, h);
    tw = uint16_t(w);
    th = uint16_t(h);
    if (angle == 0 || std::isnan(angle)) return true;
    ShearPlan p;
    if (!planshears(w, h, angle, p)) return false;
    tw = uint16_t(p.w3);
    th = uint16_t(p.h2);
    return true;
}

KSBitmap* KSImage::rotateimage(KSBitmap* b, double a, uint32_t fill, KSBitmap* into) {
    if (a == 0) return b;
    int32_t w = b->width, h = b->height;
    // A rotation that would need more pixels than any picture may hold is
    // refused before any of the work, which is then linear in the pixels
    // made.
    ShearPlan plan;
    if (!planshears(w, h, a, plan)) return nullptr;
    const double s = plan.s, t = plan.t;
    KSBitmap* b3 = fitsinto(b, into, int64_t(plan.w3), int64_t(plan.h2)) ? into : nullptr;
    auto skewrows = [&](const KSBitmap* from, KSBitmap* to) {
        for (int32_t y = 0; y < h; y++) {
            double yy = t >= 0 ? y : y - h;
            double skew = (yy + 0.5) * t, f = std::floor(skew);
            shearrow(from, to, y, int32_t(f), skew - f, fill);
        }
    };
    // The steps of the second pass, for a bitmap of width2 columns.
    auto columnsteps = [&](int32_t columns, int32_t width2) {
        std::vector<ColumnStep> steps(size_t(std::max(columns, 0)));
        double skew = s > 0 ? (w - 1) * s : -s * (w - width2);
        for (int32_t x = 0; x < columns; x++, skew -= s) {
            double f = std::floor(skew);
            steps[size_t(x)] = {int32_t(f), skew - f};
        }
        return steps;
    };
    auto skewback = [&](const KSBitmap* from, KSBitmap* to) {
        double skew = s < 0 ? ((1 - int32_t(to->height)) - (w - 1) * s) * t : (w - 1) * s * -t;
        for (int32_t y = 0; y < to->height; y++, skew += t) {
            double f = std::floor(skew);
            shearrow(from, to, y, int32_t(f), skew - f, fill);
        }
    };

    if (!direct(b, b)) {
        // Kinds read through the screen's pixel access: one bitmap a pass.
        KSBitmap* b1 = newlike(b, uint32_t(plan.w1), uint32_t(h));
        if (!b1) return nullptr;
        skewrows(b, b1);
        KSBitmap* b2 = newlike(b1, b1->width, uint32_t(plan.h2));
        if (!b2) {
            destroy(b1);
            return nullptr;
        }
        int32_t columns = std::min<int32_t>(b1->width, b2->width);
        std::vector<ColumnStep> steps = columnsteps(columns, b2->width);
        shearcolumns(b1, b2, 0, steps.data(), columns, fill);
        destroy(b1);
        if (!b3) b3 = newlike(b2, uint32_t(plan.w3), b2->height);
        if (b3) skewback(b2, b3);
        destroy(b2);
        return b3;
    }

    // Bitmaps read in place make the first two passes in one bitmap: the
    // rows are sheared into it, then each band of columns is set aside and
    // sheared back into its own columns. Large pictures spend their time
    // on the memory they first touch, so the turn makes only this bitmap
    // and the result.
    KSBitmap* work = newlike(b, uint32_t(plan.w1), uint32_t(std::max<uint64_t>(uint64_t(h), plan.h2)));
    if (!work) return nullptr;
    KSBitmap rows = *work, columns = *work;
    rows.height = uint16_t(h);
    columns.height = uint16_t(plan.h2);
    skewrows(b, &rows);
    const int32_t count = rows.width;
    std::vector<ColumnStep> steps = columnsteps(count, columns.width);
    const uint32_t bandbytes = uint32_t(COLUMN_BAND) * b->bitsperpixel / 8;
    std::vector<uint8_t> aside(size_t(h) * bandbytes);
    KSBitmap band = rows;
    band.width = uint16_t(COLUMN_BAND);
    band.bytesperline = bandbytes;
    band.data = aside.data();
    for (int32_t done = 0; done < count; done += COLUMN_BAND) {
        int32_t n = std::min(COLUMN_BAND, count - done);
        size_t from = size_t(done) * b->bitsperpixel / 8, bytes = (size_t(n) * b->bitsperpixel + 7) / 8;
        for (int32_t y = 0; y < h; y++)
            std::memcpy(aside.data() + size_t(y) * bandbytes, rows.data + size_t(y) * rows.bytesperline + from, bytes);
        shearbandkind(&band, 0, &columns, done, steps.data() + done, n, fill);
    }
    if (!b3) b3 = newlike(b, uint32_t(plan.w3), columns.height);
    if (b3) skewback(&columns, b3);
    destroy(work);
    return b3;
}

KSBitmap* KSImage::rotate(KSBitmap* b, double a, uint32_t fill, KSBitmap* into) {
    int32_t w = b->width, h = b->height;
    Move kind = quarterof(a);
    bool whole = a == 0 || std::isnan(a);
    KSBitmap* turned = nullptr;
    if (kind != Move::none) {
        int64_t tw = kind == Move::half ? w : h, th = kind == Move::half ? h : w;
        turned = whole && fitsinto(b, into, tw, th) ? into : newlike(b, uint32_t(tw), uint32_t(th));
        if (!turned) return nullptr;
        movepixels(b, turned, kind);
    }
    KSBitmap* from = turned ? turned : b;
    if (whole) return from;
    KSBitmap* out = rotateimage(from, a, fill, into);
    if (turned && out != turned) destroy(turned);
    return out;
}

KSBitmap* KSImage::turnarea(KSPixmap p, int16_t x, int16_t y, uint16_t w, uint16_t h, double angle, uint32_t fill) {
    if (!p || !KSscreen) return nullptr;
    uint16_t pw = 0, ph = 0, d = 0;
    if (x == 0 && y == 0 && KSscreen->getpixmapgeometry(p, pw, ph, d) && pw == w && ph == h) {
        PixmapPicture picture(p, w, h);
        return picture.bits ? picture.own(rotate(picture.bits, angle, fill)) : nullptr;
    }
    KSBitmap* b = KSscreen->getimage(p, x, y, w, h);
    if (!b) return nullptr;
    KSBitmap* out = rotate(b, angle, fill);
    if (out != b) destroy(b);
    return out;
}

bool KSImage::turninto(KSPixmap p, uint16_t w, uint16_t h, double angle, uint32_t fill, KSPixmap to) {
    uint16_t tw = 0, th = 0, d = 0;
    if (!p || !to || !KSscreen || !KSscreen->getpixmapgeometry(to, tw, th, d)) return false;
    PixmapPicture picture(p, w, h);
    if (!picture.bits) return false;
    KSBitmap target;
    bool lent = lend(to, tw, th, target);
    KSBitmap* out = rotate(picture.bits, angle, fill, lent ? &target : nullptr);
    if (lent) KSscreen->unlockpixmap(to);
    if (!out) return false;
    if (out == &target) return true;
    bool fits = out->width == tw && out->height == th;
    if (fits) KSscreen->putimage(to, out, 0, 0, 0, 0, tw, th);
    if (out != picture.bits) destroy(out);
    return fits;
}

KSBitmap* KSImage::flip(const KSBitmap* b, bool horizontal) {
    KSBitmap* out = newlike(b, b->width, b->height);
    if (out) movepixels(b, out, horizontal ? Move::mirrorx : Move::mirrory);
    return out;
}

// ---- display of the angle and of the size ---------------------------------------------

void KSImage::applyangle(uint16_t old) {
    if ((angle == 0 && old == 0) || !imagepixmap || !KSscreen) return;
    uint16_t tw = rect.width, th = rect.height;
    if (!unscaledimage) {
        reopen();
        unscaledimage = imagepixmap;
        unscaledmask = maskpixmap;
        unscaledalpha = alphabits;
        imagepixmap = maskpixmap = nullptr;
        alphabits = nullptr;
    } else {
        freepix(imagepixmap);
        freepix(maskpixmap);
        if (unscaledalpha) destroy(alphabits);
    }
    destroy(maskbits);
    if (angle == 0 && !getflag(F_LOCK_LOCATION)) {
        imagepixmap = unscaledimage;
        maskpixmap = unscaledmask;
        alphabits = unscaledalpha;
        unscaledimage = unscaledmask = nullptr;
        unscaledalpha = nullptr;
        if (maskpixmap) maskbits = KSscreen->getimage(maskpixmap, 0, 0, datawidth, dataheight);
        tw = datawidth;
        th = dataheight;
    } else {
        // The unturned picture and mask are read where they are; a picture
        // that keeps the size it turns to is turned straight into its new
        // pixmap.
        PixmapPicture picture(unscaledimage, datawidth, dataheight);
        PixmapPicture mask(unscaledmask, datawidth, dataheight);
        uint16_t ow = 0, oh = 0;
        bool turns = picture.bits && turnedsize(datawidth, dataheight, angle, ow, oh);
        if (turns && !getflag(F_LOCK_LOCATION)) {
            tw = ow;
            th = oh;
        }
        imagepixmap = ksnewpixmap(tw, th, ksimagedepth(), 0);
        KSBitmap target;
        bool straight = turns && ow == tw && oh == th && lend(imagepixmap, tw, th, target);
        KSBitmap* turned = picture.bits ? rotate(picture.bits, angle, 0, straight ? &target : nullptr) : nullptr;
        if (straight) KSscreen->unlockpixmap(imagepixmap);
        if (turned != &target) {
            turned = fit(picture.own(turned), tw, th);
            if (turned && imagepixmap) KSscreen->putimage(imagepixmap, turned, 0, 0, 0, 0, tw, th);
            destroy(turned);
        }
        if (unscaledalpha) {
            KSBitmap* a = rotate(unscaledalpha, angle, 0);
            if (a == unscaledalpha) a = KSscreen->copyimage(unscaledalpha, false);
            alphabits = fit(a, tw, th);
        }
        if (mask.bits) {
            maskbits = fit(mask.own(rotate(mask.bits, angle, 0)), tw, th);
            maskpixmap = ksnewpixmap(tw, th, 1, 0);
            if (maskbits && maskpixmap) KSscreen->putimage(maskpixmap, maskbits, 0, 0, 0, 0, tw, th);
        }
    }
    if (tw != rect.width || th != rect.height) {
        int32_t dw = int32_t(rect.width) - tw, dh = int32_t(rect.height) - th;
        rect.x = int16_t(rect.x + (dw >> 1) + ((dw & 1) && (rect.width & 1) ? 1 : 0));
        rect.y = int16_t(rect.y + (dh >> 1) + ((dh & 1) && (rect.height & 1) ? 1 : 0));
        rect.width = tw;
        rect.height = th;
    }
    if (size_t(currentframe) < frames.size()) frames[currentframe].maskbits = maskbits;
}

void KSImage::rescale() {
    if (!KSscreen) return;
    if (angle != 0) {
        applyangle(0);
    } else {
        KSImageScale st;
        st.image = imagepixmap;
        st.mask = maskpixmap;
        st.alpha = alphabits;
        st.maskbits = maskbits;
        st.unscaledimage = unscaledimage;
        st.unscaledmask = unscaledmask;
        st.unscaledalpha = unscaledalpha;
        st.unscaledwidth = datawidth;
        st.unscaledheight = dataheight;
        int32_t inset = getinset();
        int32_t w = std::max<int32_t>(int32_t(rect.width) - 2 * inset, 1);
        int32_t h = std::max<int32_t>(int32_t(rect.height) - 2 * inset, 1);
        KSscreen->smoothscale(&st, uint16_t(w), uint16_t(h), resizequality == 1);
        imagepixmap = st.image;
        maskpixmap = st.mask;
        alphabits = st.alpha;
        maskbits = st.maskbits;
        unscaledimage = st.unscaledimage;
        unscaledmask = st.unscaledmask;
        unscaledalpha = st.unscaledalpha;
    }
    if (size_t(currentframe) < frames.size()) frames[currentframe].maskbits = maskbits;
}

void KSImage::resizesource(KSRectangle& r, int16_t& sx, int16_t& sy) {
    r = rect;
    sx = sy = 0;
    if (rect.width != datawidth) {
        if (state & CS_SIZE_LEFT) {
            if (rect.width < datawidth) sx = int16_t(datawidth - rect.width);
            else r.x = int16_t(rect.x + rect.width - datawidth);
        }
        r.width = std::min(rect.width, datawidth);
    }
    if (rect.height != dataheight) {
        if (state & CS_SIZE_TOP) {
            if (rect.height < dataheight) sy = int16_t(dataheight - rect.height);
            else r.y = int16_t(rect.y + rect.height - dataheight);
        }
        r.height = std::min(rect.height, dataheight);
    }
}

void KSImage::crop(const KSRectangle* r) {
    if (!KSscreen) return;
    KSRectangle old = rect;
    uint16_t nw = rect.width, nh = rect.height;
    if (r) {
        reopen();
        nw = std::max<uint16_t>(r->width, 1);
        nh = std::max<uint16_t>(r->height, 1);
    }
    if ((state & IS_FOREIGN_IMAGE) || !imagepixmap) {
        datawidth = rect.width;
        dataheight = rect.height;
        return;
    }
    if (!r) reopen();
    KSPixmap newmask = ksnewpixmap(nw, nh, 1, 0);
    KSPixmap newimage = ksnewpixmap(nw, nh, ksimagedepth(), 0);
    if (!newmask || !newimage) {
        freepix(newmask);
        freepix(newimage);
        return;
    }
    int16_t sx, sy, dx = 0, dy = 0;
    uint16_t w, h;
    if (r) {
        sx = int16_t(std::max(0, r->x - old.x));
        sy = int16_t(std::max(0, r->y - old.y));
        dx = int16_t(std::max(0, old.x - r->x));
        dy = int16_t(std::max(0, old.y - r->y));
        w = r->width;
        h = r->height;
    } else {
        KSRectangle shown;
        resizesource(shown, sx, sy);
        dx = int16_t(shown.x - rect.x);
        dy = int16_t(shown.y - rect.y);
        w = shown.width;
        h = shown.height;
    }
    if (maskpixmap) KSscreen->copyarea(maskpixmap, newmask, 1, sx, sy, w, h, dx, dy, INK_SRC_COPY);
    else {
        // No mask: the whole old picture is opaque.
        if (KSBitmap* all = ksnewbitmap(1, w, h, 0xFF)) {
            KSscreen->putimage(newmask, all, 0, 0, dx, dy, w, h);
            KSscreen->destroyimage(all);
        }
    }
    KSscreen->copyarea(imagepixmap, newimage, 0, sx, sy, w, h, dx, dy, INK_SRC_COPY);
    if (!(state & IS_FOREIGN_MASK)) freepix(maskpixmap);
    freepix(imagepixmap);
    state &= ~IS_FOREIGN_MASK;
    maskpixmap = newmask;
    imagepixmap = newimage;
    if (xhot == datawidth / 2 && yhot == dataheight / 2) {
        xhot = int16_t(nw / 2);
        yhot = int16_t(nh / 2);
    }
    datawidth = nw;
    dataheight = nh;
    destroy(maskbits);
    maskbits = KSscreen->getimage(maskpixmap, 0, 0, nw, nh);
    freealpha();
    if (r) {
        rect.x = r->x;
        rect.y = r->y;
        rect.width = nw;
        rect.height = nh;
        redraw(ksunionrect(old, rect));
    }
    freedata(true);
    state |= IS_UNSAVED;
}

// ---- colour table of a picture --------------------------------------------------------

KSBitmap* KSImage::quantize(KSBitmap* b, bool makeindexed) {
    uint32_t w = b->width, h = b->height;
    if (makeindexed) {
        datawidth = uint16_t(w);
        dataheight = uint16_t(h);
        if (!getflag(F_LOCK_LOCATION)) {
            rect.width = uint16_t(w);
            rect.height = uint16_t(h);
        }
    }
    colors.clear();
    colornames.clear();
    colors.reserve(MAX_COLORS);
    struct Node {
        int32_t next;
        uint32_t value;
        uint16_t index;
    };
    std::vector<int32_t> heads(COLOR_BUCKETS, -1);
    std::vector<Node> nodes;
    nodes.reserve(MAX_COLORS);
    bool channels = b->redmask || b->greenmask || b->bluemask || b->bitsperpixel == 32;
    bool bits = maskbits && maskbits->bitsperpixel == 1 && maskbits->depth == 1;
    // Whether pixel (x, y) is inside the mask.
    auto inside = [&](uint32_t x, uint32_t y) {
        if (!maskbits) return true;
        if (x >= maskbits->width || y >= maskbits->height) return false;
        if (bits) return ((maskbits->data[size_t(y) * maskbits->bytesperline + x / 8] >> (7 - (x & 7))) & 1) != 0;
        return px(maskbits, int32_t(x), int32_t(y)) != 0;
    };
    // The colour value of a pixel and its hash bucket.
    auto valueof = [&](const uint8_t* row, uint32_t x, uint32_t y, uint32_t& bucket) {
        uint32_t value;
        switch (b->bitsperpixel) {
        case 1: value = (row[x / 8] >> (7 - (x & 7))) & 1; bucket = value; break;
        case 4: value = (x & 1) ? row[x / 2] >> 4 : row[x / 2] & 0xF; bucket = value; break;
        case 8: value = row[x]; bucket = value; break;
        case 16:
            value = px(b, int32_t(x), int32_t(y));
            bucket = value % COLOR_BUCKETS;
            break;
        case 32:
            // The alpha byte of a display pixel is no part of its colour.
            value = get32(row, int32_t(x)) & 0x00FFFFFFu;
            bucket = value % COLOR_BUCKETS;
            break;
        default: value = 0; bucket = 0; break;
        }
        return value;
    };
    auto find = [&](uint32_t value, uint32_t bucket) {
        int32_t n = heads[bucket];
        while (n >= 0 && nodes[size_t(n)].value != value) n = nodes[size_t(n)].next;
        return n;
    };
    // The table first: most pictures of many colours show more than a
    // table holds within a few rows, and need no index bitmap at all.
    bool full = false;
    for (uint32_t y = 0; y < h && !full; y++) {
        const uint8_t* row = b->data + size_t(y) * b->bytesperline;
        for (uint32_t x = 0; x < w; x++) {
            if (!inside(x, y)) continue;
            uint32_t bucket, value = valueof(row, x, y, bucket);
            if (find(value, bucket) >= 0) continue;
            if (colors.size() == MAX_COLORS) {
                full = true;
                break;
            }
            KSColor c;
            c.pixel = value;
            c.flags = 7;
            if (channels) {
                c.red = uint16_t(((value >> 16) & 0xFF) * 257);
                c.green = uint16_t(((value >> 8) & 0xFF) * 257);
                c.blue = uint16_t((value & 0xFF) * 257);
            } else {
                KSscreen->querycolors(&c, 1);
            }
            uint16_t index = uint16_t(colors.size());
            colors.push_back(c);
            nodes.push_back({heads[bucket], value, index});
            heads[bucket] = int32_t(nodes.size() - 1);
        }
    }
    if (full) {
        // More colours than a table holds: the picture is true colour.
        flags |= F_TRUE_COLOR;
        colors.clear();
        colornames.clear();
        colorset &= 0xFF00;
        if (!channels && ksimagedepth() < 24) {
            if (!makeindexed) return nullptr;
            KSBitmap* indexes = ksnewbitmap(32, uint16_t(w), uint16_t(h), 0);
            if (!indexes) return nullptr;
            for (uint32_t yy = 0; yy < h; yy++)
                for (uint32_t xx = 0; xx < w; xx++) {
                    KSColor c;
                    c.pixel = px(b, int32_t(xx), int32_t(yy)) & 0xFFFF;
                    KSscreen->querycolors(&c, 1);
                    setpx(indexes, int32_t(xx), int32_t(yy),
                          uint32_t(c.red >> 8) << 16 | (c.green & 0xFF00u) | uint32_t(c.blue >> 8));
                }
            return indexes;
        }
        return b;
    }
    KSBitmap* indexes = nullptr;
    if (makeindexed) {
        indexes = ksnewbitmap(32, uint16_t(w), uint16_t(h), 0);
        if (!indexes) return nullptr;
        for (uint32_t y = 0; y < h; y++) {
            const uint8_t* row = b->data + size_t(y) * b->bytesperline;
            uint32_t* out = reinterpret_cast<uint32_t*>(indexes->data + size_t(y) * indexes->bytesperline);
            for (uint32_t x = 0; x < w; x++) {
                out[x] = 0;
                if (!inside(x, y)) continue;
                uint32_t bucket, value = valueof(row, x, y, bucket);
                out[x] = nodes[size_t(find(value, bucket))].index;
            }
        }
    }
    flags &= ~F_TRUE_COLOR;
    colornames.assign(colors.size(), std::string());
    setcolorcount();
    return indexes;
}

KSBitmap* KSImage::editoffscreen(bool keep) {
    bool lent = false;
    KSBitmap* b = takeoffscreen(keep, lent);
    if (!lent) return b;
    KSBitmap* own = KSscreen->copyimage(b, false);
    releaseoffscreen(b, true);
    return own;
}

KSBitmap* KSImage::takeoffscreen(bool keep, bool& lent) {
    lent = false;
    if (!KSscreen || !imagepixmap) return nullptr;
    if (maskpixmap && frames.empty()) {
        destroy(maskbits);
        maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
    }
    // The pixels are read where they are when the screen lends them: a
    // reader of a large picture need not copy it first.
    bool borrowed = false;
    KSBitmap* b = borrowpixels(borrowed);
    std::vector<KSColor> old = std::move(colors);
    colors.clear();
    colornames.clear();
    colorset &= 0xFF00;
    KSBitmap* result = nullptr;
    if (b && (keep || ksimagedepth() <= 15)) result = quantize(b, keep);
    if (b && b != result) releaseoffscreen(b, borrowed);
    lent = borrowed && result == b;
    for (KSColor& c : colors) KSscreen->alloccolor(c, false);
    for (KSColor& c : old) KSscreen->freecolor(c);
    setcolorcount();
    if (KSeditedimage == this) KSeditedimage = nullptr;
    return result;
}

KSBitmap* KSImage::borrowpixels(bool& lent) {
    lent = false;
    if (!KSscreen || !imagepixmap) return nullptr;
    KSBitmap view;
    lent = lend(imagepixmap, rect.width, rect.height, view);
    return lent ? new KSBitmap(view) : KSscreen->getimage(imagepixmap, 0, 0, rect.width, rect.height);
}

void KSImage::releaseoffscreen(KSBitmap* b, bool lent) {
    if (!b) return;
    if (!lent) {
        KSscreen->destroyimage(b);
        return;
    }
    KSscreen->unlockpixmap(imagepixmap);
    delete b;
}

// ---- seed fill ------------------------------------------------------------------------

bool KSImage::findspan(const KSBitmap* b, uint32_t value, int16_t x, int16_t y, int16_t& left, int16_t& right) {
    if (x < 0 || y < 0 || x >= b->width || y >= b->height) return false;
    auto equal = [&](int32_t xx) {
        if (b->bitsperpixel != 1 || b->depth <= 1) return px(b, xx, y) == value;
        // Planes of a multi-plane 1-bit bitmap compare bit by bit.
        return px(b, xx, y) == (value & ((1u << b->depth) - 1));
    };
    if (!equal(x)) return false;
    int32_t l = x, r = x;
    while (l > 0 && equal(l - 1)) l--;
    while (r + 1 < b->width && equal(r + 1)) r++;
    left = int16_t(l);
    right = int16_t(r);
    return true;
}

void KSImage::fill(const KSBitmap* b, uint32_t value, KSBitmap* mask, int16_t x, int16_t y) {
    if (!b || !mask) return;
    struct Span {
        int16_t y, left, right;
    };
    auto marked = [&](int32_t xx, int32_t yy) {
        return (mask->data[size_t(yy) * mask->bytesperline + size_t(xx) / 8] >> (7 - (xx & 7))) & 1;
    };
    auto mark = [&](const Span& s) {
        uint8_t* row = mask->data + size_t(s.y) * mask->bytesperline;
        int32_t l = s.left, r = s.right;
        if ((l >> 3) == (r >> 3)) {
            row[l >> 3] |= uint8_t((0xFF >> (l & 7)) & (0xFF << (7 - (r & 7))));
            return;
        }
        row[l >> 3] |= uint8_t(0xFF >> (l & 7));
        for (int32_t i = (l >> 3) + 1; i < (r >> 3); i++) row[i] = 0xFF;
        row[r >> 3] |= uint8_t(0xFF << (7 - (r & 7)));
    };
    Span seed;
    seed.y = y;
    if (!findspan(b, value, x, y, seed.left, seed.right)) return;
    std::vector<Span> pending;
    pending.push_back(seed);
    mark(seed);
    while (!pending.empty()) {
        Span s = pending.back();
        pending.pop_back();
        for (int dir : {-1, 1}) {
            int32_t ny = s.y + dir;
            if (ny < 0 || ny >= b->height) continue;
            for (int32_t xx = s.left; xx <= s.right; xx++) {
                Span n;
                n.y = int16_t(ny);
                if (marked(xx, ny) || !findspan(b, value, int16_t(xx), int16_t(ny), n.left, n.right)) continue;
                // A region that needs more pending spans than the table
                // holds is marked only as far as it allowed.
                if (pending.size() >= MAX_PENDING_SPANS) continue;
                mark(n);
                pending.push_back(n);
                xx = n.right;
            }
        }
    }
}
