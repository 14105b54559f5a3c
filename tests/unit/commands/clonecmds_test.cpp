// The grammar and the execution errors of create (its stack, folder and
// alias forms), clone, rename, revert, define and undefine.
#include <string>

#include "commands/clonecmds.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/group.h"
#include "object/stack.h"
#include "object/templates.h"
#include "script/errorcodes.h"
#include "../scriptfixture.h"

namespace {

// Gives every test a main stack "home" with one card, set as the default stack, so that scripts
// can say "this card" or create a button without naming a stack.
class CloneCommands : public ScriptTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("home"));
        KSdispatcher->appendstack(stack);
        stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
    }

    // A second main stack with one card, named.
    KSStack* otherstack(const char* name) {
        // The default stack is left alone, so scripts still run against home until a test changes
        // KSdefaultstack itself.
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        s->newcard();
        return s;
    }

    // Each script must compile and fail at run time with its code.
    template <size_t N> void checkexecfails(const FailCase (&cases)[N]) {
        for (const auto& c : cases) {
            EXPECT_EQ(run(c.script), ES_ERROR) << c.script;
            // An empty perror shows that the script compiled, so the error must come from running
            // it.
            EXPECT_EQ(perror.getsvalue().str(), "") << c.script;
            EXPECT_TRUE(hascode(eerror, c.code)) << c.script << " wants " << c.code << ", got:\n"
                                                 << eerror.getsvalue().str();
        }
    }

    KSStack* stack = nullptr;
};

TEST_F(CloneCommands, ParseErrors) {
    // A word that is no object type at all ("banana") gets a different code from a known one that
    // cannot be created ("line"). For an alias the code tells how far the reader came: no name, no
    // "to", or no target. The property of define and undefine must be a plain word, so a quoted
    // text or a number counts as nothing.
    const FailCase fails[] = {
        {"create", PE_CREATE_NOTHING},
        {"create invisible", PE_CREATE_NOTHING},
        {"create banana", PE_CREATE_WORD},
        {"create line", PE_CREATE_TYPE},
        {"create audioclip", PE_CREATE_TYPE},
        {"create the", PE_CREATE_TYPE},
        {"create button \"a\" in", PE_CREATE_CONTAINER},
        {"create stack \"a\" with", PE_CREATE_CONTAINER},
        {"create stack with (", PE_CREATE_CONTAINER},
        {"create folder", PE_CREATE_FOLDER_NAME},
        {"create directory (", PE_CREATE_FOLDER_NAME},
        {"create alias", PE_CREATE_FOLDER_NAME},
        {"create alias \"a\" \"b\"", PE_CREATE_ALIAS_TO},
        {"create alias \"a\"", PE_CREATE_ALIAS_TO},
        {"create alias \"a\" to", PE_CREATE_ALIAS_TARGET},
        {"create alias \"a\" to file", PE_CREATE_ALIAS_TARGET},
        {"clone", PE_CLONE_OBJECT},
        {"clone (", PE_CLONE_OBJECT},
        {"clone button 1 as", PE_CLONE_NAME},
        {"clone button 1 as (", PE_CLONE_NAME},
        {"rename", PE_RENAME},
        {"rename \"a\"", PE_RENAME},
        {"rename file folder \"a\" to", PE_RENAME},
        {"define", PE_DEFINE_NOTHING},
        {"define \"x\" of button 1", PE_DEFINE_NOTHING},
        {"define x", PE_DEFINE_OBJECT},
        {"undefine x of", PE_DEFINE_OBJECT},
        {"undefine 3 on button 1", PE_DEFINE_NOTHING},
    };
    checkfails(fails);
}

