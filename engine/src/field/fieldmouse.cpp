// The mouse in a field: button-1 presses, drags and releases in the browse
// tool become selections by character, word (double click), paragraph
// (triple click) and Shift-extension, picks in list fields, presses on
// links ("linkClicked"), and the middle-button paste of the display's
// primary selection. The selection is kept as whole-text indices with an
// anchor range, so that a drag or Shift-click extends from where the
// selecting began.
#include <algorithm>
#include <cstring>

#include "field.h"
#include "field/block.h"
#include "object/card.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/textattrs.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "script/textconvert.h"

namespace {

using KSTextAttrs::STYLE_LINK;

// The style bit of link runs.
// Entries of the cursor table the field shows over its text.
// The drag-scroll tick while a selection is held outside the text.
constexpr const char* DRAG_SCROLL_MESSAGE = "internal2";
// Shorter texts pasted with the middle button are offered as keys first.
constexpr size_t PASTE_AS_KEYS = 32;

// The selection modes of the press in progress, and where it began.
struct PressState {
    bool word = false;        // a double click: by words
    bool line = false;        // a triple click: by paragraphs
    bool extend = false;      // Shift, or a drag: from the anchor
    bool firstclick = true;   // list fields: false toggles the clicked line
    KSField* field = nullptr;  // the field the anchor belongs to
    uint32_t anchorfrom = 0;  // the range the press began on
    uint32_t anchorto = 0;
    KSParagraph* anchorline = nullptr;  // list fields: the line it began on
};
PressState press;

// A press on a link: the link's range (the runs are found again from it,
// so that a handler changing the text leaves nothing dangling) and the
// area it covers.
struct LinkPress {
    KSField* field = nullptr;
    uint32_t from = 0;
    uint32_t to = 0;
    KSRectangle area{};
};
LinkPress linkpress;

uint32_t currenttool(KSObject* o) {
    KSStack* s = o->getstack();
    return s ? s->gettool(o) : KScurtool;
}

bool islinkrun(const KSBlock* b) {
    const char* n;
    uint16_t s, style;
    return b->getfont(n, s, style) && (style & STYLE_LINK);
}

bool commanddown() { return (KSmodifierstate & MS_COMMAND) != 0; }

void clearmodes() {
    press.word = press.line = press.extend = false;
    press.firstclick = true;
}

// Marks the runs of a link pressed or not, from first to last.
void presslink(KSBlock* first, KSBlock* last, bool on) {
    for (KSBlock* b = first;; b = b->nextof<KSBlock>()) {
        b->sethilite(on);
        if (b == last || b->nextof<KSBlock>() == first) break;
    }
}

}  // namespace

void ksfieldmouseforget(KSField* f) {
    if (press.field == f) {
        press.field = nullptr;
        press.anchorline = nullptr;
    }
    if (linkpress.field == f) linkpress.field = nullptr;
}

// ---- where a press lands ------------------------------------------------------------------

void KSField::hitrange(int16_t x, int16_t y, bool word, bool line, uint32_t& from, uint32_t& to) {
    from = to = 0;
    if (!paragraphs) return;
    // The walk starts from the first visible paragraph, whose top is known
    // whatever selection the text was given since.
    if (!firstvisible) {
        firstvisible = paragraphs;
        firstvisibley = topmargin - vscroll_;
    }
    KSFont* font = fieldfont();
    uint16_t align = alignment();
    uint16_t fixed = fixedheight();
    // Text coordinates, as the text is drawn.
    int32_t tx = int32_t(x) - textx();
    int32_t ty = int32_t(y) - texty();
    KSParagraph* p = firstvisible;
    int32_t top = firstvisibley;
    startat(ty, p, top);
    KSParagraph::FocusMode mode;
    mode.clear = true;
    mode.wordmode = word;
    mode.paramode = line;
    // Each paragraph answers whether the point lies above or below it; the
    // walk stops at the first or last one.
    size_t count = textindex.count(paragraphs);
    for (size_t guard = count + 1; guard > 0; guard--) {
        mode.atfirst = p == paragraphs;
        mode.atlast = p->getnext() == paragraphs;
        int away = p->setfocus(tx, ty - top, align, fixed, mode, font);
        if (away < 0) {
            p = p->getprev();
            top -= p->getheight(fixed);
        } else if (away > 0) {
            top += p->getheight(fixed);
            p = p->getnext();
        } else {
            break;
        }
    }
    uint32_t base = textindex.of(paragraphs, p).start;
    uint16_t s = p->getstart(), e = p->getend();
    if (s == KS_NO_INDEX || e == KS_NO_INDEX) s = e = p->getfocus();
    from = base + std::min(s, e);
    to = base + std::max(s, e);
    clearselection(p);
}

