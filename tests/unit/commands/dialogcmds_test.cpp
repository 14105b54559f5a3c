// answer and ask: the grammar and its errors, the failures of evaluation,
// and the dialog stacks run with a user interface: the request they read,
// the reply they leave, the window mode they open in and tracing switched
// off meanwhile.
#include <string>

#include "object/globalproperties.h"
#include "script/debug.h"
#include "script/errorcodes.h"
#include "../object/stackfixture.h"
#include "../scriptfixture.h"

using namespace std::string_literals;

namespace {

// Covers what needs no dialog stack: grammar and operands that fail. DialogStacks below sets up
// the screen and the stacks.
class DialogCommands : public ScriptTest {};

TEST_F(DialogCommands, FormsThatParse) {
    // Only compiled, so no dialog opens here.
    const char* forms[] = {
        "answer \"x\"",
        "answer \"x\" with \"a\" or \"b\" and \"c\" titled \"t\" as sheet",
        "answer error \"x\" with (\"a\" & \"b\")",
        "answer info \"x\"",
        "answer program \"x\"",
        "answer titled \"x\"",
        "answer sheet \"x\"",
        "answer file \"p\"",
        "answer file \"p\" with \"/tmp\" with filter \"*\" titled \"t\"",
        "answer files \"p\" with type \"a\" or type \"b\" or types \"c\"",
        "answer file \"p\" with \"/tmp\" of type \"TEXT\"",
        "answer folder \"p\" with \"/tmp\" as sheet",
        "answer directory \"p\"",
        "answer color",
        "answer color with \"red\" titled \"c\"",
        "answer effect",
        "answer printer as sheet",
        "answer record titled \"r\"",
        "ask \"x\"",
        "ask question \"x\" with \"d\" titled \"t\" as sheet",
        "ask password \"x\"",
        "ask password clear \"x\" with \"d\"",
        "ask file \"p\" with \"a.txt\" with filter \"*\"",
        "ask file \"p\" with type \"TEXT\" or types \"PICT\"",
    };
    for (const char* f : forms) {
        std::string script = "on test\n" + std::string(f) + "\nend test\n";
        EXPECT_EQ(compile(script), PS_NORMAL) << f << "\n" << perror.getsvalue().str();
        // Keeps the errors of one form out of the message for the next.
        perror.clear();
    }
}

TEST_F(DialogCommands, ParseErrors) {
    // Nearly all faults of answer share PE_ANSWER_KIND; a missing title has its own code, which
    // ask shares. After a type, "or" must be followed by "type" or "types" again, so or \"b\"
    // alone fails. The plural "files" belongs to answer only, and a second plain "with" is
    // refused.
    const FailCase fails[] = {
        {"answer \"x\" as banana", PE_ANSWER_KIND},
        {"answer \"x\" as", PE_ANSWER_KIND},
        {"answer", PE_ANSWER_KIND},
        {"answer warning", PE_ANSWER_KIND},
        {"answer \"x\" with", PE_ANSWER_KIND},
        {"answer \"x\" with \"a\" or", PE_ANSWER_KIND},
        {"answer types \"x\"", PE_ANSWER_KIND},
        {"answer file", PE_ANSWER_KIND},
        {"answer file \"p\" with filter", PE_ANSWER_KIND},
        {"answer file \"p\" with type \"a\" or \"b\"", PE_ANSWER_KIND},
        {"answer file \"p\" with \"a\" with \"b\"", PE_ANSWER_KIND},
        {"answer file \"p\" of \"TEXT\"", PE_ANSWER_KIND},
        {"answer folder \"p\" with", PE_ANSWER_KIND},
        {"answer color with", PE_ANSWER_KIND},
        {"answer \"x\" titled", PE_ANSWER_TITLE},
        {"answer effect titled", PE_ANSWER_TITLE},
        {"ask", PE_ASK_PROMPT},
        {"ask password clear", PE_ASK_PROMPT},
        {"ask \"p\" with", PE_ASK_OPERAND},
        {"ask file \"p\" with type", PE_ASK_OPERAND},
        {"ask file \"p\" with filter", PE_ASK_OPERAND},
        {"ask files \"p\"", PE_ANSWER_KIND},
        {"ask \"p\" titled", PE_ANSWER_TITLE},
        {"ask \"p\" as window", PE_ANSWER_KIND},
    };
    checkfails(fails);
}

TEST_F(DialogCommands, OperandsThatFailToEvaluate) {
    // ("a" + 1) parses but cannot be evaluated, since "a" is not a number. The code depends on the
    // operand's place: the prompt of a file or folder dialog gives EE_ANSWER_PROMPT, as does the
    // starting colour, while the prompt of a plain ask gives EE_ASK_PASSWORD.
    const FailCase fails[] = {
        {"answer (\"a\" + 1) with \"OK\"", EE_ANSWER_OPERAND},
        {"answer \"x\" with (\"a\" + 1)", EE_ANSWER_OPERAND},
        {"answer \"x\" titled (\"a\" + 1)", EE_ANSWER_TITLE},
        {"answer file (\"a\" + 1)", EE_ANSWER_PROMPT},
        {"answer file \"p\" with (\"a\" + 1)", EE_ANSWER_OPERAND},
        {"answer file \"p\" with filter (\"a\" + 1)", EE_ANSWER_OPERAND},
        {"answer file \"p\" with type \"a\" or type (\"a\" + 1)", EE_ANSWER_OPERAND},
        {"answer folder (\"a\" + 1)", EE_ANSWER_PROMPT},
        {"answer folder \"p\" with (\"a\" + 1)", EE_ANSWER_OPERAND},
        {"answer color with (\"a\" + 1)", EE_ANSWER_PROMPT},
        {"answer printer titled (\"a\" + 1)", EE_ANSWER_TITLE},
        {"ask (\"a\" + 1)", EE_ASK_PASSWORD},
        {"ask password \"p\" with (\"a\" + 1)", EE_ASK_PASSWORD},
        {"ask \"p\" titled (\"a\" + 1)", EE_ANSWER_TITLE},
        {"ask file (\"a\" + 1)", EE_ANSWER_PROMPT},
        {"ask file \"p\" with type (\"a\" + 1)", EE_ANSWER_OPERAND},
    };
    checkfails(fails);
}

// A card of a dialog stack that notes, when the stack opens, the request,
// the window mode and whether tracing was on, and then lets the stack's
// script answer.
class DialogCard : public KSCard {
public:
    // The notes must be taken before KSCard::handle passes the message on, because the stack's
    // openStack handler then overwrites the dialogData with the reply and closes the stack.
    KSExecStatus handle(uint8_t kind, KSString message, KSParameter* params, bool pass, bool throughcard) override {
        if (message.view() == "openStack") {
            opened++;
            tracing = KStracing;
            mode = getstack()->getmode();
            KSExecContext ctx;
            KSdialogdatavar->eval(ctx);
            request = ctx.getstring();
        }
        return KSCard::handle(kind, message, params, pass, throughcard);
    }
    int opened = 0;
    // Starts as true so that a test expecting false passes only if openStack really came and noted
    // it.
    bool tracing = true;
    uint32_t mode = 0;
    std::string request;
};

// Runs the commands against dialog stacks made by the test. newdialog builds a stack that answers
// by itself, ask stores the reply in gReply and runs the command, and the DialogCard keeps what
// the stack saw on opening.
class DialogStacks : public ScriptTest {
protected:
    void SetUp() override {
        oldscreen = KSscreen;
        KSscreen = &screen;
        // Without this no dialog would open, as WithoutAUserInterfaceNoDialogOpens shows.
        KSnoui = false;
        home = new KSStack();
        home->setname(KSString("home"));
        KSdispatcher->appendstack(home);
        home->setrect({0, 0, 400, 300});
        home->newcard();
        home->openrect(WM_TOPLEVEL);
        KSdefaultstack = home;
        // The three globals are how ask passes the reply in and reads the outcome after the script
        // has ended.
        preamble = "global gIt, gResult, gReply";
    }
    void TearDown() override {
        // The stacks are closed while the recording screen is still KSscreen, since that screen
        // goes away with the fixture.
        if (KSstacks) KSstacks->closeall();
        KSscreen = oldscreen;
        // Tracing is global, so a test that switched it on must not leave it on for the next one.
        kssettracing(false);
    }
    // A dialog stack of that name whose openStack handler replies with the
    // global gReply and closes the stack.
    DialogCard* newdialog(const char* name) {
        // The name is what ties the stack to a command: "Answer Dialog", "Ask Dialog", "File
        // Selector" or "Color Chooser".
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        s->setrect({0, 0, 200, 100});
        // The stack gets this card in place of an ordinary one, so that openStack passes through
        // DialogCard::handle.
        auto* card = new DialogCard();
        s->addcard(card);
        s->setscript(KSString("global gReply\non openStack\n  set the dialogData to gReply\n  close this stack\n"
                              "end openStack\n"));
        return card;
    }
    // Runs the command with the reply: "it" and the result after it.
    std::string ask(const std::string& command, const std::string& reply) {
        // The reply has to be in place before the run, because the dialog's handler reads it while
        // the command is still waiting.
        setglobal("gReply", reply);
        // "it" and the result are copied straight after the command. A reply of "OK" comes back as
        // "OK|" and a cancelled dialog as "|Cancel".
        EXPECT_EQ(run(command + "\nput it into gIt\nput the result into gResult"), ES_NORMAL)
            << command << "\n" << perror.getsvalue().str() << eerror.getsvalue().str();
        return global("gIt") + "|" + global("gResult");
    }

