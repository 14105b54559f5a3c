#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/controlstatements.h"
#include "script/declarations.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/factory.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/stackguard.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"
#include "../scriptfixture.h"

namespace {

// LogPut objects are made through a plain function pointer that has no room for a fixture
// argument, so they find the log here. It must point at a live string whenever a LogPut without a
// destination executes.
std::string* putlog = nullptr;

// A stand-in for "put": "put e" appends the text of e and ";" to the log,
// "put e into v" (or v[key]) stores it.
class LogPut : public KSStatement {
public:
    ~LogPut() override {
        delete source;
        delete dest;
    }
    KSReaderStatus parse(KSScriptReader& sp) override {
        initpoint(sp);
        if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return PS_ERROR;
        // Without "into" the statement is complete and dest stays null, which is how exec later
        // knows to log instead of store.
        if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_INTO) != PS_NORMAL) return PS_NORMAL;
        KSCharClass type;
        KSHandler* h = sp.gethandler();
        if (sp.next(type) != PS_NORMAL || type != CC_WORD || !h) return PS_ERROR;
        // An existing variable is preferred; an unknown name creates one that starts empty. This
        // lets bodies use variables without declaring them.
        if (h->findvar(sp.gettoken(), &dest) != PS_NORMAL &&
            h->newvar(sp.gettoken(), KSemptystring, &dest) != PS_NORMAL)
            return PS_ERROR;
        return dest->parsekey(sp);
    }
    KSExecStatus exec(KSExecContext& ep) override {
        // The expression is evaluated in a copy of the context, so its result does not replace the
        // value held by the caller's ep.
        KSExecContext ctx(ep);
        if (source->eval(ctx) != ES_NORMAL) return ES_ERROR;
        if (dest) return dest->set(ctx);
        *putlog += ctx.gettext().str() + ";";
        return ES_NORMAL;
    }

private:
    // Both pointers are owned here and deleted by the destructor. They start null, so a statement
    // whose parse stopped halfway can still be destroyed.
    KSExpression* source = nullptr;
    KSVarref* dest = nullptr;
};

KSStatement* testcommands(int32_t id) { return id == 78 ? new LogPut() : nullptr; }

// The stand-in put is the only command, and every handler must compile.
class Control : public ScriptTest {
protected:
    Control() {
        // The hook is shared by the whole process, so the former one is kept and the destructor
        // puts it back.
        oldcommands = KSnewcommandhook;
        KSnewcommandhook = testcommands;
        putlog = &log;
        mustcompile = true;
    }
    ~Control() override {
        KSnewcommandhook = oldcommands;
        putlog = nullptr;
    }

    std::string log;
    KSStatement* (*oldcommands)(int32_t) = nullptr;
};

// A handler body and the log it must leave. Each logged put adds its text and a semicolon, so an
// empty value shows as a lone semicolon, while a put with "into" adds nothing.
struct RunCase {
    const char* body;
    const char* log;
};

