// The event dispatcher: the back-end's events become the dispatcher's
// window events (clicks counted into double and triple clicks, keys turned
// into the engine's key codes), the window manager's actions reach the
// stacks, focus leaving all of the engine's windows suspends it; and mouse
// tracking keeps the window and stack under the pointer.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/fieldservices.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "platform/screendevice.h"
#include "script/textconvert.h"

namespace {

bool iswheel(const KSHostEvent& e) { return e.button >= 4; }

// The first character of the event's text in the engine's set: 0 for none,
// -1 for one the set lacks.
int32_t enginechar(const KSHostEvent& e) {
    size_t n = strnlen(e.text, sizeof e.text);
    if (n == 0) return 0;
    char units[16];
    uint32_t bytes = ksutf8toutf16(e.text, uint32_t(n), units, sizeof units);
    if (bytes < 2) return 0;
    uint16_t first;
    std::memcpy(&first, units, 2);
    if (first < 0x80) return first;
    char out[4];
    uint32_t m = 0;
    ksfromunicode(units, 2, out, sizeof out, m, 0);
    if (m != 1 || out[0] == '?') return -1;
    return static_cast<unsigned char>(out[0]);
}

// The character a key types when the event carries no text (made up
// events): the keysym's own for printable ASCII keys.
int32_t impliedchar(const KSHostEvent& e) {
    uint32_t sym = e.keysym;
    if (sym < 0x20 || sym > 0x7E) return 0;
    return int32_t(sym);
}

// The character of a key event. Control is the command key: the server
// turns a printable key pressed with it into a control code (Control-3 is
// Escape, Control-/ the unit separator, Control-a 1), which would make a
// shortcut of another key, so with Control the key's own symbol decides:
// "3", "/", "a", and with Shift "#", "?", "A".
int32_t keychar(const KSHostEvent& e) {
    if ((e.modifiers & HM_CONTROL) && e.keysym >= 0x20 && e.keysym <= 0x7E) return impliedchar(e);
    return e.text[0] ? enginechar(e) : impliedchar(e);
}

}  // namespace

uint32_t KSScreenDC::keycodeof(const KSHostEvent& e) {
    uint32_t sym = e.keysym;
    // Shift-Tab is Tab.
    if (sym == 0xFE20) sym = 0xFF09;
    // Special keys give their keysym: the keypad's digits are navigation
    // keys unless shift or the number lock gives the digit.
    if (sym >= 0xFE00) return sym;
    int32_t c = keychar(e);
    // A control character gives its letter.
    if (c >= 1 && c < 32) return uint32_t(c + 64);
    if (c >= 32 && c != 127) return uint32_t(c);
    return sym;
}

std::string KSScreenDC::keytextof(const KSHostEvent& e) {
    int32_t c = keychar(e);
    if (c <= 0) return std::string();
    return std::string(1, char(c));
}

bool KSScreenDC::isblocked(KSWindow w) const {
    const KSHostWindow* hw = hostwindow(w);
    if (!hw) return false;
    auto found = windowinfo.find(hw);
    uint32_t mode = found == windowinfo.end() ? 0 : found->second.mode;
    uint64_t shown = found == windowinfo.end() ? 0 : found->second.shown;
    // Menus and tooltips come and go with what opened them.
    if ((mode >= WM_PULLDOWN && mode <= WM_COMBO) || mode == WM_TOOLTIP) return false;
    // Another program's dialog holds the windows that were open when it
    // came up (a dialog a script opens meanwhile can be answered).
    if (!systemdialogs.empty() && shown < systemdialogs.back()) return true;
    for (const auto& [other, info] : windowinfo) {
        if (other == hw || !other->visible) continue;
        if (info.mode == WM_MODAL && (mode != WM_MODAL || shown < info.shown)) return true;
        if (info.mode == WM_SHEET && info.parent == w) return true;
    }
    return false;
}

void KSScreenDC::systemdialog(bool up) {
    if (up) systemdialogs.push_back(++showcount);
    else if (!systemdialogs.empty()) systemdialogs.pop_back();
}

KSWindow KSScreenDC::keytarget(const KSHostEvent& e) const {
    if (activewindow) return activewindow;
    return e.window ? reinterpret_cast<KSWindow>(host->findwindow(e.window)) : nullptr;
}

