// The index a card with many controls keeps beside its ring of references:
// the references in layer order with what each shows (a group, a control of
// a type, or nothing), so that "button 5", "the last field", the number of
// a control and the card's backgrounds are found without walking the ring,
// and the references by id. The card updates it wherever its ring changes;
// the stack's control index tells it when a control of a reference's id
// joins or leaves the stack, or changes its id.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "object/ordertree.h"
#include "script/kstring.h"

class KSCard;
class KSControlIndex;
class KSObjectRef;
class KSRefIndex;

// The weights of a reference: one per control type (a type's code less
// OT_GROUP; the slot of OT_CONTROL counts every control but a group), and
// one for references that show nothing.
enum : unsigned {
    REF_GROUP = 0,
    REF_ANY_CONTROL = 1,
    REF_NOTHING = 12,
    REF_WEIGHTS = 13,
};

// A reference's node in its card's index, and its link in the list of the
// references to one id that the stack's control index keeps.
struct KSRefPlace : KSOrderNode<REF_WEIGHTS> {
    KSObjectRef* ref = nullptr;
    KSRefIndex* owner = nullptr;
    KSRefPlace* wnext = nullptr;
    KSRefPlace* wprev = nullptr;
    bool named = false;  // shows a named control (not a group), by this folded name
    std::string name;
};

class KSRefIndex {
public:
    // Indexes the card's references as its ring has them.
    KSRefIndex(KSCard* card, KSControlIndex* controls);
    KSRefIndex(const KSRefIndex&) = delete;
    KSRefIndex& operator=(const KSRefIndex&) = delete;
    ~KSRefIndex();

    // A reference (in no index) joins after another (null: first), or leaves.
    void insert(KSObjectRef* r, KSObjectRef* after);
    void erase(KSObjectRef* r);
    // A reference of the index took another id (from oldid) or object.
    void rekey(KSObjectRef* r, uint32_t oldid);
    // What a reference shows may have changed: its weights again.
    void reweigh(KSObjectRef* r);

    uint32_t size() const { return tree.size(); }
    // The first reference in ring order with that id; with several, only a
    // walk knows which comes first (null, and several set).
    KSObjectRef* byid(uint32_t id, bool& several) const;
    uint32_t placeof(const KSObjectRef* r) const;
    KSObjectRef* at(uint32_t place) const;
    // How many references weigh in slot w, before a reference or in all.
    uint32_t total(unsigned w) const { return tree.total(w); }
    uint32_t before(const KSObjectRef* r, unsigned w) const;
    // The count-th reference (0 first) that weighs in slot w.
    KSObjectRef* atweight(unsigned w, uint32_t count) const;
    // The references showing a control (not a group) whose name equals the
    // text but for the case of ASCII letters, in ring order (null: none).
    using Named = std::set<KSObjectRef*, bool (*)(const KSObjectRef*, const KSObjectRef*)>;
    const Named* named(KSString name) const;

    // The slot of a control type; REF_NOTHING for a type no control has.
    static unsigned slotof(uint32_t type);

private:
    static bool earlier(const KSObjectRef* a, const KSObjectRef* b);
    void addid(KSObjectRef* r);
    void removeid(KSObjectRef* r);
    void addname(KSObjectRef* r);
    void removename(KSObjectRef* r);
    void reindexids();
    uint32_t weightsof(KSObjectRef* r);

    KSCard* card;
    KSControlIndex* controls;
    KSOrderTree<REF_WEIGHTS> tree;
    std::unordered_map<uint32_t, KSObjectRef*> ids;
    uint32_t duplicates = 0;  // references whose id an earlier one has
    std::unordered_map<std::string, Named> names;
};
