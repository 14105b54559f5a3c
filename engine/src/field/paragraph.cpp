/*
 * Holds one paragraph as a byte buffer, a ring of style runs that cover ranges of it, and a ring
 * of laid-out lines that point at those runs. Edits change the buffer first, then move the run
 * ranges, and then drop the lines or set PS_RUNS_CHANGED, so that a later layout or relayout
 * builds them afresh. Selection lives in three indexes, where KS_NO_INDEX stands for an open end,
 * and in state bits, and countselection brings the shared count in step with them. Hit testing,
 * geometry and drawing read the lines, so these must match the runs by then.
 */
#include "paragraph.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "field/block.h"
#include "field/line.h"
#include "field/textowner.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/control.h"
#include "object/screen.h"
#include "object/textattrs.h"
#include "object/theme.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/textconvert.h"
#include "script/variable.h"

namespace {

using KSTextAttrs::STYLE_LINK;

constexpr uint16_t LINE_FEED = 10;
constexpr uint16_t FULL_STOP = '.';

// Capacity for needed bytes: rounded up to 32 with at least one spare byte.
uint32_t roundcapacity(uint32_t needed) { return (needed + 33) & ~31u; }

// Coordinates are worked out in 32 bits and held to the 16-bit range before the callers' casts, so
// 40000 becomes 32767 and does not turn negative.
int32_t clampi16(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
uint16_t clampu16(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, UINT16_MAX)); }

// The end of a run's range.
uint32_t runend(const KSBlock* b) { return uint32_t(b->getindex()) + b->getbytelength(); }

bool islink(const KSBlock* b) {
    const char* n;
    uint16_t s, style;
    // The style is read only after getfont has returned true; a run without a font of its own is
    // no link.
    return b->getfont(n, s, style) && (style & STYLE_LINK);
}

// The index of the next line feed of text at or after from (in 16-bit
// units at even offsets when wide), or the length when none.
uint32_t findlinefeed(KSString t, uint32_t from, bool wide) {
    if (wide) {
        // Stepping by whole units keeps a 0x0A byte that is half of another character, as in
        // U+010A, from counting as a line feed. An odd last byte is not looked at.
        for (uint32_t i = from; i + 2 <= t.length; i += 2) {
            uint16_t u;
            std::memcpy(&u, t.ptr + i, 2);
            if (u == LINE_FEED) return i;
        }
        return t.length;
    }
    // Past the end the unsigned difference below would wrap to a huge count.
    if (from >= t.length) return t.length;
    const void* hit = std::memchr(t.ptr + from, LINE_FEED, t.length - from);
    return hit ? uint32_t(static_cast<const char*>(hit) - t.ptr) : t.length;
}

// How much of n bytes of text fits in room bytes, cut at a character
// boundary: whole UTF-16 units, and never between the halves of a pair.
uint32_t fitcount(const char* s, uint32_t n, uint32_t room, bool wide) {
    if (n <= room) return n;
    if (!wide) return room;
    // A room of 7 bytes becomes 6, three whole units.
    uint32_t k = room & ~1u;
    if (k >= 2) {
        uint16_t u;
        std::memcpy(&u, s + k - 2, 2);
        // The last unit kept is the first half of a pair, so it is left out too: with a pair in
        // bytes 4 to 7 and a room of 6, the result is 4.
        if (u >= 0xD800 && u < 0xDC00) k -= 2;
    }
    return k;
}

} // namespace

uint64_t KSparagraphedits = 0;
// The number of paragraphs that have PS_COUNTED set. The bit and this number have to change
// together, which is why selection changes go through countselection.
uint32_t KSparagraphselections = 0;
uint64_t KSparagraphlayouts = 0;

void kstexttruncated() {
    if (KSresultvar) KSresultvar->copytext(KSString("text truncated"));
}

// Counts from 1 and returns the position of the first hilited paragraph. When none is hilited the
// result is the number of paragraphs, and for a null ring it is 0.
uint32_t ksfirsthilitedline(KSParagraph* paragraphs) {
    uint32_t n = 0;
    if (KSParagraph* p = paragraphs) {
        do {
            n++;
            if (p->gethilite()) return n;
            p = p->getnext();
        } while (p != paragraphs);
    }
    return n;
}

// ---- construction, open and close ---------------------------------------------------

KSParagraph::KSParagraph(const KSParagraph& o) : KSDLlist(o), owner(o.owner), size(o.length), length(o.length) {
    // At least one byte is allocated, so text is not null even for an empty paragraph.
    text = std::make_unique<char[]>(std::max<uint16_t>(length, 1));
    if (length) std::memcpy(text.get(), o.text.get(), length);
    for (KSBlock* b : ksringsnapshot(o.blocks)) {
        auto* c = new KSBlock(*b);
        // The copied run still names the other paragraph until this call, so it is redirected
        // before it joins the ring.
        c->setparagraph(this);
        c->appendto(blocks);
    }
}

KSParagraph::~KSParagraph() {
    KSparagraphedits++;
    if (state & PS_COUNTED) KSparagraphselections--;
    while (opened) close();
    // Lines hold bare pointers to the runs, so they go before the runs do.
    deletelines();
    while (blocks) delete blocks->remove(blocks);
}

void KSParagraph::deletelines() {
    // The layout counter moves only when there were lines to lose; a second call in a row changes
    // nothing.
    if (lines) KSparagraphlayouts++;
    while (lines) delete lines->remove(lines);
}

void KSParagraph::open() {
    // Opens nest and are counted. At the counter's limit a further open is ignored instead of
    // wrapping to 0, which would look closed.
    if (opened == UINT16_MAX) return;
    if (opened++ != 0) return;
    // Every state bit but PS_COUNTED is dropped. That one must survive, because countselection
    // compares it with the selection and would otherwise count this paragraph a second time.
    state &= PS_COUNTED;
    countselection();
    if (!blocks) {
        // opened is already 1 at this point, so makedefaultblock opens the run it makes and the
        // loop below is not needed.
        makedefaultblock();
        return;
    }
    for (KSBlock* b : ksringsnapshot(blocks)) b->open();
}

void KSParagraph::close() {
    // Only the close that matches the first open does the work; a close without an open is
    // ignored.
    if (opened == 0 || --opened != 0) return;
    mergeblocks();
    deletelines();
    // Equal start and end mean no selection, so countselection takes the paragraph off the count
    // unless a PS_HILITED bit is still set.
    startindex = endindex = anchorindex = KS_NO_INDEX;
    countselection();
    for (KSBlock* b : ksringsnapshot(blocks)) b->close();
}

// ---- the text -------------------------------------------------------------------------

void KSParagraph::makedefaultblock() {
    // Without a buffer the paragraph becomes an empty one, with a single byte allocated so that
    // later code has a valid pointer. An existing buffer keeps its text and only loses its styles.
    if (!text) {
        text = std::make_unique<char[]>(1);
        size = length = 0;
        KSparagraphedits++;
    }
    deletelines();
    while (blocks) delete blocks->remove(blocks);
    auto* b = new KSBlock(this);
    b->setindex(getstring(), 0, length);
    b->appendto(blocks);
    // Runs are kept in the same open state as their paragraph.
    if (opened) b->open();
}

// Replaces all runs by one with the style of the run given. That run must not belong to this
// paragraph, because the old runs are deleted before it is copied.
void KSParagraph::restyle(const KSBlock& like) {
    deletelines();
    while (blocks) delete blocks->remove(blocks);
    auto* b = new KSBlock(like);
    b->setparagraph(this);
    // The image, hilite and visited mark belonged to the copied run's own content and not to its
    // style, so the new run starts without them.
    b->setimagesource(KSString());
    b->sethilite(false);
    b->setvisited(false);
    b->setindex(getstring(), 0, length);
    b->appendto(blocks);
    if (opened) b->open();
    state |= PS_RUNS_CHANGED;
}

uint32_t KSParagraph::getcharcount() {
    ensureblocks();
    // Adds up what the runs report, since one-byte and 16-bit runs can stand side by side and the
    // byte length alone does not give the number of characters.
    uint32_t n = 0;
    for (KSBlock* b : ksringsnapshot(blocks)) n += b->getlength();
    return n;
}

// Replaces text and styles by the value in a single plain run. False means that the value was
// longer than KS_MAX_PARAGRAPH bytes and was cut, which is also reported through the result
// variable.
bool KSParagraph::settext(KSString value) {
    deletelines();
    while (blocks) delete blocks->remove(blocks);
    uint16_t n = uint16_t(std::min<uint32_t>(value.length, KS_MAX_PARAGRAPH));
    // The old buffer is freed by this assignment, before the copy below, so the value must not
    // point into this paragraph's own text.
    text = std::make_unique<char[]>(std::max<uint16_t>(n, 1));
    if (n) std::memcpy(text.get(), value.ptr, n);
    size = length = n;
    KSparagraphedits++;
    // Caret and selection refer to positions in the old text and cannot be carried over.
    focusedindex = 0;
    startindex = endindex = anchorindex = KS_NO_INDEX;
    countselection();
    auto* b = new KSBlock(this);
    b->setindex(getstring(), 0, n);
    b->appendto(blocks);
    if (n == value.length) return true;
    kstexttruncated();
    return false;
}

