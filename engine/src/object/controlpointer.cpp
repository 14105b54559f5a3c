// The pointer side of every control: following the pointer with "mouseEnter",
// "mouseMove" and "mouseLeave" (their drag forms during drag and drop),
// following it while grabbed, and editing with the pointer tool: selecting,
// moving and resizing by the eight handles, and creating new controls.
#include <algorithm>

#include "colors.h"
#include "context.h"
#include "control.h"
#include "enginestate.h"
#include "fieldservices.h"
#include "globalproperties.h"
#include "script/handler.h"
#include "selection.h"
#include "stack.h"
#include "theme.h"
#include "tooltip.h"
#include "undo.h"

// Nonzero while a button is held, as pointerdown reads it: at zero no drag begins and the create,
// move and size bits are dropped.
uint16_t KSbuttonstate = 0;

namespace {

// The distances between the pointer and the grabbed edges or corner: one
// edit at a time.
int16_t dragx = 0;
int16_t dragy = 0;

int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

int32_t snapped(int32_t v) {
    // Clamped before snapping, because kssnaptogrid changes a 16-bit value in place.
    int16_t c = clamp16(v);
    kssnaptogrid(c);
    return c;
}

KSRectangle spanning(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    left = clamp16(left);
    top = clamp16(top);
    // Keeps right from falling before left and the width within 16 unsigned bits. A span from
    // -40000 to 40000 becomes -32768 to 32767, which is 65535 wide.
    right = std::clamp<int32_t>(right, left, left + 65535);
    bottom = std::clamp<int32_t>(bottom, top, top + 65535);
    return KSRectangle{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

uint32_t toolof(KSControl* c) {
    KSStack* s = c->getstack();
    // A control without a stack counts as being under the browse tool.
    return s ? s->gettool(c) : uint32_t(TOOL_BROWSE);
}

} // namespace

// ---- following the pointer -------------------------------------------------------------

bool KSControl::mfocus(int16_t x, int16_t y) {
    // The states are tested in order and the first that applies takes the movement: grab, then
    // grabbed, moving, sizing, and last the plain case.
    if (state & CS_GRAB) return KSObject::mfocus(x, y);
    uint32_t tool = toolof(this);
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    if (isdisabled() && tool == TOOL_BROWSE) return false;

    if (state & CS_GRABBED) {
        KSRectangle old = rect;
        // Subtracting the offset stored by grab keeps the same point of the control under the
        // pointer.
        int16_t nx = clamp16(int32_t(x) - dragx);
        int16_t ny = clamp16(int32_t(y) - dragy);
        mx = x;
        my = y;
        if (nx != rect.x || ny != rect.y) {
            KSRectangle moved = rect;
            moved.x = nx;
            moved.y = ny;
            setrect(moved);
            redraw(ksunionrect(old, rect));
        }
        // Sent even when the position did not change and nothing was redrawn.
        message_with("mouseMove", x, y);
        return true;
    }
    if (state & CS_MOVE) {
        mx = x;
        my = y;
        // The move goes through the selection rather than this control's own rectangle, so what is
        // selected with it can follow.
        if (KSselected) KSselected->moveto(x, y);
        message_with("mouseMove", x, y);
        return true;
    }
    if (state & CS_SIZE) {
        // resize stores the new mx and my itself, after it has used the drag offsets.
        resize(x, y);
        message_with("mouseMove", x, y);
        return true;
    }

    // The handles are looked for at the new position.
    mx = x;
    my = y;
    // A selected control also counts as hit on a handle where its mask is empty. hithandle tests
    // mx and my, which is why they are set first, and it updates the drag offsets when it finds a
    // handle.
    bool inside = maskrect(KSRectangle{x, y, 1, 1}) ||
                  ((state & CS_SELECTED) && kspointinrect(rect, x, y) && hithandle() != 0);
    bool pressed = state & CS_MOUSE_DOWN;
    // While the button is down the control goes on getting movements outside its shape.
    if (inside || pressed) {
        bool dragging = KSscreen && KSscreen->dragging;
        message_with(dragging ? "dragMove" : "mouseMove", x, y);
    }
    switch (tool) {
    case TOOL_BROWSE:
    case TOOL_HELP:
    case TOOL_POINTER:
        return pressed || inside;
    case TOOL_BUTTON:
    case TOOL_FIELD:
    case TOOL_GRAPHIC:
    case TOOL_IMAGE:
    case TOOL_SCROLLBAR:
    case TOOL_PLAYER:
        // Under these tools an unselected control does not claim the pointer unless it is already
        // pressed.
        return ((state & CS_SELECTED) && inside) || pressed;
    default:
        return false;
    }
}

void KSControl::munfocus() {
    if (KSmfocused == this) {
        if (state & CS_MOUSE_DOWN) {
            // The last movement is delivered while the press bit is still set, so a grab, move or
            // resize in progress gets it; then the press ends with mouseRelease in place of
            // mouseUp.
            mfocus(mx, my);
            state &= ~uint32_t(CS_MOUSE_DOWN);
            message("mouseRelease");
        } else {
            leave();
        }
    }
    // The next movement inside counts as entering.
    mx = clamp16(int32_t(rect.x) - 1);
    my = clamp16(int32_t(rect.y) - 1);
}

void KSControl::setdragtarget() {
    // A control that sends no messages (an item of a menu the engine
    // built) is passed over: the control the pointer came from keeps it
    // until the pointer reaches one that speaks.
    if (state & CS_NO_MESSAGES) return;
    // The old control hears that the pointer left before this one hears that it entered.
    if (KSmfocused && KSmfocused != this) KSmfocused->leave();
    if (KSscreen && KSscreen->dragging) {
        // Cleared before dragEnter is sent, so an acceptance left from the previous target does
        // not carry over.
        KSscreen->dropaccepted = false;
        // Unless a handler takes it, a field that takes text becomes the
        // drop target.
        if (message("dragEnter") != ES_NORMAL && KSfieldservices.acceptdrop) KSfieldservices.acceptdrop(this);
    } else {
        message("mouseEnter");
    }
    // The idle message is queued here for a control whose bits show mouseWithin but not idle.
    if ((handlerbits & HH_MOUSE_WITHIN) && !(handlerbits & HH_IDLE) && KSscreen)
        KSscreen->addmessage(this, KSidlemessage, uint32_t(KSidlerate));
    // An empty tooltip passes null, which replaces the tip of the control the pointer came from.
    if (KStooltip)
        if (KSStack* s = getstack(); s && s->gettool(this) == TOOL_BROWSE)
            KStooltip->settip(tooltip.empty() ? nullptr : &tooltip);
    KSmfocused = this;
}

void KSControl::leave() {
    // Works on the focused control, which need not be this one, and remembers it because a message
    // handler may change KSmfocused.
    KSControl* left = KSmfocused;
    if (!left) return;
    if (KSscreen && KSscreen->dragging) {
        if (KSfieldservices.leavedrop) KSfieldservices.leavedrop(left);
        left->message("dragLeave");
    }
    else left->message("mouseLeave");
    // A handler that moved the pointer focus elsewhere keeps its choice.
    if (KSmfocused == left) KSmfocused = nullptr;
}

// ---- the grab command ------------------------------------------------------------------

void KSControl::grab() {
    // Works just during a press, since the release is what ends the grab.
    if (!(state & CS_MOUSE_DOWN)) return;
    state |= CS_GRABBED;
    // With the pointer at 120 and the left edge at 100 the offset is 20, so moving the pointer to
    // 150 puts the edge at 130.
    dragx = clamp16(int32_t(mx) - rect.x);
    dragy = clamp16(int32_t(my) - rect.y);
}

void KSControl::ungrabup(uint16_t which) {
    state &= ~uint32_t(CS_GRABBED);
    redraw(rect);
    message_with("mouseUp", which);
}

// ---- handles ---------------------------------------------------------------------------

void KSControl::gethandles(KSRectangle handles[8]) {
    int32_t side = KShandlesize;
    // A third of the shorter side keeps the three handles along an edge from overlapping, until
    // the minimum of 3 takes over: a side of 15 allows 5, a side of 6 gives 2 and is raised to 3.
    side = std::min<int32_t>(side, std::min(rect.width, rect.height) / 3);
    side = std::max<int32_t>(side, 3);
    int32_t xs[3] = {rect.x, rect.x + (int32_t(rect.width) - side) / 2, rect.right() - side};
    int32_t ys[3] = {rect.y, rect.y + (int32_t(rect.height) - side) / 2, rect.bottom() - side};
    int n = 0;
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++) {
            // The centre is skipped, which leaves eight handles, row by row from the top left. The
            // edges table in hithandle depends on this order.
            if (row == 1 && column == 1) continue;
            handles[n++] = KSRectangle{clamp16(xs[column]), clamp16(ys[row]), uint16_t(side), uint16_t(side)};
        }
}

uint32_t KSControl::hithandle() {
    // A locked control offers no handles, so a press on one can't start a resize.
    if (getflag(F_LOCK_LOCATION)) return 0;
    static const uint32_t edges[8] = {
        CS_SIZE_LEFT | CS_SIZE_TOP,    CS_SIZE_TOP,    CS_SIZE_RIGHT | CS_SIZE_TOP,    CS_SIZE_LEFT,
        CS_SIZE_RIGHT,                 CS_SIZE_LEFT | CS_SIZE_BOTTOM, CS_SIZE_BOTTOM, CS_SIZE_RIGHT | CS_SIZE_BOTTOM,
    };
    KSRectangle handles[8];
    gethandles(handles);
    // Searched from the last to the first, so on a tiny control with overlapping handles the
    // bottom right one wins. create relies on this.
    for (int i = 7; i >= 0; i--) {
        if (!kspointinrect(handles[i], mx, my)) continue;
        uint32_t e = edges[i];
        // Offsets are measured inwards from the grabbed edge, so resize subtracts them for left
        // and top and adds them for right and bottom. A press 2 inside the right edge stores 2,
        // and the edge does not jump on the first movement.
        if (e & CS_SIZE_LEFT) dragx = clamp16(int32_t(mx) - rect.x);
        if (e & CS_SIZE_RIGHT) dragx = clamp16(rect.right() - mx);
        if (e & CS_SIZE_TOP) dragy = clamp16(int32_t(my) - rect.y);
        if (e & CS_SIZE_BOTTOM) dragy = clamp16(rect.bottom() - my);
        return e;
    }
    return 0;
}

void KSControl::drawselected(KSContext* dc) {
    // A selection that changed during this event is drawn by the end of
    // the event.
    if (KSselectionchanged) return;
    bool locked = getflag(F_LOCK_LOCATION);
    dc->setopacity(255);
    dc->setfunction(3);
    dc->setfillstyle(locked ? FILL_STIPPLED : FILL_SOLID, locked ? KSgraystipple : nullptr, 0, 0);
    dc->setforeground(KSselectionhandlecolor);
    KSRectangle handles[8];
    gethandles(handles);
    dc->fillrects(handles, 8);
    // The stipple is taken off again so that later drawing in this context is not patterned.
    if (locked) dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
}

// ---- editing with the pointer tool -----------------------------------------------------

void KSControl::pointerdown(bool drag) {
    KSExecStatus st = message_with(KSmousedownmessage, KSString("1"));
    // A handler that took the message stops the editing, unless it ended by exiting to top.
    if (st == ES_NORMAL && !KSexittotop) return;
    KSexittotop = false;
    if (KSStack* s = getstack()) s->kfocusset(nullptr);
    focusout();
    // The size bits are set before the selection is looked at, so that a shift press on a handle
    // resizes instead of deselecting.
    state |= hithandle();
    bool shift = KSmodifierstate & MS_SHIFT;
    if (state & CS_SELECTED) {
        if (shift && !(state & CS_SIZE)) {
            if (KSselected) KSselected->remove(this);
            return;
        }
        if (KSselected) KSselected->top(this);
    } else if (KSselected) {
        if (shift) KSselected->add(this);
        else KSselected->replace(this);
    }
    if (KSbuttonstate && drag) {
        if (state & CS_SIZE) {
            // The rectangle is saved before the first resize; KSControl::undo later swaps it with
            // the current one.
            if (KSundos) {
                KSundos->freestate();
                auto* r = new KSUndoRecord();
                r->kind = UNDO_SIZE;
                r->rect = rect;
                KSundos->savestate(this, r);
            }
        } else {
            state |= CS_MOVE;
            uint16_t m = KSmodifierstate;
            // The copy key is option under look and feel 4 and command under the others; holding
            // both does not copy, and neither does adding shift.
            bool copykey = KSlookandfeel == 4 ? (m & MS_OPTION) && !(m & MS_COMMAND)
                                              : (m & MS_COMMAND) && !(m & MS_OPTION);
            if (KSselected) KSselected->startmove(mx, my, copykey && !shift);
        }
    }
    // With no button down there will be no drag to finish, so the editing bits must not stay set.
    if (!KSbuttonstate) state &= ~(uint32_t(CS_CREATE) | CS_MOVE | CS_SIZE);
}

void KSControl::resize(int16_t x, int16_t y) {
    const int32_t unit = KSsizeunit;
    KSRectangle old = rect;
    int32_t l = rect.x, t = rect.y, r = rect.right(), b = rect.bottom();
    // The moving edge stops one KSsizeunit short of the fixed one. With a unit of 8 and the right
    // edge at 200, the left edge stops at 192.
    if (state & CS_SIZE_LEFT) l = std::min(snapped(int32_t(x) - dragx), r - unit);
    if (state & CS_SIZE_RIGHT) r = std::max(snapped(int32_t(x) + dragx), l + unit);
    if (state & CS_SIZE_TOP) t = std::min(snapped(int32_t(y) - dragy), b - unit);
    if (state & CS_SIZE_BOTTOM) b = std::max(snapped(int32_t(y) + dragy), t + unit);

    // Shift makes a square of the shorter side, and the edge not being dragged stays. At 80 by 50
    // with the left handle held, the left edge becomes right minus 50.
    if (KSmodifierstate & MS_SHIFT) {
        int32_t w = r - l, h = b - t;
        if (w > h) {
            if (state & CS_SIZE_LEFT) l = r - h;
            else r = l + h;
        } else if (h > w) {
            if (state & CS_SIZE_TOP) t = b - w;
            else b = t + w;
        }
    }
    mx = x;
    my = y;

    // Dragged past the opposite edge: the other handle takes over and the
    // control mirrors itself.
    int32_t w = r - l, h = b - t;
    if ((state & CS_SIZE_RIGHT) && x < l) {
        state = (state & ~uint32_t(CS_SIZE_RIGHT)) | CS_SIZE_LEFT;
        // With left at 100, a unit of 8 and the pointer at 90, the box was held at 100 to 108; it
        // becomes 92 to 100, on the other side of the fixed edge, and the left handle leads from
        // now on.
        l -= unit;
        r = l + w;
        fliph();
    } else if ((state & CS_SIZE_LEFT) && x > r) {
        state = (state & ~uint32_t(CS_SIZE_LEFT)) | CS_SIZE_RIGHT;
        l += unit;
        r = l + w;
        fliph();
    }
    if ((state & CS_SIZE_BOTTOM) && y < t) {
        state = (state & ~uint32_t(CS_SIZE_BOTTOM)) | CS_SIZE_TOP;
        t -= unit;
        b = t + h;
        flipv();
    } else if ((state & CS_SIZE_TOP) && y > b) {
        state = (state & ~uint32_t(CS_SIZE_TOP)) | CS_SIZE_BOTTOM;
        t += unit;
        b = t + h;
        flipv();
    }

    if (KScentered) {
        // The opposite side moves the other way: the centre stays. Never
        // below the smallest size, though.
        int32_t dl = l - old.x, dr = r - old.right(), dt = t - old.y, db = b - old.bottom();
        // An edge dragged alone is mirrored by its opposite: from 100 to 200, moving the left edge
        // to 90 moves the right one to 210, and the centre stays at 150.
        if (dl != 0 && dr == 0) r -= dl;
        else if (dr != 0 && dl == 0) l -= dr;
        if (dt != 0 && db == 0) b -= dt;
        else if (db != 0 && dt == 0) t -= db;
        // Mirroring can bring the edges together or past each other. The size then falls back to
        // one unit about the old centre: 146 to 154 for a centre of 150 and a unit of 8.
        if (r - l < unit) {
            l = old.x + int32_t(old.width) / 2 - unit / 2;
            r = l + unit;
        }
        if (b - t < unit) {
            t = old.y + int32_t(old.height) / 2 - unit / 2;
            b = t + unit;
        }
    }
    setrect(spanning(l, t, r, b));
    redraw(ksunionrect(old, rect));
}

void KSControl::endmove() {
    bool moving = state & CS_MOVE;
    bool creating = state & CS_CREATE;
    bool sizing = state & CS_SIZE;
    // The bits are read first and cleared before any message goes out, so a handler sees a control
    // that is no longer being edited.
    state &= ~(uint32_t(CS_CREATE) | CS_MOVE | CS_SIZE);
    if (moving) {
        // moveControl depends on the selection's answer; without a true result just mouseUp
        // follows.
        if (KSselected && KSselected->endmove()) message("moveControl");
    } else if (creating) {
        newmessage();
    } else if (sizing) {
        message("resizeControl");
    }
    redraw(rect);
    message_with("mouseUp", KSString("1"));
}

void KSControl::create(int16_t x, int16_t y) {
    kssnaptogrid(x);
    kssnaptogrid(y);
    setrect(KSRectangle{x, y, KSsizeunit, KSsizeunit});
    // The pointer is placed on the last pixel of the new control, inside its bottom right handle,
    // so that hithandle makes pointerdown start sizing from that corner. With x at 100 and a unit
    // of 8 this is 107.
    mx = clamp16(int32_t(x) + KSsizeunit - 1);
    my = clamp16(int32_t(y) + KSsizeunit - 1);
    state |= uint32_t(CS_CREATE) | CS_MOUSE_DOWN;
    // Passing false skips the undo record and the move, because the control is being made rather
    // than changed.
    pointerdown(false);
    mfocus(x, y);
}

// ---- the scrollbars a field or group embeds -----------------------------------------------

namespace {

// The bar is on (its flag set) and the point lies on it.
bool lieson(KSControl* owner, KSControl* bar, uint32_t flag, int16_t x, int16_t y) {
    return bar && owner->getflag(flag) && kspointinrect(bar->getrect(), x, y);
}

bool showsbar(KSControl* bar) { return KSshowinvisibles || bar->getflag(F_VISIBLE); }

} // namespace

bool KSControl::sbfocus(int16_t x, int16_t y, KSControl* hbar, KSControl* vbar) {
    // A bar taken away during its press (a handler turned it off) leaves
    // no press behind.
    if ((state & CS_HSCROLL_PRESS) && !hbar) state &= ~uint32_t(CS_HSCROLL_PRESS);
    if ((state & CS_VSCROLL_PRESS) && !vbar) state &= ~uint32_t(CS_VSCROLL_PRESS);
    // A bar that is pressed keeps the movements even when the pointer has left it.
    KSControl* pressed = (state & CS_HSCROLL_PRESS) ? hbar : (state & CS_VSCROLL_PRESS) ? vbar : nullptr;
    if (pressed) {
        pressed->mfocus(x, y);
        // Takes the bar's new position over into the owner before the window is synced.
        readscrollbars();
        // The scrolled content shows while the pointer is still down.
        if (KSStack* s = getstack(); KSscreen && s && s->getwindow()) KSscreen->sync(s->getwindow());
    } else {
        // On a selected owner the bars do not react, so the movement is left to editing.
        if (state & CS_SELECTED) return false;
        KSControl* bar = nullptr;
        if (lieson(this, hbar, F_HSCROLLBAR, x, y) && showsbar(hbar)) bar = hbar;
        else if (lieson(this, vbar, F_VSCROLLBAR, x, y) && showsbar(vbar)) bar = vbar;
        // A group's bars work under whatever tool is chosen, while those of other controls need
        // the browse tool.
        if (!bar || (gettype() != OT_GROUP && toolof(this) != TOOL_BROWSE)) return false;
        // A theme that shows the part under the pointer hears of it.
        if (KStheme && KStheme->getsupportproperty(0)) bar->mfocus(x, y);
    }
    mx = x;
    my = y;
    message_with("mouseMove", x, y);
    return true;
}

bool KSControl::sbpress(uint16_t which, KSControl* hbar, KSControl* vbar, bool twice) {
    KSControl* bar;
    if (lieson(this, hbar, F_HSCROLLBAR, mx, my)) {
        bar = hbar;
        // Records which bar was pressed, so that later movements and the release go to it wherever
        // the pointer is then.
        state |= CS_HSCROLL_PRESS;
    } else if (lieson(this, vbar, F_VSCROLLBAR, mx, my)) {
        bar = vbar;
        state |= CS_VSCROLL_PRESS;
    } else {
        return false;
    }
    // The bar gets the position first, because mdown and doubledown are given just the button.
    bar->mfocus(mx, my);
    if (twice) bar->doubledown(which);
    else bar->mdown(which);
    readscrollbars();
    return true;
}

bool KSControl::sbrelease(uint16_t which, KSControl* hbar, KSControl* vbar, bool twice) {
    KSControl* bar;
    if (state & CS_HSCROLL_PRESS) bar = hbar;
    else if (state & CS_VSCROLL_PRESS) bar = vbar;
    else return false;
    // Cleared before the bar hears of the release, so a handler run by it does not find the press
    // still on.
    state &= ~uint32_t(CS_HSCROLL_PRESS | CS_VSCROLL_PRESS);
    // The bar may have gone during the press; the release still counts as handled.
    if (bar) {
        if (twice) bar->doubleup(which);
        else bar->mup(which);
    }
    readscrollbars();
    return true;
}

bool KSControl::sbdown(uint16_t which, KSControl* hbar, KSControl* vbar) {
    return sbpress(which, hbar, vbar, false);
}

bool KSControl::sbdoubledown(uint16_t which, KSControl* hbar, KSControl* vbar) {
    return sbpress(which, hbar, vbar, true);
}

bool KSControl::sbup(uint16_t which, KSControl* hbar, KSControl* vbar) {
    return sbrelease(which, hbar, vbar, false);
}

bool KSControl::sbdoubleup(uint16_t which, KSControl* hbar, KSControl* vbar) {
    return sbrelease(which, hbar, vbar, true);
}
