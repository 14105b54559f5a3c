// add, subtract, multiply, divide, combine, split, intersect and union.
#include <string>

#include "../scriptfixture.h"
#include "script/errorcodes.h"

namespace {

using ArithmeticCommands = ScriptTest;

// The codes of the execution errors, innermost first, comma-separated.
std::string codes(const KSError& e) {
    // Takes the text before the first comma of each line, so "153,2,8" above "241,1,1" gives
    // "153,241". Each line is expected to hold a comma. A last line without a newline ends at the
    // end of the text.
    std::string lines = e.getsvalue().str(), out;
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        if (!out.empty()) out += ',';
        out += lines.substr(at, lines.find(',', at) - at);
        at = end + 1;
    }
    return out;
}

TEST_F(ArithmeticCommands, ChangeVariablesElementsAndChunks) {
    // Each case pairs a script with the text it puts. In the third, 10 - 4 = 6, times 3 is 18,
    // divided by 4 is 4.5. A chunk as destination changes only that chunk: item 2 of "1,2" becomes
    // 10 while the second line stays 3. In the last, 2 + 3 = 5 is multiplied by the whole
    // expression 2 + 1, giving 15.
    const ScriptCase cases[] = {
        {"put empty into x\nadd 1 to x\nput x", "1\n"},
        {"add 1 to x[\"new\"]\nput x[\"new\"]", "1\n"},
        {"put 10 into x\nsubtract 4 from x\nmultiply x by 3\ndivide x by 4\nput x", "4.5\n"},
        {"put \"a 10 b\" into w\nsubtract 3 from word 2 of w\nput w", "a 7 b\n"},
        {"put \"1,2\" & return & \"3\" into t\nmultiply item 2 of line 1 of t by 5\nput t", "1,10\n3\n"},
        {"put 5 into x[\"k\"]\ndivide x[\"k\"] by 2\nput x[\"k\"]", "2.5\n"},
        // A line that is not there yet counts as 0 and is made.
        {"put \"a\" into t\nadd 2 to line 3 of t\nput t", "a\n\n2\n"},
        // Sources are any expression, text that is a number included.
        {"put 2 into x\nadd \" 3 \" to x\nmultiply x by 2 + 1\nput x", "15\n"},
    };
    check(cases);
}

TEST_F(ArithmeticCommands, ChangeWholeArrays) {
    // A number is applied to each element, so adding 2 turns 1 and 5 into 3 and 7. An array is
    // applied key by key: t["a"] becomes 5 + 1, and t["b"], which s lacks, stays 7. In the last
    // case the second pass adds 1 to the whole array, making a[1] 6, before a[2] is set to 5.
    const ScriptCase cases[] = {
        {"put 1 into a[1]\nput 5 into a[2]\nadd 2 to a\nput a[1] && a[2]", "3 7\n"},
        {"put 1 into s[\"a\"]\nput 5 into t[\"a\"]\nput 7 into t[\"b\"]\nadd s to t\nput t[\"a\"] && t[\"b\"]",
         "6 7\n"},
        {"put 8 into a[1]\nput 6 into a[2]\nsubtract 1 from a\ndivide a by 2\nmultiply a by 4\nput a[1] && a[2]",
         "14 10\n"},
        // A variable first met in the statement is the same variable, a
        // whole array once it holds one.
        {"repeat 2\nadd 1 to n\nend repeat\nput n", "2\n"},
        {"repeat with i = 1 to 2\nif i = 2 then add 1 to a\nput 5 into a[i]\nend repeat\nput a[1] && a[2]",
         "6 5\n"},
    };
    check(cases);
}

TEST_F(ArithmeticCommands, FailuresLeaveTheDestinationAsItWas) {
    // The error is caught so that the script can go on and put the destination afterwards. The
    // sums come to 2e308 and -2e308 and the product to -1e400, all beyond the range of a double.
    // The array case checks that no element is changed when one division fails.
    const ScriptCase cases[] = {
        {"put \"abc\" into y\ntry\nadd 1 to y\ncatch e\nend try\nput y", "abc\n"},
        {"put -5 into d\ntry\ndivide d by 0\ncatch e\nend try\nput d", "-5\n"},
        {"put 1e308 into b\ntry\nadd 1e308 to b\ncatch e\nend try\nput b", "1e308\n"},
        {"put \"-1e308\" into b\ntry\nsubtract 1e308 from b\ncatch e\nend try\nput b", "-1e308\n"},
        {"put 1e200 into m\ntry\nmultiply m by -1e200\ncatch e\nend try\nput m", "1e200\n"},
        {"put 4 into a[1]\nput 0 into a[2]\ntry\ndivide a by 0\ncatch e\nend try\nput a[1] && a[2]", "4 0\n"},
    };
    check(cases);
}

