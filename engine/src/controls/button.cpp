/*
 * Implements the button control, from plain push buttons to menus, tabs and combo boxes. Hilites
 * are kept in a ring of records keyed by card id, with 0 for a shared hilite, and the record in
 * force is mirrored in the state bits that drawing reads. Opening a button enlarges its rectangle
 * by the default ring and focus border, registers its keys and makes a combo box's text entry;
 * closing undoes these steps, so the two must stay matched. While the entry exists it holds the
 * current text, which is copied to the label before the label is read or saved. save() and load()
 * share one field order governed by the flags.
 */
#include "button.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "object/card.h"
#include "object/cardlist.h"
#include "object/fieldservices.h"
#include "object/globalproperties.h"
#include "object/recordtags.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/stream.h"
#include "object/screen.h"
#include "object/theme.h"
#include "script/debug.h"
#include "script/keywords.h"
#include "script/textconvert.h"

namespace {


// Looks and feels: the default ring is one pixel wide under the first; the
// second draws focus borders outside the control.
constexpr uint16_t LAF_WINDOWS95 = 5;
constexpr uint16_t LAF_MOTIF = 2;

// The engine timer of the pulsing default ring, and how often it ticks.
constexpr const char* PULSE_MESSAGE = "internal";
constexpr uint32_t PULSE_DELAY = 80;

// The records form a closed ring, so the walk ends when it is back at the head; an empty ring has
// a null head.
KSCdata* findrecord(KSCdata* head, uint32_t cardid) {
    if (KSCdata* d = head) {
        do {
            if (d->getid() == cardid) return d;
            d = d->nextof<KSCdata>();
        } while (d != head);
    }
    return nullptr;
}

} // namespace

// ---- construction ---------------------------------------------------------------------

KSButton::KSButton() { flags |= F_BUTTON_DEFAULTS; }

KSButton::KSButton(const KSButton& o)
    : KSControl(o),
      label(o.label),
      menuname(o.menuname),
      menutext(o.menutext),
      acceltext(o.acceltext),
      menuhistory(o.menuhistory),
      menulines(o.menulines),
      accelkey(o.accelkey),
      labelwidth(o.labelwidth),
      family(o.family),
      menubutton(o.menubutton),
      menumode(o.menumode),
      accelmods(o.accelmods),
      mnemonic(o.mnemonic) {
    // The copy gets icon ids of its own, so changing them on one button leaves the other alone.
    // What was shown belongs to the opened source and is not taken over.
    if (o.icons) {
        icons = std::make_unique<Icons>(*o.icons);
        icons->shown = nullptr;
    }
    for (KSCdata* d : ksringsnapshot(o.hilites)) d->duplicate()->appendto(hilites);
    // The template is unnamed and never joins a stack (it has no id).
    if (!o.hasaname && o.id == 0) setname(KSString("New Button"));
    // The copy is closed: what the source's opening added is taken off.
    if (o.opened) rect = ksreducerect(o.rect, o.outset());
    // Cleared only after the rectangle was reduced by the source's outset. A copy that kept these
    // bits would count as having a ring it has not been enlarged for.
    state &= ~(CS_SHOW_DEFAULT | CS_MENU_OPEN | CS_KFOCUSED);
}

KSButton::~KSButton() {
    delete entry;
    state &= ~CS_MENU_OPEN;
    freemenu(true);
    // The stack list and KSmenuowner refer to buttons by pointer, so they have to let go of this
    // one before its memory is freed.
    if (KSstacks) {
        KSstacks->deleteaccelerator(this, nullptr);
        KSstacks->deletemenukey(this);
    }
    if (KSmenuowner == this) KSmenuowner = nullptr;
    freecdata();
}

KSControl* KSButton::clone(KSObject* owner, uint32_t attachhow) {
    auto* b = new KSButton(*this);
    // The parent is set before attaching. With attachhow 0 the clone belongs to its owner but is
    // attached nowhere, as makeentry() needs it.
    if (owner) b->setparent(owner);
    if (attachhow) b->attach(attachhow);
    return b;
}

// ---- lookup and counting ---------------------------------------------------------------

bool KSButton::istype(uint32_t type) const {
    if (type == OT_CONTROL || type == OT_BUTTON) return true;
    // A pulldown menu button answers to two types, so it is numbered among the buttons and also
    // among the menus.
    return type == OT_MENU && getstyle() == BS_MENU && menumode == MM_PULLDOWN;
}

