// The grammar of call, send, insert, start, stop, library and breakpoint,
// and the start and insert checks that scripts cannot reach yet.
#include <string>

#include "object/card.h"
#include "object/control.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "script/errorcodes.h"
#include "../scriptfixture.h"

namespace {

// A stack with a card holding a group G.
class MessageCommands : public ScriptTest {
protected:
    // Builds the stack by hand and registers it with the dispatcher, without opening it in a
    // window.
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("msg"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        // Both globals point to the new stack so that scripts naming card 1 or group "G" find them
        // here.
        KSdefaultstack = KSstaticstack = stack;
        // The local control serves only as a template: clone makes the group that is attached to
        // the card, and the template goes away when SetUp returns.
        KSPlainControl t(OT_GROUP, "group");
        t.clone(card, ATTACH_NEW)->setname(KSString("G"));
    }

    KSStack* stack = nullptr;
    KSCard* card = nullptr;
};

TEST_F(MessageCommands, FormsThatParse) {
    // The forms cover the optional words: start takes a player or me without a mode word, and stop
    // editing, stop playing and stop player work with or without an object. These forms are only
    // compiled, so the stacks and buttons they name need not exist.
    const char* forms[] = {
        "call \"foo\"",
        "call \"foo 1,2\" to this card",
        "call \"foo\" of button 1 in 3 seconds",
        "call \"foo\" on me",
        "send \"foo\" to program \"x\" with \"aevtodoc\" without reply",
        "insert the script of button 1 into front",
        "insert script on this card onto back",
        "start using stack \"lib\"",
        "start using this stack",
        "start using \"lib\" & x",
        "start using x",
        "start editing group 1",
        "start player 1",
        "start me",
        "library stack \"lib\"",
        "library x",
        "stop using stack \"lib\"",
        "release using x",
        "stop editing",
        "stop editing group 1",
        "stop recording",
        "stop playing",
        "stop player",
        "stop player 1",
        "stop playing player 1",
        "stop moving button 1",
        "if x then stop editing else stop playing",
        "breakpoint",
    };
    for (const char* f : forms) {
        std::string script = "on test\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        // Clearing the list keeps the errors of one form out of the report for the next.
        perror.clear();
    }
}

TEST_F(MessageCommands, ParseErrors) {
    // The three ways to name a missing library stack, start using, stop using and library, share
    // PE_START_OBJECT. The object after stop editing is optional, but once something follows it
    // must parse: the bare form compiles and "stop editing (" does not.
    const FailCase fails[] = {
        {"call", PE_SEND_MESSAGE},
        {"call \"foo\" to", PE_SEND_TARGET},
        {"send \"foo\" to me in", PE_DELAY},
        {"insert", PE_INSERT_SCRIPT},
        {"insert the name of me into front", PE_INSERT_SCRIPT},
        {"insert script me into front", PE_INSERT_SCRIPT},
        {"insert script of into front", PE_INSERT_OBJECT},
        {"insert script of me front", PE_INSERT_INTO},
        {"insert script of me into", PE_INSERT_WHERE},
        {"insert script of me into middle", PE_INSERT_WHERE},
        {"start", PE_START_NOTHING},
        {"start nonsense", PE_START_MODE},
        {"start using", PE_START_OBJECT},
        {"start using stack", PE_START_OBJECT},
        {"start editing", PE_START_OBJECT},
        {"library", PE_START_OBJECT},
        {"stop", PE_STOP_NOTHING},
        {"stop nonsense", PE_STOP_MODE},
        {"stop using", PE_START_OBJECT},
        {"stop moving", PE_STOP_OBJECT},
        {"stop drag", PE_STOP_OBJECT},
        {"stop editing (", PE_STOP_OBJECT},
    };
    checkfails(fails);
}

TEST_F(MessageCommands, StartEditingAGroupOfAStackThatCannotBeModified) {
    // The group exists and can be found, so the error comes from the flag on its stack and not
    // from a failed lookup.
    stack->setflag(true, F_CANT_MODIFY);
    EXPECT_EQ(run("start editing group \"G\""), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_START_CANT_MODIFY)) << eerror.getsvalue().str();
}

TEST_F(MessageCommands, InsertNeedsAScriptThatCompiles) {
    // The open parenthesis has no expression after it, so this script cannot compile.
    card->setscript(KSString("on ping\n  put (\nend ping\n"));
    // Whatever setting the broken script may have reported is dropped before the test script is
    // compiled.
    perror.clear();
    EXPECT_EQ(run("insert the script of card 1 into front"), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_INSERT)) << eerror.getsvalue().str();
    // A refused insert must leave the list of front scripts as it was, which here means no list at
    // all.
    EXPECT_EQ(KSfrontscripts, nullptr);
}

TEST_F(MessageCommands, StartUsingNeedsAScriptThatCompiles) {
    stack->setscript(KSString("on ping\n  put (\nend ping\n"));
    perror.clear();
    EXPECT_EQ(run("start using \"msg\""), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_START_OBJECT)) << eerror.getsvalue().str();
    // The stack must not be left in the list of used stacks when its script is refused.
    EXPECT_TRUE(KSusing.empty());
    // Taking it out again needs no script.
    EXPECT_EQ(run("stop using \"msg\""), ES_NORMAL);
}

}  // namespace
