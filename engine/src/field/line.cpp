/*
 * Builds one line of text out of style runs and then answers where things are on it. While a
 * paragraph wraps, fit is offered one run after another; runs that go on the line pass through
 * append, which adds their width and lets setmetrics raise ascent and descent, and setatts then
 * moves the finished layout into a stored line. Runs are measured from left to right with the x
 * reached so far, so the loops here carry a running x along. The line only points at its runs, so
 * they must outlive its use.
 */
#include "line.h"

#include <algorithm>
#include <vector>

#include "field/block.h"
#include "object/context.h"

namespace {
// Callers add in a wider signed type and saturate here instead of wrapping: 70000 becomes 65535
// and -3 becomes 0.
uint16_t clampu16(int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, UINT16_MAX)); }
}  // namespace

void KSLine::getrange(uint16_t& start, uint16_t& length) const {
    if (!first || !last) {
        start = length = 0;
        return;
    }
    start = first->getindex();
    // A first run at 10 and a last run at 20 with 5 bytes give 20 + 5 - 10 = 15.
    length = clampu16(int32_t(last->getindex()) + last->getbytelength() - start);
}

void KSLine::setmetrics(KSBlock* run, KSFont* parentfont) {
    // As a run without a font of its own measures.
    if (parentfont) {
        // With ascent 12 and descent 4 the base is 16 - 4 + 4 = 16. The inner maximum keeps base
        // from falling below the descent.
        int32_t d = int32_t(ksfontdescent(parentfont));
        base = clampu16(std::max<int32_t>(0, int32_t(ksfontascent(parentfont)) * 4 / 3 - d) + d);
    }
    ascent = std::max(ascent, clampu16(run->getascent(parentfont)));
    descent = std::max(descent, clampu16(run->getdescent(parentfont)));
}

uint16_t KSLine::setdirtywidth() {
    // Zero means nothing to repaint, so a line without width is marked with 1.
    dirtywidth = width ? width : 1;
    return dirtywidth;
}

void KSLine::setall(KSBlock* firstrun, KSFont* parentfont) {
    uint16_t old = width;
    first = firstrun;
    last = nullptr;
    width = ascent = descent = 0;
    if (KSBlock* r = firstrun) {
        do {
            last = r;
            width = clampu16(int32_t(width) + r->getwidth(nullptr, width, parentfont));
            setmetrics(r, parentfont);
            r = r->nextof<KSBlock>();
        } while (r != firstrun);
    }
    // A line that shrinks from 120 to 80 still repaints 120, which clears its old tail.
    dirtywidth = std::max(old, width);
}

void KSLine::setatts(KSLine& s) {
    // The comparison must come before the assignments, while the old runs and width are still
    // here. With no difference an earlier repaint width stays.
    if (first != s.first || last != s.last || width != s.width) dirtywidth = std::max(width, s.width);
    first = s.first;
    last = s.last;
    width = s.width;
    ascent = s.ascent;
    descent = s.descent;
    base = s.base;
    // A null first is what makes the next fit on the source begin a new line.
    s.first = s.last = nullptr;
    s.width = s.ascent = s.descent = 0;
}

void KSLine::append(KSBlock* run, KSFont* parentfont) {
    last = run;
    width = clampu16(int32_t(width) + run->getwidth(nullptr, width, parentfont));
    setmetrics(run, parentfont);
    dirtywidth = width;
}

void KSLine::remeasure(KSFont* parentfont) {
    // setmetrics can only raise the two values, so they restart from zero to be able to shrink.
    ascent = descent = 0;
    if (!first) return;
    KSBlock* r = first;
    do {
        setmetrics(r, parentfont);
        if (r == last) break;
        r = r->nextof<KSBlock>();
    } while (r != first);
}

