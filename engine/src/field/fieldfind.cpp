// The find command's search in a field, the found box it marks and the
// found functions that describe the box.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "field.h"
#include "field/block.h"
#include "object/cardlist.h"
#include "object/fieldservices.h"
#include "object/stack.h"
#include "os/encodings.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

namespace {

// A piece of a paragraph whose runs are all one-byte or all UTF-16.
struct Segment {
    // Byte offsets into the paragraph's text; to is one past the end.
    uint16_t from;
    uint16_t to;
    bool unicode;
};

// Neighbouring runs of the same kind are joined, so that a match may span a change of style.
// One-byte runs 0..5 and 5..8 followed by a UTF-16 run 8..14 give two pieces, 0..8 and 8..14.
// Empty runs are dropped.
std::vector<Segment> segments(KSParagraph* p) {
    std::vector<Segment> out;
    KSBlock* first = p->getblocks();
    if (!first) {
        out.push_back({0, p->gettextlength(), false});
        return out;
    }
    KSBlock* b = first;
    do {
        uint16_t i, n;
        b->getindex(i, n);
        bool u = b->isunicode();
        if (!out.empty() && out.back().unicode == u && out.back().to == i) out.back().to = uint16_t(i + n);
        else if (n) out.push_back({i, uint16_t(i + n), u});
        b = b->nextof<KSBlock>();
    } while (b != first);
    return out;
}

// Copied bytewise because a UTF-16 run can start at an odd offset, after an odd number of one-byte
// characters.
uint16_t unitat(const char* p) {
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}

// A UTF-16 unit without case: a character of the engine's set as its small
// letter there; any other unit as it is.
uint16_t foldunit(uint16_t u) {
    if (u < 128) return kslowerchar((unsigned char)u);
    uint8_t c = KSOS::unicodetomacroman(u);
    // A unit outside the set does not survive the way there and back. Cyrillic U+0414, for one,
    // cannot come back as itself and is returned unchanged.
    if (KSOS::macromantounicode(c) != u) return u;
    return uint16_t(KSOS::macromantounicode(kslowerchar(c)));
}

// Where a word ends: white space or punctuation of the engine's 8-bit set;
// a UTF-16 unit of the ASCII range is classed the same way, any other is a
// letter.
bool isbreak(const char* text, const Segment& s, uint32_t at) {
    if (s.unicode) {
        uint16_t u = unitat(text + at);
        return u < 128 && (ksisspace((unsigned char)u) || ksispunct((unsigned char)u));
    }
    unsigned char c = (unsigned char)text[at];
    return ksisspace(c) || ksispunct(c);
}

// The first match of needle in the segment at or after from (UTF-16
// matches only on whole units); false when there is none.
bool search(const char* text, const Segment& s, uint32_t from, KSString needle, bool casesensitive,
            uint32_t& at) {
    if (!s.unicode) {
        // Also keeps the length s.to - from from wrapping below zero.
        if (from >= s.to) return false;
        uint32_t offset;
        if (!ksoffset(needle, KSString(text + from, s.to - from), offset, casesensitive)) return false;
        // The offset found counts from the start of the searched part, so from is added to make it
        // an offset in the paragraph.
        at = from + offset;
        return true;
    }
    // Whole units are counted from the start of the piece, not of the paragraph: in a piece
    // starting at 5, a search from 8 moves on to 9.
    if ((from - s.from) & 1) from++;
    for (uint32_t i = from; i + needle.length <= s.to; i += 2) {
        uint32_t k = 0;
        for (; k < needle.length; k += 2) {
            uint16_t a = unitat(text + i + k), b = unitat(needle.ptr + k);
            // Case is folded only when the units differ and case does not matter, so equal units
            // cost no conversion.
            if (a != b && (casesensitive || foldunit(a) != foldunit(b))) break;
        }
        if (k >= needle.length) {
            at = i;
            return true;
        }
    }
    return false;
}

}  // namespace

