// The menu model: menus and submenus made from the menu text of a menubar
// group's buttons, their ids, the pick that reaches a button as "menuPick",
// the Control-key shortcuts, the icon menu and the application icon.
#include "platform/menus.h"

#include <algorithm>
#include <cstring>

#include "object/buttonservices.h"
#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/group.h"
#include "object/imageservices.h"
#include "object/keysyms.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "platform/engineicon.h"
#include "platform/screendevice.h"
#include "platform/platform.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

namespace {

// Joins the levels of a pick's path, as in "File|Recent|a.txt". The submenu titles, menupick and
// findmenucommand all use it.
constexpr char PATH_SEPARATOR = '|';
// A submenu's title holds at most this many characters.
constexpr size_t MAX_TITLE = 255;
// Icon menu command ids start here.
constexpr uint32_t FIRST_ICON_COMMAND = 65536;
// The sizes of the application icon the windows get.
constexpr uint16_t APP_ICON_SIZES[] = {64, 16};
constexpr uint8_t BS_MENU_STYLE = 5;
constexpr uint8_t MM_PULLDOWN_MODE = 7;

// "&" marks of other systems' mnemonics: every one goes, "&&" gives one.
std::string dropampersands(std::string_view s) {
    // An "&&" pair is consumed in one step, so "Save && &Quit" becomes "Save & Quit". A lone "&"
    // at the end is dropped.
    std::string out;
    for (size_t k = 0; k < s.size(); k++) {
        if (s[k] != '&') {
            out += s[k];
        } else if (k + 1 < s.size() && s[k + 1] == '&') {
            out += '&';
            k++;
        }
    }
    return out;
}

// UTF-16 text to the engine's set, and back.
std::string fromutf16(std::string_view units) {
    // One character for every two bytes, plus one spare. An odd last byte is masked off below, as
    // it is only half a unit.
    std::string out(units.size() / 2 + 1, '\0');
    uint32_t n = 0;
    ksfromunicode(units.data(), uint32_t(units.size() & ~size_t(1)), out.data(), uint32_t(out.size()), n, 0);
    out.resize(std::min<size_t>(n, out.size()));
    return out;
}

std::string toutf16(std::string_view text) {
    // Two bytes for every character, plus one spare unit. The length used is cut to the buffer's
    // size, whatever count the conversion reports.
    std::string out(text.size() * 2 + 2, '\0');
    uint32_t n = 0;
    kstounicode(text.data(), uint32_t(text.size()), out.data(), uint32_t(out.size()), n, 0);
    out.resize(std::min<size_t>(n, out.size()));
    return out;
}

// The label of a button as its menu title shows it.
std::string labelof(KSControl* button) {
    // The service pointers are tested before use. Without this one, the button's name stands in
    // for its label.
    if (KSbuttonservices.labeltext) return KSbuttonservices.labeltext(button);
    return std::string(button->getname().view());
}

// Reads the button's text property. A failed read counts as an empty menu text, which gives no
// items, so buildbar leaves that menu out.
std::string menutextof(KSControl* button) {
    KSExecContext ep;
    if (!button->getprop(0, P_TEXT, ep, KSString(), false)) return std::string();
    return ep.getstring();
}

}  // namespace

// ---- the item syntax ------------------------------------------------------------------

