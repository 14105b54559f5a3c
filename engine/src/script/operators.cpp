#include "os/paths.h"
#include "operators.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chunk.h"
#include "error.h"
#include "keywords.h"
#include "numbers.h"
#include "parser.h"
#include "pathservices.h"
#include "rectangles.h"
#include "scriptreader.h"
#include "stackguard.h"
#include "textconvert.h"
#include "variable.h"
#include "varref.h"

bool (*KSiscolorhook)(KSString text) = nullptr;
bool (*KSisdatehook)(KSExecContext& ep, KSString text) = nullptr;
bool (*KSfindprocesshook)(KSString name) = nullptr;
bool (*KSfindobjecthook)(KSExpression* object, KSExecContext& ep) = nullptr;

namespace {

// ---- the operator table -------------------------------------------------------

// How an operator computes its value.
enum Evaluator : uint8_t {
    EV_NONE,        // ")": closes a group, makes no node
    EV_GROUPING,    // "(": the value of its operand
    EV_NOT,         // the opposite truth of its operand
    EV_BITNOT,      // the complement of its operand's 32 bits
    EV_POW,         // a power (binds to the right)
    EV_THERE,       // "there is": words of its own (KSOperatorThereIs)
    EV_ARITHMETIC,  // numbers, or arrays element by element; a number fast path
    EV_JOIN,        // texts joined with the row's separator
    EV_COMPARE,     // numbers, else texts, compared by the row's test
    EV_CONTAINS,    // one text in another
    EV_IS,          // "is" and its forms: words of its own (KSOperatorIs)
    EV_BITS,        // bits of the two operands combined by the operator id
    EV_AND,         // the right side only when the left one is true
    EV_OR,          // the right side only when the left one is not true
};

// The test of a comparison on the order of its two sides.
enum CompareTest { CMP_EQ, CMP_NE, CMP_LT, CMP_LE, CMP_GT, CMP_GE };

// One operator. A binary operator whose evaluator chains (every one that
// evaluates its left operand first and then needs only its value) runs a
// left-to-right chain of operators in a loop (KSExpression::evalchain).
struct OperatorRow {
    uint32_t id;          // KSOperatorId or O_ITEM: the row's place in the table
    uint16_t precedence;  // 2 ("or") binds least, 13 (a prefix operator) most
    Evaluator evaluator;
    // Errors (0 where the operator has none of the kind): the left operand
    // failed or is no fit (the only operand of a prefix operator; the error
    // of a comparison), the right one, a zero divisor, an array on the right
    // of a number, a result out of range, an array that cannot take part.
    uint16_t left = 0, right = 0, zero = 0, arrayright = 0, overflow = 0, arrayop = 0;
    uint8_t variant = 0;  // the CompareTest of a comparison, the KSJoiner of a join
    char separator = 0;   // what a join puts between its texts
};

// Ordered by id.
constexpr OperatorRow operatorrows[] = {
    {O_RPAREN, 0, EV_NONE},
    {O_GROUPING, PREC_GROUPING, EV_GROUPING, EE_GROUPING},
    {O_NOT, PREC_SIGN, EV_NOT, EE_NOT},
    {O_BITNOT, PREC_SIGN, EV_BITNOT, EE_BITNOT},
    {O_POW, PREC_POW, EV_POW, EE_POW_LEFT, EE_POW_RIGHT, 0, 0, EE_POW_RANGE},
    {O_THERE, PREC_SIGN, EV_THERE, EE_THERE_IS},
    {O_TIMES, 11, EV_ARITHMETIC, EE_TIMES_LEFT, EE_TIMES_RIGHT, 0, 0, EE_TIMES_OVERFLOW, EE_TIMES_ARRAY},
    {O_OVER, 11, EV_ARITHMETIC, EE_OVER_LEFT, EE_OVER_RIGHT, EE_OVER_ZERO, EE_OVER_ARRAY_RIGHT, EE_OVER_OVERFLOW,
     EE_OVER_ARRAY},
    {O_DIV, 11, EV_ARITHMETIC, EE_DIV_LEFT, EE_DIV_RIGHT, EE_DIV_ZERO, EE_DIV_ARRAY_RIGHT, EE_DIV_OVERFLOW,
     EE_DIV_ARRAY},
    {O_MOD, 11, EV_ARITHMETIC, EE_MOD_LEFT, EE_MOD_RIGHT, EE_MOD_ZERO, EE_MOD_ARRAY_RIGHT, EE_MOD_OVERFLOW,
     EE_MOD_ARRAY},
    {O_PLUS, 10, EV_ARITHMETIC, EE_PLUS_LEFT, EE_PLUS_RIGHT, 0, 0, EE_PLUS_OVERFLOW, EE_PLUS_ARRAY},
    {O_MINUS, 10, EV_ARITHMETIC, EE_MINUS_LEFT, EE_MINUS_RIGHT, 0, EE_MINUS_ARRAY_RIGHT, EE_MINUS_OVERFLOW,
     EE_MINUS_ARRAY},
    {O_CONCAT, PREC_ITEM, EV_JOIN, EE_CONCAT_LEFT, EE_CONCAT_RIGHT, 0, 0, 0, 0, JOIN_CONCAT, 0},
    {O_CONCAT_SPACE, PREC_ITEM, EV_JOIN, EE_CONCAT_SPACE_LEFT, EE_CONCAT_SPACE_RIGHT, 0, 0, 0, 0, JOIN_SPACE, ' '},
    {O_LT, 8, EV_COMPARE, EE_LESS, 0, 0, 0, 0, 0, CMP_LT},
    {O_LE, 8, EV_COMPARE, EE_LESS_EQUAL, 0, 0, 0, 0, 0, CMP_LE},
    {O_GE, 8, EV_COMPARE, EE_GREATER_EQUAL, 0, 0, 0, 0, 0, CMP_GE},
    {O_GT, 8, EV_COMPARE, EE_GREATER, 0, 0, 0, 0, 0, CMP_GT},
    {O_CONTAINS, 8, EV_CONTAINS, EE_CONTAINS_LEFT, EE_CONTAINS_RIGHT},
    {O_NE, 7, EV_COMPARE, EE_NOT_EQUAL, 0, 0, 0, 0, 0, CMP_NE},
    {O_EQ, 7, EV_COMPARE, EE_EQUAL, 0, 0, 0, 0, 0, CMP_EQ},
    {O_IS, 7, EV_IS, EE_IS_LEFT, EE_IS_RIGHT},
    {O_AND_BITS, 6, EV_BITS, EE_BITAND_LEFT, EE_BITAND_RIGHT},
    {O_XOR_BITS, 5, EV_BITS, EE_BITXOR_LEFT, EE_BITXOR_RIGHT},
    {O_OR_BITS, 4, EV_BITS, EE_BITOR_LEFT, EE_BITOR_RIGHT},
    {O_AND, 3, EV_AND, EE_AND_LEFT, EE_AND_RIGHT},
    {O_OR, 2, EV_OR, EE_OR_LEFT, EE_OR_RIGHT},
    {O_ITEM, PREC_ITEM, EV_JOIN, EE_ITEM_LEFT, EE_ITEM_RIGHT, 0, 0, 0, 0, JOIN_ITEM, ','},
};

constexpr uint32_t OPERATOR_COUNT = uint32_t(std::size(operatorrows));

constexpr bool rowsinorder() {
    for (uint32_t i = 0; i < OPERATOR_COUNT; i++)
        if (operatorrows[i].id != i) return false;
    return true;
}
static_assert(rowsinorder(), "the operator rows are ordered by id");

constexpr bool chainsby(Evaluator e) {
    return e == EV_ARITHMETIC || e == EV_JOIN || e == EV_COMPARE || e == EV_BITS || e == EV_AND || e == EV_OR;
}

// The rows of the joining operators, by KSJoiner.
constexpr const OperatorRow* joinrows[] = {nullptr, &operatorrows[O_CONCAT], &operatorrows[O_CONCAT_SPACE],
                                           &operatorrows[O_ITEM]};

// Two numbers this close (relative to the smaller magnitude, or absolutely
// when both are tiny) compare equal, so that 0.1 + 0.2 = 0.3.
constexpr double COMPARE_EPSILON = 2.220446049250313e-15;

// Out of line: the error path should not add to the frames of evaluation.
[[gnu::noinline, gnu::cold]] KSExecStatus fail(const KSExpression& e, uint16_t code) {
    KSeerror->addpos(code, e.line, e.column);
    return ES_ERROR;
}

[[gnu::noinline, gnu::cold]] KSExecStatus fail(const KSExpression& e, uint16_t code, KSString token) {
    KSeerror->add(code, e.line, e.column, token);
    return ES_ERROR;
}

bool evaluate(KSExpression* x, KSExecContext& ep) { return x && x->eval(ep) == ES_NORMAL; }

// Operands nested deeper than the machine stack allows (thousands of
// parentheses, a long run of "^" or "not"): a script error, not a crash.
// The operators whose operands nest without a chain ask before going deeper.
[[gnu::noinline, gnu::cold]] KSExecStatus toodeep(const KSExpression& e) {
    KSeerror->addpos(EE_RECURSION, e.line, e.column);
    return ES_ERROR;
}

// Takes the context's value out as text (a number is formatted under the
// context's numberFormat first). The returned value keeps its text alive
// whatever later evaluations do to the variable it came from; an array or
// nothing reads as the empty text.
KSValue taketext(KSExecContext& ep) {
    ep.gettext();
    return std::move(ep.value);
}

bool istrue(KSString s) { return s.equalsnocase(KStruestring); }

// A value that takes part in a numeric comparison: a number, or a text that
// looks like one (a digit, point or sign first) and converts as a whole.
bool comparenumber(KSValue& v, bool octals, double& out) {
    switch (v.format()) {
    case VF_NUMBER:
    case VF_BOTH:
        out = v.number();
        return true;
    case VF_STRING: {
        KSString t = v.textview();
        ksskipspaces(t);
        if (t.length == 0) return false;
        char c = t[0];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return false;
        if (!ksstringtonumber(v.textview(), out, octals)) return false;
        v.setnumbertoo(out);
        return true;
    }
    default:
        return false;
    }
}

// ---- arithmetic -------------------------------------------------------------

// Combines an array with a number or with another array element by element
// into a new array left in the context. The operand array is not changed: the
// work happens on a copy of its table (copy on write).
[[gnu::noinline]] bool arrayarithmetic(KSExecContext& ep, const KSValue& array, const KSValue& operand,
                                       uint32_t op) {
    KSVariable result;
    result.value = array;
    KSExecContext with(ep);
    with.value = operand;
    if (!result.arithmetic(with, op)) return false;
    ep.value = std::move(result.value);
    return true;
}

// A variable's number, read in place: false when it holds none.
inline bool slotnumber(const KSValue* v, double& out) {
    if (!v || !v->hasnumber()) return false;
    out = v->number();
    return true;
}
inline bool slotnumber(const KSVariable* v, double& out) { return slotnumber(v ? &v->value : nullptr, out); }

// An operand's number for the fast path, read in place for number literals
// and variable references (what their evalnumber gives, without the call).
inline bool operandnumber(KSExpression* x, KSExecContext& ep, double& out) {
    switch (x->operandkind) {
    case OK_NUMBER:
        out = static_cast<KSLiteral*>(x)->getvalue().number();
        return true;
    case OK_VARIABLE: {
        auto* ref = static_cast<KSVarref*>(x);
        return !ref->haskey() && slotnumber(ref->resolvevalue(), out);
    }
    default:
        return x->evalnumber(ep, out);
    }
}

// The number an arithmetic operator gives for two numbers; false for a zero
// divisor or a result that is not finite (the caller reports which).
[[gnu::always_inline]] inline bool computenumber(uint32_t op, double l, double r, double& result) {
    switch (op) {
    case O_TIMES:
        result = l * r;
        break;
    case O_OVER:
        if (r == 0) return false;
        result = l / r;
        break;
    case O_DIV:
        if (r == 0) return false;
        result = std::trunc(l / r);
        break;
    case O_MOD:
        if (r == 0) return false;
        // Whole numbers (the common case) take the integer remainder, which
        // has the sign of the left operand like fmod.
        // (Within those ranges the conversions are exact, so comparing a
        // converted number with the original tells a whole number.)
        if (std::fabs(l) < 2147483648.0 && std::fabs(r) < 2147483648.0 && r != -1 &&
            l == double(int32_t(l)) && r == double(int32_t(r))) {
            result = double(int32_t(l) % int32_t(r));  // the cheaper division
        } else if (std::fabs(l) < 9007199254740992.0 && std::fabs(r) < 9007199254740992.0 &&
                   l == double(int64_t(l)) && r == double(int64_t(r))) {
            result = double(int64_t(l) % int64_t(r));
        } else {
            // The quotient must be representable for the remainder to mean much.
            if (!std::isfinite(l / r)) return false;
            result = std::fmod(l, r);
        }
        break;
    case O_PLUS:
        result = l + r;
        break;
    default:
        result = l - r;
        break;
    }
    // Infinities and NaN never reach a script: they print as nonsense and
    // poison every later computation.
    return std::isfinite(result);
}

// The fast path: both operands as plain numbers; false, with nothing done,
// when the full path must run.
[[gnu::always_inline]] inline bool arithmeticnumber(const KSExpression& e, KSExecContext& ep, uint32_t op, double& out) {
    double l = 0, r;  // a sign has no left operand
    if (e.left) {
        if (e.leftchains() ? !e.left->evalnumberchain(ep, l) : !operandnumber(e.left, ep, l)) return false;
    }
    return e.right && operandnumber(e.right, ep, r) && computenumber(op, l, r, out);
}

// An array on the left: element by element with the right operand.
[[gnu::noinline]] KSExecStatus arrayleft(const KSExpression& e, KSExecContext& ep, uint32_t op,
                                         const OperatorRow& c) {
    KSValue leftarray = std::move(ep.value);
    if (!evaluate(e.right, ep)) return fail(e, c.right);
    if (ep.value.isarray()) {
        KSValue rightarray = std::move(ep.value);
        if (!arrayarithmetic(ep, leftarray, rightarray, op)) return fail(e, c.arrayop);
        return ES_NORMAL;
    }
    if (!ep.str2num()) return fail(e, c.right);
    double r = ep.value.number();
    if (c.zero && r == 0) return fail(e, c.zero);
    if (!arrayarithmetic(ep, leftarray, KSValue::numbervalue(r), op)) return fail(e, c.arrayop);
    return ES_NORMAL;
}

// A number on the left and an array on the right.
[[gnu::noinline]] KSExecStatus arrayright(const KSExpression& e, KSExecContext& ep, double l, uint32_t op,
                                          const OperatorRow& c) {
    if (c.arrayright) return fail(e, c.arrayright);
    // "+" and "*" commute: the array takes the scalar.
    KSValue rightarray = std::move(ep.value);
    if (!arrayarithmetic(ep, rightarray, KSValue::numbervalue(l), op)) return fail(e, c.arrayop);
    return ES_NORMAL;
}

// The right operand's value stands in the context: the result.
[[gnu::noinline]] KSExecStatus arithmeticfinish(const KSExpression& e, KSExecContext& ep, double l, uint32_t op,
                                                const OperatorRow& c) {
    if (ep.value.isarray()) return arrayright(e, ep, l, op, c);
    if (!ep.str2num()) return fail(e, c.right);
    double r = ep.value.number();
    if (c.zero && r == 0) return fail(e, c.zero);
    if (!computenumber(op, l, r, r)) return fail(e, c.overflow);
    ep.setnumber(r);
    return ES_NORMAL;
}

// The operator on the left operand's value, which stands in the context.
// Only the left number waits on the machine stack while the right operand
// runs (it may be a call: return n * f(n - 1)).
[[gnu::always_inline]] inline KSExecStatus arithmeticright(const KSExpression& e, KSExecContext& ep, uint32_t op,
                                                           const OperatorRow& c, bool leftfailed) {
    if (leftfailed) return fail(e, c.left);
    if (ep.value.isarray()) return arrayleft(e, ep, op, c);
    if (!ep.str2num()) return fail(e, c.left);
    double l = ep.value.number();
    if (!evaluate(e.right, ep)) return fail(e, c.right);
    return arithmeticfinish(e, ep, l, op, c);
}

// An arithmetic operator node's number through its chain's flat layout
// (see NumberChain, beside the operator nodes).
bool chainnumber(const KSExpression& top, KSExecContext& ep, uint32_t op, double& out);

// The fast path with its number left in the context (apart, so that its
// numbers take no room in the frame that waits while the operands run).
[[gnu::noinline]] bool numberfast(const KSExpression& e, KSExecContext& ep, uint32_t op) {
    double result;
    if (!(e.leftchains() ? chainnumber(e, ep, op, result) : arithmeticnumber(e, ep, op, result))) return false;
    ep.setnumber(result);
    return true;
}

// Asked once per operator: a tree holding a call or a chunk never takes
// the number fast path, and need not try it every time.
[[gnu::noinline]] bool learnnumberpath(const KSExpression& e) { return ksnumberfastpossible(&e); }

// Inlined into each operator with arithmeticright, so that one frame waits
// while the right operand runs.
[[gnu::always_inline]] inline KSExecStatus arithmetic(const KSExpression& e, KSExecContext& ep, uint32_t op,
                                                      const OperatorRow& c) {
    bool mayfast = e.numberpath == 1 || (e.numberpath == 0 && learnnumberpath(e));
    if (mayfast && numberfast(e, ep, op)) return ES_NORMAL;
    if (!e.left) {
        ep.setnumber(0);  // a sign: its missing left operand counts as 0
    } else if (e.leftchains()) {
        return const_cast<KSExpression&>(e).evalchain(ep);
    } else if (!evaluate(e.left, ep)) {
        return fail(e, c.left);
    }
    return arithmeticright(e, ep, op, c, false);
}

// ---- text -------------------------------------------------------------------

// The text of a value for joining: a number is formatted into buf (no
// buffer of its own); false when it needs the general path.
inline bool jointext(const KSExecContext& ep, const KSValue& v, char* buf, KSString& out) {
    switch (v.format()) {
    case VF_STRING:
    case VF_BOTH:
        out = v.textview();
        return true;
    case VF_NUMBER:
        return ep.numberinto(buf, v.number(), out);
    default:
        out = KSemptystring;  // nothing or an array reads as the empty text
        return true;
    }
}

// Room left after the first piece of a joined text that starts a new buffer:
// what usually follows (the rest of a line) then fits without moving it.
constexpr uint32_t JOIN_ROOM = 48;

bool join(KSValue& l, const KSExecContext& ep, const KSValue& r, char separator);

// A text for l, which holds a number, nothing or an array: its text (the
// empty text for the latter two) with room for n more bytes.
[[gnu::noinline]] void startjoin(KSValue& l, const KSExecContext& ep, uint32_t n) {
    char digits[KSExecContext::NUMBER_ROOM];
    KSString t;
    if (jointext(ep, l, digits, t)) l.settext(t, n + JOIN_ROOM);
    else l = ep.numbertext(l.number());
}

// A number on the right too wide for the digits (a wide numberFormat).
[[gnu::noinline, gnu::cold]] bool joinwide(KSValue& l, const KSExecContext& ep, const KSValue& r, char separator) {
    KSValue formatted = ep.numbertext(r.number());
    return join(l, ep, formatted, separator);
}

// Appends the separator and the text of r to l, which becomes text. Kept out
// of the frames of evaluation (the texts of numbers are made here), which
// stand on the machine stack while operands run. False when the joined text
// would pass the text limit (l may then hold its own text rather than its
// number).
[[gnu::noinline]] bool join(KSValue& l, const KSExecContext& ep, const KSValue& r, char separator) {
    char digits[KSExecContext::NUMBER_ROOM];
    KSString t;
    if (!jointext(ep, r, digits, t)) return joinwide(l, ep, r, separator);
    uint32_t n = (separator ? 1 : 0) + t.length;
    if (!l.hastext()) startjoin(l, ep, n);
    if (n) {
        char* p = l.appendspace(n);
        if (!p) return false;
        if (separator) *p++ = separator;
        if (t.length) std::memcpy(p, t.ptr, t.length);
    } else {
        l.textonly();
    }
    return true;
}

// Left text, separator, right text, appended in place in the left value's
// buffer when nothing else shares it. The left operand's value stands in
// the context; it is held as it is while the right one runs (a number gets
// its text only when the two are joined, under the same numberFormat: no
// operand sets one).
KSExecStatus concatenate(const KSExpression& e, KSExecContext& ep, bool leftfailed) {
    const OperatorRow& c = *joinrows[e.joiner];
    if (leftfailed) return fail(e, c.left);
    KSValue l = std::move(ep.value);
    if (!evaluate(e.right, ep)) return fail(e, c.right);
    if (!join(l, ep, ep.value, c.separator)) return fail(e, EE_TEXT_TOO_LONG);
    ep.value = std::move(l);
    return ES_NORMAL;
}

}  // namespace

