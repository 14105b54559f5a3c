// The print command: cards of a stack through the engine's printer, one
// card, a stack's cards, all or the marked cards, a number of cards, or a
// page break; optionally a part of each card, into a rectangle of the page.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;

// print (all | marked) cards
// print (break | page) [break | page]
// print object [from point (to | relative) point] [into [rect] rectangle]
// print count cards [from point (to | relative) point] [into [rect] rectangle]
class KSPrint : public KSStatement {
public:
    ~KSPrint() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

private:
    uint32_t mode = 3;
    KSChunk* target = nullptr;  // the object, or (count form) the number of cards
    KSExpression* from = nullptr;
    KSExpression* to = nullptr;
    KSExpression* into = nullptr;
};

// The statement of this file by command id (print); null for any other id.
KSStatement* ksnewprintcommand(int32_t id);
