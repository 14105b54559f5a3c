// The keys a stack's card leaves, as the dispatcher's key router hands them
// to the stack's window: edit keys, card navigation, command shortcuts,
// default buttons and mnemonics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/buttonservices.h"
#include "object/cardlist.h"
#include "object/globalproperties.h"
#include "object/objectref.h"
#include "object/selection.h"
#include "object/stacklist.h"
#include "object/transfer.h"
#include "editingfixture.h"

namespace {

enum : uint32_t {
    XK_BACKSPACE = 0xFF08,
    XK_RETURN = 0xFF0D,
    XK_LEFT = 0xFF51,
    XK_UP = 0xFF52,
    XK_RIGHT = 0xFF53,
    XK_DOWN = 0xFF54,
    XK_INSERT = 0xFF63,
    XK_DELETE = 0xFFFF,
    XK_OSF_PASTE = 0x1004FF04,
};

// The controls pressed from the keyboard, in order.
std::vector<KSControl*> pressed;

class StackKeys : public Editing {
protected:
    void SetUp() override {
        Editing::SetUp();
        window = one->makeheadlesswindow();
        // Pastes go to the top stack.
        KSstacks->top(one);
        oldactivate = KSbuttonservices.activate;
        KSbuttonservices.activate = [](KSControl* c, uint32_t) { pressed.push_back(c); };
        pressed.clear();
        KSnavigationarrows = true;
    }
    void TearDown() override {
        KSbuttonservices.activate = oldactivate;
        KSmodifierstate = 0;
        KSlookandfeel = 4;
        KSnavigationarrows = true;
        Editing::TearDown();
    }
    bool key(uint32_t code, uint16_t mods, const char* text = "") {
        KSmodifierstate = mods;
        bool used = KSdispatcher->wkdown(window, KSString(text), code);
        KSmodifierstate = 0;
        return used;
    }
    // Three cards more (four in all), the second current.
    std::vector<KSCard*> cards() {
        std::vector<KSCard*> all{card};
        for (int i = 0; i < 3; i++) {
            KSCard* c = new KSCard();
            c->resize(400, 300);
            one->addcard(c);
            all.push_back(c);
        }
        one->setcard(all[1], false);
        return all;
    }