void KSField::applyselection(uint32_t from, uint32_t to, uint32_t caret) {
    setselection(from, to);
    uint16_t offset = 0;
    if (KSParagraph* p = locate(caret, offset)) {
        focused = p;
        if (from == to) p->setfocusindex(offset);
        focusedy = paragraphtoy(p);
    }
    redraw(rect);
}

void KSField::setfocusat(int16_t x, int16_t y) {
    // A click between two Control-K cuts starts a new collection.
    state &= ~(FS_KILLED | FS_KILL_APPENDS);
    if (!paragraphs) return;
    if (islist()) {
        listfocusat(x, y);
        return;
    }
    uint32_t from = 0, to = 0;
    hitrange(x, y, press.word, press.line, from, to);
    if (press.extend && press.field == this) {
        uint32_t lo = std::min(from, press.anchorfrom);
        uint32_t hi = std::max(to, press.anchorto);
        applyselection(lo, hi, from < press.anchorfrom ? lo : hi);
        return;
    }
    press.field = this;
    press.anchorfrom = from;
    press.anchorto = to;
    applyselection(from, to, to);
}

void KSField::listfocusat(int16_t x, int16_t y) {
    (void)x;
    if (!firstvisible) {
        firstvisible = paragraphs;
        firstvisibley = topmargin - vscroll_;
    }
    // The line under the point: the first above the text, the last below.
    uint16_t fixed = fixedheight();
    KSFont* font = fieldfont();
    int32_t ty = int32_t(y) - texty();
    KSParagraph* p = firstvisible;
    int32_t top = firstvisibley;
    startat(ty, p, top);
    while (ty < top && p != paragraphs) {
        p = p->getprev();
        top -= p->getheight(fixed);
    }
    for (;;) {
        if (!p->getlines()) p->relayout(font);
        int32_t h = p->getheight(fixed);
        if (ty < top + h || p->getnext() == paragraphs) break;
        top += h;
        p = p->getnext();
    }
    focused = p;
    focusedy = top;
    if (!press.firstclick && !press.extend && p->gethilite()) {
        // Toggling a hilited line off.
        p->sethilite(false);
        state &= ~FS_SELECTING;
        redraw(rect);
        if (state & CS_MOUSE_DOWN) message("selectionChanged");
        clearmodes();
        return;
    }
    bool multiple = getflag(FF_MULTIPLE_HILITES) || getflag(FF_NONCONTIGUOUS_HILITES);
    if (!multiple) clearhilites();
    if (multiple && press.extend && press.field == this && press.anchorline) {
        // From the line the selecting began on to this one, others kept.
        bool on = false;
        for (KSParagraph* q : ksringsnapshot(paragraphs)) {
            bool edge = q == press.anchorline || q == p;
            if (edge || on) q->sethilite(true);
            if (edge && press.anchorline != p) on = !on;
        }
    } else {
        p->sethilite(true);
        press.field = this;
        press.anchorline = p;
    }
    KSactivefield = this;
    redraw(rect);
}

void KSField::resetanchors() {
    // The anchor becomes the end of the selection away from the click, so
    // that the click moves the near end; a click inside keeps the anchor
    // the selection was made from.
    uint32_t from = 0, to = 0;
    if (!getselection(from, to)) from = to = getfocusindex();
    uint32_t at = 0, ignored = 0;
    hitrange(mx, my, false, false, at, ignored);
    uint32_t anchor = from;
    if (at < from) anchor = to;
    else if (at <= to && press.field == this && press.anchorfrom >= from && press.anchorfrom <= to)
        anchor = press.anchorfrom;
    press.field = this;
    press.anchorfrom = press.anchorto = anchor;
}

// ---- selecting ----------------------------------------------------------------------------

