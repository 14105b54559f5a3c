/*
 * Answers lookups of controls by id, by name and by group number from hash tables and an order
 * tree instead of walking the ring. add and remove take a control with its whole subtree and keep
 * the tables in step; the index pointer set on each control marks its membership. Changes to the
 * controls of an id pass through notify, which makes the references watching that id look again.
 * Where the tables can't tell which control comes first, the lookups report this so that the
 * caller can walk the ring.
 */
#include "object/controlindex.h"

#include <cstring>
#include <vector>

#include "object/control.h"
#include "object/group.h"
#include "object/objectref.h"
#include "object/refindex.h"

KSControlIndex* KSControlIndex::of(const KSObject* o) {
    return o ? dynamic_cast<KSControlIndex*>(o->getidentityindex()) : nullptr;
}

std::string KSControlIndex::folded(KSString name) {
    std::string key(name.view());
    for (char& ch : key) ch = char(kstolower((unsigned char)ch));
    return key;
}

void KSControlIndex::addkey(KSControl* c) {
    // Several controls may share an id: the entry counts them and keeps the first one added as its
    // answer.
    Entry& e = ids[c->getid()];
    if (e.count++ == 0) e.control = c;
    if (c->hasname()) names[folded(c->getname())].insert(c);
    notify(c->getid());
}

// Reads the control's present id and name to find its keys, so it must run before either changes;
// addkey runs after the change.
void KSControlIndex::removekey(KSControl* c) {
    if (c->hasname()) {
        auto named = names.find(folded(c->getname()));
        if (named != names.end() && named->second.erase(c) && named->second.empty()) names.erase(named);
    }
    uint32_t id = c->getid();
    auto it = ids.find(id);
    if (it == ids.end()) return;
    Entry& e = it->second;
    if (--e.count == 0) {
        ids.erase(it);
    } else if (e.control == c) {
        // Another control keeps the id: any of them answers, as lookups
        // with several walk.
        for (KSControl* m : members)
            if (m != c && m->getid() == id) {
                e.control = m;
                break;
            }
    }
    notify(id);
}

void KSControlIndex::notify(uint32_t id) {
    if (watchers.empty()) return;
    auto it = watchers.find(id);
    if (it == watchers.end()) return;
    // The next link is read after reweigh returns, so reweigh must leave this place linked in the
    // list.
    for (KSRefPlace* p = it->second; p; p = p->wnext) p->owner->reweigh(p->ref);
}

void KSControlIndex::watch(KSRefPlace* p, uint32_t id) {
    KSRefPlace*& first = watchers[id];
    p->wprev = nullptr;
    p->wnext = first;
    if (first) first->wprev = p;
    first = p;
}

// The id must be the one given to watch, since a place at the head of its list is found through
// that id.
void KSControlIndex::unwatch(KSRefPlace* p, uint32_t id) {
    if (p->wprev) {
        p->wprev->wnext = p->wnext;
    } else {
        auto it = watchers.find(id);
        if (it != watchers.end() && it->second == p) {
            if (p->wnext) it->second = p->wnext;
            else watchers.erase(it);
        }
    }
    if (p->wnext) p->wnext->wprev = p->wprev;
    p->wnext = p->wprev = nullptr;
}

KSObject* KSControlIndex::group(uint32_t n) const {
    auto* t = static_cast<Top*>(order.atweight(0, n));
    return t ? t->object : nullptr;
}

uint32_t KSControlIndex::groupnumber(const KSObject* g) const {
    auto it = tops.find(g);
    // A control outside the ring gives 0, the same as the first group; istop tells them apart.
    return it == tops.end() ? 0 : KSOrderTree<1>::before(it->second.get(), 0);
}

void KSControlIndex::add(KSControl* c, bool top, const KSObject* before) {
    if (top && !tops.count(c)) {
        auto t = std::make_unique<Top>();
        t->object = c;
        auto next = before ? tops.find(before) : tops.end();
        // With no before, or one that is not in the ring, the control goes to the end.
        uint32_t place = next == tops.end() ? order.size() : KSOrderTree<1>::rank(next->second.get());
        order.insert(t.get(), place);
        KSOrderTree<1>::reweigh(t.get(), c->gettype() == OT_GROUP ? 1u : 0u);
        tops.emplace(c, std::move(t));
    }
    // Stops here for a control already indexed, so its keys are not counted twice, though it may
    // just have gained a place in the ring order.
    if (contains(c)) return;
    c->setidentityindex(this);
    members.insert(c);
    addkey(c);
    if (auto* g = dynamic_cast<KSGroup*>(c))
        if (KSControl* ring = g->getfirstchild()) {
            KSControl* child = ring;
            do {
                // Children are indexed without a place of their own in the order tree; topof finds
                // their place through their outermost group.
                add(child, false);
                child = child->nextof<KSControl>();
            } while (child != ring);
        }
}