KSControl* KSButton::findnum(uint32_t type, uint16_t& counter) {
    if (!istype(type)) return nullptr;
    // The counter holds how many matches are still to be passed over: 2 finds the third. On the
    // match it wraps to 65535, so it means nothing after a hit.
    return counter-- == 0 ? this : nullptr;
}

KSControl* KSButton::findname(uint32_t type, KSString n) {
    if (!istype(type)) return nullptr;
    return hasaname && ksmatchobjectname(n, OT_BUTTON, getname()) ? this : nullptr;
}

bool KSButton::count(uint32_t type, KSObject* stop, uint32_t& n) {
    // Counts itself before comparing, so the total includes the object at which counting stops.
    if (istype(type)) n++;
    return stop == this;
}

bool KSButton::maskrect(const KSRectangle& r) {
    if (!KSControl::maskrect(r)) return false;
    if (getstyle() != BS_MENU || menumode != MM_TABBED || KScurtool == TOOL_POINTER) return true;
    // Only the strip of tabs takes the pointer.
    uint16_t ascent, descent;
    textmetrics(ascent, descent);
    // The strip is the ascent plus 8 pixels, but no taller than the button: text of size 12 gives
    // 20. Clicks below it fall through to what the tabs frame, except with the pointer tool, which
    // takes the whole button.
    KSRectangle strip = rect;
    strip.height = uint16_t(std::min<uint32_t>(rect.height, ascent + 8u));
    return kspointinrect(strip, r.x, r.y);
}

// ---- the hilite model -------------------------------------------------------------------

uint32_t KSButton::curcardid() {
    // Without a card the id is 0, the same key as the shared record.
    KSCard* c = getcard(0);
    return c ? c->getid() : 0;
}

// Makes a missing record on demand, so the result is not null and stays owned by the ring.
KSCdata* KSButton::getcdata(uint32_t cardid) {
    if (KSCdata* d = findrecord(hilites, cardid)) return d;
    auto* d = new KSCdata(cardid);
    d->appendto(hilites);
    return d;
}

uint8_t KSButton::gethilite(uint32_t cardid) {
    // A shared hilite lives under id 0 whatever card is asked for; otherwise 0 stands for the
    // current card.
    if (flags & F_SHARED_HILITE) cardid = 0;
    else if (cardid == 0) cardid = curcardid();
    KSCdata* d = getcdata(cardid);
    // The record last read moves to the front, and newfontindex() keeps the front one.
    d->totop(hilites);
    return d->getset();
}

void KSButton::applyhilite(uint8_t value) {
    // Hilited and mixed exclude each other, so setting one clears the other, and any other value
    // clears both.
    switch (value) {
    case HILITE_TRUE:
        state = (state | CS_HILITED) & ~CS_MIXED;
        break;
    case HILITE_MIXED:
        state = (state | CS_MIXED) & ~CS_HILITED;
        break;
    default:
        state &= ~(CS_HILITED | CS_MIXED);
        break;
    }
}

// True means that the look has changed and a redraw is due, not that storing worked. False also
// comes back for a value out of range, which is not stored.
bool KSButton::storehilite(uint32_t cardid, uint8_t value) {
    if (value > HILITE_MIXED) return false;
    bool shared = flags & F_SHARED_HILITE;
    if (shared) cardid = 0;
    uint32_t current = curcardid();
    if (!shared && cardid == 0) cardid = current;
    getcdata(cardid)->setset(value);
    // The record is already written here. On card 7, a value for card 9 is kept for later and the
    // button's state stays as it is.
    if (!opened || (!shared && cardid != current)) return false;
    uint32_t before = state;
    applyhilite(value);
    return state != before;
}

bool KSButton::sethilite(uint32_t cardid, uint8_t value) {
    if (!storehilite(cardid, value)) return false;
    chooseicon();
    redraw(rect);
    return true;
}

void KSButton::freecdata() {
    // remove() moves the head on to the next record and makes it null after the last, which ends
    // the loop.
    while (KSCdata* d = hilites) {
        d->remove(hilites);
        delete d;
    }
}

