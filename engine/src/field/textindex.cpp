#include "field/textindex.h"

#include <cstring>

#include "field/paragraph.h"

namespace {

// The last edit an index kept: the edit counts it took in one ring. Every
// other index that held just before it holds after it too.
struct KeptEdit {
    const KSParagraph* ring = nullptr;
    uint64_t from = 0;
    uint64_t to = 0;
};
KeptEdit lastkept;

uint32_t span(const KSParagraph* p) { return p->gettextlength() + 1u; }

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

bool KSTextIndex::holds(KSParagraph* r) {
    if (!r || ring != r) return false;
    if (version == KSparagraphedits) return true;
    if (lastkept.from == version && lastkept.to == KSparagraphedits && lastkept.ring != r) {
        version = KSparagraphedits;
        return true;
    }
    return false;
}

KSTextPlace KSTextIndex::from(KSParagraph* r) {
    if (holds(r)) return at;
    ring = r;
    version = KSparagraphedits;
    totals = lfknown = false;
    at = KSTextPlace{r, 0, 0};
    return at;
}

void KSTextIndex::remember(KSParagraph* r, const KSTextPlace& place) {
    if (!holds(r)) totals = lfknown = false;
    ring = r;
    version = KSparagraphedits;
    at = place;
}

bool KSTextIndex::haslinefeed(const KSParagraph* p) {
    return p->gettextlength() && std::memchr(p->gettext(), '\n', p->gettextlength());
}

void KSTextIndex::total(KSParagraph* r, bool withclean) {
    if (holds(r) && totals && (lfknown || !withclean)) return;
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
    bytes = len - 1;
    totals = true;
    lfknown = withclean;
    lffound = found;
    at = keepat;
}

KSTextPlace KSTextIndex::byindex(KSParagraph* r, uint32_t index) {
    if (!r) return KSTextPlace{};
    KSTextPlace a = from(r);
    if (totals) {
        KSParagraph* lastp = r->getprev();
        KSTextPlace last{lastp, paragraphs - 1, bytes - lastp->gettextlength()};
        if (index >= last.start) {
            remember(r, last);
            return last;
        }
        if (distance(index, last.start) < distance(index, a.start)) a = last;
    }
    if (index < a.start && index <= a.start - index) a = KSTextPlace{r, 0, 0};
    while (index < a.start) {
        a.p = a.p->getprev();
        a.number--;
        a.start -= span(a.p);
    }
    while (index > a.start + a.p->gettextlength() && a.p->getnext() != r) {
        a.start += span(a.p);
        a.number++;
        a.p = a.p->getnext();
    }
    remember(r, a);
    return a;
}

bool KSTextIndex::bynumber(KSParagraph* r, uint32_t n, KSTextPlace& out) {
    if (!r) return false;
    KSTextPlace a = from(r);
    if (totals) {
        if (n >= paragraphs) return false;
        KSParagraph* lastp = r->getprev();
        KSTextPlace last{lastp, paragraphs - 1, bytes - lastp->gettextlength()};
        if (distance(n, last.number) < distance(n, a.number)) a = last;
    }
    if (n < a.number && n <= a.number - n) a = KSTextPlace{r, 0, 0};
    while (n < a.number) {
        a.p = a.p->getprev();
        a.number--;
        a.start -= span(a.p);
    }
    while (n > a.number) {
        if (a.p->getnext() == r) {
            // The end: the totals are known now.
            remember(r, a);
            if (!totals) {
                paragraphs = a.number + 1;
                bytes = a.start + a.p->gettextlength();
                totals = true;
                lfknown = false;
            }
            return false;
        }
        a.start += span(a.p);
        a.number++;
        a.p = a.p->getnext();
    }
    remember(r, a);
    out = a;
    return true;
}

KSTextPlace KSTextIndex::of(KSParagraph* r, KSParagraph* p) {
    if (!r || !p) return KSTextPlace{};
    if (p == r) {
        remember(r, KSTextPlace{r, 0, 0});
        return at;
    }
    KSTextPlace a = from(r);
    if (a.p == p) return a;
    // Out from the remembered place both ways at once.
    KSTextPlace ahead = a, behind = a;
    bool forward = true, backward = true;
    while (forward || backward) {
        if (forward) {
            if (ahead.p->getnext() == r) {
                forward = false;
            } else {
                ahead.start += span(ahead.p);
                ahead.number++;
                ahead.p = ahead.p->getnext();
                if (ahead.p == p) {
                    remember(r, ahead);
                    return ahead;
                }
            }
        }
        if (backward) {
            if (behind.p == r) {
                backward = false;
            } else {
                behind.p = behind.p->getprev();
                behind.number--;
                behind.start -= span(behind.p);
                if (behind.p == p) {
                    remember(r, behind);
                    return behind;
                }
            }
        }
    }
    return KSTextPlace{};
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

uint64_t KSTextIndex::begin() { return KSparagraphedits; }

void KSTextIndex::keep(KSParagraph* r, const KSTextPlace& place, uint64_t since, int64_t counted,
                       int64_t lengthened, bool touchedclean) {
    bool hadtotals = ring == r && version == since && totals;
    lastkept = KeptEdit{r, since, KSparagraphedits};
    ring = r;
    version = KSparagraphedits;
    at = place;
    totals = hadtotals;
    if (totals) {
        paragraphs = uint32_t(int64_t(paragraphs) + counted);
        bytes = uint32_t(int64_t(bytes) + lengthened);
        // A text that held a line-feed byte may still: it is looked for
        // again only when the totals are counted anew.
        if (lfknown && !touchedclean) lffound = true;
    } else {
        lfknown = false;
    }
}
