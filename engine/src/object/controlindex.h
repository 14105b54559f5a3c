// The index a stack keeps beside its ring of controls: every control in
// the ring and, inside the groups, their children, by id, so that finding
// a control by id (a card's reference, "button id n") or by name does not
// walk the ring; and the ring's own controls in order, with its groups
// counted, so that "background n" does not walk it either. The stack and its groups update it wherever their rings change; a
// control tells it of a change of its id. The references of indexed cards
// (refindex.h) watch their ids: each change of the controls of an id
// tells them to look again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "object/object.h"
#include "object/ordertree.h"
#include "script/kstring.h"

class KSControl;
struct KSRefPlace;

class KSControlIndex final : public KSIdentityIndex {
public:
    KSControlIndex() = default;
    KSControlIndex(const KSControlIndex&) = delete;
    KSControlIndex& operator=(const KSControlIndex&) = delete;
    ~KSControlIndex() { clear(); }

    // A control of the stack's ring (top: at its end, or before another of
    // the ring) or a child of an indexed group joins or leaves, with
    // whatever it holds.
    void add(KSControl* c, bool top, const KSObject* before = nullptr);
    void remove(KSControl* c);
    // Forgets every control.
    void clear();
    // The controls of a ring (and their children) replace what it held.
    void rebuild(KSObject* ring);

    bool contains(const KSObject* o) const { return o && o->getidentityindex() == this; }
    // Whether the control is one of the ring's own (not a group's child).
    bool istop(const KSObject* o) const { return tops.count(o) != 0; }
    // The groups of the ring, in its order: how many, the n-th (0 first),
    // and the place of one among them.
    uint32_t groups() const { return order.total(0); }
    KSObject* group(uint32_t n) const;
    uint32_t groupnumber(const KSObject* group) const;
    // The control with that id; null when none has it. several: more than
    // one has it, and only a walk in ring order tells which comes first.
    KSControl* byid(uint32_t id, bool& several) const;
    // The first control in ring order (a group before its children) whose
    // findname answers the text with itself: a control of the type named
    // so, or its type word and the name in quotes. Null when none; walk set
    // when only a walk of the ring can tell (an empty name in quotes, or
    // candidates inside one group of the ring).
    KSControl* byname(uint32_t type, KSString text, bool& walk) const;

    void forget(KSObject* o) override;
    void learn(KSObject* o) override;

    // A reference starts or stops watching an id.
    void watch(KSRefPlace* p, uint32_t id);
    void unwatch(KSRefPlace* p, uint32_t id);

    // The index a control is in (null: none).
    static KSControlIndex* of(const KSObject* o);

private:
    struct Entry {
        KSControl* control = nullptr;
        uint32_t count = 0;
    };
    void addkey(KSControl* c);
    void removekey(KSControl* c);
    static std::string folded(KSString name);
    // The control of the ring a member lies in (itself, or its outermost
    // group); null when its owners do not lead there.
    const KSObject* topof(const KSControl* c) const;
    // The references watching the id look again.
    void notify(uint32_t id);

    // A control of the ring in the order tree; it weighs 1 when a group.
    struct Top : KSOrderNode<1> {
        KSObject* object = nullptr;
    };

    std::unordered_map<uint32_t, Entry> ids;
    std::unordered_map<std::string, std::unordered_set<KSControl*>> names;  // by folded name
    std::unordered_map<const KSObject*, std::unique_ptr<Top>> tops;
    KSOrderTree<1> order;
    std::unordered_set<KSControl*> members;
    std::unordered_map<uint32_t, KSRefPlace*> watchers;  // the first of each id's list
};
