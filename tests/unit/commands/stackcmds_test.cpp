// The grammar of go, push, pop and the window-mode commands: what each form
// of go reads into its references, and the parse error of each bad form.
#include <string>

#include "commands/stackcmds.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "script/chunk.h"
#include "script/errorcodes.h"
#include "../scriptfixture.h"

namespace {

// Most tests here only compile. For go, parsego wraps a line in a handler, compiles it, takes the
// handler's first statement and writes its references, mode and options as one string, so a table
// row can state the whole parse result. The remaining tests run scripts against the one-card stack
// that SetUp makes the default, and check either the text left in the result or the error code.
class StackCommands : public ScriptTest {
protected:
    void SetUp() override {
        // The execution errors look this stack up by the name "nav", which works because it is
        // appended to the dispatcher. As the default stack it is also where a go without a stack
        // looks for its card.
        stack = new KSStack();
        stack->setname(KSString("nav"));
        KSdispatcher->appendstack(stack);
        stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
    }

    // One reference as kind, with "e" when it holds an expression.
    static std::string ref(const KSChunkRef* r) {
        std::string out;
        // The chain is followed through next, so two linked references of kinds 27 and 26 that
        // hold expressions give "27e>26e", and a null pointer gives "-". The numbers are the raw
        // values of kind: renumbering those changes the expected strings.
        for (; r; r = r->next) {
            if (!out.empty()) out += ">";
            out += std::to_string(r->kind) + (r->start ? "e" : "");
        }
        return out.empty() ? "-" : out;
    }

    // The go statement a one-line handler holds, described.
    std::string parsego(const std::string& line) {
        // The error text is part of the returned string, so what an earlier line left in perror
        // must go first.
        perror.clear();
        if (compile("on test\n" + line + "\nend test\n") != PS_NORMAL) return "error " + perror.getsvalue().str();
        KSHandler* h = hl->findhandler(HT_MESSAGE, KSString("test"));
        // A missing handler and a first statement of another kind both end as null, and the caller
        // sees "no go" in the comparison instead of a crash.
        auto* go = h ? dynamic_cast<KSGo*>(h->getstatements()) : nullptr;
        if (!go) return "no go";
        // The mode is always written, while the options show up only when they differ from a plain
        // go; "invisible" therefore stands for isvisible() being false.
        return "card " + ref(go->getcardref()) + " bg " + ref(go->getbackgroundref()) + " stack " +
               ref(go->getstackrefs()) + " mode " + std::to_string(go->getmode()) + (go->ismarked() ? " marked" : "") +
               (go->isvisible() ? "" : " invisible") + (go->isthiswindow() ? " thiswindow" : "") +
               (go->getwindow() ? " window" : "");
    }

