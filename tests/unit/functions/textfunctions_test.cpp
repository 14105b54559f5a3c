/*
 * Runs one-line and short multi-line scripts through the text functions and compares what they
 * print, or the error code they leave, with fixed answers. Tables of script and output go to
 * check, sometimes with a settings callback that alters the execution context first; tables of
 * script and error code go to checkfails. Several calls are joined in one script with & or &&, so
 * an expected text such as "300" is three answers side by side. Where the error entry itself
 * matters, a test calls run and then looks into perror or eerror.
 */
#include <cstdio>
#include <string>

#include "../scriptfixture.h"

namespace {

using TextFunctions = ScriptTest;

// Passed as the settings of a check, these set a flag directly on the execution context, so the
// script under test needs no statement of its own for it.
auto unicode = [](KSExecContext& ep) { ep.useunicode = true; };
auto casesensitive = [](KSExecContext& ep) { ep.casesensitive = true; };
auto wholematches = [](KSExecContext& ep) { ep.wholematches = true; };

// The last case guards against a conversion in place: toupper(v) gives "X" while v itself still
// prints "x".
TEST_F(TextFunctions, LengthAndCase) {
    const ScriptCase cases[] = {
        {R"(put length("abc") & len(""))", "30\n"},
        // After "of" a single operand: the length of "ab", then "cd" joined.
        {R"(put the length of "ab" & "cd")", "2cd\n"},
        {R"(put length(1/4))", "4\n"},  // the number's text, 0.25
        {R"(put tolower("AbC1") & the upper of "xY" & lower(toupper("q")))", "abc1XYq\n"},
        {R"(put "x" into v
put toupper(v) & v)", "Xx\n"},
    };
    check(cases);
}

// In single-byte mode a number is rounded and then cut to its low byte: 65.5 becomes 66 ("B"),
// 64.4 becomes 64 ("@"), 321 - 256 is 65 ("A") and -1 is 255. Numbers far out of range stop at the
// limit first, whose low byte is 255 at the top and 0 at the bottom. Of a longer string, chartonum
// reads the first character only.
TEST_F(TextFunctions, CharacterCodes) {
    const ScriptCase cases[] = {
        {R"(put chartonum("A") & "," & chartonum("AB") & "," & chartonum(numtochar(200)))", "65,65,200\n"},
        {R"(put "[" & chartonum("") & "]")", "[]\n"},
        {R"(put numtochar(65.5) & numtochar(64.4) & numtochar(321) & chartonum(numtochar(-1)))", "B@A255\n"},
        {R"(put chartonum(numtochar(1e30)) & chartonum(numtochar(-1e30)))", "2550\n"},  // saturated
    };
    check(cases);
    // With useunicode a character takes two bytes, yet length still counts bytes, so
    // numtochar(300) has length 2. The lone byte "a" is not a whole character, and chartonum
    // answers empty rather than 97.
    const ScriptCase wide[] = {
        {R"(put length(numtochar(300)) & "," & chartonum(numtochar(300)))", "2,300\n"},
        {R"(put "[" & chartonum("a") & "]" & chartonum(numtochar(65535)))", "[]65535\n"},
    };
    check(wide, {.settings = unicode});
}

// An empty string is no number, though arithmetic takes empty as 0, so empty + 0 is one.
// Surrounding spaces are accepted, inner ones are not, and a value too large to represent,
// 1e999999, is refused like "inf".
TEST_F(TextFunctions, IsNumber) {
    const ScriptCase cases[] = {
        {R"(put isnumber(" 12 ") && isnumber("0x1F") && isnumber("-1.5e3") && isnumber(12) && isnumber(1/3))",
         "true true true true true\n"},
        {R"(put isnumber("abc") && isnumber("") && isnumber("1 2") && isnumber("inf") && isnumber("nan"))",
         "false false false false false\n"},
        {R"(put isnumber(empty + 0) && isnumber(1e999999))", "true false\n"},
    };
    check(cases);
}

// The loop prints only the bytes that come back changed, so an output of "done" alone means that
// all 224 values passed. It also shows that mactoiso maps no two of them to the same byte.
TEST_F(TextFunctions, CharacterSets) {
    const ScriptCase cases[] = {
        // e acute, the euro sign and the currency sign.
        {R"(put chartonum(isotomac(numtochar(233))) & "," & chartonum(mactoiso(numtochar(142))))", "142,233\n"},
        {R"(put chartonum(isotomac(numtochar(128))) & "," & chartonum(isotomac(numtochar(164))))", "240,219\n"},
        {R"(put isotomac("Plain ASCII 123") & mactoiso("!"))", "Plain ASCII 123!\n"},
        {R"(put "[" & isotomac("") & "]")", "[]\n"},
        // Every Mac Roman byte outside the control range survives the round trip.
        {R"(repeat with i = 32 to 255
  if chartonum(isotomac(mactoiso(numtochar(i)))) is not i then put i
end repeat
put "done")", "done\n"},
    };
    check(cases);
}

// Digits are not checked strictly against the source base: "G" in base 16 reads as 0 and 9 in base
// 2 stays 9. Results may pass 32 bits, as 4294967297 does. For the rounded bases, 15.5 becomes 16
// and gives FF, while 16.5 becomes 17 and gives F0, since 255 is 15 x 17 + 0.
TEST_F(TextFunctions, BaseConvert) {
    const ScriptCase cases[] = {
        {R"(put baseconvert("FF", 16, 10) & "," & baseconvert("ff", 16, 10))", "255,255\n"},
        {R"(put baseconvert(-12, 10, 2))", "-1100\n"},
        {R"(put baseconvert("G", 16, 10) & baseconvert("+7", 10, 10) & baseconvert("", 10, 16))", "070\n"},
        {R"(put baseconvert(255, 10.4, 15.5) & baseconvert(255, 10, 16.5))", "FFF0\n"},  // bases rounded half up
        {R"(put baseconvert("FFFFFFFF", 16, 10) & "," & baseconvert("100000001", 16, 10))", "4294967295,4294967297\n"},
        {R"(put baseconvert("zz", 36, 2) & "," & baseconvert(9, 2, 10))", "10100001111,9\n"},
    };
    check(cases);
    // The two bases have separate codes, 41 for the source and 39 for the target; 2 and 36 are
    // accepted above, 1 and 37 are refused here. A value that is not an integer gives 42, and a
    // missing parameter already fails to parse with 27.
    const FailCase fails[] = {
        {R"(put baseconvert(1.5, 10, 2))", 42},
        {R"(put baseconvert(1, 1, 10))", 41},
        {R"(put baseconvert(1, 10, 37))", 39},
        {R"(put baseconvert(1, 10, "x"))", 39},
        {R"(put baseconvert(1, 10))", 27},
    };
    checkfails(fails);
    run(R"(put baseconvert("1x", 10, 2))");
    EXPECT_NE(eerror.getsvalue().str().find("42,2,"), std::string::npos);
    EXPECT_NE(eerror.getsvalue().str().find(",1x"), std::string::npos) << "the value is the token";
}

// Integer conversions round half away from zero, so 2.5 prints 3 and -2.5 prints -3, and %hd keeps
// 16 bits, turning 65537 into 1. A negative * width aligns left, as in C. An unknown escape
// becomes a NUL byte: "a\qb" has length 3 and its second character has code 0. Surplus parameters
// are ignored, and the very long widths and precisions show that the output is not bound to a
// small fixed buffer.
TEST_F(TextFunctions, Format) {
    const ScriptCase cases[] = {
        {R"(put format("%d items", 3))", "3 items\n"},
        {R"(put format("%5.2f|%-4s|%x|%X|%o", 3.14159, "ab", 255, 255, 8))", " 3.14|ab  |ff|FF|10\n"},
        {R"(put format("%*d|%-*d|%.*f", 4, 7, 3, 1, 2, 2.5))", "   7|1  |2.50\n"},
        {R"(put format("%*d|", -3, 5))", "5  |\n"},
        {R"(put format("%i %d %c%c %hd %u", 2.5, -2.5, 72, 105, 65537, -1))", "3 -3 Hi 1 4294967295\n"},
        {R"(put format("%ld %e %G %05.1f %+d", 12, 1500, 0.0001, 2.25, 4))", "12 1.500000e+03 0.0001 002.2 +4\n"},
        {R"(put format("100%% %s", 1/4))", "100% 0.25\n"},
        {R"(put format("%.2s|%3s|", "abcdef", "x"))", "ab|  x|\n"},
        // Escapes: the quote does not end the literal, the backslash stays for format.
        {R"(put format("say \"hi\"\t\x41\101\x4a\?"))", "say \"hi\"\tAAJ?\n"},
        {R"(put chartonum(format("\a")) & chartonum(format("\b")) & chartonum(format("\f")) & chartonum(format("\v")))",
         "781211\n"},
        {R"(put length(format("a\qb")) & chartonum(char 2 of format("a\qb")) & chartonum(format("\9")))",
         "309\n"},
        {R"(put format("ab" & numtochar(92)))", "ab\n"},  // a backslash at the end ends the text
        {R"(put format("%d", 1, 2, 3))", "1\n"},
        {R"(put format("%d%d%d%d%d%d%d%d%d%d", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9))", "0123456789\n"},
        {R"(put format("a",))", "a\n"},
        {R"(put length(format("%100000d", 1)) & "," & length(format("%.600f", 1)))", "100000,602\n"},
        {R"(put length(format("%*s|", 70000, "x")))", "70001\n"},
    };
    check(cases);
    // A conversion needs a parameter of its own, and * needs one more. Widths and precisions too
    // large for an integer are refused rather than cut, and %lld is refused although %ld works.
    // The last two scripts fail while parsing, the others while running.
    const FailCase fails[] = {
        {R"(put format("%*d"))", 218},
        {R"(put format("%d"))", 218},
        {R"(put format("%d", "x"))", 622},
        {R"(put format("%f", "x"))", 218},
        // "inf" and "nan" read through the C library but are no numbers here.
        {R"(put format("%d", "inf"))", 218},
        {R"(put format("%x", "-inf"))", 218},
        {R"(put format("%u", "nan"))", 218},
        {R"(put format("%f", "inf"))", 218},
        {R"(put format("%e", "NaN"))", 218},
        {R"(put format("%g|%d", 1, "nan"))", 622},
        {R"(put format("%y", 1))", 218},
        {R"(put format("%lld", 1))", 218},
        {R"(put format("%", 1))", 218},
        {R"(put format("%99999999999d", 1))", 218},
        {R"(put format("%.99999999999f", 1))", 218},
        {R"(put format())", 140},
        {R"(put format("%d" 1))", 140},
    };
    checkfails(fails);
}

