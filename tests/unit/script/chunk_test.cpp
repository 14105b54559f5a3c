/*
 * Runs short scripts through the shared script fixture and compares what they print, or the codes
 * they leave in the two error lists, with tables of expected values. The cases cover reading,
 * replacing, deleting and counting lines, items, words, tokens and characters, then the commands
 * built on them: put, get, do and return, including puts into URLs. Parse errors collect in perror
 * and execution errors in eerror, and the tests look at the one that matches the stage. The last
 * test measures processor time, to catch a line lookup that starts again from the top.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "commands/commands.h"
#include "script/chunk.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/factory.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/variable.h"
#include "../scriptfixture.h"
#include "../testtime.h"

namespace {

// The command hook that was in place before this fixture's own. testcommands passes on to it every
// id it does not handle itself.
KSStatement* (*registered)(int32_t) = nullptr;

// A stand-in for the delete command: "delete chunk" of a variable's text.
class ChunkDelete : public KSStatement {
public:
    // The statement owns its chunk. If parse was not reached the pointer is still null, and
    // deleting that is harmless.
    ~ChunkDelete() override { delete target; }
    KSReaderStatus parse(KSScriptReader& sp) override {
        initpoint(sp);
        // Stored before it is parsed, so the destructor frees the chunk even when the parse fails.
        target = new KSChunk(true);
        return target->parse(sp, false);
    }
    KSExecStatus exec(KSExecContext& ep) override { return target->del(ep); }

private:
    KSChunk* target = nullptr;
};

KSStatement* testcommands(int32_t id) {
    if (id == 25) return new ChunkDelete();
    return registered ? registered(id) : nullptr;
}

// The engine's commands with the stand-in delete; the rest of the fixture is
// the shared one.
class Chunk : public ScriptTest {
protected:
    // The base fixture's constructor has run by now, so a hook it installed is the one saved and
    // chained to.
    Chunk() {
        registered = KSnewcommandhook;
        KSnewcommandhook = testcommands;
    }
    // Runs before the base destructor, which then finds the hook as it left it.
    ~Chunk() override { KSnewcommandhook = registered; }
};

// The texts the cases work on.
const char* const kSetup =
    "put \"a\" & return & \"b\" & return into ab\n"         // two lines, a trailing line feed
    "put \"a\" & return & \"b\" into abnolf\n"
    "put \"a\" & return & \"b\" & return & \"c\" into abc\n"
    "put \"a  \" & quote & \"b c\" & quote & \" d\" into quoted\n"
    "put \"a \" & quote & \"b c\" & return & \"e\" into unclosed\n";

// Brackets around a value make an empty result visible. A position past the end, a zero position
// and a reversed range such as char 5 to 3 all read as empty and are not errors. Fractions round
// with halves away from zero: char 2.5 of abcd is c, char 2.4 is b, and char -1.5 counts as -2,
// which is c again. A quoted run counts as one word and keeps its quotes, whereas a token loses
// them.
TEST_F(Chunk, Values) {
    const ScriptCase cases[] = {
        {"put \"[\" & line 2 of ab & \"]\"", "[b]\n"},
        {"put \"[\" & line 3 of ab & \"]\"", "[]\n"},
        {"put \"[\" & line -1 of abc & \"]\"", "[c]\n"},
        {"put \"[\" & line 0 of abc & \"]\"", "[]\n"},
        {"put \"[\" & line 2 to 3 of abc & \"]\"", "[b\nc]\n"},
        {"put item -1 of \"a,b,c\" & item -2 of \"a,b,c\"", "cb\n"},
        {"put \"[\" & item 3 of \"a,b,\" & \"]\"", "[]\n"},
        {"put \"[\" & char 5 to 3 of \"abcdef\" & \"]\"", "[]\n"},
        {"put char 2 to 4 of \"abcdef\" & \"|\" & char 2 to -2 of \"abcdef\"", "bcd|bcde\n"},
        {"put \"[\" & char 10 of \"abc\" & \"]\"", "[]\n"},
        {"put char 2.5 of \"abcd\" & char 2.4 of \"abcd\" & char -1.5 of \"abcd\"", "cbc\n"},
        {"put the middle item of \"a,b,c,d\" & the last word of \"x y z\"", "cz\n"},
        {"put the second word of \"a b c\" & the tenth char of \"abcdefghijk\"", "bj\n"},
        {"put any word of \"only\"", "only\n"},
        {"put item 2 of line 2 of (\"a,b\" & return & \"c,d\")", "d\n"},
        {"put word 2 of item 2 of \"a b,c d e\"", "d\n"},
        {"put x into y\nput char 2 of (y & \"z\")", "z\n"},  // x is the literal "x"
        {"put \"xy\" into y\nput char 2 to 3 of (y & \"z\")", "yz\n"},
        {"put word 2 of quoted", "\"b c\"\n"},
        {"put word 3 of quoted", "d\n"},
        {"put word 2 of unclosed", "\"b c\n"},
        {"put token 2 of \"put x into y\"", "x\n"},
        {"put token 2 of quoted & \"|\" & token 3 of quoted", "b c|d\n"},
        {"put token 3 of \"a+1 -- a comment\" & token 4 of (\"a\" & return & \"b\")", "1\n"},
        {"put char 2 of 1234", "2\n"},
        {"put \"[\" & word 2 of line 1 of abc & item 1 of \"a,b\" & \"]\"", "[a]\n"},
        // Huge positions stay huge: they never wrap into small ones.
        {"put \"[\" & char 4294967297 of \"abc\" & \"]\"", "[]\n"},
        {"put \"[\" & line 4294967298 of abc & \"]\"", "[]\n"},
        {"put char -1e20 to 2 of \"abcd\" & \"|\" & char 2 to 1e300 of \"abcd\"", "ab|bcd\n"},
    };
    // The setup text goes in front of each script, so the cases can use its variables.
    check(cases, {.prefix = kSetup});
}

TEST_F(Chunk, Puts) {
    const ScriptCase cases[] = {
        {"put \"x\" into line 3 of ab\nput ab", "a\nb\nx\n"},
        {"put \"x\" into line 4 of abnolf\nput ab & abnolf", "a\nb\na\nb\n\nx\n"},
        {"put \"a\" into v\nput \"x\" into line 2 of v\nput v", "a\nx\n"},
        {"put \"a,b\" into v\nput \"x\" into item 5 of v\nput v", "a,b,,,x\n"},
        {"put \"a,b\" into v\nput \"x\" before item 1 of v\nput v", "xa,b\n"},
        {"put \"a,b\" into v\nput \"x\" after item 1 of v\nput v", "ax,b\n"},
        {"put \"abc\" into v\nput \"x\" into char 10 of v\nput v", "abcx\n"},
        {"put \"a b c\" into v\nput \"X\" into word 2 of v\nput v", "a X c\n"},
        {"put \"put x into y\" into v\nput \"z\" into token 2 of v\nput v", "put z into y\n"},
        // Same length: overwritten in place, without touching a copy.
        {"put \"abcd\" into v\nput v into w\nput \"XY\" into char 2 to 3 of v\nput v & \"|\" & w",
         "aXYd|abcd\n"},
        {"put \"abcd\" into v\nput \"Z\" into char 5 of v\nput v", "abcdZ\n"},
        {"put empty into v\nput \"x\" into line 2 of v\nput \"[\" & v & \"]\"", "[\nx]\n"},
        {"put 5 into v\nput v", "5\n"},
        {"put 5 into v\nput 6 after v\nput 4 before v\nput v", "456\n"},
        {"put \"ab\" into v[1]\nput \"X\" into char 1 of v[1]\nput v[1]", "Xb\n"},
        {"put \"a\" after fresh\nput fresh", "a\n"},
    };
    check(cases, {.prefix = kSetup});
}

TEST_F(Chunk, NumbersGoInUnderTheNumberFormat) {
    // Two forced decimals: a number-only value appends and fills as 1.00.
    ASSERT_EQ(run("put \"a\" into v\nput 1 + 0 after v\nput \"abc\" into w\n"
                  "put 1 + 0 into char 2 of w\nput v & \"|\" & w",
                  {.settings = [](KSExecContext& ep) { ep.nfforced = 2; }}),
              ES_NORMAL)
        << eerror.getsvalue().str();
    // The single character b gives way to four, so the replacement's length has to be taken after
    // formatting.
    EXPECT_EQ(out, "a1.00|a1.00c\n");
}

// Deleting a piece takes one delimiter with it. Word 2 of "a b c" leaves "a c" with a single
// blank, and the last word takes the blank before it, leaving "a b" without a trailing one.
TEST_F(Chunk, Deletes) {
    const ScriptCase cases[] = {
        {"put \"a b c\" into v\ndelete word 2 of v\nput v", "a c\n"},
        {"put \"a b c\" into v\ndelete word 3 of v\nput v", "a b\n"},
        {"put abc into v\ndelete line 2 of v\nput v\ndelete line 2 of v\nput v", "a\nc\na\n"},
        {"put abc into v\ndelete line 3 of v\nput v", "a\nb\n"},
        {"put \"a\" into v\ndelete line 1 of v\nput \"[\" & v & \"]\"", "[]\n"},
        {"put \"a,b,c\" into v\ndelete item 2 of v\nput v", "a,c\n"},
        {"put \"abc\" into v\ndelete char 2 of v\nput v", "ac\n"},
    };
    check(cases, {.prefix = kSetup});
}

// A delimiter at the end closes the last piece and does not open another: "a,b," has 2 items, yet
// "a,b,,c" has 4, because the empty one in the middle counts. Empty text has no lines, while a
// lone return is one. Tokens stop at the comment.
TEST_F(Chunk, Counts) {
    struct CountCase {
        const char* container;
        uint32_t type;
        double count;
    };
    const CountCase cases[] = {
        {"(\"a\" & return)", CT_LINE, 1},     {"\"\"", CT_LINE, 0},
        {"return", CT_LINE, 1},               {"(\"a\" & return & \"b\")", CT_LINE, 2},
        {"\"a,b,\"", CT_ITEM, 2},             {"\"a,b,,c\"", CT_ITEM, 4},
        {"(\"a  \" & quote & \"b c\" & quote & \" d\")", CT_WORD, 3},
        {"\"put x into y -- and no more\"", CT_TOKEN, 4},
        {"\"abc\"", CT_CHARACTER, 3},
    };
    for (const auto& c : cases) {
        // The container is parsed as a chunk of its own and counted directly, with no script run
        // around it.
        KSScriptReader sp(KSString(c.container), nullptr, nullptr);
        KSChunk chunk(false);
        ASSERT_EQ(chunk.parse(sp, false), PS_NORMAL) << c.container;
        KSExecContext ep;
        ASSERT_EQ(chunk.count(c.type, 0, ep), ES_NORMAL) << c.container;
        EXPECT_EQ(ep.value.number(), c.count) << c.container << " " << c.type;
    }
}

// Output shows the whole box after every put into it, so putting 4 after 3 prints 3 and then 34.
// Putting before the box shows the new text alone: 5, not 53. Text that already ends in a line
// feed prints without a second one.
TEST_F(Chunk, MessageBox) {
    const ScriptCase cases[] = {
        {"put 3", "3\n"},
        {"put 3\nput 4 after msg", "3\n34\n"},
        {"put 3\nput 5 before msg", "3\n5\n"},
        {"put 6 into message box", "6\n"},
        {"put \"abc\" & return", "abc\n"},
        {"put 2\nput 1 after msg box\nput msg & \"!\"", "2\n21\n21!\n"},
    };
    check(cases);
}

// A do runs its text in the caller's place, several lines if given. The line after the return in
// twice would print if the return did not leave the function.
TEST_F(Chunk, DoGetReturn) {
    const ScriptCase cases[] = {
        {"do \"put 6*7\"", "42\n"},
        {"do \"put 1 into v\" & return & \"put v + 1\"", "2\n"},
        {"debugdo \"put 5\"", "5\n"},
        {"get line 2 of (\"a\" & return & \"b\")\nput it", "b\n"},
        {"put twice(21)", "42\n"},
        {"put twice(1) & twice(2)", "24\n"},
    };
    const std::string functions = "function twice n\nreturn n * 2\nput \"not reached\"\nend twice\n";
    check(cases, {.rest = functions});
    // No other language is built in: the result says so.
    EXPECT_EQ(run("do \"x\" as \"nolanguage\""), ES_NORMAL) << eerror.getsvalue().str();
    // An unknown language is not an execution error: the run above ends normally and the message
    // arrives in the result.
    EXPECT_EQ(value(result), "alternate language not found");
}

TEST_F(Chunk, ReturnWithUrl) {
    // The variable goes: it reads as its name again afterwards.
    ASSERT_EQ(run("put \"data\" into x\nreturn \"r\" with url x\nput \"not reached\""), ES_NORMAL)
        << perror.getsvalue().str() << eerror.getsvalue().str();
    // Empty output shows that the return ended the handler before the put after it.
    EXPECT_EQ(out, "");
    EXPECT_EQ(value(result), "r");
    EXPECT_EQ(value(urlresult), "data");
    // With cachedurl too the value is an expression, joined to u1 before it is stored.
    ASSERT_EQ(run("return empty with url cachedurl \"u\" & 1"), ES_NORMAL) << perror.getsvalue().str();
    EXPECT_EQ(value(urlresult), "u1");
}

TEST_F(Chunk, Urls) {
    std::string path = testing::TempDir() + "chunk_url_test.txt";
    // A file left behind by an earlier run would change what the first put finds, so it goes
    // first.
    std::remove(path.c_str());
    std::string setup = "put \"file:" + path + "\" into u\n";
    ASSERT_EQ(run(setup + "put \"a\" & return & \"b\" into url u\nput \"x\" into line 3 of url u\n"
                          "put \"X\" into char 1 of url u\nput url u\nput line 2 of url u"),
              ES_NORMAL)
        << perror.getsvalue().str() << eerror.getsvalue().str();
    EXPECT_EQ(out, "X\nb\nx\nb\n");
    std::ifstream f(path);
    std::stringstream contents;
    contents << f.rdbuf();
    // The file itself ends without a line feed; the one after x in the output came from the put.
    EXPECT_EQ(contents.str(), "X\nb\nx");
    std::remove(path.c_str());
}

// One failure can leave several codes, as each level of the parser adds its own. That is why "put
// 1 into" is listed twice, with 300 and with 41, and why the check looks for the code anywhere in
// the list.
TEST_F(Chunk, ParseErrors) {
    struct ErrorCase {
        const char* script;
        int code;
    };
    const ErrorCase cases[] = {
        {"put 1 as x", 302},
        {"put 1 into", 300},
        {"put 1 into", 41},
        {"put", 301},
        {"get", 147},
        {"do", 83},
        {"do \"x\" as", 84},
        {"return", 351},
        {"return 1 with", 351},
        {"get field 1 of field 2", 37},
        {"get word 1 of line 2 of word 3 of x", 37},
        {"get line 1 to 2 to 3 of x", 39},
        {"get line 1 to of x", 42},
        {"get line into x", 43},
        {"get line 1 of into x", 38},
        {"put 1 into the foo", 44},
        {"put 1 into line 1 of (x)", 35},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.script), ES_ERROR) << c.script;
        EXPECT_TRUE(hascode(perror, c.code)) << c.script << " -> " << perror.getsvalue().str();
    }
    // Groups and stacks nest (running it needs objects).
    run("get group 1 of group 2 of stack \"a\" of stack \"b\"");
    // The outcome of the run is left unchecked on purpose: with no such objects it may fail, but
    // the nesting must parse.
    EXPECT_TRUE(perror.isempty()) << perror.getsvalue().str();
}

// Each row lists up to four codes, padded with zeros, and all the others must be present in any
// order. Item 4294967297 is 2 to the 32nd plus 1: cut to 32 bits it would overwrite item 1, so it
// must fail instead. The row with zeros alone checks just that the run fails.
TEST_F(Chunk, ExecutionErrors) {
    struct ErrorCase {
        const char* script;
        int codes[4];
    };
    const ErrorCase cases[] = {
        {"put line \"a\" of \"x\"", {66, 68, 83, 82}},
        {"put char 1 to \"z\" of \"x\"", {70, 64, 83, 82}},
        {"put item \"z\" to 2 of \"x\"", {71, 67, 83, 82}},
        {"put field 1", {77, 465, 0, 0}},
        {"put 1 into field 1", {95, 466, 0, 0}},
        {"put 1 into item 4294967297 of v", {67, 83, 466, 0}},
        {"get nosuchfunction()", {223, 0, 0, 0}},
        {"do \"put\"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.script), ES_ERROR) << c.script;
        for (int code : c.codes) {
            if (!code) continue;
            EXPECT_TRUE(hascode(eerror, code)) << c.script << " -> " << eerror.getsvalue().str();
        }
    }
    // A do whose text does not parse reports the parse alone.
    run("do \"put\"");
    // 163 would be the do statement's own code on top of the parse error.
    EXPECT_FALSE(hascode(eerror, 163));
}

// Walking line i of a text for rising i continues where the last lookup
// ended: four times the lines take about four times the work, not sixteen.
TEST_F(Chunk, RisingLineWalkIsLinear) {
    // The processor time of the walk, not the time on the wall: a busy
    // machine stretches the second, not the first.
    auto timed = [&](int n) {
        std::string body = "repeat with i = 1 to " + std::to_string(n) +
               "\nput i & return after x\nend repeat\n"
               "put 0 into total\nrepeat with i = 1 to " +
               std::to_string(n) + "\nput total + line i of x into total\nend repeat\nput total";
        // The clock covers both loops, so appending to x has to stay linear as well as reading its
        // lines.
        double t0 = wmtest::threadcputime();
        EXPECT_EQ(run(body), ES_NORMAL) << eerror.getsvalue().str();
        double t1 = wmtest::threadcputime();
        // The sum of 1 to n proves that every line was read correctly: 40000 lines give 800020000.
        // For 160000 the sum passes 32 bits, but a double still holds it exactly, and the 64-bit
        // cast prints it without decimals.
        double expect = double(n) * (n + 1) / 2;
        EXPECT_EQ(out, std::to_string(int64_t(expect)) + "\n");
        return t1 - t0;
    };
    // The best of five runs of each size: what the walk itself costs, with
    // the caches and the other processes of the machine as kind as they get.
    auto best = [&](int n) {
        double b = timed(n);
        // The minimum and not the mean, since disturbances can add time to a run but not take it
        // away.
        for (int i = 0; i < 4; i++) b = std::min(b, timed(n));
        return b;
    };
    // Sizes that take milliseconds, not fractions of one. A linear walk
    // comes out near 4, a quadratic one near 16: the bound between them
    // leaves a factor of two each way.
    timed(2000);  // warm up
    double small = best(40000);
    double large = best(160000);
    // Comparing a ratio keeps the speed of the machine out of it, where a fixed limit in seconds
    // would not.
    EXPECT_LT(large / small, 8.0) << small << "s for 40000 lines, " << large << "s for 160000";
}

}  // namespace
