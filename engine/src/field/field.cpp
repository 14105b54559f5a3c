/*
 * Keeps a field's text in records, one per card or a single one under id 0 for shared text, and
 * shows one of them at a time. While a text is on show its ring hangs in paragraphs, outside its
 * record; showtext takes it out under shownid and storeparagraphs puts it back, so code that needs
 * complete records has to return the ring or copy it first. Selection, copying and undo work on
 * offsets into the whole text, in which one position stands between two neighbouring paragraphs.
 * Opening shows the text, lays it out and then restores the card's scroll, in that order; the last
 * close stores text and scroll again. The stored record is read in the order it is written, and
 * the functions at the end register the class and lend the paragraph code to the records.
 */
#include "field.h"

#include <algorithm>
#include <cstring>

#include "object/card.h"
#include "object/cardlist.h"
#include "object/colors.h"
#include "object/controlclasses.h"
#include "object/fieldservices.h"
#include "object/globalproperties.h"
#include "object/recordtags.h"
#include "object/scrollbarservices.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "object/theme.h"
#include "object/undo.h"
#include "script/textconvert.h"

// This pointer and the next refer to fields they do not own, so both close and the destructor
// clear them when they name the field that goes away.
KSField* KSactivefield = nullptr;
KSField* KSclickfield = nullptr;

namespace {


// The blink tick of the insertion point.
constexpr const char* BLINK_MESSAGE = "internal";
// The scroll tick while a selection or drag is outside the text.
constexpr const char* DRAG_SCROLL_MESSAGE = "internal2";

// The look can come from the engine setting or from the loaded theme; KStheme may be null and is
// tested before use.
bool nativefocusrings() {
    return KSlookandfeel == LOOK_MACINTOSH || (KStheme && KStheme->getlookandfeel() == LOOK_MACINTOSH);


}

// The length of a ring's text: its paragraphs and a line feed between each two.
uint32_t ringlength(KSParagraph* r) {
    uint32_t n = 0;
    bool first = true;
    for (KSParagraph* p : ksringsnapshot(r)) {
        // Each paragraph after the first adds its length and 1: lengths 3 and 5 give 3 + 1 + 5 =
        // 9. This matches the offsets setselection and copyrange use, so first + n is the end of
        // an inserted ring.
        n += p->gettextlength() + (first ? 0u : 1u);
        first = false;
    }
    return n;
}

}  // namespace


// ---- construction ---------------------------------------------------------------------

KSField::KSField() {
    leftmargin = rightmargin = topmargin = bottommargin = 8;
    flags |= F_TRAVERSAL_ON | FF_FIXED_LINE_HEIGHT;
}

// Copies the records and scroll bars as well as the settings. The record of the text on show has
// no paragraphs while the source shows it, so its duplicate is filled from a copy of the source's
// ring; otherwise the new field would lose the text the user sees.
KSField::KSField(const KSField& o)
    : KSControl(o),
      firstindent(o.firstindent),
      scrollbarwidth(o.scrollbarwidth),
      tabstops(o.tabstops),
      label(o.label) {
    // The source keeps its shown text outside its records while open.
    KSCdata* shown = o.paragraphs ? const_cast<KSField&>(o).getcarddata(const_cast<KSField&>(o).cardtexts,
                                                                        o.shownid, false)
                                  : nullptr;
    for (KSCdata* d : ksringsnapshot(o.cardtexts)) {
        KSCdata* c = d->duplicate();
        if (d == shown) c->setparagraphs(kscopyparagraphs(o.paragraphs));
        for (KSParagraph* p : ksringsnapshot(ring(c->getparagraphs()))) p->setparent(this);
        c->appendto(cardtexts);
    }
    for (KSControl* const* bar : {&o.vscrollbar, &o.hscrollbar}) {
        if (!*bar) continue;
        KSControl* b = (*bar)->clone(this, 0);
        if (!b) continue;
        b->setstate(true, CS_NO_MESSAGES);
        b->setflag(getflag(F_3D), F_3D);
        b->setflag(getflag(F_OPAQUE), F_OPAQUE);
        b->setflag(getflag(F_DISABLED), F_DISABLED);
        (bar == &o.vscrollbar ? vscrollbar : hscrollbar) = b;
    }
    if (!o.hasaname && o.id == 0) setname(KSString("New Field"));
    // A focused source may have a rectangle that focusin grew by KSfocuswidth. The copy starts
    // without the focus, so under these conditions it takes the width off again.
    if ((o.state & CS_KFOCUSED) && nativefocusrings() && !o.islist() && getflag(F_SHOW_BORDER))
        rect = ksreducerect(rect, KSfocuswidth);
    state &= ~(CS_KFOCUSED | FS_CHANGED);
}

// Composition ends while the text is still open, and close runs once for each open still counted.
// storeparagraphs then returns any ring still on show, so that it goes with the records deleted
// below.
KSField::~KSField() {
    stopcomposition(false, false);
    while (opened) close();
    ksfieldmouseforget(this);
    storeparagraphs();
    if (KSactivefield == this) KSactivefield = nullptr;
    if (KSclickfield == this) KSclickfield = nullptr;
    if (KSfoundfield == this) KSfoundfield = nullptr;
    if (KScursorfield == this) KScursorfield = nullptr;
    while (KSCdata* d = cardtexts) delete d->remove(cardtexts);
    ksdeleteparagraphs(oldparagraphs);
    freescrollbars();
}