// The integer conversions print the 32-bit integer a value from -2^31 to
// 2^32 - 1 stands for, as C's printf prints it; beyond, format's error.
TEST_F(TextFunctions, FormatIntegersAsC) {
    // Each format takes exactly one int-sized argument, which lets a single snprintf call below
    // give the expected text for all of them. A format with * or a floating-point conversion would
    // not fit this loop.
    const char* formats[] = {"%d", "%i", "%u", "%x", "%X", "%o", "%hd", "%hu", "%hx",
                             "%#x", "%#o", "%+d", "% d", "%08x", "%-6u|", "%.3d", "%12.8X"};
    // The text is pasted into the script unquoted, so it is read as a number or an expression, not
    // as a string. The second column has to be the rounded value, for example -0.5 gives -1 and
    // 4294967294.5 gives 4294967295.
    const struct {
        const char* text;
        int64_t value;  // once rounded half away from zero
    } values[] = {{"-2147483648", -2147483648LL}, {"-2147483647.5", -2147483648LL}, {"-1", -1},
                  {"-0.5", -1},  {"0", 0},  {"0.49", 0}, {"1", 1},  {"65537", 65537},
                  {"2147483647", 2147483647LL}, {"2147483648", 2147483648LL}, {"3000000000.4", 3000000000LL},
                  {"4294967294.5", 4294967295LL}, {"4294967295", 4294967295LL}, {"0xFFFFFFFF", 4294967295LL}};
    for (const char* f : formats)
        for (const auto& v : values) {
            char want[64];
            // Keeps the low 32 bits and reads them as signed: 3000000000 becomes -1294967296,
            // which %d prints as such and %u prints as 3000000000 again.
            auto bits = int32_t(uint32_t(v.value));
            std::snprintf(want, sizeof want, f, bits);
            // A failed run stops the test here, because out would then say nothing about the
            // format; a mere difference in the text lets the loop go on to the next value.
            ASSERT_EQ(run(std::string("put format(\"") + f + "\", " + v.text + ")"), ES_NORMAL) << f << " " << v.text;
            EXPECT_EQ(out, std::string(want) + "\n") << f << " " << v.text;
        }
    // The range is checked after rounding: 4294967295.5 rounds to 4294967296 and fails, though
    // 4294967294.5 passes above. The same holds at the lower end, and %c obeys the limits too.
    const FailCase fails[] = {
        {R"(put format("%u", 4294967296))", 218},
        {R"(put format("%x", 4294967295.5))", 218},
        {R"(put format("%d", -2147483649))", 218},
        {R"(put format("%d", -2147483648.5))", 218},
        {R"(put format("%c", 1e20))", 218},
        {R"(put format("%o", -1e300))", 218},
    };
    checkfails(fails);
}

