/*
 * Holds a ring of child controls and acts for them as one control: clicks, keys, searches, counts
 * and drawing arrive at the group and are passed down over a snapshot of the ring, so a handler
 * that changes the ring does not upset the walk. Scrolling moves the children themselves, and
 * minrect, the box around the content, moves with them, so minrect plus the scroll values gives
 * the unscrolled position. computeminrect() fits the group to its content, or keeps a locked
 * group's rectangle and adjusts the content. The focus pointers refer to children and have to be
 * cleared when a child leaves.
 */
#include "object/keysyms.h"
#include "group.h"

#include <algorithm>
#include <vector>

#include "card.h"
#include "cardlist.h"
#include "colors.h"
#include "context.h"
#include "enginestate.h"
#include "globalproperties.h"
#include "scrollbarservices.h"
#include "stack.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/numbers.h"

namespace {

// The common part of two rectangles; empty (width or height 0) when they
// do not meet.
KSRectangle overlap(const KSRectangle& a, const KSRectangle& b) {
    // The edges are compared in 32 bits, so the differences below cannot wrap before they are
    // narrowed to a 16-bit size.
    int32_t l = std::max<int32_t>(a.x, b.x);
    int32_t t = std::max<int32_t>(a.y, b.y);
    int32_t r = std::min(a.right(), b.right());
    int32_t bt = std::min(a.bottom(), b.bottom());
    // Rectangles that merely touch do not meet: spans 0 to 10 and 10 to 20 give l = r = 10, hence
    // width 0.
    if (r <= l || bt <= t) return KSRectangle{int16_t(l), int16_t(t), 0, 0};
    return KSRectangle{int16_t(l), int16_t(t), uint16_t(r - l), uint16_t(bt - t)};
}

bool meets(const KSRectangle& a, const KSRectangle& b) { return !overlap(a, b).isempty(); }

// Drawing and the pointer use this test, so showing invisibles makes hidden controls drawable and
// clickable. computeminrect() tests F_VISIBLE itself, so hidden children still do not widen the
// group.
bool shown(const KSObject* o) { return KSshowinvisibles || o->getflag(F_VISIBLE); }

KSRectangle moved(KSRectangle r, int32_t dx, int32_t dy) {
    r.x = int16_t(r.x + dx);
    r.y = int16_t(r.y + dy);
    return r;
}

// A rectangle from 32-bit edges, its size kept to what 16 bits hold.
KSRectangle fromedges(int32_t l, int32_t t, int32_t r, int32_t b) {
    // Crossed edges give size 0 instead of wrapping: l = 10 and r = 4 would otherwise become a
    // width of 65530.
    return KSRectangle{int16_t(l), int16_t(t), uint16_t(std::clamp(r - l, 0, 65535)),
                       uint16_t(std::clamp(b - t, 0, 65535))};
}

} // namespace

// Adjusts the flags the control constructor has set: a new group takes part in tabbing, has radio
// behaviour, and shows neither border nor background until those flags are turned on.
KSGroup::KSGroup() {
    flags |= uint32_t(F_TRAVERSAL_ON) | uint32_t(F_RADIO_BEHAVIOR) | F_GROUP_NOT_BACKGROUND;
    flags &= ~(F_SHOW_BORDER | F_OPAQUE);
}

KSGroup::KSGroup(const KSGroup& o)
    : KSControl(o), scrollx(o.scrollx), scrolly(o.scrolly), scrollbarwidth(o.scrollbarwidth), label(o.label),
      minrect(o.minrect) {
    // The children are cloned with attach mode 0, so nothing is attached while the copy is half
    // built. clone() attaches the finished group and then hands out ids through all its levels. A
    // child that gives no clone is left out.
    for (KSControl* c : ksringsnapshot(o.controls))
        if (KSControl* copy = c->clone(this, 0)) {
            copy->setparent(this);
            copy->appendto(controls);
        }
    // The scrollbars are not in the ring of children but held by their own pointers, so they are
    // copied here and, likewise, opened, drawn and deleted apart from the children.
    auto copybar = [this](KSControl* bar) -> KSControl* {
        KSControl* copy = bar ? bar->clone(this, 0) : nullptr;
        if (copy) {
            copy->setparent(this);
            copy->allowmessages(true);
        }
        return copy;
    };
    vscrollbar = copybar(o.vscrollbar);
    hscrollbar = copybar(o.hscrollbar);
    // The group shows no focus border of its own: the control copy took one
    // off that was never there.
    if ((o.state & CS_KFOCUSED) && KSlookandfeel == 2 && o.focusborder()) rect = ksreducerect(rect, -int32_t(KSfocuswidth));
    // The copy does not inherit the keyboard focus, which stays with the group it was made from.
    state &= ~uint32_t(CS_KFOCUSED);
}

// The focus pointers go first, so that none is left pointing at a child being deleted. Each child
// is unlinked before its deletion, which moves the ring head on and ends the loop when the ring is
// empty.
KSGroup::~KSGroup() {
    kfocused = oldkfocused = newkfocused = mfocused = nullptr;
    while (controls) {
        KSControl* c = controls;
        c->remove(controls);
        delete c;
    }
    delete vscrollbar;
    delete hscrollbar;
}

// The lowest made value among the group, its children and its scrollbars. The bars are asked
// separately because a walk of the ring does not meet them.
uint64_t KSGroup::oldestmade() const {
    uint64_t oldest = oldestinring(controls, made);
    if (vscrollbar) oldest = std::min(oldest, vscrollbar->oldestmade());
    if (hscrollbar) oldest = std::min(oldest, hscrollbar->oldestmade());
    return oldest;
}

// ---- the children ---------------------------------------------------------------------

bool KSGroup::hascontrol(const KSControl* c) const {
    for (KSControl* x : ksringsnapshot(controls))
        if (x == c) return true;
    return false;
}

KSControl* KSGroup::getcontrols() {
    // Reading the ring also refreshes layer: the card counts controls until it reaches this group,
    // and that count, capped at 65535, is what reparent() later passes to relayer(). If the group
    // is not reached, layer stays as it was.
    KSCard* card = parent && parent->gettype() == OT_CARD ? static_cast<KSCard*>(parent) : getcard();
    if (card) {
        uint32_t n = 0;
        if (card->count(OT_CONTROL, 0, this, n, false)) layer = uint16_t(std::min<uint32_t>(n, 65535));
    }
    return controls;
}

