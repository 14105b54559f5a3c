/*
 * Builds a linked chain of parameters at parse time and evaluates single links at run time, as
 * KSMatchBase does for its pattern and source.
 */
#include "paramchain.h"

#include "script/error.h"
#include "script/expression.h"
#include "script/keywords.h"
#include "script/scriptreader.h"
#include "script/statement.h"

bool ksparseparamchain(KSScriptReader& sp, KSParameter*& head) {
    // Cleared first, so a missing "(" leaves the caller no stale pointer to free.
    head = nullptr;
    if (sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) != PS_NORMAL) {
        KSperror->addsp(PE_FUNCTION_LPAREN, sp);
        return false;
    }
    if (sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) == PS_NORMAL) return true;
    KSParameter* last = nullptr;
    for (;;) {
        auto* p = new KSParameter();
        // Linked before it is parsed, so a parameter that fails is already in the chain the caller
        // frees.
        if (last) last->next = p;
        else head = p;
        last = p;
        if (p->parse(sp) != PS_NORMAL) {
            KSperror->addsp(PE_FUNCTION_PARAM, sp);
            return false;
        }
        KSCharClass type;
        if (sp.next(type) != PS_NORMAL) {
            KSperror->addsp(PE_FUNCTION_RPAREN, sp);
            return false;
        }
        if (type == CC_RPAREN) return true;
        if (type != CC_COMMA) {
            KSperror->addsp(PE_FUNCTION_SEPARATOR, sp);
            return false;
        }
        // "(a,)" ends here with two parameters; otherwise the loop would try to parse one at the
        // ")".
        if (sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) == PS_NORMAL) {
            last->next = new KSParameter(KSemptystring);
            return true;
        }
    }
}

KSExecStatus ksevalparam(KSParameter* p, KSExecContext& ep) {
    if (p->expression) return p->expression->eval(ep);
    return p->eval(ep);
}
