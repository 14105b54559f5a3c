// Transformations of an image's pixels: quarter turns and three-shear
// rotation, flipping, the display of the angle and of a new size, cropping,
// the colour table of a picture and the seed fill of the paint bucket.
#include <algorithm>
#include <cmath>
#include <cstring>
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

// The columns first .. first + count - 1 of source sheared into dest by
// their steps, row by row of the destination: each column's pixel i goes
// to row i + shift, the last one's part to the row after it, fill above and
// below. The same pixels as shearline gives each column alone.
template <uint32_t (*Get)(const uint8_t*, int32_t), void (*Put)(uint8_t*, int32_t, uint32_t)>
void shearband(const KSBitmap* source, KSBitmap* dest, int32_t first, const ColumnStep* steps, int32_t count,
               uint32_t fill) {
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
        previous[c] = above >= 0 && above < n ? given(Get(row(above), first + c), blend ? parts[c] : nullptr) : fill;
    }
    for (int32_t r = 0; r < dest->height; r++) {
        uint8_t* to = dest->data + size_t(r) * dest->bytesperline;
        for (int32_t c = 0; c < count; c++) {
            int32_t x = first + c;
            int64_t i = int64_t(r) - steps[c].shift;
            uint32_t v = fill;
            if (i >= 0 && i < n) {
                const uint8_t* part = blend ? parts[c] : nullptr;
                uint32_t p = Get(row(i), x);
                v = kept(p, previous[c], part);
                previous[c] = given(p, part);
            } else if (i == n) {
                v = previous[c];
            }
            Put(to, x, v);
        }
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
        switch (source->bitsperpixel) {
        case 32: shearband<get32, put32>(source, dest, x, st, band, fill); break;
        case 8: shearband<get8, put8>(source, dest, x, st, band, fill); break;
        default: shearband<get1, put1>(source, dest, x, st, band, fill); break;
        }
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

KSBitmap* KSImage::rotateimage(KSBitmap* b, double a, uint32_t fill) {
    if (a == 0) return b;
    double r = a * PI / 180, s = std::sin(r), t = std::tan(r / 2), c = std::cos(r);
    int32_t w = b->width, h = b->height;
    // The three passes make pictures of these sizes: a rotation that would
    // need more pixels than any picture may hold is refused before any of
    // the work, which is then linear in the pixels made.
    uint64_t w1 = uint64_t(h * std::fabs(t)) + uint64_t(w), h2 = uint64_t(w * std::fabs(s) + h * c) + 1;
    uint64_t w3 = uint64_t(h * std::fabs(s) + w * c) + 1;
    if (w1 * uint64_t(h) > KS_MAX_PICTURE_PIXELS || w1 * h2 > KS_MAX_PICTURE_PIXELS ||
        w3 * h2 > KS_MAX_PICTURE_PIXELS)
        return nullptr;
    KSBitmap* b1 = newlike(b, uint32_t(h * std::fabs(t)) + uint32_t(w), uint32_t(h));
    if (!b1) return nullptr;
    for (int32_t y = 0; y < h; y++) {
        double yy = t >= 0 ? y : y - h;
        double skew = (yy + 0.5) * t, f = std::floor(skew);
        shearrow(b, b1, y, int32_t(f), skew - f, fill);
    }
    KSBitmap* b2 = newlike(b1, b1->width, uint32_t(w * std::fabs(s) + h * c) + 1);
    if (!b2) {
        destroy(b1);
        return nullptr;
    }
    double skew = s > 0 ? (w - 1) * s : -s * (w - int32_t(b2->width));
    // The columns the source has, sheared side by side.
    int32_t columns = std::min<int32_t>(b1->width, b2->width);
    std::vector<ColumnStep> steps(size_t(std::max(columns, 0)));
    for (int32_t x = 0; x < columns; x++, skew -= s) {
        double f = std::floor(skew);
        steps[size_t(x)] = {int32_t(f), skew - f};
    }
    shearcolumns(b1, b2, 0, steps.data(), columns, fill);
    destroy(b1);
    KSBitmap* b3 = newlike(b2, uint32_t(h * std::fabs(s) + w * c) + 1, b2->height);
    if (!b3) {
        destroy(b2);
        return nullptr;
    }
    skew = s < 0 ? ((1 - int32_t(b3->height)) - (w - 1) * s) * t : (w - 1) * s * -t;
    for (int32_t y = 0; y < b3->height; y++, skew += t) {
        double f = std::floor(skew);
        shearrow(b2, b3, y, int32_t(f), skew - f, fill);
    }
    destroy(b2);
    return b3;
}

KSBitmap* KSImage::rotate(KSBitmap* b, double a, uint32_t fill) {
    int32_t w = b->width, h = b->height;
    KSBitmap* turned = nullptr;
    if (a > 45 && a <= 135) {
        if (!(turned = newlike(b, uint32_t(h), uint32_t(w)))) return nullptr;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) setpx(turned, y, w - 1 - x, px(b, x, y));
        a -= 90;
    } else if (a > 135 && a <= 225) {
        if (!(turned = newlike(b, uint32_t(w), uint32_t(h)))) return nullptr;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) setpx(turned, w - 1 - x, h - 1 - y, px(b, x, y));
        a -= 180;
    } else if (a > 225 && a <= 315) {
        if (!(turned = newlike(b, uint32_t(h), uint32_t(w)))) return nullptr;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) setpx(turned, h - 1 - y, x, px(b, x, y));
        a -= 270;
    }
    KSBitmap* from = turned ? turned : b;
    if (a == 0 || std::isnan(a)) return from;
    KSBitmap* out = rotateimage(from, a, fill);
    if (turned && out != turned) destroy(turned);
    return out;
}