namespace {

// The operands of a chain of joining operators, read without running
// anything, as texts with the separator before each. (Plain arrays, filled
// as operands are read: nothing is set up for entries not used.)
struct JoinPieces {
    static constexpr uint32_t MOST = 16;
    const char* text[MOST];
    uint32_t length[MOST];
    char separator[MOST];
    char digits[MOST][KSExecContext::NUMBER_ROOM];
    uint32_t count = 0;
    uint64_t total = 0;

    // The operand's text: a variable or literal as it is kept, or the number
    // of arithmetic that needs nothing run (evalnumber has no side effects,
    // so the texts seen stay valid). False when the operand must run, or is
    // the value avoided.
    bool add(KSExpression* x, KSExecContext& ep, char before, const KSValue* avoid, bool keptonly = false) {
        if (!x || count == MOST) return false;
        KSString t;
        if (const KSValue* v = x->peek()) {
            if (v == avoid || !jointext(ep, *v, digits[count], t)) return false;
        } else {
            double d;
            if (keptonly) return false;
            if (!x->evalnumber(ep, d) || !ep.numberinto(digits[count], d, t)) return false;
        }
        text[count] = t.ptr;
        length[count] = t.length;
        separator[count] = before;
        total += t.length + (before ? 1 : 0);
        count++;
        return true;
    }

