// Button menus on a headless window: the items the menu text makes, the
// menu opened by a press, tracked by the pointer and the keys, and the pick
// delivered as "menuPick"; tabs; the press from the keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/button.h"
#include "object/buttonservices.h"
#include "object/keysyms.h"
#include "object/stacklist.h"
#include "object/theme.h"
#include "platform/platform.h"
#include "script/keywordids.h"
#include "../object/pointerfixture.h"

namespace {

class ButtonMenus : public PointerFixture {
protected:
    void SetUp() override {
        PointerFixture::SetUp();
        oldlook = KSlookandfeel;
        KSeventtime = 10000;
    }
    void TearDown() override {
        KSlookandfeel = oldlook;
        KSeventtime = 0;
        PointerFixture::TearDown();
    }
    static std::string get(KSObject* o, uint32_t which) {
        KSExecContext ep;
        if (!o->getprop(0, which, ep, KSString(), false)) return "<error>";
        return ep.gettext().str();
    }
    static void set(KSObject* o, uint32_t which, const std::string& value) {
        KSExecContext ep;
        ep.copysvalue(KSString(value));
        EXPECT_TRUE(o->setprop(0, which, ep, KSString(), KSString(), false)) << value;
    }
    // A menu button of the mode with the menu text at 10,10 (80 by 20),
    // logging what its menu delivers.
    KSButton* menubutton(const char* mode, const std::string& text, KSRectangle r = {10, 10, 80, 20}) {
        auto* b = new KSButton();
        b->setname(KSString(mode));
        b->setparent(card);
        b->setrect(r);
        b->attach(ATTACH_NEW);
        set(b, P_STYLE, "menu");
        set(b, P_MENU_MODE, mode);
        set(b, P_TEXT, text);
        b->setscript(KSString(logger("b", {"menuPick", "mouseUp", "mouseRelease", "mouseDown"})));
        return b;
    }
    static std::vector<KSButton*> items(KSStack* menu) {
        std::vector<KSButton*> out;
        for (KSObject* o : ksringsnapshot(menu->getcontrols())) out.push_back(static_cast<KSButton*>(o));
        return out;
    }
    // The middle of the item in the window's coordinates.
    static KSPoint at(KSStack* menu, KSButton* item) {
        const KSRectangle& m = menu->getrect();
        const KSRectangle& r = item->getrect();
        return {int16_t(m.x + r.x + r.width / 2), int16_t(m.y + r.y + r.height / 2)};
    }
    void moveto(KSPoint p) { move(p.x, p.y); }
    void key(uint32_t code, const char* text = "") { KSdispatcher->wkdown(window, KSString(text), code); }
    // Delivers the pending messages that are due.
    void deliver() {
        double now = KSOS::time() + 1, next = now + 1;
        screen.handlepending(now, next, true);
    }

