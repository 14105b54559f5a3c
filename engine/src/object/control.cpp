/*
 * Holds the behaviour that every control shares, with KSObject doing the rest: most overrides here
 * handle the control's part and pass on what remains. A control's life runs through attach, which
 * gives it an id and an owner and announces it, then open and close, and finally del, which
 * announces the deletion and takes it out of its owner. The rectangle is shared state: under look
 * and feel 2 it grows while the control has keyboard focus, so focusin, focusout, getinset and the
 * copy constructor must agree on when the border is counted in. Property access goes through a
 * table of rows whose functions sit in KSControlProps. Lookup, counting and drawing are the plain
 * cases that subclasses refine.
 */
#include "control.h"

#include <cstdio>
#include <string>
#include <vector>

#include "card.h"
#include "colors.h"
#include "context.h"
#include "controlclasses.h"
#include "group.h"
#include "keysyms.h"
#include "globalproperties.h"
#include "propertytable.h"
#include "stack.h"
#include "theme.h"
#include "script/error.h"
#include "script/numbers.h"
#include "script/property.h"

const uint16_t KSsizeunit = 8;
const uint16_t KShandlesize = 8;
const uint16_t KScloneoffset = 32;
const uint16_t KSfocuswidth = 2;
const uint16_t KScaretwidth = 1;
const uint16_t KSdefaultmargins = 4;

KSControl* KSmfocused = nullptr;
KSControlHooks KScontrolhooks;

namespace {

// The tools under which a double click is the control's.
bool objecttool(uint32_t tool) {
    switch (tool) {
    case TOOL_BUTTON:
    case TOOL_FIELD:
    case TOOL_GRAPHIC:
    case TOOL_IMAGE:
    case TOOL_POINTER:
    case TOOL_SCROLLBAR:
    case TOOL_PLAYER:
        return true;
    default:
        return false;
    }
}

// Parses into 32 bits first, so that a number such as 40000 is refused instead of wrapping to a
// negative one. On failure out keeps its old value.
bool int16of(KSString text, int16_t& out) {
    int32_t n;
    if (!ksstringtointeger(text, n) || n < -32768 || n > 32767) return false;
    out = int16_t(n);
    return true;
}

// A card that owns the control directly wins over partid. For a control inside a group,
// getcard(partid) settles which card is meant.
KSCard* cardof(KSControl* c, uint32_t partid) {
    KSObject* p = c->getparent();
    if (p && p->gettype() == OT_CARD) return static_cast<KSCard*>(p);
    return c->getcard(partid);
}

} // namespace

// The default size is 16 by 4 size units of 8, so 128 by 32.
KSControl::KSControl()
    : leftmargin(KSdefaultmargins), rightmargin(KSdefaultmargins), topmargin(KSdefaultmargins),
      bottommargin(KSdefaultmargins) {
    // An unset position: attach centres the control on its card.
    rect = KSRectangle{-1, -1, uint16_t(16 * KSsizeunit), uint16_t(4 * KSsizeunit)};
}

// The source's rectangle includes its border while it has focus, so the copy gives those pixels
// back: a source grown to 132 by 36 yields a copy of 128 by 32. The remembered pointer position is
// not copied and starts at 0,0.
KSControl::KSControl(const KSControl& o)
    : KSObject(o), leftmargin(o.leftmargin), rightmargin(o.rightmargin), topmargin(o.topmargin),
      bottommargin(o.bottommargin) {
    // A copy of a focused control does not take its focus border along.
    if ((o.state & CS_KFOCUSED) && KSlookandfeel == 2 && o.focusborder()) {
        rect = ksreducerect(rect, KSfocuswidth);
        state &= ~CS_KFOCUSED;
    }
}

// Both the global pointer and the screen's list of moves can refer to this control, and neither
// may outlive it.
KSControl::~KSControl() {
    if (KSmfocused == this) KSmfocused = nullptr;
    if (KSscreen) KSscreen->stopmove(this, false);
}

bool KSControl::focusborder() const { return !(extraflags & EF_NO_FOCUS_BORDER); }