void KSField::freescrollbars() {
    delete vscrollbar;
    delete hscrollbar;
    // Nulled because the other methods test these pointers before they use a bar.
    vscrollbar = hscrollbar = nullptr;
}

// The caller gets a new field. A null owner leaves out the change of parent, and attachhow 0
// leaves the copy unattached.
KSControl* KSField::clone(KSObject* owner, uint32_t attachhow) {
    auto* f = new KSField(*this);
    if (owner) f->setparent(owner);
    if (attachhow) f->attach(attachhow);
    return f;
}

// Sets up a field that stands for the text of a button, taking over its id and name with the
// button as parent. The text is set last, once margins and flags have their final values.
void KSField::initforbutton(KSControl* button, KSString text) {
    id = button->getid();
    setparent(button);
    setname(button->getname());
    borderwidth = 0;
    if (KSlookandfeel == LOOK_WINDOWS95) {
        const char* name;
        uint16_t height, size, style;
        KSFont* font;
        button->getfontattrs(name, height, size, style, font);
        // The top margin depends on the button's font size: size 10 gives 9, size 12 gives 5.
        topmargin = size < 11 ? 9 : 5;
        leftmargin = 4;
    } else {
        topmargin = 6;
    }
    // Assigned, not added: the traversal and line height flags the constructor set are dropped
    // here.
    flags = FF_BUTTON_FIELD;
    settext(text);
}

// ---- lookup and counting ---------------------------------------------------------------

KSControl* KSField::findnum(uint32_t type, uint16_t& counter) {
    if (type != OT_FIELD && type != OT_CONTROL) return nullptr;
    // The counter is tested before it is lowered. With 2 this field answers null and leaves 1 for
    // the next one; with 0 it is the match, and the counter wraps to 65535.
    return counter-- == 0 ? this : nullptr;
}

KSControl* KSField::findname(uint32_t type, KSString n) {
    if (type != OT_FIELD && type != OT_CONTROL) return nullptr;
    // A field without a name of its own never matches, whatever getname returns for it.
    return hasaname && ksmatchobjectname(n, OT_FIELD, getname()) ? this : nullptr;
}

// The field counts itself before it compares with stop, so the total includes the object the count
// ends at. True tells the caller that stop was reached.
bool KSField::count(uint32_t type, KSObject* stop, uint32_t& n) {
    if (type == OT_FIELD || type == OT_CONTROL) n++;
    return stop == this;
}

// ---- per-card texts ---------------------------------------------------------------------

uint32_t KSField::textcardid() {
    // Id 0 is the key of shared text; the last line also returns it when there is no card to ask.
    if (getflag(FF_SHARED_TEXT)) return 0;
    // A field lying on a card has that card's text, whichever card is
    // current while it opens.
    if (parent && parent->gettype() == OT_CARD) return static_cast<KSCard*>(parent)->getid();
    KSCard* c = getcard(0);
    return c ? c->getid() : 0;
}

// Finds the record of a card in the list. In a shared field whatever id is passed becomes 0, so
// callers need not check the flag. With create a missing record is appended empty; without it the
// answer is null.
KSCdata* KSField::getcarddata(KSCdata*& list, uint32_t cardid, bool create) {
    if (getflag(FF_SHARED_TEXT)) cardid = 0;
    for (KSCdata* d : ksringsnapshot(list))
        if (d->getid() == cardid) return d;
    if (!create) return nullptr;
    auto* d = new KSCdata(cardid);
    d->appendto(list);
    return d;
}

void KSField::storeparagraphs() {
    if (!paragraphs) return;
    KSCdata* d = getcarddata(cardtexts, shownid, true);
    // A record taken away while shown gets the text back; one that still
    // holds another ring keeps it.
    if (d->getparagraphs() && d->getparagraphs() != paragraphs) {
        ksdeleteparagraphs(paragraphs);
    } else {
        d->setparagraphs(paragraphs);
        // The record last shown moves to the front, which newfontindex relies on when it keeps the
        // front record alone.
        d->totop(cardtexts);
    }
    paragraphs = nullptr;
    // Both point into the ring that has just left the field.
    firstvisible = focused = nullptr;
}

void KSField::showtext(uint32_t key) {
    KSCdata* d = getcarddata(cardtexts, key, true);
    d->totop(cardtexts);
    // Read back from the record, not taken from key: in a shared field getcarddata turns a key
    // such as 12 into 0, and shownid has to name the record really used.
    shownid = d->getid();
    // A record may still hold its text as a plain string; it becomes paragraphs the first time it
    // is shown.
    if (d->isstring()) {
        KSParagraph* r = kstexttoparagraphs(KSString(d->gettext()), this);
        d->setparagraphs(r);
    }
    paragraphs = ring(d->takeparagraphs());
    // An empty record still gives one empty paragraph, so a shown text has a place for the
    // insertion point and ring walks have a start.
    if (!paragraphs) paragraphs = new KSParagraph(this);
}

