/*
 * Passes the pointer, button and drawing events of a palette control on to the image in magnify
 * mode, through the function pointers in KSmagnifyservices. Each forwarder first checks that there
 * is an image and that the service is set, and otherwise reports the event as not handled or draws
 * nothing. open() makes the control the current KSmagnifier; the close() that brings the open
 * count to zero ends magnify mode and gives that place up.
 */
#include "magnifier.h"

#include "object/controlclasses.h"
#include "object/magnifyservices.h"
#include "object/stack.h"
#include "object/stream.h"

// cursorset is not copied, so a clone starts as if the pointer had not yet entered it.
KSMagnify::KSMagnify(const KSMagnify& source) : KSControl(source) {}

KSMagnify::~KSMagnify() {
    while (opened) close();
    if (KSmagnifier == this) KSmagnifier = nullptr;
}

uint32_t KSMagnify::open() {
    uint32_t n = KSControl::open();
    KSmagnifier = this;
    cursorset = 0;
    return n;
}

void KSMagnify::close() {
    KSControl::close();
    // Opens are counted: after two open() calls the first close() stops here and magnify mode goes
    // on.
    if (opened) return;
    // The palette is closing: the image leaves magnify mode, the palette
    // is not closed again.
    if (KSmagnifiedimage && KSmagnifyservices.endmag) KSmagnifyservices.endmag(KSmagnifiedimage);
    if (KSmagnifier == this) KSmagnifier = nullptr;
}

bool KSMagnify::mfocus(int16_t x, int16_t y) {
    if (!KSmagnifiedimage || !KSmagnifyservices.mfocus) return false;
    // The cursor is chosen once per visit of the pointer; munfocus() clears the flag, so the next
    // visit takes the image's current cursor again.
    if (!cursorset) {
        KSStack* own = getstack();
        KSStack* imagestack = KSmagnifiedimage->getstack();
        if (own && imagestack) own->setcursor(imagestack->choosecursor(), true);
        cursorset = 1;
    }
    return KSmagnifyservices.mfocus(KSmagnifiedimage, x, y);
}

void KSMagnify::munfocus() { cursorset = 0; }

bool KSMagnify::mdown(uint16_t which) {
    return KSmagnifiedimage && KSmagnifyservices.mdown && KSmagnifyservices.mdown(KSmagnifiedimage, which);
}

// The button number is dropped, as the service takes only the image.
bool KSMagnify::mup(uint16_t) {
    return KSmagnifiedimage && KSmagnifyservices.mup && KSmagnifyservices.mup(KSmagnifiedimage);
}

bool KSMagnify::doubledown(uint16_t which) {
    return KSmagnifiedimage && KSmagnifyservices.doubledown && KSmagnifyservices.doubledown(KSmagnifiedimage, which);
}

bool KSMagnify::doubleup(uint16_t which) {
    return KSmagnifiedimage && KSmagnifyservices.doubleup && KSmagnifyservices.doubleup(KSmagnifiedimage, which);
}

void KSMagnify::draw(KSContext* dc, const KSRectangle& dirty, bool) {
    if (dc && KSmagnifiedimage && KSmagnifyservices.draw) KSmagnifyservices.draw(KSmagnifiedimage, dc, dirty);
}

KSIOStatus KSMagnify::save(KSStream& s) {
    // The tag and the common object part; a magnifier keeps nothing else.
    KSIOStatus status = KSIO::write_uint1(TAG_MAGNIFY, s);
    return status == IO_NORMAL ? KSObject::save(s) : status;
}

KSIOStatus KSMagnify::load(KSStream& s, const char* version) { return KSObject::load(s, version); }

KSControl* KSMagnify::clone(KSObject* owner, uint32_t attachhow) {
    auto* m = new KSMagnify(*this);
    if (owner) m->setparent(owner);
    if (attachhow) m->attach(attachhow);
    return m;
}

void ksregistermagnifierclass() {
    ksregistercontrolclass(
        OT_MAGNIFY, TAG_MAGNIFY, []() -> KSControl* { return new KSMagnify(); },
        [](KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) -> KSControl* {
            auto* m = new KSMagnify();
            m->setparent(&parent);
            status = m->load(s, version);
            if (status == IO_NORMAL) return m;
            // A record that fails to load leaves no half-read control behind: the caller gets null
            // and the reason in status.
            delete m;
            return nullptr;
        });
}