// The caller owns the result in each case: a new record, one taken out of the ring, or a
// duplicate. The shared record is only duplicated, because the other cards still need it.
KSCdata* KSButton::getcdata(uint32_t cardid, bool copy) {
    if (flags & F_SHARED_HILITE) cardid = 0;
    KSCdata* d = findrecord(hilites, cardid);
    if (!d) return new KSCdata(cardid);
    if (!copy && cardid != 0) return d->remove(hilites);
    return d->duplicate();
}

// Takes the first record off the list and gives it this button's key. One with the same id is
// deleted first, so that a card does not end up with two records.
void KSButton::putcdata(KSCdata*& list, uint32_t cardid) {
    if (!list) return;
    KSCdata* d = list->remove(list);
    bool shared = flags & F_SHARED_HILITE;
    if (shared) cardid = 0;
    d->setid(cardid);
    if (KSCdata* old = findrecord(hilites, cardid)) {
        old->remove(hilites);
        delete old;
    }
    d->inserthead(hilites);
    if (opened && (shared || cardid == curcardid())) {
        applyhilite(d->getset());
        chooseicon();
        redraw(rect);
    }
}

void KSButton::purgecdata() {
    bool shared = flags & F_SHARED_HILITE;
    KSStack* s = getstack();
    // Without a stack there is no telling which cards still exist, so the records are kept.
    if (!shared && !s) return;
    // A card shows a background button through the outermost group below it.
    KSObject* outer = this;
    while (outer->getparent() && outer->getparent()->gettype() == OT_GROUP) outer = outer->getparent();
    // Goes through a snapshot, because the loop deletes records from the ring it would otherwise
    // be walking.
    for (KSCdata* d : ksringsnapshot(hilites)) {
        uint32_t cid = d->getid();
        if (cid == 0) continue;
        // With a shared hilite the per-card records are all dropped. Otherwise one stays while its
        // card exists and holds the button or its outermost group.
        if (!shared) {
            KSCard* card = s->getcardbyid(cid);
            if (card && (card->hasobjectid(id) || card->hasobjectid(outer->getid()))) continue;
        }
        d->remove(hilites);
        delete d;
    }
}

void KSButton::newfontindex(KSStack* oldstack) {
    if (KSCdata* front = hilites) {
        // Card ids of the old stack mean nothing in the new one, so one hilite is carried over and
        // the rest are freed. It has to leave the ring first, or freecdata() would delete it too.
        front->remove(hilites);
        freecdata();
        if (!(flags & F_SHARED_HILITE)) front->setid(placedcardid());
        front->appendto(hilites);
    }
    KSControl::newfontindex(oldstack);
}

void KSButton::resetfamily() {
    // Family 0 means no family, so such a button turns nobody else off.
    if (family == 0) return;
    KSCard* card = getcard(0);
    if (!card) return;
    KSObject* outer = this;
    while (outer->getparent() && outer->getparent()->gettype() == OT_GROUP) outer = outer->getparent();
    // Buttons inside a background group are numbered apart from the card's own, so count and
    // lookup must use the same scope.
    uint32_t scope = outer != this && ksisbackground(outer) ? CT_BACKGROUND : CT_CARD;
    uint32_t n = 0;
    card->count(OT_BUTTON, scope, nullptr, n);
    // Numbers run from n down to 1, and with n at 0 the body does not run. Of the buttons found,
    // those with the same parent and family are switched off on this card, but not this one.
    for (uint32_t i = n; i >= 1; i--) {
        std::string number = std::to_string(i);
        KSObject* o = card->getchild(CT_EXPRESSION, KSString(number), OT_BUTTON, scope);
        auto* b = dynamic_cast<KSButton*>(o);
        if (b && b != this && b->parent == parent && b->family == family) b->sethilite(card->getid(), HILITE_FALSE);
    }
}

// ---- the default ring and the outset --------------------------------------------------

uint16_t KSButton::ringwidth() { return KSlookandfeel == LAF_WINDOWS95 ? 1 : 4; }

bool KSButton::showsfocusborder() const {
    // A button that arms under the pointer gets a focus border only if it also shows a border.
    bool drawsfocus = (flags & F_SHOW_BORDER) || !(flags & F_AUTO_ARM);
    return KSlookandfeel == LAF_MOTIF && (state & CS_KFOCUSED) && drawsfocus &&
           !(extraflags & EF_NO_FOCUS_BORDER) && menumode != MM_TABBED;
}

