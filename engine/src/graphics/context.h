// A drawing context: where objects draw, on a window, an offscreen pixmap
// or a printer. Only the operations the shared drawing code uses so far.
#pragma once

#include <cstdint>

#include "object/screen.h"
#include "script/rectangles.h"

struct KSSegment {
    int16_t x1 = 0;
    int16_t y1 = 0;
    int16_t x2 = 0;
    int16_t y2 = 0;
    bool operator==(const KSSegment&) const = default;
};

// Fill styles.
enum : uint16_t { FS_SOLID = 1, FS_TILED = 2, FS_STIPPLED = 3 };

class KSContext {
public:
    virtual ~KSContext() = default;
    // 2 for a printer.
    virtual uint16_t gettype() const = 0;
    // Bits per pixel.
    virtual uint16_t getdepth() const = 0;
    // The device's white, black and 50% gray as pixel values.
    virtual uint32_t getwhite() const = 0;
    virtual uint32_t getblack() const = 0;
    virtual uint32_t getgray() const = 0;
    virtual void setforeground(const KSColor& color) = 0;
    // A tiled style takes the pattern and its origin; the others none.
    virtual void setfillstyle(uint16_t style, KSPixmap pattern, int16_t x, int16_t y) = 0;
    // An open polyline one pixel wide.
    virtual void drawlines(const KSPoint* points, uint16_t count) = 0;
    virtual void drawsegments(const KSSegment* segments, uint16_t count) = 0;
    virtual void drawrect(const KSRectangle& r) = 0;
    virtual void fillrect(const KSRectangle& r) = 0;
    // Drawing is limited to the clip rectangle; clearclip lifts it (back to
    // the layer's bounds).
    virtual void setclip(const KSRectangle&) {}
    virtual void clearclip() {}
    // Opacity 0 to 255 and the ink (srcCopy is 3) of what follows.
    virtual void setopacity(uint8_t) {}
    virtual void setfunction(uint16_t) {}
    virtual void fillrects(const KSRectangle* r, uint16_t count) {
        for (uint16_t i = 0; i < count; i++) fillrect(r[i]);
    }
};
