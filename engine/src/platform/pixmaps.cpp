// Pixmaps, bitmaps, copies between them and windows, snapshots, regions and
// cursors of the screen device.
//
// Every copy is cut to both of its operands: an area that reaches past a
// bitmap, pixmap or window copies only what lies inside, and what a read
// finds outside its source stays 0.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "graphics/combiners.h"
#include "graphics/image.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "object/imagescale.h"
#include "platform/screendevice.h"

namespace {

uint32_t rowbytes(uint32_t width, uint32_t depth) { return ((width * depth + 31) >> 3) & ~3u; }

// Pixels seen the same way whatever holds them: 32-bit words or bits.
struct Surface {
    uint8_t* base = nullptr;
    int64_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t depth = 32;  // 1 or 32
    bool window = false;  // keeps no alpha: reads are opaque

    bool bit(int32_t x, int32_t y) const { return (base[y * stride + (x >> 3)] >> (7 - (x & 7))) & 1; }
    void setbit(int32_t x, int32_t y, bool on) {
        uint8_t& b = base[y * stride + (x >> 3)];
        uint8_t m = uint8_t(0x80u >> (x & 7));
        b = on ? uint8_t(b | m) : uint8_t(b & ~m);
    }
    uint32_t* row(int32_t y) const { return reinterpret_cast<uint32_t*>(base + y * stride); }
};

// A bitmap as a surface, when its data hold its rows.
bool bitmapsurface(const KSBitmap* b, Surface& s) {
    if (!b || !b->data) return false;
    uint32_t bpp = b->bitsperpixel;
    if (bpp != 1 && bpp != 32) return false;
    if (uint64_t(b->bytesperline) * 8 < uint64_t(b->width) * bpp) return false;
    s = {b->data, int64_t(b->bytesperline), b->width, b->height, bpp, false};
    return true;
}

// The destination area of a w x h copy from (sx, sy) to (x, y), cut to both
// surfaces; dx and dy take the offset from source to destination.
KSRasterRect placecopy(const Surface& from, const Surface& to, int64_t sx, int64_t sy, int64_t w, int64_t h,
                       int64_t x, int64_t y, int64_t& dx, int64_t& dy) {
    dx = x - sx;
    dy = y - sy;
    int64_t l = std::max<int64_t>(sx, 0), t = std::max<int64_t>(sy, 0);
    int64_t r = std::min<int64_t>(sx + w, from.width), b = std::min<int64_t>(sy + h, from.height);
    l = std::max<int64_t>(l + dx, 0);
    t = std::max<int64_t>(t + dy, 0);
    r = std::min<int64_t>(r + dx, to.width);
    b = std::min<int64_t>(b + dy, to.height);
    if (r <= l || b <= t) return {};
    return {int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
}

// Whether two surfaces share no byte: a copy between them needs no
// staging.
bool apart(const Surface& a, const Surface& b) {
    auto span = [](const Surface& s) {
        const uint8_t* first = s.base;
        return std::pair<const uint8_t*, const uint8_t*>(first, first + s.stride * s.height);
    };
    auto [a0, a1] = span(a);
    auto [b0, b1] = span(b);
    return a1 <= b0 || b1 <= a0;
}

// One row of bits copied from bit fx of from to bit tx of to, n bits long.
void copybits(const uint8_t* from, int32_t fx, uint8_t* to, int32_t tx, uint32_t n) {
    if ((fx & 7) == 0 && (tx & 7) == 0) {
        uint32_t whole = n / 8, rest = n & 7;
        std::memcpy(to + tx / 8, from + fx / 8, whole);
        if (rest) {
            uint8_t keep = uint8_t(0xFFu >> rest);
            uint8_t& last = to[tx / 8 + int32_t(whole)];
            last = uint8_t((last & keep) | (from[fx / 8 + int32_t(whole)] & ~keep));
        }
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        int32_t f = fx + int32_t(i), t = tx + int32_t(i);
        uint8_t m = uint8_t(0x80u >> (t & 7));
        if ((from[f >> 3] >> (7 - (f & 7))) & 1) to[t >> 3] |= m;
        else to[t >> 3] &= uint8_t(~m);
    }
}

// Copies through the ink; a depth-1 source reads one for its set bits and
// zero for its clear ones (both opaque: the combiners leave a destination
// alone under a transparent source), and a depth-1 target keeps a bit where
// the combined colour is not black.
void copysurface(const Surface& from, Surface& to, int64_t sx, int64_t sy, int64_t w, int64_t h, int64_t x,
                 int64_t y, uint8_t ink, uint32_t one, uint32_t zero) {
    if (ink >= KS_NINKS) return;
    int64_t dx, dy;
    KSRasterRect a = placecopy(from, to, sx, sy, w, h, x, y, dx, dy);
    if (a.isempty()) return;
    uint32_t aw = uint32_t(a.right - a.left), ah = uint32_t(a.bottom - a.top);
    int32_t fx = int32_t(a.left - dx);
    // Between separate surfaces the rows go straight across: pictures are
    // large, and a staging copy of each doubled the memory every copy
    // touched.
    if (apart(from, to)) {
        if (from.depth == 32 && to.depth == 32 && !from.window) {
            for (uint32_t j = 0; j < ah; j++) {
                const uint32_t* in = from.row(int32_t(a.top + int64_t(j) - dy)) + fx;
                uint32_t* out = to.row(a.top + int32_t(j)) + a.left;
                if (ink == INK_SRC_COPY) std::memcpy(out, in, size_t(aw) * 4);
                else KScombiners[ink](out, uint32_t(to.stride), in, aw * 4, aw, 1, 255);
            }
            return;
        }
        // A plain copy of bits (set bits read as a colour, clear ones as
        // black) keeps each bit as it is.
        if (from.depth == 1 && to.depth == 1 && ink == INK_SRC_COPY && (one & 0xFFFFFFu) && !(zero & 0xFFFFFFu)) {
            for (uint32_t j = 0; j < ah; j++)
                copybits(from.base + (a.top + int64_t(j) - dy) * from.stride, fx,
                         to.base + (a.top + int64_t(j)) * to.stride, a.left, aw);
            return;
        }
    }
    // The source is read whole first: source and target may be one surface.
    std::unique_ptr<uint32_t[]> src(new (std::nothrow) uint32_t[size_t(aw) * ah]);
    if (!src) return;
    for (uint32_t j = 0; j < ah; j++) {
        int32_t fy = int32_t(a.top + int64_t(j) - dy);
        uint32_t* out = src.get() + size_t(j) * aw;
        if (from.depth == 32) {
            std::memcpy(out, from.row(fy) + fx, size_t(aw) * 4);
            if (from.window)
                for (uint32_t i = 0; i < aw; i++) out[i] |= 0xFF000000u;
        } else {
            for (uint32_t i = 0; i < aw; i++) out[i] = from.bit(fx + int32_t(i), fy) ? one : zero;
        }
    }
    KSCombiner op = KScombiners[ink];
    if (to.depth == 32) {
        uint32_t* target = to.row(a.top) + a.left;
        if (ink == INK_SRC_COPY) {
            for (uint32_t j = 0; j < ah; j++)
                std::memcpy(to.row(a.top + int32_t(j)) + a.left, src.get() + size_t(j) * aw, size_t(aw) * 4);
        } else {
            op(target, uint32_t(to.stride), src.get(), aw * 4, aw, ah, 255);
        }
        return;
    }
    for (uint32_t j = 0; j < ah; j++)
        for (uint32_t i = 0; i < aw; i++) {
            int32_t tx = a.left + int32_t(i), ty = a.top + int32_t(j);
            uint32_t d = to.bit(tx, ty) ? 0xFFFFFFFFu : 0xFF000000u;
            op(&d, 4, &src[size_t(j) * aw + i], 4, 1, 1, 255);
            to.setbit(tx, ty, (d & 0xFFFFFFu) != 0);
        }
}

// The standard cursors of entries 1 to 28.
constexpr KSHostCursorShape standardshapes[KSNCURSORS] = {
    HC_ARROW,                                                  // 0: the blank cursor, made at open
    HC_ARROW, HC_ARROW, HC_ARROW, HC_ARROW, HC_WATCH, HC_WATCH, HC_CROSS, HC_ARROW,
    HC_IBEAM, HC_ARROW, HC_ARROW, HC_ARROW, HC_CROSS, HC_WATCH, HC_ARROW,
    HC_WATCH, HC_WATCH, HC_WATCH, HC_WATCH, HC_WATCH, HC_WATCH, HC_WATCH, HC_WATCH,  // the busy frames
    HC_WATCH, HC_WATCH, HC_WATCH, HC_WATCH, HC_WATCH,
};

// Whether a 32-bit pixel counts as dark, as a set bit of a cursor.
bool dark(uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 384; }

}  // namespace

// ---- pixmaps ----

KSPixmapRecord* KSScreenDC::newpixmap(uint16_t width, uint16_t height, uint16_t d) {
    uint32_t bits = d == 1 ? 1 : 32;
    uint64_t bytes;
    // A size the engine would never get the memory for answers no pixmap:
    // the caller treats it as a failure.
    if (width == 0 || height == 0 || !ksbitmapbytes(width, height, bits, bytes)) return nullptr;
    auto* p = new (std::nothrow) KSPixmapRecord;
    if (!p) return nullptr;
    p->data = kspixelsnew(size_t(bytes), true);
    if (!p->data) {
        delete p;
        return nullptr;
    }
    p->width = width;
    p->height = height;
    p->depth = uint16_t(bits);
    p->bytesperline = rowbytes(width, bits);
    if (bits == 32) p->buffer = {p->data, int32_t(p->bytesperline), width, height};
    else p->buffer = {p->data, int32_t(p->bytesperline), 0, 0};
    p->drawable = {DC_BITMAP, &p->buffer};
    pixmaps.insert(&p->drawable);
    return p;
}

KSPixmapRecord* KSScreenDC::findpixmap(KSPixmap pixmap) const {
    if (!pixmap || !pixmaps.count(pixmap)) return nullptr;
    return reinterpret_cast<KSPixmapRecord*>(pixmap);
}

const KSRasterBuffer* KSScreenDC::pixelsof(KSDrawable* d) const {
    if (!d) return nullptr;
    if (d->type == DC_WINDOW) {
        auto* w = static_cast<KSHostWindow*>(d->handle);
        return host->ownswindow(w) ? &w->buffer : nullptr;
    }
    KSPixmapRecord* p = findpixmap(d);
    return p && p->depth == 32 ? &p->buffer : nullptr;
}

bool KSScreenDC::lockpixels(KSDrawable* d, uint8_t*& base, size_t& stride, int32_t& width, int32_t& height) {
    const KSRasterBuffer* b = pixelsof(d);
    base = b ? b->base : nullptr;
    stride = b ? size_t(b->stride) : 0;
    width = b ? b->width : 0;
    height = b ? b->height : 0;
    return base && stride && width > 0 && height > 0;
}

void KSScreenDC::setwindowopacity(KSWindow w, uint8_t opacity) {
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw) || hw->style.opacity == opacity) return;
    KSHostWindowStyle style = hw->style;
    style.opacity = opacity;
    host->setstyle(hw, style);
}

