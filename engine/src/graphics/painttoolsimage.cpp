// The double click that ends a polygon: the image's own double-click
// entries, which otherwise go to the control, and what a replayed click
// asks to know whether it sends one.
#include "painttools.h"

namespace {

bool polygondouble(KSImage* image, uint16_t which) {
    return image->getstate(IS_POLYGON) && (which == 1 || (which == 3 && KSrightpaint)) &&
           kspainttool(image) == TOOL_POLYGON;
}

} // namespace

bool KSImage::doubledown(uint16_t which) {
    if (polygondouble(this, which)) return true;
    return KSControl::doubledown(which);
}

bool KSImage::doubleup(uint16_t which) {
    if (!polygondouble(this, which)) return KSControl::doubleup(which);
    endpaint();
    KSrightpaint = 0;
    return true;
}

bool KSImage::isdrawingpolygon() const {
    auto* self = const_cast<KSImage*>(this);
    return (state & IS_POLYGON) && kspainttool(self) == TOOL_POLYGON;
}
