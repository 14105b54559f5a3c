// The event and drawing side of a card: keyboard focus and keys, the
// control under the pointer, clicks by the effective tool (the selection
// marquee, new controls, the paint tools' image), the idle timer, and the
// card's own drawing with its controls and border.
#include <vector>

#include "buttonservices.h"
#include "card.h"
#include "colors.h"
#include "context.h"
#include "control.h"
#include "enginestate.h"
#include "fieldservices.h"
#include "globalproperties.h"
#include "group.h"
#include "objectref.h"
#include "screen.h"
#include "selection.h"
#include "stack.h"
#include "tooltip.h"
#include "script/keywordids.h"

namespace {


// The tools that draw into an image. On bare card, mdown makes a card-sized image for them when
// the card has none.
bool painttool(uint32_t tool) {
    switch (tool) {
    case TOOL_BRUSH: case TOOL_BUCKET: case TOOL_CURVE: case TOOL_LINE: case TOOL_OVAL: case TOOL_PENCIL:
    case TOOL_POLYGON: case TOOL_RECTANGLE: case TOOL_REGULAR: case TOOL_ROUNDRECT: case TOOL_SPRAY: case TOOL_TEXT:
        return true;
    default:
        return false;
    }
}

// The type of control a control tool makes; 0 for other tools.
uint32_t tooltype(uint32_t tool) {
    switch (tool) {
    case TOOL_BUTTON: return OT_BUTTON;
    case TOOL_FIELD: return OT_FIELD;
    case TOOL_GRAPHIC: return OT_GRAPHIC;
    case TOOL_IMAGE: return OT_IMAGE;
    case TOOL_SCROLLBAR: return OT_SCROLLBAR;
    case TOOL_PLAYER: return OT_PLAYER;
    default: return 0;
    }
}

// Compares pointers only and never looks inside ref, so it can be asked about a reference that a
// handler may already have removed.
bool inring(KSObjectRef* head, KSObjectRef* ref) {
    for (KSObjectRef* r : ksringsnapshot(head))
        if (r == ref) return true;
    return false;
}

// Answers null for a null reference, for one without an object and for an object whose type lies
// outside OT_GROUP to OT_FIELD. Callers can therefore pass kfocused or mfocused unchecked. The
// cast relies on the types in that range being controls.
KSControl* controlof(KSObjectRef* r) {
    KSObject* o = r ? r->getref() : nullptr;
    if (!o) return nullptr;
    uint32_t t = o->gettype();
    return t >= OT_GROUP && t <= OT_FIELD ? static_cast<KSControl*>(o) : nullptr;
}

// Button 1 is bit 0, so button 3 tests mask 4. The range check comes first because a 0 would shift
// by -1.
bool buttonisdown(uint16_t which) {
    return which >= 1 && which <= 16 && (KSbuttonstate & (1u << (which - 1))) != 0;
}

// The marquee: one at a time, whichever card drags it.
KSPoint marqueestart;
// Set to one pixel by mdown, stretched by dragmarquee and painted by draw while CS_MARQUEE is set.
// mup redraws this area to take the marquee off the card.
KSRectangle marquee;

// The messages run with messages locked, whatever they were.
struct MessageLock {
    // Restoring the saved value rather than 0 lets locks nest. mdown and doubledown use this to
    // finish a press whose button came up while its handlers ran.
    MessageLock() : saved(KSlockmessages) { KSlockmessages = 1; }
    ~MessageLock() { KSlockmessages = saved; }
    uint32_t saved;
};

} // namespace

// ---- keyboard focus ------------------------------------------------------------------

void KSCard::focusin() {
    // focusout leaves the last focused reference in oldkfocused, so a card that regains the focus
    // gives it back to the same control. kfocused is set before the control is told, so its
    // handlers already see it as focused.
    if (oldkfocused && !kfocused) {
        kfocused = oldkfocused;
        if (KSControl* c = controlof(kfocused)) c->focusin();
    }
    // Reached with nothing remembered, or when the call above lost the focus again: the search
    // starts at the lowest reference.
    if (!kfocused) kfocusnext(true);
}

