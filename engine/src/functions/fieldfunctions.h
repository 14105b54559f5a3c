// Functions over the text selection and the found box of fields.
#pragma once

#include <cstdint>

#include "function.h"

// selectedText, selectedChunk, selectedLine, selectedLoc: of the field the
// argument names, or without one of the field holding the selection; empty
// when nothing is selected.
class KSSelectionFunction : public KSFunction {
public:
    explicit KSSelectionFunction(uint32_t id) : which(id) {}
    ~KSSelectionFunction() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    uint32_t which;
    KSChunk* object = nullptr;
};

// foundText, foundChunk, foundLine, foundLoc and foundField: the found box
// of the last find; empty when there is none.
class KSFoundFunction : public KSFunction {
public:
    explicit KSFoundFunction(uint32_t id) : which(id) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    uint32_t which;
};

// The function classes of this file by function id; null for any other id.
KSExpression* ksnewfieldfunction(int32_t id);
