// The list of open stacks: the top stack, lookups, restacking, menu keys
// and accelerators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/buttonservices.h"
#include "object/globalproperties.h"
#include "script/keywordids.h"
#include "stackfixture.h"

namespace {

// Opens real stacks on the recording screen and checks how the open list orders them, and which of
// them then answers lookups, menu keys and accelerators. A newly opened stack goes to the front of
// KSstacks, and top() brings one back there. KStopstack is followed separately, because it depends
// on a stack's mode as well as its place in the list. Key tests register bare controls and look
// them up again as order or focus changes.
class StackList : public StackWindowTest {
protected:
    void SetUp() override {
        StackWindowTest::SetUp();
        oldraise = KSraisepalettes;
    }
    void TearDown() override {
        // The accelerator test's handler writes to a vector local to that test, so it must not
        // stay installed afterwards.
        KSbuttonservices.activate = nullptr;
        KSmodifierstate = 0;
        KSraisepalettes = oldraise;
        StackWindowTest::TearDown();
    }
    bool oldraise = false;
    KSStack* opened(const char* name, uint32_t style) {
        KSStack* s = newstack(name);
        // Clearing all the style bits first leaves exactly the given style, from which WM_BY_STYLE
        // picks the mode.
        s->setflag(false, F_STYLE);
        s->setflag(true, style);
        s->openrect(WM_BY_STYLE);
        return s;
    }
    // A control of a stack for the key tables (never pressed for real).
    KSControl* button(KSStack* s) {
        auto* c = new KSControl();
        c->setparent(s->getcurcard());
        c->attach(ATTACH_NEW);
        return c;
    }
};

TEST_F(StackList, TheTopStackIsTheFrontOneOfTheLowestMode) {
    EXPECT_EQ(KSstacks->getstack(1), nullptr);
    KSStack* doc = opened("doc", 0);
    KSStack* palette = opened("palette", 2);
    // The palette was opened last and so is first in the list, yet the document behind it remains
    // KStopstack.
    EXPECT_EQ(KSstacks->getstack(1), palette);
    EXPECT_EQ(KStopstack, doc);
    KSStack* other = opened("other", 0);
    EXPECT_EQ(KStopstack, other);
    KSstacks->top(doc);
    EXPECT_EQ(KStopstack, doc);
    EXPECT_EQ(KSstacks->getstack(4), nullptr);
    doc->close();
    other->close();
    // A palette becomes the top stack only once no document is open.
    EXPECT_EQ(KStopstack, palette);
    palette->close();
    EXPECT_EQ(KStopstack, nullptr);
    EXPECT_TRUE(KSstacks->isempty());
}

TEST_F(StackList, ListpropNamesTheStacksFrontToBack) {
    opened("first", 0);
    opened("second", 0);
    KSExecContext ep;
    KSstacks->listprop(ep, P_NAME + P_SHORT);
    EXPECT_EQ(ep.gettext().view(), "second\nfirst");
}

TEST_F(StackList, PalettesComeBackAboveDocuments) {
    KSraisepalettes = true;
    KSStack* palette = opened("palette", 2);
    KSStack* doc = opened("doc", 0);
    EXPECT_EQ(KSstacks->getstack(1), doc);
    EXPECT_EQ(KSstacks->restackpalettes(doc), palette->getwindow());
    EXPECT_EQ(KSstacks->getstack(1), palette);
    EXPECT_EQ(KStopstack, doc);
    KSraisepalettes = false;
    // The palette is still in front from the restacking above, so the document must be first again
    // to show that nothing moves.
    KSstacks->top(doc);
    EXPECT_EQ(KSstacks->restackpalettes(doc), nullptr);
    EXPECT_EQ(KSstacks->getstack(1), doc);
}

TEST_F(StackList, AcceleratorsIgnoreShiftAndCapsLock) {
    KSStack* s = opened("s", 0);
    s->focusin();
    KSControl* b = button(s);
    // Registered with shift, yet command alone fires it in the first case below.
    KSstacks->addaccelerator(b, s, 'k', MS_COMMAND | MS_SHIFT);
    std::vector<KSControl*> pressed;
    // The handler is a plain function pointer and cannot capture, so it reaches the local vector
    // through this static.
    static std::vector<KSControl*>* sink;
    sink = &pressed;
    KSbuttonservices.activate = [](KSControl* c, uint32_t) { sink->push_back(c); };
    struct Case {
        uint32_t key;
        uint16_t modifiers;
        bool fires;
    };
    const Case cases[] = {
        {'k', MS_COMMAND, true},
        {'K', MS_COMMAND | MS_SHIFT, true},
        {'k', MS_COMMAND | MS_CAPS_LOCK, true},
        {'k', MS_OPTION, false},
        {'k', 0, false},
        {'j', MS_COMMAND, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.key)) + " " + std::to_string(c.modifiers));
        pressed.clear();
        KSmodifierstate = c.modifiers;
        EXPECT_EQ(ksdoaccelerator(c.key), c.fires);
        EXPECT_EQ(pressed.size(), c.fires ? 1u : 0u);
    }
    // Only the focused stack's buttons answer.
    s->focusout();
    KSmodifierstate = MS_COMMAND;
    EXPECT_FALSE(ksdoaccelerator('k'));
    s->focusin();
    KSstacks->changeaccelerator(b, 'm', MS_COMMAND);
    // Command is still held from above, so only the changed letter can make this fail.
    EXPECT_FALSE(ksdoaccelerator('k'));
    EXPECT_TRUE(ksdoaccelerator('m'));
    KSstacks->deleteaccelerator(b, nullptr);
    EXPECT_FALSE(ksdoaccelerator('m'));
}

TEST_F(StackList, MenuKeysBelongToTheStacksInListOrder) {
    KSStack* back = opened("back", 0);
    KSStack* front = opened("front", 0);
    KSControl* b1 = button(back);
    KSControl* b2 = button(front);
    KSstacks->addmenukey(b1, 'F');
    KSstacks->addmenukey(b2, 'f');
    // Both buttons claim the same letter, since case is ignored; the front stack's wins.
    EXPECT_EQ(KSstacks->findmenukey('f'), b2);
    KSstacks->top(back);
    EXPECT_EQ(KSstacks->findmenukey('F'), b1);
    KSstacks->deletemenukey(b1);
    // With b1's entry gone, the search goes on to the stack behind.
    EXPECT_EQ(KSstacks->findmenukey('f'), b2);
    EXPECT_EQ(KSstacks->findmenukey('x'), nullptr);
}

TEST_F(StackList, ADestroyedStackLeavesEveryList) {
    KSStack* s = opened("s", 0);
    s->focusin();
    KSmbstack = s;
    // The stack is deleted while still open and focused, so the list and the three globals would
    // otherwise keep a dangling pointer, which closeall in TearDown could reach.
    KSdispatcher->removestack(s);
    delete s;
    EXPECT_TRUE(KSstacks->isempty());
    EXPECT_EQ(KStopstack, nullptr);
    EXPECT_EQ(KSfocusedstack, nullptr);
    EXPECT_EQ(KSmbstack, nullptr);
}

}  // namespace
