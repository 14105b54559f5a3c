// The pen of the drawing code is a square of the line width that hangs right
// of and below the point it is drawn at; a stroke's points move up and left
// by half the width so that the stroke is centred on them. Every shape here
// is built as a cairo path that covers exactly the pixels that pen covers,
// and filled, so that a page rasterised at 72 dots an inch without
// antialiasing has the same pixels as the screen.
#include "platform/pdfrender.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/pict.h"
#include "host/font.h"
#include "object/printer.h"
#include "os/encodings.h"
#include "platform/fonts.h"
#include "platform/rastercontext.h"

namespace {

constexpr double RADIANS = 0.017453292519943295;

struct Destroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using SurfaceHolder = std::unique_ptr<cairo_surface_t, Destroy>;
using PatternHolder = std::unique_ptr<cairo_pattern_t, Destroy>;

// What playback keeps from one mark to the next: the background colour,
// which marks with a background record change.
struct Pen {
    KSColor background;
};

void setrgb(cairo_t* cr, const KSColor& c) {
    cairo_set_source_rgb(cr, (c.red >> 8) / 255.0, (c.green >> 8) / 255.0, (c.blue >> 8) / 255.0);
}

uint32_t opaque(const KSColor& c) {
    return 0xFF000000u | uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
}

// A surface that owns a copy of w x h pixels (premultiplied, host order).
SurfaceHolder newsurface(cairo_format_t format, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return nullptr;
    SurfaceHolder s(cairo_image_surface_create(format, w, h));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return s;
}

uint32_t* surfacerow(cairo_surface_t* s, int32_t y) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                       ptrdiff_t(y) * cairo_image_surface_get_stride(s));
}

const KSRasterBuffer* pixelsof(KSPixmap pixmap) {
    if (!pixmap || pixmap->type != DC_BITMAP || !pixmap->handle) return nullptr;
    const auto* b = static_cast<const KSRasterBuffer*>(pixmap->handle);
    if (!b->base || b->width <= 0 || b->height <= 0 || int64_t(b->stride) < int64_t(b->width) * 4) return nullptr;
    return b;
}

// An 8 x 8 pattern of bits in two colours.
constexpr uint8_t PATTERN_GRAY[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
constexpr uint8_t PATTERN_STIPPLE[8] = {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22};

PatternHolder bitspattern(const uint8_t* bits, uint32_t fore, uint32_t back) {
    SurfaceHolder s = newsurface(CAIRO_FORMAT_ARGB32, 8, 8);
    if (!s) return nullptr;
    cairo_surface_flush(s.get());
    for (int32_t y = 0; y < 8; y++) {
        uint32_t* row = surfacerow(s.get(), y);
        for (int32_t x = 0; x < 8; x++) row[x] = (bits[y] >> (7 - x)) & 1 ? fore : back;
    }
    cairo_surface_mark_dirty(s.get());
    PatternHolder p(cairo_pattern_create_for_surface(s.get()));
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p.get(), CAIRO_FILTER_NEAREST);
    return p;
}

// The tile repeated from the pattern origin; the tile's own pixels are
// copied, so the pattern outlives the pixmap.
PatternHolder tilepattern(const KSRasterBuffer& tile, int16_t x, int16_t y) {
    SurfaceHolder s = newsurface(CAIRO_FORMAT_RGB24, tile.width, tile.height);
    if (!s) return nullptr;
    cairo_surface_flush(s.get());
    for (int32_t row = 0; row < tile.height; row++)
        for (int32_t column = 0; column < tile.width; column++)
            surfacerow(s.get(), row)[column] = tile.row(row)[column] | 0xFF000000u;
    cairo_surface_mark_dirty(s.get());
    PatternHolder p(cairo_pattern_create_for_surface(s.get()));
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p.get(), CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -double(x), -double(y));
    cairo_pattern_set_matrix(p.get(), &m);
    return p;
}

// The colour and pattern of a mark's fill record as the source.
void setpaint(cairo_t* cr, const KSMetaFill& fill, const Pen& pen) {
    setrgb(cr, fill.color);
    PatternHolder p;
    switch (fill.style) {
    case FILL_TILED:
        if (const KSRasterBuffer* tile = pixelsof(fill.pattern)) p = tilepattern(*tile, fill.x, fill.y);
        break;
    case FILL_STIPPLED:
    case FILL_OPAQUE_STIPPLED:
        p = bitspattern(fill.pattern ? PATTERN_STIPPLE : PATTERN_GRAY, opaque(fill.color), opaque(pen.background));
        break;
    default:
        break;
    }
    // A pattern that cannot be made leaves the plain colour.
    if (p) cairo_set_source(cr, p.get());
}

