// The stack's side of adding, moving and removing cards and controls.
#include <algorithm>

#include "object/card.h"
#include "object/control.h"
#include "object/cardlist.h"
#include "object/group.h"
#include "object/objectref.h"
#include "object/templates.h"
#include "stack.h"

void KSStack::appendcontrol(KSObject* control) {
    control->appendto(controls);
    if (auto* c = dynamic_cast<KSControl*>(control)) controlindex.add(c, true);
}

void KSStack::removecontrol(KSObject* control) {
    // Only a member of the list may be unlinked: another ring's head would
    // be left pointing at it.
    if (!controlindex.istop(control)) return;
    control->remove(controls);
    controlindex.remove(static_cast<KSControl*>(control));
}

bool KSStack::hasids(uint64_t n) const { return uint64_t(id) + n <= KS_MAX_STORED_ID; }

uint64_t ksobjectsincopy(KSObject* o) {
    uint64_t n = 1;
    if (auto* g = dynamic_cast<KSGroup*>(o)) {
        for (KSControl* c : ksringsnapshot(g->getfirstchild()))
            n += ksobjectsincopy(c);
    } else if (auto* card = dynamic_cast<KSCard*>(o)) {
        for (KSObjectRef* r : ksringsnapshot(card->getobjrefs()))
            if (KSObject* c = r->getref()) n += ksobjectsincopy(c);
    }
    return n;
}

void KSStack::linkcard(KSCard* card, KSCard* after) {
    if (!cards) {
        card->appendto(cards);
        cardindex.insert(card, 0);
    } else if (!after) {
        card->inserthead(cards);
        cardindex.insert(card, 0);
    } else {
        card->insertto(after->next());
        cardindex.insert(card, cardindex.placeof(after) + 1);
    }
}

void KSStack::linklast(KSCard* card) { linkcard(card, cards ? cards->prevof<KSCard>() : nullptr); }

void KSStack::unlinkcard(KSCard* card) {
    cardindex.erase(card);
    card->remove(cards);
    card->dropindex();
}

KSExecStatus KSStack::appendcard(KSCard* card) {
    card->setparent(this);
    if (card->getid() == 0) card->setid(newid());
    if (!cards) {
        linklast(card);
        curcard = card;
    } else {
        linkcard(card, curcard ? curcard : cards->prevof<KSCard>());
        setcard(card, true);
    }
    return card->message("newCard");
}

void KSStack::insertcard(KSCard* card, uint32_t position) {
    if (!cards || !hascard(card)) return;
    unlinkcard(card);
    if (!cards || position < 2) {
        linkcard(card, nullptr);
    } else {
        // After the card at position - 1 of the others, or last.
        uint32_t after = std::min(position - 1, cardindex.size());
        linkcard(card, cardindex.at(after - 1));
    }
    // The title shows the current card's number.
    updatetitle();
}

namespace {

// A new card for a stack that would be left without one.
KSCard* templatecopy() {
    KSCard* c = KStemplatecard ? new KSCard(*KStemplatecard) : new KSCard();
    c->setid(0);
    return c;
}

}  // namespace

void KSStack::dropcard(KSCard* card) {
    bool wascurrent = card == curcard;
    KSCard* next = card->nextof<KSCard>();
    unlinkcard(card);
    if (!cards) {
        next = templatecopy();
        addcard(next);
    }
    if (!wascurrent) return;
    // The card leaves closed, so that its controls do too.
    card->close();
    curcard = next;
}

void KSStack::deletecard(KSCard* card) {
    for (KSCardWalk* w = walks; w; w = w->outer)
        for (KSCard*& c : w->cards)
            if (c == card) c = nullptr;
    if (!(state & CS_CLOSING)) {
        // The stack goes to the card after it, or to a new one when it is
        // alone or the go was refused.
        if (card == curcard && card->next() != card) setcard(card->nextof<KSCard>(), true);
        if (card == curcard && !(state & CS_CLOSING) && hascard(card)) appendcard(templatecopy());
    }
    // A handler may have deleted the card meanwhile, or gone back to it.
    if (hascard(card)) {
        bool wascurrent = card == curcard;
        dropcard(card);
        if (wascurrent && mode != 0 && !(state & CS_CLOSING)) {
            curcard->open();
            curcard->resize(rect.width, uint16_t(rect.height + getscroll()));
        }
    }
    if (!(state & CS_CLOSING)) updatetitle();
    if (KSrecent) KSrecent->deletecard(card);
    if (KScstack) KScstack->deletecard(card);
}
