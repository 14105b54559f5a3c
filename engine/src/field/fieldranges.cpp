// The text of a field as scripts and the clipboard reach it: whole texts of
// a card, ranges over the text by byte index, the selection, hilited lines,
// chunk descriptions and copy, cut and paste of styled paragraphs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "field.h"
#include "field/block.h"
#include "object/card.h"
#include "object/cardlist.h"
#include "object/enginestate.h"
#include "object/fieldservices.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "script/error.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/textconvert.h"

namespace {


// The place after a paragraph is the place before its successor. At the end of the ring that
// successor is the first paragraph, and p becomes the new last one.
void insertafter(KSParagraph* after, KSParagraph* p) { p->insertto(after->getnext()); }

// The run whose style text put at an offset of a paragraph takes: the chunk's
// first character when it replaces one, else the character before the
// place (after an image, the one after it), or at a paragraph's start the
// first. A copy, as the edit may delete the run; null when the text stays
// plain: a run of two-byte text, whose bytes new one-byte text cannot share.
std::unique_ptr<KSBlock> joinedstyle(KSParagraph* p, uint16_t offset, bool replacing) {
    if (!p) return nullptr;
    KSBlock* b = nullptr;
    if (!replacing && offset > 0) {
        // The character before the place is looked up by the byte before it: at offset 5 the run
        // holding byte 4 is taken.
        b = p->indextoblock(uint16_t(offset - 1), false);
        if (b->getflag(BF_IMAGE_SOURCE)) b = p->indextoblock(offset, false);
    } else {
        b = p->indextoblock(offset, false);
    }
    const char* name = nullptr;
    uint16_t size = 0, style = 0;
    // A run counts as two-byte text either by its own mark or by a comma in its font name.
    if (!b || b->isunicode() || (b->getfont(name, size, style) && name && std::strchr(name, ',')))
        return nullptr;
    auto copy = std::make_unique<KSBlock>(*b);
    // The copy is cut loose from the paragraph, since the edit that follows may delete the run it
    // was taken from.
    copy->setparagraph(nullptr);
    return copy;
}

// The text of a ring, paragraphs separated by line feeds.
std::string ringtext(KSParagraph* r) {
    std::string out;
    if (!r) return out;
    // gettextlength counts a separator for the last paragraph too, so this reserves one byte more
    // than is needed.
    out.reserve(KSField::gettextlength(r));
    KSParagraph* p = r;
    do {
        if (p != r) out.push_back('\n');
        out.append(p->gettext(), p->gettextlength());
        p = p->getnext();
    } while (p != r);
    return out;
}

// Splits a formatted text: an empty line ends a paragraph, a single line
// feed inside one is a space.
std::string unformat(KSString text) {
    std::string out;
    out.reserve(text.length);
    // "a", line feed, "b", two line feeds, "c" becomes "a b", line feed, "c". Line feeds are taken
    // in pairs, so three in a row give one paragraph end and one space, and a single one at the
    // very end gives a space.
    for (uint32_t i = 0; i < text.length; i++) {
        char c = text.ptr[i];
        if (c != '\n') {
            out.push_back(c);
        } else if (i + 1 < text.length && text.ptr[i + 1] == '\n') {
            out.push_back('\n');
            i++;
        } else {
            out.push_back(' ');
        }
    }
    return out;
}

// A UTF-16 text (host order) as the engine's own set: the line feeds are
// two-byte units; characters the set lacks become "?". The runs of the
// styled-text formats bring true Unicode runs.
std::string fromutf16(KSString text) {
    // An odd last byte is half a unit and is dropped. The buffer has one byte for each unit and
    // one to spare.
    uint32_t n = text.length & ~1u;
    std::string out(n / 2 + 1, '\0');
    uint32_t written = 0;
    ksfromunicode(text.ptr, n, out.data(), uint32_t(out.size()), written, 0);
    // The count reported by the conversion is held to the buffer's size, so the string cannot grow
    // beyond what was there to be written.
    out.resize(std::min<size_t>(written, out.size()));
    return out;
}

}  // namespace

// ---- whole texts ----------------------------------------------------------------------

uint32_t KSField::gettextlength(KSParagraph* first) {
    // Each paragraph counts its bytes and one for its end, including the last: "ab" and "c" give
    // 5, although the joined text is 4 bytes long. A caller that needs the last valid place has to
    // take one off. A null ring gives 0.
    uint32_t n = 0;
    if (KSParagraph* p = first) {
        do {
            n += p->gettextlength() + 1u;
            p = p->getnext();
        } while (p != first);
    }
    return n;
}

std::string KSField::gettext(uint32_t cardid) {
    // The text on display is read from the live paragraphs. For other cards the record is asked
    // without creating one, so reading leaves no empty records behind.
    if (isshown(cardid)) return ringtext(paragraphs);
    if (cardid == 0) cardid = textcardid();
    KSCdata* d = getcarddata(cardtexts, cardid, false);
    if (!d) return std::string();
    // A record without paragraphs keeps its text as a plain string, which can be returned as it
    // is.
    if (!d->getparagraphs()) return d->gettext();
    return ringtext(ring(d->getparagraphs()));
}

// Takes over the list and replaces a whole text with it. For the text on display the live ring is
// exchanged and laid out from the top; for any other card the list goes into that card's record,
// which is made if there is none.
void KSField::setparagraphs(KSParagraph* list, uint32_t cardid) {
    // A null list becomes one empty paragraph, so the text never ends up without a paragraph.
    if (!list) list = new KSParagraph(this);
    for (KSParagraph* p : ksringsnapshot(list)) p->setparent(this);
    if (isshown(cardid)) {
        // The selection, the found mark and the undo record belong to the old paragraphs, so they
        // are dropped while those still exist.
        if (KSactivefield == this) unselect();
        if (KSfoundfield == this) ksclearfound();
        dropfieldundo();
        closeparagraphs(paragraphs);
        ksdeleteparagraphs(paragraphs);
        paragraphs = list;
        // Both point into the ring just deleted and must be null before the new paragraphs are
        // opened and laid out.
        firstvisible = focused = nullptr;
        openparagraphs();
        resetscroll();
        recompute();
        redraw(rect);
        return;
    }
    if (cardid == 0) cardid = textcardid();
    getcarddata(cardtexts, cardid, true)->setparagraphs(list);
}