// Searches one card's text, paragraph by paragraph and piece by piece, and stops at the first
// match that suits the mode. Without mark it only answers whether there is one and leaves the
// found box alone.
bool KSField::find(KSExecContext& ep, uint32_t cardid, uint32_t mode, KSString text, bool mark) {
    if ((cardtexts.empty() && !paragraphs) || getflag(FF_DONT_SEARCH) || text.length == 0) return false;
    // Shared text is kept under card 0. Otherwise a 0 stands for the card whose text is open in
    // the field.
    if (getflag(FF_SHARED_TEXT)) cardid = 0;
    else if (cardid == 0 && paragraphs) cardid = shownid;
    KSParagraph* r = nullptr;
    // The text on show is searched in the open paragraphs; another card's text comes from its
    // stored data.
    if (paragraphs && cardid == shownid) {
        r = paragraphs;
    } else {
        KSCdata* d = getcarddata(cardtexts, cardid, false);
        if (!d) return false;
        // Stored text may still be a plain string. The paragraphs made from it are put back into
        // the card's data, so a later search or foundring can use them.
        if (d->isstring() || !d->getparagraphs()) d->setparagraphs(kstexttoparagraphs(KSString(d->gettext()), this));
        r = ring(d->getparagraphs());
    }
    if (!r) return false;
    // The text in UTF-16, converted once, when the first UTF-16 piece is met.
    std::string wide;
    // A marking find goes on after the found box only in the text it lies in.
    uint32_t start =
        mark && KSfoundfield == this && foundlength && foundcardid == cardid ? foundstart + foundlength : 0;
    // The index of the current paragraph in the whole text; each step adds 1 for the line break,
    // in skipped paragraphs too.
    uint32_t base = 0;
    for (KSParagraph* p : ksringsnapshot(r)) {
        uint32_t length = p->gettextlength();
        if (base + length < start) {
            base += length + 1;
            continue;
        }
        const char* t = p->gettext();
        // Only the paragraph in which the search resumes starts part way in. After a box at 10 of
        // length 4 the start is 14, so a paragraph with base 12 is searched from 2 and later ones
        // from 0.
        uint32_t from = start > base ? start - base : 0;
        for (const Segment& s : segments(p)) {
            if (s.to <= from) continue;
            KSString needle = text;
            if (s.unicode) {
                // UTF-16 runs are searched for the text in UTF-16.
                if (wide.empty()) {
                    uint32_t need = 0, got = 0;
                    // The first call has no buffer and only asks for the size needed; the second
                    // fills the buffer, which is then cut to what was written.
                    kstounicode(text.ptr, text.length, nullptr, 0, need, CHARSET_ANSI);
                    wide.resize(need);
                    kstounicode(text.ptr, text.length, wide.data(), need, got, CHARSET_ANSI);
                    wide.resize(got);
                }
                needle = KSString(wide);
            }
            uint32_t unit = s.unicode ? 2 : 1;
            uint32_t at = std::max<uint32_t>(from, s.from);
            uint32_t hit;
            // A match that fails the word test does not end the search: it goes on one unit after
            // the match. The length is tested because a conversion could leave nothing to look
            // for.
            while (needle.length && search(t, s, at, needle, ep.casesensitive, hit)) {
                uint32_t end = hit + needle.length;
                // A change between one-byte and UTF-16 runs starts a word.
                bool startsword = hit == s.from || isbreak(t, s, hit - unit);
                bool endsword = end >= s.to || isbreak(t, s, end);
                bool ok = true;
                switch (mode) {
                case FIND_NORMAL:
                    // In "hello world" the text "wor" matches at 6 and the box grows to 11,
                    // covering "world"; "orl" is refused because it does not start a word.
                    ok = startsword;
                    if (ok) {
                        // The box covers the rest of the word.
                        end = hit + unit;
                        while (end < s.to && !isbreak(t, s, end)) end += unit;
                    }
                    break;
                case FIND_WHOLE:
                // Both ends must lie on a word boundary, so "wor" does not match in "world".
                case FIND_WORD: ok = startsword && endsword; break;
                case FIND_CHARACTERS:
                case FIND_STRING: break;
                default:
                    return true;
                }
                if (!ok) {
                    at = hit + unit;
                    continue;
                }
                if (mark) {
                    // One field at a time holds the box, so another field's is cleared before this
                    // one is recorded.
                    if (KSfoundfield && KSfoundfield != this) ksclearfound();
                    // Kept as an index in the whole text, not in the paragraph; foundmarks turns
                    // it back when drawing.
                    foundstart = base + hit;
                    foundlength = uint16_t(end - hit);
                    foundcardid = cardid;
                    KSfoundfield = this;
                    // A match in the text of a card that is not on show changes nothing visible.
                    if (opened && paragraphs == r) redraw(rect);
                }
                return true;
            }
        }
        base += length + 1;
    }
    return false;
}

