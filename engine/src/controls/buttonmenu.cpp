// The button's menu: found by name or built from the menu text as stacks of
// item buttons, opened under the button, tracked with the pointer and the
// keyboard, and closed with the chosen item delivered as "menuPick". Tabbed
// buttons keep their tabs on the button itself.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "button.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/fieldservices.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/keysyms.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/theme.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "script/keywords.h"

namespace {

// Nesting of submenus in the menu text.
constexpr uint16_t MAX_MENU_LEVELS = 30;
// Item buttons of a built menu: a rectangle style, opaque, threeD, visible,
// traversalOn, autoArm, sharedHilite, showName, showHilite and armBorder.
constexpr uint32_t F_MENU_ITEM = 0x20156947;
// A separator item: rectangle style, showBorder, threeD, visible, disabled.
constexpr uint32_t F_MENU_SEPARATOR = 0x1927;
constexpr uint16_t SEPARATOR_HEIGHT = 2;
// A separator takes SEPARATOR_GAP above and below its own height in closelevel, so it uses 2 + 2 +
// 2 = 6 pixels of the menu's height.
constexpr uint16_t SEPARATOR_GAP = 2;
// Room beside an item for its submenu arrow, and for a check mark.
constexpr uint16_t SUBMENU_ARROW_ROOM = 16;
constexpr uint16_t CHECK_MARK_ROOM = 13;
// Option and combo box menus ignore a release this soon after opening.
constexpr uint32_t MENU_RELEASE_DELAY_MS = 250;
// The separator of the texts of nested picks.
constexpr char PICK_SEPARATOR = '|';

// Class-wide menu state: one menu interaction at a time.
uint8_t openmenus = 0;
uint32_t menuopened = 0;  // event time of the last opening, milliseconds
// The pointer position when the last menu opened. mup compares a popup's release with it to tell a
// click from a drag.
int16_t openx = 0;
int16_t openy = 0;
// Line index of the tab under the last press, counted from 0; 0xFFFF stands for no tab, so that no
// release matches it.
uint16_t pressedtab = 0;

bool maclook() { return KSlookandfeel == LOOK_MACINTOSH; }

// True when no handler consumed the message, either because there was none or because it passed
// the message on. The pick code then falls back to "mouseUp".
bool isnotused(KSExecStatus st) { return st == ES_NOT_HANDLED || st == ES_PASS; }

// One line's item as the menu text grammar reads it.
struct ParsedItem {
    uint16_t depth = 0;
    bool separator = false;
    bool disabled = false;
    char mark = 0;  // the letter after "!", 0 without a mark
    std::string text;
    // Position of the mnemonic letter in text, counted from 1; 0 means the item has none.
    uint8_t mnemonic = 0;
    char shortcut = 0;
};

// Reads the prefixes in a fixed order: tabs for depth, "-" for a separator, "(" for disabled, "!"
// and a letter for a mark. The rest is text with "&" and "/" codes. In a pulldown "\t(!c&Bold/B"
// gives depth 1, disabled, mark 'c', text "Bold", mnemonic 1 and shortcut 'B'.
ParsedItem parseline(KSString line, uint8_t mode) {
    ParsedItem item;
    size_t i = 0;
    std::string_view s = line.view();
    while (i < s.size() && s[i] == '\t') i++;
    item.depth = uint16_t(i);
    s = s.substr(i);
    // A separator ends the parse here, so whatever follows the dash is dropped; "(-" counts as one
    // too.
    if (s.starts_with("-") || s.starts_with("(-")) {
        item.separator = true;
        return item;
    }
    // A doubled "((" is left in place for the loop below, which turns it into one literal "("
    // without disabling the item.
    if (s.starts_with("(") && !s.starts_with("((")) {
        item.disabled = true;
        s = s.substr(1);
    }
    if (s.size() >= 2 && s[0] == '!') {
        item.mark = s[1];
        s = s.substr(2);
    }
    // Which codes count depends on the menu mode: in an option menu "&" and "/" are plain text,
    // and "/" is a shortcut in pulldowns alone.
    bool mnemonics = mode != MM_OPTION;
    bool shortcuts = mode == MM_PULLDOWN;
    for (size_t k = 0; k < s.size(); k++) {
        char c = s[k];
        bool doubled = k + 1 < s.size() && s[k + 1] == c;
        if (c == '(' && doubled) {
            item.text += '(';
            k++;
        } else if (c == '&' && mnemonics) {
            // "&&" gives a literal "&". A single one marks the next letter, but just the first
            // time; a later one, or one that ends the line, stays in the text.
            if (doubled) {
                item.text += '&';
                k++;
            } else if (item.mnemonic == 0 && k + 1 < s.size()) {
                // The "&" itself is not copied, so the next character lands at text.size() + 1
                // counted from 1. "E&xit" gives text "Exit" and mnemonic 2. Positions past 255 are
                // capped to fit the byte.
                item.mnemonic = uint8_t(std::min<size_t>(item.text.size() + 1, 255));
            } else {
                item.text += c;
            }
        } else if (c == '/' && shortcuts) {
            if (doubled) {
                item.text += '/';
                k++;
            } else if (item.shortcut == 0 && k + 1 < s.size()) {
                // The character after "/" is consumed here and stays out of the label: "Save/S"
                // gives the text "Save" and the shortcut 'S'.
                item.shortcut = s[++k];
            } else {
                item.text += c;
            }
        } else {
            item.text += c;
        }
    }
    return item;
}

// Text width in pixels, capped at 65535 so that a very long item cannot wrap round to a small
// width.
uint16_t widthof(KSFont* font, const std::string& text) {
    return uint16_t(std::min<uint32_t>(kstextwidth(font, text.data(), uint32_t(text.size())), 65535));
}

}  // namespace

// A level of the menu while the text is read: the button that owns it, its
// items, the radio section and the width of the widest item.
struct KSButton::MenuLevel {
    KSButton* owner;
    KSControl* items = nullptr;
    // Family number given to the radio items of this level. A separator raises it, so radio items
    // on either side of one form separate groups.
    uint16_t section = 1;
    uint16_t width = 0;
    // Grows by one for each nested level, whatever the number of tabs on the line that opened it.
    uint16_t depth = 0;
};

uint8_t KSButton::getopenmenus() { return openmenus; }