void KSField::openparagraphs() {
    // Opened while the field counts as closed, so nothing draws.
    uint16_t was = opened;
    opened = 0;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) {
        p->setparent(this);
        p->open();
    }
    opened = was;
}

void KSField::closeparagraphs(KSParagraph* r) {
    for (KSParagraph* p : ksringsnapshot(r)) p->close();
}

// Hands out the text of a card as a record the caller owns, as a copy with duplicate and otherwise
// by taking it from the field. Taking the text on show first closes and stores it, which leaves
// the field with no paragraphs until a text is shown again. A card without a record gives an empty
// one, not null.
KSCdata* KSField::getcdata(uint32_t cardid, bool duplicate) {
    if (getflag(FF_SHARED_TEXT)) cardid = 0;
    bool shown = paragraphs && cardid == shownid;
    if (shown) {
        if (duplicate) {
            auto* c = new KSCdata(cardid);
            c->setparagraphs(kscopyparagraphs(paragraphs));
            return c;
        }
        // Shared text stays with the field: unless a copy is asked for, the caller gets an empty
        // record with id 0. putcdata recognises such a record.
        if (cardid == 0) return new KSCdata(0);
        closeparagraphs(paragraphs);
        storeparagraphs();
    }
    KSCdata* d = getcarddata(cardtexts, cardid, false);
    if (!d || (cardid == 0 && !duplicate)) return new KSCdata(cardid);
    if (duplicate) return d->duplicate();
    return d->remove(cardtexts);
}

// The counterpart of getcdata: takes the first record off the list and makes it the text of the
// card, in place of the one held so far. The list loses the record and the field owns it from then
// on.
void KSField::putcdata(KSCdata*& list, uint32_t cardid) {
    if (!list) return;
    KSCdata* d = list->remove(list);
    if (getflag(FF_SHARED_TEXT)) {
        // A record with id 0 is what getcdata gives for shared text. It is thrown away, so that
        // putting it back does not wipe the text the field kept; a record of a real card becomes
        // the shared text instead.
        if (d->getid() == 0) {
            delete d;
            return;
        }
        cardid = 0;
    }
    bool shown = opened && paragraphs && cardid == shownid;
    if (shown) {
        // The ring on show lies outside its record, so deleting the old record below would not
        // reach it; it is closed and deleted here.
        closeparagraphs(paragraphs);
        ksdeleteparagraphs(paragraphs);
        firstvisible = focused = nullptr;
    }
    if (KSCdata* old = getcarddata(cardtexts, cardid, false)) delete old->remove(cardtexts);
    d->setid(cardid);
    d->inserthead(cardtexts);
    if (shown) {
        showtext(cardid);
        openparagraphs();
        resetscroll();
        redraw(rect);
    }
}

// Deletes records of cards that no longer hold the field. Shared text under id 0 and the text on
// show are kept; in a shared field the other records go without a look at any card.
void KSField::purgecdata() {
    bool shared = getflag(FF_SHARED_TEXT);
    KSStack* s = getstack();
    if (!shared && !s) return;
    // A card may list only the outermost group and not the field inside it, so both ids are looked
    // up below.
    KSObject* outer = this;
    while (outer->getparent() && outer->getparent()->gettype() == OT_GROUP) outer = outer->getparent();
    for (KSCdata* d : ksringsnapshot(cardtexts)) {
        uint32_t cid = d->getid();
        if (cid == 0 || (paragraphs && cid == shownid)) continue;
        if (!shared) {
            KSCard* card = s->getcardbyid(cid);
            // A record whose card the stack cannot find is judged by the current card.
            if (!card) card = s->getcurcard();
            if (card && (card->hasobjectid(id) || card->hasobjectid(outer->getid()))) continue;
        }
        delete d->remove(cardtexts);
    }
}

// Reduces the field to one text after a move between stacks and moves its fonts into the new
// stack's table. Storing first matters: it brings the text on show to the front, and the front
// record is the one that survives.
void KSField::newfontindex(KSStack* oldstack) {
    bool wasopen = paragraphs != nullptr;
    storeparagraphs();
    if (KSCdata* front = cardtexts) {
        // Off the list before the loop, which deletes whatever is still on it.
        front->remove(cardtexts);
        while (KSCdata* d = cardtexts) delete d->remove(cardtexts);
        if (!getflag(FF_SHARED_TEXT)) front->setid(placedcardid());
        for (KSParagraph* p : ksringsnapshot(ring(front->getparagraphs()))) {
            p->setparent(this);
            p->changestack(oldstack);
        }
        front->appendto(cardtexts);
    }
    KSControl::newfontindex(oldstack);
    if (wasopen) {
        showcurrent();
        resetscroll();
    }
}

// ---- the text ---------------------------------------------------------------------------

