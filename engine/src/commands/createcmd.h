// The create command: a new card, or a new control copied from the template
// of its kind, optionally named, and its long id in "it".
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSVarref;

// create [invisible] object-word [name] [in container]
class KSCreate : public KSStatement {
public:
    ~KSCreate() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t otype = 0;
    KSExpression* newname = nullptr;
    KSChunk* container = nullptr;
    KSVarref* it = nullptr;
    bool visible = true;
};