void KSField::clearfound() {
    // Read before the length is reset, so that a field without a box is not redrawn.
    bool had = foundlength != 0;
    foundstart = 0;
    foundlength = 0;
    if (KSfoundfield == this) KSfoundfield = nullptr;
    if (had && opened) redraw(rect);
}

// Cuts the box down to one paragraph, in offsets of that paragraph. A box from 10 to 14 and a
// paragraph at 12 of length 20 give 0 to 2. No marks are set when the box belongs to another
// card's text.
void KSField::foundmarks(uint32_t base, uint16_t length, KSParagraphMarks& marks) const {
    marks.foundfrom = marks.foundto = KS_NO_INDEX;
    if (!foundlength || KSfoundfield != this || foundcardid != shownid) return;
    uint32_t end = foundstart + foundlength;
    if (end <= base || foundstart > base + length) return;
    marks.foundfrom = uint16_t(foundstart > base ? foundstart - base : 0);
    marks.foundto = uint16_t(std::min<uint32_t>(end - base, length));
}

// Chooses the text as find does, so that the box's indexes are applied to the text they were
// measured in. Null when the card has no stored text.
KSParagraph* KSField::foundring() {
    if (paragraphs && foundcardid == shownid) return paragraphs;
    KSCdata* d = getcarddata(cardtexts, foundcardid, false);
    if (!d) return nullptr;
    if (d->isstring() || !d->getparagraphs()) d->setparagraphs(kstexttoparagraphs(KSString(d->gettext()), this));
    return ring(d->getparagraphs());
}

// Gives the range of the box, or with wholeline that of the paragraph in which it starts. True
// also means that foundring has a text.
bool KSField::foundmark(bool wholeline, uint32_t& si, uint32_t& ei) {
    if (!foundlength || KSfoundfield != this) return false;
    KSParagraph* r = foundring();
    if (!r) return false;
    si = foundstart;
    ei = foundstart + foundlength;
    if (wholeline) {
        uint16_t offset = 0;
        KSParagraph* p = locate(r, si, offset);
        // For "abc" and "defg" a box at 5 has offset 1, giving 4 to 8. A box at 1 gives 0 to 4, as
        // the line break counts in every paragraph but the last.
        si -= offset;
        ei = si + p->gettextlength();
        if (p->getnext() != r) ei++;
    }
    return true;
}

std::string KSField::foundtext() {
    uint32_t si = 0, ei = 0;
    // The ring is passed along because the box may lie in the text of a card that is not shown.
    return foundmark(false, si, ei) ? getchars(si, ei, foundring()) : std::string();
}

std::string KSField::foundchunk() {
    uint32_t si = 0, ei = 0;
    return foundmark(false, si, ei) ? returnchunk(si, ei) : std::string();
}

std::string KSField::foundline() {
    uint32_t si = 0, ei = 0;
    return foundmark(false, si, ei) ? linechunk(si, ei, foundring()) : std::string();
}