    // Every operand of the joining chain e, read bottom up as the chain
    // would evaluate them (its links found top down first); false when one
    // cannot be read or the chain is too long.
    bool addchain(KSExpression* e, KSExecContext& ep, const KSValue* avoid, bool keptonly) {
        KSExpression* links[MOST];
        uint32_t nlinks = 0;
        for (KSExpression* k = e; k && k->joiner; k = k->left) {
            if (nlinks + 1 == MOST) return false;
            links[nlinks++] = k;
        }
        if (nlinks == 0) return false;
        if (!add(links[nlinks - 1]->left, ep, 0, avoid, keptonly)) return false;
        for (uint32_t i = nlinks; i-- > 0;)
            if (!add(links[i]->right, ep, joinrows[links[i]->joiner]->separator, avoid, keptonly)) return false;
        return true;
    }

    // The pieces with their separators, written at p (total bytes).
    void writeto(char* p) const {
        for (uint32_t i = 0; i < count; i++) {
            if (separator[i]) *p++ = separator[i];
            if (length[i]) std::memcpy(p, text[i], length[i]);
            p += length[i];
        }
    }
};

}  // namespace

// ---- a joining chain appended to a variable, laid out once ----------------------

struct KSJoinPlan {
    static constexpr uint32_t MOST = 16;
    // Room for the text of one number: the whole numbers most joins add
    // take 11 bytes at most, others the context's NUMBER_ROOM.
    static constexpr uint32_t DIGITS = KSExecContext::NUMBER_ROOM;
    uint32_t count = 0;  // the pieces read at every run
    KSExpression* piece[MOST];
    bool variable[MOST];  // a variable reference without a key: resolved in place
    // The texts that never change (literals, constants and the separators)
    // before the first piece, between two and after the last: fixed[i]
    // comes before piece i.
    const char* fixed[MOST + 1];
    uint32_t fixedlength[MOST + 1];
    uint32_t fixedtotal = 0;
    std::string text;  // the fixed texts, one after the other
};

namespace {

// Copies n bytes, short runs with a few moves (the pieces of a line are
// mostly a few bytes long, where a call of memcpy costs more than the copy).
inline void copyshort(char* to, const char* from, uint32_t n) {
    if (n >= 8) {
        if (n > 16) {
            if (n > 32) {
                std::memcpy(to, from, n);
                return;
            }
            struct Block {
                char bytes[16];
            } a, b;
            std::memcpy(&a, from, 16);
            std::memcpy(&b, from + n - 16, 16);
            std::memcpy(to, &a, 16);
            std::memcpy(to + n - 16, &b, 16);
            return;
        }
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n) {
        to[0] = from[0];
        to[n >> 1] = from[n >> 1];
        to[n - 1] = from[n - 1];
    }
}

// The text of a number joined under the context's numberFormat, in room
// (DIGITS bytes); false when it needs more (a wide numberFormat). plain:
// whether the numberFormat adds nothing to a whole number.
inline bool numberpiece(const KSExecContext& ep, bool plain, double n, char* room, KSString& out) {
    if (plain) {
        char* end = room + KSJoinPlan::DIGITS;
        if (const char* p = kswholetext(end, n)) {
            out = KSString(p, uint32_t(end - p));
            return true;
        }
    }
    return ep.numberinto(room, n, out);
}

Evaluator evaluatorof(const KSExpression* e);

// The text a literal or a constant always gives; false for anything else.
bool fixedtext(KSExpression* x, KSString& out) {
    const KSValue* v = nullptr;
    if (auto* literal = dynamic_cast<KSLiteral*>(x)) v = &literal->getvalue();
    else if (auto* constant = dynamic_cast<KSConstantref*>(x)) v = constant->peek();
    if (!v || !v->hastext()) return false;
    out = v->textview();
    return true;
}

}  // namespace

KSJoinPlan* ksnewjoinplan(KSExpression* e) {
    std::vector<KSExpression*> links;
    for (KSExpression* k = e; k && k->joiner; k = k->left) links.push_back(k);
    if (links.empty()) return nullptr;
    auto plan = std::make_unique<KSJoinPlan>();
    std::vector<uint32_t> starts{0};  // where each fixed text starts in plan->text
    auto operand = [&](KSExpression* x, char separator) {
        if (!x) return false;
        if (separator) plan->text.push_back(separator);
        // A parenthesised operand is its operand (nothing but the nesting
        // is saved: the parentheses around it are gone).
        while (x->right && evaluatorof(x) == EV_GROUPING) x = x->right;
        KSString t;
        if (fixedtext(x, t)) {
            plan->text.append(t.ptr, t.length);
            return true;
        }
        if (plan->count == KSJoinPlan::MOST) return false;
        plan->piece[plan->count] = x;
        plan->variable[plan->count] = x->operandkind == OK_VARIABLE && !static_cast<KSVarref*>(x)->haskey();
        plan->count++;
        starts.push_back(uint32_t(plan->text.size()));
        return true;
    };
    if (!operand(links.back()->left, 0)) return nullptr;
    for (size_t i = links.size(); i-- > 0;)
        if (!operand(links[i]->right, joinrows[links[i]->joiner]->separator)) return nullptr;
    if (plan->text.size() > KS_TEXT_LIMIT) return nullptr;
    starts.push_back(uint32_t(plan->text.size()));
    for (uint32_t i = 0; i <= plan->count; i++) {
        plan->fixed[i] = plan->text.data() + starts[i];
        plan->fixedlength[i] = starts[i + 1] - starts[i];
    }
    plan->fixedtotal = uint32_t(plan->text.size());
    return plan.release();
}

void ksdeletejoinplan(KSJoinPlan* plan) { delete plan; }

bool ksappendplanned(const KSJoinPlan& plan, KSExecContext& ep, KSVariable& v) {
    KSValue& target = v.value;
    // (Plain arrays: only the entries of the pieces are set.)
    const char* text[KSJoinPlan::MOST];
    uint32_t length[KSJoinPlan::MOST];
    char digits[KSJoinPlan::MOST][KSJoinPlan::DIGITS];
    uint64_t total = plan.fixedtotal;
    const bool plain = ksplainwholeformat(ep.nfwidth, ep.nftrailing, ep.nfforced);
    for (uint32_t i = 0; i < plan.count; i++) {
        KSExpression* x = plan.piece[i];
        const KSValue* value;
        if (plan.variable[i]) {
            const KSValue* pv = static_cast<KSVarref*>(x)->resolvevalue();
            if (!pv) return false;
            value = &ksreadvalue(*pv);
        } else {
            value = x->peek();
        }
        KSString t;
        if (value) {
            // The destination's own text would move under the pieces.
            if (value == &target) return false;
            switch (value->format()) {
            case VF_STRING:
            case VF_BOTH:
                t = value->textview();
                break;
            case VF_NUMBER:
                if (!numberpiece(ep, plain, value->number(), digits[i], t)) return false;
                break;
            default:
                break;  // nothing or an array reads as the empty text
            }
        } else {
            // Arithmetic that needs nothing run (evalnumber has no side
            // effects, so the texts seen stay valid).
            double d;
            if (!x->evalnumber(ep, d) || !numberpiece(ep, plain, d, digits[i], t)) return false;
        }
        text[i] = t.ptr;
        length[i] = t.length;
        total += t.length;
    }
    // Too long a result is left to the store, which reports it.
    if ((target.hastext() ? target.textlength() : 0) + total > KStextlimit) return false;

    // What a store that appends does, with the pieces written where they go.
    if (v.nameref) v.dropnameref();
    if (target.format() != VF_STRING) {
        if (target.isarray() || target.format() == VF_UNDEFINED) target.setempty();
        else if (target.format() == VF_NUMBER) target = ep.numbertext(target.number());
    }
    if (total == 0) {
        target.textonly();
        return true;
    }
    char* at = target.appendspace(uint32_t(total));
    if (!at) return false;  // a number's text added to the length
    copyshort(at, plan.fixed[0], plan.fixedlength[0]);
    at += plan.fixedlength[0];
    for (uint32_t i = 0; i < plan.count; i++) {
        copyshort(at, text[i], length[i]);
        at += length[i];
        copyshort(at, plan.fixed[i + 1], plan.fixedlength[i + 1]);
        at += plan.fixedlength[i + 1];
    }
    return true;
}

