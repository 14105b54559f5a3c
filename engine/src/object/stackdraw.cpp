// The stack's window drawing: one pending area for everything marked, drawn
// through one offscreen buffer copied to the window at once, the arrow bars
// of a scrolling menu, and the window title.
#include <algorithm>

#include "object/card.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/group.h"
#include "object/screen.h"
#include "stack.h"

namespace {

// One drawing at a time: a draw asked for while one runs is dropped.
bool drawing = false;

// Rows kept free at each end of a scrolling menu: a 2-pixel border and the 14 rows that the bar
// fills.
constexpr int16_t ARROW_BAR = 16;

}  // namespace

void KSStack::addupdate(const KSRectangle& r) {
    uint16_t scroll = getscroll();
    // Card coordinates include the scroll: with a scroll of 20 and a height of 300, rows 20 to 319
    // are kept.
    KSRectangle area = kscliprect(r, 0, scroll, rect.width, rect.height);
    // updatearea means something only while CS_NEEDUPDATE is set. Otherwise the new area replaces
    // it, and an empty new area leaves a pending one as it was.
    if ((state & CS_NEEDUPDATE) && area.width != 0 && area.height != 0) area = ksunionrect(updatearea, area);
    else if ((state & CS_NEEDUPDATE) && (area.width == 0 || area.height == 0)) area = updatearea;
    updatearea = area;
    setstate(area.width != 0 && area.height != 0, CS_NEEDUPDATE);
}

// Marks the area, then draws everything pending at once. While the screen is locked, or the stack
// is being set up or hidden, the area stays pending.
void KSStack::updaterect(const KSRectangle& r) {
    if (mode == 0 || !window || (state & CS_ICONIC)) return;
    addupdate(r);
    if (KSlockscreen != 0 || (state & CS_SETTINGUP) || !getflag(F_VISIBLE) || !(state & CS_NEEDUPDATE)) return;
    // The area is copied and the flag cleared before drawing, so an addupdate made during the draw
    // starts a new area that isn't wiped afterwards.
    KSRectangle area = updatearea;
    state &= ~CS_NEEDUPDATE;
    drawwindow(area);
}

// Reports what is waiting to be drawn without clearing it. r counts only when the result is true,
// since it may be filled with an old area otherwise.
bool KSStack::getupdaterect(KSRectangle& r) {
    if (state & CS_NEEDTITLE) updatetitle();
    if (mode == 0 || (state & CS_ICONIC)) return false;
    if (state & CS_NEEDREOPEN) {
        r = curcard ? curcard->getrect() : KSRectangle{0, 0, rect.width, rect.height};
        return true;
    }
    r = updatearea;
    return (state & CS_NEEDUPDATE) != 0;
}

void KSStack::drawwindow(const KSRectangle& r) {
    // Closed or collapsed windows, and windows a script has just taken
    // away, still hear of exposures: those draw nothing.
    if (mode == 0 || !window || (state & CS_ICONIC) || !KSscreen || !curcard) return;
    if (state & CS_NEEDTITLE) updatetitle();
    if (drawing) return;
    if (windowshape) {
        drawshaped(r);
        return;
    }
    // A buffer left from an earlier window shape has no use once the shape is gone.
    if (shapebuffer) {
        KSscreen->freepixmap(shapebuffer);
        shapebuffer = nullptr;
    }
    KSRectangle whole = kscliprect(r, 0, 0, rect.width, uint16_t(rect.height + getscroll()));
    // No more is drawn than a window's buffer holds: twice the width and
    // height of the displays together.
    const KSDisplay* displays = nullptr;
    if (uint32_t n = KSscreen->getdisplays(displays)) {
        int32_t right = 0, bottom = 0;
        // Two displays of 1920 by 1080 side by side give right 3840 and bottom 1080, so the limit
        // is 7680 by 2160.
        for (uint32_t i = 0; i < n; i++) {
            right = std::max(right, displays[i].viewport.x + int32_t(displays[i].viewport.width));
            bottom = std::max(bottom, displays[i].viewport.y + int32_t(displays[i].viewport.height));
        }
        whole = kscliprect(whole, 0, 0, std::max(right, 1) * 2, std::max(bottom, 1) * 2);
    }
    if (whole.width == 0 || whole.height == 0) return;
    // A separate copy, because drawcontent narrows area in place while the copy to the window
    // needs the full rectangle.
    KSRectangle area = whole;
    KSContext* dc = KSscreen->createoffscreencontext(area.width, area.height, getblendlevel() <= 99, false);
    if (!dc) return;
    // Nothing may return between here and the reset below, or every later draw would be dropped.
    drawing = true;
    // Lets the card draw in its own coordinates although the buffer is only as large as the area.
    dc->setorigin(area.x, area.y);
    dc->setclip(area);
    dc->setfunction(INK_SRC_COPY);
    dc->setopacity(255);
    drawcontent(dc, area);
    drawing = false;
    // The whole buffer goes across: the arrow bars lie outside the area
    // the card drew.
    KSscreen->copytowindow(window, dc, whole);
    KSscreen->freecontext(dc);
}

