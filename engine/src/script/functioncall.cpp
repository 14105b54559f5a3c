#include "functioncall.h"

#include <cmath>
#include <limits>

#include "debug.h"
#include "error.h"
#include "handler.h"
#include "keywords.h"
#include "operators.h"
#include "scriptreader.h"
#include "stackguard.h"
#include "statement.h"
#include "variable.h"
#include "varref.h"

KSExecStatus (*KSsendhook)(KSExecContext&, uint8_t, KSString, KSParameter*, KSCallSite&) = nullptr;
bool (*KSabortkeyhook)() = nullptr;
uint32_t KSabortcountdown = 1;

bool ksaskabortkey() {
    KSabortcountdown = KS_ABORT_STRIDE;
    return KSabortkeyhook && KSabortkeyhook();
}
uint32_t KSndebugcontexts = 0;
KSExecContext* KSdebugcontexts[100];

KSExecStatus kssendlocal(KSExecContext& ep, uint8_t kind, KSString name, KSParameter* params) {
    // Without an object model: the running script's handler list.
    if (!ep.handlerlist) return ES_NOT_HANDLED;
    KSHandler* h = ep.handlerlist->findhandler(kind, name);
    if (!h) return ES_NOT_HANDLED;
    if (ksrecursionexceeded()) {
        KSeerror->addpos(EE_RECURSION, 0, 0);
        return ES_ERROR;
    }
    return h->call(ep.object, ep.handlerlist, params);
}

namespace {
// A parameter evaluated in full, and again while the debugger asks for a
// retry of its failure: false after adding code.
[[gnu::noinline]] bool evalparamfull(KSExecContext& ep, KSParameter* p, uint32_t line, uint32_t column,
                                     uint16_t code) {
    p->clearvalue();
    for (;;) {
        if (p->eval(ep) == ES_NORMAL) break;
        if (!kstracingon() || KStrydepth || KSlockerrors) {
            KSeerror->addpos(code, line, column);
            return false;
        }
        kstraceerror(ep, line, column, code);
    }
    p->setvalue(ep);
    return true;
}

// An argument laid out as slot arithmetic (n - 1), its number read from the
// running call's slot: false when the slot holds no plain number now or the
// result is no finite number, and the operator's own steps run (and report).
inline bool slotnumber(const KSSlotArithmetic& s, double& out) {
    const KSValue* v = s.param ? s.handler->getparamvalue(s.slot) : s.handler->getlocalvalue(s.slot);
    if (!v || !v->hasnumber()) return false;
    double x = v->number();
    double n;
    if (s.op == O_MINUS) n = s.numberleft ? s.number - x : x - s.number;
    else if (s.op == O_PLUS) n = s.numberleft ? s.number + x : x + s.number;
    else n = s.numberleft ? s.number * x : x * s.number;
    if (!std::isfinite(n)) return false;
    out = n;
    return true;
}

// An argument ready as it stands: a literal (fixed from the parse on), or
// the name of a variable that exists (the handler may bind it by reference).
inline bool paramready(const KSParameter* p) { return p->literal || (p->plainref && p->plainref->resolvevalue()); }

// Slot arithmetic into a value that holds no buffer or array (its number
// from the last call, or nothing), which then has nothing to give back:
// false when the general walk must do it.
inline bool slotnumberready(KSParameter* p) {
    double n;
    if (!p->slotarithmetic.handler || p->value.textbuf() || p->value.array() ||
        !slotnumber(p->slotarithmetic, n))
        return false;
    p->value.setnumber(n);
    return true;
}

// The parameters from the first that needs work on.
[[gnu::noinline]] bool evalparamsfrom(KSExecContext& ep, KSParameter* params, uint32_t line, uint32_t column,
                                      uint16_t code) {
    for (KSParameter* p = params; p; p = p->next) {
        if (paramready(p)) continue;
        double n;
        if (p->slotarithmetic.handler && slotnumber(p->slotarithmetic, n)) {
            p->value.setnumber(n);
            continue;
        }
        if (p->numberexpr && p->expression->evalnumber(ep, n)) {
            p->value.setnumber(n);
            continue;
        }
        if (p->getreference()) continue;
        if (!evalparamfull(ep, p, line, column, code)) return false;
    }
    return true;
}
}  // namespace

KSParameter* ksfirsttoeval(KSParameter* params) {
    while (params && params->literal) params = params->next;
    return params;
}

bool ksevalparams(KSExecContext& ep, KSParameter* params, uint32_t line, uint32_t column, uint16_t code) {
    // Parameters that name a variable stay unevaluated: the handler may bind
    // them by reference. The others are fixed before the call. Those ready
    // as they stand are passed over first, with no registers to keep: a call
    // whose arguments are all of these returns here at once, and the rest is
    // a jump, not a call.
    while (params && (paramready(params) || slotnumberready(params))) params = params->next;
    return !params || evalparamsfrom(ep, params, line, column, code);
}

KSFunctionCall::KSFunctionCall(KSString n) { name.settext(n); }

KSFunctionCall::~KSFunctionCall() { KSParameter::deletechain(params); }

KSReaderStatus KSFunctionCall::parse(KSScriptReader& sp, bool) {
    KSReaderStatus st = parsecall(sp);
    site.name = name.textview();
    site.params = params;
    site.kind = HT_FUNCTION;
    toeval = ksfirsttoeval(params);
    return st;
}

