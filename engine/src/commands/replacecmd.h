// replace old [with] new [in] container
#pragma once

#include "script/statement.h"

class KSChunk;
class KSExpression;

class KSReplace : public KSStatement {
public:
    ~KSReplace() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    // Puts the container's new value back.
    KSExecStatus store(KSExecContext& ctx);

    KSExpression* oldtext = nullptr;
    KSExpression* newtext = nullptr;
    KSChunk* container = nullptr;
};