void KSStack::drawshaped(const KSRectangle& r) {
    uint16_t w = uint16_t(std::min<uint32_t>(windowshape->width, 0xFFFF));
    uint16_t h = uint16_t(std::min<uint32_t>(windowshape->height, 0xFFFF));
    KSRectangle area = kscliprect(r, 0, 0, w, h);
    if (area.width == 0 || area.height == 0) return;
    // The buffer stays while the mask keeps its size: what lies outside
    // the area is still the last drawing.
    uint16_t bw, bh, bd;
    if (shapebuffer && !(KSscreen->getpixmapgeometry(shapebuffer, bw, bh, bd) && bw == w && bh == h)) {
        KSscreen->freepixmap(shapebuffer);
        shapebuffer = nullptr;
    }
    if (!shapebuffer) shapebuffer = KSscreen->createpixmap(w, h, 32);
    KSContext* dc = shapebuffer ? KSscreen->createcontext(shapebuffer, true, false) : nullptr;
    if (!dc) return;
    drawing = true;
    dc->setorigin(0, 0);
    dc->setclip(area);
    dc->setfunction(INK_SRC_COPY);
    dc->setopacity(255);
    drawcontent(dc, area);
    dc->setclip(area);
    dc->applywindowshape(*windowshape, w, h);
    drawing = false;
    // All of the buffer is copied, not just the area, as the rest still holds the last drawing.
    KSscreen->copytowindow(window, dc, {0, 0, w, h});
    KSscreen->freecontext(dc);
}

// Needs a current card, which drawwindow has checked. On a scrolling menu, area comes back without
// the border and arrow bars, and the clip keeps the card off them.
void KSStack::drawcontent(KSContext* dc, KSRectangle& area) {
    if (menuheight > rect.height || menuscroll != 0) {
        drawmenuarrows(dc, area);
        dc->setclip(area);
    }
    if (area.width != 0 && area.height != 0) curcard->draw(dc, area, false);
}

// Narrows area to what the card may draw, and paints the frame and arrows if there is a dc. With a
// height of 300 and a menuheight of 500, a menuscroll of -100 calls for both arrows, and -200 for
// the upper one only.
void KSStack::drawmenuarrows(KSContext* dc, KSRectangle& area) {
    int32_t w = rect.width, h = rect.height;
    if (dc) ksdraw3d(*this, *dc, curcard ? curcard->getrect() : KSRectangle{0, 0, rect.width, rect.height}, 0,
                     borderwidth);
    area = kscliprect(area, 2, 2, std::max(w - 4, 0), std::max(h - 4, 0));
    auto empty = [&] { return area.width == 0 || area.height == 0; };
    if (menuscroll < 0 && !empty() && area.y < ARROW_BAR) {
        // An area from row 2 to 102 becomes row 16 with a height of 86. One that ends within the
        // bar becomes empty.
        int32_t bottom = area.y + area.height;
        if (bottom <= ARROW_BAR) area.height = 0;
        else {
            area.height = uint16_t(bottom - ARROW_BAR);
            area.y = ARROW_BAR;
        }
        if (dc) {
            kssetforeground(*this, *dc, CR_BACKGROUND, false, false);
            dc->fillrect({2, 2, uint16_t(std::max(w - 4, 0)), 14});
            kssetforeground(*this, *dc, CR_FOREGROUND, false, false);
            KSPoint up[3] = {{int16_t(w / 2), 4}, {int16_t(w / 2 + 5), 9}, {int16_t(w / 2 - 5), 9}};
            dc->fillpolygon(up, 3);
        }
    }
    // With a height of 300 the card's part ends at row 284, and the bar fills rows 284 to 297.
    if (menuscroll + int32_t(menuheight) > h && !empty() && area.y + area.height > h - ARROW_BAR) {
        if (area.y >= h - ARROW_BAR) area.height = 0;
        else area.height = uint16_t(h - ARROW_BAR - area.y);
        if (dc) {
            kssetforeground(*this, *dc, CR_BACKGROUND, false, false);
            dc->fillrect({2, int16_t(h - ARROW_BAR), uint16_t(std::max(w - 4, 0)), 14});
            kssetforeground(*this, *dc, CR_FOREGROUND, false, false);
            KSPoint down[3] = {{int16_t(w / 2), int16_t(h - 4)}, {int16_t(w / 2 + 5), int16_t(h - 9)},
                               {int16_t(w / 2 - 5), int16_t(h - 9)}};
            dc->fillpolygon(down, 3);
        }
    }
    if (empty()) area.width = area.height = 0;
}

// An empty text removes the title, so the window shows the stack's name again.
void KSStack::settitle(KSString text) {
    if (text.length == 0) title.reset();
    else title = std::string(text.view());
    setflag(title.has_value(), F_TITLE);
    updatetitle();
}

void KSStack::updatetitle() {
    if (mode == 0 || !window || !hasname()) return;
    if (KSlockscreen != 0 || (state & CS_SETTINGUP)) {
        state |= CS_NEEDTITLE;
        // Forgetting the last title makes the delayed update pass the equality test below and
        // reach the window.
        titlestring.clear();
        return;
    }
    std::string base = title ? *title : std::string(getname().view());
    std::string text = base;
    auto countcards = [&](uint32_t& current) {
        // Numbers start at 1. 0 stands for a current card that isn't in the stack's index.
        current = hascard(curcard) ? cardindex.placeof(curcard) + 1 : 0;
        return cardindex.size();
    };
    if (editing) {
        text = base + " (background \"" + std::string(editing->getname().view()) + "\")";
    } else if (!title) {
        uint32_t current;
        uint32_t n = countcards(current);
        // For a stack named "Home" on card 3 of 5 this gives "Home (3) *", or "Home (3)" when
        // locked. With one card it gives "Home *" or plain "Home".
        if (mode == WM_TOPLEVEL) text = n > 1 ? base + " (" + std::to_string(current) + ") *" : base + " *";
        else if (mode == WM_TOPLEVEL_LOCKED && n > 1) text = base + " (" + std::to_string(current) + ")";
    }
    state &= ~CS_NEEDTITLE;
    // titlestring holds the last title set, so an unchanged one costs no call to the screen.
    if (text == titlestring) return;
    titlestring = text;
    if (KSscreen) KSscreen->setname(window, titlestring.c_str());
}