uint64_t KSScreenDC::shownof(KSWindow w) const {
    auto found = windowinfo.find(hostwindow(w));
    return found == windowinfo.end() ? 0 : found->second.shown;
}

bool KSScreenDC::predates(const KSHostEvent& e, KSWindow w) const {
    uint32_t mode = getwindowmode(w);
    if (mode != WM_MODAL && mode != WM_SHEET) return false;
    const KSHostWindow* hw = hostwindow(w);
    return hw && e.serial < hw->shownat;
}

bool KSScreenDC::refused(const KSHostEvent& e, KSHostWindow* w) {
    KSWindow kw = reinterpret_cast<KSWindow>(w);
    switch (e.kind) {
    case HE_BUTTON_DOWN: {
        // The pointer held by a window stays with it.
        if (pointergrab) return false;
        KSWindow at = reinterpret_cast<KSWindow>(w ? w : windowat(e.x, e.y));
        bool no = at && ownswindow(hostwindow(at)) && (isblocked(at) || predates(e, at));
        if (!iswheel(e)) pressrefused = no;
        return no;
    }
    case HE_BUTTON_UP:
        if (iswheel(e) || !pressrefused) return false;
        pressrefused = false;
        return true;
    case HE_KEY_DOWN:
    case HE_AUTO_KEY:
    case HE_KEY_UP:
    case HE_PREEDIT_START:
    case HE_PREEDIT_DRAW:
    case HE_PREEDIT_DONE:
    case HE_COMMIT: {
        KSWindow target = keytarget(e);
        return target && isblocked(target);
    }
    case HE_DRAG_MOVE:
    case HE_DRAG_DROP:
        return w && isblocked(kw);
    case HE_CLOSE:
        // Asked again while the stack asks its user (a second click on the
        // close button), or meant for a dialog that has closed since.
        return w && (isblocked(kw) || predates(e, kw));
    case HE_ICONIFY:
    case HE_DEICONIFY:
        if (!w || !isblocked(kw)) return false;
        held.push_back(e);
        return true;
    default:
        return false;
    }
}

void KSScreenDC::releaseheld() {
    // One at a time: a handler may open another dialog, which holds the
    // rest again.
    for (;;) {
        auto next = std::find_if(held.begin(), held.end(), [this](const KSHostEvent& e) {
            KSHostWindow* w = host->findwindow(e.window);
            return !w || !isblocked(reinterpret_cast<KSWindow>(w));
        });
        if (next == held.end()) return;
        KSHostEvent e = *next;
        held.erase(next);
        KSHostWindow* w = host->findwindow(e.window);
        KSStack* stack = w && KSdispatcher ? KSdispatcher->findstackd(reinterpret_cast<KSWindow>(w)) : nullptr;
        if (!stack) continue;
        if (e.kind == HE_CONFIGURE) stack->configure(true);
        else if (e.kind == HE_ICONIFY) stack->iconify();
        else if (e.kind == HE_DEICONIFY) stack->uniconify();
    }
}

