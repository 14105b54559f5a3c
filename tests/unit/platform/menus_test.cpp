// The menus the screen device draws itself, on the headless back-end: the
// item syntax, menus and submenus built from menu text and their ids, the
// menu bar built from a menubar group, the strip in the stack's window and
// the menus a click opens, Control-key shortcuts, the icon menu and the
// application icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/group.h"
#include "object/stack.h"
#include "platform/engineicon.h"
#include "platform/menus.h"
#include "platform/screendevice.h"
#include "script/handler.h"
#include "script/statement.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// The rows go from plain labels over shortcuts, escapes, prefixes and ampersands to tabs, and
// every row is checked in all six fields, so a character taken for the wrong thing shows even
// where the label comes out right. Prefixes can follow one another: "(!cChecked" is first
// disabled, then marked. A slash with nothing after it stays in the label, and so do a parenthesis
// and the characters ; < ^ ! once the label has begun.
TEST(MenuLine, ItemSyntax) {
    struct Case {
        const char* line;
        const char* label;
        char shortcut;
        bool disabled;
        uint8_t mark;
        // Counts the tabs, which come off the label whether they stand first or after a mark:
        // "!c\tAfter mark" has depth 1.
        uint16_t depth;
        bool separator;
    } cases[] = {
        {"Open/O", "Open", 'O', false, 0, 0, false},
        {"A//B", "A/B", 0, false, 0, 0, false},
        {"\\(Kept", "(Kept", 0, false, 0, 0, false},
        {"((Kept", "(Kept", 0, false, 0, 0, false},
        {"(Gone", "Gone", 0, true, 0, 0, false},
        {"(!cChecked", "Checked", 0, true, MENU_MARK_CHECK, 0, false},
        {"!rRadio", "Radio", 0, false, MENU_MARK_DIAMOND, 0, false},
        {"!nPlain", "Plain", 0, false, 0, 0, false},
        {"Fish && Chips", "Fish & Chips", 0, false, 0, 0, false},
        {"&Save", "Save", 0, false, 0, 0, false},
        {"a(b", "a(b", 0, false, 0, 0, false},
        {"a;b<c^d!e", "a;b<c^d!e", 0, false, 0, 0, false},
        {"Ends/", "Ends/", 0, false, 0, 0, false},
        {"\t\tDeep", "Deep", 0, false, 0, 2, false},
        {"!c\tAfter mark", "After mark", 0, false, MENU_MARK_CHECK, 1, false},
        {"-", "-", 0, false, 0, 0, true},
        {"(-", "-", 0, true, 0, 0, true},
    };
    for (const Case& c : cases) {
        KSMenuLine l = ksparsemenuline(c.line);
        EXPECT_EQ(l.item.label, c.label) << c.line;
        EXPECT_EQ(l.item.shortcut, c.shortcut) << c.line;
        EXPECT_EQ(l.item.disabled, c.disabled) << c.line;
        EXPECT_EQ(l.item.mark, c.mark) << c.line;
        EXPECT_EQ(l.depth, c.depth) << c.line;
        EXPECT_EQ(l.item.separator, c.separator) << c.line;
    }
    // The definition keeps what decides the item, not the label's extras.
    EXPECT_EQ(ksparsemenuline("(Open/O").item.definition, "(Open/O");
    // The label of such a line still shows ; and <, as the table has it, while the definition
    // drops them. The parenthesis and the /O of the line before change the item, so they stay.
    EXPECT_EQ(ksparsemenuline("a;b<c").item.definition, "abc");
}

TEST(MenuLine, TitlePrefixNamesTheMenuId) {
    // The ids lie on both sides of the one-byte limit, since an id has to survive being turned
    // into text and back there too.
    for (uint16_t id : {2, 32, 254, 255, 256, 510}) EXPECT_EQ(ksmenuidofprefix(ksmenuidprefix(id)), id) << id;
    // Text that is no prefix gives 0, which allocmenuid also returns when it has no id left.
    EXPECT_EQ(ksmenuidofprefix("x"), 0);
}

