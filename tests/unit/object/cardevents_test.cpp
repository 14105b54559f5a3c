/*
 * Sends simulated pointer, key and timer events to a card in a headless window and compares the
 * messages that come out, joined into one string, with the string expected. The card and its
 * controls get scripts that log the messages named for them; an event enters through the
 * dispatcher or a fixture helper, and trace() hands back what was logged since its last call. A
 * bare trace() therefore marks the point from which the next check counts. The tool, the modifier
 * keys and the control under the pointer are globals, so a test sets them before the event that
 * depends on them. The last test swaps the message log for a drawing context that logs its calls.
 */
#include "graphics/image.h"
#include "object/group.h"
#include "pointerfixture.h"

namespace {

// A script logs just the messages it is given, so this list decides what an expected string can
// contain. A message left out of a control's list may still be sent without showing in the trace.
const std::vector<std::string> pointermessages = {"mouseEnter", "mouseMove", "mouseLeave", "mouseDown",
                                                  "mouseUp",    "mouseRelease"};

class CardEvents : public PointerFixture {};

// ---- the control under the pointer --------------------------------------------------

TEST_F(CardEvents, PointerMessagesAcrossTwoControlsInEitherLayerOrder) {
    // The control the pointer reaches is asked first when it lies above
    // the one it leaves; below it, the one left is let go first.
    struct Case {
        bool lowerfirst;  // the pointer goes from the lower control to the upper one
        // What the single move from A to B logs; the moves before and after it log the same in
        // both cases.
        std::string onto;
    };
    const Case cases[] = {
        {true, "B:mouseMove 210,60|A:mouseLeave|B:mouseEnter|"},
        {false, "A:mouseLeave|B:mouseMove 210,60|B:mouseEnter|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lowerfirst);
        KSRectangle left{50, 50, 100, 40}, right{200, 50, 100, 40};
        // A control added later lies above the earlier ones. For the pointer to go from lower to
        // upper, A must be added before B; for the other case A is held back until B is on the
        // card.
        TestControl* a = c.lowerfirst ? add("A", left, pointermessages) : nullptr;
        TestControl* b = add("B", right, pointermessages);
        if (!a) a = add("A", left, pointermessages);
        logcard({"mouseMove", "mouseLeave", "mouseDown", "mouseUp"});
        trace();

        // The first move lands on empty card space, so that the next one is a real entry into A
        // and has no other control to leave.
        move(10, 10);
        EXPECT_EQ(trace(), "card:mouseMove 10,10|");
        move(60, 60);
        EXPECT_EQ(trace(), "A:mouseMove 60,60|A:mouseEnter|");
        move(70, 61);
        EXPECT_EQ(trace(), "A:mouseMove 70,61|");
        EXPECT_EQ(KSmfocused, a);
        move(210, 60);
        EXPECT_EQ(trace(), c.onto);
        // The global and the card's own record must name the same control, both after a move
        // between controls and after the pointer leaves them, when both are null.
        EXPECT_EQ(KSmfocused, b);
        EXPECT_EQ(card->getmfocused(), b);

        press();
        release();
        EXPECT_EQ(trace(), "B:mouseDown 1|B:mouseUp 1|");

        move(10, 10);
        EXPECT_EQ(trace(), "B:mouseLeave|card:mouseMove 10,10|");
        EXPECT_EQ(KSmfocused, nullptr);
        EXPECT_EQ(card->getmfocused(), nullptr);
        // Both passes use the same names and places, so this pair is deleted before the next pass
        // adds its own in the other layer order.
        a->del();
        b->del();
        ksholddeleted(a);
        ksholddeleted(b);
    }
}

// While the button is down, B hears a move to 10,10 although it covers only 200 to 300 across. A
// release out there arrives as "mouseRelease" instead of "mouseUp". B stays the control under the
// pointer until the next move, and that move is what sends "mouseLeave" and lets the card hear the
// pointer again.
TEST_F(CardEvents, APressFollowsTheControlUntilTheRelease) {
    TestControl* b = add("B", {200, 50, 100, 40}, pointermessages);
    logcard({"mouseMove"});
    move(210, 60);
    press();
    // Drops what entering and pressing B logged, so that the next check sees the outside move
    // alone.
    trace();
    // Outside the control the press still belongs to it.
    move(10, 10);
    EXPECT_EQ(trace(), "B:mouseMove 10,10|");
    release();
    EXPECT_EQ(trace(), "B:mouseRelease 1|");
    EXPECT_EQ(KSmfocused, b);
    move(12, 10);
    EXPECT_EQ(trace(), "B:mouseLeave|card:mouseMove 12,10|");
}

TEST_F(CardEvents, ControlThatIgnoresThePressLetsTheCardHearIt) {
    // A plain control takes no press: the card hears "mouseDown"; when the
    // button is up again before the press is handled, the release runs with
    // messages locked.
    KSPlainControl plain(OT_BUTTON, "button");
    // The clone on the card is the control under test; the local object serves as its pattern and
    // is not attached itself.
    KSControl* p = plain.clone(card, ATTACH_NEW);
    p->setname(KSString("P"));
    logcard({"mouseDown", "mouseUp"});
    // The test sets no rectangle for the clone, so the point is taken from the one it has, 5
    // pixels in from the corner. The sum is an int and has to be narrowed back to the coordinate
    // type.
    move(int16_t(p->getrect().x + 5), int16_t(p->getrect().y + 5));
    // If the pointer were not over the control, the card would hear the press anyway and the
    // checks below would pass without proving anything.
    ASSERT_EQ(card->getmfocused(), p);
    trace();
    // The dispatcher is called directly instead of through press(), so nothing marks the button as
    // held and the press is handled with its release already past. The card logs "mouseUp" too,
    // yet it must not show up.
    EXPECT_TRUE(KSdispatcher->wmdown(window, 1));  // the button is already up
    EXPECT_EQ(trace(), "card:mouseDown 1|");
    // The lock around the silent release is a count and must be back at zero, or later messages
    // would stay silent as well.
    EXPECT_EQ(KSlockmessages, 0u);

    TestControl* b = add("B", {200, 50, 100, 40}, {"mouseDown", "mouseUp"});
    move(210, 60);
    // B handles the press itself this time, and its release is silent in the same way: it would
    // log "mouseUp", but the cleared state bit is the sole sign that the release ran.
    EXPECT_TRUE(KSdispatcher->wmdown(window, 1));
    EXPECT_EQ(trace(), "B:mouseDown 1|");
    EXPECT_FALSE(b->getstate(CS_MOUSE_DOWN));  // its release ran, silently
}

TEST_F(CardEvents, AControlMadeTheOneUnderThePointer) {
    TestControl* a = add("A", {50, 50, 100, 40}, pointermessages);
    TestControl* b = add("B", {200, 50, 100, 40}, pointermessages);
    move(60, 60);
    trace();
    // The pointer's position is changed without an event, so the switch from A to B can come from
    // mfocuschild() alone. The "mouseMove" it sends carries these two values.
    KSmousex = 210;
    KSmousey = 60;
    card->mfocuschild(b);
    // B would log "mouseEnter", but this way in sends it none, unlike a move of the pointer.
    EXPECT_EQ(trace(), "A:mouseLeave|B:mouseMove 210,60|");
    EXPECT_EQ(card->getmfocused(), b);
    // Choosing the control that is already under the pointer sends it the move again, with no
    // leave and no enter.
    card->mfocuschild(b);
    EXPECT_EQ(trace(), "B:mouseMove 210,60|");
    (void)a;
}

// A covers 50 to 150 across and B 120 to 220, with B on top, so they share 120 to 150. The part
// from 50 to 110 stays clear of B, while the part from 100 to 150 runs under it.
TEST_F(CardEvents, WhatHidesAPartOfAControl) {
    TestControl* a = add("A", {50, 50, 100, 40});
    TestControl* b = add("B", {120, 50, 100, 40});
    struct Case {
        TestControl* of;
        KSRectangle r;
        // The border belongs to the card, and visibility is that of B, the control that may do the
        // hiding.
        bool border, bvisible;
        bool unobscured;
    };
    const Case cases[] = {
        {a, {50, 50, 60, 40}, false, true, true},     // clear of B
        {a, {100, 50, 50, 40}, false, true, false},   // under B
        {a, {100, 50, 50, 40}, false, false, true},   // under a hidden B
        {b, {120, 50, 100, 40}, false, true, true},   // nothing lies above B
        {a, {50, 50, 60, 40}, true, true, true},      // inside the border
        {a, {0, 0, 60, 40}, true, true, false},       // over the border
        {a, {0, 0, 60, 40}, false, true, true},
    };
    for (const Case& c : cases) {
        // The card and B are shared by all cases, so both flags are set on each pass and nothing
        // is left over from the case before.
        card->setflag(c.border, F_SHOW_BORDER);
        b->setflag(c.bvisible, F_VISIBLE);
        EXPECT_EQ(card->isunobscured(c.of, c.r), c.unobscured)
            << c.of->getname().str() << " " << c.r.x << "," << c.r.y << " border " << c.border;
    }
}

TEST_F(CardEvents, RouterFindsTheStackOrTheGrabber) {
    TestControl* b = add("B", {200, 50, 100, 40}, pointermessages);
    logcard({"mouseMove", "mouseDown", "mouseEnter", "keyDown"});
    // A window no stack owns, and a closed stack, drop their events.
    KSWindow stray = reinterpret_cast<KSWindow>(uintptr_t(8));
    EXPECT_FALSE(KSdispatcher->wmfocus(stray, 10, 10));
    EXPECT_FALSE(KSdispatcher->wmdown(stray, 1));
    // The substack is given a window but is never opened. The router can therefore find it by that
    // window, while a press sent there is still refused.
    KSStack* sub = new KSStack();
    stack->appendsubstack(sub);
    KSWindow subwindow = sub->makeheadlesswindow();
    EXPECT_EQ(KSdispatcher->findstackd(subwindow), sub);
    EXPECT_EQ(KSdispatcher->findstackd(window), stack);
    EXPECT_FALSE(KSdispatcher->wmdown(subwindow, 1));
    // Entering the window and pressing a key reach the card through the stack, as long as nothing
    // holds the grab.
    KSdispatcher->wenter(window);
    EXPECT_TRUE(KSdispatcher->wkdown(window, KSString("x"), 'x'));
    EXPECT_EQ(trace(), "card:mouseEnter|card:keyDown x|");

    // While an object holds the grab, pointer and keys go to it.
    move(20, 20);
    press();
    // The grab is taken after the button went down on the card, so the next move would otherwise
    // go to the card. B gets it without a "mouseEnter", which it would have logged: the grabber is
    // called straight away, without the search for a control under the pointer.
    KSdispatcher->setgrab(b);
    trace();
    EXPECT_TRUE(KSdispatcher->wmfocus(window, 210, 60));
    EXPECT_EQ(trace(), "B:mouseMove 210,60|");
    // The grab ends before the button comes up, so the release takes the usual way through the
    // stack again.
    KSdispatcher->cleargrab();
    release();

    // An object destroyed while it holds the grab gives it up: the next
    // event finds the stack again instead of freed memory.
    auto* loose = new TestControl();
    KSdispatcher->setgrab(loose);
    delete loose;
    EXPECT_EQ(KSdispatcher->getgrabber(), nullptr);
    trace();
    EXPECT_TRUE(KSdispatcher->wkdown(window, KSString("y"), 'y'));
    EXPECT_EQ(trace(), "card:keyDown y|");
}

// ---- clicks on empty card space ------------------------------------------------------

TEST_F(CardEvents, ClicksOnEmptyCardSpaceByButtonAndTool) {
    // Each case is a press and a release at the same empty spot. The answer of the press and the
    // two traces are checked apart, because tools act at different moments: the help tool on the
    // release, the dropper on the press.
    struct Case {
        uint32_t tool;
        uint16_t button;
        // What the dispatcher answers for the press. It does not follow from the trace: button 4
        // is answered with true and logs nothing, while button 2 is answered with false although
        // the card hears it.
        bool pressanswer;
        std::string pressed, released;
    };
    const Case cases[] = {
        {TOOL_BROWSE, 1, true, "card:focusOut|card:mouseDown 1|", "card:mouseUp 1|"},
        {TOOL_BROWSE, 2, false, "card:mouseDown 2|", "card:mouseUp 2|"},
        {TOOL_BROWSE, 3, false, "card:mouseDown 3|", "card:mouseUp 3|"},
        {TOOL_BROWSE, 4, true, "", ""},
        {10, 1, true, "", "card:help|"},        // help
        {6, 1, true, "card:colorChanged|", ""}, // dropper
        {TOOL_SELECT, 1, false, "", ""},
    };
    logcard({"mouseDown", "mouseUp", "focusOut", "help", "colorChanged"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tool) + "/" + std::to_string(c.button));
        KScurtool = c.tool;
        move(20, 20);
        trace();
        EXPECT_EQ(press(c.button), c.pressanswer);
        EXPECT_EQ(trace(), c.pressed);
        // The button is let go in every case, even where nothing is logged, so that the next case
        // does not begin with a button held down.
        release(c.button);
        EXPECT_EQ(trace(), c.released);
    }
}

TEST_F(CardEvents, DoubleClickOnEmptyCardSpace) {
    struct Case {
        uint32_t tool;
        uint16_t button;
        // Both halves of the double click in one string, which also fixes that the pointer tool
        // selects the card on the way down, before "mouseDoubleUp".
        std::string trace;
    };
    const Case cases[] = {
        {TOOL_BROWSE, 1, "card:mouseDoubleDown 1|card:mouseDoubleUp 1|"},
        {TOOL_BROWSE, 3, "card:mouseDoubleDown 3|card:mouseDoubleUp 3|"},
        {TOOL_POINTER, 1, "card:mouseDoubleDown 1|card:selectedObjectChanged|card:mouseDoubleUp 1|"},
        {9, 1, ""},  // graphic
    };
    logcard({"mouseDoubleDown", "mouseDoubleUp", "selectedObjectChanged"});
    move(20, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        KScurtool = c.tool;
        trace();
        // The answer is false for all cases, including those in which the card heard the messages.
        EXPECT_FALSE(KSdispatcher->wdoubledown(window, c.button));
        EXPECT_FALSE(KSdispatcher->wdoubleup(window, c.button));
        EXPECT_EQ(trace(), c.trace);
    }
    // The pointer tool's double click selected the card.
    EXPECT_EQ(KSselected->getfirst(), card);
}

TEST_F(CardEvents, MouseStillDownAndIdleComeFromTheIdleTimer) {
    logcard({"mouseDown", "mouseStillDown", "idle"});
    move(20, 20);
    press();
    // Looks through the screen's pending messages for an idle message to this card. This is how
    // the test tells whether the timer was set again, since a queued message leaves no trace.
    auto idlequeued = [&] {
        for (uint32_t i = 0; i < screen.getnpendingmessages(); i++) {
            const KSPendingMessage& m = screen.getpendingmessage(i);
            if (m.object == card && m.message == KSidlemessage) return true;
        }
        return false;
    };
    // A card that answers "mouseStillDown" is timed from the press.
    EXPECT_TRUE(idlequeued());
    trace();
    // The message queued by the press is taken out first. The one found after timer() must then
    // have been queued by timer() itself.
    screen.cancelmessage(card, nullptr);
    card->timer(KSidlemessage, nullptr);
    EXPECT_EQ(trace(), "card:mouseStillDown|card:idle|");
    EXPECT_TRUE(idlequeued());

    release();
    // The new script has no "idle" handler, and the button is up, so there is no "mouseStillDown"
    // to send either. With nothing left to tell the card, the timer must not be set again.
    card->setscript(KSString(logger("card", {"mouseStillDown"})));
    screen.cancelmessage(card, nullptr);
    card->timer(KSidlemessage, nullptr);
    EXPECT_EQ(trace(), "");
    EXPECT_FALSE(idlequeued());

    // Under another tool the timer says nothing.
    KScurtool = TOOL_POINTER;
    // With the button marked as held and a "mouseStillDown" handler in the script, the tool is the
    // one thing left that can keep the timer silent.
    KSbuttonstate = 1;
    card->timer(KSidlemessage, nullptr);
    EXPECT_EQ(trace(), "");
}

// ---- keyboard focus ------------------------------------------------------------------

TEST_F(CardEvents, TabMovesTheFocusThroughTheControls) {
    const std::vector<std::string> focus = {"focusIn", "focusOut"};
    TestControl* a = add("A", {10, 10, 50, 20}, focus);
    // Lies between A and B in the order of the controls, with traversal off. Focus going straight
    // from A to B shows that it is passed over, and it would log a focus message if it were not.
    TestControl* skipped = add("S", {10, 40, 50, 20}, focus);
    TestControl* b = add("B", {10, 70, 50, 20}, focus);
    a->setflag(true, F_TRAVERSAL_ON);
    skipped->setflag(false, F_TRAVERSAL_ON);
    b->setflag(true, F_TRAVERSAL_ON);
    // The card logs focus messages too, so the expected strings also state that it hears none
    // while controls take the focus.
    logcard(focus);
    trace();
    const uint32_t TAB = 0xFF09;
    struct Step {
        uint16_t mods;
        std::string trace;
        TestControl* focused;
    };
    // Each step starts from the focus the last one left. The first Tab finds no focus and takes A,
    // the third wraps from B round to A, and the first Shift step wraps the other way, from A to
    // B.
    const Step steps[] = {
        {0, "A:focusIn|", a},
        {0, "A:focusOut|B:focusIn|", b},
        {0, "B:focusOut|A:focusIn|", a},
        {MS_SHIFT, "A:focusOut|B:focusIn|", b},
        {MS_SHIFT, "B:focusOut|A:focusIn|", a},
    };
    for (const Step& s : steps) {
        KSmodifierstate = s.mods;
        KSdispatcher->wkdown(window, KSString(""), TAB);
        EXPECT_EQ(trace(), s.trace);
        EXPECT_EQ(card->getkfocused(), s.focused);
    }
    // The window losing the focus takes it from the control; regaining it
    // gives it back.
    KSdispatcher->wkunfocus(window);
    KSdispatcher->wkfocus(window);
    EXPECT_EQ(trace(), "A:focusOut|A:focusIn|");
    card->kfocusset(b);
    EXPECT_EQ(trace(), "A:focusOut|B:focusIn|");
    // Setting no focus through the stack also clears the card's own record, after the control has
    // been told.
    stack->kfocusset(nullptr);
    EXPECT_EQ(trace(), "B:focusOut|");
    EXPECT_EQ(card->getkfocused(), nullptr);
}

TEST_F(CardEvents, NothingToFocusForwardsTellsTheCardOnlyForwards) {
    TestControl* a = add("A", {10, 10, 50, 20});
    a->setflag(false, F_TRAVERSAL_ON);
    logcard({"focusIn"});
    trace();
    // No control here accepts the focus. Both directions answer true, but going forwards sends the
    // card "focusIn" and going backwards sends nothing.
    EXPECT_TRUE(card->kfocusnext(false));
    EXPECT_EQ(trace(), "card:focusIn|");
    EXPECT_TRUE(card->kfocusprev(false));
    EXPECT_EQ(trace(), "");
    // A card that is not open takes no focus at all.
    KSCard* other = stack->newcard();
    EXPECT_FALSE(other->kfocusnext(false));
}

TEST_F(CardEvents, TabEntersAndLeavesGroups) {
    const std::vector<std::string> focus = {"focusIn", "focusOut"};
    add("A", {10, 10, 50, 20}, focus)->setflag(true, F_TRAVERSAL_ON);
    // The group is built by hand because add() puts controls straight on the card. It is attached
    // between A and E, and that place decides when Tab reaches its controls.
    auto* g = new KSGroup();
    g->setname(KSString("G"));
    g->setparent(card);
    g->attach(ATTACH_NEW);
    for (const char* n : {"C", "D"}) {
        auto* c = new TestControl();
        c->setname(KSString(n));
        c->setid(stack->newid());
        c->setrect({100, int16_t(n[0] == 'C' ? 10 : 40), 50, 20});
        c->setflag(true, F_TRAVERSAL_ON);
        c->setscript(KSString(logger(n, focus)));
        g->appendcontrol(c);
    }
    add("E", {10, 70, 50, 20}, focus)->setflag(true, F_TRAVERSAL_ON);
    trace();
    // The order is A, then C and D inside the group, then E, and then round to A. The group needs
    // no key press of its own, on the way in or out.
    const char* const steps[] = {
        "A:focusIn|", "A:focusOut|C:focusIn|", "C:focusOut|D:focusIn|", "D:focusOut|E:focusIn|",
        "E:focusOut|A:focusIn|",
    };
    for (const char* s : steps) {
        KSdispatcher->wkdown(window, KSString(""), 0xFF09);
        EXPECT_EQ(trace(), s);
    }
}

// ---- the marquee ---------------------------------------------------------------------

TEST_F(CardEvents, MarqueeSelectsWhatItSurroundsOrTouches) {
    struct Case {
        bool intersect;
        int16_t tox, toy;
        std::string selected;
    };
    // Each marquee starts at 40,40. A covers 50 to 150 across and B 200 to 300, so an edge at 160
    // surrounds A, one at 250 cuts through B, one at 310 surrounds both, and one at 45 reaches
    // neither.
    const Case cases[] = {
        {false, 160, 100, "A"},    // A lies wholly inside
        {false, 250, 100, "A"},    // B is only touched
        {true, 250, 100, "AB"},    // touching is enough
        {true, 45, 45, ""},        // nothing reached
        {false, 310, 100, "AB"},
    };
    TestControl* a = add("A", {50, 50, 100, 40});
    TestControl* b = add("B", {200, 50, 100, 40});
    KScurtool = TOOL_POINTER;
    // The setting is global and outlives the test, so it is kept here and put back at the end.
    bool oldintersect = KSselectintersect;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tox) + (c.intersect ? " intersect" : " surround"));
        KSselectintersect = c.intersect;
        move(40, 40);
        EXPECT_TRUE(press());
        EXPECT_TRUE(card->getstate(CS_MARQUEE));
        move(200, 200);  // through a marquee that takes both
        // Coming back from 200,200 to 45,45 has to unselect A again: the selection follows the
        // marquee as it shrinks, not just as it grows. It is read before the release, while the
        // marquee is still open.
        move(c.tox, c.toy);
        std::string selected = std::string(a->getstate(CS_SELECTED) ? "A" : "") + (b->getstate(CS_SELECTED) ? "B" : "");
        EXPECT_EQ(selected, c.selected);
        release();
        EXPECT_FALSE(card->getstate(CS_MARQUEE));
    }
    // Shift keeps the selection; without it a new marquee starts afresh.
    KSmodifierstate = MS_SHIFT;
    move(40, 40);
    press();
    release();
    EXPECT_TRUE(a->getstate(CS_SELECTED));
    KSmodifierstate = 0;
    press();
    release();
    EXPECT_FALSE(a->getstate(CS_SELECTED));
    KSselectintersect = oldintersect;
}

