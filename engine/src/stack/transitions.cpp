#include "stack/transitions.h"

#include <algorithm>
#include <cstring>

#include "script/keywordids.h"

const uint8_t KSdissolveorder[16] = {13, 2, 10, 7, 14, 8, 11, 3, 0, 5, 12, 9, 1, 6, 4, 15};

void kscopypixels(const KSPixelView& source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                  const KSPixelView& target, int32_t x, int32_t y, const KSRectangle& clip) {
    if (source.empty() || target.empty() || w <= 0 || h <= 0) return;
    // Work in 64 bits: offsets near the 32-bit limits must not wrap.
    int64_t sl = sx, st = sy, tl = x, tt = y, cw = w, ch = h;
    // The source's own bounds.
    auto cut = [&](int64_t& from, int64_t& to, int64_t& n, int64_t lo, int64_t hi) {
        if (from < lo) {
            to += lo - from;
            n -= lo - from;
            from = lo;
        }
        if (from + n > hi) n = hi - from;
    };
    cut(sl, tl, cw, 0, source.width);
    cut(st, tt, ch, 0, source.height);
    // The target's bounds and the clip.
    int64_t left = std::max<int64_t>(0, clip.x), top = std::max<int64_t>(0, clip.y);
    int64_t right = std::min<int64_t>(target.width, clip.right());
    int64_t bottom = std::min<int64_t>(target.height, clip.bottom());
    cut(tl, sl, cw, left, right);
    cut(tt, st, ch, top, bottom);
    if (cw <= 0 || ch <= 0) return;
    for (int64_t i = 0; i < ch; i++) {
        const uint32_t* from = source.row(int32_t(st + i)) + sl;
        uint32_t* to = target.row(int32_t(tt + i)) + tl;
        std::memmove(to, from, size_t(cw) * 4);
    }
}

namespace {

// One frame's drawing: the rectangle, the images and the progress values.
struct Frame {
    const KSRectangle& r;
    const KSPixelView& target;
    const KSPixelView& s;
    const KSPixelView& e;
    int64_t w;
    int64_t h;

    // Rows [from, to) of an image to the target's rows starting at y (R-relative).
    void rows(const KSPixelView& image, int64_t from, int64_t to, int64_t y) const {
        if (to > from) copy(image, 0, from, w, to - from, 0, y);
    }
    void cols(const KSPixelView& image, int64_t from, int64_t to, int64_t x) const {
        if (to > from) copy(image, from, 0, to - from, h, x, 0);
    }
    // An area of an image to the target, both R-relative.
    void copy(const KSPixelView& image, int64_t sx, int64_t sy, int64_t cw, int64_t ch, int64_t x,
              int64_t y) const {
        if (cw <= 0 || ch <= 0) return;
        // The image is R's size: anything beyond it is cut, so the sizes fit.
        auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -0x40000000, 0x40000000)); };
        kscopypixels(image, fit(sx), fit(sy), fit(cw), fit(ch), target, fit(r.x + x), fit(r.y + y), r);
    }
    // Rows [0, n) of the image scaled from its h rows to the target at y.
    void scaledrows(const KSPixelView& image, int64_t n, int64_t y) const {
        for (int64_t i = 0; i < n; i++) copy(image, 0, i * h / n, w, 1, 0, y + i);
    }
};

// t x extent / d without overflow; t never exceeds d.
uint64_t part(uint32_t t, uint64_t extent, uint32_t d) {
    if (d == 0 || t >= d) return extent;
    return uint64_t(t) * extent / d;
}

bool horizontal(uint32_t direction) { return direction == VE_LEFT || direction == VE_RIGHT; }

void barn(const Frame& f, uint32_t direction, int64_t p, int64_t last) {
    int64_t half = f.w / 2;
    if (direction != VE_CLOSE) {
        f.cols(f.e, half - p, half - last, half - p);
        f.cols(f.e, half + last, half + p, half + last);
    } else {
        f.cols(f.e, last, p, last);
        f.cols(f.e, f.w - p, f.w - last, f.w - p);
    }
}