std::string KSField::foundloc() {
    uint32_t si = 0, ei = 0;
    // Only a field that shows the box has a place for it.
    if (!foundmark(false, si, ei) || foundring() != paragraphs) return std::string();
    return indextoloc(si);
}

void KSField::scrolltofound() {
    if (!opened || !paragraphs || !foundlength || foundcardid != shownid) return;
    // The insertion point is taken away first, since its rectangle is in window coordinates and
    // would no longer fit once the text has scrolled.
    removecursor();
    if (!paragraphs->getlines()) recompute();
    uint16_t offset = 0;
    // Aims at the middle of the box: a start of 20 and a length of 5 give index 22.
    KSParagraph* p = locate(foundstart + foundlength / 2u, offset);
    int32_t lx = 0, ly = 0;
    p->indextoline(offset, alignment(), fixedheight(), lx, ly, fieldfont());
    KSRectangle tr = gettextrect();
    int32_t y = paragraphtoy(p) + ly;
    // The visible part runs from t to h - t. A place outside it is brought to about the middle:
    // with h 200 and t 4, a y of 500 scrolls by 404 and ends near 96.
    int32_t t = tr.y - texttop();
    int32_t h = tr.height;
    if (y < t) vscroll(y - t - h / 2, false);
    else if (y > h - t) vscroll(y - (h - t) + h / 2, false);
    resetscrollbars(true);
    // Measured again because the scrolling may have moved the text.
    y = paragraphtoy(p) + ly;
    // The window point of the index, as the text is drawn.
    setfocusat(int16_t(std::clamp<int32_t>(textx() + lx, INT16_MIN, INT16_MAX)),
               int16_t(std::clamp<int32_t>(texty() + y, INT16_MIN, INT16_MAX)));
    redraw(rect);
    replacecursor(true);
}

// ---- services -------------------------------------------------------------------------------

namespace {

// Null for a null control or one that is not a field, so the services below can be called with
// either.
KSField* asfield(KSControl* c) { return c && c->gettype() == OT_FIELD ? static_cast<KSField*>(c) : nullptr; }

}  // namespace

void ksinstallfindservices() {
    KSFieldServices& s = KSfieldservices;
    s.find = [](KSControl* c, KSExecContext& ep, uint32_t cardid, uint32_t mode, KSString text, bool mark) {
        KSField* f = asfield(c);
        return f && f->find(ep, cardid, mode, text, mark);
    };
    // For a control that is not a field there is no box to reset, only the pointer to it.
    s.clearfound = [](KSControl* c) {
        if (KSField* f = asfield(c)) f->clearfound();
        else if (KSfoundfield == c) KSfoundfield = nullptr;
    };
    s.scrolltofound = [](KSControl* c) {
        if (KSField* f = asfield(c)) f->scrolltofound();
    };
    s.found = [](uint32_t function, KSExecContext& ep) {
        KSField* f = asfield(KSfoundfield);
        std::string out;
        if (f) {
            switch (function) {
            case FN_FOUND_TEXT: out = f->foundtext(); break;
            case FN_FOUND_CHUNK: out = f->foundchunk(); break;
            case FN_FOUND_LINE: out = f->foundline(); break;
            case FN_FOUND_LOC: out = f->foundloc(); break;
            case FN_FOUND_FIELD: {
                // The number is fetched in a context of its own, so ep is not written to until the
                // result is complete.
                KSExecContext nc(ep);
                if (f->getprop(0, P_NUMBER, nc, KSString(), false)) out = "field " + nc.gettext().str();
                break;
            }
            default: break;
            }
        }
        // Reached on every path: with no found field, or a function not listed, the result is
        // empty.
        ep.copysvalue(KSString(out));
    };
    s.sort = [](KSControl* c, KSExecContext& ep, uint32_t cardid, bool items, uint32_t direction, uint32_t type,
                KSExpression* key) {
        KSField* f = asfield(c);
        if (!f) return false;
        return f->sort(ep, cardid, items, direction, type, key);
    };
}