// Takes ownership of a buffer that must hold at least n bytes, and keeps the existing runs and
// their styles. A null buffer makes the paragraph empty whatever n says.
void KSParagraph::setbuffer(std::unique_ptr<char[]> buffer, uint16_t n) {
    text = std::move(buffer);
    if (!text) {
        text = std::make_unique<char[]>(1);
        n = 0;
    }
    size = length = n;
    KSparagraphedits++;
    if (!blocks) {
        auto* b = new KSBlock(this);
        b->appendto(blocks);
        if (opened) b->open();
        state |= PS_RUNS_CHANGED;
    }
    // Runs past the new end shrink to it; the last reaches it.
    for (KSBlock* b : ksringsnapshot(blocks)) {
        // With runs 0 to 10 and 10 to 20, a new length of 15 leaves 0 to 10 and 10 to 15, a length
        // of 5 leaves 0 to 5 and an empty run at 5, and a length of 30 stretches the last run to
        // 10 to 30.
        uint16_t i = std::min(b->getindex(), length);
        uint16_t e = uint16_t(std::min<uint32_t>(runend(b), length));
        if (b == blocks->prevof<KSBlock>()) e = length;
        b->setindex(getstring(), i, uint16_t(e - i));
    }
    // The text may have become shorter than the old caret and selection.
    clampselection();
}

void KSParagraph::copytext(std::string& dest, bool unicode) { copyruns(gettext(), dest, unicode); }

void KSParagraph::copyruns(const char* source, std::string& dest, bool unicode) {
    // The source must have the paragraph's byte layout, since the run ranges are applied to it.
    // That lets getformattedtext pass an altered copy of the text and still have each piece
    // converted by the right run.
    ensureblocks();
    for (KSBlock* b : ksringsnapshot(blocks)) {
        uint32_t i = std::min<uint32_t>(b->getindex(), length);
        uint32_t n = std::min<uint32_t>(runend(b), length) - i;
        const char* s = source + i;
        if (n == 0) continue;
        // The run is already in the wanted encoding and its bytes are taken over, except an odd
        // last byte of 16-bit text, which is no whole unit.
        if (b->isunicode() == unicode) {
            dest.append(s, unicode ? (n & ~1u) : n);
            continue;
        }
        // Room from the run itself: a one-byte character becomes one unit,
        // a unit at most one byte.
        uint32_t room = unicode ? n * 2 : n;
        std::string out(room, '\0');
        uint32_t written = 0;
        if (unicode) kstounicode(s, n, out.data(), room, written, 0);
        else ksfromunicode(s, n & ~1u, out.data(), room, written, 0);
        dest.append(out.data(), std::min(written, room));
    }
}

void KSParagraph::changestack(KSStack* oldstack) {
    for (KSBlock* b : ksringsnapshot(blocks)) b->changestack(oldstack);
}

void KSParagraph::reserve(uint32_t needed) {
    // One byte beyond the needed ones is kept in reserve, so a buffer of 64 is enough for 63 bytes
    // but not for 64.
    if (text && needed + 1 <= size) return;
    // 40 needed bytes give 64, and 31 give 64 as well, because 32 would leave less than the
    // rounding asks for. The limit is what the 16-bit size can hold.
    uint32_t capacity = std::min<uint32_t>(roundcapacity(needed), UINT16_MAX);
    auto fresh = std::make_unique<char[]>(capacity);
    if (length) std::memcpy(fresh.get(), text.get(), length);
    // The old buffer ends here, so pointers into it taken before the call must not be used
    // afterwards.
    text = std::move(fresh);
    size = uint16_t(capacity);
}

// ---- characters -------------------------------------------------------------------------

KSBlock* KSParagraph::runat(uint16_t index) const {
    // An index on a border belongs to the later run: with runs 0 to 5 and 5 to 9, index 5 gives
    // the second. An index at or past the end gives the last run, and null comes back only when
    // there are no runs.
    KSBlock* b = blocks;
    if (!b) return nullptr;
    while (index >= runend(b) && b->next() != blocks) b = b->nextof<KSBlock>();
    return b;
}

uint16_t KSParagraph::clampindex(uint16_t index) const {
    // KS_NO_INDEX is taken as the start here, not as the largest index, which would end up at the
    // text's end.
    if (index == KS_NO_INDEX) return 0;
    return align(std::min(index, length));
}

// Character borders depend on the run, as one run may hold 16-bit text and its neighbour one-byte
// text.
uint16_t KSParagraph::align(uint16_t index) const {
    KSBlock* b = runat(index);
    return b ? b->alignindex(index) : index;
}

uint16_t KSParagraph::charbefore(uint16_t index) const {
    if (index == 0) return 0;
    // The run is looked up one byte back, so that at a border it is the one that ends there:
    // between a one-byte run 0 to 3 and a 16-bit run from 3, index 3 gives a size of 1.
    KSBlock* b = runat(uint16_t(index - 1));
    // Never more than index, so a caller can subtract the result without going below zero.
    return uint16_t(std::min<uint32_t>(b ? b->getcharsize() : 1, index));
}

uint16_t KSParagraph::charat(uint16_t index) const {
    // The result 0 at the end does not advance, so loops that step by charat must test for the
    // length themselves.
    if (index >= length) return 0;
    KSBlock* b = runat(index);
    return uint16_t(std::min<uint32_t>(b ? b->getcharsize() : 1, length - index));
}

bool KSParagraph::isspaceat(uint16_t index) const {
    KSBlock* b = runat(index);
    return b && b->isspace(index);
}

bool KSParagraph::iswordbreakat(uint16_t index) const {
    KSBlock* b = runat(index);
    return b && b->iswordbreak(index);
}

bool KSParagraph::ischarat(uint16_t index, uint16_t c) const {
    KSBlock* b = runat(index);
    return b && b->ischar(index, c);
}

void KSParagraph::wordaround(uint16_t index, uint16_t& si, uint16_t& ei) const {
    // index is passed by value, so a caller may hand in the same variable as index and si. In "one
    // two" index 5 gives 4 to 7. On a space ei stays at index while si still goes back over a word
    // that ends there.
    si = index;
    while (si > 0) {
        uint16_t p = uint16_t(si - charbefore(si));
        if (isspaceat(p) || iswordbreakat(p)) break;
        si = p;
    }
    ei = index;
    while (ei < length && !isspaceat(ei) && !iswordbreakat(ei)) ei = uint16_t(ei + charat(ei));
}

// ---- runs ---------------------------------------------------------------------------------

KSBlock* KSParagraph::indextoblock(uint16_t index, bool splitimage) {
    ensureblocks();
    // KS_NO_INDEX asks for the place before the first run, which differs from index 0 only when an
    // image stands there.
    bool before = index == KS_NO_INDEX;
    if (before) index = 0;
    KSBlock* b = runat(index);
    // Without splitimage the image run itself is returned.
    if (!splitimage || !b->getflag(BF_IMAGE_SOURCE)) return b;
    // New text goes beside the image, in an empty run of its own.
    auto* e = new KSBlock(*b);
    e->clearrefs();
    if (before || index <= b->getindex()) {
        e->setindex(getstring(), b->getindex(), 0);
        e->insertto(b);
        // insertto puts the run in front of the image but does not touch the ring's head, so the
        // head is moved by hand when the image was first.
        if (b == blocks) blocks = e;
    } else {
        // Any index inside the image or at its end leads to the place behind it, because an image
        // is not divided.
        e->setindex(getstring(), uint16_t(runend(b)), 0);
        e->insertto(b->next());
    }
    if (opened) e->open();
    state |= PS_RUNS_CHANGED;
    return e;
}

// Lines name the runs they hold: when a run goes, so do the lines, and
// the paragraph is laid out afresh.

void KSParagraph::removeemptyblocks() {
    if (!blocks) return;
    bool removed = false;
    for (KSBlock* b : ksringsnapshot(blocks)) {
        // A run that is alone in the ring stays even when it is empty, as the paragraph needs a
        // run to carry its style. The test is made on the ring as it is now, after earlier
        // removals.
        if (b->getbytelength() != 0 || b->next() == b) continue;
        delete b->remove(blocks);
        removed = true;
    }
    if (!removed) return;
    state |= PS_RUNS_CHANGED;
    deletelines();
}

// Joins neighbours with the same attributes and leaves the lines alone, which may then name
// deleted runs. The caller must drop them, as mergeblocks does, or rebuild them without reading
// the old runs, as relayout does.
bool KSParagraph::mergeruns() {
    if (!blocks) return false;
    bool merged = false;
    KSBlock* b = blocks;
    // The walk ends at the last run, so it is not joined with the first across the ring's end.
    while (b->next() != blocks) {
        KSBlock* n = b->nextof<KSBlock>();
        if (!b->sameattributes(*n)) {
            b = n;
            continue;
        }
        // b is kept and compared with its new neighbour next, so three equal runs shrink to one in
        // two rounds.
        b->setindex(getstring(), b->getindex(), clampu16(int32_t(n->getbytelength()) + b->getbytelength()));
        delete n->remove(blocks);
        merged = true;
    }
    if (merged) state |= PS_RUNS_CHANGED;
    return merged;
}