// Row by row, every other 64-pixel square of each band; two sweeps of the
// rows lay the two halves of the checkerboard.
void checkerboard(const Frame& f, int64_t p, int64_t last) {
    constexpr int64_t SQUARE = 64;
    for (int64_t line = last; line < p; line++)
        for (int64_t band = 0, top = -SQUARE; top < f.h; band++, top += SQUARE) {
            int64_t y = line + top;
            if (y < 0 || y >= f.h) continue;
            for (int64_t square = band % 2 == 0 ? 1 : 0; square * SQUARE < f.w; square += 2)
                f.copy(f.e, square * SQUARE, y, SQUARE, 1, square * SQUARE, y);
        }
}

void dissolve(const Frame& f, int64_t p, int64_t last) {
    int64_t w = std::min<int64_t>({f.w, f.s.width, f.e.width});
    int64_t h = std::min<int64_t>({f.h, f.s.height, f.e.height});
    for (int64_t pass = last; pass < p; pass++)
        for (int64_t i = 0; i < h; i++) {
            uint32_t* to = f.s.row(int32_t(i));
            const uint32_t* from = f.e.row(int32_t(i));
            for (int64_t c = KSdissolveorder[(i + KSdissolveorder[pass]) % 16]; c < w; c += 16) to[c] = from[c];
        }
    f.copy(f.s, 0, 0, f.w, f.h, 0, 0);
}

// Push moves S out as E comes in; reveal moves S out over E in place;
// scroll brings E in over S.
void slide(const Frame& f, uint32_t code, uint32_t direction, int64_t p) {
    int64_t w = f.w, h = f.h;
    switch (direction) {
    case VE_UP:
        if (code != VE_SCROLL) f.rows(f.s, p, h, 0);
        if (code == VE_REVEAL) f.rows(f.e, h - p, h, h - p);
        else f.rows(f.e, 0, p, h - p);
        break;
    case VE_LEFT:
        if (code != VE_SCROLL) f.cols(f.s, p, w, 0);
        if (code == VE_REVEAL) f.cols(f.e, w - p, w, w - p);
        else f.cols(f.e, 0, p, w - p);
        break;
    case VE_RIGHT:
        if (code != VE_SCROLL) f.cols(f.s, 0, w - p, p);
        if (code == VE_REVEAL) f.cols(f.e, 0, p, 0);
        else f.cols(f.e, w - p, w, 0);
        break;
    default:  // down
        if (code != VE_SCROLL) f.rows(f.s, 0, h - p, p);
        if (code == VE_REVEAL) f.rows(f.e, 0, p, 0);
        else f.rows(f.e, h - p, h, 0);
        break;
    }
}

// S shrinks to n rows towards an edge or the centre and E shows where it
// was. The bands around the centre are a row taller than half of what was
// uncovered, so that odd halves leave no gap: they go first, and S over
// them.
void shrink(const Frame& f, uint32_t direction, int64_t n, int64_t last) {
    int64_t h = f.h;
    int64_t at = direction == VE_BOTTOM ? h - n : direction == VE_CENTER ? (h - n) / 2 : 0;
    if (direction == VE_BOTTOM) {
        f.rows(f.e, h - last, h - n, h - last);
    } else if (direction == VE_CENTER) {
        int64_t band = (last - n) / 2 + 1;
        int64_t upper = (h - last) / 2, lower = (n + h) / 2;
        f.rows(f.e, upper, upper + band, upper);
        f.rows(f.e, lower, lower + band, lower);
    } else {
        f.rows(f.e, n, last, n);
    }
    f.scaledrows(f.s, n, at);
}

void stretch(const Frame& f, uint32_t direction, int64_t n) {
    int64_t h = f.h;
    int64_t at = direction == VE_BOTTOM ? h - n : direction == VE_CENTER ? (h - n) / 2 : 0;
    f.scaledrows(f.e, n, at);
}

void venetian(const Frame& f, int64_t p, int64_t last) {
    constexpr int64_t BAND = 64;
    int64_t d = p - last;
    for (int64_t b = last; b <= f.h - d; b += BAND) f.rows(f.e, b, b + d, b);
}