// A text field that loses the focus to another control ends its text
// selection; a list field keeps its hilited lines.
void KSCard::endselection(KSControl* old) {
    if (!KSfieldservices.selectionfield || !KSfieldservices.unselectall) return;
    // Only the field that holds the selection ends it; any other control losing the focus leaves
    // the selection alone.
    if (KSfieldservices.selectionfield() != old) return;
    KSExecContext ep;
    if (old->getprop(0, P_LIST_BEHAVIOR, ep, KSString(), false) && ep.gettext() == KSString("true")) return;
    KSfieldservices.unselectall();
}

void KSCard::focusout() {
    // With no control focused the card itself gets the message. Forgetting oldkfocused means the
    // next focusin searches from the bottom instead of going back to an earlier control.
    if (!kfocused) {
        message("focusOut");
        oldkfocused = nullptr;
        return;
    }
    // kfocused is emptied before the control hears of it, so a handler that comes back here finds
    // no focused control instead of telling the same one twice.
    oldkfocused = kfocused;
    KSControl* c = controlof(kfocused);
    kfocused = nullptr;
    if (c) c->focusout();
}

bool KSCard::kfocusnext(bool top) { return focusstep(true, top); }

bool KSCard::kfocusprev(bool bottom) { return focusstep(false, bottom); }

// Goes once round the ring from the starting reference and stops at the first control that accepts
// the focus. Only then does the old control lose it. False means the card is closed or has no
// references, or a handler spoiled the move; finding no taker still answers true.
bool KSCard::focusstep(bool forward, bool fromend) {
    if (!opened) return false;
    if (!objrefs) {
        kfocused = oldkfocused = nullptr;
        return false;
    }
    // With references A, B, C and the focus on B, a forward step asks B, C, A and a backward one
    // B, A, C. B comes first, and the focus leaves it only if it declines. With fromend the walk
    // starts at A going forwards or at C going backwards, since the one before the head is the
    // last.
    KSObjectRef* start = kfocused && !fromend ? kfocused : forward ? objrefs : objrefs->prevof<KSObjectRef>();
    // Emptied so that restoredefbutton can tell afterwards whether a button became the current
    // default during the move.
    defbutton = nullptr;
    KSObjectRef* found = nullptr;
    KSObjectRef* r = start;
    do {
        if (KSControl* c = controlof(r))
            if (forward ? c->kfocusnext(fromend) : c->kfocusprev(fromend)) {
                found = r;
                break;
            }
        r = forward ? r->nextof<KSObjectRef>() : r->prevof<KSObjectRef>();
    } while (r != start);

    if (!found) {
        // All declined, the focused control included. It is asked once more with its from-the-end
        // argument true, so a control with several stops of its own can wrap round. If that fails
        // too, a forward step gives the card focusIn.
        KSControl* k = controlof(kfocused);
        if (k && (forward ? k->kfocusnext(true) : k->kfocusprev(true))) {
            restoredefbutton();
            return true;
        }
        if (forward) message("focusIn");
        return true;
    }
    if (found != kfocused) {
        if (kfocused) {
            // The old reference waits in oldkfocused while the handlers run. If it is null
            // afterwards, the control was removed or another focusout gave up the focus, and the
            // move must not go on.
            oldkfocused = kfocused;
            KSControl* old = controlof(kfocused);
            kfocused = nullptr;
            // The selection ends before focusout is sent, so the field's handlers run with it
            // already gone.
            if (old) endselection(old);
            if (old) old->focusout();
            // A focusOut handler that removed the control, or the one to be
            // focused, ends the move.
            if (!oldkfocused || !inring(objrefs, found)) return false;
        }
        kfocused = found;
        if (KSControl* c = controlof(found)) c->focusin();
    }
    restoredefbutton();
    return true;
}

// Brings the declared default button back into play after a focus change. The flag is true when no
// button is the current default, so the declared one can take the role, and false when another
// button holds it.
void KSCard::restoredefbutton() {
    if (odefbutton && odefbutton != defbutton && KSbuttonservices.setdefault)
        KSbuttonservices.setdefault(odefbutton, defbutton == nullptr);
}

void KSCard::kfocusset(KSControl* control) {
    KSControl* current = controlof(kfocused);
    // Refocusing the focused control sends no messages. When both are null the function carries
    // on, so the default button is still put right.
    if (current && current == control) return;
    if (kfocused) {
        kfocused = nullptr;
        if (current) current->focusout();
    }
    defbutton = nullptr;
    if (control)
        for (KSObjectRef* r : ksringsnapshot(objrefs)) {
            KSControl* c = controlof(r);
            // The match is left to compare instead of testing pointers. The focus goes to the
            // reference on the card that answers, and its object gets the focusin.
            if (c && c->compare(control)) {
                kfocused = r;
                c->focusin();
                break;
            }
        }
    // Unlike restoredefbutton this also leaves the button alone when it has the focus itself.
    if (odefbutton && getkfocused() != odefbutton && KSbuttonservices.setdefault)
        KSbuttonservices.setdefault(odefbutton, defbutton == nullptr);
}

