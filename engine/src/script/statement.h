// Statements: one object per command of a handler, chained in order.
#pragma once

#include <cstdint>

#include "callsite.h"
#include "execcontext.h"
#include "kstring.h"
#include "operators.h"
#include "value.h"
#include "varref.h"

class KSScriptReader;
class KSExpression;
class KSVariable;
class KSVarref;
class KSChunk;
enum KSReaderStatus : uint32_t;

class KSStatement {
public:
    uint32_t line = 0;
    uint32_t column = 0;
    KSStatement* next = nullptr;

    KSStatement() = default;
    KSStatement(const KSStatement&) = delete;
    KSStatement& operator=(const KSStatement&) = delete;
    virtual ~KSStatement() = default;
    virtual KSReaderStatus parse(KSScriptReader& sp);
    virtual KSExecStatus exec(KSExecContext& ep);

    void initpoint(KSScriptReader& sp);
    static void deletestatements(KSStatement* head);

    // Shared parse helpers of commands.
    KSReaderStatus gettargets(KSScriptReader& sp, KSChunk** targets, bool dest);
    static void deletetargets(KSChunk** targets);
    KSReaderStatus getparams(KSScriptReader& sp, class KSParameter** params);
    KSReaderStatus getmods(KSScriptReader& sp, uint16_t& mstate);
    KSReaderStatus getdelay(KSScriptReader& sp, KSExpression*& delay, uint32_t& units);
    // The variable "it" of the handler being parsed (made as a local).
    void getit(KSScriptReader& sp, KSVarref*& it);
};

// Skips the rest of a statement: up to the line end or an "else" (what a
// command leaves unread when it takes only the form it knows).
void ksskipstatement(KSScriptReader& sp);

// One actual parameter of a command call, function call or message: an
// expression evaluated at each use, or a stored value (format != 0).
class KSParameter {
public:
    uint32_t line = 0;
    uint32_t column = 0;
    KSExpression* expression = nullptr;  // owned
    KSParameter* next = nullptr;         // owned chain
    KSValue value;                       // the stored value; undefined = evaluate
    bool numberexpr = false;             // the expression always computes a plain number
    bool literal = false;                // the expression is a literal: value holds it from the parse on
    KSVarref* plainref = nullptr;        // the expression when it names a whole variable
    // The expression when it is one +, - or * of a parameter or local and a
    // number (n - 1): its number is worked out from the slot in place.
    KSSlotArithmetic slotarithmetic;

    KSParameter() = default;
    explicit KSParameter(KSString text) { value.settext(text); }
    explicit KSParameter(const KSValue& v) : value(v) {}
    KSParameter(const KSParameter&) = delete;
    KSParameter& operator=(const KSParameter&) = delete;
    ~KSParameter();

    KSReaderStatus parse(KSScriptReader& sp);
    KSExecStatus eval(KSExecContext& ep);
    void setvalue(const KSExecContext& ep);
    void clearvalue() { value.clear(); }
    // A stored value, an array included (what eval hands over unchanged).
    bool hasvalue() const { return value.format() != VF_UNDEFINED; }
    // The variable the expression names (by-reference parameters), or null.
    KSVariable* getreference() { return plainref ? plainref->resolve() : getvarslow(); }
    // The value of the variable the expression names, as a parameter taking
    // it by value reads it (without making a slot's variable), or null.
    const KSValue* getreferencevalue() {
        const KSValue* v;
        if (plainref) {
            v = plainref->resolvevalue();
        } else {
            KSVariable* var = getvarslow();
            v = var ? &var->value : nullptr;
        }
        return v ? &ksreadvalue(*v) : nullptr;
    }

    static void deletechain(KSParameter* head);
    static uint32_t count(const KSParameter* head);

private:
    KSVariable* getvarslow();
};

// A command word that is no built-in: a call of a script command handler.
class KSComref : public KSStatement {
public:
    explicit KSComref(KSString n) : name(n) {}
    ~KSComref() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSString name;
    KSParameter* params = nullptr;
    KSParameter* toeval = nullptr;  // the first parameter that is not a literal
    KSCallSite site;
};
