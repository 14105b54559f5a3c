// The drawing context over real pixels: a window's buffer, a pixmap's or an
// offscreen of its own, all 32-bit. Shapes are rasterised in software; an
// ink or opacity that cannot be drawn straight into the pixels goes through
// a layer that begin pushes and end combines onto the layer below with the
// ink combiners.
//
// A pixmap drawable (DC_BITMAP) carries its pixels as a KSRasterBuffer: its
// handle points at one. Pattern pixmaps and copy sources are read that way.
#pragma once

#include <cstdint>

#include "host/raster.h"
#include "object/context.h"

struct KSSpanFiller;
struct KSContextFillers;

// Layer flags.
// gettype answers CONTEXT_PRINTER; copied into every layer pushed above.
constexpr uint32_t LAYER_PRINTING = 0x08000000;
// Premultiplied alpha: compositing into the layer uses KScombinersalpha.
constexpr uint32_t LAYER_ALPHA = 0x10000000;
constexpr uint32_t LAYER_OWNS_BUFFER = 0x20000000;
// gettype answers CONTEXT_TYPE1.
constexpr uint32_t LAYER_TYPE1 = 0x40000000;

// One level of a context's layer stack. Clip, origin, ink and opacity
// belong to the layer and vanish with it.
struct KSRasterLayer {
    KSRasterLayer* previous = nullptr;  // the layer below; none for the base
    uint32_t flags = 0;
    KSRectangle clip;                   // in the context's coordinates, as set
    int16_t originx = 0;                // the context point of the top-left pixel
    int16_t originy = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t function = INK_SRC_COPY;
    uint8_t opacity = 255;
    uint32_t nesting = 0;  // begins answered without a new layer
    KSRasterBuffer pixels;
};

class KSRasterContext : public KSContext {
public:
    // A context over pixels it does not own; null when the buffer has none
    // or its rows are shorter than its width.
    static KSRasterContext* createonbuffer(const KSRasterBuffer& buffer, bool type1, bool alpha);
    // A context over a new buffer whose pixels are all 0; null when the
    // buffer cannot be had (or has no pixel), and callers must test for it.
    static KSRasterContext* createoffscreen(uint16_t width, uint16_t height, bool type1, bool alpha);
    KSRasterContext(const KSRasterContext&) = delete;
    KSRasterContext& operator=(const KSRasterContext&) = delete;
    ~KSRasterContext() override;

    void begin(uint8_t force) override;
    void end() override;
    uint32_t gettype() const override;
    void setclip(const KSRectangle& clip) override;
    const KSRectangle& getclip() const override;
    void clearclip() override;
    void setorigin(int16_t x, int16_t y) override;
    void reserved() override;
    void setquality(uint8_t quality) override;
    void setfunction(uint8_t ink) override;
    uint8_t getfunction() const override;
    void setopacity(uint8_t opacity) override;
    uint8_t getopacity() const override;
    void setfont(const char* name, uint16_t size, uint16_t style, KSFont* font) override;
    void setforeground(const KSColor& color) override;
    void setbackground(const KSColor& color) override;
    void setdashes(uint16_t offset, const uint8_t* dashes, uint16_t count) override;
    void setfillstyle(uint16_t style, KSPixmap pattern, int16_t x, int16_t y) override;
    void getfillstyle(uint16_t& style, KSPixmap& pattern, int16_t& x, int16_t& y) const override;
    void setlineatts(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) override;
    void drawline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override;
    void drawlines(const KSPoint* points, uint16_t count) override;
    void drawsegments(const KSSegment* segments, uint16_t count) override;
    void drawtext(int16_t x, int16_t y, const char* text, uint16_t length, KSFont* font, uint8_t image) override;
    void drawrect(const KSRectangle& r) override;
    void fillrect(const KSRectangle& r) override;
    void fillrects(const KSRectangle* rects, uint16_t count) override;
    void fillpolygon(const KSPoint* points, uint16_t count) override;
    void drawroundrect(const KSRectangle& r, uint16_t radius) override;
    void fillroundrect(const KSRectangle& r, uint16_t radius) override;
    void drawarc(const KSRectangle& bounds, uint16_t start, uint16_t angle) override;
    void drawsegment(const KSRectangle& bounds, uint16_t start, uint16_t angle) override;
    void fillarc(const KSRectangle& bounds, uint16_t start, uint16_t angle) override;
    void drawpath(KSPath* path) override;
    void fillpath(KSPath* path) override;
    void drawpict(const uint8_t* data, uint32_t length, const KSRectangle& frame, const KSRectangle& clip) override;
    void draweps(double x, double y, double angle, double xscale, double yscale, int16_t xoffset, int16_t yoffset,
                 const char* prolog, const char* text, uint32_t headerlength, uint32_t pagestart,
                 uint32_t pagelength, const char* fontname, uint16_t size, uint16_t style,
                 const KSRectangle& bounds) override;
    void drawimage(const KSBitmap* mask, const KSBitmap* alpha, KSPixmap maskpixmap, KSPixmap image, int16_t sx,
                   int16_t sy, uint16_t w, uint16_t h, int16_t dx, int16_t dy) override;
    void drawscaledimage(KSPixmap unscaled, KSPixmap displayed, int16_t sx, int16_t sy, uint16_t w, uint16_t h,
                         int16_t dx, int16_t dy, uint16_t scaledwidth, uint16_t scaledheight,
                         uint16_t unscaledwidth, uint16_t unscaledheight) override;
    uint32_t textwidth(KSFont* font, const char* text, uint16_t length) override;
    void applywindowshape(const KSWindowShape& shape, uint32_t width, uint32_t height) override;
    void drawtheme(uint32_t kind, const uint8_t* record) override;
    void copyarea(KSPixmap src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w, uint16_t h) override;
    void combinearea(KSPixmap src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w,
                     uint16_t h) override;
    KSBitmap* lockbitmap() override;
    void unlockbitmap(KSBitmap* bitmap) override;
    KSRegion getopaqueregion() override;
    void clear() override;
    uint16_t getdepth() const override;
    const KSColor& getblack() const override;
    const KSColor& getwhite() const override;
    const KSColor& getgray() const override;
    const KSColor& getlightgray() const override;

