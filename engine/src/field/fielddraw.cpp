// Drawing a field: border, background, the text from the first visible
// paragraph, grids and the insertion point, which blinks.
#include <algorithm>
#include <cstring>

#include "field.h"
#include "object/fieldservices.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/theme.h"

// The field showing the insertion point, whether it is shown and where (in
// window coordinates).
KSField* KScursorfield = nullptr;
// One set of these variables serves every field, so at most one insertion point exists at a time;
// placecursor takes it over from the field that held it before.
static bool cursorshown = false;
static KSRectangle cursorrect{};

namespace {

constexpr const char* BLINK_MESSAGE = "internal";
constexpr const char* DRAG_SCROLL_MESSAGE = "internal2";

KSRectangle grow(const KSRectangle& r, int32_t n) { return ksreducerect(r, -n); }

}  // namespace

// Opacity and ink are set before begin() and stay in force until end(). A printer context skips
// all of these calls, and the selection marks as well.
void KSField::draw(KSContext* dc, const KSRectangle& dirty, bool) {
    if (!dc) return;
    bool printing = dc->gettype() == CONTEXT_PRINTER;
    if (!printing) {
        // The percentage is cut at 100 and scaled to 0..255: 50 gives 127, 100 gives 255.
        dc->setopacity(uint8_t(std::min<uint32_t>(opacity, 100) * 255 / 100));
        dc->setfunction(ink);
        dc->begin(0);
    }
    // Moving or resizing takes the scroll bars along; a new size, or a
    // selected field that was scrolled, shows its text from the top again.
    if ((state & (CS_MOVE | CS_SIZE)) && (vscrollbar || hscrollbar)) setsbrects();
    if ((state & CS_SIZE) || ((state & CS_SELECTED) && (hscroll_ || vscroll_))) {
        resetscroll();
        recompute();
    }
    dc->setclip(dirty);
    if (getflag(F_SHOW_BORDER) && borderwidth) {
        KSRectangle b = grow(gettextrect(), borderwidth);
        // The border encloses the scroll bars too, so the text rectangle is widened again by their
        // size. Outside Motif it grows one pixel less: a bar width of 16 adds 15. A rectangle no
        // larger than a bar is left as it is.
        int32_t extra = KSlookandfeel == LOOK_MOTIF ? scrollbarwidth : scrollbarwidth - 1;
        if (vscrollbar && b.width > scrollbarwidth) b.width = uint16_t(b.width + extra);
        if (hscrollbar && b.height > scrollbarwidth) b.height = uint16_t(b.height + extra);
        if (getflag(F_3D)) drawframe(*dc, b);
        else ksdrawborder(*this, *dc, b, borderwidth);
    }
    drawtext(*dc, dirty);
    // drawtext narrows the clip to the text and clears it at its end, so the clip to the dirty
    // area has to be set again before the shadow and the focus ring.
    dc->setclip(dirty);
    bool focusring = (state & CS_KFOCUSED) && borderwidth && focusborder();
    if (getflag(F_SHADOW))
        ksdrawshadow(*this, *dc, focusinset() ? ksreducerect(rect, KSfocuswidth) : rect, shadowoffset);
    if (focusring) {
        // The ring goes round the field without its shadow. The subtraction is held at 0, since a
        // negative width would wrap to a huge unsigned one.
        KSRectangle r = rect;
        if (getflag(F_SHADOW)) {
            r.width = uint16_t(std::max<int32_t>(0, r.width - shadowoffset));
            r.height = uint16_t(std::max<int32_t>(0, r.height - shadowoffset));
        }
        drawfocus(*dc, r, KSfocuswidth);
    }
    if (!printing) dc->end();
    if ((state & CS_SELECTED) && !printing) drawselected(dc);
}

// The theme is tried first; when it has no field frame, the border is not 2 wide or drawwidget
// returns false, control falls through to the bevel.
void KSField::drawframe(KSContext& dc, const KSRectangle& b) {
    // The theme draws a three-D frame of the standard width as its field
    // (or list) frame; otherwise a bevel of the border width.
    if (KStheme && borderwidth == 2 && KStheme->iswidgetsupported(WIDGET_FIELDFRAME)) {
        KSWidgetInfo w;
        w.type = islist() && KStheme->iswidgetsupported(WIDGET_LISTFRAME) ? WIDGET_LISTFRAME : WIDGET_FIELDFRAME;
        KSControl* which = nullptr;
        uint32_t info = getinfo(which);
        // The bits from getinfo are split: disabled and pressed go into the state, the rest into
        // the attributes.
        w.state = info & (WIDGET_DISABLED | WIDGET_PRESSED);
        w.attributes = info & ~uint32_t(WIDGET_DISABLED | WIDGET_PRESSED);
        w.datakind = WIDGET_DATA_OBJECT;
        w.data = which;
        if (KStheme->drawwidget(dc, w, b)) return;
    }
    ksdraw3d(*this, dc, b, 2, borderwidth);
}

