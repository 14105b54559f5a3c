// Moving objects by script: move (an object's centre along a point or a
// path, over a time or at the moveSpeed, waiting for the end or not) and
// the stop command, of which the "stop moving" form is built.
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

// stop (or release) mode-word [object]. Only "stop moving" object does
// anything yet; the other forms are read to the end of the statement and
// fail when run, as a command that nobody answers does.
class KSStop : public KSStatement {
public:
    ~KSStop() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    KSChunk* object = nullptr;
    uint32_t mode = 0;  // the id of the word after "stop": 3 "moving"
    KSValue word;       // the command word, for the report of a form not built
};

// The statements of this file by command id (move 61, stop 109); null for
// any other id.
KSStatement* ksnewmovecommand(int32_t id);