uint32_t KSControl::open() {
    // Only the first open resets the state. It keeps the listed bits and drops the rest, so a
    // press (CS_MOUSE_DOWN) or a half-done creation (CS_CREATE) does not carry over from an
    // earlier showing. A further open of an already open control leaves the state alone.
    if (!opened) state &= (CS_NO_MESSAGES | 0x2 | CS_SELECTED);
    return KSObject::open();
}

void KSControl::close() {
    if (KSmfocused == this) KSmfocused = nullptr;
    KSObject::close();
}

// Without F_TRAVERSAL_ON the control takes no focus and sends no message. Otherwise the rectangle
// grows by 2 on each side to make room for the border: 128 by 32 at 10,10 becomes 132 by 36 at
// 8,8. The redraw comes after the growth so that it covers the new border.
void KSControl::focusin() {
    if (!getflag(F_TRAVERSAL_ON)) return;
    state |= CS_KFOCUSED;
    if (KSlookandfeel == 2 && focusborder()) {
        rect = ksreducerect(rect, -int32_t(KSfocuswidth));
        redraw(rect);
    }
    message("focusIn");
}

void KSControl::focusout() {
    // The shrinking below undoes what focusin added, so a control that never took the focus must
    // stop here or it would lose 2 pixels a side.
    if (!(state & CS_KFOCUSED)) return;
    state &= ~CS_KFOCUSED;
    if (KSlookandfeel == 2 && focusborder()) {
        // The grown rectangle is kept for the redraw, as the border's old pixels lie outside the
        // shrunken one.
        KSRectangle larger = rect;
        rect = ksreducerect(rect, KSfocuswidth);
        redraw(larger);
    }
    message("focusOut");
}

// How much of rect is focus border at the moment. The condition must match the one in focusin and
// focusout, since the inset is what separates the grown rectangle from the real one.
uint16_t KSControl::getinset() {
    return (state & CS_KFOCUSED) && KSlookandfeel == 2 && focusborder() ? KSfocuswidth : 0;
}

bool KSControl::kdown(KSString key, uint32_t keycode) {
    // The common handling goes first, and a key it takes goes no further. Return, Enter and space
    // then act as a click, sent as "mouseUp" for button 1.
    if (KSObject::kdown(key, keycode)) return true;
    if (keycode != XK_RETURN && keycode != XK_KP_ENTER && keycode != ' ') return false;
    message_with("mouseUp", KSString("1"));
    return true;
}

bool KSControl::doubledown(uint16_t which) {
    // Only button 1 depends on the tool. Other buttons report their double click under any tool.
    if (which == 1 && KScurtool != TOOL_BROWSE && !objecttool(KScurtool)) return false;
    message_with("mouseDoubleDown", which);
    return true;
}

bool KSControl::doubleup(uint16_t which) {
    if (which == 1 && KScurtool != TOOL_BROWSE && !objecttool(KScurtool)) return false;
    // With an object tool the release also ends the edit, and its announcements go out before
    // "mouseDoubleUp".
    if (which == 1 && objecttool(KScurtool)) endmove();
    message_with("mouseDoubleUp", which);
    return true;
}

void KSControl::redraw(const KSRectangle& r) {
    if (!opened || (!KSshowinvisibles && !getinheritedvisible())) return;
    // The stack's window collects what needs drawing.
    if (KSCard* card = getcard()) card->redraw(r);
}

// The idle message drives up to three messages, each sent only when its handler bit is set. It
// queues itself again only if at least one of them went through without an error, so a control
// with no such handlers, or whose handlers all fail, stops getting idle ticks. Closing the control
// or leaving the browse tool ends the cycle too.
void KSControl::timer(const char* mname, KSParameter* params) {
    if (mname != KSidlemessage) {
        KSObject::timer(mname, params);
        return;
    }
    if (!opened || KScurtool != TOOL_BROWSE) return;
    bool again = false;
    auto send = [&](const char* m) {
        if (message(m) == ES_ERROR) senderror();
        else again = true;
    };
    // The last pointer position is tested as a 1 by 1 rectangle, so a control that is not visible
    // gets no "mouseWithin" unless invisible ones are being shown.
    if ((handlerbits & HH_MOUSE_WITHIN) && maskrect(KSRectangle{mx, my, 1, 1})) send("mouseWithin");
    if ((state & CS_MOUSE_DOWN) && (handlerbits & HH_MOUSE_STILL_DOWN)) send("mouseStillDown");
    if (handlerbits & HH_IDLE) send("idle");
    if (again && KSscreen) KSscreen->addmessage(this, KSidlemessage, uint16_t(KSidlerate));
}

