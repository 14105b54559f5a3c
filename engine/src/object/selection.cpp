/*
 * Keeps the selected objects in a ring of nodes and carries out what is done to them as a set:
 * dragging, duplicating, deleting, cutting, copying and grouping. A node selects its object when
 * it is made and deselects it when it is deleted, unless its pointer was nulled first. Changes are
 * announced with selectedObjectChanged, whose handlers may alter the selection, so some walks
 * collect the objects first and look their nodes up again. A drag runs startmove, then moveto for
 * the pointer's positions, then endmove, which records the undo. The list exists between
 * ksselectioninit and ksselectionclose.
 */
#include "selection.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "card.h"
#include "control.h"
#include "controlclasses.h"
#include "enginestate.h"
#include "globalproperties.h"
#include "group.h"
#include "object.h"
#include "script/handler.h"
#include "script/property.h"
#include "script/result.h"
#include "script/variable.h"
#include "stack.h"
#include "transfer.h"
#include "undo.h"

// Null before ksselectioninit and again from ksselectionclose on, so the hooks below test it at
// each call.
KSSelectionList* KSselected = nullptr;

namespace {

const char* const selectionchanged = "selectedObjectChanged";
const char* const lockedtext = "can't cut object (stack is password protected)";

bool iscontrol(const KSObject* o) { return o->gettype() > OT_CARD + 1; }

// An object without a stack counts as not locked.
bool passwordlocked(KSObject* o) {
    KSStack* s = o->getstack();
    return s && s->haspassword() && !s->isunlocked();
}

// The object's layer among the controls of its stack's current card; 0 for
// an object that is not on it.
uint32_t layerof(KSObject* o) {
    KSStack* s = o->getstack();
    KSCard* card = s ? s->getcurcard() : nullptr;
    uint32_t n = 0;
    // The count leaves the layer in n; a false answer means the object was not found on the card
    // and gives 0.
    if (!card || !iscontrol(o) || !card->count(OT_CONTROL, 0, o, n, false)) return 0;
    return n;
}

// Rounds a coordinate to the nearest grid line by adding half a step before the integer division.
// With a grid of 8, 11 gives 8 * (15 / 8) = 8 and 13 gives 8 * (17 / 8) = 16. A grid size of 0 is
// turned away first, as it would divide by zero.
int16_t snap(int16_t c) {
    if (!KSgrid || KSgridsize == 0) return c;
    int32_t g = KSgridsize;
    return int16_t(g * ((c + g / 2) / g));
}

} // namespace

// ---- nodes ---------------------------------------------------------------------

KSSelectionNode::KSSelectionNode(KSObject* o) : object(o) { o->select(); }

// A null object means that forget or del has already dealt with it, so it is not touched here.
KSSelectionNode::~KSSelectionNode() {
    if (object) object->deselect();
}

// ---- the list ------------------------------------------------------------------

KSSelectionList::~KSSelectionList() {
    locked = 0;
    while (first) delete first->remove(first);
}

KSSelectionNode* KSSelectionList::find(KSObject* o) const {
    if (!first) return nullptr;
    KSSelectionNode* n = first;
    // The nodes form a ring without a null end, so the walk stops when it is back at the first
    // node; an empty ring has to be ruled out beforehand.
    do {
        if (n->object == o) return n;
        n = n->nextof<KSSelectionNode>();
    } while (n != first);
    return nullptr;
}

KSObject* KSSelectionList::getfirst() {
    current = first;
    return first ? first->object : nullptr;
}

// Coming round to the first node ends the walk and nulls current, so further calls answer null
// until getfirst starts anew. Taking the current node off the list ends the walk as well.
KSObject* KSSelectionList::getnext() {
    if (!current) return nullptr;
    current = current->nextof<KSSelectionNode>();
    if (current == first) current = nullptr;
    return current ? current->object : nullptr;
}