KSMenuLine ksparsemenuline(std::string_view s) {
    // The line is read in a fixed order: tabs, "(" for disabled, "!" with a mark letter, then the
    // label. "\t(!cSave/S" gives depth 1, a disabled and checked item, the label "Save" and the
    // shortcut S.
    KSMenuLine out;
    KSMenuItem& item = out.item;
    size_t i = 0;
    while (i < s.size() && s[i] == '\t') i++;
    // Capped before narrowing, so that a very long run of tabs cannot wrap around to a small
    // depth.
    out.depth = uint16_t(std::min<size_t>(i, 0xFFFF));
    // "((" is a parenthesis of the label, not the disabling one.
    if (i < s.size() && s[i] == '(' && !(i + 1 < s.size() && s[i + 1] == '(')) {
        item.disabled = true;
        i++;
    }
    // "!c" is a check mark and "!r" a diamond. Any other letter gives no mark, but both characters
    // are still consumed. A "!" that ends the line stays in the label.
    if (i + 1 < s.size() && s[i] == '!') {
        item.mark = s[i + 1] == 'c' ? MENU_MARK_CHECK : s[i + 1] == 'r' ? MENU_MARK_DIAMOND : MENU_MARK_NONE;
        i += 2;
    }
    // Tabs may also follow the "(" or the mark, so "(\tOpen" has depth 1 like "\t(Open". They
    // count only when no tabs led the line.
    if (out.depth == 0) {
        size_t t = i;
        while (i < s.size() && s[i] == '\t') i++;
        out.depth = uint16_t(std::min<size_t>(i - t, 0xFFFF));
    }
    // Ampersands go before the other special characters are read, so the loop below does not see
    // mnemonic marks.
    std::string rest = dropampersands(s.substr(i));
    if (item.disabled) item.definition += '(';
    // Two texts grow side by side: the label that is shown, and the definition, which keeps only
    // characters with a meaning for the item. A character that was escaped, or is special but
    // taken literally, goes into the label alone.
    for (size_t k = 0; k < rest.size(); k++) {
        char c = rest[k];
        bool more = k + 1 < rest.size();
        switch (c) {
        case '\\':
            // The escaped character stays out of the definition, so "\-" shows a dash without
            // making a separator. A backslash at the very end is dropped.
            if (more) item.label += rest[++k];
            break;
        case '/':
            // "//" is a plain slash, "/S" sets the shortcut S and stays out of the label, and a
            // slash at the end of the line is literal. When a line holds several shortcuts, the
            // last one wins.
            if (more && rest[k + 1] == '/') {
                item.label += '/';
                k++;
            } else if (more) {
                item.shortcut = rest[++k];
                item.definition += '/';
                item.definition += item.shortcut;
            } else {
                item.label += '/';
            }
            break;
        case '(':
            item.label += '(';
            // "((" gives a single parenthesis, and so does a lone "(" this far into the line.
            if (more && rest[k + 1] == '(') k++;
            break;
        case '\t':
        case ';':
        case '<':
        case '^':
        case '!':
            item.label += c;
            break;
        default:
            item.label += c;
            item.definition += c;
            break;
        }
    }
    // The disabling "(" is skipped first, so "(-" is a separator as well as "-". Only the first
    // character counts: "-Tools" is a separator too.
    std::string_view def(item.definition);
    if (def.starts_with("(")) def.remove_prefix(1);
    item.separator = def.starts_with("-");
    return out;
}

// Writes the id in base 255: the first character is id % 255 and the second is id / 255 + 1. Id 2
// gives 2 and 1; id 257 gives 2 and 2. ksmenuidofprefix reverses this, so the two must change
// together.
std::string ksmenuidprefix(uint16_t id) {
    std::string p;
    p += char((id + id / 255) % 256);
    p += char(id / 255 + 1);
    return p;
}

// Gives 0, which is no menu's id, for a title too short to hold the prefix or with a zero second
// character. Otherwise 2 and 2 give 2 + 1 * 255 = 257. The casts to uint8_t matter where char is
// signed.
uint16_t ksmenuidofprefix(std::string_view title) {
    if (title.size() < 2) return 0;
    uint32_t first = uint8_t(title[0]);
    uint32_t second = uint8_t(title[1]);
    if (second == 0) return 0;
    return uint16_t(std::min<uint32_t>(first + (second - 1) * 255, 0xFFFF));
}

// ---- ids and menus ----------------------------------------------------------------------

uint16_t KSScreenDC::allocmenuid(bool hierarchical) {
    // Two separate ranges share one table of used ids. The lowest free id of the range is handed
    // out, so a freed id is soon used again; 0 means the range is full.
    uint16_t from = hierarchical ? MENU_FIRST_SUBMENU_ID : MENU_FIRST_ID;
    uint16_t to = hierarchical ? MENU_LAST_SUBMENU_ID : MENU_LAST_ID;
    if (menuids.size() <= to) menuids.resize(size_t(to) + 1, 0);
    for (uint16_t id = from; id <= to; id++)
        if (!menuids[id]) {
            menuids[id] = 1;
            return id;
        }
    return 0;
}

// Marks the id as free but leaves the menu itself alone; deletemenu does both.
void KSScreenDC::freemenuid(uint16_t id) {
    if (id < menuids.size()) menuids[id] = 0;
}

const KSMenu* KSScreenDC::getmenu(uint16_t id) const {
    auto it = menus.find(id);
    return it == menus.end() ? nullptr : &it->second;
}

