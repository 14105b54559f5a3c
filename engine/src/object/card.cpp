/*
 * Keeps a card as a ring of references that name controls by id, in layer order, while the
 * controls themselves sit in the stack's list. Lookups, counts and focus go through those
 * references: a card with many of them asks a lazily built index, which may decline, and the walk
 * over the ring then decides. Opening resolves and opens the controls, and closing lets the object
 * pointers go again. A deleted card leaves its stack but takes over its controls, except the
 * backgrounds, until it is freed or cloned back. Property access goes through a table first and
 * then to the base class.
 */
#include "card.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "buttonservices.h"
#include "cardindex.h"
#include "cardlist.h"
#include "control.h"
#include "group.h"
#include "enginestate.h"
#include "fieldservices.h"
#include "globalproperties.h"
#include "objectref.h"
#include "refindex.h"
#include "propertytable.h"
#include "selection.h"
#include "screen.h"
#include "stack.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/property.h"
#include "script/rectangles.h"

// The entries may be null until a field class fills them in, so find tests the entry before it
// calls it.
KSFieldServices KSfieldservices;
// The field of the last hit. A continuing find compares this pointer with the card's own fields to
// see where to go on, and does not look inside the object.
KSControl* KSfoundfield = nullptr;

namespace {

// Which focus references held a reference that removecontrol dropped.
enum : uint8_t { HELD_K = 1, HELD_OLDK = 2, HELD_M = 4 };

// The cast rests on the type numbers from OT_GROUP to OT_FIELD belonging to control classes and to
// nothing else. Null and objects outside that range give null, so callers need a single test for
// both.
KSControl* ascontrol(KSObject* o) {
    if (!o) return nullptr;
    uint32_t t = o->gettype();
    return t >= OT_GROUP && t <= OT_FIELD ? static_cast<KSControl*>(o) : nullptr;
}

// An unsigned 16-bit whole number; false for other texts.
bool smallnumber(KSString text, uint16_t& n) {
    // Comparing with floor refuses fractions and also NaN, which is unequal to itself. So "12"
    // gives 12, while "1.5", "-1" and "65536" are refused and leave n as it was.
    double d;
    if (!ksstringtonumber(text, d) || d < 0 || d > 65535 || d != std::floor(d)) return false;
    n = uint16_t(d);
    return true;
}

bool wholenumber(KSString text, uint32_t& n) {
    double d;
    if (!ksstringtonumber(text, d) || d < 0 || d > 4294967295.0 || d != std::floor(d)) return false;
    n = uint32_t(d);
    return true;
}

} // namespace

// A group counts as a background unless its flag says otherwise. Backgrounds may be shared by
// several cards, which is why deleting and cloning treat them apart from other controls.
bool ksisbackground(const KSObject* o) {
    return o && o->gettype() == OT_GROUP && !o->getflag(F_GROUP_NOT_BACKGROUND);
}

KSCard::KSCard() { flags &= ~F_SHOW_BORDER; }

// Copies the ids alone, in layer order, and no object pointers: the new card's references still
// name the source's controls. clone then pairs the two rings by position and replaces the
// references one by one.
KSCard::KSCard(const KSCard& other) : KSObject(other) {
    for (KSObjectRef* r : ksringsnapshot(other.objrefs)) {
        auto* n = new KSObjectRef();
        n->setid(r->getid());
        appendref(n);
    }
}

KSCard::~KSCard() {
    // A card freed while still in its stack's ring leaves the index too.
    if (auto* index = dynamic_cast<KSCardIndex*>(identityindex)) index->erase(this);
    // The index goes before the references do, so that unlinkref below has no index to keep up to
    // date for a card that is ending.
    dropindex();
    while (opened) close();
    // Read once, before the references are taken apart. A card in a stack leaves its controls to
    // the stack's list; one that owns them frees them here, because nothing else holds them any
    // more, but a background stays in the stack.
    bool owns = state & CS_OWNS_CONTROLS;
    while (objrefs) {
        KSObjectRef* r = objrefs;
        unlinkref(r);
        if (owns) {
            KSObject* o = r->getref();
            if (o && !ksisbackground(o)) delete o;
        }
        delete r;
    }
    while (cdata) {
        KSCdata* d = cdata;
        d->remove(cdata);
        delete d;
    }
    if (KSrecent) KSrecent->deletecard(this);
    if (KScstack) KScstack->deletecard(this);
}

// A card that owns its controls (a deleted one) frees them with it, but
// for the backgrounds, which stay in the stack.
uint64_t KSCard::oldestmade() const {
    // The smallest number wins: a card made at 50 that owns controls made at 30 and 70 answers 30.
    // A card that does not own its controls answers for itself alone.
    uint64_t oldest = made;
    if (!(state & CS_OWNS_CONTROLS)) return oldest;
    if (const KSObjectRef* r = objrefs) {
        do {
            KSObject* o = r->peekref();
            if (o && !ksisbackground(o)) oldest = std::min(oldest, o->oldestmade());
            r = r->nextof<KSObjectRef>();
        } while (r != objrefs);
    }
    return oldest;
}

// A card needs more than this many references, so 17 or more at this setting, before an index is
// built. Below that the plain walk is used.
uint32_t KSCard::refindexabove = 16;

// The ring is circular, so the reference before the head is the last one, which is the top layer.
// An empty ring has no such reference and passes null.
void KSCard::appendref(KSObjectRef* ref) { linkref(ref, objrefs ? objrefs->prevof<KSObjectRef>() : nullptr); }

// Puts the reference right above after, or at the bottom when after is null. The ring, refcount
// and the index have to agree, so references join the ring here and leave it through unlinkref;
// changing objrefs directly would leave the other two stale.
void KSCard::linkref(KSObjectRef* ref, KSObjectRef* after) {
    ref->setparent(this);
    if (!objrefs) ref->appendto(objrefs);
    else if (!after) ref->inserthead(objrefs);
    else ref->insertto(after->next());
    refcount++;
    if (refindex) refindex->insert(ref, after);
}

// The index forgets the reference while it is still in the ring. The reference is not freed: the
// caller has to delete it.
void KSCard::unlinkref(KSObjectRef* ref) {
    if (refindex) refindex->erase(ref);
    ref->remove(objrefs);
    refcount--;
}

// Builds the index at its first use. Null means that the caller must walk the ring: the card is
// small, owns its controls, or is not in a stack that lists it. Once built, the index stays even
// if refcount later falls to the limit or below.
KSRefIndex* KSCard::getrefindex() {
    if (refindex) return refindex;
    if (refcount <= refindexabove || (state & CS_OWNS_CONTROLS)) return nullptr;
    auto* s = parent && parent->gettype() == OT_STACK ? static_cast<KSStack*>(parent) : nullptr;
    if (!s || !s->hascard(this)) return nullptr;
    refindex = new KSRefIndex(this, &s->getcontrolindex());
    return refindex;
}

void KSCard::dropindex() {
    delete refindex;
    refindex = nullptr;
}

// ---- references -------------------------------------------------------------------