    uint16_t oldlook = 4;
};

// ---- the menu text ----------------------------------------------------------------------------

TEST_F(ButtonMenus, MenuTextMakesItems) {
    struct Case {
        const char* what;
        const char* mode;
        const char* text;
        // Per item: label, disabled, style, hilite, family, mnemonic, accelerator text.
        std::vector<std::vector<std::string>> want;
    } cases[] = {
        {"a leading parenthesis disables, a doubled one is kept", "popup", "(Open\n((Open",
         {{"Open", "true", "rectangle", "false", "0", "0", ""}, {"(Open", "false", "rectangle", "false", "0", "0", ""}}},
        {"a mark makes every item a check box", "popup", "!cBold\nPlain",
         {{"Bold", "false", "checkbox", "true", "0", "0", ""}, {"Plain", "false", "checkbox", "false", "0", "0", ""}}},
        {"radio items take their section as family", "popup", "!rLeft\n!uRight\n-\n!uUp",
         {{"Left", "false", "radiobutton", "true", "1", "0", ""},
          {"Right", "false", "radiobutton", "false", "1", "0", ""},
          {"-", "true", "rectangle", "false", "0", "0", ""},
          {"Up", "false", "radiobutton", "false", "2", "0", ""}}},
        {"a pulldown takes shortcuts, a doubled slash is kept", "pulldown", "Save/s\na//b",
         {{"Save", "false", "rectangle", "false", "0", "0", "Cmd+s"}, {"a/b", "false", "rectangle", "false", "0", "0", ""}}},
        {"a popup keeps the slash", "popup", "Save/s",
         {{"Save/s", "false", "rectangle", "false", "0", "0", ""}}},
        {"an ampersand marks the mnemonic, a doubled one is kept", "popup", "&File\n&&File\nE&xit",
         {{"File", "false", "rectangle", "false", "0", "1", ""},
          {"&File", "false", "rectangle", "false", "0", "0", ""},
          {"Exit", "false", "rectangle", "false", "0", "2", ""}}},
        {"an option menu keeps the ampersand", "option", "&File",
         {{"&File", "false", "rectangle", "false", "0", "0", ""}}},
    };
    for (const Case& c : cases) {
        KSButton* b = menubutton(c.mode, c.text);
        ASSERT_TRUE(b->findmenu()) << c.what;
        std::vector<KSButton*> made = items(b->getmenustack());
        ASSERT_EQ(made.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < made.size(); i++) {
            KSButton* it = made[i];
            std::string label = it->getstyle() == BS_RECTANGLE && it->getflags() == 0x1927 ? "-" : get(it, P_LABEL);
            std::vector<std::string> got = {label,
                                            get(it, P_DISABLED),
                                            get(it, P_STYLE),
                                            get(it, P_HILITE),
                                            std::to_string(it->getfamily()),
                                            get(it, P_MNEMONIC),
                                            get(it, P_ACCEL_TEXT)};
            EXPECT_EQ(got, c.want[i]) << c.what << ", item " << i + 1;
        }
        ASSERT_TRUE(b->del());
        delete b;
    }
}

TEST_F(ButtonMenus, NestedLinesMakeOneSubmenuALevel) {
    KSButton* b = menubutton("pulldown", "File\n\t\tDeep\n\tShallow\nQuit");
    ASSERT_TRUE(b->findmenu());
    std::vector<KSButton*> top = items(b->getmenustack());
    ASSERT_EQ(top.size(), 2u);
    // Two tabs after none open only one level: both lines are File's.
    EXPECT_EQ(top[0]->getmenumode(), MM_CASCADE);
    EXPECT_EQ(top[0]->getstyle(), BS_MENU);
    ASSERT_NE(top[0]->getmenustack(), nullptr);
    std::vector<KSButton*> sub = items(top[0]->getmenustack());
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(get(sub[0], P_LABEL), "Deep");
    EXPECT_EQ(get(sub[1], P_LABEL), "Shallow");
    EXPECT_EQ(get(top[1], P_LABEL), "Quit");
    // The submenu stack belongs to the item that opens it.
    EXPECT_EQ(top[0]->getmenustack()->getparent(), top[0]);
}

TEST_F(ButtonMenus, ItemsAreStackedWithSeparatorGaps) {
    KSButton* b = menubutton("popup", "One\n-\nTwo");
    ASSERT_TRUE(b->findmenu());
    std::vector<KSButton*> made = items(b->getmenustack());
    ASSERT_EQ(made.size(), 3u);
    uint16_t h = made[0]->getrect().height;
    EXPECT_GT(h, 4);
    // Inset by 1 under the Mac look without a theme, else by 2.
    int16_t inset = KSlookandfeel == LOOK_MACINTOSH && !KStheme ? 1 : 2;
    EXPECT_EQ(made[0]->getrect().y, inset);
    EXPECT_EQ(made[0]->getrect().x, inset);
    EXPECT_EQ(made[1]->getrect().y, inset + h + 2);
    EXPECT_EQ(made[1]->getrect().height, 2);
    EXPECT_EQ(made[2]->getrect().y, inset + h + 2 + 2 + 2);
    EXPECT_EQ(b->getmenustack()->getrect().height, inset + h + 6 + h);
    EXPECT_EQ(made[0]->getrect().width, made[2]->getrect().width);
}

// ---- opening, tracking and picking ------------------------------------------------------------

TEST_F(ButtonMenus, PressMoveReleasePicksTheItem) {
    KSButton* b = menubutton("pulldown", "File\nEdit\nQuit");
    move(20, 15);
    press();
    KSStack* menu = b->getmenustack();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getmode(), uint32_t(WM_PULLDOWN));
    EXPECT_TRUE(b->getstate(CS_MENU_OPEN));
    EXPECT_EQ(KSButton::getopenmenus(), 1);
    EXPECT_EQ(KSmenuowner, b);
    // The pulldown opens below the button.
    EXPECT_EQ(menu->getrect().y, 30);
    EXPECT_EQ(trace(), "b:mouseDown 1|");