void wipe(const Frame& f, uint32_t direction, int64_t p, int64_t last) {
    int64_t w = f.w, h = f.h;
    switch (direction) {
    case VE_DOWN: f.rows(f.e, last, p, last); break;
    case VE_LEFT: f.cols(f.e, w - p, w - last, w - p); break;
    case VE_RIGHT: f.cols(f.e, last, p, last); break;
    default: f.rows(f.e, h - p, h - last, h - p); break;
    }
}

// The rectangle of a size centred in R, R-relative: left, top, right, bottom.
struct Box {
    int64_t l, t, r, b;
};
Box centred(const Frame& f, int64_t sw, int64_t sh) {
    int64_t l = (f.w - sw) / 2, t = (f.h - sh) / 2;
    return {l, t, l + sw, t + sh};
}

void iris(const Frame& f, uint32_t direction, int64_t sw, int64_t sh, int64_t lastw, int64_t lasth) {
    Box n = centred(f, sw, sh);
    if (direction == VE_OPEN) {
        f.copy(f.e, n.l, n.t, n.r - n.l, n.b - n.t, n.l, n.t);
        return;
    }
    Box l = centred(f, lastw, lasth);
    f.copy(f.e, l.l, l.t, n.l - l.l, l.b - l.t, l.l, l.t);  // left
    f.copy(f.e, n.r, l.t, l.r - n.r, l.b - l.t, n.r, l.t);  // right
    f.copy(f.e, n.l, l.t, n.r - n.l, n.t - l.t, n.l, l.t);  // top
    f.copy(f.e, n.l, n.b, n.r - n.l, l.b - n.b, n.l, n.b);  // bottom
    f.copy(f.s, n.l, n.t, n.r - n.l, n.b - n.t, n.l, n.t);
}

}  // namespace

bool kstransitionframe(uint32_t code, KSTransitionState& state, const KSRectangle& r, const KSPixelView& target,
                       const KSPixelView& s, const KSPixelView& e, uint32_t direction, uint32_t t, uint32_t d) {
    Frame f{r, target, s, e, r.width, r.height};
    uint64_t w = r.width, h = r.height;
    // The progress of this frame; iris has a second value, its height.
    uint64_t p, ph = 0;
    switch (code) {
    case VE_BARN: p = part(t, w / 2, d); break;
    case VE_CHECKERBOARD: p = part(t, 128, d); break;
    case VE_DISSOLVE: p = part(t, 16, d); break;
    case VE_PUSH:
    case VE_REVEAL:
    case VE_SCROLL:
    case VE_WIPE: p = part(t, horizontal(direction) ? w : h, d); break;
    case VE_SHRINK: p = h - part(t, h, d); break;
    case VE_STRETCH: p = part(t, h, d); break;
    case VE_VENETIAN: p = part(t, 64, d); break;
    case VE_IRIS:
        p = part(t, w, d);
        ph = part(t, h, d);
        if (direction != VE_OPEN) {
            p = w - p;
            ph = h - ph;
        }
        break;
    default: return false;
    }
    // A frame at time 0 starts over from where the effect begins.
    if (t == 0) state = {p, ph};
    if (p == state.last && ph == state.lasth) return false;
    int64_t ip = int64_t(p), last = int64_t(state.last);
    switch (code) {
    case VE_BARN: barn(f, direction, ip, last); break;
    case VE_CHECKERBOARD: checkerboard(f, ip, last); break;
    case VE_DISSOLVE: dissolve(f, ip, last); break;
    case VE_PUSH:
    case VE_REVEAL:
    case VE_SCROLL: slide(f, code, direction, ip); break;
    case VE_SHRINK: shrink(f, direction, ip, last); break;
    case VE_STRETCH: stretch(f, direction, ip); break;
    case VE_VENETIAN: venetian(f, ip, last); break;
    case VE_WIPE: wipe(f, direction, ip, last); break;
    case VE_IRIS: iris(f, direction, ip, int64_t(ph), last, int64_t(state.lasth)); break;
    }
    state = {p, ph};
    return true;
}