// Replaces whatever menu stood under this id, without releasing its submenus. A menu that may have
// submenus has to go through deletemenu first, or their ids stay taken.
KSMenu& KSScreenDC::newmenu(uint16_t id) {
    KSMenu& m = menus[id];
    m = KSMenu();
    m.id = id;
    return m;
}

void KSScreenDC::deletemenu(uint16_t id) {
    auto it = menus.find(id);
    if (it == menus.end()) return;
    // The submenus go first; the item list is copied as they change the map.
    std::vector<uint16_t> subs;
    for (const KSMenuItem& item : it->second.items)
        if (item.submenu && item.submenu != id) subs.push_back(item.submenu);
    // Erased before the recursion, so submenus that led back to this menu would end at the failed
    // lookup above instead of going round forever.
    menus.erase(it);
    for (uint16_t s : subs) deletemenu(s);
    // Lower ids are not handed out by allocmenuid, so there is nothing to give back for them.
    if (id >= MENU_FIRST_ID) freemenuid(id);
}

// Items are numbered from 1; 0 or a number past the end is ignored. Text in a two-byte font is
// converted to the 8-bit form the labels are kept in.
void KSScreenDC::setmenuitemtext(KSMenu& menu, uint16_t item, const char* text, uint32_t length, KSFont* font) {
    if (item == 0 || item > menu.items.size()) return;
    std::string_view t(text ? text : "", text ? length : 0);
    menu.items[item - 1].label = ksfonttwobyte(font) && length != 0 ? fromutf16(t) : std::string(t);
}

// Gives false for an indented first line, for nesting beyond MENU_MAX_LEVELS or when no submenu id
// is left. Items inserted before that stay in the menu, while those still pending are dropped.
bool KSScreenDC::buildmenubar(uint16_t menuid, KSMenu& menu, const char* text, uint32_t length, bool,
                              bool parsemarks, KSFont* font) {
    std::string whole(text ? text : "", text ? length : 0);
    // The menus keep the engine's 8-bit text; a pick turns it back.
    if (ksfonttwobyte(font)) {
        whole = fromutf16(whole);
        menu.unicode = true;
    }
    // The lines are views into whole, which must stay unchanged until the loop over them is done.
    // A newline at the end adds no line, but an empty line in the middle becomes an item with an
    // empty label.
    std::vector<std::string_view> lines;
    for (size_t p = 0; p < whole.size();) {
        size_t nl = whole.find('\n', p);
        if (nl == std::string::npos) nl = whole.size();
        lines.emplace_back(whole.data() + p, nl - p);
        p = nl + 1;
    }
    // One entry a level: the menu and the item that waits to go into it
    // (a following line decides whether it opens a submenu).
    struct Level {
        uint16_t menu;
        KSMenuItem pending;
        bool haspending = false;
    };
    std::vector<Level> levels;
    menu.id = menuid;
    levels.push_back({menuid, {}, false});
    // Moves a level's waiting item into its menu; without one it does nothing, so it may be called
    // twice for a level. The top menu is reached through the parameter and the submenus through
    // the map.
    auto insert = [&](Level& l) {
        if (!l.haspending) return;
        auto it = menus.find(l.menu);
        KSMenu* into = l.menu == menuid ? &menu : it != menus.end() ? &it->second : nullptr;
        if (into) {
            KSMenuItem item = std::move(l.pending);
            std::string label = std::move(item.label);
            into->items.push_back(std::move(item));
            setmenuitemtext(*into, uint16_t(std::min<size_t>(into->items.size(), 0xFFFF)), label.data(),
                            uint32_t(label.size()), nullptr);
        }
        l.haspending = false;
    };
    bool first = true;
    // For "File", "\tOpen", "Quit": File waits at level 0. Open is deeper, so File gets a submenu
    // and goes in, and Open waits at level 1. Quit puts Open into the submenu, drops back to level
    // 0 and waits there until the end.
    for (std::string_view line : lines) {
        KSMenuLine parsed;
        if (parsemarks) parsed = ksparsemenuline(line);
        else parsed.item.label = parsed.item.definition = std::string(line);
        uint16_t depth = parsed.depth;
        uint16_t current = uint16_t(levels.size() - 1);
        // A first line may not be indented.
        if (first && depth > 0) return false;
        first = false;
        if (depth > current) {
            // However far it is indented, a line goes one level below the
            // one before: nothing is lost.
            if (levels.size() >= MENU_MAX_LEVELS) return false;
            // This reference points into levels, so it must not be used after the push_back below,
            // which may move the entries.
            Level& parent = levels.back();
            uint16_t sub = allocmenuid(true);
            if (sub == 0) return false;
            KSMenu& made = newmenu(sub);
            made.unicode = menu.unicode;
            const KSMenu* above = parent.menu == menuid ? &menu : getmenu(parent.menu);
            // Only a submenu's title carries a path, from its third character on. The bar menu's
            // own title is its label and stays out of the path.
            std::string path = above && above->id >= MENU_FIRST_SUBMENU_ID && above->title.size() > 2
                                   ? above->title.substr(2)
                                   : std::string();
            path += parent.pending.label;
            path += PATH_SEPARATOR;
            // The prefix names the top menu at every depth, so menupick gets from a nested submenu
            // to the button in one step. Under bar menu 2, the submenu of Recent within File has
            // the prefix of 2 and then "File|Recent|".
            made.title = ksmenuidprefix(levels[0].menu) + path;
            if (made.title.size() > MAX_TITLE) made.title.resize(MAX_TITLE);
            // The submenu's id must be set before the item is inserted, as inserting moves the
            // item out of the level.
            parent.pending.submenu = sub;
            insert(parent);
            levels.push_back({sub, {}, false});
        } else {
            insert(levels.back());
            // Back up to the line's depth. The items of the outer levels went in when their
            // submenus were opened, so the insert here finds nothing waiting for them.
            while (levels.size() - 1 > depth) {
                levels.pop_back();
                insert(levels.back());
            }
        }
        levels.back().pending = std::move(parsed.item);
        levels.back().haspending = true;
    }
    // The last line has no follower to push it in, so what still waits is inserted here.
    while (!levels.empty()) {
        insert(levels.back());
        levels.pop_back();
    }
    return true;
}