// The counting loop first sets the variable one step short of the start, then raises and tests it
// before a pass, storing the raised value only if it is within the end. So 1 to 3 leaves i at 3,
// and 1 to 0 runs no pass and leaves i at 0. When the body adds 1 itself, i goes from 1 to 2, is
// raised to 3, and so on, giving 1, 3, 5.
TEST_F(Control, RepeatForms) {
    // Pass counts are rounded to the nearest whole number: 2.5 gives three passes, 2.4 gives two,
    // and zero or less gives none. Items of ",a,,b," are empty, a, empty and b, as a closing
    // delimiter adds no further item. A plain text has no elements, so that loop does not run.
    const RunCase cases[] = {
        {"repeat with i = 1 to 3\nput i\nend repeat\nput i", "1;2;3;3;"},
        {"repeat with i = 3 down to 1\nput i\nend repeat", "3;2;1;"},
        // The raised value is tested against the end before a pass: no pass
        // goes beyond it.
        {"repeat with i = 1 to 10 step 4\nput i\nend repeat", "1;5;9;"},
        {"repeat with i = 10 to 1 step -4\nput i\nend repeat", "10;6;2;"},
        {"repeat with i = 1 to 9 step 4\nput i\nend repeat", "1;5;9;"},
        {"repeat with i = 1 to 0\nput i\nend repeat\nput i", "0;"},
        // The body moves the variable: the count follows it.
        {"repeat with i = 1 to 5\nput i\nput i + 1 into i\nend repeat", "1;3;5;"},
        {"repeat 2.5 times\nput 1\nend repeat", "1;1;1;"},
        {"repeat 2.4\nput 1\nend repeat", "1;1;"},
        {"repeat -1 times\nput 1\nend repeat", ""},
        {"repeat 0 times\nput 1\nend repeat", ""},
        {"repeat for 2 times\nput 1\nend repeat", "1;1;"},
        {"put 0 into i\nrepeat until i > 2\nput i\nput i + 1 into i\nend repeat", "0;1;2;"},
        {"put 0 into i\nrepeat while i < 2\nput i\nput i + 1 into i\nend repeat", "0;1;"},
        {"put 0 into i\nrepeat\nput i + 1 into i\nif i > 3 then exit repeat\nend repeat\nput i", "4;"},
        {"put 0 into i\nrepeat forever\nput i + 1 into i\nif i = 2 then exit repeat\nend repeat\nput i",
         "2;"},
        {"repeat with i = 1 to 4\nif i = 2 then next repeat\nput i\nend repeat", "1;3;4;"},
        {"repeat with i = 1 to 4\nif i mod 2 = 0 then\nnext repeat\nend if\nput i\nend repeat", "1;3;"},
        {"repeat for each item w in \",a,,b,\"\nput w\nend repeat", ";a;;b;"},
        {"repeat for each char c in \"abc\"\nput c\nend repeat", "a;b;c;"},
        {"repeat for each token t in \"put x+1\"\nput t\nend repeat", "put;x;+;1;"},
        {"repeat for each element e in \"abc\"\nput e\nend repeat", ""},
        {"repeat for each item w in 12\nput w\nend repeat", "12;"},
        {"repeat with i = 1 to 2\nrepeat with j = 1 to 2\nput i & j\nend repeat\nend repeat",
         "11;12;21;22;"},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(run(c.body), ES_NORMAL) << c.body << "\n" << eerror.getsvalue().str();
        EXPECT_EQ(log, c.log) << c.body;
        hl.reset();
    }
}

TEST_F(Control, ForEachWordKeepsQuotedPhrases) {
    // A quote inside a script literal cannot be written; build the text.
    ASSERT_EQ(run("put \"  one \" & quote & \"two three\" & quote & \"  four \" & quote & \"open\" into t\n"
                  "repeat for each word w in t\nput w\nend repeat"),
              ES_NORMAL);
    // White space separates words, but a quoted phrase is one word and keeps its quotes. A quote
    // that is not closed takes the rest of the text.
    EXPECT_EQ(log, "one;\"two three\";four;\"open;");
}

TEST_F(Control, ForEachLineWalksTheTextAsItWas) {
    // The body replaces the container and appends to the loop variable; the
    // walk goes on over the original text, and the variable keeps the last
    // line after the loop.
    ASSERT_EQ(run("global v, l\n"
                  "put \"a\" & return & \"bb\" & return & return & \"c\" & return into v\n"
                  "repeat for each line l in v\nput l\nput \"gone\" into v\nput l & \"!\" into l\nend repeat"),
              ES_NORMAL)
        << eerror.getsvalue().str();
    // The fourth value is c: the return after it ends that line and does not open an empty fifth
    // one.
    EXPECT_EQ(log, "a;bb;;c;");
    EXPECT_EQ(global("v"), "gone");
    EXPECT_EQ(global("l"), "c!");
}

