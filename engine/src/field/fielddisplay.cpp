// Where a field's text goes: the text rectangle, the layout of the whole
// text, the scroll position with its limits and the embedded scroll bars.
#include <algorithm>
#include <cstdlib>

#include "field.h"
#include "field/block.h"
#include "object/globalproperties.h"
#include "object/scrollbarservices.h"
#include "object/theme.h"

// Keeps the geometry of a field's text: where it may be drawn, how tall and wide it is, and how
// far it is scrolled. Edits reach the layout in three ways: recompute lays out the whole text,
// updateparagraph one paragraph, and beforechange followed by relayoutparagraphs or relayoutrange
// a known set, correcting the stored totals by the difference. The methods share textheight,
// textwidth with its widthstale mark, the maximum ascent and descent, and the cached top of the
// first visible paragraph. Scroll limits are derived from those totals, so a layout is followed by
// resetscrollbars, which clamps the position and then updates the bars.
KSFont* KSField::fieldfont() {
    const char* name;
    uint16_t size, style;
    KSFont* font = nullptr;
    getfontattrs(name, size, style, font);
    return font;
}

// Says whether the focus ring takes room inside the field. The rectangle, content size, scroll
// limit and bar placement all ask here, so they shrink together when the field gains the focus and
// grow back when it loses it.
bool KSField::focusinset() {
    return (state & CS_KFOCUSED) && borderwidth && KSlookandfeel != LOOK_WINDOWS95 && focusborder();
}

// Takes the border off all sides, then the shadow off the right and bottom, then the bars, and
// last the focus ring. The size tests keep the unsigned width and height from wrapping round in a
// field smaller than its shadow or bar.
KSRectangle KSField::gettextrect() {
    KSRectangle r = ksreducerect(rect, borderwidth);
    if (getflag(F_SHADOW) && shadowoffset > 0 && shadowoffset < r.width && shadowoffset < r.height) {
        r.width = uint16_t(r.width - shadowoffset);
        r.height = uint16_t(r.height - shadowoffset);
    }
    // One pixel of each bar is left in the text rectangle, as bar and text share an edge: a width
    // of 200 with a bar of 16 becomes 185.
    if (hscrollbar && r.height > scrollbarwidth) r.height = uint16_t(r.height - scrollbarwidth + 1);
    if (vscrollbar && r.width > scrollbarwidth) r.width = uint16_t(r.width - scrollbarwidth + 1);
    if (focusinset()) r = ksreducerect(r, KSfocuswidth);
    return r;
}

// Gives the width that text is compared with when deciding whether it overflows. It differs from
// gettextrect: 4 is given back when there is a border, and the bar counts in full. A width of 200
// with a border of 2 and a bar of 16 gives 200 - 0 - 16 = 184. A result outside 1 to 65534 becomes
// 0, so callers must expect 0 for a tiny field.
int32_t KSField::getcontentwidth() {
    int32_t w = rect.width;
    if (borderwidth) w -= 2 * int32_t(borderwidth) - 4;
    if (getflag(F_SHADOW)) w -= shadowoffset;
    if (vscrollbar) w -= scrollbarwidth;
    if (focusinset()) w -= 4;
    return w < 1 || w > 65534 ? 0 : w;
}

// Works like getcontentwidth, but the border counts in full: a height of 100 with a border of 2
// gives 96, before shadow, bar and focus ring.
int32_t KSField::getcontentheight() {
    int32_t h = rect.height;
    if (borderwidth) h -= 2 * int32_t(borderwidth);
    if (getflag(F_SHADOW)) h -= shadowoffset;
    if (hscrollbar) h -= scrollbarwidth;
    if (focusinset()) h -= 4;
    return h < 1 || h > 65534 ? 0 : h;
}

// The horizontal shift that the margins give a line, by alignment. With margins of 14 left and 8
// right, left-aligned text moves by 14, right-aligned by -8, and centered by 6.
int32_t KSField::getalignoffset() {
    switch (alignment()) {
    case PA_CENTER: return int32_t(leftmargin) - rightmargin;
    case PA_RIGHT: return -int32_t(rightmargin);
    default: return leftmargin;
    }
}

