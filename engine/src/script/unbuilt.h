// Commands and functions whose classes are not built yet: they parse the rest
// of their line (or their parameter list) so that scripts using them still
// compile, and fail when run with an error that names the word.
#pragma once

#include "expression.h"
#include "statement.h"

class KSUnbuiltStatement : public KSStatement {
public:
    // The id is the word's; the word itself is read when parsing.
    explicit KSUnbuiltStatement(int32_t) {}
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSValue word;
};

class KSUnbuiltFunction : public KSExpression {
public:
    explicit KSUnbuiltFunction(int32_t) {}
    ~KSUnbuiltFunction() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSValue word;
    KSExpression* params[6] = {};
    uint16_t nparams = 0;
};
