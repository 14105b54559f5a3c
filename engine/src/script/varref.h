// The expression that names a variable: a global or script variable bound
// directly, or a parameter or local slot of a handler, resolved at every use
// to the running call's variable; optionally with an element key.
#pragma once

#include "expression.h"
#include "handler.h"

class KSHandler;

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
    bool haskey() const { return key != nullptr; }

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