// Takes the ring over as it is and makes the group the parent of each control in it. The ring held
// before is neither unlinked nor deleted here.
void KSGroup::setcontrols(KSControl* ring) {
    controls = ring;
    for (KSControl* c : ksringsnapshot(controls))
        c->setparent(this);
}

void KSGroup::appendcontrol(KSControl* child) {
    child->setparent(this);
    child->appendto(controls);
    // The group is fitted around the new child before the child opens. The child opens only if the
    // group is open, and removecontrol() closes it on the same condition.
    computeminrect(false);
    if (opened) child->open();
    redraw(rect);
}

// Forgets a child wherever the group points at it. The grab is dropped together with mfocused,
// since it stands for a button held down on that child.
void KSGroup::clearchild(KSControl* child) {
    if (mfocused == child) {
        mfocused = nullptr;
        mgrab = false;
    }
    if (kfocused == child) kfocused = nullptr;
    if (oldkfocused == child) oldkfocused = nullptr;
    if (newkfocused == child) newkfocused = nullptr;
}

void KSGroup::removecontrol(KSControl* child, bool) {
    // A control that is not a direct child is ignored. A removed child is unlinked and closed but
    // not deleted, so it passes to the caller.
    if (!hascontrol(child)) return;
    child->remove(controls);
    if (opened) child->close();
    // Whatever becomes of the child, the group must not keep pointing at a
    // control that is no longer one of its children.
    clearchild(child);
    // The child still needs a parent through which it can reach its stack, so it gets the stack
    // itself.
    child->setparent(getstack());
    computeminrect(false);
}

void KSGroup::reparent(KSControl* ring, KSObject* newparent) {
    // The old stack has to be read before the parent changes, because getstack() goes by the
    // present parent. The group keeps its id within one stack and takes a new one when it moves to
    // another.
    KSStack* from = getstack();
    KSStack* to = newparent ? newparent->getstack() : nullptr;
    if (to && to != from) id = to->newid();
    parent = newparent;
    kspathchanged();
    setcontrols(ring);
    computeminrect(false);
    attach(ATTACH_NEW);
    // Goes back to the layer getcontrols() recorded. 65535 is also the cap of that count and so no
    // exact place, and the group then stays where attach() put it.
    if (parent && parent->gettype() == OT_CARD && layer != 65535)
        static_cast<KSCard*>(parent)->relayer(this, layer);
}

void KSGroup::assignids(KSStack* s) {
    // Id 0 means none given yet, so children that have an id keep it. Nested groups are entered
    // either way, since a group with an id may hold children without one. This group's own id is
    // not touched.
    if (!s) return;
    for (KSControl* c : ksringsnapshot(controls)) {
        if (c->getid() == 0) c->setid(s->newid());
        if (auto* g = dynamic_cast<KSGroup*>(c)) g->assignids(s);
    }
}

KSControl* KSGroup::getchildof(uint32_t kind, KSString cname, uint32_t type) {
    // Ordinals and numbers are turned into a zero-based index that findnum() counts down at the
    // end, while ids and names are looked up directly. Null means no such child, or a kind not
    // handled here.
    if (type < OT_GROUP || !controls) return nullptr;
    bool byindex = false;
    uint16_t index = 0;
    if (kind >= CT_FIRST && kind <= CT_TENTH) {
        byindex = true;
        index = uint16_t(kind - CT_FIRST);
    } else if (kind == CT_LAST || kind == CT_MIDDLE || kind == CT_ANY) {
        uint32_t n = 0;
        // This form of count() leaves the group itself out, so n is the number of matching
        // controls inside it.
        count(type, 0, nullptr, n);
        if (n == 0) return nullptr;
        byindex = true;
        // The middle is n / 2 counted from zero: the third of five, and also the third of four.
        index = uint16_t(kind == CT_LAST ? n - 1 : kind == CT_MIDDLE ? n / 2 : uint32_t(ksrandom(double(n))));
    } else if (kind == CT_ID) {
        double d;
        // The range is tested before the cast, because converting a double that does not fit in 32
        // bits is undefined.
        if (!ksstringtonumber(cname, d) || d < 0 || d > 4294967295.0) return nullptr;
        for (KSControl* c : ksringsnapshot(controls))
            if (KSControl* found = c->findid(type, uint32_t(d), true)) return found;
        return nullptr;
    } else if (kind == CT_EXPRESSION) {
        double d;
        // Text that reads as a number is taken as a position, not as a name: "3" means the third
        // child even if another child is named 3.
        if (ksstringtonumber(cname, d)) {
            // Only whole numbers from 1 to 65536 pass, so that the index, one less, fits in 16
            // bits.
            if (d < 1 || d > 65536 || d != double(int32_t(d))) return nullptr;
            byindex = true;
            index = uint16_t(int32_t(d) - 1);
        } else {
            for (KSControl* c : ksringsnapshot(controls))
                if (KSControl* found = c->findname(type, cname)) return found;
            return nullptr;
        }
    }
    if (!byindex) return nullptr;
    // The index is passed by reference, so what one child and its descendants count off is already
    // gone when the next sibling is asked.
    for (KSControl* c : ksringsnapshot(controls))
        if (KSControl* found = c->findnum(type, index)) return found;
    return nullptr;
}

KSObject* KSGroup::getchild(uint32_t kind, KSString cname, uint32_t type, uint32_t) {
    return getchildof(kind, cname, type);
}

// ---- content rectangle -----------------------------------------------------------------

void KSGroup::labelmetrics(int32_t& ascent, int32_t& descent) {
    const char* fname;
    uint16_t height, size, style;
    KSFont* font;
    getfontattrs(fname, height, size, style, font);
    // The font size serves as the ascent and the rest of the line height as the descent: size 12
    // and height 16 give 12 and 4. A height below the size gives descent 0.
    ascent = size;
    descent = std::max<int32_t>(int32_t(height) - size, 0);
}

KSRectangle KSGroup::getinnerrect() {
    // The area through which the children are seen. With a rectangle of 100 by 80 at 0,0, a border
    // of 2 and a vertical bar 16 wide, it runs from 2 to 82 across and 2 to 78 down. A group too
    // small for its trimmings gets size 0.
    int32_t l = rect.x, t = rect.y, r = rect.right(), b = rect.bottom();
    if (getflag(F_GROUP_SHOW_NAME)) {
        int32_t ascent, descent;
        labelmetrics(ascent, descent);
        t += ascent;
    }
    if (getflag(F_HSCROLLBAR)) b -= scrollbarwidth;
    if (getflag(F_VSCROLLBAR)) r -= scrollbarwidth;
    if (getflag(F_SHOW_BORDER)) {
        l += borderwidth;
        t += borderwidth;
        r -= borderwidth;
        b -= borderwidth;
    }
    return fromedges(l, t, r, b);
}

