#include "commands/putget.h"

#include <cstring>

#include "object/globalproperties.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/operators.h"
#include "script/parser.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"
#include "script/handler.h"

namespace {


bool skipmessagebox(KSScriptReader& sp) {
    KSCharClass type;
    if (sp.next(type) != PS_NORMAL) return false;
    const char* w = sp.gettokenbuffer();
    if (type == CC_WORD && (!std::strcmp(w, "message") || !std::strcmp(w, "msg") || !std::strcmp(w, "box")))
        return true;
    sp.backup();
    return false;
}

}  // namespace

// ---- put --------------------------------------------------------------------------

inline KSVariable* KSPut::plainvariable() const { return plaindest ? plaindest->resolve() : nullptr; }

KSPut::~KSPut() {
    ksdeletejoinplan(joinplan);
    delete source;
    delete dest;
}

KSReaderStatus KSPut::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return ksparseerror(sp, PE_PUT_VALUE);
    numbersource = ksyieldsnumber(source) && ksnumberfastpossible(source);
    callnumber = numbersource ? 0 : kscallnumberop(source);
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st != PS_NORMAL) return st == PS_ERROR ? PS_ERROR : PS_NORMAL;
    const KSToken* te = nullptr;
    if (type != CC_WORD || sp.lookup(KT_FACTOR, te) != PS_NORMAL || te->type != TT_PREP) {
        sp.backup();  // not ours: the value goes to the message box
        return PS_NORMAL;
    }
    if (te->which != PT_AFTER && te->which != PT_BEFORE && te->which != PT_INTO) return ksparseerror(sp, PE_PUT_PREP);
    prep = te->which;
    if (skipmessagebox(sp)) {
        skipmessagebox(sp);  // "message box", "msg box"
        return PS_NORMAL;
    }
    dest = new KSChunk(true);
    if (dest->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_PUT_DEST);
    plaindest = dest->plainvarref();
    if (plaindest && prep == PT_INTO && (callsource = dynamic_cast<KSFunctionCall*>(source)))
        callnumber = CALL_INTO;
    if (prep == PT_AFTER && source->joiner) {
        joindest = plaindest;
        if (joindest) joinplan = ksnewjoinplan(source);
    }
    return PS_NORMAL;
}

// The handler's context carries the value; its settings are the ones the
// destination must see anyway. (Flattened: every put passes here, and the
// small steps of its own fast paths must not become calls.)
[[gnu::flatten]] KSExecStatus KSPut::exec(KSExecContext& ep) {
    if (callnumber) {
        if (callnumber == CALL_INTO) return putcall(ep);
        KSExecStatus st;
        if (putcallnumber(ep, st)) return st;
    }
    if (dest && KSnwatchvars == 0) {
        if (joinplan) {
            // Texts joined after a whole variable that only keeps its
            // value, written where they go.
            KSVariable* v = joindest->resolve();
            if (v && !v->isspecial() && ksappendplanned(*joinplan, ep, *v)) return ES_NORMAL;
        } else if (numbersource && prep == PT_INTO) {
            // A number computed straight into a variable that only keeps it.
            KSVariable* v = plainvariable();
            double n;
            if (v && !v->isspecial() && source->evalnumber(ep, n)) {
                v->value.setnumber(n);
                return ES_NORMAL;
            }
        }
    }
    if (source->eval(ep) != ES_NORMAL) {
        KSeerror->addpos(EE_PUT_VALUE, line, column);
        return ES_ERROR;
    }
    return place(ep);
}

// A number and a function call (total + f(x)): the left number read in
// place, the call and the operator run as the full evaluation would, and a
// number result kept by a variable that only keeps it. False, nothing run,
// when the left operand holds no plain number now.
bool KSPut::putcallnumber(KSExecContext& ep, KSExecStatus& st) {
    double n;
    if (!ksevalcallnumber(source, callnumber, ep, n, st)) return false;
    if (st != ES_NORMAL) {
        KSeerror->addpos(EE_PUT_VALUE, line, column);
        st = ES_ERROR;
        return true;
    }
    if (n == n) {
        // The call ran: the destination is looked at only now.
        KSVariable* v = dest && prep == PT_INTO && KSnwatchvars == 0 ? plainvariable() : nullptr;
        if (v && !v->isspecial()) {
            v->nameref = nullptr;
            v->value.setnumber(n);
            return true;
        }
        ep.value.setnumber(n);
    }
    st = place(ep);
    return true;
}