TEST_F(ArithmeticCommands, ExecutionErrors) {
    // Each command has its own codes for a bad destination, a bad source, an array with an element
    // that is not a number, and an array applied to something that is not one. Adding b to a fails
    // because key 2 of b has no partner in a; in ChangeWholeArrays the key of s exists in t. The
    // overflow cases would give 1e400 and 1e600.
    const FailCase fails[] = {
        {"put \"abc\" into y\nadd 1 to y", EE_ADD_DEST},
        {"put 1 into y\nadd \"x\" to y", EE_ADD_SOURCE},
        {"put 1 into a[1]\nput 1 into b[2]\nadd b to a", EE_PLUS_ARRAY},
        {"put 1 into a[1]\nput \"x\" into w\nadd a to line 1 of w", EE_ADD_ARRAY_SOURCE},
        {"put 1 into a[1]\nput 2 into x\nadd a to x", EE_ADD_ARRAY_SOURCE},
        {"put \"abc\" into y\nsubtract 1 from y", EE_SUBTRACT_DEST},
        {"put 1 into y\nsubtract \"x\" from y", EE_SUBTRACT_SOURCE},
        {"put \"x\" into a[1]\nsubtract 1 from a", EE_SUBTRACT_ARRAY},
        {"put 1 into a[1]\nput 2 into x\nsubtract a from x", EE_SUBTRACT_ARRAY_SOURCE},
        {"put \"abc\" into y\nmultiply y by 2", EE_MULTIPLY_DEST},
        {"put 1 into y\nmultiply y by \"x\"", EE_MULTIPLY_SOURCE},
        {"put \"x\" into a[1]\nmultiply a by 2", EE_MULTIPLY_ARRAY},
        {"put 1 into a[1]\nput 2 into x\nmultiply x by a", EE_MULTIPLY_ARRAY_SOURCE},
        {"put 1e200 into m\nmultiply m by 1e200", EE_MULTIPLY_OVERFLOW},
        {"put \"abc\" into y\ndivide y by 2", EE_DIVIDE_DEST},
        {"put 1 into y\ndivide y by \"x\"", EE_DIVIDE_SOURCE},
        {"put \"x\" into a[1]\ndivide a by 2", EE_DIVIDE_ARRAY},
        {"put 1 into a[1]\nput 2 into x\ndivide x by a", EE_DIVIDE_ARRAY_SOURCE},
        {"put 1e300 into d\ndivide d by 1e-300", EE_DIVIDE_OVERFLOW},
    };
    checkfails(fails);
}

// A result that is not a finite number fails, with the codes in this order
// (the handler's 241 last).
TEST_F(ArithmeticCommands, NonFiniteResultsFail) {
    struct Case {
        const char* script;
        const char* codes;
    };
    // Division by zero reports 153, whatever the sign of either operand and for 0 / 0 as well,
    // while a quotient that is too large reports 152. Dividing a whole array puts 147 between the
    // inner code and the handler's.
    const Case cases[] = {
        {"put -5 into d\ndivide d by 0", "153,241"},
        {"put 0 into d\ndivide d by 0", "153,241"},
        {"put 5 into d\ndivide d by -0", "153,241"},
        {"put 1e300 into d\ndivide d by -1e-300", "152,241"},
        {"put 1e200 into m\nmultiply m by -1e200", "337,241"},
        {"put 1e308 into b\nadd 1e308 to b", "396,11,241"},
        {"put \"-1e308\" into b\nsubtract 1e308 from b", "315,580,241"},
        {"put 1 into a[1]\ndivide a by 0", "153,147,241"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.script), ES_ERROR) << c.script;
        // The whole chain is compared, so an extra code, a missing one or a changed order fails
        // the case.
        EXPECT_EQ(codes(eerror), c.codes) << c.script;
    }
}