void KSCard::dropdeadrefs() {
    // The controls of an owning card have left the stack's list, so its references are kept as
    // they are and none is judged dead.
    if (state & CS_OWNS_CONTROLS) return;
    auto drop = [this](KSObjectRef* r) {
        if (kfocused == r) kfocused = nullptr;
        if (oldkfocused == r) oldkfocused = nullptr;
        if (mfocused == r) mfocused = nullptr;
        unlinkref(r);
        delete r;
    };
    if (KSRefIndex* index = getrefindex()) {
        // Only the references that showed nothing when last weighed.
        for (uint32_t j = 0; KSObjectRef* r = index->atweight(REF_NOTHING, j);) {
            // The position j moves on only past a reference that still shows nothing after it is
            // weighed again. A dropped or reclassified reference leaves this class, and the next
            // one slides into its place. With three such references, one dead, one reclassified
            // and one unchanged, j stays 0, stays 0 and becomes 1, where atweight gives null and
            // ends the loop.
            if (!r->getref()) {
                drop(r);
                continue;
            }
            index->reweigh(r);
            if (r->getplace()->own & (1u << REF_NOTHING)) j++;
        }
        return;
    }
    // The walk goes over a snapshot, because drop unlinks and deletes references while the loop
    // runs.
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (!r->getref()) drop(r);
}

// Lets a closed card's references forget their objects but keep their ids, so the next getref
// looks the object up again. Methods that resolve references, such as getchild, count and find,
// call this when they are done; it does nothing on an open card, whose references stay resolved.
void KSCard::clearrefs() {
    // An indexed card's references are told of every change of their
    // objects, so they may keep them.
    if (opened || (state & CS_OWNS_CONTROLS) || refindex) return;
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        r->clearref();
}

// The index is believed only when one reference has the id and that reference really leads to this
// object. Otherwise the objects themselves are compared, so a shared id cannot return the wrong
// reference.
KSObjectRef* KSCard::findref(KSObject* o) {
    if (KSRefIndex* index = getrefindex()) {
        bool several = false;
        KSObjectRef* r = index->byid(o->getid(), several);
        if (!several && r && r->getref() == o) return r;
    }
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (r->getref() == o) return r;
    return nullptr;
}

void KSCard::relinkrefs() {
    for (KSObjectRef* r : ksringsnapshot(objrefs)) {
        uint32_t i = r->getid();
        r->setid(i);
        r->getref();
    }
}

// Compares ids without resolving objects, so it also finds a reference whose object is gone. When
// several references have the id, the index steps aside and the walk returns the lowest layer.
// Null means that no reference has it.
KSObjectRef* KSCard::refbyid(uint32_t i) {
    if (KSRefIndex* index = getrefindex()) {
        bool several = false;
        KSObjectRef* r = index->byid(i, several);
        if (!several) return r;
    }
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (r->getid() == i) return r;
    return nullptr;
}

bool KSCard::hasobjectid(uint32_t i) { return refbyid(i) != nullptr; }

// The id 0 stands for no particular control, so any card passes it, subject to the mark test that
// comes first.
bool KSCard::hasid(uint32_t i, bool onlymarked) {
    if (onlymarked && !getflag(F_MARKED)) return false;
    return i == 0 || hasobjectid(i);
}

// The object is fetched under the old id, before setid changes what the reference names. It is
// handed back only if it already has the new id; otherwise a later getref looks it up.
void KSCard::replaceid(uint32_t oldid, uint32_t newid) {
    if (KSObjectRef* r = refbyid(oldid)) {
        KSObject* o = r->getref();
        r->setid(newid);
        if (o && o->getid() == newid) r->setref(o);
    }
}

// ---- opening and closing ------------------------------------------------------------

uint32_t KSCard::open() {
    // Dead references go first, so that what follows works on controls that still exist.
    dropdeadrefs();
    uint32_t old = KSObject::open();
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (KSObject* o = r->getref()) {
            // The parent is set before open, because a background may have been left with another
            // card as its parent and would otherwise open under that one.
            o->setparent(this);
            o->open();
        }
    odefbutton = defbutton;
    mgrab = 0;
    // Focus does not outlast a close: the references are reset here, after the controls have
    // opened.
    kfocused = oldkfocused = mfocused = nullptr;
    return old;
}

void KSCard::close() {
    if (!opened) return;
    KSStack* s = getstack();
    // The focus leaves while the card and its controls are still open. After that the card closes,
    // then its controls through references that must still be resolved, and clearrefs comes last;
    // it has no effect if the card is still open from an earlier open.
    if (!s || s->getmode() < 7) focusout();
    KSObject::close();
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (KSObject* o = r->getref()) o->close();
    clearrefs();
    defbutton = odefbutton = nullptr;
}

void KSCard::redraw(const KSRectangle& r) {
    // The area joins the stack's pending area, which the next update draws;
    // a card that is not shown has nothing to mark.
    KSStack* s = getstack();
    if (!opened || !s || s->getmode() == 0 || s->getcurcard() != this || !s->getwindow()) return;
    // Only the part inside the card is marked: on a card 100 wide at the origin, an area from x 90
    // with width 20 adds a strip 10 wide. Areas wholly outside add nothing.
    KSRectangle area = ksintersectrect(r, rect);
    if (area.width == 0 || area.height == 0) return;
    s->addupdate(area);
}

void KSCard::recompute() {
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (KSObject* o = r->getref()) o->recompute();
}

// ---- lookup ------------------------------------------------------------------------

uint32_t KSCard::defaultscope(uint32_t type) const {
    // The part of the card meant when a script names none. In a stack with gethcaddressing on,
    // "field 1" is looked for in the backgrounds and "button 1" on the card itself; elsewhere the
    // answer is 0, which is both parts together. Controls and menus in general are never narrowed.
    if (type == OT_CONTROL || type == OT_MENU) return 0;
    auto* s = const_cast<KSCard*>(this)->getstack();
    if (!s || !s->gethcaddressing()) return 0;
    return type == OT_FIELD ? OT_BACKGROUND : OT_CARD;
}

// The scope sorts a reference by what it holds directly: a group that is not a background counts
// as part of the card, along with everything inside it. Any other scope value, 0 included, lets
// everything through.
bool KSCard::inscope(KSObject* o, uint32_t scope) const {
    if (scope == OT_BACKGROUND) return ksisbackground(o);
    if (scope == OT_CARD) return !ksisbackground(o);
    return true;
}

KSObject* KSCard::firstgroup() {
    if (KSRefIndex* index = getrefindex())
        return index->total(REF_GROUP) ? index->atweight(REF_GROUP, 0)->getref() : nullptr;
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (KSObject* o = r->getref(); o && o->gettype() == OT_GROUP) return o;
    return nullptr;
}

KSCard* KSCard::findname(uint32_t type, KSString n) {
    return type == OT_CARD && ksmatchobjectname(n, OT_CARD, getname()) ? this : nullptr;
}