void KSParagraph::mergeblocks() {
    if (mergeruns()) deletelines();
}

void KSParagraph::deleteblocks() {
    deletelines();
    while (blocks) delete blocks->remove(blocks);
    state |= PS_RUNS_CHANGED;
}

void KSParagraph::setatts(uint16_t from, uint16_t to, const KSRunAttr& a) {
    // The range to change is from up to but not including to. A null apply or an empty range
    // leaves everything as it is.
    if (!a.apply) return;
    ensureblocks();
    from = clampindex(from);
    to = clampindex(to);
    if (from >= to) return;
    mergeblocks();
    KSBlock* b = runat(from);
    for (;;) {
        KSBlock* stop = b->nextof<KSBlock>();
        // Runs that lie wholly outside the range are passed over.
        if (b->getindex() >= to || runend(b) <= from) {
            if (stop == blocks) break;
            b = stop;
            continue;
        }
        // For a run 0 to 10 and the range 3 to 7, this split leaves 0 to 3 and goes on with 3 to
        // 10; the next one cuts that at 7, and the attributes go to 3 to 7 alone.
        if (b->getindex() < from) {
            if (KSBlock* piece = b->split(from)) {
                state |= PS_RUNS_CHANGED;
                b = piece;
            }
        }
        if (runend(b) > to && b->split(to)) state |= PS_RUNS_CHANGED;
        // Read again because the split may have put a new run behind b.
        stop = b->nextof<KSBlock>();
        // An open run is closed while its attributes change and opened again afterwards.
        if (opened) b->close();
        a.apply(*b, a);
        if (a.image) {
            // Typing after the image starts a plain run.
            auto* e = new KSBlock(*b);
            e->clearrefs();
            e->setindex(getstring(), to, 0);
            e->insertto(b->next());
            if (opened) e->open();
            state |= PS_RUNS_CHANGED;
            // The loop has to go on behind the plain run just added, or it would be styled as
            // well.
            stop = e->nextof<KSBlock>();
        }
        if (opened) b->open();
        // Reaching the ring's head means that the last run is done.
        if (stop == blocks || runend(b) >= to) break;
        b = stop;
    }
}

bool KSParagraph::getatts(uint16_t from, uint16_t to, KSRangeAtts& a) {
    // On entry a holds the owner's attributes, which fill in for what a run does not set itself.
    // On return it holds those of the first run, with a bit in mixed for each kind in which a
    // later run differs. The result tells whether a run in the range has attributes of its own.
    ensureblocks();
    from = clampindex(from);
    to = clampindex(to);
    KSBlock* first = runat(from);
    uint16_t ownsize = a.size, ownstyle = a.style;
    // Copied before fontof writes the first run's font into a, since later runs without a font
    // must still be compared as having the owner's.
    std::string ownercopy = a.name;
    auto fontof = [&](const KSBlock* b, std::string& n, uint16_t& s, uint16_t& y) {
        const char* bn;
        if (b->getfont(bn, s, y)) {
            n = bn;
        } else {
            n = ownercopy;
            s = ownsize;
            y = ownstyle;
        }
    };
    fontof(first, a.name, a.size, a.style);
    a.hascolor = first->getcolor(a.color) || a.hascolor;
    a.hasbackcolor = first->getbackcolor(a.backcolor) || a.hasbackcolor;
    int16_t s0 = a.shift;
    // s0 keeps the value from the caller unless the run has a shift of its own.
    first->getshift(s0);
    a.shift = s0;
    KSColor c0, b0;
    bool hc0 = first->getcolor(c0), hb0 = first->getbackcolor(b0);
    bool any = first->hasattributes();
    auto samecolor = [](const KSColor& x, const KSColor& y) {
        return x.red == y.red && x.green == y.green && x.blue == y.blue;
    };
    for (KSBlock* b = first->nextof<KSBlock>(); b != blocks && b->getindex() < to; b = b->nextof<KSBlock>()) {
        // Empty runs hold no text of the range, so they cannot make it mixed.
        if (b->getbytelength() == 0) continue;
        any = any || b->hasattributes();
        std::string n;
        uint16_t s, y;
        fontof(b, n, s, y);
        if (!KSString(n).equalsnocase(KSString(a.name))) a.mixed |= RM_NAME;
        if (s != a.size) a.mixed |= RM_SIZE;
        if (y != a.style) a.mixed |= RM_STYLE;
        KSColor c, k;
        bool hc = b->getcolor(c), hb = b->getbackcolor(k);
        // Compared with the first run's own colours and not with a.color, which may come from the
        // owner. A run with a colour differs from one without, even if both would look the same.
        if (hc != hc0 || hb != hb0 || (hc && !samecolor(c, c0)) || (hb && !samecolor(k, b0))) a.mixed |= RM_COLOR;
        int16_t sh = 0;
        bool hs = b->getshift(sh);
        if ((hs ? sh : 0) != s0) a.mixed |= RM_SHIFT;
    }
    return any;
}

// Neighbouring link runs count as one link: with plain text 0 to 4 and links 4 to 7 and 7 to 12, a
// start from the last run gives 4. The run passed in is taken to be a link without a test, and the
// walk stops at the ring's head.
void KSParagraph::getlinkstart(KSBlock* run, uint16_t& index) {
    while (run != blocks && islink(run->prevof<KSBlock>())) run = run->prevof<KSBlock>();
    index = run->getindex();
}

void KSParagraph::getlinkend(KSBlock* run, uint16_t& index) {
    while (run->next() != blocks && islink(run->nextof<KSBlock>())) run = run->nextof<KSBlock>();
    index = uint16_t(runend(run));
}

bool KSParagraph::getvisited(uint16_t index) { return indextoblock(index, false)->getvisited(); }

// Marks whole runs without splitting them, so the mark also covers parts of the first and last run
// outside the range.
void KSParagraph::setvisited(uint16_t from, uint16_t to, bool on) {
    KSBlock* b = indextoblock(from, false);
    for (;;) {
        b->setvisited(on);
        if (runend(b) >= to || b->next() == blocks) break;
        b = b->nextof<KSBlock>();
    }
}

const std::string* KSParagraph::getlinktext(uint16_t index) { return indextoblock(index, false)->getlinktext(); }

const std::string* KSParagraph::getimagesource(uint16_t index) {
    return indextoblock(index, false)->getimagesource();
}

// ---- selection --------------------------------------------------------------------------

void KSParagraph::setfocusindex(uint16_t index) { focusedindex = clampindex(index); }

void KSParagraph::clampselection() {
    auto fix = [this](uint16_t& i) {
        // KS_NO_INDEX is larger than any length but means an open end, so it must not be pulled
        // in.
        if (i != KS_NO_INDEX && i > length) i = length;
    };
    fix(startindex);
    fix(endindex);
    fix(anchorindex);
    if (focusedindex > length) focusedindex = length;
    countselection();
}

void KSParagraph::countselection() {
    bool now = isselection();
    // The shared count changes only when the bit and the selection disagree, so calling this more
    // often than needed does no harm. It has to follow every change of the selection's start, its
    // end or the PS_HILITED bits.
    if (now == ((state & PS_COUNTED) != 0)) return;
    state ^= PS_COUNTED;
    if (now) KSparagraphselections++;
    else KSparagraphselections--;
}

void KSParagraph::setselection(uint16_t start, uint16_t end, bool fromstart, bool toend) {
    // The old range is marked before the indexes change and the new one after, so that both get
    // repainted.
    markdirty(startindex, endindex);
    if (start != KS_NO_INDEX) start = std::min(start, length);
    if (end != KS_NO_INDEX) end = std::min(end, length);
    // Only two real positions can be put in order; an open end keeps its side.
    if (start != KS_NO_INDEX && end != KS_NO_INDEX && start > end) std::swap(start, end);
    startindex = anchorindex = start;
    endindex = end;
    if (end != KS_NO_INDEX) focusedindex = end;
    state = uint16_t((state & ~PS_HILITED) | (fromstart ? PS_FROM_START : 0) | (toend ? PS_TO_END : 0));
    countselection();
    markdirty(startindex, endindex);
}

// One bit of PS_HILITED is enough here, while getselectionrange asks for all of them before it
// takes the whole text.
bool KSParagraph::isselection() const { return startindex != endindex || (state & PS_HILITED); }

void KSParagraph::sethilite(bool on) {
    if (on) state |= PS_HILITED;
    else state &= ~PS_HILITED;
    // With both indexes open they are equal, so the state bits alone decide whether the paragraph
    // counts as selected.
    startindex = endindex = KS_NO_INDEX;
    countselection();
}

// Moves the anchor to the other end: for 3 to 9 with the anchor at 3 it becomes 9, and a second
// call brings it back to 3.
void KSParagraph::resetselection() { anchorindex = anchorindex == startindex ? endindex : startindex; }

void KSParagraph::getselectionrange(uint16_t& from, uint16_t& to) const {
    if ((state & PS_HILITED) == PS_HILITED) {
        from = 0;
        to = length;
    } else if (startindex != endindex) {
        from = std::min(startindex, length);
        to = std::min(endindex, length);
        // An open start means the text's start and an open end its end, so in a text of 20 bytes a
        // start of 8 with an open end gives 8 to 20.
        if (startindex == KS_NO_INDEX) from = 0;
        if (endindex == KS_NO_INDEX) to = length;
    } else {
        // Without a selection the range is empty and lies at the caret.
        from = to = std::min(focusedindex, length);
    }
}

