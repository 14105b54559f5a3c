// The stack's lookups for object references: stacks by name and alternate
// id, cards by ordinal, id, name or number under the navigation filters,
// clips, objects by name, and counts.
#include <algorithm>
#include <cmath>
#include <vector>

#include "object/card.h"
#include "object/cardlist.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/objectref.h"
#include "object/templates.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "stack.h"

namespace {

constexpr uint32_t CARD_MARKED = 0x8000;

// The text as a whole number, rounded half away from zero; false when it is
// no number. Numbers below 1 give 0, which names nothing.
bool numberof(KSString text, uint32_t& n) {
    double d;
    if (!ksstringtonumber(text, d)) return false;
    d = std::trunc(ksroundhalfaway(d));
    n = d < 1 ? 0 : d > 4294967295.0 ? 0xFFFFFFFFu : uint32_t(d);
    return true;
}

template <class T> std::vector<T*> ringof(T* head) {
    std::vector<T*> v;
    if (!head) return v;
    T* o = head;
    do {
        v.push_back(o);
        o = o->template nextof<T>();
    } while (o != head);
    return v;
}

// The place (from 0) an ordinal picks among n elements: first to tenth,
// last, middle or any; false for another code or a place past the end.
bool ordinalplace(uint32_t code, size_t n, uint32_t& place) {
    if (n == 0) return false;
    if (code >= CT_FIRST && code <= CT_TENTH) {
        place = code - CT_FIRST;
        return place < n;
    }
    switch (code) {
    case CT_LAST:
        place = uint32_t(n - 1);
        return true;
    case CT_MIDDLE:
        place = uint32_t(n / 2);
        return true;
    case CT_ANY:
        place = uint32_t(ksrandom(double(n)));
        return true;
    default:
        return false;
    }
}

// The element an ordinal, id or name or number picks from a list; null when
// none. CT_NEXT, CT_PREV and CT_THIS need a current element and pick none.
KSObject* pick(const std::vector<KSObject*>& list, uint32_t code, KSString name) {
    size_t n = list.size();
    if (n == 0) return nullptr;
    if (uint32_t i; ordinalplace(code, n, i)) return list[i];
    switch (code) {
    case CT_ID: {
        uint32_t id;
        if (!numberof(name, id)) return nullptr;
        for (KSObject* o : list)
            if (o->getid() == id) return o;
        return nullptr;
    }
    case CT_EXPRESSION: {
        uint32_t number;
        if (numberof(name, number)) return number >= 1 && number <= n ? list[number - 1] : nullptr;
        for (KSObject* o : list)
            if (o->hasname() && o->getname().equalsnocase(name)) return o;
        return nullptr;
    }
    default:
        return nullptr;
    }
}

} // namespace

void KSStack::addcard(KSCard* card) {
    card->setparent(this);
    if (card->getid() == 0) card->setid(newid());
    linklast(card);
    if (!curcard) curcard = card;
}

bool KSStack::passesfilters(KSCard* card) {
    if (markedonly && !card->getflag(CARD_MARKED)) return false;
    if (backgroundfilter) {
        std::string id = std::to_string(backgroundfilter->getid());
        if (!card->getchild(CT_ID, KSString(id), OT_GROUP, 0)) return false;
    }
    return true;
}