// Rebuilds every stored total from scratch, so it needs no earlier sizes and suits changes that
// touch the whole text, such as font or width. It does nothing while the field is closed, leaving
// the old totals in place.
void KSField::recompute() {
    if (!opened || !paragraphs) return;
    // Every height may change: the index measures them again.
    textindex.forget();
    KSFont* font = fieldfont();
    bool wrap = !getflag(FF_DONT_WRAP);
    uint16_t width = 0, ascent = 0, descent = 0;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) {
        if (wrap) p->relayout(font);
        else p->layout(font);
        // The whole text is drawn again after a layout of all of it.
        p->cleardirty();
        uint16_t w, a, d;
        p->getmaxmetrics(w, a, d);
        width = std::max(width, w);
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
    }
    textwidth = width;
    widthstale = false;
    maxascent = ascent;
    maxdescent = descent;
    if (getflag(FF_FIXED_LINE_HEIGHT)) {
        const char* name;
        uint16_t height, size, style;
        KSFont* f;
        KSObject::getfontattrs(name, height, size, style, f);
        lineheight = height;
        // The ascent is what the fixed height leaves above the deepest descent: a height of 16
        // with a descent of 4 gives 12. A descent as tall as the line gives 0 instead of wrapping
        // round.
        maxascent = uint16_t(lineheight > maxdescent ? lineheight - maxdescent : 0);
    } else {
        lineheight = 0;
    }
    // Heights are added in a second pass, after the line height has been settled above, because
    // getheight takes the fixed height as its argument.
    uint32_t h = 0;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) h += p->getheight(fixedheight());
    textheight = h;
    resetscrollbars(false);
    if (KSclickfield == this) KSclickfield = nullptr;
}

// Reads the maxima again from the lines the paragraphs already have, which is cheaper than
// recompute. It lays out just those paragraphs that have no lines, and leaves textheight alone.
// Since textwidth is exact afterwards, widthstale is cleared.
void KSField::measure() {
    uint16_t width = 0, ascent = 0, descent = 0;
    KSFont* font = nullptr;
    if (KSParagraph* p = paragraphs) {
        // The paragraphs form a ring, so the end test comes after the step; testing first would
        // end the loop before it began.
        do {
            // Runs merged since the last layout dropped the lines.
            if (!p->getlines() && opened) {
                if (!font) font = fieldfont();
                layoutone(p, font);
                textindex.forget();
            }
            uint16_t w, a, d;
            p->getmaxmetrics(w, a, d);
            width = std::max(width, w);
            ascent = std::max(ascent, a);
            descent = std::max(descent, d);
            p = p->getnext();
        } while (p != paragraphs);
    }
    textwidth = width;
    widthstale = false;
    maxdescent = descent;
    maxascent = getflag(FF_FIXED_LINE_HEIGHT) ? uint16_t(lineheight > descent ? lineheight - descent : 0) : ascent;
}

void KSField::layoutone(KSParagraph* p, KSFont* font) {
    if (getflag(FF_DONT_WRAP)) p->layout(font);
    else p->relayout(font);
}

// Records the sizes of paragraphs that are about to change. Call it before the edit, as the old
// sizes can't be had afterwards. relayoutparagraphs follows the stored pointers, so those
// paragraphs must survive the edit; relayoutrange uses just the numbers, so there they may be
// gone.
std::vector<KSField::LaidOut> KSField::beforechange(const std::vector<KSParagraph*>& ps) {
    std::vector<LaidOut> out;
    if (!opened || !paragraphs) return out;
    KSFont* font = fieldfont();
    uint16_t fixed = fixedheight();
    out.reserve(ps.size());
    for (KSParagraph* p : ps) {
        // Runs merged since the last layout dropped the lines; the layout
        // they had is the one the merged runs give.
        if (!p->getlines()) layoutone(p, font);
        LaidOut l{p, p->getheight(fixed), 0, 0, 0};
        p->getmaxmetrics(l.width, l.ascent, l.descent);
        out.push_back(l);
    }
    return out;
}

