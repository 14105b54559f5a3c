// A call of a function handler written in a script: its parameters become
// KSParameter records and its evaluation sends a function message along the
// message path, taking the value from the result variable.
#pragma once

#include "callsite.h"
#include "expression.h"

class KSParameter;
class KSObject;

class KSFunctionCall : public KSExpression {
public:
    explicit KSFunctionCall(KSString n);
    ~KSFunctionCall() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;
    // The call made as eval makes it, its value left in the result variable
    // (KSresultvar, where `the result` reads it) instead of taken into the
    // context: ES_NORMAL, or ES_ERROR with the errors added. For a caller
    // that puts the value where it goes from there; one that goes on in
    // the context takes it as eval does (KSFunctionCall::takeresult).
    KSExecStatus run(KSExecContext& ep);
    // The value of a call that ran, from the result variable into the
    // context (nothing there reads as the empty text).
    static void takeresult(KSExecContext& ep);
    // A number only while ksevalcallnumber's slower way hands the call's
    // result to its operator; false otherwise, as for any call.
    bool evalnumber(KSExecContext& ep, double& out) override;

    // The result of the run ksevalcallnumber made, handed to the operator
    // that asks for it next (set and cleared around that one question).
    KSValue* ready = nullptr;
    KSExecStatus readystatus = ES_NORMAL;

private:
    KSReaderStatus parsecall(KSScriptReader& sp);
    [[gnu::always_inline]] inline KSExecStatus runinline(KSExecContext& ep);
    friend bool ksevalcallnumber(KSExpression* e, uint32_t op, KSExecContext& ep, double& out, KSExecStatus& st);
    KSObject* object = nullptr;
    KSValue name;  // kept alive with the call
    KSParameter* params = nullptr;
    KSParameter* toeval = nullptr;  // the first parameter that is not a literal
    KSCallSite site;
};

// An arithmetic operator (+, -, *, /, div, mod) whose right operand is a
// call of a function handler and whose left operand gives a plain number
// without running anything (total + f(x), n * 2 + f(x)): decided when the
// statement holding it is compiled. The operator's id, or 0 when e is no
// such operator.
uint32_t kscallnumberop(const KSExpression* e);
// Such an operator (op its id) evaluated with its left operand read as a
// number in place, then the call, then the operator, as the full evaluation
// would (errors, arrays and texts on the right as always). False, nothing run,
// when the left operand holds no plain number now (the caller evaluates in
// full). Otherwise true with the status in st: ES_NORMAL with the result
// either in out (out set, the context's value as it was, when the call gave
// a plain number), or in the context (out then NaN).
bool ksevalcallnumber(KSExpression* e, uint32_t op, KSExecContext& ep, double& out, KSExecStatus& st);

// Delivery of a message or function call from a script (command calls and
// function calls): the object model routes it along the message path, with
// the call's site to remember where the name led; until an object handles
// it, the running script's own handler list answers.
extern KSExecStatus (*KSsendhook)(KSExecContext& ep, uint8_t kind, KSString name, KSParameter* params,
                                  KSCallSite& site);
KSExecStatus kssendlocal(KSExecContext& ep, uint8_t kind, KSString name, KSParameter* params);
inline KSExecStatus kssendfromscript(KSExecContext& ep, uint8_t kind, KSString name, KSParameter* params,
                                     KSCallSite& site) {
    if (KSsendhook && ep.object) return KSsendhook(ep, kind, name, params, site);
    return kssendlocal(ep, kind, name, params);
}
// Literals hold their values from the parse on: the parameters' walk starts
// past the leading ones (null when every parameter is one), found once when
// the call is compiled.
KSParameter* ksfirsttoeval(KSParameter* params);
// The parameters of a command or function call of a script handler, fixed
// before the call (those naming a variable stay unevaluated: the handler may
// bind them by reference). False after adding code.
[[gnu::noinline]] bool ksevalparams(KSExecContext& ep, KSParameter* params, uint32_t line, uint32_t column,
                                    uint16_t code);
// The call itself, once the parameters are fixed: keeps the context on the
// debugger's stack and sends the message; the status of the delivery.
// Inline: each level of script recursion passes through it.
extern KSExecContext* KScurrentcontext;
extern uint32_t KSndebugcontexts;
extern KSExecContext* KSdebugcontexts[100];
inline KSExecStatus kscallhandler(KSExecContext& ep, uint8_t kind, KSString name, KSParameter* params,
                                  uint32_t line, KSCallSite& site) {
    KSExecContext* oldcontext = KScurrentcontext;
    KScurrentcontext = &ep;
    bool pushed = KSndebugcontexts < 100;
    if (pushed) {
        ep.line = line;
        KSdebugcontexts[KSndebugcontexts++] = &ep;
    }
    KSExecStatus stat = kssendfromscript(ep, kind, name, params, site);
    KScurrentcontext = oldcontext;
    if (pushed) KSndebugcontexts--;
    return stat;
}
// The screen's abort-key test (false without a screen).
extern bool (*KSabortkeyhook)();
// The abort-key test of calls and loop passes, which come by the million:
// the screen is asked at one of every KS_ABORT_STRIDE of them (a key press or
// an interrupt is still seen within microseconds).
constexpr uint32_t KS_ABORT_STRIDE = 16;
extern uint32_t KSabortcountdown;
[[gnu::noinline]] bool ksaskabortkey();
inline bool ksabortkeypressed() {
    if (--KSabortcountdown != 0) return false;
    return ksaskabortkey();
}