void KSField::startselection(int16_t x, int16_t y, bool wordmode) {
    if (getflag(FF_NO_AUTO_HILITE) || !paragraphs) return;
    removecursor();
    press.word = wordmode;
    press.line = KSscreen && KSscreen->istripleclick();
    if (KSactivefield && KSactivefield != this) KSactivefield->unselect();
    bool shift = KSmodifierstate & MS_SHIFT;
    bool singlelist = islist() && !getflag(FF_MULTIPLE_HILITES);
    if (shift && !singlelist) {
        press.extend = true;
        if (islist()) {
            if (press.field != this || !press.anchorline) {
                press.field = this;
                press.anchorline = focused;
            }
        } else {
            resetanchors();
        }
        state |= FS_SELECTING;
        setfocusat(x, y);
    } else {
        press.extend = false;
        if (!islist() && !press.line) {
            uint32_t from = 0, to = 0;
            bool selected = getselection(from, to);
            // A combo box's entry drags nothing: a drop lands on its button,
            // which takes no text, and the moved text would be lost.
            bool entry = getparent() && getparent()->gettype() == OT_BUTTON;
            if (KSactivefield == this && !islocked() && selected && !entry) {
                uint32_t si = 0, ei = 0;
                if (locmark(false, false, false, true, si, ei) && si >= from && si < to) {
                    state |= FS_DRAG_START;
                    if (message("dragStart") != ES_NORMAL) {
                        startdrag();
                        return;
                    }
                }
            }
            unselect();
        }
        if (islist()) {
            bool toggle = (commanddown() && getflag(FF_NONCONTIGUOUS_HILITES)) || getflag(FF_TOGGLE_HILITES);
            press.firstclick = !toggle;
            if (!toggle && clearhilites() >= 2) redraw(rect);
        }
        state |= FS_SELECTING;
        setfocusat(x, y);
        // A list line toggled off ends the press.
        if (!(state & FS_SELECTING)) return;
    }
    KSactivefield = this;
    if (!islocked() || islist()) {
        replacecursor(true);
        if (KSscreen) KSscreen->addmessage(this, DRAG_SCROLL_MESSAGE, KSsyncrate);
    }
}

void KSField::extendselection(int16_t x, int16_t y) {
    if (getflag(FF_NO_AUTO_HILITE) || !paragraphs) return;
    if (islist() && focused) {
        // Moves within the line already picked change nothing (in toggle
        // mode they would take it away again).
        KSTextPlace at = textindex.of(paragraphs, focused);
        if (!at.p) at = textindex.byindex(paragraphs, UINT32_MAX);
        uint32_t base = at.start;
        if (ytoindex(int32_t(y) - texty() - paragraphtoy(paragraphs)) == base) return;
    }
    removecursor();
    if (!islist() || getflag(FF_MULTIPLE_HILITES)) press.extend = true;
    setfocusat(x, y);
    replacecursor(true);
}

void KSField::endselection() {
    if (getflag(FF_NO_AUTO_HILITE) || !opened || !paragraphs) return;
    state &= ~FS_SELECTING;
    clearmodes();
    uint32_t from = 0, to = 0;
    bool any = islist() ? selectedmark(false, from, to, true, false) : getselection(from, to);
    offerselection();
    if (!any) return;
    KSactivefield = this;
    if (!islocked() && kspointinrect(rect, KSmousex, KSmousey)) {
        uint32_t si = 0, ei = 0;
        bool over = locmark(false, false, false, true, si, ei) && si >= from && si <= to;
        if (KSStack* s = getstack()) s->setcursor(over ? CURSOR_POINTER : CURSOR_IBEAM, false);
    }
}

void KSField::offerselection() {
    if (!KSscreen) return;
    uint32_t from = 0, to = 0;
    bool any = islist() ? selectedmark(false, from, to, true, false) : getselection(from, to);
    if (!any) {
        if (KSscreen->ownsselection(TRANSFER_SELECTION)) KSscreen->releasetransfer(TRANSFER_SELECTION);
        return;
    }
    std::string text = selectedtext();
    uint32_t type = TK_TEXT;
    // Text with Unicode runs goes out as the characters it holds.
    uint32_t si = 0, ei = 0;
    if (!islist() && KStransferhooks.exporttext && selectedmark(false, si, ei, false, false))
        if (KSParagraph* copy = copyrange(si, ei)) {
            std::string units;
            if (KStransferhooks.exporttext(copy, TK_UNICODE, units) && !units.empty()) {
                text = std::move(units);
                type = TK_UNICODE;
            }
            ksdeleteparagraphs(copy);
        }
    auto* data = new char[text.size() + 1];
    std::memcpy(data, text.c_str(), text.size() + 1);
    KSscreen->settransferdata(TRANSFER_SELECTION, type, uint32_t(text.size()), data);
}