// Lays out paragraphs changed in place and corrects the totals by each difference: with a text
// height of 300, a paragraph going from 30 to 45 gives 315. The list must come from beforechange,
// taken before the same edit.
void KSField::relayoutparagraphs(const std::vector<LaidOut>& changed) {
    if (!opened || !paragraphs) return;
    KSFont* font = fieldfont();
    uint16_t fixed = fixedheight();
    int64_t height = textheight;
    bool remeasure = false;
    for (const LaidOut& old : changed) {
        KSParagraph* p = old.p;
        layoutone(p, font);
        p->cleardirty();
        uint16_t width, ascent, descent;
        p->getmaxmetrics(width, ascent, descent);
        height += int64_t(p->getheight(fixed)) - old.height;
        // While widthstale is set, textwidth is still an upper bound for the widths. A paragraph
        // wider than it is therefore surely the widest, and the value is exact again.
        if (width > textwidth) {
            textwidth = width;
            widthstale = false;
        } else if (width < old.width && old.width >= textwidth) {
            // Another paragraph may be as wide as this one was, and finding out means reading them
            // all. The old value stays until freshwidth is called.
            widthstale = true;
        }
        // A taller paragraph raises the maxima; one that was the tallest
        // and shrank, or any change under a fixed line height, has them
        // measured again from every paragraph's lines.
        if (ascent != old.ascent || descent != old.descent) {
            bool shrank = (ascent < old.ascent && old.ascent >= maxascent) ||
                          (descent < old.descent && old.descent >= maxdescent);
            if (fixed || shrank) {
                remeasure = true;
            } else {
                maxascent = std::max(maxascent, ascent);
                maxdescent = std::max(maxdescent, descent);
            }
        }
    }
    textheight = uint32_t(std::clamp<int64_t>(height, 0, UINT32_MAX));
    // Measured once, after the loop, because paragraphs later in the list still had their old
    // lines while it ran.
    if (remeasure) measure();
    resetscrollbars(false);
    if (KSclickfield == this) KSclickfield = nullptr;
}

// Handles edits that split, join or replace paragraphs, where old and new can't be paired. It
// compares the sum of heights and the maxima of the old list with those of the new run from first
// to last. Two paragraphs of 20 joined into one of 20 lower textheight by 20. The result goes to
// showrelaid, which does the scroll bars and drawing.
KSField::Relaid KSField::relayoutrange(const std::vector<LaidOut>& old, KSParagraph* first, KSParagraph* last) {
    Relaid out;
    if (!opened || !paragraphs) return out;
    KSFont* font = fieldfont();
    uint16_t fixed = fixedheight();
    int64_t oldheight = 0;
    uint16_t oldwidth = 0, oldascent = 0, olddescent = 0;
    for (const LaidOut& o : old) {
        oldheight += o.height;
        oldwidth = std::max(oldwidth, o.width);
        oldascent = std::max(oldascent, o.ascent);
        olddescent = std::max(olddescent, o.descent);
    }
    int64_t height = 0;
    uint16_t width = 0, ascent = 0, descent = 0;
    // Both ends are included, and last must be reachable from first through getnext, or the loop
    // doesn't end. Testing after the work lets a run of one paragraph, with first equal to last,
    // be laid out once.
    for (KSParagraph* p = first;; p = p->getnext()) {
        layoutone(p, font);
        p->cleardirty();
        height += p->getheight(fixed);
        uint16_t w, a, d;
        p->getmaxmetrics(w, a, d);
        width = std::max(width, w);
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
        if (p == last) break;
    }
    textheight = uint32_t(std::clamp<int64_t>(int64_t(textheight) + height - oldheight, 0, UINT32_MAX));
    out.height = int32_t(std::min<int64_t>(height, INT32_MAX));
    // Text below the run moves only if the total height differs; with equal heights, drawing the
    // run's own rows can be enough.
    out.whole = height != oldheight;
    if (width > textwidth) {
        textwidth = width;
        widthstale = false;
        if (int32_t(width) > getcontentwidth()) out.whole = true;
    } else if (width < oldwidth && oldwidth >= textwidth) {
        // The widest line may have been here: measured when next asked for.
        widthstale = true;
    }
    // Taller runs raise the maxima; when the tallest went, or under a
    // fixed line height, they are measured again.
    if (ascent != oldascent || descent != olddescent) {
        bool shrank = (ascent < oldascent && oldascent >= maxascent) || (descent < olddescent && olddescent >= maxdescent);
        if (fixed || shrank) {
            measure();
            out.whole = true;
        } else if (ascent > maxascent || descent > maxdescent) {
            maxascent = std::max(maxascent, ascent);
            maxdescent = std::max(maxdescent, descent);
            out.whole = true;
        }
    }
    return out;
}