void KSScreenDC::deliverevent(const KSHostEvent& e, bool& handled) {
    KSHostWindow* w = e.window ? host->findwindow(e.window) : nullptr;
    // An open menu's window draws itself; its pointer events go to the
    // window the menu came from, which holds the pointer.
    if (w && !openmenus.empty() && e.kind == HE_EXPOSE)
        for (OpenMenu& m : openmenus)
            if (m.window == w) {
                drawmenuwindow(m);
                return;
            }
    KSWindow kw = reinterpret_cast<KSWindow>(w);
    KSStack* stack = w && KSdispatcher ? KSdispatcher->findstackd(kw) : nullptr;
    // Nothing from the user or the window manager reaches a window that a
    // dialog holds.
    if (refused(e, w)) {
        if (e.kind == HE_DRAG_MOVE || e.kind == HE_DRAG_DROP) foreigndragevent(e, nullptr);
        return;
    }
    switch (e.kind) {
    case HE_BUTTON_DOWN:
        if (iswheel(e)) wheel(e);
        else mousedown(e, w, handled);
        break;
    case HE_BUTTON_UP:
        if (!iswheel(e)) mouseup(e, handled);
        break;
    case HE_KEY_DOWN:
    case HE_AUTO_KEY:
        keydown(e, handled);
        break;
    case HE_PREEDIT_START:
    case HE_PREEDIT_DRAW:
    case HE_PREEDIT_DONE:
    case HE_COMMIT:
        inputmethodevent(e, w);
        handled = true;
        break;
    case HE_KEY_UP:
        keyup(e, handled);
        break;
    case HE_MOTION:
    case HE_ENTER:
        // The press window keeps the pointer's events during a drag; the
        // drop goes to whichever window of ours is under it.
        // A drag of ours over another program's window is over none of ours.
        trackmouse(&e, e.x, e.y, true, e.foreigndrag ? nullptr : w && !dragging ? w : windowat(e.x, e.y));
        break;
    case HE_LEAVE:
        trackmouse(&e, e.x, e.y, true, nullptr);
        break;
    case HE_DRAG_MOVE:
    case HE_DRAG_LEAVE:
    case HE_DRAG_DROP:
        foreigndragevent(e, w);
        break;
    case HE_EXPOSE:
        if (w) updatewindow(kw, {int16_t(e.area.x), int16_t(e.area.y), uint16_t(e.area.width), uint16_t(e.area.height)});
        break;
    case HE_FOCUS_IN:
        focusleft = false;
        if (suspended) resume();
        // A window the engine has hidden meanwhile (a dialog that closed)
        // is not made active again by the focus it had.
        if (stack && kw != activewindow && w->visible) activatewindow(kw, false);
        break;
    case HE_FOCUS_OUT:
        // Suspended only when no window of ours takes the focus next.
        focusleft = true;
        break;
    case HE_CONFIGURE: {
        if (!w) break;
        // The window takes its place and size at once; a stack that a
        // dialog holds hears of them once it is free.
        auto configure = [&] {
            if (!stack) return;
            if (!isblocked(kw)) stack->configure(true);
            else if (std::none_of(held.begin(), held.end(), [&](const KSHostEvent& h) {
                         return h.kind == HE_CONFIGURE && h.window == e.window;
                     }))
                held.push_back(e);
        };
        if (e.area.width != w->rect.width || e.area.height != w->rect.height) {
            if (!host->setgeometry(w, e.area)) break;
            // The stack takes its new size first: its pending area lies
            // within the card.
            configure();
            invalidatewindow(kw, {0, 0, uint16_t(std::min(e.area.width, 65535)), uint16_t(std::min(e.area.height, 65535))});
            break;
        }
        w->rect.x = e.area.x;
        w->rect.y = e.area.y;
        configure();
        break;
    }
    case HE_CLOSE:
        if (stack) stack->closerequest();
        break;
    case HE_ICONIFY:
        if (stack) stack->iconify();
        break;
    case HE_DEICONIFY:
        if (stack) stack->uniconify();
        break;
    default:
        break;
    }
}

void KSScreenDC::trackmouse(const KSHostEvent* event, int32_t x, int32_t y, bool dispatch, KSHostWindow* window) {
    // While a control holds the pointer, or the button went down in a
    // window, the mouse stays with that window; text being dragged goes
    // from window to window.
    if (!pointergrab && (!buttondown || dragging)) {
        KSWindow kw = ownswindow(window) ? reinterpret_cast<KSWindow>(window) : nullptr;
        bool same = kw && kw == mousewindow && mousestackset;
        if (!same) {
            if (dispatch && mousestackset && mousewindow && KSdispatcher) KSdispatcher->wmunfocus(mousewindow);
            mousestackset = false;
            if (kw && isblocked(kw)) {
                // A window a dialog holds does not hear the mouse.
                mousewindow = nullptr;
                KSmousestack = nullptr;
            } else {
                mousewindow = kw;
                KSStack* s = kw && KSdispatcher ? KSdispatcher->findstackd(kw) : nullptr;
                KSmousestack = s;
                mousestackset = s != nullptr;
                if (s) s->resetcursor(true);
            }
        }
    }
    if (!mousestackset || !mousewindow) return;
    const KSHostRect& r = hostwindow(mousewindow)->rect;
    KSmousex = int16_t(std::clamp(x - r.x, -32768, 32767));
    KSmousey = int16_t(std::clamp(y - r.y, -32768, 32767));
    if (dispatch) {
        if (KSdispatcher) KSdispatcher->wmfocus(mousewindow, KSmousex, KSmousey);
    } else if (event) {
        defer(*event);
    }
}