KSCard* KSStack::getcardbyordinal(uint32_t code, KSString name) {
    // A stack always has a card to answer with.
    if (!cards && KStemplatecard) {
        auto* c = new KSCard(*KStemplatecard);
        c->setid(0);
        addcard(c);
    }
    if (code == CT_EXPRESSION && name.equalsnocase(KSString("window"))) code = CT_THIS;
    if (code == CT_RECENT) return KSrecent ? KSrecent->getrel(-1) : nullptr;
    if (code == CT_THIS) return curcard;
    if (code == CT_ID && curcard) {
        // The current card answers to its alternate id too.
        uint32_t id;
        if (numberof(name, id) && id != 0 && curcard->findid(OT_CARD, id, true)) return curcard;
    }
    uint32_t n = cardindex.size();
    if (code == CT_NEXT || code == CT_PREV) {
        if (n == 0 || !curcard) return nullptr;
        // Round the ring from the current card (from the first when the
        // current card is not in it); coming back round finds none.
        KSCard* c = hascard(curcard) ? curcard : cards;
        for (uint32_t step = 1; step < n; step++) {
            c = code == CT_NEXT ? c->nextof<KSCard>() : c->prevof<KSCard>();
            if (passesfilters(c)) return c;
        }
        return nullptr;
    }
    if (markedonly || backgroundfilter) {
        std::vector<KSObject*> passing;
        for (KSCard* c : ringof(cards))
            if (passesfilters(c)) passing.push_back(c);
        return static_cast<KSCard*>(pick(passing, code, name));
    }
    if (n == 0) return nullptr;
    if (uint32_t i; ordinalplace(code, n, i)) return cardindex.at(i);
    switch (code) {
    case CT_ID: {
        uint32_t id;
        return numberof(name, id) ? cardindex.byid(id) : nullptr;
    }
    case CT_EXPRESSION: {
        uint32_t number;
        if (numberof(name, number)) return number >= 1 && number <= n ? cardindex.at(number - 1) : nullptr;
        return cardindex.byname(name);
    }
    default:
        return nullptr;
    }
}

KSObject* KSStack::getbackgroundbyordinal(uint32_t code, KSString name) {
    if (!editing) return backgroundbyordinal(code, name);
    std::vector<KSObject*> groups;
    // While a background is edited the stack's own controls are put aside.
    for (KSObject* o : ringof(savedcontrols))
        if (o->gettype() == OT_GROUP) groups.push_back(o);
    if (groups.empty()) return nullptr;
    // The ordinals that need a current background start from the current
    // card's first group.
    KSObject* current = nullptr;
    if (KSCard* cc = editing ? savedcard : curcard)
        if (KSObjectRef* head = cc->getobjrefs()) {
            KSObjectRef* r = head;
            do {
                KSObject* o = r->getref();
                if (o && o->gettype() == OT_GROUP) {
                    current = o;
                    break;
                }
                r = r->nextof<KSObjectRef>();
            } while (r != head);
        }
    switch (code) {
    case CT_THIS:
        return current;
    case CT_NEXT:
    case CT_PREV: {
        if (!current) return nullptr;
        auto at = std::find(groups.begin(), groups.end(), current);
        if (at == groups.end() || groups.size() < 2) return nullptr;
        size_t i = size_t(at - groups.begin());
        size_t n = groups.size();
        return groups[code == CT_NEXT ? (i + 1) % n : (i + n - 1) % n];
    }
    case CT_EXPRESSION: {
        uint32_t number;
        if (numberof(name, number)) return number >= 1 && number <= groups.size() ? groups[number - 1] : nullptr;
        for (KSObject* o : groups)
            if (o->hasname() && ksmatchobjectname(name, OT_GROUP, o->getname())) return o;
        return nullptr;
    }
    default:
        return pick(groups, code, name);
    }
}