void KSParagraph::markdirty(uint16_t from, uint16_t to) {
    // After PS_RUNS_CHANGED the lines no longer match the runs, so nothing is marked; the next
    // layout sets the repaint widths itself. Ranges with an open end are not marked either.
    if (!lines || from == KS_NO_INDEX || to == KS_NO_INDEX || (state & PS_RUNS_CHANGED)) return;
    if (from > to) std::swap(from, to);
    int32_t top;
    // The height passed is 0 because the resulting top is not used here.
    KSLine* l = lineof(from, 0, top);
    KSLine* last = lineof(to, 0, top);
    for (;;) {
        l->setdirtywidth();
        if (l == last || l->next() == lines) break;
        l = l->nextof<KSLine>();
    }
}

KSRectangle KSParagraph::getdirtyrect(uint16_t align, uint16_t fixedheight) {
    KSRectangle r{0, 0, 0, 0};
    if (!lines) return r;
    int32_t y = 0, top = -1, bottom = 0, width = 0;
    KSLine* l = lines;
    do {
        uint16_t h = lineheight(l, fixedheight);
        if (l->getdirtywidth()) {
            int32_t w = l->getdirtywidth();
            // The first line starts at its indent, so its right edge lies that much further out.
            if (l == lines && owner) w += std::max<int32_t>(owner->getfirstindent(), 0);
            width = std::max(width, w);
            if (top < 0) top = y;
            bottom = y + h;
        }
        y += h;
        l = l->nextof<KSLine>();
    } while (l != lines);
    if (top < 0) return r;
    int32_t cw = owner ? owner->getcontentwidth() : width;
    // For a content width of 200 and a repaint width of 80, x is 60 when centred and 120 on the
    // right.
    int32_t x = align == PA_CENTER ? (cw - width) / 2 : align == PA_RIGHT ? cw - width : 0;
    r.x = int16_t(clampi16(x));
    r.y = int16_t(clampi16(top));
    r.width = clampu16(width);
    r.height = clampu16(bottom - top);
    return r;
}

void KSParagraph::cleardirty() {
    if (KSLine* l = lines) {
        do {
            l->cleardirtywidth();
            l = l->nextof<KSLine>();
        } while (l != lines);
    }
}

// ---- geometry ---------------------------------------------------------------------------

uint16_t KSParagraph::lineheight(const KSLine* l, uint16_t fixedheight) const {
    // A fixed height of 20 and a growth of 6 make 26; without a fixed height the line's own height
    // counts.
    return fixedheight ? clampu16(int32_t(fixedheight) + l->getgrowth()) : l->getheight();
}

uint16_t KSParagraph::getheight(uint16_t fixedheight) const {
    uint32_t h = 0;
    if (KSLine* l = lines) {
        do {
            h += lineheight(l, fixedheight);
            l = l->nextof<KSLine>();
        } while (l != lines);
    }
    return clampu16(h);
}

uint16_t KSParagraph::getwidth() const {
    uint16_t w = 0;
    if (KSLine* l = lines) {
        do {
            w = std::max(w, l->getwidth());
            l = l->nextof<KSLine>();
        } while (l != lines);
    }
    return w;
}

void KSParagraph::getmaxmetrics(uint16_t& width, uint16_t& ascent, uint16_t& descent) const {
    width = ascent = descent = 0;
    if (KSLine* l = lines) {
        do {
            width = std::max(width, l->getwidth());
            ascent = std::max(ascent, l->getascent());
            descent = std::max(descent, l->getdescent());
            l = l->nextof<KSLine>();
        } while (l != lines);
    }
}

int32_t KSParagraph::alignoffset(KSLine* line, uint16_t align) const {
    int32_t cw = owner ? owner->getcontentwidth() : 0;
    switch (align) {
    case PA_CENTER: return (cw - line->getwidth()) / 2;
    case PA_RIGHT: return cw - line->getwidth();
    // The indent applies only to the first line, and only when the text is neither centred nor set
    // to the right.
    default: return line == lines && owner ? owner->getfirstindent() : 0;
    }
}

int32_t KSParagraph::getalignedx(uint16_t index, KSLine* line, KSFont* parentfont, uint16_t align) {
    return line->getcursorx(index, parentfont) + alignoffset(line, align);
}

KSLine* KSParagraph::lineof(uint16_t index, uint16_t fixedheight, int32_t& top) const {
    // Positions start one unit below the paragraph's top, so top is 1 plus the heights of the
    // lines above.
    top = 1;
    KSLine* l = lines;
    if (!l) return nullptr;
    while (l->next() != lines) {
        uint16_t s, n;
        l->getrange(s, n);
        if (uint32_t(s) + n > index) break;
        top += lineheight(l, fixedheight);
        l = l->nextof<KSLine>();
    }
    return l;
}

KSLine* KSParagraph::indextoline(uint16_t index, uint16_t align, uint16_t fixedheight, int32_t& x, int32_t& y,
                                 KSFont* parentfont) {
    x = 0;
    y = 1;
    KSLine* l = lineof(index, fixedheight, y);
    if (l) x = getalignedx(index, l, parentfont, align);
    return l;
}

KSRectangle KSParagraph::indextoloc(uint16_t index, uint16_t align, uint16_t fixedheight, KSFont* parentfont) {
    if (index == KS_NO_INDEX) index = focusedindex;
    if (!lines) layout(parentfont);
    int32_t x, y;
    KSLine* l = indextoline(std::min(index, length), align, fixedheight, x, y, parentfont);
    // Two less than the line height, which with y starting at 1 leaves one unit free above and
    // below: a line of 20 gives a caret of 18.
    int32_t h = (l ? lineheight(l, fixedheight) : 0) - 2;
    return KSRectangle{int16_t(clampi16(x)), int16_t(clampi16(y)), KScaretwidth, clampu16(h)};
}

int32_t KSParagraph::getybottom(uint16_t index, uint16_t fixedheight) const {
    int32_t top;
    KSLine* l = lineof(index, fixedheight, top);
    return l ? top + lineheight(l, fixedheight) : top;
}

// Walks down from the line given, or from the first when it is null. False means found, with y
// left as the offset inside the line. True means that y lies below the paragraph, and y keeps the
// remainder: with two lines of 10, 15 ends in the second line with y 5, and 25 returns true with y
// 5.
bool KSParagraph::getlineat(uint16_t fixedheight, int32_t& y, KSLine*& line) const {
    if (!lines) {
        line = nullptr;
        return true;
    }
    if (!line) line = lines;
    for (;;) {
        uint16_t h = lineheight(line, fixedheight);
        if (y < h) return false;
        y -= h;
        if (line->next() == lines) {
            line = nullptr;
            return true;
        }
        line = line->nextof<KSLine>();
    }
}

void KSParagraph::getxextents(int32_t& from, int32_t& to, int32_t& left, int32_t& right, uint16_t align,
                              KSFont* parentfont) {
    // from and to count from the start of this paragraph and may lie outside it. left and right
    // are only widened, so the caller has to set them before the first call.
    if (lines && to >= 0 && from <= length) {
        uint16_t f = clampu16(std::max(from, 0));
        uint16_t t = clampu16(std::min<int32_t>(to, length));
        KSLine* l = lines;
        do {
            uint16_t s, n;
            l->getrange(s, n);
            uint32_t e = uint32_t(s) + n;
            bool last = l->next() == lines;
            // A line takes part when the range reaches into it, or when an empty range stands
            // exactly at its start.
            if (f <= e && (t > s || (t == s && f == t))) {
                uint16_t a = std::max(f, s);
                int32_t lx = getalignedx(a, l, parentfont, align);
                uint16_t b;
                if (to > int32_t(e) && !last) {
                    // Trailing spaces of a wrapped line do not count.
                    b = uint16_t(e);
                    while (b > s && isspaceat(uint16_t(b - 1))) b--;
                    // If the range begins within the trailing spaces, its end must not come to lie
                    // before its start.
                    b = std::max(b, a);
                } else {
                    b = uint16_t(std::min<uint32_t>(t, e));
                }
                int32_t rx = getalignedx(b, l, parentfont, align);
                left = std::min(left, lx);
                right = std::max(right, rx);
            }
            l = l->nextof<KSLine>();
        } while (l != lines);
    }
    // Makes the range relative to the next paragraph, counting one for the break between the two:
    // after a length of 10, a start of 14 becomes 3.
    from -= int32_t(length) + 1;
    to -= int32_t(length) + 1;
}

std::string KSParagraph::getformattedtext(bool unicode) {
    std::string out(gettext(), length);
    if (KSLine* l = lines) {
        // The loop stops before the last line, which gets no line feed; a paragraph with a single
        // line comes out as its plain text.
        while (l->next() != lines) {
            uint16_t s, n;
            l->getrange(s, n);
            uint32_t e = uint32_t(s) + n;
            if (n > 0 && e <= length) {
                // The line's last character: a unit in a Unicode run.
                uint16_t c = charbefore(uint16_t(e));
                if (c == 2) {
                    uint16_t u = LINE_FEED;
                    std::memcpy(out.data() + e - 2, &u, 2);
                } else {
                    out[e - 1] = char(LINE_FEED);
                }
            }
            l = l->nextof<KSLine>();
        }
    }
    if (!unicode) return out;
    // The line feeds took the place of whole characters, so every run still
    // covers its own bytes and converts as in the plain text.
    std::string units;
    units.reserve(size_t(length) * 2);
    copyruns(out.data(), units, true);
    return units;
}