void KSScreenDC::setwindowicon(KSWindow w, const uint32_t* argb, uint16_t width, uint16_t height) {
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw) || !argb || !width || !height) return;
    host->seticon(hw, argb, width, height);
}

KSPixmap KSScreenDC::createpixmap(uint16_t width, uint16_t height, uint16_t d) {
    KSPixmapRecord* p = newpixmap(width, height, d);
    return p ? &p->drawable : nullptr;
}

void KSScreenDC::freepixmap(KSPixmap& pixmap) {
    if (KSPixmapRecord* p = findpixmap(pixmap)) {
        pixmaps.erase(pixmap);
        delete p;
    }
    pixmap = nullptr;
}

bool KSScreenDC::lockpixmap(KSPixmap pixmap, void*& data, uint32_t& bytesperline) {
    KSPixmapRecord* p = findpixmap(pixmap);
    data = p ? p->data : nullptr;
    bytesperline = p ? p->bytesperline : 0;
    return p != nullptr;
}

KSPixmap KSScreenDC::createstipple(uint16_t width, uint16_t height, const uint32_t* bits) {
    KSPixmapRecord* p = newpixmap(width, height, 1);
    if (!p) return nullptr;
    // One 32-bit word a row per 32 pixels, the leftmost pixel in its top bit.
    uint32_t words = (uint32_t(width) + 31) / 32;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t i = 0; i < words; i++) {
            uint32_t v = bits[y * words + i];
            uint8_t* out = p->data + size_t(y) * p->bytesperline + i * 4;
            for (int b = 0; b < 4; b++) out[b] = uint8_t(v >> (24 - 8 * b));
        }
    return &p->drawable;
}

