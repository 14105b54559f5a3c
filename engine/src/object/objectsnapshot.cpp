// The snapshot of an object: what it draws inside a rectangle, as a new
// image.
#include "object/card.h"
#include "object/context.h"
#include "object/control.h"
#include "object/imageservices.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stack.h"

KSControl* KSObject::snapshot(const KSRectangle& r) {
    if (gettype() == OT_STACK || gettype() == OT_NONE || !KSscreen || !KSimageservices.takepixels) return nullptr;
    KSRectangle own = getrect();
    // A card is sized when its stack opens; before that it covers the
    // stack's size.
    if (gettype() == OT_CARD && (own.width == 0 || own.height == 0) && getstack())
        own = KSRectangle{0, 0, getstack()->getrect().width, getstack()->getrect().height};
    KSRectangle area = ksintersectrect(own, r);
    if (area.width == 0 || area.height == 0) return nullptr;
    KSControl* tmpl = kstemplatecontrol(OT_IMAGE);
    if (!tmpl) return nullptr;
    KSContext* dc = KSscreen->createoffscreencontext(area.width, area.height, false, false);
    if (!dc) return nullptr;
    dc->setorigin(area.x, area.y);
    dc->setclip(area);
    dc->setfunction(INK_SRC_COPY);
    dc->setopacity(255);
    // Opened for the drawing alone when it was not open: an object of a
    // closed stack has no patterns or fonts until it is.
    bool wasopen = getopened() != 0;
    if (!wasopen) open();
    if (gettype() == OT_CARD) static_cast<KSCard*>(this)->draw(dc, area, true);
    else static_cast<KSControl*>(this)->draw(dc, area, true);
    if (!wasopen) close();
    KSControl* image = nullptr;
    if (KSBitmap* bits = dc->lockbitmap()) {
        image = tmpl->clone(nullptr, 0);
        if (image) {
            image->setrect(area);
            KSimageservices.takepixels(image, bits);
        }
        dc->unlockbitmap(bits);
    }
    KSscreen->freecontext(dc);
    return image;
}
