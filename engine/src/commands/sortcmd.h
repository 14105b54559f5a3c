// sort [marked] [lines | items | cards] [of] container [ascending | descending]
//      [text | numeric | international | dateTime] [by key]
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSExpression;
class KSValue;

class KSSort : public KSStatement {
public:
    ~KSSort() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

    // Sorts the lines (or, with items, the items) of text by the settings of
    // a sort command into out. False when the key cannot be worked out.
    static bool sorttext(KSExecContext& ep, const KSValue& text, bool items, uint32_t direction,
                         uint32_t type, KSExpression* key, KSValue& out);

private:
    KSChunk* container = nullptr;
    int32_t what = 57;         // 57 nothing chosen, 58 lines, 59 items, 44 cards, 45 marked cards
    uint32_t direction = 11;   // ascending
    uint32_t type = 7;         // text
    KSExpression* key = nullptr;
};
