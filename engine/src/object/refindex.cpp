/*
 * Keeps a card's references in three views that must agree: an order tree that answers by position
 * and weight, a map by id, and sets by folded name. One KSRefPlace node per reference ties them
 * together; the tree holds it, the reference points to it, and the stack's control index watches
 * it under the reference's id. The name sets sort by tree rank, so a reference must be in the tree
 * whenever it enters or leaves a set. Changes therefore put the node into the tree first and take
 * the name out before the node goes.
 */
#include "object/refindex.h"

#include <vector>

#include "object/card.h"
#include "object/controlindex.h"
#include "object/objectref.h"

namespace {

KSObjectRef* refof(KSOrderNode<REF_WEIGHTS>* n) { return n ? static_cast<KSRefPlace*>(n)->ref : nullptr; }

// Storing and looking up both go through this folding, so the keys in names can be compared byte
// for byte.
std::string folded(KSString name) {
    std::string key(name.view());
    for (char& c : key) c = char(kstolower((unsigned char)c));
    return key;
}

}  // namespace

unsigned KSRefIndex::slotof(uint32_t type) {
    return type >= OT_GROUP && type <= OT_FIELD ? unsigned(type - OT_GROUP) : REF_NOTHING;
}

KSRefIndex::KSRefIndex(KSCard* c, KSControlIndex* index) : card(c), controls(index) {
    // The first pass gives each reference its node and place before the second asks any of them
    // for its object or compares ranks.
    if (KSObjectRef* head = card->getobjrefs()) {
        KSObjectRef* r = head;
        do {
            auto* p = new KSRefPlace();
            p->ref = r;
            p->owner = this;
            r->place = p;
            tree.append(p);
            r = r->nextof<KSObjectRef>();
        } while (r != head);
        r = head;
        do {
            addid(r);
            controls->watch(r->place, r->getid());
            KSOrderTree<REF_WEIGHTS>::reweigh(r->place, weightsof(r));
            addname(r);
            r = r->nextof<KSObjectRef>();
        } while (r != head);
    }
}

KSRefIndex::~KSRefIndex() {
    std::vector<KSObjectRef*> all;
    all.reserve(tree.size());
    for (uint32_t i = 0, n = tree.size(); i < n; i++) all.push_back(refof(tree.at(i)));
    // The references were gathered first because at() needs the tree, and the nodes are deleted
    // only once the tree no longer links them. The name sets still hold pointers, but destroying a
    // set compares nothing, so no rank is asked for.
    tree.clear();
    for (KSObjectRef* r : all) {
        controls->unwatch(r->place, r->getid());
        delete r->place;
        r->place = nullptr;
    }
}

// A bit mask with one bit per slot: a group gives 1, a control in slot 5 gives 2 + 32 = 34, and a
// reference without an object gives 1 << 12 = 4096.
uint32_t KSRefIndex::weightsof(KSObjectRef* r) {
    KSObject* o = r->getref();
    unsigned slot = o ? slotof(o->gettype()) : REF_NOTHING;
    if (slot == REF_NOTHING || slot == REF_GROUP) return 1u << slot;
    return (1u << REF_ANY_CONTROL) | (1u << slot);
}

// Joining or leaving shifts ranks but keeps the relative order of the others, so sets sorted by
// this stay sorted.
bool KSRefIndex::earlier(const KSObjectRef* a, const KSObjectRef* b) {
    return KSOrderTree<REF_WEIGHTS>::rank(a->place) < KSOrderTree<REF_WEIGHTS>::rank(b->place);
}

void KSRefIndex::addname(KSObjectRef* r) {
    KSRefPlace* p = r->place;
    KSObject* o = r->getref();
    p->named = o && o->hasname() && slotof(o->gettype()) != REF_NOTHING && o->gettype() != OT_GROUP;
    if (!p->named) return;
    // The key is kept in the node so that removename finds the set even after the control was
    // renamed.
    p->name = folded(o->getname());
    names.try_emplace(p->name, &KSRefIndex::earlier).first->second.insert(r);
}