KSExecStatus KSSelectionList::add(KSObject* o) {
    // A selection holds controls of one stack, or a single object that is not a control; anything
    // that does not fit with the first node replaces it. While the list is locked, clear does
    // nothing and the old nodes stay.
    if (first && (first->object->getstack() != o->getstack() || !iscontrol(first->object))) clear(false);
    // An object that is already selected gets no second node, but the message is still sent.
    if (find(o)) return o->message(selectionchanged);
    // A field's text selection ends with the field code, which brings it.
    (new KSSelectionNode(o))->appendto(first);
    return o->message(selectionchanged);
}

void KSSelectionList::replace(KSObject* o) {
    // The clearing is silent, as add sends the message for the whole change.
    clear(false);
    add(o);
}

void KSSelectionList::remove(KSObject* o) {
    KSSelectionNode* n = find(o);
    if (!n) return;
    n->remove(first);
    if (current == n) current = nullptr;
    // The node is already off the ring but not yet deleted, so a handler that removes the same
    // object again finds nothing and returns at once. The object is deselected only after the
    // message.
    o->message(selectionchanged);
    delete n;
}

// Drops an object without sending it a message or calling its deselect: the pointer is nulled so
// that the node's destructor skips it, and the selected bit is cleared directly.
void KSSelectionList::forget(KSObject* o) {
    KSSelectionNode* n = find(o);
    if (!n) return;
    n->remove(first);
    if (current == n) current = nullptr;
    n->object = nullptr;
    o->setstate(false, CS_SELECTED);
    delete n;
}

void KSSelectionList::clear(bool send) {
    // duplicate sets the lock so that handlers run by the cloning cannot empty the list under it.
    if (locked) return;
    KSObject* last = nullptr;
    current = nullptr;
    while (first) {
        KSSelectionNode* n = first->remove(first);
        last = n->object;
        delete n;
    }
    if (KSundos) KSundos->freestate();
    // One message stands for the whole clearing and goes to the object taken off last; an empty
    // list sends none.
    if (send && last) last->message(selectionchanged);
}

void KSSelectionList::top(KSObject* o) {
    if (KSSelectionNode* n = find(o)) n->totop(first);
}

// Puts the nodes in layer order, lowest first. Objects that are not on the current card have layer
// 0 and come to the front, and the stable sort keeps equal layers in their selection order. Layers
// 5, 0, 2 become 0, 2, 5. The nodes are relinked, not made anew, so no object is deselected on the
// way.
void KSSelectionList::sort() {
    if (!first) return;
    std::vector<std::pair<uint32_t, KSSelectionNode*>> nodes;
    while (first) {
        KSSelectionNode* n = first->remove(first);
        nodes.emplace_back(layerof(n->object), n);
    }
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [layer, n] : nodes) n->appendto(first);
}

// ---- dragging ------------------------------------------------------------------

void KSSelectionList::startmove(int16_t x, int16_t y, bool dup) {
    if (!first) return;
    duplicating = dup ? 1 : 0;
    // endmove compares the first object's position with this one to tell whether anything moved.
    startx = first->object->getrect().x;
    starty = first->object->getrect().y;
    KSSelectionNode* n = first;
    do {
        const KSRectangle& r = n->object->getrect();
        // Each node keeps the pointer's distance from its object's corner: with the pointer at 110
        // and the object at 100, dx is 10. Subtracting it from a later pointer position gives the
        // object's new place.
        n->dx = int16_t(x - r.x);
        n->dy = int16_t(y - r.y);
        n = n->nextof<KSSelectionNode>();
    } while (n != first);
}