void KSField::settext(uint32_t cardid, KSString text, bool formatted, bool unicode) {
    KSParagraph* r;
    if (unicode || formatted) {
        // The conversion from UTF-16 comes first, because unformat looks for line feeds of one
        // byte.
        std::string t = unicode ? fromutf16(text) : std::string(text.view());
        if (formatted) t = unformat(KSString(t));
        r = kstexttoparagraphs(KSString(t), this);
    } else {
        r = kstexttoparagraphs(text, this);
    }
    setparagraphs(r, cardid);
    state &= ~FS_CHANGED;
}

// Answers null where there is no ring to work on: no record, or one that holds a plain string.
// getlines then gives up and measuretext reads the whole text instead. The ring stays with its
// owner.
KSParagraph* KSField::heldparagraphs(uint32_t cardid) {
    if (isshown(cardid)) return paragraphs;
    KSCdata* d = getcarddata(cardtexts, textkey(cardid), false);
    return d && !d->isstring() ? ring(d->getparagraphs()) : nullptr;
}

// Copies a run of lines by paragraph number without joining the whole text. False means this short
// way is not open and the caller has to find the lines another way; the outputs have not been
// touched by then.
bool KSField::getlines(uint32_t cardid, uint32_t first, uint32_t count, std::string& out, uint32_t& start,
                       bool& more) {
    KSParagraph* r = heldparagraphs(cardid);
    KSTextPlace a, b;
    // A line-feed byte inside two-byte text splits a line of the whole text.
    if (!r || count == 0 || !textindex.clean(r) || !textindex.bynumber(r, first, a)) return false;
    b = a;
    if (count > 1 && (uint64_t(first) + count - 1 > UINT32_MAX || !textindex.bynumber(r, first + count - 1, b)))
        return false;
    out.clear();
    for (KSParagraph* p = a.p;; p = p->getnext()) {
        out.append(p->gettext(), p->gettextlength());
        if (p == b.p) break;
        out.push_back('\n');
    }
    start = a.start;
    // r is the first paragraph, so a successor other than r means that text follows the last line
    // copied.
    more = b.p->getnext() != r;
    return true;
}

void KSField::measuretext(uint32_t cardid, uint32_t& lines, uint32_t& length) {
    KSParagraph* r = heldparagraphs(cardid);
    if (!r || !textindex.clean(r)) {
        // The slow way counts line feeds in the joined text. "a", line feed, "b", line feed counts
        // 1 + 2 and loses one for the line feed at the end, which gives 2. An empty text is one
        // line of length 0.
        std::string t = gettext(cardid);
        length = uint32_t(t.size());
        lines = 1;
        for (char c : t) lines += c == '\n';
        if (!t.empty() && t.back() == '\n') lines--;
        return;
    }
    uint32_t n = textindex.count(r);
    length = textindex.length(r);
    // A line feed at the end starts no line of its own.
    lines = n > 1 && r->getprev()->gettextlength() == 0 ? n - 1 : n;
}

std::string KSField::getformattedtext(bool unicode) {
    if (!paragraphs || !opened) return std::string();
    recompute();
    std::string out;
    bool first = true;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) {
        if (!first) {
            if (unicode) {
                // The line feed is written as a two-byte unit in the host's byte order, which is
                // why its bytes are copied from a 16-bit number.
                uint16_t unit = '\n';
                char bytes[2];
                std::memcpy(bytes, &unit, 2);
                out.append(bytes, 2);
            } else {
                out.push_back('\n');
            }
        }
        first = false;
        out += p->getformattedtext(unicode);
    }
    return out;
}

// ---- ranges -----------------------------------------------------------------------------

KSParagraph* KSField::locate(KSParagraph* r, uint32_t index, uint16_t& offset) {
    if (!r) return nullptr;
    KSTextPlace at = textindex.byindex(r, index);
    // An index past the end lands at the end of the last paragraph, and one on a line break at the
    // end of the paragraph it closes. The offset is thus at most the paragraph's length.
    offset = uint16_t(std::min<uint32_t>(index - std::min(index, at.start), at.p->gettextlength()));
    return at.p;
}

// Walks the ring and rewrites both indexes to count from the paragraph returned. With "abc" and
// "de" an si of 4 passes the four bytes of the first paragraph and its end and becomes 0 in the
// second. ei may still lie beyond the returned paragraph.
KSParagraph* KSField::indextoparagraph(KSParagraph* start, uint32_t& si, uint32_t& ei) {
    KSParagraph* p = start;
    if (!p) return nullptr;
    for (;;) {
        uint32_t n = p->gettextlength() + 1u;
        if (si < n) return p;
        if (p->getnext() == start) {
            // si is past the text, so the range becomes empty at the end of the last paragraph.
            si = ei = p->gettextlength();
            return p;
        }
        si -= n;
        // Held at 0 so that an ei smaller than the bytes passed does not wrap round.
        ei = ei >= n ? ei - n : 0;
        p = p->getnext();
    }
}

uint16_t KSField::alignoffset(KSParagraph* p, uint16_t offset) {
    // The start and the end of a paragraph are character boundaries in any case. Between them the
    // run has to say where the character starts, since one may take two bytes.
    if (offset == 0 || offset >= p->gettextlength()) return offset;
    KSBlock* b = p->indextoblock(offset, false);
    return b ? b->alignindex(offset) : offset;
}

uint32_t KSField::alignindex(KSParagraph* first, uint32_t index) {
    uint16_t offset = 0;
    KSParagraph* p = locate(first, index, offset);
    if (!p) return index;
    // The distance the offset was moved back is taken off the whole index: an offset of 5 aligned
    // to 4 turns index 25 into 24.
    return index - (offset - alignoffset(p, offset));
}