KSReaderStatus KSFunctionCall::parsecall(KSScriptReader& sp) {
    object = sp.getobject();
    initpoint(sp);
    auto failwith = [&](uint16_t code) {
        if (code) KSperror->addsp(code, sp);
        KSperror->addsp(PE_FUNCTION_CALL, sp);
        return PS_ERROR;
    };
    if (sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) != PS_NORMAL) return failwith(PE_FUNCTION_LPAREN);
    if (sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) == PS_NORMAL) return PS_NORMAL;
    KSParameter* lastp = nullptr;
    for (;;) {
        auto* p = new KSParameter();
        if (lastp) lastp->next = p;
        else params = p;
        lastp = p;
        if (p->parse(sp) != PS_NORMAL) return failwith(PE_FUNCTION_PARAM);
        KSCharClass type;
        KSReaderStatus st = sp.next(type);
        if (st != PS_NORMAL) return failwith(PE_FUNCTION_RPAREN);
        if (type == CC_RPAREN) return PS_NORMAL;
        if (type != CC_COMMA) return failwith(PE_FUNCTION_SEPARATOR);
        if (sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) == PS_NORMAL) {
            // A "," right before ")" passes one more, empty, parameter.
            lastp->next = new KSParameter(KSemptystring);
            return PS_NORMAL;
        }
    }
}

bool KSFunctionCall::evalnumber(KSExecContext&, double& out) {
    if (!ready) return false;
    out = ready->number();
    return true;
}

inline KSExecStatus KSFunctionCall::runinline(KSExecContext& ep) {
    if (ksabortkeypressed()) {
        KSeerror->addpos(EE_ABORT, 0, 0);
        return ES_ERROR;
    }
    KSexittotop = false;
    if (toeval && !ksevalparams(ep, toeval, line, column, EE_FUNCTION_PARAM)) return ES_ERROR;
    KSExecStatus stat = kscallhandler(ep, HT_FUNCTION, name.textview(), params, line, site);
    if (stat != ES_NORMAL && stat != ES_EXIT_HANDLER && stat != ES_PASS) {
        KSeerror->add(EE_FUNCTION_FAILED, line, column, name.textview());
        return ES_ERROR;
    }
    return ES_NORMAL;
}

KSExecStatus KSFunctionCall::run(KSExecContext& ep) { return runinline(ep); }

namespace {
inline void resultinto(KSExecContext& ep) { ep.value.assigntaken(KSresultvar->value); }
}  // namespace

void KSFunctionCall::takeresult(KSExecContext& ep) { resultinto(ep); }

KSExecStatus KSFunctionCall::eval(KSExecContext& ep) {
    if (ready) {
        // The run ksevalcallnumber made, asked for by its operator.
        ep.value = std::move(*ready);
        ready = nullptr;
        return readystatus;
    }
    if (runinline(ep) != ES_NORMAL) return ES_ERROR;
    resultinto(ep);
    return ES_NORMAL;
}

uint32_t kscallnumberop(const KSExpression* e) {
    // Every arithmetic operator chains: evalright finishes it with the left
    // operand's value standing in the context. A grouping or a sign is left
    // to the full evaluation.
    if (!e || !e->chains || !e->left || !dynamic_cast<const KSFunctionCall*>(e->right) ||
        !ksnumberfastpossible(e->left))
        return 0;
    return ksarithmeticid(e);
}

namespace {
// Anything but a plain number from the call, or an operator that cannot
// give a number for it (a zero divisor, an overflow): the operator's own
// way, with its left number standing in the context and the call's result
// handed over when it asks.
[[gnu::noinline, gnu::cold]] KSExecStatus callnumberslow(KSExpression* e, KSExecContext& ep, double l,
                                                         KSExecStatus ran) {
    auto* call = static_cast<KSFunctionCall*>(e->right);
    KSValue result = std::move(ep.value);
    ep.value.setnumber(l);
    call->ready = &result;
    call->readystatus = ran;
    KSExecStatus st = e->evalright(ep, false);
    call->ready = nullptr;
    return st;
}
}  // namespace

bool ksevalcallnumber(KSExpression* e, uint32_t op, KSExecContext& ep, double& out, KSExecStatus& st) {
    KSExpression* left = e->left;
    double l;
    if (left->operandkind == OK_NUMBER) {
        l = static_cast<KSLiteral*>(left)->getvalue().number();
    } else if (left->operandkind == OK_VARIABLE) {
        auto* ref = static_cast<KSVarref*>(left);
        const KSValue* v = ref->haskey() ? nullptr : ref->resolvevalue();
        if (!v || !v->hasnumber()) return false;
        l = v->number();
    } else if (!left->evalnumber(ep, l)) {
        return false;
    }
    auto* call = static_cast<KSFunctionCall*>(e->right);
    KSExecStatus ran = call->runinline(ep);
    if (ran == ES_NORMAL) {
        // The operator's step on the call's number, read where the call
        // left it.
        const KSValue& result = KSresultvar->value;
        if (result.hasnumber() && kscomputenumber(op, l, result.number(), out)) {
            st = ES_NORMAL;
            return true;
        }
        resultinto(ep);
    }
    st = callnumberslow(e, ep, l, ran);
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
}
