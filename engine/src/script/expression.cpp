/*
 * Supplies what the nodes of an expression tree share: freeing a tree, evaluating left-to-right
 * operator chains, and reading the parameters of built-in functions. Freeing and chain evaluation
 * run as loops, so a long chain does not deepen the call stack with its length. Evaluation enters
 * through evalbinary, which hands a chain to evalchain or evaluates a single left operand, and
 * both finish an operator through its evalright. The fixed-count readers record the position, let
 * getparams build the list in a local array, then hand the pointers to the caller or free them
 * when the count is wrong.
 */
#include "expression.h"

#include <vector>

#include "error.h"
#include "keywords.h"
#include "operators.h"
#include "parser.h"
#include "scriptreader.h"

namespace {
// Operands waiting to be deleted, and whether a deletion is under way: a
// tree is freed in a loop, whatever its depth (a chain of a million terms
// or ten thousand nested parentheses), instead of one nested call per level.
// (The list is never destroyed: expressions may be freed at exit.)
std::vector<KSExpression*>& doomedlist() {
    static auto* list = new std::vector<KSExpression*>;
    return *list;
}
// While this is true a destructor only queues its operands; the loop of the outermost destructor
// frees them.
bool deleting = false;
}  // namespace

// For a & b & c the root queues the inner & and c. The loop deletes c, then the inner &, whose own
// destructor queues a and b and returns, so the same loop frees them too.
KSExpression::~KSExpression() {
    std::vector<KSExpression*>& doomed = doomedlist();
    if (left) doomed.push_back(left);
    if (right) doomed.push_back(right);
    if (deleting) return;
    deleting = true;
    while (!doomed.empty()) {
        // The node leaves the list before it is deleted, because its destructor pushes its
        // operands onto the same list.
        KSExpression* e = doomed.back();
        doomed.pop_back();
        delete e;
    }
    deleting = false;
}

KSReaderStatus KSExpression::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    return PS_NORMAL;
}

// The factory builds plain nodes for ids that no word carries: they parse, then fail here when
// evaluated.
KSExecStatus KSExpression::eval(KSExecContext&) { return ES_ERROR; }

// An operator evaluated through evalbinary or evalchain has to override this, or it fails without
// adding an error.
KSExecStatus KSExpression::evalright(KSExecContext&, bool) { return ES_ERROR; }

bool KSExpression::evalnumberright(KSExecContext&, double&) { return false; }

// A missing left operand counts as a failed one, so evalright still runs and can add the
// operator's error.
KSExecStatus KSExpression::evalbinary(KSExecContext& ep) {
    if (leftchains()) return evalchain(ep);
    return evalright(ep, !left || left->eval(ep) != ES_NORMAL);
}

// The chain's links are verified on the way down (each left operand's parent
// is the node above it), so the parent links lead back up the same way.
KSExecStatus KSExpression::evalchain(KSExecContext& ep) {
    // For a + b - c & d this starts at &, walks down to +, evaluates a, then applies +, - and & on
    // the way back up.
    KSExpression* n = this;
    while (n->leftchains()) n = n->left;
    // The left operand exists here, since each step down required left->left.
    bool failed = n->left->eval(ep) != ES_NORMAL;
    for (;;) {
        // After a failure the operators above still run, each with leftfailed set, so each can add
        // its own error; failed stays true to the top.
        if (failed) n->evalright(ep, true);
        else if (n->joiner) {
            // The node returned counts as done: the loop ends if it is this one, otherwise it goes
            // on with its parent. Null ends the evaluation without calling the operators above.
            n = ksjoinrun(ep, n, this);
            if (!n) return ES_ERROR;
        }
        else failed = n->evalright(ep, false) != ES_NORMAL;
        if (n == this) break;
        n = n->parent;
    }
    return failed ? ES_ERROR : ES_NORMAL;
}

void KSExpression::initpoint(KSScriptReader& sp) {
    line = sp.getline();
    column = sp.getcolumn();
}

// ---- parameter lists of built-in functions ---------------------------------

void KSExpression::freeparams(KSExpression** p, uint16_t count) {
    // Entries are nulled as they are freed, so the array holds no dangling pointers.
    while (count > 0) {
        count--;
        delete p[count];
        p[count] = nullptr;
    }
}

bool KSExpression::getparams(KSScriptReader& sp, KSExpression** out, uint16_t& count) {
    count = 0;
    if (sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_LPAREN, sp);
        return false;
    }
    // An empty list, f(), succeeds with a count of 0.
    if (sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) == PS_NORMAL) return true;
    for (;;) {
        KSExpression* e = nullptr;
        // A whole expression: a "," or ")" ends it (stopping after one operand
        // would refuse f("a" & "b")).
        if (ksparseexpression(sp, false, false, e) != PS_NORMAL) {
            // A failed parse may have left a partial tree in e, which is not yet in out and so is
            // freed separately.
            delete e;
            KSperror->addsp(PE_FUNCTION_PARAM, sp);
            freeparams(out, count);
            return false;
        }
        out[count++] = e;
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st != PS_NORMAL) {
            KSperror->addsp(PE_FUNCTION_RPAREN, sp);
            freeparams(out, count);
            return false;
        }
        if (type == CC_RPAREN) return true;
        // Tested after the closing parenthesis, so six parameters pass, while anything else after
        // the sixth stops here before a seventh could be written past the caller's array of six.
        if (count == 6) {
            KSperror->addsp(PE_FUNCTION_RPAREN, sp);
            freeparams(out, count);
            return false;
        }
        if (type != CC_COMMA) {
            KSperror->addsp(PE_FUNCTION_SEPARATOR, sp);
            freeparams(out, count);
            return false;
        }
    }
}