// Commands number the lines of the text from 65536 up, nested lines and the separator included:
// Open is 65536, Recent 65537, One 65538, the separator 65539 and Off 65540. What a command finds
// is the path from the top item down, joined by bars and made of the texts after the bar; One has
// no such text, so its label stands in.
TEST(IconMenu, CommandsAndPaths) {
    std::vector<KSIconMenuItem> m = ksparseiconmenu("Open|open it\n\tRecent|recent\n\t\tOne\n-\n(Off|off");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].command, 65536u);
    EXPECT_EQ(m[0].children.size(), 1u);
    EXPECT_TRUE(m[1].separator);
    EXPECT_TRUE(m[2].disabled);
    EXPECT_EQ(m[2].label, "Off");
    KSScreenDC device(std::make_unique<KSHeadlessDisplay>());
    device.seticonmenu("Open|open it\n\tRecent|recent\n\t\tOne\n-\n(Off|off");
    std::string out;
    ASSERT_TRUE(device.findmenucommand(out, device.geticonmenu(), 65538));
    EXPECT_EQ(out, "open it|recent|One");
    ASSERT_TRUE(device.findmenucommand(out, device.geticonmenu(), 65540));
    EXPECT_EQ(out, "off");
    EXPECT_FALSE(device.findmenucommand(out, device.geticonmenu(), 99));
    device.seticonmenu(nullptr);
    EXPECT_TRUE(device.geticonmenu().empty());
    // Each line a tab deeper than the one before, many times over: the
    // nesting stops at the depth a menu can have.
    std::string deep;
    // Line i carries i tabs, so the last of the 2000 lines asks for depth 1999.
    for (int i = 0; i < 2000; i++) deep += std::string(size_t(i), '\t') + "x\n";
    device.seticonmenu(deep.c_str());
    int depth = 0;
    // Goes down through the last item of each level and counts the lists that hold something; the
    // deepest item's empty list of children ends the walk.
    for (const std::vector<KSIconMenuItem>* level = &device.geticonmenu(); !level->empty();
         level = &level->back().children)
        depth++;
    EXPECT_EQ(depth, MENU_MAX_LEVELS);
    // The last line still answers to its own number, 1999 after the first, so lines beyond the
    // depth limit are kept at a shallower level and not dropped.
    ASSERT_TRUE(device.findmenucommand(out, device.geticonmenu(), 65536 + 1999));
}

class MenuModel : public EngineTest {
protected:
    // This device is neither opened nor made KSscreen: building menus from text needs no window.
    MenuModel() : device(std::make_unique<KSHeadlessDisplay>()) {}
    // Builds menu 2 from the text.
    bool build(const std::string& text) {
        // Deleting first gives back the submenu ids of an earlier build, so a test can build twice
        // and start from an empty menu each time.
        device.deletemenu(2);
        KSMenu& m = device.newmenu(2);
        return device.buildmenubar(2, m, text.data(), uint32_t(text.size()), false, true, nullptr);
    }
    // A menu that does not exist and one without items both give an empty list; a test that must
    // tell them apart asks getmenu.
    std::vector<std::string> labels(uint16_t id) {
        std::vector<std::string> out;
        if (const KSMenu* m = device.getmenu(id))
            for (const KSMenuItem& i : m->items) out.push_back(i.label);
        return out;
    }
    KSScreenDC device;
};

TEST_F(MenuModel, SubmenusAndTheirTitles) {
    ASSERT_TRUE(build("Parent\n\tChild\n\t\tLeaf\nLast"));
    EXPECT_EQ(labels(2), (std::vector<std::string>{"Parent", "Last"}));
    // Kept as a number, not as a pointer to the menu, because it is used again after the menu has
    // been deleted.
    uint16_t sub = device.getmenu(2)->items[0].submenu;
    EXPECT_EQ(sub, 257);
    EXPECT_EQ(labels(sub), (std::vector<std::string>{"Child"}));
    // A submenu's title starts with the prefix of the top menu, 2, at either depth, not with that
    // of its direct parent. The labels on the way follow, with a bar after each.
    EXPECT_EQ(device.getmenu(sub)->title, ksmenuidprefix(2) + "Parent|");
    uint16_t leaf = device.getmenu(sub)->items[0].submenu;
    EXPECT_EQ(device.getmenu(leaf)->title, ksmenuidprefix(2) + "Parent|Child|");
    // Deleting the menu frees its submenus' ids.
    device.deletemenu(2);
    EXPECT_EQ(device.getmenu(sub), nullptr);
    // Getting 257 a second time shows that the id was released and not just cut off from the menu.
    EXPECT_EQ(device.allocmenuid(true), 257);
}

