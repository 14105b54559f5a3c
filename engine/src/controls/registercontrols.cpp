/*
 * Plugs the control and clip classes into the object model's registry and fills the service tables
 * through which the object model reaches them by base pointer. For each control class a make
 * function builds a blank object and a load function reads one from a stream, and the registering
 * function hands both over with the object type and record tag. The services cast the control they
 * are given to the class they serve; when the cast fails they answer null, zero, false, empty text
 * or an error, or do nothing, so callers need no type check of their own.
 */
#include "registercontrols.h"

#include "audioclip.h"
#include "button.h"
#include "colorpalette.h"
#include "eps.h"
#include "graphic.h"
#include "player.h"
#include "scrollbar.h"
#include "videoclip.h"
#include "object/buttonservices.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "object/card.h"
#include "object/stack.h"
#include "object/controlclasses.h"
#include "object/epsservices.h"
#include "object/mediaservices.h"
#include "object/scrollbarservices.h"
#include "object/templates.h"
#include "object/stream.h"

namespace {

KSControl* makebutton() { return new KSButton(); }

// The parent is set before the load, so the button already has its owner while its record is read.
// The status goes back through the reference on success and on failure. On anything but IO_NORMAL
// the half-read button is deleted here and null returned, so the caller owns an object just when
// the result is not null. The other load functions below keep the same contract.
KSControl* loadbutton(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* b = new KSButton();
    b->setparent(&parent);
    status = b->load(s, version);
    if (status == IO_NORMAL) return b;
    delete b;
    return nullptr;
}

// The cast gives null both for a null control and for a control of another class, so one test in
// each service covers both cases.
KSButton* asbutton(KSControl* c) { return dynamic_cast<KSButton*>(c); }

KSControl* makescrollbar() { return new KSScrollbar(); }

KSControl* loadscrollbar(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* b = new KSScrollbar();
    b->setparent(&parent);
    status = b->load(s, version);
    if (status == IO_NORMAL) return b;
    delete b;
    return nullptr;
}

KSScrollbar* asscrollbar(KSControl* c) { return dynamic_cast<KSScrollbar*>(c); }

KSControl* makegraphic() { return new KSGraphic(); }

KSControl* loadgraphic(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* g = new KSGraphic();
    g->setparent(&parent);
    status = g->load(s, version);
    if (status == IO_NORMAL) return g;
    delete g;
    return nullptr;
}

KSControl* makeeps() { return new KSEPS(); }

KSControl* loadeps(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* e = new KSEPS();
    e->setparent(&parent);
    status = e->load(s, version);
    if (status == IO_NORMAL) return e;
    delete e;
    return nullptr;
}

KSControl* makecolorpalette() { return new KSColorPalette(); }

KSControl* loadcolorpalette(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* p = new KSColorPalette();
    p->setparent(&parent);
    status = p->load(s, version);
    if (status == IO_NORMAL) return p;
    delete p;
    return nullptr;
}

KSControl* makeplayer() { return new KSPlayer(); }

KSControl* loadplayer(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* p = new KSPlayer();
    p->setparent(&parent);
    status = p->load(s, version);
    if (status == IO_NORMAL) return p;
    delete p;
    return nullptr;
}

// Clips are handed over as KSObject, not KSControl, and one template body serves both clip
// classes.
template <class Clip> KSObject* makeclip() { return new Clip(); }

template <class Clip>
KSObject* loadclip(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* c = new Clip();
    c->setparent(&parent);
    status = c->load(s, version);
    if (status == IO_NORMAL) return c;
    delete c;
    return nullptr;
}

// The cast is made on the address, so an object of the wrong class gives null and an IO_ERROR with
// nothing written; a cast of the reference would throw instead.
template <class Clip> KSIOStatus saveclip(KSObject& o, KSStream& s) {
    auto* c = dynamic_cast<Clip*>(&o);
    return c ? c->save(s) : IO_ERROR;
}

} // namespace

