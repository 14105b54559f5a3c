/*
 * Finds cards by place, id or name through an order tree of nodes embedded in the cards and two
 * key tables. The tables depend on the tree: cards that share a key are sorted by their rank in
 * it. So a card enters the tree before its keys are added, and its keys are removed before it
 * leaves. Each indexed card points back to the index, and membership is tested by that link.
 */
#include "object/cardindex.h"

#include <vector>

#include "object/card.h"

namespace {

KSCard* cardof(KSOrderNode<0>* n) { return n ? static_cast<KSCardPlace*>(n)->card : nullptr; }

}  // namespace

bool KSCardIndex::ByPlace::operator()(const KSCard* a, const KSCard* b) const {
    return KSOrderTree<0>::rank(&a->place) < KSOrderTree<0>::rank(&b->place);
}

// A key is in one table at a time. With cards A, B and C of id 7, A goes to single, B moves both
// into a set in shared, and C joins that set.
template <class Key> void KSCardIndex::Keyed<Key>::add(const Key& k, KSCard* c) {
    auto many = shared.find(k);
    if (many != shared.end()) {
        many->second.insert(c);
        return;
    }
    auto [one, added] = single.try_emplace(k, c);
    if (added) return;
    std::set<KSCard*, ByPlace>& both = shared[k];
    both.insert(one->second);
    both.insert(c);
    single.erase(one);
}

template <class Key> void KSCardIndex::Keyed<Key>::remove(const Key& k, KSCard* c) {
    auto many = shared.find(k);
    if (many == shared.end()) {
        auto one = single.find(k);
        if (one != single.end() && one->second == c) single.erase(one);
        return;
    }
    // The set finds the card by comparing ranks, so the card must still be in the tree here.
    many->second.erase(c);
    // A lone card goes back to single, so first never meets an empty set in shared.
    if (many->second.size() == 1) {
        single.emplace(k, *many->second.begin());
        shared.erase(many);
    }
}

template <class Key> void KSCardIndex::Keyed<Key>::resort() {
    for (auto& [key, cards] : shared) {
        // A set cannot be sorted again in place, so the pointers are copied out and inserted under
        // the new ranks.
        std::vector<KSCard*> all(cards.begin(), cards.end());
        cards.clear();
        cards.insert(all.begin(), all.end());
    }
}

template <class Key> KSCard* KSCardIndex::Keyed<Key>::first(const Key& k) const {
    auto one = single.find(k);
    if (one != single.end()) return one->second;
    auto many = shared.find(k);
    return many == shared.end() ? nullptr : *many->second.begin();
}

std::string KSCardIndex::foldedname(KSString name) {
    std::string key(name.view());
    for (char& c : key) c = char(kstolower((unsigned char)c));
    return key;
}

bool KSCardIndex::contains(const KSCard* card) const {
    return card && card->getidentityindex() == static_cast<const KSIdentityIndex*>(this);
}

void KSCardIndex::addkeys(KSCard* card) {
    ids.add(card->getid(), card);
    if (card->hasname()) names.add(foldedname(card->getname()), card);
}

void KSCardIndex::removekeys(KSCard* card) {
    ids.remove(card->getid(), card);
    if (card->hasname()) names.remove(foldedname(card->getname()), card);
}

void KSCardIndex::insert(KSCard* card, uint32_t place) {
    card->place.card = card;
    tree.insert(&card->place, place);
    card->setidentityindex(this);
    addkeys(card);
}

void KSCardIndex::erase(KSCard* card) {
    if (!contains(card)) return;
    removekeys(card);
    tree.erase(&card->place);
    card->setidentityindex(nullptr);
}

void KSCardIndex::clear() {
    tree.clear([](KSOrderNode<0>* n) { cardof(n)->setidentityindex(nullptr); });
    ids.clear();
    names.clear();
}

std::vector<KSOrderNode<0>*> KSCardIndex::placesof(KSCard* ring) {
    std::vector<KSOrderNode<0>*> places;
    if (KSCard* c = ring) {
        do {
            c->place.card = c;
            places.push_back(&c->place);
            c = c->nextof<KSCard>();
        } while (c != ring);
    }
    return places;
}

void KSCardIndex::rebuild(KSCard* ring) {
    clear();
    std::vector<KSOrderNode<0>*> places = placesof(ring);
    tree.assign(places);
    // The keys once every card has its place, for the order of the sets.
    for (KSOrderNode<0>* p : places) {
        cardof(p)->setidentityindex(this);
        addkeys(cardof(p));
    }
}

void KSCardIndex::reorder(KSCard* ring) {
    // From here until both resorts are done the sets keep the old order, so no key may be added or
    // removed in between.
    tree.assign(placesof(ring));
    ids.resort();
    names.resort();
}

uint32_t KSCardIndex::placeof(const KSCard* card) const { return KSOrderTree<0>::rank(&card->place); }

KSCard* KSCardIndex::at(uint32_t place) const { return cardof(tree.at(place)); }

KSCard* KSCardIndex::byid(uint32_t id) const { return ids.first(id); }

KSCard* KSCardIndex::byname(KSString name) const { return names.first(foldedname(name)); }

// Must run while the card still has its old id and name, because the keys are worked out from them
// again; learn follows once the new ones are set. The card keeps its place in the tree throughout.
void KSCardIndex::forget(KSObject* o) { removekeys(static_cast<KSCard*>(o)); }

void KSCardIndex::learn(KSObject* o) { addkeys(static_cast<KSCard*>(o)); }