    moveto(at(menu, items(menu)[2]));
    release();
    EXPECT_EQ(trace(), "b:menuPick Quit|");
    EXPECT_EQ(menu->getmode(), 0u);
    EXPECT_FALSE(b->getstate(CS_MENU_OPEN));
    EXPECT_EQ(KSButton::getopenmenus(), 0);
    EXPECT_EQ(KSmenuowner, nullptr);
    EXPECT_EQ(b->getmenuhistory(), 3);
    EXPECT_EQ(KSdispatcher->getgrabber(), nullptr);
}

TEST_F(ButtonMenus, APassedPickSendsMouseUpAndNoItemSendsMouseRelease) {
    KSButton* b = menubutton("popup", "One\nTwo");
    b->setscript(KSString(logger("b", {"mouseUp", "mouseRelease"}) +
                          "on menuPick p\n  global trace\n  put p after trace\n  pass menuPick\nend menuPick\n"));
    move(20, 15);
    press();
    KSStack* menu = b->getmenustack();
    moveto(at(menu, items(menu)[1]));
    release();
    EXPECT_EQ(trace(), "Twob:mouseUp 1|");
    // Released away from every item.
    move(20, 15);
    press();
    move(300, 250);
    release();
    EXPECT_EQ(trace(), "b:mouseRelease 1|");
    EXPECT_EQ(menu->getmode(), 0u);
}

TEST_F(ButtonMenus, ReleasesThatKeepTheMenuOpen) {
    // A popup released where it opened stays open.
    KSButton* p = menubutton("popup", "One\nTwo");
    move(20, 15);
    press();
    release();
    EXPECT_TRUE(p->getstate(CS_MENU_OPEN));
    key(XK_ESCAPE);
    EXPECT_FALSE(p->getstate(CS_MENU_OPEN));
    trace();

    // An option menu ignores a release within 250 milliseconds.
    KSButton* o = menubutton("option", "One\nTwo", {10, 100, 80, 20});
    move(20, 105);
    press();
    KSStack* menu = o->getmenustack();
    ASSERT_NE(menu, nullptr);
    moveto(at(menu, items(menu)[1]));
    KSeventtime += 100;
    release();
    EXPECT_TRUE(o->getstate(CS_MENU_OPEN));
    press();
    KSeventtime += 300;
    release();
    EXPECT_FALSE(o->getstate(CS_MENU_OPEN));
    EXPECT_EQ(get(o, P_LABEL), "Two");
    EXPECT_EQ(o->getmenuhistory(), 2);
    EXPECT_EQ(trace(), "b:mouseDown 1|b:menuPick Two|");

    // A pulldown released over its own button stays open once; the second
    // release there closes it with "mouseUp".
    KSButton* d = menubutton("pulldown", "One", {10, 200, 80, 20});
    move(20, 205);
    press();
    release();
    EXPECT_TRUE(d->getstate(CS_MENU_OPEN));
    press();
    release();
    EXPECT_FALSE(d->getstate(CS_MENU_OPEN));
    EXPECT_EQ(trace(), "b:mouseDown 1|b:mouseUp 1|");
}