void KSField::showrelaid(KSParagraph* first, const Relaid& relaid) {
    if (!opened || !paragraphs) return;
    // Comes before the position is read: clamping the scroll can move firstvisibley, and rows
    // computed earlier would then be drawn in the wrong place.
    resetscrollbars(false);
    if (KSclickfield == this) KSclickfield = nullptr;
    // What is drawn again: the rows of the paragraphs laid out, and when the
    // text below them moved, everything down to the field's bottom.
    int32_t y = 0;
    if (!shownparagraphtop(first, y)) return;
    KSRectangle area = textarea();
    int32_t top = texty() + y;
    int32_t bottom = relaid.whole ? int32_t(rect.y) + rect.height : top + relaid.height;
    KSRectangle rows{area.x, int16_t(std::clamp<int32_t>(top, INT16_MIN, INT16_MAX)), area.width,
                     uint16_t(std::clamp<int32_t>(bottom - top, 0, UINT16_MAX))};
    rows = ksintersectrect(rows, relaid.whole ? rect : area);
    if (!rows.isempty()) redraw(rows);
}

// Finds a paragraph's top relative to texty(), and returns false if there is nothing of it to
// draw. When drawing starts at the first paragraph the index answers. Otherwise it walks down from
// firstvisible and stops at the bottom of the area, so paragraphs above firstvisible aren't found,
// and the cost depends on what is shown, not on the text's length.
bool KSField::shownparagraphtop(KSParagraph* target, int32_t& y) {
    if (!paragraphs) return false;
    if (!firstvisible) {
        firstvisible = paragraphs;
        // With nothing scrolled past, the first paragraph's top is the margin less the scroll: a
        // margin of 8 scrolled by 30 gives -22.
        firstvisibley = topmargin - vscroll_;
    }
    KSRectangle area = textarea();
    int32_t bottom = int32_t(area.y) + area.height - texty();
    uint16_t fixed = fixedheight();
    if (firstvisible == paragraphs) {
        KSTextPlace t = textindex.topof(paragraphs, target, fixed);
        if (!t.p) return false;
        y = firstvisibley + t.top;
        return y < bottom;
    }
    int32_t at = firstvisibley;
    KSParagraph* p = firstvisible;
    do {
        if (p == target) {
            y = at;
            return true;
        }
        at += p->getheight(fixed);
        p = p->getnext();
    } while (p != paragraphs && at < bottom);
    return false;
}

KSRectangle KSField::textarea() {
    KSRectangle area = gettextrect();
    return getflag(F_SHOW_BORDER) ? area : ksreducerect(area, -2);
}

// Call this before relying on textwidth, which may still hold the width of a line that has since
// shrunk.
void KSField::freshwidth() {
    if (widthstale) measure();
}

