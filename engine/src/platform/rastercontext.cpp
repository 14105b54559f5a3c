/*
 * Draws shapes, text, images and pictures in software into 32-bit pixel buffers kept as a stack of
 * layers. Clip, origin, ink and opacity belong to the top layer, while colours, pen, fill and font
 * belong to the context. A shape becomes a set of spans cut to the drawing clip and is then
 * painted; with quality set it becomes a path that a span filler blends into the same pixels. A
 * begin may push a transparent layer, and the matching end composes it onto the layer below with
 * that layer's ink and opacity, so the two must pair up.
 */
#include "rastercontext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "graphics/combiners.h"
#include "graphics/path.h"
#include "graphics/pict.h"
#include "host/region.h"
#include "object/font.h"
#include "object/screen.h"
#include "platform/fonts.h"
#include "platform/nativetheme.h"
#include "platform/spanfillers.h"
#include "script/check.h"

namespace {

// The device colours when there is no screen to ask.
KSColor makecolor(uint16_t level) {
    // The pixel keeps just the high byte of the 16-bit level: 0x8888 gives the byte 0x88 and the
    // pixel 0xFF888888.
    KSColor c;
    c.red = c.green = c.blue = level;
    c.flags = 7;
    uint32_t byte = level >> 8;
    c.pixel = 0xFF000000u | byte << 16 | byte << 8 | byte;
    return c;
}
const KSColor fallbackblack = makecolor(0);
const KSColor fallbackwhite = makecolor(0xFFFF);
const KSColor fallbackgray = makecolor(0x8888);
const KSColor fallbacklightgray = makecolor(0xDCDC);

// An opaque pixel of the colour's channels.
uint32_t pixelof(const KSColor& c) {
    // The high byte of each channel is used and the colour's own pixel value is not read, so a red
    // of 0xDCDC contributes 0xDC whatever pixel came with it.
    return 0xFF000000u | uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
}

// Pixel value and flags are left out of the comparison; the colour setters rely on that to keep
// the stored colour when just those differ.
bool samergb(const KSColor& a, const KSColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Classic 8 x 8 patterns.
constexpr uint8_t PATTERN_GRAY[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
constexpr uint8_t PATTERN_STIPPLE[8] = {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22};
constexpr uint8_t PATTERN_DOTTED[8] = {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88};

// Right and bottom lie one past the last pixel, so a width is right minus left and the pixel loops
// stop before them.
KSRasterRect edgesof(const KSRectangle& r) { return {r.x, r.y, r.right(), r.bottom()}; }

// r with n added on every side.
KSRasterRect grown(const KSRectangle& r, int32_t n) { return {r.x - n, r.y - n, r.right() + n, r.bottom() + n}; }

// Angles counter-clockwise from three o'clock to the raster's clockwise
// from twelve: the remainder keeps the dividend's sign.
int32_t rasterstart(uint16_t start) { return (450 - int32_t(start)) % 360; }

// The combiner of a layer's ink; an ink no table holds combines as srcCopy.
KSCombiner combinerof(uint32_t flags, uint8_t ink) {
    // The table follows the flags of the layer drawn into. The ink is checked against the table's
    // size because setfunction stores whatever byte it is given.
    return (flags & LAYER_ALPHA ? KScombinersalpha : KScombiners)[ink < KS_NINKS ? ink : uint8_t(INK_SRC_COPY)];
}

}  // namespace

// ---- making and freeing ----

KSRasterContext::KSRasterContext() {
    // The colours are copied here, so a later change of the screen's black or white does not reach
    // this context. The factories hang the first layer on f_layers afterwards, and the drawing
    // methods need one there.
    foreground = KSscreen ? KSscreen->black : fallbackblack;
    background = KSscreen ? KSscreen->white : fallbackwhite;
}

// Frees from the top down. The layers of a group that was never ended are dropped without being
// composed.
KSRasterContext::~KSRasterContext() {
    while (f_layers) freelayer();
}

// Draws into pixels that stay the caller's: the layer is not flagged as owning its buffer, so
// freelayer leaves them alone, and they must outlive the context. Returns null for a missing base,
// an empty size or rows too short for four bytes a pixel; a width of 100 needs a stride of at
// least 400.
KSRasterContext* KSRasterContext::createonbuffer(const KSRasterBuffer& buffer, bool type1, bool alpha) {
    if (!buffer.base || buffer.width <= 0 || buffer.height <= 0 ||
        int64_t(buffer.stride) < int64_t(buffer.width) * 4)
        return nullptr;
    auto* layer = new KSRasterLayer;
    layer->flags = (type1 ? LAYER_TYPE1 : 0) | (alpha ? LAYER_ALPHA : 0);
    layer->width = uint32_t(buffer.width);
    layer->height = uint32_t(buffer.height);
    // The clip's sizes are 16-bit, so a larger buffer is clipped to its first 65535 columns and
    // rows until another clip is set.
    layer->clip = {0, 0, uint16_t(std::min(buffer.width, 65535)), uint16_t(std::min(buffer.height, 65535))};
    layer->pixels = buffer;
    auto* context = new KSRasterContext;
    context->f_layers = layer;
    return context;
}

// Makes a context on zeroed pixels of its own, freed with its layer. Null when either size is 0 or
// the pixels cannot be had.
KSRasterContext* KSRasterContext::createoffscreen(uint16_t width, uint16_t height, bool type1, bool alpha) {
    KSRasterLayer* layer =
        newbufferlayer(width, height, LAYER_OWNS_BUFFER | (type1 ? LAYER_TYPE1 : 0) | (alpha ? LAYER_ALPHA : 0));
    if (!layer) return nullptr;
    auto* context = new KSRasterContext;
    context->f_layers = layer;
    return context;
}

// Returns a layer that owns its pixels, not yet linked into the stack, or null for a zero or too
// large size or when memory runs out. The limit of 65535 keeps the size within the clip's 16-bit
// fields.
KSRasterLayer* KSRasterContext::newbufferlayer(uint32_t width, uint32_t height, uint32_t flags) {
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return nullptr;
    // The pixels must start as zeros: alpha 0 is what marks the places a group never drew when end
    // composes the layer.
    void* pixels = std::calloc(size_t(width) * height, 4);
    if (!pixels) return nullptr;
    auto* layer = new (std::nothrow) KSRasterLayer;
    if (!layer) {
        std::free(pixels);
        return nullptr;
    }
    layer->flags = flags | LAYER_OWNS_BUFFER;
    layer->width = width;
    layer->height = height;
    layer->clip = {0, 0, uint16_t(width), uint16_t(height)};
    layer->pixels = {static_cast<uint8_t*>(pixels), int32_t(width * 4), int32_t(width), int32_t(height)};
    return layer;
}

// Pops the top layer and frees its pixels if it owns them. There must be a top layer, and its link
// is read before it is deleted. Nothing is composed here; end does that first.
void KSRasterContext::freelayer() {
    KSRasterLayer* layer = f_layers;
    f_layers = layer->previous;
    if (layer->flags & LAYER_OWNS_BUFFER) std::free(layer->pixels.base);
    delete layer;
}

// Marks the layers that exist now. Later ones take the flag from the layer under them in begin, so
// gettype keeps answering CONTEXT_PRINTER inside groups.
void KSRasterContext::setprinting() {
    for (KSRasterLayer* l = f_layers; l; l = l->previous) l->flags |= LAYER_PRINTING;
}

// ---- groups ----

void KSRasterContext::begin(uint8_t force) {
    // Each begin needs one end, whether or not it pushed a layer; nesting counts those that did
    // not. For example, a plain begin raises the count to 1 and a forced one then pushes a layer.
    // The first end composes that layer, and the second finds the count at 1 and lowers it to 0.
    KSRasterLayer* top = f_layers;
    // The pixels can take this ink and opacity as they come: only count.
    if (!force && top->opacity == 255 && !quality && ksinkisdirect(top->function)) {
        top->nesting++;
        return;
    }
    // The layer covers the clip within the pixels below, no more: there is
    // nothing to compose elsewhere.
    KSRasterRect clip = drawclip();
    KSRasterLayer* layer =
        clip.isempty() ? nullptr
                       : newbufferlayer(uint32_t(clip.right - clip.left), uint32_t(clip.bottom - clip.top),
                                        LAYER_TYPE1 | LAYER_ALPHA | (top->flags & LAYER_PRINTING));
    // With an empty clip, or no memory, the group is still counted, so that its end does not pop a
    // layer it never pushed. Its drawing then goes into the current top layer.
    if (!layer) {
        top->nesting++;
        return;
    }
    // The origin is the context point of the layer's first pixel, so callers keep their
    // coordinates inside a group. With the clip starting at (40, 30), the point (45, 32) falls on
    // column 5 of row 2.
    layer->originx = int16_t(clip.left);
    layer->originy = int16_t(clip.top);
    layer->clip = {int16_t(clip.left), int16_t(clip.top), uint16_t(layer->width), uint16_t(layer->height)};
    layer->previous = top;
    f_layers = layer;
}

void KSRasterContext::end() {
    KSRasterLayer* top = f_layers;
    if (top->nesting > 0) {
        top->nesting--;
        return;
    }
    // With no counted group left, there must be a pushed layer to compose. The bottom layer has
    // nothing under it, so an end too many stops here.
    KS_CHECK(top->previous != nullptr, "f_layers -> previous != NULL");
    KSRasterLayer* below = top->previous;
    // The layer's place in the one below, cut to it.
    int64_t x0 = int64_t(top->originx) - below->originx, y0 = int64_t(top->originy) - below->originy;
    // Normally the layer lies inside the one below, but setorigin may have moved either. With x0
    // at -5 and a width of 20, left is 0 and right at most 15, and reading starts at the layer's
    // column 5.
    int64_t left = std::max<int64_t>(x0, 0), top0 = std::max<int64_t>(y0, 0);
    int64_t right = std::min<int64_t>(x0 + top->width, below->width);
    int64_t bottom = std::min<int64_t>(y0 + top->height, below->height);
    if (left < right && top0 < bottom) {
        uint32_t* dst = below->pixels.row(int32_t(top0)) + left;
        const uint32_t* src = top->pixels.row(int32_t(top0 - y0)) + (left - x0);
        // The ink and opacity of the layer below are applied here, once for the whole group. Its
        // clip is not read again, since begin sized the layer to it. Strides are in bytes, width
        // and height in pixels.
        combinerof(below->flags, below->function)(dst, uint32_t(below->pixels.stride), src,
                                                  uint32_t(top->pixels.stride), uint32_t(right - left),
                                                  uint32_t(bottom - top0), below->opacity);
    }
    freelayer();
}

// Printing is tested first and hides the other two answers, so a printing layer flagged
// LAYER_TYPE1 still reports CONTEXT_PRINTER.
uint32_t KSRasterContext::gettype() const {
    if (f_layers->flags & LAYER_PRINTING) return CONTEXT_PRINTER;
    return f_layers->flags & LAYER_TYPE1 ? CONTEXT_TYPE1 : CONTEXT_SCREEN;
}

// ---- state ----

// Kept as given: every drawing operation and every layer pushed cuts it to
// the layer's own pixels.
void KSRasterContext::setclip(const KSRectangle& clip) { f_layers->clip = clip; }

const KSRectangle& KSRasterContext::getclip() const { return f_layers->clip; }

// Opens the clip to the layer's whole extent at its present origin, which makes this the call to
// follow setorigin when the clip should move along.
void KSRasterContext::clearclip() {
    const KSRasterLayer& l = *f_layers;
    setclip({l.originx, l.originy, uint16_t(std::min<uint32_t>(l.width, 65535)),
             uint16_t(std::min<uint32_t>(l.height, 65535))});
}

// Changes which context point the first pixel stands for; neither the pixels nor the clip move. On
// a layer 100 wide with the clip at 0 to 100, an origin of 50 makes the extent 50 to 150, leaving
// 50 to 100 to draw in.
void KSRasterContext::setorigin(int16_t x, int16_t y) {
    f_layers->originx = x;
    f_layers->originy = y;
}

// Not to be called: the check fails each time.
void KSRasterContext::reserved() { KS_CHECK(false, "false"); }

// Any value but 0 sends shapes through paths and span fillers. It also makes begin push a layer,
// even for an ink and opacity the pixels could take directly.
void KSRasterContext::setquality(uint8_t q) { quality = q; }

// Set on the top layer alone: what is set inside a group that pushed a layer is gone after its
// end, and the layer below still has the ink it is composed with. The same goes for opacity.
void KSRasterContext::setfunction(uint8_t ink) { f_layers->function = ink; }

uint8_t KSRasterContext::getfunction() const { return f_layers->function; }

void KSRasterContext::setopacity(uint8_t opacity) { f_layers->opacity = opacity; }

uint8_t KSRasterContext::getopacity() const { return f_layers->opacity; }

// Just the font object is kept; name, size and style are ignored. The context holds a plain
// pointer, so the font must live as long as text may be drawn with it.
void KSRasterContext::setfont(const char*, uint16_t, uint16_t, KSFont* f) { font = f; }

// A colour of the same red, green and blue changes nothing, not even the
// pixel value kept with it.
void KSRasterContext::setforeground(const KSColor& color) {
    if (!samergb(color, foreground)) foreground = color;
}

void KSRasterContext::setbackground(const KSColor& color) {
    if (!samergb(color, background)) background = color;
}

// Dash lengths are not kept: penpaint gives dashed line styles a fixed dot pattern.
void KSRasterContext::setdashes(uint16_t, const uint8_t*, uint16_t) {}

// Stores the pixmap's handle, not its pixels. fillpaint looks at them for each drawing, so the
// pattern must stay alive while it is set.
void KSRasterContext::setfillstyle(uint16_t style, KSPixmap pattern, int16_t x, int16_t y) {
    fillstyle = style;
    fillpattern = pattern;
    patternx = x;
    patterny = y;
}

void KSRasterContext::getfillstyle(uint16_t& style, KSPixmap& pattern, int16_t& x, int16_t& y) const {
    style = fillstyle;
    pattern = fillpattern;
    x = patternx;
    y = patterny;
}

void KSRasterContext::setlineatts(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) {
    linewidth = width;
    linestyle = style;
    capstyle = cap;
    joinstyle = join;
}

// ---- painting ----

KSRasterRect KSRasterContext::drawclip() const {
    // The result is in context points. Drawing code subtracts the origin from it to reach rows and
    // columns and does no further bounds check, so it must never exceed the layer. With origin 10,
    // width 100 and a clip of 0 to 50 the result is 10 to 50, which is columns 0 to 39.
    const KSRasterLayer& l = *f_layers;
    KSRasterRect bounds{l.originx, l.originy, int32_t(std::min<int64_t>(int64_t(l.originx) + l.width, INT32_MAX)),
                        int32_t(std::min<int64_t>(int64_t(l.originy) + l.height, INT32_MAX))};
    return ksrasterintersect(edgesof(l.clip), bounds);
}

// The handle of a DC_BITMAP pixmap points to a KSRasterBuffer. Null means there are no pixels to
// read: images are then skipped and a tiled fill turns solid. The size and stride test is the one
// createonbuffer makes.
const KSRasterBuffer* KSRasterContext::pixelsof(KSPixmap pixmap) {
    if (!pixmap || pixmap->type != DC_BITMAP || !pixmap->handle) return nullptr;
    const auto* b = static_cast<const KSRasterBuffer*>(pixmap->handle);
    if (!b->base || b->width <= 0 || b->height <= 0 || int64_t(b->stride) < int64_t(b->width) * 4) return nullptr;
    return b;
}

KSRasterPaint KSRasterContext::fillpaint() const {
    KSRasterPaint p;
    p.fore = pixelof(foreground);
    p.back = pixelof(background);
    switch (fillstyle) {
    case FILL_TILED:
        // The whole pattern repeats from its origin; one without pixels
        // fills solid.
        if (const KSRasterBuffer* b = pixelsof(fillpattern)) {
            p.kind = KSRasterPaint::TILE;
            p.tile = *b;
            p.tilex = patternx;
            p.tiley = patterny;
        }
        break;
    case FILL_STIPPLED:
    case FILL_OPAQUE_STIPPLED:
        // With a pattern set the stipple is the sparse one printing uses.
        p.kind = KSRasterPaint::BITS;
        // Both stippled styles give the same paint. The pattern's own pixels are not read; whether
        // one is set merely chooses between the two stipples.
        std::memcpy(p.bits, fillpattern ? PATTERN_STIPPLE : PATTERN_GRAY, 8);
        break;
    default:
        break;
    }
    return p;
}

KSRasterPaint KSRasterContext::penpaint() const {
    // A dashed style replaces the tile or stipple that fillpaint chose but keeps its two colours.
    // The dots are a pattern fixed to the area, not gaps measured along the line, so the stroke
    // itself is built at full length.
    KSRasterPaint p = fillpaint();
    if (linestyle == LINE_ON_OFF_DASH || linestyle == LINE_DOUBLE_DASH) {
        p.kind = KSRasterPaint::BITS;
        std::memcpy(p.bits, PATTERN_DOTTED, 8);
    }
    return p;
}

void KSRasterContext::paint(KSRasterSpans& spans, const KSRasterPaint& paint) {
    // Spans must be normalized before they are read or painted. The layer's opacity plays no part
    // here; a caller that wants it puts the drawing between begin and end.
    spans.normalize();
    if (spans.get().empty()) return;
    const KSRasterLayer& l = *f_layers;
    // What the pixels cannot take directly is drawn as a copy, as begin
    // would have pushed a layer for it. Every source pixel is opaque, so a
    // copy is a store in either table.
    uint8_t ink = ksinkisdirect(l.function) ? l.function : uint8_t(INK_SRC_COPY);
    // A null op means a plain store, which spares a combiner call for the usual ink.
    KSRasterRowOp op = ink == INK_SRC_COPY ? nullptr : combinerof(l.flags, ink);
    ksrasterpaint(l.pixels, l.originx, l.originy, spans, paint, op);
}

// ---- shapes ----
//
// Strokes hang the pen right of and below each point, so the points move up
// and left by half the line width to centre the stroke on them.

void KSRasterContext::strokeline(KSRasterSpans& spans, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // With a line width of 4 the half is 2, so a horizontal line at y 10 is handed on at y 8 and
    // its pen covers rows 8 to 11.
    int32_t h = halfpen();
    ksrasterline(spans, x1 - h, y1 - h, x2 - h, y2 - h, penwidth(), penwidth());
}

void KSRasterContext::drawline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (quality) return strokeshape(KSPath::createline(x1, y1, x2, y2, true));
    KSRasterSpans spans(drawclip());
    strokeline(spans, x1, y1, x2, y2);
    paint(spans, penpaint());
}

void KSRasterContext::drawlines(const KSPoint* points, uint16_t count) {
    if (count < 2) return;
    if (quality) return strokeshape(KSPath::createpolyline(points, count, true));
    // The segments gather in one span set, so the ink is applied in one painting after the last of
    // them and not segment by segment.
    KSRasterSpans spans(drawclip());
    for (uint16_t i = 1; i < count; i++)
        strokeline(spans, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    paint(spans, penpaint());
}

void KSRasterContext::drawsegments(const KSSegment* segments, uint16_t count) {
    if (count == 0) return;
    if (quality) return strokeshape(KSPath::createpolylines(segments, count, true));
    KSRasterSpans spans(drawclip());
    for (uint16_t i = 0; i < count; i++)
        strokeline(spans, segments[i].x1, segments[i].y1, segments[i].x2, segments[i].y2);
    paint(spans, penpaint());
}

void KSRasterContext::drawrect(const KSRectangle& r) {
    if (r.isempty()) return;
    if (quality) return strokeshape(KSPath::createrectangle(r, true));
    KSRasterSpans spans(drawclip());
    // The frame is grown by half the pen and drawn inward, which centres it on the edge. For edges
    // at 10 and 20 and a pen of 2, the outer edges are 9 and 21, and the sides cover columns 9,
    // 10, 19 and 20.
    ksrasterframerect(spans, grown(r, halfpen()), penwidth(), penwidth());
    paint(spans, penpaint());
}

void KSRasterContext::fillrect(const KSRectangle& r) { fillrects(&r, 1); }

void KSRasterContext::fillrects(const KSRectangle* rects, uint16_t count) {
    // Antialiased, each rectangle is a path of its own, filled in turn. Otherwise they share one
    // span set painted once, and a count of 0 leaves it empty, which paint ignores.
    if (quality) {
        for (uint16_t i = 0; i < count; i++) fillshape(KSPath::createrectangle(rects[i], false));
        return;
    }
    KSRasterSpans spans(drawclip());
    for (uint16_t i = 0; i < count; i++) ksrasterpaintrect(spans, edgesof(rects[i]));
    paint(spans, fillpaint());
}

void KSRasterContext::fillpolygon(const KSPoint* points, uint16_t count) {
    // Fewer than three points enclose no area.
    if (count < 3) return;
    if (quality) return fillshape(KSPath::createpolygon(points, count, true));
    std::vector<KSRasterPoint> p(count);
    for (uint16_t i = 0; i < count; i++) p[i] = {points[i].x, points[i].y};
    KSRasterSpans spans(drawclip());
    ksrasterpaintpolygon(spans, p.data(), count);
    paint(spans, fillpaint());
}

// The corner ovals are radius + 1 pixels across.
void KSRasterContext::drawroundrect(const KSRectangle& r, uint16_t radius) {
    if (r.isempty()) return;
    if (quality) return strokeshape(KSPath::createroundrectangle(r, radius, true));
    KSRasterSpans spans(drawclip());
    ksrasterframeroundrect(spans, grown(r, halfpen()), radius + 1, radius + 1, penwidth(), penwidth());
    paint(spans, penpaint());
}

void KSRasterContext::fillroundrect(const KSRectangle& r, uint16_t radius) {
    if (quality) return fillshape(KSPath::createroundrectangle(r, radius, false));
    KSRasterSpans spans(drawclip());
    ksrasterpaintroundrect(spans, edgesof(r), radius + 1, radius + 1);
    paint(spans, fillpaint());
}

void KSRasterContext::framearc(KSRasterSpans& spans, const KSRectangle& bounds, uint16_t start, uint16_t angle) {
    // A start of 0, three o'clock, becomes 90 clockwise from twelve, and a start of 90 becomes 0.
    // The sweep is negated because the raster counts the other way round.
    ksrasterframearc(spans, grown(bounds, halfpen()), rasterstart(start), -int32_t(angle), penwidth(), penwidth());
}

void KSRasterContext::drawarc(const KSRectangle& bounds, uint16_t start, uint16_t angle) {
    if (bounds.isempty() || angle == 0) return;
    if (quality) return strokeshape(KSPath::createarc(bounds, start, angle, true));
    KSRasterSpans spans(drawclip());
    framearc(spans, bounds, start, angle);
    paint(spans, penpaint());
}

// The arc, then the radii from its ends to the centre, taken from the
// rectangle as given.
void KSRasterContext::drawsegment(const KSRectangle& bounds, uint16_t start, uint16_t angle) {
    if (bounds.isempty() || angle == 0) return;
    if (quality) return strokeshape(KSPath::createsegment(bounds, start, angle, true));
    KSRasterSpans spans(drawclip());
    framearc(spans, bounds, start, angle);
    constexpr double RADIANS = 0.017453292519943295;
    int32_t cx = bounds.x + (bounds.width >> 1), cy = bounds.y + (bounds.height >> 1);
    // Gives the point on the oval at an angle in degrees; y is subtracted because rows grow
    // downward. For a rectangle at (0, 0) of 100 by 60 the centre is (50, 30), so 0 degrees gives
    // (100, 30) and 180 gives (0, 30).
    auto end = [&](double degrees, int32_t& x, int32_t& y) {
        x = cx + int32_t(std::trunc(std::cos(degrees * RADIANS) * bounds.width * 0.5));
        y = cy - int32_t(std::trunc(std::sin(degrees * RADIANS) * bounds.height * 0.5));
    };
    int32_t x1, y1, x2, y2;
    end(start, x1, y1);
    end(double(start) + angle, x2, y2);
    ksrasterline(spans, x1, y1, cx, cy, penwidth(), penwidth());
    ksrasterline(spans, cx, cy, x2, y2, penwidth(), penwidth());
    paint(spans, penpaint());
}

void KSRasterContext::fillarc(const KSRectangle& bounds, uint16_t start, uint16_t angle) {
    if (bounds.isempty() || angle == 0) return;
    // A filled arc is the whole slice down to the centre, so the path is made as a segment and not
    // as an open arc.
    if (quality) return fillshape(KSPath::createsegment(bounds, start, angle, false));
    KSRasterSpans spans(drawclip());
    ksrasterpaintarc(spans, edgesof(bounds), rasterstart(start), -int32_t(angle));
    paint(spans, fillpaint());
}

// ---- paths ----
//
// Antialiased shapes are paths whose spans the fillers blend straight into
// the top layer's pixels, with the line width (a hairline is one pixel) or
// the even-odd rule.

// The fillers antialiased drawing can use; one is in use at a time.
struct KSContextFillers {
    KSSolidFiller solid;
    KSPatternFiller pattern;
    KSBitsFiller bits;
};

// Sets up the filler that matches the current fill and returns a pointer into f, so f must live
// until the path is drawn. It is bound to the top layer's pixels and origin as they are now, so no
// begin or end may come between.
KSSpanFiller* KSRasterContext::getspanfiller(KSContextFillers& f) const {
    // A style outside this range draws no path at all, since both callers skip a null filler.
    if (fillstyle < FILL_SOLID || fillstyle > FILL_OPAQUE_STIPPLED) return nullptr;
    const KSRasterLayer& l = *f_layers;
    KSRasterPaint p = fillpaint();
    switch (p.kind) {
    case KSRasterPaint::TILE:
        kspatternfiller(f.pattern, l.pixels, l.originx, l.originy, p.tile, p.tilex, p.tiley);
        return &f.pattern;
    case KSRasterPaint::BITS:
        ksbitsfiller(f.bits, l.pixels, l.originx, l.originy, p);
        return &f.bits;
    case KSRasterPaint::SOLID:
        break;
    }
    kssolidfiller(f.solid, l.pixels, l.originx, l.originy, p.fore);
    return &f.solid;
}

namespace {

KSRectangle rectangleof(const KSRasterRect& r) {
    // An empty clip may have its right edge left of its left one. From 20 to 10 the width would
    // wrap to 65526 in 16 bits, so it becomes an empty rectangle instead.
    if (r.isempty()) return {};
    return {int16_t(r.left), int16_t(r.top), uint16_t(r.right - r.left), uint16_t(r.bottom - r.top)};
}

}  // namespace

// Strokes a path that stays the caller's. Pixels outside the drawing clip are kept out by the
// rectangle handed to the stroker.
void KSRasterContext::drawpath(KSPath* path) {
    KSContextFillers f;
    if (KSSpanFiller* filler = getspanfiller(f))
        KSPath::stroke(path, *filler, rectangleof(drawclip()), uint16_t(penwidth()));
}

void KSRasterContext::fillpath(KSPath* path) {
    KSContextFillers f;
    if (KSSpanFiller* filler = getspanfiller(f)) KSPath::fill(path, *filler, rectangleof(drawclip()), true);
}

// Takes over the path: it is drawn and then released, so callers can pass a fresh one straight
// from its create call and must not touch it afterwards.
void KSRasterContext::strokeshape(KSPath* path) {
    drawpath(path);
    KSPath::release(path);
}

void KSRasterContext::fillshape(KSPath* path) {
    fillpath(path);
    KSPath::release(path);
}

// The themed elements of the built-in theme, drawn through this context
// while the theme is loaded.
void KSRasterContext::drawtheme(uint32_t kind, const uint8_t* record) {
    if (!KSthemedraw || !record) return;
    // A record that asks for another kind of surface has none here.
    if (KSthemeneedsquartz && KSthemeneedsquartz(kind, record, f_layers->flags & LAYER_ALPHA)) return;
    KSthemedraw(kind, record, this);
}

// ---- text ----
//
// Glyphs are antialiased coverage blended in the foreground colour, each
// pixel through the ink when the pixels can take it directly.

void KSRasterContext::drawtext(int16_t x, int16_t y, const char* text, uint16_t length, KSFont* f,
                               uint8_t image) {
    // A font passed in serves this call alone and does not replace the one set by setfont. The y
    // given is the baseline: the background box runs from y less the ascent to y plus the descent.
    if (!f) f = font;
    if (!f || !text) return;
    std::vector<uint32_t> characters;
    kstextcharacters(*f, text, length, characters);
    if (characters.empty()) return;
    const KSRasterLayer& l = *f_layers;
    KSRasterRect clip = drawclip();
    if (image) {
        // The box of the text, from ascent to descent, in the background.
        KSRasterSpans spans(clip);
        int64_t width = kstextwidth(f, text, length);
        ksrasterpaintrect(spans, {x, int32_t(y) - f->ascent, int32_t(std::min<int64_t>(x + width, INT32_MAX)),
                                  int32_t(std::min<int64_t>(int64_t(y) + f->descent, INT32_MAX))});
        spans.normalize();
        KSRasterPaint p;
        p.fore = pixelof(background);
        // The null op stores the box as it is, whatever the layer's ink; the ink is applied to the
        // glyphs alone.
        ksrasterpaint(l.pixels, l.originx, l.originy, spans, p, nullptr);
    }
    KSHostFace* face = ksfontface(*f);
    uint32_t fore = pixelof(foreground);
    // Without an op the glyph's colour is blended by coverage alone, which is right for srcCopy
    // and also stands in for inks the pixels cannot take directly.
    KSCombiner op = ksinkisdirect(l.function) && l.function != INK_SRC_COPY ? combinerof(l.flags, l.function)
                                                                             : nullptr;
    // The pen position is kept in 64 bits because a long text in a large face can run past 32;
    // glyph edges are clamped before they are narrowed.
    int64_t pen = x;
    std::vector<uint8_t> part;
    for (size_t i = 0; i < characters.size(); i++) {
        uint32_t c = characters[i];
        // Skipping the character here also skips its advance, so the pen stays where it is.
        if (!ksfontdraws(c)) continue;
        const KSHostGlyph& g = kshostfontglyph(face, c);
        // An 8-bit font moves by its width table, as it measures.
        int64_t advance = !f->unicode && !f->wide ? f->widths[static_cast<uint8_t>(text[i])] : g.advance;
        // The glyph's top is measured up from the baseline: with y at 100, a top of 12 and a
        // height of 15, it covers rows 88 to 102.
        int64_t gx = pen + g.left, gy = int64_t(y) - g.top;
        KSRasterRect box = ksrasterintersect(
            {int32_t(std::clamp<int64_t>(gx, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(gy, INT32_MIN, INT32_MAX)),
             int32_t(std::clamp<int64_t>(gx + g.width, INT32_MIN, INT32_MAX)),
             int32_t(std::clamp<int64_t>(gy + g.height, INT32_MIN, INT32_MAX))},
            clip);
        // A glyph of a very large face is rendered for the part that shows.
        const uint8_t* pixels = g.coverage.data();
        int64_t stride = g.width, ox = gx, oy = gy;
        if (!g.rendered && !box.isempty()) {
            stride = box.right - box.left;
            // The buffer is reused from glyph to glyph, so it must be zeroed again or the coverage
            // of an earlier one would show through.
            part.assign(size_t(stride) * (box.bottom - box.top), 0);
            kshostfontrender(face, c, int32_t(box.left - pen), int32_t(y - box.top), uint32_t(stride),
                             uint32_t(box.bottom - box.top), part.data());
            pixels = part.data();
            // The coverage now starts at the corner of the visible box instead of the glyph's own
            // corner. Moving ox and oy there lets the loop below index both kinds alike.
            ox = box.left;
            oy = box.top;
        }
        for (int32_t py = box.top; py < box.bottom; py++) {
            const uint8_t* coverage = pixels + size_t(py - oy) * stride;
            uint32_t* row = l.pixels.row(py - l.originy);
            for (int32_t px = box.left; px < box.right; px++) {
                uint32_t a = coverage[px - ox];
                if (a == 0) continue;
                uint32_t& d = row[px - l.originx];
                uint32_t s = fore;
                if (op) {
                    // The ink works on a copy of the pixel, because the old value is still needed
                    // for the blend by coverage.
                    s = d;
                    op(&s, 4, &fore, 4, 1, 1, 255);
                }
                // At a coverage of 51 the pixel takes a fifth of the ink's result, 51 of 255, and
                // keeps four fifths of what it held. Full coverage needs no blend.
                d = a == 255 ? s : pixel_lin(s, a, d, 255 - a);
            }
        }
        pen += advance;
    }
}

// ---- pictures ----

void KSRasterContext::drawpict(const uint8_t* data, uint32_t length, const KSRectangle& frame,
                               const KSRectangle& clip) {
    // The picture sets colours, patterns, pens, fonts and inks of its own;
    // the context's come back after it.
    KSColor fore = foreground, back = background;
    uint16_t style = fillstyle, lstyle = linestyle, lwidth = linewidth, cap = capstyle, join = joinstyle;
    KSPixmap pattern = fillpattern;
    int16_t px = patternx, py = patterny;
    KSFont* f = font;
    // The ink is the one saved value that lives in the layer, so putting it back relies on the
    // picture leaving the same layer on top. Clip, origin and opacity are not restored here.
    uint8_t q = quality, ink = f_layers->function;
    ksdrawpicture(this, data, length, frame, clip);
    foreground = fore;
    background = back;
    fillstyle = style;
    fillpattern = pattern;
    patternx = px;
    patterny = py;
    linestyle = lstyle;
    linewidth = lwidth;
    capstyle = cap;
    joinstyle = join;
    font = f;
    quality = q;
    f_layers->function = ink;
}

void KSRasterContext::draweps(double, double, double, double, double, int16_t, int16_t, const char*, const char*,
                              uint32_t, uint32_t, uint32_t, const char*, uint16_t, uint16_t, const KSRectangle&) {}

// ---- images ----

namespace {

// Whether a bitmap of that depth holds its width and height of data.
bool usable(const KSBitmap* b, uint32_t depth) {
    // The product is taken in 64 bits so that it cannot overflow. A 1-bit mask 9 pixels wide needs
    // two bytes a row, since 8 bits are fewer than 9.
    return b && b->data && b->width > 0 && b->height > 0 && uint64_t(b->bytesperline) * 8 >= uint64_t(b->width) * depth;
}

bool maskbit(const KSBitmap& b, int64_t x, int64_t y) {
    // The leftmost pixel is the top bit of its byte: x 10 is in byte 1, shifted right by 5. The
    // coordinates must lie in the bitmap, which drawimage ensures by cutting its area first.
    return (b.data[size_t(y) * b.bytesperline + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

// The colour channels times a / 255, rounded; the alpha byte a.
uint32_t premultiply(uint32_t p, uint32_t a) {
    // The alpha byte p came with is dropped. A channel of 200 at alpha 51 becomes 40.
    uint32_t r = a << 24;
    for (uint32_t shift = 0; shift < 24; shift += 8) r |= div255(((p >> shift) & 0xFF) * a) << shift;
    return r;
}

}  // namespace

// Draws a piece of the image, with an optional mask and alpha. The source area is cut to the image
// and its masks, moved to its destination and cut to the clip, so the loops can index image, mask
// and alpha without further checks. Opaque drawing goes straight into the layer; the rest is
// gathered in a buffer and composed in one call.
void KSRasterContext::drawimage(const KSBitmap* mask, const KSBitmap* alpha, KSPixmap maskpixmap, KSPixmap image,
                                int16_t sx, int16_t sy, uint16_t w, uint16_t h, int16_t dx, int16_t dy) {
    const KSRasterBuffer* from = pixelsof(image);
    if (!from) return;
    const KSRasterLayer& l = *f_layers;
    // The mask's bits come from the 1-bit bitmap that comes with the mask
    // pixmap; the alpha bytes count only together with a mask.
    const KSBitmap* bits = maskpixmap && usable(mask, 1) ? mask : nullptr;
    const KSBitmap* alphas = bits && usable(alpha, 8) ? alpha : nullptr;
    // The source area, cut to the image and to the masks it reads: nothing
    // outside them is drawn.
    KSRasterRect area = ksrasterintersect({sx, sy, sx + w, sy + h}, {0, 0, from->width, from->height});
    if (bits) area = ksrasterintersect(area, {0, 0, bits->width, bits->height});
    if (alphas) area = ksrasterintersect(area, {0, 0, alphas->width, alphas->height});
    if (area.isempty()) return;
    // The offsets lead from source to destination: sx 10 drawn at dx 100 gives ox 90. If the clip
    // then starts at 105, reading starts at source column 15.
    int64_t ox = int64_t(dx) - sx, oy = int64_t(dy) - sy;
    KSRasterRect v = ksrasterintersect({int32_t(area.left + ox), int32_t(area.top + oy), int32_t(area.right + ox),
                                        int32_t(area.bottom + oy)},
                                       drawclip());
    if (v.isempty()) return;
    uint32_t vw = uint32_t(v.right - v.left), vh = uint32_t(v.bottom - v.top);
    auto source = [&](int32_t y) { return from->row(int32_t(y - oy)) + (v.left - ox); };
    auto target = [&](int32_t y) { return l.pixels.row(y - l.originy) + (v.left - l.originx); };
    int64_t mx = v.left - ox;  // the source column of v's left edge

    if (!alpha && l.opacity == 255 && !(l.flags & LAYER_ALPHA) && ksinkisdirect(l.function)) {
        // Straight into the pixels, every source pixel opaque, masked
        // pixels left alone.
        KSCombiner op = l.function == INK_SRC_COPY ? nullptr : combinerof(l.flags, l.function);
        std::vector<uint32_t> run(vw);
        for (int32_t y = v.top; y < v.bottom; y++) {
            const uint32_t* s = source(y);
            uint32_t* d = target(y);
            for (uint32_t x = 0; x < vw;) {
                if (bits && !maskbit(*bits, mx + x, y - oy)) {
                    x++;
                    continue;
                }
                // Pixels the mask lets through are taken in runs. With the mask bits 0, 1, 1, 1, 0
                // the run starts at x 1 and end stops at 4, so three pixels go in one step.
                uint32_t end = x + 1;
                while (end < vw && (!bits || maskbit(*bits, mx + end, y - oy))) end++;
                for (uint32_t i = x; i < end; i++) run[i - x] = s[i] | 0xFF000000u;
                if (op) op(d + x, 4 * vw, run.data(), 4 * vw, end - x, 1, 255);
                else std::memcpy(d + x, run.data(), size_t(end - x) * 4);
                x = end;
            }
        }
        return;
    }

    std::unique_ptr<uint32_t[]> buffer(new (std::nothrow) uint32_t[size_t(vw) * vh]);
    // When the buffer cannot be had the image is left out and the layer keeps its pixels.
    if (!buffer) return;
    for (int32_t y = v.top; y < v.bottom; y++) {
        const uint32_t* s = source(y);
        uint32_t* b = buffer.get() + size_t(y - v.top) * vw;
        int64_t my = y - oy;
        for (uint32_t x = 0; x < vw; x++) {
            if (!bits) {
                // Without a mask the source pixel keeps its own alpha byte for the combiner,
                // unlike in the direct branch above, which makes it opaque.
                b[x] = s[x];
            } else if (!maskbit(*bits, mx + x, my)) {
                b[x] = 0;
            } else if (!alphas) {
                b[x] = s[x] | 0xFF000000u;
            } else {
                uint32_t a = alphas->data[size_t(my) * alphas->bytesperline + size_t(mx + x)];
                // Alpha 0 and 255 are short cuts to what premultiply would give: nothing at all,
                // and the colour unchanged but opaque.
                b[x] = a == 0 ? 0 : a == 255 ? s[x] | 0xFF000000u : premultiply(s[x], a);
            }
        }
    }
    // The layer's ink and opacity are applied to the whole buffer at once. The combiner takes
    // strides in bytes, hence four times the buffer's width.
    combinerof(l.flags, l.function)(target(v.top), uint32_t(l.pixels.stride), buffer.get(), vw * 4, vw, vh,
                                    l.opacity);
}

// The displayed pixmap is already at its size: the area is drawn unscaled.
void KSRasterContext::drawscaledimage(KSPixmap, KSPixmap displayed, int16_t sx, int16_t sy, uint16_t w, uint16_t h,
                                      int16_t dx, int16_t dy, uint16_t, uint16_t, uint16_t, uint16_t) {
    drawimage(nullptr, nullptr, nullptr, displayed, sx, sy, w, h, dx, dy);
}

// ---- window shapes and opaque regions ----

void KSRasterContext::applywindowshape(const KSWindowShape& shape, uint32_t width, uint32_t height) {
    // Gives the layer the shape's alpha, one byte a pixel, and clears the part of the given width
    // and height that the shape does not reach. The shape's first byte belongs to the context
    // point (0, 0).
    const KSRasterLayer& l = *f_layers;
    if (!shape.data || uint64_t(shape.bytesperline) < shape.width) return;
    int64_t sw = std::min<uint64_t>(shape.width, INT32_MAX), shh = std::min<uint64_t>(shape.height, INT32_MAX);
    // Layer pixels of the context points, cut to the layer.
    KSRasterRect bounds = drawclip();
    // Zeroes a rectangle of context points, cut to the layer's extent and not to the clip. The
    // edges come in 64 bits and are clamped before they are narrowed.
    auto clear = [&](int64_t left, int64_t top, int64_t right, int64_t bottom) {
        KSRasterRect r = ksrasterintersect(
            {int32_t(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)),
             int32_t(std::clamp<int64_t>(right, INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(bottom, INT32_MIN, INT32_MAX))},
            {l.originx, l.originy, int32_t(l.originx + int64_t(l.width)), int32_t(l.originy + int64_t(l.height))});
        for (int32_t y = r.top; y < r.bottom; y++)
            std::memset(l.pixels.row(y - l.originy) + (r.left - l.originx), 0, size_t(r.right - r.left) * 4);
    };
    KSRasterRect v = ksrasterintersect(bounds, {0, 0, int32_t(sw), int32_t(shh)});
    // An empty intersection can have odd edges; resetting it makes the clearing below count from
    // (0, 0).
    if (v.isempty()) v = {};
    int64_t wmax = std::min<int64_t>(l.width, width), hmax = std::min<int64_t>(l.height, height);
    for (int32_t y = v.top; y < v.bottom; y++) {
        uint32_t* row = l.pixels.row(y - l.originy);
        const uint8_t* a = shape.data + size_t(y) * shape.bytesperline;
        for (int32_t x = v.left; x < v.right; x++) {
            uint32_t& p = row[x - l.originx];
            uint32_t alpha = a[x];
            // The shape's alpha replaces the pixel's own, and the colours are scaled to match it.
            // Each pixel is visited once, as a second pass would scale the colours again.
            p = alpha == 0 ? 0 : alpha == 255 ? p | 0xFF000000u : premultiply(p, alpha);
        }
    }
    // Outside the shape, right of it and below it, nothing shows.
    bool right = wmax > sw;
    if (right && !v.isempty()) clear(v.left + sw, v.top, v.left + wmax, v.bottom);
    if (hmax > shh) {
        // A shape of 80 by 50 in a window and layer of 100 by 60, unclipped, has columns 80 to 99
        // cleared beside it in rows 0 to 49. This strip then covers rows 50 to 59 across the full
        // width.
        int64_t top = right && !v.isempty() ? v.bottom : v.top + shh;
        clear(v.left, top, v.left + wmax, top + (hmax - shh));
    }
}

// Builds a region of the top layer's pixels whose alpha is not 0, so half-transparent ones count
// too. It first makes a 1-bit mask, turns that into rectangles in context points and adds them one
// by one to a region from the screen. Null without a screen, memory or region.
KSRegion KSRasterContext::getopaqueregion() {
    if (!KSscreen) return nullptr;
    const KSRasterLayer& l = *f_layers;
    // Mask rows are padded to whole 32-bit units: a width of 33 rounds up to 64 bits, or 8 bytes.
    uint32_t stride = ((l.width + 31) & ~31u) / 8;
    std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[size_t(stride) * l.height]());
    if (!bits) return nullptr;
    for (uint32_t y = 0; y < l.height; y++) {
        const uint32_t* row = l.pixels.row(int32_t(y));
        uint8_t* out = bits.get() + size_t(y) * stride;
        for (uint32_t x = 0; x < l.width; x++)
            if (row[x] >> 24) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    KSRasterRegion opaque = KSRasterRegion::frommask(bits.get(), int32_t(stride), int32_t(l.width),
                                                     int32_t(l.height), l.originx, l.originy);
    KSRegion region = KSscreen->createregion();
    if (!region) return nullptr;
    for (const KSRasterRect& r : opaque.rects()) {
        int32_t left = std::clamp(r.left, -32768, 32767), top = std::clamp(r.top, -32768, 32767);
        KSscreen->unionrectregion(region, {int16_t(left), int16_t(top), uint16_t(std::min(r.right - left, 65535)),
                                           uint16_t(std::min(r.bottom - top, 65535))});
    }
    return region;
}

uint32_t KSRasterContext::textwidth(KSFont* f, const char* text, uint16_t length) {
    if (!KSscreen) return 0;
    // The screen's answer is signed; a negative one becomes 0 because it would wrap to a huge
    // unsigned width.
    int32_t w = KSscreen->textwidth(f, text, length, false);
    return w > 0 ? uint32_t(w) : 0;
}

// ---- pixels ----

KSRasterRect KSRasterContext::placearea(const KSRasterBuffer& from, int16_t dx, int16_t dy, int16_t sx, int16_t sy,
                                        uint16_t w, uint16_t h, int64_t& ox, int64_t& oy) const {
    // The caller gets the offsets that lead from source to destination: sx 10 drawn at dx 4 gives
    // ox -6. The area returned is in context points, cut to both the source and the clip, so
    // subtracting the offsets gives source pixels that exist.
    ox = int64_t(dx) - sx;
    oy = int64_t(dy) - sy;
    KSRasterRect area = ksrasterintersect({sx, sy, sx + w, sy + h}, {0, 0, from.width, from.height});
    if (area.isempty()) return area;
    KSRasterRect placed{int32_t(area.left + ox), int32_t(area.top + oy), int32_t(area.right + ox),
                        int32_t(area.bottom + oy)};
    return ksrasterintersect(placed, drawclip());
}

// Copies pixels as they are, alpha byte included, within the clip; ink and opacity are ignored.
// combinearea is the one that applies them.
void KSRasterContext::copyarea(KSPixmap src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w,
                               uint16_t h) {
    KS_CHECK(src && src->type == DC_BITMAP, "p_src -> type == DC_BITMAP");
    const KSRasterBuffer* from = pixelsof(src);
    if (!from) return;
    int64_t ox, oy;
    KSRasterRect area = placearea(*from, dx, dy, sx, sy, w, h, ox, oy);
    if (area.isempty()) return;
    const KSRasterLayer& l = *f_layers;
    size_t bytes = size_t(area.right - area.left) * 4;
    auto rowcopy = [&](int32_t y) {
        uint32_t* d = l.pixels.row(y - l.originy) + (area.left - l.originx);
        const uint32_t* s = from->row(int32_t(y - oy)) + (area.left - ox);
        // With oy at 0 source and destination can be the same row, so the copy must allow for
        // overlap.
        std::memmove(d, s, bytes);
    };
    // A pixmap may be the very pixels drawn into: copy rows in the order
    // that reads each before it is overwritten.
    if (oy > 0) {
        // Moving down by one within the same pixels, row 5 must take row 4 before row 4 takes row
        // 3. From the top down, the first row would be repeated over all the rest.
        for (int32_t y = area.bottom - 1; y >= area.top; y--) rowcopy(y);
    } else {
        for (int32_t y = area.top; y < area.bottom; y++) rowcopy(y);
    }
}

void KSRasterContext::combinearea(KSPixmap src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w,
                                  uint16_t h) {
    const KSRasterBuffer* from = pixelsof(src);
    if (!from) return;
    int64_t ox, oy;
    KSRasterRect area = placearea(*from, dx, dy, sx, sy, w, h, ox, oy);
    if (area.isempty()) return;
    const KSRasterLayer& l = *f_layers;
    combinerof(l.flags, l.function)(l.pixels.row(area.top - l.originy) + (area.left - l.originx),
                                    uint32_t(l.pixels.stride),
                                    from->row(int32_t(area.top - oy)) + (area.left - ox), uint32_t(from->stride),
                                    uint32_t(area.right - area.left), uint32_t(area.bottom - area.top), l.opacity);
}

// Describes the top layer's pixels in place, so writing through the bitmap changes the layer. The
// data stays the layer's and must not be used once that layer is freed.
KSBitmap* KSRasterContext::lockbitmap() {
    const KSRasterLayer& l = *f_layers;
    auto* b = new KSBitmap;
    b->width = uint16_t(std::min<uint32_t>(l.width, 65535));
    b->height = uint16_t(std::min<uint32_t>(l.height, 65535));
    b->format = 1;
    b->data = l.pixels.base;
    b->byteorder = 1;
    b->bitmapunit = 32;
    b->bitorder = 1;
    b->pad = 32;
    b->depth = 32;
    b->bitsperpixel = 32;
    b->bytesperline = uint32_t(l.pixels.stride);
    b->redmask = b->greenmask = b->bluemask = 255;
    return b;
}

// Deletes the description alone; the pixels belong to the layer.
void KSRasterContext::unlockbitmap(KSBitmap* bitmap) { delete bitmap; }

// Zeroes the whole top layer, outside the clip too, and each row over its full stride.
void KSRasterContext::clear() {
    const KSRasterLayer& l = *f_layers;
    for (uint32_t y = 0; y < l.height; y++) std::memset(l.pixels.row(int32_t(y)), 0, size_t(l.pixels.stride));
}

// ---- the device ----

uint16_t KSRasterContext::getdepth() const { return 32; }
// The screen is asked at each call, and the reference leads into it, so the result must not be
// kept longer than the screen lives.
const KSColor& KSRasterContext::getblack() const { return KSscreen ? KSscreen->black : fallbackblack; }
const KSColor& KSRasterContext::getwhite() const { return KSscreen ? KSscreen->white : fallbackwhite; }
const KSColor& KSRasterContext::getgray() const { return KSscreen ? KSscreen->gray : fallbackgray; }
const KSColor& KSRasterContext::getlightgray() const { return KSscreen ? KSscreen->lightgray : fallbacklightgray; }