TEST_F(ButtonMenus, APickInASubmenuReachesTheMenuButtonJoined) {
    KSButton* b = menubutton("pulldown", "File\nColour\n\tRed\n\tBlue\nQuit");
    move(20, 15);
    press();
    KSStack* menu = b->getmenustack();
    KSButton* colour = items(menu)[1];
    moveto(at(menu, colour));
    ASSERT_TRUE(colour->getstate(CS_MENU_OPEN)) << "the submenu opens as the pointer comes in";
    KSStack* sub = colour->getmenustack();
    EXPECT_EQ(sub->getmode(), uint32_t(WM_CASCADE));
    EXPECT_EQ(KSButton::getopenmenus(), 2);
    moveto(at(sub, items(sub)[1]));
    release();
    EXPECT_EQ(sub->getmode(), 0u);
    EXPECT_EQ(menu->getmode(), 0u);
    EXPECT_EQ(KSButton::getopenmenus(), 0);
    // The menus are closed before the handler runs.
    EXPECT_EQ(trace(), "b:mouseDown 1|");
    deliver();
    EXPECT_EQ(trace(), "b:menuPick Colour|Blue|");

    // Over another item of the menu, the submenu closes again.
    press();
    moveto(at(menu, colour));
    EXPECT_TRUE(colour->getstate(CS_MENU_OPEN));
    moveto(at(menu, items(menu)[2]));
    EXPECT_FALSE(colour->getstate(CS_MENU_OPEN));
    EXPECT_EQ(sub->getmode(), 0u);
    key(XK_ESCAPE);
}

TEST_F(ButtonMenus, KeysMoveChooseAndClose) {
    KSButton* b = menubutton("pulldown", "One\nT&wo\nThree");
    card->kfocusset(b);
    key(XK_DOWN);
    KSStack* menu = b->getmenustack();
    ASSERT_TRUE(b->getstate(CS_MENU_OPEN));
    // Opened from the keyboard: the first item has the focus.
    EXPECT_EQ(menu->getcurcard()->getkfocused(), items(menu)[0]);
    key(XK_DOWN);
    key(XK_DOWN);
    EXPECT_EQ(menu->getcurcard()->getkfocused(), items(menu)[2]);
    key(XK_UP);
    key(XK_RETURN);
    EXPECT_FALSE(b->getstate(CS_MENU_OPEN));
    EXPECT_EQ(trace(), "b:menuPick Two|");
    EXPECT_EQ(b->getmenuhistory(), 2);

    key(XK_DOWN);
    key(XK_ESCAPE);
    EXPECT_FALSE(b->getstate(CS_MENU_OPEN));
    EXPECT_EQ(trace(), "b:mouseRelease 1|");

    // A mnemonic picks its item.
    key(XK_DOWN);
    key('w', "w");
    EXPECT_FALSE(b->getstate(CS_MENU_OPEN));
    EXPECT_EQ(trace(), "b:menuPick Two|");
}

TEST_F(ButtonMenus, PulldownsOfAMenuBarHandOverToEachOther) {
    KSButton* file = menubutton("pulldown", "New\nOpen", {10, 10, 50, 20});
    KSButton* edit = menubutton("pulldown", "Cut\nCopy", {60, 10, 50, 20});
    KSButton* off = menubutton("pulldown", "Hidden", {110, 10, 50, 20});
    set(off, P_DISABLED, "true");
    KSButton* help = menubutton("pulldown", "About", {160, 10, 50, 20});
    move(20, 15);
    press();
    ASSERT_TRUE(file->getstate(CS_MENU_OPEN));
    trace();
    // Sliding over the next title opens its menu instead.
    move(70, 15);
    EXPECT_FALSE(file->getstate(CS_MENU_OPEN));
    EXPECT_TRUE(edit->getstate(CS_MENU_OPEN));
    EXPECT_EQ(file->getmenustack()->getmode(), 0u);
    EXPECT_EQ(KSButton::getopenmenus(), 1);
    EXPECT_EQ(KSdispatcher->getgrabber(), edit);
    EXPECT_EQ(trace(), "b:mouseDown 1|");
    // The release picks from the menu now open.
    moveto(at(edit->getmenustack(), items(edit->getmenustack())[1]));
    release();
    EXPECT_EQ(trace(), "b:menuPick Copy|");
    EXPECT_EQ(edit->getmenuhistory(), 2);

    // From the keyboard: Right skips the disabled title and wraps around.
    card->kfocusset(edit);
    key(XK_DOWN);
    ASSERT_TRUE(edit->getstate(CS_MENU_OPEN));
    key(XK_RIGHT);
    EXPECT_TRUE(help->getstate(CS_MENU_OPEN));
    key(XK_RIGHT);
    EXPECT_TRUE(file->getstate(CS_MENU_OPEN));
    key(XK_LEFT);
    EXPECT_TRUE(help->getstate(CS_MENU_OPEN));
    EXPECT_FALSE(off->getstate(CS_MENU_OPEN));
    EXPECT_EQ(KSButton::getopenmenus(), 1);
    key(XK_ESCAPE);
    EXPECT_EQ(KSButton::getopenmenus(), 0);
    EXPECT_EQ(KSdispatcher->getgrabber(), nullptr);
}