void ksregisterbuttonclass() {
    ksregistercontrolclass(OT_BUTTON, TAG_BUTTON, makebutton, loadbutton);
    KSbuttonservices.gethilite = [](KSControl* c, uint32_t cardid) {
        KSButton* b = asbutton(c);
        // Any state other than HILITE_TRUE reads as false here, and the setter below can give just
        // the two plain states.
        return b && b->gethilite(cardid) == HILITE_TRUE;
    };
    KSbuttonservices.sethilite = [](KSControl* c, uint32_t cardid, bool on) {
        if (KSButton* b = asbutton(c)) b->sethilite(cardid, on ? HILITE_TRUE : HILITE_FALSE);
    };
    KSbuttonservices.getfamily = [](KSControl* c) {
        KSButton* b = asbutton(c);
        return b ? b->getfamily() : uint16_t(0);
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
    KSbuttonservices.getaccelkey = [](KSControl* c) {
        KSButton* b = asbutton(c);
        return b ? b->getaccelkey() : uint16_t(0);
    };
    KSbuttonservices.getmenumode = [](KSControl* c) {
        KSButton* b = asbutton(c);
        return b ? b->getmenumode() : uint8_t(0);
    };
    KSbuttonservices.labeltext = [](KSControl* c) {
        KSButton* b = asbutton(c);
        // The label is copied into a string of its own, so the result stays good if the button
        // changes or goes.
        return b ? std::string(b->getlabeltext().view()) : std::string();
    };
    KSbuttonservices.setlastpick = [](KSControl* c, uint16_t item) {
        if (KSButton* b = asbutton(c)) b->setlastpick(item);
    };
    KSbuttonservices.activate = [](KSControl* c, uint32_t key) {
        // The key is cut to its low 16 bits: 0x10041 arrives as 0x0041.
        if (KSButton* b = asbutton(c)) b->activate(false, uint16_t(key));
    };
    KSbuttonservices.popup = [](KSControl* c) {
        KSButton* b = asbutton(c);
        return b && b->popup();
    };
    KSbuttonservices.selection = [](KSControl* c, uint32_t which, KSExecContext& ep) {
        KSButton* b = asbutton(c);
        // Cleared before the cast is tested, so a control that is no button, or a function not
        // handled below, leaves an empty result and not the caller's old value.
        ep.clear();
        if (!b) return;
        switch (which) {
        case FN_SELECTED_CHUNK: ep.copysvalue(KSString(b->selectedchunk())); break;
        case FN_SELECTED_LINE: ep.copysvalue(KSString(b->selectedline())); break;
        case FN_SELECTED_TEXT: ep.copysvalue(b->getselectedtext()); break;
        default: break;  // a menu choice has no place on the card
        }
    };
    KSbuttonservices.forgetmenu = [](KSControl* c, KSStack* menu) {
        if (KSButton* b = asbutton(c)) b->forgetmenustack(menu);
    };
    // The grab of a menu shown by any object follows the submenus of the
    // cascade items it shows.
    KSmenuhooks.cascadebutton = [](KSStack* menu) -> KSObject* {
        // The way goes from the menu stack to its current card, then to the control on that card
        // that getmfocused gives. A missing link ends in null, as does a button whose menu mode is
        // not cascade.
        KSCard* card = menu ? menu->getcurcard() : nullptr;
        KSButton* b = card ? asbutton(card->getmfocused()) : nullptr;
        return b && b->getmenumode() == MM_CASCADE ? b : nullptr;
    };
    KSmenuhooks.buttonmenu = [](KSObject* o) -> KSStack* {
        // The argument is a KSObject, since a menu may be shown by something that is no control,
        // so asbutton does not fit here.
        auto* b = dynamic_cast<KSButton*>(o);
        return b ? b->getmenustack() : nullptr;
    };
}

void ksregisterscrollbarclass() {
    ksregistercontrolclass(OT_SCROLLBAR, TAG_SCROLLBAR, makescrollbar, loadscrollbar);
    // Copies the template scroll bar for an owner that draws and drives it itself. The attach
    // argument is 0, so clone sets the parent but attaches nothing. Without a template or an owner
    // there is no bar, and the caller has to expect null.
    KSscrollbarservices.makeembedded = [](KSControl* owner) -> KSControl* {
        KSScrollbar* t = asscrollbar(KStemplatescrollbar);
        if (!t || !owner) return nullptr;
        auto* b = static_cast<KSScrollbar*>(t->clone(owner, 0));
        // The copy brings the template's flags with it, so the traversal flag is cleared by hand.
        // The 3D and disabled flags are taken from the owner at this moment; later changes to the
        // owner are not followed here.
        b->setflag(false, F_TRAVERSAL_ON);
        b->setflag(owner->getflag(F_3D), F_3D);
        b->setflag(owner->getflag(F_DISABLED), F_DISABLED);
        return b;
    };
    KSscrollbarservices.getthumb = [](KSControl* c) {
        KSScrollbar* b = asscrollbar(c);
        return b ? b->getthumb() : 0.0;
    };
    KSscrollbarservices.setvalues = [](KSControl* c, double position, double size, double lineinc, double end) {
        if (KSScrollbar* b = asscrollbar(c)) b->setvalues(position, size, lineinc, end);
    };
    KSscrollbarservices.movethumb = [](KSControl* c, double position) {
        if (KSScrollbar* b = asscrollbar(c)) b->movethumb(position);
    };
    KSscrollbarservices.setborderwidth = [](KSControl* c, uint8_t width) {
        if (KSScrollbar* b = asscrollbar(c)) b->setborderwidth(width);
    };
}

void ksregistergraphicclass() { ksregistercontrolclass(OT_GRAPHIC, TAG_GRAPHIC, makegraphic, loadgraphic); }

void ksregisterepsclass() {
    ksregistercontrolclass(OT_EPS, TAG_EPS, makeeps, loadeps);
    KSepsservices.importfile = [](KSControl* c, const char* path, KSStream& stream) {
        auto* e = dynamic_cast<KSEPS*>(c);
        // The conditional binds looser than the and: a control of another class and a failed
        // import both end in IO_ERROR.
        return e && e->import(path, stream) ? IO_NORMAL : IO_ERROR;
    };
}

void ksregistercolorpaletteclass() {
    ksregistercontrolclass(OT_COLORS, TAG_COLOR_PALETTE, makecolorpalette, loadcolorpalette);
}
void ksregisterplayerclass() { ksregistercontrolclass(OT_PLAYER, TAG_PLAYER, makeplayer, loadplayer); }

// Clips register a save function too, which the controls do not. This function and
// ksinstallplayservices fill different members of KSclipservices, so neither overwrites what the
// other has set.
void ksregisterclipclasses() {
    ksregisterclipclass(OT_AUDIO_CLIP, TAG_AUDIO_CLIP, makeclip<KSAudioClip>, loadclip<KSAudioClip>,
                        saveclip<KSAudioClip>);
    ksregisterclipclass(OT_VIDEO_CLIP, TAG_VIDEO_CLIP, makeclip<KSVideoClip>, loadclip<KSVideoClip>,
                        saveclip<KSVideoClip>);
    KSAudioClip::init();
    // Makes a new object through the clip's copy constructor, which the caller then holds. The
    // real class is found by trying each cast in turn; null or another kind of object gives null.
    KSclipservices.copyclip = [](const KSObject* clip) -> KSObject* {
        if (auto* a = dynamic_cast<const KSAudioClip*>(clip)) return new KSAudioClip(*a);
        if (auto* v = dynamic_cast<const KSVideoClip*>(clip)) return new KSVideoClip(*v);
        return nullptr;
    };
    // The clip is handed out only once its import has succeeded; a failed one is deleted here. A
    // type that is neither clip gives null without the bytes being looked at.
    KSclipservices.importclip = [](uint32_t type, KSString filename, std::string_view bytes) -> KSObject* {
        if (type == OT_AUDIO_CLIP) {
            auto* c = new KSAudioClip();
            if (c->import(filename, bytes)) return c;
            delete c;
            return nullptr;
        }
        if (type == OT_VIDEO_CLIP) {
            auto* c = new KSVideoClip();
            if (c->import(filename, bytes)) return c;
            delete c;
        }
        return nullptr;
    };
}
