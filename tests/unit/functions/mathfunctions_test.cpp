/*
 * Runs short scripts through the interpreter and compares what they print, or the error code they
 * raise, for the elementary, rounding, statistics, matrix and digest functions. Tables of cases go
 * to the fixture's check and checkfails; a test calls run itself where it needs a shared setup, an
 * extra handler or the raw error text. The MD5 routines are also called directly, so a wrong
 * digest can be told apart from a fault in the script function around them. Failure tables mix
 * errors found while parsing with errors found while executing.
 */
#include <cerrno>
#include <string>

#include "../scriptfixture.h"
#include "functions/mathfunctions.h"

namespace {

using MathFunctions = ScriptTest;

TEST_F(MathFunctions, Elementary) {
    // Printed numbers are rounded to six decimals, so pi shows as 3.141593. Compound is (1 + rate)
    // to the power of periods: 1.1 squared is 1.21. Annuity is (1 - (1 + rate) ^ -periods) / rate;
    // with endless periods the power falls to 0, which leaves 1 / 0.1 = 10.
    const ScriptCase cases[] = {
        {R"(put abs(-3) && the abs of -2.5 && abs("4"))", "3 2.5 4\n"},
        {R"(put acos(1) && asin(0) && atan(1) * 4 && atan2(1, 1) * 4 && atan2(0, -1))",
         "0 0 3.141593 3.141593 3.141593\n"},
        {R"(put cos(0) && sin(0) && tan(0) && the sqrt of 16)", "1 0 0 4\n"},
        {R"(put exp(0) && exp1(0) && exp10(3) && exp2(10) && exp(1))", "1 0 1000 1024 2.718282\n"},
        {R"(put ln(1) && ln1(0) && log10(1000) && log2(8) && ln(exp(2)))", "0 0 3 3 2\n"},
        {R"(put trunc(-3.7) && trunc(3.7) && the trunc of 2)", "-3 3 2\n"},
        {R"(put annuity(0.1, 10) && compound(0.1, 2) && compound(0, 5))", "6.144567 1.21 1\n"},
        // The formulas give what they compute, with no test of the result; a
        // number that is no number prints as printf shows it, without a sign.
        {R"(put annuity(0, 10))", "     nan\n"},
        {R"(put compound(-1, -1) && compound(1e10, 1e10) && compound(-2, 0.5))", "     inf      inf      nan\n"},
        {R"(put abs("-inf") && trunc("-inf") && annuity(0.1, "inf"))", "     inf     -inf 10\n"},
        // The library functions fail only on errno or no number: an infinity
        // they do not flag passes.
        {R"(put ln("inf") && exp("-inf") && atan("inf") * 2)", "     inf 0 3.141593\n"},
    };
    check(cases);
    // An argument that is no number and one outside the function's domain have separate codes:
    // acos("x") gives 6 and acos(2) gives 7. For atan2 the code also tells which argument was bad,
    // 31 for the first and 32 for the second.
    const FailCase fails[] = {
        {R"(put abs("x"))", 3},
        {R"(put acos(2))", 7},
        {R"(put acos("x"))", 6},
        {R"(put asin(2))", 27},
        {R"(put atan("x"))", 34},
        {R"(put atan2("a", 1))", 31},
        {R"(put atan2(1, "a"))", 32},
        {R"(put cos("x"))", 129},
        {R"(put exp(1000))", 196},
        {R"(put exp1(1000))", 185},
        {R"(put exp10(400))", 183},
        {R"(put exp2(2000))", 187},
        {R"(put ln("x"))", 286},
        {R"(put ln(-1))", 287},
        {R"(put ln(0))", 287},
        {R"(put ln1(-2))", 285},
        {R"(put log10(-1))", 292},
        {R"(put log2(0))", 294},
        {R"(put sin("x"))", 548},
        {R"(put sqrt(-1))", 555},
        {R"(put tan("x"))", 588},
        {R"(put trunc("x"))", 602},
        {R"(put annuity("x", 10))", 19},
        {R"(put annuity(0.1, "x"))", 18},
        {R"(put compound(1, "x"))", 112},
        {R"(put sin("inf"))", 549},
    };
    checkfails(fails);
    // The last row above, the sine of an infinity, is itself a domain error. An errno left set
    // could make a later function that judges its result by errno fail without cause.
    EXPECT_EQ(errno, 0) << "a domain error leaves errno cleared";
}

TEST_F(MathFunctions, Rounding) {
    // The two functions differ only at exact halves: round goes away from zero (2.5 to 3, -2.5 to
    // -3), statround to the even neighbour (2.5 to 2, 3.5 to 4). Negative places round to the left
    // of the point, so 1234.5678 at -2 gives 1200.
    const ScriptCase cases[] = {
        {R"(put round(2.5) && round(-2.5) && round(2.4) && the round of 3.5)", "3 -3 2 4\n"},
        {R"(put statround(2.5) && statround(3.5) && statround(-2.5) && statround(-3.5) && statround(2.6))",
         "2 4 -2 -4 3\n"},
        // The scale is just above a power of ten: 0.125 scaled is above the half.
        {R"(put round(1234.5678, 2) && round(1234.5678, -2) && statround(0.125, 2) && round(1.005, 2))",
         "1234.57 1200 0.13 1.01\n"},
        // Places beyond what a double holds leave the number, or nothing of it.
        {R"(put round(1.5, 400) && round(123, -400) && statround(2.5, 1000))", "1.5 0 2.5\n"},
        // Infinities and no-numbers are rounded like any value.
        {R"(put statround("inf") && round("-inf", 2) && round(annuity(0, 1)) && round(5, annuity(0, 1)))",
         "     inf     -inf      nan      nan\n"},
    };
    check(cases);
    const FailCase fails[] = {
        {R"(put round("x"))", 516},
        {R"(put round(1, "x"))", 516},
        {R"(put round())", 354},
        {R"(put statround(1, 2, 3))", 354},
    };
    checkfails(fails);
}

TEST_F(MathFunctions, Statistics) {
    // A lone parameter is read as a comma-separated list or an array; several parameters are one
    // number each. An empty item inside a list counts as 0, so "1,,3" averages 4 / 3, but a
    // trailing comma adds no item and "1,2," averages 1.5. The deviation divides by n - 1: the
    // eight values have mean 5 and squared differences of 32, and the root of 32 / 7 is 2.13809.
    const ScriptCase cases[] = {
        {R"(put average() && sum() && max() && min() && median() && standarddeviation())", "0 0 0 0 0 0\n"},
        {R"(put average(1, 2, 3, 4) && avg(5) && sum(1, 2, 3) && max(1, 5, 3) && min(4, -2, 7))", "2.5 5 6 5 -2\n"},
        {R"(put average("1,,3") && average("1,2,") && average(" 1, 2 ,3") && average("5"))", "1.333333 1.5 2 5\n"},
        {R"(put sum("1,2,3") && max("-1,-5") && min("4, 2") && sum(""))", "6 -1 2 0\n"},
        {R"(put median(1, 5, 3) && median(4, 1, 3, 2) && median("9,1") && median(7))", "3 2.5 5 7\n"},
        {R"(put standarddeviation(2, 4, 4, 4, 5, 5, 7, 9) && stddev("1,1,1"))", "2.13809 0\n"},
        // A single value has no deviation (0 / 0); a sum may overflow.
        {R"(put standarddeviation(5) && sum(1e308, 1e308))", "     nan      inf\n"},
        {R"(put sum(1, "") && average(1, 2, ))", "1 1\n"},  // empty parameters count as 0
        {R"(put 1 into v["a"]
put 2 into v["b"]
put 6 into v["c"]
put sum(v) && average(v) && median(v) && max(v) && min(v))", "9 3 2 6 1\n"},
    };
    check(cases);
    // The first two rows run the same script because one failure leaves two codes, one for the bad
    // number and one for the function. It fails since "2,3" is not split into items once there is
    // more than one parameter.
    const FailCase fails[] = {
        {R"(put average(1, "2,3"))", 220},
        {R"(put average(1, "2,3"))", 36},
        {R"(put average("2,x"))", 222},
        {R"(put max("x", 1))", 306},
        {R"(put median("1,y"))", 309},
        {R"(put min(1, "a"))", 316},
        {R"(put sum(1, z))", 584},
        {R"(put standarddeviation("q"))", 574},
        {R"(put 1 into v["a"]
put "x" into v["b"]
put sum(v))", 220},
        {R"(put average(1 2))", 24},
        {R"(put the sum of 1)", 408},
    };
    checkfails(fails);
    // The item is the token, at line 0 and column 0.
    run(R"(put average("2,x"))");
    // The eight characters compared are the code, line and column of the first error record. The
    // function's own code, 36, must follow on a later line.
    EXPECT_EQ(eerror.getsvalue().str().substr(0, 8), "222,0,0,") << eerror.getsvalue().str();
    EXPECT_NE(eerror.getsvalue().str().find("\n36,"), std::string::npos);
}

// The arguments of median and standardDeviation are evaluated twice; a
// second pass that yields more values must not outgrow the first count.
TEST_F(MathFunctions, StatisticsArgumentsChangingBetweenPasses) {
    // The global g counts the calls: the first returns one value, later ones return nine. The
    // expected 5 is the median of 1 to 9, so the answer comes from the later pass with all nine
    // values kept; the first pass alone would give 1.
    const char* more = R"(
function more
  global g
  put g + 1 into g
  if g is 1 then return "1"
  return "1,2,3,4,5,6,7,8,9"
end more)";
    EXPECT_EQ(run("global g\nput 0 into g\nput median(more())", {.rest = more}), ES_NORMAL)
        << perror.getsvalue().str() << eerror.getsvalue().str();
    EXPECT_EQ(out, "5\n");
}