bool KSScreenDC::getpixmapgeometry(KSPixmap pixmap, uint16_t& width, uint16_t& height, uint16_t& d) {
    KSPixmapRecord* p = findpixmap(pixmap);
    if (!p) return false;
    width = p->width;
    height = p->height;
    d = p->depth;
    return true;
}

// ---- bitmaps ----

KSBitmap* KSScreenDC::createimage(uint16_t d, uint16_t width, uint16_t height, bool clear, uint8_t fill,
                                  bool offscreen) {
    if (d == 0) d = 32;
    uint64_t bytes;
    if (d > 32 || !ksbitmapbytes(width, height, d, bytes)) return nullptr;
    auto* b = new (std::nothrow) KSBitmap;
    if (!b) return nullptr;
    b->width = width;
    b->height = height;
    b->format = 1;
    b->byteorder = 1;
    b->bitorder = 1;
    b->bitmapunit = 32;
    b->pad = 32;
    b->depth = uint8_t(d);
    b->bitsperpixel = uint8_t(d);
    b->bytesperline = rowbytes(width, d);
    if (d != 1 && d != depth) b->redmask = b->greenmask = b->bluemask = 255;
    // Backed by a pixmap when asked and one can be had, else plain memory.
    KSPixmapRecord* p = offscreen && (d == 1 || d == 32) ? newpixmap(width, height, d) : nullptr;
    if (p) {
        b->data = p->data;
        b->offscreen = p;
    } else {
        // Cleared once, here, and only when asked: every pass over a large
        // fresh bitmap costs as much as the work done in it.
        b->data = kspixelsnew(size_t(bytes), clear && fill == 0);
        if (!b->data) {
            delete b;
            return nullptr;
        }
        if (clear && fill) std::memset(b->data, fill, size_t(bytes));
        return b;
    }
    // A pixmap's pixels start cleared.
    if (clear && fill) std::memset(b->data, fill, size_t(bytes));
    return b;
}