namespace {
// "the f of x": the operand after "of" (single factor unless `whole`).
bool parseofoperand(KSScriptReader& sp, KSExpression*& p, bool whole) {
    if (ksparseexpression(sp, !whole, false, p) != PS_NORMAL) {
        delete p;
        // The caller's pointer is often a node's own operand, so it must not keep the freed
        // address.
        p = nullptr;
        KSperror->addsp(PE_FUNCTION_PARAM, sp);
        return false;
    }
    return true;
}
}  // namespace

bool KSExpression::get0params(KSScriptReader& sp) {
    initpoint(sp);
    KSExpression* p[6];
    uint16_t n;
    if (!getparams(sp, p, n)) return false;
    if (n != 0) {
        freeparams(p, n);
        return false;
    }
    return true;
}

bool KSExpression::get0or1param(KSScriptReader& sp, KSExpression*& out, bool the) {
    initpoint(sp);
    if (the) {
        // Without "of" the call succeeds and out keeps the value it had, which is how the caller
        // can tell that no parameter was given.
        if (sp.skiptoken(KT_FACTOR, TT_OF, 0) == PS_NORMAL) return parseofoperand(sp, out, true);
        return true;
    }
    KSExpression* p[6];
    uint16_t n;
    if (!getparams(sp, p, n)) return false;
    if (n > 1) {
        freeparams(p, n);
        return false;
    }
    if (n == 1) out = p[0];
    return true;
}

bool KSExpression::get1param(KSScriptReader& sp, KSExpression*& out, bool the) {
    initpoint(sp);
    if (the) {
        if (sp.skiptoken(KT_FACTOR, TT_OF, 0) != PS_NORMAL) {
            KSperror->addsp(PE_FUNCTION_OF, sp);
            return false;
        }
        return parseofoperand(sp, out, false);
    }
    KSExpression* p[6];
    uint16_t n;
    if (!getparams(sp, p, n)) return false;
    if (n != 1) {
        freeparams(p, n);
        return false;
    }
    out = p[0];
    return true;
}

bool KSExpression::get1or2params(KSScriptReader& sp, KSExpression*& p1, KSExpression*& p2, bool the) {
    initpoint(sp);
    if (the) {
        if (sp.skiptoken(KT_FACTOR, TT_OF, 0) != PS_NORMAL) {
            KSperror->addsp(PE_FUNCTION_OF, sp);
            return false;
        }
        // This form supplies one parameter only; p2 stays untouched, as it does for a
        // parenthesised list of one.
        return parseofoperand(sp, p1, false);
    }
    KSExpression* p[6];
    uint16_t n;
    if (!getparams(sp, p, n)) return false;
    if (n < 1 || n > 2) {
        freeparams(p, n);
        return false;
    }
    p1 = p[0];
    if (n == 2) p2 = p[1];
    return true;
}

bool KSExpression::get2params(KSScriptReader& sp, KSExpression*& p1, KSExpression*& p2) {
    initpoint(sp);
    KSExpression* p[6];
    uint16_t n;
    if (!getparams(sp, p, n)) return false;
    if (n != 2) {
        freeparams(p, n);
        return false;
    }
    p1 = p[0];
    p2 = p[1];
    return true;
}

bool KSExpression::get2or3params(KSScriptReader& sp, KSExpression*& p1, KSExpression*& p2,
                                 KSExpression*& p3) {
    initpoint(sp);
    KSExpression* p[6];
    uint16_t n;
    if (!getparams(sp, p, n)) return false;
    if (n < 2 || n > 3) {
        freeparams(p, n);
        return false;
    }
    p1 = p[0];
    p2 = p[1];
    if (n == 3) p3 = p[2];
    return true;
}

bool KSExpression::get3params(KSScriptReader& sp, KSExpression*& p1, KSExpression*& p2,
                              KSExpression*& p3) {
    initpoint(sp);
    KSExpression* p[6];
    uint16_t n;
    if (!getparams(sp, p, n)) return false;
    if (n != 3) {
        freeparams(p, n);
        return false;
    }
    p1 = p[0];
    p2 = p[1];
    p3 = p[2];
    return true;
}

bool KSExpression::get4or5params(KSScriptReader& sp, KSExpression** out) {
    initpoint(sp);
    KSExpression* p[6];
    uint16_t n;
    if (!getparams(sp, p, n)) return false;
    if (n < 4 || n > 5) {
        freeparams(p, n);
        return false;
    }
    // With four parameters out[4] is not written, so the caller has to set it beforehand.
    for (uint16_t i = 0; i < n; i++) out[i] = p[i];
    return true;
}

bool KSExpression::get6params(KSScriptReader& sp, KSExpression** out) {
    initpoint(sp);
    KSExpression* p[6];
    uint16_t n;
    if (!getparams(sp, p, n)) return false;
    if (n != 6) {
        freeparams(p, n);
        return false;
    }
    for (uint16_t i = 0; i < n; i++) out[i] = p[i];
    return true;
}