void KSGroup::shiftchildren(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return;
    // Children and minrect move by the same amount, so minrect stays right without being computed
    // again. The scroll values are left to the caller, who has to keep them in step.
    for (KSControl* c : ksringsnapshot(controls))
        c->setrect(moved(c->getrect(), dx, dy));
    minrect = moved(minrect, dx, dy);
}

void KSGroup::scrollto(int32_t x, int32_t y) {
    KSRectangle inner = getinnerrect();
    // The furthest scroll is the part of the content that does not fit: content 300 wide in an
    // inner width of 100 scrolls from 0 to 200. Content that fits allows only 0.
    int32_t maxx = std::max<int32_t>(int32_t(minrect.width) - inner.width, 0);
    int32_t maxy = std::max<int32_t>(int32_t(minrect.height) - inner.height, 0);
    x = std::clamp(x, 0, maxx);
    y = std::clamp(y, 0, maxy);
    // Content moves against the scroll: going from 30 to 50 shifts the children by -20. The old
    // scroll values are needed here, so they are replaced only afterwards. Redrawing and messages
    // are left to hscroll() and vscroll().
    shiftchildren(int32_t(scrollx) - x, int32_t(scrolly) - y);
    scrollx = uint32_t(x);
    scrolly = uint32_t(y);
}

void KSGroup::boundcontrols() {
    // Applies to scrolling groups whose content box is computed from the children; a box set
    // explicitly (F_BOUNDING_RECT) is left alone.
    if (!controls || getflag(F_BOUNDING_RECT) || !getflag(F_HSCROLLBAR | F_VSCROLLBAR)) return;
    // Where the content starts with the scroll undone.
    int32_t x = minrect.x + int32_t(scrollx);
    int32_t y = minrect.y + int32_t(scrolly);
    // Closes a gap left of or above the content. With rect.x 10, minrect.x 5 and scrollx 20 the
    // unscrolled start is 25, so the content moves by -15 and starts at 10 again.
    int32_t dx = x > rect.x ? rect.x - x : 0;
    int32_t dy = y > rect.y ? rect.y - y : 0;
    shiftchildren(dx, dy);
}

bool KSGroup::computeminrect(bool keepmouse) {
    // Works out the content box, then either fits the group to it or, with the location locked,
    // fits the content to the group. Returns true when the group's own rectangle changed. With
    // keepmouse a locked group with its own bounding rectangle also scrolls towards a pointer
    // outside it.
    KSRectangle oldrect = rect;
    KSRectangle oldminrect = minrect;
    if (!getflag(F_BOUNDING_RECT) && controls) {
        // This starting box counts only when no child is visible. The margins taken off below
        // cancel its offset, so such a group closes up at its own top left corner. The first
        // visible child replaces it instead of being joined to it.
        KSRectangle r{int16_t(rect.x + leftmargin), int16_t(rect.y + topmargin), 0, 0};
        bool first = true;
        for (KSControl* c : ksringsnapshot(controls)) {
            if (!c->getflag(F_VISIBLE)) continue;
            r = first ? c->getrect() : ksunionrect(r, c->getrect());
            first = false;
        }
        // The margins are read as signed 16-bit values, so a negative one draws the edge in over
        // the content.
        int32_t l = r.x - int16_t(leftmargin), t = r.y - int16_t(topmargin);
        int32_t rr = r.right() + int16_t(rightmargin), b = r.bottom() + int16_t(bottommargin);
        if (getflag(F_SHOW_BORDER)) {
            l -= borderwidth;
            t -= borderwidth;
            rr += borderwidth;
            b += borderwidth;
        }
        minrect = fromedges(l, t, rr, b);
    } else if (!getflag(F_BOUNDING_RECT)) {
        // Nothing to compute from: an empty group keeps its rectangle.
        minrect = rect;
    }
    bool scrollbars = getflag(F_HSCROLLBAR | F_VSCROLLBAR);
    if (getflag(F_LOCK_LOCATION)) {
        if (scrollbars && controls) {
            // The content never starts above or left of the group.
            int32_t x = minrect.x + int32_t(scrollx);
            int32_t y = minrect.y + int32_t(scrolly);
            // The opposite case to boundcontrols(): content whose unscrolled start lies above or
            // left of the group is moved down or right, while a gap on that side is left.
            shiftchildren(x < rect.x ? rect.x - x : 0, y < rect.y ? rect.y - y : 0);
        }
        if (keepmouse && getflag(F_BOUNDING_RECT)) {
            KSRectangle inner = getinnerrect();
            int32_t dx = 0, dy = 0;
            // Each call scrolls half the distance from the pointer to the edge, so the content
            // goes faster the further out the pointer is: 30 pixels out scrolls 15, and 1 pixel
            // out scrolls nothing.
            if (mx < inner.x) dx = (mx - inner.x) / 2;
            else if (mx > inner.right()) dx = (mx - inner.right()) / 2;
            if (my < inner.y) dy = (my - inner.y) / 2;
            else if (my > inner.bottom()) dy = (my - inner.bottom()) / 2;
            if (dx) hscroll(dx, true);
            if (dy) vscroll(dy, true);
        }
        resetscrollbars();
    } else {
        int32_t l = minrect.x, t = minrect.y, r = minrect.right(), b = minrect.bottom();
        if (getflag(F_GROUP_SHOW_NAME)) {
            int32_t ascent, descent;
            labelmetrics(ascent, descent);
            // The label needs its full height above the content less what the border already
            // takes: ascent 12, descent 4 and border 2 raise the top by 14.
            t -= std::max<int32_t>(ascent + descent - borderwidth, 0);
        }
        if (getflag(F_HSCROLLBAR)) b += scrollbarwidth;
        if (getflag(F_VSCROLLBAR)) r += scrollbarwidth;
        rect = fromedges(l, t, r, b);
        // The group has just been made large enough for all of its content, so nothing is left to
        // scroll.
        scrollx = scrolly = 0;
        setsbrects();
    }
    if (rect == oldrect) {
        // The group has not changed size, but in a scrolling group the content has, and with it
        // what shows inside.
        if (scrollbars && !(minrect == oldminrect)) redraw(rect);
        return false;
    }
    // CS_MOVE is set while the parent adjusts, and afterwards that one bit returns to its former
    // value. Changes made to other state bits in the meantime are kept.
    uint32_t kept = state;
    if (keepmouse) state |= CS_MOVE;
    // The old rectangle is part of the redraw so that the area the group has left is painted over.
    if (!resizeparent()) redraw(ksunionrect(oldrect, rect));
    if (keepmouse) state = (state & ~uint32_t(CS_MOVE)) | (kept & CS_MOVE);
    return true;
}