void KSSelectionList::moveto(int16_t x, int16_t y) {
    if (!first) return;
    KSSelectionNode* lead = first;
    // Only the first object is snapped to the grid, and the others keep their distance from it.
    // With dx 10, a grid of 8 and the pointer at 123, 113 snaps to 112, and applymove is given 112
    // + 10 = 122.
    int16_t nx = snap(int16_t(x - lead->dx));
    int16_t ny = snap(int16_t(y - lead->dy));
    KSObject* dragged = lead->object;
    // The clones are made only once the snapped position differs from the present one, so a click
    // without a drag duplicates nothing. The flag is cleared at once, so a drag clones a single
    // time.
    if (duplicating && (nx != dragged->getrect().x || ny != dragged->getrect().y)) {
        duplicating = 0;
        // Deselecting the source clears its moving bit: it is taken first.
        uint32_t moving = dragged->getstate() & (uint32_t(CS_MOVE) | CS_MOUSE_DOWN);
        KSObject* clone = duplicate(dragged);
        if (clone && clone != dragged) {
            clone->setflag(false, F_LOCK_LOCATION);
            // The clone takes over the mouse focus and the moving bits, so the drag goes on with
            // it and the source stays where it was.
            if (clone->gettype() > OT_CARD + 1) KSmfocused = static_cast<KSControl*>(clone);
            dragged->setstate(false, uint32_t(CS_MOVE) | CS_MOUSE_DOWN);
            clone->setstate(true, moving);
        }
    }
    // Every object moves by the same snapped distance.
    applymove(int16_t(nx + lead->dx), int16_t(ny + lead->dy));
}

// The position is the pointer's, already adjusted for the grid; each object finds its own place by
// taking off its dx and dy. Objects with a locked location are passed over.
void KSSelectionList::applymove(int16_t x, int16_t y) {
    KSRectangle area{};
    KSStack* s = first->object->getstack();
    KSSelectionNode* n = first;
    do {
        KSObject* o = n->object;
        if (!o->getflag(F_LOCK_LOCATION)) {
            KSRectangle old = o->getrect();
            KSRectangle r = old;
            r.x = int16_t(x - n->dx);
            r.y = int16_t(y - n->dy);
            o->setrect(r);
            o->resizeparent();
            // The rectangle is read back from the object rather than taken from r, so the area
            // covers where it really ended up. Old and new places are gathered into one area and
            // drawn once after the loop.
            area = ksunionrect(area, ksunionrect(old, o->getrect()));
        }
        n = n->nextof<KSSelectionNode>();
    } while (n != first);
    if (!area.isempty() && s)
        if (KSCard* card = s->getcurcard()) card->redraw(area);
}

bool KSSelectionList::endmove() {
    if (!first) return false;
    const KSRectangle& r = first->object->getrect();
    if (r.x == startx && r.y == starty) return false;
    int16_t offx = int16_t(r.x - startx);
    int16_t offy = int16_t(r.y - starty);
    // Without an undo list the move still counts as made; there is just nothing to record.
    if (!KSundos) return true;
    KSundos->freestate();
    // The records' messages may change the selection: collect first.
    std::vector<KSObject*> objects;
    KSSelectionNode* n = first;
    do {
        objects.push_back(n->object);
        n = n->nextof<KSSelectionNode>();
    } while (n != first);
    for (KSObject* o : objects) {
        auto* rec = new KSUndoRecord();
        rec->kind = UNDO_MOVE;
        // The rectangle of a move record holds the distance moved, not a position: from 100 to 112
        // gives 12.
        rec->rect.x = offx;
        rec->rect.y = offy;
        KSundos->savestate(o, rec);
    }
    return true;
}

// Clones every selected control and lets its node point to the clone, so the offsets taken by
// startmove serve the clones in the running drag. Answers the clone of o, or null if o was not
// cloned.
KSObject* KSSelectionList::duplicate(KSObject* o) {
    sort();
    // Each clone announces itself, and its handlers may change the
    // selection: the walk goes over the objects, finding their nodes anew.
    std::vector<KSObject*> sources;
    if (first) {
        KSSelectionNode* n = first;
        do {
            sources.push_back(n->object);
            n = n->nextof<KSSelectionNode>();
        } while (n != first);
    }
    // The former lock is put back at the end instead of being cleared, so a caller's own lock
    // survives.
    uint8_t waslocked = locked;
    locked = 1;
    KSObject* answer = nullptr;
    for (KSObject* source : sources) {
        if (!iscontrol(source) || !find(source)) continue;
        KSControl* clone = static_cast<KSControl*>(source)->clone(source->getparent(), ATTACH_CLONE);
        // Looked up again because the clone's handlers may have taken the source off the list
        // since the test above.
        KSSelectionNode* n = find(source);
        if (!clone || !n) continue;
        // The node is kept and only its object changes, so neither its constructor nor its
        // destructor runs; the selected states are moved by hand.
        clone->select();
        source->deselect();
        n->object = clone;
        if (source == o) answer = clone;
    }
    locked = waslocked;
    if (answer) answer->message(selectionchanged);
    return answer;
}