// The same through the index of the controls: the ring's groups counted in
// its order.
KSObject* KSStack::backgroundbyordinal(uint32_t code, KSString name) {
    uint32_t n = controlindex.groups();
    if (n == 0) return nullptr;
    // The ordinals that need a current background start from the current
    // card's first group.
    KSObject* current = curcard ? curcard->firstgroup() : nullptr;
    if (uint32_t i; ordinalplace(code, n, i)) return controlindex.group(i);
    switch (code) {
    case CT_THIS:
        return current;
    case CT_NEXT:
    case CT_PREV: {
        if (!current || !controlindex.istop(current) || n < 2) return nullptr;
        uint32_t i = controlindex.groupnumber(current);
        return controlindex.group(code == CT_NEXT ? (i + 1) % n : (i + n - 1) % n);
    }
    case CT_ID: {
        uint32_t id;
        if (!numberof(name, id)) return nullptr;
        bool several = false;
        KSControl* c = controlindex.byid(id, several);
        if (!several) return c && c->gettype() == OT_GROUP && controlindex.istop(c) ? c : nullptr;
        for (uint32_t i = 0; i < n; i++)
            if (controlindex.group(i)->getid() == id) return controlindex.group(i);
        return nullptr;
    }
    case CT_EXPRESSION: {
        uint32_t number;
        if (numberof(name, number)) return number >= 1 && number <= n ? controlindex.group(number - 1) : nullptr;
        for (uint32_t i = 0; i < n; i++) {
            KSObject* o = controlindex.group(i);
            if (o->hasname() && ksmatchobjectname(name, OT_GROUP, o->getname())) return o;
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

KSObject* KSStack::getclipbyordinal(uint32_t code, KSString name, uint32_t type) {
    return pick(ringof(type == OT_AUDIO_CLIP ? aclips : vclips), code, name);
}

KSStack* KSStack::findstackname(KSString name) {
    if (KSStack* s = findsubstackname(name)) return s;
    if (!ismainstack()) {
        auto* main = static_cast<KSStack*>(parent);
        if (KSStack* s = main->findsubstackname(name)) return s;
    }
    if (KSdispatcher)
        for (KSStack* s : ringof(KSdispatcher->getstacks()))
            if (KSStack* found = s->findsubstackname(name)) return found;
    if (KSStack* s = findstackfile(name)) return s;
    // Not in memory: the stack files of the other stacks, then a file found
    // by that path or name along the search path, as go finds it.
    return ksfindstack(name);
}

KSStack* KSStack::findstackaltid(uint32_t wanted) {
    KSStack* main = ismainstack() ? this : static_cast<KSStack*>(parent);
    if (main->altid == wanted) return main;
    for (KSStack* s : ringof(main->substacks))
        if (s->altid == wanted) return s;
    return nullptr;
}

KSStack* KSStack::getstackaltid(uint32_t wanted) {
    if (KSStack* s = findstackaltid(wanted)) return s;
    if (KSdispatcher)
        for (KSStack* s : ringof(KSdispatcher->getstacks()))
            if (KSStack* found = s->findstackaltid(wanted)) return found;
    return nullptr;
}

bool KSStack::count(uint32_t type, uint32_t scope, KSObject* stop, uint32_t& n) {
    n = 0;
    auto countring = [&](const auto& list, bool filtered) {
        for (auto* o : list) {
            if (filtered && !passesfilters(static_cast<KSCard*>(static_cast<KSObject*>(o))))
                continue;
            n++;
            if (o == stop) return true;
        }
        return stop == nullptr;
    };
    switch (type) {
    case OT_CARD:
        if (markedonly || backgroundfilter) return countring(ringof(cards), true);
        if (stop && stop->gettype() == OT_CARD && hascard(static_cast<KSCard*>(stop))) {
            n = cardindex.placeof(static_cast<KSCard*>(stop)) + 1;
            return true;
        }
        n = cardindex.size();
        return stop == nullptr;
    case OT_STACK:
        return countring(ringof(substacks), false);
    case OT_AUDIO_CLIP:
        return countring(ringof(aclips), false);
    case OT_VIDEO_CLIP:
        return countring(ringof(vclips), false);
    case OT_BACKGROUND: {
        if (stop && controlindex.istop(stop) && stop->gettype() == OT_GROUP) {
            n = controlindex.groupnumber(stop) + 1;
            return true;
        }
        n = controlindex.groups();
        return stop == nullptr;
    }
    default:
        // The controls a script sees are those of the current card.
        return curcard ? curcard->count(type, scope, stop, n) : stop == nullptr;
    }
}