KSCard* KSCard::findid(uint32_t type, uint32_t i, bool alt) {
    return type == OT_CARD && (i == id || (alt && i == altid)) ? this : nullptr;
}

// Turns the request into a zero-based position, an id or a name, then asks the index or walks the
// references from the bottom layer up. Null is the answer for no match, for a type that is not a
// control and for an id that is not a whole number. A group is looked for in the whole card,
// whatever scope was asked for.
KSObject* KSCard::getchild(uint32_t kind, KSString cname, uint32_t type, uint32_t scope) {
    if (type <= OT_CARD || !objrefs) return nullptr;
    if (!opened) dropdeadrefs();
    if (scope == 0) scope = defaultscope(type);
    if (type == OT_GROUP) scope = 0;

    // A closed control may still have another card as its parent, so it takes this one before it
    // is searched. An open control keeps the parent it was opened with.
    auto prepare = [this](KSControl* c) {
        if (!c->getopened()) c->setparent(this);
    };
    // A control found with the stack as its parent is handed out with this card instead, so that
    // the caller sees it as part of the card it was found on.
    auto settle = [this](KSControl* c) -> KSObject* {
        if (c && c->getparent() && c->getparent()->gettype() == OT_STACK) c->setparent(this);
        return c;
    };

    KSControl* found = nullptr;
    bool byindex = false;
    uint16_t index = 0;
    if (kind >= CT_FIRST && kind <= CT_TENTH) {
        byindex = true;
        index = uint16_t(kind - CT_FIRST);
    } else if (kind == CT_LAST || kind == CT_MIDDLE || kind == CT_ANY) {
        // The matches are counted first, since these positions depend on the total. With 5 matches
        // the last is position 4 and the middle is 5 / 2 = 2, the third one; with none there is
        // nothing to pick.
        uint32_t n = 0;
        count(type, scope, nullptr, n, true);
        if (n == 0) return nullptr;
        byindex = true;
        index = uint16_t(kind == CT_LAST ? n - 1 : kind == CT_MIDDLE ? n / 2 : uint32_t(ksrandom(double(n))));
    } else if (kind == CT_EXPRESSION && smallnumber(cname, index)) {
        // Script numbers start at 1, so the text "3" becomes position 2 and "0" names nothing. A
        // text that is not a 16-bit whole number, such as "70000", is not taken as a position and
        // is looked up as a name.
        if (index == 0) return nullptr;
        byindex = true;
        index--;
    } else if (kind != CT_ID && kind != CT_EXPRESSION) {
        return nullptr;
    }

    uint32_t wantedid = 0;
    if (kind == CT_ID && !wholenumber(cname, wantedid)) return nullptr;
    KSRefIndex* refs = getrefindex();
    // The position goes to indexedchild by value, so when that declines the walk still starts from
    // the full count.
    if (!refs || !indexedchild(*refs, kind, cname, type, scope, byindex, index, wantedid, found)) {
        for (KSObjectRef* r : ksringsnapshot(objrefs)) {
            KSControl* c = ascontrol(r->getref());
            if (!c || !inscope(c, scope)) continue;
            prepare(c);
            // findnum lowers index by the matches it passes, which carries the count from one
            // reference to the next: position 3 in a group with two matches comes out as 1 for the
            // references above it.
            if (byindex)
                found = c->findnum(type, index);
            else if (kind == CT_ID)
                found = c->findid(type, wantedid, false);
            else
                found = c->findname(type, cname);
            if (found) break;
        }
    }
    KSObject* out = settle(found);
    clearrefs();
    return out;
}

// The index gives the references in layer order with what they show: the
// controls that are no groups are counted by the tree, and each group (a
// card has few) is asked in its place, as the walk asks every reference.
bool KSCard::indexedchild(KSRefIndex& refs, uint32_t kind, KSString cname, uint32_t type, uint32_t scope,
                          bool byindex, uint16_t ordinal, uint32_t wantedid, KSControl*& found) {
    // Returning false means that the index cannot decide and the caller must walk. Returning true
    // settles the matter even when found is null.
    unsigned slot = KSRefIndex::slotof(type);
    // A button is a menu by its style and mode, which the index does not follow.
    if (slot == REF_NOTHING || type == OT_MENU) return false;
    // The controls outside groups that can answer.
    bool plain = type != OT_GROUP && scope != OT_BACKGROUND;
    auto prepare = [this](KSControl* c) {
        if (c && !c->getopened()) c->setparent(this);
        return c;
    };
    uint32_t groups = refs.total(REF_GROUP);
    // A group outside the scope gives null and is passed over without being counted.
    auto groupat = [&](uint32_t j) -> KSControl* {
        KSControl* g = ascontrol(refs.atweight(REF_GROUP, j)->getref());
        return g && inscope(g, scope) ? prepare(g) : nullptr;
    };
    found = nullptr;
    if (byindex) {
        // Take button A, a group with buttons B and C, then button D, and ask for position 3. One
        // plain button lies before the group, so left becomes 2 and passed 1; the group passes two
        // more and left becomes 0. Two plain buttons exist in all, 0 is less than 2 - 1, and the
        // plain match at 1 + 0 is D.
        uint32_t left = ordinal;  // the matches still to pass
        uint32_t passed = 0;      // the plain matches passed
        for (uint32_t j = 0; j < groups; j++) {
            if (plain) {
                uint32_t upto = refs.before(refs.atweight(REF_GROUP, j), slot);
                if (left < upto - passed) {
                    found = prepare(ascontrol(refs.atweight(slot, passed + left)->getref()));
                    return true;
                }
                left -= upto - passed;
                passed = upto;
            }
            if (KSControl* g = groupat(j)) {
                // The value fits, because left starts from a 16-bit ordinal and only goes down.
                uint16_t counter = uint16_t(left);
                if ((found = g->findnum(type, counter))) return true;
                left = counter;
            }
        }
        if (plain && left < refs.total(slot) - passed)
            found = prepare(ascontrol(refs.atweight(slot, passed + left)->getref()));
        return true;
    }
    // By id or name: the first plain control that answers, unless a group
    // before it does.
    KSObjectRef* best = nullptr;
    uint32_t bestplace = UINT32_MAX;
    // The index only proposes a reference; the control itself confirms by answering to the id or
    // name. The place is tested first, so a candidate above the best one so far is never asked.
    // UINT32_MAX stands for no candidate yet.
    auto consider = [&](KSObjectRef* r) {
        if (!r) return;
        uint32_t place = refs.placeof(r);
        if (place >= bestplace) return;
        KSControl* c = ascontrol(r->getref());
        if (!c || !inscope(c, scope)) return;
        bool answers = kind == CT_ID ? c->findid(type, wantedid, false) != nullptr : c->findname(type, cname) != nullptr;
        if (!answers) return;
        best = r;
        bestplace = place;
    };
    if (kind == CT_ID) {
        bool several = false;
        KSObjectRef* r = refs.byid(wantedid, several);
        // With a shared id the lowest layer has to win, which the walk finds out.
        if (several) return false;
        consider(r);
    } else if (plain) {
        // The name itself, or a type word and the name in quotes (each
        // quote after the first may close it).
        auto named = [&](KSString key) {
            // The references under a name come in layer order, so the search stops at the first
            // one that answers, or as soon as the rest lie above the best already found.
            if (const KSRefIndex::Named* all = refs.named(key))
                for (KSObjectRef* r : *all) {
                    if (refs.placeof(r) >= bestplace) break;
                    consider(r);
                    if (best == r) break;
                }
        };
        named(cname);
        const char* quote = cname.length ? static_cast<const char*>(std::memchr(cname.ptr, '"', cname.length)) : nullptr;
        if (quote) {
            // For the text button "a"b" the first quote is at 7 and later ones at 9 and 11, so the
            // names tried are a and then a"b. Each may lower bestplace, and the lowest layer among
            // them wins.
            uint32_t q = uint32_t(quote - cname.ptr);
            for (uint32_t p = q + 1; p < cname.length; p++) {
                if (cname.ptr[p] != '"') continue;
                // An empty name in quotes: the walk decides.
                if (p == q + 1) return false;
                named(KSString(quote + 1, p - q - 1));
            }
        }
    }
    for (uint32_t j = 0; j < groups; j++) {
        KSObjectRef* gr = refs.atweight(REF_GROUP, j);
        // Only groups below the best plain control can beat it. With that control at place 5 and
        // groups at 2 and 9, the group at 2 is asked and the loop ends at 9.
        if (refs.placeof(gr) >= bestplace) break;
        if (KSControl* g = groupat(j)) {
            found = kind == CT_ID ? g->findid(type, wantedid, false) : g->findname(type, cname);
            if (found) return true;
        }
    }
    if (best) found = prepare(ascontrol(best->getref()));
    return true;
}

