// The walks over a stack's cards that make each card current without
// messages: the find command's search, marking the cards a find matches,
// and sorting the cards by a key.
//
// Each walk may run scripts (a key expression, a getProp handler, a field
// named by a function), and a script may delete or create cards. A walk
// therefore goes over the cards as they were when it began, and a card
// deleted meanwhile (its slot emptied by deletecard) is passed over and
// never linked back into the stack.
#include <cfloat>
#include <string>
#include <unordered_set>
#include <vector>

#include "object/card.h"
#include "object/control.h"
#include "object/dates.h"
#include "object/fieldservices.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/numbers.h"
#include "script/result.h"
#include "script/variable.h"
#include "object/stack.h"

namespace {

// The key of a card that has none.
constexpr double NO_NUMBER = -DBL_MAX;

bool isblank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The words a find looks for: in normal, word and characters modes the
// blank-separated words of the text (all of them must be found); else, or
// when there is no word, the whole text.
std::vector<KSString> findwords(uint32_t findmode, KSString text) {
    std::vector<KSString> words;
    if (findmode == FIND_NORMAL || findmode == FIND_WORD || findmode == FIND_CHARACTERS) {
        uint32_t i = 0;
        while (i < text.length) {
            while (i < text.length && isblank(text.ptr[i])) i++;
            uint32_t start = i;
            while (i < text.length && !isblank(text.ptr[i])) i++;
            if (i > start) words.emplace_back(text.ptr + start, i - start);
        }
    }
    if (words.empty()) words.push_back(text);
    return words;
}

}  // namespace

void KSStack::beginwalk(KSCardWalk& walk, bool fromfirst) {
    walk.cards = ksringsnapshot(fromfirst || !curcard ? cards : curcard);
    walk.home = 0;
    if (fromfirst)
        for (size_t i = 0; i < walk.cards.size(); i++)
            if (walk.cards[i] == curcard) walk.home = i;
    walk.outer = walks;
    walks = &walk;
}

void KSStack::endwalk(KSCardWalk& walk) {
    walks = walk.outer;
    if (walk.home < walk.cards.size() && walk.cards[walk.home]) curcard = walk.cards[walk.home];
}

bool KSStack::findmatches(KSExecContext& ep, KSCard* card, const std::vector<KSString>& words, uint32_t findmode,
                          KSChunk* field, bool continuing) {
    if (field) {
        KSObject* o = nullptr;
        uint32_t partid = 0;
        KSExecContext fc(ep);
        KSerrorlock++;
        bool found = field->getobj(fc, o, partid, true);
        KSerrorlock--;
        if (!found || !o || o->gettype() != OT_FIELD || !KSfieldservices.find) return false;
        auto* f = static_cast<KSControl*>(o);
        for (size_t i = 0; i < words.size(); i++)
            if (!KSfieldservices.find(f, ep, card->getid(), findmode, words[i], i == 0)) return false;
        return true;
    }
    for (size_t i = 0; i < words.size(); i++)
        if (!card->find(ep, words[i], findmode, i == 0, continuing)) return false;
    return true;
}

void KSStack::findtext(KSExecContext& ep, uint32_t findmode, KSString text, KSChunk* field) {
    if (!cards) {
        kssetresult("not found");
        return;
    }
    std::vector<KSString> words = findwords(findmode, text);
    KSCardWalk walk;
    beginwalk(walk);
    KSCard* start = walk.cards.front();
    KSCard* hit = nullptr;
    for (size_t i = 0; i < walk.cards.size() && !hit; i++) {
        KSCard* c = walk.cards[i];
        if (!c) continue;
        curcard = c;
        // The search goes on after the last hit only on the card it began.
        bool matched = findmatches(ep, c, words, findmode, field, c == start && KSfoundfield);
        if (matched && walk.cards[i]) hit = c;
        else ksclearfound();
    }
    endwalk(walk);
    if (!hit) {
        if (curcard) curcard->redraw(curcard->getrect());
        kssetresult("not found");
        return;
    }
    if (hit != curcard) {
        // Going there would clear the found box just made.
        KSControl* found = KSfoundfield;
        KSfoundfield = nullptr;
        setcard(hit, true);
        KSfoundfield = found;
    }
    // Only an open stack shows the hit.
    if (mode != 0 && KSfoundfield && KSfieldservices.scrolltofound) KSfieldservices.scrolltofound(KSfoundfield);
    kssetresult(nullptr);
}