// ---- keys ----------------------------------------------------------------------------

bool KSCard::kdown(KSString key, uint32_t keycode) {
    if (KStooltip) KStooltip->closetip();
    KSStack* s = getstack();
    KSControl* k = controlof(kfocused);
    // Only the browse tool lets keys through to the focused control. With other tools they are
    // handled as the card's own.
    if (k && s && s->gettool(this) == TOOL_BROWSE) return k->kdown(key, keycode);
    return KSObject::kdown(key, keycode);
}

bool KSCard::kup(KSString key, uint32_t keycode) {
    KSStack* s = getstack();
    KSControl* k = controlof(kfocused);
    if (k && s && s->gettool(this) == TOOL_BROWSE) return k->kup(key, keycode);
    return KSObject::kup(key, keycode);
}

// ---- the pointer ---------------------------------------------------------------------

bool KSCard::mfocus(int16_t x, int16_t y) {
    // While CS_GRAB is set the pointer belongs to the object part, here as in the click methods,
    // and the controls hear nothing.
    if (state & CS_GRAB) return KSObject::mfocus(x, y);
    if (!mgrab && KStooltip)
        if (KSStack* s = getstack()) {
            // The tooltip gets the position offset by the stack's: with the stack at 100,50 a
            // pointer at 10,20 is passed as 110,70.
            const KSRectangle& w = s->getrect();
            KStooltip->mousemove(int16_t(x + w.x), int16_t(y + w.y), this);
        }
    // During a grab the pointer counts as inside wherever it is. mup ignores a release that is
    // neither inside nor ending a marquee, so a drag that leaves the card still gets its mouseUp.
    setstate(mgrab || kspointinrect(rect, x, y), CS_INSIDE);
    if (!objrefs) {
        message_with("mouseMove", x, y);
        mfocused = nullptr;
        return false;
    }
    bool walk = true;
    // While the button is held, the control that took the press is asked first, and if it accepts,
    // no other control sees the move.
    if (mfocused && mgrab) {
        KSObjectRef* held = mfocused;
        if (KSControl* c = controlof(held))
            if (c->mfocus(x, y)) {
                // A drag that duplicated the selection goes on with the
                // clone, which takes the rest of the drag and its release.
                if (KSmfocused && KSmfocused != c && (KSmfocused->getstate() & CS_MOVE))
                    if (KSObjectRef* r = findref(KSmfocused)) mfocused = r;
                return true;
            }
        // The held control declined. If it is still the one under the pointer, the search below
        // starts afresh; if its handlers changed mfocused, this move is treated as one on bare
        // card.
        walk = mfocused == held;
    }
    if (!walk || (mgrab && !mfocused)) {
        // The button went down on empty card space.
        if (state & CS_MARQUEE) dragmarquee(x, y);
        message_with("mouseMove", x, y);
        return true;
    }

    // Reached with no button held or after the held control let go, so the grab ends and the
    // pointer may enter another control.
    mgrab = 0;
    KSObjectRef* found = nullptr;
    // At most one repeat for each control that stops the walk.
    for (size_t tries = ksringsnapshot(objrefs).size() + 1; tries > 0 && !found; tries--) {
        std::vector<KSObjectRef*> refs = ksringsnapshot(objrefs);
        KSObjectRef* stopped = nullptr;
        // The ring runs bottom first, so going backwards asks the topmost control first and it
        // hides those below it.
        for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
            if (!inring(objrefs, *it)) continue;  // a handler removed it
            KSControl* c = controlof(*it);
            if (c && c->mfocus(x, y)) {
                found = *it;
                break;
            }
            // The control that had the pointer has just declined, so the pointer left it. It is
            // told so before any control below it is asked, then the walk restarts from the top
            // because its handlers may have changed the card.
            if (*it == mfocused) {
                stopped = *it;
                break;
            }
        }
        if (found) break;
        // The walk reached the bottom with no taker and no control left to leave: the pointer is
        // over bare card, where a drag in progress is not accepted.
        if (!stopped) {
            if (KStooltip) KStooltip->settip(nullptr);
            message_with("mouseMove", x, y);
            if (KSscreen && KSscreen->dragging) KSscreen->dropaccepted = false;
            return false;
        }
        KSControl* c = controlof(stopped);
        mfocused = nullptr;
        if (c && c->gettype() != OT_GROUP) c->munfocus();
    }
    if (!found) return false;
    if (found != mfocused) {
        // Reached when a control above the old one took the pointer before the walk came down to
        // the old one.
        if (KSControl* old = controlof(mfocused)) old->munfocus();
        if (!inring(objrefs, found)) return false;  // its handler removed it
        mfocused = found;
        KSControl* c = controlof(found);
        if (c && c->gettype() != OT_GROUP) c->setdragtarget();
    }
    return true;
}