// A line goes at most one level below the line before it, so the three tabs after A count as one.
TEST_F(MenuModel, LinesIndentedTooFarGoOneLevelDown) {
    // Nothing is lost: B goes below A, and C back at the top.
    ASSERT_TRUE(build("A\n\t\t\tB\nC"));
    EXPECT_EQ(labels(2), (std::vector<std::string>{"A", "C"}));
    uint16_t sub = device.getmenu(2)->items[0].submenu;
    ASSERT_NE(sub, 0);
    EXPECT_EQ(labels(sub), (std::vector<std::string>{"B"}));
}

TEST_F(MenuModel, BadNestingEndsTheBuildKeepingWhatWasMade) {
    // A first line with a tab has no item to hang under, so the build stops before it reaches
    // Next.
    EXPECT_FALSE(build("\tIndented\nNext"));
    EXPECT_TRUE(labels(2).empty());
    // 33 levels: one more than a menu can hold.
    std::string deep;
    for (int level = 0; level < 33; level++) deep += std::string(size_t(level), '\t') + "L" + std::to_string(level) + "\n";
    EXPECT_FALSE(build("First\n" + deep));
    EXPECT_EQ(labels(2), (std::vector<std::string>{"First", "L0"}));
    uint16_t id = device.getmenu(2)->items[1].submenu;
    // Starts at 1 for menu 2 itself, which holds L0; the submenus with L1 to L31 bring it to 32.
    // An empty submenu left behind for L32 would be counted too and give 33.
    int levels = 1;
    for (; id; levels++) {
        const KSMenu* m = device.getmenu(id);
        ASSERT_NE(m, nullptr);
        id = m->items.empty() ? 0 : m->items[0].submenu;
    }
    EXPECT_EQ(levels, 32);
}

TEST_F(MenuModel, IdsRunOut) {
    // These ids run from 33 to 254, 222 in all, and then 0 says that none is left. The builds
    // below still work because they name menu 2 themselves and do not ask for an id.
    EXPECT_EQ(device.allocmenuid(false), 33);
    for (int i = 34; i <= 254; i++) device.allocmenuid(false);
    EXPECT_EQ(device.allocmenuid(false), 0);
    // Submenu ids are asked for separately, so they have to be used up as well before a build can
    // fail for want of one.
    while (device.allocmenuid(true) != 0) {
    }
    // Without a free submenu id the build ends; the items before stay.
    EXPECT_FALSE(build("Kept\nParent\n\tChild"));
    // Parent is missing as well as Child: an item whose submenu cannot be made is not kept without
    // it.
    EXPECT_EQ(labels(2), (std::vector<std::string>{"Kept"}));
}

