// The expression that names a variable: a global or script variable bound
// directly, or a parameter or local slot of a handler, resolved at every use
// to the running call's variable; optionally with an element key.
#pragma once

#include "expression.h"
#include "handler.h"

class KSHandler;
class KSArray;
struct KSArrayElement;

// Keys are short: longer ones take the general path.
constexpr uint32_t KS_KEPT_KEY_ROOM = 120;

// An element named by a key that needs nothing run (a[w], a["k" & i]),
// found once for a read and the store that follows it.
struct KSKeptElement {
    KSVariable* var = nullptr;
    KSArray* table = nullptr;           // the variable's table at the read
    KSArrayElement* element = nullptr;  // null: no such key at the read
    uint32_t hash = 0;
    uint32_t length = 0;
    char key[KS_KEPT_KEY_ROOM];
};

class KSVarref : public KSExpression {
public:
    explicit KSVarref(KSVariable* v) : variable(v) { operandkind = OK_VARIABLE; }
    KSVarref(KSHandler* h, uint32_t i, bool param) : handler(h), index(i), isparam(param) {
        operandkind = OK_VARIABLE;
    }
    ~KSVarref() override;

    KSExecStatus eval(KSExecContext& ep) override;
    bool evalnumber(KSExecContext& ep, double& out) override;
    KSVariable* getvar() override;  // null for an element reference
    const KSValue* peek() override;

    // Parses an optional "[key]" after the name.
    KSReaderStatus parsekey(KSScriptReader& sp);
    // Stores the context's value (appending with append set).
    KSExecStatus set(KSExecContext& ep, bool append = false);
    // Shares the value without copying (the loop variable of repeat for each).
    KSExecStatus settextref(const KSValue& v);
    void clear();
    void dropnameref();
    // Deletes the variable's value or the element (the delete command).
    KSExecStatus dofree(KSExecContext& ep);
    // The variable this reference resolves to now (slot lookups included).
    KSVariable* resolve() const {
        if (variable) return variable;
        if (!handler) return nullptr;
        return isparam ? handler->getparamslot(index) : handler->getlocalslot(index);
    }
    // The value the reference reads now (the variable's value member,
    // undefined when it holds nothing), without making a slot's variable:
    // null when there is no such variable.
    const KSValue* resolvevalue() const {
        if (variable) return &variable->value;
        if (!handler) return nullptr;
        return isparam ? handler->getparamvalue(index) : handler->getlocalvalue(index);
    }
    bool haskey() const { return key != nullptr; }
    // What resolve reads: a variable bound for good, or else the handler
    // and the index of its parameter (isparam) or local slot.
    KSVariable* boundvariable() const { return variable; }
    KSHandler* slothandler() const { return handler; }
    uint32_t slotindex() const { return index; }
    bool slotisparam() const { return isparam; }
    // A read of the element followed by a store into it (add, subtract,
    // multiply, divide): readkept puts the element's value into the context
    // as eval would, or answers false when the key is of another kind (the
    // general path then runs); storekept stores the context's value into
    // the element found, with nothing run in between.
    bool readkept(KSExecContext& ep, KSKeptElement& k);
    KSExecStatus storekept(KSExecContext& ep, KSKeptElement& k);

private:
    // The element whose key needs nothing run (a[i], a["k" & i]), found with
    // the key built on the machine stack: false when the key is of another
    // kind, and the general path runs.
    bool evalkeptkey(KSExecContext& ep, KSVariable* v);
    bool setkeptkey(KSExecContext& ep, KSVariable* v, bool append, KSExecStatus& st);

    KSVariable* variable = nullptr;
    KSHandler* handler = nullptr;
    KSExpression* key = nullptr;
    uint32_t index = 0;
    bool isparam = false;
};