void KSStack::markfind(KSExecContext& ep, uint32_t findmode, KSString text, KSChunk* field, bool mark) {
    if (!cards) return;
    std::vector<KSString> words = findwords(findmode, text);
    ksclearfound();
    KSCardWalk walk;
    beginwalk(walk);
    for (size_t i = 0; i < walk.cards.size(); i++) {
        KSCard* c = walk.cards[i];
        if (!c) continue;
        curcard = c;
        if (findmatches(ep, c, words, findmode, field, false) && walk.cards[i]) {
            c->setmark(mark);
            ksclearfound();
        }
    }
    ksclearfound();
    endwalk(walk);
}

void KSStack::markwhere(KSExecContext& ep, KSExpression* where, bool mark) {
    if (!cards) return;
    if (!where) {
        for (KSCard* c : ksringsnapshot(cards)) c->setmark(mark);
        return;
    }
    KSStack* olddefault = KSdefaultstack;
    KSCardWalk walk;
    beginwalk(walk, true);
    KSerrorlock++;
    for (size_t i = 0; i < walk.cards.size(); i++) {
        KSCard* c = walk.cards[i];
        if (!c) continue;
        // "this card" is this stack's card under the expression.
        KSdefaultstack = this;
        curcard = c;
        KSExecContext wc(ep);
        bool istrue = where->eval(wc) == ES_NORMAL && wc.gettext().equalsnocase(KStruestring);
        // The expression's script may have deleted the card.
        if (istrue && walk.cards[i]) c->setmark(mark);
    }
    KSerrorlock--;
    endwalk(walk);
    KSdefaultstack = olddefault;
}

bool KSStack::sortcards(KSExecContext& ep, uint32_t direction, uint32_t type, KSExpression* key, bool markedonly) {
    if (!key) return false;
    // The cards of the stack, not the one card of a background being edited.
    stopedit();
    if (!cards) return true;
    KSStack* olddefault = KSdefaultstack;
    bool textual = type == SORT_TEXT || type == SORT_INTERNATIONAL;

    // One record per card: its key, and the card's slot in the walk.
    KSCardWalk walk;
    beginwalk(walk);
    std::vector<KSSortRecord> records;
    std::vector<std::string> texts;  // the text keys, by slot
    records.reserve(walk.cards.size());
    if (textual) texts.resize(walk.cards.size());
    for (size_t i = 0; i < walk.cards.size(); i++) {
        KSCard* c = walk.cards[i];
        if (!c) continue;
        KSSortRecord r;
        r.item = uint32_t(i);
        r.number = NO_NUMBER;
        if (!markedonly || c->getflag(F_MARKED)) {
            // "this card" is this stack's card under the key.
            KSdefaultstack = this;
            curcard = c;
            KSExecContext kc(ep);
            if (key->eval(kc) != ES_NORMAL) {
                // The first key that fails ends the sort: nothing moves.
                endwalk(walk);
                KSdefaultstack = olddefault;
                return false;
            }
            if (textual) {
                KSString t = kc.gettext();
                std::string& s = texts[i];
                s.assign(t.ptr, t.length);
                if (!ep.casesensitive)
                    for (char& ch : s) ch = char(kslowerchar((unsigned char)ch));
            } else if (type == SORT_NUMERIC && !kc.value.isempty()) {
                double d;
                if (kc.value.hasnumber()) r.number = kc.value.number();
                else if (kc.value.hastext() && ksstringtonumber(kc.value.textview(), d, kc.convertoctals))
                    r.number = d;
            } else if (type == SORT_DATETIME) {
                double seconds;
                if (ksdatesortkey(kc, kc.value, seconds)) r.number = seconds;
            }
        }
        records.push_back(r);
    }

    // Cards deleted by a key's script drop out; the text keys are in place.
    std::vector<KSSortRecord> kept;
    kept.reserve(records.size());
    for (KSSortRecord& r : records) {
        if (!walk.cards[r.item]) continue;
        if (textual) {
            r.text = texts[r.item].data();
            r.length = uint32_t(texts[r.item].size());
        }
        kept.push_back(r);
    }
    kssortrecords(kept.data(), uint32_t(kept.size()), direction, type);
    endwalk(walk);

    // The new ring: the sorted cards, then cards created meanwhile in the
    // order they have.
    std::vector<KSCard*> order;
    order.reserve(kept.size());
    for (const KSSortRecord& r : kept) order.push_back(walk.cards[r.item]);
    // Only a key's script makes cards: without any, the ring holds the
    // sorted cards alone.
    if (cardindex.size() != order.size()) {
        std::unordered_set<KSCard*> sorted(order.begin(), order.end());
        for (KSCard* c : ksringsnapshot(cards))
            if (!sorted.count(c)) order.push_back(c);
    }
    while (cards) cards->remove(cards);
    for (KSCard* c : order) c->appendto(cards);
    cardindex.reorder(cards);

    if (cards) setcard(cards, true);
    // The title's card number follows the new order.
    updatetitle();
    KSdefaultstack = olddefault;
    return true;
}