void KSControl::select() {
    state |= CS_SELECTED;
    // A selected control gives up keyboard focus. This comes before the redraw because focusout
    // may shrink rect; it redraws the larger area itself.
    focusout();
    redraw(rect);
}

void KSControl::deselect() {
    if (!(state & CS_SELECTED)) return;
    // An edit under way ends with the selection, so the create, move and size bits go as well.
    state &= ~(uint32_t(CS_SELECTED) | CS_CREATE | CS_MOVE | CS_SIZE);
    redraw(rect);
}

// ---- properties ------------------------------------------------------------------

// The functions of a control's rows: its layer and number on its card and
// its margins.
struct KSControlProps {
    // Counts along the card up to and including this control, so the first one gets 1. The layer
    // counts controls of any type, the number only those of this control's type. Without a card or
    // an owner the answer is 0.
    static bool getplace(KSControl& o, KSPropCall& c) {
        KSCard* card = cardof(&o, c.partid);
        uint32_t n = 0;
        bool layer = c.which == P_LAYER;
        if (card && o.parent) card->count(layer ? OT_CONTROL : o.gettype(), 0, &o, n, !layer);
        c.ep.setuint(n);
        return true;
    }

    // "top", "bottom" or a number; the card moves the control.
    static bool setlayer(KSControl& o, KSPropCall& c) {
        // "top" is the largest value int16of accepts. Negative numbers become 0 before the card
        // sees them, while 40000 is refused as not being a layer number.
        KSString v = c.ep.gettext();
        int16_t layer;
        if (v.equalsnocase(KSString("top")))
            layer = 32767;
        else if (v.equalsnocase(KSString("bottom")))
            layer = 1;
        else if (!int16of(v, layer)) {
            KSeerror->add(EE_LAYER_NUMBER, 0, 0, v);
            return false;
        }
        KSCard* card = o.parent ? cardof(&o, c.partid) : nullptr;
        if (!card || !card->relayer(&o, layer < 0 ? 0 : uint32_t(layer))) {
            KSeerror->addpos(EE_LAYER_CANT, 0, 0);
            return false;
        }
        return true;
    }

    // One number when all four are the same, else left, top, right, bottom.
    static bool getmargins(KSControl& o, KSPropCall& c) {
        // Margins are stored unsigned but read as signed: -4 is kept as 65532 and comes back as -4
        // through the cast.
        if (o.leftmargin == o.rightmargin && o.leftmargin == o.topmargin && o.leftmargin == o.bottommargin) {
            c.ep.setnumber(int16_t(o.leftmargin));
            return true;
        }
        std::string t = std::to_string(int16_t(o.leftmargin)) + "," + std::to_string(int16_t(o.topmargin)) + "," +
                        std::to_string(int16_t(o.rightmargin)) + "," + std::to_string(int16_t(o.bottommargin));
        c.ep.copysvalue(KSString(t));
        return true;
    }

    // All values are parsed into m before any is stored, so a bad list leaves the margins as they
    // were. "5" sets all four to 5. "1,2,3,4" gives left 1, top 2, right 3 and bottom 4.
    static bool setmargins(KSControl& o, KSPropCall& c) {
        KSString v = c.ep.gettext();
        std::string_view t = v.view();
        int16_t m[4];
        if (t.find(',') == std::string_view::npos) {
            if (!int16of(v, m[0])) return badmargin(v);
            m[1] = m[2] = m[3] = m[0];
        } else {
            for (int i = 0; i < 4; i++) {
                // The first three values each need a comma after them, and the fourth takes all
                // the remaining text. Thus "1,2" fails for want of a comma, and in "1,2,3,4,5" the
                // last piece is "4,5", which is not a number.
                size_t end = i < 3 ? t.find(',') : t.size();
                if (end == std::string_view::npos || !int16of(KSString(t.substr(0, end)), m[i]) ||
                    (i == 3 && end != t.size()))
                    return badmargin(v);
                t = i < 3 ? t.substr(end + 1) : t;
            }
        }
        o.leftmargin = uint16_t(m[0]);
        o.topmargin = uint16_t(m[1]);
        o.rightmargin = uint16_t(m[2]);
        o.bottommargin = uint16_t(m[3]);
        o.redraw(o.rect);
        return true;
    }