std::string KSField::getchars(uint32_t si, uint32_t ei, KSParagraph* r) {
    if (si >= ei) return std::string();
    if (!r) r = paragraphs;
    // Without a ring from the caller the live text is read, else the paragraphs of the card's
    // record, else the plain string further below.
    if (!r) {
        KSCdata* d = getcarddata(cardtexts, textcardid(), false);
        if (d && !d->isstring()) r = ring(d->getparagraphs());
    }
    if (!r) {
        std::string all = gettext(0);
        si = std::min<uint32_t>(si, uint32_t(all.size()));
        ei = std::clamp<uint32_t>(ei, si, uint32_t(all.size()));
        return all.substr(si, ei - si);
    }
    // Only the paragraphs the range touches are read.
    KSTextPlace a = textindex.byindex(r, si);
    uint16_t from = alignoffset(a.p, uint16_t(std::min<uint32_t>(si - std::min(si, a.start), a.p->gettextlength())));
    KSTextPlace b = textindex.byindex(r, ei);
    uint16_t to = alignoffset(b.p, uint16_t(std::min<uint32_t>(ei - std::min(ei, b.start), b.p->gettextlength())));
    std::string out;
    // The break between two paragraphs is one byte of the range. From 2 to 5 in "abc" and "de"
    // this gives "c", a line feed and "d", three bytes as asked.
    for (KSParagraph* p = a.p;; p = p->getnext()) {
        uint16_t s = p == a.p ? from : 0;
        uint16_t e = p == b.p ? to : p->gettextlength();
        if (e > s) out.append(p->gettext() + s, e - s);
        if (p == b.p) break;
        out.push_back('\n');
    }
    return out;
}

// Joins p with the paragraph after it and cuts whatever exceeds KS_MAX_PARAGRAPH. The first keep
// bytes of p are old text and are not cut. The caller must make sure that p has a successor in the
// text, because at the end of the ring the next paragraph would be the first.
void KSField::fitjoin(KSParagraph* p, uint16_t keep) {
    KSParagraph* n = p->getnext();
    uint32_t total = uint32_t(p->gettextlength()) + n->gettextlength();
    if (total > KS_MAX_PARAGRAPH) {
        // What was there before stays; the new text gives way.
        uint32_t room = KS_MAX_PARAGRAPH > n->gettextlength() ? KS_MAX_PARAGRAPH - n->gettextlength() : 0;
        // Suppose the limit were 100 and p had 90 bytes with 20 to keep. If the next has 30, p is
        // cut to 70 and both fit. If the next has 95, p is cut to the 20 it must keep, and the
        // next loses its tail down to 80.
        uint16_t from = uint16_t(std::max<uint32_t>(keep, room));
        if (from < p->gettextlength()) p->deletestring(from, p->gettextlength());
        if (uint32_t(p->gettextlength()) + n->gettextlength() > KS_MAX_PARAGRAPH)
            n->deletestring(uint16_t(KS_MAX_PARAGRAPH - p->gettextlength()), n->gettextlength());
        kstexttruncated();
    }
    if (!p->join()) {
        // Cut at a character boundary short of the limit: take one more.
        n->deletestring(uint16_t(n->gettextlength() > 0 ? n->gettextlength() - 1 : 0), n->gettextlength());
        p->join();
    }
}

void KSField::deleterange(KSParagraph*& r, uint32_t from, uint32_t to) {
    uint16_t o1 = 0, o2 = 0;
    KSParagraph* p1 = locate(r, from, o1);
    KSParagraph* p2 = locate(r, to, o2);
    if (!p1 || !p2) return;
    deleterange(r, p1, o1, p2, o2);
}

// Deletes from o1 in p1 up to o2 in p2 and joins what is left into p1. p1 must be p2 or come
// before it in the text: the loop below walks forward until it meets p2, and would otherwise run
// past the end of the text and round through its start.
void KSField::deleterange(KSParagraph*& r, KSParagraph* p1, uint16_t o1, KSParagraph* p2, uint16_t o2) {
    // The ring is recognised by the address of its pointer. Only for the field's own ring do
    // firstvisible and focused need correcting; a card's stored text has neither.
    bool shown = &r == &paragraphs;
    if (p1 == p2) {
        p1->deletestring(o1, o2);
    } else {
        p1->deletestring(o1, p1->gettextlength());
        p2->deletestring(0, o2);
        while (p1->getnext() != p2) {
            KSParagraph* gone = p1->getnext();
            // Both pointers move to p1 before the paragraph is deleted, else they would be left
            // pointing at freed memory.
            if (shown && firstvisible == gone) firstvisible = p1;
            if (shown && focused == gone) focused = p1;
            delete gone->remove(r);
        }
        // p2 disappears in the join below, so the same is done for it beforehand.
        if (shown && firstvisible == p2) firstvisible = p1;
        if (shown && focused == p2) focused = p1;
        fitjoin(p1, o1);
    }
    if (shown) focused = p1;
    p1->setfocusindex(o1);
    markchanged();
}

void KSField::insertparagraphs(KSParagraph* r, uint32_t at) { insertparagraphs(paragraphs, r, at); }

// The list r belongs to this method from here on: its paragraphs go into the target, or are
// deleted if the target is empty.
void KSField::insertparagraphs(KSParagraph*& target, KSParagraph* r, uint32_t at) {
    uint16_t offset = 0;
    KSParagraph* p = locate(target, at, offset);
    if (!p) {
        ksdeleteparagraphs(r);
        return;
    }
    insertparagraphs(target, r, p, offset);
}