void KSGroup::setrect(const KSRectangle& r) {
    if (!controls) {
        rect = r;
        setsbrects();
        return;
    }
    // Outside a resize, a change of the right or bottom edge counts as a move. During a resize, or
    // with both those edges unchanged, the children keep their places and the scroll values take
    // up the difference.
    if (!(state & CS_SIZE) && (r.right() != rect.right() || r.bottom() != rect.bottom())) {
        // Moved as a whole: the content goes along.
        KSlockscreen++;
        // The scroll is undone first, so that children and group move from an unscrolled state,
        // and is put back by scrollto(), which limits it to the new inner size. KSlockscreen is a
        // counter because nested groups come through here again from shiftchildren().
        int32_t sx = int32_t(scrollx), sy = int32_t(scrolly);
        shiftchildren(sx, sy);
        scrollx = scrolly = 0;
        shiftchildren(r.x - rect.x, r.y - rect.y);
        rect = r;
        setsbrects();
        scrollto(sx, sy);
        resetscrollbars();
        KSlockscreen--;
        return;
    }
    if (getflag(F_HSCROLLBAR | F_VSCROLLBAR)) {
        // The children stay put while the left or top edge moves, so the scroll follows the edge:
        // with the left edge going from 10 to 25, scrollx 5 becomes 20. Where this would fall
        // below 0 the scroll stops at 0 and boundcontrols() closes the gap.
        scrollx = uint32_t(std::max<int32_t>(int32_t(scrollx) + (r.x - rect.x), 0));
        scrolly = uint32_t(std::max<int32_t>(int32_t(scrolly) + (r.y - rect.y), 0));
    }
    rect = r;
    setsbrects();
    boundcontrols();
}

// ---- scrolling -----------------------------------------------------------------------

bool KSGroup::hscroll(int32_t delta, bool doredraw) {
    // scrollto() may cut the delta short, so the values are compared afterwards: at the end of the
    // range there is neither a redraw nor a message. The message goes out last, when a handler can
    // already read the new scroll value.
    uint32_t old = scrollx;
    scrollto(int32_t(scrollx) + delta, int32_t(scrolly));
    if (scrollx != old && opened) {
        if (doredraw) redraw(rect);
        message_with("scrollbarDrag", int32_t(scrollx));
    }
    return true;
}

bool KSGroup::vscroll(int32_t delta, bool doredraw) {
    uint32_t old = scrolly;
    scrollto(int32_t(scrollx), int32_t(scrolly) + delta);
    if (scrolly != old && opened) {
        if (doredraw) redraw(rect);
        message_with("scrollbarDrag", int32_t(scrolly));
    }
    return true;
}

// The embedded scrollbars are controls of a class of their own, which
// reads and sets their thumbs; the group keeps its flags, scroll values and
// width, and lays out the scrollbars it holds.
void KSGroup::readscrollbars() {
    if (!KSscrollbarservices.getthumb) return;
    auto thumb = [](KSControl* bar) {
        // The thumb position is brought into the range of a non-negative 32-bit number before the
        // cast. The callers then pass the difference from the present scroll, so that the scroll
        // ends at the thumb's position.
        return int32_t(std::clamp(KSscrollbarservices.getthumb(bar), 0.0, double(INT32_MAX)));
    };
    // A handler of the first scroll may turn the other bar off.
    if (hscrollbar && getflag(F_HSCROLLBAR)) hscroll(thumb(hscrollbar) - int32_t(scrollx), true);
    if (vscrollbar && getflag(F_VSCROLLBAR)) vscroll(thumb(vscrollbar) - int32_t(scrolly), true);
}

void KSGroup::setsbrects() {
    if (!hscrollbar && !vscrollbar) return;
    int32_t l = rect.x, t = rect.y, r = rect.right(), b = rect.bottom();
    if (getflag(F_SHOW_BORDER)) {
        l += borderwidth;
        t += borderwidth;
        r -= borderwidth;
        b -= borderwidth;
    }
    if (getflag(F_GROUP_SHOW_NAME)) {
        int32_t ascent, descent;
        labelmetrics(ascent, descent);
        // The vertical bar starts half the label's height down.
        t += (ascent + descent) / 2;
    }
    bool both = getflag(F_HSCROLLBAR) && getflag(F_VSCROLLBAR);
    // With both bars showing, each stops short of the corner by a bar's width less one, so that
    // their edges share a pixel: for width 16 the horizontal bar ends at r - 15 and the vertical
    // one starts at r - 16.
    int32_t shorten = both ? scrollbarwidth - 1 : 0;
    if (hscrollbar && getflag(F_HSCROLLBAR))
        hscrollbar->setrect(fromedges(l, b - scrollbarwidth, r - shorten, b));
    if (vscrollbar && getflag(F_VSCROLLBAR))
        vscrollbar->setrect(fromedges(r - scrollbarwidth, t, r, b - shorten));
    // The bars now have new sizes, so their values are set again.
    resetscrollbars();
}

void KSGroup::resetscrollbars() {
    if (!hscrollbar && !vscrollbar) return;
    KSRectangle inner = getinnerrect();
    // While a bar is being worked only the thumbs follow.
    bool moveonly = state & (CS_HSCROLL_PRESS | CS_VSCROLL_PRESS);
    // The line step is the group's text height, or 8 pixels when none is set.
    double lineinc = textheight ? textheight : 8;
    auto set = [&](KSControl* bar, uint32_t flag, double position, double visible, double end) {
        if (!bar || !getflag(flag)) return;
        // When everything fits, the thumb sits at 0, fills the bar and has no line step: content
        // 150 in a view of 200 gives a thumb of 150 out of 150. Content 500 gives a thumb of 200
        // out of 500 at the scroll position.
        bool fits = visible >= end;
        if (moveonly) {
            if (KSscrollbarservices.movethumb) KSscrollbarservices.movethumb(bar, fits ? 0 : position);
            return;
        }
        if (KSscrollbarservices.setvalues)
            KSscrollbarservices.setvalues(bar, fits ? 0 : position, fits ? end : visible, fits ? 0 : lineinc, end);
        if (opened) bar->redraw(bar->getrect());
    };
    set(hscrollbar, F_HSCROLLBAR, scrollx, inner.width, minrect.width);
    set(vscrollbar, F_VSCROLLBAR, scrolly, inner.height, minrect.height);
}