TEST_F(MathFunctions, Matrices) {
    // Here a is one row of two columns, (1 2), and b is two rows of one column, (3 4).
    const char* setup = R"(put 1 into a[1,1]
put 2 into a[1,2]
put 3 into b[1,1]
put 4 into b[2,1]
)";
    // a times b is 1*3 + 2*4 = 11, a single cell; b times a is two by two, with 4*2 = 8 in its
    // last cell. The extents print one line of lowest and highest index for each dimension.
    const ScriptCase cases[] = {
        {"put transpose(a) into t\nput t[2,1] && t[1,1] && extents(t)", "2 1 1,2\n1,1\n"},
        {"put matrixmultiply(a, b) into p\nput p[1,1] && extents(p)", "11 1,1\n1,1\n"},
        {"put matrixmultiply(b, a) into p\nput p[2,2] && extents(p)", "8 1,2\n1,2\n"},
        {"put the transpose of a into t\nput t[1,1]", "1\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(setup + std::string(c.script)), ES_NORMAL) << c.script << eerror.getsvalue().str();
        EXPECT_EQ(out, c.output) << c.script;
    }
    // The setup is not put before these scripts, so they build their own arrays. m lacks [1,2] and
    // [2,1] and is no full matrix. Multiplying a by itself fails because its two columns do not
    // meet two rows, and squaring 1e300 overflows a double.
    const FailCase fails[] = {
        {"put transpose(\"x\")", 600},
        {"put 1 into m[1,1]\nput 1 into m[2,2]\nput transpose(m)", 601},
        {"put matrixmultiply(a, \"x\")", 304},
        {"put 1 into a[1,1]\nput matrixmultiply(a, a[1,1])", 304},
        {"put 1 into a[1,1]\nput 2 into a[1,2]\nput matrixmultiply(a, a)", 305},
        {"put 1e300 into c[1,1]\nput matrixmultiply(c, c)", 305},
        {"put transpose(1, 2)", 423},
        {"put matrixmultiply(a)", 238},
    };
    checkfails(fails);
}