    RecordingScreen screen;
    KSScreenBase* oldscreen = nullptr;
    KSStack* home = nullptr;
};

TEST_F(DialogStacks, TheReplyBecomesTheAnswer) {
    DialogCard* answer = newdialog("Answer Dialog");
    DialogCard* askdialog = newdialog("Ask Dialog");
    struct Case {
        const char* command;
        std::string reply;
        std::string out;  // "it|the result"
    };
    const Case cases[] = {
        {"answer \"Hello\" with \"OK\" or \"Cancel\"", "OK", "OK|"},
        {"answer \"Hello\"", "", "|Cancel"},
        // One NUL byte is the cancelled ask; an empty reply is an answer.
        {"ask \"Name?\"", std::string(1, '\0'), "|Cancel"},
        {"ask \"Name?\"", "", "|"},
        {"ask password \"Secret\"", "Bo", "Bo|"},
        // Only ask reads the NUL byte as a cancel.
        {"answer \"x\"", std::string(1, '\0'), std::string(1, '\0') + "|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(c.command, c.reply), c.out) << c.command;
    }
    // The table holds three answer and three ask commands, and each must open its own stack
    // exactly once.
    EXPECT_EQ(answer->opened, 3);
    EXPECT_EQ(askdialog->opened, 3);
    // The request is a list of fields parted by NUL bytes: the kind, the title (empty here), then
    // the prompt. The s suffix is needed because a plain literal would end at the first NUL. The
    // card holds the latest request, that of the last case for its stack.
    EXPECT_EQ(answer->request, "answer plain\0\0x\0"s);
    EXPECT_EQ(askdialog->request, "ask password\0\0Secret\0"s);
}

TEST_F(DialogStacks, ADialogIsModalOrASheetWithTracingOff) {
    DialogCard* card = newdialog("Ask Dialog");
    // Tracing is switched on first so that the checks mean something: off while the dialog is
    // open, on again afterwards.
    kssettracing(true);
    EXPECT_EQ(ask("ask \"x\" titled \"T\"", "a"), "a|");
    EXPECT_EQ(card->mode, uint32_t(WM_MODAL));
    EXPECT_FALSE(card->tracing);
    EXPECT_TRUE(KStracing);
    EXPECT_EQ(card->request, "ask plain\0T\0x\0"s);
    // The same stack is opened a second time, now as a sheet, so the mode follows the command and
    // not the stack.
    EXPECT_EQ(ask("ask \"x\" as sheet", "b"), "b|");
    EXPECT_EQ(card->mode, uint32_t(WM_SHEET));
    // Opening the dialogs must not leave one of them as the default stack.
    EXPECT_EQ(KSdefaultstack, home);
}

TEST_F(DialogStacks, FilesAndColoursUseTheirStacksWhenTheSystemDialogsAreOff) {
    DialogCard* files = newdialog("File Selector");
    DialogCard* colours = newdialog("Color Chooser");
    // With these two off, the commands go to the stacks made above.
    KSsystemfileselector = false;
    KSsystemcolorselector = false;
    EXPECT_EQ(ask("answer file \"Pick\" with type \"TEXT\"", "/tmp/a"), "/tmp/a|");
    EXPECT_EQ(files->request, "answer file\0\0Pick\0\0\0TEXT"s);
    // For a file an empty reply means cancel, whereas a plain ask takes it as an answer.
    EXPECT_EQ(ask("ask file \"Save\" with \"b\"", ""), "|Cancel");
    EXPECT_EQ(files->request, "ask file\0\0Save\0\0b\0"s);
    EXPECT_EQ(ask("answer color with \"red\"", "255,0,0"), "255,0,0|");
    EXPECT_EQ(colours->request, "answer color\0\0red"s);
    // Both settings are global, so they are put back for later tests. A failed EXPECT does not end
    // the test, so these lines are still reached.
    KSsystemfileselector = true;
    KSsystemcolorselector = true;
}

TEST_F(DialogStacks, WithoutADialogStackNothingIsShown) {
    // Neither the request nor anything else comes back as the answer.
    EXPECT_EQ(ask("answer \"Hello\" with \"OK\"", "OK"), "|Cancel");
    // "Bo" is waiting in gReply, but no "Ask Dialog" stack exists to hand it over, so the command
    // counts as cancelled.
    EXPECT_EQ(ask("ask \"Name?\"", "Bo"), "|Cancel");
}

TEST_F(DialogStacks, WithoutAUserInterfaceNoDialogOpens) {
    DialogCard* card = newdialog("Answer Dialog");
    // Set after SetUp has switched the interface on. The dialog stack exists this time, so the
    // count of 0 below shows that the setting alone keeps it shut.
    KSnoui = true;
    EXPECT_EQ(ask("answer \"Hello\" with \"OK\"", "OK"), "|Cancel");
    EXPECT_EQ(card->opened, 0);
    EXPECT_EQ(global("gIt"), "");
}

}  // namespace