// ---- editing ----------------------------------------------------------------------------

void KSParagraph::insertbytes(const char* s, uint16_t n) {
    // The caller must have put the caret on a character border and checked that the new length
    // stays within the limit, as finsertnew does. The bytes must not come from this paragraph's
    // buffer, which reserve may replace.
    if (n == 0) return;
    uint16_t at = focusedindex;
    // Typed text takes the style of the character before the caret, unless
    // that is an image.
    KSBlock* b = indextoblock(at, true);
    if (b->getbytelength() != 0 && at > 0) {
        KSBlock* p = runat(uint16_t(at - 1));
        if (!p->getflag(BF_IMAGE_SOURCE)) b = p;
    }
    reserve(uint32_t(length) + n);
    // Opens a gap of n bytes at the caret; the ranges overlap, which memmove allows.
    std::memmove(text.get() + at + n, text.get() + at, length - at);
    std::memcpy(text.get() + at, s, n);
    length = uint16_t(length + n);
    KSparagraphedits++;
    KSString t = getstring();
    // The receiving run grows by n and the later ones move by n. With runs 0 to 4 and 4 to 8,
    // three bytes typed at 4 give 0 to 7 and 7 to 11.
    b->moveindex(t, 0, n);
    for (KSBlock* r = b->nextof<KSBlock>(); r != blocks; r = r->nextof<KSBlock>()) r->moveindex(t, n, 0);
    focusedindex = uint16_t(at + n);
    if (opened && lines && !(state & PS_RUNS_CHANGED)) {
        int32_t top;
        if (KSLine* l = lineof(at, 0, top)) l->setdirtywidth();
    }
}

// Inserts text at the caret and starts a new paragraph at every line feed. Inserting "x", a line
// feed and "y" between "ab" and "cd" gives "abx" and "ycd", with the caret after the y. True means
// that paragraphs were added and the caret is now in the last of them, not in this one.
bool KSParagraph::finsertnew(KSString t) {
    ensureblocks();
    focusedindex = clampindex(focusedindex);
    if (!t.ptr || t.length == 0) return false;
    // The text goes into the run insertbytes gives it: the one before the
    // caret (where a one-byte run meets a UTF-16 run, the one it ends).
    KSBlock* into = runat(focusedindex);
    if (into->getbytelength() != 0 && focusedindex > 0) {
        KSBlock* before = runat(uint16_t(focusedindex - 1));
        if (!before->getflag(BF_IMAGE_SOURCE)) into = before;
    }
    bool wide = into->isunicode();
    // An odd last byte is half a unit and is dropped.
    if (wide) t.length &= ~1u;
    KSParagraph* p = this;
    bool created = false, truncated = false;
    uint32_t pos = 0;
    for (;;) {
        uint32_t lf = findlinefeed(t, pos, wide);
        uint32_t want = lf - pos;
        // What does not fit is left out up to the next line feed, and the insertion goes on in the
        // next paragraph, so one overlong piece does not end it.
        uint32_t n = fitcount(t.ptr + pos, want, KS_MAX_PARAGRAPH - p->length, wide);
        if (n < want) truncated = true;
        p->insertbytes(t.ptr + pos, uint16_t(n));
        if (lf >= t.length) break;
        // The text behind the caret moves along with each split and so ends up after the last
        // piece. Nothing is consumed, since the line feed is in t and was never put into the
        // paragraph.
        KSParagraph* np = p->splitat(false);
        p->startindex = p->endindex = p->anchorindex = KS_NO_INDEX;
        if (p != this) p->focusedindex = 0;
        p = np;
        p->focusedindex = 0;
        created = true;
        // Steps over the line feed, two bytes in 16-bit text.
        pos = lf + (wide ? 2 : 1);
    }
    uint16_t end = p->focusedindex;
    // The selection collapses to the caret in the paragraph that received the last piece.
    p->startindex = p->endindex = p->anchorindex = end;
    p->state &= ~PS_HILITED;
    if (created) {
        startindex = endindex = anchorindex = KS_NO_INDEX;
        focusedindex = 0;
    }
    state &= ~PS_HILITED;
    countselection();
    if (truncated) kstexttruncated();
    return created;
}

void KSParagraph::deletestring(uint16_t from, uint16_t to) {
    ensureblocks();
    from = clampindex(from);
    to = clampindex(to);
    if (to < from) to = from;
    uint16_t d = uint16_t(to - from);
    // A caret behind the deleted part moves back with its text, and one inside it goes to from:
    // deleting 3 to 7 takes 9 to 5 and 5 to 3.
    if (focusedindex >= to) focusedindex = uint16_t(focusedindex - d);
    else if (focusedindex > from) focusedindex = from;
    startindex = endindex = anchorindex = focusedindex;
    countselection();
    // Even with nothing to delete, the selection has been collapsed by now.
    if (d == 0) return;
    std::memmove(text.get() + from, text.get() + to, length - to);
    length = uint16_t(length - d);
    KSparagraphedits++;
    // Run borders follow the same rule as the caret. Deleting 3 to 7 turns a run 5 to 12 into 3 to
    // 8, and a run that lay wholly inside becomes empty and is taken out below.
    auto map = [&](uint32_t i) -> uint16_t {
        if (i <= from) return uint16_t(i);
        if (i >= to) return uint16_t(i - d);
        return from;
    };
    KSString t = getstring();
    for (KSBlock* b : ksringsnapshot(blocks)) {
        uint16_t s = map(b->getindex()), e = map(runend(b));
        b->setindex(t, s, uint16_t(e - s));
    }
    removeemptyblocks();
    state |= PS_RUNS_CHANGED;
}

// Overwrites in place, so neither the length nor the run ranges change. Bytes that would go past
// the end are left out: at 8 in a text of 10, only two are copied.
void KSParagraph::replacebytes(uint16_t at, KSString bytes) {
    if (at >= length || !bytes.ptr) return;
    uint16_t n = uint16_t(std::min<uint32_t>(bytes.length, uint32_t(length) - at));
    std::memcpy(text.get() + at, bytes.ptr, n);
    for (KSBlock* b : ksringsnapshot(blocks))
        if (b->getindex() < at + n && runend(b) > at) b->setindex(getstring(), b->getindex(), b->getbytelength());
    markdirty(at, uint16_t(at + n));
}

void KSParagraph::deleteselection() {
    // Text is deleted only between two real positions; a selection with an open end is just
    // dropped below.
    if (startindex != endindex && startindex != KS_NO_INDEX && endindex != KS_NO_INDEX) {
        focusedindex = std::min(startindex, endindex);
        deletestring(std::min(startindex, endindex), std::max(startindex, endindex));
    }
    // deletestring has set the three indexes to the caret, so they are cleared after it.
    startindex = endindex = anchorindex = KS_NO_INDEX;
    state &= ~PS_HILITED;
    countselection();
}

KSParagraph* KSParagraph::splitat(bool consume) {
    ensureblocks();
    uint16_t at = clampindex(focusedindex);
    focusedindex = at;
    uint16_t consumed = 0;
    // The line feed is removed only when the caller asks for it and it stands right at the caret;
    // charat gives its size in the encoding of its run.
    if (consume && at < length && ischarat(at, LINE_FEED)) consumed = charat(at);
    // For "ab", a line feed and "cd", split at 2 with the line feed consumed, rest is 2 and shift
    // below is 3.
    uint16_t rest = uint16_t(length - at - consumed);

    auto* np = new KSParagraph(owner);
    // The new paragraph takes the buffer with the tail at its front; this
    // one gets a fresh buffer for the head.
    auto head = std::make_unique<char[]>(std::max<uint16_t>(at, 1));
    if (at) std::memcpy(head.get(), text.get(), at);
    std::memmove(text.get(), text.get() + at + consumed, rest);
    np->text = std::move(text);
    // The size goes along with the old buffer, which remains as large as it was.
    np->size = size;
    np->length = rest;
    text = std::move(head);
    size = std::max<uint16_t>(at, 1);
    length = at;
    KSparagraphedits++;

    KSBlock* r = runat(at);
    // The run at the split is copied, so both paragraphs have at least one run and the same style
    // on either side, even when one half is empty.
    auto* c = new KSBlock(*r);
    c->setparagraph(np);
    // Taken before r is cut back further down, since the copy's length is worked out from the old
    // end.
    uint32_t rend = runend(r);
    uint32_t shift = uint32_t(at) + consumed;
    // Later runs move over, down by the head and the line feed.
    std::vector<KSBlock*> later;
    for (KSBlock* b = r->nextof<KSBlock>(); b != blocks; b = b->nextof<KSBlock>()) later.push_back(b);
    c->appendto(np->blocks);
    for (KSBlock* b : later) {
        b->remove(blocks);
        b->setparagraph(np);
        b->appendto(np->blocks);
    }
    KSString nt = np->getstring();
    // A run 0 to 5 with a shift of 3 leaves 2 bytes. If it ended within the consumed line feed,
    // nothing is left.
    c->setindex(nt, 0, uint16_t(rend > shift ? rend - shift : 0));
    for (KSBlock* b : later) {
        // A run that started within the consumed character now starts at 0.
        uint32_t s = b->getindex() > shift ? b->getindex() - shift : 0;
        uint32_t e = runend(b) > shift ? runend(b) - shift : 0;
        b->setindex(nt, uint16_t(std::min<uint32_t>(s, rest)), uint16_t(std::min<uint32_t>(e, rest) - std::min<uint32_t>(s, rest)));
    }
    r->setindex(getstring(), r->getindex(), uint16_t(at - r->getindex()));
    if (opened) {
        // The new paragraph counts as opened once, however often this one was. The moved runs are
        // open already, so only the copy still has to be opened.
        np->opened = 1;
        c->open();
    }
    // Inserting before the next paragraph puts the new one directly behind this one. Behind the
    // last paragraph that is the ring's end, because the head stays where it is.
    np->insertto(next());
    // The lines may name runs that now belong to the other paragraph.
    deletelines();
    clampselection();
    state |= PS_RUNS_CHANGED;
    np->state |= PS_RUNS_CHANGED;
    return np;
}

