/*
 * Keeps visited cards and pushed cards as two separate rings of the same class. An entry is
 * inserted before the current one, so next leads to older entries, and prev of the newest wraps
 * round to the oldest. Moving through a list shifts its current entry first and then opens that
 * entry's card. Recording a visit raises the count, while pushing and popping leave it alone.
 */
#include "cardlist.h"

#include "card.h"
#include "dispatch.h"
#include "enginestate.h"
#include "stack.h"

namespace {
KSCardlist recentcards;
KSCardlist pushedcards;
// Visited cards beyond this many are forgotten, oldest first.
constexpr uint16_t MAX_RECENT = 32;
}  // namespace

KSCardlist* KSrecent = &recentcards;
KSCardlist* KScstack = &pushedcards;

// Current passes to the next, older entry, which makes popcard return cards last in, first out.
// Both pointers move before the delete, while the node's links still hold.
void KSCardlist::remove(KSCardnode* node) {
    if (node->next() == node) {
        current = start = nullptr;
    } else {
        if (node == start) start = node->nextof<KSCardnode>();
        if (node == current) current = node->nextof<KSCardnode>();
    }
    delete node;  // unlinks it from the ring
}

void KSCardlist::addcard(KSCard* card) {
    if (KSlockrecent || !card || (current && current->card == card)) return;
    auto* node = new KSCardnode(card);
    if (current) node->insertto(current);
    else start = node;
    current = node;
    uint16_t before = count;
    if (count < 0xFFFF) count++;
    // Tests the count from before this entry: the 33rd entry stays for now, and the 34th brings
    // the list back to 32.
    if (before > MAX_RECENT) trim();
}

void KSCardlist::trim() {
    // The current entry is never freed here, since the loop stops once it is alone in the ring.
    while (count > MAX_RECENT && current && current->prev() != current) {
        auto* old = current->prevof<KSCardnode>();
        if (old == start) start = current;
        delete old;
        count--;
    }
}

void KSCardlist::gotocurrent() {
    if (!current) return;
    KSCard* card = current->card;
    KSStack* stack = card->getstack();
    if (!stack) return;
    stack->setcard(card, false);
    stack->openrect(16);
    KSdefaultstack = stack;
}

// Zero opens the current card again, and a large n wraps round the ring. The backward loop counts
// in 32 bits because the negative of -32768 does not fit an int16_t.
void KSCardlist::gorel(int16_t n) {
    if (!current) return;
    if (n > 0)
        for (int16_t i = 0; i < n; i++) current = current->prevof<KSCardnode>();
    else
        for (int32_t i = 0; i < -int32_t(n); i++) current = current->nextof<KSCardnode>();
    gotocurrent();
}

void KSCardlist::gomove(bool tostart) {
    if (!current) return;
    current = tostart ? start : start->nextof<KSCardnode>();
    gotocurrent();
}

KSCard* KSCardlist::getrel(int16_t n) const {
    if (!current) return nullptr;
    KSCardnode* node = current;
    if (n > 0)
        for (int16_t i = 0; i < n; i++) node = node->prevof<KSCardnode>();
    else
        for (int32_t i = 0; i < -int32_t(n); i++) node = node->nextof<KSCardnode>();
    return node->card;
}

void KSCardlist::getlist(uint32_t property, KSStack* stack, KSExecContext& ep) {
    trim();
    ep.clear();
    if (!current) return;
    std::string out;
    bool first = true;
    KSCardnode* node = current;
    do {
        KSCard* card = node->card;
        if (!stack || card->getstack() == stack) {
            KSExecContext one(ep);
            if (!card->getprop(0, property, one, KSString(), false)) one.clear();
            // A flag decides on the separator, not a test for empty text: a property that fails
            // gives an empty line, even as the first one.
            if (!first) out += '\n';
            first = false;
            out += one.gettext().view();
        }
        node = node->nextof<KSCardnode>();
    } while (node != current);
    ep.copysvalue(KSString(out));
}

// Each removal frees a node and may move current, so the search starts again from current until a
// whole round finds no match.
void KSCardlist::deletecard(KSCard* card) {
    while (current) {
        KSCardnode* node = current;
        KSCardnode* found = nullptr;
        do {
            if (node->card == card) found = node;
            node = node->nextof<KSCardnode>();
        } while (!found && node != current);
        if (!found) return;
        remove(found);
        // pushcard does not count its entries, so a list filled by it is at 0 here and would wrap
        // to 65535 without the test.
        if (count) count--;
    }
}

void KSCardlist::deletestack(KSStack* stack) {
    while (current) {
        KSCardnode* node = current;
        KSCardnode* found = nullptr;
        do {
            if (node->card->getparent() == stack) found = node;
            node = node->nextof<KSCardnode>();
        } while (!found && node != current);
        if (!found) return;
        remove(found);
        if (count) count--;
    }
}

void KSCardlist::pushcard(KSCard* card) {
    if (!card) return;
    auto* node = new KSCardnode(card);
    if (current) node->insertto(current);
    else start = node;
    current = node;
}

KSCard* KSCardlist::popcard() {
    if (!current) {
        KSStack* home = KSdispatcher ? KSdispatcher->getstacks() : nullptr;
        return home ? home->getcurcard() : nullptr;
    }
    KSCard* card = current->card;
    remove(current);
    return card;
}

void KSCardlist::clear() {
    while (current) remove(current);
    count = 0;
}