void KSField::setselection(uint32_t from, uint32_t to) {
    if (!paragraphs) return;
    if (from > to) std::swap(from, to);
    uint32_t base = 0;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) {
        uint32_t end = base + p->gettextlength();
        if (to < base || from > end || from == to) {
            clearselection(p);
        } else {
            // Cuts the range to this paragraph. With "abc" and "hello" the bases are 0 and 4; the
            // range 2 to 6 gives 2 to 3 in the first, going on past its end, and 0 to 2 in the
            // second, coming from before its start.
            uint16_t s = uint16_t(std::max(from, base) - base);
            uint16_t e = uint16_t(std::min(to, end) - base);
            p->setselection(s, e, from < base, to > end);
        }
        // Both bounds are inclusive and the next base is end + 1, so at most one paragraph holds
        // from. An offset past the end of the text moves no focus.
        if (from >= base && from <= end) {
            focused = p;
            p->setfocusindex(uint16_t(from - base));
            if (from != to) p->setselection(uint16_t(from - base), uint16_t(std::min(to, end) - base), false, to > end);
        }
        base = end + 1;
    }
    // An empty range only places the insertion point and leaves the active field as it is.
    if (from != to) KSactivefield = this;
}

// KS_NO_INDEX at both ends stands for no selection; an index of 0 would be a real place.
void KSField::clearselection(KSParagraph* p) { p->setselection(KS_NO_INDEX, KS_NO_INDEX, false, false); }

uint32_t KSField::getfocusindex() {
    KSTextPlace at = textindex.of(paragraphs, focused);
    return at.p ? at.start + focused->getfocus() : 0;
}

// The first selected paragraph sets from and each later one moves to, so the selection across
// "abc" and "hello" that starts at 2 and ends 2 bytes into the second reads 2 and 4 + 2 = 6. On
// false the two values may be untouched or may hold an empty range; callers must not use them.
bool KSField::getselection(uint32_t& from, uint32_t& to) {
    // No paragraph anywhere has a selection: nothing to look for.
    if (KSparagraphselections == 0 || !paragraphs) return false;
    bool found = false;
    uint32_t base = 0;
    KSParagraph* p = paragraphs;
    do {
        if (p->isselection()) {
            uint16_t s, e;
            p->getselectionrange(s, e);
            if (!found) from = base + s;
            to = base + e;
            found = true;
        }
        base += p->gettextlength() + 1u;
        p = p->getnext();
    } while (p != paragraphs);
    return found && from < to;
}

void KSField::unselect() {
    // The count covers the paragraphs of all fields, so at zero the walk can be left out. The
    // active field is given up either way.
    if (KSparagraphselections != 0) {
        for (KSParagraph* p : ksringsnapshot(paragraphs)) clearselection(p);
    }
    if (KSactivefield == this) KSactivefield = nullptr;
}

KSParagraph* KSField::copyrange(uint32_t from, uint32_t to) { return copyrange(paragraphs, from, to); }

// Copies the range into a new ring the caller owns, or returns null when no paragraph is touched.
KSParagraph* KSField::copyrange(KSParagraph* r, uint32_t from, uint32_t to) {
    KSParagraph* out = nullptr;
    uint32_t base = 0;
    for (KSParagraph* p : ksringsnapshot(r)) {
        uint32_t end = base + p->gettextlength();
        // A paragraph that is only touched at its edge gives an empty copy, which keeps the break.
        // Range 3 to 6 of "abc" and "hello" copies "" and "he": length 0 + 1 + 2 = 3, the same as
        // 6 - 3, which undo needs.
        if (from <= end && to >= base) {
            uint16_t s = uint16_t(std::max(from, base) - base);
            uint16_t e = uint16_t(std::min(to, end) - base);
            KSParagraph* c = p->copystring(s, e);
            c->setparent(this);
            c->appendto(out);
        }
        base = end + 1;
    }
    return out;
}

bool KSField::deleteselection() {
    uint32_t from = 0, to = 0;
    if (!paragraphs || !getselection(from, to)) return false;
    auto* r = new KSUndoRecord();
    r->kind = UNDO_DELETE_TEXT;
    r->first = from;
    // Copied before the deletion, since the record must hold the text that undo will insert again
    // at first.
    r->paragraphs = copyrange(from, to);
    unselect();
    deleterange(from, to);
    if (KSundos) {
        // The state kept so far is dropped before the new record takes its place.
        KSundos->freestate();
        KSundos->savestate(this, r);
    } else {
        // With nobody to keep the record, its paragraphs are freed here and the pointer is cleared
        // before the record is deleted.
        auto* ring = static_cast<KSParagraph*>(r->paragraphs);
        ksdeleteparagraphs(ring);
        r->paragraphs = nullptr;
        delete r;
    }
    // The paragraph the deletion ends in is laid out again.
    updateparagraph(true, true);
    return true;
}

void KSField::settabstops(std::vector<uint16_t> stops) {
    tabstops = std::move(stops);
    // The flag follows the list, because load reads stops only when the flag is set.
    setflag(!tabstops.empty(), FF_TAB_STOPS);
}

// ---- open and close ---------------------------------------------------------------------

