// The keys a sort orders the lines or items of a text by: one sort record
// per element, shared by the sort command and the sort of a field's text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "script/numbers.h"
#include "script/value.h"

class KSExecContext;
class KSExpression;

// One element of the text sorted: [start, start + length).
struct KSSortSpan {
    uint32_t start;
    uint32_t length;
};

class KSSortKeys {
public:
    // One record per element, record i for the span i of text (which must
    // outlive the records). With a key expression the element goes into
    // "each" and the key is the expression's value; the first key that
    // fails ends the building with false, its error in the execution
    // errors (a key that sorts again and fails fails every sort it is in).
    // A key that is a chunk of "each" at fixed positions (item 3 of each)
    // is taken from the element directly.
    // Numeric keys are the leading run of digits, points and signs,
    // dateTime keys the seconds of the date; either is the lowest value
    // when it is none. Text keys compare in lower case unless caseSensitive
    // is set (international ones with the accented capitals of the 8-bit
    // set lowered too).
    bool build(KSExecContext& ep, const KSValue& text, const KSSortSpan* spans, uint32_t count, uint32_t type,
               KSExpression* key);
    // The records sorted by a direction and the type they were built for.
    void sort(uint32_t direction);

    std::vector<KSSortRecord> records;

private:
    uint32_t type = SORT_TEXT;
    std::vector<KSValue> keys;        // text keys an expression made, which the records point into
    std::unique_ptr<char[]> folded;   // their lower-case copies
};