    // The margins in the order of their ids from P_LEFT_MARGIN (the ids
    // of the row spanning them).
    static uint16_t& marginof(KSControl& o, uint32_t which) {
        // The id is used as an array index below, so the four ids must be consecutive and in the
        // order of side. That order is left, right, top, bottom, unlike the order in the margins
        // list. P_TOP_MARGIN, for example, gives index 2.
        static_assert(P_RIGHT_MARGIN == P_LEFT_MARGIN + 1 && P_TOP_MARGIN == P_LEFT_MARGIN + 2 &&
                      P_BOTTOM_MARGIN == P_LEFT_MARGIN + 3);
        uint16_t KSControl::*const side[] = {&KSControl::leftmargin, &KSControl::rightmargin, &KSControl::topmargin,
                                             &KSControl::bottommargin};
        return o.*side[which - P_LEFT_MARGIN];
    }
    static bool getmargin(KSControl& o, KSPropCall& c) {
        c.ep.setnumber(int16_t(marginof(o, c.which)));
        return true;
    }
    static bool setmargin(KSControl& o, KSPropCall& c) {
        KSString v = c.ep.gettext();
        int16_t m;
        if (!int16of(v, m)) return badmargin(v);
        marginof(o, c.which) = uint16_t(m);
        o.redraw(o.rect);
        return true;
    }

    static bool badmargin(KSString v) {
        KSeerror->add(EE_MARGINS, 0, 0, v);
        return false;
    }
};

