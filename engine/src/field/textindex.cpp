#include "field/textindex.h"

#include <cstring>

#include "field/paragraph.h"

namespace {

// The last changes indexes kept: the edit and layout counts each took in
// one ring. Every other index that held just before one holds after it
// too, and so across a run of them one after another (a put that adds the
// lines it needs and then puts its text is two).
struct KeptChange {
    const KSParagraph* ring = nullptr;
    KSTextIndex::Mark from{0, 0};
    KSTextIndex::Mark to{0, 0};
    // A change of paragraphs in no ring at all (copies), which every index
    // holds across, its own ring's included.
    bool copies = false;
};
constexpr int kKept = 8;
KeptChange kept[kKept];
int nextkept = 0;

// The kept change of another ring that begins at a count, edits or
// layouts, and moves it on; null when there is none.
const KeptChange* keptfrom(const KSParagraph* r, uint64_t count, bool layouts) {
    for (const KeptChange& k : kept) {
        if (!k.copies && (!k.ring || k.ring == r)) continue;
        uint64_t from = layouts ? k.from.layouts : k.from.edits;
        uint64_t to = layouts ? k.to.layouts : k.to.edits;
        if (from == count && to > count) return &k;
    }
    return nullptr;
}

uint32_t span(const KSParagraph* p) { return p->gettextlength() + 1u; }

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

bool KSTextIndex::haslinefeed(const KSParagraph* p) {
    return p->gettextlength() && std::memchr(p->gettext(), '\n', p->gettextlength());
}

bool KSTextIndex::holds(KSParagraph* r) {
    if (!r || ring != r) return false;
    while (version != KSparagraphedits) {
        const KeptChange* k = keptfrom(r, version, false);
        if (!k) return false;
        version = k->to.edits;
        // Heights hold only while each change laid out nothing but its own
        // ring's paragraphs.
        if (tops && k->from.layouts == layouts) layouts = k->to.layouts;
        else tops = false;
    }
    return true;
}

bool KSTextIndex::measures(KSParagraph* r, uint16_t fixedheight) {
    if (!holds(r) || !tops || fixed != fixedheight) return false;
    while (layouts != KSparagraphlayouts) {
        const KeptChange* k = keptfrom(r, layouts, true);
        if (!k) return false;
        layouts = k->to.layouts;
    }
    return true;
}

void KSTextIndex::setall(const KSTextPlace& a) {
    for (KSTextPlace& p : places) p = a;
}

void KSTextIndex::from(KSParagraph* r) {
    if (holds(r)) {
        if (tops && layouts != KSparagraphlayouts) measures(r, fixed);
        if (tops && layouts != KSparagraphlayouts) tops = false;
        return;
    }
    ring = r;
    version = KSparagraphedits;
    totals = lfknown = tops = false;
    setall(KSTextPlace{r, 0, 0, 0});
}

void KSTextIndex::measuredfrom(KSParagraph* r, uint16_t fixedheight) {
    if (measures(r, fixedheight)) return;
    from(r);
    // The first paragraph's top is 0 whatever else is known.
    setall(KSTextPlace{r, 0, 0, 0});
    tops = true;
    fixed = fixedheight;
    layouts = KSparagraphlayouts;
}

int KSTextIndex::nearnumber(uint32_t n) const {
    int best = 0;
    for (int i = 1; i < kPlaces; i++)
        if (distance(places[i].number, n) < distance(places[best].number, n)) best = i;
    return best;
}

int KSTextIndex::nearindex(uint32_t index) const {
    int best = 0;
    for (int i = 1; i < kPlaces; i++)
        if (distance(places[i].start, index) < distance(places[best].start, index)) best = i;
    return best;
}

int KSTextIndex::neartop(int32_t y) const {
    auto far = [y](int32_t top) { return top > y ? int64_t(top) - y : int64_t(y) - top; };
    int best = 0;
    for (int i = 1; i < kPlaces; i++)
        if (far(places[i].top) < far(places[best].top)) best = i;
    return best;
}

int KSTextIndex::oldest() const {
    int best = 0;
    for (int i = 1; i < kPlaces; i++)
        if (used[i] < used[best]) best = i;
    return best;
}

void KSTextIndex::remember(KSParagraph* r, int slot, const KSTextPlace& place) {
    if (!holds(r)) {
        totals = lfknown = tops = false;
        ring = r;
        version = KSparagraphedits;
        setall(place);
    }
    places[slot] = place;
    used[slot] = ++uses;
}

void KSTextIndex::forward(KSTextPlace& a) {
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
    from(r);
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
}

KSTextPlace KSTextIndex::byindex(KSParagraph* r, uint32_t index) {
    if (!r) return KSTextPlace{};
    from(r);
    int slot = nearindex(index);
    KSTextPlace a = places[slot];
    // The last paragraph and the first are known without a walk (the first
    // with its top, the last only without heights).
    if (totals && !tops) {
        KSParagraph* lastp = r->getprev();
        KSTextPlace last{lastp, paragraphs - 1, bytes - lastp->gettextlength(), 0};
        if (index >= last.start) {
            remember(r, slot, last);
            return last;
        }
        if (distance(index, last.start) < distance(index, a.start)) a = last;
    }
    if (index < a.start && index <= a.start - index) a = KSTextPlace{r, 0, 0, 0};
    while (index < a.start) backward(a);
    while (index > a.start + a.p->gettextlength() && a.p->getnext() != r) forward(a);
    remember(r, slot, a);
    return a;
}

bool KSTextIndex::bynumber(KSParagraph* r, uint32_t n, KSTextPlace& out) {
    if (!r) return false;
    from(r);
    int slot = nearnumber(n);
    KSTextPlace a = places[slot];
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
            remember(r, slot, a);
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
    remember(r, slot, a);
    out = a;
    return true;
}

KSTextPlace KSTextIndex::of(KSParagraph* r, KSParagraph* p) {
    if (!r || !p) return KSTextPlace{};
    from(r);
    for (int i = 0; i < kPlaces; i++) {
        if (places[i].p == p) {
            used[i] = ++uses;
            return places[i];
        }
    }
    // A place found afresh takes the slot used least lately: the others
    // stay where the lookups that use them are.
    int slot = oldest();
    if (p == r) {
        remember(r, slot, KSTextPlace{r, 0, 0, 0});
        return places[slot];
    }
    // Out from every remembered place at once, both ways: the nearest
    // finds it (places alike walk once).
    KSTextPlace ahead[kPlaces], behind[kPlaces];
    bool same[kPlaces];
    for (int i = 0; i < kPlaces; i++) {
        ahead[i] = behind[i] = places[i];
        same[i] = false;
        for (int k = 0; k < i; k++) same[i] = same[i] || places[k].p == places[i].p;
    }
    bool more = true;
    while (more) {
        more = false;
        for (int i = 0; i < kPlaces; i++) {
            if (same[i]) continue;
            if (ahead[i].p->getnext() != r) {
                forward(ahead[i]);
                if (ahead[i].p == p) {
                    remember(r, slot, ahead[i]);
                    return ahead[i];
                }
                more = true;
            }
            if (behind[i].p != r) {
                backward(behind[i]);
                if (behind[i].p == p) {
                    remember(r, slot, behind[i]);
                    return behind[i];
                }
                more = true;
            }
        }
    }
    return KSTextPlace{};
}

KSTextPlace KSTextIndex::bytop(KSParagraph* r, int32_t y, uint16_t fixedheight) {
    if (!r) return KSTextPlace{};
    measuredfrom(r, fixedheight);
    int slot = neartop(y);
    KSTextPlace a = places[slot];
    if (y < a.top && y <= a.top - y) a = KSTextPlace{r, 0, 0, 0};
    while (y < a.top && a.p != r) backward(a);
    while (a.p->getnext() != r && y >= a.top + a.p->getheight(fixed)) forward(a);
    remember(r, slot, a);
    return a;
}

KSTextPlace KSTextIndex::topof(KSParagraph* r, KSParagraph* p, uint16_t fixedheight) {
    if (!r || !p) return KSTextPlace{};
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

void KSTextIndex::keep(const KSParagraph* r, const Mark& since, bool copies) {
    kept[nextkept] = KeptChange{r, since, begin(), copies};
    nextkept = (nextkept + 1) % kKept;
}

void KSTextIndex::copiesonly(const Mark& since) { keep(nullptr, since, true); }

void KSTextIndex::changed(KSParagraph* r, const KSTextPlace& place, const Mark& since, int64_t counted,
                          int64_t lengthened, bool touchedclean) {
    changed(r, place, UINT32_MAX, since, counted, lengthened, 0, touchedclean);
}

void KSTextIndex::changed(KSParagraph* r, const KSTextPlace& place, uint32_t last, const Mark& since,
                          int64_t counted, int64_t lengthened, int64_t grown, bool touchedclean) {
    bool held = ring == r && version == since.edits;
    bool measured = held && tops && layouts == since.layouts;
    keep(r, since, false);
    if (!held) {
        // Nothing known before the change: only the place is.
        ring = r;
        version = KSparagraphedits;
        totals = lfknown = tops = false;
        setall(place);
        return;
    }
    for (KSTextPlace& a : places) {
        if (a.number > last) {
            a.number = uint32_t(int64_t(a.number) + counted);
            a.start = uint32_t(int64_t(a.start) + lengthened);
            a.top = int32_t(int64_t(a.top) + grown);
        } else if (a.number > place.number) {
            a = place;
        }
    }
    version = KSparagraphedits;
    tops = measured;
    layouts = KSparagraphlayouts;
    if (totals) {
        paragraphs = uint32_t(int64_t(paragraphs) + counted);
        bytes = uint32_t(int64_t(bytes) + lengthened);
        // A text that held a line-feed byte may still: it is looked for
        // again only when the totals are counted anew.
        if (lfknown && !touchedclean) lffound = true;
    }
}

void KSTextIndex::changed(KSParagraph* r, const KSTextPlace& place, const Mark& since) {
    changed(r, place, since, 0, 0, false);
    totals = lfknown = false;
}

void KSTextIndex::untouched(const Mark& since) {
    if (!ring || version != since.edits) return;
    version = KSparagraphedits;
    if (tops && layouts == since.layouts) layouts = KSparagraphlayouts;
}