void KSParagraph::split() { splitat(true); }

// Cuts off the text behind the caret and hands it over as a paragraph outside the ring, which then
// belongs to the caller. Null means that there was nothing behind the caret.
KSParagraph* KSParagraph::cutoff() {
    focusedindex = clampindex(focusedindex);
    if (focusedindex >= length) return nullptr;
    KSParagraph* np = splitat(true);
    // remove updates the list head it is given. The new paragraph follows this one and is never
    // the real head, so a local variable serves.
    KSParagraph* head = np;
    np->remove(head);
    return np;
}

bool KSParagraph::join() {
    KSParagraph* n = getnext();
    // A ring of one has nothing to join. Since the ring closes, the next of the last paragraph is
    // the first, so callers must not use this on the last one.
    if (n == this) return false;
    ensureblocks();
    n->ensureblocks();
    // Tested before anything is changed, so both paragraphs keep their text when the result would
    // be too long.
    if (uint32_t(length) + n->length > KS_MAX_PARAGRAPH) return false;
    uint16_t old = length;
    reserve(uint32_t(length) + n->length);
    if (n->length) std::memcpy(text.get() + length, n->text.get(), n->length);
    length = uint16_t(length + n->length);
    KSparagraphedits++;
    // The caret goes to the seam between the two texts.
    focusedindex = old;
    KSString t = getstring();
    for (KSBlock* b : ksringsnapshot(n->blocks)) {
        b->remove(n->blocks);
        b->setparagraph(this);
        // A run that moves over takes on the open state of the paragraph it comes to.
        if (n->opened && !opened) b->close();
        else if (!n->opened && opened) b->open();
        b->appendto(blocks);
        b->setindex(t, uint16_t(b->getindex() + old), b->getbytelength());
    }
    // The runs have gone and their open state is settled, so the destructor must not close the
    // paragraph again.
    n->opened = 0;
    delete n;
    removeemptyblocks();
    deletelines();
    clampselection();
    state |= PS_RUNS_CHANGED;
    return true;
}

// Returns a new, unopened paragraph with the text and styles of the range, which the caller owns.
// This paragraph's text stays as it is.
KSParagraph* KSParagraph::copystring(uint16_t from, uint16_t to) {
    ensureblocks();
    from = clampindex(from);
    to = clampindex(to);
    if (to < from) to = from;
    auto* p = new KSParagraph(owner);
    uint16_t n = uint16_t(to - from);
    p->text = std::make_unique<char[]>(std::max<uint16_t>(n, 1));
    if (n) std::memcpy(p->text.get(), text.get() + from, n);
    p->size = p->length = n;
    KSString t = p->getstring();
    for (KSBlock* b : ksringsnapshot(blocks)) {
        // The part that run and range share, moved to the copy's start: for the range 3 to 8, runs
        // 0 to 5 and 5 to 9 become 0 to 2 and 2 to 5.
        uint32_t s = std::max<uint32_t>(b->getindex(), from), e = std::min<uint32_t>(runend(b), to);
        // Runs that merely touch the range are left out. For an empty range the run at from is
        // copied without text, so the copy keeps the style there.
        if (e < s || (e == s && !(n == 0 && b == runat(from)))) continue;
        auto* c = new KSBlock(*b);
        c->setparagraph(p);
        c->appendto(p->blocks);
        c->setindex(t, uint16_t(s - from), uint16_t(e - s));
        if (n == 0) break;
    }
    if (!p->blocks) p->makedefaultblock();
    return p;
}

KSParagraph* KSParagraph::copyselection() {
    uint16_t from, to;
    // Without a selection this gives the empty range at the caret, and so an empty paragraph in
    // the caret's style.
    getselectionrange(from, to);
    return copystring(from, to);
}

int KSParagraph::fdel(uint8_t action, KSParagraph*& deleted) {
    // deleted stays null unless something is removed; otherwise it receives a copy that the caller
    // must delete. A result of -1 or 1 means that the caret was already at the start or the end
    // and that nothing was changed.
    deleted = nullptr;
    ensureblocks();
    focusedindex = clampindex(focusedindex);
    uint16_t f = focusedindex, from = f, to = f;
    switch (action) {
    case PD_CHAR_BACK:
    case PD_WORD_BACK:
        if (f == 0) return -1;
        // Backwards, a word takes the spaces next to the caret first and then the word before
        // them: in "one two" with two spaces after it, the caret at 9 goes back to 4.
        if (action == PD_CHAR_BACK) {
            from = uint16_t(f - charbefore(f));
        } else {
            while (from > 0 && isspaceat(uint16_t(from - charbefore(from)))) from = uint16_t(from - charbefore(from));
            while (from > 0 && !isspaceat(uint16_t(from - charbefore(from)))) from = uint16_t(from - charbefore(from));
        }
        break;
    case PD_CHAR_FORWARD:
    case PD_WORD_FORWARD:
        if (f >= length) return 1;
        // Forwards, the character at the caret goes in any case, followed by spaces and then the
        // word: in "one two" a caret at 0 removes "one", and one at 3 removes " two".
        to = uint16_t(f + charat(f));
        if (action == PD_WORD_FORWARD) {
            while (to < length && isspaceat(to)) to = uint16_t(to + charat(to));
            while (to < length && !isspaceat(to)) to = uint16_t(to + charat(to));
        }
        break;
    default: return 0;
    }
    // Copied first, since the text and its runs are gone after deletestring.
    deleted = copystring(from, to);
    // The lines still show the old text: mark before the runs change.
    markdirty(from, from);
    deletestring(from, to);
    focusedindex = from;
    return 0;
}

// Returns 0 when the caret moved or the action is unknown, and otherwise the action with which the
// caller can go on in the neighbouring paragraph. Word moves return the character move there,
// because crossing the border is a step of its own.
uint8_t KSParagraph::movefocus(uint8_t action) {
    ensureblocks();
    uint16_t& f = focusedindex;
    f = clampindex(f);
    auto left = [&] { f = uint16_t(f - charbefore(f)); };
    auto right = [&] { f = uint16_t(f + charat(f)); };
    switch (action) {
    case PM_CHAR_LEFT:
        if (f == 0) return PM_CHAR_LEFT;
        left();
        return 0;
    case PM_WORD_LEFT:
        if (f == 0) return PM_CHAR_LEFT;
        // The first step is unconditional, so a caret at the start of a word gets away from it. In
        // "one two" the caret goes from 7 to 4 and then to 0.
        left();
        while (f > 0 && isspaceat(uint16_t(f - charbefore(f)))) left();
        while (f > 0 && !isspaceat(uint16_t(f - charbefore(f)))) left();
        return 0;
    case PM_CHAR_RIGHT:
        if (f >= length) return PM_CHAR_RIGHT;
        right();
        return 0;
    case PM_WORD_RIGHT:
        if (f >= length) return PM_CHAR_RIGHT;
        right();
        while (f < length && isspaceat(f)) right();
        while (f < length && !isspaceat(f)) right();
        return 0;
    case PM_SENTENCE_BACK: {
        // To the start of the sentence the caret is in, or of the one
        // before when it already is at a start.
        uint16_t old = f;
        // Stepping back over spaces and full stops first lets a caret at a sentence's start get
        // into the sentence before. In "Hi. Go on" the caret goes from 7 to 4, and from 4 to 0.
        while (f > 0) {
            uint16_t p = uint16_t(f - charbefore(f));
            if (!isspaceat(p) && !ischarat(p, FULL_STOP)) break;
            f = p;
        }
        while (f > 0 && !ischarat(uint16_t(f - charbefore(f)), FULL_STOP)) left();
        while (f < old && isspaceat(f)) right();
        return f == old ? PM_SENTENCE_BACK : 0;
    }
    case PM_START:
        if (f == 0) return PM_START;
        f = 0;
        return 0;
    case PM_SENTENCE_FORWARD: {
        // Past the next full stop and the spaces after it.
        uint16_t old = f;
        while (f < length && !ischarat(f, FULL_STOP)) right();
        while (f < length && ischarat(f, FULL_STOP)) right();
        while (f < length && isspaceat(f)) right();
        // Without a further full stop the caret ends at the text's end, so it stays put only when
        // it was there already.
        return f == old ? PM_SENTENCE_FORWARD : 0;
    }
    case PM_END:
        if (f >= length) return PM_END;
        f = length;
        return 0;
    default: return 0;
    }
}

