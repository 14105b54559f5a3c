/*
 * Answers where a paragraph stands in its ring by walking from the place the previous lookup left.
 * A lookup gets its starting place from from() or measuredfrom(), may swap it for a nearer end of
 * the ring, steps with forward() and backward(), and stores the result with remember(). What is
 * remembered is tied to the global edit and layout counts, so code that edits a ring takes begin()
 * first and calls changed() afterwards to keep it. The shared lastkept lets indexes of other rings
 * survive that change too.
 */
#include "field/textindex.h"

#include <cstring>

#include "field/paragraph.h"

namespace {

// The last change an index kept: the edit and layout counts it took in one
// ring. Every other index that held just before it holds after it too.
struct KeptChange {
    const KSParagraph* ring = nullptr;
    KSTextIndex::Mark from{0, 0};
    KSTextIndex::Mark to{0, 0};
};
// Just the latest change is kept: after changes from 5 to 6 and from 6 to 7, an index still at 5
// does not match and starts again.
KeptChange lastkept;

// The added 1 is the line feed after the paragraph; the last one has none, so total() takes one
// off again.
uint32_t span(const KSParagraph* p) { return p->gettextlength() + 1u; }

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

bool KSTextIndex::haslinefeed(const KSParagraph* p) {
    return p->gettextlength() && std::memchr(p->gettext(), '\n', p->gettextlength());
}

bool KSTextIndex::holds(KSParagraph* r) {
    if (!r || ring != r) return false;
    if (version == KSparagraphedits) return true;
    if (lastkept.from.edits == version && lastkept.to.edits == KSparagraphedits && lastkept.ring != r) {
        version = KSparagraphedits;
        // The heights come along only if they too were current when the other ring's change began.
        if (tops && lastkept.from.layouts == layouts) layouts = lastkept.to.layouts;
        return true;
    }
    return false;
}

bool KSTextIndex::measures(KSParagraph* r, uint16_t fixedheight) {
    if (!holds(r) || !tops || fixed != fixedheight) return false;
    if (layouts == KSparagraphlayouts) return true;
    if (lastkept.from.layouts == layouts && lastkept.to.layouts == KSparagraphlayouts && lastkept.ring != r) {
        layouts = KSparagraphlayouts;
        return true;
    }
    return false;
}

KSTextPlace KSTextIndex::from(KSParagraph* r) {
    if (holds(r)) {
        if (tops && layouts != KSparagraphlayouts) measures(r, fixed);
        // Stale heights cost only the tops; the numbers, starts and totals stay good.
        if (tops && layouts != KSparagraphlayouts) tops = false;
        return at;
    }
    ring = r;
    version = KSparagraphedits;
    totals = lfknown = tops = false;
    at = KSTextPlace{r, 0, 0, 0};
    return at;
}

KSTextPlace KSTextIndex::measuredfrom(KSParagraph* r, uint16_t fixedheight) {
    if (measures(r, fixedheight)) return at;
    // Called for its effect: it resets the index when nothing holds, and otherwise keeps the
    // totals.
    KSTextPlace a = from(r);
    (void)a;
    // The first paragraph's top is 0 whatever else is known.
    at = KSTextPlace{r, 0, 0, 0};
    tops = true;
    fixed = fixedheight;
    layouts = KSparagraphlayouts;
    return at;
}

void KSTextIndex::remember(KSParagraph* r, const KSTextPlace& place) {
    if (!holds(r)) totals = lfknown = tops = false;
    ring = r;
    version = KSparagraphedits;
    at = place;
}

void KSTextIndex::forward(KSTextPlace& a) {
    // Start and top grow by the paragraph being left, so both are added before p moves on;
    // backward() moves p first for the same reason.
    a.start += span(a.p);
    if (tops) a.top += a.p->getheight(fixed);
    a.number++;
    a.p = a.p->getnext();
}

void KSTextIndex::backward(KSTextPlace& a) {
    a.p = a.p->getprev();
    a.number--;
    a.start -= span(a.p);
    if (tops) a.top -= a.p->getheight(fixed);
}

void KSTextIndex::total(KSParagraph* r, bool withclean) {
    if (holds(r) && totals && (lfknown || !withclean)) return;
    // Must come before the count: it ties the index to this ring and edit count, and clears what
    // no longer holds.
    KSTextPlace keepat = from(r);
    uint32_t n = 0, len = 0;
    bool found = false;
    KSParagraph* p = r;
    do {
        n++;
        len += span(p);
        if (withclean && !found) found = haslinefeed(p);
        p = p->getnext();
    } while (p != r);
    paragraphs = n;
    // Paragraphs of 3 and 2 bytes add up to 4 + 3 = 7, less the line feed the last one lacks: 6.
    bytes = len - 1;
    totals = true;
    lfknown = withclean;
    lffound = found;
    at = keepat;
}

// With paragraphs of 3 and 2 bytes, index 3 is still the end of the first and index 4 the start of
// the second.
KSTextPlace KSTextIndex::byindex(KSParagraph* r, uint32_t index) {
    if (!r) return KSTextPlace{};
    KSTextPlace a = from(r);
    // The last paragraph and the first are known without a walk (the first
    // with its top, the last only without heights).
    if (totals && !tops) {
        KSParagraph* lastp = r->getprev();
        KSTextPlace last{lastp, paragraphs - 1, bytes - lastp->gettextlength(), 0};
        if (index >= last.start) {
            remember(r, last);
            return last;
        }
        if (distance(index, last.start) < distance(index, a.start)) a = last;
    }
    // Restarts at the first paragraph when that is no farther: from a start of 100, index 40
    // restarts, while 70 walks back.
    if (index < a.start && index <= a.start - index) a = KSTextPlace{r, 0, 0, 0};
    while (index < a.start) backward(a);
    while (index > a.start + a.p->gettextlength() && a.p->getnext() != r) forward(a);
    remember(r, a);
    return a;
}

bool KSTextIndex::bynumber(KSParagraph* r, uint32_t n, KSTextPlace& out) {
    if (!r) return false;
    KSTextPlace a = from(r);
    if (totals) {
        if (n >= paragraphs) return false;
        if (!tops) {
            KSParagraph* lastp = r->getprev();
            KSTextPlace last{lastp, paragraphs - 1, bytes - lastp->gettextlength(), 0};
            if (distance(n, last.number) < distance(n, a.number)) a = last;
        }
    }
    if (n < a.number && n <= a.number - n) a = KSTextPlace{r, 0, 0, 0};
    while (n < a.number) backward(a);
    while (n > a.number) {
        if (a.p->getnext() == r) {
            // The end: the totals are known now.
            remember(r, a);
            // The last number plus one is the count, but no line-feed bytes were looked for on the
            // way, so lfknown is false.
            if (!totals) {
                paragraphs = a.number + 1;
                bytes = a.start + a.p->gettextlength();
                totals = true;
                lfknown = false;
            }
            return false;
        }
        forward(a);
    }
    remember(r, a);
    out = a;
    return true;
}

KSTextPlace KSTextIndex::of(KSParagraph* r, KSParagraph* p) {
    if (!r || !p) return KSTextPlace{};
    KSTextPlace a = from(r);
    if (a.p == p) return a;
    if (p == r) {
        remember(r, KSTextPlace{r, 0, 0, 0});
        return at;
    }
    // Out from the remembered place both ways at once.
    KSTextPlace ahead = a, behind = a;
    // A round in which neither side can move means the whole ring was seen without meeting p.
    bool more = true;
    while (more) {
        more = false;
        if (ahead.p->getnext() != r) {
            forward(ahead);
            if (ahead.p == p) {
                remember(r, ahead);
                return ahead;
            }
            more = true;
        }
        if (behind.p != r) {
            backward(behind);
            if (behind.p == p) {
                remember(r, behind);
                return behind;
            }
            more = true;
        }
    }
    return KSTextPlace{};
}

// A bottom edge belongs to the next paragraph: with two heights of 10, y 9 finds the first and y
// 10 the second.
KSTextPlace KSTextIndex::bytop(KSParagraph* r, int32_t y, uint16_t fixedheight) {
    if (!r) return KSTextPlace{};
    KSTextPlace a = measuredfrom(r, fixedheight);
    if (y < a.top && y <= a.top - y) a = KSTextPlace{r, 0, 0, 0};
    while (y < a.top && a.p != r) backward(a);
    while (a.p->getnext() != r && y >= a.top + a.p->getheight(fixed)) forward(a);
    remember(r, a);
    return a;
}

KSTextPlace KSTextIndex::topof(KSParagraph* r, KSParagraph* p, uint16_t fixedheight) {
    if (!r || !p) return KSTextPlace{};
    // Turns the tops on, so that the walk in of() adds up heights as well.
    measuredfrom(r, fixedheight);
    return of(r, p);
}

uint32_t KSTextIndex::count(KSParagraph* r) {
    if (!r) return 0;
    total(r, false);
    return paragraphs;
}

uint32_t KSTextIndex::length(KSParagraph* r) {
    if (!r) return 0;
    total(r, false);
    return bytes;
}

bool KSTextIndex::clean(KSParagraph* r) {
    if (!r) return true;
    total(r, true);
    return !lffound;
}

KSTextIndex::Mark KSTextIndex::begin() { return Mark{KSparagraphedits, KSparagraphlayouts}; }

void KSTextIndex::changed(KSParagraph* r, const KSTextPlace& place, const Mark& since, int64_t counted,
                          int64_t lengthened, bool touchedclean) {
    // Compared with the counts at the mark, and before version and layouts are overwritten below,
    // because the change itself may have raised the current counts.
    bool held = ring == r && version == since.edits;
    bool measured = held && tops && layouts == since.layouts;
    lastkept = KeptChange{r, since, begin()};
    if (!held) {
        // Nothing known before the change: only the place is.
        ring = r;
        version = KSparagraphedits;
        totals = lfknown = tops = false;
        at = place;
        return;
    }
    if (at.number > place.number) at = place;
    version = KSparagraphedits;
    tops = measured;
    layouts = KSparagraphlayouts;
    if (totals) {
        // Both differences can be negative, so the sums are made in signed 64 bits: 10 paragraphs
        // and -3 give 7.
        paragraphs = uint32_t(int64_t(paragraphs) + counted);
        bytes = uint32_t(int64_t(bytes) + lengthened);
        // A text that held a line-feed byte may still: it is looked for
        // again only when the totals are counted anew.
        if (lfknown && !touchedclean) lffound = true;
    }
}

void KSTextIndex::changed(KSParagraph* r, const KSTextPlace& place, const Mark& since) {
    // The zeros only fill the arguments; the totals they would leave wrong are dropped straight
    // after.
    changed(r, place, since, 0, 0, false);
    totals = lfknown = false;
}

void KSTextIndex::untouched(const Mark& since) {
    // An index that was already stale at the mark must stay stale, so it is not moved on.
    if (!ring || version != since.edits) return;
    version = KSparagraphedits;
    if (tops && layouts == since.layouts) layouts = KSparagraphlayouts;
}