// Gives the count the walk in count would give, or returns false to leave it to the walk. n is
// written only at the end, once the answer is certain.
bool KSCard::indexedcount(KSRefIndex& refs, uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n,
                          bool& reached) {
    unsigned slot = KSRefIndex::slotof(type);
    // A button is a menu by its style and mode, which the index does not follow.
    if (slot == REF_NOTHING || type == OT_MENU) return false;
    bool plain = type != OT_GROUP && scope != OT_BACKGROUND;
    // The reference that holds the stop: its own, or its outermost group's.
    KSObjectRef* holder = nullptr;
    uint32_t holderplace = UINT32_MAX;
    if (stop) {
        // References hold whole groups, so a stop inside nested groups is traced to the outermost
        // group, whose place on the card decides what lies before it.
        KSObject* top = stop;
        while (top->getparent() && top->getparent()->gettype() == OT_GROUP) top = top->getparent();
        bool several = false;
        holder = refs.byid(top->getid(), several);
        KSControl* c = ascontrol(top);
        // The index is not used when the id is shared, when the reference leads to another object
        // or when the holder is out of scope, since its place would then say nothing about the
        // stop.
        if (several || !holder || holder->getref() != top || !c || !inscope(c, scope)) return false;
        holderplace = refs.placeof(holder);
    }
    uint32_t total = 0;
    for (uint32_t j = 0, groups = refs.total(REF_GROUP); j < groups; j++) {
        KSObjectRef* gr = refs.atweight(REF_GROUP, j);
        if (refs.placeof(gr) >= holderplace) break;
        KSControl* g = ascontrol(gr->getref());
        if (g && inscope(g, scope)) g->count(type, stop, total);
    }
    // Take button A, a group with buttons B and C, then button D. For the stop D the group adds 2,
    // the plain buttons before D add 1 and D adds itself, which makes 4. For the stop C the holder
    // is the group: 1 plain button before it, then B and C, which makes 3.
    if (plain) total += holder ? refs.before(holder, slot) : refs.total(slot);
    reached = false;
    if (holder) {
        // A stop its group does not hold after all: the walk decides.
        if (!ascontrol(holder->getref())->count(type, stop, total)) return false;
        reached = true;
    }
    n = total;
    return true;
}

bool KSCard::count(uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n) {
    return count(type, scope, stop, n, true);
}

// Counts the matches up to and including stop, so n is the stop's number starting from 1, or the
// total when stop is null. The result is false only when a stop was given and not met. With
// usedefault false a scope of 0 is kept and means the whole card.
bool KSCard::count(uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n, bool usedefault) {
    n = 0;
    if (scope == 0 && usedefault) scope = defaultscope(type);
    if (type == OT_GROUP) scope = 0;
    if (!opened) dropdeadrefs();
    bool reached = false;
    if (KSRefIndex* refs = getrefindex(); refs && indexedcount(*refs, type, scope, stop, n, reached)) {
        clearrefs();
        return reached || stop == nullptr;
    }
    n = 0;
    for (KSObjectRef* r : ksringsnapshot(objrefs)) {
        KSControl* c = ascontrol(r->getref());
        if (!c || !inscope(c, scope)) continue;
        if (c->count(type, stop, n)) {
            reached = true;
            break;
        }
    }
    clearrefs();
    return reached || stop == nullptr;
}

KSControl* KSCard::getkfocused() {
    // Groups pass the focus on to their focused child.
    KSControl* c = kfocused ? ascontrol(kfocused->getref()) : nullptr;
    // Follows the focus down through nested groups. A group without a focused child yields null,
    // which ends the loop and is returned.
    while (auto* g = dynamic_cast<KSGroup*>(c))
        c = g->getkfocused();
    return c;
}

// Finds the lowest hilited button of the family and describes it by number, such as "card button
// 3". The text is empty when there is none, or when no button class has filled in the two services
// needed.
std::string KSCard::selectedbutton(uint16_t family, bool background) {
    if (!KSbuttonservices.getfamily || !KSbuttonservices.gethilite) return {};
    uint32_t scope = background ? OT_BACKGROUND : OT_CARD;
    KSControl* found = nullptr;
    // Buttons inside groups count in the part of the card their group is in.
    auto visit = [&](auto& self, KSControl* c) -> void {
        if (found || !c) return;
        if (c->gettype() == OT_BUTTON) {
            if (KSbuttonservices.getfamily(c) == family && KSbuttonservices.gethilite(c, id)) found = c;
        } else if (auto* g = dynamic_cast<KSGroup*>(c)) {
            for (KSControl* child : ksringsnapshot(g->getcontrols())) self(self, child);
        }
    };
    if (!opened) dropdeadrefs();
    for (KSObjectRef* r : ksringsnapshot(objrefs)) {
        KSControl* c = ascontrol(r->getref());
        if (c && inscope(c, scope)) visit(visit, c);
        if (found) break;
    }
    clearrefs();
    if (!found) return {};
    uint32_t n = 0;
    // The number counts all buttons in that part of the card, not just those of the family, so
    // that it names the same button when a script uses it.
    count(OT_BUTTON, scope, found, n, false);
    return (background ? "bkgnd button " : "card button ") + std::to_string(n);
}

KSControl* KSCard::getmfocused() {
    KSControl* c = mfocused ? ascontrol(mfocused->getref()) : nullptr;
    while (auto* g = dynamic_cast<KSGroup*>(c))
        c = g->getmfocused();
    return c;
}

