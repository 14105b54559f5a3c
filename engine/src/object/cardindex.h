// The index a stack keeps beside its ring of cards: the place of each card
// (its number), and the cards by id and by name, so that no lookup walks
// the ring. The stack updates it wherever the ring changes; a card tells it
// of a change of its id or name.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "object/object.h"
#include "object/ordertree.h"
#include "script/kstring.h"

class KSCard;

class KSCardIndex final : public KSIdentityIndex {
public:
    KSCardIndex() = default;
    KSCardIndex(const KSCardIndex&) = delete;
    KSCardIndex& operator=(const KSCardIndex&) = delete;
    ~KSCardIndex() { clear(); }

    uint32_t size() const { return tree.size(); }
    bool contains(const KSCard* card) const;
    // Puts a card (in no index) at a place, 0 first, or takes it out.
    void insert(KSCard* card, uint32_t place);
    void erase(KSCard* card);
    // Forgets every card.
    void clear();
    // The cards of a ring, in its order, replace what the index held.
    void rebuild(KSCard* ring);
    // The cards of the index, the same ones, now in the order of the ring.
    void reorder(KSCard* ring);

    // The place of a card of the index, 0 first; the card at a place
    // (null past the end).
    uint32_t placeof(const KSCard* card) const;
    KSCard* at(uint32_t place) const;
    // The first card in ring order with that id, or with a name equal to
    // the text but for the case of ASCII letters (cards without a name have
    // none); null when there is none.
    KSCard* byid(uint32_t id) const;
    KSCard* byname(KSString name) const;

    void forget(KSObject* o) override;
    void learn(KSObject* o) override;

private:
    // The cards of one key: the first in ring order answers. A key that
    // several cards share keeps them in a set ordered by place; cards
    // never change places inside the set (a moved card leaves and joins
    // again).
    struct ByPlace {
        bool operator()(const KSCard* a, const KSCard* b) const;
    };
    template <class Key> class Keyed {
    public:
        void add(const Key& k, KSCard* c);
        void remove(const Key& k, KSCard* c);
        KSCard* first(const Key& k) const;
        void clear() {
            single.clear();
            shared.clear();
        }
        // The sets of shared keys put in order again after the cards moved.
        void resort();

    private:
        std::unordered_map<Key, KSCard*> single;
        std::unordered_map<Key, std::set<KSCard*, ByPlace>> shared;
    };
    static std::string foldedname(KSString name);
    // The places of a ring's cards, in its order.
    static std::vector<KSOrderNode<0>*> placesof(KSCard* ring);
    void addkeys(KSCard* card);
    void removekeys(KSCard* card);

    KSOrderTree<0> tree;
    Keyed<uint32_t> ids;
    Keyed<std::string> names;
};