// The returned strings point into menutext and copy nothing, so they are good only while menutext
// is unchanged. Empty lines in the middle are kept, while a final newline adds no line: "A\nB\n"
// gives two lines and "A\n\nB" three.
std::vector<KSString> KSButton::menulinesof() const {
    std::vector<KSString> lines;
    if (menutext.empty()) return lines;
    const char* p = menutext.data();
    const char* end = p + menutext.size();
    while (p < end) {
        const char* nl = std::find(p, end, '\n');
        lines.emplace_back(p, uint32_t(nl - p));
        p = nl == end ? end : nl + 1;
    }
    return lines;
}

// ---- finding and building -------------------------------------------------------

bool KSButton::findmenu() {
    // A menu name takes precedence over the menu text: if no stack of that name is found the
    // button has no menu, even when it has text. A failed lookup is not remembered, so the next
    // call tries again.
    if (!menuname.empty()) {
        if (!menustack) {
            KSStack* own = getstack();
            KSerrorlock++;
            KSStack* found = own ? own->findstackname(KSString(menuname)) : nullptr;
            KSerrorlock--;
            // A stack cannot be its own menu.
            if (found && found != own) {
                menustack = found;
                // Registers the button with the stack it borrows; freemenu takes the registration
                // back with deletemenubutton.
                found->addmenubutton(this);
            }
        }
        return menustack != nullptr;
    }
    // An item leading to a submenu has the submenu and no text.
    if (menustack) return true;
    if (menutext.empty() || getstyle() != BS_MENU) return false;
    // Tabs are drawn and hit-tested on the button itself, so no menu stack is built for them.
    if (menumode == MM_TABBED) return false;
    buildmenu();
    return menustack != nullptr;
}

// Makes one item button per line and keeps a stack of open levels, the innermost last. A deeper
// line opens a level owned by the item before it; a shallower line closes levels, and each closed
// level becomes a menu stack. The levels still open at the end are closed from the inside out.
void KSButton::buildmenu() {
    std::vector<KSString> lines = menulinesof();
    // One marked line is enough to reserve the check column in the whole menu, submenus included,
    // so that the labels line up.
    bool checks = std::any_of(lines.begin(), lines.end(), [](KSString l) {
        std::string_view v = l.view();
        size_t t = v.find_first_not_of('\t');
        if (t == std::string_view::npos) return false;
        v = v.substr(t);
        return v.starts_with("!") || v.starts_with("(!");
    });
    const char* fontname;
    uint16_t textheight, size, style;
    KSFont* font;
    getfontattrs(fontname, textheight, size, style, font);
    bool cmdlook = maclook();

    std::vector<MenuLevel> levels;
    levels.push_back({this});
    for (KSString line : lines) {
        ParsedItem p = parseline(line, menumode);
        MenuLevel* cur = &levels.back();
        // However many tabs are added, just one level opens per line: three tabs right after an
        // unindented line give depth 1. A level needs a preceding item to own it, and past
        // MAX_MENU_LEVELS deeper lines stay in the innermost level.
        if (p.depth > cur->depth && cur->items && levels.size() < MAX_MENU_LEVELS) {
            // The items form a ring, so the one before the first is the last one added, which is
            // the item the submenu hangs from.
            auto* owner = static_cast<KSButton*>(cur->items->prevof<KSControl>());
            levels.push_back({owner, nullptr, 1, 0, uint16_t(cur->depth + 1)});
        }
        while (levels.size() > 1 && p.depth < levels.back().depth) closelevel(levels, checks);
        // Fetched again because push_back may have moved the vector's elements and closelevel
        // removes them; the earlier pointer may be stale.
        cur = &levels.back();

        auto* item = new KSButton();
        // Items answer to the same mouse button as the menu they belong to.
        item->menubutton = menubutton;
        if (p.separator) {
            item->flags = F_MENU_SEPARATOR;
            item->rect.height = SEPARATOR_HEIGHT;
            item->setname(KSString("-"));
            cur->section++;
            item->appendto(cur->items);
            continue;
        }
        // A disabled button disables each item of its menu, whatever the item's own line says.
        item->flags = F_MENU_ITEM | (isdisabled() || p.disabled ? uint32_t(F_DISABLED) : 0u);
        if (checks) item->flags = (item->flags & ~F_BUTTON_STYLE) | BS_CHECKBOX;
        std::string_view raw = line.view();
        raw.remove_prefix(std::min<size_t>(p.depth, raw.size()));
        // The name keeps the codes of the line, without its leading tabs, while the label is the
        // parsed text. "&Open/O" stays the name in a pulldown and "Open" is shown.
        item->setname(KSString(raw));
        item->label = p.text;
        item->flags |= F_HAS_LABEL;
        item->mnemonic = p.mnemonic;
        if (p.mark) {
            // 'c' and 'n' are check marks, on and off, and keep the check box style set above.
            // Another letter makes a radio item in the current section, which is on for 'r' alone.
            if (p.mark != 'c' && p.mark != 'n') {
                item->flags = (item->flags & ~F_BUTTON_STYLE) | BS_RADIOBUTTON;
                item->family = cur->section;
            }
            item->storehilite(0, p.mark == 'c' || p.mark == 'r' ? HILITE_TRUE : HILITE_FALSE);
        }
        uint16_t width = widthof(font, p.text);
        if (p.shortcut) {
            // The key is stored and registered in lower case, while the text shown beside the item
            // keeps the case written in the menu.
            char key = char(std::tolower((unsigned char)p.shortcut));
            item->accelkey = uint8_t(key);
            char text[16];
            std::snprintf(text, sizeof text, cmdlook ? "Cmd+%c" : "Ctrl+%c", p.shortcut);
            item->acceltext = text;
            // Eight pixels separate the label from the shortcut text: a label of 40 and a shortcut
            // of 35 need 83.
            width = uint16_t(width + 8 + widthof(font, item->acceltext));
            if (KSstacks) {
                // Registered for the menu button and not for the item. menuaccels counts the calls
                // so that freemenu can make the same number of removals.
                KSstacks->addaccelerator(this, getstack(), uint8_t(key), MS_COMMAND);
                menuaccels++;
            }
        }
        item->rect.height = uint16_t(textheight + 4);
        cur->width = std::max(cur->width, width);
        item->appendto(cur->items);
    }
    while (!levels.empty()) closelevel(levels, checks);
}