void KSCard::mfocuschild(KSControl* c) {
    KSObjectRef* r = findref(c);
    // A control the card does not show cannot take the pointer, and the one that had it loses it.
    if (!r) {
        munfocus();
        return;
    }
    if (r != mfocused) {
        // Outside a grab this tells the old control that it lost the pointer before the new one is
        // given the current position.
        munfocus();
        mfocused = r;
    }
    c->mfocus(KSmousex, KSmousey);
}

void KSCard::munfocus() {
    if (KStooltip) KStooltip->settip(nullptr);
    state &= ~uint32_t(CS_INSIDE);
    // During a grab mfocused is kept, so the release still reaches the control that took the
    // press, and the card gets mouseLeave instead.
    if (mfocused && !mgrab) {
        KSControl* c = controlof(mfocused);
        mfocused = nullptr;
        if (c) c->munfocus();
        return;
    }
    message("mouseLeave");
}

void KSCard::dragmarquee(int16_t x, int16_t y) {
    KSRectangle old = marquee;
    // Built from the fixed starting point and the pointer, so the drag may go in any direction
    // from where it began.
    marquee = ksmakerect(marqueestart.x, marqueestart.y, x, y);
    KSRectangle area = ksunionrect(old, marquee);
    // A control counts when it lies wholly in the marquee or, with KSselectintersect, when its
    // mask meets it.
    auto inside = [](KSControl* c, const KSRectangle& m) {
        return ksrectinrect(c->getrect(), m) || (KSselectintersect && c->maskrect(m));
    };
    // The controls a marquee can take: with selectGroupedControls a visible
    // group with children stands for its children.
    std::vector<KSControl*> candidates;
    // A lambda cannot name itself, so it receives itself as an argument in order to go down into
    // nested groups.
    auto consider = [&](auto&& self, KSControl* c) -> void {
        bool isgroup = c->gettype() == OT_GROUP;
        // A control that cannot be selected is passed over, but a group under KSselectgrouped goes
        // on, since its children may still be selectable.
        if (c->getextraflag(EF_CANT_SELECT) && !(isgroup && KSselectgrouped)) return;
        if (isgroup && KSselectgrouped && c->getflag(F_VISIBLE)) {
            if (auto* g = dynamic_cast<KSGroup*>(c); g && g->getfirstchild()) {
                KSControl* first = g->getfirstchild();
                KSControl* child = first;
                do {
                    self(self, child);
                    child = child->nextof<KSControl>();
                } while (child != first);
                return;
            }
        }
        candidates.push_back(c);
    };
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (KSControl* c = controlof(r)) consider(consider, c);
    for (KSControl* c : candidates) {
        bool was = inside(c, old);
        bool now = inside(c, marquee);
        // Only a control that crosses the marquee's edge changes. Without KSselectintersect, a 50
        // by 50 control at 20,20 is added when a drag from 10,10 moves from 40,40 to 100,100, and
        // removed when it moves back. Anything selected earlier and never crossed stays selected.
        if (was == now) continue;
        if (KSselected) {
            if (now) KSselected->add(c);
            else KSselected->remove(c);
        }
        // The control's whole area is repainted, since it can reach beyond both marquees.
        area = ksunionrect(area, c->getrect());
    }
    redraw(area);
}

// ---- clicks --------------------------------------------------------------------------