void KSScreenDC::destroyimage(KSBitmap* image) {
    if (!image) return;
    if (image->offscreen) {
        KSPixmap p = &static_cast<KSPixmapRecord*>(image->offscreen)->drawable;
        freepixmap(p);
    } else {
        kspixelsfree(image->data);
    }
    delete image;
}

KSBitmap* KSScreenDC::copyimage(const KSBitmap* source, bool invert) {
    if (!source) return nullptr;
    auto* b = new (std::nothrow) KSBitmap(*source);
    if (!b) return nullptr;
    size_t n = size_t(source->bytesperline) * source->height;
    b->offscreen = nullptr;
    b->data = kspixelsnew(n, false);
    if (!b->data) {
        delete b;
        return nullptr;
    }
    if (!invert) std::memcpy(b->data, source->data, n);
    else for (size_t i = 0; i < n; i++) b->data[i] = uint8_t(~source->data[i]);
    return b;
}

void KSScreenDC::putimage(KSDrawable* d, KSBitmap* image, int16_t sx, int16_t sy, int16_t x, int16_t y,
                          uint16_t width, uint16_t height) {
    Surface from, to;
    if (!d || width == 0 || height == 0 || !bitmapsurface(image, from)) return;
    if (d->type == DC_WINDOW) {
        const KSRasterBuffer* b = pixelsof(d);
        if (!b) return;
        to = {b->base, b->stride, b->width, b->height, 32, true};
        // One bits are black, zero bits white.
        copysurface(from, to, sx, sy, width, height, x, y, INK_SRC_COPY, 0xFF000000u, 0xFFFFFFFFu);
        return;
    }
    KSPixmapRecord* p = findpixmap(d);
    // Rows go across as they are: only bitmaps of the pixmap's depth.
    if (!p || p->depth != from.depth) return;
    to = {p->data, int64_t(p->bytesperline), p->width, p->height, p->depth, false};
    copysurface(from, to, sx, sy, width, height, x, y, INK_SRC_COPY, 0xFFFFFFFFu, 0xFF000000u);
}