// Splits p at the offset, hangs the list between the halves and joins both seams. "1" and "2" put
// at 2 into "abcd" make "ab", "1", "2", "cd" and then "ab1" and "2cd". The paragraph in which the
// inserted text ends is returned, with its focus index just after that text.
KSParagraph* KSField::insertparagraphs(KSParagraph*& target, KSParagraph* r, KSParagraph* p, uint16_t offset) {
    if (!r) return p;
    bool shown = &target == &paragraphs;
    bool open = shown && opened;
    // The list's paragraphs join the ring: places remembered in it move.
    KSparagraphedits++;
    // cutoff takes no offset of its own; it splits the paragraph at the focus index set here.
    p->setfocusindex(offset);
    KSParagraph* rest = p->cutoff();
    KSParagraph* after = p;
    // Each paragraph is unlinked from r while the loop runs, which works because the loop goes
    // over a snapshot of the ring.
    for (KSParagraph* q : ksringsnapshot(r)) {
        q->remove(r);
        q->setparent(this);
        if (open) q->open();
        insertafter(after, q);
        after = q;
    }
    KSParagraph* last = after;
    if (rest) {
        rest->setparent(this);
        if (open) rest->open();
        insertafter(last, rest);
    }
    // The first inserted paragraph continues the one the index was in, and
    // the rest of that one continues the last inserted.
    bool lastisfirst = p->getnext() == last;
    fitjoin(p, offset);
    // With a single inserted paragraph the join above has absorbed it, so last would point at a
    // paragraph that is gone. That is why the question was asked before the join. "1" put into
    // "abcd" at 2 ends with p as "ab1cd".
    if (lastisfirst) last = p;
    // Measured before the rest is joined on, so that it marks the end of the inserted text and not
    // the end of the paragraph.
    uint16_t endoffset = last->gettextlength();
    // If last is p, its first offset bytes are old text that must stay; otherwise the whole
    // paragraph is new and may be cut to make room for the rest.
    if (rest) fitjoin(last, last == p ? offset : 0);
    if (shown) focused = last;
    last->setfocusindex(endoffset);
    markchanged();
    return last;
}

// Returns a record that surely has paragraphs: it is created if missing, a plain string is
// converted and an empty one gets an empty paragraph. settextindex relies on this, as it looks
// places up in the ring without testing for null.
KSCdata* KSField::storedtext(uint32_t cardid) {
    if (cardid == 0) cardid = textcardid();
    KSCdata* d = getcarddata(cardtexts, cardid, true);
    if (d->isstring()) d->setparagraphs(kstexttoparagraphs(KSString(d->gettext()), this));
    if (!d->getparagraphs()) d->setparagraphs(new KSParagraph(this));
    return d;
}

// Replaces the bytes from si to ei with a text, on display or in a card's record. Layout, byte
// counts and index are brought up to date just for the paragraphs from the one holding si to the
// one where the new text ends, so a small edit in a long text stays cheap.
void KSField::settextindex(uint32_t cardid, uint32_t si, uint32_t ei, KSString text, bool keepundo) {
    if (!keepundo && KSundos) KSundos->freestate();
    bool shown = isshown(cardid);
    KSCdata* d = nullptr;
    KSParagraph* local = nullptr;
    if (!shown) {
        d = storedtext(cardid);
        // The ring is taken out of the record for the edit and given back near the end. A return
        // in between would lose the card's text.
        local = ring(d->takeparagraphs());
    } else {
        if (KSfoundfield == this) ksclearfound();
        if (KSactivefield == this) unselect();
    }
    // A reference to the member or to the local pointer, so that the methods called below can tell
    // by its address whether the text on display is being edited.
    KSParagraph*& r = shown ? paragraphs : local;
    // Both ends clipped to the text and moved to a character's start.
    KSTextPlace a = textindex.byindex(r, si);
    uint16_t ao = alignoffset(a.p, uint16_t(std::min<uint32_t>(si - std::min(si, a.start), a.p->gettextlength())));
    si = a.start + ao;
    // An end before the start is raised to the start, which turns a reversed range into an empty
    // one: the text is then inserted at si and nothing is deleted.
    KSTextPlace b = textindex.byindex(r, std::max(ei, si));
    uint16_t bo = alignoffset(b.p, uint16_t(std::min<uint32_t>(std::max(ei, si) - b.start, b.p->gettextlength())));
    if (b.p == a.p && bo < ao) bo = ao;
    ei = b.start + bo;
    std::unique_ptr<KSBlock> style;
    // The style is taken before the deletion, while the run still exists. A range that is not
    // empty counts as replacing and takes the style of its first character.
    if (text.length) style = joinedstyle(a.p, ao, si != ei);

    // What the edit touches: the paragraphs from a's to b's, laid out as
    // they are now, and the bytes and paragraphs they hold.
    bool layout = shown && opened;
    std::vector<KSParagraph*> touched;
    uint32_t before = 0;
    for (KSParagraph* p = a.p;; p = p->getnext()) {
        if (layout) touched.push_back(p);
        before += p->gettextlength() + 1u;
        if (p == b.p) break;
    }
    // The present layout has to be recorded before the first change, since relayoutrange works
    // from it afterwards.
    std::vector<LaidOut> old = layout ? beforechange(touched) : std::vector<LaidOut>();

    KSTextIndex::Mark since = KSTextIndex::begin();
    if (si != ei) deleterange(r, a.p, ao, b.p, bo);
    KSParagraph* last = a.p;
    // Tracks by how much the number of paragraphs changes. Replacing a range from paragraph 3 to 5
    // with a text of two paragraphs counts -2 for the deletion and +1 for the insertion, so -1 in
    // all.
    int64_t counted = -int64_t(b.number - a.number);
    if (text.length) {
        KSParagraph* added = kstexttoparagraphs(text, this);
        uint32_t n = 0;
        for (KSParagraph* p : ksringsnapshot(added)) {
            if (style) p->restyle(*style);
            n++;
        }
        counted += int64_t(n) - 1;
        last = insertparagraphs(r, added, a.p, ao);
    } else {
        // With nothing to insert there is still an insertion point to set, also when the range was
        // empty and nothing was deleted.
        a.p->setfocusindex(ao);
        if (shown) focused = a.p;
    }
    uint32_t after = 0;
    bool clean = true;
    // The count runs from a's paragraph, which survives both edits, to last. b's paragraph may
    // have been joined away and can no longer be used as an end.
    for (KSParagraph* p = a.p;; p = p->getnext()) {
        after += p->gettextlength() + 1u;
        if (clean) clean = !KSTextIndex::haslinefeed(p);
        if (p == last) break;
    }
    Relaid relaid;
    if (layout) relaid = relayoutrange(old, a.p, last);
    // Nothing before a's paragraph changed: the index keeps its place.
    textindex.changed(r, a, since, counted, int64_t(after) - int64_t(before), clean);

    if (!shown) {
        d->setparagraphs(local);
    } else {
        if (layout) showrelaid(a.p, relaid);
        if (state & CS_KFOCUSED) replacecursor(true);
    }
    // Cleared at the end, because the deletion and the insertion both call markchanged on the way.
    state &= ~FS_CHANGED;
}