void KSScreenDC::mousedown(const KSHostEvent& e, KSHostWindow* w, bool& handled) {
    // The window under the click is found as if the button were still up.
    bool held = buttondown;
    buttondown = false;
    trackmouse(nullptr, e.x, e.y, false, w ? w : windowat(e.x, e.y));
    buttondown = held;
    uint16_t button = (KSmodifierstate & MS_CONTROL) ? 3 : std::clamp<uint16_t>(e.button, 1, 3);
    lastbutton = button;
    KSbuttonstate = button == 3 ? 4 : button == 2 ? 2 : 1;
    if (!mousewindow || !mousestackset) {
        if (w && w == backdrop && isbackdropshown()) {
            if (KSObject* card = ksdefaultcard()) card->message_with("mouseDownInBackdrop", double(lastbutton));
            return;
        }
        // A click that no window of ours takes.
        buttondown = false;
        KSbuttonstate = 0;
        if (!w) beep();
        return;
    }
    KSWindow mw = mousewindow;
    uint32_t mode = getwindowmode(mw);
    if (KSpointerfocus && mode < WM_PULLDOWN && mw != activewindow) activatewindow(mw);
    if (!KSdispatcher) return;
    // Only a drag the handlers of this press prepare runs.
    dragpending = false;
    bool quick = havemouseup && uint32_t(e.time - lastmouseup) < KSdoubleclickinterval &&
                 std::abs(e.x - lastclickx) < KSdoubleclickdelta && std::abs(e.y - lastclicky) < KSdoubleclickdelta;
    if (quick) {
        if (doubleclick) {
            // The third quick click: a plain mouse down that says so.
            doubleclick = false;
            tripleclick = true;
            KSdispatcher->wmdown(mw, button);
            lastclickx = lastclicky = 0;
        } else {
            doubleclick = true;
            KSdispatcher->wdoubledown(mw, button);
        }
    } else {
        KSclickx = KSmousex;
        KSclicky = KSmousey;
        KSclickstack = KSmousestack;
        doubleclick = tripleclick = false;
        KSdispatcher->wmfocus(mw, KSmousex, KSmousey);
        KSdispatcher->wmdown(mw, button);
        lastclickx = e.x;
        lastclicky = e.y;
    }
    if (dragpending) rundragdrop();
    handled = true;
}

void KSScreenDC::mouseup(const KSHostEvent& e, bool& handled) {
    lastmouseup = e.time;
    havemouseup = true;
    KSHostWindow* mw = hostwindow(mousewindow);
    if (dragging && e.foreigndrag) {
        // Let go over another program's window: it took the drop or not.
        dropaccepted = e.foreigndrag == HD_TAKEN;
        dodragdrop(nullptr);
        return;
    }
    if ((!mousewindow || !ownswindow(mw)) && dragging) {
        // Dragged text let go outside the engine's windows goes nowhere.
        dodragdrop(nullptr);
        return;
    }
    if (!mousewindow || !ownswindow(mw)) {
        if (backdrop && isbackdropshown() && e.window == backdrop->id)
            if (KSObject* card = ksdefaultcard()) card->message_with("mouseUpInBackdrop", double(lastbutton));
        return;
    }
    if (!KSdispatcher) return;
    int16_t x = int16_t(std::clamp(e.x - mw->rect.x, -32768, 32767));
    int16_t y = int16_t(std::clamp(e.y - mw->rect.y, -32768, 32767));
    if (x != KSmousex || y != KSmousey) {
        KSmousex = x;
        KSmousey = y;
        KSdispatcher->wmfocus(mousewindow, x, y);
    }
    if (!mousewindow) return;
    if (doubleclick) KSdispatcher->wdoubleup(mousewindow, lastbutton);
    else KSdispatcher->wmup(mousewindow, lastbutton);
    handled = true;
}