void KSField::setmousecursor() {
    uint32_t from = 0, to = 0;
    KSStack* s = getstack();
    if (!s || KSactivefield != this || !getselection(from, to)) return;
    uint32_t si = 0, ei = 0;
    bool over = locmark(false, false, false, true, si, ei) && si >= from && si < to;
    s->setcursor(over ? CURSOR_POINTER : CURSOR_IBEAM, false);
}

// ---- links --------------------------------------------------------------------------------

bool KSField::findlink(uint32_t si, uint32_t ei, KSRectangle& r, KSBlock*& first, KSBlock*& last) {
    first = last = nullptr;
    if (!paragraphs || ei <= si) return false;
    uint32_t s = si, e = ei;
    KSParagraph* p = indextoparagraph(paragraphs, s, e);
    if (!p) return false;
    e = std::min<uint32_t>(e, p->gettextlength());
    if (e <= s) return false;
    KSBlock* run = p->indextoblock(uint16_t(s), false);
    if (!islinkrun(run)) return false;
    first = run;
    last = p->indextoblock(uint16_t(e - 1), false);
    // From the top of the line holding si to the bottom of the one holding
    // ei, across the range's extent on one line or the text on several.
    KSFont* font = fieldfont();
    uint16_t fixed = fixedheight();
    KSRectangle a = p->indextoloc(uint16_t(s), alignment(), fixed, font);
    KSRectangle b = p->indextoloc(uint16_t(e), alignment(), fixed, font);
    KSRectangle tr = gettextrect();
    int32_t origin = textx();
    int32_t ptop = texty() + paragraphtoy(p);
    int32_t left = a.y == b.y ? origin + a.x : tr.x;
    int32_t right = a.y == b.y ? origin + b.x : tr.x + tr.width;
    int32_t top = ptop + a.y, bottom = ptop + b.y + b.height;
    r = ksmakerect(int16_t(std::clamp<int32_t>(left, INT16_MIN, INT16_MAX)),
                   int16_t(std::clamp<int32_t>(top, INT16_MIN, INT16_MAX)),
                   int16_t(std::clamp<int32_t>(std::max(right, left + 1), INT16_MIN, INT16_MAX)),
                   int16_t(std::clamp<int32_t>(std::max(bottom, top + 1), INT16_MIN, INT16_MAX)));
    return true;
}

bool KSField::linkrelease() {
    if (linkpress.field != this) return false;
    LinkPress was = linkpress;
    linkpress.field = nullptr;
    KSBlock *first = nullptr, *last = nullptr;
    KSRectangle r;
    if (!findlink(was.from, was.to, r, first, last) || !first->gethilite()) return false;
    presslink(first, last, false);
    for (KSBlock* b = first;; b = b->nextof<KSBlock>()) {
        b->setvisited(true);
        if (b == last || b->nextof<KSBlock>() == first) break;
    }
    redraw(r);
    const std::string* target = first->getlinktext();
    std::string text = target ? *target : getchars(was.from, was.to);
    return message_with("linkClicked", KSString(text)) == ES_NORMAL;
}

// ---- the middle-button paste --------------------------------------------------------------