// ---- editing with the pointer tool ---------------------------------------------------

TEST_F(CardEvents, DraggingAHandleResizesAndAnnouncesIt) {
    TestControl* a = add("A", {50, 50, 100, 40}, {"resizeControl", "moveControl", "mouseUp"});
    KScurtool = TOOL_POINTER;
    // The right handle: at the right edge, in the middle.
    move(147, 70);
    press();
    EXPECT_TRUE(a->getstate(CS_SELECTED));
    EXPECT_TRUE(a->getstate(CS_SIZE_RIGHT));
    // The undo entry exists as soon as the button is down, before anything has been resized.
    EXPECT_FALSE(KSundos->isempty());
    // The pointer goes 40 to the right and 5 down. The width grows from 100 to 140, while the
    // height stays at 40, because the right handle works on one side only.
    move(187, 75);
    EXPECT_EQ(a->getrect(), (KSRectangle{50, 50, 140, 40}));
    trace();
    release();
    EXPECT_EQ(trace(), "A:resizeControl|A:mouseUp 1|");
    EXPECT_FALSE(a->getstate(CS_SIZE));

    // Off the handles the press moves the selection.
    move(80, 70);
    press();
    EXPECT_TRUE(a->getstate(CS_MOVE));
    // A move of 10 each way carries the whole rectangle from 50,50 to 60,60 and keeps its size.
    move(90, 80);
    EXPECT_EQ(a->getrect(), (KSRectangle{60, 60, 140, 40}));
    trace();
    release();
    EXPECT_EQ(trace(), "A:moveControl|A:mouseUp 1|");

    // A handler that takes the press keeps the pointer tool from editing.
    a->setscript(KSString(logger("A", {"mouseDown"})));
    // A now spans 60 to 200, so 197 is again 3 inside its right edge. If the press still began an
    // edit, the drag to 230 would change the rectangle.
    move(197, 70);
    press();
    EXPECT_EQ(trace(), "A:mouseDown 1|");
    EXPECT_FALSE(a->getstate(CS_SIZE));
    move(230, 70);
    EXPECT_EQ(a->getrect(), (KSRectangle{60, 60, 140, 40}));
    release();
}