TEST_F(ButtonMenus, ACommandShortcutPicksThroughTheAccelerator) {
    KSButton* b = menubutton("pulldown", "Edit\n\tCopy/c\nSave/s");
    // Opening the button builds the menu and registers the shortcuts.
    b->close();
    b->open();
    stack->setstate(true, CS_FOCUSED);
    KSmodifierstate = MS_COMMAND;
    EXPECT_TRUE(KSstacks->doaccelerator('s'));
    EXPECT_EQ(trace(), "b:menuPick Save|");
    EXPECT_TRUE(KSstacks->doaccelerator('c'));
    EXPECT_EQ(trace(), "b:menuPick Edit|Copy|");
    EXPECT_FALSE(KSstacks->doaccelerator('q'));
    KSmodifierstate = 0;
    // A new text drops the old shortcuts.
    set(b, P_TEXT, "Quit/q");
    KSmodifierstate = MS_COMMAND;
    EXPECT_FALSE(KSstacks->doaccelerator('s'));
    EXPECT_TRUE(KSstacks->doaccelerator('q'));
    EXPECT_EQ(trace(), "b:menuPick Quit|");
}

TEST_F(ButtonMenus, ANamedMenuStackServesAndMayGo) {
    auto* m = new KSStack();
    m->setname(KSString("Fonts"));
    KSdispatcher->appendstack(m);
    m->newcard()->resize(100, 40);
    m->setrect({0, 0, 100, 40});
    auto* item = new KSButton();
    item->setname(KSString("Times"));
    item->setparent(m->getcurcard());
    item->setrect({0, 0, 100, 20});
    item->attach(ATTACH_NEW);

    auto* b = new KSButton();
    b->setname(KSString("named"));
    b->setparent(card);
    b->setrect({10, 10, 80, 20});
    b->attach(ATTACH_NEW);
    set(b, P_STYLE, "menu");
    set(b, P_MENU_MODE, "pulldown");
    set(b, P_MENU_NAME, "Fonts");
    b->setscript(KSString(logger("b", {"menuPick"})));
    // The button's own stack is no menu for it.
    set(b, P_MENU_NAME, "pointer");
    EXPECT_FALSE(b->findmenu());
    set(b, P_MENU_NAME, "Fonts");
    ASSERT_TRUE(b->findmenu());
    EXPECT_EQ(b->getmenustack(), m);
    move(20, 15);
    press();
    EXPECT_EQ(m->getmode(), uint32_t(WM_PULLDOWN));
    moveto(at(m, item));
    release();
    EXPECT_EQ(trace(), "b:menuPick Times|");
    EXPECT_EQ(m->getmode(), 0u);
    // The stack goes: the button lets go of it and finds no menu.
    ASSERT_TRUE(m->del());
    delete m;
    EXPECT_EQ(b->getmenustack(), nullptr);
    EXPECT_FALSE(b->findmenu());
    move(20, 15);
    press();
    release();
    EXPECT_FALSE(b->getstate(CS_MENU_OPEN));
}

TEST_F(ButtonMenus, AButtonDeletedWithItsMenuOpenLeavesNothingBehind) {
    KSButton* b = menubutton("pulldown", "One\n\tTwo");
    move(20, 15);
    press();
    KSStack* menu = b->getmenustack();
    moveto(at(menu, items(menu)[0]));
    ASSERT_EQ(KSButton::getopenmenus(), 2);
    // Deleting closes the button, and its menus with it.
    ASSERT_TRUE(b->del());
    delete b;
    EXPECT_EQ(KSButton::getopenmenus(), 0);
    EXPECT_EQ(KSdispatcher->getgrabber(), nullptr);
    EXPECT_EQ(KSmenuowner, nullptr);
    move(30, 15);
    release();
}