// The union of the visible objects directly on the card; a visible group counts by its own
// rectangle. With nothing visible it is an empty rectangle at half the card's size, so 200,150
// with no width or height on a card of 400 by 300.
KSRectangle KSCard::getformattedrect() {
    KSRectangle all{};
    bool any = false;
    for (KSObjectRef* r : ksringsnapshot(objrefs)) {
        KSObject* o = r->getref();
        if (!o || !o->getflag(F_VISIBLE)) continue;
        all = any ? ksunionrect(all, o->getrect()) : o->getrect();
        any = true;
    }
    clearrefs();
    if (!any) return KSRectangle{int16_t(rect.width / 2), int16_t(rect.height / 2), 0, 0};
    return all;
}

// ---- find ------------------------------------------------------------------------

namespace {

// The fields under a control in layer order, each with whether a group
// above it (up to the card) is dontSearch.
void gatherfields(KSControl* c, bool hidden, std::vector<std::pair<KSControl*, bool>>& out) {
    if (c->gettype() == OT_FIELD) {
        // A field under a dontSearch group is still listed, with its mark: find may have to go on
        // from it even though it will not search it.
        out.emplace_back(c, hidden);
        return;
    }
    auto* g = dynamic_cast<KSGroup*>(c);
    if (!g) return;
    hidden = hidden || g->getflag(F_GROUP_DONT_SEARCH);
    for (KSControl* child : ksringsnapshot(g->getfirstchild()))
        gatherfields(child, hidden, out);
}

}  // namespace

// Asks the fields one after another, bottom layer first, and stops at the first hit. A card that
// is dontSearch itself or has no references answers false at once.
bool KSCard::find(KSExecContext& ep, KSString text, uint32_t mode, bool mark, bool continuing) {
    if (!objrefs || getflag(F_DONT_SEARCH)) return false;
    if (!opened) dropdeadrefs();
    std::vector<std::pair<KSControl*, bool>> fields;
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (KSControl* c = ascontrol(r->getref())) gatherfields(c, false, fields);
    clearrefs();
    // Going on after the last hit needs its field here; elsewhere (another
    // card or stack) the search starts afresh.
    bool searching = !continuing || std::none_of(fields.begin(), fields.end(), [](const auto& f) {
        return f.first == KSfoundfield;
    });
    // With fields F1, F2 and F3 and the last hit in F2, a continuing search passes over F1, asks
    // F2 again and then F3. The starting field is recognised before the hidden test, so a hidden
    // one still starts the search.
    for (const auto& [field, hidden] : fields) {
        if (!searching) {
            if (field != KSfoundfield) continue;
            searching = true;
        }
        if (hidden) continue;
        if (KSfieldservices.find && KSfieldservices.find(field, ep, id, mode, text, mark)) return true;
    }
    return false;
}

// ---- adding, removing and relayering ------------------------------------------------

KSObjectRef* KSCard::newcontrol(KSControl* control, bool redrawall) {
    // On an open card the control is opened before its reference joins, because close will later
    // close whatever the references lead to. The new reference goes on top, and the card owns it.
    if (opened) {
        control->setparent(this);
        control->open();
    }
    auto* r = new KSObjectRef();
    r->setref(control);
    appendref(r);
    if (redrawall) redraw(rect);
    return r;
}

// Takes the reference off the card and frees it. The control lives on and stays in the stack's
// list, which the caller has to deal with. False means that the control has no reference of its
// own here, as when it is inside a group.
bool KSCard::removecontrol(KSControl* control, bool redrawall, bool clearfocus) {
    KSObjectRef* r = findref(control);
    if (!r) return false;
    uint8_t held = uint8_t((kfocused == r ? HELD_K : 0) | (oldkfocused == r ? HELD_OLDK : 0) |
                           (mfocused == r ? HELD_M : 0));
    if (kfocused == r) kfocused = nullptr;
    if (oldkfocused == r) oldkfocused = nullptr;
    if (mfocused == r) {
        mfocused = nullptr;
        mgrab = 0;
    }
    // Without clearfocus relayer hands the focus to the new reference.
    removedfocus = clearfocus ? 0 : held;
    if (clearfocus) {
        if (defbutton == control) defbutton = nullptr;
        if (odefbutton == control) odefbutton = nullptr;
    }
    unlinkref(r);
    delete r;
    // Undoes the open that the card gave the control, and hands it back to the stack so that it
    // does not keep pointing to this card.
    if (opened) {
        control->close();
        control->setparent(getstack());
    }
    if (redrawall) redraw(rect);
    return true;
}

// The counterpart of putref for closed cards: below receives the id of the reference underneath,
// or 0 when this was the bottom one. From ids 5, 8 and 9, taking 8 gives 5 and taking 5 gives 0.
bool KSCard::takeref(KSControl* control, uint32_t& below) {
    if (opened || (state & CS_OWNS_CONTROLS)) return false;
    // The control may have left the stack already: a reference that has
    // not looked for it yet is matched by its id.
    KSObjectRef* r = refbyid(control->getid());
    if (!r || (r->peekref() && r->peekref() != control)) return false;
    // Worked out before the unlink, while the neighbours are known. The head needs its own case,
    // because in a ring the reference before it is the top one.
    below = r == objrefs ? 0 : r->prevof<KSObjectRef>()->getid();
    if (kfocused == r) kfocused = nullptr;
    if (oldkfocused == r) oldkfocused = nullptr;
    if (mfocused == r) mfocused = nullptr;
    unlinkref(r);
    delete r;
    return true;
}

// Puts the control back above the reference that takeref named, or at the bottom for 0. If that
// neighbour has gone from the card in the meantime, the control goes on top.
void KSCard::putref(KSControl* control, uint32_t below) {
    auto* r = new KSObjectRef();
    r->setref(control);
    if (below == 0) {
        linkref(r, nullptr);
    } else if (KSObjectRef* after = refbyid(below)) {
        linkref(r, after);
    } else {
        appendref(r);
    }
}