bool KSLine::fit(KSBlock*& run, int32_t maxwidth, KSFont* parentfont, bool& split) {
    split = false;
    bool firstonline = false;
    if (!first) {
        first = run;
        firstonline = true;
        nobreak = nullptr;
        nobreakx = 0;
    }
    // An empty run takes no width, only its height.
    if (run->getbytelength() == 0) {
        last = run;
        setmetrics(run, parentfont);
        return true;
    }

    if (width < maxwidth) {
        int32_t w = run->getwidth(nullptr, width, parentfont);
        // An exact fit counts: width 80 plus 20 is accepted for a maximum of 100.
        if (width + w <= maxwidth) {
            append(run, parentfont);
            return true;
        }
        bool s;
        if (run->fit(width, maxwidth - width, firstonline, parentfont, s)) {
            // The run is measured again here, because fit may have shortened it to the head that
            // has room.
            append(run, parentfont);
            split = s;
            return true;
        }
    }

    // The line is full before this run: it breaks inside an earlier run of
    // the line, the latest one that has a break point.
    if (!firstonline) {
        // Runs before this one not yet known to lack a break, with their x.
        std::vector<std::pair<KSBlock*, int32_t>> before;
        int32_t x = nobreak ? nobreakx : 0;
        KSBlock* from = nobreak ? nobreak->nextof<KSBlock>() : first;
        if (nobreak != last) {
            for (KSBlock* r = from; r != run; r = r->nextof<KSBlock>()) {
                before.emplace_back(r, x);
                x += r->getwidth(nullptr, x, parentfont);
                if (r == last) break;
            }
        }
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            KSBlock* r = it->first;
            int32_t rx = it->second;
            int32_t w = r->getwidth(nullptr, rx, parentfont);
            bool s;
            // Offering one less than the run's width rules out that it simply fits whole. A run
            // without width has nothing to offer and is passed over.
            if (w <= 0 || !r->fit(rx, w - 1, false, parentfont, s)) continue;
            int32_t newwidth = rx + r->getwidth(nullptr, rx, parentfont);
            if (newwidth != width || last != r) {
                width = clampu16(newwidth);
                last = r;
                dirtywidth = width;
                // Runs that moved down take their height with them.
                remeasure(parentfont);
            }
            split = s;
            run = s ? r : r->nextof<KSBlock>();
            return false;
        }
        if (!before.empty()) {
            // None of these runs had a break, so the next look back starts after the last of them.
            nobreak = before.back().first;
            nobreakx = x;
        }
    }

    // No break before the run: the line overflows, but only by the run's
    // first word; the rest of the run starts the next line.
    bool s;
    run->fit(width, maxwidth - width, true, parentfont, s);
    append(run, parentfont);
    split = s;
    return true;
}

uint16_t KSLine::findblock(int32_t x, bool charmode, KSFont* parentfont) {
    if (!first) return 0;
    KSBlock* r = first;
    int32_t cx = 0;
    while (r != last) {
        int32_t w = r->getwidth(nullptr, cx, parentfont);
        // x becomes relative to the run: widths 30 and 50 with x 45 give the second run, cx 30 and
        // x 15.
        if (x < w) break;
        x -= w;
        cx += w;
        r = r->nextof<KSBlock>();
    }
    return r->getcursorindex(cx, x, charmode, r == last, parentfont);
}

int32_t KSLine::getcursorx(uint16_t index, KSFont* parentfont) {
    if (!first) return 0;
    KSBlock* r = first;
    int32_t cx = 0;
    // An index on the border of two runs stays with the earlier one.
    while (r != last && index > uint32_t(r->getindex()) + r->getbytelength()) {
        cx += r->getwidth(nullptr, cx, parentfont);
        r = r->nextof<KSBlock>();
    }
    return cx + r->getcursorx(cx, index, parentfont);
}

void KSLine::draw(KSContext& dc, int16_t x, int16_t y, uint16_t selstart, uint16_t selend, const char* parentname,
                  uint16_t parentsize, uint16_t parentstyle, KSFont* parentfont) {
    if (!first) return;
    int32_t cx = 0;
    for (KSBlock* r = first;; r = r->nextof<KSBlock>()) {
        int32_t w = r->getwidth(&dc, cx, parentfont);
        r->draw(dc, int16_t(std::clamp<int32_t>(x + cx, INT16_MIN, INT16_MAX)),
                int16_t(std::clamp<int32_t>(cx, INT16_MIN, INT16_MAX)), y, selstart, selend, parentname, parentsize,
                parentstyle, parentfont);
        cx += w;
        if (r == last) break;
    }
}