// ---- the menu bar ------------------------------------------------------------------------

std::vector<KSControl*> KSScreenDC::menubuttonsof(KSObject* group) {
    // Hidden buttons are included, because a button's position in this list gives its menu id. An
    // object that is not a group gives an empty list.
    std::vector<KSControl*> buttons;
    auto* g = dynamic_cast<KSGroup*>(group);
    if (!g) return buttons;
    for (KSObject* o : ksringsnapshot(g->getcontrols())) {
        auto* c = static_cast<KSControl*>(o);
        if (c->gettype() != OT_BUTTON || !KSbuttonservices.getstyle || !KSbuttonservices.getmenumode) continue;
        if (KSbuttonservices.getstyle(c) == BS_MENU_STYLE && KSbuttonservices.getmenumode(c) == MM_PULLDOWN_MODE)
            buttons.push_back(c);
    }
    return buttons;
}

KSObject* KSScreenDC::menubargroup() const {
    // The current menubar goes before the default one; the result is null when neither is set.
    if (KSmenubar) return KSmenubar;
    return ksdefaultmenubar();
}

void KSScreenDC::updatemenubar(bool force) {
    // The first menubar to be set also becomes the default, which then serves whenever KSmenubar
    // is null.
    if (!ksdefaultmenubar() && KSmenubar) kssetdefaultmenubar(KSmenubar);
    KSObject* group = KSmenubar ? KSmenubar : ksdefaultmenubar();
    buildbar(group, force);
}

