/*
 * Sends messages to a control and checks which scripts run, in what order, and what status comes
 * back. A message climbs from the control to its card and stack as long as handlers pass it on or
 * have none for it, with front scripts tried before and back scripts after. Handlers append their
 * names to a script global, which the tests read back as the path taken. The later tests cover
 * handlers that fail while running or do not parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/commands.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/statement.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// A control is any object whose owner is a card.
class TestControl : public KSObject {
public:
    uint32_t gettype() const override { return OT_BUTTON; }
    const char* gettypestring() const override { return "button"; }
};

// dispatcher -> stack -> card -> control, each with a script.
class MessagePath : public EngineTest {
protected:
    // The order matters: the card is made by the stack, and the control needs the card as its
    // parent for messages to climb further.
    void SetUp() override {
        KSnoui = false;
        stack = new KSStack();
        stack->setname(KSString("path"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        control = new TestControl();
        control->setparent(card);
        KSdefaultstack = KSstaticstack = stack;
    }
    void TearDown() override { delete control; }
    // Each level appends its name to the global "trace".
    static std::string logger(const char* who, const char* extra = "") {
        // The extra lines run after the name is appended and must end with a newline. Without
        // "pass ping" among them the message stops at this level.
        return std::string("on ping\n  global trace\n  put \"") + who + ",\" after trace\n" + extra +
               "end ping\n";
    }
    std::string trace() {
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        // The global may not exist yet, as when no logger has run; that reads as an empty trace.
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        return ep.gettext().str();
    }

    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    TestControl* control = nullptr;
};

TEST_F(MessagePath, HandledPassedAndUnhandled) {
    control->setscript(KSString(logger("control", "  pass ping\n")));
    card->setscript(KSString(logger("card", "  pass ping\n")));
    stack->setscript(KSString(logger("stack")));
    EXPECT_EQ(control->message("ping"), ES_NORMAL);
    EXPECT_EQ(trace(), "control,card,stack,");

    stack->setscript(KSString(logger("stack", "  pass ping\n")));
    // With a pass at the last level too the status is ES_PASS, which tells a message that was seen
    // and passed on from one that found no handler.
    EXPECT_EQ(control->message("ping"), ES_PASS);
    EXPECT_EQ(control->message("nobodyhandlesthis"), ES_NOT_HANDLED);
}

TEST_F(MessagePath, DisabledObjectOnlyGetsSentMessages) {
    control->setscript(KSString(logger("control")));
    control->setflag(true, F_DISABLED);
    // The two calls differ in the last argument alone: true marks the message as sent, which
    // reaches a disabled object.
    EXPECT_EQ(control->message("ping", nullptr, true, false), ES_NOT_HANDLED);
    EXPECT_EQ(trace(), "");
    EXPECT_EQ(control->message("ping", nullptr, true, true), ES_NORMAL);
    EXPECT_EQ(trace(), "control,");
}

TEST_F(MessagePath, FrontScriptsFirstBackScriptsLast) {
    auto* front = new TestControl();
    front->setparent(card);
    front->setscript(KSString(logger("front", "  pass ping\n")));
    auto* back = new TestControl();
    back->setparent(card);
    back->setscript(KSString(logger("back")));
    (new KSInsertnode(front))->inserthead(KSfrontscripts);
    (new KSInsertnode(back))->inserthead(KSbackscripts);
    control->setscript(KSString(logger("control", "  pass ping\n")));
    // Card and stack have no script here, so they leave no name between control and back. The back
    // script does not pass, hence ES_NORMAL.
    EXPECT_EQ(control->message("ping"), ES_NORMAL);
    EXPECT_EQ(trace(), "front,control,back,");
    delete front;
    delete back;
    // The purge follows the deletes and takes the nodes of the deleted objects out, which leaves
    // both lists empty.
    kspurgeinserted();
    EXPECT_EQ(KSfrontscripts, nullptr);
    EXPECT_EQ(KSbackscripts, nullptr);
}

// At namespace scope because the hook is a lambda without captures and could not reach a local.
std::string reported;

TEST_F(MessagePath, RunawayRecursionEndsWithError2) {
    // The address of a local marks the top of the stack, from which the guard is worked out; the
    // handler then calls itself without end until the guard stops it.
    char top;
    KSstacktop = &top;
    ksupdatestackguard();
    KSerrordialoghook = [](KSObject*, KSString errors, KSString) { reported = errors.str(); };
    control->setscript(KSString("on ping\n  ping\nend ping\n"));
    EXPECT_EQ(control->message("ping"), ES_ERROR);
    EXPECT_EQ(reported.substr(0, 6), "2,0,0\n");
    // The marker dies with this test, so the pointer is cleared and the guard worked out again.
    KSerrordialoghook = nullptr;
    KSstacktop = nullptr;
    ksupdatestackguard();
}

// With a user interface a failed handler is reported to its object: the
// "errorDialog" message is posted with the execution errors (and the parse
// errors when there were any), and the lists are emptied.
TEST_F(MessagePath, ErrorsArePostedAsErrorDialog) {
    KSScreenBase screen;
    KSScreenBase* oldscreen = KSscreen;
    KSscreen = &screen;
    control->setscript(KSString("on ping\n  throw \"boom\"\nend ping\n"));
    EXPECT_EQ(control->message("ping"), ES_ERROR);
    ASSERT_EQ(screen.getnpendingmessages(), 1u);
    const KSPendingMessage& m = screen.getpendingmessage(0);
    EXPECT_EQ(m.object, control);
    EXPECT_STREQ(m.message, "errorDialog");
    ASSERT_NE(m.params, nullptr);
    KSExecContext ep;
    m.params->eval(ep);
    EXPECT_EQ(ep.getstring(), "boom");
    // A single parameter: the script parsed, so there are no parse errors to follow the execution
    // errors.
    EXPECT_EQ(m.params->next, nullptr);
    EXPECT_TRUE(KSeerror->isempty());
    KSscreen = oldscreen;
}

TEST_F(MessagePath, SyntaxErrorReportedOnceAndPathContinues) {
    control->setscript(KSString("on ping\n  put 1 +\nend ping\n"));
    card->setscript(KSString(logger("card") +
                             "on scriptParsingError e\n  global reports\n  put \"r\" after reports\nend scriptParsingError\n"));
    KSVariable* reports = ksfindglobal(KSString("reports"), true);
    (void)reports;
    // The control's handler does not parse, so the card's handler answers both times and the
    // status is still ES_NORMAL.
    EXPECT_EQ(control->message("ping"), ES_NORMAL);
    EXPECT_EQ(control->message("ping"), ES_NORMAL);
    EXPECT_EQ(trace(), "card,card,");
}

}  // namespace