bool KSCard::mdown(uint16_t which) {
    if (state & CS_GRAB) return KSObject::mdown(which);
    if (KStooltip) KStooltip->closetip();
    // The click functions answer for this press only: a field that takes it
    // becomes the clicked field again.
    if (KSfieldservices.clearclick) KSfieldservices.clearclick();
    // Set before any message goes out, so pointer moves that arrive while a handler runs already
    // belong to this press.
    mgrab = 1;
    KSStack* s = getstack();
    uint32_t tool = s ? s->gettool(this) : uint32_t(TOOL_BROWSE);
    if (KSControl* c = controlof(mfocused)) {
        if (!c->mdown(which) && tool == TOOL_BROWSE) message_with(KSmousedownmessage, KSString("1"));
        // The button came up while the handlers ran. The release is played here with messages
        // locked, so the grab and the control's pressed state end without sending a mouseUp. The
        // control is called directly if the card's mup did not deal with it.
        if (!buttonisdown(which)) {
            MessageLock lock;
            if (!mup(which)) c->mup(which);
        }
        return true;
    }
    if (which == 2 || which == 3) {
        message_with(KSmousedownmessage, which);
        return false;
    }
    if (which != 1) return true;
    if (tool == TOOL_BROWSE) {
        // A click on bare card takes the keyboard focus from the control that had it before
        // mouseDown is sent.
        focusout();
        message_with(KSmousedownmessage, KSString("1"));
        if (!buttonisdown(1)) {
            MessageLock lock;
            mup(1);
        }
        return true;
    }
    if (painttool(tool)) {
        uint32_t images = 0;
        // A card that already shows an image gets no second one; the press is then declined.
        count(OT_IMAGE, 0, nullptr, images, false);
        if (images != 0) return false;
        KSControl* image = createimage();
        if (!image) return false;
        // The new image must know where the pointer is before it gets the press, so its first
        // stroke starts there.
        image->mfocus(KSmousex, KSmousey);
        image->mdown(1);
        return true;
    }
    if (uint32_t type = tooltype(tool)) {
        KSControl* tmpl = kstemplatecontrol(type);
        KSControl* c = tmpl && s ? tmpl->clone(nullptr, 0) : nullptr;
        if (!c) return false;
        c->setparent(this);
        // The control gets its id and joins the stack before newcontrol makes the card's reference
        // to it. As mfocused, with the grab already on, it then receives the rest of the drag,
        // which create begins at the pointer.
        c->setid(s->newid());
        s->appendcontrol(c);
        mfocused = newcontrol(c, false);
        c->create(KSmousex, KSmousey);
        return true;
    }
    switch (tool) {
    case TOOL_DROPPER: {
        // The colour under the pointer is the pen's (the brush's with the
        // command key) before the card says so.
        KSDrawable* d = nullptr;
        if (KSscreen && s && s->getwindow() && KSscreen->windowdrawable(s->getwindow(), d) && d)
            KSscreen->dropper(d, KSmousex, KSmousey, nullptr);
        message("colorChanged");
        return true;
    }
    case TOOL_HELP:
        return true;
    case TOOL_POINTER:
        // Without shift a new marquee starts from an empty selection; with shift it adds to the
        // present one.
        if (!(KSmodifierstate & MS_SHIFT) && KSselected) KSselected->clear(true);
        state |= CS_MARQUEE;
        marqueestart = KSPoint{KSmousex, KSmousey};
        marquee = KSRectangle{KSmousex, KSmousey, 1, 1};
        return true;
    default:
        return false;
    }
}

bool KSCard::mup(uint16_t which) {
    if (state & CS_GRAB) return KSObject::mup(which);
    if (KSControl* c = controlof(mfocused)) {
        // The grab ends before the control hears of the release, so a handler that moves the
        // pointer focus is not held to this control.
        mgrab = 0;
        return c->mup(which);
    }
    // Neither a marquee nor a pointer inside: the release is not this card's, and no message is
    // sent.
    if (!(state & CS_MARQUEE) && !(state & CS_INSIDE)) {
        mgrab = 0;
        return false;
    }
    KSStack* s = getstack();
    uint32_t tool = s ? s->gettool(this) : uint32_t(TOOL_BROWSE);
    if (which == 1) {
        if (state & CS_MARQUEE) {
            // Cleared before the redraw, because draw paints the marquee as long as the bit is
            // set.
            state &= ~uint32_t(CS_MARQUEE);
            redraw(marquee);
        }
        if (tool == TOOL_BROWSE) message_with("mouseUp", KSString("1"));
        else if (tool == TOOL_HELP) help();
    } else if (which == 2 || which == 3) {
        message_with("mouseUp", which);
    }
    mgrab = 0;
    return true;
}