bool ksjoinedkey(KSExpression* e, KSExecContext& ep, char* buf, uint32_t room, uint32_t& length) {
    JoinPieces pieces;
    bool read = e->joiner ? pieces.addchain(e, ep, nullptr, true) : pieces.add(e, ep, 0, nullptr, true);
    if (!read || pieces.total > room) return false;
    pieces.writeto(buf);
    length = uint32_t(pieces.total);
    return true;
}

KSExpression* ksjoinrun(KSExecContext& ep, KSExpression* n, KSExpression* top) {
    KSValue text = std::move(ep.value);
    for (;;) {
        // A variable or literal is read where it is kept.
        const KSValue* r = n->right ? n->right->peek() : nullptr;
        if (!r) {
            if (!evaluate(n->right, ep)) {
                fail(*n, joinrows[n->joiner]->right);
                while (n != top) {
                    n = n->parent;
                    n->evalright(ep, true);
                }
                return nullptr;
            }
            r = &ep.value;
        }
        if (!join(text, ep, *r, joinrows[n->joiner]->separator)) {
            fail(*n, EE_TEXT_TOO_LONG);
            while (n != top) {
                n = n->parent;
                n->evalright(ep, true);
            }
            return nullptr;
        }
        if (n == top || !n->parent->joiner) break;
        n = n->parent;
    }
    ep.value = std::move(text);
    return n;
}

namespace {

// ---- bits -------------------------------------------------------------------

// The unsigned 32-bit operand of a bit operator: a negative number counts as
// 0; otherwise rounded half up and reduced to its low 32 bits.
uint32_t bitvalue(double d) {
    if (!(d > 0) || !std::isfinite(d)) return 0;
    return uint32_t(uint64_t(std::fmod(std::trunc(d + 0.5), 4294967296.0)));
}

bool bitoperand(KSExpression* x, KSExecContext& ep, uint32_t& out) {
    if (!evaluate(x, ep) || !ep.str2num()) return false;
    out = bitvalue(ep.value.number());
    return true;
}

// The left operand's value stands in the context.
KSExecStatus bitoperator(const KSExpression& e, KSExecContext& ep, uint32_t op, uint16_t leftcode,
                         uint16_t rightcode, bool leftfailed) {
    if (leftfailed || !ep.str2num()) return fail(e, leftcode);
    uint32_t a = bitvalue(ep.value.number());
    uint32_t b;
    if (!bitoperand(e.right, ep, b)) return fail(e, rightcode);
    uint32_t r = op == O_AND_BITS ? (a & b) : op == O_OR_BITS ? (a | b) : (a ^ b);
    ep.setnumber(double(r));
    return ES_NORMAL;
}

// ---- comparisons ------------------------------------------------------------

bool comparetest(CompareTest test, int r) {
    switch (test) {
    case CMP_EQ: return r == 0;
    case CMP_NE: return r != 0;
    case CMP_LT: return r < 0;
    case CMP_LE: return r <= 0;
    case CMP_GT: return r > 0;
    case CMP_GE: return r >= 0;
    }
    return false;
}

// Two plain numbers compared without converting anything; false when the
// full path must run.
[[gnu::noinline]] bool comparefast(KSExpression& e, KSExecContext& ep, CompareTest test, KSComparePlan*& plan,
                                   bool& planned);

// The left operand's value stands in the context.
KSExecStatus compareright(KSExpression& e, KSExecContext& ep, CompareTest test, uint16_t code,
                          bool leftfailed) {
    int r;
    if (leftfailed) {
        KSeerror->addpos(EE_COMPARE_LEFT, e.line, e.column);
        return fail(e, code);
    }
    if (!e.comparevalues(ep, r)) return fail(e, code);
    ep.setboolean(comparetest(test, r));
    return ES_NORMAL;
}

}  // namespace

// ---- the shared comparison ------------------------------------------------------

namespace {
// Numbers closer than the relative epsilon compare equal.
inline int comparenumbers(double x, double y) {
    if (x == y) return 0;
    double ax = std::fabs(x), ay = std::fabs(y);
    double m = ax < ay ? ax : ay;  // both finite: no NaN to care for
    double d = std::fabs(x - y);
    // The difference relative to the smaller magnitude (absolute below 1
    // epsilon), multiplied out to spare a division.
    if (d < (m >= COMPARE_EPSILON ? COMPARE_EPSILON * m : COMPARE_EPSILON)) return 0;
    return y > x ? -1 : 1;
}
}  // namespace

namespace {
// Texts compared byte by byte, or without case by the case pairs of the
// engine's set.
int comparetexts(KSString s, KSString t, bool casesensitive) {
    uint32_t n = s.length < t.length ? s.length : t.length;
    int d = 0;
    if (casesensitive) {
        for (uint32_t i = 0; i < n && d == 0; i++) d = int((unsigned char)s[i]) - int((unsigned char)t[i]);
    } else if (n) {
        d = kscomparetextnocase(s.ptr, t.ptr, n);
    }
    if (d == 0 && s.length != t.length) d = s.length > t.length ? 1 : -1;
    return d;
}

// comparenumber for a value seen in place: the same answer, and the value
// left as it is. A text of one character is a number exactly when it is a
// digit, so it needs no conversion.
bool peeknumber(const KSValue& v, bool octals, double& out) {
    switch (v.format()) {
    case VF_NUMBER:
    case VF_BOTH:
        out = v.number();
        return true;
    case VF_STRING: {
        if (v.textlength() == 1) {
            char c = v.textptr()[0];
            if (c < '0' || c > '9') return false;
            out = double(c - '0');
            return true;
        }
        KSString t = v.textview();
        ksskipspaces(t);
        if (t.length == 0) return false;
        char c = t[0];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return false;
        return ksstringtonumber(v.textview(), out, octals);
    }
    default:
        return false;
    }
}

// The comparison of two operands that can be seen in place (variables,
// literals), without taking copies of their values; false, with nothing
// done, when they must be evaluated (or a number needs its text made).
// Two texts of one character: two digits compare as numbers the way their
// characters do; any other single character is no number, and the texts
// compare. False when the values are not both such texts.
inline bool comparesinglechars(const KSValue& a, const KSValue& b, const KSExecContext& ep, int& result) {
    if (!a.hastext() || !b.hastext() || a.textlength() != 1 || b.textlength() != 1) return false;
    unsigned char x = (unsigned char)a.textptr()[0], y = (unsigned char)b.textptr()[0];
    if (!ep.casesensitive) {
        x = kslowerchar(x);
        y = kslowerchar(y);
    }
    result = int(x) - int(y);
    return true;
}

bool comparepeek(KSExpression& e, KSExecContext& ep, int& result) {
    const KSValue* a = e.left ? e.left->peek() : nullptr;
    if (!a) return false;
    const KSValue* b = e.right ? e.right->peek() : nullptr;
    if (!b) return false;
    if (comparesinglechars(*a, *b, ep, result)) return true;
    double x, y;
    if (peeknumber(*a, ep.convertoctals, x) && peeknumber(*b, ep.convertoctals, y)) {
        result = comparenumbers(x, y);
        return true;
    }
    if (!a->hastext() || !b->hastext()) return false;
    result = comparetexts(a->textview(), b->textview(), ep.casesensitive);
    return true;
}

// The texts of two operands seen in place, for the operators that look for
// one text in another; false when they must be evaluated.
bool peektexts(KSExpression* l, KSExpression* r, KSString& a, KSString& b) {
    const KSValue* x = l ? l->peek() : nullptr;
    if (!x || !x->hastext()) return false;
    const KSValue* y = r ? r->peek() : nullptr;
    if (!y || !y->hastext()) return false;
    a = x->textview();
    b = y->textview();
    return true;
}
}  // namespace

namespace {
// The outcome of a comparison whose operands need nothing run.
// A character against a character (repeat for each char ... if c is "7")
// needs no number test. A comparison whose left operand once was something
// else stops looking (the general path gives the same answer).
[[gnu::noinline]] bool comparechars(KSExpression& e, KSExecContext& ep, CompareTest test, bool& out) {
    const KSValue* a = e.left && e.right ? e.left->peek() : nullptr;
    if (!a || !a->hastext() || a->textlength() != 1) {
        e.charpath = 2;
        return false;
    }
    const KSValue* b = e.right->peek();
    int r;
    if (!b || !comparesinglechars(*a, *b, ep, r)) return false;
    out = comparetest(test, r);
    return true;
}

// The outcome of a comparison whose operands need nothing run, when the
// plan below cannot give it.
[[gnu::noinline]] bool comparegeneral(KSExpression& e, KSExecContext& ep, CompareTest test, bool& out) {
    if (e.charpath == 0 && comparechars(e, ep, test, out)) return true;
    double x, y;
    int r;
    if (e.left && e.right && operandnumber(e.left, ep, x) && operandnumber(e.right, ep, y))
        r = comparenumbers(x, y);
    else if (!comparepeek(e, ep, r)) return false;
    out = comparetest(test, r);
    return true;
}
}  // namespace

