// The magnifier control and the image in magnify mode know each other only
// through these: the open magnifier, the magnified image, and what the
// magnifier asks of that image (its pointer events, mapped back to image
// pixels, and the enlarged pixels it shows). The image class fills the
// entries in at start-up; null entries: no image class yet.
#pragma once

#include <cstdint>

#include "script/rectangles.h"

class KSContext;
class KSControl;

struct KSMagnifyServices {
    // Ends the image's magnify mode, leaving the palette open.
    void (*endmag)(KSControl* image) = nullptr;
    // The magnifier's pointer events, in its window's coordinates; each
    // answers whether the image used it.
    bool (*mfocus)(KSControl* image, int16_t x, int16_t y) = nullptr;
    bool (*mdown)(KSControl* image, uint16_t which) = nullptr;
    bool (*mup)(KSControl* image) = nullptr;
    bool (*doubledown)(KSControl* image, uint16_t which) = nullptr;
    bool (*doubleup)(KSControl* image, uint16_t which) = nullptr;
    // Draws the enlarged view over an area of the magnifier's window.
    void (*draw)(KSControl* image, KSContext* dc, const KSRectangle& dirty) = nullptr;
};
extern KSMagnifyServices KSmagnifyservices;

// The open magnifier (at most one) and the image in magnify mode, or null.
extern KSControl* KSmagnifier;
extern KSControl* KSmagnifiedimage;