// Turns the innermost level into a menu stack: fixes one width for its items, places them from top
// to bottom and hands the stack to the owner. Inner levels must close first, because they widen
// the level above and turn their owner item into a cascade.
void KSButton::closelevel(std::vector<MenuLevel>& levels, bool checks) {
    // A copy, since pop_back destroys the element.
    MenuLevel level = levels.back();
    levels.pop_back();
    // An empty menu text, for instance, leaves the outermost level without items; no stack is made
    // and menustack stays null.
    if (!level.items) return;
    if (!levels.empty()) {
        KSFont* font = getfontstruct();
        MenuLevel& above = levels.back();
        // The owner item now needs room for its arrow, so the level above may have to grow before
        // it is laid out in its turn.
        above.width = std::max<uint16_t>(above.width, uint16_t(widthof(font, level.owner->label) + SUBMENU_ARROW_ROOM));
    }
    uint16_t inset = maclook() && !KStheme ? 1 : 2;
    uint32_t width = level.width + leftmargin + rightmargin;
    if (checks) width += leftmargin + CHECK_MARK_ROOM;
    // The list is at least as wide as the part of the button left after a square of the button's
    // height and 12 pixels: a button 120 by 20 gives 120 - 20 - 12 = 88.
    if (menumode == MM_OPTION && maclook() && !KStheme && rect.width > rect.height + 12)
        width = std::max<uint32_t>(width, rect.width - rect.height - 12u);
    // A combo box's list hangs below the box and is as wide as it at least.
    if (menumode == MM_COMBO && level.owner == this && rect.width > 2u * inset)
        width = std::max<uint32_t>(width, rect.width - 2u * inset);
    // Keeps the full width, insets included, within the range of a signed 16-bit coordinate.
    width = std::min<uint32_t>(width, 32767 - 2u * inset);
    int32_t y = inset;
    // With an inset of 2 and items 18 high, the first item is at y 2 and the next at 20. A
    // separator after the first item would be at 22 and the item after it at 26.
    for (KSControl* c : ksringsnapshot(level.items)) {
        auto* item = static_cast<KSButton*>(c);
        // Separators are told apart by their exact flags as buildmenu set them, so the flags of a
        // separator must not be altered before this point.
        bool separator = item->flags == F_MENU_SEPARATOR;
        if (separator) y += SEPARATOR_GAP;
        // Placed directly: the items' own submenus are already built.
        item->rect = {int16_t(inset), int16_t(std::min<int32_t>(y, 32767)), uint16_t(width), item->rect.height};
        y += item->rect.height;
        if (separator) y += SEPARATOR_GAP;
    }
    auto* stack = new KSStack();
    stack->setname(KSString(level.owner->getname()));
    // The owner becomes the stack's parent. deliverpick climbs the cascades through this link, and
    // freemenu uses it to tell a built menu from a borrowed one.
    stack->setparent(level.owner);
    stack->wrapcontrol(level.items, uint16_t(inset + width + inset), uint16_t(std::min<int32_t>(y, 65535)));
    // The menu is the engine's, not the script writer's: its stack, card
    // and items send no messages, so the scripts of the stack that owns it
    // hear nothing of the pointer crossing it or of its opening and closing.
    stack->allowmessages(false);
    for (KSCard* card : ksringsnapshot(stack->getcards())) card->allowmessages(false);
    for (KSControl* c : ksringsnapshot(level.items)) c->allowmessages(false);
    if (level.owner == this) {
        menustack = stack;
        return;
    }
    level.owner->menustack = stack;
    // Cascade mode with the item's autoArm flag is what makes mfocus open the submenu as the
    // pointer comes in.
    level.owner->menumode = MM_CASCADE;
    level.owner->flags = (level.owner->flags & ~F_BUTTON_STYLE) | BS_MENU;
    // The owner has just lost its check box style, so a wider left margin keeps its label in line
    // with the items that have a check column.
    if (checks) level.owner->leftmargin = uint16_t(level.owner->leftmargin + leftmargin + CHECK_MARK_ROOM);
}

// Lets go of the menu. A borrowed stack is only unregistered; a built one belongs to this button
// and is deleted with its accelerators. An open menu is left alone, so it has to be closed before
// this call can have an effect.
void KSButton::freemenu(bool destroying) {
    if (state & CS_MENU_OPEN) return;
    if (!menustack) return;
    KSStack* stack = menustack;
    if (!menuname.empty() || stack->getparent() != this) {
        menustack = nullptr;
        if (KSstacks) KSstacks->deleteaccelerator(this, stack);
        stack->deletemenubutton(this);
        return;
    }
    // An item's submenu lives as long as the item.
    if (!destroying && menutext.empty()) return;
    // Cleared before the delete, so that a forgetmenustack call for this stack finds no match and
    // returns at once.
    menustack = nullptr;
    if (KSdispatcher && KSdispatcher->getgrabber() == this) KSdispatcher->cleargrab();
    for (; menuaccels > 0; menuaccels--)
        if (KSstacks) KSstacks->deleteaccelerator(this, getstack());
    delete stack;
}

// For a stack that goes away while this button still points to it. The open state is undone
// without calling the stack, and openmenus is lowered to keep the nesting count right.
void KSButton::forgetmenustack(KSStack* stack) {
    if (menustack != stack) return;
    if (state & CS_MENU_OPEN) {
        state &= ~(CS_MENU_OPEN | CS_MENU_STICKY | CS_ARMED);
        if (openmenus) openmenus--;
        if (KSdispatcher && KSdispatcher->getgrabber() == this) KSdispatcher->cleargrab();
    }
    if (KSstacks) KSstacks->deleteaccelerator(this, stack);
    menustack = nullptr;
}

// ---- opening and closing ---------------------------------------------------------