// Takes the control out of its group or off the card, then links it in at the new layer. Only an
// open card does this, and a control inside a group moves only while KSrelayergrouped is on. Layer
// 1 is the bottom.
bool KSCard::relayer(KSControl* control, uint32_t layer) {
    if (!opened) return false;
    KSObject* owner = control->getparent();
    auto* ownergroup = dynamic_cast<KSGroup*>(owner);
    bool ingroup = ownergroup != nullptr;
    if (ingroup && !KSrelayergrouped) return false;
    KSStack* s = getstack();
    // Held over the removal and released before the first return that follows, so that the count
    // stays balanced on both ways out.
    KSlockscreen++;
    // An extra open keeps the control open through the removal, which closes it once. That is why
    // no open follows when it is linked in again, and why the failed case has to close it.
    control->open();
    bool removed = true;
    if (ingroup) {
        ownergroup->removecontrol(control, false);
        removedfocus = 0;
    } else {
        removed = removecontrol(control, false, false);
        // The control leaves the stack's list as well, and rejoins it below only if it ends up
        // directly on the card; one that joins a group stays out of that list.
        if (removed && s) s->removecontrol(control);
    }
    KSlockscreen--;
    if (!removed) {
        control->close();
        return false;
    }
    uint8_t held = removedfocus;
    removedfocus = 0;

    KSObjectRef* at = nullptr;  // the reference to go above
    KSControl* below = nullptr;  // the control to take the layer after
    if (layer >= 2) {
        // The control is already out, so layers are counted among those that remain: layer 2 goes
        // above the first of them, position 0, and layer 5 above the fourth, position 3. The limit
        // keeps a huge layer from wrapping round in 16 bits.
        uint16_t index = uint16_t(std::min<uint32_t>(layer - 2, 65535));
        KSRefIndex* refs = getrefindex();
        if (refs && indexedchild(*refs, CT_FIRST, KSString(), OT_CONTROL, 0, true, index, 0, below)) {
            // The reference that holds it: its own, or its outermost group's.
            KSObject* top = below;
            while (top && top->getparent() && top->getparent()->gettype() == OT_GROUP) top = top->getparent();
            at = top ? findref(top) : nullptr;
            if (!at) below = nullptr;
        } else {
            for (KSObjectRef* r : ksringsnapshot(objrefs)) {
                KSControl* c = ascontrol(r->getref());
                if (c && (below = c->findnum(OT_CONTROL, index))) {
                    at = r;
                    break;
                }
            }
        }
    }
    KSObject* belowowner = below ? below->getparent() : nullptr;
    auto* g = dynamic_cast<KSGroup*>(below);
    if (!g) g = dynamic_cast<KSGroup*>(belowowner);
    if (KSrelayergrouped && g) {
        // The control joins the group: as its first child when the group
        // itself holds the layer below, else right after that child.
        if (below == g) {
            // inserthead may change the head, so it works on a local copy of the ring, which is
            // then given back to the group.
            KSControl* ring = g->getfirstchild();
            control->inserthead(ring);
            g->setcontrols(ring);
        } else {
            control->insertto(below->next());
            control->setparent(g);
            g->adopt(control);
        }
        g->computeminrect(false);
        if (!mfocused) mgrab = 0;
        return true;
    }
    auto* nr = new KSObjectRef();
    control->setparent(this);
    nr->setref(control);
    nr->setparent(this);
    if (s) s->appendcontrol(control);
    // When the layer lies inside a group that is not to be joined, at is the outermost group's
    // reference and the control goes above the whole group. A layer past the top finds no
    // reference and appends; layers 0 and 1 go to the bottom.
    if (at)
        linkref(nr, at);
    else if (layer > 1 || !objrefs)
        appendref(nr);
    else
        linkref(nr, nullptr);
    // removecontrol cleared the focus along with the old reference, and these bits pass it to the
    // new one. A control that joined a group above does not get it back.
    if (held & HELD_K) kfocused = nr;
    if (held & HELD_OLDK) oldkfocused = nr;
    if (held & HELD_M) mfocused = nr;
    else if (!mfocused) mgrab = 0;
    return true;
}

// ---- messages ----------------------------------------------------------------------

KSExecStatus KSCard::handle(uint8_t kind, KSString mname, KSParameter* params, bool pass,
                            bool throughcard) {
    // Noted at the start, because the handlers run below may open or close the card.
    bool closed = !opened;
    if (closed) dropdeadrefs();
    // The base is told not to pass the message on, because the order from here is this method's
    // own: the card, its backgrounds, then the parent.
    KSExecStatus stat = KSObject::handle(kind, mname, params, false, throughcard);
    auto passed = [](KSExecStatus s) { return s == ES_PASS || s == ES_NOT_HANDLED; };
    auto join = [&stat](KSExecStatus up) {
        // A pass is not lost when the next object has no handler: a card that passed followed by a
        // background that did not handle the message still gives ES_PASS. In the other cases the
        // later answer stands.
        if (!(stat == ES_PASS && up == ES_NOT_HANDLED)) stat = up;
    };
    if (pass && throughcard && passed(stat)) {
        // The backgrounds hear what the card passes, the top one first. A
        // handler may take a group off the card: each is found again by its
        // id before it hears the message.
        std::vector<uint32_t> groups = groupids();
        for (auto it = groups.rbegin(); it != groups.rend() && passed(stat); ++it) {
            KSObjectRef* r = refbyid(*it);
            KSObject* o = r ? r->getref() : nullptr;
            if (ksisbackground(o)) join(o->handle(kind, mname, params, false, false));
        }
    }
    if (pass && parent && passed(stat)) join(parent->handle(kind, mname, params, true, false));
    if (closed) clearrefs();
    // An object that failed further down has already set itself, so the first one to record the
    // error is kept.
    if (stat == ES_ERROR && !KSerrorobject) KSerrorobject = this;
    return stat;
}

// Returns ids rather than pointers, bottom layer first, so that the callers can run handlers
// between groups. Groups that are not backgrounds are included, and the callers filter them out.
std::vector<uint32_t> KSCard::groupids() {
    std::vector<uint32_t> groups;
    if (KSRefIndex* index = getrefindex()) {
        for (uint32_t j = 0, n = index->total(REF_GROUP); j < n; j++)
            groups.push_back(index->atweight(REF_GROUP, j)->getid());
    } else {
        for (KSObjectRef* r : ksringsnapshot(objrefs))
            if (KSObject* o = r->getref(); o && o->gettype() == OT_GROUP) groups.push_back(r->getid());
    }
    return groups;
}

// Sends the message to the card itself, with the id of one background at a time as its parameter.
// Backgrounds also found on other are left out: with 7 and 9 here and 7 on other, only 9 is sent.
// The first error stops it and gives false.
bool KSCard::groupmessage(const char* mname, KSCard* other) {
    // A handler may take a group off the card: each is found again by its
    // id before its message goes.
    for (uint32_t gid : groupids()) {
        KSObjectRef* r = refbyid(gid);
        KSObject* o = r ? r->getref() : nullptr;
        if (!ksisbackground(o) || (other && other->hasobjectid(o->getid()))) continue;
        if (message_with(mname, int32_t(o->getid())) == ES_ERROR) return false;
    }
    return true;
}

// ---- deleting and cloning ------------------------------------------------------------

bool KSCard::del() {
    // Refuses while a handler of the card or of a control on it is running or being deleted, since
    // the code in use would lose its object. On success the card is only detached from the stack,
    // not freed.
    auto* s = parent && parent->gettype() == OT_STACK ? static_cast<KSStack*>(parent) : nullptr;
    bool busy = !s || running || deleting || s->getcantmodify() || s->iseditingbackground() ||
                getflag(F_CANT_DELETE);
    if (!busy)
        for (KSObjectRef* r : ksringsnapshot(objrefs))
            if (KSObject* o = r->getref(); o && (o->getrunning() || o->isdeleting())) busy = true;
    if (busy) {
        clearrefs();
        KSeerror->addpos(EE_CANT_DELETE, 0, 0);
        return false;
    }
    // The handlers of "closeCard" and "deleteCard" may try to delete the
    // card again: that delete is refused, and this one finishes alone.
    deleting = true;
    bool done = detach(s);
    deleting = false;
    return done;
}