    // Every layer of the context reports CONTEXT_PRINTER from now on; print
    // playback sets it before it draws.
    void setprinting();
    const KSColor& getforeground() const { return foreground; }
    const KSColor& getbackground() const { return background; }

private:
    KSRasterContext();
    // A layer over a new buffer of w x h pixels, all 0; null when none can be had.
    static KSRasterLayer* newbufferlayer(uint32_t width, uint32_t height, uint32_t flags);
    void freelayer();
    // The clip cut to the top layer's bounds.
    KSRasterRect drawclip() const;
    // The pen pattern of fills, and of strokes (dashed styles dotted).
    KSRasterPaint fillpaint() const;
    KSRasterPaint penpaint() const;
    // Paints what a shape covered with the top layer's ink when the pixels
    // can take it directly, else as srcCopy.
    void paint(KSRasterSpans& spans, const KSRasterPaint& paint);
    // The filler antialiased drawing paints with, one of f's; none for a
    // fill style that has none.
    KSSpanFiller* getspanfiller(KSContextFillers& f) const;
    // Strokes or fills a path built for a shape, then releases it.
    void strokeshape(KSPath* path);
    void fillshape(KSPath* path);
    int32_t penwidth() const { return linewidth ? linewidth : 1; }
    int32_t halfpen() const { return linewidth >> 1; }
    void strokeline(KSRasterSpans& spans, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void framearc(KSRasterSpans& spans, const KSRectangle& bounds, uint16_t start, uint16_t angle);
    // The pixels of a pixmap, or none.
    static const KSRasterBuffer* pixelsof(KSPixmap pixmap);
    // Where the w x h area at (sx, sy) of a pixmap lands at (dx, dy): cut to
    // the pixmap and to the clip. ox and oy take the source's offset.
    KSRasterRect placearea(const KSRasterBuffer& from, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w,
                           uint16_t h, int64_t& ox, int64_t& oy) const;

    uint16_t fillstyle = 0;  // none until set
    KSColor foreground;
    KSPixmap fillpattern = nullptr;
    int16_t patternx = 0;
    int16_t patterny = 0;
    uint16_t linestyle = 0;
    uint16_t linewidth = 0;
    uint16_t capstyle = 0;
    uint16_t joinstyle = 0;
    KSColor background;
    KSFont* font = nullptr;
    uint8_t quality = 0;
    KSRasterLayer* f_layers = nullptr;  // top of the layer stack; never empty while the context lives
};