void KSRefIndex::removename(KSObjectRef* r) {
    KSRefPlace* p = r->place;
    if (!p->named) return;
    auto it = names.find(p->name);
    if (it != names.end()) {
        it->second.erase(r);
        // Empty sets go, so that named answers null and not an empty set.
        if (it->second.empty()) names.erase(it);
    }
    p->named = false;
    p->name.clear();
}

const KSRefIndex::Named* KSRefIndex::named(KSString name) const {
    auto it = names.find(folded(name));
    return it == names.end() ? nullptr : &it->second;
}

void KSRefIndex::addid(KSObjectRef* r) {
    // The map keeps the first reference added; three with one id leave one entry and duplicates at
    // 2.
    if (!ids.try_emplace(r->getid(), r).second) duplicates++;
}

void KSRefIndex::removeid(KSObjectRef* r) {
    // With duplicates the map cannot tell who should take over the id, so it is rebuilt from the
    // tree, which r must have left by now.
    if (duplicates != 0) return reindexids();
    auto it = ids.find(r->getid());
    if (it != ids.end() && it->second == r) ids.erase(it);
}

void KSRefIndex::reindexids() {
    ids.clear();
    duplicates = 0;
    for (uint32_t i = 0, n = tree.size(); i < n; i++) addid(refof(tree.at(i)));
}

void KSRefIndex::insert(KSObjectRef* r, KSObjectRef* after) {
    auto* p = new KSRefPlace();
    p->ref = r;
    p->owner = this;
    r->place = p;
    tree.insert(p, after ? placeof(after) + 1 : 0);
    // An earlier reference with the id makes the map ambiguous only when
    // this one joins before it; counting it as a duplicate either way keeps
    // the map honest (finding then walks).
    addid(r);
    controls->watch(p, r->getid());
    KSOrderTree<REF_WEIGHTS>::reweigh(p, weightsof(r));
    addname(r);
}

void KSRefIndex::erase(KSObjectRef* r) {
    KSRefPlace* p = r->place;
    if (!p) return;
    // The name goes while the node still has a rank; the id goes after the tree, since reindexids
    // would otherwise find r again.
    removename(r);
    controls->unwatch(p, r->getid());
    tree.erase(p);
    r->place = nullptr;
    removeid(r);
    delete p;
}

void KSRefIndex::rekey(KSObjectRef* r, uint32_t oldid) {
    KSRefPlace* p = r->place;
    if (oldid != r->getid()) {
        controls->unwatch(p, oldid);
        if (duplicates != 0) {
            // The reference already carries its new id and is still in the tree, so the rebuild
            // adds it too.
            reindexids();
        } else {
            auto it = ids.find(oldid);
            if (it != ids.end() && it->second == r) ids.erase(it);
            addid(r);
        }
        controls->watch(p, r->getid());
    }
    removename(r);
    KSOrderTree<REF_WEIGHTS>::reweigh(p, weightsof(r));
    addname(r);
}

void KSRefIndex::reweigh(KSObjectRef* r) {
    r->clearref();
    removename(r);
    KSOrderTree<REF_WEIGHTS>::reweigh(r->place, weightsof(r));
    addname(r);
}

KSObjectRef* KSRefIndex::byid(uint32_t id, bool& several) const {
    several = duplicates != 0;
    if (several) return nullptr;
    auto it = ids.find(id);
    return it == ids.end() ? nullptr : it->second;
}

uint32_t KSRefIndex::placeof(const KSObjectRef* r) const { return KSOrderTree<REF_WEIGHTS>::rank(r->place); }

KSObjectRef* KSRefIndex::at(uint32_t place) const { return refof(tree.at(place)); }

uint32_t KSRefIndex::before(const KSObjectRef* r, unsigned w) const {
    return KSOrderTree<REF_WEIGHTS>::before(r->place, w);
}

KSObjectRef* KSRefIndex::atweight(unsigned w, uint32_t count) const { return refof(tree.atweight(w, count)); }