TEST_F(CloneCommands, FormsParse) {
    // These are only compiled, never run, so the objects they name need not exist. The last form
    // checks that revert stops before "else" instead of reading on for an operand.
    const char* forms[] = {
        "create stack",
        "create stack \"s\"",
        "create invisible stack \"s\" with group 1",
        "create inv window \"s\" in stack \"t\"",
        "create stack with group \"g\"",
        "create stack in this stack",
        "create button in group 1",
        "create folder \"d\"",
        "create directory \"d\" & \"e\"",
        "create defaultFolder x",
        "create alias \"a\" to file \"b\"",
        "create alias \"a\" to \"b\"",
        "clone this stack",
        "clone button \"a\" as \"c\"",
        "clone this card as x & 1",
        "rename \"a\" to \"b\"",
        "rename \"a\" \"b\"",
        "rename file \"a\" to \"b\"",
        "rename folder \"a\" to \"b\"",
        "rename directory \"a\" to \"b\"",
        "revert",
        "define x of button 1",
        "define x on this card",
        "undefine x button 1",
        "if x then revert else clone button 1",
    };
    for (const char* f : forms) {
        EXPECT_EQ(compile("on test\n" + std::string(f) + "\nend test\n"), PS_NORMAL)
            << f << "\n" << perror.getsvalue().str();
        // Cleared so that the errors of one form do not show up in the message of the next.
        perror.clear();
    }
}

TEST_F(CloneCommands, ExecErrors) {
    KSStack* locked = otherstack("locked");
    locked->setstate(false, CS_UNLOCKED);
    // (1/0) parses but fails when evaluated, which makes it a way to reach the code of each
    // operand. Some scripts create the button first, so that the clone gets past finding its
    // object and fails on the name.
    const FailCase fails[] = {
        {"clone button \"nope\"", EE_CLONE_OBJECT},
        {"create button \"a\"\nclone button \"a\" as (1/0)", EE_CLONE_NAME},
        {"clone card 1 of stack \"locked\"", EE_CLONE_LOCKED},
        {"create button \"x\" in card 1", EE_CREATE_CONTAINER},
        {"create stack \"x\" in card 1", EE_CREATE_CONTAINER},
        {"create stack \"x\" with button \"nope\"", EE_CREATE_CONTAINER},
        {"create button (1/0)", EE_CREATE_NAME},
        {"create stack (1/0)", EE_CREATE_NAME},
        {"create folder (1/0)", EE_CREATE_NAME},
        {"create alias \"a\" to (1/0)", EE_CREATE_NAME},
        {"create alias (1/0) to \"b\"", EE_CREATE_ALIAS_NAME},
        {"rename (1/0) to \"b\"", EE_RENAME_OLD},
        {"rename \"a\" to (1/0)", EE_RENAME_NEW},
    };
    checkexecfails(fails);
    // Within the locked stack itself its card is copied.
    KSdefaultstack = locked;
    // The same command failed in the table above with EE_CLONE_LOCKED while home was the default
    // stack; only KSdefaultstack differs here. The stack starts with one card, so the copy makes
    // two.
    EXPECT_EQ(run("clone card 1 of stack \"locked\"\nput the number of cards of stack \"locked\""), ES_NORMAL)
        << eerror.getsvalue().str();
    EXPECT_EQ(out, "2\n");
}

TEST_F(CloneCommands, StacksThatCannotBeModified) {
    stack->setflag(true, F_CANT_MODIFY);
    KSStack* other = otherstack("other");
    // The flag is on home, the stack that would receive the new object, so even a card from the
    // unflagged "other" is refused.
    const FailCase fails[] = {
        {"create button", EE_CREATE_LOCKED},
        {"clone this card", EE_CLONE_CANT_MODIFY},
        {"clone card 1 of stack \"other\"", EE_CLONE_CANT_MODIFY},
    };
    checkexecfails(fails);
    // A card of a locked stack may still be copied into a stack that can be
    // changed.
    stack->setflag(false, F_CANT_MODIFY);
    other->setflag(true, F_CANT_MODIFY);
    // The copy lands in home, the default stack, whose cards "the number of cards" counts: one
    // from SetUp and the new one.
    EXPECT_EQ(run("clone card 1 of stack \"other\"\nput the number of cards"), ES_NORMAL) << eerror.getsvalue().str();
    EXPECT_EQ(out, "2\n");
}