uint16_t KSButton::outset() const {
    // The pixels by which the opened rectangle exceeds the closed one. With a ring of 4 and a
    // KSfocuswidth of 2 this is 6; with neither it is 0.
    uint16_t out = 0;
    if (state & CS_SHOW_DEFAULT) out = uint16_t(out + ringwidth());
    if (showsfocusborder()) out = uint16_t(out + KSfocuswidth);
    return out;
}

uint16_t KSButton::getinset() { return outset(); }

void KSButton::setdefault(bool on) {
    // Leaving here when nothing changes keeps the rectangle from growing or shrinking twice for
    // one ring.
    if (on == ((state & CS_SHOW_DEFAULT) != 0)) return;
    KSRectangle before = rect;
    if (on) {
        state |= CS_SHOW_DEFAULT;
        // A negative amount enlarges the rectangle, so the ring goes round the button and the face
        // keeps its size.
        rect = ksreducerect(rect, -int32_t(ringwidth()));
        redraw(rect);
    } else {
        state &= ~CS_SHOW_DEFAULT;
        rect = ksreducerect(rect, ringwidth());
        // Redraws the larger rectangle from before, or the pixels of the old ring would stay on
        // the screen.
        redraw(before);
    }
}

bool KSButton::pulses() {
    // Without a user interface nobody sees the ring, and a tick that never
    // ends would keep a modal wait from ending. Only the active window's
    // default button pulses.
    KSStack* s = getstack();
    return !KSnoui && opened && (state & CS_SHOW_DEFAULT) && getstyle() == BS_STANDARD && !isdisabled() &&
           KStheme && KStheme->gettype() == THEME_NATIVE && s && s == KSfocusedstack;
}

// Queues one tick and no more. The pulse goes on because each drawing asks for the next, and it
// dies out as soon as pulses() turns false.
void KSButton::queuepulse() {
    if (pulses() && KSscreen) KSscreen->addmessage(this, PULSE_MESSAGE, PULSE_DELAY);
}

void KSButton::timer(const char* mname, KSParameter* params) {
    if (std::strcmp(mname, PULSE_MESSAGE) != 0) {
        KSControl::timer(mname, params);
        return;
    }
    // The drawing queues the next tick; a ring that stopped pulsing since
    // is not drawn again.
    if (pulses()) redraw(rect);
}

// ---- opening and closing ------------------------------------------------------------------

uint32_t KSButton::open() {
    uint32_t old = KSControl::open();
    // Applied even when the button was already open, before the early return. The rest must happen
    // once per opening, or the rectangle would grow again and the keys be added twice.
    applyhilite(gethilite(0));
    if (old != 0) return old;
    chooseicon();
    if (flags & F_DEFAULT) {
        if (KSCard* card = getcard()) card->setcurrentdefbutton(this);
        state |= CS_SHOW_DEFAULT;
        // Opening adds the ring here and close() takes it off, so the rectangle stored with a
        // closed button has no ring.
        rect = ksreducerect(rect, -int32_t(ringwidth()));
    } else {
        rect = ksreducerect(rect, -int32_t(outset()));
    }
    addkeys();
    makeentry();
    // Only a menu taken from a named stack installs that stack's accelerators; tabs and combo
    // boxes do not.
    if (getstyle() == BS_MENU || !menuname.empty()) {
        if (menumode != MM_TABBED && menumode != MM_COMBO && findmenu() && !menuname.empty())
            menustack->installaccels(getstack());
    }
    return old;
}

bool KSButton::hasmenu() const { return !menuname.empty() || menustack || getstyle() == BS_MENU; }

void KSButton::addmnemonic() {
    KSStack* s = getstack();
    KSString text = getlabeltext();
    // The mnemonic is a position counted from 1: 3 in "Open" picks the "e". Zero means none, and a
    // position past the end of the label is ignored.
    if (!s || mnemonic == 0 || mnemonic > text.length) return;
    char c = text.ptr[mnemonic - 1];
    s->addmnemonic(this, uint8_t(c));
    if (KSstacks && (!menuname.empty() || !menutext.empty())) KSstacks->addmenukey(this, c);
}