uint32_t KSField::open() {
    // Further opens are counted too, and one of them may find another card current. The field then
    // changes texts while it stays open: the old ring waits in oldparagraphs until the new one is
    // up.
    bool first = opened == 0;
    uint32_t n = KSControl::open();
    if (vscrollbar) vscrollbar->open();
    if (hscrollbar) hscrollbar->open();
    KSParagraph* was = paragraphs;
    uint32_t newid = textcardid();
    if (!first) {
        if (was && newid == shownid) return n;  // the same card
        oldparagraphs = paragraphs;
        previoustext = was ? getcarddata(cardtexts, shownid, true) : nullptr;
        // Must run while shownid still names the old card; restorevscroll further down looks up
        // the new one.
        if (was) storevscroll(shownid);
        if (KSfoundfield == this) ksclearfound();
    } else {
        oldparagraphs = nullptr;
    }
    paragraphs = nullptr;
    showcurrent();
    if (paragraphs != was) {
        openparagraphs();
        // Sets the scroll to zero, so it has to come before restorevscroll.
        resetscroll();
        // Laid out now: a text read from a stack file has no lines yet, and
        // would draw nothing until something asked for its layout.
        recompute();
        restorevscroll();
    } else {
        oldparagraphs = nullptr;
    }
    if (!first && oldparagraphs) {
        // The previous card's text goes back to its record.
        closeparagraphs(oldparagraphs);
        // The old ring goes back only into a record that holds none; if another ring has got there
        // meanwhile, the old one is deleted.
        if (previoustext && !previoustext->getparagraphs()) previoustext->setparagraphs(oldparagraphs);
        else ksdeleteparagraphs(oldparagraphs);
        oldparagraphs = nullptr;
        dropfieldundo();
    }
    return n;
}

// Every close drops the insertion point, the undo state and the global pointers to the field, but
// only the one that brings the count to zero stores the text.
void KSField::close() {
    if (opened == 0) return;
    if (KSclickfield == this) KSclickfield = nullptr;
    if (KSactivefield == this) KSactivefield = nullptr;
    ksfieldmouseforget(this);
    removecursor();
    if (KScursorfield == this) KScursorfield = nullptr;
    state &= ~FS_IBEAM;
    // Undo records may point into the paragraphs about to be stored.
    dropfieldundo();
    KSControl::close();
    if (opened == 0) {
        if (KSfoundfield == this) ksclearfound();
        if (KSfoundfield == this) KSfoundfield = nullptr;
        closeparagraphs(paragraphs);
        if (paragraphs) storevscroll(shownid);
        storeparagraphs();
        focused = firstvisible = nullptr;
    }
    // A bar is closed only while its own count is above the field's. With the field down from 2 to
    // 1, a bar at 2 follows to 1, and a bar at 1 stays open.
    if (vscrollbar && vscrollbar->getopened() > opened) vscrollbar->close();
    if (hscrollbar && hscrollbar->getopened() > opened) hscrollbar->close();
}

void KSField::dropfieldundo() {
    // The undo state is shared by other objects, so it is freed only when it belongs to this
    // field.
    if (KSundos && KSundos->getobject() == this) KSundos->freestate();
}

void KSField::resetscroll() {
    if (!paragraphs) return;
    uint32_t from = 0, to = 0;
    // Read before the loop clears the selections; only the active field gets its selection back.
    // List fields keep theirs, as the loop skips them.
    bool reselect = KSactivefield == this && getselection(from, to);
    for (KSParagraph* p : ksringsnapshot(paragraphs))
        if (!islist()) clearselection(p);
    focused = firstvisible = paragraphs;
    firstvisibley = focusedy = topmargin;
    hscroll_ = vscroll_ = 0;
    if (reselect && to != 0) setselection(from, to);
}

void KSField::storevscroll(uint32_t cardid) {
    if (!vscrollbar) return;
    // An existing entry is updated even to 0, otherwise restorevscroll would bring back an old
    // position.
    for (CardScroll& c : cardscrolls)
        if (c.cardid == cardid) {
            c.vscroll = vscroll_;
            return;
        }
    // A card at the top needs no record.
    if (vscroll_ != 0) cardscrolls.push_back({cardid, vscroll_});
}

void KSField::restorevscroll() {
    if (!vscrollbar) return;
    uint32_t cardid = shownid;
    for (const CardScroll& c : cardscrolls)
        if (c.cardid == cardid) {
            vscroll_ = c.vscroll;
            // This is the position of the first paragraph, so resetscroll must have made
            // firstvisible the start of the ring. With a top margin of 8 and a scroll of 100 it
            // lies at -92.
            firstvisibley = focusedy = topmargin - vscroll_;
            return;
        }
}

// ---- keyboard focus ---------------------------------------------------------------------

void KSField::focusin() {
    // A closed field, one that has the focus already and one outside traversal ignore the call, so
    // the border below is not added twice.
    if (!opened || (state & CS_KFOCUSED) || !getflag(F_TRAVERSAL_ON)) return;
    state |= CS_KFOCUSED;
    if (KSlookandfeel != LOOK_WINDOWS95 && focusborder()) {
        // A negative amount grows the rectangle to make room for the focus border; focusout takes
        // the same width off.
        rect = ksreducerect(rect, -int32_t(KSfocuswidth));
    }
    if (islist()) {
        redraw(rect);
        message("focusIn");
        return;
    }
    // The previous field loses its selection, so two fields do not stay selected when the focus
    // moves.
    if (KSactivefield && KSactivefield != this) KSactivefield->unselect();
    KSactivefield = this;
    ksclearfound();
    redraw(rect);
    if (KSscreen) KSscreen->addmessage(this, BLINK_MESSAGE, KSblinkrate);
    // Tabbing into such a field selects its whole text; with the mouse down this is left out, as
    // it would override the place clicked.
    if (!(state & CS_MOUSE_DOWN) && getflag(FF_AUTO_TAB)) setselection(0, gettextlength());
    replacecursor(false);
    if (!islocked() && KSscreen) {
        KSStack* s = getstack();
        KSscreen->activateinputmethod(s ? s->getwindow() : KSWindow{}, true);
        setkeyboardscript();
    }
    if (getflag(F_TRAVERSAL_ON) && !islocked()) message("openField");
    else message("focusIn");
}