bool KSCard::doubledown(uint16_t which) {
    if (state & CS_GRAB) return KSObject::doubledown(which);
    KSStack* s = getstack();
    uint32_t tool = s ? s->gettool(this) : uint32_t(TOOL_BROWSE);
    if (KSControl* c = controlof(mfocused)) {
        mgrab = 1;
        if (!c->doubledown(which) && tool == TOOL_BROWSE) message_with("mouseDoubleDown", KSString("1"));
        // As in mdown, a button that came up during the handlers has its release played with
        // messages locked.
        if (!buttonisdown(which)) {
            MessageLock lock;
            if (!doubleup(which)) c->doubleup(which);
        }
    }
    if (which == 1 && (tool == TOOL_BROWSE || tool == TOOL_POINTER))
        message_with("mouseDoubleDown", KSString("1"));
    else if (which == 2 || which == 3)
        message_with("mouseDoubleDown", which);
    return false;
}

bool KSCard::doubleup(uint16_t which) {
    if (state & CS_GRAB) return KSObject::doubleup(which);
    if (KSControl* c = controlof(mfocused)) {
        mgrab = 0;
        return c->doubleup(which);
    }
    KSStack* s = getstack();
    uint32_t tool = s ? s->gettool(this) : uint32_t(TOOL_BROWSE);
    if (which == 1) {
        if (tool == TOOL_BROWSE) {
            message_with("mouseDoubleUp", KSString("1"));
        } else if (tool == TOOL_POINTER) {
            // A double click with the pointer tool on bare card selects the card itself. With the
            // option key it opens the script instead, leaving the selection as it was and sending
            // no message.
            if (s) s->kfocusset(nullptr);
            if (KSmodifierstate & MS_OPTION) {
                editscript();
                return false;
            }
            if (KSselected) KSselected->replace(this);
            message_with("mouseDoubleUp", KSString("1"));
        }
    } else if (which == 2 || which == 3) {
        message_with("mouseDoubleUp", which);
    }
    return false;
}

KSControl* KSCard::createimage() {
    KSStack* s = getstack();
    KSControl* tmpl = kstemplatecontrol(OT_IMAGE);
    if (!s || !tmpl) return nullptr;
    // The template is sized before it is cloned, so the copy starts out covering the card. The
    // template keeps that size afterwards.
    tmpl->setrect(rect);
    KSControl* image = tmpl->clone(nullptr, 0);
    if (!image) return nullptr;
    image->setparent(this);
    image->setid(s->newid());
    s->appendcontrol(image);
    mfocused = newcontrol(image, false);
    return image;
}

bool KSCard::isunobscured(KSControl* child, const KSRectangle& r) {
    // A shown border is painted over the controls, so an area that reaches into it counts as
    // covered.
    if (getflag(F_SHOW_BORDER) && !ksrectinrect(r, ksreducerect(rect, borderwidth))) return false;
    bool above = false;
    for (KSObjectRef* ref : ksringsnapshot(objrefs)) {
        KSControl* c = controlof(ref);
        if (!c) continue;
        if (above) {
            // Only references after the child's in the ring lie above it, so those before it are
            // not tested. When no reference matches the child, the answer is true.
            if (c->getinheritedvisible() && c->within(r)) return false;
        } else if (c->compare(child)) {
            above = true;
        }
    }
    return true;
}

// ---- the idle timer --------------------------------------------------------------------

void KSCard::timer(const char* mname, KSParameter* params) {
    if (mname != KSidlemessage) {
        KSObject::timer(mname, params);
        return;
    }
    KSStack* s = getstack();
    // Returning here without posting the message again ends the idle chain for a closed card or
    // another tool.
    if (!opened || !s || s->gettool(this) != TOOL_BROWSE) return;
    bool again = false;
    // A failed message reports its error and does not ask for another round. One success is
    // enough: if mouseStillDown fails but idle works, the timer goes on.
    auto send = [&](const char* m) {
        if (message(m) == ES_ERROR) senderror();
        else again = true;
    };
    // A control under the pointer keeps the card from sending this, even while a button is down.
    if (!mfocused && KSbuttonstate != 0) send("mouseStillDown");
    if (handlerbits & HH_IDLE) send("idle");
    // Each round posts at most one successor, and only if something was sent successfully, so a
    // card with nothing to do stops using the timer.
    if (again && KSscreen) KSscreen->addmessage(this, KSidlemessage, uint32_t(KSidlerate));
}

