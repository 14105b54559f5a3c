/*
 * Scales bitmaps in two ways and keeps a screen's scaled pictures up to date. ksspline blends: it
 * takes each colour channel as values from 0 to 1 and runs the Resampler over the rows and then
 * over the columns. ksscaleimage only picks existing rows and pixels by integer error terms, so it
 * makes no new values. kssmoothscale chooses between them for a picture, its mask and its alpha,
 * and works from the unscaled originals each time, so repeated resizing does not add up losses.
 */
#include "imagescale.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Positions closer than this count as equal.
constexpr double EPSILON = 0.00000001;

// A bitmap with pixels, and rows long enough for its width.
bool usable(const KSBitmap* b) {
    // The row length is rounded up to whole bytes: 10 pixels of 1 bit need 2 bytes.
    if (!b || !b->data || b->width == 0 || b->height == 0) return false;
    return b->bytesperline >= (uint64_t(b->width) * b->bitsperpixel + 7) / 8;
}

uint8_t* rowof(const KSBitmap* b, uint32_t y) { return b->data + size_t(y) * b->bytesperline; }

// ---- one-dimensional resampling ----

// Resamples n values of 0 to 1 into m values, each clamped to 0 to 1: copies,
// stretches a single value, averages into a single value, interpolates two
// values linearly, and otherwise runs a cubic spline through the values,
// sampled when enlarging and averaged over each target's interval when
// reducing.
class Resampler {
public:
    // The work arrays are sized once for the longest source line, so n in run must not exceed
    // most. The target length m has no such limit.
    explicit Resampler(size_t most) : a(most), r(most), d(most), sums(most) {}

    void run(const double* y, size_t n, double* out, size_t m) {
        if (n == m) {
            std::copy(y, y + n, out);
        } else if (n == 1) {
            std::fill(out, out + m, y[0]);
        } else if (m == 1) {
            double sum = 0;
            for (size_t i = 0; i < n; i++) sum += y[i];
            out[0] = sum / double(n);
        } else if (n == 2) {
            // Both ends are met exactly: 0 and 1 stretched to 5 give 0, 0.25, 0.5, 0.75 and 1. The
            // cases above have taken m of 1 and 2, so the divisor is at least 2.
            for (size_t i = 0; i < m; i++) out[i] = y[0] + double(i) * (y[1] - y[0]) / double(m - 1);
        } else {
            spline(y, n, out, m);
        }
        // A spline can swing past the values it runs through, and quantize needs a result from 0
        // to 1.
        for (size_t i = 0; i < m; i++) out[i] = std::clamp(out[i], 0.0, 1.0);
    }

private:
    // The spline's derivatives at the source points: the tridiagonal system
    // solved by elimination from the end.
    void derivatives(const double* y, size_t n) {
        // Needs n of at least 3, which the cases in run ensure; the countdown from n - 2 would
        // otherwise wrap below zero. The values 0, 1, 0 give the slopes 1.5, 0 and -1.5.
        a[n - 1] = 2;
        r[n - 1] = 3 * (y[n - 1] - y[n - 2]);
        for (size_t i = n - 2; i >= 1; i--) {
            a[i] = 4 - 1 / a[i + 1];
            r[i] = 3 * (y[i + 1] - y[i - 1]) - r[i + 1] / a[i + 1];
        }
        a[0] = 2 - 1 / a[1];
        r[0] = 3 * (y[1] - y[0]) - r[1] / a[1];
        d[0] = r[0] / a[0];
        for (size_t i = 0; i + 1 < n; i++) d[i + 1] = (r[i + 1] - d[i]) / a[i + 1];
    }

    // The segment holding position x and the position within it; a position
    // just short of the next segment's start belongs to that segment.
    static size_t segment(double x, size_t n, double& t) {
        size_t i = x > 0 ? size_t(x) : 0;
        // Rounding can leave a position such as 2.999999999 where 3 is meant. It then counts as
        // the start of segment 3, with a tiny negative t.
        if (double(i + 1) - x < EPSILON) i++;
        // The last source point starts no segment, so it is reached as t = 1 in segment n - 2.
        if (i > n - 2) i = n - 2;
        t = x - double(i);
        return i;
    }