// The path for typing: lays out one paragraph, the focused one if edited is null, and redraws as
// little as it can. Even with draw false the changed lines are marked as clean at the end, so the
// caller then has to draw them itself.
void KSField::updateparagraph(bool relayout, bool draw, KSParagraph* edited) {
    if (!opened || !paragraphs) return;
    if (!focused) focused = paragraphs;
    KSParagraph* p = edited ? edited : focused;
    uint16_t fixed = fixedheight();
    if (!p->getlines()) {
        // Just joined or made: there is no old size to compare with.
        recompute();
        if (draw) redraw(rect);
        p->cleardirty();
        return;
    }
    uint16_t oldheight = p->getheight(fixed);
    uint16_t oldwidth = p->getwidth();
    if (relayout) {
        // The place and the mark are taken before the layout, because changed() needs them
        // afterwards to correct the index instead of dropping it.
        KSTextPlace place = textindex.of(paragraphs, p);
        KSTextIndex::Mark since = KSTextIndex::begin();
        KSFont* font = fieldfont();
        if (getflag(FF_DONT_WRAP)) p->layout(font);
        else p->relayout(font);
        // Only the paragraph's own height changed: tops before it hold.
        if (place.p) textindex.changed(paragraphs, place, since, 0, 0, true);
    }
    uint16_t height = p->getheight(fixed);
    uint16_t width, ascent, descent;
    p->getmaxmetrics(width, ascent, descent);
    bool whole = false, bars = false;
    // A new height moves everything below the paragraph, so its own rows aren't enough and the
    // whole field is drawn.
    if (height != oldheight) {
        textheight = uint32_t(std::max<int64_t>(0, int64_t(textheight) + height - oldheight));
        whole = bars = true;
    }
    if (width > textwidth) {
        textwidth = width;
        widthstale = false;
        bars = true;
        if (int32_t(width) > getcontentwidth()) whole = true;
    } else if (width < oldwidth && oldwidth >= textwidth) {
        // The widest line may have been this paragraph's: the others' widths
        // are read again when the width is next asked for.
        widthstale = true;
        bars = true;
    }
    // Under a fixed line height the ascent isn't compared, as maxascent is then derived from the
    // line height and the descent.
    if (descent > maxdescent || (!fixed && ascent > maxascent)) {
        measure();
        whole = true;
    }
    if (bars) resetscrollbars(false);
    if (draw) {
        if (whole) {
            redraw(rect);
        } else {
            KSRectangle d = p->getdirtyrect(alignment(), fixed);
            if (d.height) {
                // The rows of the changed lines across the text, where the
                // paragraph is drawn.
                KSRectangle tr = gettextrect();
                int32_t top = texttop() + paragraphtoy(p) - 6 + d.y;
                KSRectangle rows{tr.x, int16_t(std::clamp<int32_t>(top, INT16_MIN, INT16_MAX)), tr.width, d.height};
                rows = ksintersectrect(rows, tr);
                if (!rows.isempty()) redraw(rows);
            }
        }
    }
    p->cleardirty();
}

// Gives a paragraph's top, on the same scale as firstvisibley, even when it is scrolled out of
// view. Going backward subtracts heights: with firstvisibley at -10, a paragraph of 20 just above
// starts at -30. A target that isn't in the ring yields the first paragraph's top, so the result
// can't be used to test membership.
int32_t KSField::paragraphtoy(KSParagraph* target) {
    if (!paragraphs) return 0;
    if (!firstvisible) {
        firstvisible = paragraphs;
        firstvisibley = topmargin - vscroll_;
    }
    uint16_t fixed = fixedheight();
    if (firstvisible == paragraphs) {
        // The text is drawn from its first paragraph: the index has the top.
        KSTextPlace t = textindex.topof(paragraphs, target, fixed);
        if (t.p) return firstvisibley + t.top;
    }
    int32_t y = firstvisibley;
    KSParagraph* p = firstvisible;
    // Forward from the first visible paragraph to the ring's end, then
    // backward from it for those above.
    for (;;) {
        if (p == target) return y;
        y += p->getheight(fixed);
        p = p->getnext();
        if (p == paragraphs) break;
    }
    y = firstvisibley;
    for (p = firstvisible; p != paragraphs;) {
        p = p->getprev();
        y -= p->getheight(fixed);
        if (p == target) return y;
    }
    return y;
}

// The area that scrolling is measured against. Without a border it loses one pixel each way. With
// a border thicker than 1 and F_SHOW_BORDER off, it grows by 2 on each side, except next to a bar:
// x 10 and width 100 become 8 and 104, or 8 and 102 with a vertical bar, so the right edge stays
// at 110.
KSRectangle KSField::visiblerect() {
    KSRectangle r = gettextrect();
    if (borderwidth == 0) {
        if (r.width) r.width--;
        if (r.height) r.height--;
    } else if (borderwidth > 1 && !getflag(F_SHOW_BORDER)) {
        r.x = int16_t(r.x - 2);
        r.y = int16_t(r.y - 2);
        r.width = uint16_t(r.width + (vscrollbar ? 2 : 4));
        r.height = uint16_t(r.height + (hscrollbar ? 2 : 4));
    }
    return r;
}

bool KSField::scrolllimits(int32_t& hmax, int32_t& vmax) {
    hmax = hlimit();
    vmax = vlimit();
    return true;
}

