// Card navigation: the change of the current card with the card messages in
// their fixed order and the queued visual effects between them, stepping
// through the cards, and the pointer entering the window.
//
// Every message may run a script that goes to another card, deletes a card
// or closes the stack; after each one the change checks that the stack is
// still open and the card it expects is still current, and gives way when
// not. Deleted cards stay in memory until the event is over, so the cards
// held here stay valid while the change runs.
#include "object/card.h"
#include "object/cardlist.h"
#include "object/effect.h"
#include "object/enginestate.h"
#include "object/fieldservices.h"
#include "object/screen.h"
#include "object/stack.h"
#include "script/error.h"
#include "script/functioncall.h"

namespace {

bool abortkey() { return KSabortkeyhook && KSabortkeyhook(); }

}  // namespace

bool KSStack::setcard(KSCard* card, bool recent, bool dynamic) {
    if (state & CS_CLOSING) return true;
    if (editing && card != curcard) stopedit();
    if (!hascard(card)) return true;
    KSCard* old = curcard;
    bool same = card == old;
    // Cards of a closed stack are never opened; without a window there is
    // nothing to show or tell.
    if (mode == 0) {
        curcard = card;
        return true;
    }
    if (!window) {
        if (!same) {
            if (old) old->close();
            curcard = card;
            card->open();
        }
        return true;
    }

    // What a handler may have done: moved to another card, closed the
    // stack, or deleted the card being gone to.
    auto gaveway = [&](KSCard* expected) { return curcard != expected || mode == 0 || !hascard(card); };
    uint32_t oldlockmessages = KSlockmessages;
    // A change made while the window is being set up (by a handler of an
    // opening message, or of another change) leaves it being set up.
    uint32_t settingup = state & CS_SETTINGUP;
    bool tookfocus = false;
    if (!same) {
        ksclearfound();
        if (KSfieldservices.unselectall) KSfieldservices.unselectall();
        if (old) {
            if (KSmousestack == this) old->munfocus();
            if (state & CS_FOCUSED) {
                old->focusout();
                tookfocus = true;
            }
            if (gaveway(old)) return true;
            KSExecStatus st = old->message("closeCard");
            if (gaveway(old)) return true;
            if (st == ES_ERROR) return false;
            bool sent = old->groupmessage("closeBackground", card);
            if (gaveway(old)) return true;
            if (!sent) return false;
        }

        if (dynamic && getdynamicpaths()) KSdynamicobject = card;
        state |= CS_SETTINGUP;
        if (old && KSscreen) KSscreen->cancelmessage(old, KSidlemessage);
        uint16_t oldscroll = getscroll();
        curcard = card;
        card->open();
        if (getscroll() != oldscroll) {
            setgeom();
            updatemenubar();
        }
        card->resize(rect.width, uint16_t(rect.height + getscroll()));
        bool sent = card->groupmessage("preOpenBackground", old);
        if (sent && !gaveway(card)) sent = card->message("preOpenCard") != ES_ERROR;
        if (!sent || gaveway(card)) {
            state = (state & ~CS_SETTINGUP) | settingup;
            if (old) old->close();
            if (gaveway(card)) return true;
            updatetitle();
            updaterect(card->getrect());
            return false;
        }

        // Messages stay locked until the effects have run.
        KSlockmessages = 1;
        state = (state & ~CS_SETTINGUP) | settingup;
        if (mode == WM_TOPLEVEL || mode == WM_TOPLEVEL_LOCKED) {
            updatetitle();
            if (recent && KSrecent) KSrecent->addcard(card);
        }
    }

    if (KSlockscreen != 0 || (state & CS_SETTINGUP)) {
        // Nothing is shown now: the card is drawn once the screen unlocks
        // or the window is set up, and the effects are dropped unplayed.
        addupdate(card->getrect());
        KSeffects.clear();
        if (same) return true;
        KSlockmessages = oldlockmessages;
        if (old) old->close();
    } else {
        bool aborted = false;
        effectrect(card->getrect(), aborted);
        KSlockmessages = oldlockmessages;
        if (!old || same) return true;
        if (KSscreen) KSscreen->flush(window);
        old->close();
        if (aborted) return gaveway(card);
    }
    bool sent = card->groupmessage("openBackground", old);
    if (gaveway(card)) return true;
    if (!sent) return false;
    KSExecStatus st = card->message("openCard");
    if (gaveway(card)) return true;
    if (st == ES_ERROR) return false;
    // The card that lost the keyboard focus hands it to the new one.
    if (tookfocus) card->focusin();

    // The pointer is over the new card: unless a control takes it, the
    // card hears that it entered.
    if (KSmousestack == this && mode != 0 && !mfocus(KSmousex, KSmousey) && curcard) curcard->message("mouseEnter");
    return true;
}

void KSStack::flip(uint16_t count) {
    if (count == 0) {
        KSRectangle area = curcard ? curcard->getrect() : KSRectangle{0, 0, rect.width, rect.height};
        if (!KSeffects.empty()) {
            bool aborted;
            effectrect(area, aborted);
        } else {
            updaterect((state & CS_NEEDUPDATE) ? updatearea : area);
        }
        return;
    }
    if (!curcard) return;
    // The cards are stepped through one by one here: the go itself is not
    // limited to marked cards.
    bool onlymarked = markedonly;
    markedonly = false;
    KSCard* at = curcard;
    // A whole round from here without a card to go to ends the flip: with
    // only marked cards asked for and none marked, it would never end.
    KSCard* round = at;
    uint16_t shown = 0;
    while (shown < count) {
        KSCard* next = at->nextof<KSCard>();
        if (!onlymarked || next->getflag(F_MARKED)) {
            setcard(next, true);
            shown++;
            // Handlers may have gone elsewhere: the steps go on from the
            // card that is current now.
            at = round = curcard;
            if (!at) break;
        } else {
            at = next;
            if (at == round) break;
        }
        if (abortkey()) {
            KSeerror->addpos(EE_REPEAT_ABORT, 0, 0);
            break;
        }
    }
    markedonly = onlymarked;
}

KSExecStatus KSStack::enter() {
    resetcursor(false);
    if (mode == 0 || !curcard) return ES_NOT_HANDLED;
    return curcard->message("mouseEnter");
}