// An operand read as a number without a step through its node: a number
// literal's number kept here, a variable without a key read in place (a
// parameter or local from the running call's binding), or (in a chain
// only) any other expression asked for its number. Laid out once, at the
// first run of the operator that reads it.
struct KSNumberOperand {
    enum : uint8_t { NUMBER, BOUND, PARAM, LOCAL, OTHER };
    uint8_t kind;
    uint32_t slot;  // PARAM, LOCAL: the index in the running call
    union {
        double number;
        KSVariable* variable;
        KSHandler* handler;
        KSExpression* expression;
    };
};

// How a comparison whose operands are both number literals or variables
// without a key reads them.
struct KSComparePlan {
    // The usual shapes, read without asking each operand its kind: a
    // parameter or a local against a number literal (if n < 2). CHAR is a
    // variable against a quoted text of one character (repeat for each
    // char c ... if c is "7"): only left is laid out, ch is the character.
    enum : uint8_t { ANY, PARAM_NUMBER, LOCAL_NUMBER, CHAR };
    KSNumberOperand left, right;
    uint8_t shape;
    unsigned char ch;
};

namespace {
// Lays out x as a number literal or a variable without a key; false for
// anything else (d then holds nothing).
bool laynumberoperand(KSExpression* x, KSNumberOperand& d) {
    if (!x) return false;
    if (x->operandkind == OK_NUMBER) {
        d.kind = KSNumberOperand::NUMBER;
        d.number = static_cast<KSLiteral*>(x)->getvalue().number();
        return true;
    }
    if (x->operandkind != OK_VARIABLE) return false;
    auto* ref = static_cast<KSVarref*>(x);
    if (ref->haskey()) return false;
    if ((d.variable = ref->boundvariable())) {
        d.kind = KSNumberOperand::BOUND;
        return true;
    }
    if (!(d.handler = ref->slothandler())) return false;
    d.kind = ref->slotisparam() ? KSNumberOperand::PARAM : KSNumberOperand::LOCAL;
    d.slot = ref->slotindex();
    return true;
}

// A laid-out operand's number: false when the variable holds none (a text,
// an array, nothing) or the expression gives none, and the general path
// decides.
[[gnu::always_inline]] inline bool numberoperand(const KSNumberOperand& d, KSExecContext& ep, double& out) {
    switch (d.kind) {
    case KSNumberOperand::NUMBER:
        out = d.number;
        return true;
    case KSNumberOperand::PARAM:
        return slotnumber(d.handler->getparamvalue(d.slot), out);
    case KSNumberOperand::LOCAL:
        return slotnumber(d.handler->getlocalvalue(d.slot), out);
    case KSNumberOperand::BOUND:
        return slotnumber(d.variable, out);
    default:
        return d.expression->evalnumber(ep, out);
    }
}

// The value of a laid-out variable, read in place; null for a number
// literal or an expression.
[[gnu::always_inline]] inline const KSValue* operandvalue(const KSNumberOperand& d) {
    switch (d.kind) {
    case KSNumberOperand::PARAM:
        return d.handler->getparamvalue(d.slot);
    case KSNumberOperand::LOCAL:
        return d.handler->getlocalvalue(d.slot);
    case KSNumberOperand::BOUND:
        return d.variable ? &d.variable->value : nullptr;
    default:
        return nullptr;
    }
}

// The plan of e, or null when an operand is of another kind.
KSComparePlan* newcompareplan(KSExpression& e) {
    KSComparePlan p;
    if (!laynumberoperand(e.left, p.left)) return nullptr;
    if (!laynumberoperand(e.right, p.right)) {
        // A quoted text never changes: its one character is kept here.
        auto* quoted = dynamic_cast<KSConstantref*>(e.right);
        if (p.left.kind == KSNumberOperand::NUMBER || !quoted) return nullptr;
        const KSValue* v = quoted->peek();
        if (!v->hastext() || v->textlength() != 1) return nullptr;
        p.shape = KSComparePlan::CHAR;
        p.ch = (unsigned char)v->textptr()[0];
        return new KSComparePlan(p);
    }
    p.shape = KSComparePlan::ANY;
    if (p.right.kind == KSNumberOperand::NUMBER) {
        if (p.left.kind == KSNumberOperand::PARAM) p.shape = KSComparePlan::PARAM_NUMBER;
        else if (p.left.kind == KSNumberOperand::LOCAL) p.shape = KSComparePlan::LOCAL_NUMBER;
    }
    return new KSComparePlan(p);
}

// Whether two numbers that differ compare equal all the same (see
// comparenumbers).
inline bool nearnumbers(double x, double y) {
    double ax = std::fabs(x), ay = std::fabs(y);
    double m = ax < ay ? ax : ay;
    return std::fabs(x - y) < (m >= COMPARE_EPSILON ? COMPARE_EPSILON * m : COMPARE_EPSILON);
}

// comparetest(test, comparenumbers(x, y)), with the order of the two
// numbers looked at first: most outcomes need no closeness test.
[[gnu::always_inline]] inline bool testnumbers(CompareTest test, double x, double y) {
    switch (test) {
    case CMP_EQ: return x == y || nearnumbers(x, y);
    case CMP_NE: return x != y && !nearnumbers(x, y);
    case CMP_LT: return y > x && !nearnumbers(x, y);
    case CMP_LE: return y >= x || nearnumbers(x, y);
    case CMP_GT: return !(y >= x) && !nearnumbers(x, y);
    case CMP_GE: return !(y > x) || nearnumbers(x, y);
    }
    return false;
}

// A comparison's outcome read without running anything: 1 true, 0 false,
// -1 when its operands must be evaluated. Two numbers are what the general
// path would compare too (a digit against a digit compares alike as
// characters and as numbers), so the plan answers first.
[[gnu::noinline]] int compareunplanned(KSExpression& e, KSExecContext& ep, CompareTest test, KSComparePlan*& plan,
                                       bool& planned) {
    if (!planned) {
        planned = true;
        plan = newcompareplan(e);
        if (plan && plan->shape != KSComparePlan::CHAR) {
            double x, y;
            if (numberoperand(plan->left, ep, x) && numberoperand(plan->right, ep, y)) return testnumbers(test, x, y);
        }
    }
    bool out;
    return comparegeneral(e, ep, test, out) ? out : -1;
}

[[gnu::always_inline]] inline int comparequick(KSExpression& e, KSExecContext& ep, CompareTest test, KSComparePlan*& plan,
                        bool& planned) {
    if (const KSComparePlan* p = plan) {
        double x, y;
        switch (p->shape) {
        case KSComparePlan::PARAM_NUMBER:
            if (slotnumber(p->left.handler->getparamvalue(p->left.slot), x))
                return testnumbers(test, x, p->right.number);
            break;
        case KSComparePlan::LOCAL_NUMBER:
            if (slotnumber(p->left.handler->getlocalvalue(p->left.slot), x))
                return testnumbers(test, x, p->right.number);
            break;
        case KSComparePlan::CHAR: {
            // As comparesinglechars: a character against a character,
            // whatever else the variable holds.
            const KSValue* v = operandvalue(p->left);
            if (!v || !v->hastext() || v->textlength() != 1) break;
            unsigned char a = (unsigned char)v->textptr()[0], b = p->ch;
            if (!ep.casesensitive) {
                a = kslowerchar(a);
                b = kslowerchar(b);
            }
            return comparetest(test, int(a) - int(b));
        }
        default:
            if (numberoperand(p->left, ep, x) && numberoperand(p->right, ep, y)) return testnumbers(test, x, y);
            break;
        }
    }
    return compareunplanned(e, ep, test, plan, planned);
}

bool comparefast(KSExpression& e, KSExecContext& ep, CompareTest test, KSComparePlan*& plan, bool& planned) {
    int r = comparequick(e, ep, test, plan, planned);
    if (r < 0) return false;
    ep.setboolean(r != 0);
    return true;
}

KSExecStatus comparison(KSExpression& e, KSExecContext& ep, CompareTest test, KSComparePlan*& plan,
                        bool& planned) {
    if (comparefast(e, ep, test, plan, planned)) return ES_NORMAL;
    return e.evalbinary(ep);
}
}  // namespace

bool KSExpression::compare(KSExecContext& ep, int& result) {
    double x, y;
    if (left && right && left->evalnumber(ep, x) && right->evalnumber(ep, y)) {
        result = comparenumbers(x, y);
        return true;
    }
    if (comparepeek(*this, ep, result)) return true;
    if (!evaluate(left, ep)) {
        KSeerror->addpos(EE_COMPARE_LEFT, line, column);
        return false;
    }
    return comparevalues(ep, result);
}

bool KSExpression::comparevalues(KSExecContext& ep, int& result) {
    double x, y;
    // The left value is held, not borrowed: the right side may change or
    // free the variable it came from.
    KSValue a = std::move(ep.value);
    if (!evaluate(right, ep)) {
        KSeerror->addpos(EE_COMPARE_RIGHT, line, column);
        return false;
    }
    KSValue& b = ep.value;

    if (comparenumber(a, ep.convertoctals, x) && comparenumber(b, ep.convertoctals, y)) {
        result = comparenumbers(x, y);
        return true;
    }

    if (a.format() == VF_NUMBER) a = ep.numbertext(a.number());
    KSString s = a.textview();
    KSString t = ep.gettext();
    result = comparetexts(s, t, ep.casesensitive);
    return true;
}