// put f(...) into v: the call's value from the result variable, which
// keeps it, into a variable that only keeps its value, without a stop in
// the context; the destination is looked at once the call has run.
KSExecStatus KSPut::putcall(KSExecContext& ep) {
    if (callsource->run(ep) != ES_NORMAL) {
        KSeerror->addpos(EE_PUT_VALUE, line, column);
        return ES_ERROR;
    }
    KSVariable* v = KSnwatchvars == 0 ? plainvariable() : nullptr;
    if (!v || v->isspecial()) {
        KSFunctionCall::takeresult(ep);
        return place(ep);
    }
    v->nameref = nullptr;
    v->value.assigntaken(KSresultvar->value);
    return ES_NORMAL;
}

// The value, which stands in the context, into its destination.
KSExecStatus KSPut::place(KSExecContext& ep) {
    if (!dest) {
        // "before" replaces like "into": the message box has no chunks.
        if (!KSmsgvar || !KSmsgvar->store(ep, KSString(), false, true, prep == PT_AFTER, line, column)) {
            KSeerror->addpos(EE_PUT_MSG, line, column);
            return ES_ERROR;
        }
        return ES_NORMAL;
    }
    if (prep != PT_BEFORE && KSnwatchvars == 0) {
        // Into or after a whole variable that only keeps its value: the
        // store the chunk would make, without the chunk.
        KSVariable* v = plainvariable();
        if (v && !v->isspecial()) {
            if (prep == PT_INTO) {
                // The statement is done with the value: the variable takes it.
                v->nameref = nullptr;
                v->value = std::move(ep.value);
                return ES_NORMAL;
            }
            v->dropnameref();
            if (v->store(ep, KSString(), false, false, true, line, column)) return ES_NORMAL;
            KSeerror->addpos(EE_PUT_DEST, line, column);
            return ES_ERROR;
        }
    }
    if (dest->set(ep, prep) != ES_NORMAL) {
        KSeerror->addpos(EE_PUT_DEST, line, column);
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// ---- get --------------------------------------------------------------------------

KSGet::~KSGet() {
    delete source;
    delete it;
}

KSReaderStatus KSGet::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return ksparseerror(sp, PE_GET_VALUE);
    getit(sp, it);
    return PS_NORMAL;
}

KSExecStatus KSGet::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (source->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_GET_VALUE, line, column);
        return ES_ERROR;
    }
    if (!it || it->set(ctx) != ES_NORMAL) {
        KSeerror->add(EE_GET_STORE, line, column, ctx.gettext());
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// ---- do and debugdo ---------------------------------------------------------------

KSDoBase::~KSDoBase() {
    delete script;
    delete language;
}

KSReaderStatus KSDoBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    handler = sp.gethandler();
    if (ksparseexpression(sp, false, true, script) != PS_NORMAL) return ksparseerror(sp, PE_DO_SCRIPT);
    if (sp.skiptoken(KT_FACTOR, TT_PREP, PT_AS) == PS_NORMAL &&
        ksparseexpression(sp, false, true, language) != PS_NORMAL)
        return ksparseerror(sp, PE_DO_LANGUAGE);
    return PS_NORMAL;
}

KSExecStatus KSDoBase::exec(KSExecContext& ep) {
    if (language) {
        KSExecContext lc(ep);
        if (language->eval(lc) != ES_NORMAL) {
            KSeerror->addpos(EE_DO_LANGUAGE, line, column);
            return ES_ERROR;
        }
        KSExecContext sc(ep);
        if (script->eval(sc) != ES_NORMAL) {
            KSeerror->addpos(EE_DO_SCRIPT, line, column);
            return ES_ERROR;
        }
        // No interpreter of another language is built into this engine.
        if (KSresultvar) KSresultvar->copytext(KSString("alternate language not found"));
        return ES_NORMAL;
    }

    bool pushed = false;
    if (KSndebugcontexts < MAX_DEBUG_CONTEXTS) {
        ep.line = line;
        KSdebugcontexts[KSndebugcontexts++] = &ep;
        pushed = true;
    }
    KSExecContext* target = &ep;
    if (debug && KSndebugcontexts > 0) {
        if (KSdebugcontext == NO_DEBUG_CONTEXT || KSdebugcontext >= KSndebugcontexts)
            KSdebugcontext = KSndebugcontexts - 1;
        target = KSdebugcontexts[KSdebugcontext];
    }
    KSExecContext dc(*target);
    KSExecStatus st;
    KSHandler* h = handler ? handler : dc.handler;
    if (script->eval(dc) != ES_NORMAL) {
        KSeerror->addpos(EE_DO_SCRIPT, line, column);
        st = ES_ERROR;
    } else if (!h) {
        KSeerror->addpos(EE_DO_SCRIPT, line, column);
        st = ES_ERROR;
    } else {
        // A text that fails to parse or run reports through doscript alone.
        st = h->doscript(dc, line, column);
    }
    if (pushed) KSndebugcontexts--;
    return st;
}