TEST_F(CloneCommands, ControlsOfAStackThatCannotBeModifiedAreNotCloned) {
    // The button has to be made before the flag is set, because create would then fail with
    // EE_CREATE_LOCKED.
    ASSERT_EQ(run("create button \"a\""), ES_NORMAL) << eerror.getsvalue().str();
    stack->setflag(true, F_CANT_MODIFY);
    EXPECT_EQ(run("clone button \"a\""), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_CLONE_CANT_MODIFY)) << eerror.getsvalue().str();
}

TEST_F(CloneCommands, GroupNotClonedWhileABackgroundIsEdited) {
    ASSERT_EQ(run("create group \"g\"\nput the long id of group \"g\""), ES_NORMAL) << eerror.getsvalue().str();
    auto* g = dynamic_cast<KSGroup*>(stack->findcontrolname(OT_GROUP, KSString("g")));
    // Stops the test if the group was not found or is not a KSGroup, since g is used below.
    ASSERT_NE(g, nullptr);
    // While the background is edited the group cannot be named from a
    // script; its own handler reaches it as "me".
    ASSERT_TRUE(g->setscript(KSString("global gerr\non cloneme\ntry\nclone me\ncatch e\nput e into gerr\n"
                                      "end try\nend cloneme\n")));
    stack->openrect(WM_TOPLEVEL);
    stack->startedit(g);
    ASSERT_TRUE(stack->iseditingbackground());
    // The handler catches the error of the clone itself, so the message ends normally and the
    // proof is in gerr.
    EXPECT_EQ(g->message("cloneme"), ES_NORMAL);
    // Four characters are a three-digit code and its comma, which pins the code to the start of
    // the first line.
    EXPECT_EQ(global("gerr").substr(0, 4), std::to_string(EE_CLONE_LOCKED) + ",");
    stack->stopedit();
}

TEST_F(CloneCommands, InvisibleStackLeavesTheTemplateVisible) {
    // s3 is made invisible, then the template is read, then s4 is made without the word. The
    // output false, true, true shows that "invisible" reached neither the template nor the next
    // stack.
    EXPECT_EQ(run("create invisible stack \"s3\"\nput the visible of stack \"s3\"\n"
                  "put the visible of the templateStack\ncreate stack \"s4\"\nput the visible of stack \"s4\""),
              ES_NORMAL)
        << eerror.getsvalue().str();
    EXPECT_EQ(out, "false\ntrue\ntrue\n");
    EXPECT_TRUE(KStemplatestack->getflag(F_VISIBLE));
}

TEST_F(CloneCommands, RefusedMainStackDropsTheNewStack) {
    KSStack* sub = otherstack("sub");
    // otherstack makes a main stack, so sub is taken off the dispatcher's list before it is put
    // under "main".
    KSdispatcher->removestack(sub);
    otherstack("main")->appendsubstack(sub);
    // Counted after the stacks above are in place, so that any difference later comes from the
    // create alone. An empty list is a null pointer and counts as 0.
    uint32_t before = KSdispatcher->getstacks() ? uint32_t(ksringsnapshot(KSdispatcher->getstacks()).size()) : 0;
    EXPECT_EQ(run("create stack \"x\" with stack \"sub\""), ES_ERROR);
    EXPECT_TRUE(hascode(eerror, EE_CREATE_CONTAINER)) << eerror.getsvalue().str();
    // A stack "x" left behind by the refused command would make the count one higher.
    EXPECT_EQ(ksringsnapshot(KSdispatcher->getstacks()).size(), before);
    EXPECT_EQ(KSdefaultstack, stack);
}

TEST_F(CloneCommands, DefineAndUndefineDoNothing) {
    // No button "nope" exists, yet undefine is no error, and the last line shows that the script
    // carried on.
    EXPECT_EQ(run("create button \"a\"\ndefine x of button \"a\"\nundefine x on button \"nope\"\nput 1"), ES_NORMAL)
        << eerror.getsvalue().str();
    EXPECT_EQ(out, "1\n");
}

}  // namespace
