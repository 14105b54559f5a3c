// The commands that change a container in place: add, subtract, multiply
// and divide (a variable, an array element, a whole array or a chunk of
// text), combine and split (an array into text and back), intersect and
// union (the keys of two arrays).
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSChunk;
class KSExpression;
class KSVarref;

// What sets the four arithmetic commands apart: the operation, the order
// and kind of their words and their error codes.
struct KSArithmeticForm {
    uint32_t operation;  // a KSArrayOperation
    bool destfirst;      // multiply and divide: destination, preposition, value
    uint32_t wordtype;   // the token type of the word between the two (a KSTokenType)
    uint16_t psource, pword, pdest;                    // parse errors
    uint16_t source, array, arraysource, dest, store;  // execution errors
    uint16_t overflow;    // a result that is not a finite number
    uint16_t zero;        // the same after dividing by zero (0: as overflow)
    bool overflowstores;  // the store code follows the overflow code
};

// add value to destination; subtract value from destination; multiply
// destination by value; divide destination by value.
class KSArithmeticCommand : public KSStatement {
public:
    ~KSArithmeticCommand() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

protected:
    explicit KSArithmeticCommand(const KSArithmeticForm& f) : form(f) {}

private:
    KSReaderStatus parsedestination(KSScriptReader& sp);
    KSExecStatus fail(uint16_t code) const;
    bool updateelement(KSExecContext& ep, double y, KSExecStatus& st);

    const KSArithmeticForm& form;
    KSExpression* source = nullptr;
    KSChunk* destination = nullptr;  // exactly one of destination and destvar is set
    KSVarref* destvar = nullptr;
};

class KSAdd : public KSArithmeticCommand {
public:
    KSAdd();
};

class KSSubtract : public KSArithmeticCommand {
public:
    KSSubtract();
};

class KSMultiply : public KSArithmeticCommand {
public:
    KSMultiply();
};

class KSDivide : public KSArithmeticCommand {
public:
    KSDivide();
};

// combine variable with|by|using itemdelimiter [and keydelimiter]
// split variable with|by|using itemdelimiter [and keydelimiter]
class KSCombineSplitBase : public KSStatement {
public:
    ~KSCombineSplitBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

protected:
    explicit KSCombineSplitBase(bool c) : iscombine(c) {}

private:
    KSVarref* variable = nullptr;
    KSExpression* itemdelimiter = nullptr;
    KSExpression* keydelimiter = nullptr;
    bool iscombine;
};

class KSCombine : public KSCombineSplitBase {
public:
    KSCombine() : KSCombineSplitBase(true) {}
};

class KSSplit : public KSCombineSplitBase {
public:
    KSSplit() : KSCombineSplitBase(false) {}
};

// intersect variable with|by variable; union variable with|by variable
class KSSetOpBase : public KSStatement {
public:
    ~KSSetOpBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

protected:
    explicit KSSetOpBase(bool i) : isintersect(i) {}

private:
    KSVarref* firstvar = nullptr;
    KSVarref* secondvar = nullptr;
    bool isintersect;
};

class KSIntersect : public KSSetOpBase {
public:
    KSIntersect() : KSSetOpBase(true) {}
};

class KSUnion : public KSSetOpBase {
public:
    KSUnion() : KSSetOpBase(false) {}
};

// Builds the commands of this family by command id; null for other ids.
KSStatement* ksnewarithmeticcommand(int32_t id);