void KSButton::addkeys() {
    addmnemonic();
    if (accelkey && KSstacks && getstack()) KSstacks->addaccelerator(this, getstack(), accelkey, accelmods);
}

void KSButton::renewaccelerator() {
    if (!opened || !KSstacks) return;
    // The removal does not look at accelkey, which may hold the new key already or be 0 by now.
    KSstacks->deleteaccelerator(this, getstack());
    if (accelkey && getstack()) KSstacks->addaccelerator(this, getstack(), accelkey, accelmods);
}

// Undoes addkeys() and must run while getstack() still finds the stack the keys were registered
// with.
void KSButton::removekeys() {
    if (KSStack* s = getstack()) s->deletemnemonic(this);
    if (!KSstacks) return;
    KSstacks->deletemenukey(this);
    if (accelkey) KSstacks->deleteaccelerator(this, getstack());
}

// Registers the key with the stack passed in, which need not be the button's own.
void KSButton::installaccelerator(KSStack* target) {
    if (accelkey && KSstacks && target) KSstacks->addaccelerator(this, target, accelkey, accelmods);
}

void KSButton::removeaccelerator(KSStack* target) {
    if (accelkey && KSstacks && target) KSstacks->deleteaccelerator(this, target);
}

void KSButton::close() {
    if (!opened) return;
    KSControl::close();
    // The control may have been opened more than once, and the cleanup waits for the last close.
    if (opened) return;
    if (KSscreen) KSscreen->cancelmessage(this, PULSE_MESSAGE);
    if (icons) icons->shown = nullptr;
    // The border has to come off while the focus bit is still set: showsfocusborder() needs that
    // bit, and the rectangle would stay too large.
    if (showsfocusborder()) rect = ksreducerect(rect, KSfocuswidth);
    state &= ~CS_KFOCUSED;
    if (KSCard* card = getcard()) card->freedefbutton(this);
    if (state & CS_SHOW_DEFAULT) {
        rect = ksreducerect(rect, ringwidth());
        state &= ~CS_SHOW_DEFAULT;
    } else {
        rect = ksreducerect(rect, outset());
    }
    removekeys();
    deleteentry();
    // A menu left open would hold the pointer for a closed button.
    if (state & CS_MENU_OPEN) mrelease(true, true);
    // The accelerators go before the menu is freed, since they are reached through menustack.
    if (menuname.empty() || !menustack) {
        freemenu();
    } else {
        menustack->removeaccels(getstack());
        freemenu();
    }
}

void KSButton::setrect(const KSRectangle& r) {
    rect = r;
    // The entry is a control with a rectangle of its own and has to follow the button's.
    placeentry();
    // A built menu has the old size: it is built again when needed (the
    // items of a built menu have no text of their own and keep theirs).
    if (!menutext.empty() || !menuname.empty()) freemenu();
}

void KSButton::redrawhidden() {
    // Goes through the card, not through the button's own redraw, so the area is painted whether
    // or not the button shows.
    if (!opened) return;
    if (KSCard* card = getcard()) card->redraw(rect);
}

void KSButton::chooseicon() {
    // The icon is looked up by its id each time the button draws, so an
    // image deleted meanwhile leaves nothing behind: a change of state
    // only needs the redraw.
    if (opened && icons) redraw(rect);
}

// ---- the combo box's entry ------------------------------------------------------------

void KSButton::makeentry() {
    // A second call does nothing while an entry exists. The button must be open, since the entry
    // is opened along with it and deleteentry() runs at close.
    if (entry || !opened || getstyle() != BS_MENU || menumode != MM_COMBO || !KSfieldservices.initforbutton) return;
    KSControl* t = kstemplatecontrol(OT_FIELD);
    if (!t) return;
    // The label is read before the new entry could answer for it.
    std::string text(getlabeltext().view());
    KSControl* e = t->clone(this, 0);
    if (!e) return;
    KSfieldservices.initforbutton(e, this, KSString(text));
    entry = e;
    entry->open();
    placeentry();
}

void KSButton::entrytolabel() {
    if (!entry || !KSfieldservices.gettext) return;
    KSExecContext ep;
    KSfieldservices.gettext(entry, 0, ep);
    KSString t = ep.gettext();
    // The label is cut at TEXT_LIMIT and the loss is reported. The text is only a view into ep, so
    // it is copied into the label before ep goes away.
    if (t.length > TEXT_LIMIT) {
        t.length = TEXT_LIMIT;
        ksbuttontexttruncated();
    }
    label.assign(t.view());
    // From now on the label counts even when it is empty, and save() writes it.
    flags |= F_HAS_LABEL;
}