TEST_F(Control, ForEachElementAndKey) {
    ASSERT_EQ(run("put 30 into a[3]\nput 10 into a[1]\nput 20 into a[2]\n"
                  "repeat for each element e in a\nput e\nput empty into a\nend repeat\n"
                  "put 1 into b[\"x\"]\nrepeat for each key k in b\nput k\nend repeat"),
              ES_NORMAL)
        << eerror.getsvalue().str();
    // Elements come in the order of their keys 1, 2, 3, not in the order they were stored. The
    // first pass empties the array, yet the walk still delivers all three.
    EXPECT_EQ(log, "10;20;30;x;");
}

TEST_F(Control, RepeatWithStoresANumber) {
    ASSERT_EQ(run("global g\nrepeat with g = 1 to 1000\nend repeat"), ES_NORMAL);
    KSVariable* g = ksfindglobal(KSString("g"), false);
    ASSERT_NE(g, nullptr);
    // The variable itself is examined because its text would read 1000 either way; the loop must
    // leave a number in it, not a text.
    EXPECT_EQ(g->value.format(), VF_NUMBER);
    EXPECT_EQ(g->value.number(), 1000);
}

TEST_F(Control, IfForms) {
    // Only the text true, in any letter case, takes the then part here; the number 1 does not. A
    // statement on the line of "then" or "else" makes that part a single statement, so after "else
    // put 2" no "end if" follows and put 3 runs in any case. A line end after "then" or "else"
    // opens a block.
    const RunCase cases[] = {
        {"if true then put 1", "1;"},
        {"if TRUE then put 1\nput 2", "1;2;"},
        {"if false then put 1\nput 2", "2;"},
        {"if false then put 1 else put 2", "2;"},
        {"if true then put 1 else put 2\nput 3", "1;3;"},
        {"if false then put 1\nelse put 2", "2;"},
        {"if false\nthen put 1\nelse put 2", "2;"},
        {"if true then\nput 1\nput 2\nelse\nput 3\nend if\nput 4", "1;2;4;"},
        {"if false then\nput 1\nelse\nput 3\nput 4\nend if", "3;4;"},
        {"if false then\nput 1\nelse put 2\nput 3", "2;3;"},
        {"if false then put 1\nelse\nput 2\nput 3\nend if\nput 4", "2;3;4;"},
        {"if 1 = 2 then\nput 1\nelse if 2 = 2 then\nput 2\nelse\nput 3\nend if\nput 4", "2;4;"},
        {"if 1 then put 1 else put 2", "2;"},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(run(c.body), ES_NORMAL) << c.body << "\n" << eerror.getsvalue().str();
        EXPECT_EQ(log, c.log) << c.body;
        hl.reset();
    }
}

TEST_F(Control, Switch) {
    // Case values are matched without regard to letter case, but 1 and 1.0 differ. A switch with
    // no value takes the first case whose own condition is true. A default may stand first and
    // also falls through: for 9 it logs 0, then runs into case 1 and logs 1.
    const RunCase cases[] = {
        // Fall-through until a break.
        {"switch 2\ncase 1\nput 1\ncase 2\nput 2\ncase 3\nput 3\nbreak\ncase 4\nput 4\nend switch\nput 5",
         "2;3;5;"},
        {"switch \"B\"\ncase \"a\"\nput 1\ncase \"b\"\nput 2\nend switch", "2;"},
        // Compared as texts.
        {"switch 1\ncase 1.0\nput 1\ndefault\nput 2\nend switch", "2;"},
        {"switch 7\ncase 1\nput 1\nend switch\nput 0", "0;"},
        {"switch\ncase 1 > 2\nput 1\ncase 2 > 1\nput 2\nbreak\ndefault\nput 3\nend switch", "2;"},
        {"switch 3\ncase 3 put 3\nexit switch\ncase 4 put 4\nend switch", "3;"},
        {"switch 9\ndefault\nput 0\ncase 1\nput 1\nend switch", "0;1;"},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(run(c.body), ES_NORMAL)
            << c.body << "\n" << eerror.getsvalue().str();
        EXPECT_EQ(log, c.log) << c.body;
        hl.reset();
    }
}