bool KSCard::detach(KSStack* s) {
    if (state & CS_SELECTED) {
        // A detached card stays out of the selection.
        if (KSselected) KSselected->remove(this);
        else deselect();
    }
    // Both messages go out while the card is still in its stack with its controls in place, so
    // that the handlers can reach them.
    message("closeCard");
    message("deleteCard");
    if (KScontrolhooks.freeundostate) KScontrolhooks.freeundostate();
    // The card holds on to its controls from here: their references keep
    // the objects, which are about to leave the stack's list.
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        r->getref();
    // Ownership is set before the stack lets the card go: clearrefs does nothing on an owning
    // card, so a close on the way cannot drop the objects just resolved. The message block covers
    // this one call.
    state |= uint32_t(CS_OWNS_CONTROLS) | CS_NO_MESSAGES;
    s->deletecard(this);
    state &= ~CS_NO_MESSAGES;
    for (KSObjectRef* r : ksringsnapshot(objrefs)) {
        KSObject* o = r->getref();
        if (!o) {
            unlinkref(r);
            delete r;
            continue;
        }
        if (ksisbackground(o)) {
            // A background stays in the stack and may be on other cards;
            // its text and hilites for this card go with the card.
            if (!o->getopened()) o->setparent(s);
            if (KSControl* c = ascontrol(o))
                if (KSCdata* d = c->getcdata(id, false)) d->appendto(cdata);
            continue;
        }
        if (o->gettype() == OT_FIELD && KScontrolhooks.dropfromtransfer) KScontrolhooks.dropfromtransfer(o);
        // From here the card's destructor is what frees the control, as it is no longer in the
        // stack's list. Its data for this card moves to the card's own ring.
        s->removecontrol(o);
        if (KSControl* c = ascontrol(o))
            if (KSCdata* d = c->getcdata(id, false)) d->appendto(cdata);
    }
    return true;
}

// Copies the card for KSdefaultstack. With attach, the copy and its controls join that stack;
// without it, the copy owns its controls. Without withcontrols the copy starts with no controls,
// and an attached one takes the backgrounds of the stack's current card.
KSCard* KSCard::clone(bool attach, bool withcontrols) {
    dropdeadrefs();
    KSStack* source = getstack();
    KSStack* target = KSdefaultstack;
    auto* card = new KSCard(*this);
    card->setparent(target);
    bool samestack = source == target;
    // A font index means something only within one stack's font table, so for another stack the
    // font is looked up there by name, size and style.
    if (!samestack && target && source && getflag(F_FONT) && fontindex < source->getfonts().size()) {
        const KSStackFont& f = source->getfonts()[fontindex];
        card->fontindex = target->getfontindex(f.name, f.size, f.style);
    }
    bool owned = state & CS_OWNS_CONTROLS;
    // A new id, or the one of a detached source, which gives it up.
    auto takeid = [&](KSObject* from) -> uint32_t {
        // Two objects must not share an id. A detached card with id 1005 gives 1005 to its copy
        // and becomes 0, so what refers to 1005 finds the copy; a card still in its stack keeps
        // its id and the copy takes a new one.
        if (owned && from->getid() != 0) {
            uint32_t i = from->getid();
            from->setid(0);
            return i;
        }
        return target ? target->newid() : 0;
    };
    if (withcontrols) {
        if (!attach) card->state |= CS_OWNS_CONTROLS;
        card->copycdata(this);
        std::vector<KSObjectRef*> mine = ksringsnapshot(objrefs);
        std::vector<KSObjectRef*> theirs = ksringsnapshot(card->objrefs);
        // The copy constructor kept the order, so equal positions in both snapshots name the same
        // control.
        for (size_t i = 0; i < mine.size() && i < theirs.size(); i++) {
            KSControl* o = ascontrol(mine[i]->getref());
            KSObjectRef* nr = theirs[i];
            // Within one stack a background is shared, not copied, and the copied reference
            // already has its id.
            if (ksisbackground(o) && samestack) continue;
            KSControl* c = o ? o->clone(nullptr, 0) : nullptr;
            if (!c) {
                card->unlinkref(nr);
                delete nr;
                continue;
            }
            if (ksisbackground(o)) {
                c->setparent(target);
                // A background copied into another stack joins that stack's list even when the
                // card is not attached, so it needs an id there at once.
                c->setid(target ? target->newid() : 0);
                if (target) target->appendcontrol(c);
            } else {
                if (!samestack) c->setparent(card);
                if (attach) {
                    c->setid(takeid(o));
                    if (target) target->appendcontrol(c);
                }
            }
            // The children of a copied group take ids of their own stack.
            if (auto* g = dynamic_cast<KSGroup*>(c); g && attach) g->assignids(target);
            nr->setref(c);
        }
    } else {
        while (KSObjectRef* r = card->objrefs) {
            card->unlinkref(r);
            delete r;
        }
        if (attach && target)
            if (KSCard* cur = target->getcurcard())
                for (KSObjectRef* r : ksringsnapshot(cur->objrefs))
                    if (ksisbackground(r->getref())) {
                        auto* nr = new KSObjectRef();
                        nr->setid(r->getid());
                        card->appendref(nr);
                    }
    }
    if (attach && target) {
        // The id is settled before the card is appended and before gathercdata, which files the
        // controls' data under it.
        card->setid(withcontrols ? takeid(this) : target->newid());
        target->appendcard(card);
        // The stack's list holds the controls now, so the card's destructor must not free them.
        card->state &= ~CS_OWNS_CONTROLS;
        if (withcontrols) {
            card->gathercdata(samestack ? nullptr : source);
            if (!samestack) card->redraw(card->rect);
        }
    }
    clearrefs();
    return card;
}

// A detached card has its data in its own ring, which is duplicated whole. For another card the
// data is collected from the controls, under the source's id.
void KSCard::copycdata(KSCard* source) {
    if (KSCdata* h = source->cdata) {
        KSCdata* d = h;
        do {
            d->duplicate()->appendto(cdata);
            d = d->nextof<KSCdata>();
        } while (d != h);
        return;
    }
    for (KSObjectRef* r : ksringsnapshot(source->objrefs))
        if (KSControl* c = ascontrol(r->getref()))
            if (KSCdata* d = c->getcdata(source->id, true)) d->appendto(cdata);
}

// Hands the card's data out to its controls under the card's present id, then frees whatever no
// control took, which leaves the ring empty. A non-null from means that the controls came from
// another stack and their font indexes are converted.
void KSCard::gathercdata(KSStack* from) {
    for (KSObjectRef* r : ksringsnapshot(objrefs))
        if (KSControl* c = ascontrol(r->getref())) {
            c->putcdata(cdata, id);
            if (from) c->newfontindex(from);
        }
    while (KSCdata* d = cdata) delete d->remove(cdata);
}