// ---- grouping, prefix and power --------------------------------------------

namespace {

KSExecStatus evalgrouping(const KSExpression& e, KSExecContext& ep, const OperatorRow& c) {
    if (!e.right) return fail(e, c.left);
    if (ksrecursionexceeded()) return toodeep(e);
    return e.right->eval(ep);
}

bool groupingnumber(const KSExpression& e, KSExecContext& ep, double& out) {
    return e.right && !ksrecursionexceeded() && e.right->evalnumber(ep, out);
}

KSExecStatus evalnot(const KSExpression& e, KSExecContext& ep, const OperatorRow& c) {
    if (ksrecursionexceeded()) return toodeep(e);
    if (!evaluate(e.right, ep)) return fail(e, c.left);
    ep.setboolean(!istrue(ep.gettext()));
    return ES_NORMAL;
}

KSExecStatus evalbitnot(const KSExpression& e, KSExecContext& ep, const OperatorRow& c) {
    if (ksrecursionexceeded()) return toodeep(e);
    uint32_t v;
    if (!bitoperand(e.right, ep, v)) return fail(e, c.left);
    ep.setnumber(double(~v));
    return ES_NORMAL;
}

KSExecStatus evalpow(const KSExpression& e, KSExecContext& ep, const OperatorRow& c) {
    if (ksrecursionexceeded()) return toodeep(e);
    if (!evaluate(e.left, ep) || !ep.str2num()) return fail(e, c.left);
    double l = ep.value.number();
    if (!evaluate(e.right, ep) || !ep.str2num()) return fail(e, c.right);
    double r = ep.value.number();
    errno = 0;
    double result = std::pow(l, r);
    if (errno != 0 || !std::isfinite(result)) {
        errno = 0;
        return fail(e, c.overflow);
    }
    ep.setnumber(result);
    return ES_NORMAL;
}

}  // namespace

// ---- there is ---------------------------------------------------------------

KSOperatorThereIs::~KSOperatorThereIs() { delete chunk; }

KSReaderStatus KSOperatorThereIs::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    if (sp.skiptoken(KT_FACTOR, TT_BINOP, O_IS) != PS_NORMAL) {
        KSperror->addsp(PE_THERE_IS, sp);
        return PS_ERROR;
    }
    if (sp.skiptoken(KT_FACTOR, TT_UNOP, O_NOT) == PS_NORMAL) form = FORM_IS_NOT;
    sp.skiptoken(KT_VALUE_TYPE, TT_UNDEFINED, VT_A);  // "a", "an"

    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) {
        KSperror->addsp(PE_THERE_NOTHING, sp);
        return PS_ERROR;
    }
    const KSToken* te = nullptr;
    if (type == CC_WORD && sp.lookup(KT_THERE, te) == PS_NORMAL) {
        kind = te->which;
        if (ksparseexpression(sp, true, false, right) != PS_NORMAL) {
            delete right;
            right = nullptr;
            KSperror->addsp(PE_THERE_OPERAND, sp);
            return PS_ERROR;
        }
        return PS_BREAK;
    }
    sp.backup();
    chunk = new KSChunk(false);
    if (chunk->parse(sp, false) != PS_NORMAL) {
        delete chunk;
        chunk = nullptr;
        KSperror->addsp(PE_THERE_NOTHING, sp);
        return PS_ERROR;
    }
    // The parser sees a complete operand.
    right = new KSExpression;
    return PS_BREAK;
}

namespace {

// Whether path names an existing file (not a folder), or with folder set an
// existing folder.
bool pathexists(KSString path, bool folder) {
    return KSOS::exists(path.view(), folder);
}

}  // namespace

KSExecStatus KSOperatorThereIs::eval(KSExecContext& ep) {
    bool found = false;
    if (chunk) {
        if (KSfindobjecthook) {
            KSerrorlock++;
            found = KSfindobjecthook(chunk, ep);
            KSerrorlock--;
        }
    } else {
        if (!evaluate(right, ep)) return fail(*this, EE_THERE_IS);
        KSValue name = taketext(ep);
        switch (kind) {
        case THERE_PROCESS:
            found = KSfindprocesshook && KSfindprocesshook(name.textview());
            break;
        case THERE_FILE:
            found = pathexists(name.textview(), false);
            break;
        default:  // folder, directory, url
            found = pathexists(name.textview(), true);
            break;
        }
    }
    ep.setboolean(form == FORM_IS_NOT ? !found : found);
    return ES_NORMAL;
}

// ---- arithmetic ---------------------------------------------------------------

namespace {
// The number step of a chain: value op the right operand's number.
bool numberright(const KSExpression& e, KSExecContext& ep, uint32_t op, double& value) {
    double r;
    return e.right && operandnumber(e.right, ep, r) && computenumber(op, value, r, value);
}

}  // namespace

// (Here, beside the operators, so that the first operand is read in place
// like theirs.)
bool KSExpression::evalnumberchain(KSExecContext& ep, double& out) {
    KSExpression* n = this;
    while (n->leftchains()) n = n->left;
    double value;
    if (!operandnumber(n->left, ep, value)) return false;
    for (;;) {
        if (!n->evalnumberright(ep, value)) return false;
        if (n == this) break;
        n = n->parent;
    }
    out = value;
    return true;
}

namespace {

// ---- contains -------------------------------------------------------------------

KSExecStatus evalcontains(const KSExpression& e, KSExecContext& ep, const OperatorRow& c) {
    if (ksrecursionexceeded()) return toodeep(e);
    KSString seenleft, seenright;
    if (peektexts(e.left, e.right, seenleft, seenright)) {
        uint32_t offset;
        ep.setboolean(ksoffset(seenright, seenleft, offset, ep.casesensitive));
        return ES_NORMAL;
    }
    // The right side runs first; its text is held while the left side runs.
    if (!evaluate(e.right, ep)) return fail(e, c.right);
    KSValue needle = taketext(ep);
    if (!evaluate(e.left, ep)) return fail(e, c.left);
    uint32_t offset;
    ep.setboolean(ksoffset(needle.textview(), ep.gettext(), offset, ep.casesensitive));
    return ES_NORMAL;
}

bool containscondition(const KSExpression& e, KSExecContext& ep, bool& out) {
    KSString seenleft, seenright;
    if (!peektexts(e.left, e.right, seenleft, seenright)) return false;
    uint32_t offset;
    out = ksoffset(seenright, seenleft, offset, ep.casesensitive);
    return true;
}
}  // namespace

// ---- is ---------------------------------------------------------------------------

KSOperatorIs::~KSOperatorIs() {
    delete[] byteset;
    delete plan;
}

// "is [not] in" when both sides are seen where they are kept: true with the
// answer in out; false, with nothing done, when they must be evaluated.
bool KSOperatorIs::intest(KSExecContext& ep, bool& out) {
    const KSValue* x = left && right ? left->peek() : nullptr;
    if (!x || !x->hastext()) return false;
    if (!setchecked) {
        setchecked = true;
        if (auto* literal = dynamic_cast<KSConstantref*>(right)) {
            KSString t = literal->gettext();
            byteset = new uint64_t[8]();
            for (uint32_t i = 0; i < t.length; i++) {
                unsigned char c = (unsigned char)t.ptr[i], l = kslowerchar(c);
                byteset[c >> 6] |= uint64_t(1) << (c & 63);
                byteset[4 + (l >> 6)] |= uint64_t(1) << (l & 63);
            }
        }
    }
    KSString needle = x->textview();
    bool r;
    if (byteset && needle.length == 1) {
        unsigned char c = (unsigned char)needle.ptr[0];
        if (!ep.casesensitive) c = kslowerchar(c);
        r = (byteset[(ep.casesensitive ? 0 : 4) + (c >> 6)] >> (c & 63)) & 1;
    } else {
        const KSValue* y = right->peek();
        if (!y || !y->hastext()) return false;
        uint32_t offset;
        r = ksoffset(needle, y->textview(), offset, ep.casesensitive);
    }
    out = form == FORM_IN ? r : !r;
    return true;
}

KSReaderStatus KSOperatorIs::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    bool negated = sp.skiptoken(KT_FACTOR, TT_UNOP, O_NOT) == PS_NORMAL;
    if (negated) form = FORM_IS_NOT;

    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) {
        KSperror->addsp(PE_IS_NOTHING, sp);
        return PS_ERROR;
    }
    // Only words and operator signs have a looked-up spelling.
    const KSToken* te = nullptr;
    bool lookable = type == CC_WORD || type == CC_OPERATOR || type == CC_MINUS || type == CC_LPAREN ||
                    type == CC_RPAREN;
    if (lookable && sp.lookup(KT_FACTOR, te) == PS_NORMAL) {
        if (te->type == TT_IN) {
            precedence = ksoperatorprecedence(O_CONTAINS);  // binds as "contains" does
            form = negated ? FORM_NOT_IN : FORM_IN;
        } else if (te->type == TT_FUNCTION && te->which == FN_WITHIN) {
            form = negated ? FORM_NOT_WITHIN : FORM_WITHIN;
        } else {
            sp.backup();
        }
        return PS_NORMAL;
    }
    if (type != CC_WORD || sp.lookup(KT_VALUE_TYPE, te) != PS_NORMAL) {
        sp.backup();
        return PS_NORMAL;
    }
    if (te->which == VT_A) {  // "a", "an": a type test
        const KSToken* vt = nullptr;
        if (sp.next(type) != PS_NORMAL || type != CC_WORD || sp.lookup(KT_VALUE_TYPE, vt) != PS_NORMAL ||
            vt->which < VT_COLOR) {
            KSperror->addsp(PE_IS_TYPE, sp);
            return PS_ERROR;
        }
        valuetype = vt->which;
        return PS_BREAK;
    }
    if (te->which == VT_AMONG) {  // "among [the] <plural> [of]"
        sp.skiptoken(KT_FACTOR, TT_THE, 0);
        const KSToken* plural = nullptr;
        if (sp.next(type) != PS_NORMAL || type != CC_WORD || sp.lookup(KT_FACTOR, plural) != PS_NORMAL ||
            plural->type != TT_CLASS) {
            KSperror->addsp(PE_IS_AMONG, sp);
            return PS_ERROR;
        }
        chunktype = plural->which;
        if (chunktype == CT_CHARACTER) form = negated ? FORM_NOT_IN : FORM_IN;
        else form = negated ? FORM_NOT_AMONG : FORM_AMONG;
        sp.skiptoken(KT_FACTOR, TT_OF, PT_OF);
        return PS_NORMAL;
    }
    KSperror->addsp(PE_IS_WORD, sp);
    return PS_ERROR;
}