void KSField::focusout() {
    if (!(state & CS_KFOCUSED)) return;
    // Uncommitted input is committed before the focus goes.
    stopcomposition(false, true);
    if (KSscreen && !islocked()) {
        KSStack* s = getstack();
        KSscreen->activateinputmethod(s ? s->getwindow() : KSWindow{}, false);
    }
    state &= ~CS_KFOCUSED;
    if (KSlookandfeel != LOOK_WINDOWS95 && focusborder()) {
        // The grown rectangle is redrawn after the shrink, so that the border drawn outside the
        // smaller one disappears.
        KSRectangle larger = rect;
        rect = ksreducerect(rect, KSfocuswidth);
        redraw(larger);
    }
    if (islist()) {
        if (KSactivefield == this) unselect();
        redraw(rect);
        message("focusOut");
        return;
    }
    if (KSscreen) KSscreen->cancelmessage(this, BLINK_MESSAGE);
    removecursor();
    redraw(rect);
    if (islocked()) {
        message("focusOut");
    } else if (state & FS_CHANGED) {
        message("closeField");
        // A handler that gave the focus back keeps the change pending.
        if (!(state & CS_KFOCUSED)) state &= ~FS_CHANGED;
    } else {
        message("exitField");
    }
    uint32_t from = 0, to = 0;
    // Tested after the message, whose handler may have given the focus back. A field with a
    // selection stays active, so the selection outlives the focus.
    if (KSactivefield == this && !(state & CS_KFOCUSED) && !getselection(from, to)) KSactivefield = nullptr;
}

void KSField::select() {
    if (KSactivefield == this) unselect();
    KSControl::select();
}

bool KSField::takefocusfromstack() {
    KSCard* card = getcard(0);
    if (!card) return false;
    card->kfocusset(this);
    // The card may not grant the focus, so the state is checked instead of taking success for
    // granted.
    return (state & CS_KFOCUSED) != 0;
}

void KSField::timer(const char* msg, KSParameter* params) {
    if (std::strcmp(msg, BLINK_MESSAGE) == 0) {
        blink();
        return;
    }
    if (std::strcmp(msg, DRAG_SCROLL_MESSAGE) == 0) {
        dragscroll();
        return;
    }
    KSControl::timer(msg, params);
}

// ---- undo -------------------------------------------------------------------------------

void KSField::undo(KSUndoRecord* r) {
    // Text records need the text on show; a deleted field is closed and
    // comes back through the control's own records.
    bool textrecord = r->kind == UNDO_DELETE_TEXT || r->kind == UNDO_PASTE_TEXT || r->kind == UNDO_TYPE_TEXT;
    if (textrecord && (!opened || !paragraphs)) return;
    switch (r->kind) {
    case UNDO_DELETE_TEXT:
    case UNDO_PASTE_TEXT: {
        takefocusfromstack();
        KSParagraph* deleted = ring(r->paragraphs);
        // The kind flips at each step, so the same record serves undo and redo. Its paragraphs
        // stay in it: here they only give the length to delete, and the insertion below works on a
        // copy.
        if (r->kind == UNDO_PASTE_TEXT) {
            uint32_t n = ringlength(deleted);
            unselect();
            deleterange(r->first, r->first + n);
            r->kind = UNDO_DELETE_TEXT;
            recompute();
            redraw(rect);
            return;
        }
        uint32_t n = ringlength(deleted);
        if (deleted) {
            insertparagraphs(kscopyparagraphs(deleted), r->first);
            setselection(r->first, r->first + n);
            r->kind = UNDO_PASTE_TEXT;
        }
        recompute();
        redraw(rect);
        return;
    }
    // Swaps the typed text with the text it replaced. The new text is left selected and r->length
    // becomes its length, so the next call finds to at its end and swaps back.
    case UNDO_TYPE_TEXT: {
        takefocusfromstack();
        uint32_t from = 0, to = 0;
        if (!getselection(from, to)) {
            uint16_t focus = focused ? focused->getfocus() : 0;
            uint32_t base = 0;
            for (KSParagraph* p : ksringsnapshot(paragraphs)) {
                if (p == focused) break;
                base += p->gettextlength() + 1u;
            }
            to = base + focus;
        }
        // The typed text ends at the insertion point or the selection's end: with to at 10 and a
        // length of 4 it is 6 to 10. A length greater than to starts at 0.
        uint32_t start = to >= r->length ? to - r->length : 0;
        KSParagraph* removed = copyrange(start, to);
        unselect();
        deleterange(start, to);
        KSParagraph* back = ring(r->paragraphs);
        // Measured before the insertion, which uses up the record's own ring this time, not a
        // copy; the removed text then takes its place in the record.
        uint32_t n = ringlength(back);
        if (back) insertparagraphs(back, start);
        r->paragraphs = removed;
        r->length = n;
        setselection(start, start + n);
        recompute();
        redraw(rect);
        return;
    }
    default:
        KSControl::undo(r);
    }
}

