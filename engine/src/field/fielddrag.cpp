// Dragging text: a press on the selection of the active field starts a
// drag of the selected paragraphs; a field that takes text becomes the
// drop target while the drag is over it, its insertion point following the
// pointer; the drop moves the text (copies it with the copy modifier),
// inside one field or from one field to another.
#include <algorithm>

#include "field.h"
#include "object/card.h"
#include "object/fieldservices.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/theme.h"
#include "object/transfer.h"
#include "object/undo.h"

namespace {

// The scroll tick while a drag is over a field's edge.
constexpr const char* DRAG_SCROLL_MESSAGE = "internal2";

KSField* asfield(KSControl* c) { return c && c->gettype() == OT_FIELD ? static_cast<KSField*>(c) : nullptr; }

// Option under the Macintosh look, Command otherwise.
bool copymodifier() {
    bool mac = KSlookandfeel == LOOK_MACINTOSH || (KStheme && KStheme->getlookandfeel() == LOOK_MACINTOSH);
    return (KSmodifierstate & (mac ? MS_OPTION : MS_COMMAND)) != 0;
}

// The length of a ring's text with a line feed between paragraphs.
uint32_t ringlength(KSParagraph* r) {
    uint32_t n = 0;
    bool first = true;
    for (KSParagraph* p : ksringsnapshot(r)) {
        n += p->gettextlength() + (first ? 0u : 1u);
        first = false;
    }
    return n;
}

}  // namespace

void KSField::startdrag() {
    state &= ~CS_MOUSE_DOWN;
    KSdragfrom = this;
    // Moves now reach the control under the pointer, not this one.
    if (KSCard* c = getcard(0)) c->clearmgrab();
    KSStack* s = getstack();
    if (KSdragboard) {
        KSdragboard->purge();
        if (KSParagraph* copy = cloneselection()) KSdragboard->addtext(copy, s ? s->getwindow() : nullptr);
    }
    // The engine tracks the drag itself: every window of its own can take
    // the drop.
    if (KSscreen) {
        KSscreen->dragging = true;
        KSscreen->dropaccepted = false;
    }
    setdragtarget();
    if (s) s->resetcursor(true);
}

bool KSField::acceptdrop() {
    if (islocked() || !paragraphs || !KSdragboard || KSdragboard->gettype() != TK_TEXT) return false;
    state |= FS_DRAG_OVER;
    state &= ~CS_MOUSE_DOWN;
    if (KSscreen) {
        KSscreen->dropaccepted = true;
        KSscreen->addmessage(this, DRAG_SCROLL_MESSAGE, KSsyncrate);
    }
    positioncursor();
    return true;
}

void KSField::leavedrop() {
    if (!(state & FS_DRAG_OVER)) return;
    removecursor();
    state &= ~(FS_DRAG_OVER | CS_MOUSE_DOWN);
}

void KSField::positioncursor() {
    if (!opened || !paragraphs) return;
    uint32_t si = 0, ei = 0;
    locmark(false, false, false, false, si, ei);
    uint16_t offset = 0;
    KSParagraph* p = locate(si, offset);
    if (!p) return;
    KSRectangle loc = p->indextoloc(offset, alignment(), fixedheight(), fieldfont());
    removecursor();
    placecursor(true, loc, paragraphtoy(p));
}

bool KSField::droptarget(uint32_t& offset) {
    if (!(state & FS_DRAG_OVER) || !paragraphs) return false;
    uint32_t ei = 0;
    offset = 0;
    locmark(false, false, false, false, offset, ei);
    return true;
}

void KSField::deletedragged() {
    uint32_t si = 0, ei = 0;
    if (!opened || !paragraphs || !selectedmark(false, si, ei, true, false) || si >= ei) return;
    settextindex(0, si, ei, KSString(), false);
    markchanged();
}

void KSField::droptext(uint32_t offset) {
    if (!opened || !paragraphs) return;
    offset = alignindex(paragraphs, std::min(offset, gettextlength()));
    if (KSactivefield && KSactivefield != this) KSactivefield->unselect();
    setselection(offset, offset);
    KSactivefield = this;
    uint32_t before = gettextlength();
    KSObject* pasted = nullptr;
    if (KSdragboard) KSdragboard->paste(pasted);
    uint32_t after = gettextlength();
    if (after > before) setselection(offset, offset + (after - before));
    state &= ~FS_DRAG_OVER;
    redraw(rect);
    setmousecursor();
}

void KSField::dropown() {
    state &= ~FS_DRAG_OVER;
    removecursor();
    uint32_t at = 0, ignored = 0;
    locmark(false, false, false, false, at, ignored);
    uint32_t from = 0, to = 0;
    bool selected = getselection(from, to);
    if (!selected || (at >= from && at <= to)) {
        // Let go on itself: only the insertion point moves.
        unselect();
        applyselection(at, at, at);
        KSactivefield = this;
        endselection();
        if (state & CS_KFOCUSED) replacecursor(true);
        return;
    }
    KSParagraph* copy = cloneselection();
    if (!copy) return;
    if (!copymodifier()) {
        // A copy ending in an empty paragraph carries the line break of a
        // selection inside one paragraph: it goes too.
        uint32_t end = to;
        uint16_t o1 = 0, o2 = 0;
        KSParagraph* last = copy->getprev();
        if (last != copy && last->gettextlength() == 0 && locate(from, o1) == locate(to, o2) &&
            end < gettextlength())
            end++;
        settextindex(0, from, end, KSString(), false);
        // The drop index was measured before the text went.
        if (at >= end) at -= end - from;
        else if (at > from) at = from;
    }
    at = std::min(at, gettextlength());
    setselection(at, at);
    KSactivefield = this;
    uint32_t n = ringlength(copy);
    if (pasteparagraphs(copy, true)) setselection(at, at + n);
    redraw(rect);
}

void ksinstallfielddrag() {
    KSFieldServices& s = KSfieldservices;
    s.acceptdrop = [](KSControl* c) {
        KSField* f = asfield(c);
        return f && f->acceptdrop();
    };
    s.leavedrop = [](KSControl* c) {
        if (KSField* f = asfield(c)) f->leavedrop();
    };
    s.droptarget = [](KSControl* c, uint32_t& offset) {
        KSField* f = asfield(c);
        return f && f->droptarget(offset);
    };
    s.isdragsource = [](KSControl* c) { return asfield(c) && (c->getstate() & FS_DRAG_START) != 0; };
    s.deletedragged = [](KSControl* c) {
        if (KSField* f = asfield(c)) f->deletedragged();
    };
    s.droptext = [](KSControl* c, uint32_t offset) {
        if (KSField* f = asfield(c)) f->droptext(offset);
    };
    s.enddrag = [](KSControl* c) {
        if (KSField* f = asfield(c)) f->enddrag();
    };
}