void KSScreenDC::buildbar(KSObject* group, bool force) {
    if (!group) return;
    // The same group is built again only if the caller forces it and the group is marked as
    // changed. Without force, a changed group keeps its old menus for now.
    if (group == lastmenubar && !(force && group->getstate(CS_MENUS_CHANGED))) return;
    for (uint16_t id : barmenus) deletemenu(id);
    barmenus.clear();
    std::vector<KSControl*> buttons = menubuttonsof(group);
    uint16_t made = 0;
    for (size_t index = 0; index < buttons.size() && made < MENU_MAX_BAR_MENUS; index++) {
        KSControl* b = buttons[index];
        if (!b->getflag(F_VISIBLE)) continue;
        // The id comes from the position among all menu buttons, hidden ones included. With File,
        // a hidden Edit and View, the ids are 2 and 4, and buttonofmenu(4) finds View at position
        // 2.
        uint16_t id = uint16_t(index + MENU_FIRST_BAR_ID);
        // This reference is held while buildmenubar adds submenus to the same map, so the
        // container must keep its elements in place as it grows.
        KSMenu& menu = newmenu(id);
        KSFont* font = b->getfontstruct();
        std::string label = labelof(b);
        menu.title = ksfonttwobyte(font) ? fromutf16(label) : label;
        std::string text = menutextof(b);
        // The result is not needed: a text that fails part way leaves the items made so far, and a
        // menu left with none is removed below.
        buildmenubar(id, menu, text.data(), uint32_t(text.size()), index + 1 == buttons.size(), true, font);
        made++;
        // A menu without items does not go into the bar.
        if (menus[id].items.empty()) {
            deletemenu(id);
            continue;
        }
        // A disabled menu stays in the bar, but findshortcut passes over it and its submenus.
        menus[id].disabled = b->isdisabled();
        barmenus.push_back(id);
    }
    lastmenubar = group;
    // Clearing the mark lets later forced calls return early until the group is marked again.
    group->setstate(false, CS_MENUS_CHANGED);
}

void KSScreenDC::forgetmenubar(KSObject* group) {
    if (group != lastmenubar) return;
    // Open menus are closed before the entries they show are deleted. The pointer goes as well,
    // since buttonofmenu would otherwise still walk this group's controls.
    closemenus();
    for (uint16_t id : barmenus) deletemenu(id);
    barmenus.clear();
    lastmenubar = nullptr;
}

// Reverses the numbering of buildbar by listing the group's buttons again. The answer is right
// only while the group has the same menu buttons in the same order as when the bar was built.
KSControl* KSScreenDC::buttonofmenu(uint16_t id) {
    if (!lastmenubar) return nullptr;
    std::vector<KSControl*> buttons = menubuttonsof(lastmenubar);
    if (id == 1) return buttons.empty() ? nullptr : buttons.back();
    if (id < MENU_FIRST_BAR_ID || size_t(id - MENU_FIRST_BAR_ID) >= buttons.size()) return nullptr;
    return buttons[id - MENU_FIRST_BAR_ID];
}

void KSScreenDC::menupick(uint16_t menuid, uint16_t item) {
    const KSMenu* menu = getmenu(menuid);
    if (!menu || item == 0 || item > menu->items.size()) return;
    // Command ids start at 65536 and items from menu text keep 0, so a nonzero command tells an
    // icon menu item from a button's.
    if (uint32_t command = menu->items[item - 1].command) {
        // An item of the icon menu: its path of command texts, looked up
        // in the items the menu was built from.
        std::string path;
        KSCard* card = KSdefaultstack ? KSdefaultstack->getcurcard() : nullptr;
        if (card && findmenucommand(path, iconmenushown, command)) card->message_with("iconMenuPick", KSString(path));
        return;
    }
    if (!menubargroup() || !lastmenubar) return;
    // A submenu has no button of its own; its title's prefix leads to the bar menu that has one.
    uint16_t top = menuid >= MENU_FIRST_SUBMENU_ID ? ksmenuidofprefix(menu->title) : menuid;
    KSControl* button = buttonofmenu(top);
    if (!button) return;
    std::string pick;
    // The rest of the title is the path above the item, each label already followed by "|".
    // Picking Open in File's submenu Recent sends "File|Recent|Open".
    if (menuid >= MENU_FIRST_SUBMENU_ID && menu->title.size() > 2) pick = menu->title.substr(2);
    pick += menu->items[item - 1].label;
    // Labels were brought to 8 bits when the menu was built, so a button with a Unicode font gets
    // its pick as UTF-16 again.
    if (menu->unicode) pick = toutf16(pick);
    if (KSbuttonservices.setlastpick) KSbuttonservices.setlastpick(button, item);
    button->message_with("menuPick", KSString(pick));
}

// Searches depth first, in item order, so the first match wins. A disabled item hides its whole
// submenu from the search. The menu found may be a nested one, and the item number counts from 1
// within it.
bool KSScreenDC::findshortcut(uint16_t menuid, char key, uint16_t& foundmenu, uint16_t& founditem, int depth) {
    const KSMenu* menu = getmenu(menuid);
    if (!menu || menu->disabled || depth > MENU_MAX_LEVELS) return false;
    for (size_t i = 0; i < menu->items.size(); i++) {
        const KSMenuItem& it = menu->items[i];
        if (it.disabled || it.separator) continue;
        if (it.submenu) {
            if (findshortcut(it.submenu, key, foundmenu, founditem, depth + 1)) return true;
            // An item that opens a submenu cannot be picked itself, so its own shortcut is passed
            // over.
            continue;
        }
        if (it.shortcut && std::tolower((unsigned char)it.shortcut) == std::tolower((unsigned char)key)) {
            foundmenu = menuid;
            founditem = uint16_t(i + 1);
            return true;
        }
    }
    return false;
}

