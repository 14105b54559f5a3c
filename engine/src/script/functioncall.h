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
// The screen's abort-key test (false without a screen).
extern bool (*KSabortkeyhook)();
extern uint32_t KSndebugcontexts;
extern KSExecContext* KSdebugcontexts[100];