// ---- drawing ---------------------------------------------------------------------------

void KSCard::draw(KSContext* dc, const KSRectangle& dirty, bool isolated) {
    KSStack* s = getstack();
    // Only a filled card at full opacity with plain copy ink hides what is behind it. In the other
    // cases the stack's background is painted first.
    bool opaque = opacity >= 100 && ink == INK_SRC_COPY && getflag(F_OPAQUE);
    if (!isolated) {
        if (!opaque && s) {
            kssetforeground(*s, *dc, CR_BACKGROUND, false, false);
            dc->fillrect(dirty);
        }
        // Scales 0 to 100 up to 0 to 255: 50 becomes 127, the fraction being dropped.
        dc->setopacity(uint8_t(uint32_t(opacity) * 255 / 100));
        dc->setfunction(ink);
    }
    if (getflag(F_OPAQUE)) {
        kssetforeground(*this, *dc, CR_BACKGROUND, false, false);
        dc->fillrect(rect);
    }
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (KSControl* c = controlof(r)) c->drawclipped(dc, dirty);
    // The border must not take on the card's opacity and ink or what the controls left set, so all
    // three settings are put back first.
    dc->setopacity(255);
    dc->setfunction(INK_SRC_COPY);
    dc->setclip(dirty);

    // A printer shows the border only when printCardBorders asks for it;
    // printing brings that setting.
    bool printer = dc->gettype() == CONTEXT_PRINTER;
    // No border is drawn when the dirty area lies wholly within it: in a 400 by 300 card with a
    // border of 2, a 100 by 100 area at 50,50 skips this.
    if (getflag(F_SHOW_BORDER) && !printer && !ksrectinrect(dirty, ksreducerect(rect, borderwidth))) {
        uint32_t mode = s ? s->getmode() : 0;
        // The drawing below goes by the resulting width, so a card whose own borderwidth is 3 gets
        // the same three-line edge.
        uint16_t width = KSlookandfeel == 4 && mode >= 7 && mode <= 10 ? 3 : borderwidth;
        if (getflag(F_3D)) {
            ksdraw3d(*this, *dc, rect, 0, width);
        } else if (width != 3) {
            ksdrawborder(*this, *dc, rect, int16_t(width));
        } else {
            KSRectangle inner = rect;
            // One pixel less each way leaves the last column and row to the dark lines. The test
            // keeps an empty size from wrapping round to 65535.
            inner.width = uint16_t(inner.width > 0 ? inner.width - 1 : 0);
            inner.height = uint16_t(inner.height > 0 ? inner.height - 1 : 0);
            ksdrawborder(*this, *dc, inner, 1);
            int16_t x = rect.x, y = rect.y;
            int16_t w = int16_t(rect.width), h = int16_t(rect.height);
            auto at = [&](int32_t px, int32_t py) { return KSPoint{int16_t(x + px), int16_t(y + py)}; };
            // Each set is one corner-shaped line. For a 100 by 80 card at 0,0 the light one runs
            // 1,78 to 1,1 to 98,1, the shade 2,77 to 97,77 to 97,2 and the dark 2,79 to 99,79 to
            // 99,2.
            KSPoint light[] = {at(1, h - 2), at(1, 1), at(w - 2, 1)};
            KSPoint shade[] = {at(2, h - 3), at(w - 3, h - 3), at(w - 3, 2)};
            KSPoint dark[] = {at(2, h - 1), at(w - 1, h - 1), at(w - 1, 2)};
            dc->setforeground(dc->getwhite());
            dc->drawlines(light, 3);
            dc->setforeground(dc->getgray());
            dc->drawlines(shade, 3);
            dc->setforeground(KSstandardcolors[0]);
            dc->drawlines(dark, 3);
        }
        dc->clearclip();
    }
    // Painted last so that it lies over the controls and the border.
    if (!isolated && (state & CS_MARQUEE)) {
        dc->setforeground(KSselectionhandlecolor);
        dc->setfillstyle(FILL_STIPPLED, KSgraystipple, 0, 0);
        dc->drawrect(marquee);
        // The stipple is taken off again so that later drawing in this context is solid.
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    }
}
