/*
 * Exercises a bare KSScreenBase: its queue of pending messages, its wait, the user signals, the
 * script commands send, cancel and quit, and a few defaults for geometry, images and displays.
 * Deliveries end in a Recorder's timer or a RecordingStack's handle, and both append a line to one
 * shared log, so order and parameters are checked as plain strings. The fixture puts its own
 * screen and hooks into the engine's globals before each test and takes them out after it. Tests
 * move the queue on with drain or with wait, against the real clock, so most time checks are
 * bounds.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commands/messagecmds.h"
#include "object/card.h"
#include "object/screen.h"
#include "object/stack.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/variable.h"
#include "../enginefixture.h"
#include "../testtime.h"

// Declared by hand, so the type has to be kept equal to the definition's: the linker does not
// compare the types of variables.
extern KSStatement* (*KSnewcommandhook)(int32_t id);

namespace {

// Points at the log of the running fixture, so a Recorder or RecordingStack may be delivered to
// only while that fixture lives.
std::vector<std::string>* deliveries = nullptr;

// Each delivery of a queued message is logged as "object:message(params)".
class Recorder : public KSObject {
public:
    explicit Recorder(const char* n) { setname(KSString(n)); }
    // Evaluates each parameter in a context of its own and joins the values with a bar, which
    // keeps a comma inside a value apart from a separator: the values 2 and "p,q" are logged as
    // (2|p,q). A null list gives empty parentheses.
    void timer(const char* message, KSParameter* params) override {
        std::string line = name + ":" + message + "(";
        for (KSParameter* p = params; p; p = p->next) {
            KSExecContext ep;
            p->eval(ep);
            line += ep.gettext().str();
            if (p->next) line += "|";
        }
        deliveries->push_back(line + ")");
        // Called after the line is logged and still inside the delivery, so a test can change the
        // queue or the quit flag in the middle of a pass.
        if (onTimer) onTimer(message);
    }
    // Supplies the last field of the lines that listmessages writes.
    std::string getlongid() override { return "object " + name; }
    void (*onTimer)(const char*) = nullptr;
};

// The stack logs the messages that reach it from its card (or, with refuse
// set, handles none).
class RecordingStack : public KSStack {
public:
    // Logs the first parameter only, unlike Recorder: "ping 5, 6" becomes "ping(5)". ES_NORMAL
    // reports the message as handled.
    KSExecStatus handle(uint8_t, KSString message, KSParameter* params, bool, bool) override {
        // Tested before anything is logged, so a refused message leaves no trace in the log.
        if (refuse) return ES_NOT_HANDLED;
        std::string line = message.str() + "(";
        if (params) {
            KSExecContext ep;
            params->eval(ep);
            line += ep.gettext().str();
        }
        deliveries->push_back(line + ")");
        return ES_NORMAL;
    }
    bool refuse = false;
};

// Only the message commands are built, and their target can only be "me":
// the objects here are bare objects of no type, which no other reference
// names.
class Screen : public EngineTest {
public:
    // The commands that scripts run reach the queue through KSscreen, so it has to name this
    // fixture's screen before a script is run. Both hooks are saved first because they outlive the
    // test.
    void SetUp() override {
        KSscreen = &screen;
        deliveries = &log;
        oldhook = KSnewcommandhook;
        KSnewcommandhook = ksnewmessagecommand;
        oldrefs = KSparseobjectrefhook;
        KSparseobjectrefhook = nullptr;
        KSquit = false;
    }
    void TearDown() override {
        KSnewcommandhook = oldhook;
        KSparseobjectrefhook = oldrefs;
        // The screen is a member and dies with the fixture, so the global must not go on naming
        // it.
        KSscreen = nullptr;
        KSquit = false;
        KSdefaultstack = nullptr;
    }
    double now() { return KSOS::time(); }
    // Delivers until a call delivers nothing; returns the number of calls
    // that delivered.
    int drain(bool dispatch) {
        int calls = 0;
        for (;;) {
            // The clock is read afresh for each call, so entries that fall due during the drain
            // are delivered too. A handler that kept queueing messages due at once would keep this
            // loop running.
            double t = now(), next = t + 100;
            if (!screen.handlepending(t, next, dispatch)) return calls;
            calls++;
        }
    }
    // A new copy for each call, which the tests hand to addtimer or delaymessage and do not free.
    // Engine timers get a static array instead, since there the pointer is part of the key.
    char* name(const char* n) { return ksstrdup(n); }
    std::string listing() {
        KSExecContext ep;
        screen.listmessages(ep);
        return ep.gettext().str();
    }
    // The engine's result variable, where addtimer and a delayed send leave the id of the new
    // entry.
    std::string resulttext() {
        KSExecContext ep;
        result.eval(ep);
        return ep.gettext().str();
    }
    // Runs "on test" of a script in the object.
    KSExecStatus run(KSObject& o, const std::string& body) {
        script = "on test\n" + body + "\nend test\n";
        EXPECT_EQ(hl.parse(&o, KSString(script)), PS_NORMAL) << perror.getsvalue().str();
        KSHandler* h = hl.findhandler(HT_MESSAGE, KSString("test"));
        // A failed parse above is recorded but does not stop the function, as an ASSERT cannot be
        // used where a value is returned. This check turns a missing handler into an error instead
        // of a null call.
        if (!h) return ES_ERROR;
        KSExecContext ep(&o, &hl, h);
        return h->exec(ep, nullptr);
    }

    // These references are bound while the fixture is constructed, so the three engine globals
    // must be set before SetUp runs.
    KSError& perror = *KSperror;
    KSError& eerror = *KSeerror;
    KSVariable& result = *KSresultvar;
    KSScreenBase screen;
    std::vector<std::string> log;
    KSStatement* (*oldhook)(int32_t) = nullptr;
    KSTargetRef* (*oldrefs)(KSScriptReader&) = nullptr;
    std::string script;
    KSHandlerlist hl;
    Recorder a{"a"}, b{"b"};
};

// ---- the queue --------------------------------------------------------------

TEST_F(Screen, EngineTimersAreKeyedByObjectAndNamePointer) {
    static const char idle[] = "idle";
    // An array has storage of its own; a second literal of equal text could share an address with
    // the first and spoil the check below.
    char other[] = "idle";
    screen.addmessage(&a, idle, 1000);
    // Same object and same pointer: the queued entry is changed and no second one is added.
    screen.addmessage(&a, idle, 0);
    ASSERT_EQ(screen.getnpendingmessages(), 1u);
    EXPECT_LE(screen.getpendingmessage(0).time, now());  // the later call's time
    screen.addmessage(&a, other, 0);  // equal text, another pointer
    screen.addmessage(&b, idle, 0);
    EXPECT_EQ(screen.getnpendingmessages(), 3u);
    // Engine timers carry id 0; scripted messages are numbered from 1.
    EXPECT_EQ(screen.getpendingmessage(0).id, 0u);
}

TEST_F(Screen, ScriptedMessagesGetIdsAndParameters) {
    // addtimer takes an absolute time, so 0 is long past and the entry is due at once.
    screen.addtimer(&a, name("t1"), 0, nullptr);
    EXPECT_EQ(resulttext(), "1");
    result.copytext(KSString("x"));
    struct Case {
        const char* p1;
        const char* p2;
        const char* delivered;
    } cases[] = {
        {nullptr, nullptr, "a:post()"},
        {"one", nullptr, "a:post(one)"},
        {"one", "two", "a:post(one|two)"},
        {nullptr, "two", "a:post()"},
    };
    // The last row shows that a second parameter without a first is dropped.
    for (const Case& c : cases)
        screen.delaymessage(&a, name("post"), c.p1, c.p2);
    EXPECT_EQ(resulttext(), "x");  // posting leaves the result alone
    // Timers and posts draw on one counter: t1 has id 1 and the four posts have 2 to 5.
    for (uint32_t i = 0; i < screen.getnpendingmessages(); i++)
        EXPECT_EQ(screen.getpendingmessage(i).id, i + 1);
    drain(true);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "a:t1()");
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(log[i + 1], cases[i].delivered);
}

TEST_F(Screen, DeliveryOrderAndBoundPerCall) {
    // Ten seconds back, so the entries at t + 1 and t + 2 are overdue while the one at t + 40 is
    // still about 30 seconds off.
    double t = now() - 10;
    screen.addtimer(&a, name("late"), t + 2, nullptr);
    screen.addtimer(&a, name("first"), t + 1, nullptr);
    screen.addtimer(&b, name("second"), t + 1, nullptr);  // equal time: insertion order
    screen.addtimer(&a, name("future"), t + 40, nullptr);
    double current = now(), next = current + 5000;
    EXPECT_TRUE(screen.handlepending(current, next, true));
    // Four entries, each delivery leaves one fewer: two calls are needed.
    EXPECT_EQ(log, (std::vector<std::string>{"a:first()", "b:second()"}));
    // Two entries are left and one is due: the first call delivers "late", the second finds only
    // "future" and ends the drain.
    EXPECT_EQ(drain(true), 1);
    EXPECT_EQ(log.back(), "a:late()");
    current = now();
    // next goes in as the latest wake-up wanted and comes back lowered to the earliest time the
    // queue needs.
    next = current + 5000;
    EXPECT_FALSE(screen.handlepending(current, next, true));
    EXPECT_DOUBLE_EQ(next, t + 40);  // the next wake-up is the future entry

    // The socket check wakes the wait at least once a minute.
    screen.addtimer(&b, name("far"), t + 5000, nullptr);
    // Removes "future", which would otherwise set the wake-up itself and hide the limit of a
    // minute.
    screen.cancelmessage(&a, nullptr);
    current = now();
    next = current + 5000;
    EXPECT_FALSE(screen.handlepending(current, next, true));
    EXPECT_LE(next, current + 60);
}

TEST_F(Screen, WithoutDispatchOnlyEngineTimersRun) {
    static const char idle[] = "idle";
    static const char internal[] = "internal";
    // In milliseconds: 200 is the 0.2 seconds by which the idle entry has to move.
    KSidlerate = 200;
    screen.addtimer(&a, name("scripted"), 0, nullptr);
    screen.addmessage(&a, idle, 0);
    screen.addmessage(&b, internal, 0);
    double before = now();
    drain(false);
    EXPECT_EQ(log, std::vector<std::string>{"b:internal()"});
    ASSERT_EQ(screen.getnpendingmessages(), 2u);
    EXPECT_EQ(screen.getpendingmessage(0).id, 1u);  // still queued
    EXPECT_GE(screen.getpendingmessage(1).time, before + 0.2);  // idle moved on
    drain(true);
    EXPECT_EQ(log.back(), "a:scripted()");
}

TEST_F(Screen, HandlerSeesQueueChangesAtOnce) {
    // A handler cancelling the other entries: they are never delivered.
    static Screen* self;
    // onTimer is a plain function pointer and takes no lambda with captures, so the handler
    // reaches the fixture through this static.
    self = this;
    // Runs while handlepending is working through the queue, with b's message already due and next
    // in turn.
    a.onTimer = [](const char*) { self->screen.cancelmessage(&self->b, nullptr); };
    screen.addtimer(&a, name("x"), 0, nullptr);
    screen.addtimer(&b, name("y"), 0, nullptr);
    drain(true);
    EXPECT_EQ(log, std::vector<std::string>{"a:x()"});
    EXPECT_EQ(screen.getnpendingmessages(), 0u);
}

TEST_F(Screen, Cancel) {
    static const char idle[] = "idle";
    static const char blink[] = "blink";
    screen.addmessage(&a, idle, 0);
    screen.addmessage(&a, blink, 0);
    screen.addtimer(&a, name("s1"), 0, nullptr);
    screen.addtimer(&b, name("s2"), 0, nullptr);
    screen.addtimer(&b, name("s3"), 0, nullptr);
    // Five entries are queued; only the one with this object and this very pointer goes, and a's
    // idle stays.
    screen.cancelmessage(&a, blink);
    EXPECT_EQ(screen.getnpendingmessages(), 4u);
    screen.cancelmessageid(3);  // b's s3
    // An id that no entry has is ignored.
    screen.cancelmessageid(99);
    screen.cancelmessage(&a, nullptr);  // engine timers and script messages alike
    // Of the four, s3 went by its id and a's idle and s1 by the null name, which stands for all
    // messages of the object.
    ASSERT_EQ(screen.getnpendingmessages(), 1u);
    EXPECT_STREQ(screen.getpendingmessage(0).message, "s2");
}

TEST_F(Screen, QueueCountIsNotLimitedTo16Bits) {
    // A 16-bit count would wrap to 70000 - 65536 = 4464. The time is far ahead, so nothing falls
    // due meanwhile.
    for (int i = 0; i < 70000; i++)
        screen.addtimer(&a, name("m"), 1e12, nullptr);
    EXPECT_EQ(screen.getnpendingmessages(), 70000u);
    EXPECT_EQ(screen.getpendingmessage(69999).id, 70000u);
}

TEST_F(Screen, Listing) {
    static const char idle[] = "idle";
    screen.addmessage(&a, idle, 0);
    screen.addtimer(&a, name("foo"), 1234.5, nullptr);
    screen.addtimer(&b, name("bar"), 1234, nullptr);
    screen.addtimer(&b, name("baz"), 1234.000001, nullptr);
    // The engine's idle entry is left out. Lines follow the order of adding, not of time: foo is
    // due last but stands first. Times keep their microseconds and drop trailing zeros.
    EXPECT_EQ(listing(), "1,1234.5,foo,object a\n2,1234,bar,object b\n3,1234.000001,baz,object b");
    screen.cancelmessage(&a, nullptr);
    screen.cancelmessage(&b, nullptr);
    EXPECT_EQ(listing(), "");
}

// ---- wait -------------------------------------------------------------------

TEST_F(Screen, WaitDeliversWhenDue) {
    // A wait for the first event: it ends with the delivery, not at its
    // minute.
    double start = now();
    screen.addtimer(&a, name("soon"), start + 0.05, nullptr);
    // The return value tells of quitting, not of a delivery, so it is false although a message was
    // delivered.
    EXPECT_FALSE(screen.wait(wmtest::deadline(60), true, true));
    double took = now() - start;
    EXPECT_EQ(log, std::vector<std::string>{"a:soon()"});
    EXPECT_GE(took, 0.045);
    EXPECT_LT(took, wmtest::deadline(30));

    // Without dispatch the scripted message waits; the wait lasts its time.
    screen.addtimer(&a, name("held"), 0, nullptr);
    start = now();
    // The held message is long due, yet with dispatch off it neither runs nor counts as the event
    // that would end the wait.
    EXPECT_FALSE(screen.wait(0.1, false, true));
    EXPECT_GE(now() - start, 0.095);
    EXPECT_EQ(log.size(), 1u);
}

// A wait that wakes after its end, as on a busy machine (here a sleep that
// oversleeps), still delivers what fell due before the end, and only that.
TEST_F(Screen, AWaitWokenLateDeliversWhatFellDueBeforeItsEnd) {
    bool (*oldwait)(double) = KSwaithook;
    // Stands in for the engine's sleep and overshoots whatever time it is given by 0.2 seconds.
    KSwaithook = [](double timeout) {
        std::this_thread::sleep_for(std::chrono::duration<double>(timeout + 0.2));
        return false;
    };
    double start = now();
    screen.addtimer(&a, name("inside"), start + 0.02, nullptr);
    screen.addtimer(&a, name("after"), start + 0.15, nullptr);
    // The wait ends at about 0.05, but the first sleep, meant for the entry at 0.02, returns after
    // 0.22. By then both entries are past due on the clock; only "inside" lies before the end of
    // the wait, so the end and not the clock decides.
    EXPECT_FALSE(screen.wait(0.05, true, false));
    // Put back before the checks, since a failing ASSERT leaves the test at once.
    KSwaithook = oldwait;
    // Proves that the wait woke after "after" was due; otherwise its staying in the queue would
    // show nothing.
    EXPECT_GE(now() - start, 0.15);
    EXPECT_EQ(log, std::vector<std::string>{"a:inside()"});
    ASSERT_EQ(screen.getnpendingmessages(), 1u);
    EXPECT_STREQ(screen.getpendingmessage(0).message, "after");
    screen.cancelmessage(&a, nullptr);
}

TEST_F(Screen, WaitReturnsOnQuit) {
    a.onTimer = [](const char*) { KSquit = true; };
    screen.addtimer(&a, name("quit"), 0, nullptr);
    // The last argument is false, so a delivery alone would not end this wait; true comes from the
    // quit flag.
    EXPECT_TRUE(screen.wait(5.0, true, false));
}

// ---- signals ----------------------------------------------------------------

TEST_F(Screen, UserSignalsBecomeMessagesToTheCurrentCard) {
    // Has to come before the first raise: the default action of both signals ends the process.
    ksinstallsignals({});
    RecordingStack stack;
    stack.newcard();
    KSdefaultstack = &stack;
    // raise returns only after the handler has run, so the counts can be read straight away.
    raise(SIGUSR2);
    raise(SIGUSR1);
    raise(SIGUSR1);
    EXPECT_EQ(KSsiguser1.load(), 2u);
    EXPECT_EQ(KSsiguser2.load(), 1u);
    screen.handlesignals();
    // Only counts are kept, not the order of arrival: both SIGUSR1 messages come first although
    // SIGUSR2 was raised first.
    EXPECT_EQ(log, (std::vector<std::string>{"signal(1)", "signal(1)", "signal(2)"}));
    EXPECT_EQ(KSsiguser1.load(), 0u);

    // A signal wakes a sleeping wait that returns at the first event, not
    // at the end of its minute.
    log.clear();
    double start = now();
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Sent to the process, so the handler may run on either thread, and the wait has to wake
        // in both cases.
        kill(getpid(), SIGUSR1);
    });
    EXPECT_FALSE(screen.wait(wmtest::deadline(60), true, true));
    sender.join();
    EXPECT_LT(now() - start, wmtest::deadline(30));
    // Delivers what the wait has not already turned into a message; the log must hold exactly one
    // line either way.
    screen.handlesignals();
    EXPECT_EQ(log, std::vector<std::string>{"signal(1)"});
    // The stack is destroyed at the end of this body, before TearDown runs.
    KSdefaultstack = nullptr;
}

// ---- send, cancel, quit -----------------------------------------------------

TEST_F(Screen, SendWithDelayQueuesAndCancelRemoves) {
    double start = now();
    // The script's string comes out as foo 1+1,"p,q", 2 + so the word before the space is the
    // message and the rest its parameters.
    ASSERT_EQ(run(a, "  send \"foo 1+1,\" & quote & \"p,q\" & quote & \", 2 +\" to me in 30"), ES_NORMAL)
        << eerror.getsvalue().str();
    // Together with start this brackets the moment of sending, which gives the due time a bound on
    // both sides.
    double sent = now();
    ASSERT_EQ(screen.getnpendingmessages(), 1u);
    // A reference into the queue, good only until the queue changes; the due time is therefore
    // copied before the drain.
    const KSPendingMessage& m = screen.getpendingmessage(0);
    EXPECT_STREQ(m.message, "foo");
    EXPECT_EQ(m.object, &a);
    // ticks are sixtieths: half a second after the moment it was sent
    EXPECT_GE(m.time, start + 0.5);
    EXPECT_LE(m.time, sent + 0.5);
    EXPECT_EQ(resulttext(), "1");
    // Not delivered before it is due (unless the machine let the half
    // second pass first).
    double due = m.time;
    drain(true);
    if (now() < due) {
        ASSERT_EQ(screen.getnpendingmessages(), 1u) << "not due yet";
    }
    log.clear();
    // "cancel 1" aims at foo from the first send. Zero and negative ids match no scripted message
    // and are no error, so bar stays.
    ASSERT_EQ(run(a, "  send \"bar\" to me in 1 milliseconds\n  cancel 1\n  cancel 0\n  cancel -3"), ES_NORMAL);
    ASSERT_EQ(screen.getnpendingmessages(), 1u);
    EXPECT_STREQ(screen.getpendingmessage(0).message, "bar");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    drain(true);
    EXPECT_EQ(log, std::vector<std::string>{"a:bar()"});

    // Parameters: values where the piece is an expression, else the text.
    ASSERT_EQ(run(a, "  send \"foo 1+1,\" & quote & \"p,q\" & quote & \", 2 +\" to me in 0 seconds"),
              ES_NORMAL);
    drain(true);
    // 1+1 is evaluated, the quoted comma does not split its piece, and " 2 +" is no expression, so
    // it stays as text with its leading space.
    EXPECT_EQ(log.back(), "a:foo(2|p,q| 2 +)");
}

TEST_F(Screen, SendWithoutDelayDeliversAtOnce) {
    RecordingStack stack;
    KSCard* card = stack.newcard();
    KSlockmessages = 1;  // sent messages get through all the same
    EXPECT_EQ(run(*card, "  send \"ping 5, 6\" to me"), ES_NORMAL) << eerror.getsvalue().str();
    // Sending past the lock must leave the lock as it was found.
    EXPECT_EQ(KSlockmessages, 1u);
    KSlockmessages = 0;
    EXPECT_EQ(log, std::vector<std::string>{"ping(5)"});
    EXPECT_EQ(screen.getnpendingmessages(), 0u);

    // Nobody takes it: "nothing 1" runs as a command there and fails.
    stack.refuse = true;
    eerror.clear();
    EXPECT_EQ(run(*card, "  send \"nothing 1,2\""), ES_ERROR);
    std::string first = eerror.getsvalue().str();
    // Keeps the first line of the error list; with no line feed find gives npos and substr keeps
    // the whole text.
    first = first.substr(0, first.find('\n'));
    EXPECT_TRUE(first.starts_with("573,2,") && first.ends_with(",nothing")) << first;
}

TEST_F(Screen, MessageCommandErrors) {
    struct Case {
        const char* body;
        bool parses;
        const char* error;  // a line of the error list starts with it
    } cases[] = {
        {"  send", false, "369"},
        {"  send \"x\" to", false, "371"},
        {"  send \"x\" to me in", false, "392"},
        {"  cancel", false, "30"},
        {"  send \"x\" to me in \"soon\"", true, "530"},
        {"  cancel \"first\"", true, "58"},
    };
    for (const Case& c : cases) {
        perror.clear();
        eerror.clear();
        script = std::string("on test\n") + c.body + "\nend test\n";
        // A new list for each row, so a row that fails to parse cannot find the handler of the row
        // before.
        KSHandlerlist list;
        bool parsed = list.parse(&a, KSString(script)) == PS_NORMAL;
        EXPECT_EQ(parsed, c.parses) << c.body;
        if (parsed) {
            KSHandler* h = list.findhandler(HT_MESSAGE, KSString("test"));
            KSExecContext ep(&a, &list, h);
            EXPECT_EQ(h->exec(ep, nullptr), ES_ERROR) << c.body;
        }
        // Parse errors and run-time errors go to separate lists. The line feed put in front lets
        // the first line match like the others, and searching for "\n30," keeps code 30 from being
        // found inside 530.
        std::string errors = "\n" + (parsed ? eerror : perror).getsvalue().str();
        EXPECT_NE(errors.find("\n" + std::string(c.error) + ","), std::string::npos) << c.body << ": " << errors;
    }
    EXPECT_EQ(screen.getnpendingmessages(), 0u);
}

TEST_F(Screen, QuitSetsTheExitCode) {
    struct Case {
        const char* body;
        int32_t code;
    } cases[] = {
        {"  quit 3", 3},
        {"  quit 2.5", 3},
        {"  quit \"no number\"", 7},
        {"  quit", 7},
        {"  quit )", 7},  // what does not read as a code is skipped
    };
    for (const Case& c : cases) {
        // A preset code that shows when quit leaves it alone: without a readable number it stays
        // 7, while 2.5 is rounded to 3.
        KSexitcode = 7;
        KSquit = false;
        KSexittotop = false;
        EXPECT_EQ(run(a, c.body), ES_NORMAL) << c.body;
        EXPECT_TRUE(KSquit) << c.body;
        EXPECT_EQ(KSexitcode, c.code) << c.body;
    }
    // TearDown resets KSquit but not these two, so they are cleared here for later tests.
    KSexittotop = false;
    KSexitcode = 0;
}

// ---- defaults of the screen -------------------------------------------------

TEST_F(Screen, Geometry) {
    // A negative offset counts from the far edge: the bare screen is 1 high, so a height of 100
    // with -20 gives y = 1 - 100 - 20 = -119.
    struct Case {
        const char* text;
        bool ok;
        KSRectangle want;
    } cases[] = {
        {"=200x100+10-20", true, {10, int16_t(1 - 100 - 20), 200, 100}},
        {"200", true, {5, 5, 200, 50}},
        {"x30", true, {5, 5, 50, 30}},
        {"+7+8", true, {7, 8, 50, 50}},
        {"200x", false, {5, 5, 200, 50}},
        {"", false, {5, 5, 50, 50}},
        {"10x10+", false, {5, 5, 10, 10}},
        {"10y", false, {5, 5, 10, 50}},
    };
    for (const Case& c : cases) {
        // Parts the text does not name keep these values. A failed parse still keeps what was read
        // before the fault: "200x" reports failure but has set the width to 200.
        KSRectangle r{5, 5, 50, 50};
        EXPECT_EQ(screen.parsegeometry(c.text, r), c.ok) << c.text;
        EXPECT_EQ(r, c.want) << c.text;
    }
}

TEST_F(Screen, Bitmaps) {
    // Depth 4, width 3, height 2: a row takes 12 bits, which is two bytes, padded to four. Every
    // byte is filled with 0x21, so the low nibble is the first pixel.
    KSBitmap* b = screen.createimage(4, 3, 2, true, 0x21);
    EXPECT_EQ(b->bytesperline, 4u);
    EXPECT_EQ(screen.getpixel(b, 0, 1), 1u);
    EXPECT_EQ(screen.getpixel(b, 1, 1), 2u);  // the high nibble
    // The second argument asks for an inverted copy: 0x21 becomes 0xDE.
    KSBitmap* c = screen.copyimage(b, true);
    EXPECT_EQ(c->data[0], 0xDE);
    screen.destroyimage(c);
    screen.destroyimage(b);
    b = screen.createimage(32, 2, 1, true, 0);
    screen.setpixel(b, 1, 0, 0x11223344);
    EXPECT_EQ(screen.getpixel(b, 1, 0), 0x11223344u);
    screen.destroyimage(b);
}

TEST_F(Screen, NearestDisplay) {
    class TwoDisplays : public KSScreenBase {
    public:
        // Hands out a pointer to the object's own array, so the displays found are good only as
        // long as the screen is.
        uint32_t getdisplays(const KSDisplay*& out) override {
            out = displays;
            return 2;
        }
        KSDisplay displays[2] = {{0, {0, 0, 100, 100}, {0, 0, 100, 100}},
                                 {1, {100, 0, 100, 100}, {100, 0, 100, 100}}};
    } two;
    // Columns 90 to 109 lie half on each display, 10 by 20 pixels apiece.
    EXPECT_EQ(two.nearestdisplay({90, 0, 20, 20})->index, 0u);  // equal overlap: the first
    EXPECT_EQ(two.nearestdisplay({150, 10, 60, 20})->index, 1u);
    EXPECT_EQ(two.nearestdisplay({300, 300, 10, 10})->index, 1u);  // none overlaps: nearest
    // The bare screen has no display to offer, so the answer is null.
    EXPECT_EQ(screen.nearestdisplay({0, 0, 10, 10}), nullptr);
}

}  // namespace
