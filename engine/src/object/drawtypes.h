// The types the screen, the objects and the drawing code share: colours,
// drawables (windows and pixmaps) with the other platform handles, described
// blocks of pixels and the inks. Nothing here draws.
//
// A 32-bit pixel is one word in host order: alpha in bits 24 to 31, red 16
// to 23, green 8 to 15, blue 0 to 7.
#pragma once

#include <cstdint>

// A colour: pixel value and 16-bit channels; flags is 7 when red, green and
// blue are set.
struct KSColor {
    uint32_t pixel = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    uint8_t flags = 0;
    uint8_t pad = 0;
};

// What a drawable is.
enum : uint32_t {
    DC_WINDOW = 0,  // handle: the platform window
    DC_BITMAP = 1,  // handle: the offscreen pixel buffer
};

// A window or pixmap as the drawing code sees it: the target of a context
// or the source of a copy.
struct KSDrawable {
    uint32_t type = DC_WINDOW;
    void* handle = nullptr;
};

struct KSWindowHandle;
struct KSCursorHandle;
struct KSRegionHandle;
using KSWindow = KSWindowHandle*;
using KSPixmap = KSDrawable*;
using KSCursor = KSCursorHandle*;
using KSRegion = KSRegionHandle*;

// A described block of pixels; the data belongs to the record unless it was
// made over an offscreen or a context's layer.
struct KSBitmap {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t format = 0;
    uint8_t* data = nullptr;  // first byte of the first row
    uint8_t byteorder = 0;
    uint8_t bitmapunit = 0;
    uint8_t bitorder = 0;
    uint8_t pad = 0;
    uint8_t depth = 0;
    uint8_t bitsperpixel = 0;
    uint32_t bytesperline = 0;
    uint32_t redmask = 0;
    uint32_t greenmask = 0;
    uint32_t bluemask = 0;
    void* offscreen = nullptr;  // the offscreen whose pixels data points into, or none
};

// The inks, the "function" of a drawing context: 0 to 15 the raster
// operations, 16 and 17 the bit-clear pair, 18 to 25 the arithmetic modes,
// 26 to 38 the compositing operators and 39 to 49 the blend modes.
enum KSInk : uint8_t {
    INK_CLEAR,
    INK_SRC_AND,
    INK_SRC_AND_REVERSE,
    INK_SRC_COPY,
    INK_NOT_SRC_AND,
    INK_NOOP,
    INK_SRC_XOR,
    INK_SRC_OR,
    INK_NOT_SRC_AND_REVERSE,
    INK_NOT_SRC_XOR,
    INK_REVERSE,
    INK_SRC_OR_REVERSE,
    INK_NOT_SRC_COPY,
    INK_NOT_SRC_OR,
    INK_NOT_SRC_OR_REVERSE,
    INK_SET,
    INK_SRC_BIC,
    INK_NOT_SRC_BIC,
    INK_BLEND,
    INK_ADD_PIN,
    INK_ADD_OVER,
    INK_SUB_PIN,
    INK_TRANSPARENT,
    INK_ADD_MAX,
    INK_SUB_OVER,
    INK_AD_MIN,
    INK_BLEND_CLEAR,
    INK_BLEND_SRC,
    INK_BLEND_DST,
    INK_BLEND_SRC_OVER,
    INK_BLEND_DST_OVER,
    INK_BLEND_SRC_IN,
    INK_BLEND_DST_IN,
    INK_BLEND_SRC_OUT,
    INK_BLEND_DST_OUT,
    INK_BLEND_SRC_ATOP,
    INK_BLEND_DST_ATOP,
    INK_BLEND_XOR,
    INK_BLEND_PLUS,
    INK_BLEND_MULTIPLY,
    INK_BLEND_SCREEN,
    INK_BLEND_OVERLAY,
    INK_BLEND_DARKEN,
    INK_BLEND_LIGHTEN,
    INK_BLEND_DODGE,
    INK_BLEND_BURN,
    INK_BLEND_HARD_LIGHT,
    INK_BLEND_SOFT_LIGHT,
    INK_BLEND_DIFFERENCE,
    INK_BLEND_EXCLUSION,
};
constexpr uint32_t KS_NINKS = 50;

// The inks' names by number, as the ink property reads and writes them.
extern const char* const KSinknames[KS_NINKS];
