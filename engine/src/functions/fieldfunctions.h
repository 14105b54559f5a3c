// Functions over the text of fields: the selection, the found box of the
// last find, the text under the last click or the pointer, the drop
// position, and the selected field and image.
#pragma once

#include <cstdint>

#include "function.h"

// selectedText, selectedChunk, selectedLine, selectedLoc: of the field or
// button the argument names, or without one of the field holding the
// selection; empty when nothing is selected. Any other object fails.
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

// The click functions (clickChar, clickCharChunk, clickChunk, clickLine,
// clickText, clickField), the mouse functions over the field under the
// pointer (mouseChar, mouseCharChunk, mouseChunk, mouseLine, mouseText)
// and dropChunk; empty when there is no such field.
class KSLocatedFunction : public KSFunction {
public:
    explicit KSLocatedFunction(uint32_t id) : which(id) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    uint32_t which;
};

// selectedField ("field n" of the field holding the selection) and
// selectedImage ("image n" of the image whose selection the edit keys work
// on); empty when there is none.
class KSSelectedControl : public KSFunction {
public:
    explicit KSSelectedControl(uint32_t id) : which(id) {}
    KSExecStatus eval(KSExecContext& ep) override;

private:
    uint32_t which;
};

// textHeightSum: the formatted height of the object the argument names.
class KSTextHeightSum : public KSFunction {
public:
    ~KSTextHeightSum() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSChunk* object = nullptr;
};

// The function classes of this file by function id; null for any other id.
KSExpression* ksnewfieldfunction(int32_t id);