TEST_F(Control, TryCatchFinally) {
    // A failing statement: the catch variable gets the error list.
    ASSERT_EQ(run("global e\ntry\nrepeat with i = 1 to 2 step 0\nend repeat\ncatch e\nput 1\n"
                  "finally\nput 2\nend try\nput 3"),
              ES_NORMAL);
    EXPECT_EQ(log, "1;2;3;");
    EXPECT_EQ(global("e"), "495,4,1");
    EXPECT_TRUE(eerror.isempty());
    EXPECT_EQ(KStrydepth, 0u);

    // A thrown text is the whole error.
    log.clear();
    ASSERT_EQ(run("global e\ntry\nthrow \"boom,1\"\nput 1\ncatch e\nput e\nend try"), ES_NORMAL);
    EXPECT_EQ(log, "boom,1;");

    // Without an error the finally part still runs.
    log.clear();
    ASSERT_EQ(run("try\nput 1\ncatch e\nput 2\nfinally\nput 3\nend try"), ES_NORMAL);
    EXPECT_EQ(log, "1;3;");

    // An exit leaving the try part runs the finally part first.
    log.clear();
    ASSERT_EQ(run("repeat 3\ntry\nput 1\nexit repeat\nfinally\nput 2\nend try\nend repeat\nput 3"),
              ES_NORMAL);
    EXPECT_EQ(log, "1;2;3;");

    // A pass in the catch part hands the error on, with 603.
    log.clear();
    EXPECT_EQ(run("try\nthrow \"x\"\ncatch e\nput e into e2\npass test\nfinally\nput 2\nend try"),
              ES_ERROR);
    // The catch part stores e in e2 and so logs nothing; the 2 shows that the finally part ran
    // although the pass had already failed the try.
    EXPECT_EQ(log, "2;");
    EXPECT_EQ(eerror.getsvalue().str().substr(0, 6), "x\n603,");
    EXPECT_EQ(KStrydepth, 0u);
}

TEST_F(Control, UncaughtThrowIsTheWholeError) {
    EXPECT_EQ(run("if true then\nthrow \"my error\"\nend if"), ES_ERROR);
    // The handler adds no entry of its own behind a thrown text, unlike the other failures in
    // ExecutionErrors.
    EXPECT_EQ(eerror.getsvalue().str(), "my error");
}

TEST_F(Control, ExecutionErrors) {
    struct Case {
        const char* body;
        const char* errors;  // the error list, innermost first
    };
    // Failing levels add their entries on the way out: for the count "x" first the conversion,
    // then the repeat, then the handler with its name. An exit repeat with no loop around it
    // compiles and fails only when run. Throwing empty gives ES_ERROR with an empty list, so the
    // status and not the list tells whether a run failed.
    const Case cases[] = {
        {"repeat with i = 1 to 3 step 0\nend repeat", "495,2,1\n241,2,1,test"},
        {"exit repeat", "241,2,1,test"},
        {"next repeat", "241,2,1,test"},
        {"repeat \"x\" times\nend repeat", "622,2,1,x\n489,2,1,x\n241,2,1,test"},
        {"if true then\nthrow empty\nend if", ""},
    };
    for (const auto& c : cases) {
        eerror.clear();
        EXPECT_EQ(run(c.body), ES_ERROR) << c.body;
        EXPECT_EQ(eerror.getsvalue().str(), c.errors) << c.body;
        hl.reset();
    }
}

TEST_F(Control, ExitToTopStopsEveryChain) {
    // The run reports ES_NORMAL although it was cut short; KSexittotop is what records the stop,
    // and it is still set afterwards.
    EXPECT_EQ(run("repeat 3\nif true then\nput 1\nexit to top\nput 2\nend if\nend repeat\nput 3"),
              ES_NORMAL);
    EXPECT_EQ(log, "1;");
    EXPECT_TRUE(KSexittotop);
}

