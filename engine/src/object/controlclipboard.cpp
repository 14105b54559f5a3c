// Cut, copy, paste and undo of controls and cards: what the selection, the
// clipboard and the undo list ask of the objects they hold.
#include <algorithm>

#include "card.h"
#include "control.h"
#include "globalproperties.h"
#include "group.h"
#include "selection.h"
#include "stack.h"
#include "transfer.h"
#include "undo.h"

namespace {

const char* const selectionchanged = "selectedObjectChanged";

// A control directly on a card has that card as parent; for one inside a group the parent is not a
// card, so getcard has to answer.
KSCard* ownercard(KSControl* c) {
    KSObject* p = c->getparent();
    if (p && p->gettype() == OT_CARD) return static_cast<KSCard*>(p);
    return c->getcard();
}

} // namespace

// ---- controls ------------------------------------------------------------------------

bool KSControl::cut() {
    if (!del()) return false;
    // After del the control is off its card, so it is handed on at once, to the clipboard or to
    // ksholddeleted.
    if (KSclipboard) KSclipboard->addobject(this, getwindow());
    else ksholddeleted(this);
    return true;
}

void KSControl::copy() {
    if (!KSclipboard) return;
    if (KSControl* c = clone(nullptr, 0)) KSclipboard->addobject(c, getwindow());
}

void KSControl::paste(KSObject** out) {
    KSStack* target = KSdefaultstack;
    if (!target || target->getmode() != 1) return;
    KSCard* card = target->getcurcard();
    if (!card) return;
    KSObject* owner = parent;
    KSStack* source = getstack();
    // The clone takes its owner from the control: for now, the card.
    parent = card;
    kspathchanged();
    KSControl* c = clone(nullptr, 0);
    if (c && id != 0 && source == target && !target->gethcaddressing()) {
        // A control that was cut comes back with its own id; later pastes
        // of the same clip get new ones.
        c->setid(id);
        // Zero marks the id as spent, so the test above fails for the next paste and that clone
        // keeps the id it was given.
        id = 0;
    }
    // Restored before the null test, so a failed clone also leaves the control with its real
    // owner.
    parent = owner;
    kspathchanged();
    if (!c) return;
    c->newfontindex(source);
    const KSRectangle& cr = card->getrect();
    const KSRectangle& r = c->getrect();
    // The test uses the centre point. On a card 400 wide at 0, a control at x 390 and 40 wide has
    // its centre at 410 and is moved to the middle.
    if (!kspointinrect(cr, r.x + r.width / 2, r.y + r.height / 2)) c->setrect(kscenterrect(cr, r));
    c->attach(0);
    if (KScurtool == TOOL_POINTER && c->getopened() && KSselected) {
        KSselected->replace(c);
        c->redraw(c->getrect());
    }
    if (out) *out = c;
}

void KSControl::undo(KSUndoRecord* u) {
    KSRectangle old = rect;
    switch (u->kind) {
    case UNDO_SIZE: {
        // Swapping the two rectangles turns the record into its own redo.
        KSRectangle other = u->rect;
        u->rect = rect;
        setrect(other);
        break;
    }
    case UNDO_MOVE: {
        if (getflag(F_LOCK_LOCATION)) return;
        KSRectangle r = rect;
        // The record holds an offset, not a position. With x at 50 and an offset of 10 the control
        // goes to 40 and the offset becomes -10, so the next undo gives 50 again.
        r.x = int16_t(r.x - u->rect.x);
        r.y = int16_t(r.y - u->rect.y);
        u->rect.x = int16_t(-u->rect.x);
        u->rect.y = int16_t(-u->rect.y);
        setrect(r);
        break;
    }
    case UNDO_DELETE: {
        KSStack* s = getstack();
        KSCard* card = ownercard(this);
        // Checked before anything is changed, so a control without a stack or card stays deleted
        // and the record keeps its kind.
        if (!s || !card) return;
        s->appendcontrol(this);
        parent = card;
        kspathchanged();
        card->newcontrol(this, false);
        bool grouped = KSrelayergrouped;
        // The flag is global, so it is raised just for this relayer call and then put back to what
        // it was.
        KSrelayergrouped = true;
        card->relayer(this, u->layer);
        KSrelayergrouped = grouped;
        if (auto* g = dynamic_cast<KSGroup*>(this)) g->returntocards(s);
        if (KSselected) {
            // Messages are locked while the selection changes; one change message is queued below
            // instead.
            KSlockmessages++;
            KSselected->add(this);
            KSlockmessages--;
        }
        if (KSscreen) KSscreen->addmessage(this, selectionchanged, 0);
        u->kind = UNDO_UNDELETE;
        return;
    }
    case UNDO_UNDELETE:
        // A deleted control is not left in the selection.
        if (KSselected) KSselected->forget(this);
        // The record flips only if the deletion succeeded; otherwise the next undo tries the
        // deletion again.
        if (del()) u->kind = UNDO_DELETE;
        return;
    default:
        return;
    }
    redraw(ksunionrect(old, rect));
}

// ---- cards ---------------------------------------------------------------------------

bool KSCard::cut() {
    if (!del()) return false;
    if (KSclipboard) {
        // A card replaces whatever the clipboard held.
        KSclipboard->clear();
        KSclipboard->addobject(this, getwindow());
    } else {
        ksholddeleted(this);
    }
    return true;
}

void KSCard::copy() {
    if (!KSclipboard) return;
    KSclipboard->clear();
    KSclipboard->addobject(clone(false, true), getwindow());
}

void KSCard::paste(KSObject** out) {
    if (!KSdefaultstack || KSdefaultstack->getcantmodify()) return;
    KSCard* c = clone(true, true);
    if (out) *out = c;
}