void KSButton::openmenu(bool grab) {
    if (!opened) return;
    KSStack* own = getstack();
    if (!own) return;
    if ((flags & F_TRAVERSAL_ON) && !(state & CS_KFOCUSED) && own->getmode() < WM_PULLDOWN) own->kfocusset(this);
    if (!menustack && !findmenu()) return;
    KSStack* menu = menustack;
    state |= CS_ARMED | CS_MENU_OPEN;
    chooseicon();
    // The first button to open stays the owner; cascades opened below it leave the value alone.
    if (!KSmenuowner) KSmenuowner = this;
    // Nesting level counted from 1. A menu button gets 1 and a cascade under it 2, so openmenus >
    // menudepth means that a submenu of this menu is open; mup relies on that.
    menudepth = ++openmenus;
    KSStack* at = menumode == MM_POPUP && KSmousestack ? KSmousestack : own;
    // An autoArm cascade takes no grab: the pointer stays with the menu button, whose mfocus
    // passes the moves down through the menus.
    bool cascadearm = menumode == MM_CASCADE && (flags & F_AUTO_ARM);
    if (grab && !cascadearm) {
        if (KSscreen) KSscreen->grabpointer(at->getwindow());
        if (KSdispatcher) KSdispatcher->setgrab(this);
    }
    KSRectangle anchor = rect;
    // Narrows the anchor to the part that shows the choice. Without Motif, a button 100 by 20 with
    // a label width of 30 gets x + 32 and the width 100 - 20 - 30 = 50.
    if (menumode == MM_OPTION && KSlookandfeel != LOOK_WINDOWS95) {
        if (KSlookandfeel == LOOK_MOTIF) {
            if (anchor.width > 24) anchor.width = uint16_t(anchor.width - 24);
        } else if (anchor.width > anchor.height) {
            anchor.width = uint16_t(anchor.width - anchor.height);
        }
        anchor.x = int16_t(anchor.x + 2);
        anchor.x = int16_t(anchor.x + labelwidth);
        anchor.width = uint16_t(anchor.width > labelwidth ? anchor.width - labelwidth : 1);
        menu->getbuttonbynumber(menuhistory, uint16_t(rect.height / 2));
    }
    // The anchor on the screen.
    anchor.x = int16_t(anchor.x + at->getrect().x);
    anchor.y = int16_t(anchor.y + at->getrect().y);
    menu->openrect(anchor, menumode, nullptr, 0, 0);
    // Opening may have closed or replaced the menu; the rest would then work on a stack that is no
    // longer this button's.
    if (menustack != menu || !(state & CS_MENU_OPEN)) return;
    // The mouse position goes from the stack's coordinates to the screen and from there into the
    // menu's, so that the item under the pointer reacts before the next move.
    int16_t mx = int16_t(KSmousex + at->getrect().x - menu->getrect().x);
    int16_t my = int16_t(KSmousey + at->getrect().y - menu->getrect().y);
    menu->mfocus(mx, my);
    menu->resetcursor(true);
    // Opened from the keyboard: the first item takes the focus.
    if (!(state & CS_MOUSE_DOWN)) menu->kfocusnext(true);
    redraw(rect);
    openx = KSmousex;
    openy = KSmousey;
}

bool KSButton::popup() {
    menumode = MM_POPUP;
    if (!findmenu()) return false;
    // A press still down picks on its release, as after a click on the
    // button; without one the keys walk the menu.
    if (KSbuttonstate) state |= CS_MOUSE_DOWN;
    openmenu(true);
    // Set by the pointer and popup paths after opening. A menu opened from the keyboard leaves the
    // old time in place.
    menuopened = KSeventtime;
    return true;
}

// Closes the open menu and takes back what openmenu set up. unfocus clears the menu's keyboard
// focus and disarm drops the armed look. It reports nothing: callers follow with reportpick when
// there is a choice to tell.
void KSButton::mrelease(bool unfocus, bool disarm) {
    if (state & CS_GRAB) {
        KSObject::mrelease(unfocus, disarm);
        return;
    }
    if (!(state & CS_MENU_OPEN)) return;
    KSStack* menu = menustack;
    bool cascadearm = menumode == MM_CASCADE && (flags & F_AUTO_ARM);
    // The same test as in openmenu, so that a cascade does not release a grab that the menu button
    // still needs.
    if (!cascadearm) {
        if (KSscreen) KSscreen->ungrabpointer();
        if (KSdispatcher && KSdispatcher->getgrabber() == this) KSdispatcher->cleargrab();
    }
    if (disarm) {
        state &= ~CS_ARMED;
        chooseicon();
    }
    redraw(rect);
    if (menu) {
        if (unfocus && !(state & CS_MOUSE_DOWN)) menu->kfocusset(nullptr);
        // An open submenu closes first.
        if (KSCard* card = menu->getcurcard())
            if (auto* item = dynamic_cast<KSButton*>(card->getmfocused()))
                if (item->menumode == MM_CASCADE) item->mrelease(false, true);
        menu->close();
    }
    // Cleared after the close, so the button counts as open while its submenus and its stack shut.
    // The innermost menu lowers openmenus first.
    state &= ~(CS_MENU_OPEN | CS_MENU_STICKY);
    if (openmenus) openmenus--;
}

// ---- picks -----------------------------------------------------------------------------

void KSButton::deliverpick(KSString text) {
    std::string joined(text.view());
    KSButton* target = this;
    // An item of a built menu: the pick climbs through the cascades to the
    // menu button, each cascade putting its own text in front.
    for (uint32_t depth = 0; depth <= MAX_MENU_LEVELS; depth++) {
        // Stops at the button that has a menu name or menu text of its own, which is the menu
        // button and not an item of a built menu.
        if (!target->menuname.empty() || !target->menutext.empty() || target->menumode != MM_CASCADE) break;
        KSStack* s = target->getstack();
        auto* owner = s ? dynamic_cast<KSButton*>(s->getparent()) : nullptr;
        if (!owner) break;
        joined = std::string(target->getlabeltext().view()) + PICK_SEPARATOR + joined;
        // Tells the owner that the pick is already on its way, so its own reportpick sends nothing
        // more.
        owner->state |= CS_PICK_DELIVERED;
        target = owner;
    }
    if (target != this) {
        // The menus close before the handler runs.
        if (KSscreen) KSscreen->delaymessage(target, ksstrdup("menuPick"), joined.c_str());
        return;
    }
    // Without cascades the message goes out directly, and "mouseUp" follows when no handler
    // consumed "menuPick".
    if (isnotused(message_with("menuPick", KSString(joined)))) message_with("mouseUp", uint32_t(menubutton));
}

// Finishes an interaction after the menu has closed. Empty text means that nothing was chosen and
// gives "mouseRelease"; number counts from 1, and 0 leaves the history as it was.
void KSButton::reportpick(const std::string& text, uint32_t number) {
    if (number) menuhistory = uint16_t(std::min<uint32_t>(number, 65535));
    if (!(state & CS_PICK_DELIVERED)) {
        if (text.empty()) {
            message_with("mouseRelease", uint32_t(menubutton));
        } else if (menumode == MM_OPTION || menumode == MM_COMBO) {
            // Label and entry change before the message, so a handler for "menuPick" already sees
            // the new choice.
            label = text;
            flags |= F_HAS_LABEL;
            if (entry && KSfieldservices.settext) KSfieldservices.settext(entry, 0, KSString(text));
            KSExecStatus st = message_with("menuPick", KSString(text));
            if (isnotused(st)) message_with("mouseUp", uint32_t(menubutton));
        } else {
            deliverpick(KSString(text));
        }
    }
    // The mark holds for one interaction; left set, it would silence the next pick.
    state &= ~CS_PICK_DELIVERED;
    if (KSmenuowner == this) KSmenuowner = nullptr;
    redraw(rect);
}