// ---- the selection ------------------------------------------------------------------

bool KSField::seltext(uint32_t si, uint32_t ei, bool focus) {
    // Selecting needs an open field that may be traversed. The two indexes may come in either
    // order and are clipped to the text and moved to character starts.
    if (!opened || !paragraphs || !getflag(F_TRAVERSAL_ON)) return false;
    if (si > ei) std::swap(si, ei);
    uint32_t total = gettextlength();
    si = alignindex(paragraphs, std::min(si, total));
    ei = alignindex(paragraphs, std::min(ei, total));
    // One global holds the field with the selection, so whichever field has it must let go before
    // this one takes over.
    if (KSactivefield) KSactivefield->unselect();
    if (focus && !(state & CS_KFOCUSED)) {
        if (!takefocusfromstack()) return false;
        // Taking the focus may select the whole text (autoTab).
        if (KSactivefield) KSactivefield->unselect();
    }
    KSactivefield = this;
    if (islist()) {
        clearhilites();
        uint32_t base = 0;
        for (KSParagraph* p : ksringsnapshot(paragraphs)) {
            uint32_t end = base + p->gettextlength();
            // A list hilites whole lines. With "abc" and "de" a range from 0 to 4 takes just the
            // first line, as it stops where the second begins; from 0 to 5 it takes both. An empty
            // range hilites none.
            if (ei > base && si <= end && (si < ei || si == base)) {
                p->sethilite(true);
                focused = p;
            }
            base = end + 1;
        }
    } else {
        setselection(si, ei);
    }
    KSactivefield = this;
    redraw(rect);
    if (focus) {
        removecursor();
        replacecursor(true);
    }
    return true;
}

// Gives the selection as byte indexes and returns false if there is none to report. In a text
// field without a selected range, the insertion point counts as an empty range, and the answer is
// still true. The outputs are set only when there is something to report.
bool KSField::selectedmark(bool wholeline, uint32_t& si, uint32_t& ei, bool inactive, bool includelf) {
    if (!paragraphs) return false;
    if (islist()) {
        uint32_t base = 0;
        bool in = false, done = false;
        for (KSParagraph* p : ksringsnapshot(paragraphs)) {
            uint32_t n = p->gettextlength() + 1u;
            if (p->gethilite() && !done) {
                if (!in) si = base;
                in = true;
                ei = base + n - 1;
            } else if (in) {
                done = true;
            }
            base += n;
        }
        return in;
    }
    if (KSactivefield != this && !inactive) return false;
    uint32_t from = 0, to = 0;
    if (!getselection(from, to)) from = to = getfocusindex();
    si = from;
    ei = to;
    if (wholeline) {
        uint16_t o1 = 0, o2 = 0;
        KSParagraph* p1 = locate(si, o1);
        KSParagraph* p2 = locate(ei, o2);
        // The start moves back to its line's beginning and the end moves past its line's line
        // feed. The last line has no line feed, which is taken off again below.
        si -= o1;
        ei = ei - o2 + p2->gettextlength() + 1u;
        if (p2->getnext() == paragraphs) ei--;
        (void)p1;
    } else if (includelf && ei > si) {
        uint16_t o = 0;
        KSParagraph* p = locate(ei, o);
        if (o == p->gettextlength() && p->getnext() != paragraphs) ei++;
    }
    return true;
}

std::string KSField::selectedtext() {
    if (!paragraphs) return std::string();
    // Unlike selectedmark this collects every hilited line, so the text of a scattered choice can
    // be longer than the chunk reported for it.
    if (islist()) {
        std::string out;
        bool any = false;
        for (KSParagraph* p : ksringsnapshot(paragraphs)) {
            if (!p->gethilite()) continue;
            if (any) out.push_back('\n');
            any = true;
            out.append(p->gettext(), p->gettextlength());
        }
        return out;
    }
    uint32_t si = 0, ei = 0;
    if (!selectedmark(false, si, ei, false, false)) return std::string();
    return getchars(si, ei);
}

std::string KSField::selectedchunk() {
    uint32_t si = 0, ei = 0;
    if (!selectedmark(false, si, ei, false, false)) return std::string();
    return returnchunk(si, ei);
}

std::string KSField::selectedline() {
    uint32_t si = 0, ei = 0;
    if (!selectedmark(false, si, ei, false, false)) return std::string();
    return linechunk(si, ei);
}

std::string KSField::selectedloc() {
    uint32_t si = 0, ei = 0;
    if (!selectedmark(false, si, ei, false, false)) return std::string();
    return indextoloc(si);
}

// The field's number and whether it is addressed as a card field: under
// hcAddressing a field lying on a card is numbered among the card's own.
static std::string fieldname(KSField& f) {
    KSObject* parent = f.getparent();
    KSStack* s = f.getstack();
    if (parent && parent->gettype() == OT_CARD && s && s->gethcaddressing()) {
        uint32_t n = 0;
        static_cast<KSCard*>(parent)->count(OT_FIELD, CT_CARD, &f, n, false);
        return "card field " + std::to_string(n);
    }
    KSExecContext ep;
    return "field " + (f.getprop(0, P_NUMBER, ep, KSString(), false) ? ep.gettext().str() : std::string("0"));
}

// Turns a range counted from 0 with an open end into one counted from 1 with both ends included: 0
// to 3 becomes "char 1 to 3". An empty range at 5 becomes "char 6 to 5", which marks the place
// between two characters.
std::string KSField::returnchunk(uint32_t si, uint32_t ei) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "char %u to %u of ", si + 1, ei);
    return buf + fieldname(*this);
}

