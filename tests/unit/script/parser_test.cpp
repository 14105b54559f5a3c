#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "script/error.h"
#include "functions/function.h"
#include "script/execcontext.h"
#include "script/expression.h"
#include "script/factory.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "standalone/hooks.h"
#include "../errorlists.h"

namespace {

// Compiles one handler around a statement and answers its parse errors, one
// line each ("code,line,column[,token]"), or "" when it compiled.
std::string firsterror(const std::string& statement, bool explicitvars = false) {
    ErrorLists lists;
    ksinstallhooks();
    KSexplicitvariables = explicitvars;
    KSHandlerlist hl;
    std::string script = "on test\n" + statement + "\nend test\n";
    hl.parse(nullptr, KSString(script));
    KSexplicitvariables = false;
    return lists.perror.getsvalue().str();
}

std::string code(const std::string& line) { return line.substr(0, line.find(',')); }

bool hascode(const std::string& errors, const std::string& c) {
    return ("\n" + errors).find("\n" + c + ",") != std::string::npos;
}

TEST(ExpressionParser, ErrorCodes) {
    struct Case {
        const char* statement;
        const char* code;
        bool explicitvars;
    } cases[] = {
        {"put 1 * / 2", "112", false},          // a binary operator where an operand is expected
        {"put (1,,2)", "112", false},           // "," where items are allowed and an operand is expected
        {"put not not", "114", false},          // the line ends where an operand is expected
        {"put ()", "114", false},               // "()"
        {"put * 2", "112", false},              // a binary operator with nothing on its left
        {"put (1 + 2", "116", false},           // the line ends inside parentheses
        {"put 12abc", "118", false},            // a number token that does not convert
        {"put undeclared", "118", true},        // a bare word under explicitVariables
        {"put (1 2)", "119", false},            // a token that cannot continue inside parentheses
        {"put 1 into", "300", false},           // the destination of put is missing
        {"put", "301", false},                  // the value of put is missing
    };
    for (const auto& c : cases) {
        std::string e = firsterror(c.statement, c.explicitvars);
        EXPECT_TRUE(hascode(e, c.code)) << c.statement << " gave " << e;
    }
}

TEST(ExpressionParser, ErrorsCarryLineAndColumn) {
    std::string e = firsterror("  put 1 * / 2");
    ASSERT_EQ(code(e), "112");
    EXPECT_EQ(e.substr(0, 6), "112,2,");
}

TEST(ExpressionParser, ValidExpressionsCompile) {
    const char* ok[] = {
        "put 2 ^ 3 ^ 2", "put -2 ^ 2", "put 1 * -2", "put (1 + 2) * 3", "put x is a number",
        "put empty is among the items of \"a,,b\"", "put \"5,5\" is within \"0,0,10,10\"",
        "put not \"TRUE\"", "put 3 bitand -1", "put bitnot (0 - 5)", "put f(1, , 3)",
        "put the length of \"abc\" & \"d\"",
    };
    for (const char* s : ok) EXPECT_EQ(firsterror(s), "") << s;
}

// Ids that no function word carries, and the template words (which only
// designate objects inside chunks), make a plain expression: it has no value
// and no error of its own, rather than reporting a missing function.
TEST(FunctionFactory, IdsWithoutAFunctionMakeAPlainExpression) {
    KSError eerror;
    KSeerror = &eerror;
    KSnewfunctionhook = ksnewfunction;
    for (int32_t id : {0, 94, 95, 170, 199, 210, 229, 233}) {
        std::unique_ptr<KSExpression> e(KSFactory::newfunction(id));
        const KSExpression& made = *e;
        EXPECT_TRUE(typeid(made) == typeid(KSExpression)) << id;
        KSExecContext ep;
        EXPECT_EQ(e->eval(ep), ES_ERROR) << id;
        EXPECT_EQ(eerror.getsvalue().str(), "") << id;
    }
    KSeerror = nullptr;
}

// Every function written with parentheses ends at its closing one: in
// f(args) & "z" the function is the left operand of "&" and "z" its right,
// never part of the function's parameters (flushEvents took the rest of
// the expression as its kind). Each function word of the table is tried
// with the parameter lists below; each must parse, whole, with at least
// one, except the words that are never written with parentheses.
TEST(FunctionCalls, EveryFunctionEndsAtItsClosingParenthesis) {
    ErrorLists lists;
    ksinstallhooks();
    const char* lists_[] = {"()", "(1)", "(1, 2)", "(1, 2, 3)", "(1, 2, 3, 4)", "(1, 2, 3, 4, 5)",
                            "(1, 2, 3, 4, 5, 6)", "(\"a\", \"b\")", "(field 1)", "(field 1, \"1,1\")"};
    const std::set<std::string> noparentheses = {"me", "selectedbutton"};
    const KSTokenTable& table = KStokentables[KT_FACTOR];
    uint32_t functions = 0;
    std::string neverparsed, swallowed;
    for (uint32_t i = 0; i < table.count; ++i) {
        const KSToken& t = table.rows[i];
        if (t.type != TT_FUNCTION) continue;
        std::unique_ptr<KSExpression> made(KSFactory::newfunction(int32_t(t.which)));
        const KSExpression& m = *made;
        if (typeid(m) == typeid(KSExpression)) continue;  // a word that designates no function
        if (noparentheses.count(t.name)) continue;
        functions++;
        bool parsed = false;
        for (const char* args : lists_) {
            std::string text = std::string(t.name) + args + " & \"z\"";
            KSScriptReader sp{KSString(text)};
            KSExpression* e = nullptr;
            KSerrorlock++;
            KSReaderStatus st = ksparseexpression(sp, false, false, e);
            KSerrorlock--;
            std::unique_ptr<KSExpression> owned(e);
            KSCharClass after;
            if (st != PS_NORMAL || !e || sp.next(after) == PS_NORMAL) continue;  // not this form
            const KSExpression& root = *e;
            if (typeid(root) == typeid(m)) {
                swallowed += text + "\n";
                parsed = true;
                break;
            }
            if (!e->left || !e->right || typeid(*e->left) != typeid(m)) continue;
            parsed = true;
            KSExecContext ep;
            if (e->right->eval(ep) != ES_NORMAL || ep.gettext().str() != "z") swallowed += text + "\n";
            break;
        }
        if (!parsed) neverparsed += std::string(t.name) + " ";
    }
    EXPECT_GT(functions, 150u);
    EXPECT_EQ(swallowed, "");
    EXPECT_EQ(neverparsed, "");
}

}  // namespace