// The same press and drag that widened a control to 140 in the test before. With its location
// locked the control is still selected, but no resizing starts and the size stays 100 by 40.
TEST_F(CardEvents, LockLocOffersNoHandle) {
    TestControl* a = add("A", {50, 50, 100, 40});
    a->setflag(true, F_LOCK_LOCATION);
    KScurtool = TOOL_POINTER;
    move(147, 70);
    press();
    EXPECT_TRUE(a->getstate(CS_SELECTED));
    EXPECT_FALSE(a->getstate(CS_SIZE));
    move(187, 75);
    EXPECT_EQ(a->getrect().width, 100);
    EXPECT_EQ(a->getrect().height, 40);
    release();
}

TEST_F(CardEvents, NewControlFromAControlToolGrowsFromTheGridPoint) {
    logcard({"newField", "newButton"});
    KSgrid = 1;
    uint16_t oldsize = KSgridsize;
    // Points snap to the nearest multiple of 4, with halves going up: 101,98 becomes 100,100 and
    // 150,130 becomes 152,132. The field drawn between them is 52 by 32.
    KSgridsize = 4;
    KScurtool = 8;  // field
    move(101, 98);
    EXPECT_TRUE(press());
    // The press makes the field and leaves it as the control under the pointer, so the moves that
    // follow size it.
    KSControl* f = card->getmfocused();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->gettype(), OT_FIELD);
    EXPECT_EQ(f->getrect(), (KSRectangle{100, 100, 8, 8}));
    EXPECT_TRUE(f->getstate(CS_CREATE));
    EXPECT_TRUE(f->getstate(CS_SELECTED));
    move(150, 130);
    EXPECT_EQ(f->getrect(), (KSRectangle{100, 100, 52, 32}));
    move(90, 90);  // back over the start: never below 8 by 8
    EXPECT_EQ(f->getrect().width, 8);
    EXPECT_EQ(f->getrect().height, 8);
    // Dragged out again, so that the release ends on a field of real size and not on the smallest
    // one.
    move(150, 130);
    trace();
    release();
    // The class's release ends the edit.
    if (f->getstate(CS_CREATE)) f->endmove();
    EXPECT_EQ(trace(), "card:newField|");
    EXPECT_FALSE(f->getstate(CS_CREATE));
    KSgridsize = oldsize;
}