// ---- the pointer -----------------------------------------------------------------------

bool KSButton::mdown(uint16_t which) {
    bool matches = menubutton == 0 || which == menubutton;
    if (state & CS_MENU_OPEN) {
        if (!matches) return KSControl::mdown(which);
        // The pointer takes over from the keys: the focused item loses the focus and the press is
        // handled like a move to the same place.
        if (menustack) menustack->kfocusset(nullptr);
        return mfocus(KSmousex, KSmousey);
    }
    bool hasmenu = !menuname.empty() || menustack || getstyle() == BS_MENU;
    KSStack* s = getstack();
    uint32_t tool = s ? s->gettool(this) : TOOL_BROWSE;
    if (entry && tool == TOOL_BROWSE && kspointinrect(entry->getrect(), KSmousex, KSmousey)) {
        state |= CS_PRESS_HANDED;
        bool taken = entry->mdown(which);
        // Then the button takes the focus and passes it on to the entry,
        // which keeps the place the press chose.
        if (entry && (flags & F_TRAVERSAL_ON) && !(state & CS_KFOCUSED))
            if (KSCard* card = getcard()) card->kfocusset(this);
        return taken;
    }
    if (!hasmenu || !matches || (tool != TOOL_BROWSE && tool != TOOL_HELP)) return plainmdown(which);
    state |= CS_MOUSE_DOWN;
    // Sent before findmenu, so a handler can still change the menu text or name and have the
    // change used for this opening.
    message_with("mouseDown", uint32_t(which));
    if (menumode != MM_TABBED) {
        if (findmenu()) {
            openmenu(true);
            menuopened = KSeventtime;
        }
        return true;
    }
    if (menutext.empty()) return true;
    // Tabs start two pixels inside the left edge; mup passes the same start so that press and
    // release find the same tab.
    int32_t tab = findtab(KSmousex, KSmousey, int16_t(rect.x + 2));
    pressedtab = uint16_t(tab < 0 ? 0xFFFF : tab);
    // Tabs are picked at once here; the looks that pick them on release
    // are drawn by a theme this build does not have.
    if (maclook() && !KStheme) redraw(rect);
    else picktab(tab);
    return true;
}

// A button qualifies as a neighbour in the menu bar when it shares the parent and the mouse button
// and is an open, visible, enabled pulldown with a menu.
bool KSButton::canswitchto(KSButton* other) const {
    return other && other != this && other->opened && other->getstyle() == BS_MENU && other->menumode == MM_PULLDOWN &&
           other->menubutton == menubutton && other->parent == parent && other->getflag(F_VISIBLE) &&
           !other->isdisabled() && other->hasmenu();
}

// Moves the interaction to another pulldown without letting go of the pointer: this menu closes
// without a pick, the grab passes on, and the other button is treated as pressed.
void KSButton::switchmenu(KSButton* other) {
    state &= ~(uint32_t(CS_MOUSE_DOWN) | uint32_t(CS_ARMED) | uint32_t(CS_MENU_OPEN) | uint32_t(CS_MENU_STICKY));
    redraw(rect);
    if (KSStack* menu = menustack) {
        menu->kfocusset(nullptr);
        menu->close();
    }
    // Lowered before the other menu opens, so that menu gets the same depth: the count goes from 1
    // to 0 and back to 1.
    if (openmenus) openmenus--;
    if (KSmenuowner == this) KSmenuowner = nullptr;
    if (KSdispatcher) KSdispatcher->setgrab(other);
    other->state |= CS_MOUSE_DOWN;
    other->message_with("mouseDown", uint32_t(other->menubutton));
    if (other->opened && other->findmenu()) other->openmenu(false);
}

// Walks the card's buttons by number and returns the first that can take over and contains the
// point. The point is in the coordinates of the button rectangles, not of the menu.
KSButton* KSButton::pulldownat(int16_t x, int16_t y) {
    KSCard* card = getcard(0);
    if (!card) return nullptr;
    uint32_t n = 0;
    card->count(OT_BUTTON, 0, nullptr, n);
    for (uint32_t i = 1; i <= n; i++) {
        std::string number = std::to_string(i);
        auto* b = dynamic_cast<KSButton*>(card->getchild(CT_EXPRESSION, KSString(number), OT_BUTTON, 0));
        if (canswitchto(b) && kspointinrect(b->rect, x, y)) return b;
    }
    return nullptr;
}

bool KSButton::cyclepulldowns(bool forwards) {
    KSCard* card = getcard(0);
    if (!card) return false;
    uint32_t n = 0, self = 0;
    card->count(OT_BUTTON, 0, nullptr, n);
    card->count(OT_BUTTON, 0, this, self);
    if (n == 0 || self == 0 || self > n) return false;
    // Visits the other buttons once each, wrapping at the ends, and never comes back to this one.
    // With four buttons, forwards from 4 gives 4 % 4 + 1 = 1 and backwards from 1 gives 3 % 4 + 1
    // = 4.
    for (uint32_t step = 1; step < n; step++) {
        uint32_t i = forwards ? (self - 1 + step) % n + 1 : (self - 1 + n - step) % n + 1;
        std::string number = std::to_string(i);
        auto* b = dynamic_cast<KSButton*>(card->getchild(CT_EXPRESSION, KSString(number), OT_BUTTON, 0));
        if (!canswitchto(b) || !b->findmenu()) continue;
        switchmenu(b);
        // switchmenu marks the other button as pressed, so openmenu leaves out its keyboard focus;
        // the first item gets it here instead.
        if (b->state & CS_MENU_OPEN) b->menustack->kfocusnext(true);
        return true;
    }
    return false;
}