// ---- owner services ---------------------------------------------------------------------

void KSField::getfontattrs(const char*& name, uint16_t& size, uint16_t& style, KSFont*& font) {
    uint16_t height;
    KSObject::getfontattrs(name, height, size, style, font);
}

// Returns a pointer into the field's own list, or to one default stop computed from the font. It
// is not the caller's to free, and it holds only until the list changes.
void KSField::gettabs(const uint16_t*& stops, uint16_t& n, bool& vgrid) {
    vgrid = getflag(FF_VGRID);
    if (!tabstops.empty()) {
        stops = tabstops.data();
        n = uint16_t(std::min<size_t>(tabstops.size(), UINT16_MAX));
        return;
    }
    // One variable serves every field without stops, so the next such call overwrites the value an
    // earlier caller was given.
    static uint16_t single;
    const char* name;
    uint16_t size, style;
    KSFont* font;
    getfontattrs(name, size, style, font);
    single = ksdefaulttabstop(font);
    stops = &single;
    n = 1;
}

const KSLinkatts& KSField::getlinkatts() {
    KSStack* s = getstack();
    return s ? s->getlinkatts() : ksenginelinkatts();
}

void KSField::setforeground(KSContext& dc, uint16_t role) { kssetforeground(*this, dc, role, false, false); }

KSColor KSField::getcolor(uint16_t role) {
    uint16_t pos;
    // The position found is checked against the colour list; a role without an entry there falls
    // back to the default colour.
    if (getcindex(role, pos) && pos < colors.size()) return colors[pos];
    return ksdefaultcolor(role);
}

void KSField::draw3d(KSContext& dc, const KSRectangle& r) { ksdraw3d(*this, dc, r, 0, borderwidth); }

// ---- the stored record ------------------------------------------------------------------


KSIOStatus KSField::save(KSStream& s) {
    bool wasshown = paragraphs != nullptr;
    KSParagraph* shown = paragraphs;
    KSParagraph* keepfocus = focused;
    KSParagraph* keepfirst = firstvisible;
    if (wasshown) {
        // The ring returns to its record for the time of writing, or the loop over cardtexts would
        // save the shown card without its text.
        getcarddata(cardtexts, shownid, true)->setparagraphs(paragraphs);
        paragraphs = nullptr;
    }
    // Wrapped in a lambda so that an early return on a write error still reaches the code below
    // that puts the text back on show.
    KSIOStatus st = [&]() -> KSIOStatus {
        TRY(KSIO::write_uint1(TAG_FIELD, s));
        uint32_t keep = flags;
        setflag(!tabstops.empty(), FF_TAB_STOPS);
        KSIOStatus obj = KSObject::save(s);
        // Restored before obj is tested, so a failed write does not leave the field with changed
        // flags.
        flags = keep;
        TRY(obj);
        TRY(KSIO::write_int2(int16_t(leftmargin), s));
        TRY(KSIO::write_int2(int16_t(rightmargin), s));
        TRY(KSIO::write_int2(int16_t(topmargin), s));
        TRY(KSIO::write_int2(int16_t(bottommargin), s));
        TRY(KSIO::write_int2(firstindent, s));
        if (!tabstops.empty()) {
            // The count and the loop stop at the same limit of 65535, so the number written
            // matches the stops that follow.
            TRY(KSIO::write_uint2(uint16_t(std::min<size_t>(tabstops.size(), UINT16_MAX)), s));
            for (size_t i = 0; i < tabstops.size() && i < UINT16_MAX; i++) TRY(KSIO::write_uint2(tabstops[i], s));
        }
        TRY(savepropsets(s));
        for (KSCdata* d : ksringsnapshot(cardtexts)) TRY(d->save(s, TAG_FIELD_DATA));
        // The vertical bar goes first because load tells the two apart by order and flags, not by
        // their tags.
        if (vscrollbar && getflag(F_VSCROLLBAR)) TRY(kssavecontrol(*vscrollbar, s));
        if (hscrollbar && getflag(F_HSCROLLBAR)) TRY(kssavecontrol(*hscrollbar, s));
        return IO_NORMAL;
    }();
    if (wasshown) {
        KSCdata* d = getcarddata(cardtexts, shownid, true);
        paragraphs = ring(d->takeparagraphs());
        if (!paragraphs) paragraphs = shown;
        // The same paragraphs come back, so the saved pointers into the ring are still good.
        focused = keepfocus;
        firstvisible = keepfirst;
    }
    return st;
}

