// A drawing context: where objects draw, on a window, an offscreen pixmap
// or a printer. A draw method sets state (clip, colours, ink, opacity, font,
// fill and line attributes) and calls drawing operations; it never knows
// what surface lies behind the context.
//
// Objects draw themselves through this interface, so it lives with the
// object base; the contexts that implement it (the platform's drawing
// context, the recording context) sit in the layers above.
//
// Coordinates are signed 16-bit pixels in the context's own space; widths,
// heights, counts and lengths unsigned 16-bit. The operations are declared
// in a fixed order that every implementation follows.
#pragma once

#include <cstdint>

#include "object/drawtypes.h"
#include "script/rectangles.h"

struct KSFontStruct;  // the font handle: the font list's record of a name, size and style (object/font.h)
using KSFont = KSFontStruct;
class KSPath;   // a vector path

// A line from the first end to the second.
struct KSSegment {
    int16_t x1 = 0;
    int16_t y1 = 0;
    int16_t x2 = 0;
    int16_t y2 = 0;
    bool operator==(const KSSegment&) const = default;
};

// The alpha mask of a shaped window, one byte a pixel.
struct KSWindowShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesperline = 0;
    const uint8_t* data = nullptr;
};
// Frees a shape and its data.
void ksdestroywindowshape(KSWindowShape* shape);

// What gettype answers. Drawing code compares it with CONTEXT_PRINTER only,
// to leave out what is not printed.
enum : uint32_t {
    CONTEXT_SCREEN = 0,
    CONTEXT_TYPE1 = 1,  // made with the screen's type-1 flag, or a layer pushed by begin
    CONTEXT_PRINTER = 2,
};

// Fill styles.
enum : uint16_t {
    FILL_SOLID = 1,            // the foreground colour
    FILL_TILED = 2,            // the pattern pixmap repeated from the pattern origin; without one, solid
    FILL_STIPPLED = 3,         // a fixed gray pattern in the foreground and background colours
    FILL_OPAQUE_STIPPLED = 4,  // as stippled
};

// Line styles.
enum : uint16_t {
    LINE_SOLID = 1,
    LINE_ON_OFF_DASH = 2,  // dashed
    LINE_DOUBLE_DASH = 3,  // dashed, the gaps in the background colour
};

// Line caps and joins of setlineatts.
enum : uint16_t { CAP_BUTT = 0, CAP_ROUND = 1, CAP_PROJECTING = 2 };
enum : uint16_t { JOIN_MITER = 0, JOIN_ROUND = 1, JOIN_BEVEL = 2 };

class KSContext {
public:
    virtual ~KSContext() = default;

    // ---- groups ----
    // Opens a group: what is drawn until the matching end is composed on its
    // own from transparent pixels with srcCopy at full opacity, then combined
    // with what lies below by the ink and opacity current at begin. Without
    // force a context that sees no difference only counts the begin.
    virtual void begin(uint8_t force) = 0;
    // Closes the innermost begin.
    virtual void end() = 0;
    // CONTEXT_SCREEN, CONTEXT_TYPE1 or CONTEXT_PRINTER.
    virtual uint32_t gettype() const = 0;

    // ---- state ----
    // Nothing is drawn outside the clip. It replaces the one before, it is
    // not intersected with it.
    virtual void setclip(const KSRectangle& clip) = 0;
    virtual const KSRectangle& getclip() const = 0;
    // Lifts the clip back to the current layer's bounds.
    virtual void clearclip() = 0;
    // Moves the coordinate origin of the current layer.
    virtual void setorigin(int16_t x, int16_t y) = 0;
    // Keeps a place in the order; nothing calls it.
    virtual void reserved() = 0;
    // Non-zero: antialiased shapes.
    virtual void setquality(uint8_t quality) = 0;
    virtual void setfunction(uint8_t ink) = 0;
    virtual uint8_t getfunction() const = 0;
    // 255 opaque, 0 invisible.
    virtual void setopacity(uint8_t opacity) = 0;
    virtual uint8_t getopacity() const = 0;
    // Only the font handle is kept; the name, size and style are not read.
    virtual void setfont(const char* name, uint16_t size, uint16_t style, KSFont* font) = 0;
    // The colour of strokes, fills and text.
    virtual void setforeground(const KSColor& color) = 0;
    // The colour behind text drawn with the image flag, stipples and double dashes.
    virtual void setbackground(const KSColor& color) = 0;
    // Dash lengths: accepted and ignored.
    virtual void setdashes(uint16_t offset, const uint8_t* dashes, uint16_t count) = 0;
    virtual void setfillstyle(uint16_t style, KSPixmap pattern, int16_t x, int16_t y) = 0;
    virtual void getfillstyle(uint16_t& style, KSPixmap& pattern, int16_t& x, int16_t& y) const = 0;
    // Width 0 is the thinnest line, one pixel; caps and joins are kept, not drawn.
    virtual void setlineatts(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) = 0;