    double value(const double* y, size_t i, double t) const {
        double y0 = y[i], y1 = y[i + 1], d0 = d[i], d1 = d[i + 1];
        // The cubic meets y0 and y1 with the slopes d0 and d1. From 0 to 1 with slopes 1.5 and 0,
        // the middle is 0.6875.
        return y0 + d0 * t + (3 * (y1 - y0) - 2 * d0 - d1) * t * t + (2 * (y0 - y1) + d0 + d1) * t * t * t;
    }

    // The integral of segment i from its start to t.
    double integral(const double* y, size_t i, double t) const {
        double y0 = y[i], y1 = y[i + 1], d0 = d[i], d1 = d[i + 1];
        // These are the coefficients of value, each divided by its new power, so the two formulas
        // must change together. The segment from 0 to 1 with slopes 1.5 and 0 has an integral of
        // 0.625.
        double k1 = y0;
        double k2 = d0 / 2;
        double k3 = (y1 - y0) - (2 * d0 + d1) / 3;
        double k4 = (y0 - y1) / 2 + (d0 + d1) / 4;
        return (((k4 * t + k3) * t + k2) * t + k1) * t;
    }

    // The integral of the spline from 0 to x.
    double area(const double* y, size_t n, double x) const {
        double t;
        size_t i = segment(x, n, t);
        return sums[i] + integral(y, i, t);
    }

    void spline(const double* y, size_t n, double* out, size_t m) {
        derivatives(y, n);
        // Source positions run from 0 to n - 1. Three values into four give a step of 0.5, sampled
        // at 0, 0.5, 1 and 1.5.
        double step = double(n - 1) / double(m);
        if (n < m) {
            for (size_t j = 0; j < m; j++) {
                double t;
                size_t i = segment(double(j) * step, n, t);
                out[j] = value(y, i, t);
            }
            return;
        }
        sums[0] = 0;
        // sums[i] is the integral of all segments before i, so area adds only one partial segment.
        // The last one filled is sums[n - 2], the highest index segment can return.
        for (size_t i = 0; i + 2 < n; i++) sums[i + 1] = sums[i] + integral(y, i, 1);
        double end = double(n - 1);
        for (size_t j = 0; j < m; j++) {
            double from = double(j) * step;
            // Rounding may carry the last interval past the end, so it is cut there. Five values
            // into two average the spline over 0 to 2 and 2 to 4.
            double to = std::min(double(j + 1) * step, end);
            out[j] = (area(y, n, to) - area(y, n, from)) / step;
        }
    }

    std::vector<double> a, r, d, sums;
};

// Rounds to the nearest step: 0.5 with a maximum of 31 becomes 16.
uint32_t quantize(double v, uint32_t max) { return uint32_t(v * max + 0.5); }

// One channel of a pixel: its position in the pixel and its largest value.
struct Channel {
    uint32_t shift;
    uint32_t max;
};