TEST_F(CardEvents, PaintToolMakesOneCardSizedImage) {
    KScurtool = 15;  // pencil
    move(30, 30);
    EXPECT_TRUE(press());
    // The image made by the press is the control under the pointer at once, as large as the card
    // itself.
    KSControl* image = card->getmfocused();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->gettype(), OT_IMAGE);
    EXPECT_EQ(image->getrect(), card->getrect());
    release();
    // A card that has an image already makes none: the image takes the
    // press and paints.
    move(30, 30);
    EXPECT_TRUE(press());
    EXPECT_EQ(card->getmfocused(), image);
    // The count comes back through the last argument. One image after two presses shows that the
    // second press made none.
    uint32_t images = 0;
    card->count(OT_IMAGE, 0, nullptr, images);
    EXPECT_EQ(images, 1u);
    release();
    // The painted pixels go with the screen that made them.
    static_cast<KSImage*>(image)->freepixmaps();
}

// ---- drawing ---------------------------------------------------------------------------

class Recorder : public KSNullContext {
public:
    // Three different pixels let a logged number tell which colour was chosen: 15 is white, 11
    // black and 6 gray.
    Recorder() {
        white.pixel = 0xF;
        black.pixel = 0xB;
        gray.pixel = 0x6;
    }
    uint32_t gettype() const override { return type; }
    uint16_t getdepth() const override { return 24; }
    void setforeground(const KSColor& c) override { log.push_back("fg " + std::to_string(c.pixel)); }
    // Only the style is kept; the pattern and its origin are left out of the log.
    void setfillstyle(uint16_t style, KSPixmap, int16_t, int16_t) override {
        log.push_back("style " + std::to_string(style));
    }
    void drawlines(const KSPoint* p, uint16_t n) override {
        std::string s = "lines";
        for (uint16_t i = 0; i < n; i++) s += " " + std::to_string(p[i].x) + "," + std::to_string(p[i].y);
        log.push_back(s);
    }
    void drawsegments(const KSSegment*, uint16_t n) override { log.push_back("segments " + std::to_string(n)); }
    void drawrect(const KSRectangle& r) override { log.push_back("rect " + text(r)); }
    void fillrect(const KSRectangle& r) override { log.push_back("fill " + text(r)); }
    void setclip(const KSRectangle& r) override { log.push_back("clip " + text(r)); }
    void clearclip() override { log.push_back("noclip"); }
    void setopacity(uint8_t o) override { log.push_back("opacity " + std::to_string(o)); }
    void setfunction(uint8_t f) override { log.push_back("ink " + std::to_string(f)); }
    // Static, so that the test can write the dirty area in the same form as the log and search for
    // it.
    static std::string text(const KSRectangle& r) {
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
               std::to_string(r.height);
    }
    std::string joined() const {
        std::string s;
        for (const std::string& l : log) s += l + "\n";
        return s;
    }
    uint32_t type = 0;
    std::vector<std::string> log;
};