void KSField::pastetext(std::string text) {
    if (KSactivefield == this) endselection();
    uint32_t at = getfocusindex();
    if (text.size() < PASTE_AS_KEYS) {
        // Each byte is offered as a key; a handled key is not inserted.
        for (size_t i = 0; i < text.size();) {
            std::string key(1, text[i]);
            bool taken = message_with("keyDown", KSString(key)) == ES_NORMAL;
            if (taken) text.erase(i, 1);
            else i++;
            message_with("keyUp", KSString(key));
            if (!opened || !paragraphs) return;
        }
    }
    if (text.empty()) return;
    // The key handlers may have replaced the text: the insertion point is
    // looked for again, at the same index when its paragraph went.
    bool present = false;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) present = present || p == focused;
    if (!present) {
        uint16_t offset = 0;
        focused = locate(std::min(at, gettextlength()), offset);
        if (!focused) return;
        focused->setfocusindex(offset);
    }
    KSParagraph* start = focused;
    size_t breaks = size_t(std::count(text.begin(), text.end(), '\n'));
    // One-byte text cannot go into the UTF-16 run it continues: it goes in
    // as the characters it stands for, as typing puts them.
    uint16_t offset = start->getfocus();
    if (start->indextoblock(offset > 0 ? uint16_t(offset - 1) : offset, false)->isunicode()) {
        uint32_t need = 0;
        kstounicode(text.data(), uint32_t(text.size()), nullptr, 0, need, 0);
        std::string units(need, '\0');
        uint32_t got = 0;
        if (need) kstounicode(text.data(), uint32_t(text.size()), units.data(), need, got, 0);
        units.resize(std::min(got, need) & ~1u);
        if (units.empty()) return;
        text = std::move(units);
    }
    bool made = start->finsertnew(KSString(text));
    markchanged();
    if (made) {
        // The insertion point is in the paragraph holding the end.
        KSParagraph* p = start;
        for (size_t i = 0; i < breaks && p->getnext() != paragraphs; i++) p = p->getnext();
        focused = p;
    }
    recompute();
    focusedy = paragraphtoy(focused);
    redraw(rect);
    replacecursor(true);
}

// ---- events -------------------------------------------------------------------------------

bool KSField::mfocus(int16_t x, int16_t y) {
    uint32_t tool = currenttool(this);
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    if ((isdisabled() && tool == TOOL_BROWSE) || (state & FS_BUSY)) return false;
    if (sbfocus(x, y, hscrollbar, vscrollbar)) {
        leaveibeam();
        return true;
    }
    if (getflag(FF_AUTO_ARM) && islocked() && islist()) armline(y);
    if (state & FS_SELECTING) {
        if (x != mx || y != my) extendselection(x, y);
        mx = x;
        my = y;
        if (!islocked()) return true;
    }
    bool inside = KSControl::mfocus(x, y);
    if (tool == TOOL_BROWSE) {
        bool in = kspointinrect(rect, x, y);
        // An editable field shows the I-beam while the pointer is over it.
        if (!islocked() && in && !(state & FS_IBEAM)) {
            state |= FS_IBEAM;
            if (KSStack* s = getstack()) s->setibeam();
        } else if (!in || islocked()) {
            leaveibeam();
        }
        if (state & FS_DRAG_OVER) positioncursor();
        else if (!islocked() && in) setmousecursor();
        if (linkpress.field == this) {
            // The pressed look follows the pointer in and out of the link.
            KSBlock *first = nullptr, *last = nullptr;
            KSRectangle r;
            if (findlink(linkpress.from, linkpress.to, r, first, last)) {
                bool over = kspointinrect(linkpress.area, x, y);
                if (first->gethilite() != over) {
                    presslink(first, last, over);
                    redraw(r);
                }
            }
        }
    }
    return inside;
}

void KSField::armline(int16_t y) {
    if (!paragraphs) return;
    if (!firstvisible) {
        firstvisible = paragraphs;
        firstvisibley = topmargin - vscroll_;
    }
    KSFont* font = fieldfont();
    uint16_t fixed = fixedheight();
    int32_t ty = int32_t(y) - texty();
    int32_t top = firstvisibley;
    KSParagraph* p = firstvisible;
    do {
        if (!p->getlines()) p->relayout(font);
        int32_t h = p->getheight(fixed);
        bool on = ty >= top && ty < top + h;
        if (on) {
            focused = p;
            focusedy = top;
        }
        if (p->gethilite() != on) {
            p->sethilite(on);
            redraw(KSRectangle{rect.x, int16_t(std::clamp<int32_t>(texty() + top, INT16_MIN, INT16_MAX)), rect.width,
                               uint16_t(std::clamp<int32_t>(h, 0, UINT16_MAX))});
        }
        top += h;
        p = p->nextof<KSParagraph>();
    } while (p != paragraphs);
    // Lines scrolled off above the first visible one are never under the
    // pointer.
    for (p = paragraphs; p != firstvisible; p = p->nextof<KSParagraph>())
        if (p->gethilite()) p->sethilite(false);
}