// ---- properties ----------------------------------------------------------------------

// The functions of the card's rows.
struct KSCardProps {
    // A card's number and layer are its place in the stack.
    static bool getnumber(KSCard& card, KSPropCall& c) {
        // Counting up to the card itself gives its place from 1. A card without a stack answers 0.
        uint32_t n = 0;
        if (KSStack* s = card.getstack()) s->count(OT_CARD, 0, &card, n);
        c.ep.setuint(n);
        return true;
    }
    // "top", "bottom" or a number moves the card; a negative number goes last.
    static bool setnumber(KSCard& card, KSPropCall& c) {
        KSString v = c.ep.gettext();
        uint32_t position;
        int32_t n;
        if (v.equalsnocase(KSString("top")))
            position = 0xFFFFFFFFu;
        else if (v.equalsnocase(KSString("bottom")))
            position = 1;
        else if (ksstringtointeger(v, n))
            position = uint32_t(n);
        else {
            KSeerror->add(EE_OBJECT_NUMBER, 0, 0, v);
            return false;
        }
        // A number converts to unsigned, so -1 becomes 4294967295, the same position as "top". A
        // card whose parent is not a stack accepts the value and stays where it is.
        KSObject* parent = card.getparent();
        if (KSStack* s = parent && parent->gettype() == OT_STACK ? static_cast<KSStack*>(parent) : nullptr)
            s->insertcard(&card, position);
        return true;
    }

    static bool getdefaultbutton(KSCard& card, KSPropCall& c) {
        if (KSControl* b = card.getdefbutton()) return b->names(P_ID + P_LONG, c.ep);
        c.ep.clear();
        return true;
    }

    // The left, top, width and height of the formatted rectangle, in that
    // order of ids.
    static bool getformattededge(KSCard& card, KSPropCall& c) {
        KSRectangle r = card.getformattedrect();
        int32_t v[] = {r.x, r.y, r.width, r.height};
        // The ids are consecutive, so the distance from the first picks the entry. The table row
        // spans just the ids from left to height, which keeps it within the four values.
        c.ep.setnumber(v[c.which - P_FORMATTED_LEFT]);
        return true;
    }
    static bool getformattedrect(KSCard& card, KSPropCall& c) {
        KSRectangle r = card.getformattedrect();
        std::string t = std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.right()) +
                        "," + std::to_string(r.bottom());
        c.ep.copysvalue(KSString(t));
        return true;
    }

    // The groups on the card (or only its backgrounds), a line each, by
    // short id or short name.
    static bool getgroups(KSCard& card, KSPropCall& c) {
        // One function answers four properties: which decides both whether other groups are left
        // out and whether ids or names are listed.
        bool backgrounds = c.which == P_BACKGROUND_IDS || c.which == P_BACKGROUND_NAMES;
        bool ids = c.which == P_BACKGROUND_IDS || c.which == P_GROUP_IDS;
        std::string out;
        for (KSObjectRef* r : ksringsnapshot(card.objrefs)) {
            KSObject* o = r->getref();
            if (!o || o->gettype() != OT_GROUP || (backgrounds && !ksisbackground(o))) continue;
            // Each name is made in a context of its own, so that c.ep receives nothing but the
            // finished list.
            KSExecContext oc(c.ep);
            o->names(ids ? P_ID + P_SHORT : P_NAME + P_SHORT, oc);
            if (!out.empty()) out += '\n';
            out += oc.gettext().view();
        }
        card.clearrefs();
        c.ep.copysvalue(KSString(out));
        return true;
    }
};

const KSPropertyTable<KSPropRow<KSCard>>& KSCard::proprows() {
    using R = KSPropRow<KSCard>;
    using P = KSCardProps;
    // Rows refused with PO_READ_BY_BASE block only the setting: reading them is left to the base
    // class. A row with spanning serves a run of consecutive ids through one function, and layer
    // and number share theirs, so both move the card.
    static constexpr R rows[] = {
        R::flag(P_MARK, F_MARKED, PO_NO_REDRAW).named("mark"),
        R::flag(P_DONT_SEARCH, F_DONT_SEARCH, PO_NO_REDRAW).named("dontSearch"),
        R::flag(P_CANT_DELETE, F_CANT_DELETE, PO_NO_REDRAW).named("cantDelete"),
        R::answer(P_SHOW_PICT, "true"),
        // A card takes its place from its stack's window: its rectangle can
        // be read but not set, and it has no lock, look or focus of its own.
        R::refused(P_LOCK_LOC, EE_NOT_SETTABLE),
        R::refused(P_DISABLED, EE_NOT_SETTABLE),
        R::refused(P_ENABLED, EE_NOT_SETTABLE),
        R::refused(P_SHADOW, EE_NOT_SETTABLE),
        R::refused(P_INVISIBLE, EE_NOT_SETTABLE),
        R::refused(P_VISIBLE, EE_NOT_SETTABLE),
        R::refused(P_TOOLTIP, EE_NOT_SETTABLE),
        R::refused(P_TRAVERSAL_ON, EE_NOT_SETTABLE),
        R::refused(P_BOTTOM, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_BOTTOM_LEFT, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_BOTTOM_RIGHT, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_RECT, EE_NOT_SETTABLE, PO_READ_BY_BASE).named("rect"),
        R::refused(P_RIGHT, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_HEIGHT, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_LEFT, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_LOCATION, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_TOP, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_TOP_LEFT, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_TOP_RIGHT, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        R::refused(P_WIDTH, EE_NOT_SETTABLE, PO_READ_BY_BASE),
        // Listed; answered by the code below or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_COLORS, "colors"),
        R::call(P_DEFAULT_BUTTON, P::getdefaultbutton).named("defaultButton"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::call(P_LAYER, P::getnumber, P::setnumber).named("layer"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_PATTERNS, "patterns"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::inherited(P_TEXT_SIZE, "textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        // The place in the stack, the formatted rectangle and the groups.
        R::call(P_NUMBER, P::getnumber, P::setnumber),
        R::call(P_FORMATTED_LEFT, P::getformattededge).spanning(P_FORMATTED_HEIGHT - P_FORMATTED_LEFT + 1),
        R::call(P_FORMATTED_RECT, P::getformattedrect),
        R::call(P_BACKGROUND_IDS, P::getgroups).spanning(P_BACKGROUND_NAMES - P_BACKGROUND_IDS + 1),
        R::call(P_GROUP_IDS, P::getgroups).spanning(P_GROUP_NAMES - P_GROUP_IDS + 1),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSCard::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

bool KSCard::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    // A null row means that the table does not answer this property, and the base class does.
    // Setting works the same way, with its own row lookup, so a property can be read by the base
    // and still be refused here when set.
    if (const KSPropRow<KSCard>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSObject::getprop(partid, which, ep, key, effective);
}

bool KSCard::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                     bool effective) {
    if (const KSPropRow<KSCard>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSObject::setprop(partid, which, ep, pname, key, effective);
}
