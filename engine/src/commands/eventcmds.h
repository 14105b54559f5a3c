// The commands of events between programs: reply sets the answer to the
// event being handled, request reads an item of it or asks another program
// to evaluate an expression.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSVarref;

// reply [error] data [with [keyword] keyword]
class KSReply : public KSStatement {
public:
    ~KSReply() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* data = nullptr;
    KSExpression* keyword = nullptr;
    bool error = false;
};

// request data [from] [of] [program] program
// request (appleevent | ae) item [with [keyword] keyword]
class KSRequest : public KSStatement {
public:
    ~KSRequest() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSExpression* data = nullptr;     // the expression, or the keyword
    KSExpression* program = nullptr;
    KSVarref* it = nullptr;
    uint32_t item = 0;  // 0 for the program form
};

KSStatement* ksneweventcommand(int32_t id);
