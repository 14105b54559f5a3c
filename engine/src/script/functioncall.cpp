#include "functioncall.h"

#include "debug.h"
#include "error.h"
#include "handler.h"
#include "keywords.h"
#include "scriptreader.h"
#include "stackguard.h"
#include "statement.h"
#include "variable.h"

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

bool ksevalparams(KSExecContext& ep, KSParameter* params, uint32_t line, uint32_t column, uint16_t code) {
    // Parameters that name a variable stay unevaluated: the handler may bind
    // them by reference. The others are fixed before the call.
    for (KSParameter* p = params; p; p = p->next) {
        if (p->literal) continue;  // its value stays from the parse on
        double n;
        if (p->numberexpr && p->expression->evalnumber(ep, n)) {
            p->value.setnumber(n);
            continue;
        }
        if (p->getreference()) continue;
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
    }
    return true;
}

KSFunctionCall::KSFunctionCall(KSString n) { name.settext(n); }

KSFunctionCall::~KSFunctionCall() { KSParameter::deletechain(params); }

KSReaderStatus KSFunctionCall::parse(KSScriptReader& sp, bool) {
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

KSExecStatus KSFunctionCall::eval(KSExecContext& ep) {
    if (ksabortkeypressed()) {
        KSeerror->addpos(EE_ABORT, 0, 0);
        return ES_ERROR;
    }
    KSexittotop = false;
    if (params && !ksevalparams(ep, params, line, column, EE_FUNCTION_PARAM)) return ES_ERROR;
    KSExecStatus stat = kscallhandler(ep, HT_FUNCTION, name.textview(), params, line, site);
    if (stat != ES_NORMAL && stat != ES_EXIT_HANDLER && stat != ES_PASS) {
        KSeerror->add(EE_FUNCTION_FAILED, line, column, name.textview());
        return ES_ERROR;
    }
    ep.value = KSresultvar->value;
    if (ep.value.format() == VF_UNDEFINED) ep.value.setempty();
    return ES_NORMAL;
}