bool KSParagraph::getclickindex(int32_t x, int32_t y, uint16_t align, uint16_t fixedheight, uint16_t& si,
                                uint16_t& ei, KSFont* parentfont, bool wordmode, bool charmode) {
    ensureblocks();
    if (!lines) layout(parentfont);
    KSLine* line = nullptr;
    int32_t yy = y;
    // A point below the lines counts as being on the last one.
    if (getlineat(fixedheight, yy, line) || !line) line = lines->prevof<KSLine>();
    int32_t lw = line->getwidth();
    int32_t cw = owner ? owner->getcontentwidth() : lw;
    switch (align) {
    // x is made relative to the line's own left edge, the reverse of what alignoffset adds when
    // drawing.
    case PA_CENTER: x -= (cw - lw) / 2; break;
    case PA_RIGHT: x += lw - cw; break;
    default:
        if (line == lines && owner) x -= owner->getfirstindent();
        break;
    }
    si = std::min(line->findblock(x, charmode, parentfont), length);
    // A point beside the text has no character under it, and the empty range 0 to 0 says so.
    if (x < 0 || (x >= lw && charmode)) {
        si = ei = 0;
        return false;
    }
    // Behind the line's end, outside charmode, the range goes from the nearest index to the end of
    // the line.
    if (x >= lw) {
        uint16_t s, n;
        line->getrange(s, n);
        ei = uint16_t(std::min<uint32_t>(uint32_t(s) + n, length));
        return false;
    }
    if (!wordmode) {
        ei = uint16_t(si + charat(si));
        return false;
    }
    KSBlock* b = runat(si);
    // The link test comes before the tests for spaces and breaks, so that a click on a space
    // inside a link still gives the whole link. This is the only case that returns true.
    if (islink(b)) {
        getlinkstart(b, si);
        getlinkend(b, ei);
        return true;
    }
    if (isspaceat(si)) {
        ei = si;
        return false;
    }
    if (iswordbreakat(si)) {
        ei = uint16_t(si + charat(si));
        return false;
    }
    wordaround(si, si, ei);
    return false;
}

int KSParagraph::setfocus(int32_t x, int32_t y, uint16_t align, uint16_t fixedheight, const FocusMode& m,
                          KSFont* parentfont) {
    // focusat returns from many places, so the selection is counted here, once for all of them.
    // The result is 0 when the point was dealt with here, 1 when it lies below and -1 when it lies
    // above.
    int away = focusat(x, y, align, fixedheight, m, parentfont);
    countselection();
    return away;
}

int KSParagraph::focusat(int32_t x, int32_t y, uint16_t align, uint16_t fixedheight, const FocusMode& m,
                         KSFont* parentfont) {
    ensureblocks();
    if (!lines) layout(parentfont);
    uint16_t height = getheight(fixedheight);
    // A point within the height sets the caret and selection here; what follows this block handles
    // points above or below the paragraph.
    if (y >= 0 && y < height) {
        uint16_t si, ei;
        getclickindex(x, y, align, fixedheight, si, ei, parentfont, false, false);
        uint16_t focus = si;
        uint16_t oldstart = startindex, oldend = endindex;
        auto word = [this](uint16_t at, uint16_t& s, uint16_t& e) {
            // A space next to the point belongs to no word; from the end the
            // last character counts.
            if (at >= length && at > 0) at = uint16_t(at - charbefore(at));
            else if (isspaceat(at) && at > 0) at = uint16_t(at - charbefore(at));
            if (iswordbreakat(at)) {
                s = at;
                e = uint16_t(at + charat(at));
            } else {
                wordaround(at, s, e);
            }
        };
        if (!m.extend) {
            // The old selection is marked while its indexes are still known.
            markdirty(startindex, endindex);
            focusedindex = startindex = endindex = anchorindex = focus;
            if (m.paramode) {
                startindex = anchorindex = 0;
                endindex = length;
            } else if (m.wordmode) {
                word(focus, startindex, endindex);
                anchorindex = startindex;
            }
        } else if (anchorindex == KS_NO_INDEX) {
            // No anchor here means that the selection began in another paragraph. A negative
            // direction selects from the point to the end, a positive one from the start to the
            // point, and each sets the bit for the side it comes in from.
            focusedindex = focus;
            if (m.direction < 0) {
                state |= PS_TO_END;
                startindex = focus;
                endindex = anchorindex = length;
            } else if (m.direction > 0) {
                state |= PS_FROM_START;
                startindex = anchorindex = 0;
                endindex = focus;
            }
        } else if (focus >= anchorindex) {
            focusedindex = focus;
            if (m.wordmode) {
                // The caret goes to the end of its word and the anchor to the start of its own, so
                // whole words stay selected: in "one two three", anchor 5 and point 10 give 4 to
                // 13.
                uint16_t s, e;
                word(focus, s, e);
                focusedindex = e;
                word(anchorindex, s, e);
                anchorindex = s;
                if (m.direction < 0 || m.atlast) state &= ~PS_TO_END;
                startindex = anchorindex;
                endindex = focusedindex;
            } else if (m.paramode) {
                startindex = 0;
                endindex = length;
            } else {
                // With shift, a start that lies at or before the anchor is kept: a selection from
                // 2 to 6 anchored at 6 grows to 2 to 9 for a point at 9.
                if (!(m.shift && oldstart != KS_NO_INDEX && anchorindex >= oldstart)) startindex = anchorindex;
                endindex = focusedindex;
            }
            if (!(startindex == 0 && m.direction <= 0)) state &= ~PS_FROM_START;
        } else {
            focusedindex = focus;
            if (m.wordmode) {
                // The point is before the anchor, so the ends change roles: the anchor takes the
                // end of its word and the caret the start of its own. Anchor 10 and point 5 again
                // give 4 to 13.
                uint16_t s, e;
                word(anchorindex, s, e);
                anchorindex = e;
                word(focus, s, e);
                focusedindex = s;
                if (m.direction > 0 || m.atfirst) state &= ~PS_FROM_START;
                startindex = focusedindex;
                endindex = anchorindex;
            } else if (m.paramode) {
                startindex = 0;
                endindex = length;
            } else {
                startindex = focusedindex;
                // The mirror of the shift case above: 2 to 6 anchored at 2 becomes 1 to 6 for a
                // point at 1.
                bool keep = m.shift && oldend != KS_NO_INDEX && oldstart != KS_NO_INDEX && anchorindex >= oldstart &&
                            anchorindex <= oldend;
                if (!keep) endindex = anchorindex;
            }
            if (!(endindex == length && m.direction >= 0)) state &= ~PS_TO_END;
        }
        clampselection();
        markdirty(startindex, endindex);
        return 0;
    }

    bool below = y >= height;
    // These values let the same code serve both directions, with the end of the text as the edge
    // below and its start as the edge above.
    const uint16_t edgebit = below ? PS_TO_END : PS_FROM_START;
    const int away = below ? 1 : -1;
    const bool atedge = below ? m.atlast : m.atfirst;
    const uint16_t edge = below ? length : 0;
    if (!m.extend) {
        // Without clear the old selection is left alone. In the outermost paragraph there is
        // nowhere further to go, so the point counts as handled.
        if (!m.clear) return atedge ? 0 : away;
        markdirty(startindex, endindex);
        state &= ~PS_HILITED;
        if (atedge) {
            focusedindex = startindex = endindex = anchorindex = edge;
            return 0;
        }
        startindex = endindex = KS_NO_INDEX;
        return away;
    }
    // The selection has not yet passed this edge, so it is extended from the anchor up to it, and
    // the bit records that it goes on in the neighbour.
    if (!(state & edgebit)) {
        uint16_t from = anchorindex;
        if (from == KS_NO_INDEX) {
            // Without an anchor the paragraph is crossed completely, so it is selected from the
            // opposite edge and gets the bits for both sides.
            from = below ? 0 : length;
            state |= below ? PS_FROM_START : PS_TO_END;
        } else if (m.wordmode) {
            uint16_t s, e;
            wordaround(from, s, e);
            from = below ? s : e;
        }
        startindex = below ? from : 0;
        endindex = below ? length : from;
        focusedindex = edge;
        state |= edgebit;
        markdirty(startindex, endindex);
        return away;
    }
    // The edge bit was set before, so there is nothing left to extend: this paragraph's part is
    // dropped, except in the outermost paragraph, where it stays.
    if (atedge) return 0;
    markdirty(startindex, endindex);
    startindex = endindex = KS_NO_INDEX;
    state &= ~PS_HILITED;
    return away;
}

// ---- layout -----------------------------------------------------------------------------

