// The cursor a stack's window shows, and the update of the open stacks after
// the screen is unlocked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stack.h"
#include "script/keywordids.h"
#include "script/textconvert.h"
#include "../enginefixture.h"
#include "../nullcontext.h"

namespace {

// Remembers the cursors set on windows, as entries of KScursors, and the
// stacks whose drawing reached their window.
class CursorScreen : public KSScreenBase {
public:
    void setcursor(KSWindow, KSCursor c) override {
        for (uint32_t i = 0; i < KSNCURSORS; i++)
            if (KScursors[i] == c) shown.push_back(int(i));
    }
    KSContext* createoffscreencontext(uint16_t, uint16_t, bool, bool) override { return new KSNullContext(); }
    void freecontext(KSContext* c) override { delete c; }
    void copytowindow(KSWindow w, KSContext*, const KSRectangle&) override {
        if (KSStack* s = KSdispatcher->findstackd(w)) redraws.push_back(s->getname().str());
    }
    std::vector<int> shown;
    std::vector<std::string> redraws;
};

class StackCursor : public EngineTest {
protected:
    void SetUp() override {
        oldscreen = KSscreen;
        KSscreen = &screen;
        for (uint32_t i = 0; i < KSNCURSORS; i++) KScursors[i] = reinterpret_cast<KSCursor>(uintptr_t(0x100 + i));
        stack = newstack("s");
    }
    void TearDown() override {
        KSscreen = oldscreen;
        for (KSCursor& c : KScursors) c = nullptr;
        KScurtool = TOOL_BROWSE;
        KScursor = 0;
        KScursornone = false;
        KScursorchanged = false;
        KSdefaultcursor = 0;
        KSlookandfeel = 4;
        KSmodifierstate = 0;
    }
    KSStack* newstack(const char* name) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        s->addcard(new KSCard());
        KSdefaultstack = KSstaticstack = s;
        return s;
    }

    CursorScreen screen;
    KSScreenBase* oldscreen = nullptr;
    KSStack* stack = nullptr;
    std::vector<std::string>& redraws = screen.redraws;
};

TEST_F(StackCursor, TheToolChoosesTheCursor) {
    struct Case {
        uint32_t mode;       // the window mode: 1 editable
        uint32_t tool;
        bool dragging, accepted;
        uint16_t look, modifiers;
        uint32_t defaultcursor;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, TOOL_POINTER, false, false, 4, 0, 0, 1},
        {1, TOOL_BRUSH, false, false, 4, 0, 0, 2},
        {1, TOOL_BUTTON, false, false, 4, 0, 0, 13},  // tools that make objects
        {1, TOOL_BROWSER, false, false, 4, 0, 0, 8},  // on the browse path
        {2, TOOL_POINTER, false, false, 4, 0, 0, 8},  // not editable: browse
        {2, TOOL_HELP, false, false, 4, 0, 0, 15},
        {1, TOOL_BROWSE, false, false, 4, 0, 5, 5},   // the defaultCursor setting
        {1, TOOL_BROWSE, true, false, 4, 0, 5, 26},   // a drag nobody takes
        {1, TOOL_BROWSE, true, true, 4, 0, 0, 24},
        {1, TOOL_BROWSE, true, true, 4, MS_OPTION, 0, 25},   // the copy key of the look
        {1, TOOL_BROWSE, true, true, 5, MS_OPTION, 0, 24},
        {1, TOOL_BROWSE, true, true, 5, MS_COMMAND, 0, 25},
    };
    ASSERT_TRUE(stack->openrect(1));
    for (const Case& c : cases) {
        ASSERT_TRUE(stack->openrect(c.mode));
        KScurtool = c.tool;
        screen.dragging = c.dragging;
        screen.dropaccepted = c.accepted;
        KSlookandfeel = c.look;
        KSmodifierstate = c.modifiers;
        KSdefaultcursor = c.defaultcursor;
        EXPECT_EQ(stack->choosecursor(), c.expected) << "tool " << c.tool << " mode " << c.mode;
    }
    screen.dragging = screen.dropaccepted = false;
}

TEST_F(StackCursor, OnlyAWindowShowsItAndOnlyWhenItChanges) {
    ASSERT_TRUE(stack->openrect(1));
    KSresetcursorhook(stack, true);
    EXPECT_TRUE(screen.shown.empty());  // no window yet
    stack->makeheadlesswindow();
    KSresetcursorhook(stack, false);
    KSresetcursorhook(stack, false);  // unchanged: not set again
    KSresetcursorhook(stack, true);   // unless forced
    KScursor = 14;                    // a script's cursor wins
    ksupdatecursor(nullptr, false);
    EXPECT_EQ(screen.shown, (std::vector<int>{8, 8, 14}));
    EXPECT_EQ(stack->getcursor(), 14u);
}

TEST_F(StackCursor, EditableFieldsTypingAndABusyEngine) {
    ASSERT_TRUE(stack->openrect(1));
    stack->makeheadlesswindow();
    stack->resetcursor(false);
    // The pointer goes into an editable field and out again: each time the
    // cursor is set again, forced.
    stack->setibeam();
    EXPECT_EQ(stack->choosecursor(), 9u);
    stack->setibeam();  // a field inside another
    stack->clearibeam();
    EXPECT_EQ(stack->choosecursor(), 9u);
    stack->clearibeam();
    EXPECT_EQ(stack->choosecursor(), 8u);
    // Typing blanks the pointer of the stack under it, without changing
    // the cursor the stack has.
    stack->hidecursor();  // not under the pointer: nothing
    KSmousestack = stack;
    stack->hidecursor();
    KSmousestack = nullptr;
    EXPECT_EQ(stack->getcursor(), 8u);
    // A busy engine shows so, over a script's cursor.
    KSbusy = true;
    KScursor = 11;
    stack->resetcursor(false);
    KSbusy = false;
    EXPECT_EQ(screen.shown, (std::vector<int>{8, 9, 9, 9, 8, 0, 14}));
    EXPECT_EQ(stack->getcursor(), 14u);
}

// The cursor none set by a script hides the pointer (the blank entry 0)
// over whatever the stack would show, until the event ends.
TEST_F(StackCursor, TheCursorNoneHidesThePointerUntilTheEventEnds) {
    ASSERT_TRUE(stack->openrect(1));
    stack->makeheadlesswindow();
    KSmousestack = stack;
    stack->resetcursor(true);
    stack->setibeam();
    KScursor = 0;
    KScursornone = true;
    stack->resetcursor(true);
    ksresetstate(true);
    EXPECT_FALSE(KScursornone);
    stack->clearibeam();
    KSmousestack = nullptr;
    EXPECT_EQ(screen.shown, (std::vector<int>{8, 9, 0, 9, 8}));
}

TEST_F(StackCursor, UnlockingDrawsEveryOpenStackBackToFront) {
    KSStack* other = newstack("other");
    KSStack* closed = newstack("closed");
    for (KSStack* s : {stack, other}) {
        ASSERT_TRUE(s->openrect(1));
        s->makeheadlesswindow();
    }
    (void)closed;
    KSdefaultstack = other;
    redraws.clear();
    KSupdatestackshook(false);  // no area waits for an update
    EXPECT_TRUE(redraws.empty());
    KSupdatestackshook(true);
    EXPECT_EQ(redraws, (std::vector<std::string>{"s", "other"}));
}

}  // namespace
