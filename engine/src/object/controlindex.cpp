#include "object/controlindex.h"

#include <vector>

#include "object/control.h"
#include "object/group.h"
#include "object/objectref.h"
#include "object/refindex.h"

KSControlIndex* KSControlIndex::of(const KSObject* o) {
    return o ? dynamic_cast<KSControlIndex*>(o->getidentityindex()) : nullptr;
}

void KSControlIndex::addkey(KSControl* c) {
    Entry& e = ids[c->getid()];
    if (e.count++ == 0) e.control = c;
    notify(c->getid());
}

void KSControlIndex::removekey(KSControl* c) {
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
    for (KSRefPlace* p = it->second; p; p = p->wnext) p->owner->reweigh(p->ref);
}

void KSControlIndex::watch(KSRefPlace* p, uint32_t id) {
    KSRefPlace*& first = watchers[id];
    p->wprev = nullptr;
    p->wnext = first;
    if (first) first->wprev = p;
    first = p;
}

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
    return it == tops.end() ? 0 : KSOrderTree<1>::before(it->second.get(), 0);
}

void KSControlIndex::add(KSControl* c, bool top, const KSObject* before) {
    if (top && !tops.count(c)) {
        auto t = std::make_unique<Top>();
        t->object = c;
        auto next = before ? tops.find(before) : tops.end();
        uint32_t place = next == tops.end() ? order.size() : KSOrderTree<1>::rank(next->second.get());
        order.insert(t.get(), place);
        KSOrderTree<1>::reweigh(t.get(), c->gettype() == OT_GROUP ? 1u : 0u);
        tops.emplace(c, std::move(t));
    }
    if (contains(c)) return;
    c->setidentityindex(this);
    members.insert(c);
    addkey(c);
    if (auto* g = dynamic_cast<KSGroup*>(c))
        if (KSControl* ring = g->getfirstchild()) {
            KSControl* child = ring;
            do {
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

void KSControlIndex::forget(KSObject* o) { removekey(static_cast<KSControl*>(o)); }

void KSControlIndex::learn(KSObject* o) { addkey(static_cast<KSControl*>(o)); }