// A stack with a menubar group of menu buttons, open in a headless window.
class MenuBar : public EngineTest {
protected:
    void SetUp() override {
        auto d = std::make_unique<KSHeadlessDisplay>();
        // The device owns the display from the next line on. This plain pointer stays for
        // injecting events and is good until TearDown resets the device.
        headless = d.get();
        device = std::make_unique<KSScreenDC>(std::move(d));
        previous = KSscreen;
        // Has to point at the new device before the stack opens, so that the window is made on the
        // headless display.
        KSscreen = device.get();
        device->open();
        stack = new KSStack();
        stack->setname(KSString("Menus"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        card->resize(300, 200);
        stack->setrect({100, 100, 300, 200});
        KSdefaultstack = stack;
        stack->openrect(WM_TOPLEVEL);
        // The script makes the bar and, as quoted text, the two handlers the tests listen through.
        // mouseDown adds "mouseDown 1|" to the global trace; menuPick adds the button's name, the
        // picked path and the menuHistory, as in "Edit Save 2|". The bar ends each entry, so a
        // message too many shows up in a comparison. The menubar is set last, when the buttons
        // have their texts.
        card->setscript(KSString(std::string(
            "on build\n"
            "  create group \"Bar\"\n"
            "  set the script of group \"Bar\" to \"on mouseDown b\" & return & \"global trace\" & return & "
            "\"put \" & quote & \"mouseDown \" & quote & \" & b & \" & quote & \"|\" & quote & \" after trace\" & "
            "return & \"end mouseDown\" & return & \"on menuPick p\" & return & \"global trace\" & return & "
            "\"put the short name of the target && p && the menuHistory of the target & \" & quote & \"|\" & quote "
            "& \" after trace\" & return & \"end menuPick\"\n"
            "  repeat for each item t in \"File,Edit\"\n"
            "    create button t in group \"Bar\"\n"
            "    set the style of button t to \"menu\"\n"
            "    set the menuMode of button t to \"pulldown\"\n"
            "  end repeat\n"
            "  set the rect of button \"File\" to 0,0,40,20\n"
            "  set the rect of button \"Edit\" to 40,0,80,20\n"
            "  set the text of button \"File\" to \"Open/O\" & return & \"-\" & return & \"(Gone\"\n"
            "  set the text of button \"Edit\" to \"New\" & return & \"Save\" & return & \"Parent\" & return & tab & "
            "\"Child/K\"\n"
            "  set the menubar of this stack to \"Bar\"\n"
            "end build\n")));
        ASSERT_EQ(card->message("build"), ES_NORMAL);
    }
    // The stack closes while the device is still KSscreen, as its window belongs to that device.
    // The globals set to null here are cleared before the stack they may point to is deleted, and
    // KSscreen gets its old value before the device is destroyed.
    void TearDown() override {
        stack->close();
        KSdefaultstack = nullptr;
        KSmousestack = nullptr;
        KSdispatcher->removestack(stack);
        delete stack;
        KSscreen = previous;
        device.reset();
        // Injected clicks and keys can change these globals; left set, they would carry over into
        // the next test.
        KSbuttonstate = 0;
        KSmodifierstate = 0;
    }
    // On this back-end the window handle is the host window itself, so the tests can read its
    // rect, pixels and icon directly.
    KSHostWindow* window() { return reinterpret_cast<KSHostWindow*>(stack->getwindow()); }
    // The place is on the desktop, not in the window. Press and release are both queued before any
    // event is handled, so a test sees the state after the whole click.
    void click(int32_t x, int32_t y) {
        for (KSHostEventKind k : {HE_BUTTON_DOWN, HE_BUTTON_UP}) {
            KSHostEvent e;
            e.kind = k;
            e.x = x;
            e.y = y;
            e.button = 1;
            // The clock moves by 400 with every event: the first click is stamped 1400 and 1800,
            // the next 2200 and 2600.
            e.time = time += 400;
            headless->inject(e);
        }
        pump();
    }
    void move(int32_t x, int32_t y) {
        KSHostEvent e;
        e.kind = HE_MOTION;
        e.x = x;
        e.y = y;
        headless->inject(e);
        pump();
    }
    // The text is what the key types, which with Control down is a control character: o is 0x6F,
    // and its low five bits give the 0x0F passed for Control-O.
    void key(uint32_t keysym, const char* text, uint16_t mods) {
        for (KSHostEventKind k : {HE_KEY_DOWN, HE_KEY_UP}) {
            KSHostEvent e;
            e.kind = k;
            e.keysym = keysym;
            std::snprintf(e.text, sizeof e.text, "%s", text);
            e.modifiers = mods;
            headless->inject(e);
        }
        pump();
    }
    void pump() {
        bool abort, handled;
        // The limit of 100 rounds keeps input that never runs dry from hanging the test.
        for (int i = 0; i < 100 && headless->mayhaveinput(); i++) device->pumpevent(0, true, false, abort, handled);
    }
    // Reading empties the trace, so a check sees what was added since the last one, and a bare
    // call throws away what came before.
    static std::string trace() {
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        std::string t = ep.gettext().str();
        v->copytext(KSString(""));
        return t;
    }
    // The middle of a title of the strip, and of an item of an open menu,
    // on the desktop.
    std::pair<int32_t, int32_t> title(size_t n) {
        std::vector<KSScreenDC::StripTitle> t = KSScreenDC::striptitles(stack);
        // ASSERT_GT would not compile here, as it returns without a value; the failure is recorded
        // and the next line keeps the index in range.
        EXPECT_GT(t.size(), n);
        if (t.size() <= n) return {0, 0};
        return {window()->rect.x + t[n].x + t[n].width / 2, window()->rect.y + 5};
    }
    std::pair<int32_t, int32_t> item(size_t level, size_t n) {
        std::vector<KSHostWindow*> w = device->getmenuwindows();
        EXPECT_GT(w.size(), level);
        if (w.size() <= level) return {0, 0};
        // Rows of the text size (12) + 8 below a 3-pixel edge.
        int32_t row = 20;
        // Every row counts at full height: item 1 lies 3 + 20 + 10 = 33 pixels below the window's
        // top. A separator is shorter, so for items after one the place comes out too far down and
        // the caller has to correct it.
        return {w[level]->rect.x + 20, w[level]->rect.y + 3 + int32_t(n) * row + row / 2};
    }

    KSHeadlessDisplay* headless = nullptr;
    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = nullptr;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    uint32_t time = 1000;
};

TEST_F(MenuBar, TheWindowMakesRoomForTheStrip) {
    // The stack takes the strip's height as its scroll and the window grows by as much, so the
    // card keeps its 200 pixels. getwindowgeometry leaves the strip out again.
    uint16_t strip = stack->getscroll();
    ASSERT_GT(strip, 0);
    EXPECT_EQ(KSScreenDC::stripheight(*stack), strip);
    EXPECT_EQ(window()->rect.height, 200 + strip);
    KSRectangle r;
    ASSERT_TRUE(device->getwindowgeometry(stack->getwindow(), r));
    EXPECT_EQ(r.height, 200);
    std::vector<KSScreenDC::StripTitle> t = KSScreenDC::striptitles(stack);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].label, "File");
    EXPECT_EQ(t[1].label, "Edit");
    EXPECT_EQ(t[1].x, t[0].x + t[0].width);
    // The strip is drawn over the group's rows; an open title is lit.
    auto at = [&](int32_t x, int32_t y) {
        const KSRasterBuffer& b = window()->buffer;
        // The stride is in bytes, so the row is found on the byte pointer before the cast to
        // 32-bit pixels. The mask leaves the colour without the top byte.
        return reinterpret_cast<const uint32_t*>(b.base + int64_t(y) * b.stride)[x] & 0xFFFFFF;
    };
    EXPECT_EQ(at(2, 2), 0xE4E4E4u);
    EXPECT_EQ(at(t[1].x + 2, 2), 0xE4E4E4u);
    auto [tx, ty] = title(1);
    click(tx, ty);
    EXPECT_EQ(at(t[1].x + 2, 2), 0x3366CCu);
    key(0xFF1B, "\x1b", 0);
    // Closing the menu has to redraw the strip as well, or the title would stay lit.
    EXPECT_EQ(at(t[1].x + 2, 2), 0xE4E4E4u);
}