bool KSScreenDC::menushortcut(KSStack* stack, uint32_t keycode) {
    // Only codes from 1 to 0x7E go on, so the cast to char below loses nothing.
    if (keycode == 0 || keycode > 0x7E || KSlockmenus) return false;
    KSObject* group = stack ? stackmenubar(stack) : nullptr;
    if (!group) group = menubargroup();
    if (!group) return false;
    // Forced, so that changed menu texts count before the search. It also makes this group
    // lastmenubar, which menupick needs to find the button.
    buildbar(group, true);
    for (uint16_t id : barmenus) {
        uint16_t m = 0, item = 0;
        if (findshortcut(id, char(keycode), m, item, 0)) {
            menupick(m, item);
            // Leaves the loop at once: the pick sends a message, and its handler may cause
            // barmenus to be rebuilt while it is being walked.
            return true;
        }
    }
    return false;
}

// ---- the icon menu and the application icon ------------------------------------------

std::vector<KSIconMenuItem> ksparseiconmenu(const char* text) {
    std::vector<KSIconMenuItem> top;
    if (!text) return top;
    // The chain of items that the next line may go under.
    std::vector<KSIconMenuItem*> chain;
    // Every line takes a number, separators and empty lines included: the first line is 65536, the
    // second 65537.
    uint32_t command = FIRST_ICON_COMMAND;
    std::string_view all(text);
    for (size_t p = 0; p < all.size();) {
        size_t nl = all.find('\n', p);
        if (nl == std::string_view::npos) nl = all.size();
        std::string_view line = all.substr(p, nl - p);
        p = nl + 1;
        KSIconMenuItem item;
        size_t i = 0;
        while (i < line.size() && line[i] == '\t') i++;
        // Nesting as deep as a menu can go; deeper lines stay at the last
        // level rather than making a chain as long as the text.
        item.depth = uint32_t(std::min<size_t>(i, MENU_MAX_LEVELS - 1));
        if (i < line.size() && line[i] == '(') {
            item.disabled = true;
            i++;
        }
        line = line.substr(i);
        // "Open|open file" shows Open and reports "open file". Only the first bar splits, so the
        // command text may hold more of them.
        size_t bar = line.find('|');
        item.label = std::string(line.substr(0, bar));
        if (bar != std::string_view::npos) item.text = std::string(line.substr(bar + 1));
        item.separator = item.label == "-";
        item.command = command++;
        // Deeper than the item before: its child; otherwise beside the
        // nearest item above at its depth or less.
        while (!chain.empty() && chain.back()->depth >= item.depth) chain.pop_back();
        // After "A", "\t\tB" and "\tC", both B and C are children of A: C removes B from the chain
        // and stops at A. An indented first line finds no parent and goes to the top.
        std::vector<KSIconMenuItem>& into = chain.empty() ? top : chain.back()->children;
        into.push_back(std::move(item));
        chain.push_back(&into.back());
        // The vectors above may move their items: the chain is made again.
        chain.clear();
        std::vector<KSIconMenuItem>* level = &top;
        while (!level->empty()) {
            KSIconMenuItem* last = &level->back();
            chain.push_back(last);
            level = &last->children;
        }
    }
    return top;
}

void KSScreenDC::seticonmenu(const char* text) { iconmenu = ksparseiconmenu(text); }

