// The pointer on a button without an open menu: the press, the hilite
// that follows the pointer while it is held, the release and its
// "mouseUp" or "mouseRelease".
#include "button.h"
#include "object/card.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/theme.h"
#include "script/textconvert.h"

bool KSButton::boxstyle() const {
    return (getstyle() == BS_CHECKBOX || getstyle() == BS_RADIOBUTTON) && !(flags & F_SHOW_ICON) &&
           KSlookandfeel != LOOK_MOTIF;
}

bool KSButton::plainmdown(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mdown(which);
    if (state & CS_MOUSE_DOWN) {
        chooseicon();
        redraw(rect);
        if (flags & F_AUTO_ARM) message_with("mouseDown", uint32_t(which));
        return false;
    }
    state |= CS_MOUSE_DOWN;
    if (which != 1) {
        message_with("mouseDown", uint32_t(which));
        return true;
    }
    KSStack* s = getstack();
    uint32_t tool = s ? s->gettool(this) : TOOL_BROWSE;
    if (tool == TOOL_BUTTON || tool == TOOL_POINTER) {
        pointerdown(true);
        return true;
    }
    if (tool == TOOL_HELP) return true;
    if (tool != TOOL_BROWSE) {
        state &= ~CS_MOUSE_DOWN;
        return false;
    }
    if ((flags & F_AUTO_HILITE) || family) {
        if (!boxstyle()) {
            // The hilite changes at once; a radio button already hilited
            // keeps it.
            if (getstyle() == BS_RADIOBUTTON && (state & CS_HILITED)) {
                presshilite = 0;
            } else {
                presshilite = (state & CS_HILITED) ? 0 : 1;
                sethilite(0, presshilite ? HILITE_TRUE : HILITE_FALSE);
            }
        } else {
            // Boxes change when released inside.
            presshilite = 1;
        }
        chooseicon();
        redraw(rect);
    }
    if ((!maclookortheme() || entry) && (flags & F_TRAVERSAL_ON) && !(state & CS_KFOCUSED))
        if (KSCard* card = getcard()) card->kfocusset(this);
    message_with("mouseDown", KSString("1"));
    return true;
}

namespace {

bool inmenustack(KSStack* s) { return s && s->getmode() >= WM_PULLDOWN && s->getmode() <= WM_COMBO; }

}  // namespace

void KSButton::setarmed(bool on) {
    if (on == ((state & CS_ARMED) != 0)) return;
    state = on ? (state | CS_ARMED) : (state & ~CS_ARMED);
    chooseicon();
    redraw(rect);
}

void KSButton::armtrack(int16_t x, int16_t y, bool inside) {
    if (!(flags & F_AUTO_ARM) || entry || (state & CS_MENU_OPEN)) return;
    KSCard* card = getcard();
    KSStack* s = getstack();
    bool browse = !s || s->gettool(this) == TOOL_BROWSE;
    bool over = inside && card && kspointinrect(card->getrect(), x, y) && browse && !isdisabled() &&
                (getflag(F_VISIBLE) || KSshowinvisibles);
    bool menu = inmenustack(s);
    if (over) {
        if (menu && card && (flags & F_TRAVERSAL_ON) && !(state & CS_KFOCUSED)) card->kfocusset(this);
        setarmed(true);
    } else if (state & CS_ARMED) {
        if (menu && card && card->getkfocused() == this) card->kfocusset(nullptr);
        // The keyboard focus keeps it armed.
        if (!(state & CS_KFOCUSED)) setarmed(false);
    }
}

void KSButton::plaintrack(bool wasinside, bool inside) {
    if (!(state & CS_MOUSE_DOWN) || !(KSbuttonstate & 1) || !(flags & F_AUTO_HILITE) || (state & CS_SELECTED) ||
        (getstyle() == BS_MENU && menumode == MM_TABBED) || wasinside == inside)
        return;
    if (boxstyle()) {
        // The pressed look follows the pointer.
        redraw(rect);
        return;
    }
    if (getstyle() == BS_RADIOBUTTON && presshilite == 0) return;
    // Inside the hilite is what the press made it, outside the other one.
    bool on = inside ? presshilite != 0 : presshilite == 0;
    sethilite(0, on ? HILITE_TRUE : HILITE_FALSE);
}

bool KSButton::plainmup(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mup(which);
    if (!(state & CS_MOUSE_DOWN) && !(state & CS_ARMED)) {
        chooseicon();
        // The release that follows a menu's pick is the menu's, and the
        // items of a menu report through their menu: the pick says what
        // there is to say.
        KSStack* s = getstack();
        bool inmenu = s && s->getmode() >= WM_PULLDOWN && s->getmode() <= WM_COMBO;
        if (!hasmenu() && !inmenu) message_with("mouseUp", uint32_t(which));
        return false;
    }
    if (KSbuttonstate == 0 || which == 0) state &= ~CS_MOUSE_DOWN;
    if (state & CS_GRABBED) {
        // The grab command moved the button: the press is undone.
        sethilite(0, presshilite ? HILITE_FALSE : HILITE_TRUE);
        ungrabup(which);
        return true;
    }
    bool inside = kspointinrect(rect, mx, my);
    if (which != 1) {
        if (inside) state |= CS_VISITED;
        message_with(inside ? "mouseUp" : "mouseRelease", uint32_t(which));
        return true;
    }
    KSStack* s = getstack();
    uint32_t tool = s ? s->gettool(this) : TOOL_BROWSE;
    if (tool == TOOL_BUTTON || tool == TOOL_POINTER) {
        endmove();
        return true;
    }
    if (tool == TOOL_HELP) {
        help();
        return true;
    }
    if (tool != TOOL_BROWSE) return false;
    const uint8_t style = getstyle();
    const bool autohilite = flags & F_AUTO_HILITE, autoarm = flags & F_AUTO_ARM, armed = state & CS_ARMED;
    if (autohilite && boxstyle() && !autoarm) {
        // A check box toggles, a radio button comes on, when released
        // inside.
        if (inside) {
            if (style == BS_CHECKBOX) sethilite(0, (state & CS_HILITED) ? HILITE_FALSE : HILITE_TRUE);
            else sethilite(0, HILITE_TRUE);
        }
        redraw(rect);
    } else if (((state & CS_HILITED) && (autohilite || family)) || (armed && autoarm)) {
        if (style == BS_CHECKBOX) {
            if (autoarm && armed && autohilite) sethilite(0, (state & CS_HILITED) ? HILITE_FALSE : HILITE_TRUE);
        } else if (style == BS_RADIOBUTTON) {
            if (autoarm && autohilite) sethilite(0, armed ? HILITE_TRUE : HILITE_FALSE);
        } else {
            sethilite(0, HILITE_FALSE);
        }
        state &= ~CS_ARMED;
        chooseicon();
        redraw(rect);
    }
    if (state & CS_HILITED) resetfamily();
    if (inside) state |= CS_VISITED;
    message_with(inside ? "mouseUp" : "mouseRelease", KSString("1"));
    if (state & CS_ARMED) {
        state &= ~CS_ARMED;
        chooseicon();
        redraw(rect);
    }
    return true;
}