std::string KSField::linechunk(uint32_t si, uint32_t ei, KSParagraph* r) {
    if (!r) r = paragraphs;
    uint32_t first = 1, base = 0, line = 1;
    bool found = false;
    uint32_t last = 0;
    for (KSParagraph* p : ksringsnapshot(r)) {
        uint32_t end = base + p->gettextlength();
        if (!found && si <= end) {
            first = line;
            found = true;
        }
        if (found && ei > end + 1) last = line + 1;
        base = end + 1;
        line++;
    }
    // An end beyond the text would name one line too many, so last is held to the number of
    // paragraphs.
    if (last > line - 1) last = line - 1;
    std::string out = "line " + std::to_string(first);
    if (last > first) out += " to " + std::to_string(last);
    return out + " of " + fieldname(*this);
}

std::string KSField::indextoloc(uint32_t index) {
    if (!opened || !paragraphs) return std::string();
    // The point is worked out from the lines, so the layout must be current before they are asked.
    recompute();
    uint16_t offset = 0;
    KSParagraph* p = locate(index, offset);
    int32_t x = 0, y = 0;
    p->indextoline(offset, alignment(), fixedheight(), x, y, fieldfont());
    int32_t px = textleft() + x + getalignoffset() - hscroll_;
    int32_t py = texttop() + paragraphtoy(p) + y - 4;
    return std::to_string(px) + "," + std::to_string(py);
}

// ---- the text under a point ---------------------------------------------------------------

bool KSField::locmark(bool wholeline, bool word, bool useclick, bool insideonly, uint32_t& si, uint32_t& ei) {
    if (!opened || !paragraphs) return false;
    // Without a known first visible paragraph the search starts at the top of the text, whose
    // first paragraph lies above the view by the scroll offset.
    if (!firstvisible) {
        firstvisible = paragraphs;
        firstvisibley = topmargin - vscroll_;
    }
    if (!paragraphs->getlines()) recompute();
    int32_t px = useclick ? KSclickx : KSmousex;
    int32_t py = useclick ? KSclicky : KSmousey;
    int32_t x = px - textx();
    // y is measured from the top of the first visible paragraph, so the walk below does not have
    // to pass the text scrolled out above it.
    int32_t y = py - texty() - firstvisibley;
    uint16_t fixed = fixedheight();
    uint32_t base = 0;
    // The bytes of the paragraphs skipped still have to be counted, since the answer is an index
    // into the whole text.
    for (KSParagraph* p = paragraphs; p != firstvisible; p = p->getnext()) base += p->gettextlength() + 1u;
    KSParagraph* p = firstvisible;
    for (;;) {
        int32_t h = p->getheight(fixed);
        if (y < h) break;
        // The point lies below the last paragraph. With insideonly nothing is found; otherwise the
        // last paragraph answers for it.
        if (p->getnext() == paragraphs) {
            if (insideonly) return false;
            break;
        }
        y -= h;
        base += p->gettextlength() + 1u;
        p = p->getnext();
    }
    bool last = p->getnext() == paragraphs;
    // In a list a word means the whole line. The line feed is included except in a list or on the
    // last line, so an empty line there gives an empty range and false.
    if (wholeline || (word && islist())) {
        si = base;
        ei = base + p->gettextlength() + 1u;
        if (islist() || last) ei--;
        return ei > si;
    }
    uint16_t s = 0, e = 0;
    p->getclickindex(x, y, alignment(), fixed, s, e, fieldfont(), word, insideonly);
    si = base + s;
    ei = base + e;
    return ei > si;
}

std::string KSField::loctext(bool useclick) {
    uint32_t si = 0, ei = 0;
    return locmark(false, true, useclick, true, si, ei) ? getchars(si, ei) : std::string();
}

std::string KSField::locchar(bool useclick) {
    uint32_t si = 0, ei = 0;
    return locmark(false, false, useclick, true, si, ei) ? getchars(si, ei) : std::string();
}

std::string KSField::locchunk(bool useclick) {
    uint32_t si = 0, ei = 0;
    return locmark(false, true, useclick, true, si, ei) ? returnchunk(si, ei) : std::string();
}

std::string KSField::loccharchunk(bool useclick) {
    uint32_t si = 0, ei = 0;
    return locmark(false, false, useclick, true, si, ei) ? returnchunk(si, ei) : std::string();
}

// The click and mouse forms of a function share their work; useclick picks the recorded click or
// the present mouse position. A function number that is not listed gives an empty text.
std::string KSField::pointtext(uint32_t function, bool useclick) {
    switch (function) {
    case FN_CLICK_CHAR:
    case FN_MOUSE_CHAR: return locchar(useclick);
    case FN_CLICK_CHAR_CHUNK:
    case FN_MOUSE_CHAR_CHUNK: return loccharchunk(useclick);
    case FN_CLICK_CHUNK:
    case FN_MOUSE_CHUNK: return locchunk(useclick);
    case FN_CLICK_LINE:
    case FN_MOUSE_LINE: return locline(useclick);
    case FN_CLICK_TEXT:
    case FN_MOUSE_TEXT: return loctext(useclick);
    case FN_CLICK_FIELD: return fieldname(*this);
    default: return std::string();
    }
}

std::string KSField::locline(bool useclick) {
    uint32_t si = 0, ei = 0;
    return locmark(true, false, useclick, true, si, ei) ? linechunk(si, ei) : std::string();
}

// Answers the index at which the paragraph under y starts, not the character there. A y below the
// text gives the start of the last paragraph.
uint32_t KSField::ytoindex(int32_t y) {
    uint32_t base = 0;
    uint16_t fixed = fixedheight();
    for (KSParagraph* p : ksringsnapshot(paragraphs)) {
        int32_t h = p->getheight(fixed);
        if (y < h || p->getnext() == paragraphs) return base;
        y -= h;
        base += p->gettextlength() + 1u;
    }
    return base;
}

// ---- hilited lines ----------------------------------------------------------------------