KSBitmap* KSScreenDC::getimage(KSDrawable* d, int16_t x, int16_t y, uint16_t width, uint16_t height,
                               bool offscreen) {
    Surface from, to;
    std::unique_ptr<uint32_t[]> screen;
    if (!d) {
        // The screen as it shows.
        size_t n = size_t(width) * height;
        screen.reset(new (std::nothrow) uint32_t[n ? n : 1]);
        if (!screen || (n && !host->capture({x, y, width, height}, screen.get(), int32_t(width) * 4)))
            return nullptr;
        from = {reinterpret_cast<uint8_t*>(screen.get()), int64_t(width) * 4, width, height, 32, false};
        x = y = 0;
    } else if (d->type == DC_WINDOW) {
        const KSRasterBuffer* b = pixelsof(d);
        if (!b) return nullptr;
        from = {b->base, b->stride, b->width, b->height, 32, true};
    } else {
        KSPixmapRecord* p = findpixmap(d);
        if (!p) return nullptr;
        from = {p->data, int64_t(p->bytesperline), p->width, p->height, p->depth, false};
    }
    // Cleared only where the copy leaves something: outside the source, or
    // the bits that pad the rows of a depth-1 bitmap.
    bool inside = from.depth == 32 && x >= 0 && y >= 0 && int64_t(x) + width <= from.width &&
                  int64_t(y) + height <= from.height;
    KSBitmap* b = createimage(uint16_t(from.depth), width, height, !inside, 0, offscreen);
    if (!b || !bitmapsurface(b, to)) return b;
    copysurface(from, to, x, y, width, height, 0, 0, INK_SRC_COPY, 0xFFFFFFFFu, 0xFF000000u);
    return b;
}

// ---- copies ----

void KSScreenDC::copypixels(KSDrawable* source, KSDrawable* target, int32_t sx, int32_t sy, int32_t w, int32_t h,
                            int32_t x, int32_t y, uint8_t ink, uint32_t one, uint32_t zero) {
    auto surfaceof = [&](KSDrawable* d, Surface& s) {
        if (!d) return false;
        if (d->type == DC_WINDOW) {
            const KSRasterBuffer* b = pixelsof(d);
            if (!b) return false;
            s = {b->base, b->stride, b->width, b->height, 32, true};
            return true;
        }
        KSPixmapRecord* p = findpixmap(d);
        if (!p) return false;
        s = {p->data, int64_t(p->bytesperline), p->width, p->height, p->depth, false};
        return true;
    };
    Surface from, to;
    if (!surfaceof(source, from) || !surfaceof(target, to)) return;
    copysurface(from, to, sx, sy, w, h, x, y, ink, one, zero);
}

void KSScreenDC::copybits(KSDrawable* source, KSDrawable* target, int16_t sx, int16_t sy, uint16_t width,
                          uint16_t height, int16_t x, int16_t y, uint8_t ink) {
    copypixels(source, target, sx, sy, width, height, x, y, ink, 0xFFFFFFFFu, 0xFF000000u);
}

void KSScreenDC::copyarea(KSDrawable* source, KSDrawable* target, uint16_t, int16_t sx, int16_t sy,
                          uint16_t width, uint16_t height, int16_t x, int16_t y, uint32_t ink) {
    if (!source || !target || ink >= KS_NINKS) return;
    bool onewindow = source->type == DC_WINDOW && target->type == DC_WINDOW && source->handle == target->handle;
    if (!(exposures && onewindow && ink == INK_SRC_COPY)) {
        copybits(source, target, sx, sy, width, height, x, y, uint8_t(ink));
        return;
    }
    // A copy within one window scrolls it: the union of the two areas moves,
    // and what it uncovers outside the target area is drawn again at once.
    const KSRasterBuffer* b = pixelsof(target);
    if (!b) return;
    KSRasterRect from{sx, sy, sx + width, sy + height}, to{x, y, x + width, y + height};
    KSRasterRect all{std::min(from.left, to.left), std::min(from.top, to.top), std::max(from.right, to.right),
                     std::max(from.bottom, to.bottom)};
    all = ksrasterintersect(all, {0, 0, b->width, b->height});
    if (all.isempty()) return;
    int32_t dx = x - sx, dy = y - sy;
    Surface s{b->base, b->stride, b->width, b->height, 32, true};
    Surface within = s;
    // Only pixels of the union move, and only within it.
    within.base = b->base + int64_t(all.top) * b->stride + int64_t(all.left) * 4;
    within.width = all.right - all.left;
    within.height = all.bottom - all.top;
    copysurface(within, within, 0, 0, within.width, within.height, dx, dy, INK_SRC_COPY, 0, 0);
    KSRasterRegion uncovered = KSRasterRegion(all).subtract(KSRasterRegion(to));
    if (uncovered.isempty()) return;
    for (const KSRasterRect& r : uncovered.rects())
        invalid.push_back({reinterpret_cast<KSWindow>(target->handle),
                           {int16_t(r.left), int16_t(r.top), uint16_t(r.right - r.left), uint16_t(r.bottom - r.top)}});
    expose();
}

