/*
 * Evaluates operator trees, built by hand or parsed from source, and compares the resulting value
 * text or the list of pushed errors with an expected string. Small builder functions return raw
 * heap trees, which run or a unique_ptr in the test takes over and frees. An operand that fails
 * pushes its error before the operator adds its own code with its line and column, so expected
 * lists read from the inside out. Special leaf expressions stand in for operands that fail, hold
 * arrays, change a variable while the operator runs, or record where their text lives. The parsing
 * tests end in the same run as the hand-built trees.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "script/error.h"
#include "script/execcontext.h"
#include "script/expression.h"
#include "script/operators.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "standalone/hooks.h"
#include "../errorlists.h"

namespace {

// ---- tree building ----------------------------------------------------------

KSExpression* num(double d) {
    // 17 significant digits are enough to read the same double back, so the literal's text and its
    // number agree.
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", d);
    return new KSLiteral(KSString(text), d);
}

// A leaf that carries text alone, which makes the operator do the conversion itself; num leaves
// already bring a number.
KSExpression* txt(const char* s) { return new KSConstantref(KSString(s)); }

// Operators carry a position so that their errors can be checked.
KSExpression* bin(uint32_t op, KSExpression* l, KSExpression* r, uint32_t line = 1, uint32_t column = 1) {
    KSExpression* o = ksnewoperator(int32_t(op));
    o->left = l;
    o->right = r;
    o->line = line;
    o->column = column;
    return o;
}

// The single operand goes on the right and left stays unset. A null operand is allowed and builds
// the empty parentheses of the O_GROUPING case.
KSExpression* un(uint32_t op, KSExpression* r, uint32_t line = 1, uint32_t column = 1) {
    KSExpression* o = ksnewoperator(int32_t(op));
    o->right = r;
    o->line = line;
    o->column = column;
    return o;
}

// A sign is the same O_MINUS operator with no left operand and the sign's precedence. No position
// is set, so its errors show 0,0, as "- array" does with 314,0,0.
KSExpression* sign(KSExpression* r) {
    KSExpression* o = ksnewoperator(O_MINUS);
    o->precedence = PREC_SIGN;
    o->right = r;
    return o;
}

// Makes the node directly, because form belongs to KSOperatorIs and is out of reach through the
// KSExpression pointer that ksnewoperator gives.
KSExpression* is(uint32_t form, KSExpression* l, KSExpression* r, uint32_t line = 1, uint32_t column = 1) {
    auto* o = new KSOperatorIs;
    o->form = form;
    o->left = l;
    o->right = r;
    o->line = line;
    o->column = column;
    return o;
}

// The subject of a type test stands on the right.
KSExpression* isa(uint32_t type, KSExpression* subject, bool negated = false) {
    auto* o = new KSOperatorIs;
    // valuetype picks the type asked for, and left stays unset. The position is unset as well, so
    // a case that checks an error has to fill in line and column itself.
    o->valuetype = type;
    o->form = negated ? KSOperatorIs::FORM_IS_NOT : KSOperatorIs::FORM_IS;
    o->right = subject;
    return o;
}

// Fails when evaluated, with error 999: stands for a side that must not run.
struct Failing : KSExpression {
    KSExecStatus eval(KSExecContext&) override {
        // Position 0,0 keeps this entry apart from the operator's own, which carries the line and
        // column given to the builder.
        KSeerror->addpos(999, 0, 0);
        return ES_ERROR;
    }
};

// The value text, or "error:" and the execution-error list.
std::string run(KSExpression* e, bool casesensitive = false) {
    // Takes the tree over at once, so that each return below frees it. The caller must not use or
    // delete e afterwards.
    std::unique_ptr<KSExpression> owner(e);
    KSExecContext ep;
    ep.casesensitive = casesensitive;
    if (e->eval(ep) != ES_NORMAL) return "error:" + KSeerror->getsvalue().str();
    // Success with entries left in the list counts as a mismatch too: an operator that recovers
    // from a failed conversion has to leave no trace. This needs a list that was empty at the
    // start, which is why callers make an ErrorLists first.
    if (!KSeerror->isempty()) return "stray errors:" + KSeerror->getsvalue().str();
    return ep.gettext().str();
}

// build is a function and not a finished tree, since run deletes what it evaluates and the tree
// should be made under the error lists of its own case. casesensitive comes last so that rows can
// leave it out.
struct Case {
    const char* name;
    std::function<KSExpression*()> build;
    const char* expect;
    bool casesensitive = false;
};

void runcases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Made anew for each case, so that the errors one case expects do not show up in the next.
        ErrorLists lists;
        EXPECT_EQ(run(c.build(), c.casesensitive), c.expect) << c.name;
    }
}

using Is = KSOperatorIs;

// ---- evaluation -------------------------------------------------------------

TEST(Operators, Arithmetic) {
    // The grouping is fixed by the trees and not by the parser: 2 ^ (3 ^ 2) is 2 ^ 9 = 512. div
    // cuts -3.5 to -3, and mod matches it with -7 - (-3 * 2) = -1. Blanks around a text operand
    // and hexadecimal are accepted, so " 4 " times "0x10" is 4 * 16 = 64.
    runcases({
        {"2 ^ 3 ^ 2 groups from the right",
         [] { return bin(O_POW, num(2), bin(O_POW, num(3), num(2))); }, "512"},
        {"7 div 2", [] { return bin(O_DIV, num(7), num(2)); }, "3"},
        {"-7 div 2 truncates toward zero", [] { return bin(O_DIV, sign(num(7)), num(2)); }, "-3"},
        {"-7 mod 2 follows the left sign", [] { return bin(O_MOD, num(-7), num(2)); }, "-1"},
        {"7.5 / 2.5", [] { return bin(O_OVER, num(7.5), num(2.5)); }, "3"},
        {"text operands", [] { return bin(O_TIMES, txt(" 4 "), txt("0x10")); }, "64"},
        {"empty counts as 0", [] { return bin(O_PLUS, txt(""), num(5)); }, "5"},
        {"a - b - c groups from the left",
         [] { return bin(O_MINUS, bin(O_MINUS, num(10), num(3)), num(2)); }, "5"},
        {"a sign on a text", [] { return sign(txt("2.5")); }, "-2.5"},
    });
}

TEST(Operators, ArithmeticErrors) {
    // Operators have separate codes for a bad left side, a bad right side and a result out of
    // range: ^ uses 400, 401 and 402. Division by zero has its own code, so 5 div 0 is 159 while
    // 1e308 div 1e-10, whose quotient 1e318 no double can hold, is 158. The text "inf" passes as a
    // number and is caught afterwards by the range check, hence 396 and not 394.
    runcases({
        {"5 / 0", [] { return bin(O_OVER, num(5), num(0), 4, 9); }, "error:379,4,9"},
        {"5 div 0", [] { return bin(O_DIV, num(5), num(0), 4, 9); }, "error:159,4,9"},
        {"5 mod 0", [] { return bin(O_MOD, num(5), num(0), 4, 9); }, "error:322,4,9"},
        {"1e308 * 10", [] { return bin(O_TIMES, num(1e308), num(10), 2, 3); }, "error:596,2,3"},
        {"+infinity from +", [] { return bin(O_PLUS, num(1e308), num(1e308), 2, 3); }, "error:396,2,3"},
        {"-infinity from -", [] { return bin(O_MINUS, num(-1e308), num(1e308), 2, 3); }, "error:315,2,3"},
        {"-infinity from *", [] { return bin(O_TIMES, num(-1e308), num(10), 2, 3); }, "error:596,2,3"},
        {"overflowing quotient of div", [] { return bin(O_DIV, num(1e308), num(1e-10), 2, 3); },
         "error:158,2,3"},
        {"overflowing quotient of mod", [] { return bin(O_MOD, num(1e308), num(1e-10), 2, 3); },
         "error:321,2,3"},
        {"infinite text operand", [] { return bin(O_PLUS, txt("inf"), num(1), 2, 3); }, "error:396,2,3"},
        {"2 ^ 10000 is out of range", [] { return bin(O_POW, num(2), num(10000), 2, 3); }, "error:402,2,3"},
        {"NaN from ^", [] { return bin(O_POW, num(-8), num(0.5), 2, 3); }, "error:402,2,3"},
        {"left not a number", [] { return bin(O_PLUS, txt("abc"), num(1), 2, 3); }, "error:394,2,3"},
        {"right not a number", [] { return bin(O_MINUS, num(1), txt("1 2"), 2, 3); }, "error:313,2,3"},
        {"failing right side keeps its own error first",
         [] { return bin(O_TIMES, num(1), new Failing, 2, 3); }, "error:999,0,0\n595,2,3"},
        {"^ left", [] { return bin(O_POW, txt("x"), num(1), 2, 3); }, "error:400,2,3"},
        {"^ right", [] { return bin(O_POW, num(1), txt("x"), 2, 3); }, "error:401,2,3"},
    });
}

TEST(Operators, ArithmeticOnNumbersStaysNumeric) {
    // Numbers stay numbers: no text is made unless someone asks for it.
    ErrorLists lists;
    std::unique_ptr<KSExpression> e(bin(O_PLUS, num(0.1), bin(O_TIMES, num(2), num(3))));
    KSExecContext ep;
    ASSERT_EQ(e->eval(ep), ES_NORMAL);
    // The inner product 6 and the sum 6.1 both pass through the context as numbers; a null textbuf
    // shows that neither was turned into text on the way.
    EXPECT_EQ(ep.format(), VF_NUMBER);
    EXPECT_EQ(ep.value.textbuf(), nullptr);
    EXPECT_DOUBLE_EQ(ep.value.number(), 6.1);
}

// An array value as an operand.
struct ArrayLeaf : KSExpression {
    KSValue array;
    explicit ArrayLeaf(const KSValue& a) : array(a) {}
    KSExecStatus eval(KSExecContext& ep) override {
        // Hands the array over by assignment, as reading a variable would, so the same leaf value
        // can serve several trees.
        ep.value = array;
        return ES_NORMAL;
    }
};

// Splits at commas into elements keyed from 1, the keys that elements looks up: "1,x,3" puts x
// under key 2.
KSValue makearray(const char* elements) {
    KSVariable v;
    v.copytext(KSString(elements));
    v.split(',', 0);
    return v.value;
}

// The elements 1, 2, 3 of an array result, joined by spaces.
std::string elements(const KSValue& v) {
    // Returns words instead of failing, so that a wrong kind of result shows up in the comparison
    // message.
    if (!v.isarray()) return "not an array";
    std::string out;
    for (const char* key : {"1", "2", "3"}) {
        KSArrayElement* e = v.array()->find(KSString(key), false);
        if (!out.empty()) out += ' ';
        // A missing key prints as a dash, so "1 - 3" would mean that key 2 is gone. Numbers are
        // cut to int, which makes this fit for whole results only.
        if (!e) out += '-';
        else if (e->value.hasnumber()) out += std::to_string(int(e->value.number()));
        else out += e->value.textview().str();
    }
    return out;
}

TEST(Operators, ArrayOperands) {
    // The lambdas capture this array by reference, and the cases share it. + and * take an array
    // on either side, but a number with an array on its right is refused for - (314) and / (377).
    // Two arrays combine key by key, so a - a gives 0 0 0. An element that is not a number reports
    // 8, not the 394 or 395 of a bad operand.
    KSValue a = makearray("1,2,3");
    const struct {
        const char* name;
        std::function<KSExpression*()> build;
        const char* expect;  // the elements, or the error list
    } cases[] = {
        {"array * 2", [&] { return bin(O_TIMES, new ArrayLeaf(a), num(2)); }, "2 4 6"},
        {"2 * array", [&] { return bin(O_TIMES, num(2), new ArrayLeaf(a)); }, "2 4 6"},
        {"10 + array", [&] { return bin(O_PLUS, num(10), new ArrayLeaf(a)); }, "11 12 13"},
        {"array - array", [&] { return bin(O_MINUS, new ArrayLeaf(a), new ArrayLeaf(a)); }, "0 0 0"},
        {"array mod 2", [&] { return bin(O_MOD, new ArrayLeaf(a), num(2)); }, "1 0 1"},
        {"10 - array", [&] { return bin(O_MINUS, num(10), new ArrayLeaf(a), 2, 5); }, "error:314,2,5"},
        {"- array", [&] { return sign(new ArrayLeaf(a)); }, "error:314,0,0"},
        {"10 / array", [&] { return bin(O_OVER, num(10), new ArrayLeaf(a), 2, 5); }, "error:377,2,5"},
        {"array / 0", [&] { return bin(O_OVER, new ArrayLeaf(a), num(0), 2, 5); }, "error:379,2,5"},
        {"array + x", [&] { return bin(O_PLUS, new ArrayLeaf(a), txt("x"), 2, 5); }, "error:395,2,5"},
        {"array with a text element + 1",
         [&] { return bin(O_PLUS, new ArrayLeaf(makearray("1,x,3")), num(1), 2, 5); }, "error:8,2,5"},
    };
    for (const auto& c : cases) {
        ErrorLists inner;
        std::unique_ptr<KSExpression> e(c.build());
        KSExecContext ep;
        // Evaluated here and not through run, because an array result has to be read element by
        // element instead of as text.
        std::string got = e->eval(ep) == ES_NORMAL ? elements(ep.value) : "error:" + KSeerror->getsvalue().str();
        EXPECT_EQ(got, c.expect) << c.name;
    }
    EXPECT_EQ(elements(a), "1 2 3");  // the operand array is never changed
}

TEST(Operators, Bits) {
    // Operands become unsigned 32-bit numbers first. Negative ones count as 0: 3 bitand -1 is 0, 3
    // bitor -1 is 3, and bitnot of -5 is all ones, 4294967295. Larger ones keep their low 32 bits,
    // so 4294967298 = 2^32 + 2 becomes 2, and 2.5 rounds to 3.
    runcases({
        {"3 bitand -1", [] { return bin(O_AND_BITS, num(3), num(-1)); }, "0"},
        {"3 bitor -1", [] { return bin(O_OR_BITS, num(3), num(-1)); }, "3"},
        {"6 bitxor 3", [] { return bin(O_XOR_BITS, num(6), num(3)); }, "5"},
        {"bitnot (0 - 5)",
         [] { return un(O_BITNOT, un(O_GROUPING, bin(O_MINUS, num(0), num(5)))); },
         "4294967295"},
        {"bitnot 0", [] { return un(O_BITNOT, num(0)); }, "4294967295"},
        {"bitnot 4294967295", [] { return un(O_BITNOT, num(4294967295.0)); }, "0"},
        {"2.5 bitor 0 rounds half up", [] { return bin(O_OR_BITS, num(2.5), num(0)); }, "3"},
        {"low 32 bits", [] { return bin(O_OR_BITS, num(4294967298.0), num(0)); }, "2"},
        {"bitand left", [] { return bin(O_AND_BITS, txt("x"), num(0), 5, 6); }, "error:16,5,6"},
        {"bitxor right", [] { return bin(O_XOR_BITS, num(1), txt("x"), 5, 6); }, "error:631,5,6"},
        {"bitnot operand", [] { return un(O_BITNOT, txt("x"), 5, 6); }, "error:340,5,6"},
    });
}

TEST(Operators, TextAndLogic) {
    // Anything but true, in any case, counts as false here, so "not yes" is true and "false or
    // yes" is false without an error. and and or stop as soon as the left side decides, which the
    // Failing leaf proves: had it run, 999 would be in the result. When it does run, the operator
    // adds 15 for the right side of and, 370 for the left side of or.
    runcases({
        {"a && b & c", [] { return bin(O_CONCAT, bin(O_CONCAT_SPACE, txt("a"), txt("b")), txt("c")); },
         "a bc"},
        {"items join with a comma", [] { return bin(O_ITEM, num(1), num(2)); }, "1,2"},
        {"a number is formatted", [] { return bin(O_CONCAT, num(0.5), bin(O_OVER, num(1), num(3))); },
         "0.50.333333"},
        {"empty & empty", [] { return bin(O_CONCAT, txt(""), txt("")); }, ""},
        {"not TRUE", [] { return un(O_NOT, txt("TRUE")); }, "false"},
        {"not yes", [] { return un(O_NOT, txt("yes")); }, "true"},
        {"true and True", [] { return bin(O_AND, txt("true"), txt("True")); }, "true"},
        {"false and <failing> is not evaluated", [] { return bin(O_AND, txt("false"), new Failing); },
         "false"},
        {"true or <failing> is not evaluated", [] { return bin(O_OR, txt("TRUE"), new Failing); }, "true"},
        {"false or yes", [] { return bin(O_OR, txt("false"), txt("yes")); }, "false"},
        {"true and <failing>", [] { return bin(O_AND, txt("true"), new Failing, 7, 8); },
         "error:999,0,0\n15,7,8"},
        {"<failing> or true", [] { return bin(O_OR, new Failing, txt("true"), 7, 8); },
         "error:999,0,0\n370,7,8"},
        {"& right", [] { return bin(O_CONCAT, txt("a"), new Failing, 7, 8); }, "error:999,0,0\n119,7,8"},
        {"empty parentheses", [] { return un(O_GROUPING, nullptr, 7, 8); }, "error:239,7,8"},
    });
}

TEST(Operators, Comparisons) {
    // Two sides that both read as numbers are compared as numbers, otherwise as texts: "2" < "10"
    // holds by value, while "a2" > "a10" because 2 sorts after 1. Empty does not count as 0 here,
    // unlike in arithmetic. Equality allows a small tolerance, enough for 0.1 + 0.2 but not for 1
    // against 1.0001. A failing side leaves three entries: its own, 198 for left or 199 for right,
    // then the operator's code.
    runcases({
        {"0.1 + 0.2 = 0.3", [] { return bin(O_EQ, bin(O_PLUS, num(0.1), num(0.2)), num(0.3)); },
         "true"},
        {"10 = 10.0 as texts", [] { return bin(O_EQ, txt("10"), txt("10.0")); }, "true"},
        {"empty = 0", [] { return bin(O_EQ, txt(""), num(0)); }, "false"},
        {"1e-20 = 2e-20", [] { return bin(O_EQ, num(1e-20), num(2e-20)); }, "true"},
        {"1 <> 1.0001", [] { return bin(O_NE, num(1), num(1.0001)); }, "true"},
        {"2 < 10 numerically", [] { return bin(O_LT, txt("2"), txt("10")); }, "true"},
        {"a2 > a10 as texts", [] { return bin(O_GT, txt("a2"), txt("a10")); }, "true"},
        {"abc < abd", [] { return bin(O_LT, txt("abc"), txt("abd")); }, "true"},
        {"abc < abcd", [] { return bin(O_LT, txt("abc"), txt("abcd")); }, "true"},
        {"ABC = abc", [] { return bin(O_EQ, txt("ABC"), txt("abc")); }, "true"},
        {"ABC = abc, caseSensitive", [] { return bin(O_EQ, txt("ABC"), txt("abc")); }, "false", true},
        {"B <= a, caseSensitive", [] { return bin(O_LE, txt("B"), txt("a")); }, "true", true},
        {"B >= a", [] { return bin(O_GE, txt("B"), txt("a")); }, "true"},
        {"leading blanks before a number", [] { return bin(O_EQ, txt(" 12"), txt("12.0")); }, "true"},
        {"hexadecimal text", [] { return bin(O_EQ, txt("0x1F"), num(31)); }, "true"},
        {"is", [] { return is(Is::FORM_IS, txt("5"), num(5)); }, "true"},
        {"is not", [] { return is(Is::FORM_IS_NOT, txt("5"), num(5)); }, "false"},
        {"left fails", [] { return bin(O_GT, new Failing, num(1), 3, 4); },
         "error:999,0,0\n198,3,4\n235,3,4"},
        {"right fails", [] { return bin(O_EQ, num(1), new Failing, 3, 4); },
         "error:999,0,0\n199,3,4\n181,3,4"},
        {"is fails", [] { return is(Is::FORM_IS, num(1), new Failing, 3, 4); }, "error:999,0,0\n199,3,4\n270,3,4"},
    });
}

TEST(Operators, SearchesAndWithin) {
    // An empty text is not found even in an empty one. For contains both sides would fail, yet
    // there is a single 999 followed by 121, the code of the right side, so that side runs first
    // and its failure ends the evaluation. A rectangle includes its edges, which puts 10,10 within
    // 0,0,10,10. Errors 271 and 272 end with the text that could not be read.
    runcases({
        {"abc contains empty", [] { return bin(O_CONTAINS, txt("abc"), txt("")); }, "false"},
        {"empty contains empty", [] { return bin(O_CONTAINS, txt(""), txt("")); }, "false"},
        {"abc contains B", [] { return bin(O_CONTAINS, txt("abc"), txt("B")); }, "true"},
        {"abc contains B, caseSensitive", [] { return bin(O_CONTAINS, txt("abc"), txt("B")); }, "false",
         true},
        {"contains evaluates the right side first",
         [] { return bin(O_CONTAINS, new Failing, new Failing, 3, 4); }, "error:999,0,0\n121,3,4"},
        {"empty is in abc", [] { return is(Is::FORM_IN, txt(""), txt("abc")); }, "false"},
        {"B is in abc", [] { return is(Is::FORM_IN, txt("B"), txt("abc")); }, "true"},
        {"x is not in abc", [] { return is(Is::FORM_NOT_IN, txt("x"), txt("abc")); }, "true"},
        {"5,5 within", [] { return is(Is::FORM_WITHIN, txt("5,5"), txt("0,0,10,10")); }, "true"},
        {"10,10 within: the edges are inside", [] { return is(Is::FORM_WITHIN, txt("10,10"), txt("0,0,10,10")); },
         "true"},
        {"0,0 within", [] { return is(Is::FORM_WITHIN, txt("0,0"), txt("0,0,10,10")); }, "true"},
        {"11,5 not within", [] { return is(Is::FORM_NOT_WITHIN, txt("11,5"), txt("0,0,10,10")); }, "true"},
        {"not a point", [] { return is(Is::FORM_WITHIN, txt("5"), txt("0,0,10,10"), 3, 4); }, "error:271,3,4,5"},
        {"not a rectangle", [] { return is(Is::FORM_WITHIN, txt("5,5"), txt("0,0,10"), 3, 4); },
         "error:272,3,4,0,0,10"},
    });
}

KSExpression* among(uint32_t chunktype, const char* needle, const char* haystack, bool negated = false) {
    // The cast back is sound because is builds a KSOperatorIs whatever the form; chunktype then
    // says into what pieces the haystack is cut.
    auto* o = static_cast<KSOperatorIs*>(is(negated ? Is::FORM_NOT_AMONG : Is::FORM_AMONG, txt(needle), txt(haystack)));
    o->chunktype = chunktype;
    return o;
}

TEST(Operators, Among) {
    // The needle has to equal a whole piece, so b is not among "a,bc". Empty is found where a
    // piece is empty: between two commas, or after a comma or line feed at the end, but not in
    // "a,b". Tokens match without regard to case, and a quoted one matches by its content without
    // the quotes.
    runcases({
        {"b among items", [] { return among(59, "b", "a,b,c"); }, "true"},
        {"b among items is a whole item", [] { return among(59, "b", "a,bc"); }, "false"},
        {"d not among items", [] { return among(59, "d", "a,b,c", true); }, "true"},
        {"empty among items with two commas", [] { return among(59, "", "a,,b"); }, "true"},
        {"empty among items ending with a comma", [] { return among(59, "", "a,b,"); }, "true"},
        {"empty not among plain items", [] { return among(59, "", "a,b"); }, "false"},
        {"empty among lines ending with a line feed", [] { return among(58, "", "a\nb\n"); }, "true"},
        {"B among words", [] { return among(60, "B", "a b c"); }, "true"},
        {"token among tokens", [] { return among(61, "THEN", "if x < 2 then\n  go"); }, "true"},
        {"quoted token among tokens", [] { return among(61, "a b", "put \"a b\" into x"); }, "true"},
        {"no token among tokens", [] { return among(61, "y", "if x then"); }, "false"},
    });
}

TEST(Operators, TypeTests) {
    // Empty is not a number here although arithmetic takes it as 0. An integer is judged by value
    // and not by spelling, so "3.0" passes and 3.5 does not. Points need exactly two numbers and
    // rectangles four.
    runcases({
        {"12 is a number", [] { return isa(VT_NUMBER, txt("12")); }, "true"},
        {"1e3 is a number", [] { return isa(VT_NUMBER, txt("1e3")); }, "true"},
        {"abc is not a number", [] { return isa(VT_NUMBER, txt("abc"), true); }, "true"},
        {"empty is no number", [] { return isa(VT_NUMBER, txt("")); }, "false"},
        {"empty is not a number", [] { return isa(VT_NUMBER, txt(""), true); }, "true"},
        {"3.0 is an integer", [] { return isa(VT_INTEGER, txt("3.0")); }, "true"},
        {"-4 is an integer", [] { return isa(VT_INTEGER, num(-4)); }, "true"},
        {"3.5 is no integer", [] { return isa(VT_INTEGER, num(3.5)); }, "false"},
        {"TRUE is a boolean", [] { return isa(VT_BOOLEAN, txt("TRUE")); }, "true"},
        {"yes is no boolean", [] { return isa(VT_BOOLEAN, txt("yes")); }, "false"},
        {"1,2 is a point", [] { return isa(VT_POINT, txt("1,2")); }, "true"},
        {"1,2,3 is no point", [] { return isa(VT_POINT, txt("1,2,3")); }, "false"},
        {"1,2,3,4 is a rect", [] { return isa(VT_RECT, txt("1,2,3,4")); }, "true"},
        {"1,2,3 is no rect", [] { return isa(VT_RECT, txt("1,2,3")); }, "false"},
        {"subject fails", [] {
             auto* o = isa(VT_NUMBER, new Failing);
             // isa sets no position, so it is given here for the 3,4 that the expected error
             // shows.
             o->line = 3;
             o->column = 4;
             return o;
         }, "error:999,0,0\n268,3,4"},
    });
}

TEST(Operators, TypeTestsWithoutTheirSubsystem) {
    ErrorLists lists;
    // As before the subsystems install them (another test may have).
    auto* iscolor = KSiscolorhook;
    // The hooks are globals shared with the other tests, so both are kept and put back at the end.
    auto* isdate = KSisdatehook;
    KSiscolorhook = nullptr;
    KSisdatehook = nullptr;
    // With no hook installed the answer is a plain false; run would report any error pushed along
    // the way.
    EXPECT_EQ(run(isa(VT_COLOR, txt("red"))), "false");
    EXPECT_EQ(run(isa(VT_DATE, txt("1/1/2000"))), "false");
    KSiscolorhook = [](KSString s) { return s == KSString("red"); };
    EXPECT_EQ(run(isa(VT_COLOR, txt("red"))), "true");
    // Reached even after a mismatch, since EXPECT_EQ lets the test go on.
    KSiscolorhook = iscolor;
    KSisdatehook = isdate;
}

// ---- values kept alive ------------------------------------------------------------

// A variable's value and expressions that read it and write into it in place,
// as a script function with side effects might.
struct SharedVariable {
    // The expressions below keep a reference to this struct, so it has to outlive the trees built
    // on it.
    KSValue value;
};

struct ReadVariable : KSExpression {
    SharedVariable& v;
    explicit ReadVariable(SharedVariable& s) : v(s) {}
    KSExecStatus eval(KSExecContext& ep) override {
        // Gives the operator the variable's own value, so that a change to the variable while the
        // operator still needs this operand can show.
        ep.value = v.value;
        return ES_NORMAL;
    }
};

struct ScribbleVariable : KSExpression {
    SharedVariable& v;
    const char* result;
    ScribbleVariable(SharedVariable& s, const char* r) : v(s), result(r) {}
    KSExecStatus eval(KSExecContext& ep) override {
        // The text is overwritten first and cleared afterwards. An operator that kept just a
        // pointer to the first operand would then see z's or a buffer that is gone, instead of
        // "abc".
        char* p = v.value.mutabletext();
        for (uint32_t i = 0; i < v.value.textlength(); i++) p[i] = 'z';
        v.value.clear();
        ep.value.settext(KSString(result));
        return ES_NORMAL;
    }
};

// The reading side must run first for the test to mean anything, which is why it stands on the
// right for contains, whose right side is evaluated first, and on the left elsewhere. The variable
// is set again before each line because the scribbling side has cleared it.
TEST(Operators, FirstOperandSurvivesTheSecond) {
    ErrorLists lists;
    SharedVariable var;
    var.value.settext(KSString("abc"));
    EXPECT_EQ(run(bin(O_EQ, new ReadVariable(var), new ScribbleVariable(var, "abc"))), "true");
    var.value.settext(KSString("abc"));
    EXPECT_EQ(run(bin(O_CONTAINS, new ScribbleVariable(var, "abcd"), new ReadVariable(var))), "true");
    var.value.settext(KSString("abc"));
    EXPECT_EQ(run(is(Is::FORM_IN, new ReadVariable(var), new ScribbleVariable(var, "xabc"))), "true");
    var.value.settext(KSString("abc"));
    EXPECT_EQ(run(bin(O_CONCAT, new ReadVariable(var), new ScribbleVariable(var, "d"))), "abcd");
}

// Reports through where the address its text starts at, so that a test can tell whether later
// operators kept the buffer.
struct GrowableText : KSExpression {
    const char** where;
    explicit GrowableText(const char** w) : where(w) {}
    KSExecStatus eval(KSExecContext& ep) override {
        // Starting empty and appending, rather than setting the text, is what gives the value a
        // buffer it can grow in.
        ep.value.setempty();
        if (!ep.value.append(KSString("abc"))) return ES_ERROR;  // a private buffer with room to spare
        *where = ep.value.textptr();
        return ES_NORMAL;
    }
};

TEST(Operators, ConcatenationAppendsInPlace) {
    ErrorLists lists;
    const char* start = nullptr;
    std::unique_ptr<KSExpression> e(
        bin(O_CONCAT_SPACE, bin(O_CONCAT, new GrowableText(&start), txt("d")), txt("e")));
    KSExecContext ep;
    ASSERT_EQ(e->eval(ep), ES_NORMAL);
    EXPECT_EQ(ep.gettext().str(), "abcd e");
    // Compares the two addresses, not the characters: both operators must have added to the buffer
    // of the first operand instead of building a new text.
    EXPECT_EQ(ep.value.textptr(), start);
}

// ---- there is -----------------------------------------------------------------------

struct TempTree {
    std::string dir, file;
    TempTree() {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/wmopsXXXXXX";
        dir = mkdtemp(pattern);
        file = dir + "/f.txt";
        if (FILE* f = std::fopen(file.c_str(), "w")) std::fclose(f);
    }
    ~TempTree() {
        // The file goes first, as rmdir removes a directory only when it is empty.
        std::remove(file.c_str());
        rmdir(dir.c_str());
    }
};

KSExpression* thereis(uint32_t kind, const std::string& path, bool negated = false) {
    auto* o = new KSOperatorThereIs;
    o->kind = kind;
    o->form = negated ? KSOperatorThereIs::FORM_IS_NOT : KSOperatorThereIs::FORM_IS;
    // Because of that copy the caller may pass a temporary such as t.dir + "/none", which is gone
    // before the tree is evaluated.
    o->right = new KSConstantref(KSString(path));  // copies the text
    return o;
}

TEST(Operators, ThereIs) {
    ksinstallhooks();  // files are reached through the path layer
    ErrorLists lists;
    // Gives one path that is a file and one that is a folder, so each kind can be tried on the
    // other: existing is not enough, the kind has to match. An empty path is false and not an
    // error.
    TempTree t;
    EXPECT_EQ(run(thereis(THERE_FILE, t.file)), "true");
    EXPECT_EQ(run(thereis(THERE_FILE, t.dir)), "false");
    EXPECT_EQ(run(thereis(THERE_FOLDER, t.dir)), "true");
    EXPECT_EQ(run(thereis(THERE_FOLDER, t.file)), "false");
    EXPECT_EQ(run(thereis(THERE_FILE, t.dir + "/none", true)), "true");
    EXPECT_EQ(run(thereis(THERE_FILE, "")), "false");
    EXPECT_EQ(run(thereis(THERE_PROCESS, "sh")), "false");  // no process table yet
}

// ---- parsing ------------------------------------------------------------------------

// Parses one expression over the source, then evaluates it: the value text,
// "parse error:" and the code of the last parse error (the operator's own),
// or "error:" and the execution-error list.
std::string parseandrun(const std::string& source) {
    // Covers both the parse and the evaluation, so the parsing tests need no lists of their own.
    ErrorLists lists;
    KSScriptReader sp(KSString(source), nullptr, nullptr);
    KSExpression* e = nullptr;
    KSReaderStatus st = ksparseexpression(sp, false, false, e);
    if (st != PS_NORMAL) {
        // A failed parse may leave part of a tree in e; if it left null, delete does nothing.
        delete e;
        std::string errors = KSperror->getsvalue().str();
        // Keeps the last line of the list. With a single line rfind returns npos, and npos + 1
        // wraps to 0, which keeps the whole text.
        errors = errors.substr(errors.rfind('\n') + 1);
        // The code is what stands before the first comma, so the tables need not give the
        // position.
        return "parse error:" + errors.substr(0, errors.find(','));
    }
    return run(e);
}

TEST(Operators, ParseIsForms) {
    // Beyond the forms themselves the table pins how tightly they bind: were & looser than is, "a"
    // & "b" is "ab" would give afalse. In the same way 2 + 3 is summed before its type is tested.
    // The error rows tell apart an unknown chunk (203), an unknown or absent type after the
    // article (204), nothing after is (205) and a type without its article (206).
    const struct {
        const char* source;
        const char* expect;
    } cases[] = {
        {"1 is 1.0", "true"},
        {"1 is not 2", "true"},
        {"\"a\" & \"b\" is \"ab\"", "true"},
        {"\"b\" is in \"abc\"", "true"},
        {"\"x\" is not in \"abc\"", "true"},
        {"\"b\" is in \"abc\" = true", "true"},  // "is in" binds tighter than "="
        {"\"5,5\" is within \"0,0,10,10\"", "true"},
        {"\"5,5\" is not within \"0,0,10,10\"", "false"},
        {"5 is a number", "true"},
        {"\"a\" is not a number", "true"},
        {"\"1,2\" is a point", "true"},
        {"2 + 3 is an integer", "true"},
        {"\"b\" is among the items of \"a,b,c\"", "true"},
        {"\"d\" is not among the items of \"a,b,c\"", "true"},
        {"\"if\" is among the tokens of \"if x then\"", "true"},
        {"\"bc\" is among the chars of \"abc\"", "true"},
        {"\"a\" is among items \"a,b\"", "true"},
        {"\"a\" is among the foo of \"a\"", "parse error:203"},
        {"\"a\" is a foo", "parse error:204"},
        {"\"a\" is a", "parse error:204"},
        {"\"a\" is", "parse error:205"},
        {"\"a\" is integer", "parse error:206"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseandrun(c.source), c.expect) << c.source;
}

TEST(Operators, ParseThereIs) {
    // The rows that parse are also evaluated and look for real files, so the path layer has to be
    // in place first.
    ksinstallhooks();
    TempTree t;
    // source is a std::string because the temporary paths are known only at run time. The row
    // ending in "and true" checks that the path stops before and: taken into the path, it would
    // name no directory and give false. The codes mark where parsing stopped: no is (417), no kind
    // (418), no path (416).
    const struct {
        std::string source;
        const char* expect;
    } cases[] = {
        {"there is a file \"" + t.file + "\"", "true"},
        {"there is a folder \"" + t.file + "\"", "false"},
        {"there is not a file \"" + t.dir + "\"", "true"},
        {"there is a directory \"" + t.dir + "\" and true", "true"},
        {"not there is a file \"" + t.file + "\"", "false"},
        {"there file \"x\"", "parse error:417"},
        {"there is a", "parse error:418"},
        {"there is a file", "parse error:416"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseandrun(c.source), c.expect) << c.source;
}

}  // namespace
