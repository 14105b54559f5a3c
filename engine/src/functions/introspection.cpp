/*
 * Answers script functions about the running handler, its parameters and variables, the current
 * and target objects, and engine state such as globals, inserted scripts and name lists.
 * ksnewintrospectionfunction makes the object for an id. Classes that need a handler take it from
 * the reader in parse and keep the pointer for eval, so parse has to come first. The others read
 * ep.object or engine globals at the time of eval. Results go into the context, and a missing
 * object, target or result variable gives empty.
 */
#include "introspection.h"

#include <string>

#include "object/enginestate.h"
#include "object/object.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/numbers.h"
#include "script/property.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/version.h"

namespace {

// The "name" of an object, or for fields and buttons (text set) its "text".
void objectvalue(KSObject* o, bool text, KSExecContext& ep) {
    // The text flag has effect for fields and buttons only; a card asked with text set still gives
    // its name.
    uint32_t t = o->gettype();
    uint32_t which = text && (t == OT_FIELD || t == OT_BUTTON) ? P_TEXT : P_NAME;
    // The property is read in a separate context, so a failed getprop leaves ep untouched for the
    // fallback to getname.
    KSExecContext c(ep);
    if (o->getprop(0, which, c, KSString(), false)) {
        ep.value = c.value;
        return;
    }
    ep.copysvalue(o->getname());
}

// The nodes form a ring whose last node leads back to head, hence the test at the end of the loop:
// it would stop at once if made first. Null means an empty list.
void listinserted(KSInsertnode* head, KSExecContext& ep) {
    ep.clear();
    if (!head) return;
    bool first = true;
    KSInsertnode* n = head;
    do {
        // Removed nodes can still be linked in the ring and are passed over. The first flag falls
        // at the first node listed, not the first visited, so no separator leads the list.
        if (!n->removed) {
            std::string id = n->object->getlongid();
            ep.concat(KSString(id), EC_RETURN, first);
            first = false;
        }
        n = n->nextof<KSInsertnode>();
    } while (n != head);
}

}  // namespace