// ---- the popup command -------------------------------------------------------------------------

// A mouseDown handler pops a menu up at the pointer: the object pressed
// hears its mouse-up once, the menu follows the press still held in the
// window under the pointer and its release picks; one menu is tracked at a
// time, and a button without a menu opens nothing and leaves the press
// where it was.
TEST_F(ButtonMenus, ThePopupCommandTakesThePressToOneMenu) {
    // A second stack, away from this one, with a menu button of its own.
    auto* other = new KSStack();
    other->setname(KSString("other"));
    KSdispatcher->appendstack(other);
    KSCard* othercard = other->newcard();
    other->setrect({500, 100, 200, 200});
    othercard->resize(200, 200);
    other->makeheadlesswindow();
    other->openrect(1);
    auto* far = new KSButton();
    far->setname(KSString("far"));
    far->setparent(othercard);
    far->setrect({10, 10, 80, 20});
    far->attach(ATTACH_NEW);
    set(far, P_STYLE, "menu");
    set(far, P_TEXT, "Near\nFar");
    far->setscript(KSString(logger("far", {"menuPick"})));
    KSButton* a = menubutton("pulldown", "One\nTwo", {10, 250, 80, 20});
    a->setscript(KSString(logger("a", {"menuPick", "mouseRelease"})));
    KSButton* b = menubutton("pulldown", "Three\nFour", {100, 250, 80, 20});
    auto* plain = new KSButton();
    plain->setname(KSString("plain"));
    plain->setparent(card);
    plain->setrect({200, 250, 80, 20});
    plain->attach(ATTACH_NEW);
    KSButton* m = menubutton("pulldown", "Own", {300, 10, 80, 20});
    for (auto [button, name] : {std::pair{a, "a"}, {b, "b"}, {m, "m"}}) button->setname(KSString(name));

    struct Case {
        const char* what;
        bool bymenu;           // the press is on the menu button m, not a plain control
        const char* popups;    // the handler's statements
        KSButton* picked;      // whose menu is open after the press, if any
        int item;              // the item released over
        const char* pressed;   // heard by the press
        const char* released;  // heard by the release
    } cases[] = {
        {"a button of another stack", false, "popup button \"far\" of stack \"other\"", far, 2,
         "p:mouseDown 1|p:mouseUp 1|", "far:menuPick Far|"},
        {"two menus, one after the other", false, "popup button \"a\"\n  popup button \"b\"", b, 1,
         "p:mouseDown 1|p:mouseUp 1|", "b:menuPick Three|"},
        {"the same menu twice", false, "popup button \"a\"\n  popup button \"a\"", a, 2,
         "p:mouseDown 1|p:mouseUp 1|", "a:menuPick Two|"},
        {"a button without a menu", false, "popup button \"plain\"", nullptr, 0, "p:mouseDown 1|", "p:mouseUp 1|"},
        {"from the press of a menu button", true, "popup button \"a\"", a, 1, "b:mouseDown 1|b:mouseUp 1|",
         "a:menuPick One|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string script = std::string("on mouseDown\n  global trace\n  put \"p:mouseDown 1|\" after trace\n  ") +
                             c.popups + "\nend mouseDown\n" + logger("p", {"mouseUp", "mouseRelease"});
        TestControl* p = nullptr;
        KSRectangle pr = {10, 100, 80, 40};
        if (c.bymenu) {
            m->setscript(KSString("on mouseDown\n  global trace\n  put \"b:mouseDown 1|\" after trace\n  " +
                                  std::string(c.popups) + "\nend mouseDown\n" + logger("b", {"mouseUp", "menuPick"})));
            pr = m->getrect();
        } else {
            p = add("p", pr);
            p->setscript(KSString(script));
        }
        move(int16_t(pr.x + 20), int16_t(pr.y + 10));
        press();
        EXPECT_EQ(trace(), c.pressed);
        for (KSButton* menu : {far, a, b, m})
            EXPECT_EQ(menu->getstate(CS_MENU_OPEN), menu == c.picked) << menu->getname().str();
        EXPECT_EQ(KSButton::getopenmenus(), c.picked ? 1 : 0);
        if (c.picked) {
            KSStack* menu = c.picked->getmenustack();
            // It opens where the pointer is, in this stack's window.
            EXPECT_EQ(menu->getrect().x, pr.x + 20);
            moveto(at(menu, items(menu)[size_t(c.item - 1)]));
        }
        release();
        EXPECT_EQ(trace(), c.released);
        for (KSButton* menu : {far, a, b, m}) EXPECT_FALSE(menu->getstate(CS_MENU_OPEN)) << menu->getname().str();
        EXPECT_EQ(KSButton::getopenmenus(), 0);
        EXPECT_EQ(KSdispatcher->getgrabber(), nullptr);
        EXPECT_EQ(KSmenuowner, nullptr);
        if (p) {
            ASSERT_TRUE(p->del());
            delete p;
        }
    }
}

