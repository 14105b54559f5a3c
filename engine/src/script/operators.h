// Operators of the expression language. Each is one row of the operator
// table (operators.cpp): its precedence, how it evaluates and the errors it
// reports. Only "is" and "there is" read words of their own after the
// operator word and have classes of their own; every other operator just
// records its position. A prefix operator ("not", "bitnot", "there is", a
// sign) keeps its operand on the right.
#pragma once

#include <cstdint>

#include "expression.h"
#include "keywords.h"

struct KSComparePlan;

// The item comma: an operator that no keyword carries, with the row after
// the keyword operators' rows.
constexpr uint32_t O_ITEM = O_OR + 1;

// A new operator for an operator id of the keyword tables (KSOperatorId) or
// O_ITEM; a bare KSExpression for any other id.
KSExpression* ksnewoperator(int32_t id);
// How tightly the operator binds its operands, from its row: 1 an open
// parenthesis, 2 ("or") to 13 (a prefix operator); PREC_OPERAND for an id
// that is no operator. The parser gives each new operator node its row's.
uint16_t ksoperatorprecedence(uint32_t id);

// A run of joining operators in a chain (evalchain), from link n up while
// the links join (never past top): each right operand's text appended to
// the left value standing in the context, in one buffer. The last link
// done; null after an error, when the links above have failed too.
KSExpression* ksjoinrun(KSExecContext& ep, KSExpression* n, KSExpression* top);
// "put a & b & c after v", laid out once when the statement is read: the
// operands to read at every run, with the literal texts and separators
// between them run together. Null when e is no joining chain or has more
// than 16 operands that are not literals.
struct KSJoinPlan;
KSJoinPlan* ksnewjoinplan(KSExpression* e);
void ksdeletejoinplan(KSJoinPlan* plan);
// When every operand can be read without running anything (variables,
// literals, arithmetic of those) and none is v, their texts are appended
// to v where they go, as the store of the joined text would, and true;
// false, with nothing done, otherwise.
bool ksappendplanned(const KSJoinPlan& plan, KSExecContext& ep, KSVariable& v);
// The text of e, when it is a variable or literal or a chain of joining
// operators over them (nothing to run), built in buf: false when it is
// anything else or longer than room.
bool ksjoinedkey(KSExpression* e, KSExecContext& ep, char* buf, uint32_t room, uint32_t& length);

// ---- hooks into subsystems built elsewhere -----------------------------------
// Set at start-up with every other hook (standalone/hooks.cpp); one left null
// (no subsystem to answer yet) makes the test it serves answer false.

// "is a color": whether the text names or spells a colour.
extern bool (*KSiscolorhook)(KSString text);
// "is a date": whether the text converts as a date or a time under the
// context's settings (centuryCutoff, useSystemDate).
extern bool (*KSisdatehook)(KSExecContext& ep, KSString text);
// "there is a process": whether a running child process has that name.
extern bool (*KSfindprocesshook)(KSString name);
// "there is <object>": whether the object reference (parsed as a chunk)
// names an existing object. Errors are locked around the call.
extern bool (*KSfindobjecthook)(KSExpression* object, KSExecContext& ep);

// ---- operators with words of their own -----------------------------------------

// "there is [not] [a|an] file|folder|directory|process|url <operand>" and
// "there is [not] <object>".
class KSOperatorThereIs : public KSExpression {
public:
    enum : uint32_t { FORM_IS = 3, FORM_IS_NOT = 5 };

    uint32_t form = FORM_IS;
    KSExpression* chunk = nullptr;  // owned; the object reference of the object form
    uint32_t kind = 0;

    ~KSOperatorThereIs() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;
};

// "is" with its forms: is [not], is [not] in, is [not] within,
// is [not] among [the] <plural> [of], is [not] a|an <type>.
class KSOperatorIs : public KSExpression {
public:
    enum : uint32_t {
        FORM_AMONG = 1,
        FORM_NOT_AMONG = 2,
        FORM_IS = 3,
        FORM_IN = 4,
        FORM_IS_NOT = 5,
        FORM_NOT_IN = 6,
        FORM_WITHIN = 7,
        FORM_NOT_WITHIN = 8,
    };

    uint32_t form = FORM_IS;
    uint32_t valuetype = 0;  // 0: no type test
    uint32_t chunktype = 0;  // the plural word's id in the "among" forms

    ~KSOperatorIs() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;
    int evalcondition(KSExecContext& ep) override;

private:
    // "is in" against a quoted text: the bytes of the text, as they are
    // (words 0-3) and folded to lower case (4-7), so that a one-byte left
    // side is answered by one bit. Made at the first test; byteset stays
    // null, with setchecked, when the right side is something else.
    uint64_t* byteset = nullptr;
    bool setchecked = false;
    // "is" and "is not": the comparison's plan, made at the first test.
    bool planned = false;
    KSComparePlan* plan = nullptr;

    KSExecStatus evaltype(KSExecContext& ep);
    bool among(KSExecContext& ep, const KSValue& item, KSString haystack);
    bool intest(KSExecContext& ep, bool& out);
};

// One +, - or * of a parameter or local of a handler and a number literal,
// either way round (n - 1, 2 * i): found once when a call's argument is
// read, so that the argument's number is worked out from the running
// call's slot without the operator's own steps.
class KSHandler;
struct KSSlotArithmetic {
    KSHandler* handler = nullptr;  // null: the expression is of another kind
    double number = 0;             // the literal's number
    uint32_t slot = 0;
    uint8_t op = 0;                // O_PLUS, O_MINUS or O_TIMES
    bool param = false;            // a parameter slot, else a local one
    bool numberleft = false;       // the literal is the left operand
};
// The layout of e when it is such an operator; handler stays null otherwise.
void ksslotarithmetic(const KSExpression* e, KSSlotArithmetic& out);

// True for an expression whose value is always a plain number (arithmetic
// operators, grouped or not): storing its number keeps everything its
// value holds, which a variable or a literal such as "05" would not.
bool ksyieldsnumber(const KSExpression* e);
// The operator id (O_PLUS, O_TIMES ...) of an arithmetic operator node; 0
// for any other expression.
uint32_t ksarithmeticid(const KSExpression* e);
// l op r for two numbers, as the arithmetic operator op computes them:
// false for a zero divisor or a result that is no finite number (the
// operator's own way then reports it).
bool kscomputenumber(uint32_t op, double l, double r, double& out);
// True when the number fast path (evalnumber) can give the expression's
// value at all: arithmetic of literals and plain variable references only.
// Anything else (a function call, a chunk) always fails it, so the caller
// goes straight to the full evaluation instead of trying it first.
bool ksnumberfastpossible(const KSExpression* e);
