// What a stack does with the keys its card leaves (edit keys, card
// navigation, command shortcuts, mnemonics), its menubar group, the
// scrolling of menus taller than their window, and its timers.
#include <algorithm>
#include <cctype>

#include "object/keysyms.h"
#include "object/buttonservices.h"
#include "object/card.h"
#include "object/cardlist.h"
#include "object/control.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/objectref.h"
#include "object/screen.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/theme.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

KSObject* KSmenubar = nullptr;

namespace {



// The pending message of a menu's scroll tick.
constexpr const char* MENU_TICK = "internal";
// The zones at a menu's edges that scroll it while the pointer rests there.
constexpr int32_t MENU_TOP_ZONE = 7;
constexpr int32_t MENU_BOTTOM_ZONE = 16;
// What a menu keeps in sight above and below its focused item.
constexpr int32_t MENU_FOCUS_MARGIN = 16;
// The position that puts no item under the pointer.
constexpr int16_t NOWHERE = -32767;

enum class EditAction { COPY, CUT, DELETE, PASTE, UNDO };

void doedit(EditAction a) {
    switch (a) {
    case EditAction::COPY:
        if (KSselected) KSselected->copy();
        break;
    case EditAction::CUT:
        if (KSselected) KSselected->cut();
        break;
    case EditAction::DELETE:
        if (KSselected) KSselected->del();
        break;
    case EditAction::PASTE: {
        KSdefaultstack = KStopstack;
        KSObject* made = nullptr;
        if (KSclipboard) KSclipboard->paste(made);
        break;
    }
    case EditAction::UNDO:
        if (KSundos) KSundos->undo();
        break;
    }
}

// The edit action of a key on its own (Delete, BackSpace, Insert and the
// Motif edit keys), by the modifiers; false for other keys.
bool editkeyaction(uint32_t keycode, uint16_t mods, EditAction& a) {
    switch (keycode) {
    case XK_DELETE:
        a = mods & MS_OPTION ? EditAction::UNDO : mods & MS_SHIFT ? EditAction::CUT : EditAction::DELETE;
        return true;
    case XK_BACKSPACE:
        a = mods & MS_OPTION ? EditAction::UNDO : EditAction::DELETE;
        return true;
    case XK_INSERT:
        a = mods & MS_SHIFT ? EditAction::PASTE : EditAction::COPY;
        return true;
    case XK_OSF_COPY: a = EditAction::COPY; return true;
    case XK_OSF_CUT: a = EditAction::CUT; return true;
    case XK_OSF_PASTE: a = EditAction::PASTE; return true;
    case XK_OSF_UNDO: a = EditAction::UNDO; return true;
    default: return false;
    }
}

// The command shortcuts of the letter keys.
bool shortcutaction(uint32_t keycode, EditAction& a) {
    switch (keycode) {
    case 'c': case 'C': a = EditAction::COPY; return true;
    case 'v': case 'V': a = EditAction::PASTE; return true;
    case 'x': case 'X': a = EditAction::CUT; return true;
    case 'z': case 'Z': a = EditAction::UNDO; return true;
    default: return false;
    }
}

// A control that shows: visible itself and in every group around it.
bool showing(KSObject* o) {
    for (; o && o->gettype() != OT_CARD && o->gettype() != OT_STACK; o = o->getparent())
        if (!o->getflag(F_VISIBLE)) return false;
    return true;
}

bool ismenumode(uint32_t m) { return m >= WM_PULLDOWN && m <= WM_COMBO; }

}  // namespace

// ---- keys -----------------------------------------------------------------------

bool KSStack::kdown(KSString key, uint32_t keycode) {
    if (mode == 0 || (state & CS_CLOSING) || !curcard) return false;
    if (curcard->kdown(key, keycode)) return true;
    // The card's handlers may have closed the stack.
    if (mode == 0 || (state & CS_CLOSING) || !curcard) return false;
    uint16_t mods = KSmodifierstate;
    EditAction action;
    if (editkeyaction(keycode, mods, action)) {
        doedit(action);
        return true;
    }
    switch (keycode) {
    case XK_RETURN:
    case XK_KP_ENTER:
        if (!(mods & (MS_COMMAND | MS_OPTION)))
            if (KSControl* b = curcard->getdefbutton()) {
                if (KSbuttonservices.activate) KSbuttonservices.activate(b, keycode);
                return true;
            }
        break;
    case XK_LEFT:
    case XK_RIGHT:
    case XK_UP:
    case XK_DOWN:
        if (mode <= WM_SHEET && KSnavigationarrows) {
            navigatearrow(keycode, (mods & MS_COMMAND) != 0);
            return true;
        }
        break;
    default:
        break;
    }
    if (KSlookandfeel != LOOK_MOTIF && (mods & MS_COMMAND) && keycode >= 'C' && keycode <= 'z' &&
        shortcutaction(keycode, action)) {
        doedit(action);
        return true;
    }
    if (key.length != 0) {
        uint8_t c = uint8_t(std::tolower((unsigned char)key.ptr[0]));
        for (size_t i = 0; i < mnemonics.size(); i++) {
            const Mnemonic& m = mnemonics[i];
            if (m.key != c || !showing(m.control) || m.control->isdisabled()) continue;
            if (KSbuttonservices.activate) KSbuttonservices.activate(m.control, c);
            return true;
        }
    }
    // A command key nothing took goes to the menus, by their shortcuts.
    if ((mods & MS_COMMAND) && KSscreen && mode != 0 && !ismenumode(mode)) return KSscreen->menushortcut(this, keycode);
    return false;
}