void KSScreenDC::keydown(const KSHostEvent& e, bool& handled) {
    KSWindow target = keytarget(e);
    if (!target || !KSdispatcher) return;
    std::pair<KSWindow, uint64_t> showing(target, shownof(target));
    if (e.kind == HE_KEY_DOWN) {
        // A key pressed before the dialog opened was meant for something
        // else.
        if (predates(e, target)) return;
        keyspressed[e.keysym] = showing;
    } else {
        // A key held down repeats only where it was pressed, while that
        // window stays open: held into a dialog that has closed, it never
        // answers the next one.
        auto pressed = keyspressed.find(e.keysym);
        if (pressed == keyspressed.end() || pressed->second != showing) return;
    }
    std::string text = keytextof(e);
    KSdispatcher->wkdown(target, KSString(text.data(), uint32_t(text.size())), keycodeof(e));
    handled = true;
}

void KSScreenDC::inputmethodevent(const KSHostEvent& e, KSHostWindow* w) {
    if (!KSfieldservices.compose) return;
    std::string units;
    if (!e.input.empty()) {
        units.resize(e.input.size() * 2 + 2);
        uint32_t n = ksutf8toutf16(e.input.data(), uint32_t(e.input.size()), units.data(), uint32_t(units.size()));
        units.resize(n);
    }
    KSString text(units.data(), uint32_t(units.size()));
    auto clamp = [](int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, UINT16_MAX)); };
    switch (e.kind) {
    case HE_PREEDIT_START: KSfieldservices.compose(CI_START, KSString(), 0, 0, 0); break;
    case HE_PREEDIT_DRAW:
        KSfieldservices.compose(CI_UPDATE, text, clamp(e.caret), clamp(e.clausefrom), clamp(e.clauseto));
        break;
    case HE_PREEDIT_DONE: KSfieldservices.compose(CI_DONE, KSString(), 0, 0, 0); break;
    case HE_COMMIT: KSfieldservices.compose(CI_COMMIT, text, 0, 0, 0); break;
    default: break;
    }
    int16_t x = 0, y = 0;
    if (w && KSfieldservices.compositionpoint && KSfieldservices.compositionpoint(x, y)) host->setinputspot(w, x, y);
}

void KSScreenDC::activateinputmethod(KSWindow w, bool on) {
    if (KSHostWindow* hw = hostwindow(w); hw && host->ownswindow(hw)) host->setinputmethod(hw, on);
}

void KSScreenDC::fixinputmethod() {
    if (KSHostWindow* hw = hostwindow(activewindow); hw && host->ownswindow(hw)) host->resetinputmethod(hw);
}

void KSScreenDC::keyup(const KSHostEvent& e, bool& handled) {
    KSWindow target = keytarget(e);
    if (!target || !KSdispatcher) return;
    // The release of a key pressed in another window, or in a dialog that
    // has closed since, goes with its press.
    if (auto pressed = keyspressed.find(e.keysym); pressed != keyspressed.end()) {
        bool same = pressed->second == std::make_pair(target, shownof(target));
        keyspressed.erase(pressed);
        if (!same) return;
    }
    std::string text = keytextof(e);
    KSdispatcher->wkup(target, KSString(text.data(), uint32_t(text.size())), keycodeof(e));
    handled = true;
}

void KSScreenDC::wheel(const KSHostEvent& e) {
    if (!KSmousestack) return;
    KSCard* card = KSmousestack->getcurcard();
    KSControl* c = card ? card->getmfocused() : nullptr;
    if (!c) return;
    // Up (button 4) and down (5) are two keys of the control's own.
    c->kdown(KSString(), e.button == 4 ? 0xFF1D : 0xFF1C);
}

