/*
 * Reads, stores and deletes the variable or array element that a script expression names. Each use
 * resolves the variable afresh, since a parameter or local slot belongs to the running call. With
 * a key, reads and stores first try to build the key text in a stack buffer, and evaluate the key
 * expression only when that is refused. readkept and storekept split this into a pair that shares
 * one lookup, so storekept must follow its readkept directly.
 */
#include "varref.h"

#include "error.h"
#include "handler.h"
#include "keywords.h"
#include "operators.h"
#include "parser.h"
#include "scriptreader.h"
#include "variable.h"

// The key expression is owned here; the variable and handler are only borrowed.
KSVarref::~KSVarref() { delete key; }

KSVariable* KSVarref::getvar() { return key ? nullptr : resolve(); }

// The key is optional: any other token is handed back and the result is still PS_NORMAL with key
// left null. After "[" a line end is an error, because the closing bracket must follow on the same
// line.
KSReaderStatus KSVarref::parsekey(KSScriptReader& sp) {
    KSCharClass type;
    KSReaderStatus st = sp.next(type);
    if (st != PS_NORMAL || type != CC_LBRACK) {
        if (st == PS_NORMAL) sp.backup();  // a line end is not a token to step back over
        return st == PS_ERROR ? PS_ERROR : PS_NORMAL;
    }
    if (ksparseexpression(sp, false, true, key) != PS_NORMAL) {
        KSperror->addsp(PE_KEY_EXPRESSION, sp);
        return PS_ERROR;
    }
    if (sp.next(type) != PS_NORMAL || type != CC_RBRACK) {
        KSperror->addsp(PE_KEY_BRACKET, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSVarref::eval(KSExecContext& ep) {
    if (!key) {
        // Reads through resolvevalue, so a plain read does not make a variable for a slot that has
        // none yet.
        const KSValue* value = resolvevalue();
        if (!value) {
            KSeerror->addpos(EE_ARRAY_KEY, line, column);
            return ES_ERROR;
        }
        ep.value = ksreadvalue(*value);
        return ES_NORMAL;
    }
    KSVariable* v = resolve();
    if (!v) {
        KSeerror->addpos(EE_ARRAY_KEY, line, column);
        return ES_ERROR;
    }
    if (evalkeptkey(ep, v)) return ES_NORMAL;
    if (key->eval(ep) != ES_NORMAL) {
        KSeerror->addpos(EE_ARRAY_KEY, line, column);
        return ES_ERROR;
    }
    // The context carries the key text in and the element's value out.
    v->eval(ep, true);
    return ES_NORMAL;
}

constexpr uint32_t KEPT_KEY_ROOM = KS_KEPT_KEY_ROOM;

// For a["k" & i] with i at 3, buf holds "k3" and n is 2. False means only that the key needs the
// general path; a missing table or element is a successful read of nothing.
[[gnu::noinline]] bool KSVarref::evalkeptkey(KSExecContext& ep, KSVariable* v) {
    char buf[KEPT_KEY_ROOM];
    uint32_t n;
    if (!ksjoinedkey(key, ep, buf, sizeof buf, n)) return false;
    KSArray* a = v->getarray();
    KSArrayElement* e = a ? a->findrecent(KSString(buf, n), ep.casesensitive) : nullptr;
    ep.value = !e || e->value.format() == VF_UNDEFINED ? KSnothingvalue : e->value;
    return true;
}

bool KSVarref::readkept(KSExecContext& ep, KSKeptElement& k) {
    KSVariable* v = resolve();
    if (!v || !key || !ksjoinedkey(key, ep, k.key, sizeof k.key, k.length)) return false;
    k.var = v;
    k.table = v->getarray();
    k.element = nullptr;
    if (k.table) {
        KSString s(k.key, k.length);
        // Kept even when no element is found, so that storekept can insert the key without hashing
        // it again.
        k.hash = KSArray::hashkey(s);
        k.element = k.table->findhashed(s, k.hash, ep.casesensitive);
    }
    ep.value = !k.element || k.element->value.format() == VF_UNDEFINED ? KSnothingvalue : k.element->value;
    return true;
}

// A table with refs above 1 is shared, and writing it in place would change the other holders'
// arrays too. The "$" test is separate from special because a name such as "$1" has kind VK_PLAIN
// yet still goes through store.
KSExecStatus KSVarref::storekept(KSExecContext& ep, KSKeptElement& k) {
    KSVariable* v = k.var;
    // In place while the table is the variable's own and the store does
    // nothing but keep the value; otherwise the general store.
    if (k.table && k.table == v->getarray() && k.table->refs == 1 && v->special == VK_PLAIN &&
        !(v->name.length && v->name.ptr[0] == '$') && !(KSnwatchvars && KSwatchhook) && !ep.value.isarray()) {
        KSArrayElement* e = k.element ? k.element : k.table->insert(KSString(k.key, k.length), k.hash, ep.casesensitive);
        e->value = ep.value;
        v->nameref = nullptr;
        return ES_NORMAL;
    }
    return v->store(ep, KSString(k.key, k.length), true, true, false) ? ES_NORMAL : ES_ERROR;
}

// The return value tells whether the key was handled, and st how the store went: a failed store
// gives true with ES_ERROR, so the caller does not try again.
[[gnu::noinline]] bool KSVarref::setkeptkey(KSExecContext& ep, KSVariable* v, bool append, KSExecStatus& st) {
    char buf[KEPT_KEY_ROOM];
    uint32_t n;
    if (!ksjoinedkey(key, ep, buf, sizeof buf, n)) return false;
    st = v->store(ep, KSString(buf, n), true, true, append, line, column) ? ES_NORMAL : ES_ERROR;
    return true;
}

const KSValue* KSVarref::peek() {
    if (key) return nullptr;
    const KSValue* v = resolvevalue();
    return v ? &ksreadvalue(*v) : nullptr;
}

// False is no error and leaves out untouched; a value holding only text also ends here.
bool KSVarref::evalnumber(KSExecContext&, double& out) {
    if (key) return false;
    const KSValue* v = resolvevalue();
    if (!v || !v->hasnumber()) return false;
    out = v->number();
    return true;
}

KSExecStatus KSVarref::set(KSExecContext& ep, bool append) {
    KSVariable* v = resolve();
    if (!v) {
        KSeerror->addpos(EE_ARRAY_KEY, line, column);
        return ES_ERROR;
    }
    if (!key) return v->store(ep, KSString(), false, true, append, line, column) ? ES_NORMAL : ES_ERROR;
    KSExecStatus st;
    if (setkeptkey(ep, v, append, st)) return st;
    // The key is evaluated in a copy, because ep still holds the value to be stored.
    KSExecContext kc(ep);
    if (key->eval(kc) != ES_NORMAL) {
        KSeerror->addpos(EE_ARRAY_KEY, line, column);
        return ES_ERROR;
    }
    KSString k = kc.gettext();
    return v->store(ep, k, true, true, append, line, column) ? ES_NORMAL : ES_ERROR;
}

KSExecStatus KSVarref::settextref(const KSValue& value) {
    KSVariable* v = resolve();
    if (!v) return ES_ERROR;
    if (key) {
        KSExecContext ep;
        ep.value = value;
        return set(ep, false);
    }
    // Assigned directly, not through store, so no environment, message box or watch action
    // happens.
    v->value = value;
    v->nameref = nullptr;
    return ES_NORMAL;
}

// Empties the whole variable, even when the reference has a key.
void KSVarref::clear() {
    if (KSVariable* v = resolve()) v->clear();
}

void KSVarref::dropnameref() {
    if (KSVariable* v = resolve()) v->dropnameref();
}

KSExecStatus KSVarref::dofree(KSExecContext& ep) {
    KSVariable* v = resolve();
    if (!v) return ES_ERROR;
    if (!key) {
        v->deleteelement(ep, false);
        return ES_NORMAL;
    }
    KSExecContext kc(ep);
    if (key->eval(kc) != ES_NORMAL) {
        KSeerror->addpos(EE_ARRAY_KEY, line, column);
        return ES_ERROR;
    }
    v->deleteelement(kc, true);
    return ES_NORMAL;
}