// ---- deleting, cutting, copying ----------------------------------------------------

bool KSSelectionList::del() {
    if (KSundos) KSundos->freestate();
    if (!first) return false;
    // The stack is taken now, because the message at the end goes to it when the deleted objects
    // can no longer be asked.
    KSStack* s = first->object->getstack();
    // Each control's layer before any of them goes: undoing puts them back
    // from the lowest layer up, each into the layer it had, so that they
    // come back in their order whatever order they were selected in (the
    // layer each had at its own turn would bring them back reversed).
    std::unordered_map<KSObject*, uint32_t> layers;
    {
        KSSelectionNode* n = first;
        do {
            // Only controls are entered, so a selected stack or card is not found in the map later
            // and is merely deselected.
            if (iscontrol(n->object)) layers.emplace(n->object, layerof(n->object));
            n = n->nextof<KSSelectionNode>();
        } while (n != first);
    }
    struct Deleted {
        KSObject* object;
        uint32_t layer;
    };
    std::vector<Deleted> deleted;
    while (first) {
        KSSelectionNode* n = first->remove(first);
        KSObject* o = n->object;
        auto at = layers.find(o);
        // When del refuses, the object keeps its place and the node's destructor deselects it; it
        // gets no undo record.
        if (at != layers.end() && iscontrol(o) && o->del()) {
            deleted.push_back({o, at->second});
            n->object = nullptr;
        }
        delete n;
    }
    std::stable_sort(deleted.begin(), deleted.end(),
                     [](const Deleted& a, const Deleted& b) { return a.layer < b.layer; });
    for (const Deleted& d : deleted) {
        if (KSundos) {
            auto* rec = new KSUndoRecord();
            rec->kind = UNDO_DELETE;
            rec->layer = d.layer;
            KSundos->savestate(d.object, rec);
        } else {
            // Without an undo list no record can keep the object, so it is handed over here
            // instead.
            ksholddeleted(d.object);
        }
    }
    current = nullptr;
    if (s) s->message(selectionchanged);
    return true;
}

bool KSSelectionList::cut() {
    // The old clipboard goes first, even if nothing is selected.
    if (KSclipboard) KSclipboard->clear();
    if (!first) return false;
    KSStack* s = first->object->getstack();
    while (first) {
        KSSelectionNode* n = first->remove(first);
        KSObject* o = n->object;
        // Deleting the node deselects the object before it is cut.
        delete n;
        if (passwordlocked(o)) {
            kssetresult(lockedtext);
            current = nullptr;
            return false;
        }
        o->cut();
    }
    current = nullptr;
    if (s) s->message(selectionchanged);
    return true;
}

bool KSSelectionList::copy() {
    if (KSclipboard) KSclipboard->clear();
    if (!first) return false;
    KSSelectionNode* n = first;
    do {
        KSObject* o = n->object;
        // A locked object ends the copying with the reason in the result.
        if (passwordlocked(o)) {
            kssetresult(lockedtext);
            return false;
        }
        o->copy();
        n = n->nextof<KSSelectionNode>();
    } while (first && n != first);
    return true;
}

// ---- grouping ------------------------------------------------------------------------