// The furthest horizontal scroll, 0 when the text fits. Text 500 wide with margins of 8 in a view
// of 200 gives 500 + 16 - 4 - 200 = 312. The width is refreshed first, since a stale one could
// allow scrolling past the text.
int32_t KSField::hlimit() {
    freshwidth();
    KSRectangle v = visiblerect();
    return std::max<int32_t>(0, int32_t(textwidth) + leftmargin + rightmargin - 4 - v.width);
}

// The furthest vertical scroll. Text 600 high with margins of 8 in a view of 200 gives 600 + 16 -
// 12 - 200 = 404; where the inset applies the view counts as 2 less, giving 406.
int32_t KSField::vlimit() {
    KSRectangle v = visiblerect();
    int32_t vh = v.height;
    if (borderwidth > 1 && !getflag(F_SHOW_BORDER)) {
        bool inset = focusinset() ||
                     (KSlookandfeel == LOOK_MACINTOSH && !KStheme) || (KStheme && KStheme->gettype() == THEME_NATIVE);
        if (inset) vh -= 2;
    }
    return std::max<int32_t>(0, int32_t(topmargin) + int32_t(textheight) + bottommargin - 12 - vh);
}

// Moves by delta within the limits. A delta of 0 is useful too: it pulls the position back after
// the text has become narrower. The message goes out last, once the new position is stored, and
// not at all if nothing moved.
bool KSField::hscroll(int32_t delta, bool draw) {
    int32_t hmax = hlimit();
    int32_t to = int32_t(std::clamp<int64_t>(int64_t(hscroll_) + delta, 0, hmax));
    if (to == hscroll_) return true;
    hscroll_ = to;
    if (draw && opened) redraw(rect);
    message_with("scrollbarDrag", to);
    return true;
}

bool KSField::vscroll(int32_t delta, bool draw) {
    int32_t vmax = vlimit();
    int32_t to = int32_t(std::clamp<int64_t>(int64_t(vscroll_) + delta, 0, vmax));
    if (to == vscroll_) return true;
    // The cached tops move against the scroll, so they stay right without a walk through the text:
    // scrolling from 0 to 30 takes a top of 8 to -22.
    firstvisibley -= to - vscroll_;
    focusedy -= to - vscroll_;
    vscroll_ = to;
    if (draw && opened) redraw(rect);
    message_with("scrollbarDrag", to);
    return true;
}

// Sets the position directly, raising negative values to 0 but applying no upper limit, and
// neither draws nor sends a message. A later vscroll, even by 0, brings it within the limit.
void KSField::setvscroll(int32_t value) {
    if (!paragraphs) return;
    int32_t to = std::max<int32_t>(value, 0);
    firstvisibley -= to - vscroll_;
    focusedy -= to - vscroll_;
    vscroll_ = to;
}

void KSField::readscrollbars() {
    if (!KSscrollbarservices.getthumb) return;
    auto thumb = [](KSControl* bar) {
        // Clamped while still a double, because converting a value that doesn't fit in an int32_t
        // is undefined.
        return int32_t(std::clamp(KSscrollbarservices.getthumb(bar), 0.0, double(INT32_MAX)));
    };
    // A handler of the first scroll may turn the other bar off.
    if (hscrollbar) hscroll(thumb(hscrollbar) - hscroll_, true);
    if (vscrollbar) vscroll(thumb(vscrollbar) - vscroll_, true);
}

// Carries the field's state to its bars, the opposite of readscrollbars. With moveonly just the
// thumb is moved; otherwise range, visible part and line step are set as well. Clamping happens in
// both cases, so a call can scroll the field, redraw it and send a message.
void KSField::resetscrollbars(bool moveonly) {
    if (!hscrollbar && !vscrollbar) return;
    KSRectangle v = visiblerect();
    const char* name;
    uint16_t height, size, style;
    KSFont* f;
    KSObject::getfontattrs(name, height, size, style, f);
    auto set = [&](KSControl* bar, double position, double visible, double end) {
        if (!bar) return;
        // When everything fits, the thumb sits at 0 and the visible part equals the range: an end
        // of 150 in a view of 200 is passed as 0, 150, 0, 150.
        bool fits = visible >= end;
        if (moveonly) {
            if (KSscrollbarservices.movethumb) KSscrollbarservices.movethumb(bar, fits ? 0 : position);
            return;
        }
        if (KSscrollbarservices.setvalues)
            KSscrollbarservices.setvalues(bar, fits ? 0 : position, fits ? end : visible, fits ? 0 : height, end);
        bar->setflag(getflag(F_DISABLED), F_DISABLED);
    };
    if (hscrollbar) {
        // Clamps before the position is handed on. The message this may send can run a handler
        // that turns the bar off, which is why set() tests the bar again.
        hscroll(0, true);
        freshwidth();
        set(hscrollbar, hscroll_, v.width, double(textwidth) + leftmargin + rightmargin - 8);
    }
    if (vscrollbar) {
        vscroll(0, true);
        set(vscrollbar, vscroll_, v.height, double(topmargin) + textheight + bottommargin - 12);
    }
}

