// The grammar of choose, doMenu, edit, mark, unmark, reset and wait, and how
// long the waits take.
#include <chrono>
#include <string>
#include <vector>

#include "object/screen.h"
#include "script/errorcodes.h"
#include "../scriptfixture.h"

namespace {

// The screen that serves the pending messages, noting each wait asked of it.
class NotingScreen : public KSScreenBase {
public:
    // The request is noted first and then served by the base class with the same arguments, so a
    // script under test still waits in real time and its duration can be measured.
    bool wait(double duration, bool dispatch, bool anyevent) override {
        asked.push_back({duration, dispatch, anyevent});
        return KSScreenBase::wait(duration, dispatch, anyevent);
    }
    // The fields stand in the order of the parameters of wait, which lets the tables below write a
    // call as {0.1, true, false}.
    struct Wait {
        double duration;
        bool dispatch, anyevent;
    };
    // Calls in the order they came. The list grows until a test clears it.
    std::vector<Wait> asked;
};

// The waits need the screen that serves the pending messages.
class UserCommands : public ScriptTest {
protected:
    void SetUp() override {
        oldscreen = KSscreen;
        KSscreen = &screen;
    }
    // KSscreen points at a member of this fixture, so the old screen has to be back before the
    // fixture is destroyed.
    void TearDown() override { KSscreen = oldscreen; }

    NotingScreen screen;
    KSScreenBase* oldscreen = nullptr;
};

// Each form is compiled and not run: "edit the script of button 1" passes here, yet ends in
// EE_EDIT when ExecutionErrors runs it.
TEST_F(UserCommands, FormsThatParse) {
    const char* forms[] = {
        "choose browse tool",
        "choose the spray can tool",
        "choose regular polygon",
        "choose \"pencil\"",
        "choose x & \"il\" tool",
        "domenu \"New Card\"",
        "doMenu x",
        "edit the script of button 1",
        "edit script on this card",
        "mark this card",
        "mark card 2 of stack \"s\"",
        "mark all cards",
        "unmark all cds",
        "mark cards where the number of buttons > 2",
        "mark cards by finding x",
        "mark cds by finding whole \"a b\" in field 1",
        "unmark cards by finding string x",
        "reset cursors",
        "reset the paint",
        "reset printing",
        "reset templateButton",
        "reset the templatestack",
        "wait 2",
        "wait 2 seconds",
        "wait for 500 milliseconds",
        "wait 1 second",
        "wait 30 ticks with messages",
        "wait x with",
        "wait until x",
        "wait while x > 1 with messages",
        "wait with messages",
        "wait each 3",
        "if x then wait 1 else wait 2",
    };
    for (const char* f : forms) {
        // The form gets a line of its own in a handler where x already has a value, so x can serve
        // as an expression.
        std::string script = "on test\nput 1 into x\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        // Clearing after each form keeps the errors of one out of the message of the next.
        perror.clear();
    }
}

// Pairs of a statement and the code it must give. Neighbouring rows show how far the parser came:
// "mark cards by finding" stops with PE_MARK_BY, while one word more, "whole", moves the error on
// to PE_MARK_TEXT.
TEST_F(UserCommands, ParseErrors) {
    const FailCase fails[] = {
        {"choose", PE_CHOOSE_NOTHING},
        {"choose the", PE_CHOOSE_NOTHING},
        {"choose )", PE_CHOOSE},
        {"domenu", PE_DO_MENU},
        {"edit", PE_EDIT_PROPERTY},
        {"edit the x of me", PE_EDIT_PROPERTY},
        {"edit script me", PE_EDIT_OF},
        {"edit script of", PE_EDIT_OBJECT},
        {"mark", PE_MARK_WORD},
        {"mark all", PE_MARK_WORD},
        {"mark all where", PE_MARK_WORD},
        {"mark where x", PE_MARK_WORD},
        {"mark cards", PE_MARK_CARDS},
        {"mark cards when x", PE_MARK_AFTER_CARDS},
        {"mark cards where", PE_MARK_WHERE},
        {"mark cards by x", PE_MARK_FINDING},
        {"mark cards by finding", PE_MARK_BY},
        {"mark cards by finding whole", PE_MARK_TEXT},
        {"mark cards by finding x in", PE_MARK_FIELD},
        {"mark (", PE_MARK_CARD},
        {"reset", PE_CHOOSE_NOTHING},
        {"reset nonsense", PE_RESET_WORD},
        {"reset the", PE_CHOOSE_NOTHING},
        {"wait", PE_WAIT_NOTHING},
        {"wait until", PE_WAIT},
        {"wait for )", PE_WAIT},
    };
    checkfails(fails);
}

// These statements get past the parser and fail when run. Adding 1 to "a" is the usual way here to
// make the evaluation of an argument fail, which separates EE_CHOOSE (no value) from EE_TOOL_NAME
// (a value that names no tool).
TEST_F(UserCommands, ExecutionErrors) {
    const FailCase fails[] = {
        {"choose \"pe\"", EE_TOOL_NAME},
        {"choose \"xyzzy\"", EE_TOOL_NAME},
        {"choose tool", EE_TOOL_NAME},
        {"choose 1 + \"a\"", EE_CHOOSE},
        {"domenu 1 + \"a\"", EE_DO_MENU},
        {"edit the script of button 1", EE_EDIT},
        {"mark card 1", EE_MARK_CARD},
        {"mark cards by finding 1 + \"a\"", EE_MARK_TEXT},
        {"wait \"x\" seconds", EE_WAIT_NUMBER},
        {"wait until 1 + \"a\"", EE_WAIT},
        {"wait step 2", EE_WAIT},
        {"wait forever 2", EE_WAIT},
    };
    checkfails(fails);
}

TEST_F(UserCommands, WaitsForItsTimeInItsUnit) {
    // The waits each form asks of the screen, and the least time it takes:
    // how long a wait lasts at the most is the machine's business.
    struct Case {
        const char* script;
        // Empty when the script must not reach the screen at all.
        std::vector<NotingScreen::Wait> asked;
        double least;  // seconds
    };
    // A number without a unit counts ticks, 60 to the second, so "wait 6" asks for 6 / 60 = 0.1
    // seconds. Zero and negative times still ask once, whereas a condition that is already settled
    // asks nothing. The least time of 0.09 leaves a margin of 10 milliseconds for the clock.
    const Case cases[] = {
        {"wait 0", {{0, false, false}}, 0},
        {"wait -5 seconds", {{-5, false, false}}, 0},
        {"wait 6", {{0.1, false, false}}, 0.09},
        {"wait 6 ticks", {{0.1, false, false}}, 0.09},
        {"wait 100 milliseconds", {{0.1, false, false}}, 0.09},
        {"wait 0.1 secs with messages", {{0.1, true, false}}, 0.09},
        {"wait until true", {}, 0},
        {"wait while \"False\"", {}, 0},
    };
    for (const Case& c : cases) {
        // One screen serves all cases, so the calls of the previous case have to go first.
        screen.asked.clear();
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run(c.script), ES_NORMAL) << c.script << eerror.getsvalue().str();
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(took, c.least) << c.script;
        // This must stop the test on a mismatch, because the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(screen.asked.size(), c.asked.size()) << c.script;
        for (size_t i = 0; i < c.asked.size(); i++) {
            EXPECT_DOUBLE_EQ(screen.asked[i].duration, c.asked[i].duration) << c.script;
            EXPECT_EQ(screen.asked[i].dispatch, c.asked[i].dispatch) << c.script;
            EXPECT_EQ(screen.asked[i].anyevent, c.asked[i].anyevent) << c.script;
        }
    }
}

}  // namespace