uint32_t readchannel(const KSBitmap* b, const uint8_t* row, uint32_t x, const Channel& c) {
    switch (b->bitsperpixel) {
    case 1:
        // A set bit reads as 255, to match the maximum that ksspline gives this depth.
        return (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    case 8:
        return row[x];
    case 16: {
        uint16_t v;
        // Copied by memcpy because the row need not be aligned for a 16-bit read.
        std::memcpy(&v, row + size_t(x) * 2, 2);
        return (v >> c.shift) & c.max;
    }
    default: {
        uint32_t v;
        std::memcpy(&v, row + size_t(x) * 4, 4);
        return (v >> c.shift) & c.max;
    }
    }
}

// ORs a channel value into a cleared target.
void writechannel(KSBitmap* b, uint8_t* row, uint32_t x, const Channel& c, uint32_t v) {
    switch (b->bitsperpixel) {
    case 1:
        // The blended level becomes a bit again at the halfway point: 128 sets it, 127 leaves it
        // clear.
        if (uint32_t(v / 255.0 + 0.5) == 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        break;
    case 8:
        row[x] = uint8_t(v);
        break;
    case 16: {
        uint16_t p;
        std::memcpy(&p, row + size_t(x) * 2, 2);
        p = uint16_t(p | v << c.shift);
        std::memcpy(row + size_t(x) * 2, &p, 2);
        break;
    }
    default: {
        uint32_t p;
        std::memcpy(&p, row + size_t(x) * 4, 4);
        p |= v << c.shift;
        std::memcpy(row + size_t(x) * 4, &p, 4);
        break;
    }
    }
}

// ---- nearest neighbour ----

void copyunit(const uint8_t* from, uint32_t fi, uint8_t* to, uint32_t ti, uint32_t bitsperpixel) {
    switch (bitsperpixel) {
    case 1: {
        // Both states are written, unlike in writechannel, because the target has not been cleared
        // here.
        uint8_t bit = uint8_t(0x80 >> (ti % 8));
        if ((from[fi / 8] >> (7 - fi % 8)) & 1) to[ti / 8] |= bit;
        else to[ti / 8] &= uint8_t(~bit);
        break;
    }
    case 16:
        std::memcpy(to + size_t(ti) * 2, from + size_t(fi) * 2, 2);
        break;
    case 32:
        std::memcpy(to + size_t(ti) * 4, from + size_t(fi) * 4, 4);
        break;
    default:  // a byte: one pixel of 8 bits, or a byte of 2- or 4-bit pixels
        to[ti] = from[fi];
        break;
    }
}

// Scales a row of sw units into dw units, choosing by an error term.
void scalerow(const uint8_t* from, uint32_t sw, uint8_t* to, uint32_t dw, uint32_t bitsperpixel) {
    if (sw == 0 || dw == 0) return;
    int32_t s = int32_t(sw), d = int32_t(dw);
    if (sw <= dw) {
        // A source unit is repeated until the error term reaches zero. Two units into four start
        // at e = -2 and come out as 0, 0, 1, 1.
        int32_t e = 2 * s - 2 - d;
        uint32_t fi = 0;
        for (uint32_t ti = 0; ti < dw; ti++) {
            copyunit(from, fi, to, ti, bitsperpixel);
            if (e >= 0) {
                if (fi + 1 < sw) fi++;
                e += 2 * s - 2 - 2 * d;
            } else {
                e += 2 * s - 2;
            }
        }
    } else {
        // A source unit is copied only when the error term is not negative. Four units into two
        // start at e = 0 and keep units 0 and 2.
        int32_t e = 2 * d - s;
        uint32_t ti = 0;
        for (uint32_t fi = 0; fi < sw; fi++) {
            if (e >= 0) {
                if (ti < dw) copyunit(from, fi, to, ti++, bitsperpixel);
                e += 2 * (d - s);
            } else {
                e += 2 * d;
            }
        }
    }
}

}  // namespace

bool ksbitmapbytes(uint32_t width, uint32_t height, uint32_t bitsperpixel, uint64_t& bytes) {
    // Rows are padded to whole groups of 4 bytes: 33 pixels of 1 bit take 8 bytes. The 64-bit
    // product cannot wrap.
    uint64_t line = ((uint64_t(width) * bitsperpixel + 31) / 8) & ~uint64_t(3);
    // Each factor is below 2^32, so a product of two cannot wrap.
    if (line > KS_MAX_BITMAP_BYTES || height > KS_MAX_BITMAP_BYTES) return false;
    bytes = line * height;
    return bytes <= KS_MAX_BITMAP_BYTES;
}

bool ksspline(const KSBitmap* source, KSBitmap* target) {
    if (!usable(source) || !usable(target) || source->bitsperpixel != target->bitsperpixel) return false;
    uint32_t bpp = source->bitsperpixel;
    std::vector<Channel> channels;
    switch (bpp) {
    case 1:
    case 8:
        channels.push_back({0, 255});
        break;
    case 16: {
        uint32_t masks[3] = {0, 0, 0};
        if (KSscreen) KSscreen->getcolormasks(masks[0], masks[1], masks[2]);
        // A channel without bits has nothing to scale (and no maximum to
        // divide by).
        for (uint32_t mask : masks)
            if (mask != 0) {
                // The shift brings the channel down to bit 0 and the shifted mask is its largest
                // value: 0x07E0 gives a shift of 5 and a maximum of 63.
                uint32_t shift = uint32_t(std::countr_zero(mask));
                channels.push_back({shift, mask >> shift});
            }
        break;
    }
    case 32:
        channels = {{16, 255}, {8, 255}, {0, 255}};
        break;
    default:
        return false;
    }
    uint32_t sw = source->width, sh = source->height, tw = target->width, th = target->height;
    uint64_t temp;
    // Checks the buffer between the two passes, which has the target's width, the source's height
    // and 16 bits a value. It comes before the clearing, so a refusal leaves the target untouched.
    if (!ksbitmapbytes(tw, sh, 16, temp)) return false;
    // writechannel only ORs bits in, so old pixels would mix with the new ones.
    std::memset(target->data, 0, size_t(target->bytesperline) * th);

    std::vector<uint16_t> buffer(size_t(tw) * sh);
    Resampler resampler(std::max(sw, sh));
    std::vector<double> in(std::max(sw, sh));
    std::vector<double> out(std::max(tw, th));
    for (const Channel& c : channels) {
        double max = c.max;
        // First pass: each source row is brought to the target width, and the result is kept as
        // whole channel steps in the buffer.
        for (uint32_t y = 0; y < sh; y++) {
            const uint8_t* row = rowof(source, y);
            for (uint32_t x = 0; x < sw; x++) in[x] = readchannel(source, row, x, c) / max;
            resampler.run(in.data(), sw, out.data(), tw);
            for (uint32_t x = 0; x < tw; x++) buffer[size_t(y) * tw + x] = uint16_t(quantize(out[x], c.max));
        }
        // Second pass: each buffer column is brought to the target height and goes straight into
        // the target pixels.
        for (uint32_t x = 0; x < tw; x++) {
            for (uint32_t y = 0; y < sh; y++) in[y] = buffer[size_t(y) * tw + x] / max;
            resampler.run(in.data(), sh, out.data(), th);
            for (uint32_t y = 0; y < th; y++) writechannel(target, rowof(target, y), x, c, quantize(out[y], c.max));
        }
    }
    if (bpp == 32)
        for (uint32_t y = 0; y < th; y++) {
            uint8_t* row = rowof(target, y);
            for (uint32_t x = 0; x < tw; x++) {
                uint32_t p;
                std::memcpy(&p, row + size_t(x) * 4, 4);
                // The three channels fill only the low 24 bits, so the top byte is set to full
                // here.
                p |= 0xFF000000u;
                std::memcpy(row + size_t(x) * 4, &p, 4);
            }
        }
    return true;
}

bool ksscaleimage(const KSBitmap* source, KSBitmap* target) {
    if (!usable(source) || !usable(target) || source->bitsperpixel != target->bitsperpixel) return false;
    uint32_t bpp = source->bitsperpixel;
    uint32_t sw = source->width, dw = target->width;
    switch (bpp) {
    case 2:
        // Four 2-bit pixels share a byte and are moved together, so widths are counted in bytes
        // from here on: 12 pixels are 3 units.
        sw /= 4;
        dw /= 4;
        break;
    case 4:
        sw /= 2;
        dw /= 2;
        break;
    case 1:
    case 8:
    case 16:
    case 32:
        break;
    default:
        return false;
    }
    int32_t sh = source->height, th = target->height;
    if (sh < th) {
        int32_t e = 2 * sh - th;
        int32_t sy = 0;
        for (int32_t ty = 0; ty < th; ty++) {
            // Row 0 is scaled whatever the error term says, because the other branch copies the
            // row above and there is none yet. Two rows into four give 0, 0, 1, 1.
            if ((ty == 0 || e >= 0) && sy < sh) {
                scalerow(rowof(source, uint32_t(sy)), sw, rowof(target, uint32_t(ty)), dw, bpp);
                sy++;
                e += 2 * (sh - th);
            } else {
                std::memcpy(rowof(target, uint32_t(ty)), rowof(target, uint32_t(ty - 1)), target->bytesperline);
                e += 2 * sh;
            }
        }
    } else {
        // With equal heights the error term stays at sh, so each row is scaled once. Four rows
        // into two keep rows 0 and 2.
        int32_t e = 2 * th - sh;
        int32_t ty = 0;
        for (int32_t sy = 0; sy < sh; sy++) {
            if (e >= 0) {
                if (ty < th) scalerow(rowof(source, uint32_t(sy)), sw, rowof(target, uint32_t(ty++)), dw, bpp);
                e += 2 * (th - sh);
            } else {
                e += 2 * th;
            }
        }
    }
    return true;
}

void kssmoothscale(KSScreenBase& screen, KSImageScale* st, uint16_t width, uint16_t height, bool smooth) {
    if (!st || !st->image) return;
    // An empty unscaledimage means the current picture is still the original, so it is set aside.
    // Otherwise the current one is an earlier scaled copy and is freed, while the originals stay.
    if (!st->unscaledimage) {
        st->unscaledimage = st->image;
        st->unscaledmask = st->mask;
        st->unscaledalpha = st->alpha;
    } else {
        screen.freepixmap(st->image);
        if (st->mask) screen.freepixmap(st->mask);
        // Only a set-aside original shows that the current alpha is a scaled copy that may be
        // destroyed.
        if (st->unscaledalpha) screen.destroyimage(st->alpha);
    }
    st->image = st->mask = nullptr;
    st->alpha = nullptr;
    if (st->maskbits) {
        screen.destroyimage(st->maskbits);
        st->maskbits = nullptr;
    }
    uint16_t uw = st->unscaledwidth, uh = st->unscaledheight;
    uint16_t depth = screen.getdepth();
    // Every buffer of the new size must stay within the limit; a size that
    // is too large shows the picture at its own size instead.
    uint64_t bytes;
    // The middle check covers the buffer ksspline needs between its passes. It can be the largest:
    // reducing only the height leaves all the source rows at the new width.
    bool fits = ksbitmapbytes(width, height, depth, bytes) && ksbitmapbytes(width, uh, 16, bytes) &&
                (!st->unscaledalpha || ksbitmapbytes(width, height, 8, bytes));
    if ((width == uw && height == uh) || !fits) {
        // The originals move back and the unscaled fields are emptied, so the next call sets them
        // aside afresh instead of freeing them as copies.
        st->image = st->unscaledimage;
        st->mask = st->unscaledmask;
        st->alpha = st->unscaledalpha;
        st->unscaledimage = st->unscaledmask = nullptr;
        st->unscaledalpha = nullptr;
        if (st->mask) st->maskbits = screen.getimage(st->mask, 0, 0, uw, uh);
        return;
    }
    auto scale = [smooth](const KSBitmap* from, KSBitmap* to) {
        if (!from || !to) return;
        if (smooth) ksspline(from, to);
        else ksscaleimage(from, to);
    };

    // The pixels are scaled in client-side bitmaps and then put into the new pixmap; both bitmaps
    // are temporary.
    st->image = screen.createpixmap(width, height, depth);
    KSBitmap* source = screen.getimage(st->unscaledimage, 0, 0, uw, uh);
    KSBitmap* target = screen.createimage(depth, width, height, true, 0);
    if (source && target) {
        // Indexed pixels have no channels to blend.
        if (source->bitsperpixel == 8) ksscaleimage(source, target);
        else scale(source, target);
        screen.putimage(st->image, target, 0, 0, 0, 0, width, height);
    }
    screen.destroyimage(source);
    screen.destroyimage(target);

    if (st->unscaledalpha) {
        st->alpha = screen.createimage(8, width, height, true, 0);
        // Alpha bytes are levels and not colour indexes, so they may be blended, unlike the 8-bit
        // picture above.
        scale(st->unscaledalpha, st->alpha);
    }
    if (st->unscaledmask) {
        st->mask = screen.createpixmap(width, height, 1);
        KSBitmap* bits = screen.getimage(st->unscaledmask, 0, 0, uw, uh);
        // maskbits stays in the state beside the mask pixmap it is drawn into, so it is not
        // destroyed here; the next call does that.
        st->maskbits = screen.createimage(1, width, height, true, 0);
        scale(bits, st->maskbits);
        if (st->maskbits) screen.putimage(st->mask, st->maskbits, 0, 0, 0, 0, width, height);
        screen.destroyimage(bits);
    }
}

void KSScreenBase::smoothscale(KSImageScale* state, uint16_t width, uint16_t height, bool smooth) {
    kssmoothscale(*this, state, width, height, smooth);
}

bool KSScreenBase::scaleimage(const KSBitmap* source, KSBitmap* target) { return ksscaleimage(source, target); }