// Works from back to front: background, ruled lines, text, grids, insertion point, and last the
// scroll bars, which are drawn without the clip to the text.
void KSField::drawtext(KSContext& dc, const KSRectangle& dirty) {
    KSRectangle area = gettextrect();
    if (!getflag(F_SHOW_BORDER)) area = grow(area, 2);
    area = ksintersectrect(area, dirty);
    if (area.isempty() || !paragraphs) return;
    dc.setclip(area);
    if (getflag(F_OPAQUE)) {
        kssetforeground(*this, dc, CR_BACKGROUND, false, false);
        dc.fillrect(area);
    }
    // A null firstvisible means the place has to be worked out again: start at the first
    // paragraph, shifted up by the scroll. With a top margin of 8 and a scroll of 100 it starts at
    // -92.
    if (!firstvisible) {
        firstvisible = paragraphs;
        firstvisibley = topmargin - vscroll_;
    }
    uint16_t fixed = fixedheight();
    int32_t bottom = area.y + area.height;
    if (fixed && getflag(FF_SHOW_LINES)) {
        kssetforeground(*this, dc, CR_BORDER, false, false);
        // The lines are counted from the first visible paragraph so that they scroll with the
        // text; those above the area are stepped over, not drawn.
        for (int32_t y = texttop() + firstvisibley + maxascent - 6; y < bottom; y += fixed)
            if (y >= area.y) dc.fillrect(KSRectangle{area.x, int16_t(y), area.width, 1});
    }
    KSFont* font = fieldfont();
    kssetforeground(*this, dc, CR_FOREGROUND, false, false);
    int32_t x = textx();
    int32_t y = texty() + firstvisibley;
    KSParagraphMarks marks;
    // Two sets of marks are kept so that the paragraph being composed can show its composition and
    // the found box together; the found range is copied across in the loop.
    KSParagraphMarks composed;
    KSParagraph* composing = compositionmarks(composed);
    // The index in the whole text at which the current paragraph starts; foundmarks needs it to
    // place the found box.
    uint32_t base = 0;
    KSParagraph* p = firstvisible;
    if (firstvisible == paragraphs) {
        // Paragraphs above the area draw nothing: drawing starts at the
        // first that reaches down to it.
        KSTextPlace at = textindex.bytop(paragraphs, int32_t(area.y) - y - 1, fixed);
        // The paragraph, its top and its start index must move together; otherwise the text would
        // be drawn at the wrong height or the found box in the wrong place.
        p = at.p;
        y += at.top;
        base = at.start;
    } else if (KSfoundfield == this) {
        // Walking the paragraphs is only worth it when this field holds the found box, because
        // foundmarks ignores base otherwise. The added 1 is the line break after each paragraph.
        for (KSParagraph* q = paragraphs; q != firstvisible; q = q->getnext()) base += q->gettextlength() + 1u;
    }
    // The paragraphs form a ring, so coming back to the first one ends the text; passing the
    // bottom of the area ends it sooner.
    do {
        int32_t h = p->getheight(fixed);
        foundmarks(base, p->gettextlength(), marks);
        composed.foundfrom = marks.foundfrom;
        composed.foundto = marks.foundto;
        base += p->gettextlength() + 1u;
        // Positions are passed on as 16-bit values, so they are held at the limits: a y of 40000
        // becomes 32767 and does not wrap to a negative number.
        if (y + h >= area.y)
            p->draw(dc, int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX)),
                    int16_t(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX)), alignment(), fixed,
                    p == composing ? composed : marks, font);
        y += h;
        p = p->getnext();
    } while (p != paragraphs && y < bottom);

    if (getflag(FF_VGRID) || (getflag(FF_HGRID) && fixed)) {
        kssetforeground(*this, dc, CR_BORDER, false, false);
        if (getflag(FF_VGRID)) {
            const uint16_t* stops;
            uint16_t n;
            bool vgrid;
            gettabs(stops, n, vgrid);
            int32_t right = area.x + area.width;
            // The step is the gap between the last two stops, or the stop itself when there is
            // just one: 50 and 120 go on to 190 and 260, a single 50 goes on to 100 and 150.
            int32_t last = 0, step = n ? stops[n - 1] : 0;
            if (n > 1) step = stops[n - 1] - stops[n - 2];
            for (uint16_t i = 0; i < n; i++) {
                last = stops[i];
                int32_t gx = textleft() + last - hscroll_;
                // Here last is already at or past the right edge, so the repeating loop below
                // draws nothing either.
                if (gx >= right) break;
                dc.drawline(int16_t(gx), area.y, int16_t(gx), int16_t(bottom - 1));
            }
            // The last interval repeats to the right edge.
            for (int32_t gx = textleft() + last + step - hscroll_; step > 0 && gx < right; gx += step)
                dc.drawline(int16_t(gx), area.y, int16_t(gx), int16_t(bottom - 1));
        }
        if (getflag(FF_HGRID) && fixed) {
            for (int32_t gy = texttop() + firstvisibley + maxascent + maxdescent - 6; gy < bottom; gy += fixed)
                if (gy >= area.y) dc.drawline(area.x, int16_t(gy), int16_t(area.x + area.width - 1), int16_t(gy));
        }
    }
    // Drawn while the clip to the text is still set, and after the text and grids so that they do
    // not cover it.
    if (KScursorfield == this && cursorshown) drawcursor(dc);
    dc.clearclip();
    if (vscrollbar && getflag(F_VSCROLLBAR) && !ksintersectrect(vscrollbar->getrect(), dirty).isempty())
        vscrollbar->draw(&dc, dirty, false);
    if (hscrollbar && getflag(F_HSCROLLBAR) && !ksintersectrect(hscrollbar->getrect(), dirty).isempty())
        hscrollbar->draw(&dc, dirty, false);
}