const KSPropertyTable<KSPropRow<KSControl>>& KSControl::proprows() {
    using R = KSPropRow<KSControl>;
    using P = KSControlProps;
    static constexpr R rows[] = {
        R::text(P_TOOLTIP, &KSControl::tooltip).with(PO_NO_REDRAW),
        R::call(P_NUMBER, P::getplace),
        R::call(P_LAYER, P::getplace, P::setlayer),
        R::call(P_MARGINS, P::getmargins, P::setmargins),
        R::call(P_LEFT_MARGIN, P::getmargin, P::setmargin).spanning(4),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

bool KSControl::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    // A property without a readable row here falls through to KSObject; setprop does the same for
    // writable rows.
    if (const KSPropRow<KSControl>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSObject::getprop(partid, which, ep, key, effective);
}

bool KSControl::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                        bool effective) {
    if (const KSPropRow<KSControl>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSObject::setprop(partid, which, ep, pname, key, effective);
}

// ---- deleting and placing ----------------------------------------------------------

bool KSControl::del() {
    // Refused without an owner or a stack, while running or deleting is set, or when the stack may
    // not be modified.
    KSStack* s = getstack();
    if (!parent || running || deleting || !s || s->getcantmodify()) {
        KSeerror->addpos(EE_CANT_DELETE, 0, 0);
        return false;
    }
    // The handlers of the messages below may try to delete the control
    // again: that delete is refused, and this one finishes alone.
    deleting = true;
    bool done = detach(s);
    deleting = false;
    return done;
}

// The messages go out first, while the control is still in its place. Returns false when the
// control could not be taken out of its owner.
bool KSControl::detach(KSStack* s) {
    switch (gettype()) {
    case OT_GROUP:
        message("deleteGroup");
        message("deleteBackground");
        break;
    case OT_BUTTON:
        message("deleteButton");
        break;
    case OT_SCROLLBAR:
        message("deleteScrollbar");
        break;
    case OT_PLAYER:
        message("deletePlayer");
        break;
    case OT_IMAGE:
        message("deleteImage");
        break;
    case OT_GRAPHIC:
        message("deleteGraphic");
        break;
    case OT_EPS:
        message("deleteEPS");
        break;
    case OT_FIELD:
        // Done before "deleteField" is sent, so the handler already runs with the field out of the
        // clipboard and drag data.
        if (KScontrolhooks.dropfromtransfer) KScontrolhooks.dropfromtransfer(this);
        message("deleteField");
        break;
    default:
        break;
    }
    // Read only now, because the handlers may have changed the owner.
    KSObject* owner = parent;
    if (!owner) return false;  // a handler of the messages took it away
    switch (owner->gettype()) {
    case OT_CARD:
        // The card goes first: if it refuses, the stack's own list is still untouched.
        if (!static_cast<KSCard*>(owner)->removecontrol(this, false, true)) return false;
        s->removecontrol(this);
        break;
    case OT_STACK:
        s->removecontrol(this);
        break;
    case OT_GROUP: {
        auto* g = dynamic_cast<KSGroup*>(owner);
        if (!g) return false;
        g->removecontrol(this, true);
        g->redraw(rect);
        break;
    }
    default:
        return false;
    }
    if (KSCard* card = s->getcurcard()) card->redraw(rect);
    return true;
}

// Does nothing without a stack, so a caller sets the parent first. A parent that is a card is used
// as it is; otherwise the stack's current card serves. The rectangle and id are settled before the
// control joins any list, and the "new" message comes last, when handlers can find it in place.
void KSControl::attach(uint32_t how) {
    KSStack* s = getstack();
    if (!s) return;
    KSCard* card = parent && parent->gettype() == OT_CARD ? static_cast<KSCard*>(parent) : s->getcurcard();
    // Only a position still unset at -1,-1 is replaced; one chosen beforehand stays.
    if (how == ATTACH_NEW && rect.x == -1 && rect.y == -1 && card) positionrel(card->getrect(), 3, 8);
    if (how == ATTACH_CLONE) {
        KSRectangle r = rect;
        // A clone of a control at 10,10 lands at 42,42, so it does not hide its source.
        r.x = int16_t(r.x + KScloneoffset);
        r.y = int16_t(r.y + KScloneoffset);
        setrect(r);
    }
    // A control that already has an id keeps it.
    if (id == 0) id = s->newid();
    // A group keeps its own children, so the control joins neither the stack's list nor the card
    // here.
    if (auto* g = dynamic_cast<KSGroup*>(parent)) {
        g->appendcontrol(this);
        newmessage();
        return;
    }
    s->appendcontrol(this);
    if (card) {
        parent = card;
        // The owner has just changed, so this must follow the assignment of parent.
        kspathchanged();
        card->newcontrol(this, true);
    }
    newmessage();
}

void KSControl::newmessage() {
    // The string has to live until message returns, as only its characters are passed on.
    std::string m = std::string("new") + gettypestring();
    message(m.c_str());
    if (gettype() == OT_GROUP) message("newBackground");
}

// ---- the control operations' base behaviour ------------------------------------------

void KSControl::draw(KSContext*, const KSRectangle&, bool) {
    std::fprintf(stderr, "Control: ERROR tried to draw control id %u\n", id);
}

void KSControl::drawclipped(KSContext* dc, const KSRectangle& dirty) {
    if (!opened || (!KSshowinvisibles && !getinheritedvisible())) return;
    if (rect.isempty() || dirty.isempty()) return;
    // The clip is the overlap of the two rectangles, but draw is given the whole dirty rectangle.
    // Opacity and function are set afresh so that nothing left in the context by an earlier
    // drawing affects this one.
    KSRectangle clip = ksintersectrect(rect, dirty);
    if (clip.isempty()) return;
    dc->setopacity(255);
    dc->setfunction(3);
    dc->setclip(clip);
    draw(dc, dirty, false);
}

KSIOStatus KSControl::save(KSStream& stream) {
    // The focus border never reaches the file: the common part already writes
    // an open object's rectangle without its inset (a closed control has
    // none), so taking it off here as well would save the control too small.
    return KSObject::save(stream);
}

KSControl* KSControl::clone(KSObject*, uint32_t) {
    std::fprintf(stderr, "Control: ERROR tried to clone control id %u\n", id);
    return nullptr;
}

// The counter is zero-based and shared along the search. Starting at 2, two matching controls
// bring it to 0 and the third is returned. That hit also wraps the counter to 65535, so a search
// must stop there.
KSControl* KSControl::findnum(uint32_t type, uint16_t& counter) {
    if (type != gettype() && type != OT_CONTROL) return nullptr;
    return counter-- == 0 ? this : nullptr;
}

KSControl* KSControl::findname(uint32_t type, KSString n) {
    if (type != gettype() && type != OT_CONTROL) return nullptr;
    // A control without a name never matches, whatever name is asked for.
    return hasaname && ksmatchobjectname(n, gettype(), getname()) ? this : nullptr;
}

KSControl* KSControl::findid(uint32_t type, uint32_t i, bool alt) {
    if (type != gettype() && type != OT_CONTROL) return nullptr;
    return i == id || (alt && i == altid) ? this : nullptr;
}

bool KSControl::count(uint32_t type, KSObject* stop, uint32_t& n) {
    // Counted before the comparison with stop, so the total includes the stop control itself.
    if (type == gettype() || type == OT_CONTROL) n++;
    return stop == this;
}

bool KSControl::maskrect(const KSRectangle& r) {
    // Looks at the control's own visible flag only, where redraw and drawclipped ask for the
    // inherited one.
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    return kspointinrect(rect, r.x, r.y) || !ksintersectrect(rect, r).isempty();
}

uint32_t KSControl::placedcardid() {
    // Only groups are climbed through. Any other owner, such as the stack, ends the walk, and the
    // stack's current card is used. The result is 0 when there is no card either.
    for (KSObject* p = parent; p; p = p->getparent()) {
        if (p->gettype() == OT_CARD) return p->getid();
        if (p->gettype() != OT_GROUP) break;
    }
    KSCard* c = getcard(0);
    return c ? c->getid() : 0;
}

// A font index counts within one stack's font table, so the same number may mean another font
// elsewhere. Call this after the move, with the stack it came from: the font is looked up there
// and found again by name, size and style in the new one. An index beyond the old table is left
// alone.
void KSControl::newfontindex(KSStack* oldstack) {
    KSStack* s = getstack();
    if (!getflag(F_FONT) || !oldstack || s == oldstack || !s) return;
    if (fontindex >= oldstack->getfonts().size()) return;
    const KSStackFont& f = oldstack->getfonts()[fontindex];
    fontindex = s->getfontindex(f.name, f.size, f.style);
}

void KSControl::drawfocus(KSContext& dc, const KSRectangle& r, uint16_t width) {
    if (KSlookandfeel == LOOK_WINDOWS95 || !focusborder()) return;
    kssetforeground(*this, dc, CR_FOCUS, false, true);
    bool inside = (KSlookandfeel == LOOK_MACINTOSH && !KStheme) || (KStheme && KStheme->gettype() == THEME_NATIVE);
    KSRectangle ring = inside ? ksreducerect(r, 1) : r;
    // Each outline lies one pixel inside the last: width 2 on a 10 by 10 rectangle draws 10 by 10,
    // then 8 by 8. A small control runs out of room first and gets fewer outlines.
    for (uint16_t i = 0; i < width && ring.width > 0 && ring.height > 0; i++) {
        dc.drawrect(ring);
        ring = ksreducerect(ring, 1);
    }
}

uint32_t KSControl::getinfo(KSControl*& which) {
    which = this;
    // Tested first, so a disabled control reports 1 even while pressed.
    if (isdisabled()) return 1;
    if ((state & CS_MOUSE_DOWN) && !(state & CS_SELECTED) && kspointinrect(rect, mx, my)) return 2;
    return 0;
}

// ---- the plain control -------------------------------------------------------------

KSControl* KSPlainControl::clone(KSObject* owner, uint32_t attachhow) {
    auto* c = new KSPlainControl(*this);
    // The owner is set before attach, which finds the stack and card through it. With attachhow 0
    // the copy is returned unplaced and unannounced.
    if (owner) c->setparent(owner);
    if (attachhow) c->attach(attachhow);
    return c;
}

void ksdropscrollbar(KSControl* bar) {
    while (bar->getopened()) bar->close();
    bar->setparent(nullptr);
    ksholddeleted(bar);
}

