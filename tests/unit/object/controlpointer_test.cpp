/*
 * Drives one or two controls on a card through pointer work and checks their geometry, state bits
 * and messages: selection handles, resizing, pointer focus, drag and drop, grabbing and selecting.
 * Pointer positions mostly arrive through move(), after which the tests call the control directly
 * or read back its rectangle and state. Tool, modifiers, button and centring are globals, so a
 * test sets them before the call that reads them. Messages are compared as one string from
 * trace(), which also empties the log, so a later check sees only what came after.
 */
#include "pointerfixture.h"

namespace {

class ControlPointer : public PointerFixture {};

// Rectangles are compared as x,y,width,height text, so eight handles fit in one expected string
// and a mismatch shows every number.
std::string text(const KSRectangle& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// ---- handles -------------------------------------------------------------------------

TEST_F(ControlPointer, HandlesShrinkWithSmallControlsButNotBelowThree) {
    struct Case {
        KSRectangle rect;
        std::string handles;  // top-left, top, top-right, left, right, bottom-left, bottom, bottom-right
    };
    const Case cases[] = {
        {{10, 20, 100, 40},
         "10,20,8,8 56,20,8,8 102,20,8,8 10,36,8,8 102,36,8,8 10,52,8,8 56,52,8,8 102,52,8,8"},
        // a third of the smaller side
        {{0, 0, 60, 15}, "0,0,5,5 27,0,5,5 55,0,5,5 0,5,5,5 55,5,5,5 0,10,5,5 27,10,5,5 55,10,5,5"},
        {{0, 0, 4, 4}, "0,0,3,3 0,0,3,3 1,0,3,3 0,0,3,3 1,0,3,3 0,1,3,3 0,1,3,3 1,1,3,3"},
    };
    // The first rectangle does not matter, as setrect replaces it for each case.
    TestControl* a = add("A", {0, 0, 1, 1});
    for (const Case& c : cases) {
        a->setrect(c.rect);
        KSRectangle h[8];
        a->gethandles(h);
        std::string got;
        for (const KSRectangle& r : h) got += (got.empty() ? "" : " ") + text(r);
        EXPECT_EQ(got, c.handles) << text(c.rect);
    }
}

TEST_F(ControlPointer, HitHandleGivesTheEdgesOfTheHandleUnderThePointer) {
    struct Case {
        int16_t x, y;
        bool locked;
        uint32_t edges;
    };
    // The handles are 8 pixels wide, so the top right one covers x 102 to 109 and y 20 to 27, and
    // 109,27 is its last pixel. A corner gives two edge bits and a side gives one; the middle of
    // the control gives 0.
    const Case cases[] = {
        {11, 21, false, CS_SIZE_LEFT | CS_SIZE_TOP},
        {60, 22, false, CS_SIZE_TOP},
        {109, 27, false, CS_SIZE_RIGHT | CS_SIZE_TOP},
        {12, 40, false, CS_SIZE_LEFT},
        {105, 40, false, CS_SIZE_RIGHT},
        {10, 59, false, CS_SIZE_LEFT | CS_SIZE_BOTTOM},
        {57, 55, false, CS_SIZE_BOTTOM},
        {109, 59, false, CS_SIZE_RIGHT | CS_SIZE_BOTTOM},
        {40, 40, false, 0},
        {109, 59, true, 0},  // lockLoc: no handle at all
    };
    TestControl* a = add("A", {10, 20, 100, 40});
    for (const Case& c : cases) {
        // The flag is written in both directions, so a row does not depend on the one before it.
        a->setflag(c.locked, F_LOCK_LOCATION);
        move(c.x, c.y);  // the control remembers where the pointer is
        EXPECT_EQ(a->hithandle(), c.edges) << c.x << "," << c.y;
    }
}

TEST_F(ControlPointer, HandlesAreDrawnStippledUnderLockLoc) {
    // Records the drawing settings and the number of filled rectangles in call order, and drops
    // the geometry, which the handle test covers.
    class Handles : public KSNullContext {
    public:
        uint16_t getdepth() const override { return 24; }
        void setforeground(const KSColor& c) override { log += "fg " + std::to_string(c.pixel) + "|"; }
        void setfillstyle(uint16_t style, KSPixmap, int16_t, int16_t) override {
            log += "style " + std::to_string(style) + "|";
        }
        void drawlines(const KSPoint*, uint16_t) override {}
        void drawsegments(const KSSegment*, uint16_t) override {}
        void drawrect(const KSRectangle&) override {}
        void fillrect(const KSRectangle&) override {}
        void fillrects(const KSRectangle*, uint16_t n) override { log += "fill " + std::to_string(n) + "|"; }
        void setopacity(uint8_t o) override { log += "opacity " + std::to_string(o) + "|"; }
        void setfunction(uint8_t f) override { log += "ink " + std::to_string(f) + "|"; }
        std::string log;
    };
    TestControl* a = add("A", {10, 20, 100, 40});
    KSColor old = KSselectionhandlecolor;
    // 0x77 is the 119 in the expected "fg 119", which shows that the handles take this colour.
    KSselectionhandlecolor.pixel = 0x77;
    struct Case {
        bool locked, changed;
        std::string log;
    };
    // All eight handles go out in a single fill. With the location locked the fill style is 3 for
    // that fill and goes back to 1 afterwards, so later drawing is not stippled.
    const Case cases[] = {
        {false, false, "opacity 255|ink 3|style 1|fg 119|fill 8|"},
        {true, false, "opacity 255|ink 3|style 3|fg 119|fill 8|style 1|"},
        {false, true, ""},  // the end of the event draws them
    };
    for (const Case& c : cases) {
        a->setflag(c.locked, F_LOCK_LOCATION);
        KSselectionchanged = c.changed;
        Handles dc;
        a->drawselected(&dc);
        EXPECT_EQ(dc.log, c.log);
    }
    KSselectionchanged = false;
    KSselectionhandlecolor = old;
}

// ---- resizing --------------------------------------------------------------------------

TEST_F(ControlPointer, ResizeByEveryHandleWithTheLimitsAndModifiers) {
    struct Case {
        const char* what;
        int16_t gx, gy;  // where the handle is grabbed
        int16_t tx, ty;  // where it is dragged
        uint16_t mods;
        bool centered;
        KSRectangle want;
        int hflips, vflips;
    };
    // The control is 100,100,100,60 (right 200, bottom 160) each time.
    const Case cases[] = {
        {"right edge out", 197, 130, 227, 140, 0, false, {100, 100, 130, 60}, 0, 0},
        {"left edge in", 101, 130, 151, 130, 0, false, {150, 100, 50, 60}, 0, 0},
        {"top-left corner", 102, 101, 80, 90, 0, false, {78, 89, 122, 71}, 0, 0},
        {"bottom edge", 150, 158, 150, 200, 0, false, {100, 100, 100, 102}, 0, 0},
        {"right edge nearly onto the left", 197, 130, 103, 130, 0, false, {100, 100, 8, 60}, 0, 0},
        {"right edge past the left", 197, 130, 60, 130, 0, false, {92, 100, 8, 60}, 1, 0},
        {"left edge past the right", 101, 130, 260, 130, 0, false, {200, 100, 8, 60}, 1, 0},
        {"bottom edge past the top", 150, 158, 150, 20, 0, false, {100, 92, 100, 8}, 0, 1},
        {"corner past both", 199, 159, 20, 20, 0, false, {92, 92, 8, 8}, 1, 1},
        {"shift: square by the smaller side", 199, 159, 259, 199, MS_SHIFT, false, {100, 100, 100, 100}, 0, 0},
        {"shift from the top-left", 100, 100, 60, 90, MS_SHIFT, false, {130, 90, 70, 70}, 0, 0},
        {"centred", 197, 130, 227, 140, 0, true, {70, 100, 160, 60}, 0, 0},
        {"centred, never below the smallest size", 197, 130, 110, 130, 0, true, {146, 100, 8, 60}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new control, because the flip counts and the sizing state would carry
        // over.
        TestControl* a = add("A", {100, 100, 100, 60});
        KSmodifierstate = c.mods;
        KScentered = c.centered;
        // The move must come before hithandle, which works from the remembered pointer position
        // and supplies the edge bits for setstate.
        move(c.gx, c.gy);
        a->setstate(true, a->hithandle());
        // If the grab point missed the handles there would be no sizing state, and the checks
        // after resize would mean nothing.
        ASSERT_TRUE(a->getstate(CS_SIZE));
        a->resize(c.tx, c.ty);
        EXPECT_EQ(text(a->getrect()), text(c.want));
        EXPECT_EQ(a->hflips, c.hflips);
        EXPECT_EQ(a->vflips, c.vflips);
        EXPECT_GE(a->getrect().width, KSsizeunit);
        EXPECT_GE(a->getrect().height, KSsizeunit);
        a->del();
        ksholddeleted(a);
    }
    KScentered = false;
}

// Crossing swaps the active edge bit from right to left, and the grab distance is mirrored with
// it. The pointer at 40 is then 3 inside the left edge, which gives x 37, while the old left edge
// at 100 has become the fixed right one.
TEST_F(ControlPointer, CrossedHandleKeepsFollowingThePointer) {
    TestControl* a = add("A", {100, 100, 100, 60});
    move(197, 130);
    a->setstate(true, a->hithandle());
    a->resize(60, 130);  // past the left edge: the left handle takes over
    EXPECT_TRUE(a->getstate(CS_SIZE_LEFT));
    EXPECT_FALSE(a->getstate(CS_SIZE_RIGHT));
    a->resize(40, 130);  // and grows the control leftwards
    EXPECT_EQ(a->getrect().right(), 100);
    EXPECT_EQ(a->getrect().x, 37);
}

// ---- following the pointer -----------------------------------------------------------

TEST_F(ControlPointer, WhetherAControlTakesThePointerDependsOnTheTool) {
    struct Case {
        uint32_t tool;
        bool selected, inside, pressed;
        bool answer;
    };
    // A control with the button down in it keeps the pointer even outside its rectangle, under the
    // browse and field tools alike. The pencil row has everything in favour and is still refused.
    const Case cases[] = {
        {TOOL_BROWSE, false, true, false, true},  {TOOL_BROWSE, false, false, false, false},
        {TOOL_BROWSE, false, false, true, true},  {TOOL_POINTER, false, true, false, true},
        {10, false, true, false, true},           // help
        {8, false, true, false, false},           // field tool: only a selected control
        {8, true, true, false, true},             {8, true, false, false, false},
        {8, false, false, true, true},            {15, true, true, true, false},  // pencil
    };
    TestControl* a = add("A", {50, 50, 100, 40});
    for (const Case& c : cases) {
        KScurtool = c.tool;
        a->setstate(c.selected, CS_SELECTED);
        a->setstate(c.pressed, CS_MOUSE_DOWN);
        // Inside is the point 60,60 and outside is 10,10.
        int16_t x = c.inside ? 60 : 10;
        EXPECT_EQ(a->mfocus(x, 10 + (c.inside ? 50 : 0)), c.answer)
            << c.tool << " selected " << c.selected << " inside " << c.inside << " pressed " << c.pressed;
    }
    a->setstate(false, uint32_t(CS_SELECTED) | CS_MOUSE_DOWN);
    KScurtool = TOOL_BROWSE;
    // Hidden controls and disabled ones under the browse tool never do.
    a->setflag(true, F_DISABLED);
    EXPECT_FALSE(a->mfocus(60, 60));
    a->setflag(false, F_DISABLED);
    a->setflag(false, F_VISIBLE);
    EXPECT_FALSE(a->mfocus(60, 60));
}

// While dragging, entering sends dragMove before dragEnter and clears dropaccepted. The same moves
// with dragging off send the mouse messages instead, though the control handles both sets.
TEST_F(ControlPointer, DragAndDropHasItsOwnMessages) {
    add("A", {50, 50, 100, 40}, {"dragEnter", "dragMove", "dragLeave", "mouseEnter", "mouseLeave"});
    screen.dragging = true;
    screen.dropaccepted = true;
    move(60, 60);
    EXPECT_FALSE(screen.dropaccepted);
    move(10, 10);
    screen.dragging = false;
    EXPECT_EQ(trace(), "A:dragMove 60,60|A:dragEnter|A:dragLeave|");
    move(60, 60);
    move(10, 10);
    EXPECT_EQ(trace(), "A:mouseEnter|A:mouseLeave|");
}

TEST_F(ControlPointer, MouseWithinStartsTheIdleTimerOnEntering) {
    struct Case {
        std::string script;
        bool queued;
    };
    const Case cases[] = {
        {"on mouseWithin\nend mouseWithin\n", true},
        {"on mouseWithin\nend mouseWithin\non idle\nend idle\n", false},  // idle runs the timer already
        {"on mouseEnter\nend mouseEnter\n", false},
    };
    for (const Case& c : cases) {
        TestControl* a = add("A", {50, 50, 100, 40});
        a->setscript(KSString(c.script));
        // Drops whatever is already pending for the control, so a message found below was queued
        // by the pointer entering.
        screen.cancelmessage(a, nullptr);
        move(60, 60);
        bool queued = false;
        for (uint32_t i = 0; i < screen.getnpendingmessages(); i++)
            queued |= screen.getpendingmessage(i).object == a;
        EXPECT_EQ(queued, c.queued) << c.script;
        // The pointer leaves before the control is deleted, so the next one at the same place is
        // entered afresh.
        move(10, 10);
        a->del();
        ksholddeleted(a);
    }
}

// The press is ended with mouseRelease, and no mouseLeave follows although there is a handler for
// it. The remembered position becomes 49,49, one pixel outside the corner at 50,50, so the control
// no longer counts the pointer as inside.
TEST_F(ControlPointer, LeavingWithTheButtonDownInsideIsARelease) {
    TestControl* a = add("A", {50, 50, 100, 40}, {"mouseMove", "mouseRelease", "mouseLeave"});
    move(60, 60);
    trace();
    a->setstate(true, CS_MOUSE_DOWN);
    card->munfocus();
    EXPECT_EQ(trace(), "A:mouseMove 60,60|A:mouseRelease|");
    EXPECT_FALSE(a->getstate(CS_MOUSE_DOWN));
    EXPECT_EQ(a->getmx(), 49);
    EXPECT_EQ(a->getmy(), 49);
}

// A grab needs the button down in the control. The pointer's offset from the corner, here 10,5, is
// kept, so a pointer at 100,200 puts the corner at 90,195. ungrabup ends the grab and sends
// mouseUp with the button number.
TEST_F(ControlPointer, GrabbedControlFollowsThePointer) {
    TestControl* a = add("A", {50, 50, 100, 40}, {"mouseMove", "mouseUp"});
    move(60, 55);
    a->grab();  // no button down inside: nothing
    EXPECT_FALSE(a->getstate(CS_GRABBED));
    a->setstate(true, CS_MOUSE_DOWN);
    a->grab();
    EXPECT_TRUE(a->getstate(CS_GRABBED));
    trace();
    EXPECT_TRUE(a->mfocus(100, 200));
    EXPECT_EQ(a->getrect(), (KSRectangle{90, 195, 100, 40}));
    a->ungrabup(1);
    EXPECT_FALSE(a->getstate(CS_GRABBED));
    EXPECT_EQ(trace(), "A:mouseMove 100,200|A:mouseUp 1|");
}

// ---- editing ---------------------------------------------------------------------------

TEST_F(ControlPointer, PointerDownSelectsByShift) {
    TestControl* a = add("A", {10, 10, 50, 20});
    TestControl* b = add("B", {100, 10, 50, 20});
    KScurtool = TOOL_POINTER;
    struct Step {
        TestControl* target;
        uint16_t mods;
        std::string selected;
    };
    // A plain press selects the target alone, while shift adds an unselected control or takes out
    // a selected one. The steps build on each other, so their order matters.
    const Step steps[] = {
        {a, 0, "A"}, {b, 0, "B"}, {a, MS_SHIFT, "AB"}, {b, MS_SHIFT, "A"}, {b, 0, "B"},
    };
    for (const Step& s : steps) {
        KSmodifierstate = s.mods;
        // On a control 50 by 20 the handles are 6 wide; at y 20 those of A cover x 10 to 15 and 54
        // to 59, which leaves 35 free.
        move(int16_t(s.target->getrect().x + 25), 20);  // off the handles
        s.target->pointerdown(false);
        std::string selected = std::string(a->getstate(CS_SELECTED) ? "A" : "") + (b->getstate(CS_SELECTED) ? "B" : "");
        EXPECT_EQ(selected, s.selected);
        EXPECT_FALSE(s.target->getstate(CS_MOVE));  // no button down: no drag
    }
}

TEST_F(ControlPointer, OptionDragDuplicatesTheSelection) {
    TestControl* a = add("A", {10, 10, 50, 20});
    KScurtool = TOOL_POINTER;
    uint16_t oldlook = KSlookandfeel;
    KSlookandfeel = 4;
    KSmodifierstate = MS_OPTION;
    move(30, 20);
    // The button has to be down before pointerdown, or no drag starts, as the test above shows.
    KSbuttonstate = 1;
    a->pointerdown(true);
    EXPECT_TRUE(a->getstate(CS_MOVE));
    move(40, 30);
    // The copy moves; the original stays where it was.
    EXPECT_EQ(a->getrect(), (KSRectangle{10, 10, 50, 20}));
    // Two buttons on the card mean the drag made exactly one copy.
    uint32_t buttons = 0;
    card->count(OT_BUTTON, 0, nullptr, buttons);
    EXPECT_EQ(buttons, 2u);
    KSlookandfeel = oldlook;
}

}  // namespace