// ---- the insertion point ------------------------------------------------------------------

bool KSField::cursorisshown() const { return KScursorfield == this && cursorshown; }

// Keeps the last place even after the insertion point is taken away; cursorisshown tells whether
// it is current.
KSRectangle KSField::getcursorrect() const { return cursorrect; }

// Takes a place within a paragraph and that paragraph's y, turns them into field coordinates and
// then, by adding rect, into window coordinates. With scroll set, the text is first scrolled to
// bring the place into view.
void KSField::placecursor(bool scroll, KSRectangle loc, int32_t paragraphy) {
    loc.y = int16_t(loc.y - 1);
    loc.height = uint16_t(loc.height + 2);
    if (islist() && KSlookandfeel != LOOK_WINDOWS95) {
        loc.y = int16_t(loc.y - 1);
        loc.height = uint16_t(loc.height + 2);
    }
    int32_t inset = focusinset() ? KSfocuswidth : 0;
    int32_t x = loc.x + getalignoffset() - hscroll_ + borderwidth - 2 + inset;
    int32_t y = loc.y + paragraphy + borderwidth - 6 + inset;
    KSRectangle tr = gettextrect();
    if (scroll) {
        int32_t top = rect.y + y, bot = top + loc.height;
        int32_t trtop = tr.y + 1, trbot = tr.y + tr.height;
        bool moved = false;
        // Scrolling up is done only when the insertion point fits into the text rectangle at all.
        if (top < trtop && bot - top <= tr.height) {
            int32_t before = vscroll_;
            vscroll(top - trtop, true);
            // The position is corrected by what vscroll_ really changed, not by what was asked
            // for. With top at 90 and the limit at 100, a scroll from 50 to 40 moves y down by 10.
            y -= vscroll_ - before;
            moved = true;
        } else if (bot > trbot) {
            int32_t before = vscroll_;
            vscroll(bot - trbot, true);
            y -= vscroll_ - before;
            moved = true;
        }
        if (!islist()) {
            int32_t left = rect.x + x, trleft = tr.x + 2, trright = tr.x + tr.width;
            if (left < trleft) {
                int32_t before = hscroll_;
                hscroll(left - trleft, true);
                x -= hscroll_ - before;
                moved = true;
            } else if (left + loc.width > trright) {
                int32_t before = hscroll_;
                hscroll(left + loc.width - trright, true);
                x -= hscroll_ - before;
                moved = true;
            }
        }
        if (moved) resetscrollbars(true);
    }
    // The scrolling is done by now, so a field that may not show the insertion point has still
    // brought its place into view.
    bool allowed = ((state & CS_KFOCUSED) || (state & FS_DRAG_OVER)) && (!islocked() || islist());
    uint32_t from = 0, to = 0;
    if (allowed && !(state & FS_DRAG_OVER) && focused && focused->isselection() && getselection(from, to)) {
        bool native = KSlookandfeel == LOOK_MACINTOSH ||
                      (KStheme && (KStheme->getlookandfeel() == LOOK_MACINTOSH || KStheme->gettype() == THEME_NATIVE));
        if (native) allowed = false;
    }
    if (!allowed) return;
    KSRectangle r{int16_t(rect.x + x), int16_t(rect.y + y), loc.width, loc.height};
    // A list marks the whole line: the box spans the text rectangle less 1 pixel on each side, or
    // 2 under the Windows look, so a width of 100 gives 98 or 96.
    if (islist()) {
        bool win = KSlookandfeel == LOOK_WINDOWS95;
        r.x = int16_t(tr.x + (win ? 2 : 1));
        r.width = uint16_t(std::max<int32_t>(0, tr.width - (win ? 4 : 2)));
    }
    r = ksintersectrect(r, tr);
    if (r.isempty() || !opened) {
        if (KScursorfield == this) cursorshown = false;
        return;
    }
    // This must come before cursorrect is overwritten, because removecursor redraws the old
    // rectangle from that same variable.
    if (KScursorfield && KScursorfield != this) KScursorfield->removecursor();
    cursorrect = r;
    KScursorfield = this;
    cursorshown = true;
    redraw(r);
}