TEST_F(Control, Declarations) {
    // An initial value is taken as written, not computed: "- 3" keeps its space, and a bare abc
    // stands for itself. Names without a value start empty, so a & b & c gives just 5.
    const RunCase cases[] = {
        {"local a, b = 5, c\nput a & b & c", "5;"},
        {"local x = -3\nput x", "-3;"},
        {"local x = - 3\nput x", "- 3;"},
        {"local x = abc\nput x", "abc;"},
        {"local x = \"q r\"\nput x", "q r;"},
        {"constant k = 2\nput k + 1", "3;"},
        {"constant k = \"two words\"\nput k", "two words;"},
        {"global\nput 1", "1;"},
        {"global g1, g2\nput g2", ";"},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(run(c.body), ES_NORMAL) << c.body << "\n" << eerror.getsvalue().str();
        EXPECT_EQ(log, c.log) << c.body;
        hl.reset();
    }
}

TEST_F(Control, ScriptLevelDeclarations) {
    // The head text goes in front of the handler, whose body sees all three names: 1, 2 and an
    // empty global join to 12.
    ASSERT_EQ(run("put k & s & g", {.head = "constant k = 1\nlocal s = 2\nglobal g\n"}), ES_NORMAL)
        << perror.getsvalue().str();
    EXPECT_EQ(log, "12;");
    EXPECT_EQ(global("g"), "");
}

TEST_F(Control, ParseErrors) {
    struct Case {
        const char* body;
        int code;
        // Turns on KSexplicitvariables for one case. The initial values -3 and abc pass in
        // Declarations but give error 218 under this setting.
        bool explicitvariables = false;
    };
    const Case cases[] = {
        {"if true then\nput 1\nend foo", 190},
        {"if true then\nput 1\ncase 1", 190},
        {"if true put 1", 189},
        {"if true then ( 1", 188},
        {"if ) then put 1", 184},
        {"if true then put 1 then put 2", 166},
        {"repeat 2\nput 1\nend foo", 339},
        {"repeat 2\nput 1\nthen", 325},
        {"repeat 2\n(", 334},
        {"repeat 2\non other", 319},
        {"repeat each 2", 166},
        {"repeat step 2", 166},
        {"repeat for each item w of x\nend repeat", 333},
        {"repeat for each foo w in x\nend repeat", 320},
        {"repeat for each item pi in x\nend repeat", 330},
        {"repeat with i 1 to 2\nend repeat", 335},
        {"repeat with = 1 to 2\nend repeat", 338},
        {"repeat with i = 1 down 2\nend repeat", 331},
        {"repeat with i = 1 of 2\nend repeat", 336},
        {"repeat with i = 1 upto 2\nend repeat", 337},
        {"switch 1\ncase 1\nput 1\nend if", 414},
        {"switch 1\nthen", 409},
        {"switch 1\n(", 413},
        {"try\nput 1\nend repeat", 428},
        {"try\nput 1\ncatch pi\nend try", 219},
        {"try\ncatch e\ncatch f\nend try", 219},
        {"try\nput 1\nthen\nend try", 425},
        {"throw", 419},
        {"exit foo", 97},
        {"exit to", 98},
        {"exit to repeat", 97},
        {"next", 255},
        {"next foo", 256},
        {"pass other", 269},
        {"constant k", 57},
        {"constant k =", 56},
        {"constant pi = 3", 219},
        {"constant k = 1, k = 2", 220},
        {"local a\nlocal a", 220},
        {"local a = 1 b", 399},
        {"local x = -y", 218},
        {"local x = -3", 218, true},
        {"local x = abc", 218, true},
        {"global sin", 148},
        {"global g h", 399},
    };
    for (const auto& c : cases) {
        // Several codes, such as 166 and 220, are expected by more than one case, so an entry left
        // from an earlier case could pass for this one's.
        perror.clear();
        KSexplicitvariables = c.explicitvariables;
        EXPECT_EQ(compile(std::string("on test\n") + c.body + "\nend test\n"), PS_ERROR) << c.body;
        EXPECT_TRUE(hascode(perror, c.code)) << c.code << " for\n" << c.body << "\n" << perror.getsvalue().str();
        KSexplicitvariables = false;
        hl.reset();
    }
}