// The handler is known from the reader at parse time, so it is stored here for eval.
KSReaderStatus KSParam::parse(KSScriptReader& sp, bool the) {
    handler = sp.gethandler();
    if (!get1param(sp, which, the)) {
        KSperror->addsp(PE_PARAM, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSParam::eval(KSExecContext& ep) {
    double n;
    if (which->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_PARAM_NUMBER);
    n = ep.value.number();
    // Rounded half up; a negative number counts as 0.
    int64_t rounded = n < 0 ? 0 : ksdoubletoint64(n + 0.5);
    // Capped at the largest index so that a huge number cannot wrap to a small one: 4294967297
    // would otherwise become 1.
    uint32_t index = rounded > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(rounded);
    KSString token = ep.gettext();
    // A copy of its own, because getparam works on the same context and the error below still
    // needs the original text.
    std::string keep(token.ptr ? token.ptr : "", token.length);
    if (!handler || handler->getparam(index, ep) != ES_NORMAL) {
        KSeerror->add(EE_PARAM_FETCH, line, column, KSString(keep));
        return ES_ERROR;
    }
    return ES_NORMAL;
}

// Stores the handler and leaves the syntax to the base class.
KSReaderStatus KSHandlerFunction::parse(KSScriptReader& sp, bool the) {
    handler = sp.gethandler();
    return KSFunction::parse(sp, the);
}

KSExecStatus KSHandlerFunction::eval(KSExecContext& ep) {
    // Parsed outside a handler, these functions answer empty rather than fail.
    if (!handler) {
        ep.clear();
        return ES_NORMAL;
    }
    switch (id) {
    case FN_PARAM_COUNT:
        ep.setnumber(handler->getnparams());
        return ES_NORMAL;
    // Rebuilds the call as text. With parameters a and b a function f gives f("a","b") and another
    // handler f gives f "a","b"; without parameters they give f() and f.
    case FN_PARAMS: {
        std::string s = handler->getname().str();
        uint32_t n = handler->getnparams();
        bool function = handler->getkind() == HT_FUNCTION;
        if (function) s += '(';
        else if (n) s += ' ';
        for (uint32_t i = 1; i <= n; i++) {
            // Each value is fetched in its own context while s grows. The index runs from 1 to n,
            // with no entry for 0 here.
            KSExecContext c(ep);
            if (handler->getparam(i, c) != ES_NORMAL) return ES_ERROR;
            if (i > 1) s += ',';
            s += '"';
            KSString t = c.gettext();
            s.append(t.ptr ? t.ptr : "", t.length);
            s += '"';
        }
        if (function) s += ')';
        ep.copysvalue(KSString(s));
        return ES_NORMAL;
    }
    case FN_LOCAL_NAMES:
        ep.copysvalue(KSString(handler->getvarnames(false)));
        return ES_NORMAL;
    // Takes FN_VARIABLE_NAMES, the remaining id the factory sends to this class; it differs from
    // FN_LOCAL_NAMES by the flag to getvarnames.
    default:
        ep.copysvalue(KSString(handler->getvarnames(true)));
        return ES_NORMAL;
    }
}

// Accepts the bare word; "the me" is a parse error.
KSReaderStatus KSMe::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (the) {
        KSperror->addsp(PE_ME, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

// Passes text as true, so in a field or button the value is its text, and elsewhere the name.
KSExecStatus KSMe::eval(KSExecContext& ep) {
    if (!ep.object) {
        ep.clear();
        return ES_NORMAL;
    }
    objectvalue(ep.object, true, ep);
    return ES_NORMAL;
}

// Accepts "the target", "target()" and bare "target". Only the bare word sets alone, which eval
// needs to tell the forms apart.
KSReaderStatus KSTarget::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (the) return PS_NORMAL;
    if (sp.skiptoken(KT_FACTOR, TT_LPAREN, 0) == PS_NORMAL) {
        if (sp.skiptoken(KT_FACTOR, TT_RPAREN, 0) != PS_NORMAL) {
            KSperror->addsp(PE_FUNCTION_RPAREN, sp);
            return PS_ERROR;
        }
        return PS_NORMAL;
    }
    alone = true;
    return PS_NORMAL;
}

KSExecStatus KSTarget::eval(KSExecContext& ep) {
    if (!KStargetobject) {
        ep.clear();
        return ES_NORMAL;
    }
    // Bare "target" gives a field's text. The other two forms, and a target that is a button, give
    // the name.
    objectvalue(KStargetobject, alone && KStargetobject->gettype() == OT_FIELD, ep);
    return ES_NORMAL;
}

KSExecStatus KSStateFunction::eval(KSExecContext& ep) {
    switch (id) {
    case FN_GLOBAL_NAMES: {
        std::string s;
        for (KSVariable* v = KSglobals; v; v = v->next) {
            if (v->value.format() == VF_UNDEFINED) continue;  // declared, never given a value
            // The comma depends on s, not on the position in the list, so skipped variables leave
            // no stray separators.
            if (!s.empty()) s += ',';
            s.append(v->name.ptr ? v->name.ptr : "", v->name.length);
        }
        ep.copysvalue(KSString(s));
        return ES_NORMAL;
    }
    case FN_RESULT:
        if (KSresultvar) KSresultvar->eval(ep);
        else ep.clear();
        return ES_NORMAL;
    case FN_BACK_SCRIPTS:
        listinserted(KSbackscripts, ep);
        return ES_NORMAL;
    case FN_FRONT_SCRIPTS:
        listinserted(KSfrontscripts, ep);
        return ES_NORMAL;
    case FN_WAIT_DEPTH:
        ep.setnumber(KSwaitdepth);
        return ES_NORMAL;
    case FN_INTERRUPT:
        ep.setboolean(KSinterrupt);
        return ES_NORMAL;
    case FN_COMMAND_NAMES:
        ep.copysvalue(KSString(kslistcommandnames()));
        return ES_NORMAL;
    case FN_FUNCTION_NAMES:
        ep.copysvalue(KSString(kslistfactornames(TT_FUNCTION)));
        return ES_NORMAL;
    case FN_PROPERTY_NAMES:
        ep.copysvalue(KSString(kslistfactornames(TT_PROPERTY)));
        return ES_NORMAL;
    case FN_CONSTANT_NAMES:
        ep.copysvalue(KSString(kslistconstants()));
        return ES_NORMAL;
    case FN_STACK_SPACE:
        ep.setstaticcstring("1000000");
        return ES_NORMAL;
    case FN_BUILD_NUMBER:
        ep.setnumber(257);
        return ES_NORMAL;
    case FN_VERSION:
        ep.setstaticcstring(KSversion);
        return ES_NORMAL;
    // An id the factory does not send here fails without adding an error entry.
    default:
        return ES_ERROR;
    }
}

// The ids grouped under one class must match the cases in that class's eval.
KSExpression* ksnewintrospectionfunction(int32_t id) {
    switch (id) {
    case FN_PARAM:
        return new KSParam();
    case FN_PARAMS:
    case FN_PARAM_COUNT:
    case FN_LOCAL_NAMES:
    case FN_VARIABLE_NAMES:
        return new KSHandlerFunction(id);
    case FN_ME:
        return new KSMe();
    case FN_TARGET:
        return new KSTarget();
    case FN_GLOBAL_NAMES:
    case FN_RESULT:
    case FN_BACK_SCRIPTS:
    case FN_FRONT_SCRIPTS:
    case FN_WAIT_DEPTH:
    case FN_INTERRUPT:
    case FN_COMMAND_NAMES:
    case FN_FUNCTION_NAMES:
    case FN_PROPERTY_NAMES:
    case FN_CONSTANT_NAMES:
    case FN_STACK_SPACE:
    case FN_BUILD_NUMBER:
    case FN_VERSION:
        return new KSStateFunction(id);
    default:
        return nullptr;
    }
}