void KSStack::navigatearrow(uint32_t keycode, bool command) {
    KSCard* target = nullptr;
    switch (keycode) {
    case XK_LEFT:
        target = getcardbyordinal(command ? CT_FIRST : CT_PREV, KSString());
        break;
    case XK_RIGHT:
        target = getcardbyordinal(command ? CT_LAST : CT_NEXT, KSString());
        break;
    case XK_UP:
        if (!KSrecent) return;
        if (command) KSrecent->gomove(true);
        else KSrecent->gorel(1);
        return;
    case XK_DOWN:
        if (!KSrecent) return;
        if (command) KSrecent->gomove(false);
        else KSrecent->gorel(-1);
        return;
    default:
        return;
    }
    if (target && target != curcard) setcard(target, true);
}

void KSStack::addmnemonic(KSControl* control, uint8_t key) {
    mnemonics.push_back({uint8_t(std::tolower(key)), control});
}

void KSStack::deletemnemonic(KSControl* control) {
    auto it = std::find_if(mnemonics.begin(), mnemonics.end(), [&](const Mnemonic& m) { return m.control == control; });
    if (it != mnemonics.end()) mnemonics.erase(it);
}

KSControl* KSStack::findmnemonic(uint8_t key) const {
    uint8_t c = uint8_t(std::tolower(key));
    for (const Mnemonic& m : mnemonics)
        if (m.key == c) return m.control;
    return nullptr;
}

void KSStack::addmenubutton(KSControl* button) { menubuttons.push_back(button); }

void KSStack::deletemenubutton(KSControl* button) {
    auto it = std::find(menubuttons.begin(), menubuttons.end(), button);
    if (it != menubuttons.end()) menubuttons.erase(it);
}

namespace {

template <class F> void eachcontrolof(KSCard* card, F f) {
    if (!card) return;
    for (KSObjectRef* r : ksringsnapshot(card->getobjrefs()))
        if (KSObject* o = r->getref()) f(static_cast<KSControl*>(o));
}

}  // namespace

void KSStack::installaccels(KSStack* target) {
    eachcontrolof(curcard, [&](KSControl* c) { c->installaccelerator(target); });
}

void KSStack::removeaccels(KSStack* target) {
    eachcontrolof(curcard, [&](KSControl* c) { c->removeaccelerator(target); });
}

// ---- the menu bar -----------------------------------------------------------------

void KSStack::updatemenubar() {
    if (mode == 0 || !(state & CS_FOCUSED) || KSlockmenus) return;
    if (!menubar) {
        KSmenubar = nullptr;
    } else if ((state & CS_EDITMENUS) && mode < WM_PULLDOWN && mode != WM_PALETTE) {
        // The group stays in the window, where it is edited.
        KSmenubar = nullptr;
    } else if (gettool(this) != TOOL_BROWSE && ksdefaultmenubar()) {
        KSmenubar = nullptr;
    } else {
        KSmenubar = findcontrolname(OT_GROUP, KSString(*menubar));
    }
    if (KSscreen) KSscreen->updatemenubar(false);
}

void KSStack::setmenubar(KSString name) {
    if (name.length == 0) menubar.reset();
    else menubar = std::string(name.view());
    setflag(menubar.has_value(), F_MENU_BAR);
    updatemenubar();
    // The window makes room for the menu bar drawn at its top, or gives it
    // up; the card fills the window below it.
    if (window && KSscreen) KSscreen->setstackgeometry(*this);
    if (mode != 0 && curcard) {
        uint16_t height = uint16_t(std::min<int32_t>(rect.height + getscroll(), 65535));
        if (curcard->getrect().height != height) {
            curcard->resize(rect.width, height);
            updaterect(curcard->getrect());
        }
    }
}

namespace {

// The bottom edge of the stack's menubar group on the card, when it shows
// (and, with open, is open).
uint16_t menubarbottom(KSCard* card, const std::optional<std::string>& menubar, bool open) {
    if (!card || !menubar) return 0;
    KSObject* g = card->getchild(CT_EXPRESSION, KSString(*menubar), OT_GROUP, 0);
    if (!g || (open && !g->getopened()) || !showing(g)) return 0;
    int32_t bottom = g->getrect().y + g->getrect().height;
    return uint16_t(std::clamp<int32_t>(bottom, 0, 65535));
}

}  // namespace

uint16_t KSStack::getscroll() const {
    if (state & CS_EDITMENUS) return 0;
    return menubarbottom(curcard, menubar, true);
}

