// Functions over the engine's own state.
#pragma once

#include <cstdint>

#include "script/expression.h"

// The messages that scripts scheduled and that are still queued, one a line.
class KSPendingMessages : public KSExpression {
public:
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;
};

// The function classes of this file by function id (pendingMessages 148);
// null for any other id.
KSExpression* ksnewenginefunction(int32_t id);