// Every edge of a dark area moves into it by this much: a pixel whose edge
// the shape only touches stays out of it, whichever rule the rasteriser
// that prints the page follows (pixel centres, or every pixel touched).
constexpr double EDGE = 1.0 / 64;

// A rectangle; a positive inset shrinks it, a negative one grows it.
void rectpath(cairo_t* cr, double left, double top, double right, double bottom, double inset = 0) {
    if (right <= left || bottom <= top) return;
    cairo_rectangle(cr, left + inset, top + inset, right - left - 2 * inset, bottom - top - 2 * inset);
}

// The area the square pen of width w sweeps from (x1, y1) to (x2, y2),
// both ends included: the convex hull of the pen at the two ends. Each hull
// is added counter-clockwise, so hulls filled together with the winding
// rule cover their union.
void linepath(cairo_t* cr, double x1, double y1, double x2, double y2, double w) {
    struct P {
        double x, y;
    };
    P points[8] = {{x1, y1}, {x1 + w, y1}, {x1 + w, y1 + w}, {x1, y1 + w},
                   {x2, y2}, {x2 + w, y2}, {x2 + w, y2 + w}, {x2, y2 + w}};
    std::sort(points, points + 8, [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](const P& o, const P& a, const P& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    P hull[16];
    int k = 0;
    for (int i = 0; i < 8; i++) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) k--;
        hull[k++] = points[i];
    }
    for (int i = 6, t = k + 1; i >= 0; i--) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) k--;
        hull[k++] = points[i];
    }
    // Each corner is a corner of a pen square: it moves diagonally inwards.
    double cx = (x1 + x2 + w) / 2, cy = (y1 + y2 + w) / 2;
    auto inward = [](double v, double centre) { return v < centre ? v + EDGE : v > centre ? v - EDGE : v; };
    cairo_move_to(cr, inward(hull[0].x, cx), inward(hull[0].y, cy));
    for (int i = 1; i < k - 1; i++) cairo_line_to(cr, inward(hull[i].x, cx), inward(hull[i].y, cy));
    cairo_close_path(cr);
}

// The ellipse inscribed in the box, as a closed path.
void ovalpath(cairo_t* cr, double left, double top, double right, double bottom, double inset = 0) {
    if (right <= left || bottom <= top) return;
    left += inset, top += inset, right -= inset, bottom -= inset;
    cairo_save(cr);
    cairo_translate(cr, (left + right) / 2, (top + bottom) / 2);
    cairo_scale(cr, (right - left) / 2, (bottom - top) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}

// A rectangle with corners of ovals ow x oh.
void roundrectpath(cairo_t* cr, double left, double top, double right, double bottom, double ow, double oh,
                   double inset = 0) {
    if (right <= left || bottom <= top) return;
    left += inset, top += inset, right -= inset, bottom -= inset;
    ow -= 2 * inset, oh -= 2 * inset;
    double rx = std::min(ow, right - left) / 2, ry = std::min(oh, bottom - top) / 2;
    if (rx <= 0 || ry <= 0) return rectpath(cr, left, top, right, bottom);
    auto corner = [&](double cx, double cy, double from) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, from + M_PI / 2);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    corner(right - rx, top + ry, -M_PI / 2);
    corner(right - rx, bottom - ry, 0);
    corner(left + rx, bottom - ry, M_PI / 2);
    corner(left + rx, top + ry, M_PI);
    cairo_close_path(cr);
}

// The pie of the ellipse in the box from start through angle degrees,
// counter-clockwise from three o'clock; the angles are those of the
// ellipse's own parameter, so 45 degrees points at the box's corner.
void piepath(cairo_t* cr, double left, double top, double right, double bottom, double start, double angle,
             double grow) {
    cairo_save(cr);
    cairo_translate(cr, (left + right) / 2, (top + bottom) / 2);
    cairo_scale(cr, (right - left) / 2, (bottom - top) / 2);
    cairo_move_to(cr, 0, 0);
    cairo_arc_negative(cr, 0, 0, grow, -start * RADIANS, -(start + angle) * RADIANS);
    cairo_close_path(cr);
    cairo_restore(cr);
}