void KSScreenDC::foreigndragevent(const KSHostEvent& e, KSHostWindow* w) {
    KSWindow kw = w && ownswindow(w) ? reinterpret_cast<KSWindow>(w) : nullptr;
    KSStack* stack = kw && KSdispatcher ? KSdispatcher->findstackd(kw) : nullptr;
    // The drag has gone: whatever it was over hears that it left.
    auto gone = [&] {
        if (foreigndrag) trackmouse(&e, e.x, e.y, true, nullptr);
        foreigndrag = false;
        dragging = false;
        dropaccepted = false;
    };
    switch (e.kind) {
    case HE_DRAG_MOVE:
        if (!stack) {
            // Over a window of ours that is no stack's: nothing takes it.
            gone();
            host->answerdrag(false);
            return;
        }
        if (!foreigndrag) {
            // It came in: what it carries is read from the other program.
            // The pointer's own tracking ends as if it had left, so the
            // control under it hears "mouseLeave" and then "dragEnter",
            // also when the drag arrives over that same control.
            if (mousestackset && mousewindow && KSdispatcher) KSdispatcher->wmunfocus(mousewindow);
            mousestackset = false;
            foreigndrag = true;
            dragging = true;
            dropaccepted = false;
        }
        // The controls hear "dragEnter", "dragMove" and "dragLeave"; a
        // handler accepts the drop by setting acceptDrop.
        trackmouse(&e, e.x, e.y, true, w);
        host->answerdrag(dropaccepted && KSmousestack == stack);
        return;
    case HE_DRAG_LEAVE:
        gone();
        return;
    case HE_DRAG_DROP: {
        if (!foreigndrag || !stack || !dropaccepted) {
            gone();
            host->finishdrag(false);
            return;
        }
        trackmouse(&e, e.x, e.y, true, w);
        bool taken = dropaccepted && KSmousestack == stack;
        dodragdrop(stack);
        foreigndrag = false;
        dropaccepted = false;
        host->finishdrag(taken);
        return;
    }
    default:
        return;
    }
}

void KSScreenDC::suspend() {
    if (suspended) return;
    suspended = true;
    if (buttondown) {
        buttondown = false;
        KSbuttonstate = 0;
        if (mousewindow && KSdispatcher) KSdispatcher->wmup(mousewindow, (KSmodifierstate & MS_CONTROL) ? 3 : 1);
    }
    if (pointergrab) {
        // A popup that is open is cancelled as by the Escape key.
        uint32_t locked = KSlockmessages;
        KSlockmessages = 1;
        if (mousewindow && KSdispatcher) {
            KSdispatcher->wkdown(mousewindow, KSString("\x1b", 1), 0xFF1B);
            KSdispatcher->wkup(mousewindow, KSString("\x1b", 1), 0xFF1B);
        }
        KSlockmessages = locked;
        if (pointergrab) host->grabpointer(nullptr, false);
        pointergrab = false;
        KSmousex = KSmousey = -1;
        if (mousewindow && KSdispatcher) KSdispatcher->wmfocus(mousewindow, -1, -1);
    }
    if (activewindow) {
        KSWindow old = activewindow;
        activewindow = nullptr;
        if (KSdispatcher) KSdispatcher->wkunfocus(old);
        highlight(old, false);
    }
    if (frontwindow) highlight(frontwindow, false);
    if (KShidepalettes) {
        hiddenpalettes.clear();
        for (KSHostWindow* w : std::vector<KSHostWindow*>(zorder))
            if (getwindowmode(reinterpret_cast<KSWindow>(w)) == WM_PALETTE) {
                hiddenpalettes.push_back(w);
                showhost(w, false);
            }
    }
    if (KSObject* card = ksdefaultcard()) card->message("suspend");
    mousewindow = nullptr;
    mousestackset = false;
    if (KShidebackdrop && isbackdropshown() && backdrop) showhost(backdrop, false);
}

void KSScreenDC::resume() {
    if (!suspended) return;
    suspended = false;
    // What another program copied meanwhile replaces what the engine copied.
    checkclipboard();
    for (KSHostWindow* w : hiddenpalettes)
        if (ownswindow(w)) showhost(w, true);
    hiddenpalettes.clear();
    if (KSObject* card = ksdefaultcard()) card->message("resume");
    if (frontwindow && ownswindow(hostwindow(frontwindow))) {
        highlight(frontwindow, true);
        if (!activewindow && !isblocked(frontwindow)) {
            activewindow = frontwindow;
            if (KSdispatcher) KSdispatcher->wkfocus(activewindow);
        }
    }
    if (KShidebackdrop && isbackdropshown() && backdrop) {
        showhost(backdrop, true);
        for (KSHostWindow* w : std::vector<KSHostWindow*>(zorder))
            if (w != backdrop) raisehost(w);
    }
}
