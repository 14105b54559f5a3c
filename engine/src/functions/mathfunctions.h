// Functions that compute numbers: the elementary functions, the financial
// formulas, rounding, the statistics over lists and arrays, the matrix
// functions over arrays, and the MD5 digest.
#pragma once

#include <cstdint>

#include "function.h"
#include "script/errorcodes.h"
#include "script/keywordids.h"

class KSParameter;

// A function of one number (or, with `second` codes, of two), computed by
// the system math library. With `checkerrno`, a library error is the
// function's domain error. A result that is not finite is always an error:
// no script ever sees "nan" or "inf".
class KSMathFunction : public KSFunction {
public:
    using Unary = double (*)(double);
    using Binary = double (*)(double, double);

    // One parameter: parse error, argument error, domain error.
    KSMathFunction(uint16_t parse, uint16_t arg, uint16_t domain, bool checkerrno, Unary f)
        : parseerror(parse), argerror(arg), domainerror(domain), errnorule(checkerrno), unary(f) {}
    // Two parameters: the second has its own argument error.
    KSMathFunction(uint16_t parse, uint16_t arg, uint16_t arg2, uint16_t domain, bool checkerrno, Binary f)
        : parseerror(parse), argerror(arg), argerror2(arg2), domainerror(domain), errnorule(checkerrno),
          binary(f) {}
    ~KSMathFunction() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* first = nullptr;
    KSExpression* second = nullptr;
    uint16_t parseerror;
    uint16_t argerror;
    uint16_t argerror2 = 0;
    uint16_t domainerror;
    bool errnorule;
    Unary unary = nullptr;
    Binary binary = nullptr;
};

class KSAbs : public KSMathFunction {
public:
    KSAbs();
};
class KSAcos : public KSMathFunction {
public:
    KSAcos();
};
class KSAnnuity : public KSMathFunction {
public:
    KSAnnuity();
};
class KSAsin : public KSMathFunction {
public:
    KSAsin();
};
class KSAtan : public KSMathFunction {
public:
    KSAtan();
};
class KSAtan2 : public KSMathFunction {
public:
    KSAtan2();
};
class KSCompound : public KSMathFunction {
public:
    KSCompound();
};
class KSCos : public KSMathFunction {
public:
    KSCos();
};
class KSExp : public KSMathFunction {
public:
    KSExp();
};
class KSExp1 : public KSMathFunction {
public:
    KSExp1();
};
class KSExp10 : public KSMathFunction {
public:
    KSExp10();
};
class KSExp2 : public KSMathFunction {
public:
    KSExp2();
};
class KSLn : public KSMathFunction {
public:
    KSLn();
};
class KSLn1 : public KSMathFunction {
public:
    KSLn1();
};
class KSLog10 : public KSMathFunction {
public:
    KSLog10();
};
class KSLog2 : public KSMathFunction {
public:
    KSLog2();
};
class KSSin : public KSMathFunction {
public:
    KSSin();
};
class KSSqrt : public KSMathFunction {
public:
    KSSqrt();
};
class KSTan : public KSMathFunction {
public:
    KSTan();
};
class KSTrunc : public KSMathFunction {
public:
    KSTrunc();
};

// round and statRound: to a number of places, halves away from zero or to
// the even neighbour.
class KSRoundBase : public KSFunction {
public:
    explicit KSRoundBase(bool toeven) : statistical(toeven) {}
    ~KSRoundBase() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* number = nullptr;
    KSExpression* places = nullptr;
    bool statistical;
};

class KSRound : public KSRoundBase {
public:
    KSRound() : KSRoundBase(false) {}
};
class KSStatRound : public KSRoundBase {
public:
    KSStatRound() : KSRoundBase(true) {}
};

// The statistics over a parameter list, one list text or one array.
class KSStatistic : public KSFunction {
public:
    KSStatistic(uint32_t id, uint16_t parse, uint16_t exec) : function(id), parseerror(parse), execerror(exec) {}
    ~KSStatistic() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSParameter* params = nullptr;
    uint32_t function;
    uint16_t parseerror;
    uint16_t execerror;
};

class KSAverage : public KSStatistic {
public:
    KSAverage() : KSStatistic(FN_AVERAGE, PE_AVERAGE, EE_AVERAGE) {}
};
class KSMax : public KSStatistic {
public:
    KSMax() : KSStatistic(FN_MAX, PE_MAX, EE_MAX) {}
};
class KSMedian : public KSStatistic {
public:
    KSMedian() : KSStatistic(FN_MEDIAN, PE_MEDIAN, EE_MEDIAN) {}
};
class KSMin : public KSStatistic {
public:
    KSMin() : KSStatistic(FN_MIN, PE_MIN, EE_MIN) {}
};
class KSStandardDeviation : public KSStatistic {
public:
    KSStandardDeviation()
        : KSStatistic(FN_STANDARD_DEVIATION, PE_STANDARD_DEVIATION, EE_STANDARD_DEVIATION) {}
};
class KSSum : public KSStatistic {
public:
    KSSum() : KSStatistic(FN_SUM, PE_SUM, EE_SUM) {}
};

// The statistic of a function id over the parameters (0 counts the values);
// the number is left in the context. False after adding 220 or 222.
bool ksevalstatistic(const KSExpression& f, uint32_t function, KSParameter* params, KSExecContext& ep);

class KSTranspose : public KSFunction {
public:
    ~KSTranspose() override { delete matrix; }
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* matrix = nullptr;
};

class KSMatrixMultiply : public KSFunction {
public:
    ~KSMatrixMultiply() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* a = nullptr;
    KSExpression* b = nullptr;
};

class KSMD5Digest : public KSFunction {
public:
    ~KSMD5Digest() override { delete source; }
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSExpression* source = nullptr;
};

// MD5 (RFC 1321): feed bytes with ksmd5update, then take the 16-byte digest
// with ksmd5final.
struct KSMD5State {
    uint32_t state[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    uint64_t bytes = 0;  // fed so far
    unsigned char block[64] = {};
};
void ksmd5transform(uint32_t state[4], const unsigned char block[64]);
void ksmd5update(KSMD5State& md5, const char* data, uint32_t length);
void ksmd5final(KSMD5State& md5, unsigned char digest[16]);

// The function classes of this file by function id; null for any other id.
KSExpression* ksnewmathfunction(int32_t id);
