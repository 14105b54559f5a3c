/*
 * Exercises the behaviour that KSObject gives its subclasses, through a small control placed in a
 * real stack and card. Scripts set on the control record the messages that reach them, a
 * substitute screen counts the calls made to it, and hooks stand in for the rest of the engine.
 * Much of the state under test is global (modifiers, menu grab, screen, hooks), so the fixture
 * sets it before a test and puts it back afterwards, while a few tests restore what they alone
 * change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// A control whose base fields the tests may read and set.
class TestControl : public KSObject {
public:
    TestControl() = default;
    // Defaulted so that copying a TestControl runs KSObject's own copy constructor, which is what
    // the copy test examines.
    TestControl(const TestControl& o) = default;
    uint32_t gettype() const override { return OT_BUTTON; }
    const char* gettypestring() const override { return "button"; }
    void redraw(const KSRectangle&) override { redraws++; }
    uint8_t getborderwidth() const { return borderwidth; }
    int8_t getshadowoffset() const { return shadowoffset; }
    uint8_t getink() const { return ink; }
    uint8_t getopacity() const { return opacity; }
    // The flag marks the control as having a font of its own; without it the font comes from the
    // owner. A height of 0 means that the line height is worked out from the font size.
    void setfont(uint16_t index, uint16_t height) {
        setflag(true, F_FONT);
        fontindex = index;
        textheight = height;
    }
    // The position is the one addcolorslot returned, not the role number. The slot has to exist
    // first, since this indexes the array directly.
    void setcolorname(uint16_t pos, const char* n) { colornames[pos] = n; }
    void setpattern(uint16_t pos, uint32_t imageid) { patterns[pos] = imageid; }
    void setrectangle(const KSRectangle& r) { rect = r; }
    int redraws = 0;
};

// Counts what objects allocate and free on the screen.
class CountingScreen : public KSScreenBase {
public:
    void alloccolor(KSColor& c, bool) override {
        // Pixels are numbered in order of allocation, 0x1000 then 0x1001, so a test can tell which
        // colour was allocated when.
        c.pixel = 0x1000 + uint32_t(allocated++);
    }
    void freecolor(KSColor&) override { freed++; }
    void grabpointer(KSWindow) override { grabs++; }
    void ungrabpointer() override { ungrabs++; }
    int allocated = 0;
    int freed = 0;
    int grabs = 0;
    int ungrabs = 0;
};

// These live at namespace scope so that hook lambdas without captures can count in them. They
// outlast a single test, so the test that uses them sets them to 0 first.
int patternstaken = 0;
int patternsreleased = 0;

// dispatcher -> stack -> card -> control; handlers append to the global
// "trace".
class ObjectBase : public EngineTest {
protected:
    void SetUp() override {
        KSnoui = false;
        // The previous screen is saved before the counting one replaces it, and the replacement
        // comes before any object is made, so the stack, card and control are created with the
        // counting screen in place.
        oldscreen = KSscreen;
        KSscreen = &screen;
        stack = new KSStack();
        stack->setname(KSString("objects"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        control = new TestControl();
        control->setparent(card);
        KSdefaultstack = KSstaticstack = stack;
        KSmodifierstate = 0;
        KSemacskeybindings = false;
        KSshowinvisibles = false;
    }
    void TearDown() override {
        // The control goes while KSscreen still points at the counting screen, because destroying
        // an object also removes its pending messages from the screen. The hooks are reset only
        // after that, so the destructor still sees those the test installed.
        delete control;
        KSscreen = oldscreen;
        KSobjecthooks = KSObjectHooks();
        KSmenuhooks = KSMenuHooks();
        KSmodifierstate = 0;
        KSemacskeybindings = false;
        KSshowinvisibles = false;
    }
    // A handler that logs "name:parameter," and passes the message on.
    static std::string logger(const std::string& mname) {
        // For "help" with no parameter the log entry is "help:,". Because the handler passes the
        // message, the engine treats it as not handled and goes on to the next step. The final
        // newline lets several handlers be joined into one script.
        return "on " + mname + " p\n  global trace\n  put \"" + mname + ":\" & p & \",\" after trace\n  pass " +
               mname + "\nend " + mname + "\n";
    }
    std::string trace() {
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        // No such global exists until a handler has run, so a missing one reads as an empty trace.
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        return ep.gettext().str();
    }
    void cleartrace() {
        if (KSVariable* v = ksfindglobal(KSString("trace"), false)) v->clear();
    }

    CountingScreen screen;
    KSScreenBase* oldscreen = nullptr;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    TestControl* control = nullptr;
};

TEST_F(ObjectBase, NewObjectDefaults) {
    TestControl o;
    // The value has four bits set, as many as the flags tested on the next line.
    EXPECT_EQ(o.getflags(), 0x960u);
    EXPECT_TRUE(o.getflag(F_VISIBLE) && o.getflag(F_3D) && o.getflag(F_OPAQUE) && o.getflag(F_SHOW_BORDER));
    EXPECT_EQ(o.getborderwidth(), 2);
    EXPECT_EQ(o.getshadowoffset(), 4);
    EXPECT_EQ(o.getink(), 3);           // srcCopy
    EXPECT_EQ(o.getopacity(), 100);     // blendLevel 0
    EXPECT_EQ(o.getid(), 0u);
    EXPECT_EQ(o.getcolorset(), 0);
    // An object in no list is linked to itself, a ring of one.
    EXPECT_EQ(o.next(), &o);
}

TEST_F(ObjectBase, ColourSlotsStayInRoleOrder) {
    // Foreground, then hilite: the hilite entry follows at position 1.
    EXPECT_EQ(control->addcolorslot(0), 0);
    control->setcolorname(0, "red");
    EXPECT_EQ(control->addcolorslot(2), 1);
    control->setcolorname(1, "blue");
    // A role set between them goes between them.
    EXPECT_EQ(control->addcolorslot(1), 1);
    uint16_t pos;
    EXPECT_TRUE(control->getcindex(2, pos));
    EXPECT_EQ(pos, 2);
    control->removecolorslot(1, 1);

    // Removing the foreground moves the hilite entry to position 0.
    control->removecolorslot(0, 0);
    EXPECT_FALSE(control->getcindex(0, pos));
    EXPECT_TRUE(control->getcindex(2, pos));
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(control->getncolors(), 1);
    EXPECT_EQ(control->getcolornames()[0], "blue");
    EXPECT_EQ(control->getcolorset(), 0x4);

    // Patterns count in the high byte, apart from the colours.
    EXPECT_EQ(control->addpatternslot(7), 0);
    EXPECT_EQ(control->addpatternslot(3), 0);
    EXPECT_TRUE(control->getpindex(7, pos));
    EXPECT_EQ(pos, 1);
    EXPECT_FALSE(control->getpindex(2, pos));
    // One bit stands for each role in use, with patterns shifted up by eight: patterns 7 and 3
    // give 0x8000 and 0x0800, colour 2 gives 0x0004.
    EXPECT_EQ(control->getcolorset(), 0x8804);
    EXPECT_EQ(control->getnpatterns(), 2);
}

TEST_F(ObjectBase, OpenAndCloseAllocateColoursAndPatternsOnce) {
    KSobjecthooks.takepattern = [](uint32_t, KSObject*) {
        patternstaken++;
        return ksplaceholder<KSDrawable>();
    };
    KSobjecthooks.releasepattern = [](KSPixmap) { patternsreleased++; };
    patternstaken = patternsreleased = 0;
    control->addcolorslot(0);
    control->addcolorslot(1);
    control->setpattern(control->addpatternslot(4), 1234);

    // Read before the first open, since that is when the control takes its id.
    uint32_t nextid = stack->getid() + 1;
    EXPECT_EQ(control->open(), 0u);
    EXPECT_EQ(control->getid(), nextid);
    // The value returned is the number of opens before this one. A second open only raises the
    // count, so the two colours and the pattern are still taken once.
    EXPECT_EQ(control->open(), 1u);
    EXPECT_EQ(screen.allocated, 2);
    EXPECT_EQ(patternstaken, 1);
    EXPECT_EQ(control->getcolors()[1].pixel, 0x1001u);
    ASSERT_EQ(control->getpatternpixmaps().size(), 1u);
    EXPECT_NE(control->getpatternpixmaps()[0], nullptr);

    control->close();
    // The first close lowers the count from 2 to 1 and must keep the resources, as the object is
    // still open; the second brings it to 0 and releases them.
    EXPECT_EQ(screen.freed, 0);
    EXPECT_EQ(patternsreleased, 0);
    control->close();
    EXPECT_EQ(screen.freed, 2);
    EXPECT_EQ(patternsreleased, 1);
    EXPECT_EQ(control->getpatternpixmaps()[0], nullptr);
    control->close();  // already closed: nothing
    EXPECT_EQ(screen.freed, 2);
    EXPECT_EQ(control->getopened(), 0);

    // The id stays once taken.
    control->open();
    EXPECT_EQ(control->getid(), nextid);
    control->close();
}

TEST_F(ObjectBase, CopyHasNoIdAndIsNotSelected) {
    control->setname(KSString("original"));
    control->addcolorslot(3);
    control->setscript(KSString(logger("ping")));
    // Opening and selecting give the original an id, an open count and a selected state, so the
    // checks on the copy show that these are dropped while name, colours and parent are kept.
    control->open();
    control->select();
    TestControl copy(*control);
    EXPECT_EQ(copy.getid(), 0u);
    EXPECT_FALSE(copy.getstate(CS_SELECTED));
    EXPECT_EQ(copy.getopened(), 0);
    EXPECT_EQ(copy.gethandlers(), nullptr);
    EXPECT_EQ(copy.getname().str(), "original");
    EXPECT_EQ(copy.getcolorset(), control->getcolorset());
    EXPECT_EQ(copy.getparent(), card);
    copy.open();
    EXPECT_NE(copy.getid(), 0u);
    EXPECT_NE(copy.getid(), control->getid());
    copy.close();
    control->close();
    EXPECT_FALSE(control->getstate(CS_SELECTED));  // closing leaves the selection

    // A copy of an object without owner belongs to the default stack.
    TestControl loose;
    TestControl loosecopy(loose);
    EXPECT_EQ(loosecopy.getparent(), stack);
}

TEST_F(ObjectBase, FontComesFromOwnFontOrTheDispatcher) {
    const char* fontname;
    uint16_t height, size, style;
    KSFont* font;
    control->getfontattrs(fontname, height, size, style, font);
    EXPECT_STREQ(fontname, "helvetica");
    EXPECT_EQ(size, 14);
    EXPECT_EQ(style, 85);
    EXPECT_EQ(height, 18);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->size, 14);

    // The line height is four thirds of the size, rounded down: 12 gives 16, 10 gives 13 and the
    // default 14 gives 18. A height set on the control itself wins, as in the second case.
    struct Case {
        uint16_t size;
        uint16_t ownheight;
        uint16_t height;
    } cases[] = {{12, 0, 16}, {12, 20, 20}, {10, 0, 13}, {9, 0, 12}};
    for (const Case& c : cases) {
        control->setfont(stack->getfontindex("times", c.size, 1), c.ownheight);
        control->getfontattrs(fontname, height, size, style, font);
        EXPECT_STREQ(fontname, "times");
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(style, 1);
        EXPECT_EQ(height, c.height) << "size " << c.size;
    }

    // A font missing from the table falls back to the owner's; an owner's
    // explicit text height is not inherited.
    TestControl owner;
    owner.setparent(card);
    owner.setfont(stack->getfontindex("courier", 24, 85), 40);
    // Declared after its owner, so it is destroyed first and never points to a dead parent. Its
    // height is 32, from size 24, and not the owner's explicit 40.
    TestControl child;
    child.setparent(&owner);
    child.getfontattrs(fontname, height, size, style, font);
    EXPECT_STREQ(fontname, "courier");
    EXPECT_EQ(height, 32);
    child.setfont(999, 0);
    child.getfontattrs(fontname, height, size, style, font);
    EXPECT_EQ(size, 24);
}

TEST_F(ObjectBase, KeyDownMessages) {
    const char* names[] = {"rawKeyDown", "functionKey", "help",        "tabKey",         "returnKey",
                           "enterKey",   "escapeKey",   "cutKey",      "deleteKey",      "undoKey",
                           "copyKey",    "pasteKey",    "backspaceKey", "arrowKey",      "keyDown",
                           "commandKeyDown", "optionKeyDown", "controlKeyDown"};
    std::string script;
    // Every handler passes its message on, so each key runs through its whole sequence and kdown
    // returns false at the end. F1, for example, sends functionKey and then help.
    for (const char* n : names) script += logger(n);
    control->setscript(KSString(script));

    // Function keys count from 0xFFBE as 1, so 0xFFE0 is 35. With a modifier the parameter comes
    // from the key code and not the text: control-a arrives as "\x01" but is logged as "a", and
    // 0xFF50 as 65360. Emacs bindings suppress the copyKey that would follow command-c.
    struct Case {
        uint32_t keycode;
        const char* key;
        uint16_t mods;
        bool emacs;
        const char* expected;  // after rawKeyDown
    } cases[] = {
        {0xFFBE, "", 0, false, "functionKey:1,help:,"},
        {0xFFBF, "", 0, false, "functionKey:2,"},
        {0xFFE0, "", 0, false, "functionKey:35,"},
        {0xFFFF, "", MS_SHIFT, false, "cutKey:,"},
        {0xFFFF, "", 0, false, "deleteKey:,"},
        {0xFF08, "", MS_OPTION, false, "undoKey:,"},
        {0xFF08, "", 0, false, "backspaceKey:,"},
        {0xFF63, "", 0, false, ""},
        {0xFF63, "", MS_COMMAND, false, "copyKey:,"},
        {0xFF63, "", MS_SHIFT, false, "pasteKey:,"},
        {0x1004FF03, "", 0, false, "cutKey:,"},
        {0x1004FF6A, "", 0, false, "help:,"},
        {0xFF0D, "\r", 0, false, "returnKey:,"},
        {0xFF8D, "\r", 0, false, "enterKey:,"},
        {0xFF1B, "", 0, false, "escapeKey:,"},
        {0xFF09, "\t", MS_SHIFT, false, "tabKey:,"},
        {0xFF51, "", 0, false, "arrowKey:left,"},
        {0xFF54, "", 0, false, "arrowKey:down,"},
        {'a', "a", 0, false, "keyDown:a,"},
        {'A', "A", MS_SHIFT, false, "keyDown:A,"},
        {'c', "c", MS_COMMAND, false, "commandKeyDown:c,copyKey:,"},
        {'V', "V", MS_COMMAND | MS_SHIFT, false, "commandKeyDown:V,pasteKey:,"},
        {'c', "c", MS_COMMAND, true, "commandKeyDown:c,"},
        {'z', "z", MS_OPTION, false, "optionKeyDown:z,"},
        {'a', "\x01", MS_CONTROL, false, "controlKeyDown:a,"},
        {'a', "", MS_OPTION, false, ""},
        {' ', "", MS_CONTROL, false, "controlKeyDown: ,"},
        {0xFF50, "", 0, false, ""},
        {0xFF50, "x", MS_COMMAND, false, "commandKeyDown:65360,"},
    };
    for (const Case& c : cases) {
        cleartrace();
        KSmodifierstate = c.mods;
        KSemacskeybindings = c.emacs;
        EXPECT_FALSE(control->kdown(KSString(c.key), c.keycode));
        // The raw message comes first and carries the code in decimal, so plain "a" logs
        // "rawKeyDown:97,keyDown:a,".
        std::string expected = "rawKeyDown:" + std::to_string(c.keycode) + "," + c.expected;
        EXPECT_EQ(trace(), expected) << std::hex << c.keycode << " mods " << c.mods;
    }
}

TEST_F(ObjectBase, HandledKeyMessageConsumesTheKey) {
    control->setscript(KSString(logger("help") + logger("keyDown") + logger("copyKey") +
                                "on functionKey n\n  global trace\n  put \"fn,\" after trace\nend functionKey\n"
                                "on commandKeyDown k\n  global trace\n  put \"cmd,\" after trace\nend commandKeyDown\n"));
    // The functionKey handler does not pass, so help is never sent although a handler for it
    // exists.
    EXPECT_TRUE(control->kdown(KSString(""), 0xFFBE));
    EXPECT_EQ(trace(), "fn,");

    cleartrace();
    KSmodifierstate = MS_COMMAND;
    EXPECT_TRUE(control->kdown(KSString("c"), 'c'));
    EXPECT_EQ(trace(), "cmd,");

    // An accelerator of an open stack takes what no handler took.
    control->setscript(KSString(logger("copyKey")));
    cleartrace();
    // The accelerator is asked before copyKey is sent: the trace stays empty even though the
    // script has a copyKey handler.
    KSobjecthooks.doaccelerator = [](uint32_t k) { return k == 'c'; };
    EXPECT_TRUE(control->kdown(KSString("c"), 'c'));
    EXPECT_EQ(trace(), "");

    control->setscript(KSString("on rawKeyDown\nend rawKeyDown\n" + logger("keyDown")));
    cleartrace();
    KSmodifierstate = 0;
    EXPECT_TRUE(control->kdown(KSString("a"), 'a'));
    EXPECT_EQ(trace(), "");
}

TEST_F(ObjectBase, KeyUpMessages) {
    control->setscript(KSString(logger("rawKeyUp") + logger("keyUp")));
    EXPECT_FALSE(control->kup(KSString("a"), 'a'));
    EXPECT_EQ(trace(), "rawKeyUp:97,keyUp:a,");
    cleartrace();
    // A key that types no character, here 0xFFFF with the text "\x7F", sends only the raw message.
    EXPECT_FALSE(control->kup(KSString("\x7F"), 0xFFFF));
    EXPECT_EQ(trace(), "rawKeyUp:65535,");
}

TEST_F(ObjectBase, PositionRelative) {
    const KSRectangle r{100, 200, 30, 40};
    // Values 1 to 5 run from outside the left edge to outside the right, and 6 to 10 likewise from
    // top to bottom. For width 10, 1 gives 100 - 10 = 90 and 4 gives 100 + 30 - 10 = 120. Centring
    // subtracts half of the control's size less the other's: width 11 gives -19, which shifts to
    // -10, hence 110.
    struct Case {
        uint16_t width, height;
        uint32_t h, v;
        int16_t x, y;
    } cases[] = {
        {10, 20, 1, 6, 90, 180},   {10, 20, 2, 7, 100, 200}, {10, 20, 3, 8, 110, 210},
        {10, 20, 4, 9, 120, 220},  {10, 20, 5, 10, 130, 240},
        {11, 21, 3, 8, 110, 210},  // odd negative difference: the shift rounds down
        {31, 41, 3, 8, 100, 200},  // odd positive difference
        {50, 60, 3, 8, 90, 190},   // larger than the other rectangle
        {10, 20, 0, 11, 7, 8},     // other values leave the coordinates
    };
    for (const Case& c : cases) {
        // The starting corner 7, 8 differs from the result of each valid pair, so the last row can
        // show that unknown values move nothing.
        control->setrectangle(KSRectangle{7, 8, c.width, c.height});
        control->positionrel(r, c.h, c.v);
        EXPECT_EQ(control->getrect(), (KSRectangle{c.x, c.y, c.width, c.height})) << c.h << "/" << c.v;
    }
}

TEST_F(ObjectBase, FocusAndHitTestsHonourShowInvisibles) {
    control->setrectangle(KSRectangle{0, 0, 10, 10});
    control->setflag(true, F_TRAVERSAL_ON);
    // A disabled object cannot take the focus but is still hit by the mouse. A hidden one gets
    // neither unless invisible objects are being shown.
    struct Case {
        bool visible, disabled, showinvisibles;
        bool focus, within;
    } cases[] = {
        {true, false, false, true, true},
        {false, false, false, false, false},
        {false, false, true, true, true},
        {true, true, false, false, true},
    };
    for (const Case& c : cases) {
        control->setflag(c.visible, F_VISIBLE);
        control->setflag(c.disabled, F_DISABLED);
        KSshowinvisibles = c.showinvisibles;
        EXPECT_EQ(control->kfocusnext(false), c.focus);
        EXPECT_EQ(control->kfocusprev(false), c.focus);
        EXPECT_EQ(control->within(KSRectangle{5, 5, 10, 10}), c.within);
        EXPECT_FALSE(control->within(KSRectangle{10, 0, 10, 10}));  // touching is not meeting
    }
    control->setflag(true, F_VISIBLE);
    control->setflag(false, F_DISABLED);
    // An object that already has the focus declines it, so that moving to the next one can go past
    // it.
    control->setstate(true, CS_KFOCUSED);
    EXPECT_FALSE(control->kfocusnext(false));
}

TEST_F(ObjectBase, MenuGrab) {
    auto* menu = new KSStack();
    KSdispatcher->appendstack(menu);
    // The menu is opened before each of the first three grabs, because ending a grab by Escape
    // closes it again.
    menu->open();
    KSmousex = 50;
    KSmousey = 60;
    control->open();
    ASSERT_TRUE(control->grabpointer(menu));
    TestControl other;
    other.setparent(card);
    // Only one object can hold the menu grab. The refused attempt leaves the menu globals alone
    // and does not reach the screen, where the count stays at 1.
    EXPECT_FALSE(other.grabpointer(menu));
    EXPECT_EQ(KSmenuobject, menu);
    EXPECT_EQ(KSmenuowner, control);
    EXPECT_EQ(KSmenudepth, 1);
    EXPECT_EQ(screen.grabs, 1);
    EXPECT_FALSE(other.mfocus(1, 1));

    // A release near where the grab began leaves the menu open.
    KSmousex = 52;
    EXPECT_TRUE(control->mup(1));
    EXPECT_TRUE(control->getstate(CS_GRAB));

    // Escape closes it.
    control->setscript(KSString(logger("escapeKey")));
    // While the grab lasts the key belongs to the menu, so kdown returns true although the
    // escapeKey handler passes its message.
    EXPECT_TRUE(control->kdown(KSString(""), 0xFF1B));
    EXPECT_FALSE(control->getstate(CS_GRAB));
    EXPECT_EQ(KSmenuobject, nullptr);
    EXPECT_EQ(KSmenuowner, nullptr);
    EXPECT_EQ(KSmenudepth, 0);
    EXPECT_EQ(screen.ungrabs, 1);
    EXPECT_EQ(control->redraws, 1);
    EXPECT_EQ(menu->getopened(), 0);

    // Return picks the current item and sends "mouseUp" 1.
    menu->open();
    control->setscript(KSString(logger("mouseUp")));
    static int picks;
    picks = 0;
    // Only calls with a null item are counted, since the menu has no current item here. The
    // counter is static so that the lambda needs no capture.
    KSmenuhooks.pickitem = [](KSStack*, KSObject* item) { picks += item == nullptr; };
    ASSERT_TRUE(control->grabpointer(menu));
    cleartrace();
    EXPECT_TRUE(control->kdown(KSString("\r"), 0xFF0D));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(trace(), "mouseUp:1,");
    EXPECT_EQ(KSmenuobject, nullptr);

    // A press outside the menu's card ends the grab; closing ends it too.
    menu->open();
    ASSERT_TRUE(control->grabpointer(menu));
    EXPECT_FALSE(control->mdown(1));
    EXPECT_EQ(KSmenuobject, nullptr);
    ASSERT_TRUE(control->grabpointer(menu));
    control->close();
    EXPECT_EQ(KSmenuobject, nullptr);
    EXPECT_EQ(KSmenudepth, 0);
    // The fixture does not reset the mouse position, so the test does it.
    KSmousex = KSmousey = 0;
}

TEST_F(ObjectBase, IdleTimerNeedsAnOpenObjectWithAnIdleHandler) {
    control->setscript(KSString(logger("idle")));
    EXPECT_EQ(screen.getnpendingmessages(), 0u);  // not open yet
    control->open();
    control->setscript(KSString(logger("idle")));
    // Opening with the handler present and then setting the script again leaves one pending
    // message, not two.
    ASSERT_EQ(screen.getnpendingmessages(), 1u);
    EXPECT_EQ(screen.getpendingmessage(0).message, KSidlemessage);

    // Clearing the queue first means that the one message counted below was added by the timer
    // call.
    screen.cancelmessage(control, nullptr);
    control->timer(KSidlemessage, nullptr);
    EXPECT_EQ(trace(), "idle:,");
    EXPECT_EQ(screen.getnpendingmessages(), 1u);  // the next one

    // An "idle" a script sent is a message like any other.
    screen.cancelmessage(control, nullptr);
    cleartrace();
    // The text matches, but the string has its own address. Only the KSidlemessage pointer marks
    // the engine's own idle, so this one runs the handler without queuing another.
    std::string scripted = "idle";
    control->timer(scripted.c_str(), nullptr);
    EXPECT_EQ(trace(), "idle:,");
    EXPECT_EQ(screen.getnpendingmessages(), 0u);

    control->close();
    // The object is closed, so the timer neither runs the handler nor queues a message, and the
    // trace keeps its single entry.
    control->timer(KSidlemessage, nullptr);
    EXPECT_EQ(trace(), "idle:,");
}

TEST_F(ObjectBase, DestructionLeavesEngineLists) {
    static std::vector<std::string> events;
    events.clear();
    KSobjecthooks.deselect = [](KSObject*) { events.push_back("selection"); };
    KSobjecthooks.closesockets = [](KSObject*) { events.push_back("sockets"); };
    KSobjecthooks.dropundos = [](KSObject*) { events.push_back("undo"); };
    auto* o = new TestControl();
    o->setparent(card);
    // The object is entered in several engine lists that hold plain pointers, each of which would
    // dangle if the destructor missed it.
    KSbreakpoints.push_back({o, 3});
    o->select();
    KSerrorobject = o;
    screen.addmessage(o, KSidlemessage, 1000);
    delete o;
    EXPECT_EQ(events, (std::vector<std::string>{"selection", "sockets", "undo"}));
    // The breakpoint keeps its place in the list and only its object is set to null, so the test
    // has to empty the global list itself.
    ASSERT_EQ(KSbreakpoints.size(), 1u);
    EXPECT_EQ(KSbreakpoints[0].object, nullptr);
    KSbreakpoints.clear();
    EXPECT_EQ(KSerrorobject, nullptr);
    EXPECT_EQ(screen.getnpendingmessages(), 0u);
}

}  // namespace
