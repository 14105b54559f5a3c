// The stack's side of adding, moving and removing cards and controls.
#include "object/card.h"
#include "stack.h"

void KSStack::appendcontrol(KSObject* control) {
    control->appendto(controls);
}

void KSStack::removecontrol(KSObject* control) {
    // Only a member of the list may be unlinked: another ring's head would
    // be left pointing at it.
    if (!controls) return;
    KSObject* o = controls;
    do {
        if (o == control) {
            control->remove(controls);
            return;
        }
        o = o->nextof<KSObject>();
    } while (o != controls);
}

void KSStack::appendcard(KSCard* card) {
    card->setparent(this);
    if (card->getid() == 0) card->setid(newid());
    if (!cards) {
        card->appendto(cards);
    } else {
        KSCard* after = curcard ? curcard : cards->prevof<KSCard>();
        card->insertto(after->next());
    }
    if (!curcard) curcard = card;
    setcard(card, true);
    updatetitle();
    card->message("newCard");
}

void KSStack::insertcard(KSCard* card, uint32_t position) {
    if (!cards || card->getparent() != this) return;
    card->remove(cards);
    if (!cards) {
        card->appendto(cards);
    } else if (position < 2) {
        card->inserthead(cards);
    } else {
        KSCard* after = cards;
        for (uint32_t i = 2; i < position && after->next() != cards; i++)
            after = after->nextof<KSCard>();
        card->insertto(after->next());
    }
    // The title shows the current card's number.
    updatetitle();
}

void KSStack::deletecard(KSCard* card) {
    if (!cards) return;
    for (KSCardWalk* w = walks; w; w = w->outer)
        for (KSCard*& c : w->cards)
            if (c == card) c = nullptr;
    if (card == curcard) {
        KSCard* next = card->nextof<KSCard>();
        if (next == card) {
            // A stack always has a card: a new one takes the place of the last.
            auto* fresh = new KSCard();
            appendcard(fresh);
        } else {
            setcard(next, true);
        }
    }
    card->remove(cards);
    updatetitle();
}