void KSScreenDC::copyareacolor(KSDrawable* source, KSDrawable* target, uint16_t, int16_t sx, int16_t sy,
                               uint16_t width, uint16_t height, int16_t x, int16_t y, uint32_t ink,
                               const KSColor& color) {
    if (!source || !target || ink >= KS_NINKS) return;
    // The set bits of a one-bit source paint the colour. For srcAnd the
    // colour is what the clear bits leave instead: a mask copied so clears
    // everything outside it to that colour.
    uint32_t pixel = color.pixel | 0xFF000000u;
    if (ink == INK_SRC_AND) copypixels(source, target, sx, sy, width, height, x, y, uint8_t(ink), 0xFFFFFFFFu, pixel);
    else copypixels(source, target, sx, sy, width, height, x, y, uint8_t(ink), pixel, 0xFF000000u);
}

// ---- snapshots ----

KSBitmap* KSScreenDC::snapshot(KSRectangle& rect, KSWindow window, const char*, KSImage*) {
    // What the scripts changed is drawn first, then what the back-end has
    // waiting: the grab shows the windows as they are now.
    updatewindows();
    expose();
    KSHostRect area{rect.x, rect.y, rect.width, rect.height};
    KSHostWindow* w = hostwindow(window);
    KSRasterRect bounds;
    if (window) {
        if (!ownswindow(w)) return nullptr;
        bounds = {0, 0, w->buffer.width, w->buffer.height};
    } else {
        const KSDisplay* list;
        uint32_t n = getdisplays(list);
        for (uint32_t i = 0; i < n; i++) {
            const KSRectangle& v = list[i].viewport;
            KSRasterRect r{v.x, v.y, v.x + v.width, v.y + v.height};
            bounds = i == 0 ? r
                            : KSRasterRect{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                                           std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
        }
        if (area.isempty() && !host->selectarea(area)) return nullptr;
    }
    KSRasterRect taken = ksrasterintersect({area.x, area.y, area.x + area.width, area.y + area.height}, bounds);
    if (taken.isempty()) taken = {};
    rect = {int16_t(taken.left), int16_t(taken.top), uint16_t(taken.right - taken.left),
            uint16_t(taken.bottom - taken.top)};
    if (taken.isempty()) return nullptr;
    KSBitmap* b;
    if (window) {
        KSDrawable d{DC_WINDOW, w};
        b = getimage(&d, rect.x, rect.y, rect.width, rect.height);
    } else {
        b = getimage(nullptr, rect.x, rect.y, rect.width, rect.height);
    }
    if (b) b->redmask = 255;
    return b;
}

// ---- regions ----

KSRegion KSScreenDC::createregion() { return new KSRegionHandle; }

void KSScreenDC::destroyregion(KSRegion region) { delete region; }

void KSScreenDC::unionrectregion(KSRegion region, const KSRectangle& r) {
    if (!region) return;
    region->region = region->region.unite(KSRasterRegion({r.x, r.y, r.x + r.width, r.y + r.height}));
}

void KSScreenDC::differenceregion(KSRegion a, KSRegion b) {
    if (!a || !b) return;
    a->region = a->region.subtract(b->region);
}

// ---- handles ----

void* KSScreenDC::getdrawablehandle(KSDrawable* d) {
    if (!d) return nullptr;
    if (d->type == DC_WINDOW) return d->handle;
    return findpixmap(d) ? d : nullptr;
}

bool KSScreenDC::pixmapdrawable(void* handle, KSDrawable*& out) {
    KSPixmapRecord* p = findpixmap(static_cast<KSDrawable*>(handle));
    out = p ? &p->drawable : nullptr;
    return out != nullptr;
}

bool KSScreenDC::windowdrawable(void* handle, KSDrawable*& out) {
    auto* w = static_cast<KSHostWindow*>(handle);
    out = nullptr;
    if (!ownswindow(w)) return false;
    for (auto& d : windowdrawables)
        if (d->handle == w) out = d.get();
    if (!out) {
        windowdrawables.push_back(std::make_unique<KSDrawable>(KSDrawable{DC_WINDOW, w}));
        out = windowdrawables.back().get();
    }
    return true;
}

// ---- cursors ----

namespace {

// The image whose id is the cursor's number in any stack in memory: the
// stacks bring their own cursors that way.
KSImage* cursorimage(uint32_t id) {
    KSStack* head = KSdispatcher ? KSdispatcher->getstacks() : nullptr;
    if (!head) return nullptr;
    KSStack* s = head;
    do {
        if (KSObject* o = s->findobjectid(OT_IMAGE, id)) return dynamic_cast<KSImage*>(o);
        s = s->nextof<KSStack>();
    } while (s != head);
    return nullptr;
}

}  // namespace

void KSScreenDC::resetcursors() {
    for (uint32_t i = 1; i < KSNCURSORS; i++) {
        freecursor(KScursors[i]);
        KScursors[i] = nullptr;
        if (KSImage* image = cursorimage(i)) KScursors[i] = image->makecursor();
        if (!KScursors[i]) {
            auto* c = new KSCursorHandle;
            c->host = host->standardcursor(standardshapes[i]);
            KScursors[i] = c;
        }
    }
}

void KSScreenDC::setcursor(KSWindow window, KSCursor cursor) {
    KSHostWindow* w = hostwindow(window);
    if (cursor && ownswindow(w)) host->setcursor(w, cursor->host);
}

KSCursor KSScreenDC::createcursor(KSPixmap mask, KSPixmap image, uint16_t width, uint16_t height, int16_t hotx,
                                  int16_t hoty, const KSColor* colors, uint16_t ncolors) {
    auto* c = new KSCursorHandle;
    KSHostCursorBits& bits = c->bits;
    // The hot spot counts from 1 in the image and scales to the 16 x 16
    // cursor; an empty image has its hot spot at the corner.
    if (width != 0 && height != 0) {
        bits.hotx = std::clamp((int32_t(hotx) - 1) * 16 / int32_t(width), 0, 15);
        bits.hoty = std::clamp((int32_t(hoty) - 1) * 16 / int32_t(height), 0, 15);
    }
    // Each pixmap is scaled to 16 x 16 by nearest neighbour; a set bit, or a
    // dark pixel, is a set cursor bit.
    auto scale = [&](KSPixmap pixmap, uint16_t* rows) {
        KSPixmapRecord* p = findpixmap(pixmap);
        if (!p || width == 0 || height == 0) return;
        Surface s{p->data, int64_t(p->bytesperline), p->width, p->height, p->depth, false};
        for (int32_t cy = 0; cy < 16; cy++)
            for (int32_t cx = 0; cx < 16; cx++) {
                int32_t px = cx * width / 16, py = cy * height / 16;
                if (px >= s.width || py >= s.height) continue;
                bool on = s.depth == 1 ? s.bit(px, py) : dark(s.row(py)[px]);
                if (on) rows[cy] = uint16_t(rows[cy] | (0x8000u >> cx));
            }
    };
    scale(image, bits.image);
    scale(mask, bits.mask);
    freepixmap(mask);
    freepixmap(image);
    // A light cursor shows inverted where it is opaque.
    if (ncolors != 0 && colors && uint32_t(colors[0].red) + colors[0].green + colors[0].blue > 98302)
        for (int i = 0; i < 16; i++) bits.image[i] ^= bits.mask[i];
    c->host = host->bitmapcursor(bits);
    return c;
}

void KSScreenDC::freecursor(KSCursor cursor) {
    if (!cursor) return;
    host->freecursor(cursor->host);
    delete cursor;
}
