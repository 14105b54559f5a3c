// find [normal | whole | word | words | chars | characters | string] text
//      [in field]
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSExpression;

class KSFind : public KSStatement {
public:
    ~KSFind() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t mode = 1;  // a KSFindMode: normal
    KSExpression* text = nullptr;
    KSChunk* field = nullptr;  // after "in", or null
};
