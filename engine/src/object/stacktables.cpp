// The stack's font table, background editing, ungrouping, compaction and
// card printing.
#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "object/card.h"
#include "object/dispatch.h"
#include "object/effect.h"
#include "object/font.h"
#include "object/group.h"
#include "object/objectref.h"
#include "object/printer.h"
#include "object/screen.h"
#include "object/selection.h"
#include "object/transfer.h"
#include "script/dllist.h"
#include "script/textconvert.h"
#include "stack.h"

namespace {

constexpr uint16_t PLAIN = 0x55;
constexpr uint16_t DEFAULT_SIZE = 14;
constexpr const char* DEFAULT_FONT = "helvetica";

// What the temporary card of background editing holds as its script.
constexpr const char* EDIT_SCRIPT =
    "This is not the card script, and all changes to this script\n"
    "will be discarded when you stop editing this background.";

KSControl* ascontrol(KSObject* o) {
    if (!o) return nullptr;
    uint32_t t = o->gettype();
    return t >= OT_GROUP && t <= OT_FIELD ? static_cast<KSControl*>(o) : nullptr;
}

KSFontStruct* fontof(const std::string& name, uint16_t size, uint16_t style) {
    return KSdispatcher ? KSdispatcher->getfontlist().getfont(KSString(name), size, style) : nullptr;
}

}  // namespace

// ---- the font table -------------------------------------------------------------------

uint16_t KSStack::findfont(const std::string& fname, uint16_t size, uint16_t style) {
    for (size_t i = 0; i < fonts.size(); i++)
        if (fonts[i].size == size && fonts[i].style == style && fonts[i].name == fname) return uint16_t(i);
    // The index is 16 bits wide: a full table answers its first entry.
    if (fonts.size() >= 0xFFFF) return 0;
    fonts.push_back(KSStackFont{nullptr, fname, size, style});
    return uint16_t(fonts.size() - 1);
}

KSFontStruct* KSStack::loadfont(uint16_t index) {
    if (index >= fonts.size()) return fontof(DEFAULT_FONT, DEFAULT_SIZE, PLAIN);
    KSStackFont& f = fonts[index];
    if (!f.font) f.font = fontof(f.name, f.size, f.style);
    return static_cast<KSFontStruct*>(f.font);
}

KSFontStruct* KSStack::getfontattrs(uint16_t index, std::string& fname, uint16_t& size, uint16_t& style) {
    if (index >= fonts.size()) {
        fname = DEFAULT_FONT;
        size = DEFAULT_SIZE;
        style = PLAIN;
    } else {
        fname = fonts[index].name;
        size = fonts[index].size;
        style = fonts[index].style;
    }
    return loadfont(index);
}

bool KSStack::cardholds(uint32_t cardid, uint32_t objectid) {
    KSCard* card = getcard(cardid);
    if (!card) card = curcard;
    return card && card->hasobjectid(objectid);
}

// ---- background editing ------------------------------------------------------------------

void KSStack::startedit(KSGroup* group) {
    if (mode == 0 || !group || !curcard || group == editing) return;
    if (editing) {
        stopedit();
    } else {
        if (KSselected) KSselected->clear(false);
        curcard->kfocusset(nullptr);
    }
    if (!curcard) return;
    curcard->close();
    if (KSscreen) KSscreen->cancelmessage(curcard, nullptr);
    editing = group;
    savedcontrols = controls;
    savedcards = cards;
    savedcard = curcard;
    controlindex.clear();
    controls = group->getfirstchild();
    group->setcontrols(nullptr);
    controlindex.rebuild(controls);
    group->computeminrect(false);

    auto* card = new KSCard();
    card->setparent(this);
    card->setid(savedcard->getid());
    cardindex.clear();
    cards = nullptr;
    linklast(card);
    curcard = card;
    card->setscript(KSString(EDIT_SCRIPT));
    for (KSObject* o : ksringsnapshot(controls)) {
        o->setparent(card);
        if (KSControl* c = ascontrol(o)) card->newcontrol(c, false);
    }
    card->open();
    card->resize(rect.width, rect.height);
    addupdate(card->getrect());
    updatetitle();
}

void KSStack::stopedit() {
    if (!editing) return;
    if (KSselected) KSselected->clear(true);
    // A handler of that message may have stopped the edit already.
    if (!editing) return;
    KSGroup* group = editing;
    KSCard* card = curcard;
    card->close();
    // The controls go back in the order the card shows them; any that left
    // the card meanwhile follow on top.
    card->relinkrefs();
    KSObject* ring = nullptr;
    for (KSObjectRef* r : ksringsnapshot(card->getobjrefs())) {
        KSObject* o = r->getref();
        if (!o || !ascontrol(o)) continue;
        bool inring = false;
        for (KSObject* c : ksringsnapshot(controls))
            if (c == o) inring = true;
        if (!inring) continue;
        o->remove(controls);
        o->appendto(ring);
    }
    while (controls) {
        KSObject* o = controls;
        o->remove(controls);
        o->appendto(ring);
    }
    // The temporary card lets go of the controls: it may outlive this call.
    for (KSObjectRef* r : ksringsnapshot(card->getobjrefs()))
        if (KSControl* c = ascontrol(r->getref())) card->removecontrol(c, false, true);
    controlindex.clear();
    group->setcontrols(static_cast<KSControl*>(ring));
    group->computeminrect(false);
    controls = savedcontrols;
    controlindex.rebuild(controls);
    cardindex.clear();
    cards = savedcards;
    cardindex.rebuild(cards);
    curcard = savedcard;
    savedcontrols = nullptr;
    savedcards = nullptr;
    savedcard = nullptr;
    editing = nullptr;
    curcard->open();
    curcard->resize(rect.width, uint16_t(std::min<int32_t>(rect.height + getscroll(), 65535)));
    addupdate(curcard->getrect());
    // A card that still runs a handler goes when the stack does.
    if (card->getrunning()) {
        delete retiredcard;
        retiredcard = card;
    } else {
        delete card;
    }
    takeinputfocus();
    updatetitle();
    if (mode == WM_TOPLEVEL && KScurtool == TOOL_POINTER && !group->getextraflag(EF_CANT_SELECT) && KSselected)
        KSselected->add(group);
}

