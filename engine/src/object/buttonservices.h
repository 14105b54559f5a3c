// What a group asks of the buttons among its children (radio behaviour,
// the hilited button) without knowing the button class: the button class
// fills these in when it registers. Null entries: no button class yet.
#pragma once

#include <cstdint>
#include <string>

class KSControl;
class KSExecContext;
class KSStack;

struct KSButtonServices {
    // The button's hilite on a card (its shared hilite when it has one).
    bool (*gethilite)(KSControl* button, uint32_t cardid) = nullptr;
    void (*sethilite)(KSControl* button, uint32_t cardid, bool hilite) = nullptr;
    // The radio family the button belongs to (0: none).
    uint16_t (*getfamily)(KSControl* button) = nullptr;
    // The button's style (4: a radio button).
    uint8_t (*getstyle)(KSControl* button) = nullptr;
    // Makes the button the default button of its stack, or no longer.
    void (*setdefault)(KSControl* button, bool isdefault) = nullptr;
    // Gives a button made for the object word "menu" the flags of a menu button.
    void (*setmenuflags)(KSControl* button) = nullptr;
    // Presses the button as its accelerator key does.
    void (*activate)(KSControl* button, uint32_t key) = nullptr;
    // Makes the button a popup and opens its menu at the pointer, as a
    // click on it does (the popup command); false when it has no menu.
    bool (*popup)(KSControl* button) = nullptr;
    // The button's accelerator key code (0: none) and menu mode (10: a
    // cascade to another menu).
    uint16_t (*getaccelkey)(KSControl* button) = nullptr;
    uint8_t (*getmenumode)(KSControl* button) = nullptr;
    // The text a button shows as its label (its name when it has none).
    std::string (*labeltext)(KSControl* button) = nullptr;
    // Keeps the number of the item last picked from the button's menu.
    void (*setlastpick)(KSControl* button, uint16_t item) = nullptr;
    // A stack some buttons show as their menu is going: they let go of it.
    void (*forgetmenu)(KSControl* button, KSStack* menu) = nullptr;
    // The selectedChunk, selectedLine, selectedLoc or selectedText (the
    // function id) of a button: its menu's chosen item.
    void (*selection)(KSControl* button, uint32_t which, KSExecContext& ep) = nullptr;
};
extern KSButtonServices KSbuttonservices;