    KSStack* stack = nullptr;
};

TEST_F(StackCommands, GoReadsItsReferences) {
    // Rows without "as" read mode 16. An "e" behind the kind can also be a count, as in "go back
    // 3". A bare string names a stack, and "in a new window" leaves no trace because it sets
    // neither window option.
    const ScriptCase cases[] = {
        {"go to card \"b\"", "card 27e bg - stack - mode 16"},
        {"go next", "card 21 bg - stack - mode 16"},
        {"go prev", "card 22 bg - stack - mode 16"},
        {"go to the last card", "card 20 bg - stack - mode 16"},
        {"go to card 3", "card 27e bg - stack - mode 16"},
        {"go first card", "card 10 bg - stack - mode 16"},
        {"go to card id 1002", "card 26e bg - stack - mode 16"},
        {"go to next marked card", "card 21 bg - stack - mode 16 marked"},
        {"go recent card", "card 8 bg - stack - mode 16"},
        {"go recent", "card 8 bg - stack - mode 16"},
        {"go back", "card 2 bg - stack - mode 16"},
        {"go back 3", "card 2e bg - stack - mode 16"},
        {"go forward", "card 3 bg - stack - mode 16"},
        {"go start card", "card 1 bg - stack - mode 16"},
        {"go finish", "card 4 bg - stack - mode 16"},
        {"go home", "card - bg - stack 5 mode 16"},
        {"go help", "card - bg - stack 6 mode 16"},
        {"go to this stack", "card - bg - stack 9 mode 16"},
        {"go stack \"x\"", "card - bg - stack 27e mode 16"},
        {"go \"x\"", "card - bg - stack 27e mode 16"},
        {"go to stack id 3", "card - bg - stack 26e mode 16"},
        {"go to background 2", "card - bg 27e stack - mode 16"},
        // The stack given last is the outer one and stands first.
        {"go to card 2 of first background of stack id 3 of stack \"b\"", "card 27e bg 10 stack 27e>26e mode 16"},
        {"go to card 1 of \"b\"", "card 27e bg - stack 27e mode 16"},
        // An expression that starts with a keyword names a card.
        {"go field 1", "card 27e bg - stack - mode 16"},
        {"go line 2 of x", "card 27e bg - stack - mode 16"},
        {"go the value of x", "card 27e bg - stack - mode 16"},
        {"go invisible stack \"x\"", "card - bg - stack 27e mode 16 invisible"},
        {"go stack \"x\" in window \"y\"", "card - bg - stack 27e mode 16 window"},
        {"go stack \"x\" in the window of stack \"y\"", "card - bg - stack 27e mode 16 window"},
        {"go stack \"x\" in this window", "card - bg - stack 27e mode 16 thiswindow"},
        {"go stack \"x\" in the window of current stack", "card - bg - stack 27e mode 16 thiswindow"},
        {"go stack \"x\" in a new window", "card - bg - stack 27e mode 16"},
        {"go stack \"x\" as palette", "card - bg - stack 27e mode 4"},
        {"go stack \"x\" as modal", "card - bg - stack 27e mode 5"},
        {"go stack \"x\" as drawer", "card - bg - stack 27e mode 13"},
        {"go stack \"x\" as 4", "card - bg - stack 27e mode 4"},
        {"go next as sheet", "card 21 bg - stack - mode 6"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsego(c.script), c.output) << c.script;
}

TEST_F(StackCommands, ParseErrors) {
    // The parts of a destination go from the inside out, card, background, stack; a card named
    // after a background or a stack is PE_GO_ORDER. A number after "as" is accepted only if it is
    // a usable mode: 4 parses above, 0 does not.
    const FailCase fails[] = {
        {"go", PE_GO_END},
        {"go to the", PE_GO_END},
        {"go to card 1 of", PE_GO_END},
        {"go to card", PE_GO_DESTINATION},
        {"go to card 1 of button 1", PE_GO_OBJECT},
        {"go to background 1 of card 2", PE_GO_ORDER},
        {"go to stack \"a\" of card 2", PE_GO_ORDER},
        {"go into x", PE_GO_PREPOSITION},
        {"go stack \"x\" in window", PE_GO_WINDOW},
        {"go cards", PE_GO_SECOND},
        {"go to card 1 of the value of x", PE_GO_SECOND},
        {"go as 16", PE_GO_AS},
        {"go stack \"x\" as 0", PE_GO_AS},
        {"go stack \"x\" as banana", PE_GO_AS},
        {"go stack \"x\" as put", PE_GO_AS},
        {"push (", PE_PUSH},
        {"pop", PE_POP_CARD},
        {"pop card as x", PE_POP_PREP},
        {"pop card into", PE_POP_DEST},
        {"toplevel", PE_WINDOW_MODE},
        {"palette stack \"x\" at", PE_WINDOW_MODE},
        {"sheet stack \"x\" in", PE_WINDOW_MODE},
        {"drawer stack \"x\" aligned to", PE_WINDOW_MODE},
    };
    checkfails(fails);
}

TEST_F(StackCommands, OtherFormsParse) {
    const char* forms[] = {
        "push card",
        "push",
        "push recent card",
        "push card 2",
        "push this card",
        "pop card",
        "pop card into x",
        "pop card after x",
        "if x then push card else pop card",
        "toplevel stack \"x\"",
        "palette \"x\" at 10,20",
        "sheet stack \"x\" in this stack",
        "drawer stack \"x\" at \"left\" in stack \"y\" aligned to \"top\"",
        "popup button 1 at 10,10",
        "if x then go next else go prev",
    };
    // The forms are not run, so the stacks and buttons they name need not exist. The two one-line
    // ifs check that "push card" and "go next" leave the word else to the if.
    for (const char* f : forms) {
        EXPECT_EQ(compile("on test\n" + std::string(f) + "\nend test\n"), PS_NORMAL)
            << f << "\n" << perror.getsvalue().str();
        perror.clear();
    }
}

TEST_F(StackCommands, GoToACardThatIsNotThereSaysSo) {
    stack->newcard()->setname(KSString("b"));
    // A missing card is no script error: the run ends normally and only the result tells.
    EXPECT_EQ(run("go to card \"nope\"\nput the result"), ES_NORMAL) << eerror.getsvalue().str();
    EXPECT_EQ(out, "No such card\n");
    // The stack lookup says which lookup failed.
    EXPECT_EQ(run("go stack \"nowhere\"\nput the result"), ES_NORMAL);
    // This text differs from the one above only in its first letter, and the comparison is exact,
    // so each lookup keeps its own wording.
    EXPECT_EQ(out, "no such card\n");
}

TEST_F(StackCommands, ExecErrors) {
    // The division (1/0) parses and fails when evaluated, so its place in the line decides the
    // code. A window that is not found is an error too, unlike a card that is not found. A bad
    // stack inside another stack gets the code of the chunk lookup, not EE_GO_STACK.
    const FailCase fails[] = {
        {"go to stack (1/0)", EE_GO_STACK},
        {"go to card 1 of background (1/0)", EE_GO_BACKGROUND},
        {"go to stack \"nav\" in window (1/0)", EE_GO_WINDOW},
        {"go to stack \"nav\" in window \"nowhere\"", EE_GO_WINDOW},
        {"go to this stack as popup", EE_GO_MENU},
        {"go to stack (1/0) of stack \"nav\"", EE_CHUNK_STACK},
        {"push button 1", EE_PUSH_NO_OBJECT},
        {"toplevel (1/0)", EE_WINDOW_MODE},
    };
    checkfails(fails);
}

}  // namespace