    KSWindow window = nullptr;
    void (*oldactivate)(KSControl*, uint32_t) = nullptr;
};

TEST_F(StackKeys, ArrowsGoToCardsWhereNavigationIsOn) {
    std::vector<KSCard*> all = cards();
    struct Case {
        uint32_t code;
        uint16_t mods;
        bool navigation;
        int want;  // the card current afterwards
        bool used;
    };
    const Case cases[] = {
        {XK_RIGHT, 0, true, 2, true},
        {XK_LEFT, 0, true, 0, true},
        {XK_RIGHT, MS_COMMAND, true, 3, true},
        {XK_LEFT, MS_COMMAND, true, 0, true},
        {XK_RIGHT, 0, false, 1, false},
        {XK_LEFT, MS_COMMAND, false, 1, false},
    };
    for (const Case& c : cases) {
        one->setcard(all[1], false);
        KSnavigationarrows = c.navigation;
        EXPECT_EQ(key(c.code, c.mods), c.used) << c.code << " " << c.mods;
        EXPECT_EQ(one->getcurcard(), all[c.want]) << c.code << " " << c.mods << " " << c.navigation;
    }
}

// Up goes one recent card back, as "go back" does, and Down one forth:
// after cards 1, 2, 3 the keys walk 2, 1, then 2, 3 again.
TEST_F(StackKeys, UpAndDownWalkTheRecentCardsBackAndForth) {
    std::vector<KSCard*> all = cards();
    KSrecent->clear();
    for (int i : {0, 1, 2}) one->setcard(all[i], true);
    ASSERT_EQ(KSrecent->getrel(0), all[2]);
    struct Case {
        uint32_t code;
        int want;
    };
    const Case cases[] = {{XK_UP, 1}, {XK_UP, 0}, {XK_DOWN, 1}, {XK_DOWN, 2}};
    int step = 0;
    for (const Case& c : cases) {
        EXPECT_TRUE(key(c.code, 0));
        EXPECT_EQ(one->getcurcard(), all[c.want]) << "key " << ++step;
    }
    KSrecent->clear();
}

TEST_F(StackKeys, MenusDoNotNavigate) {
    std::vector<KSCard*> all = cards();
    one->close();
    one->openrect({10, 10, 50, 20}, WM_PULLDOWN, nullptr, 0, 0);
    window = one->makeheadlesswindow();
    one->setcard(all[1], false);
    EXPECT_FALSE(key(XK_RIGHT, 0));
    EXPECT_EQ(one->getcurcard(), all[1]);
}

TEST_F(StackKeys, EditKeysAndCommandShortcuts) {
    struct Case {
        uint32_t code;
        uint16_t mods;
        uint16_t look;
        const char* want;  // the buttons on the card afterwards
        bool used;
    };
    const Case cases[] = {
        // B1 is on the clipboard, B3 selected.
        {'v', MS_COMMAND, 4, "B1 B2 B3 B1", true},
        {'V', MS_COMMAND, 4, "B1 B2 B3 B1", true},
        {'v', MS_COMMAND, 2, "B1 B2 B3", false},
        {'v', 0, 4, "B1 B2 B3", false},
        {XK_INSERT, MS_SHIFT, 2, "B1 B2 B3 B1", true},
        {XK_OSF_PASTE, 0, 4, "B1 B2 B3 B1", true},
        {XK_DELETE, 0, 4, "B1 B2", true},
        {XK_BACKSPACE, 0, 4, "B1 B2", true},
        {'x', MS_COMMAND, 4, "B1 B2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.mods) + " look " + std::to_string(c.look));
        // A fresh card each time: the buttons of the fixture, B1 copied.
        while (KSObjectRef* r = card->getobjrefs()) {
            auto* o = static_cast<KSControl*>(r->getref());
            card->removecontrol(o, false, true);
        }
        b1 = make(card, "B1");
        b2 = make(card, "B2");
        b3 = make(card, "B3");
        KSclipboard->clear();
        b1->copy();
        KSselected->replace(b3);
        KSlookandfeel = c.look;
        EXPECT_EQ(key(c.code, c.mods, c.mods ? "" : "v"), c.used);
        EXPECT_EQ(names(card), c.want);
        KSselected->clear(false);
    }
}

TEST_F(StackKeys, ReturnPressesTheDefaultButtonUnlessCommandOrOptionIsHeld) {
    card->setdefbutton(b2);
    EXPECT_TRUE(key(XK_RETURN, 0, "\r"));
    EXPECT_EQ(pressed, std::vector<KSControl*>{b2});
    pressed.clear();
    // With command the key goes on to the mnemonics: none is registered.
    EXPECT_FALSE(key(XK_RETURN, MS_COMMAND, "\r"));
    EXPECT_FALSE(key(XK_RETURN, MS_OPTION, "\r"));
    EXPECT_TRUE(pressed.empty());
    // The button gone, it is no default button any more.
    card->removecontrol(b2, false, true);
    EXPECT_FALSE(key(XK_RETURN, 0, "\r"));
    EXPECT_TRUE(pressed.empty());
}

TEST_F(StackKeys, AMnemonicPressesTheFirstVisibleEnabledControl) {
    b1->setflag(false, F_VISIBLE);
    b2->setflag(true, F_DISABLED);
    one->addmnemonic(b1, 'k');
    one->addmnemonic(b2, 'K');
    one->addmnemonic(b3, 'k');
    EXPECT_EQ(one->findmnemonic('K'), b1);
    EXPECT_TRUE(key('K', MS_OPTION, "K"));
    EXPECT_EQ(pressed, std::vector<KSControl*>{b3});
    // Taken away, a control's first entry goes; the others stay.
    one->deletemnemonic(b3);
    pressed.clear();
    EXPECT_FALSE(key('k', MS_OPTION, "k"));
    EXPECT_TRUE(pressed.empty());
    b1->setflag(true, F_VISIBLE);
    EXPECT_TRUE(key('k', MS_OPTION, "k"));
    EXPECT_EQ(pressed, std::vector<KSControl*>{b1});
}

// Option with a letter no stack uses presses the menu button whose menu
// has that mnemonic, whatever the letter's case; without option it does not.
TEST_F(StackKeys, OptionWithAMenuMnemonicPressesItsButton) {
    KSstacks->addmenukey(b2, 'm');
    EXPECT_FALSE(key('m', 0, "m"));
    EXPECT_TRUE(pressed.empty());
    EXPECT_TRUE(key('M', MS_OPTION, "M"));
    EXPECT_EQ(pressed, std::vector<KSControl*>{b2});
    pressed.clear();
    EXPECT_FALSE(key('n', MS_OPTION, "n"));
    EXPECT_FALSE(key(0, MS_OPTION, ""));
    KSstacks->deletemenukey(b2);
    EXPECT_FALSE(key('m', MS_OPTION, "m"));
    EXPECT_TRUE(pressed.empty());
}

TEST_F(StackKeys, AKeyNothingUsesIsLeftToTheMenus) {
    EXPECT_FALSE(key('q', 0, "q"));
    // An arrow is used where arrows navigate, also with nowhere to go.
    EXPECT_TRUE(key(XK_UP, 0));
}

TEST_F(StackKeys, AClosedStackTakesNoKeys) {
    one->close();
    EXPECT_FALSE(one->kdown(KSString("v"), 'v'));
}

}  // namespace