// The bytes must be unsigned: a negative char shifted right would index before the digit table.
std::string hex(const unsigned char* d, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

TEST(MD5, RFC1321Suite) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        // All at once, and in pieces that straddle the 64-byte blocks.
        unsigned char d[16];
        KSMD5State whole;
        ksmd5update(whole, c.text.data(), uint32_t(c.text.size()));
        ksmd5final(whole, d);
        EXPECT_EQ(hex(d, 16), c.digest) << c.text;
        KSMD5State pieces;
        // Nine pieces of 7 make 63 bytes, so in the 80-byte text the tenth piece crosses the block
        // boundary. The last piece is cut to the 3 bytes left. The empty text gets no update call
        // at all, only the final one.
        for (size_t i = 0; i < c.text.size(); i += 7)
            ksmd5update(pieces, c.text.data() + i, uint32_t(std::min<size_t>(7, c.text.size() - i)));
        ksmd5final(pieces, d);
        EXPECT_EQ(hex(d, 16), c.digest) << c.text << " in pieces";
    }
}

TEST_F(MathFunctions, MD5Digest) {
    // The script function returns 16 raw bytes, not hex text, so the script formats them one by
    // one. A number is hashed as its text, which makes 12 and "12" agree.
    const ScriptCase cases[] = {
        {R"(put md5digest("abc") into d
repeat with i = 1 to length(d)
  put format("%02x", chartonum(char i of d)) after h
end repeat
put h)", "900150983cd24fb0d6963f7d28e17f72\n"},
        {R"(put length(md5digest("")) && length(the md5digest of 12))", "16 16\n"},
        {R"(put md5digest(12) is md5digest("12"))", "true\n"},
    };
    check(cases);
    const FailCase fails[] = {
        {R"(put md5digest())", 241},
    };
    checkfails(fails);
}

TEST_F(MathFunctions, ParseForms) {
    // Wrong parameter counts and missing commas are caught by the parser. Its codes are numbered
    // apart from the execution codes and the two ranges overlap: 18 is asin() here but a bad
    // annuity argument in Elementary.
    const FailCase fails[] = {
        {R"(put abs())", 3},
        {R"(put acos(1, 2))", 5},
        {R"(put annuity(1))", 10},
        {R"(put asin())", 18},
        {R"(put atan())", 23},
        {R"(put atan2(1))", 22},
        {R"(put compound(1, 2, 3))", 55},
        {R"(put cos())", 64},
        {R"(put exp())", 120},
        {R"(put exp1())", 100},
        {R"(put exp10())", 99},
        {R"(put exp2())", 101},
        {R"(put ln())", 215},
        {R"(put ln1())", 214},
        {R"(put log10())", 224},
        {R"(put log2())", 225},
        {R"(put max(1 2))", 239},
        {R"(put median(1 2))", 243},
        {R"(put min(1 2))", 245},
        {R"(put sin())", 382},
        {R"(put sqrt())", 387},
        {R"(put stddev(1 2))", 400},
        {R"(put tan())", 415},
        {R"(put trunc())", 424},
    };
    checkfails(fails);
}

}  // namespace