void KSField::focustopline() {
    if (!paragraphs) return;
    uint16_t fixed = fixedheight();
    int32_t top = topmargin;
    KSParagraph* p = paragraphs;
    for (;;) {
        int32_t h = p->getheight(fixed);
        if (top + h > int32_t(topmargin) + vscroll_ || p->getnext() == paragraphs) break;
        top += h;
        p = p->getnext();
    }
    focused = p;
    focusedy = paragraphtoy(p);
}

void KSField::leaveibeam() {
    if (!(state & FS_IBEAM)) return;
    state &= ~FS_IBEAM;
    if (KSStack* s = getstack()) s->clearibeam();
}

void KSField::munfocus() {
    leaveibeam();
    state &= ~(FS_SELECTING | CS_HSCROLL_PRESS | CS_VSCROLL_PRESS);
    press.word = press.extend = false;
    if (linkpress.field == this) linkpress.field = nullptr;
    if (!(KSscreen && KSscreen->dragging)) {
        KSControl::munfocus();
        return;
    }
    state &= ~(FS_DRAG_OVER | CS_MOUSE_DOWN);
    removecursor();
    if (KSmfocused == this) KSmfocused = nullptr;
    message("dragLeave");
}

bool KSField::mdown(uint16_t which) {
    if (state & CS_MOUSE_DOWN) return false;
    if (state & CS_GRAB) return KSObject::mdown(which);
    state |= CS_MOUSE_DOWN;
    // A field pressed before it was ever drawn is laid out now: laying out
    // later, while the press is read, would forget the click field.
    if (opened && paragraphs && !paragraphs->getlines()) recompute();
    uint32_t tool = currenttool(this);
    if (tool == TOOL_BROWSE && sbdown(which, hscrollbar, vscrollbar)) return true;
    bool editable = !islocked();
    if (which == 2 || which == 3) {
        if (which == 2 && editable && tool == TOOL_BROWSE) return true;
        KSclickfield = this;
        message_with("mouseDown", which);
        return true;
    }
    if (which != 1) return true;
    switch (tool) {
    case TOOL_BROWSE: {
        KSclickfield = this;
        bool command = commanddown();
        if (!editable || command) {
            // The word under the pointer; over a link the whole link.
            uint32_t si = 0, ei = 0;
            KSBlock *first = nullptr, *last = nullptr;
            KSRectangle r;
            if (locmark(false, true, false, true, si, ei) && findlink(si, ei, r, first, last)) {
                presslink(first, last, true);
                linkpress = {this, si, ei, r};
                redraw(r);
                message_with("mouseDown", KSString("1"));
                return true;
            }
        }
        if (!getflag(F_TRAVERSAL_ON) && ((editable && !command) || !islist())) {
            message_with("mouseDown", KSString("1"));
            return true;
        }
        if (getflag(F_TRAVERSAL_ON) && !(state & CS_KFOCUSED) && !getflag(FF_NO_AUTO_HILITE) &&
            !takefocusfromstack()) {
            state &= ~CS_MOUSE_DOWN;
            return false;
        }
        bool empty = !paragraphs || (paragraphs->getnext() == paragraphs && paragraphs->gettextlength() == 0);
        bool intext = !islist() || !belowtext(my);
        if (!empty && intext) {
            startselection(mx, my, false);
            if (editable && !islist()) return true;
            message_with("mouseDown", KSString("1"));
            return true;
        }
        if (editable && !command) return true;
        message_with("mouseDown", KSString("1"));
        return true;
    }
    case TOOL_FIELD:
    case TOOL_POINTER:
        if (KSactivefield == this) unselect();
        else if (islist()) clearhilites();
        pointerdown(true);
        return true;
    case TOOL_HELP:
        return true;
    default:
        return false;
    }
}