void KSSelectionList::group() {
    // A message left in the result by an earlier command would otherwise look like this one's
    // failure.
    if (KSresultvar) KSresultvar->clear();
    if (!first) return;
    uint32_t type = first->object->gettype();
    if (type < OT_GROUP || type > OT_FIELD) return;
    KSObject* owner = first->object->getparent();
    KSSelectionNode* n = first;
    // All controls are checked before the first one is moved, so a mixed selection is refused with
    // nothing changed.
    do {
        if (n->object->getparent() != owner || !iscontrol(n->object)) {
            kssetresult("controls don't have the same owner");
            return;
        }
        n = n->nextof<KSSelectionNode>();
    } while (n != first);
    if (!owner) return;
    // The ring below is filled in the order of the nodes, so sorting keeps the controls' layering
    // inside the group.
    sort();
    KSStack* s = owner->getstack();
    KSCard* card = owner->gettype() == OT_CARD ? static_cast<KSCard*>(owner) : nullptr;
    // Controls owned by the stack are taken off its current card too; for controls inside a group,
    // card stays null.
    if (!card && owner->gettype() == OT_STACK && s) card = s->getcurcard();
    KSControl* ring = nullptr;
    current = nullptr;
    while (first) {
        KSSelectionNode* node = first->remove(first);
        auto* c = static_cast<KSControl*>(node->object);
        delete node;
        if (owner->gettype() == OT_GROUP) {
            static_cast<KSGroup*>(owner)->removecontrol(c, true);
        } else {
            if (card) card->removecontrol(c, false, true);
            if (s) s->removecontrol(c);
        }
        c->appendto(ring);
    }
    // A group kept for the stack is used again if there is one; otherwise the template group is
    // cloned, or a plain one made when there is no template.
    auto* g = static_cast<KSGroup*>(kstakesavedgroup(s));
    if (!g) {
        KSControl* t = kstemplatecontrol(OT_GROUP);
        KSControl* made = t ? t->clone(nullptr, 0) : ksnewcontrol(OT_GROUP);
        if (!made || made->gettype() != OT_GROUP) {
            // No group class: the controls go back where they were.
            delete made;
            while (ring) {
                KSControl* c = ring->remove(ring);
                // Putting back runs in the reverse order of the removal: the stack first, then the
                // card.
                if (owner->gettype() == OT_GROUP) static_cast<KSGroup*>(owner)->appendcontrol(c);
                else {
                    if (s) s->appendcontrol(c);
                    if (card) card->newcontrol(c, true);
                }
            }
            return;
        }
        g = static_cast<KSGroup*>(made);
    }
    // For controls owned by the stack, the current card becomes the group's parent.
    g->reparent(ring, owner->gettype() == OT_STACK && card ? static_cast<KSObject*>(card) : owner);
    (new KSSelectionNode(g))->appendto(first);
    g->message(selectionchanged);
}

// ---- names and drawing -----------------------------------------------------------

void KSSelectionList::getids(KSExecContext& ep) {
    std::string ids;
    if (first) {
        KSSelectionNode* n = first;
        do {
            if (!ids.empty()) ids += '\n';
            KSExecContext one(ep);
            n->object->names(P_ID + P_LONG, one);
            ids += one.gettext().str();
            n = n->nextof<KSSelectionNode>();
        } while (n != first);
    }
    ep.copysvalue(KSString(ids));
}

void KSSelectionList::redraw() {
    if (!first) return;
    KSStack* s = first->object->getstack();
    // Draws the whole card, not just the selected objects' areas.
    if (KSCard* card = s ? s->getcurcard() : nullptr) card->redraw(card->getrect());
}

// ---- engine life -------------------------------------------------------------------

void ksselectioninit() {
    if (!KSselected) KSselected = new KSSelectionList();
}

void ksinstallselectionhooks() {
    // The hooks look at KSselected when they are called, so they do nothing while there is no
    // list.
    KSobjecthooks.deselect = [](KSObject* o) {
        if (KSselected) KSselected->remove(o);
    };
    KSobjecthooks.forgetselected = [](KSObject* o) {
        if (KSselected) KSselected->forget(o);
    };
    KSredrawselectionhook = [] {
        if (KSselected) KSselected->redraw();
    };
}

void ksselectionclose() {
    if (KSselected) {
        // Unlocked first, since clear returns at once on a locked list.
        KSselected->setlocked(false);
        KSselected->clear(false);
    }
    KSSelectionList* selected = KSselected;
    // The global is nulled before the delete, so a hook called during the destruction finds no
    // list.
    KSselected = nullptr;
    delete selected;
}