// ---- ungrouping and compaction --------------------------------------------------------------

void KSStack::checkids(KSGroup* group) {
    if (!group || !curcard) return;
    if (KSselected) KSselected->clear(true);
    KSControl* taken = group->getcontrols();
    if (!curcard->removecontrol(group, false, true)) return;
    group->setcontrols(nullptr);
    std::vector<KSControl*> children = ksringsnapshot(taken);
    // Which ids the stack's other controls use.
    auto usedelsewhere = [&](KSControl* c) {
        for (KSObject* o : ksringsnapshot(controls))
            if (o != group && o != c && o->getid() == c->getid()) return true;
        for (KSControl* other : children)
            if (other != c && other->getid() == c->getid()) return true;
        return false;
    };
    for (KSControl* c : children) {
        if (usedelsewhere(c)) {
            std::fprintf(stderr, "ERROR: found duplicate id %u\n", c->getid());
            c->setid(newid());
        }
    }
    // The controls take the group's place among the stack's controls before
    // the card shows them: a card that is not open finds them there.
    while (taken) {
        KSControl* c = taken;
        c->remove(taken);
        c->insertto(group);
        controlindex.add(c, true, group);
    }
    for (KSControl* c : children) {
        c->setparent(curcard);
        curcard->newcontrol(c, false);
        if (KSselected) KSselected->add(c);
    }
    removecontrol(group);
    group->setparent(this);
    kssavegroup(group);
    curcard->redraw(curcard->getrect());
}

void KSStack::compact() {
    stopedit();
    for (KSObject* o : ksringsnapshot(controls))
        if (KSControl* c = ascontrol(o)) c->purgecdata();
    // The ids every card shows, gathered once: asking each card about each
    // group would cost their product.
    std::unordered_set<uint32_t> shown;
    for (KSCard* c : ksringsnapshot(cards))
        for (KSObjectRef* r : ksringsnapshot(c->getobjrefs())) shown.insert(r->getid());
    for (KSObject* o : ksringsnapshot(controls)) {
        if (o->gettype() != OT_GROUP || ksisbackground(o) || o->getrunning() || o->isdeleting()) continue;
        if (shown.count(o->getid()) != 0) continue;
        removecontrol(o);
        delete o;
    }
    for (KSStack* s : ksringsnapshot(substacks))
        s->compact();
}

// ---- printing ----------------------------------------------------------------------------

uint32_t KSStack::printcards(KSPrinterBase& printer, uint32_t printmode, uint32_t count, KSCard* first,
                             const KSRectangle* destination, const KSRectangle* source) {
    if (printmode != PRINT_ALL && printmode != PRINT_COUNT_FROM && printmode != PRINT_MARKED &&
        printmode != PRINT_COUNT)
        return 2;
    if (!curcard) return 0;
    KSCard* start = curcard;
    uint32_t n = count;
    bool marked = printmode == PRINT_MARKED;
    if (printmode == PRINT_ALL || marked) {
        bool wasmarked = markedonly;
        markedonly = marked || markedonly;
        n = 0;
        for (KSCard* c : ksringsnapshot(cards))
            if (passesfilters(c)) n++;
        markedonly = wasmarked;
        if (marked) {
            // The first marked card from the current one on.
            if (n != 0)
                while (!start->getflag(F_MARKED))
                    start = start->nextof<KSCard>();
        }
    } else if (printmode == PRINT_COUNT_FROM && first && first->getparent() == this) {
        start = first;
    }
    uint32_t oldlock = KSlockmessages;
    KSlockmessages = 1;
    // The cards printed are not shown with the queued effects: those wait
    // for the next card change.
    std::vector<KSEffect> effects;
    effects.swap(KSeffects);
    KSCard* old = curcard;
    KSCard* card = start;
    for (uint32_t i = 0; i < n && card; i++) {
        setcard(card, false);
        // The part asked for, else the card's own rectangle (no part of it is
        // hidden under a menu bar while stacks have none); into a
        // destination it goes through the printer's transform, which the
        // settings' reset takes away again.
        KSRectangle where = source ? *source : card->getrect();
        if (destination) printer.settransform(where, *destination);
        printer.printrect(*card, where);
        if (destination) printer.resetsettings();
        // The next card, or the next marked one.
        KSCard* next = card->nextof<KSCard>();
        if (marked)
            while (next != card && !next->getflag(F_MARKED))
                next = next->nextof<KSCard>();
        card = next;
    }
    setcard(old, false);
    KSeffects.swap(effects);
    KSlockmessages = oldlock;
    return 0;
}