void KSButton::focusin() {
    KSControl::focusin();
    if (entry && (state & CS_KFOCUSED)) entry->focusin();
    // The keys reach an autoArm button (an item of a menu) as the pointer
    // does: it shows armed.
    if ((flags & F_AUTO_ARM) && (state & CS_KFOCUSED) && !entry) setarmed(true);
}

void KSButton::focusout() {
    if (entry) entry->focusout();
    // Read before the base class runs, which can clear the bit. An open menu keeps the button
    // armed although the focus has left.
    bool had = state & CS_KFOCUSED;
    KSControl::focusout();
    if ((flags & F_AUTO_ARM) && had && !entry && !(state & CS_MENU_OPEN)) setarmed(false);
}

void KSButton::deleteentry() {
    if (!entry) return;
    // The text is rescued first. Then the pointer is cleared before the entry is closed, so that
    // calls coming back to the button during the teardown find no entry.
    entrytolabel();
    KSControl* e = entry;
    entry = nullptr;
    if (KSmfocused == e) KSmfocused = nullptr;
    // Nothing may keep the entry as its focused control.
    if (KSCard* card = getcard(); card && card->getkfocused() == e) card->kfocusset(nullptr);
    e->focusout();
    e->close();
    delete e;
}

void KSButton::placeentry() {
    if (!entry) return;
    KSRectangle r{};
    // The theme may say where the text part lies. If it has no such widget or gives an empty
    // rectangle, the place is worked out below.
    if (KStheme && KStheme->iswidgetsupported(WIDGET_COMBOBOX)) {
        KSWidgetInfo w;
        getthemeinfo(WIDGET_COMBOBOX, w);
        w.part = WIDGET_PART_COMBOFIELD;
        KStheme->getwidgetrect(w, WIDGET_RECT_PART, rect, r);
    }
    if (r.width == 0 || r.height == 0) {
        r = ksreducerect(rect, borderwidth);
        // Leaves a strip as wide as the button is high at the right end. An inner width of 96 and
        // a height of 20 give 76, or 71 in the Macintosh look without a theme, and a narrow button
        // stops at 0.
        int32_t w = int32_t(r.width) - rect.height;
        if (KSlookandfeel == LOOK_MACINTOSH && !KStheme) w -= 5;
        r.width = uint16_t(std::max(0, w));
    }
    entry->setrect(r);
}

uint32_t KSButton::wantedicon() const {
    if (!icons) return 0;
    uint32_t id;
    // The first state that applies wins: disabled, then armed, then the hilite. Visited counts
    // only for a button that is not hilited.
    if (isdisabled()) id = icons->disabled;
    else if (state & CS_ARMED) id = KSbuttonstate ? icons->hilite : icons->armed;
    else if (!(state & CS_HILITED)) id = (state & CS_VISITED) ? icons->visited : icons->icon;
    else id = icons->hilite;
    // A state without an icon of its own falls back to the plain one; if that is 0 too, there is
    // no icon.
    return id ? id : icons->icon;
}

KSControl* KSButton::shownicon() const {
    uint32_t id = wantedicon();
    KSStack* s = id ? const_cast<KSButton*>(this)->getstack() : nullptr;
    // Looked up at every call and not kept, so the result is null once the image has left the
    // stack.
    KSObject* image = s ? s->getobjid(OT_IMAGE, id) : nullptr;
    return image ? static_cast<KSControl*>(image) : nullptr;
}

KSString KSButton::getlabeltext() {
    // Brings the label up to date with what was typed in the entry. After that a set label wins
    // over the name, even an empty one.
    entrytolabel();
    if (flags & F_HAS_LABEL) return KSString(label);
    return getname();
}

void KSButton::textmetrics(uint16_t& ascent, uint16_t& descent) {
    const char* fontname;
    uint16_t height, size, style;
    KSFont* font;
    getfontattrs(fontname, height, size, style, font);
    // Without font records the size stands for the ascent and a quarter of
    // it for the descent.
    ascent = size;
    // Adding 3 rounds the quarter up: size 12 gives 3 and size 14 gives 4.
    descent = uint16_t((size + 3) / 4);
}