bool KSOperatorIs::among(KSExecContext& ep, const KSValue& item, KSString haystack) {
    KSString needle = item.textview();
    if (chunktype == CT_TOKEN) {
        // Read as script text; a broken literal just ends the search.
        KSScriptReader reader(haystack);
        KSerrorlock++;
        bool found = false;
        KSCharClass type;
        while (!found && reader.skipeol(type) == PS_NORMAL) {
            KSString token = reader.gettoken();
            found = token.length == needle.length && kscomparetextnocase(token.ptr, needle.ptr, token.length) == 0;
        }
        KSerrorlock--;
        return found;
    }
    if (needle.length == 0 && haystack.length != 0 && (chunktype == CT_LINE || chunktype == CT_ITEM)) {
        // An empty line or item: a separator at either end or two in a row.
        char sep = chunktype == CT_LINE ? '\n' : ',';
        if (haystack[0] == sep || haystack[haystack.length - 1] == sep) return true;
        for (uint32_t i = 0; i + 1 < haystack.length; i++)
            if (haystack[i] == sep && haystack[i + 1] == sep) return true;
    }
    KSExecContext search(ep);
    search.value = item;
    ksoffsetchunk(search, haystack, true, chunktype);
    return search.str2num() && search.value.number() != 0;
}

KSExecStatus KSOperatorIs::evaltype(KSExecContext& ep) {
    if (!evaluate(right, ep)) return fail(*this, EE_IS_LEFT);
    bool r = false;
    if (!ep.value.isempty() && !ep.value.isarray()) {
        switch (valuetype) {
        case VT_COLOR:
            r = KSiscolorhook && KSiscolorhook(ep.gettext());
            break;
        case VT_DATE:
            if (KSisdatehook) {
                KSValue text = taketext(ep);  // held: the hook may reuse the context
                r = KSisdatehook(ep, text.textview());
            }
            break;
        case VT_INTEGER:
            r = ep.str2num() && std::isfinite(ep.value.number()) &&
                ep.value.number() == std::floor(ep.value.number());
            break;
        case VT_BOOLEAN: {
            bool b;
            r = ksstringtoboolean(ep.gettext(), b);
            break;
        }
        case VT_NUMBER:
            r = ep.str2num();
            break;
        case VT_POINT: {
            int32_t x, y;
            r = ksstringtopoint(ep.gettext(), x, y);
            break;
        }
        case VT_RECT: {
            int32_t a, b, c, d;
            r = ksstringtorect(ep.gettext(), a, b, c, d);
            break;
        }
        default:
            break;
        }
    }
    ep.setboolean(form == FORM_IS_NOT ? !r : r);
    return ES_NORMAL;
}

int KSOperatorIs::evalcondition(KSExecContext& ep) {
    if (valuetype) return -1;
    if (form == FORM_IN || form == FORM_NOT_IN) {
        bool out;
        return intest(ep, out) ? out : -1;
    }
    if (form != FORM_IS && form != FORM_IS_NOT) return -1;
    return comparequick(*this, ep, form == FORM_IS ? CMP_EQ : CMP_NE, plan, planned);
}

KSExecStatus KSOperatorIs::eval(KSExecContext& ep) {
    if (ksrecursionexceeded()) return toodeep(*this);
    if (valuetype) return evaltype(ep);
    if (form == FORM_IS || form == FORM_IS_NOT) {
        int r;
        if (!compare(ep, r)) return fail(*this, EE_IS_COMPARE);
        ep.setboolean(form == FORM_IS ? r == 0 : r != 0);
        return ES_NORMAL;
    }
    if (form == FORM_IN || form == FORM_NOT_IN) {
        bool r;
        if (intest(ep, r)) {
            ep.setboolean(r);
            return ES_NORMAL;
        }
    }
    if (!evaluate(left, ep)) return fail(*this, EE_IS_LEFT);
    KSValue l = taketext(ep);
    if (!evaluate(right, ep)) return fail(*this, EE_IS_RIGHT);
    KSString a = l.textview();
    KSString b = ep.gettext();
    bool r = false;
    switch (form) {
    case FORM_IN:
    case FORM_NOT_IN: {
        uint32_t offset;
        r = ksoffset(a, b, offset, ep.casesensitive);
        if (form == FORM_NOT_IN) r = !r;
        break;
    }
    case FORM_AMONG:
    case FORM_NOT_AMONG:
        r = among(ep, l, b);
        if (form == FORM_NOT_AMONG) r = !r;
        break;
    case FORM_WITHIN:
    case FORM_NOT_WITHIN: {
        int32_t x, y, left_, top, right_, bottom;
        if (!ksstringtopoint(a, x, y)) return fail(*this, EE_IS_WITHIN_POINT, a);
        if (!ksstringtorect(b, left_, top, right_, bottom)) return fail(*this, EE_IS_WITHIN_RECT, b);
        r = x >= left_ && x <= right_ && y >= top && y <= bottom;
        if (form == FORM_NOT_WITHIN) r = !r;
        break;
    }
    default:
        break;
    }
    ep.setboolean(r);
    return ES_NORMAL;
}

// ---- logic ----------------------------------------------------------------------

namespace {

// "and" and "or": the left operand's value stands in the context; the right
// side runs only when the left one does not decide ("and" false, "or" true).
KSExecStatus logic(const KSExpression& e, KSExecContext& ep, bool isor, const OperatorRow& c, bool leftfailed) {
    if (leftfailed) return fail(e, c.left);
    if (istrue(ep.gettext()) == isor) {
        ep.setboolean(isor);  // the right side is not evaluated
        return ES_NORMAL;
    }
    if (!evaluate(e.right, ep)) return fail(e, c.right);
    ep.setboolean(istrue(ep.gettext()));
    return ES_NORMAL;
}

}  // namespace

// ---- the operator nodes and the factory ------------------------------------------