// ---- open and close ------------------------------------------------------------------

uint32_t KSGroup::open() {
    // Has to be read before KSControl::open(), which changes opened.
    uint32_t first = opened == 0;
    uint32_t old = KSControl::open();
    for (KSControl* c : ksringsnapshot(controls))
        c->open();
    if (vscrollbar) vscrollbar->open();
    if (hscrollbar) hscrollbar->open();
    // The bars themselves decide the width kept for them, the vertical one first. It has to be
    // known before the layout below, which sets the room for the bars aside with it.
    if (vscrollbar) scrollbarwidth = vscrollbar->getrect().width;
    else if (hscrollbar) scrollbarwidth = hscrollbar->getrect().height;
    if (first) {
        // Done on the first opening only, so that opening a group already in use does not take the
        // focus from its children.
        kfocused = oldkfocused = newkfocused = mfocused = nullptr;
        mgrab = false;
        computeminrect(false);
        setsbrects();
    }
    return old;
}

void KSGroup::close() {
    if (!opened) return;
    for (KSControl* c : ksringsnapshot(controls))
        c->close();
    if (vscrollbar) vscrollbar->close();
    if (hscrollbar) hscrollbar->close();
    KSControl::close();
}

// ---- keyboard focus ------------------------------------------------------------------

void KSGroup::focusin() {
    // Gives the focus to the child that last had it. Without one, kfocusnext() looks for the first
    // child that takes it and notes it in oldkfocused; if none does, the card is asked to move on.
    if (kfocused) return;
    if (!oldkfocused && !kfocusnext(true)) {
        if (KSCard* card = getcard()) card->kfocusnext(false);
        return;
    }
    // kfocusnext() can also answer true by adopting newkfocused, which leaves oldkfocused empty.
    if (!oldkfocused) return;
    kfocused = oldkfocused;
    state |= CS_KFOCUSED;
    kfocused->focusin();
}

// Moves the focus to the next or previous child that takes it. With top the search starts from the
// first child in that direction, otherwise from the one now focused. False means the group has no
// further stop and the caller should go on past it.
bool KSGroup::focusnext(bool forward, bool top) {
    // Tab passes over a tab group as one stop.
    if ((state & CS_KFOCUSED) && getflag(F_TAB_GROUP_BEHAVIOR)) return false;
    if (!shown(this) || !getflag(F_TRAVERSAL_ON)) return false;
    // kdown() names the child that is handling a key here, and that child gets the focus without a
    // search.
    if (newkfocused) {
        if (kfocused && kfocused != newkfocused) kfocused->focusout();
        kfocused = newkfocused;
        newkfocused = nullptr;
        return true;
    }
    std::vector<KSControl*> kids = ksringsnapshot(controls);
    if (!forward) std::reverse(kids.begin(), kids.end());
    size_t start = 0;
    if (!top && kfocused) {
        auto at = std::find(kids.begin(), kids.end(), kfocused);
        if (at != kids.end()) start = size_t(at - kids.begin());
        else top = true;
    }
    for (size_t i = start; i < kids.size(); i++) {
        KSControl* c = kids[i];
        // The focused child is asked with false, so that a nested group can first move on among
        // its own children; those after it are asked with true and start afresh.
        bool takes = forward ? c->kfocusnext(top || i != start) : c->kfocusprev(top || i != start);
        if (!takes) continue;
        // With no focused child yet, the find is just noted in oldkfocused; focusin() then gives
        // it the focus.
        if (!kfocused) {
            oldkfocused = c;
            return true;
        }
        if (kfocused != c) {
            KSControl* old = kfocused;
            // kfocused is changed before the old child hears of it, so that a focus change made by
            // its handler can be told apart by the test below.
            kfocused = c;
            old->focusout();
            // A handler of the old child may have moved the focus elsewhere.
            if (kfocused != c) return true;
            c->focusin();
        }
        return true;
    }
    // No child is left in this direction: the focus leaves the group, which remembers the child
    // for its return.
    if (state & CS_KFOCUSED) {
        if (kfocused) kfocused->focusout();
        oldkfocused = kfocused;
        kfocused = nullptr;
    }
    return false;
}

bool KSGroup::kfocusnext(bool top) { return focusnext(true, top); }

bool KSGroup::kfocusprev(bool bottom) { return focusnext(false, bottom); }

void KSGroup::focusout() {
    if (kfocused) {
        KSControl* c = kfocused;
        oldkfocused = c;
        // Cleared before the child is told, so that its handlers already find the group without a
        // focused child, and a focus they set is not wiped out afterwards.
        kfocused = nullptr;
        c->focusout();
    }
    state &= ~uint32_t(CS_KFOCUSED);
}

bool KSGroup::focusstep(bool forward) {
    std::vector<KSControl*> kids = ksringsnapshot(controls);
    if (kids.empty()) return false;
    auto at = std::find(kids.begin(), kids.end(), kfocused);
    // Without a focused child the count starts from the last one, so that the first step forward
    // lands on the first.
    size_t from = at == kids.end() ? kids.size() - 1 : size_t(at - kids.begin());
    size_t n = kids.size();
    for (size_t step = 1; step <= n; step++) {
        // Wraps round at both ends: among four children, one step back from index 0 is (0 + 4 - 1)
        // % 4 = 3. Adding n keeps the unsigned difference from going below zero.
        size_t i = forward ? (from + step) % n : (from + n - step % n) % n;
        KSControl* c = kids[i];
        // Back at the focused child after a full round: no other child takes the focus, and it
        // stays where it is.
        if (c == kfocused) break;
        if (!(forward ? c->kfocusnext(true) : c->kfocusprev(true))) continue;
        KSControl* old = kfocused;
        kfocused = c;
        if (old) old->focusout();
        if (kfocused == c) c->focusin();
        return true;
    }
    return false;
}

