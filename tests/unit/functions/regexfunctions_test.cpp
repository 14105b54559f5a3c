#include <gtest/gtest.h>

#include <string>

#include "functions/regexfunctions.h"
#include "../scriptfixture.h"

using namespace std::string_literals;

namespace {

// Bytes go in through the globals gin and gin2 and come out through gout;
// every test starts with an empty pattern cache.
class Regex : public ScriptTest {
protected:
    Regex() {
        preamble = "global gin, gin2, gout";
        ksregexclearcache();
    }
    // The cached pattern texts from entry 0, "-" for a text without a
    // compiled pattern, "." for an empty entry.
    static std::string cache() {
        std::string s;
        for (uint32_t i = 0; i < KS_REGEX_CACHE; i++) {
            if (i) s += " ";
            if (!KSregexpatterns[i]) s += ".";
            else s += std::string(KSregexpatterns[i]) + (KSregexcache[i] ? "" : "-");
        }
        return s;
    }
};

TEST_F(Regex, Matches) {
    struct MatchCase {
        const char* call;      // may store into a, b, c and d, which start as A, B, C and D
        std::string expected;  // the answer, then a|b|c|d
    };
    const MatchCase cases[] = {
        {"matchtext(\"abc123\", \"([a-z]+)([0-9]+)\", a, b)", "true:abc|123|C|D"},
        {"matchchunk(\"abc123\", \"([0-9]+)\", a, b)", "true:4|6|C|D"},
        {"matchchunk(\"abc123\", \"[0-9]+\", a, b)", "true:||C|D"},
        {"matchchunk(\"abc123\", \"(c)(1)\", a, b, c, d)", "true:3|3|4|4"},
        {"matchchunk(\"abc\", \"(x?)c\", a, b)", "true:3|2|C|D"},
        {"matchtext(\"ac\", \"a(b)?(c)\", a, b)", "true:|c|C|D"},
        {"matchtext(\"xyz\", \"(a)(b)\", a, b)", "false:||C|D"},
        {"matchchunk(\"xyz\", \"(a)\", a, b)", "false:||C|D"},
        {"matchchunk(\"abc\", \"(b)\", a, b, c)", "true:2|2|C|D"},  // c is ignored
        {"matchtext(\"abc\", \"b\")", "true:A|B|C|D"},
        {"matchtext(\"ABC\", \"b\")", "false:A|B|C|D"},                // case-sensitive
        {"matchtext(\"ABC\", \"(?i)(b)\", a)", "true:B|B|C|D"},         // inline options
        {"matchtext(\"a\" & return & \"b\", \"^b\")", "false:A|B|C|D"},  // "^" at the start only
        {"matchtext(\"a\" & return & \"b\", \"(?m)^(b)$\", a)", "true:b|B|C|D"},
        {"matchtext(12345, \"(3)(4)\", a, b)", "true:3|4|C|D"},
        {"matchtext(\"x1\", 1, a)", "true:|B|C|D"},
        {"matchtext(gin, \"b(.)c\", a)", "true:\0|B|C|D"s},
    };
    for (const MatchCase& c : cases) {
        setglobal("gin", "ab\0cd"s);
        ASSERT_EQ(run("put \"A\" into a\nput \"B\" into b\nput \"C\" into c\nput \"D\" into d\nput " +
                      std::string(c.call) + " into gout\nput \":\" & a & \"|\" & b & \"|\" & c & \"|\" & d after gout"),
                  ES_NORMAL)
            << c.call << perror.getsvalue().str() << eerror.getsvalue().str();
        EXPECT_EQ(global("gout"), c.expected) << c.call;
    }
}

// Slot numbers run 1 to 49, then 0 (the whole match), then 1 again.
TEST_F(Regex, ResultVariablesWrapAroundTheSlots) {
    std::string call = "matchtext(\"xay\", \"(a)\"";
    for (int i = 1; i <= 51; i++) call += ", v" + std::to_string(i);
    call += ")";
    ASSERT_EQ(run("get " + call + "\nput v1 & \"|\" & v2 & \"|\" & v49 & \"|\" & v50 & \"|\" & v51 into gout"),
              ES_NORMAL)
        << perror.getsvalue().str() << eerror.getsvalue().str();
    EXPECT_EQ(global("gout"), "a|||a|a");
}

TEST_F(Regex, EscapedQuotesInPatterns) {
    ASSERT_EQ(run("put \"say \" & quote & \"hi\" & quote into s\n"
                  "put matchtext(s, \"\\\"(\\w+)\\\"\", w) & \":\" & w into gout\n"
                  // The reader reads plain literals again afterwards.
                  "put \"|a\\\" & \"b\" after gout"),
              ES_NORMAL)
        << perror.getsvalue().str() << eerror.getsvalue().str();
    EXPECT_EQ(global("gout"), "true:hi|a\\b");
}

TEST_F(Regex, ReplaceText) {
    struct ReplaceCase {
        const char* call;
        std::string expected;
    };
    const ReplaceCase cases[] = {
        {"replacetext(\"aXbXc\", \"X\", \"-\")", "a-b-c"},
        {"replacetext(\"aaa\", \"^a\", \"-\")", "-aa"},
        {"replacetext(\"aXbXXc\", \"X*\", \"-\")", "a-b-c"},
        {"replacetext(\"abc\", \"\", \"-\")", "abc"},  // an empty pattern inserts nothing
        {"replacetext(12, \"\", \"-\")", "12"},
        {"replacetext(\"\", \"a\", \"-\")", ""},
        {"replacetext(\"abc\", \"x\", \"-\")", "abc"},
        {"replacetext(\"abcabc\", \"b(c)\", \"<$1>\")", "a<$1>a<$1>"},  // the replacement is plain text
        {"replacetext(\"a.b.c\", \"\\.\", \"\")", "abc"},
        {"replacetext(\"ab\", \"b$\", \"B\")", "aB"},
        {"replacetext(12321, 2, 0)", "10301"},
        {"replacetext(gin, \"X\", \"-\")", "a-\0b-"s},  // a source with NUL bytes
        {"replacetext(\"aXb\", \"X\", gin2)", "a-b"},    // the replacement ends at its first NUL
    };
    for (const ReplaceCase& c : cases) {
        setglobal("gin2", "-\0+"s);
        EXPECT_EQ(eval(c.call, "", "aX\0bX"s), c.expected) << c.call;
    }
}

// Each match sees the whole source, so look-behind and word boundaries see
// the text before the position the scan has reached. The expected texts are
// Python's re.sub, except where an empty match would insert the replacement:
// here it inserts nothing.
TEST_F(Regex, ReplaceTextSeesTheTextBeforeEachMatch) {
    struct ReplaceCase {
        const char* source;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    const ReplaceCase cases[] = {
        {"aaa", "(?<=a)a", "X", "aXX"},
        {"aa", "(?<!a)a", "b", "ba"},
        {"a-aa", "\\ba", "B", "B-Ba"},
        {"aXbXc", "X", "-", "a-b-c"},
        {"aaa", "^a", "X", "Xaa"},
        {"aXXb", "X*", "-", "a-b"},
        {"abc", "", "x", "abc"},
        {"ab ab", "\\Bb", "B", "aB aB"},
        {"abcabc", "(?=c)", "-", "abcabc"},  // empty matches ahead of the scan
        {"abc", "$", "-", "abc"},
    };
    for (const ReplaceCase& c : cases) {
        std::string call = std::string("replacetext(\"") + c.source + "\", \"" + c.pattern + "\", \"" +
                           c.replacement + "\")";
        EXPECT_EQ(eval(call), c.expected) << call;
    }
}

// A matcher that gives up (here at its match limit, on a pattern that
// backtracks without end) is an error with the matcher's message, not a
// "false" or a replacement that stops half-way.
TEST_F(Regex, MatcherFailuresAreErrors) {
    const std::string source = std::string(40, 'x') + "zy";
    const struct {
        const char* call;
        int code;
    } cases[] = {
        {"matchtext(gin, \"(x+x+)+y\", a)", 301},
        {"matchchunk(gin, \"(x+x+)+y\", a, b)", 301},
        {"replacetext(gin, \"(x+x+)+y\", \"-\")", 501},
    };
    for (const auto& c : cases) {
        setglobal("gin", source);
        EXPECT_EQ(run("put \"A\" into a\nput \"B\" into b\nput \"C\" into gout\nput " + std::string(c.call) +
                      " into gout"),
                  ES_ERROR)
            << c.call;
        std::string errors = eerror.getsvalue().str();
        std::string first = errors.substr(0, errors.find('\n'));
        // code,line,column,message
        EXPECT_EQ(first.substr(0, 4), std::to_string(c.code) + ",") << c.call << ": " << errors;
        size_t comma = first.find(',', first.find(',', 4) + 1);
        ASSERT_NE(comma, std::string::npos) << c.call << ": " << errors;
        EXPECT_GT(first.size(), comma + 1) << c.call << ": the message is missing";
        EXPECT_EQ(global("gout"), "C") << c.call;
    }
    // The variables keep what they held.
    setglobal("gin", source);
    EXPECT_EQ(run("put \"A\" into a\nput \"B\" into b\ntry\nget matchchunk(gin, \"(x+x+)+y\", a, b)\n"
                  "catch e\nend try\nput a & b into gout"),
              ES_NORMAL);
    EXPECT_EQ(global("gout"), "AB");
}

TEST_F(Regex, ParseErrors) {
    struct ErrorCase {
        const char* script;
        int code;
    };
    const ErrorCase cases[] = {
        {"get matchtext(\"a\")", 237},   {"get matchchunk()", 237},        {"get matchtext \"a\", \"b\"", 237},
        {"get matchtext(\"a\" \"b\")", 126}, {"get replacetext(\"a\", \"b\")", 342}, {"get replacetext()", 342},
        {"get replacetext(1, 2, 3, 4)", 342},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(run(c.script), ES_ERROR) << c.script;
        EXPECT_TRUE(hascode(perror, c.code)) << c.script << " -> " << perror.getsvalue().str();
    }
}

TEST_F(Regex, ExecutionErrors) {
    struct ErrorCase {
        const char* expression;
        int code;
        const char* token;
    };
    const ErrorCase cases[] = {
        {"matchtext(\"a\", \"(a\", x)", 301, "unbalanced ()"},
        {"matchtext(\"a\", \"a)\", x)", 301, "unbalanced ()"},
        {"matchchunk(\"a\", \"[a\", x, y)", 301, "unbalanced []"},
        {"matchtext(\"a\", \"a{2,1}\")", 301, "invalid repeat counts in {}"},
        {"matchtext(\"a\", \"*a\")", 301, "? * + invalid"},
        {"matchtext(\"a\", \"a\\c\")", 301, "bad escape sequence"},
        {"matchtext(\"a\", \"[b-a]\")", 301, "bad range inside []"},
        {"matchtext(\"a\", \"(a)\\2\")", 301, "bad back reference"},
        {"matchtext(\"a\", nosuch())", 301, nullptr},
        {"matchtext(nosuch(), \"a\")", 302, nullptr},
        {"matchtext(\"a\", \"(a)\", \"literal\")", 299, nullptr},
        {"matchtext(\"a\", \"(a)\", x[1])", 299, nullptr},
        {"matchchunk(\"a\", \"(a)\", x, \"literal\")", 299, nullptr},
        {"replacetext(\"a\", \"(a\", \"b\")", 501, "unbalanced ()"},
        {"replacetext(\"a\", nosuch(), \"b\")", 501, nullptr},
        {"replacetext(nosuch(), \"a\", \"b\")", 502, nullptr},
        {"replacetext(\"a\", \"a\", nosuch())", 502, nullptr},
        {"replacetext(nosuch(), \"\", \"b\")", 502, nullptr},  // an empty pattern still takes the source
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(run(std::string("get ") + c.expression), ES_ERROR) << c.expression;
        EXPECT_TRUE(hascode(eerror, c.code, c.token)) << c.expression << " -> " << eerror.getsvalue().str();
    }
    // Variables set before the error stay set.
    EXPECT_EQ(run("put empty into x\ntry\nget matchtext(\"ab\", \"(a)(b)\", x, \"literal\")\ncatch e\nend try\n"
                  "put x into gout"),
              ES_NORMAL);
    EXPECT_EQ(global("gout"), "a");
}

TEST_F(Regex, PatternCache) {
    // A pattern that fails to compile stays without a compiled pattern and
    // is compiled again at its next use.
    run("get matchtext(\"a\", \"(a\")");
    run("get matchtext(\"a\", \"(a\")");
    EXPECT_EQ(cache().substr(0, 10), "(a- (a- . ");

    ksregexclearcache();
    std::string script;
    for (int i = 1; i <= 20; i++) script += "get matchtext(\"x\", \"p" + std::to_string(i) + "\")\n";
    ASSERT_EQ(run(script), ES_NORMAL);
    EXPECT_EQ(cache(), "p20 p19 p18 p17 p16 p15 p14 p13 p12 p11 p10 p9 p8 p7 p6 p5 p4 p3 p2 p1");
    // A hit leaves the order as it is; the oldest insertion goes first.
    ASSERT_EQ(run("get replacetext(\"x\", \"p1\", \"y\")\nget matchtext(\"x\", \"p21\")"), ES_NORMAL);
    EXPECT_EQ(cache(), "p21 p20 p19 p18 p17 p16 p15 p14 p13 p12 p11 p10 p9 p8 p7 p6 p5 p4 p3 p2");
    // A loop uses one entry; a pattern ends at its first NUL byte.
    ASSERT_EQ(run("repeat 1000 times\nget matchtext(\"x\", \"p20\")\nend repeat"), ES_NORMAL);
    EXPECT_EQ(cache().substr(0, 8), "p21 p20 ");
    setglobal("gin", "p5\0tail"s);
    ASSERT_EQ(run("put matchtext(\"p5\", gin) into gout"), ES_NORMAL);
    EXPECT_EQ(global("gout"), "true");
    EXPECT_EQ(cache().substr(0, 8), "p21 p20 ");
}

// A source expression that runs more than twenty other patterns evicts the
// pattern that the outer call compiled first; the outer call still works.
TEST_F(Regex, EvictionWhileTheSourceIsEvaluated) {
    std::string handler =
        "function churn\n"
        "repeat with i = 1 to 25\nget matchtext(\"x\", \"q\" & i)\nend repeat\n"
        "return \"abc\"\nend churn\n";
    perror.clear();
    eerror.clear();
    text = "on test\nglobal gout\nput matchtext(churn(), \"(b)\", v) & v into gout\nend test\n" + handler;
    hl = std::make_unique<KSHandlerlist>();
    ASSERT_EQ(hl->parse(nullptr, KSString(text)), PS_NORMAL) << perror.getsvalue().str();
    KSExecContext ep(nullptr, hl.get(), hl->findhandler(HT_MESSAGE, KSString("test")));
    ASSERT_EQ(hl->findhandler(HT_MESSAGE, KSString("test"))->exec(ep, nullptr), ES_NORMAL)
        << eerror.getsvalue().str();
    EXPECT_EQ(global("gout"), "trueb");
}

TEST_F(Regex, PosixLayer) {
    KSPosixRegex preg;
    ASSERT_EQ(ksposixregcomp(&preg, "(B)(x)?", KS_REG_ICASE), KS_REG_OK);
    EXPECT_EQ(preg.nsub, 2u);
    KSRegmatch slots[4];
    EXPECT_EQ(ksposixregexec(&preg, "abc", 3, 4, slots, 0), KS_REG_OK);
    EXPECT_EQ(slots[0].start, 1);
    EXPECT_EQ(slots[1].end, 2);
    EXPECT_EQ(slots[2].start, -1);
    EXPECT_EQ(slots[3].start, -1);
    EXPECT_EQ(ksposixregexec(&preg, "acd", 3, 4, slots, 0), KS_REG_NOMATCH);
    ksposixregfree(&preg);

    // From a start offset: the slots count from the subject's start, and
    // look-behind sees the bytes before the offset.
    ASSERT_EQ(ksposixregcomp(&preg, "(?<=a)b", 0), KS_REG_OK);
    EXPECT_EQ(ksposixregexec(&preg, "abab", 4, 1, slots, 0, 1), KS_REG_OK);
    EXPECT_EQ(slots[0].start, 1);
    EXPECT_EQ(ksposixregexec(&preg, "abab", 4, 1, slots, 0, 2), KS_REG_OK);
    EXPECT_EQ(slots[0].start, 3);
    EXPECT_EQ(ksposixregexec(&preg, "abab", 4, 1, slots, 0, 4), KS_REG_NOMATCH);
    EXPECT_EQ(ksposixregexec(&preg, "abab", 4, 1, slots, 0, 5), KS_REG_INVARG);
    ksposixregfree(&preg);

    ASSERT_EQ(ksposixregcomp(&preg, "^b$", KS_REG_NEWLINE), KS_REG_OK);
    EXPECT_EQ(ksposixregexec(&preg, "a\nb", 3, 1, slots, 0), KS_REG_OK);
    EXPECT_EQ(ksposixregexec(&preg, "b", 1, 1, slots, KS_REG_NOTBOL), KS_REG_NOMATCH);
    ksposixregfree(&preg);

    EXPECT_EQ(ksposixregcomp(&preg, "ab(c", 0), KS_REG_EPAREN);
    char buffer[64];
    EXPECT_EQ(ksposixregerror(KS_REG_EPAREN, &preg, buffer, sizeof buffer), 14u + 11 + 6);
    EXPECT_STREQ(buffer, "unbalanced () at offset 4     ");
    EXPECT_EQ(ksposixregerror(KS_REG_EPAREN, nullptr, buffer, 6), 14u);
    EXPECT_STREQ(buffer, "unbal");
    ksposixregerror(40, nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "unknown error code");
}

}  // namespace