uint16_t KSStack::menubarrows() const {
    if (state & CS_EDITMENUS) return 0;
    // The first card's, whichever card is current: a stack file is read
    // before any card is, and must read back the height it was saved with.
    return menubarbottom(cards, menubar, false);
}

// ---- menus taller than their window ---------------------------------------------------

bool KSStack::mfocus(int16_t x, int16_t y) {
    if (mode == 0 || !curcard) return false;
    bool scrolling = ismenumode(mode) && ((menuheight != 0 && menuheight != rect.height) || menuscroll != 0);
    if (!scrolling) return curcard->mfocus(x, y);
    KSControl* held = curcard->getmfocused();
    // Right of the window: the menu's own scroll bar, or the cascade
    // beside it.
    if (x >= rect.width && (!held || held->getstate(CS_VSCROLL_PRESS))) return curcard->mfocus(x, y);
    uint8_t old = menuscrolldir;
    uint8_t dir = MENU_SCROLL_NONE;
    if (menuscroll < 0 && y <= MENU_TOP_ZONE) dir = y < 0 ? MENU_SCROLL_ABOVE : MENU_SCROLL_TOP;
    else if (menuscroll + menuheight > rect.height && y > rect.height - MENU_BOTTOM_ZONE)
        dir = y >= rect.height ? MENU_SCROLL_BELOW : MENU_SCROLL_BOTTOM;
    menuscrolldir = dir;
    if (dir == MENU_SCROLL_NONE) return curcard->mfocus(x, y);
    if (old == MENU_SCROLL_NONE) timer(MENU_TICK, nullptr);
    if (mode == 0 || !curcard) return true;
    return curcard->mfocus(NOWHERE, NOWHERE);
}

void KSStack::menutick() {
    if (mode == 0) {
        menuscrolldir = MENU_SCROLL_NONE;
        return;
    }
    // One item a tick: the height of the stack's first control.
    int32_t step = controls ? std::max<int32_t>(controls->getrect().height, 1) : 1;
    int32_t distance = 0;
    switch (menuscrolldir) {
    case MENU_SCROLL_TOP:
    case MENU_SCROLL_ABOVE:
        distance = step;
        if (distance >= -menuscroll) {
            distance = -menuscroll;
            menuscrolldir = MENU_SCROLL_NONE;
        }
        break;
    case MENU_SCROLL_BOTTOM:
    case MENU_SCROLL_BELOW: {
        int32_t left = int32_t(rect.height) - menuheight - menuscroll;
        distance = -step;
        if (distance <= left) {
            distance = std::min(left, 0);
            menuscrolldir = MENU_SCROLL_NONE;
        }
        break;
    }
    default:
        return;
    }
    if (distance != 0) scrollmenu(int16_t(distance), true);
    if (!KSscreen) return;
    if (menuscrolldir == MENU_SCROLL_TOP || menuscrolldir == MENU_SCROLL_BOTTOM)
        KSscreen->addmessage(this, MENU_TICK, KSrepeatrate);
    else if (menuscrolldir != MENU_SCROLL_NONE)
        KSscreen->addmessage(this, MENU_TICK, KSsyncrate);
}

void KSStack::scrollmenu(int16_t distance, bool redraw) {
    if (distance == 0) return;
    for (KSObject* o : ksringsnapshot(controls)) {
        KSRectangle r = o->getrect();
        r.y = int16_t(r.y + distance);
        o->setrect(r);
    }
    menuscroll = int16_t(menuscroll + distance);
    if (redraw && mode != 0 && curcard) curcard->redraw(curcard->getrect());
}

void KSStack::keepfocusvisible() {
    KSControl* k = curcard ? curcard->getkfocused() : nullptr;
    if (!k) return;
    int32_t h = rect.height;
    int32_t top = k->getrect().y;
    int32_t bottom = top + k->getrect().height;
    if (menuscroll + menuheight > h && bottom > h - MENU_FOCUS_MARGIN) {
        int32_t d = std::max(h - bottom - MENU_FOCUS_MARGIN, h - menuscroll - int32_t(menuheight));
        scrollmenu(int16_t(d), true);
    } else if (menuscroll < 0 && top < MENU_FOCUS_MARGIN) {
        int32_t d = std::min(MENU_FOCUS_MARGIN - top, -int32_t(menuscroll));
        scrollmenu(int16_t(d), true);
    }
}

// ---- timers -----------------------------------------------------------------------

void KSStack::timer(const char* mname, KSParameter* params) {
    if (mname == MENU_TICK) {
        menutick();
        return;
    }
    if (mname != KSidlemessage) {
        KSObject::timer(mname, params);
        return;
    }
    if (mode == 0 || !(handlerbits & HH_IDLE) || !(state & CS_FOCUSED) || gettool(this) != TOOL_BROWSE) return;
    callidle();
    KSExecStatus stat = message(mname, nullptr, true, true);
    if (stat == ES_ERROR) senderror();
    else if (KSscreen) KSscreen->addmessage(this, KSidlemessage, uint32_t(KSidlerate));
}