// ---- return -----------------------------------------------------------------------

KSReturn::~KSReturn() {
    delete source;
    delete urlresult;
    delete urlvar;
}

KSReaderStatus KSReturn::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return ksparseerror(sp, PE_RETURN);
    auto* ref = dynamic_cast<KSVarref*>(source);
    if (ksyieldsnumber(source) && ksnumberfastpossible(source)) {
        sourcekind = RS_NUMBER;
    } else if (ref && !ref->haskey()) {
        sourcekind = RS_VARIABLE;
        sourceref = ref;
    } else if (ref || dynamic_cast<KSLiteral*>(source) || dynamic_cast<KSConstantref*>(source)) {
        sourcekind = RS_SEEN;
    }
    if (!sp.skipword("with")) return PS_NORMAL;
    sourcekind = RS_URL;
    sp.skipword("url");
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st == PS_NORMAL) {
        KSHandler* h = sp.gethandler();
        KSVarref* named = nullptr;
        if (type == CC_WORD && h && h->findvar(sp.gettoken(), &named) == PS_NORMAL) {
            urlvar = named;
            urlvar->initpoint(sp);
            return urlvar->parsekey(sp) == PS_NORMAL ? PS_NORMAL : PS_ERROR;
        }
        sp.backup();
    }
    if (!sp.skipword("cachedurl")) sp.skipword("cachedurls");
    if (ksparseexpression(sp, false, true, urlresult) != PS_NORMAL) return ksparseerror(sp, PE_RETURN);
    return PS_NORMAL;
}

namespace {
// The value returned, into the result variable (a plain one).
inline void returnvalue(const KSValue& v) { KSresultvar->value.assign(v); }

// The value worked out in the context, into the result variable. (Out of
// exec, whose frame stands while the returned expression runs.)
[[gnu::noinline]] void returnfromcontext(KSExecContext& ep) {
    if (KSresultvar->isspecial()) {
        KSresultvar->store(ep, KSString(), false, false, false);
    } else {
        KSresultvar->nameref = nullptr;
        returnvalue(ep.value);
    }
}
}  // namespace

// A plain number returned: no text, no context of its own.
bool KSReturn::returnnumber(KSExecContext& ep) {
    double n;
    if (!source->evalnumber(ep, n)) return false;
    KSresultvar->value.setnumber(n);
    return true;
}

// A variable or literal returned: its value, seen where it is kept.
bool KSReturn::returnseen() {
    const KSValue* v;
    if (sourcekind == RS_VARIABLE) {
        v = sourceref->resolvevalue();
        if (!v) return false;
        v = &ksreadvalue(*v);
    } else {
        v = source->peek();
        if (!v) return false;
    }
    KSresultvar->nameref = nullptr;
    returnvalue(*v);
    return true;
}

KSExecStatus KSReturn::exec(KSExecContext& ep) {
    switch (sourcekind) {
    case RS_URL:
        return execwithurl(ep);
    case RS_NUMBER:
        if (KSresultvar && returnnumber(ep)) return ES_EXIT_HANDLER;
        break;
    case RS_SEEN:
    case RS_VARIABLE:
        if (KSresultvar && returnseen()) return ES_EXIT_HANDLER;
        break;
    default:
        break;
    }
    // The handler's context carries the value: nothing after the return uses it.
    if (source->eval(ep) != ES_NORMAL) {
        KSeerror->addpos(EE_RETURN, line, column);
        return ES_ERROR;
    }
    if (KSresultvar) {
        KSValue& to = KSresultvar->value;
        if (ep.value.format() == VF_NUMBER && !KSresultvar->isspecial() && !to.textbuf() && !to.array()) {
            // A plain number over a value with nothing to give back.
            KSresultvar->nameref = nullptr;
            to.setnumber(ep.value.number());
        } else {
            returnfromcontext(ep);
        }
    }
    return ES_EXIT_HANDLER;
}

KSExecStatus KSReturn::execwithurl(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (source->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_RETURN, line, column);
        return ES_ERROR;
    }
    if (KSresultvar) KSresultvar->store(ctx, KSString(), false, false, false);
    KSExecContext uc(ep);
    KSExecStatus st = urlresult ? urlresult->eval(uc) : urlvar->eval(uc);
    if (st != ES_NORMAL) {
        KSeerror->addpos(EE_RETURN, line, column);
        return ES_ERROR;
    }
    if (KSurlresultvar) KSurlresultvar->store(uc, KSString(), false, false, false);
    if (urlvar) urlvar->dofree(uc);
    return ES_EXIT_HANDLER;
}
