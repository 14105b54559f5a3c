// A call of a function handler written in a script: its parameters become
// KSParameter records and its evaluation sends a function message along the
// message path, taking the value from the result variable.
#pragma once

#include "expression.h"

class KSParameter;
class KSObject;

class KSFunctionCall : public KSExpression {
public:
    explicit KSFunctionCall(KSString n);
    ~KSFunctionCall() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSObject* object = nullptr;
    KSValue name;  // kept alive with the call
    KSParameter* params = nullptr;
};

// Delivery of a message or function call from a script (command calls and
// function calls): the object model routes it along the message path; until
// an object handles it, the running script's own handler list answers.
extern KSExecStatus (*KSsendhook)(KSExecContext& ep, uint8_t kind, KSString name, KSParameter* params);
KSExecStatus kssendfromscript(KSExecContext& ep, uint8_t kind, KSString name, KSParameter* params);
// A call of a script handler from a command or function call: evaluates the
// parameters (code on failure), keeps the context on the debugger's stack and
// sends the message. False after an error; otherwise stat is the status of
// the delivery.
bool kscallhandler(KSExecContext& ep, uint8_t kind, KSString name, KSParameter* params, uint32_t line,
                   uint32_t column, uint16_t code, KSExecStatus& stat);
// The screen's abort-key test (false without a screen).
extern bool (*KSabortkeyhook)();
extern uint32_t KSndebugcontexts;
extern KSExecContext* KSdebugcontexts[100];
