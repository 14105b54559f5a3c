// Deleted objects wait until nothing running can still refer to them:
// those made during the running handler call are freed between its
// statements, older ones when the call that made them (or the event) is
// over, and an object goes only after the waiting objects that name it as
// their owner.
#include <string>
#include <vector>

#include "object/control.h"
#include "object/dispatch.h"
#include "object/group.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "script/handler.h"
#include "../scriptfixture.h"

namespace {

// A control that notes its end and asks its owner's name as it goes, as
// destructors ask their stack: the sanitizer build catches an owner freed
// first.
class Noting : public KSPlainControl {
public:
    Noting(std::vector<std::string>& log, std::string tag)
        : KSPlainControl(OT_BUTTON, "button"), log(log), tag(std::move(tag)) {}
    ~Noting() override {
        std::string owner = getparent() ? getparent()->getname().str() : "";
        log.push_back(tag + (owner.empty() ? "" : " of " + owner));
    }
    std::vector<std::string>& log;
    std::string tag;
};

class HeldObjects : public ScriptTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("home"));
        KSdispatcher->appendstack(stack);
        stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        outerstart = KScallstart;
    }
    void TearDown() override {
        KScallstart = outerstart;
        ksfreedeleted();
    }

    // A new control owned by the given object, named.
    Noting* noting(const char* tag, KSObject* owner) {
        auto* c = new Noting(log, tag);
        c->setname(KSString(tag));
        c->setparent(owner);
        return c;
    }

    KSStack* stack = nullptr;
    std::vector<std::string> log;
    uint64_t outerstart = 0;
};

// What the running call made goes at its next statement; what was there
// before it began waits for the end of the call that made it.
TEST_F(HeldObjects, OnlyWhatTheRunningCallMadeIsFreed) {
    Noting* older = noting("older", stack);
    KScallstart = KSobjectsmade;  // a call starts
    Noting* newer = noting("newer", stack);
    ksholddeleted(older);
    ksholddeleted(newer);
    ksfreeheld();
    EXPECT_EQ(log, (std::vector<std::string>{"newer of home"}));
    EXPECT_EQ(ksheldcount(), 1u);
    EXPECT_TRUE(ksisdeleted(older));
    KScallstart = outerstart;  // the call is over
    ksfreeheld();
    EXPECT_EQ(log, (std::vector<std::string>{"newer of home", "older of home"}));
    EXPECT_EQ(ksheldcount(), 0u);
}

// A new group holding an old control (grouped during the call) is as old
// as the control.
TEST_F(HeldObjects, AGroupIsAsOldAsWhatItHolds) {
    Noting* older = noting("older", nullptr);
    KScallstart = KSobjectsmade;
    auto* g = new KSGroup();
    g->setparent(stack);
    g->setcontrols(older);
    ksholddeleted(g);
    ksfreeheld();
    EXPECT_EQ(ksheldcount(), 1u);
    EXPECT_TRUE(log.empty());
    KScallstart = outerstart;
    ksfreeheld();
    EXPECT_EQ(log, (std::vector<std::string>{"older"}));
}

// A deleted control whose owner is deleted after it: the owner waits for
// it, whichever of the two the running call may free first.
TEST_F(HeldObjects, AnOwnerGoesAfterWhatNamesIt) {
    KScallstart = KSobjectsmade;
    Noting* owner = noting("owner", stack);
    Noting* part = noting("part", owner);
    ksholddeleted(part);
    ksholddeleted(owner);
    ksfreeheld();
    EXPECT_EQ(log, (std::vector<std::string>{"part of owner", "owner of home"}));

    // An older part keeps its new owner waiting until it may go.
    log.clear();
    Noting* oldpart = noting("oldpart", nullptr);
    KScallstart = KSobjectsmade;
    Noting* newowner = noting("newowner", stack);
    oldpart->setparent(newowner);
    ksholddeleted(oldpart);
    ksholddeleted(newowner);
    ksfreeheld();
    EXPECT_TRUE(log.empty());
    KScallstart = outerstart;
    ksfreeheld();
    EXPECT_EQ(log, (std::vector<std::string>{"oldpart of newowner", "newowner of home"}));
}

// Buttons made and deleted in one handler do not stay: the objects alive
// after the handler are as many for 80,000 passes as for 1,000.
TEST_F(HeldObjects, ObjectsMadeAndDeletedInOneHandlerDoNotStay) {
    std::vector<uint64_t> grown;
    for (const char* passes : {"1000", "80000"}) {
        uint64_t before = KSobjectslive;
        ASSERT_EQ(run(std::string("repeat ") + passes + " times\ncreate button\ndelete it\nend repeat"), ES_NORMAL)
            << eerror.getsvalue().str();
        grown.push_back(KSobjectslive - before);
        EXPECT_EQ(ksheldcount(), 0u) << passes;
    }
    EXPECT_EQ(grown[0], grown[1]);
}

// A screen that gives stacks windows and counts those not yet destroyed.
class WindowCountingScreen : public KSScreenBase {
public:
    void realizestack(KSStack& s) override {
        if (!s.getwindow() && s.makeheadlesswindow()) live++;
    }
    void destroywindow(KSWindow& w) override {
        if (w) live--;
        w = nullptr;
    }
    int live = 0;
};

// Stacks made, opened and removed in one handler, by delete or by closing
// with destroyStack, do not stay, nor do their windows: nothing is left of
// them between the handler's statements, after 2,000 passes as after 100.
TEST_F(HeldObjects, StacksMadeAndRemovedInOneHandlerGoWithTheirWindows) {
    WindowCountingScreen screen;
    KSScreenBase* oldscreen = KSscreen;
    KSscreen = &screen;
    struct Case {
        const char* how;
        const char* remove;
    };
    for (const Case& c : {Case{"delete", "delete stack \"s\""},
                          Case{"destroyStack", "set the destroyStack of stack \"s\" to true\nclose stack \"s\""}}) {
        std::vector<uint64_t> grown;
        for (const char* passes : {"100", "2000"}) {
            uint64_t before = KSobjectslive;
            std::string body = std::string("repeat ") + passes +
                               " times\nput the number of lines of the mainStacks into tCount\n" +
                               "create stack \"s\"\ngo stack \"s\"\n" + c.remove + "\nend repeat\nput tCount";
            ASSERT_EQ(run(body), ES_NORMAL) << c.how << ": " << eerror.getsvalue().str();
            // Only the home stack is left at the start of the last pass.
            EXPECT_EQ(out, "1\n") << c.how << " " << passes;
            EXPECT_EQ(screen.live, 0) << c.how << " " << passes;
            EXPECT_TRUE(KStodestroy->isempty()) << c.how << " " << passes;
            grown.push_back(KSobjectslive - before);
        }
        EXPECT_EQ(grown[0], grown[1]) << c.how;
    }
    KSdefaultstack = KSstaticstack = stack;
    KSscreen = oldscreen;
}

}  // namespace
