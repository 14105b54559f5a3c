// Expressions: every value of a script is computed by a tree of these nodes
// (operators, built-in functions, script function calls, chunks, properties,
// variable references and literals).
#pragma once

#include <cstdint>

#include "execcontext.h"
#include "kstring.h"
#include "value.h"

class KSScriptReader;
class KSVariable;
enum KSReaderStatus : uint32_t;

// Operands whose number the arithmetic and comparison operators read in
// place: OK_OTHER asks the node's evalnumber.
enum KSOperandKind : uint8_t { OK_OTHER = 0, OK_NUMBER = 1, OK_VARIABLE = 2 };

// Precedences: 1 an open parenthesis, 2 to 13 the operators, 14 an operand.
enum : uint32_t { PREC_GROUPING = 1, PREC_SIGN = 13, PREC_OPERAND = 14, PREC_ITEM = 9, PREC_POW = 12 };

// The operators that join texts, for KSExpression::joiner.
enum KSJoiner : uint8_t { JOIN_NONE = 0, JOIN_CONCAT, JOIN_SPACE, JOIN_ITEM };

class KSExpression {
public:
    uint32_t line = 0;
    uint32_t column = 0;
    uint16_t precedence = PREC_OPERAND;
    // Set by the binary operators that evaluate their left operand first and
    // then use nothing but its value. A left-to-right chain of them
    // (a + b - c & d ...) is a tree as deep as the chain is long; it is
    // evaluated in a loop over the chain (evalchain) instead of one nested
    // call per term.
    bool chains = false;
    // Set by the operators that join texts ("&", "&&" and the item comma, a
    // KSJoiner): a run of them in a chain grows one text (ksjoinrun).
    uint8_t joiner = 0;
    // What the number fast path of the operators may read without asking
    // the node (a KSOperandKind): a literal's number, a variable reference.
    uint8_t operandkind = 0;
    // Whether the operator's number fast path can ever give its value (see
    // ksnumberfastpossible): 0 not yet asked, 1 it may, 2 it never can.
    uint8_t numberpath = 0;
    // Whether a comparison still tries comparing one character with one
    // character before the number test: 0 it does, 2 its left operand was
    // once something else, and it no longer looks.
    uint8_t charpath = 0;
    KSExpression* parent = nullptr;  // set while the tree is built
    KSExpression* left = nullptr;    // owned
    KSExpression* right = nullptr;   // owned (the only operand of a prefix operator)

    KSExpression() = default;
    KSExpression(const KSExpression&) = delete;
    KSExpression& operator=(const KSExpression&) = delete;
    virtual ~KSExpression();

    // Reads the node's own words; the base records the position.
    virtual KSReaderStatus parse(KSScriptReader& sp, bool the);
    // Leaves the value in the context: ES_NORMAL, or ES_ERROR after adding an
    // execution error. The base fails without an error.
    virtual KSExecStatus eval(KSExecContext& ep);
    // The fast path of arithmetic and comparison: the node's number when it
    // can give one without side effects and without converting text (number
    // literals, variables holding numbers, arithmetic of those); false, with
    // nothing done, otherwise, and the caller takes the full path.
    virtual bool evalnumber(KSExecContext&, double&) { return false; }
    // The same for conditions ("if", "repeat while"): whether the node is
    // true (1) or false (0), when it can tell without side effects and
    // without converting text (comparisons of plain numbers); -1, with
    // nothing done, otherwise.
    virtual int evalcondition(KSExecContext&) { return -1; }
    // The variable a plain reference names (for by-reference parameters).
    virtual KSVariable* getvar() { return nullptr; }
    // The value the node would evaluate to, seen where it is kept (a
    // variable's, a literal's), for operators that only read it: null when
    // the node must be evaluated. Valid until anything else runs.
    virtual const KSValue* peek() { return nullptr; }
    // The second half of an operator that chains: the value of its left
    // operand stands in the context. With leftfailed set the left operand
    // failed instead: the operator adds its own error for that and fails.
    virtual KSExecStatus evalright(KSExecContext& ep, bool leftfailed);
    // The same for the number fast path: value holds the left operand's
    // number and receives the result; false when the fast path cannot give it.
    virtual bool evalnumberright(KSExecContext& ep, double& value);

    // Whether the left operand continues a chain of operators that chain.
    bool leftchains() const { return left && left->chains && left->left && left->parent == this; }
    // This operator and the chain below it on the left, evaluated bottom up.
    KSExecStatus evalchain(KSExecContext& ep);
    // A binary operator that chains: the left operand, then evalright.
    KSExecStatus evalbinary(KSExecContext& ep);
    bool evalnumberchain(KSExecContext& ep, double& out);

    void initpoint(KSScriptReader& sp);

    // Compares left and right (numbers when both are numeric, else text):
    // result <0, 0, >0. False after adding 198 or 199.
    bool compare(KSExecContext& ep, int& result);
    // The same with the left operand's value standing in the context.
    bool comparevalues(KSExecContext& ep, int& result);

    // Parameter lists of built-in functions ("the f of x" or "f(a, b)").
    // On a count mismatch nothing is added to the error list: the caller's
    // own parse reports it.
    bool get0params(KSScriptReader& sp);
    bool get0or1param(KSScriptReader& sp, KSExpression*& p, bool the);
    bool get1param(KSScriptReader& sp, KSExpression*& p, bool the);
    bool get1or2params(KSScriptReader& sp, KSExpression*& p1, KSExpression*& p2, bool the);
    bool get2params(KSScriptReader& sp, KSExpression*& p1, KSExpression*& p2);
    bool get2or3params(KSScriptReader& sp, KSExpression*& p1, KSExpression*& p2, KSExpression*& p3);
    bool get3params(KSScriptReader& sp, KSExpression*& p1, KSExpression*& p2, KSExpression*& p3);
    bool get4or5params(KSScriptReader& sp, KSExpression** p);  // p[0..4]
    bool get6params(KSScriptReader& sp, KSExpression** p);     // p[0..5]
    // The common parenthesised list: up to 6 expressions into `out`.
    bool getparams(KSScriptReader& sp, KSExpression** out, uint16_t& count);
    static void freeparams(KSExpression** p, uint16_t count);
};

// A number token or a named constant: text and number together, or text only
// for a constant that is no number. The value is built once at parse.
class KSLiteral : public KSExpression {
public:
    // A number as its script wrote it: the text and its number.
    KSLiteral(KSString text, double number, bool statictext = false);
    // A text that is no number (a constant such as "cr").
    static KSLiteral* textonly(KSString text, bool statictext);
    KSExecStatus eval(KSExecContext& ep) override;
    bool evalnumber(KSExecContext& ep, double& out) override;
    const KSValue* peek() override { return &value; }
    const KSValue& getvalue() const { return value; }

private:
    KSValue value;
};

// A quoted literal, a declared constant or an unquoted word: text only.
class KSConstantref : public KSExpression {
public:
    explicit KSConstantref(KSString text);
    KSExecStatus eval(KSExecContext& ep) override;
    const KSValue* peek() override { return &value; }
    KSString gettext() const { return value.textview(); }

private:
    KSValue value;
};
