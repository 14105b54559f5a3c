// The menus the screen device draws itself: the menu bar built from a
// stack's menubar group (one menu per visible menu button, items from the
// button's menu text), their submenus, and the icon menu kept from the
// iconMenu property.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The marks an item can carry, as characters of the engine's set.
enum : uint8_t { MENU_MARK_NONE = 0, MENU_MARK_CHECK = 18, MENU_MARK_DIAMOND = 19 };

// Ids: the bar's menus from 2 (1 stands for the application's own menu),
// menus made on their own from 33 to 254, submenus from 257 to 19999.
enum : uint16_t {
    MENU_FIRST_BAR_ID = 2,
    MENU_MAX_BAR_MENUS = 31,
    MENU_FIRST_ID = 33,
    MENU_LAST_ID = 254,
    MENU_FIRST_SUBMENU_ID = 257,
    MENU_LAST_SUBMENU_ID = 19999,
    // The levels one menu may nest, itself included.
    MENU_MAX_LEVELS = 32,
};

struct KSMenuItem {
    std::string label;       // shown, and what a pick reports
    std::string definition;  // what decides the item: a leading "(" and "/" with the shortcut
    uint8_t mark = MENU_MARK_NONE;
    bool disabled = false;
    bool separator = false;
    char shortcut = 0;       // the letter Control picks the item with; 0 for none
    uint16_t submenu = 0;    // the id of the submenu it opens; 0 for none
    uint32_t command = 0;    // an icon menu item's command id; 0 in other menus
};

struct KSMenu {
    uint16_t id = 0;
    // A submenu's title is not shown: two characters that give the id of
    // the bar's menu it belongs to, then the labels of the items above it,
    // each followed by "|".
    std::string title;
    std::vector<KSMenuItem> items;
    bool disabled = false;
    bool unicode = false;  // its button's font is a Unicode font
};

// One line of menu text as an item and its depth (the tabs before it).
struct KSMenuLine {
    uint16_t depth = 0;
    KSMenuItem item;
};
KSMenuLine ksparsemenuline(std::string_view line);

// The two title characters that name a bar menu's id, and back.
std::string ksmenuidprefix(uint16_t id);
uint16_t ksmenuidofprefix(std::string_view title);

// An item of the icon menu: its depth, its command id, the label shown and
// the command text a pick reports (the label when it has none).
struct KSIconMenuItem {
    uint32_t depth = 0;
    uint32_t command = 0;
    bool disabled = false;
    bool separator = false;
    std::string label;
    std::string text;
    std::vector<KSIconMenuItem> children;
};
// The icon menu's items from its text; command ids count from 65536.
std::vector<KSIconMenuItem> ksparseiconmenu(const char* text);
