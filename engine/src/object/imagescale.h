// Scaling of an image's pixels, alpha channel and one-bit mask when it is
// shown at a size other than its own: a smooth scaler (a separable cubic
// spline that averages over the spline when reducing) and a nearest-
// neighbour scaler with integer error terms. Every size is scaled from the
// saved unscaled picture, so repeated resizing does not wear it down.
#pragma once

#include <cstdint>

#include "object/screen.h"

// The scaling state an image keeps between calls: what is shown now, and the
// unscaled originals saved at the first scaling.
struct KSImageScale {
    KSPixmap image = nullptr;
    KSPixmap mask = nullptr;
    KSBitmap* alpha = nullptr;        // 8 bits per pixel
    KSBitmap* maskbits = nullptr;     // the shown mask as a one-bit bitmap
    KSPixmap unscaledimage = nullptr;
    KSPixmap unscaledmask = nullptr;
    KSBitmap* unscaledalpha = nullptr;
    uint16_t unscaledwidth = 0;       // the image's own size
    uint16_t unscaledheight = 0;
};

// The most bytes one bitmap or scaling buffer may take.
constexpr uint64_t KS_MAX_BITMAP_BYTES = uint64_t(1) << 30;

// The bytes of a bitmap of that size (rows padded to 32 bits); false when
// they exceed KS_MAX_BITMAP_BYTES.
bool ksbitmapbytes(uint32_t width, uint32_t height, uint32_t bitsperpixel, uint64_t& bytes);

// Shows the image at the new size through the screen's pixmap and bitmap
// operations: back to the saved originals at the unscaled size, else scaled
// from them (smoothly when asked and the image has more than 8 bits per
// pixel). A size whose buffers would exceed the limit shows the originals.
void kssmoothscale(KSScreenBase& screen, KSImageScale* state, uint16_t width, uint16_t height, bool smooth);

// The smooth scaler; both bitmaps must have the same bits per pixel (1, 8,
// 16 or 32). The target is cleared first; 16-bit channels follow KSscreen's
// colour masks. False when nothing was scaled.
bool ksspline(const KSBitmap* source, KSBitmap* target);

// The nearest-neighbour scaler (1, 2, 4, 8, 16 or 32 bits per pixel, the
// same in both). False when nothing was scaled.
bool ksscaleimage(const KSBitmap* source, KSBitmap* target);