// Follows the pointer. With the menu closed it updates hilite and arming or opens a cascade; with
// it open the move is passed into the menu, and what happens outside depends on the menu mode.
bool KSButton::mfocus(int16_t x, int16_t y) {
    bool inside = kspointinrect(rect, x, y);
    bool cascadearm = menumode == MM_CASCADE && (flags & F_AUTO_ARM);
    if (!(state & CS_MENU_OPEN)) {
        // An item leading to a submenu opens it as the pointer comes in.
        if (cascadearm && inside && !isdisabled() && findmenu()) {
            openmenu(true);
            return true;
        }
        // Worked out before KSControl::mfocus, while mx and my still hold the earlier position;
        // plaintrack acts on the difference between the two.
        bool wasinside = kspointinrect(rect, mx, my);
        bool taken = KSControl::mfocus(x, y);
        if (entry && (kspointinrect(entry->getrect(), x, y) || (state & CS_PRESS_HANDED))) entry->mfocus(x, y);
        plaintrack(wasinside, inside);
        armtrack(x, y, inside);
        return taken;
    }
    KSStack* own = getstack();
    KSStack* menu = menustack;
    if (!menu || !own) return true;
    // From the coordinates of the button's stack over the screen into the menu's. These locals
    // hide the members of the same name from here on.
    int16_t mx = int16_t(x + own->getrect().x - menu->getrect().x);
    int16_t my = int16_t(y + own->getrect().y - menu->getrect().y);
    bool over = kspointinrect(KSRectangle{0, 0, menu->getrect().width, menu->getrect().height}, mx, my);
    bool taken = menu->mfocus(mx, my);
    if (!taken && !over && menumode == MM_PULLDOWN && !inside) {
        // Over another pulldown of the menu bar: its menu takes over.
        if (KSButton* other = pulldownat(x, y)) {
            switchmenu(other);
            return true;
        }
    }
    if (over || menumode != MM_CASCADE || inside) return true;
    // Back in the menu that holds this item, over another item: the
    // submenu closes.
    if (cascadearm && kspointinrect(KSRectangle{0, 0, own->getrect().width, own->getrect().height}, x, y)) {
        mrelease(false, true);
        state &= ~(uint32_t(CS_MOUSE_DOWN) | uint32_t(CS_ARMED));
        chooseicon();
        // The move was not used here, so the caller can give it to the item now under the pointer.
        return false;
    }
    return true;
}

void KSButton::munfocus() {
    // The pointer went on to another item of the menu holding this one.
    if ((state & CS_MENU_OPEN) && menumode == MM_CASCADE && (flags & F_AUTO_ARM)) {
        mrelease(false, true);
        state &= ~(uint32_t(CS_MOUSE_DOWN) | uint32_t(CS_ARMED));
        chooseicon();
    } else if ((state & CS_MOUSE_DOWN) && !(state & CS_MENU_OPEN) && (flags & F_AUTO_HILITE) && !boxstyle()) {
        // A pressed button the pointer left loses its hilite and stays
        // pressed.
        if (!(getstyle() == BS_RADIOBUTTON && presshilite == 0)) sethilite(0, HILITE_FALSE);
        presshilite = 0;
    }
    // The pointer left: an armed autoArm button disarms.
    armtrack(mx, my, false);
    KSControl::munfocus();
}

// Handles the release. Depending on mode, time and place it keeps the menu open, makes it sticky,
// or closes it and reports the item under the pointer.
bool KSButton::mup(uint16_t which) {
    if (entry && (state & CS_PRESS_HANDED) && !(state & CS_MENU_OPEN)) {
        state &= ~CS_PRESS_HANDED;
        return entry->mup(which);
    }
    if (!(state & CS_MENU_OPEN) || !(menubutton == 0 || which == 0 || which == menubutton)) {
        if (menumode == MM_TABBED && getstyle() == BS_MENU && maclook() && !KStheme) {
            state &= ~CS_MOUSE_DOWN;
            int32_t tab = findtab(KSmousex, KSmousey, int16_t(rect.x + 2));
            // A tab is picked when press and release fall on the same one; sliding off to another
            // tab picks nothing.
            if (tab >= 0 && uint16_t(tab) == pressedtab) picktab(tab);
            pressedtab = 0xFFFF;
            return true;
        }
        return plainmup(which);
    }
    state &= ~CS_MOUSE_DOWN;
    KSStack* menu = menustack;
    if (!menu) return true;
    std::string text;
    uint32_t number = 0;
    if (openmenus > menudepth) {
        // A submenu takes the release first; the pick goes on once it closed.
        menu->menumup(which, text, number);
        // The submenu is still open after the release, for instance as a sticky one, so this menu
        // stays open as well.
        if (openmenus > menudepth) return true;
        mrelease(true, true);
        reportpick(text, number);
        return true;
    }
    // Opened at 1000, a release at 1200 is ignored and leaves the menu up, while one at 1250 goes
    // through. The unsigned difference stays right when the clock wraps.
    if ((menumode == MM_OPTION || menumode == MM_COMBO) && KSeventtime - menuopened < MENU_RELEASE_DELAY_MS)
        return true;
    if (menumode == MM_PULLDOWN && kspointinrect(rect, KSmousex, KSmousey)) {
        // The first release on the button leaves the menu open and gives the keys a first item; a
        // second one closes it and counts as a click on the button.
        if (!(state & CS_MENU_STICKY)) {
            state |= CS_MENU_STICKY;
            menu->kfocusnext(true);
            return true;
        }
        mrelease(true, true);
        state |= CS_VISITED;
        message_with("mouseUp", uint32_t(which));
        return true;
    }
    // A popup released close to where it opened was clicked, not dragged, so it stays up. Both
    // distances must be under the double click distance.
    if (menumode == MM_POPUP && std::abs(KSmousex - openx) < KSdoubleclickdelta &&
        std::abs(KSmousey - openy) < KSdoubleclickdelta)
        return true;
    // The pick is read while the menu is still open, then the menu closes, and the messages go out
    // last so that handlers run without the menu.
    menu->menumup(which, text, number);
    mrelease(true, true);
    reportpick(text, number);
    return true;
}

// ---- keys -----------------------------------------------------------------------------

bool KSButton::kdown(KSString key, uint32_t keycode) {
    // A combo box types into its entry.
    if (entry && !(state & CS_MENU_OPEN)) return entry->kdown(key, keycode);
    if (state & CS_MENU_OPEN) {
        if (KSObject::kdown(key, keycode)) return true;
        return menukdown(key, keycode);
    }
    if (KSObject::kdown(key, keycode)) return true;
    // Option buttons and cascades open on the right arrow, space or return; a menu button other
    // than a cascade opens on the down arrow. Either way the button must hold the keyboard focus.
    bool opener = (menumode == MM_OPTION || menumode == MM_CASCADE) &&
                  (keycode == XK_RIGHT || keycode == ' ' || keycode == XK_RETURN || keycode == XK_KP_ENTER);
    if (getstyle() == BS_MENU && menumode != MM_CASCADE && keycode == XK_DOWN) opener = true;
    if (opener && getstyle() == BS_MENU && (state & CS_KFOCUSED) && findmenu()) {
        openmenu(true);
        return true;
    }
    // Space presses the focused button in any case, while return needs the default or the armed
    // state. With the option modifier held neither does.
    bool press = keycode == ' ' || ((keycode == XK_RETURN || keycode == XK_KP_ENTER) &&
                                    (state & (CS_SHOW_DEFAULT | CS_ARMED)));
    if (press && !(KSmodifierstate & MS_OPTION)) {
        activate(false, uint16_t(keycode));
        return true;
    }
    return false;
}