// ---- the record ------------------------------------------------------------------------

bool KSButton::allmarginsdefault() const {
    return leftmargin == KSdefaultmargins && rightmargin == KSdefaultmargins && topmargin == KSdefaultmargins &&
           bottommargin == KSdefaultmargins;
}

KSIOStatus KSButton::save(KSStream& s) {
    TRY(KSIO::write_uint1(TAG_BUTTON, s));
    // The entry's text and the two flags must be settled before KSObject::save(), because load()
    // decides from the stored flags which fields follow.
    entrytolabel();
    setflag(allmarginsdefault(), F_DEFAULT_MARGINS);
    setflag(icons != nullptr, F_HAS_ICONS);
    TRY(KSObject::save(s));
    if (flags & F_HAS_ICONS) {
        TRY(KSIO::write_uint4(icons->armed, s));
        TRY(KSIO::write_uint4(icons->disabled, s));
        TRY(KSIO::write_uint4(icons->hilite, s));
        TRY(KSIO::write_uint4(icons->icon, s));
        TRY(KSIO::write_uint4(icons->visited, s));
    }
    if (flags & F_HAS_LABEL) TRY(KSIO::write_counted(label.data(), uint32_t(label.size()), s, false, 2));
    if (flags & F_LABEL_WIDTH) TRY(KSIO::write_uint2(labelwidth, s));
    if (!(flags & F_DEFAULT_MARGINS)) {
        TRY(KSIO::write_int2(int16_t(leftmargin), s));
        TRY(KSIO::write_int2(int16_t(rightmargin), s));
        TRY(KSIO::write_int2(int16_t(topmargin), s));
        TRY(KSIO::write_int2(int16_t(bottommargin), s));
    }
    if (menuname.empty()) TRY(KSIO::write_string(nullptr, 0, s, 2));
    else TRY(KSIO::write_string(menuname.data(), uint32_t(menuname.size()), s, 2));
    if (flags & F_MENU_STRING) TRY(KSIO::write_counted(menutext.data(), uint32_t(menutext.size()), s, false, 2));
    // Two numbers share the byte, the family in the high half: family 3 with menubutton 1 is
    // stored as 0x31. Each keeps its lowest four bits.
    TRY(KSIO::write_uint1(uint8_t(((family & 0xF) << 4) | (menubutton & 0xF)), s));
    // A mode of 7 is stored as 6, and load() adds the one back to stored values above 5.
    TRY(KSIO::write_uint1(uint8_t(menumode > 5 ? menumode - 1 : menumode), s));
    // load() repeats this test on the mode, menu name and flag it has just read. Changing it on
    // one side alone would shift every later field by two bytes.
    if ((menumode == MM_OPTION || menumode == MM_TABBED) && (!menuname.empty() || (flags & F_MENU_STRING)))
        TRY(KSIO::write_uint2(menuhistory, s));
    if (flags & F_MENU_LINES) TRY(KSIO::write_uint2(menulines, s));
    TRY(KSIO::write_counted(acceltext.empty() ? nullptr : acceltext.data(), uint32_t(acceltext.size()), s, false, 2));
    TRY(KSIO::write_uint2(accelkey, s));
    TRY(KSIO::write_uint1(accelmods, s));
    TRY(KSIO::write_uint1(mnemonic, s));
    TRY(savepropsets(s));
    // The records follow the property sets without a count, each behind its own tag, and load()
    // reads until another tag comes.
    for (KSCdata* d : ksringsnapshot(hilites)) TRY(d->save(s, TAG_BUTTON_DATA));
    return IO_NORMAL;
}