namespace {

struct NumberChain;

// What every operator of the table is: its row's id.
class OperatorNode : public KSExpression {
public:
    explicit OperatorNode(uint32_t id) : id(id) {
        const OperatorRow& r = operatorrows[id];
        chains = chainsby(r.evaluator);
        if (r.evaluator == EV_JOIN) joiner = r.variant;
    }
    ~OperatorNode() override;
    const uint32_t id;
    // The arithmetic chain that ends at this operator, laid out flat the
    // first time its number is asked for (see NumberChain); chainstate is 0
    // before that, 1 with the layout, 2 when the chain has none.
    mutable NumberChain* chain = nullptr;
    mutable uint8_t chainstate = 0;
    // A comparison's plan (see KSComparePlan), made at its first run.
    bool planned = false;
    KSComparePlan* plan = nullptr;
};

// A chain of arithmetic operators (a + b * 2 - c ...: each operator's left
// operand the operator below it) read as numbers in one loop: its first
// operand, then each operator with its right operand, bottom up. A number
// literal's number is kept here; a variable is read through its reference
// (a parameter or local resolves to the running call's); anything else is
// asked for its number. The same steps, in the same order, as the operators'
// own number path, without a call per operator.
struct NumberChain {
    static constexpr uint32_t MOST = 16;
    struct Operand : KSNumberOperand {
        uint32_t op;  // the operator applied with this operand (unused for the first)
    };
    uint32_t count = 0;
    Operand operand[MOST];
};

OperatorNode::~OperatorNode() {
    delete chain;
    delete plan;
}

// The layout of the chain ending at top, or null when the chain holds an
// operator of another kind or more operands than a layout takes.
NumberChain* newnumberchain(const KSExpression* top) {
    std::vector<const OperatorNode*> nodes;
    for (const KSExpression* n = top;; n = n->left) {
        const auto* o = dynamic_cast<const OperatorNode*>(n);
        if (!o || operatorrows[o->id].evaluator != EV_ARITHMETIC || !o->right) return nullptr;
        nodes.push_back(o);
        if (!n->leftchains()) break;
    }
    if (nodes.size() + 1 > NumberChain::MOST) return nullptr;
    auto chain = std::make_unique<NumberChain>();
    auto add = [&](KSExpression* x, uint32_t op) {
        NumberChain::Operand& d = chain->operand[chain->count++];
        d.op = op;
        if (!laynumberoperand(x, d)) {
            d.kind = KSNumberOperand::OTHER;
            d.expression = x;
        }
    };
    add(nodes.back()->left, 0);
    for (size_t i = nodes.size(); i-- > 0;) add(nodes[i]->right, nodes[i]->id);
    return chain.release();
}

// An operand's number as a value, so that the chain's running number never
// has its address taken and stays in a register: ok false when the operand
// holds none (see numberoperand).
struct NumberRead {
    double number;
    bool ok;
};

[[gnu::noinline]] NumberRead othernumber(KSExpression* x, KSExecContext& ep) {
    NumberRead r{0, false};
    r.ok = x->evalnumber(ep, r.number);
    return r;
}

[[gnu::always_inline]] inline NumberRead chainoperand(const KSNumberOperand& d, KSExecContext& ep) {
    const KSValue* v;
    switch (d.kind) {
    case KSNumberOperand::NUMBER:
        return {d.number, true};
    case KSNumberOperand::PARAM:
        v = d.handler->getparamvalue(d.slot);
        break;
    case KSNumberOperand::LOCAL:
        v = d.handler->getlocalvalue(d.slot);
        break;
    case KSNumberOperand::BOUND:
        v = &d.variable->value;
        break;
    default:
        return othernumber(d.expression, ep);
    }
    if (!v || !v->hasnumber()) return {0, false};
    return {v->number(), true};
}

inline bool runnumberchain(const NumberChain& chain, KSExecContext& ep, double& out) {
    NumberRead first = chainoperand(chain.operand[0], ep);
    if (!first.ok) return false;
    double value = first.number;
    const NumberChain::Operand* end = chain.operand + chain.count;
    for (const NumberChain::Operand* d = chain.operand + 1; d != end; d++) {
        NumberRead r = chainoperand(*d, ep);
        if (!r.ok) return false;
        // The usual operators without the table's jump, and without a test
        // of their own: +, - and * of finite operands keep a number that is
        // no longer finite so (and every other operator refuses one), which
        // the test at the end then sees.
        if (d->op == O_PLUS) value += r.number;
        else if (d->op == O_MINUS) value -= r.number;
        else if (d->op == O_TIMES) value *= r.number;
        else if (!computenumber(d->op, value, r.number, value)) return false;
    }
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

// The number of an arithmetic operator whose left operand chains.
// (The layout is made at the first call.)
[[gnu::noinline]] bool chainnumberslow(const OperatorNode& e, KSExecContext& ep, uint32_t op, double& out) {
    if (e.chainstate == 0) {
        e.chain = newnumberchain(&e);
        e.chainstate = e.chain ? 1 : 2;
    }
    if (e.chain) return runnumberchain(*e.chain, ep, out);
    return arithmeticnumber(e, ep, op, out);
}

inline bool chainnumberinline(const KSExpression& top, KSExecContext& ep, uint32_t op, double& out) {
    const auto& e = static_cast<const OperatorNode&>(top);
    if (e.chainstate == 1) return runnumberchain(*e.chain, ep, out);
    return chainnumberslow(e, ep, op, out);
}

bool chainnumber(const KSExpression& top, KSExecContext& ep, uint32_t op, double& out) {
    return chainnumberinline(top, ep, op, out);
}

// The node of the operator ID, evaluated as its row says; what the row
// does not give an evaluator for falls to KSExpression's answer ("cannot").
template <uint32_t ID>
class KSOperator final : public OperatorNode {
    static constexpr const OperatorRow& R = operatorrows[ID];
    static constexpr Evaluator E = R.evaluator;

public:
    KSOperator() : OperatorNode(ID) {}

    KSExecStatus eval(KSExecContext& ep) override {
        if constexpr (E == EV_ARITHMETIC) return arithmetic(*this, ep, ID, R);
        else if constexpr (E == EV_COMPARE) return comparison(*this, ep, CompareTest(R.variant), plan, planned);
        else if constexpr (E == EV_GROUPING) return evalgrouping(*this, ep, R);
        else if constexpr (E == EV_NOT) return evalnot(*this, ep, R);
        else if constexpr (E == EV_BITNOT) return evalbitnot(*this, ep, R);
        else if constexpr (E == EV_POW) return evalpow(*this, ep, R);
        else if constexpr (E == EV_CONTAINS) return evalcontains(*this, ep, R);
        else return evalbinary(ep);
    }
    KSExecStatus evalright(KSExecContext& ep, bool leftfailed) override {
        if constexpr (E == EV_ARITHMETIC) return arithmeticright(*this, ep, ID, R, leftfailed);
        else if constexpr (E == EV_COMPARE)
            return compareright(*this, ep, CompareTest(R.variant), R.left, leftfailed);
        else if constexpr (E == EV_JOIN) return concatenate(*this, ep, leftfailed);
        else if constexpr (E == EV_BITS) return bitoperator(*this, ep, ID, R.left, R.right, leftfailed);
        else if constexpr (E == EV_AND || E == EV_OR) return logic(*this, ep, E == EV_OR, R, leftfailed);
        else return KSExpression::evalright(ep, leftfailed);
    }
    bool evalnumber(KSExecContext& ep, double& out) override {
        if constexpr (E == EV_ARITHMETIC) {
            if (leftchains()) return chainnumberinline(*this, ep, ID, out);
            return arithmeticnumber(*this, ep, ID, out);
        } else if constexpr (E == EV_GROUPING) return groupingnumber(*this, ep, out);
        else return KSExpression::evalnumber(ep, out);
    }
    bool evalnumberright(KSExecContext& ep, double& value) override {
        if constexpr (E == EV_ARITHMETIC) return numberright(*this, ep, ID, value);
        else return KSExpression::evalnumberright(ep, value);
    }
    int evalcondition(KSExecContext& ep) override {
        if constexpr (E == EV_COMPARE) return comparequick(*this, ep, CompareTest(R.variant), plan, planned);
        else if constexpr (E == EV_CONTAINS) {
            bool out;
            return containscondition(*this, ep, out) ? out : -1;
        } else return KSExpression::evalcondition(ep);
    }
};

template <uint32_t ID>
KSExpression* makeoperator() {
    constexpr Evaluator e = operatorrows[ID].evaluator;
    if constexpr (e == EV_IS) return new KSOperatorIs;
    else if constexpr (e == EV_THERE) return new KSOperatorThereIs;
    else if constexpr (e == EV_NONE) return new KSExpression;
    else return new KSOperator<ID>;
}

template <uint32_t... I>
constexpr std::array<KSExpression* (*)(), sizeof...(I)> operatormakers(std::integer_sequence<uint32_t, I...>) {
    return {&makeoperator<I>...};
}

// The maker of each row's node, by id.
constexpr auto makers = operatormakers(std::make_integer_sequence<uint32_t, OPERATOR_COUNT>());

Evaluator evaluatorof(const KSExpression* e) {
    const auto* o = dynamic_cast<const OperatorNode*>(e);
    return o ? operatorrows[o->id].evaluator : EV_NONE;
}

bool isarithmetic(const KSExpression* e) { return evaluatorof(e) == EV_ARITHMETIC; }

}  // namespace

KSExpression* ksnewoperator(int32_t id) {
    if (id < 0 || uint32_t(id) >= OPERATOR_COUNT) return new KSExpression;
    return makers[uint32_t(id)]();
}

uint16_t ksoperatorprecedence(uint32_t id) {
    return id < OPERATOR_COUNT && operatorrows[id].evaluator != EV_NONE ? operatorrows[id].precedence
                                                                        : uint16_t(PREC_OPERAND);
}

bool ksyieldsnumber(const KSExpression* e) {
    while (evaluatorof(e) == EV_GROUPING) e = e->right;
    return isarithmetic(e);
}

uint32_t ksarithmeticid(const KSExpression* e) {
    const auto* o = dynamic_cast<const OperatorNode*>(e);
    return o && operatorrows[o->id].evaluator == EV_ARITHMETIC ? o->id : 0;
}

bool kscomputenumber(uint32_t op, double l, double r, double& out) { return computenumber(op, l, r, out); }

void ksslotarithmetic(const KSExpression* e, KSSlotArithmetic& out) {
    out = KSSlotArithmetic();
    const auto* o = dynamic_cast<const OperatorNode*>(e);
    if (!o || (o->id != O_PLUS && o->id != O_MINUS && o->id != O_TIMES) || !o->left || !o->right) return;
    bool numberleft = o->left->operandkind == OK_NUMBER;
    const KSExpression* number = numberleft ? o->left : o->right;
    const KSExpression* slot = numberleft ? o->right : o->left;
    if (number->operandkind != OK_NUMBER || slot->operandkind != OK_VARIABLE) return;
    const auto* ref = static_cast<const KSVarref*>(slot);
    if (ref->haskey() || ref->boundvariable() || !ref->slothandler()) return;
    out.number = static_cast<const KSLiteral*>(number)->getvalue().number();
    out.slot = ref->slotindex();
    out.op = uint8_t(o->id);
    out.param = ref->slotisparam();
    out.numberleft = numberleft;
    out.handler = ref->slothandler();
}

bool ksnumberfastpossible(const KSExpression* e) {
    // Bottom up over a list of the nodes still to look at rather than by
    // recursion: operators nest as deep as the parser allowed on either
    // side (a + b + c + ..., -(-(-(...)))), and this walk must not need more
    // machine stack than the parse did. Every operator passed on the way
    // keeps its answer, so no node is looked at twice.
    struct Step {
        const KSExpression* node;
        bool done;  // its operands have been looked at
    };
    std::vector<Step> steps{{e, false}};
    std::vector<bool> answers;
    while (!steps.empty()) {
        Step step = steps.back();
        steps.pop_back();
        const KSExpression* n = step.node;
        bool grouping = n && evaluatorof(n) == EV_GROUPING;
        if (step.done) {
            bool ok = answers.back();
            answers.pop_back();
            if (!grouping && n->left) {
                ok = ok && answers.back();
                answers.pop_back();
            }
            const_cast<KSExpression*>(n)->numberpath = ok ? 1 : 2;
            answers.push_back(ok);
        } else if (!n) {
            answers.push_back(false);
        } else if (n->numberpath) {
            answers.push_back(n->numberpath == 1);
        } else if (n->operandkind == OK_NUMBER) {
            answers.push_back(true);
        } else if (const auto* v = dynamic_cast<const KSVarref*>(n)) {
            answers.push_back(!v->haskey());
        } else if (grouping || isarithmetic(n)) {
            steps.push_back({n, true});
            steps.push_back({n->right, false});
            if (!grouping && n->left) steps.push_back({n->left, false});  // a sign has none
        } else {
            answers.push_back(false);
        }
    }
    return answers.back();
}
