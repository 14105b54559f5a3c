#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/movelist.h"
#include "object/screen.h"
#include "object/stack.h"
#include "platform/platform.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "../enginefixture.h"
#include "../testtime.h"

namespace {

// The base screen with its ring in view and its flushes counted.
class TestScreen : public KSScreenBase {
public:
    KSMovenode* head() const { return moving; }
    void flush(KSWindow) override { flushes++; }
    int flushes = 0;
};

// An object that is no control: only the screen's own clean-up can take it
// out of the ring.
class Thing : public KSObject {
public:
    void redraw(const KSRectangle&) override {}
};

// One card 400 by 300 with a 20 by 10 button whose handlers append to the
// global "trace".
class Moves : public EngineTest {
protected:
    void SetUp() override {
        KSnoui = false;
        oldscreen = KSscreen;
        KSscreen = &screen;
        stack = new KSStack();
        stack->setname(KSString("moves"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        card->resize(400, 300);
        KSdefaultstack = KSstaticstack = stack;
        KSPlainControl t(OT_BUTTON, "button");
        button = t.clone(card, ATTACH_NEW);
        button->setname(KSString("b"));
        button->setrect(KSRectangle{0, 0, 20, 10});
        button->setscript(KSString("on moveStopped\n  global trace\n"
                                   "  put \"stopped \" & the loc of me & \",\" after trace\nend moveStopped\n"));
        KSmovespeed = 200;
        KSsyncrate = 9;
        KSlockmoves = false;
        KSlockmessages = 0;
    }
    void TearDown() override {
        hl.reset();
        KSscreen = oldscreen;
        KSmovespeed = 200;
        KSsyncrate = 9;
        KSlockmoves = false;
        KSlockmessages = 0;
    }

    // Starts a move and puts its first segment's start at T0.
    double start(KSObject* o, std::vector<KSPoint> points, double duration = 0, bool waited = false) {
        screen.addmove(o, std::move(points), duration, waited);
        for (KSMovenode* n = screen.head(); n;) {
            if (n->object == o) n->starttime = T0;
            n = n->nextof<KSMovenode>();
            if (n == screen.head()) break;
        }
        return duration;
    }
    // One step at T0 + elapsed seconds.
    void step(double elapsed) {
        double next = 0;
        screen.handlemoves(T0 + elapsed, next);
    }
    static std::string corner(KSObject* o) {
        return std::to_string(o->getrect().x) + "," + std::to_string(o->getrect().y);
    }
    static std::string global(const char* name) {
        KSVariable* v = ksfindglobal(KSString(name), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        return ep.gettext().str();
    }
    // Runs the lines as the card's handler "test": the status; the parse
    // errors stay in KSperror and the execution errors in KSeerror.
    KSExecStatus run(const std::string& body) {
        KSperror->clear();
        KSeerror->clear();
        text = "on test\nglobal trace\n" + body + "\nend test\n";
        hl = std::make_unique<KSHandlerlist>();
        if (hl->parse(card, KSString(text)) != PS_NORMAL) return ES_ERROR;
        KSHandler* h = hl->findhandler(HT_MESSAGE, KSString("test"));
        KSExecContext ep(card, hl.get(), h);
        return h->exec(ep, nullptr);
    }
    std::string loc() {
        const KSRectangle& r = button->getrect();
        return std::to_string(r.x + r.width / 2) + "," + std::to_string(r.y + r.height / 2);
    }

    static constexpr double T0 = 1000.0;
    TestScreen screen;
    KSScreenBase* oldscreen = nullptr;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSControl* button = nullptr;
    std::unique_ptr<KSHandlerlist> hl;
    std::string text;
};

TEST_F(Moves, DurationOfZeroIsTheLengthAtTheMoveSpeed) {
    struct Case {
        std::vector<KSPoint> points;
        uint16_t movespeed;
        double given;
        double want;
    };
    std::vector<Case> cases = {
        {{{0, 0}, {200, 0}}, 200, 0, 1.0},
        {{{0, 0}, {30, 40}, {30, 100}}, 110, 0, 1.0},  // 50 + 60 pixels
        {{{0, 0}, {200, 0}}, 0, 0, 0},                 // a moveSpeed of 0: at once
        {{{5, 5}, {5, 5}}, 200, 0, 0},
        {{{0, 0}, {200, 0}}, 200, 3.5, 3.5},  // a given duration stays
    };
    for (const Case& c : cases) {
        KSmovespeed = c.movespeed;
        EXPECT_DOUBLE_EQ(start(button, c.points, c.given), c.want) << c.points.size() << " " << c.movespeed;
        // The object starts with its centre on the first point.
        EXPECT_EQ(button->getrect().x, c.points[0].x - 10);
        EXPECT_EQ(button->getrect().y, c.points[0].y - 5);
    }
}

TEST_F(Moves, StepsPlaceTheObjectByTheTimeElapsed) {
    // Centre from (10,5) to (110,5) to (110,105) at 100 pixels a second; the
    // corner is the centre less (10,5). A step past the end of a segment
    // places the object at its end and starts the next one from its start
    // with the time left.
    start(button, {{10, 5}, {110, 5}, {110, 105}}, 2.0);
    struct Step {
        double elapsed;
        const char* corner;
    };
    std::vector<Step> steps = {
        {0.0, "0,0"}, {0.255, "25,0"}, {0.999, "99,0"}, {1.25, "100,0"},
        {1.5, "100,33"},  // 0.25 of the 0.75 seconds left
        {2.0, "100,100"},
    };
    for (const Step& s : steps) {
        step(s.elapsed);
        EXPECT_EQ(corner(button), s.corner) << s.elapsed;
    }
    EXPECT_EQ(screen.head(), nullptr);
    EXPECT_EQ(global("trace"), "stopped 110,105,");
}

TEST_F(Moves, OneStepSkipsTheShortSegmentsItOvershoots) {
    // Three 10-pixel segments and a 100-pixel one at 100 pixels a second.
    start(button, {{10, 5}, {20, 5}, {30, 5}, {40, 5}, {140, 5}}, 1.3);
    step(0.25);  // segments 0 and 1 are over, 0.05 seconds into segment 2
    EXPECT_EQ(corner(button), "10,0");
    EXPECT_EQ(screen.head()->segment, 2u);
    step(0.2775);  // 0.55 of the 0.05 seconds left in segment 2
    EXPECT_EQ(corner(button), "25,0");
    step(0.35);
    EXPECT_EQ(corner(button), "30,0");
    EXPECT_EQ(screen.head()->segment, 3u);
    step(10);
    EXPECT_EQ(corner(button), "130,0");
    EXPECT_EQ(screen.head(), nullptr);
}

TEST_F(Moves, PathOfEqualPointsEndsAtTheNextStep) {
    start(button, {{50, 50}, {50, 50}}, 5.0);
    EXPECT_EQ(corner(button), "40,45");
    step(0);
    EXPECT_EQ(screen.head(), nullptr);
    EXPECT_EQ(global("trace"), "stopped 50,50,");
}

TEST_F(Moves, MovesStartedByMoveStoppedWaitForTheNextStep) {
    // A handler that starts a move going nowhere each time it is told the
    // last one stopped gets one message a step, not an endless run of them
    // (with another object moving, the walk would otherwise meet each new
    // move in the same step).
    button->setscript(KSString("on moveStopped\n  global n\n  put n + 1 into n\n"
                               "  if n < 100 then move me to the loc of me without waiting\nend moveStopped\n"));
    Thing other;
    other.setparent(card);
    double duration = 1000;
    screen.addmove(&other, {{0, 0}, {100, 0}}, duration, false);
    start(button, {{10, 5}, {10, 5}}, 1.0);
    double now = KSOS::time(), next = 0;
    screen.handlemoves(now, next);
    EXPECT_EQ(global("n"), "1");
    ASSERT_NE(screen.head(), nullptr);
    screen.handlemoves(KSOS::time(), next);
    EXPECT_EQ(global("n"), "2");
}

TEST_F(Moves, MoveStoppedOnlyWhenNobodyWaits) {
    struct Case {
        bool waited;
        uint32_t lockmessages;
        const char* trace;  // right after the last step
        uint32_t posted;    // messages queued
    };
    std::vector<Case> cases = {
        {false, 0, "stopped 100,5,", 0},
        {true, 0, "", 0},
        {false, 1, "", 1},  // posted, delivered later
        {true, 1, "", 0},
    };
    for (const Case& c : cases) {
        ksfindglobal(KSString("trace"), true)->clear();
        start(button, {{10, 5}, {100, 5}}, 1.0, c.waited);
        KSlockmessages = c.lockmessages;
        step(1.0);
        KSlockmessages = 0;
        EXPECT_EQ(global("trace"), c.trace) << c.waited << c.lockmessages;
        ASSERT_EQ(screen.getnpendingmessages(), c.posted) << c.waited << c.lockmessages;
        if (c.posted) {
            EXPECT_STREQ(screen.getpendingmessage(0).message, "moveStopped");
            double now = KSOS::time(), next = now + 10;
            EXPECT_TRUE(screen.handlepending(now, next, true));
            EXPECT_EQ(global("trace"), "stopped 100,5,");
        }
    }
}

TEST_F(Moves, LockMovesPausesEveryMove) {
    start(button, {{10, 5}, {210, 5}}, 2.0);  // 100 pixels a second
    KSlockmoves = true;
    step(0.5);  // the first locked step counts nothing yet
    EXPECT_EQ(corner(button), "0,0");
    step(1.5);  // the second one adds the locked second to the start
    EXPECT_EQ(corner(button), "0,0");
    KSlockmoves = false;
    step(2.0);
    EXPECT_EQ(corner(button), "100,0");
    step(3.0);
    EXPECT_EQ(corner(button), "200,0");
    EXPECT_EQ(screen.head(), nullptr);
}

TEST_F(Moves, ObjectsMoveIndependently) {
    Thing other;
    other.setparent(card);
    other.setrect(KSRectangle{0, 0, 2, 2});
    start(button, {{10, 5}, {110, 5}}, 1.0);
    step(0.5);
    start(&other, {{1, 1}, {1, 201}}, 2.0);
    EXPECT_EQ(corner(button), "50,0");
    step(1.0);
    EXPECT_EQ(corner(button), "100,0");
    step(1.5);
    EXPECT_EQ(corner(&other), "0,150");
    // A new move of the same object replaces the old one without a
    // "moveStopped".
    start(&other, {{1, 1}, {1, 11}}, 1.0);
    EXPECT_EQ(corner(&other), "0,0");
    step(1.0);
    EXPECT_EQ(corner(&other), "0,10");
    EXPECT_EQ(screen.head(), nullptr);
    EXPECT_EQ(global("trace"), "stopped 110,5,");
    EXPECT_GT(screen.flushes, 0);
}

TEST_F(Moves, StopMovePlacesAtTheEndOnlyWhenFinishing) {
    struct Case {
        bool finish;
        const char* corner;
    };
    for (const Case& c : std::vector<Case>{{false, "25,0"}, {true, "190,0"}}) {
        start(button, {{10, 5}, {110, 5}, {200, 5}}, 1.9);
        step(0.255);
        screen.stopmove(button, c.finish);
        EXPECT_EQ(corner(button), c.corner) << c.finish;
        EXPECT_EQ(screen.head(), nullptr);
    }
    screen.stopmove(button, true);  // not moving: nothing happens
    EXPECT_EQ(corner(button), "190,0");
    EXPECT_EQ(global("trace"), "");
}

TEST_F(Moves, DestroyedObjectsLeaveTheRing) {
    auto* thing = new Thing();
    thing->setrect(KSRectangle{0, 0, 2, 2});
    start(thing, {{0, 0}, {100, 0}}, 1.0);
    start(button, {{0, 0}, {100, 0}}, 1.0);
    delete thing;
    ASSERT_NE(screen.head(), nullptr);
    EXPECT_EQ(screen.head()->object, button);
    EXPECT_EQ(screen.head()->nextof<KSMovenode>(), screen.head());
    ASSERT_EQ(run("delete button 1"), ES_NORMAL);
    ksfreedeleted();
    EXPECT_EQ(screen.head(), nullptr);
    step(1.0);
}

TEST_F(Moves, WaitWakesForEveryStep) {
    double duration = 100;
    screen.addmove(button, {{0, 0}, {100, 0}}, duration, false);
    double now = KSOS::time(), next = now + 60;
    screen.handlepending(now, next, true);
    EXPECT_DOUBLE_EQ(next, now + 0.009);
    KSsyncrate = 50;
    screen.handlepending(now, next, true);
    EXPECT_DOUBLE_EQ(next, now + 0.05);
}

TEST_F(Moves, ListingGivesTheLongIds) {
    Thing other;
    other.setparent(card);
    KSExecContext ep;
    screen.listmoves(ep);
    EXPECT_EQ(ep.gettext().str(), "");
    start(button, {{0, 0}, {100, 0}}, 1.0);
    start(&other, {{0, 0}, {100, 0}}, 1.0);
    screen.listmoves(ep);
    EXPECT_EQ(ep.gettext().str(), button->getlongid() + "\n" + other.getlongid());
}

// ---- the commands ----

TEST_F(Moves, MoveCommandForms) {
    struct Case {
        const char* command;
        const char* loc;
    };
    // The button's centre is at 10,5 before each command.
    std::vector<Case> cases = {
        {"move button \"b\" to 300,200 in 1 millisecond", "300,200"},
        {"move button 1 to \"10,10\" & return & \"50,60\" & return & \"90,20\" in 30 milliseconds", "90,20"},
        {"move button 1 relative 15,-5 in 1 tick", "25,0"},
        {"move button 1 rel \"100,100\" & return & \"40,40\" in 1 millisecond", "40,40"},
        {"move button 1 from 0,0 to 100,100 in 0.01 seconds", "100,100"},
        {"move button 1 to empty", "10,5"},
        {"set the moveSpeed to 0\nmove button 1 to 390,290", "390,290"},
        {"move button 1 to 90,80 in 10 milliseconds without messages", "90,80"},
    };
    for (const Case& c : cases) {
        button->setrect(KSRectangle{0, 0, 20, 10});
        EXPECT_EQ(run(c.command), ES_NORMAL)
            << c.command << "\n" << KSperror->getsvalue().str() << KSeerror->getsvalue().str();
        EXPECT_EQ(loc(), c.loc) << c.command;
        EXPECT_EQ(screen.head(), nullptr) << c.command;
        KSmovespeed = 200;
    }
    EXPECT_EQ(global("trace"), "");  // moves that were waited for
}

TEST_F(Moves, MoveTakesTheTimeOfThePath) {
    // 200 pixels at the default moveSpeed of 200 pixels a second: at least
    // that second, and the move is over when the command returns.
    double before = KSOS::time();
    ASSERT_EQ(run("move button 1 to 210,5"), ES_NORMAL) << KSeerror->getsvalue().str();
    double took = KSOS::time() - before;
    EXPECT_GE(took, 1.0);
    EXPECT_EQ(loc(), "210,5");
    EXPECT_EQ(screen.head(), nullptr);

    // A moveSpeed of 0 moves at once: a small part of the move that took
    // its second, however slow the machine.
    KSmovespeed = 0;
    before = KSOS::time();
    ASSERT_EQ(run("move button 1 to 10,5"), ES_NORMAL);
    EXPECT_LT(KSOS::time() - before, took / 4);
    EXPECT_EQ(loc(), "10,5");
}

TEST_F(Moves, WithoutWaitingReturnsAtOnceAndStopMovingStops) {
    // A move of a minute: one that waited would take that minute.
    const int minute = int(wmtest::deadline(60));
    double before = KSOS::time();
    ASSERT_EQ(run("move button 1 to 210,5 in " + std::to_string(minute) + " seconds without waiting"), ES_NORMAL);
    EXPECT_LT(KSOS::time() - before, minute / 2.0);
    ASSERT_NE(screen.head(), nullptr);
    EXPECT_EQ(screen.head()->object, button);
    EXPECT_FALSE(screen.head()->waited);
    // It moves as the waits go by.
    EXPECT_TRUE(wmtest::eventually([&] {
        screen.wait(0.05, true, false);
        return button->getrect().x > 0;
    }));
    int32_t moved = button->getrect().x;
    EXPECT_EQ(run("stop moving button 1"), ES_NORMAL);
    EXPECT_EQ(screen.head(), nullptr);
    EXPECT_EQ(button->getrect().x, moved);  // left where it stood
    // Stopping what does not move does nothing.
    EXPECT_EQ(run("release moving button 1"), ES_NORMAL);
    EXPECT_EQ(global("trace"), "");

    // Moves left to finish by themselves send "moveStopped".
    ASSERT_EQ(run("move button 1 to 30,5 in 20 milliseconds without waiting"), ES_NORMAL);
    EXPECT_TRUE(wmtest::eventually([&] {
        screen.wait(0.05, true, false);
        return !global("trace").empty();
    }));
    EXPECT_EQ(global("trace"), "stopped 30,5,");
}

TEST_F(Moves, Errors) {
    struct Case {
        const char* command;
        bool parse;  // a parse error, else an execution error
        int code;
    };
    std::vector<Case> cases = {
        {"move button 1 at 10,10", true, 251},
        {"move button 1 to", true, 248},
        {"move button 1 from to 10,10", true, 249},
        {"move button 1 to 10,10 without delay", true, 250},
        {"move button 1 to 10,10 in", true, 392},
        {"move", true, 247},
        {"stop", true, 403},
        {"stop walking button 1", true, 402},
        {"stop moving", true, 401},
        {"move button 9 to 10,10", false, 325},
        {"move button 1 to \"here\"", false, 329},
        {"move button 1 to \"1,2\" & return & \"3\"", false, 329},
        {"move button 1 from 0,0 to \"1,2\" & return & \"3,4\"", false, 329},
        {"move button 1 from \"there\" to 1,1", false, 331},
        {"move button 1 to 1,1 in \"soon\"", false, 328},
        {"stop moving button 9", false, 575},
    };
    for (const Case& c : cases) {
        KSExecStatus st = run(c.command);
        EXPECT_EQ(st, ES_ERROR) << c.command;
        EXPECT_TRUE(hascode(c.parse ? *KSperror : *KSeerror, c.code))
            << c.command << "\n" << KSperror->getsvalue().str() << KSeerror->getsvalue().str();
    }
    EXPECT_EQ(screen.head(), nullptr);
}

}  // namespace