bool KSField::sethilitedlines(KSString list, bool scroll) {
    // A field that is no list accepts the value and ignores it, without even checking the numbers.
    if (!islist()) return true;
    std::vector<uint32_t> lines;
    uint32_t i = 0;
    while (i < list.length) {
        uint32_t j = i;
        while (j < list.length && list.ptr[j] != ',') j++;
        KSString item(list.ptr + i, j - i);
        double d = 0;
        if (item.length) {
            if (!ksstringtonumber(item, d)) {
                KSeerror->add(EE_HILITED_LINES, 0, 0, list);
                return false;
            }
            lines.push_back(d < 1 ? 0 : d > 4294967295.0 ? UINT32_MAX : uint32_t(d));
        }
        i = j + 1;
    }
    if (!paragraphs) return true;
    uint32_t n = 1;
    KSParagraph* first = nullptr;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) {
        bool on = std::find(lines.begin(), lines.end(), n) != lines.end();
        if (!lines.empty() && n == lines.front()) first = p;
        if (p->gethilite() != on) p->sethilite(on);
        n++;
    }
    if (first) {
        focused = first;
        focusedy = paragraphtoy(first);
    }
    (void)scroll;
    redraw(rect);
    return true;
}

std::string KSField::gethilitedlines() {
    if (!paragraphs || !islist()) return std::string();
    std::string out;
    uint32_t n = 1;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) {
        if (p->gethilite()) {
            if (!out.empty()) out.push_back(',');
            out += std::to_string(n);
        }
        n++;
    }
    return out;
}

// Returns how many hilites were taken away, so that a caller can skip the redraw when there were
// none.
uint32_t KSField::clearhilites() {
    uint32_t n = 0;
    for (KSParagraph* p : ksringsnapshot(paragraphs))
        if (p->gethilite()) {
            p->sethilite(false);
            n++;
        }
    return n;
}

// ---- clipboard --------------------------------------------------------------------------

KSParagraph* KSField::cloneselection() {
    if (!paragraphs) return nullptr;
    // The result is a new ring that belongs to the caller. In a list it is made of copies of the
    // hilited paragraphs, and it stays null if none is hilited.
    if (islist()) {
        KSParagraph* out = nullptr;
        for (KSParagraph* p : ksringsnapshot(paragraphs))
            if (p->gethilite()) {
                auto* c = new KSParagraph(*p);
                c->setparent(this);
                c->appendto(out);
            }
        return out;
    }
    uint32_t from = 0, to = 0;
    if (!getselection(from, to)) return nullptr;
    KSParagraph* out = copyrange(from, to);
    // A selection ending a paragraph that is not the last carries its line
    // break: an empty paragraph follows.
    uint16_t o = 0;
    KSParagraph* p = locate(to, o);
    if (out && o == p->gettextlength() && p->getnext() != paragraphs && to > from) {
        uint16_t s = 0;
        KSParagraph* ps = locate(from, s);
        if (ps != p || s == 0 || true) {
            auto* e = new KSParagraph(this);
            e->appendto(out);
        }
    }
    return out;
}

bool KSField::copytext() {
    KSParagraph* list = cloneselection();
    if (!list) return false;
    // The list is either handed to the clipboard or deleted here, so its paragraphs have one owner
    // on both ways.
    if (KSclipboard) {
        KSclipboard->clear();
        KSStack* s = getstack();
        KSclipboard->addtext(list, s ? s->getwindow() : KSWindow{});
    } else {
        ksdeleteparagraphs(list);
    }
    return true;
}

bool KSField::cuttext() {
    // The copy comes first: if there is nothing to copy, nothing is deleted either.
    if (!copytext()) return false;
    deleteselection();
    markchanged();
    return true;
}

// Works by way of the selection, so afterwards the chunk is the selection and the previous one is
// gone. It fails for a card whose text is not on display, and for a field that cannot be
// traversed, as seltext refuses that.
bool KSField::copychunk(uint32_t cardid, uint32_t si, uint32_t ei) {
    if (!opened || !isshown(cardid)) return false;
    if (!seltext(si, ei, false)) return false;
    return copytext();
}

bool KSField::cutchunk(uint32_t cardid, uint32_t si, uint32_t ei) {
    if (!opened || !isshown(cardid)) return false;
    if (!seltext(si, ei, false)) return false;
    return cuttext();
}

bool KSField::pasteparagraphs(KSParagraph* list, bool deletelist) {
    KSStack* s = getstack();
    bool ok = list && !islocked() && !(s && s->getcantmodify()) && opened && paragraphs;
    if (ok) {
        if (KSundos) KSundos->freestate();
        uint32_t from = 0, to = 0;
        // The place is taken before the selection is deleted: its start if there is one, else the
        // insertion point. The start is still valid after the deletion, since only text behind it
        // goes.
        uint32_t at = getselection(from, to) ? from : getfocusindex();
        deleteselection();
        // Freed again after the deletion, so that the record saved below is the one for the paste.
        if (KSundos) KSundos->freestate();
        // The fonts of text from another stack, or from an import that
        // belongs to no stack, move into this stack's font table; the undo
        // record's copy is re-inserted by a redo, so it moves too.
        auto adopt = [this, s](KSParagraph* r) {
            for (KSParagraph* p : ksringsnapshot(r)) {
                KSTextOwner* o = p->getowner();
                KSStack* from = o ? o->getstack() : nullptr;
                p->setparent(this);
                if (from != s) p->changestack(from);
            }
        };
        // The caller's list is copied twice, once for the text and once for the undo record, and
        // stays whole. The clipboard can therefore paste the same list again.
        KSParagraph* copies = kscopyparagraphs(list);
        auto* r = new KSUndoRecord();
        r->kind = UNDO_PASTE_TEXT;
        r->first = at;
        r->paragraphs = kscopyparagraphs(list);
        adopt(ring(r->paragraphs));
        adopt(copies);
        insertparagraphs(copies, at);
        if (KSundos) KSundos->savestate(this, r);
        else {
            // Without an undo service nobody takes the record, so its paragraphs and the record
            // itself are deleted here.
            KSParagraph* pr = ring(r->paragraphs);
            ksdeleteparagraphs(pr);
            r->paragraphs = nullptr;
            delete r;
        }
        recompute();
        redraw(rect);
        markchanged();
    }
    // The caller's wish is honoured even if the paste was refused; a caller passing true must not
    // use the list afterwards.
    if (deletelist) ksdeleteparagraphs(list);
    return ok;
}

// ---- services for the interpreter and the clipboard ----------------------------------------