KSIOStatus KSButton::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    // Files up to 2.3 have the plain icon in every record and the hilite icon under the flag. The
    // flag is then set anew from what was found, so that it agrees with icons.
    if (ksversioncmp(version, "2.3", 3) <= 0) {
        uint32_t icon = 0, hiliteicon = 0;
        TRY(KSIO::read_uint4(icon, s));
        if (flags & F_HAS_ICONS) TRY(KSIO::read_uint4(hiliteicon, s));
        if (icon || hiliteicon) {
            icons = std::make_unique<Icons>();
            icons->icon = icon;
            icons->hilite = hiliteicon;
        }
        setflag(icons != nullptr, F_HAS_ICONS);
    } else if (flags & F_HAS_ICONS) {
        icons = std::make_unique<Icons>();
        TRY(KSIO::read_uint4(icons->armed, s));
        TRY(KSIO::read_uint4(icons->disabled, s));
        TRY(KSIO::read_uint4(icons->hilite, s));
        TRY(KSIO::read_uint4(icons->icon, s));
        TRY(KSIO::read_uint4(icons->visited, s));
    }
    if (flags & F_HAS_LABEL) {
        bool present = false;
        TRY(KSIO::read_counted(label, present, s, false, 2));
    }
    if (flags & F_LABEL_WIDTH) TRY(KSIO::read_uint2(labelwidth, s));
    if (!(flags & F_DEFAULT_MARGINS)) {
        // The order in the file is left, right, top, bottom.
        int16_t m[4];
        for (int16_t& v : m) TRY(KSIO::read_int2(v, s));
        leftmargin = uint16_t(m[0]);
        rightmargin = uint16_t(m[1]);
        topmargin = uint16_t(m[2]);
        bottommargin = uint16_t(m[3]);
        // The file may spell out margins that equal the defaults, so the flag is worked out again
        // from the values.
        setflag(allmarginsdefault(), F_DEFAULT_MARGINS);
    }
    std::optional<std::string> mname;
    TRY(KSIO::read_string(mname, s, 2));
    // A name missing from the file becomes an empty string, the mark for "no menu stack" used
    // throughout.
    menuname = mname.value_or(std::string());
    if (flags & F_MENU_STRING) {
        bool present = false;
        TRY(KSIO::read_counted(menutext, present, s, false, 2));
    }
    uint8_t b;
    TRY(KSIO::read_uint1(b, s));
    family = uint16_t(b >> 4);
    menubutton = uint8_t(b & 0xF);
    TRY(KSIO::read_uint1(b, s));
    menumode = uint8_t(b > 5 ? b + 1 : b);
    if ((menumode == MM_OPTION || menumode == MM_TABBED) && (!menuname.empty() || (flags & F_MENU_STRING)))
        TRY(KSIO::read_uint2(menuhistory, s));
    if (flags & F_MENU_LINES) TRY(KSIO::read_uint2(menulines, s));
    bool present = false;
    TRY(KSIO::read_counted(acceltext, present, s, false, 2));
    TRY(KSIO::read_uint2(accelkey, s));
    // Keys below 256 are characters and go through the table for files in the other character set;
    // higher codes are left alone.
    if (accelkey < 256 && KStranslatechars) accelkey = KScharsetin[accelkey];
    TRY(KSIO::read_uint1(accelmods, s));
    TRY(KSIO::read_uint1(mnemonic, s));

    // Runs after the fields are read, as the menu name and mode decide which flags are corrected.
    if (ksversioncmp(version, "2.0", 3) <= 0) {
        // Older files stored the rectangle without the ring and focus border,
        // and knew menu buttons only by their menu name.
        if (flags & F_DEFAULT)
            rect = ksreducerect(rect, 4);
        else if ((flags & F_TRAVERSAL_ON) && !(flags & F_AUTO_ARM))
            rect = ksreducerect(rect, KSfocuswidth);
        if (!menuname.empty()) {
            if (menumode != MM_CASCADE) flags &= ~F_AUTO_ARM;
            flags = (flags & ~F_BUTTON_STYLE) | BS_MENU | F_OPAQUE;
        }
        if (flags & F_AUTO_ARM) flags |= F_TRAVERSAL_ON | F_OPAQUE;
    }

    TRY(loadpropsets(s));
    for (;;) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        // A tag of another kind belongs to whatever follows the button, so the stream steps back
        // one byte for the caller to read it.
        if (tag != TAG_BUTTON_DATA) return s.seekcur(-1);
        auto* d = new KSCdata();
        KSIOStatus st = d->load(s, this, version);
        if (st != IO_NORMAL) {
            // The record has not joined the ring yet, so nothing else would free it.
            delete d;
            return st;
        }
        // Appending keeps the order of the file, so the record that was in front when saved is in
        // front again.
        d->appendto(hilites);
    }
}