// Reads what save wrote after the tag, in the same order. On a failure the status is returned with
// the field partly filled; loadfield deletes such a field.
KSIOStatus KSField::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    int16_t m[5];
    for (int16_t& v : m) TRY(KSIO::read_int2(v, s));
    // The margins travel as signed values and are cast back: 65535 is written as -1 and becomes
    // 65535 again.
    leftmargin = uint16_t(m[0]);
    rightmargin = uint16_t(m[1]);
    topmargin = uint16_t(m[2]);
    bottommargin = uint16_t(m[3]);
    firstindent = m[4];
    if (flags & FF_TAB_STOPS) {
        uint16_t n = 0;
        TRY(KSIO::read_uint2(n, s));
        // Read into a list of our own first: a count past the record's end
        // leaves the field without half a list.
        std::vector<uint16_t> stops;
        // The count comes from the stream, so the reservation is held to what the rest of it can
        // contain: 60000 stops announced with 100 bytes left reserve 50.
        stops.reserve(std::min<uint64_t>(n, s.remaining() / 2));
        for (uint16_t i = 0; i < n; i++) {
            uint16_t v;
            TRY(KSIO::read_uint2(v, s));
            stops.push_back(v);
        }
        tabstops = std::move(stops);
    }
    TRY(loadpropsets(s));

    if (ksversioncmp(version, "2.0", 3) <= 0) {
        rect = ksreducerect(rect, KSfocuswidth);
        if (flags & FF_LIST_BEHAVIOR) flags |= F_TRAVERSAL_ON;
    }
    // A grid field does not wrap, whatever the stored flags say.
    if (flags & FF_VGRID) flags |= FF_DONT_WRAP;

    for (;;) {
        uint8_t tag;
        TRY(KSIO::read_uint1(tag, s));
        if (tag == TAG_FIELD_DATA) {
            auto* d = new KSCdata();
            KSIOStatus st = d->load(s, this, version);
            if (st != IO_NORMAL) {
                delete d;
                return st;
            }
            d->appendto(cardtexts);
            continue;
        }
        if (tag == TAG_SCROLLBAR) {
            // The first bar is the vertical one if the field has that flag, the next the
            // horizontal one. With the horizontal flag alone the first bar is horizontal. A bar
            // that fits neither case ends the loop like an unknown tag.
            bool vertical = (flags & F_VSCROLLBAR) && !vscrollbar;
            bool horizontal = !vertical && (flags & F_HSCROLLBAR) && !hscrollbar;
            if (vertical || horizontal) {
                KSIOStatus st = IO_NORMAL;
                KSControl* bar = ksloadcontrol(tag, *this, s, version, st);
                // A missing bar counts as an error even if the status was left normal, so load
                // cannot report success without it.
                if (!bar) return st == IO_NORMAL ? IO_ERROR : st;
                bar->setstate(true, CS_NO_MESSAGES);
                if (vertical) {
                    vscrollbar = bar;
                    scrollbarwidth = bar->getrect().width;
                } else {
                    hscrollbar = bar;
                    // Both bars share one thickness; when there is a vertical bar its width
                    // decides.
                    if (!(flags & F_VSCROLLBAR)) scrollbarwidth = bar->getrect().height;
                }
                continue;
            }
        }
        // The tag belongs to whatever follows the field, so the stream steps back one byte for the
        // caller to read it again.
        return s.seekcur(-1);
    }
}

// ---- registration -----------------------------------------------------------------------

namespace {

KSControl* makefield() { return new KSField(); }

// The parent is set before loading, so that lookups through the owner work while the record is
// read. On failure the result is null and status holds the reason.
KSControl* loadfield(KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) {
    auto* f = new KSField();
    f->setparent(&parent);
    status = f->load(s, version);
    if (status == IO_NORMAL) return f;
    delete f;
    return nullptr;
}

KSIOStatus loadparagraphs(KSDLlist*& list, KSObject* owner, KSStream& s, const char* version) {
    KSParagraph* r = ring(list);
    // An owner that is not a field becomes null here, and the paragraphs are then loaded without
    // one.
    KSIOStatus st = ksloadparagraphs(r, dynamic_cast<KSField*>(owner), s, version);
    list = r;
    return st;
}

}  // namespace

// Ties the field class to its object type and record tag and fills in the paragraph hooks. The
// hooks use the plain list type, so their users need not know the paragraph class; ring turns the
// list back into paragraphs.
void ksregisterfieldclass() {
    ksregistercontrolclass(OT_FIELD, TAG_FIELD, makefield, loadfield);
    KSparagraphhooks.load = loadparagraphs;
    KSparagraphhooks.save = [](KSDLlist* list, KSStream& s) { return kssaveparagraphs(ring(list), s); };
    KSparagraphhooks.savetext = [](const std::string& text, KSStream& s) {
        // Text held as a string is stored in paragraph form too: a temporary ring without an owner
        // is built, written and deleted, whether or not the write succeeds.
        KSParagraph* r = kstexttoparagraphs(KSString(text), nullptr);
        KSIOStatus st = kssaveparagraphs(r, s);
        ksdeleteparagraphs(r);
        return st;
    };
    KSparagraphhooks.copy = [](KSDLlist* list) -> KSDLlist* { return kscopyparagraphs(ring(list)); };
    KSparagraphhooks.free = [](KSDLlist* list) {
        KSParagraph* r = ring(list);
        ksdeleteparagraphs(r);
    };
}