TEST_F(MenuBar, ClickTitleThenItemPicks) {
    auto [tx, ty] = title(1);
    click(tx, ty);
    // The press reaches the group's script although it also opens the menu, and the release on the
    // title leaves the menu open.
    EXPECT_EQ(trace(), "mouseDown 1|");
    ASSERT_TRUE(device->menuisopen());
    std::vector<KSHostWindow*> w = device->getmenuwindows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0]->style.type, HW_MENU);
    EXPECT_TRUE(w[0]->visible);
    // Below its title.
    EXPECT_EQ(w[0]->rect.y, window()->rect.y + stack->getscroll());
    auto [sx, sy] = item(0, 1);
    click(sx, sy);
    // Save is the second line, hence the 2. The click on it adds no mouseDown, so the open menu
    // keeps the click to itself.
    EXPECT_EQ(trace(), "Edit Save 2|");
    EXPECT_FALSE(device->menuisopen());
    EXPECT_TRUE(device->getmenuwindows().empty());
}

TEST_F(MenuBar, SubmenusCascadeAndPickWithTheirPath) {
    auto [tx, ty] = title(1);
    click(tx, ty);
    trace();
    auto [px, py] = item(0, 2);
    // Moving onto Parent is enough to open its submenu; no button is pressed.
    move(px, py);
    std::vector<KSHostWindow*> w = device->getmenuwindows();
    ASSERT_EQ(w.size(), 2u);
    // To the right of the item that opens it.
    EXPECT_GE(w[1]->rect.x, w[0]->rect.x + w[0]->rect.width - 2);
    auto [cx, cy] = item(1, 0);
    click(cx, cy);
    EXPECT_EQ(trace(), "Edit Parent|Child 1|");
    EXPECT_FALSE(device->menuisopen());
}