bool KSField::mup(uint16_t which) {
    if (!(state & (CS_MOUSE_DOWN | FS_DRAG_OVER))) return false;
    if (state & CS_GRAB) return KSObject::mup(which);
    state &= ~CS_MOUSE_DOWN;
    if (state & CS_GRABBED) {
        ungrabup(which);
        return true;
    }
    if (sbup(which, hscrollbar, vscrollbar)) {
        if (getflag(FF_AUTO_ARM) && islist()) focustopline();
        return true;
    }
    uint32_t tool = currenttool(this);
    bool inside = kspointinrect(rect, KSmousex, KSmousey);
    if (which == 2 && !islocked() && tool == TOOL_BROWSE) {
        // The display's primary selection goes in at the pointer as typed;
        // text with characters the engine's set lacks goes in as a paste
        // does, those characters in Unicode runs.
        press.word = press.extend = press.line = false;
        if (KSDLlist* wide = ksplatformwidetext(TRANSFER_SELECTION)) {
            setfocusat(mx, my);
            pasteparagraphs(static_cast<KSParagraph*>(wide), true);
            return true;
        }
        KSValue fetched;
        KSStack* s = getstack();
        if (KSscreen) KSscreen->fetchtransferdata(fetched, s ? s->getwindow() : nullptr, TRANSFER_SELECTION, TK_TEXT);
        std::string text(fetched.textview().view());
        setfocusat(mx, my);
        if (!text.empty()) pastetext(std::move(text));
        return true;
    }
    if (which == 2 || which == 3) {
        message_with(inside ? "mouseUp" : "mouseRelease", which);
        return true;
    }
    if (which != 1) return true;
    switch (tool) {
    case TOOL_FIELD:
    case TOOL_POINTER:
        endmove();
        return true;
    case TOOL_HELP:
        help();
        return true;
    case TOOL_BROWSE:
        break;
    default:
        return false;
    }
    if (state & FS_SELECTING) {
        endselection();
        if (KSundos) KSundos->freestate();
        message("selectionChanged");
    }
    if (state & FS_DRAG_OVER) {
        dropown();
        return true;
    }
    // A press whose "dragStart" a handler took started no drag.
    if (!(KSscreen && KSscreen->dragging)) state &= ~FS_DRAG_START;
    if (!islocked() && !commanddown()) {
        linkpress.field = nullptr;
        return true;
    }
    if (!inside) {
        linkpress.field = nullptr;
        message_with("mouseRelease", KSString("1"));
        return true;
    }
    if (islist() && paragraphs) {
        bool single = paragraphs->getnext() == paragraphs && paragraphs->gettextlength() == 0;
        if (single || belowtext(KSmousey)) {
            linkpress.field = nullptr;
            message_with("mouseRelease", KSString("1"));
            return true;
        }
    }
    if (linkrelease()) return true;
    message_with("mouseUp", KSString("1"));
    return true;
}

bool KSField::doubledown(uint16_t which) {
    // Each middle click pastes, however quickly it follows the last.
    if (which == 2 && !islocked() && currenttool(this) == TOOL_BROWSE) return mdown(which);
    if (which != 1 || currenttool(this) != TOOL_BROWSE) return KSControl::doubledown(which);
    if (opened && paragraphs && !paragraphs->getlines()) recompute();
    if (sbdoubledown(which, hscrollbar, vscrollbar)) return true;
    KSclickfield = this;
    if (islist() && getflag(FF_TOGGLE_HILITES)) {
        mdown(1);
        return KSControl::doubledown(which);
    }
    if (!islocked() && !commanddown()) {
        state |= CS_MOUSE_DOWN;
        startselection(mx, my, true);
        return true;
    }
    return KSControl::doubledown(which);
}

bool KSField::doubleup(uint16_t which) {
    if (which == 2 && !islocked() && currenttool(this) == TOOL_BROWSE) return mup(which);
    if (which != 1 || currenttool(this) != TOOL_BROWSE) return KSControl::doubleup(which);
    if (state & FS_SELECTING) {
        state &= ~CS_MOUSE_DOWN;
        endselection();
        if (KSundos) KSundos->freestate();
        message("selectionChanged");
        return true;
    }
    if (state & FS_DRAG_OVER) {
        state &= ~FS_DRAG_OVER;
        removecursor();
        if (KSStack* s = getstack()) s->resetcursor(true);
    }
    if (sbdoubleup(which, hscrollbar, vscrollbar)) return true;
    if (islist() && getflag(FF_TOGGLE_HILITES)) mup(1);
    return KSControl::doubleup(which);
}
