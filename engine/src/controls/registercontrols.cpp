#include "registercontrols.h"

#include "button.h"
#include "object/buttonservices.h"
#include "object/controlclasses.h"
#include "object/stream.h"

namespace {

KSControl* makebutton() { return new KSButton(); }

KSControl* loadbutton(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* b = new KSButton();
    b->setparent(&parent);
    status = b->load(s, version);
    if (status == IO_NORMAL) return b;
    delete b;
    return nullptr;
}

KSButton* asbutton(KSControl* c) { return dynamic_cast<KSButton*>(c); }

} // namespace

void ksregisterbuttonclass() {
    ksregistercontrolclass(OT_BUTTON, TAG_BUTTON, makebutton, loadbutton);
    KSbuttonservices.gethilite = [](KSControl* c, uint32_t cardid) {
        KSButton* b = asbutton(c);
        return b && b->gethilite(cardid) == HILITE_TRUE;
    };
    KSbuttonservices.sethilite = [](KSControl* c, uint32_t cardid, bool on) {
        if (KSButton* b = asbutton(c)) b->sethilite(cardid, on ? HILITE_TRUE : HILITE_FALSE);
    };
    KSbuttonservices.getstyle = [](KSControl* c) {
        KSButton* b = asbutton(c);
        return b ? b->getstyle() : uint8_t(0);
    };
    KSbuttonservices.setmenuflags = [](KSControl* c) {
        if (KSButton* b = asbutton(c)) b->setmenuflags();
    };
    KSbuttonservices.setdefault = [](KSControl* c, bool on) {
        if (KSButton* b = asbutton(c)) b->setdefault(on);
    };
}