bool KSGroup::kdown(KSString key, uint32_t keycode) {
    // A key that arrives while no child is focused first gives the focus back to the child that
    // last had it.
    if (!kfocused && oldkfocused) {
        kfocused = oldkfocused;
        state |= CS_KFOCUSED;
        kfocused->focusin();
    }
    KSControl* target = kfocused;
    if (!target) return false;
    if (!getflag(F_TAB_GROUP_BEHAVIOR)) return target->kdown(key, keycode);
    // In a tab group the arrow keys step among the children and Tab leaves through the card. Both
    // count as handled even if the focus found nowhere to go.
    switch (keycode) {
    case XK_LEFT:
    case XK_UP:
        focusstep(false);
        return true;
    case XK_RIGHT:
    case XK_DOWN:
        focusstep(true);
        return true;
    case XK_TAB:
        if (KSCard* card = getcard()) {
            if (KSmodifierstate & MS_SHIFT) card->kfocusprev(false);
            else card->kfocusnext(false);
        }
        return true;
    default:
        break;
    }
    // While the child handles the key, newkfocused makes any focus search through this group
    // settle on that child.
    newkfocused = target;
    bool handled = target->kdown(key, keycode);
    newkfocused = nullptr;
    // The key handler may have taken the child out of the group, so it is looked up again before
    // radio() uses it.
    if (handled && hascontrol(target)) radio(currentcardid(), target);
    return handled;
}

bool KSGroup::kup(KSString key, uint32_t keycode) { return kfocused ? kfocused->kup(key, keycode) : false; }

// Looks for the child that matches the object and remembers it, so that a later focusin() goes to
// it. With no match the group gives up its focus.
bool KSGroup::compare(KSObject* o) {
    for (KSControl* c : ksringsnapshot(controls))
        if (c->compare(o)) {
            oldkfocused = c;
            return true;
        }
    focusout();
    return false;
}

// ---- the pointer ---------------------------------------------------------------------

bool KSGroup::mfocus(int16_t x, int16_t y) {
    // A disabled group is closed to the pointer only under the browse tool; the other tools can
    // still reach it.
    if (!shown(this) || (isdisabled() && KScurtool == TOOL_BROWSE)) return false;
    // Selected, moved or grabbed, or empty: the group acts as one control.
    if ((state & (uint32_t(CS_SELECTED) | CS_MOVE | uint32_t(CS_GRABBED))) || !controls) return KSControl::mfocus(x, y);
    if (KScurtool != TOOL_BROWSE && KScurtool != TOOL_POINTER && KScurtool != TOOL_HELP)
        return KSControl::mfocus(x, y);
    // Kept for computeminrect(), which scrolls towards this point during a drag.
    mx = x;
    my = y;
    // While a button is held the child it went down on gets the moves, even outside its rectangle,
    // and no other child is tried.
    if (mgrab && mfocused) {
        KSControl* held = mfocused;
        if (!held->mfocus(x, y)) return false;
        // A drag that duplicated the selection goes on with the clone,
        // which takes the rest of the drag and its release.
        if (KSmfocused && KSmfocused != held && KSmfocused->getparent() == this && (KSmfocused->getstate() & CS_MOVE))
            mfocused = KSmfocused;
        return true;
    }
    if (sbfocus(x, y, hscrollbar, vscrollbar)) return true;
    if (kspointinrect(getinnerrect(), x, y)) {
        std::vector<KSControl*> kids = ksringsnapshot(controls);
        // Tried from the end of the ring, because draw() goes from its start and the last child
        // lies on top.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            KSControl* c = *it;
            if (!c->mfocus(x, y)) continue;
            if (c != mfocused) {
                KSControl* old = mfocused;
                // Set before the old child is told to let go, since its handler may move the
                // pointer focus again; that is why mfocused is tested once more below.
                mfocused = c;
                if (old) old->munfocus();
                // A group child enters its own children as it routes.
                if (c->gettype() != OT_GROUP && mfocused == c) c->setdragtarget();
            }
            return true;
        }
    }
    if (mfocused) {
        KSControl* old = mfocused;
        mfocused = nullptr;
        old->munfocus();
    }
    // A point that meets no child is not claimed, so what lies behind the group can have it,
    // unless the group is selected.
    return (state & CS_SELECTED) != 0;
}

void KSGroup::munfocus() {
    mgrab = false;
    if (mfocused) {
        KSControl* c = mfocused;
        // Cleared before the call, as in focusout(). The group sends its own mouseLeave only when
        // no child had the pointer.
        mfocused = nullptr;
        c->munfocus();
    } else {
        message("mouseLeave");
    }
    state &= ~(uint32_t(CS_MOUSE_DOWN) | CS_HSCROLL_PRESS | CS_VSCROLL_PRESS);
}

bool KSGroup::mdown(uint16_t which) {
    if (KScurtool == TOOL_BROWSE && sbdown(which, hscrollbar, vscrollbar)) return true;
    // Under the pointer tool a child can be worked on only when selectGrouped is on and the
    // pointer is over one; otherwise the click is for the whole group.
    if (KScurtool == TOOL_POINTER && (!mfocused || !KSselectgrouped)) {
        // The group acts as one control: it is selected or moved.
        if (which == 1) {
            state |= CS_MOUSE_DOWN;
            pointerdown(true);
        } else {
            message_with("mouseDown", which);
        }
        return true;
    }
    if (!mfocused) return KSControl::mdown(which);
    // Set before the child gets the click, so that pointer moves during its handlers already go to
    // it.
    mgrab = true;
    return mfocused->mdown(which);
}

bool KSGroup::mup(uint16_t which) {
    if (sbup(which, hscrollbar, vscrollbar)) return true;
    if (KScurtool == TOOL_POINTER && (!mfocused || !KSselectgrouped)) {
        if (which == 1) {
            state &= ~uint32_t(CS_MOUSE_DOWN);
            endmove();
        } else {
            message_with("mouseUp", which);
        }
        return true;
    }
    if (!mfocused) return KSControl::mup(which);
    KSControl* c = mfocused;
    // The child and the card id are taken before any handler runs, because a handler may move the
    // pointer focus or go to another card. Both radio() calls then concern the same child and
    // card.
    uint32_t cardid = currentcardid();
    mgrab = false;
    radio(cardid, c);
    bool done = c->mup(which);
    // The second call is skipped when the handler has removed or deleted the child.
    if (hascontrol(c)) radio(cardid, c);
    return done;
}