void fillpath(cairo_t* cr, cairo_fill_rule_t rule) {
    cairo_set_fill_rule(cr, rule);
    cairo_fill(cr);
}

// ---- text ------------------------------------------------------------------------

// One run of glyphs drawn from one file.
struct GlyphRun {
    cairo_font_face_t* face = nullptr;
    double size = 0;
    std::string utf8;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
};

void showrun(cairo_t* cr, GlyphRun& run) {
    if (!run.face || run.glyphs.empty()) return;
    cairo_set_font_face(cr, run.face);
    cairo_set_font_size(cr, run.size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_show_text_glyphs(cr, run.utf8.data(), int(run.utf8.size()), run.glyphs.data(), int(run.glyphs.size()),
                           run.clusters.data(), int(run.clusters.size()), cairo_text_cluster_flags_t(0));
    run.utf8.clear();
    run.glyphs.clear();
    run.clusters.clear();
}

void drawtext(cairo_t* cr, const KSTextMark& m) {
    KSFont* f = m.font;
    if (!f || !m.text || m.length == 0) return;
    std::vector<uint32_t> characters;
    kstextcharacters(*f, m.text, m.length, characters);
    if (m.background) {
        // The box of the text, from ascent to descent, in the background.
        int64_t width = kstextwidth(f, m.text, m.length);
        setrgb(cr, m.background->color);
        rectpath(cr, m.x, double(m.y) - f->ascent, double(m.x) + double(width), double(m.y) + f->descent, EDGE);
        cairo_fill(cr);
    }
    KSHostFace* face = ksfontface(*f);
    if (!face || characters.empty()) return;
    setrgb(cr, m.fill ? m.fill->color : KSprintercolors.black);
    GlyphRun run;
    KSHostFace* runface = nullptr;
    double pen = m.x;
    for (size_t i = 0; i < characters.size(); i++) {
        uint32_t c = characters[i];
        if (!ksfontdraws(c)) continue;
        const KSHostGlyph& g = kshostfontglyph(face, c);
        // An 8-bit font moves by its width table, as it measures.
        double advance = !f->unicode && !f->wide && i < m.length ? f->widths[static_cast<uint8_t>(m.text[i])]
                                                                    : g.advance;
        uint32_t index = 0;
        KSHostFace* from = kshostfontglyphface(face, c, index);
        if (from != runface) {
            showrun(cr, run);
            runface = from;
            KSHostFaceSource source;
            run.face = kshostfontsource(from, source)
                           ? kspdffontface(source.file, source.index, source.embolden, source.oblique)
                           : nullptr;
            run.size = source.pixels;
        }
        cairo_text_cluster_t cluster;
        size_t before = run.utf8.size();
        KSOS::pututf8(run.utf8, c);
        cluster.num_bytes = int(run.utf8.size() - before);
        cluster.num_glyphs = 1;
        run.clusters.push_back(cluster);
        run.glyphs.push_back({index, pen, double(m.y)});
        pen += advance;
    }
    showrun(cr, run);
}

// ---- images ------------------------------------------------------------------------

// A printer without colour prints pixels black or white by their
// brightness; premultiplied pixels keep their alpha.
uint32_t monochrome(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 0) return 0;
    uint32_t luma = (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
    return luma * 2 >= a ? a << 24 | a << 16 | a << 8 | a : a << 24;
}

bool usable(const KSBitmap* b, uint32_t depth) {
    return b && b->data && b->width > 0 && b->height > 0 &&
           uint64_t(b->bytesperline) * 8 >= uint64_t(b->width) * depth;
}

// The w x h area at (sx, sy) of the image as a surface of its own, with the
// masks applied as the screen applies them; a printer without colour gets
// black and white by a threshold on the brightness.
SurfaceHolder imagesurface(const KSImageMark& m, int32_t& left, int32_t& top) {
    const KSRasterBuffer* from = pixelsof(m.image);
    if (!from) return nullptr;
    const KSBitmap* bits = m.maskpixmap && usable(m.mask, 1) ? m.mask : nullptr;
    const KSBitmap* alphas = bits && usable(m.alpha, 8) ? m.alpha : nullptr;
    int32_t l = std::max<int32_t>(m.source.x, 0), t = std::max<int32_t>(m.source.y, 0);
    int32_t r = std::min<int32_t>(m.source.right(), from->width), b = std::min<int32_t>(m.source.bottom(), from->height);
    if (bits) r = std::min<int32_t>(r, bits->width), b = std::min<int32_t>(b, bits->height);
    if (alphas) r = std::min<int32_t>(r, alphas->width), b = std::min<int32_t>(b, alphas->height);
    SurfaceHolder s = newsurface(bits ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, r - l, b - t);
    if (!s) return nullptr;
    bool mono = KSprintercolors.depth == 1;
    cairo_surface_flush(s.get());
    for (int32_t y = t; y < b; y++) {
        const uint32_t* in = from->row(y);
        uint32_t* out = surfacerow(s.get(), y - t);
        for (int32_t x = l; x < r; x++) {
            uint32_t p = in[x] | 0xFF000000u;
            if (mono) p = monochrome(p);
            uint32_t a = 255;
            if (bits && !((bits->data[size_t(y) * bits->bytesperline + size_t(x >> 3)] >> (7 - (x & 7))) & 1))
                a = 0;
            else if (alphas)
                a = alphas->data[size_t(y) * alphas->bytesperline + size_t(x)];
            if (a == 255) {
                out[x - l] = p;
            } else {
                uint32_t q = a << 24;
                for (uint32_t shift = 0; shift < 24; shift += 8) q |= (((p >> shift) & 0xFF) * a + 127) / 255 << shift;
                out[x - l] = q;
            }
        }
    }
    cairo_surface_mark_dirty(s.get());
    left = l;
    top = t;
    return s;
}

void drawimage(cairo_t* cr, const KSImageMark& m) {
    int32_t left = 0, top = 0;
    SurfaceHolder s = imagesurface(m, left, top);
    if (!s || m.source.isempty() || m.destination.isempty()) return;
    double xs = double(m.destination.width) / m.source.width, ys = double(m.destination.height) / m.source.height;
    rectpath(cr, m.destination.x, m.destination.y, m.destination.right(), m.destination.bottom(), EDGE);
    cairo_clip(cr);
    cairo_translate(cr, m.destination.x, m.destination.y);
    cairo_scale(cr, xs, ys);
    cairo_set_source_surface(cr, s.get(), left - m.source.x, top - m.source.y);
    cairo_pattern_t* p = cairo_get_source(cr);
    // An image printed at more pixels than it has is smoothed; one shown
    // larger keeps its pixels square, as on the screen.
    bool reduced = xs < 1 || ys < 1;
    cairo_pattern_set_filter(p, reduced ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    if (reduced) cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_paint(cr);
}

// Premultiplied pixels of a layer, as a surface placed at (x, y); with a
// mask, only where the mask's pixels are not transparent.
void paintpixels(cairo_t* cr, const KSBitmap& pixels, int32_t x, int32_t y, const std::vector<uint8_t>* mask,
                 bool mono) {
    SurfaceHolder s = newsurface(CAIRO_FORMAT_ARGB32, pixels.width, pixels.height);
    SurfaceHolder a = mask ? newsurface(CAIRO_FORMAT_A8, pixels.width, pixels.height) : nullptr;
    if (!s || (mask && !a)) return;
    cairo_surface_flush(s.get());
    for (int32_t row = 0; row < pixels.height; row++) {
        uint32_t* out = surfacerow(s.get(), row);
        std::memcpy(out, pixels.data + size_t(row) * pixels.bytesperline, size_t(pixels.width) * 4);
        if (mono)
            for (int32_t column = 0; column < pixels.width; column++) out[column] = monochrome(out[column]);
    }
    cairo_surface_mark_dirty(s.get());
    if (a) {
        cairo_surface_flush(a.get());
        uint8_t* base = cairo_image_surface_get_data(a.get());
        int stride = cairo_image_surface_get_stride(a.get());
        for (int32_t row = 0; row < pixels.height; row++)
            std::memcpy(base + ptrdiff_t(row) * stride, mask->data() + size_t(row) * pixels.width, pixels.width);
        cairo_surface_mark_dirty(a.get());
    }
    cairo_set_source_surface(cr, s.get(), x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    if (a)
        cairo_mask_surface(cr, a.get(), x, y);
    else
        cairo_paint(cr);
}

// ---- marks ---------------------------------------------------------------------------

// The rectangle grown by n on every side.
struct Edges {
    double left, top, right, bottom;
};
Edges grown(const KSRectangle& r, double n) { return {r.x - n, r.y - n, r.right() + n, double(r.bottom()) + n}; }

void drawleaf(cairo_t* cr, const KSMark* mark, Pen& pen) {
    const KSRectangle& c = mark->clip;
    cairo_save(cr);
    rectpath(cr, c.x, c.y, c.right(), c.bottom(), EDGE);
    cairo_clip(cr);
    double w = 1, h = 0;
    if (mark->stroke) {
        w = mark->stroke->width ? mark->stroke->width : 1;
        h = mark->stroke->width >> 1;
    }
    if (mark->background) pen.background = mark->background->color;
    if (mark->fill) setpaint(cr, *mark->fill, pen);
    bool stroked = mark->stroke != nullptr;
    switch (mark->type) {
    case MARK_LINE: {
        auto* m = static_cast<const KSLineMark*>(mark);
        linepath(cr, m->x1 - h, m->y1 - h, m->x2 - h, m->y2 - h, w);
        fillpath(cr, CAIRO_FILL_RULE_WINDING);
        break;
    }
    case MARK_POLYGON: {
        auto* m = static_cast<const KSPolygonMark*>(mark);
        if (!m->points) break;
        if (stroked) {
            for (uint16_t i = 1; i < m->count; i++)
                linepath(cr, m->points[i - 1].x - h, m->points[i - 1].y - h, m->points[i].x - h,
                         m->points[i].y - h, w);
            fillpath(cr, CAIRO_FILL_RULE_WINDING);
        } else if (m->count >= 3) {
            cairo_move_to(cr, m->points[0].x, m->points[0].y);
            for (uint16_t i = 1; i < m->count; i++) cairo_line_to(cr, m->points[i].x, m->points[i].y);
            cairo_close_path(cr);
            fillpath(cr, CAIRO_FILL_RULE_EVEN_ODD);
        }
        break;
    }
    case MARK_TEXT: {
        drawtext(cr, *static_cast<const KSTextMark*>(mark));
        break;
    }
    case MARK_RECTANGLE: {
        auto* m = static_cast<const KSRectangleMark*>(mark);
        if (m->rect.isempty()) break;
        if (stroked) {
            Edges o = grown(m->rect, h);
            rectpath(cr, o.left, o.top, o.right, o.bottom, EDGE);
            rectpath(cr, o.left + w, o.top + w, o.right - w, o.bottom - w, -EDGE);
            fillpath(cr, CAIRO_FILL_RULE_EVEN_ODD);
        } else {
            rectpath(cr, m->rect.x, m->rect.y, m->rect.right(), m->rect.bottom(), EDGE);
            cairo_fill(cr);
        }
        break;
    }
    case MARK_ROUND_RECTANGLE: {
        auto* m = static_cast<const KSRoundRectangleMark*>(mark);
        if (m->rect.isempty()) break;
        double oval = double(m->radius) + 1;
        if (stroked) {
            Edges o = grown(m->rect, h);
            roundrectpath(cr, o.left, o.top, o.right, o.bottom, oval, oval, EDGE);
            roundrectpath(cr, o.left + w, o.top + w, o.right - w, o.bottom - w, oval - 2 * w, oval - 2 * w, -EDGE);
            fillpath(cr, CAIRO_FILL_RULE_EVEN_ODD);
        } else {
            roundrectpath(cr, m->rect.x, m->rect.y, m->rect.right(), m->rect.bottom(), oval, oval, EDGE);
            cairo_fill(cr);
        }
        break;
    }
    case MARK_ARC: {
        auto* m = static_cast<const KSArcMark*>(mark);
        if (m->bounds.isempty() || m->angle == 0) break;
        const KSRectangle& b = m->bounds;
        if (!stroked) {
            if (m->angle >= 360)
                ovalpath(cr, b.x, b.y, b.right(), b.bottom(), EDGE);
            else
                piepath(cr, b.x, b.y, b.right(), b.bottom(), m->start, m->angle, 1);
            cairo_fill(cr);
            break;
        }
        Edges o = grown(b, h);
        // The ring the pen traces round the oval, cut to the wedge.
        cairo_save(cr);
        if (m->angle < 360) {
            piepath(cr, o.left, o.top, o.right, o.bottom, m->start, m->angle, 2);
            cairo_clip(cr);
        }
        ovalpath(cr, o.left, o.top, o.right, o.bottom, EDGE);
        ovalpath(cr, o.left + w, o.top + w, o.right - w, o.bottom - w, -EDGE);
        fillpath(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_restore(cr);
        if (m->segment) {
            // The radii from the arc's ends to the centre, from the box as given.
            int32_t cx = b.x + (b.width >> 1), cy = b.y + (b.height >> 1);
            auto end = [&](double degrees, int32_t& x, int32_t& y) {
                x = cx + int32_t(std::trunc(std::cos(degrees * RADIANS) * b.width * 0.5));
                y = cy - int32_t(std::trunc(std::sin(degrees * RADIANS) * b.height * 0.5));
            };
            int32_t x1, y1, x2, y2;
            end(m->start, x1, y1);
            end(double(m->start) + m->angle, x2, y2);
            linepath(cr, x1, y1, cx, cy, w);
            linepath(cr, cx, cy, x2, y2, w);
            fillpath(cr, CAIRO_FILL_RULE_WINDING);
        }
        break;
    }
    case MARK_IMAGE:
        drawimage(cr, *static_cast<const KSImageMark*>(mark));
        break;
    case MARK_PICTURE: {
        // The picture is drawn into pixels of its own: the pixmaps it makes
        // for its images last only as long as its drawing.
        auto* m = static_cast<const KSPictureMark*>(mark);
        if (!m->data) break;
        KSRectangle area = ksintersectrect(ksintersectrect(m->frame, m->clip), c);
        if (area.isempty()) break;
        std::unique_ptr<KSRasterContext> off(KSRasterContext::createoffscreen(area.width, area.height, true, true));
        if (!off) break;
        off->setprinting();
        off->setorigin(area.x, area.y);
        off->setclip(area);
        ksdrawpicture(off.get(), m->data, m->length, m->frame, m->clip);
        off->clearclip();
        if (KSBitmap* pixels = off->lockbitmap()) {
            paintpixels(cr, *pixels, area.x, area.y, nullptr, false);
            off->unlockbitmap(pixels);
        }
        break;
    }
    default:
        // Themes are drawn in a group of their own.
        break;
    }
    cairo_restore(cr);
}

// A group, whose ink or opacity a page cannot show, is composed in pixels:
// first alone, to learn which pixels it touches, then over everything the
// page has beneath it there; those pixels are printed as an image.
void drawgroup(cairo_t* cr, const KSGroupMark* root, const KSMark* group, const KSRectangle& bounds) {
    KSRectangle c = ksintersectrect(group->clip, bounds);
    if (c.isempty()) return;
    std::unique_ptr<KSRasterContext> off(KSRasterContext::createoffscreen(c.width, c.height, true, true));
    // No pixels for it: the group is left out, the rest of the page prints.
    if (!off) return;
    off->setprinting();
    off->setorigin(c.x, c.y);
    KSMetaContext::playmark(*off, group, c);
    std::vector<uint8_t> mask;
    bool touched = false;
    if (KSBitmap* pixels = off->lockbitmap()) {
        mask.resize(size_t(pixels->width) * pixels->height);
        for (uint32_t y = 0; y < pixels->height; y++) {
            const auto* row = reinterpret_cast<const uint32_t*>(pixels->data + size_t(y) * pixels->bytesperline);
            for (uint32_t x = 0; x < pixels->width; x++)
                if (row[x] >> 24) mask[size_t(y) * pixels->width + x] = 255, touched = true;
        }
        off->unlockbitmap(pixels);
    }
    if (!touched) return;
    off->clear();
    for (const KSMark* m = root->first; m; m = m->next) {
        off->setopacity(255);
        off->setfunction(INK_SRC_COPY);
        KSMetaContext::playmark(*off, m, c);
        if (m == group) break;
    }
    off->clearclip();
    if (KSBitmap* pixels = off->lockbitmap()) {
        cairo_save(cr);
        paintpixels(cr, *pixels, c.x, c.y, &mask, KSprintercolors.depth == 1);
        cairo_restore(cr);
        off->unlockbitmap(pixels);
    }
}

}  // namespace

void kspdfrender(KSMetaContext& recording, KSPdfPicture& picture) {
    cairo_t* cr = picture.cairo();
    const KSGroupMark* root = recording.root();
    if (!picture.ok() || !root) return;
    const KSRectangle& bounds = recording.getbounds();
    cairo_save(cr);
    cairo_translate(cr, -double(bounds.x), -double(bounds.y));
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    Pen pen;
    pen.background = KSprintercolors.white;
    for (const KSMark* m = root->first; m; m = m->next) {
        if (m->type == MARK_GROUP)
            drawgroup(cr, root, m, bounds);
        else
            drawleaf(cr, m, pen);
    }
    cairo_restore(cr);
}