// A [[ ]] block is replaced by the value of its expression, a <? ?> block by what its statements
// return, or by nothing if they return nothing. Blocks share the variables of the running handler,
// so y set in one is seen by the next. An opening mark without its close is plain text. A "[" or
// "<" directly before "<?" keeps that block as text, whereas "<" before "[[" does not.
TEST_F(TextFunctions, Merge) {
    const ScriptCase cases[] = {
        {R"(put merge("a [[1+1]] b"))", "a 2 b\n"},
        {R"(put 5 into x
put merge("[[x * 2]]/[[x]]"))", "10/5\n"},
        {R"(put merge("<?return 5?>!"))", "5!\n"},
        {R"(put merge("<?put 1 into y?>[[y]]"))", "1\n"},
        {R"(put merge("x [[1 +]] y"))", "x [[1 +]] y\n"},  // a failing block stays
        {R"(put merge("x <?foo bar baz?> y"))", "x <?foo bar baz?> y\n"},
        {R"(put merge("[[ no close") & merge("<? no close"))", "[[ no close<? no close\n"},
        {R"(put merge("<[[2*3]]"))", "<6\n"},
        {R"(put merge("[<?return 1?>") & merge("<<?return 1?>"))", "[<?return 1?><<?return 1?>\n"},
        {R"(put merge("[[[1]]"))", "[[[1]]\n"},  // "[1" does not evaluate
        {R"(put "[" & merge("") & "]" & merge(12))", "[]12\n"},
        {R"(put merge("[[1]][[2]]x[[3]]"))", "12x3\n"},
    };
    check(cases);
    // A failing block records no error.
    ASSERT_EQ(run(R"(put merge("[[1 +]] <?nonsense here?>"))"), ES_NORMAL);
    // Trying a block must leave no trace in the error list or in the result, or the caller would
    // see a failure in a handler that ended normally.
    EXPECT_TRUE(eerror.isempty()) << eerror.getsvalue().str();
    EXPECT_TRUE(result.value.isempty());
    const FailCase fails[] = {
        {R"(put merge())", 244},
        {R"(put the merge "x")", 244},
    };
    checkfails(fails);
}

// The text is evaluated with the handler's own variables, so "y * y" with y at 4 gives 16. In the
// nested case the inner call strips the quotes and the outer one evaluates the 7.
TEST_F(TextFunctions, Value) {
    const ScriptCase cases[] = {
        {R"(put value("1+2") & "," & the value of "2*3")", "3,6\n"},
        {R"(put 4 into y
put value("y * y"))", "16\n"},
        {R"(put "[" & value("") & "]")", "[]\n"},
        {R"(put value(value(quote & "7" & quote)))", "7\n"},
    };
    check(cases);
    // The first two scripts parse and fail only when run; an incomplete expression inside the
    // string cannot be seen earlier. A trailing comma is an error here, 441, while format accepts
    // one.
    const FailCase fails[] = {
        {R"(put value("1 +"))", 618},
        {R"(put value("1", button 1))", 619},
        {R"(put value(1 2))", 125},
        {R"(put value())", 440},
        {R"(put the value "x")", 440},
        {R"(put value(1, ))", 441},
    };
    checkfails(fails);
    run(R"(put value("1 +"))");
    EXPECT_NE(eerror.getsvalue().str().find("618,2,"), std::string::npos);
    EXPECT_NE(eerror.getsvalue().str().find(",1 +"), std::string::npos) << "the text is the token";
}

// Answers count from 1, with 0 for no match or an empty search text. The third parameter skips
// that many units and the answer counts from there: "c" is at 6 in "abcabc", so skipping 3 gives
// 3. A skip past the end gives 0 and a negative one skips nothing. Without wholematches an item
// matches if it merely contains the text, so "b" is found in "ab"; a quoted phrase counts as one
// word.
TEST_F(TextFunctions, Offsets) {
    const ScriptCase cases[] = {
        {R"(put offset("c", "abcabc") & offset("x", "abc") & offset("", "abc"))", "300\n"},
        {R"(put offset("c", "abcabc", 3) & offset("c", "abcabc", 10) & offset("a", "abc", -5))", "301\n"},
        {R"(put offset("c", "abcabc", 2.5) & offset("B", "abc"))", "32\n"},  // 2.5 skips 3
        {R"(put itemoffset("c", "a,b,c") & itemoffset("b", "ab,b") & itemoffset("b", "a,b,c,b", 2))", "312\n"},
        {R"(put "x" & return & "y" into xy
put lineoffset("y", xy) & lineoffset("z", xy))", "20\n"},
        {R"(put "a " & quote & "c d" & quote & " e" into t
put wordoffset("d", t) & wordoffset("e", t, 1))", "22\n"},
        {R"(put itemoffset("q", "a,b", 5) & wordoffset("a", "", 1))", "00\n"},
    };
    check(cases);
    const ScriptCase sensitive[] = {
        {R"(put offset("B", "abcB") & itemoffset("B", "b,B"))", "42\n"},
    };
    check(sensitive, {.settings = casesensitive});
    // Under the default setting the three answers would be 1, 1 and 1, as "ab" contains "b". Now
    // only an equal item, line or word counts, and no line equals "b", hence the 0.
    const ScriptCase whole[] = {
        {R"(put itemoffset("b", "ab,b") & lineoffset("b", "ab" & return & "bc") & wordoffset("b", "ab b"))", "202\n"},
    };
    check(whole, {.settings = wholematches});
    const ScriptCase semicolons[] = {
        {R"(put itemoffset("c", "a;b;c") & itemoffset("c", "a;b;c", 1))", "32\n"},
    };
    check(semicolons, {.settings = [](KSExecContext& ep) { ep.itemdelimiter = ';'; }});
    const FailCase fails[] = {
        {R"(put offset("a"))", 258},
        {R"(put offset("a", "b", 1, 2))", 258},
        {R"(put the offset("a", "b"))", 258},
        {R"(put offset("a", "b", "x"))", 364},
    };
    checkfails(fails);
}

// The extents give one line of lowest and highest index per dimension: i runs from 1 to 2 and j
// from 2 to 4. A key that is not a number, such as "x", gives empty extents, and a variable
// without elements gives empty keys.
TEST_F(TextFunctions, ExtentsAndKeys) {
    const ScriptCase cases[] = {
        {R"(repeat with i = 1 to 2
  repeat with j = 2 to 4
    put i * j into m[i, j]
  end repeat
end repeat
put extents(m))", "1,2\n2,4\n"},
        {R"(put 1 into v["a"]
put the keys of v & "|" & keys(v))", "a|a\n"},
        {R"(put 1 into v["x"]
put empty into w
put "[" & extents(v) & "][" & keys(w) & "]")", "[][]\n"},
        {R"(put "[" & keys(the clipboarddata) & the keys of the dragdata & "]")", "[]\n"},
    };
    check(cases);
    // Both functions need a container that can hold an array, so a literal is refused, with a
    // different code for each.
    const FailCase fails[] = {
        {R"(put keys("lit"))", 277},
        {R"(put extents("lit"))", 197},
        {R"(put the keys v)", 123},
        {R"(put keys())", 209},
    };
    checkfails(fails);
}

// In a parameter list each parameter is a whole expression, unlike the single
// operand after "of".
TEST_F(TextFunctions, WholeExpressionParameters) {
    // After "of" only "ab" is measured and "cd" is appended to the 2; in parentheses the joined
    // "abcd" gives 4.
    const ScriptCase cases[] = {
        {R"(put length("ab" & "cd") && the length of "ab" & "cd")", "4 2cd\n"},
        {R"(put offset("b" & "c", "abc") && baseconvert(1 + 1, 5 * 2, 1 + 1))", "2 10\n"},
        {R"(put format("%d-%d", 1 + 1, 2 * 3) && value("1" & "+2"))", "2-6 3\n"},
    };
    check(cases);
}

// Each function reports a code of its own for a wrong number of parameters. The last script has
// correct syntax and fails only when run, because "x" is not a number.
TEST_F(TextFunctions, ParseForms) {
    const FailCase fails[] = {
        {R"(put length(1, 2))", 213},
        {R"(put the length "x")", 123},
        {R"(put tolower())", 420},
        {R"(put toupper(1,2))", 422},
        {R"(put chartonum())", 31},
        {R"(put numtochar())", 257},
        {R"(put isnumber())", 207},
        {R"(put isotomac())", 208},
        {R"(put mactoiso())", 227},
        {R"(put extents())", 121},
        {R"(put numtochar("x"))", 341},
    };
    checkfails(fails);
    // After "the", a failed parse also reports 110.
    run(R"(put the length "x")");
    // One faulty script can leave several entries, so the codes are looked up one by one instead
    // of comparing the whole list.
    EXPECT_TRUE(hascode(perror, 213) && hascode(perror, 110)) << perror.getsvalue().str();
}

}  // namespace
