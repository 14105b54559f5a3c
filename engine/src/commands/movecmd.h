// Moving objects by script: move (an object's centre along a point or a
// path, over a time or at the moveSpeed, waiting for the end or not). "stop
// moving" is a form of the stop command (messagecmds.h).
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;

// move object [from point] (to | relative | rel) points [in time [unit]]
//      [without (messages | waiting)]
class KSMove : public KSStatement {
public:
    ~KSMove() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* object = nullptr;
    KSExpression* startpoint = nullptr;
    KSExpression* destination = nullptr;
    KSExpression* duration = nullptr;
    uint32_t units = 212;
    bool relative = false;
    bool messages = true;  // messages are delivered while the command waits
    bool waiting = true;
};

// The statement of this file by command id (move); null for any other id.
KSStatement* ksnewmovecommand(int32_t id);