uint16_t KSScreenDC::buildiconmenu(const std::vector<KSIconMenuItem>& items, uint32_t depth) {
    // The outermost menu takes an id from the range of single menus, the nested ones from the
    // submenu range.
    uint16_t id = allocmenuid(depth > 0);
    if (id == 0) return 0;
    std::vector<KSMenuItem> made;
    made.reserve(items.size());
    for (const KSIconMenuItem& item : items) {
        KSMenuItem m;
        m.label = item.label;
        m.definition = item.label;
        m.disabled = item.disabled;
        m.separator = item.separator;
        m.command = item.separator ? 0 : item.command;
        // The parser keeps the nesting within a menu's levels; past them,
        // or without a free id, the children are left out.
        if (!item.children.empty() && !item.separator && depth + 1 < MENU_MAX_LEVELS)
            m.submenu = buildiconmenu(item.children, depth + 1);
        made.push_back(std::move(m));
    }
    // The menu is made only after the recursion, so no reference into the map is held while the
    // submenus are added. Its title stays empty, as these picks are resolved by command id.
    KSMenu& menu = newmenu(id);
    menu.items = std::move(made);
    return id;
}

bool KSScreenDC::windowmenukey(KSWindow w, uint32_t keycode) {
    // Left alone while a menu is open or menus are locked. Otherwise the key counts as handled,
    // even if no icon menu opens.
    if (keycode != XK_MENU || !openmenus.empty() || KSlockmenus) return false;
    openiconmenu(w);
    return true;
}

bool KSScreenDC::openiconmenu(KSWindow w) {
    closemenus();
    // The scripts may fill the menu as it opens.
    if (KSCard* card = KSdefaultstack ? KSdefaultstack->getcurcard() : nullptr) card->message("iconMenuOpening");
    // Looked up only after the message, because its handler may have closed the window or opened a
    // menu.
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw) || !openmenus.empty()) return false;
    if (iconmenuid) deletemenu(iconmenuid);
    iconmenuid = 0;
    // The menu works on a copy, so a pick still finds its command if the property is set again
    // while the menu is open.
    iconmenushown = iconmenu;
    if (iconmenushown.empty()) return false;
    iconmenuid = buildiconmenu(iconmenushown, 0);
    if (!iconmenuid) return false;
    // At the pointer, in the window the key was pressed in.
    int32_t x = hw->rect.x + KSmousex, y = hw->rect.y + KSmousey;
    menuowner = w;
    opentitle = 0;
    if (!openmenuwindow(iconmenuid, x, y, x)) {
        menuowner = nullptr;
        return false;
    }
    pointergrab = true;
    return true;
}

// Builds the path on the way back out of the recursion: a child with the text "open" under an item
// labelled File gives "File|open". The output is written only when the id is found.
bool KSScreenDC::findmenucommand(std::string& out, const std::vector<KSIconMenuItem>& menu, uint32_t id) {
    for (const KSIconMenuItem& item : menu) {
        std::string own = item.text.empty() ? item.label : item.text;
        if (own.size() > MAX_TITLE) own.resize(MAX_TITLE);
        if (item.command == id) {
            out = own;
            return true;
        }
        std::string below;
        if (findmenucommand(below, item.children, id)) {
            out = own + PATH_SEPARATOR + below;
            return true;
        }
    }
    return false;
}

void KSScreenDC::setappicon(uint32_t id) {
    appicon.clear();
    std::vector<KSHostWindow*> windows;
    for (const auto& [w, info] : windowinfo)
        if (KSdispatcher && KSdispatcher->findstackd(reinterpret_cast<KSWindow>(const_cast<KSHostWindow*>(w))))
            windows.push_back(const_cast<KSHostWindow*>(w));
    // The image may be in any open stack.
    KSObject* image = nullptr;
    for (KSHostWindow* w : windows) {
        KSStack* s = KSdispatcher->findstackd(reinterpret_cast<KSWindow>(w));
        // Id 0 asks for no image, so the engine's icon is used. KSdispatcher needs no test here,
        // since the list of windows is empty without it.
        if (id && s && (image = s->getobjid(OT_IMAGE, id)) != nullptr) break;
    }
    if (image && KSimageservices.iconpixels) {
        for (uint16_t size : APP_ICON_SIZES) {
            std::vector<uint32_t> argb;
            // The sizes go together: if one fails or has the wrong number of pixels, those already
            // made are dropped and the engine's icon replaces them all.
            if (!KSimageservices.iconpixels(static_cast<KSControl*>(image), size, argb) ||
                argb.size() != size_t(size) * size) {
                appicon.clear();
                break;
            }
            appicon.push_back({size, size, std::move(argb)});
        }
    }
    // Without an image of its own the windows show the engine's.
    if (appicon.empty()) appicon = ksengineicon();
    for (KSHostWindow* w : windows)
        if (ownswindow(w)) host->seticons(w, appicon);
}