// Adds its own bits to those of the base control: 4 for opaque, 16 while the mouse is held down
// inside an unselected field, 32 for the focus, and 64 in every case. An opaque field with the
// focus adds 4 + 32 + 64 = 100.
uint32_t KSField::getinfo(KSControl*& which) {
    uint32_t info = KSControl::getinfo(which);
    if (getflag(F_OPAQUE)) info |= 4;
    if ((state & CS_MOUSE_DOWN) && !(state & CS_SELECTED) && kspointinrect(rect, mx, my)) info |= 16;
    if (state & CS_KFOCUSED) info |= 32;
    return info | 64;
}

// Places the bars but lays out no text, so after a change of width wrapped lines keep their old
// breaks until a layout such as recompute runs.
void KSField::setrect(const KSRectangle& r) {
    rect = r;
    setsbrects();
}

void KSField::setsbrects() {
    if (!hscrollbar && !vscrollbar) return;
    uint8_t barborder = KSlookandfeel == LOOK_WINDOWS95 ? 0 : 2;
    for (KSControl* bar : {vscrollbar, hscrollbar}) {
        if (!bar) continue;
        if (KSscrollbarservices.setborderwidth) KSscrollbarservices.setborderwidth(bar, barborder);
        uint16_t thick = bar == vscrollbar ? bar->getrect().width : bar->getrect().height;
        // The field takes over a bar's thickness only when both values are 16 or 20; a bar of
        // another size leaves scrollbarwidth as it is.
        if ((scrollbarwidth == 20 || scrollbarwidth == 16) && (thick == 20 || thick == 16) && thick)
            scrollbarwidth = thick;
    }
    // One pixel less than the border is taken off, so the bars overlap its innermost pixel instead
    // of drawing a second line beside it.
    KSRectangle base = ksreducerect(rect, borderwidth ? borderwidth - 1 : 0);
    if (focusinset()) base = ksreducerect(base, KSfocuswidth);
    int32_t shadow = getflag(F_SHADOW) ? shadowoffset : 0;
    // With both bars present each stops short of the corner, overlapping the other by one pixel.
    int32_t shorten = hscrollbar && vscrollbar ? scrollbarwidth - 1 : 0;
    if (vscrollbar) {
        KSRectangle v = base;
        v.x = int16_t(base.x + base.width - scrollbarwidth - (shadow > 0 ? shadow : 0));
        v.width = scrollbarwidth;
        // A shadow shortens the bar whichever way it falls, and a negative one also moves its
        // start: with 4 or -4 a height of 100 becomes 96, and with -4 the bar starts 4 lower. The
        // result is held at 0 below, as a negative height would wrap round to a huge one.
        int32_t h = int32_t(base.height) - std::abs(shadow) - shorten;
        if (shadow < 0) v.y = int16_t(v.y - shadow);
        v.height = uint16_t(std::max<int32_t>(h, 0));
        vscrollbar->setrect(v);
    }
    if (hscrollbar) {
        KSRectangle hr = base;
        hr.y = int16_t(base.y + base.height - scrollbarwidth - (shadow > 0 ? shadow : 0));
        hr.height = scrollbarwidth;
        int32_t w = int32_t(base.width) - std::abs(shadow) - shorten;
        if (shadow < 0) hr.x = int16_t(hr.x - shadow);
        hr.width = uint16_t(std::max<int32_t>(w, 0));
        hscrollbar->setrect(hr);
    }
    // Comes last, since the visible area depends on scrollbarwidth, which may have changed above.
    resetscrollbars(false);
}