void KSControlIndex::remove(KSControl* c) {
    if (auto t = tops.find(c); t != tops.end()) {
        order.erase(t->second.get());
        tops.erase(t);
    }
    if (!contains(c)) return;
    removekey(c);
    members.erase(c);
    c->setidentityindex(nullptr);
    if (auto* g = dynamic_cast<KSGroup*>(c))
        if (KSControl* ring = g->getfirstchild()) {
            KSControl* child = ring;
            do {
                remove(child);
                child = child->nextof<KSControl>();
            } while (child != ring);
        }
}

void KSControlIndex::clear() {
    for (KSControl* c : members) c->setidentityindex(nullptr);
    members.clear();
    order.clear();
    tops.clear();
    names.clear();
    // The ids are copied out and the watchers told last, so that a reference looking again finds
    // the index already empty.
    std::vector<uint32_t> gone;
    gone.reserve(ids.size());
    for (const auto& [id, e] : ids) gone.push_back(id);
    ids.clear();
    for (uint32_t id : gone) notify(id);
}

void KSControlIndex::rebuild(KSObject* ring) {
    clear();
    if (KSObject* o = ring) {
        do {
            if (auto* c = dynamic_cast<KSControl*>(o)) add(c, true);
            o = o->nextof<KSObject>();
        } while (o != ring);
    }
}

KSControl* KSControlIndex::byid(uint32_t id, bool& several) const {
    auto it = ids.find(id);
    several = it != ids.end() && it->second.count > 1;
    return it == ids.end() ? nullptr : it->second.control;
}

const KSObject* KSControlIndex::topof(const KSControl* c) const {
    const KSObject* o = c;
    while (o && !istop(o)) {
        const KSObject* up = o->getparent();
        // Each step up must be an indexed group; a broken chain gives null, and byname then asks
        // for a walk.
        if (!up || up->gettype() != OT_GROUP || !contains(up)) return nullptr;
        o = up;
    }
    return o;
}

KSControl* KSControlIndex::byname(uint32_t type, KSString text, bool& walk) const {
    walk = false;
    KSControl* best = nullptr;
    const KSObject* besttop = nullptr;
    uint32_t bestplace = 0;
    auto consider = [&](KSString name) {
        auto named = names.find(folded(name));
        if (named == names.end()) return;
        for (KSControl* c : named->second) {
            if (walk || c->findname(type, text) != c) continue;
            const KSObject* top = topof(c);
            if (!top) {
                walk = true;
                return;
            }
            uint32_t place = KSOrderTree<1>::rank(tops.at(top).get());
            // Two matches under the same ring control have the same rank, so the order tree can't
            // say which comes first.
            if (best && top == besttop && c != best) walk = true;
            if (!best || place < bestplace) {
                best = c;
                besttop = top;
                bestplace = place;
            }
        }
    };
    if (text.length == 0) return nullptr;
    consider(text);
    if (const char* quote = static_cast<const char*>(std::memchr(text.ptr, '"', text.length))) {
        uint32_t q = uint32_t(quote - text.ptr);
        // The name itself may hold quotes, so each later quote is tried as the closing one: button
        // "a"b" looks up a and then a"b. findname still decides whether a candidate matches the
        // whole text.
        for (uint32_t p = q + 1; p < text.length && !walk; p++) {
            if (text.ptr[p] != '"') continue;
            if (p == q + 1) walk = true;
            else consider(KSString(quote + 1, p - q - 1));
        }
    }
    return walk ? nullptr : best;
}

// The cast relies on add, which gives this index to controls alone. A change of id or name needs
// forget before it and learn after it.
void KSControlIndex::forget(KSObject* o) { removekey(static_cast<KSControl*>(o)); }

void KSControlIndex::learn(KSObject* o) { addkey(static_cast<KSControl*>(o)); }