TEST_F(CardEvents, DrawingOrderBorderAndMarquee) {
    // The log of a drawing, split where the controls start (the first
    // control's clip) and where they end (the clip back to the dirty area).
    add("A", {50, 50, 100, 40});
    add("B", {60, 60, 100, 40});
    // Lies beyond every dirty area below, the largest of which ends at 200, so it must be missing
    // from the list of controls drawn.
    add("Far", {300, 250, 20, 20});
    const std::string bg = "fg 4292664540|style 1|";
    // The border of a 400 by 300 card is two black outlines, the second one pixel further in,
    // after which the clip is lifted.
    const std::string plain = "fg 11|style 1|rect 0,0,400,300|rect 1,1,398,298|noclip|";
    struct Case {
        const char* what;
        bool threed, printer, isolated, marquee;
        uint32_t mode;
        // The text of the card's blend level. A level of 0 gives opacity 255, and 50 gives half of
        // 255, cut down to 127.
        const char* blend;
        KSRectangle dirty;
        // The calls before the first control and those after the last one. What the controls log
        // in between is not compared.
        std::string head, tail;
    };
    // A dirty area from 10 to 110 misses the border, and then even "noclip" is absent. A half
    // blended card first has the dirty area filled with the background at full strength. An
    // isolated drawing sets no opacity or ink for the card and leaves out the marquee, although
    // one is open.
    const Case cases[] = {
        {"plain border", false, false, false, false, 1, "0", {0, 0, 200, 200},
         "opacity 255|ink 3|" + bg + "fill 0,0,400,300|", plain},
        {"dirty area clear of the border", false, false, false, false, 1, "0", {10, 10, 100, 100},
         "opacity 255|ink 3|" + bg + "fill 0,0,400,300|", ""},
        {"bevel", true, false, false, false, 1, "0", {0, 0, 200, 200}, "opacity 255|ink 3|" + bg + "fill 0,0,400,300|",
         "fg 15|style 1|lines 0,298 0,0 398,0|" + bg + "lines 1,297 1,1 397,1|fg 11|style 1|lines 1,298 398,298 398,1|"
         "fg 11|style 1|lines 0,299 399,299 399,0|noclip|"},
        {"window frame of a pulldown", false, false, false, false, 7, "0", {0, 0, 200, 200},
         "opacity 255|ink 3|" + bg + "fill 0,0,400,300|",
         "fg 11|style 1|rect 0,0,399,299|fg 15|lines 1,298 1,1 398,1|fg 6|lines 2,297 397,297 397,2|"
         "fg 0|lines 2,299 399,299 399,2|noclip|"},
        {"half blended", false, false, false, false, 1, "50", {0, 0, 200, 200},
         bg + "fill 0,0,200,200|opacity 127|ink 3|" + bg + "fill 0,0,400,300|", plain},
        {"printer", false, true, false, false, 1, "0", {0, 0, 200, 200},
         "opacity 255|ink 3|" + bg + "fill 0,0,400,300|", ""},
        {"marquee", false, false, false, true, 1, "0", {0, 0, 200, 200},
         "opacity 255|ink 3|" + bg + "fill 0,0,400,300|", plain + "fg 0|style 3|rect 380,280,11,11|style 1|"},
        {"isolated", false, false, true, true, 1, "0", {0, 0, 200, 200}, bg + "fill 0,0,400,300|", plain},
    };
    card->setflag(true, F_SHOW_BORDER);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card->setflag(c.threed, F_3D);
        card->setsprop(445, KSString(c.blend));  // blendLevel
        stack->openrect(c.mode);
        // Another mode makes another window, which this screen cannot: the
        // test's stand-in again.
        if (!stack->getwindow()) window = stack->makeheadlesswindow();
        KScurtool = TOOL_POINTER;
        // An empty spot outside the dirty areas. The marquee from 380 to 390 is logged as 11 wide,
        // since both ends count, and it comes after "noclip", so the dirty area does not cut it
        // off.
        move(380, 280);
        if (c.marquee) {
            press();
            move(390, 290);
        }
        Recorder dc;
        dc.type = c.printer ? 2 : 0;
        // The list is shared by all test controls, so names from the pass before have to go first.
        TestControl::drawn.clear();
        card->draw(&dc, c.dirty, c.isolated);
        EXPECT_EQ(TestControl::drawn, (std::vector<std::string>{"A", "B"}));
        std::string log;
        for (const std::string& l : dc.log) log += l + "|";
        size_t controls = log.find("opacity 255|ink 3|clip 50,50");
        std::string back = "opacity 255|ink 3|clip " + Recorder::text(c.dirty) + "|";
        // The search starts at the first control's clip. If that was not found, this one fails as
        // well, and the two ASSERT lines stop the case before either position is used.
        size_t after = log.find(back, controls);
        ASSERT_NE(controls, std::string::npos) << log;
        ASSERT_NE(after, std::string::npos) << log;
        EXPECT_EQ(log.substr(0, controls), c.head);
        EXPECT_EQ(log.substr(after + back.size()), c.tail);
        if (c.marquee) release();
    }
}
}  // namespace