TEST_F(Control, LocalNamedLikeAParameter) {
    // A parameter already counts as a local name, so declaring it again gives the same 220 as a
    // doubled local.
    EXPECT_EQ(compile("on test p\nlocal p\nend test\n"), PS_ERROR);
    EXPECT_TRUE(hascode(perror, 220)) << perror.getsvalue().str();
}

TEST_F(Control, ExitAndPassForms) {
    const RunCase cases[] = {
        {"put 1\nexit test\nput 2", "1;"},
        {"put 1\nEXIT TEST\nput 2", "1;"},
        {"switch 1\ncase 1\nput 1\nexit switch\nput 2\nend switch\nput 3", "1;3;"},
        {"repeat 3\nput 1\nexit repeat\nend repeat\nput 2", "1;2;"},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(run(c.body), ES_NORMAL) << c.body << "\n" << eerror.getsvalue().str();
        EXPECT_EQ(log, c.log) << c.body;
        hl.reset();
    }
    // A pass is neither success nor error: run hands back its own status, and "to top" gives a
    // different one.
    EXPECT_EQ(run("pass test"), ES_PASS);
    hl.reset();
    EXPECT_EQ(run("pass test to top"), ES_PASS_ALL);
}

}  // namespace

namespace {
uint32_t abortasks = 0;
uint32_t abortafter = 0;
// Answers true from the call numbered abortafter onwards, and counts the calls made after that
// too.
bool countedabortkey() { return ++abortasks >= abortafter; }
}  // namespace

// The abort key is asked at only some of the calls and loop passes: a key
// pressed while a loop or a recursion runs still ends it, with its own error.
TEST_F(Control, AbortKeyEndsLoopsAndCalls) {
    struct Case {
        const char* body;
        const char* rest;
        int code;
    };
    const Case cases[] = {
        {"repeat forever\nend repeat", "", EE_REPEAT_ABORT},
        {"repeat with i = 1 to 100000000\nend repeat", "", EE_REPEAT_ABORT},
        {"deeper", "on deeper\ndeeper\nend deeper\n", EE_ABORT},
        {"put deeper()", "function deeper\nput deeper()\nend deeper\n", EE_ABORT},
    };
    bool (*oldhook)() = KSabortkeyhook;
    KSabortkeyhook = countedabortkey;
    for (const auto& c : cases) {
        abortasks = 0;
        abortafter = 5;
        EXPECT_EQ(run(c.body, {.rest = c.rest}), ES_ERROR) << c.body;
        EXPECT_TRUE(hascode(eerror, c.code)) << c.body << "\n" << eerror.getsvalue().str();
        // With abortafter at 5, exactly five questions show that asking stops at the first true
        // answer, even while many nested calls are unwinding.
        EXPECT_EQ(abortasks, 5u) << c.body;
        hl.reset();
    }
    // The checks above are EXPECT ones, which carry on after a failure, so this line is reached
    // and later tests get their own hook back.
    KSabortkeyhook = oldhook;
}

// Without an object model the running script's own list answers calls; a
// runaway recursion there ends with the recursion error too.
TEST_F(Control, RunawayRecursionWithoutObjects) {
    // The address of a local marks the top of the stack for the recursion guard. A change of
    // KSstacktop is followed by ksupdatestackguard so that the guard works from the new value.
    char top;
    KSstacktop = &top;
    ksupdatestackguard();
    // RunCase is reused here with another meaning: log holds the further handlers passed as rest,
    // not expected output.
    const RunCase cases[] = {
        {"deeper", "on deeper\ndeeper\nend deeper\n"},
        {"put deeper()", "function deeper\nput deeper()\nend deeper\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.body, {.rest = c.log}), ES_ERROR) << c.body;
        EXPECT_EQ(eerror.getsvalue().str().substr(0, 6), "2,0,0\n") << c.body;
        hl.reset();
    }
    // The address belongs to this frame and must not stay in the global after the test returns.
    KSstacktop = nullptr;
    ksupdatestackguard();
}
