// The button's menu. Menus are built, shown and tracked by the menu code,
// which is not part of this build yet: until then a button has no built
// menu, and its menu history is a stored line number.
#include <algorithm>

#include "button.h"

bool KSButton::findmenu() { return false; }

void KSButton::freemenu() {}

void KSButton::setmenuhistory(int32_t line) {
    uint16_t history = uint16_t(std::clamp<int32_t>(line, 1, 65535));
    if (history == menuhistory) return;
    menuhistory = history;
    redraw(rect);
}

bool KSButton::resetlabel() { return false; }