// Handles a key while the menu is open. Most keys go to the menu first, so an open submenu can use
// them before this level does.
bool KSButton::menukdown(KSString key, uint32_t keycode) {
    KSStack* menu = menustack;
    if (!menu) return false;
    std::string text;
    uint32_t number = 0;
    switch (keycode) {
    case XK_LEFT:
    case XK_RIGHT:
    case XK_TAB:
        if (menu->kdown(key, keycode)) return true;
        if (menumode == MM_CASCADE) {
            // Left closes the submenu, keeps the item armed and counts as used. Right and tab
            // close and disarm it and return false, so the level above can go on to the next
            // pulldown.
            mrelease(false, keycode != XK_LEFT);
            return keycode == XK_LEFT;
        }
        if (menumode == MM_PULLDOWN) {
            cyclepulldowns(keycode != XK_LEFT);
            return true;
        }
        return false;
    case XK_UP:
    case XK_DOWN:
        if (!menu->kdown(key, keycode)) {
            if (keycode == XK_UP) menu->kfocusprev(false);
            else menu->kfocusnext(false);
        }
        return true;
    case XK_ESCAPE:
        // Escape closes without a choice, and the empty text makes reportpick send "mouseRelease".
        mrelease(true, true);
        reportpick(std::string(), 0);
        return true;
    case XK_RETURN:
    case XK_KP_ENTER:
    case ' ': {
        // The arrows walked into a submenu: its item is the pick, which
        // climbs back to this button; then this menu closes too.
        if (KSCard* card = menu->getcurcard())
            if (auto* item = dynamic_cast<KSButton*>(card->getkfocused());
                item && item->menumode == MM_CASCADE && (item->state & CS_MENU_OPEN)) {
                menu->kdown(key, keycode);
                // The key may already have closed this menu on its way through the submenu;
                // closing and reporting again would upset the counts.
                if (!(state & CS_MENU_OPEN)) return true;
                mrelease(false, true);
                if (menu == menustack) menu->kfocusset(nullptr);
                // The submenu's pick has marked this button with CS_PICK_DELIVERED, so the empty
                // text sends no "mouseRelease"; the call clears the mark and the owner.
                reportpick(std::string(), 0);
                return true;
            }
        // Label and number are taken before the menu closes and the focus is cleared.
        if (KSCard* card = menu->getcurcard()) {
            if (KSControl* c = card->getkfocused()) {
                auto* item = dynamic_cast<KSButton*>(c);
                text = item ? std::string(item->getlabeltext().view()) : std::string();
                uint32_t n = 0;
                card->count(OT_BUTTON, 0, c, n);
                number = n;
            }
        }
        mrelease(false, true);
        // Closing may have dropped the stack, and forgetmenustack then clears menustack; comparing
        // the pointers avoids touching a stack that is gone.
        if (menu == menustack) menu->kfocusset(nullptr);
        reportpick(text, number);
        return true;
    }
    default:
        break;
    }
    // The key's text comes first; without any, a key code up to 255 serves as the character. Other
    // keys give 0 and match no mnemonic.
    char c = key.length ? key.ptr[0] : keycode <= 255 ? char(keycode) : '\0';
    KSControl* found = c ? menu->findmnemonic(uint8_t(std::tolower((unsigned char)c))) : nullptr;
    if (found) {
        mrelease(true, true);
        // In a built menu the item's text is reported as a pick. In a named stack the button found
        // is a control of its own and is activated instead.
        if (menuname.empty()) {
            auto* item = dynamic_cast<KSButton*>(found);
            uint32_t n = 0;
            if (KSCard* card = menu->getcurcard()) card->count(OT_BUTTON, 0, found, n);
            reportpick(item ? std::string(item->getlabeltext().view()) : std::string(), n);
        } else {
            if (auto* item = dynamic_cast<KSButton*>(found)) item->activate(false, uint16_t(keycode));
            if (KSmenuowner == this) KSmenuowner = nullptr;
        }
    } else if (c && (KSmodifierstate & MS_OPTION) && KSstacks) {
        // Another menu button's key, with alt held.
        auto* other = dynamic_cast<KSButton*>(KSstacks->findmenukey(c));
        KSStack* s = other ? other->getstack() : nullptr;
        // The other button must be another one than this, in an open stack, visible and enabled;
        // otherwise the current menu stays open.
        if (other && other != this && s && s->getmode() != 0 && other->getflag(F_VISIBLE) && !other->isdisabled()) {
            mrelease(true, true);
            other->message_with("mouseDown", uint32_t(other->menubutton));
            if (other->findmenu()) other->openmenu(true);
        }
    }
    // Keys that match nothing are swallowed as well, so they do not act on controls behind the
    // open menu.
    return true;
}

// The entry of a combo box gets the release while the list is closed, in step with kdown. An open
// menu is told too, but the result is the button's own.
bool KSButton::kup(KSString key, uint32_t keycode) {
    if (entry && !(state & CS_MENU_OPEN)) return entry->kup(key, keycode);
    bool used = KSControl::kup(key, keycode);
    if ((state & CS_MENU_OPEN) && menustack) menustack->kup(key, keycode);
    return used;
}

// ---- the press from the keyboard ---------------------------------------------------------