    // ---- shapes ----
    virtual void drawline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) = 0;
    // An open polyline through the points in order.
    virtual void drawlines(const KSPoint* points, uint16_t count) = 0;
    virtual void drawsegments(const KSSegment* segments, uint16_t count) = 0;
    // Text with its baseline starting at (x, y); length counts bytes (UTF-16
    // for a Unicode font). With image, the box the text occupies is first
    // filled with the background colour.
    virtual void drawtext(int16_t x, int16_t y, const char* text, uint16_t length, KSFont* font,
                          uint8_t image) = 0;
    virtual void drawrect(const KSRectangle& r) = 0;
    virtual void fillrect(const KSRectangle& r) = 0;
    virtual void fillrects(const KSRectangle* rects, uint16_t count) = 0;
    // The closed polygon through the points, even-odd.
    virtual void fillpolygon(const KSPoint* points, uint16_t count) = 0;
    virtual void drawroundrect(const KSRectangle& r, uint16_t radius) = 0;
    virtual void fillroundrect(const KSRectangle& r, uint16_t radius) = 0;
    // The arc of the ellipse inscribed in bounds from start through angle
    // degrees, counter-clockwise from three o'clock.
    virtual void drawarc(const KSRectangle& bounds, uint16_t start, uint16_t angle) = 0;
    // The same arc and the radii from its ends to the centre.
    virtual void drawsegment(const KSRectangle& bounds, uint16_t start, uint16_t angle) = 0;
    // The pie.
    virtual void fillarc(const KSRectangle& bounds, uint16_t start, uint16_t angle) = 0;
    virtual void drawpath(KSPath* path) = 0;
    virtual void fillpath(KSPath* path) = 0;

    // ---- pictures, images and pixels ----
    // Stored picture data (length bytes) scaled into frame, clipped to clip
    // and the context's clip; nothing past the length is read.
    virtual void drawpict(const uint8_t* data, uint32_t length, const KSRectangle& frame,
                          const KSRectangle& clip) = 0;
    // PostScript is accepted and not drawn.
    virtual void draweps(double x, double y, double angle, double xscale, double yscale, int16_t xoffset,
                         int16_t yoffset, const char* prolog, const char* text, uint32_t headerlength,
                         uint32_t pagestart, uint32_t pagelength, const char* fontname, uint16_t size,
                         uint16_t style, const KSRectangle& bounds) = 0;
    // The w x h area at (sx, sy) of the image at (dx, dy) with the current
    // ink and opacity; mask is 1 bit a pixel, alpha 8, maskpixmap 1; any of
    // the three may be none.
    virtual void drawimage(const KSBitmap* mask, const KSBitmap* alpha, KSPixmap maskpixmap, KSPixmap image,
                           int16_t sx, int16_t sy, uint16_t w, uint16_t h, int16_t dx, int16_t dy) = 0;
    // The area of the displayed pixmap (the image already scaled); the
    // unscaled one is there for contexts that scale better themselves.
    virtual void drawscaledimage(KSPixmap unscaled, KSPixmap displayed, int16_t sx, int16_t sy, uint16_t w,
                                 uint16_t h, int16_t dx, int16_t dy, uint16_t scaledwidth,
                                 uint16_t scaledheight, uint16_t unscaledwidth, uint16_t unscaledheight) = 0;
    virtual uint32_t textwidth(KSFont* font, const char* text, uint16_t length) = 0;
    // Multiplies the current layer by the shape's alpha and clears the
    // width x height area outside it.
    virtual void applywindowshape(const KSWindowShape& shape, uint32_t width, uint32_t height) = 0;
    // A themed element of that draw kind from its 40-byte record.
    virtual void drawtheme(uint32_t kind, const uint8_t* record) = 0;
    // Copies the w x h area at (sx, sy) of a pixmap to (dx, dy).
    virtual void copyarea(KSPixmap src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w,
                          uint16_t h) = 0;
    // Combines the area into the current layer with the ink and opacity.
    virtual void combinearea(KSPixmap src, int16_t dx, int16_t dy, int16_t sx, int16_t sy, uint16_t w,
                             uint16_t h) = 0;
    // The current layer's pixels, valid until unlockbitmap, which takes the record back.
    virtual KSBitmap* lockbitmap() = 0;
    virtual void unlockbitmap(KSBitmap* bitmap) = 0;
    // A new region of the pixels whose alpha is not 0; the caller frees it through the screen.
    virtual KSRegion getopaqueregion() = 0;
    // Every pixel of the current layer 0.
    virtual void clear() = 0;

    // ---- the device ----
    virtual uint16_t getdepth() const = 0;
    virtual const KSColor& getblack() const = 0;
    virtual const KSColor& getwhite() const = 0;
    virtual const KSColor& getgray() const = 0;
    virtual const KSColor& getlightgray() const = 0;
};
