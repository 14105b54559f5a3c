// The stacks in use on the message path: which stacks hear a message that a
// stack's own chain passed, in what order, and that a destroyed stack
// leaves the list.
#include <gtest/gtest.h>

#include <string>

#include "object/card.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// The home stack with a substack, another main stack, and two library
// stacks; every script logs "ping" into the global "trace" and passes it.
class StacksInUse : public EngineTest {
protected:
    void SetUp() override {
        home = addstack("home");
        sub = new KSStack();
        sub->setname(KSString("sub"));
        home->appendsubstack(sub);
        other = addstack("other");
        lib1 = addstack("lib1");
        lib2 = addstack("lib2");
        for (KSStack* s : {home, sub, other, lib1, lib2}) {
            s->newcard();
            s->setscript(KSString(logger(s->getname().str())));
        }
        KSdefaultstack = KSstaticstack = home;
    }
    KSStack* addstack(const char* name) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        return s;
    }
    static std::string logger(const std::string& who) {
        return "on ping\n  global trace\n  put \"" + who + ",\" after trace\n  pass ping\nend ping\n";
    }
    // The stacks that heard "ping" sent to a stack's card, in order.
    std::string ping(KSStack* s) {
        KSVariable* v = ksfindglobal(KSString("trace"), true);
        v->clear();
        s->getcurcard()->message("ping");
        KSExecContext ep;
        v->eval(ep);
        return ep.gettext().str();
    }

    KSStack* home = nullptr;
    KSStack* sub = nullptr;
    KSStack* other = nullptr;
    KSStack* lib1 = nullptr;
    KSStack* lib2 = nullptr;
};

TEST_F(StacksInUse, HearWhatTheChainPassedTheLastAddedFirst) {
    EXPECT_EQ(ping(home), "home,");
    ksusestack(lib1);
    ksusestack(lib2);
    EXPECT_EQ(ping(home), "home,lib2,lib1,");
    // Before the home stack for its substacks; once only.
    EXPECT_EQ(ping(sub), "sub,lib2,lib1,home,");
    // Another main stack goes on to the dispatcher, not the home stack.
    EXPECT_EQ(ping(other), "other,lib2,lib1,");
    // Using a stack again moves it to the end.
    ksusestack(lib1);
    EXPECT_EQ(ping(other), "other,lib1,lib2,");
    // A library hears only with its own handlers: a message of its own
    // card does not travel on to the other libraries from it.
    EXPECT_EQ(ping(lib2), "lib2,lib1,");
}

TEST_F(StacksInUse, AStackOnThePathIsNotAskedAgain) {
    ksusestack(lib1);
    ksusestack(home);
    EXPECT_EQ(ping(home), "home,lib1,");
    EXPECT_EQ(ping(sub), "sub,lib1,home,");
    EXPECT_EQ(ping(other), "other,home,lib1,");
}

TEST_F(StacksInUse, AHandlerThatTakesTheMessageEndsTheWalk) {
    ksusestack(lib1);
    ksusestack(lib2);
    lib2->setscript(KSString("on ping\n  global trace\n  put \"lib2 took it,\" after trace\nend ping\n"));
    EXPECT_EQ(ping(home), "home,lib2 took it,");
}

TEST_F(StacksInUse, ADestroyedStackLeavesTheList) {
    ksusestack(lib1);
    ksusestack(lib2);
    KSdispatcher->removestack(lib1);
    delete lib1;
    ASSERT_EQ(KSusing.size(), 1u);
    EXPECT_EQ(KSusing[0], lib2);
    EXPECT_EQ(ping(home), "home,lib2,");
    EXPECT_TRUE(ksreleasestack(lib2));
    EXPECT_FALSE(ksreleasestack(lib2));
    EXPECT_TRUE(KSusing.empty());
}

}  // namespace