namespace {

// Null and controls of another type both give null, so the services below can take any control and
// simply do nothing with one that is no field.
KSField* asfield(KSControl* c) { return c && c->gettype() == OT_FIELD ? static_cast<KSField*>(c) : nullptr; }

}  // namespace

void ksinstallfieldservices() {
    // Fills the table through which the interpreter reaches fields without knowing their class. It
    // must run before a service is used.
    KSFieldServices& s = KSfieldservices;
    s.gettext = [](KSControl* c, uint32_t cardid, KSExecContext& ep) {
        if (KSField* f = asfield(c)) ep.copysvalue(KSString(f->gettext(cardid)));
        else ep.clear();
    };
    s.getlines = [](KSControl* c, uint32_t cardid, uint32_t first, uint32_t count, KSExecContext& ep,
                    uint32_t& start, bool& more) {
        KSField* f = asfield(c);
        std::string text;
        // On failure the script value is left untouched, and the caller can fetch the whole text
        // instead.
        if (!f || !f->getlines(cardid, first, count, text, start, more)) return false;
        ep.copysvalue(KSString(text));
        return true;
    };
    s.measuretext = [](KSControl* c, uint32_t cardid, uint32_t& lines, uint32_t& length) {
        // A control that is no field is measured like an empty text: one line and no bytes.
        lines = 1;
        length = 0;
        if (KSField* f = asfield(c)) f->measuretext(cardid, lines, length);
    };
    s.settextindex = [](KSControl* c, uint32_t cardid, uint32_t si, uint32_t ei, KSString text) {
        if (KSField* f = asfield(c)) f->settextindex(cardid, si, ei, text, false);
    };
    s.settext = [](KSControl* c, uint32_t cardid, KSString text) {
        if (KSField* f = asfield(c)) f->settext(cardid, text, false, false);
    };
    s.initforbutton = [](KSControl* c, KSControl* button, KSString text) {
        if (KSField* f = asfield(c)) f->initforbutton(button, text);
    };
    s.seltext = [](KSControl* c, uint32_t si, uint32_t ei) {
        KSField* f = asfield(c);
        // Here the selection takes the focus with it, unlike in copychunk and cutchunk. It is
        // offered further only once it has really been made.
        if (!f || !f->seltext(si, ei, true)) return false;
        f->offerselection();
        return true;
    };
    s.unselectall = [] {
        if (KSactivefield) KSactivefield->unselect();
    };
    s.selectionfield = []() -> KSControl* { return KSactivefield; };
    s.clearclick = [] { KSclickfield = nullptr; };
    s.settextatts = [](KSControl* c, uint32_t cardid, uint32_t which, KSExecContext& ep, uint32_t si,
                       uint32_t ei) {
        KSField* f = asfield(c);
        return f && f->settextatts(cardid, which, ep, si, ei);
    };
    s.gettextatts = [](KSControl* c, uint32_t cardid, uint32_t which, KSExecContext& ep, bool effective,
                       uint32_t si, uint32_t ei) {
        KSField* f = asfield(c);
        return f && f->gettextatts(cardid, which, ep, effective, si, ei);
    };
    s.copyselection = [](bool cut) {
        if (!KSactivefield) return false;
        return cut ? KSactivefield->cuttext() : KSactivefield->copytext();
    };
    s.copychunk = [](KSControl* c, uint32_t cardid, uint32_t si, uint32_t ei, bool cut) {
        KSField* f = asfield(c);
        return f && (cut ? f->cutchunk(cardid, si, ei) : f->copychunk(cardid, si, ei));
    };

    s.selection = [](KSControl* c, uint32_t function, KSExecContext& ep) {
        // Without a control the question is about whichever field holds the selection. If there is
        // none, the answer is an empty text.
        KSField* f = c ? asfield(c) : KSactivefield;
        std::string out;
        if (f) {
            switch (function) {
            case FN_SELECTED_TEXT: out = f->selectedtext(); break;
            case FN_SELECTED_CHUNK: out = f->selectedchunk(); break;
            case FN_SELECTED_LINE: out = f->selectedline(); break;
            case FN_SELECTED_LOC: out = f->selectedloc(); break;
            default: break;
            }
        }
        ep.copysvalue(KSString(out));
    };

    s.located = [](uint32_t function, KSExecContext& ep) {
        std::string out;
        switch (function) {
        case FN_CLICK_CHAR:
        case FN_CLICK_CHAR_CHUNK:
        case FN_CLICK_CHUNK:
        case FN_CLICK_LINE:
        case FN_CLICK_TEXT:
        case FN_CLICK_FIELD:
            // The click functions ask the field that was clicked, wherever the mouse is now. The
            // mouse functions below look the field up afresh from the card under the mouse.
            if (KSField* f = KSclickfield) out = f->pointtext(function, true);
            break;
        case FN_MOUSE_CHAR:
        case FN_MOUSE_CHAR_CHUNK:
        case FN_MOUSE_CHUNK:
        case FN_MOUSE_LINE:
        case FN_MOUSE_TEXT: {
            KSCard* card = KSmousestack ? KSmousestack->getcurcard() : nullptr;
            if (KSField* f = card ? asfield(card->getmfocused()) : nullptr) out = f->pointtext(function, false);
            break;
        }
        case FN_DROP_CHUNK:
            // The empty range at the drop offset, clipped to the text.
            if (KSField* f = asfield(static_cast<KSControl*>(KSdropfield)); f && f->getopened()) {
                // The length counts the last paragraph's end, which is no
                // place to drop at.
                uint32_t length = KSField::gettextlength(f->getparagraphs());
                // With "abc" and "de" the length is 7, so the last place to drop at is 6, the end
                // of the text. An empty length stays at 0 and does not wrap round.
                uint32_t at = std::min(KSdropoffset, length ? length - 1 : 0);
                out = f->returnchunk(at, at);
            }
            break;
        default:
            break;
        }
        ep.copysvalue(KSString(out));
    };

    KStransferhooks.pastetext = [](KSDLlist* list) {
        KSField* f = KSactivefield;
        // False keeps the list alive, as it still belongs to the caller. Without an active field
        // the paste is refused.
        return f && f->pasteparagraphs(static_cast<KSParagraph*>(list), false);
    };
}