void KSField::replacecursor(bool scroll) {
    if (!opened || !paragraphs) return;
    if (!focused) focused = paragraphs;
    // Without lines there is no layout to take a position from, so the text is laid out first.
    if (!focused->getlines()) recompute();
    KSRectangle loc = focused->indextoloc(KS_NO_INDEX, alignment(), fixedheight(), fieldfont());
    placecursor(scroll, loc, paragraphtoy(focused));
}

// Gives up KScursorfield as well as hiding the mark, so the next placecursor starts afresh. In a
// locked field that is not a list it does nothing.
void KSField::removecursor() {
    if (!opened || (islocked() && !islist())) return;
    if (KScursorfield == this && (cursorshown || islist())) {
        cursorshown = false;
        KScursorfield = nullptr;
        redraw(cursorrect);
    }
}

void KSField::drawcursor(KSContext& dc) {
    kssetforeground(*this, dc, CR_FOREGROUND, false, false);
    if (!islist()) {
        // The end point is inclusive: a height of 12 from y 20 ends at 31.
        dc.drawline(cursorrect.x, cursorrect.y, cursorrect.x,
                    int16_t(cursorrect.y + std::max<int32_t>(cursorrect.height, 1) - 1));
        return;
    }
    bool native = KSlookandfeel == LOOK_MACINTOSH || (KStheme && KStheme->getlookandfeel() == LOOK_MACINTOSH);
    if (!native && focused && focused->gettextlength() > 0) dc.drawrect(cursorrect);
}

// Each message turns the insertion point over and asks for the next one. Losing the focus, closing
// or a drag over the field returns before the new message, which ends the chain. Blinking passes
// false so that it never scrolls the text back to the insertion point.
void KSField::blink() {
    if (!opened || !(state & CS_KFOCUSED) || (state & FS_DRAG_OVER)) return;
    if (cursorisshown()) removecursor();
    else replacecursor(false);
    if (KSscreen) KSscreen->addmessage(this, BLINK_MESSAGE, KSblinkrate);
}

// Keeps itself going while a selection or a drag lasts, even with the pointer inside the text,
// since it may leave again without another start. Outside, extending the selection or placing the
// drop point scrolls the text towards the pointer.
void KSField::dragscroll() {
    if (!opened || !(state & (FS_SELECTING | FS_DRAG_OVER))) return;
    if (!kspointinrect(gettextrect(), KSmousex, KSmousey)) {
        if (state & FS_SELECTING) {
            extendselection(KSmousex, KSmousey);
            replacecursor(true);
        } else {
            positioncursor();
        }
    }
    if (KSscreen) KSscreen->addmessage(this, DRAG_SCROLL_MESSAGE, KSsyncrate);
}