TEST_F(MenuBar, EscapeAndClicksElsewhereCancel) {
    // A negative x stands for the title that opened the menu. The card is 300 by 200 and placed at
    // 100,100, so 250,250 falls on it and 700,700 outside.
    struct Case {
        const char* what;
        bool escape;
        int32_t x, y;
    } cases[] = {
        {"Escape", true, 0, 0},
        {"a click outside", false, 700, 700},
        {"a click on the card", false, 250, 250},
        {"a click on its own title", false, -1, -1},
    };
    for (const Case& c : cases) {
        auto [tx, ty] = title(0);
        click(tx, ty);
        ASSERT_TRUE(device->menuisopen()) << c.what;
        if (c.escape) key(0xFF1B, "\x1b", 0);
        else if (c.x < 0) click(tx, ty);
        else click(c.x, c.y);
        EXPECT_FALSE(device->menuisopen()) << c.what;
        // The one mouseDown comes from the click that opened the menu. The click that closes it
        // sends none, and on the title it does not open the menu again.
        EXPECT_EQ(trace(), "mouseDown 1|") << c.what;
    }
    // A disabled item and a separator pick nothing; the menu stays.
    auto [tx, ty] = title(0);
    click(tx, ty);
    trace();
    // item counts 40 pixels of rows above the third one and gives 3 + 40 + 10 = 53, but Open and
    // the separator take 28, which puts the middle of Gone at 41.
    auto [dx, dy] = item(0, 2);
    click(dx, dy - 12);  // rows: Open 20, the separator 8
    EXPECT_TRUE(device->menuisopen());
    EXPECT_EQ(trace(), "");
}

TEST_F(MenuBar, ControlKeysPickByShortcut) {
    // No menu opens on the way, so there is no mouseDown in front of the pick. The K below is
    // found inside a submenu and brings the same path as a click.
    key('o', "\x0f", HM_CONTROL);
    EXPECT_EQ(trace(), "File Open 1|");
    key('k', "\x0b", HM_CONTROL);
    EXPECT_EQ(trace(), "Edit Parent|Child 1|");
    // No item has it, or it is the shortcut of a disabled button's menu.
    key('q', "\x11", HM_CONTROL);
    EXPECT_EQ(trace(), "");
    // Straight to the menus, as for a key the buttons' own shortcuts leave.
    EXPECT_TRUE(device->menushortcut(stack, 'K'));
    EXPECT_EQ(trace(), "Edit Parent|Child 1|");
    EXPECT_FALSE(device->menushortcut(stack, 'Q'));
}

TEST_F(MenuBar, AMenuLongerThanTheScreen) {
    card->setscript(KSString(
        "on long\n  repeat 10000\n    put \"Item\" & return after t\n  end repeat\n"
        "  set the text of button \"File\" to t\nend long\n"));
    ASSERT_EQ(card->message("long"), ES_NORMAL);
    auto [tx, ty] = title(0);
    click(tx, ty);
    std::vector<KSHostWindow*> w = device->getmenuwindows();
    ASSERT_EQ(w.size(), 1u);
    // At 20 pixels a row the items would need 200,000; the window is held to the screen while the
    // menu keeps them all.
    EXPECT_LE(w[0]->rect.height, 1024);
    // 10,000 items: far past the screen, within the longest menu text.
    EXPECT_EQ(device->getmenu(2)->items.size(), 10000u);
    key(0xFF1B, "\x1b", 0);
    EXPECT_FALSE(device->menuisopen());
}