void KSButton::activate(bool ingroup, uint16_t key) {
    if (isdisabled()) return;
    // Narrower than the test in mdown: a menu style button without text or stack is pressed like
    // an ordinary one.
    bool hasmenu = !menuname.empty() || menustack || (getstyle() == BS_MENU && !menutext.empty());
    if (hasmenu) {
        if (KSmodifierstate & MS_OPTION) {
            message_with("mouseDown", uint32_t(menubutton));
            if (findmenu()) openmenu(true);
        } else if ((KSmodifierstate & MS_COMMAND) && findmenu() && menustack) {
            // A command key picks from the menu without opening it. menupick returns the text to
            // deliver, and an empty one sends nothing.
            std::string text = menustack->menupick(key);
            if (!text.empty()) message_with("menuPick", KSString(text));
        }
        return;
    }
    if (flags & F_AUTO_HILITE) {
        if (getstyle() == BS_RADIOBUTTON) {
            (void)ingroup;
            storehilite(0, HILITE_TRUE);
            chooseicon();
            resetfamily();
        } else {
            // A check box keeps the flipped hilite. Other styles show it for a moment: it is
            // drawn, the stored value is put back, and the redraw after the wait of 0.2 seconds
            // shows the old state again.
            uint8_t now = gethilite(0) == HILITE_TRUE ? HILITE_FALSE : HILITE_TRUE;
            storehilite(0, now);
            redraw(rect);
            if (getstyle() != BS_CHECKBOX) {
                storehilite(0, now == HILITE_TRUE ? HILITE_FALSE : HILITE_TRUE);
                if (KSscreen && !KSnoui) KSscreen->wait(0.2, false, false);
            }
        }
        state |= CS_VISITED;
        redraw(rect);
    }
    // Sent as for a click with button 1, though no "mouseDown" went before it.
    message_with("mouseUp", KSString("1"));
    if (KSdispatcher) KSdispatcher->releasegrab();
}

// ---- history, label and tabs ---------------------------------------------------------------

void KSButton::setmenuhistory(int32_t line) {
    std::vector<KSString> lines = menulinesof();
    int32_t count = std::max<int32_t>(int32_t(lines.size()), 1);
    uint16_t history = uint16_t(std::clamp<int32_t>(line, 1, std::min<int32_t>(count, 65535)));
    uint16_t old = menuhistory;
    if (history != old) {
        menuhistory = history;
        // The change is reported with the new and the old line, but not during a press or without
        // lines to name.
        if (!(state & CS_MOUSE_DOWN) && !lines.empty()) {
            KSString now = lines[history - 1];
            KSString before = old >= 1 && old <= lines.size() ? lines[old - 1] : KSString();
            message_with("menuPick", now, before);
        }
    }
    resetlabel();
    if (history != old) redraw(rect);
}

// Makes the label of an option or combo button follow the chosen line and returns whether it
// changed. An empty or missing line removes the label and sets the history back to 1; other modes
// are left alone.
bool KSButton::resetlabel() {
    if (menumode != MM_OPTION && menumode != MM_COMBO) return false;
    std::vector<KSString> lines = menulinesof();
    KSString line = menuhistory >= 1 && menuhistory <= lines.size() ? lines[menuhistory - 1] : KSString();
    std::string before = label;
    bool had = flags & F_HAS_LABEL;
    if (line.length == 0) {
        menuhistory = 1;
        label.clear();
        flags &= ~F_HAS_LABEL;
    } else {
        label.assign(line.view());
        flags |= F_HAS_LABEL;
    }
    bool has = flags & F_HAS_LABEL;
    if (entry && KSfieldservices.settext) KSfieldservices.settext(entry, 0, KSString(label));
    return had != has || before != label;
}

KSString KSButton::getselectedtext() {
    entrytolabel();
    if (menumode == MM_COMBO && (flags & F_HAS_LABEL)) return KSString(label);
    std::vector<KSString> lines = menulinesof();
    // The empty result still points at the start of menutext, which lets selectedchunk work out an
    // offset of 0 from it.
    if (menuhistory < 1 || menuhistory > lines.size()) return KSString(menutext.data(), 0);
    return lines[menuhistory - 1];
}

std::string KSButton::selectedchunk() {
    KSString line = getselectedtext();
    uint32_t start = 0;
    if (line.length || (line.ptr >= menutext.data() && line.ptr <= menutext.data() + menutext.size()))
        start = uint32_t(line.ptr - menutext.data());
    uint32_t n = 0;
    if (KSCard* card = getcard(0)) card->count(OT_BUTTON, 0, this, n);
    char text[96];
    std::snprintf(text, sizeof text, "char %u to %u of button %u", start + 1, start + line.length, n);
    return text;
}

std::string KSButton::selectedline() {
    uint32_t n = 0;
    if (KSCard* card = getcard(0)) card->count(OT_BUTTON, 0, this, n);
    char text[64];
    std::snprintf(text, sizeof text, "line %u of button %u", unsigned(menuhistory), n);
    return text;
}

// Index from 0 of the tab under the point, or -1 outside the button's shape, left of the first tab
// or right of the last. Widths are added from start until the right edge passes x.
int32_t KSButton::findtab(int16_t x, int16_t y, int16_t start) {
    if (x < start) return -1;
    KSRectangle at{x, y, 1, 1};
    if (!maskrect(at)) return -1;
    KSFont* font = getfontstruct();
    uint16_t ascent, descent;
    textmetrics(ascent, descent);
    int32_t right = start;
    std::vector<KSString> lines = menulinesof();
    for (size_t i = 0; i < lines.size(); i++) {
        std::string_view t = lines[i].view();
        // The mark of a disabled tab is not part of its width.
        if (t.starts_with("(")) t.remove_prefix(1);
        int32_t w = int32_t(kstextwidth(font, t.data(), uint32_t(t.size())));
        if (maclook() && !KStheme) w += (ascent * 2 / 3 + 10) + 7;
        else w += 12;
        right += w;
        // The right edge belongs to the next tab. From start 10 with texts 30 and 40 wide and 12
        // added to each, the edges are 52 and 104, so x = 52 is in the second tab.
        if (right > x) return int32_t(i);
    }
    return -1;
}

void KSButton::picktab(int32_t tab) {
    std::vector<KSString> lines = menulinesof();
    // No tab, a line past the end and the tab already chosen change nothing and send no message.
    if (tab < 0 || size_t(tab) >= lines.size() || uint32_t(tab + 1) == menuhistory) return;
    if (lines[size_t(tab)].view().starts_with("(")) return;
    KSString before = menuhistory >= 1 && menuhistory <= lines.size() ? lines[menuhistory - 1] : KSString();
    // Both texts are copied because the lines point into menutext, which a handler for "menuPick"
    // may replace.
    std::string previous(before.view());
    std::string now(lines[size_t(tab)].view());
    KSlockscreen++;
    // Set before the message, so a handler that asks for the selected line gets the new one.
    menuhistory = uint16_t(tab + 1);
    message_with("menuPick", KSString(now), KSString(previous));
    // The handler may have brought the lock count to 0 itself; the test keeps it from wrapping
    // below zero.
    if (KSlockscreen) KSlockscreen--;
    redraw(rect);
}
