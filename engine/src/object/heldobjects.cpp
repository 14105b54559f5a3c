// Deleted objects waiting to be freed. A running handler, a message on its
// way up the path, or the engine code that sent it may still refer to an
// object a script deletes, so the object is detached at once and freed
// later: when the running handler call made it (and all it owns), since
// nothing outside that call can know of it, between the call's statements;
// else at the end of the event. A closed family that destroyStack queues
// for destruction is destroyed on the same terms.
#include <algorithm>
#include <map>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "object/control.h"
#include "object/object.h"
#include "object/stacklist.h"
#include "script/handler.h"

namespace {

struct Held {
    KSObject* object;
    // The oldest object its freeing frees (KSObject::oldestmade, when it
    // was deleted).
    uint64_t oldest;
    // Its owners when it was deleted: its destructor may still ask them
    // (its stack, its fonts), so none of them that waits too is freed
    // before it.
    std::vector<const KSObject*> owners;
};

// In the order of deletion, which the end of an event keeps.
std::map<uint64_t, Held> held;
uint64_t lastorder = 0;
std::unordered_map<const KSObject*, uint64_t> orderof;
// How many waiting objects name each object among their owners.
std::unordered_map<const KSObject*, uint32_t> ownerof;
// The waiting objects no other waiting object names as owner, the one
// whose oldest object is newest on top: (oldest, order).
std::priority_queue<std::pair<uint64_t, uint64_t>> ready;
// The others, by order: they go to ready when the last one naming them
// is freed.
std::unordered_set<uint64_t> owning;
bool freeing = false;
// The newest of the oldest objects of the stacks queued to be destroyed
// since they were last looked at (a bound: 0 when none can be destroyed
// before the end of the event).
uint64_t destroynewest = 0;

void noteready() { KSheldnewest = std::max<uint64_t>(ready.empty() ? 0 : ready.top().first, destroynewest); }

void freeone(uint64_t order) {
    auto it = held.find(order);
    if (it == held.end()) return;
    Held h = std::move(it->second);
    held.erase(it);
    orderof.erase(h.object);
    // A destructor may delete more (a card its controls) and hold more.
    delete h.object;
    for (const KSObject* p : h.owners) {
        auto o = ownerof.find(p);
        if (o == ownerof.end() || --o->second != 0) continue;
        ownerof.erase(o);
        auto w = orderof.find(p);
        if (w == orderof.end() || !owning.erase(w->second)) continue;
        ready.push({held[w->second].oldest, w->second});
    }
}

}  // namespace

void ksholddeleted(KSObject* o) {
    if (!o || orderof.count(o)) return;
    uint64_t order = ++lastorder;
    Held h{o, o->oldestmade(), {}};
    for (const KSObject* p = o->getparent(); p; p = p->getparent()) {
        h.owners.push_back(p);
        ownerof[p]++;
    }
    orderof[o] = order;
    if (ownerof.count(o)) owning.insert(order);
    else ready.push({h.oldest, order});
    held.emplace(order, std::move(h));
    noteready();
}

bool ksisdeleted(const KSObject* o) {
    if (orderof.empty()) return false;
    for (; o; o = o->getparent())
        if (orderof.count(o)) return true;
    return false;
}

void ksfreeheldobjects() {
    if (freeing) return;
    freeing = true;
    while (!ready.empty() && ready.top().first > KScallstart) {
        uint64_t order = ready.top().second;
        ready.pop();
        auto it = held.find(order);
        if (it == held.end()) continue;
        // Named as owner by one deleted after it: that one goes first.
        if (ownerof.count(it->second.object)) {
            owning.insert(order);
            continue;
        }
        freeone(order);
    }
    if (destroynewest > KScallstart)
        destroynewest = KStodestroy ? KStodestroy->destroymadeafter(KScallstart) : 0;
    freeing = false;
    noteready();
}

void ksnotedestroy(const KSObject* stack) {
    if (!stack) return;
    destroynewest = std::max(destroynewest, stack->oldestmade());
    noteready();
}

void ksfreedeleted() {
    if (freeing) return;
    freeing = true;
    while (!held.empty())
        freeone(held.begin()->first);
    ready = {};
    owning.clear();
    ownerof.clear();
    freeing = false;
    noteready();
}

size_t ksheldcount() { return held.size(); }