KSBitmap* KSImage::flip(const KSBitmap* b, bool horizontal) {
    KSBitmap* out = newlike(b, b->width, b->height);
    if (!out) return nullptr;
    int32_t w = b->width, h = b->height;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            setpx(out, horizontal ? w - 1 - x : x, horizontal ? y : h - 1 - y, px(b, x, y));
    return out;
}

// ---- display of the angle and of the size ---------------------------------------------

namespace {

// The bitmap at the target size, scaled by nearest neighbour when it
// differs; consumes the bitmap.
KSBitmap* fit(KSBitmap* b, uint16_t width, uint16_t height) {
    if (!b || (b->width == width && b->height == height)) return b;
    KSBitmap* out = newlike(b, width, height);
    if (out) KSscreen->scaleimage(b, out);
    destroy(b);
    return out;
}

} // namespace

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
        KSBitmap* picture = KSscreen->getimage(unscaledimage, 0, 0, datawidth, dataheight);
        KSBitmap* mask = unscaledmask ? KSscreen->getimage(unscaledmask, 0, 0, datawidth, dataheight) : nullptr;
        KSBitmap* turned = picture ? rotate(picture, angle, 0) : nullptr;
        if (turned != picture) destroy(picture);
        if (turned && !getflag(F_LOCK_LOCATION)) {
            tw = turned->width;
            th = turned->height;
        }
        imagepixmap = ksnewpixmap(tw, th, ksimagedepth(), 0);
        turned = fit(turned, tw, th);
        if (turned && imagepixmap) KSscreen->putimage(imagepixmap, turned, 0, 0, 0, 0, tw, th);
        destroy(turned);
        if (unscaledalpha) {
            KSBitmap* a = rotate(unscaledalpha, angle, 0);
            if (a == unscaledalpha) a = KSscreen->copyimage(unscaledalpha, false);
            alphabits = fit(a, tw, th);
        }
        if (mask) {
            KSBitmap* m = rotate(mask, angle, 0);
            if (m != mask) destroy(mask);
            maskbits = fit(m, tw, th);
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
    KSBitmap* indexes = nullptr;
    if (makeindexed) {
        datawidth = uint16_t(w);
        dataheight = uint16_t(h);
        if (!getflag(F_LOCK_LOCATION)) {
            rect.width = uint16_t(w);
            rect.height = uint16_t(h);
        }
        indexes = ksnewbitmap(32, uint16_t(w), uint16_t(h), 0);
        if (!indexes) return nullptr;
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
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t* row = b->data + size_t(y) * b->bytesperline;
        uint32_t* out = indexes ? reinterpret_cast<uint32_t*>(indexes->data + size_t(y) * indexes->bytesperline) : nullptr;
        for (uint32_t x = 0; x < w; x++) {
            if (maskbits && (x >= maskbits->width || y >= maskbits->height || !px(maskbits, int32_t(x), int32_t(y)))) {
                if (out) out[x] = 0;
                continue;
            }
            uint32_t value, bucket;
            switch (b->bitsperpixel) {
            case 1: value = (row[x / 8] >> (7 - (x & 7))) & 1; bucket = value; break;
            case 4: value = (x & 1) ? row[x / 2] >> 4 : row[x / 2] & 0xF; bucket = value; break;
            case 8: value = row[x]; bucket = value; break;
            case 16:
            case 32:
                // The alpha byte of a display pixel is no part of its colour.
                value = px(b, int32_t(x), int32_t(y));
                if (b->bitsperpixel == 32) value &= 0x00FFFFFFu;
                bucket = value % COLOR_BUCKETS;
                break;
            default: value = 0; bucket = 0; break;
            }
            int32_t n = heads[bucket];
            while (n >= 0 && nodes[size_t(n)].value != value) n = nodes[size_t(n)].next;
            if (n >= 0) {
                if (out) out[x] = nodes[size_t(n)].index;
                continue;
            }
            if (colors.size() == MAX_COLORS) {
                // More colours than a table holds: the picture is true colour.
                flags |= F_TRUE_COLOR;
                colors.clear();
                colornames.clear();
                colorset &= 0xFF00;
                if (!channels && ksimagedepth() < 24) {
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
                destroy(indexes);
                return b;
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
            if (out) out[x] = index;
        }
    }
    flags &= ~F_TRUE_COLOR;
    colornames.assign(colors.size(), std::string());
    setcolorcount();
    return indexes;
}

KSBitmap* KSImage::editoffscreen(bool keep) {
    if (!KSscreen || !imagepixmap) return nullptr;
    if (maskpixmap && frames.empty()) {
        destroy(maskbits);
        maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
    }
    KSBitmap* b = KSscreen->getimage(imagepixmap, 0, 0, rect.width, rect.height);
    std::vector<KSColor> old = std::move(colors);
    colors.clear();
    colornames.clear();
    colorset &= 0xFF00;
    KSBitmap* result = nullptr;
    if (b && (keep || ksimagedepth() <= 15)) result = quantize(b, keep);
    if (b && b != result) KSscreen->destroyimage(b);
    for (KSColor& c : colors) KSscreen->alloccolor(c, false);
    for (KSColor& c : old) KSscreen->freecolor(c);
    setcolorcount();
    if (KSeditedimage == this) KSeditedimage = nullptr;
    return result;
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