TEST_F(ArithmeticCommands, CombineAndSplit) {
    // With two delimiters the first parts the entries and the second parts key from value; the "&"
    // at the end of "x=1&y=2&" adds no entry. With one delimiter split numbers the keys from 1,
    // and combine writes the values alone in key order, so c["a"] = 2 comes before c["b"] = 1. In
    // the last case the 5 does not appear because a single entry needs no separator.
    const ScriptCase cases[] = {
        {"put \"x=1&y=2&\" into v\nsplit v by \"&\" and \"=\"\nput the keys of v into k\nsort k\nput k\n"
         "put v[\"x\"] && v[\"y\"]",
         "x\ny\n1 2\n"},
        {"put \"a,b,c\" into v\nsplit v with comma\nput v[1] & v[2] & v[3] && the number of lines of the keys of v",
         "abc 3\n"},
        {"put \"a:b\" into v\nsplit v using \":\"\nput v[2]", "b\n"},
        // Keys in byte order: 10 before 9.
        {"put 1 into c[9]\nput 2 into c[10]\ncombine c by return and tab\nput c", "10\t2\n9\t1\n"},
        {"put 1 into c[\"b\"]\nput 2 into c[\"a\"]\ncombine c using comma\nput c", "2,1\n"},
        {"put 1 into c[\"b\"]\ncombine c with 5 and \"+\"\nput c", "b+1\n"},
    };
    check(cases);
    // A delimiter must be exactly one character: ",," and 10 have two and empty has none, while
    // the 5 used above is accepted.
    const FailCase fails[] = {
        {"put \"a\" into v\nsplit v by \",,\"", EE_ARRAY_DELIMITER},
        {"put \"a\" into v\nsplit v by comma and empty", EE_ARRAY_DELIMITER},
        {"put 1 into c[1]\ncombine c with empty", EE_ARRAY_DELIMITER},
        {"put 1 into c[1]\ncombine c with 10", EE_ARRAY_DELIMITER},
    };
    checkfails(fails);
}

TEST_F(ArithmeticCommands, IntersectAndUnion) {
    // Keys match without regard to case, and the destination's own value wins: a["y"] stays 2
    // though b["Y"] is 3. A plain value acts as an array without keys, so intersect empties a and
    // union leaves it alone. The fourth case shows that union copies the elements, since changing
    // b["k"] later does not reach u["k"].
    const ScriptCase cases[] = {
        {"put 1 into a[\"x\"]\nput 2 into a[\"y\"]\nput 3 into b[\"Y\"]\nintersect a with b\n"
         "put the keys of a && a[\"y\"]",
         "y 2\n"},
        {"put 1 into a[\"x\"]\nput \"plain\" into b\nintersect a by b\nput a is empty", "true\n"},
        {"put 1 into a[\"x\"]\nput 2 into b[\"X\"]\nput 3 into b[\"z\"]\nunion a with b\nput the keys of a into k\n"
         "sort k\nput k && a[\"x\"] && a[\"z\"]",
         "x\nz 1 3\n"},
        {"put empty into u\nput 4 into b[\"k\"]\nunion u by b\nput u[\"k\"]\nput 5 into b[\"k\"]\nput u[\"k\"]",
         "4\n4\n"},
        {"put 1 into a[\"x\"]\nput \"plain\" into b\nunion a with b\nput the keys of a", "x\n"},
    };
    check(cases);
}

// Every parse error of these commands, where the reader stands when it
// stops.
TEST_F(ArithmeticCommands, ParseErrors) {
    // Most scripts stop right where a word or an operand is lacking, and the code names that
    // place. "split nosuch by comma" fails because the name is not yet a variable, hence the "put"
    // lines in front of other cases. The last case shows that union does not take "using", which
    // split accepts.
    const FailCase fails[] = {
        {"add to x", PE_ADD_SOURCE},
        {"add 1 x", PE_ADD_TO},
        {"add 1 to", PE_ADD_DEST},
        {"put 1 into x\nadd 1 to x[", PE_KEY_EXPRESSION},
        {"subtract from x", PE_SUBTRACT_SOURCE},
        {"subtract 1 x", PE_SUBTRACT_FROM},
        {"subtract 1 from", PE_SUBTRACT_DEST},
        {"multiply by 2", PE_MULTIPLY_DEST},
        {"put 1 into x\nmultiply x 2", PE_MULTIPLY_BY},
        {"put 1 into x\nmultiply x by", PE_MULTIPLY_SOURCE},
        {"divide by 2", PE_DIVIDE_DEST},
        {"put 1 into x\ndivide x 2", PE_DIVIDE_BY},
        {"put 1 into x\ndivide x by", PE_DIVIDE_SOURCE},
        {"split 3 by comma", PE_ARRAY_VARIABLE},
        {"split nosuch by comma", PE_ARRAY_VARIABLE},
        {"put 1 into v\nsplit v comma", PE_ARRAY_WITH},
        {"put 1 into v\nsplit v by", PE_ARRAY_DELIMITER},
        {"put 1 into v\ncombine v by comma and", PE_ARRAY_DELIMITER},
        {"put 1 into a\nintersect a with", PE_ARRAY_VARIABLE},
        {"put 1 into a\nput 1 into b\nunion a b", PE_ARRAY_WITH},
        {"put 1 into a\nput 1 into b\nunion a using b", PE_ARRAY_WITH},
    };
    checkfails(fails);
}

}  // namespace