TEST_F(MenuBar, BarRulesFromTheGroup) {
    card->setscript(KSString(
        "on many n\n"
        "  create group \"Many\"\n"
        "  repeat with i = 1 to n\n"
        "    create button (\"M\" & i) in group \"Many\"\n"
        "    set the style of button (\"M\" & i) to \"menu\"\n"
        "    set the menuMode of button (\"M\" & i) to \"pulldown\"\n"
        "    set the text of button (\"M\" & i) to \"Item\" && i\n"
        "  end repeat\n"
        "  hide button \"M2\"\n"
        "  disable button \"M3\"\n"
        "end many\n"
        "on retext\n  set the text of button \"M1\" to \"Other\"\nend retext\n"));
    KSParameter p{KSString("33")};
    ASSERT_EQ(card->message("many", &p), ES_NORMAL);
    KSObject* group = stack->findcontrolname(OT_GROUP, KSString("Many"));
    ASSERT_NE(group, nullptr);
    KSObject* oldbar = KSmenubar;
    // The group is made the bar directly, not through a stack's menubar property, so the test puts
    // the old bar back itself at the end.
    KSmenubar = group;
    device->updatemenubar(false);
    // 32 visible buttons make 31 menus; the hidden one makes none.
    const std::vector<uint16_t>& ids = device->getbarmenus();
    ASSERT_EQ(ids.size(), 31u);
    EXPECT_EQ(ids[0], 2);
    // M1 has menu 2 and M3 menu 4, so the hidden M2 leaves a gap at 3 and the later menus do not
    // move up.
    EXPECT_EQ(ids[1], 4);
    EXPECT_TRUE(device->getmenu(4)->disabled);
    EXPECT_FALSE(device->getmenu(2)->disabled);
    // A changed button is seen only on a forced update.
    ASSERT_EQ(card->message("retext"), ES_NORMAL);
    // The new text leaves this mark on the group, and the forced update that rebuilds the menus
    // clears it.
    EXPECT_TRUE(group->getstate(CS_MENUS_CHANGED));
    device->updatemenubar(false);
    EXPECT_EQ(device->getmenu(2)->items[0].label, "Item 1");
    device->updatemenubar(true);
    EXPECT_EQ(device->getmenu(2)->items[0].label, "Other");
    EXPECT_FALSE(group->getstate(CS_MENUS_CHANGED));
    KSmenubar = oldbar;
}

// The image is 20 by 20, so its data is 400 pixels of four bytes: a leading byte, then red, green
// and blue, which makes 0, 255, 0, 0 pure red. The window gets it scaled up to 64 by 64.
TEST_F(MenuBar, AppIconOnTheStackWindows) {
    card->setscript(KSString(
        "on pic\n"
        "  create image \"Pic\"\n"
        "  set the rect of image \"Pic\" to \"100,100,120,120\"\n"
        "  put numToChar(0) & numToChar(255) & numToChar(0) & numToChar(0) into tPixel\n"
        "  repeat 400\n    put tPixel after tData\n  end repeat\n"
        "  set the imageData of image \"Pic\" to tData\n"
        "  set the icon to the id of image \"Pic\"\n"
        "end pic\n"
        "on noicon\n  set the icon to 0\nend noicon\n"));
    ASSERT_EQ(card->message("pic"), ES_NORMAL);
    EXPECT_EQ(window()->iconwidth, 64);
    ASSERT_EQ(window()->icon.size(), 64u * 64u);
    EXPECT_EQ(window()->icon[0] & 0xFFFFFF, 0xFF0000u);
    // Without an image of the script's the window shows the engine's icon.
    ASSERT_EQ(card->message("noicon"), ES_NORMAL);
    std::vector<KSHostIcon> engine = ksengineicon();
    ASSERT_FALSE(engine.empty());
    // The engine's icon comes as a list, and the window carries the first entry at its own width,
    // not scaled to 64.
    EXPECT_EQ(window()->iconwidth, engine[0].width);
    EXPECT_EQ(window()->icon, engine[0].argb);
}

}  // namespace
