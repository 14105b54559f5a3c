// The wildcard patterns of filter, and the command's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/filtercmd.h"
#include "../scriptfixture.h"
#include "../testtime.h"

using namespace std::string_literals;

namespace {

TEST(Wildcard, Patterns) {
    struct Case {
        std::string pattern;
        std::string line;
        bool casesensitive;
        bool match;
    };
    const Case cases[] = {
        // any byte, any run, consecutive and trailing stars
        {"?", "a", true, true},
        {"?", "", true, false},
        {"a?c", "abc", true, true},
        {"*", "", true, true},
        {"a*", "a", true, true},
        {"a**", "abc", true, true},
        {"**a", "xa", true, true},
        {"*abc", "abc", true, true},
        {"a*b", "a", true, false},
        {"a", "ab", true, false},
        {"ab", "a", true, false},
        {"*ab", "aab", true, true},
        {"a*b*c", "abxbyc", true, true},
        {"a*b*c", "abxbyd", true, false},
        {"*?b", "ab", true, true},
        {"*a?c", "abac", true, false},
        {"*\xE9", "caf\xE9", true, true},
        {"*\xE9", "caf\xC9", false, false},
        // sets: ranges, negation, brackets and hyphens as members
        {"[!a-c]x", "dx", true, true},
        {"[!a-c]x", "bx", true, false},
        {"[]]", "]", true, true},
        {"[]", "]", true, false},
        {"[!]]", "a", true, true},
        {"[!]]", "]", true, false},
        {"[a-]", "-", true, true},
        {"[a-]", "a", true, true},
        {"[a-]", "b", true, false},
        {"[-a]", "-", true, true},
        {"[a-c-e]", "d", true, true},  // the hyphen after a range starts from its first member
        {"[c-a]", "b", true, false},
        {"[\x80-\xFF]", "\xC0", true, true},
        // a set without its "]" matches nothing
        {"[ab", "a", true, false},
        {"x*[ab", "xa", true, false},
        {"*[!", "", true, false},
        // case: plain bytes fold, sets compare exactly
        {"A*", "apple", false, true},
        {"A*", "apple", true, false},
        {"APPLE", "apple", false, true},
        {"[A]pple", "apple", false, false},
        {"[a]PPLE", "apple", false, true},
        // pattern and line end at their first NUL
        {"a\0b"s, "a", true, true},
        {"a", "a\0zz"s, true, true},
        {"a*z", "a\0z"s, true, false},
    };
    for (const auto& c : cases) {
        KSWildcard w(KSString(c.pattern), c.casesensitive);
        EXPECT_EQ(w.match(KSString(c.line)), c.match)
            << "\"" << c.pattern << "\" against \"" << c.line << "\" case " << c.casesensitive;
    }
}

TEST(Wildcard, StarsDoNotMultiplyTheWork) {
    // Ten times the line takes about ten times the work, not the hundred
    // of a match that tries again from every place a star could end (nor
    // the far more of one that nests the stars). The processor time of the
    // best of five matches of each length, with a factor of three each way.
    KSWildcard w(KSString("*a*a*a*a*a*b"), true);
    auto best = [&](size_t n) {
        std::string line(n, 'a');
        double least = 1e9;
        for (int i = 0; i < 5; i++) {
            line.back() = 'a';
            double t0 = wmtest::threadcputime();
            EXPECT_FALSE(w.match(KSString(line)));
            line.back() = 'b';
            EXPECT_TRUE(w.match(KSString(line)));
            least = std::min(least, wmtest::threadcputime() - t0);
        }
        return least;
    };
    best(1000);  // warm up
    double small = best(50000);
    double large = best(500000);
    EXPECT_LT(large / small, 30.0) << small << "s for 50000 characters, " << large << "s for 500000";
}

class Filter : public ScriptTest {};

TEST_F(Filter, Errors) {
    const FailCase cases[] = {
        {"filter", PE_FILTER_CONTAINER},
        {"filter t with", PE_FILTER_PATTERN},
        {"filter t without", PE_FILTER_PATTERN},
        {"put \"a\" into t\nfilter t with (\"a\" + 1)", EE_FILTER_PATTERN},
        {"filter line (\"a\" + 1) of t with \"*\"", EE_FILTER_CONTAINER},
    };
    checkfails(cases);
}

}  // namespace