bool KSGroup::doubledown(uint16_t which) {
    if (KScurtool == TOOL_BROWSE && sbdoubledown(which, hscrollbar, vscrollbar)) return true;
    if (KScurtool == TOOL_POINTER && (!mfocused || !KSselectgrouped)) return KSControl::doubledown(which);
    // Unlike mdown(), a double click that meets no child is refused here instead of being passed
    // to KSControl.
    if (!mfocused) return false;
    mgrab = true;
    return mfocused->doubledown(which);
}

bool KSGroup::doubleup(uint16_t which) {
    if (sbdoubleup(which, hscrollbar, vscrollbar)) return true;
    if (KScurtool == TOOL_POINTER && (!mfocused || !KSselectgrouped)) return KSControl::doubleup(which);
    if (!mfocused) return false;
    KSControl* c = mfocused;
    uint32_t cardid = currentcardid();
    mgrab = false;
    radio(cardid, c);
    bool done = c->doubleup(which);
    if (hascontrol(c)) radio(cardid, c);
    return done;
}

// ---- hit tests -----------------------------------------------------------------------

bool KSGroup::isunobscured(KSControl* child, const KSRectangle& r) {
    // True when nothing covers r: it has to lie wholly inside the inner area, no visible sibling
    // later in the ring, and so above the child, may touch it, and then the parent is asked the
    // same about the group itself.
    if (!shown(this) || !ksrectinrect(r, getinnerrect())) return false;
    std::vector<KSControl*> kids = ksringsnapshot(controls);
    auto at = std::find(kids.begin(), kids.end(), child);
    if (at != kids.end())
        for (++at; at != kids.end(); ++at)
            if ((*at)->getflag(F_VISIBLE) && meets((*at)->getrect(), r)) return false;
    return parent ? parent->isunobscured(this, r) : true;
}

bool KSGroup::within(const KSRectangle& r) {
    if (!shown(this)) return false;
    // Only the part inside the inner area counts, so children scrolled out of view are not found.
    // An opaque group is met anywhere in that area, a transparent one only through a child.
    KSRectangle i = overlap(getinnerrect(), r);
    if (i.isempty()) return false;
    if (getflag(F_OPAQUE)) return true;
    for (KSControl* c : ksringsnapshot(controls))
        if (c->within(i)) return true;
    return false;
}

bool KSGroup::maskrect(const KSRectangle& r) {
    if (!shown(this) || !KSControl::maskrect(r)) return false;
    if (vscrollbar && getflag(F_VSCROLLBAR) && meets(vscrollbar->getrect(), r)) return true;
    if (hscrollbar && getflag(F_HSCROLLBAR) && meets(hscrollbar->getrect(), r)) return true;
    // An empty group is met on its own rectangle, while a group with children is not met in the
    // gaps between them.
    if (!controls) return true;
    for (KSControl* c : ksringsnapshot(controls))
        if (c->maskrect(r)) return true;
    return false;
}

// ---- find and count ------------------------------------------------------------------

KSControl* KSGroup::findnum(uint32_t type, uint16_t& counter) {
    // The counter falls only for controls of the wanted type, and whoever finds it at 0 is the
    // match. Looking for group index 1, the outer group takes it from 1 to 0 and the first group
    // inside it is returned.
    if ((type == OT_GROUP || type == OT_CONTROL) && counter-- == 0) return this;
    for (KSControl* c : ksringsnapshot(controls))
        if (KSControl* found = c->findnum(type, counter)) return found;
    return nullptr;
}

KSControl* KSGroup::findname(uint32_t type, KSString n) {
    // The group is tested before its children, so the outer one wins when both have the same name.
    // A group without a name of its own does not match.
    if ((type == OT_GROUP || type == OT_CONTROL) && hasaname && ksmatchobjectname(n, OT_GROUP, getname()))
        return this;
    for (KSControl* c : ksringsnapshot(controls))
        if (KSControl* found = c->findname(type, n)) return found;
    return nullptr;
}

KSControl* KSGroup::findid(uint32_t type, uint32_t i, bool alt) {
    if ((type == OT_GROUP || type == OT_CONTROL) && (i == id || (alt && i == altid))) return this;
    // Without alt the search goes on into the children for images only.
    if (!alt && type != OT_IMAGE) return nullptr;
    for (KSControl* c : ksringsnapshot(controls))
        if (KSControl* found = c->findid(type, i, alt)) return found;
    return nullptr;
}

bool KSGroup::count(uint32_t type, KSObject* stop, uint32_t& n) {
    if (type == OT_CARD) {
        // Counted into a variable of its own because the other count() starts by setting its total
        // to 0, which would lose what n already holds.
        uint32_t cards = 0;
        count(OT_CARD, 0, nullptr, cards);
        n += cards;
        return false;
    }
    if (type == OT_GROUP || type == OT_CONTROL) {
        // Counted before the test, so that n includes the object at which the count stops.
        n++;
        if (stop == this) return true;
    }
    for (KSControl* c : ksringsnapshot(controls))
        if (c->count(type, stop, n)) return true;
    return false;
}

bool KSGroup::count(uint32_t type, uint32_t, KSObject* stop, uint32_t& n) {
    // Counts what is inside the group, without the group itself. The result is true when stop was
    // reached, or when no stop was given.
    n = 0;
    if (type == OT_CARD) {
        KSStack* s = getstack();
        if (!s) return stop == nullptr;
        // The filter limits the stack's count to this group and belongs to the stack, so it has to
        // be taken off again before returning.
        s->setbackgroundfilter(this);
        bool reached = s->count(OT_CARD, 0, stop, n);
        s->clearbackgroundfilter();
        return reached;
    }
    for (KSControl* c : ksringsnapshot(controls))
        if (c->count(type, stop, n)) return true;
    return stop == nullptr;
}

// ---- forwarded operations ------------------------------------------------------------

void KSGroup::recompute() {
    for (KSControl* c : ksringsnapshot(controls))
        c->recompute();
}

void KSGroup::installaccelerator(KSStack* s) {
    for (KSControl* c : ksringsnapshot(controls))
        c->installaccelerator(s);
}

void KSGroup::removeaccelerator(KSStack* s) {
    for (KSControl* c : ksringsnapshot(controls))
        c->removeaccelerator(s);
}

KSCdata* KSGroup::getcdata(uint32_t cardid, bool keep) {
    // Gathers the children's data for one card into a single ring, in the order of the children; a
    // child without any adds nothing. putcdata() walks the children in the same order to hand it
    // back.
    KSCdata* ring = nullptr;
    for (KSControl* c : ksringsnapshot(controls))
        if (KSCdata* d = c->getcdata(cardid, keep)) d->appendto(ring);
    return ring;
}