// ---- tabs ---------------------------------------------------------------------------------------

TEST_F(ButtonMenus, TabsArePickedWhenPressedAndReleasedOnThem) {
    const struct {
        const char* what;
        uint16_t look;
    } looks[] = {{"picked at the press", LOOK_WINDOWS95}, {"picked at the release", LOOK_MACINTOSH}};
    for (const auto& l : looks) {
        KSlookandfeel = l.look;
        KSButton* t = menubutton("tabbed", "One\n(Two\nThree", {0, 0, 400, 40});
        t->setscript(KSString(logger("t", {"menuPick"})));
        // Clicks from left to right: One is chosen, Two disabled, Three
        // picked once; past the last tab nothing.
        std::vector<std::string> picks;
        for (int16_t x = 3; x < 400; x += 4) {
            move(x, 5);
            press();
            release();
            std::string t1 = trace();
            if (!t1.empty()) picks.push_back(t1);
        }
        // The disabled tab and the tab already chosen send nothing.
        EXPECT_EQ(picks, std::vector<std::string>{"t:menuPick Three,One|"}) << l.what;
        EXPECT_EQ(t->getmenuhistory(), 3) << l.what;
        ASSERT_TRUE(t->del());
        delete t;
    }
}

// ---- the press from the keyboard ---------------------------------------------------------------

TEST_F(ButtonMenus, ThePressFromTheKeyboard) {
    auto* c = new KSButton();
    c->setname(KSString("c"));
    c->setparent(card);
    c->setrect({10, 50, 80, 20});
    c->attach(ATTACH_NEW);
    set(c, P_STYLE, "checkbox");
    c->setscript(KSString(logger("c", {"mouseUp"})));
    KSbuttonservices.activate(c, ' ');
    EXPECT_EQ(get(c, P_HILITE), "true");
    EXPECT_EQ(trace(), "c:mouseUp 1|");
    KSbuttonservices.activate(c, ' ');
    EXPECT_EQ(get(c, P_HILITE), "false");
    trace();

    // A disabled button is not pressed.
    set(c, P_DISABLED, "true");
    KSbuttonservices.activate(c, ' ');
    EXPECT_EQ(trace(), "");
    set(c, P_DISABLED, "false");

    // The mnemonic of an open button presses it.
    set(c, P_LABEL, "Keep");
    set(c, P_MNEMONIC, "1");
    EXPECT_TRUE(stack->kdown(KSString("k"), 'k'));
    EXPECT_EQ(trace(), "c:mouseUp 1|");
    EXPECT_EQ(get(c, P_HILITE), "true");

    // Radio buttons of a family: the pressed one is hilited, the others not.
    auto* r1 = static_cast<KSButton*>(c->clone(card, ATTACH_CLONE));
    auto* r2 = static_cast<KSButton*>(c->clone(card, ATTACH_CLONE));
    for (KSButton* r : {r1, r2}) {
        set(r, P_STYLE, "radioButton");
        set(r, P_FAMILY, "3");
    }
    KSbuttonservices.activate(r1, ' ');
    KSbuttonservices.activate(r2, ' ');
    EXPECT_EQ(get(r1, P_HILITE), "false");
    EXPECT_EQ(get(r2, P_HILITE), "true");
    trace();
}

}  // namespace