void KSParagraph::layout(KSFont* parentfont) {
    // Lays the whole paragraph out as one line without wrapping. Removing and merging runs can
    // delete the lines, so both come before a line is made or reused.
    KSparagraphlayouts++;
    ensureblocks();
    removeemptyblocks();
    mergeblocks();
    if (!lines) {
        auto* l = new KSLine(this);
        l->appendto(lines);
    }
    while (lines->next() != lines) delete lines->nextof<KSLine>()->remove(lines);
    for (KSBlock* b : ksringsnapshot(blocks)) b->clearwidth();
    lines->setall(blocks, parentfont);
    // Cleared last, as only now do the lines name the current runs again; until then markdirty
    // keeps away from them.
    state &= ~PS_RUNS_CHANGED;
}

void KSParagraph::relayout(KSFont* parentfont) {
    KSparagraphlayouts++;
    ensureblocks();
    // Every line is rebuilt below, so the nodes stay for reuse; their old
    // runs are only compared, never read.
    mergeruns();
    int32_t wrap = 1, firstwidth = 1;
    if (owner) {
        // At least 1, so that a very narrow owner still gives a usable width. A content width of
        // 200 with margins of 10 and an indent of 20 gives 190, and 170 for the first line.
        wrap = std::max<int32_t>(1, owner->getcontentwidth() - owner->gethmargins());
        firstwidth = std::max<int32_t>(1, wrap - owner->getfirstindent());
    }
    std::vector<KSLine*> old = ksringsnapshot(lines);
    size_t used = 0;
    KSLine build(this);
    bool appended = false;
    // Stores the finished line in an old node while there are any, so that setatts can compare and
    // leave the repaint width alone for a line that did not change. Further lines get new nodes at
    // the end.
    auto store = [&] {
        if (used < old.size()) {
            old[used++]->setatts(build);
            appended = false;
        } else {
            auto* l = new KSLine(this);
            l->setatts(build);
            l->appendto(lines);
            old.push_back(l);
            used++;
            appended = true;
        }
    };
    KSBlock* run = blocks;
    int32_t maxwidth = firstwidth;
    // Each step places a run or moves to a new line; the text bounds both.
    for (uint32_t guard = 4u * (uint32_t(length) + 8) + 2u * uint32_t(ksringsnapshot(blocks).size()); guard; guard--) {
        bool split;
        bool more = build.fit(run, maxwidth, parentfont, split);
        // After a split or a placed run the work goes on behind run. Otherwise fit has set run to
        // the one that begins the next line.
        KSBlock* next = split || more ? run->nextof<KSBlock>() : run;
        // A split ends the line even when fit returned true, because the rest of the run did not
        // fit. From here on the indent no longer counts.
        if (!more || split) {
            store();
            maxwidth = wrap;
        }
        // Back at the ring's head, all runs are placed, and a line still being built has to be
        // stored.
        if (next == blocks) {
            if (more && !split) store();
            break;
        }
        run = next;
    }
    if (used == 0) store();
    // Nodes left over from a longer layout are removed.
    for (size_t i = used; i < old.size(); i++) delete old[i]->remove(lines);
    // A new last line may have no width, and setatts would then leave its repaint width at 0; this
    // makes it at least 1. Since a node was appended, old holds no surplus and this index is
    // valid.
    if (appended) old[used - 1]->setdirtywidth();
    state &= ~PS_RUNS_CHANGED;
}

// ---- drawing ----------------------------------------------------------------------------

void KSParagraph::drawselection(KSContext& dc, KSLine* line, int32_t x, int32_t left, int32_t top, uint16_t height,
                                uint16_t selfrom, uint16_t selto, KSFont* parentfont) {
    uint16_t s, n;
    line->getrange(s, n);
    uint32_t e = uint32_t(s) + n;
    bool lastline = line->next() == lines;
    // The selection reaches past the line's end: on a wrapped line when it
    // goes on, on the last when it continues into the next paragraph.
    bool pastend = lastline ? (state & PS_TO_END) && selto >= length : selto > e;
    if (selto < s || selfrom > e || (selfrom == selto && !pastend)) return;
    // A selection that starts exactly at the line's end shows on the next line, not here.
    if (selfrom == e && !pastend) return;
    int32_t x1 = left + line->getcursorx(std::max<uint16_t>(selfrom, s), parentfont);
    // A selection that goes on past the line is drawn to the right edge of the content, measured
    // from x and not from the line's aligned start.
    int32_t x2 = pastend ? x + (owner ? owner->getcontentwidth() : line->getwidth())
                         : left + line->getcursorx(uint16_t(std::min<uint32_t>(selto, e)), parentfont);
    if (x2 <= x1) return;
    KSRectangle r{int16_t(clampi16(x1)), int16_t(clampi16(top)), clampu16(x2 - x1), height};
    if (owner) owner->setforeground(dc, CR_HILITE);
    dc.fillrect(r);
    if (owner && owner->getthreedhilite()) owner->drawhiliteframe(dc, r);
}

void KSParagraph::draw(KSContext& dc, int16_t x, int16_t y, uint16_t align, uint16_t fixedheight,
                       const KSParagraphMarks& marks, KSFont* parentfont) {
    if (!lines) return;
    const char* pname = "";
    uint16_t psize = 0, pstyle = 0;
    KSFont* pfont = parentfont;
    if (owner) owner->getfontattrs(pname, psize, pstyle, pfont);
    // A font passed in wins over the owner's; without one, the owner's is used for measuring as
    // well.
    if (!parentfont) parentfont = pfont;
    uint16_t selfrom = KS_NO_INDEX, selto = KS_NO_INDEX;
    bool selected = isselection() || (state & PS_HILITED);
    if (selected) {
        getselectionrange(selfrom, selto);
        // These bits say that the selection runs on into a neighbour, so it is drawn to that edge
        // whatever the indexes hold.
        if (state & PS_FROM_START) selfrom = 0;
        if (state & PS_TO_END) selto = length;
    }
    int32_t top = y;
    KSLine* l = lines;
    do {
        // A fixed line keeps the line's own descent below the baseline.
        uint16_t h = lineheight(l, fixedheight);
        uint16_t descent = l->getdescent();
        // The extra space of a fixed height goes above the text: a height of 24 with a descent of
        // 5 leaves 19 above the baseline.
        uint16_t ascent = fixedheight ? uint16_t(h > descent ? h - descent : 0) : l->getascent();
        if (!fixedheight) h = uint16_t(ascent + descent);
        int32_t left = x + alignoffset(l, align);
        // The baseline is the last row of the ascent: a top of 10 and an ascent of 12 give 21.
        int32_t baseline = top + ascent - 1;
        // Filled before the runs are drawn, or it would cover their text.
        if (selected) drawselection(dc, l, x, left, top, h, selfrom, selto, parentfont);
        l->draw(dc, int16_t(clampi16(left)), int16_t(clampi16(baseline)), selected ? selfrom : KS_NO_INDEX,
                selected ? selto : KS_NO_INDEX, pname, psize, pstyle, parentfont);
        uint16_t s, n;
        l->getrange(s, n);
        uint32_t e = uint32_t(s) + n;
        // Cuts a marked range down to this line and turns it into x positions. False means that
        // there is nothing to draw here, as the range is open, lies elsewhere or has no width.
        auto span = [&](uint16_t from, uint16_t to, int32_t& x1, int32_t& x2) {
            if (from == KS_NO_INDEX || to == KS_NO_INDEX || to <= s || from >= e) return false;
            x1 = left + l->getcursorx(std::max<uint16_t>(from, s), parentfont);
            x2 = left + l->getcursorx(uint16_t(std::min<uint32_t>(to, e)), parentfont);
            return x2 > x1;
        };
        int32_t x1, x2;
        if (span(marks.foundfrom, marks.foundto, x1, x2)) {
            if (owner) owner->setforeground(dc, CR_FOREGROUND);
            dc.drawrect(KSRectangle{int16_t(clampi16(x1)), int16_t(clampi16(top)), clampu16(x2 - x1), h});
        }
        if (span(marks.compfrom, marks.compto, x1, x2)) {
            // The line under the composition runs along the lowest row of the text line; the
            // current clause gets a bar two rows high that covers it.
            int16_t bottom = int16_t(clampi16(top + h - 1));
            bool clause = marks.clausefrom != KS_NO_INDEX && marks.clausefrom < marks.clauseto;
            bool native = KStheme && KStheme->gettype() == THEME_NATIVE;
            if (KSscreen) dc.setforeground(native && !clause ? KSscreen->black : KSscreen->gray);
            dc.drawline(int16_t(clampi16(x1)), bottom, int16_t(clampi16(x2)), bottom);
            int32_t c1, c2;
            if (clause && span(marks.clausefrom, marks.clauseto, c1, c2)) {
                if (KSscreen) dc.setforeground(KSscreen->black);
                dc.fillrect(KSRectangle{int16_t(clampi16(c1)), int16_t(clampi16(top + h - 2)), clampu16(c2 - c1), 2});
            }
        }
        top += h;
        l = l->nextof<KSLine>();
    } while (l != lines);
    // Puts the foreground colour back after the colours used for selection and marks.
    if (owner) owner->setforeground(dc, CR_FOREGROUND);
}