void KSGroup::putcdata(KSCdata*& data, uint32_t cardid) {
    for (KSControl* c : ksringsnapshot(controls))
        c->putcdata(data, cardid);
}

void KSGroup::purgecdata() {
    for (KSControl* c : ksringsnapshot(controls))
        c->purgecdata();
}

void KSGroup::newfontindex(KSStack* oldstack) {
    for (KSControl* c : ksringsnapshot(controls))
        c->newfontindex(oldstack);
    KSControl::newfontindex(oldstack);
}

// ---- deleting and copying ------------------------------------------------------------

bool KSGroup::childrunning() const {
    // Looks through all levels, since deleting the group would also delete a nested control whose
    // script is still running.
    for (KSControl* c : ksringsnapshot(controls)) {
        if (c->getrunning() || c->isdeleting()) return true;
        if (auto* g = dynamic_cast<const KSGroup*>(c); g && g->childrunning()) return true;
    }
    return false;
}

bool KSGroup::del() {
    if (getflag(F_GROUP_CANT_DELETE) || childrunning()) {
        KSeerror->addpos(EE_CANT_DELETE, 0, 0);
        return false;
    }
    // The hook may not be installed.
    if (KScontrolhooks.dropfromtransfer)
        for (KSControl* c : ksringsnapshot(controls))
            if (c->gettype() == OT_FIELD) KScontrolhooks.dropfromtransfer(c);
    // The redraw that follows covers the whole card. The group keeps its
    // own rectangle afterwards: it may be pasted or undone back.
    KSRectangle kept = rect;
    if (KSCard* card = getcard()) rect = card->getrect();
    bool done = KSControl::del();
    // Put back whether or not the deletion went through.
    rect = kept;
    return done;
}

KSControl* KSGroup::clone(KSObject* owner, uint32_t attachhow) {
    auto* g = new KSGroup(*this);
    if (owner) g->setparent(owner);
    // With attach mode 0, as the copy constructor uses for nested groups, attaching and numbering
    // are left to the outermost clone. Otherwise the group is attached first, and its children
    // without an id then get one from the stack it now belongs to.
    if (attachhow) {
        g->attach(attachhow);
        g->assignids(g->getstack());
    }
    return g;
}

// ---- drawing -------------------------------------------------------------------------

void KSGroup::draw(KSContext* dc, const KSRectangle& dirty, bool) {
    if (!dc) return;
    // Turns 0 to 100 into 0 to 255, rounding down: 50 gives 127. Values over 100 count as 100.
    uint8_t level = uint8_t(std::min<uint32_t>(opacity, 100) * 255 / 100);
    dc->setopacity(level);
    dc->setfunction(ink);
    if (getflag(F_OPAQUE)) {
        kssetforeground(*this, *dc, CR_BACKGROUND, false, false);
        dc->fillrect(overlap(rect, dirty));
    }
    KSRectangle clip = overlap(getinnerrect(), dirty);
    if (!clip.isempty()) {
        // Children are cut to the inner area, so that scrolled content does not run over the
        // border, the label or the bars.
        dc->setclip(clip);
        for (KSControl* c : ksringsnapshot(controls))
            if (shown(c) && meets(c->getrect(), clip)) c->draw(dc, clip, false);
        // The children may leave their own clip, opacity and ink behind, so the group's are set
        // again for its bars and border.
        dc->setclip(dirty);
        dc->setopacity(level);
        dc->setfunction(ink);
    }
    if (vscrollbar && getflag(F_VSCROLLBAR)) vscrollbar->draw(dc, dirty, false);
    if (hscrollbar && getflag(F_HSCROLLBAR)) hscrollbar->draw(dc, dirty, false);
    if (getflag(F_SHOW_BORDER) && borderwidth > 0) drawborder(*dc);
    if (state & CS_SELECTED) drawselected(dc);
}

void KSGroup::drawborder(KSContext& dc) {
    KSString text = label ? KSString(label->data(), uint32_t(label->size())) : getname();
    if (!getflag(F_GROUP_SHOW_NAME) || !text.length) {
        if (getflag(F_3D)) ksdraw3d(*this, dc, rect, 1, borderwidth);
        else ksdrawborder(*this, dc, rect, borderwidth);
        return;
    }
    // The frame starts half the label's ascent down, its top edge broken
    // where the label stands.
    int32_t ascent, descent;
    labelmetrics(ascent, descent);
    // With an ascent of 12 the frame's top edge lies 6 pixels below the top of the group.
    KSRectangle frame = fromedges(rect.x, rect.y + ascent / 2, rect.right(), rect.bottom());
    uint16_t length = uint16_t(std::min<uint32_t>(text.length, 65535));
    int32_t width = KSscreen ? KSscreen->textwidth(getfontstruct(), text.ptr, length, false) : 0;
    // The gap begins 6 pixels after the border and is 4 wider than the text: at rect.x 0 with
    // border 2 and text 40 wide it runs from 8 to 52.
    int32_t gapstart = rect.x + 6 + borderwidth;
    int32_t gapend = gapstart + width + 4;
    kssetforeground(*this, dc, CR_BORDER, false, false);
    std::vector<KSSegment> segments;
    for (int32_t i = 0; i < borderwidth; i++) {
        int16_t l = int16_t(frame.x + i), t = int16_t(frame.y + i);
        int16_t r = int16_t(frame.right() - 1 - i), b = int16_t(frame.bottom() - 1 - i);
        // Each round draws a frame one pixel further in; a border thicker than half the group
        // stops when the edges cross.
        if (r < l || b < t) break;
        // A label longer than the frame is handled by ending this piece at the right edge at the
        // latest and leaving out the piece after the gap.
        segments.push_back({l, t, int16_t(std::min<int32_t>(gapstart, r)), t});
        if (gapend < r) segments.push_back({int16_t(gapend), t, r, t});
        segments.push_back({r, t, r, b});
        segments.push_back({r, b, l, b});
        segments.push_back({l, b, l, t});
    }
    if (!segments.empty()) dc.drawsegments(segments.data(), uint16_t(segments.size()));
}

uint32_t KSGroup::currentcardid() {
    // The nearest card above the group, through any groups around it. A group whose parents
    // include no card falls back on getcard(), and 0 means there is no card at all.
    for (KSObject* p = parent; p; p = p->getparent())
        if (p->gettype() == OT_CARD) return p->getid();
    KSCard* card = getcard();
    return card ? card->getid() : 0;
}
