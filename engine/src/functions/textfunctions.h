// Functions that inspect, convert and build texts and numbers: length, case,
// character codes, number tests, character-set translation, base conversion,
// format, merge, value, the offset family, extents and keys.
#pragma once

#include <cstdint>

#include "function.h"
#include "script/errorcodes.h"

class KSHandler;
class KSParameter;

// A function of one parameter, "f(x)" or "the f of x", with its parse error.
class KSTextUnary : public KSFunction {
public:
    explicit KSTextUnary(uint16_t perr) : parseerror(perr) {}
    ~KSTextUnary() override { delete param; }
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;

protected:
    KSExpression* param = nullptr;
    uint16_t parseerror;
};

class KSLength : public KSTextUnary {
public:
    KSLength() : KSTextUnary(PE_LENGTH) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSToLower : public KSTextUnary {
public:
    KSToLower() : KSTextUnary(PE_TO_LOWER) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSToUpper : public KSTextUnary {
public:
    KSToUpper() : KSTextUnary(PE_TO_UPPER) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSCharToNum : public KSTextUnary {
public:
    KSCharToNum() : KSTextUnary(PE_CHAR_TO_NUM) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSNumToChar : public KSTextUnary {
public:
    KSNumToChar() : KSTextUnary(PE_NUM_TO_CHAR) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSIsNumber : public KSTextUnary {
public:
    KSIsNumber() : KSTextUnary(PE_IS_NUMBER) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSIsoToMac : public KSTextUnary {
public:
    KSIsoToMac() : KSTextUnary(PE_ISO_TO_MAC) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSMacToIso : public KSTextUnary {
public:
    KSMacToIso() : KSTextUnary(PE_MAC_TO_ISO) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSExtents : public KSTextUnary {
public:
    KSExtents() : KSTextUnary(PE_EXTENTS) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSBaseConvert : public KSFunction {
public:
    ~KSBaseConvert() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* source = nullptr;
    KSExpression* sourcebase = nullptr;
    KSExpression* destbase = nullptr;
};

// The keys of an array variable, or the formats the drag data or the
// clipboard data hold.
class KSKeys : public KSFunction {
public:
    ~KSKeys() override { delete param; }
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* param = nullptr;
    uint32_t transfer = 0;  // 96 drag data, 97 clipboard data, 0: the expression
};

class KSFormat : public KSFunction {
public:
    ~KSFormat() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSParameter* params = nullptr;
};

// Runs the [[expression]] and <?statements?> blocks of a text in the handler
// it was parsed in.
class KSMerge : public KSFunction {
public:
    ~KSMerge() override { delete param; }
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSHandler* handler = nullptr;
    KSExpression* param = nullptr;
};

// The "value" function (KSValue is the engine's value type): a text evaluated
// as an expression in the handler it was parsed in, or in an object's script.
class KSValueFunction : public KSFunction {
public:
    ~KSValueFunction() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSHandler* handler = nullptr;
    KSExpression* param = nullptr;
    KSChunk* object = nullptr;
};

// offset, itemOffset, lineOffset and wordOffset: where a string is found in a
// text, counted in characters, items, lines or words after a number skipped.
class KSOffsetBase : public KSFunction {
public:
    explicit KSOffsetBase(uint32_t type) : chunktype(type) {}
    ~KSOffsetBase() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* part = nullptr;
    KSExpression* whole = nullptr;
    KSExpression* skip = nullptr;
    uint32_t chunktype;
};

class KSOffset : public KSOffsetBase {
public:
    KSOffset() : KSOffsetBase(62) {}
};

class KSItemOffset : public KSOffsetBase {
public:
    KSItemOffset() : KSOffsetBase(59) {}
};

class KSLineOffset : public KSOffsetBase {
public:
    KSLineOffset() : KSOffsetBase(58) {}
};

class KSWordOffset : public KSOffsetBase {
public:
    KSWordOffset() : KSOffsetBase(60) {}
};

// The function classes of this file by function id; null for any other id.
KSExpression* ksnewtextfunction(int32_t id);
