/*
 * Computes the numeric functions: one- and two-number formulas, rounding, statistics, matrix
 * operations and the MD5 digest. ksnewmathfunction makes the object; parse stores the parameters
 * and eval turns them into numbers one after another in the shared context, copying each out
 * before the next. Statistics go through ksevalstatistic, which fills a Collector by way of gather
 * and may call itself for a first pass. The matrix functions take variables rather than evaluated
 * values. The digest runs through update, transform and final in that order.
 */
#include "mathfunctions.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "script/error.h"
#include "script/numbers.h"
#include "script/scriptreader.h"
#include "script/statement.h"
#include "script/variable.h"
#include "paramchain.h"

namespace {

// Statistics codes besides the function ids: counting.
constexpr uint32_t S_COUNT = 0;

}  // namespace

// ---- functions of one or two numbers -------------------------------------------

KSMathFunction::~KSMathFunction() {
    delete first;
    delete second;
}

// The presence of a binary formula decides how many parameters are read. The two-parameter form
// takes no account of "the".
KSReaderStatus KSMathFunction::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    bool ok = binary ? get2params(sp, first, second) : get1param(sp, first, the);
    if (!ok) {
        // Reported at the function's own position, not at the place where the reader stopped.
        KSperror->addpos(parseerror, line, column);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSMathFunction::eval(KSExecContext& ep) {
    if (first->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(argerror);
    // Copied out now, since the second parameter is evaluated in the same context and overwrites
    // it.
    double x = ep.value.number();
    double y = 0;
    if (second) {
        // A separate code tells a bad second parameter from a bad first one.
        if (second->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(argerror2);
        y = ep.value.number();
    }
    // The library functions report a domain or range error through errno or
    // a result that is no number; an infinite result they do not flag is a
    // value like any other. The formulas (abs, trunc, annuity, compound)
    // give whatever they compute.
    if (errnorule) errno = 0;
    double r = binary ? binary(x, y) : unary(x);
    // The check for a result that is no number catches cases such as sqrt(-1) where a library does
    // not set errno. It must follow the call directly, before other code can change errno.
    if (errnorule && (errno != 0 || std::isnan(r))) {
        errno = 0;
        return fail(domainerror);
    }
    ep.setnumber(r);
    return ES_NORMAL;
}

// EE_ABS is given twice, but false turns the errno rule off, so only the bad-parameter use can
// occur.
KSAbs::KSAbs() : KSMathFunction(PE_ABS, EE_ABS, EE_ABS, false, [](double x) { return std::fabs(x); }) {}
KSAcos::KSAcos() : KSMathFunction(PE_ACOS, EE_ACOS, EE_ACOS_DOMAIN, true, [](double x) { return std::acos(x); }) {}
KSAsin::KSAsin() : KSMathFunction(PE_ASIN, EE_ASIN, EE_ASIN_DOMAIN, true, [](double x) { return std::asin(x); }) {}
KSAtan::KSAtan() : KSMathFunction(PE_ATAN, EE_ATAN, EE_ATAN_DOMAIN, true, [](double x) { return std::atan(x); }) {}
// The first parameter is y and the second x, for the error codes as well: atan2(1,0) is about
// 1.5708.
KSAtan2::KSAtan2() : KSMathFunction(PE_ATAN2, EE_ATAN2_Y, EE_ATAN2_X, EE_ATAN2_DOMAIN, true, [](double y, double x) { return std::atan2(y, x); }) {}
KSCos::KSCos() : KSMathFunction(PE_COS, EE_COS, EE_COS_DOMAIN, true, [](double x) { return std::cos(x); }) {}
KSExp::KSExp() : KSMathFunction(PE_EXP, EE_EXP, EE_EXP_DOMAIN, true, [](double x) { return std::exp(x); }) {}
// One less than the exponential: 0 gives 0 and 1 gives about 1.718.
KSExp1::KSExp1() : KSMathFunction(PE_EXP1, EE_EXP1, EE_EXP1_DOMAIN, true, [](double x) { return std::exp(x) - 1.0; }) {}
KSExp10::KSExp10() : KSMathFunction(PE_EXP10, EE_EXP10, EE_EXP10_DOMAIN, true, [](double x) { return std::pow(10.0, x); }) {}
KSExp2::KSExp2() : KSMathFunction(PE_EXP2, EE_EXP2, EE_EXP2_DOMAIN, true, [](double x) { return std::pow(2.0, x); }) {}
KSLn::KSLn() : KSMathFunction(PE_LN, EE_LN, EE_LN_DOMAIN, true, [](double x) { return std::log(x); }) {}
// The counterpart of exp1, taking the logarithm of 1 + x: 0 gives 0, and a number below -1 has no
// result and fails.
KSLn1::KSLn1() : KSMathFunction(PE_LN1, EE_LN1, EE_LN1_DOMAIN, true, [](double x) { return std::log(1.0 + x); }) {}
// A quotient of natural logarithms, whose last bits can differ from those of std::log10; replacing
// it could change printed results.
KSLog10::KSLog10() : KSMathFunction(PE_LOG10, EE_LOG10, EE_LOG10_DOMAIN, true, [](double x) { return std::log(x) / std::log(10.0); }) {}
KSLog2::KSLog2() : KSMathFunction(PE_LOG2, EE_LOG2, EE_LOG2_DOMAIN, true, [](double x) { return std::log(x) / std::log(2.0); }) {}
KSSin::KSSin() : KSMathFunction(PE_SIN, EE_SIN, EE_SIN_DOMAIN, true, [](double x) { return std::sin(x); }) {}
KSSqrt::KSSqrt() : KSMathFunction(PE_SQRT, EE_SQRT, EE_SQRT_DOMAIN, true, [](double x) { return std::sqrt(x); }) {}
KSTan::KSTan() : KSMathFunction(PE_TAN, EE_TAN, EE_TAN_DOMAIN, true, [](double x) { return std::tan(x); }) {}
// Cuts towards zero: 2.7 gives 2 and -2.7 gives -2.
KSTrunc::KSTrunc() : KSMathFunction(PE_TRUNC, EE_TRUNC, EE_TRUNC, false, [](double x) { return std::trunc(x); }) {}

// The financial formulas: annuity at a rate of 0 is 0 / 0, no number.
KSAnnuity::KSAnnuity()
    : KSMathFunction(PE_ANNUITY, EE_ANNUITY_RATE, EE_ANNUITY_PERIODS, EE_ANNUITY_RATE, false,
                     [](double r, double n) { return (1.0 - std::pow(1.0 + r, -n)) / r; }) {}
// Growth over n periods: a rate of 0.1 and 2 periods give 1.21. The annuity above gives about
// 1.7355 for the same numbers.
KSCompound::KSCompound()
    : KSMathFunction(PE_COMPOUND, EE_COMPOUND_RATE, EE_COMPOUND_PERIODS, EE_COMPOUND_RATE, false, [](double r, double n) { return std::pow(1.0 + r, n); }) {}

// ---- round and statRound --------------------------------------------------------

KSRoundBase::~KSRoundBase() {
    delete number;
    delete places;
}

// places stays null when a single parameter is written, and eval then keeps a scale of 1.
KSReaderStatus KSRoundBase::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (!get1or2params(sp, number, places, the)) {
        KSperror->addpos(PE_ROUND, line, column);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSRoundBase::eval(KSExecContext& ep) {
    // The scale is a power of the double just above 10, so that decimal
    // fractions that print as a half (1.005 scaled by 100) round up.
    constexpr double base = 10.000000000000002;
    double s = 1.0;
    // The places are evaluated first and kept in s, because the number uses the same context
    // afterwards. Two places give a scale of about 100, and -2 gives about 0.01.
    if (places) {
        if (places->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_ROUND);
        s = std::pow(base, ep.value.number());
    }
    if (number->eval(ep) != ES_NORMAL || !ep.str2num()) return fail(EE_ROUND);
    double x = ep.value.number();
    double v = s * x;
    double r;
    // Far negative places, such as -400, make the scale underflow to 0. This has to be tested
    // before the branches that divide by s.
    if (s == 0) {
        r = 0;  // rounding to more than the largest power of ten
    } else if (!std::isfinite(v) && !std::isnan(s)) {
        r = x;  // more places than the number has digits, or no number to round
    } else if (!statistical) {
        // A half goes away from zero: without places 2.5 gives 3 and -2.5 gives -3.
        r = (v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5)) / s;
    } else if (v >= 0) {
        // A half goes to the even neighbour. 2.5 + 0.5 is 3 with remainder 1, an odd whole number,
        // so 1 is taken off and 2 results; 3.5 gives 4 with remainder 0 and stays 4.
        r = (std::fmod(v + 0.5, 2.0) == 1.0 ? v + 0.5 - 1.0 : std::floor(v + 0.5)) / s;
    } else {
        // The mirror image for negative numbers. fmod keeps the sign of its first operand, hence
        // the test for -1: -2.5 becomes -3 and then -2.
        r = (std::fmod(v - 0.5, 2.0) == -1.0 ? v - 0.5 + 1.0 : std::ceil(v - 0.5)) / s;
    }
    ep.setnumber(r);
    return ES_NORMAL;
}

// ---- statistics --------------------------------------------------------------------

namespace {

// The running state of one pass over the parameters. The code must be set before the pass, and for
// the standard deviation the mean too, as it is an input there.
struct Collector {
    uint32_t code;
    uint32_t count = 0;
    double accumulator = 0;
    double mean = 0;
    std::vector<double> values;  // the median's
};

// The median needs the values themselves, so they are kept; the other codes fold each value into
// the accumulator.
void collect(Collector& c, double v) {
    if (c.code == FN_MEDIAN) {
        c.values.push_back(v);
        c.count++;
    } else {
        ksaccumulate(c.code, c.count, c.accumulator, v, c.mean, nullptr);
    }
}

// Feeds the numbers to the collector from one of three shapes: several parameters of one number
// each, a single array, or a single text list. On false an error entry has been added, and the
// collector may be partly filled.
bool gather(const KSExpression& f, Collector& c, KSParameter* params, KSExecContext& ep) {
    // Without parameters the loop does not run, and the pass succeeds with a count of 0.
    if (!params || params->next) {
        // Each parameter is one number.
        for (KSParameter* p = params; p; p = p->next) {
            if (p->eval(ep) != ES_NORMAL || !ep.str2num()) {
                KSeerror->addpos(EE_FUNCTION_PARAM, f.line, f.column);
                return false;
            }
            collect(c, ep.value.number());
        }
        return true;
    }
    if (params->eval(ep) != ES_NORMAL) {
        KSeerror->addpos(EE_FUNCTION_PARAM, f.line, f.column);
        return false;
    }
    if (KSArray* a = ksarrayof(ep.value)) {
        KSVariable v;
        // accumulate is a method of KSVariable, so the array is first put into one.
        v.copyarray(ep.value);
        bool ok;
        if (c.code == FN_MEDIAN) {
            // The buffer is grown beforehand, because accumulate gets a bare pointer and cannot
            // enlarge the vector. Afterwards it is cut back to the number of values counted.
            c.values.resize(size_t(c.count) + a->nelements);
            ok = v.accumulate(c.code, c.count, c.accumulator, c.mean, c.values.data(), ep.convertoctals);
            c.values.resize(c.count);
        } else {
            ok = v.accumulate(c.code, c.count, c.accumulator, c.mean, nullptr, ep.convertoctals);
        }
        if (!ok) {
            KSeerror->addpos(EE_FUNCTION_PARAM, f.line, f.column);
            return false;
        }
        return true;
    }
    // One text: a comma-separated list, an empty item counting as 0.
    KSString rest = ep.gettext();
    // "3,,5" gives 3, 0 and 5. "3," gives a single value, as nothing is left after the comma and
    // the loop ends.
    while (rest.length > 0) {
        ksskipspaces(rest);
        const char* comma = static_cast<const char*>(std::memchr(rest.ptr, ',', rest.length));
        KSString item(rest.ptr, comma ? uint32_t(comma - rest.ptr) : rest.length);
        // Drops the item and its comma, or moves to the end with length 0, so each round shortens
        // the rest and the loop ends.
        rest = comma ? KSString(comma + 1, rest.length - item.length - 1) : KSString(rest.ptr + rest.length, 0);
        double v = 0;
        if (item.length != 0 && !ksstringtonumber(item, v, false)) {
            // Has no position here; the caller's fail adds an entry with the function's position
            // after it.
            KSeerror->add(EE_LIST_ITEM, 0, 0, item);
            return false;
        }
        collect(c, v);
    }
    return true;
}

}  // namespace

// Runs a pass over the parameters and leaves the result in ep. The standard deviation and the
// median call it again first, for the average and the count, so their parameters are evaluated
// twice and side effects in them happen twice.
bool ksevalstatistic(const KSExpression& f, uint32_t function, KSParameter* params, KSExecContext& ep) {
    Collector c;
    c.code = function;
    if (function == FN_STANDARD_DEVIATION) {
        if (!ksevalstatistic(f, FN_AVERAGE, params, ep)) return false;
        // Taken from ep at once, because the gather below evaluates the parameters in the same
        // context.
        c.mean = ep.value.number();
    } else if (function == FN_MEDIAN) {
        if (!ksevalstatistic(f, S_COUNT, params, ep)) return false;
        // The first pass only supplies the size to reserve; the count that the result uses comes
        // from the second.
        c.values.reserve(size_t(ep.value.number()));
    }
    if (!gather(f, c, params, ep)) return false;
    double r = c.accumulator;
    // Without values the accumulator's starting 0 is the result, and no division by a count of 0
    // takes place.
    if (c.count != 0) {
        switch (function) {
        case S_COUNT:
            r = c.count;
            break;
        case FN_AVERAGE:
            r = c.accumulator / c.count;
            break;
        case FN_MEDIAN: {
            std::vector<KSSortRecord> records(c.count);
            for (uint32_t i = 0; i < c.count; i++) records[i].number = c.values[i];
            kssortrecords(records.data(), c.count, SORT_ASCENDING, SORT_NUMERIC);
            // With five values k is 3 and records[2] is the middle one. With four k is 2, and the
            // mean of records[1] and records[2] is taken.
            uint32_t k = (c.count + 1) / 2;
            r = c.count % 2 ? records[k - 1].number : (records[k - 1].number + records[k].number) / 2;
            break;
        }
        case FN_STANDARD_DEVIATION:
            // Divides by one less than the count, the form for a sample.
            r = std::sqrt(c.accumulator / (c.count - 1));
            break;
        default:
            // The remaining codes have their result in the accumulator already.
            break;
        }
    }
    ep.setnumber(r);
    return true;
}

KSStatistic::~KSStatistic() { KSParameter::deletechain(params); }

// Reads a chain of any length, which this object then owns. gather treats a chain of one
// differently from a longer one.
KSReaderStatus KSStatistic::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    if (!ksparseparamchain(sp, params)) {
        KSperror->addpos(parseerror, line, column);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSStatistic::eval(KSExecContext& ep) {
    // The result is what the arithmetic gives: the deviation of a single
    // value divides by zero and is no number, a sum may overflow.
    if (!ksevalstatistic(*this, function, params, ep)) return fail(execerror);
    return ES_NORMAL;
}

// ---- matrices -----------------------------------------------------------------------

KSReaderStatus KSTranspose::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (!get1param(sp, matrix, the)) {
        KSperror->addsp(PE_TRANSPOSE, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSTranspose::eval(KSExecContext& ep) {
    // Asks for the variable behind the parameter rather than its value, so an expression that is
    // not a variable fails here.
    KSVariable* v = matrix->getvar();
    if (!v) return fail(EE_TRANSPOSE);
    // The result is built in its own variable and moved into ep on success, so the script's matrix
    // is not the one written to.
    KSVariable result;
    if (!result.transpose(v->value)) return fail(EE_TRANSPOSE_FAILED);
    ep.value = std::move(result.value);
    return ES_NORMAL;
}

KSMatrixMultiply::~KSMatrixMultiply() {
    delete a;
    delete b;
}

KSReaderStatus KSMatrixMultiply::parse(KSScriptReader& sp, bool) {
    initpoint(sp);
    if (!get2params(sp, a, b)) {
        KSperror->addsp(PE_MATRIX_MULTIPLY, sp);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSMatrixMultiply::eval(KSExecContext& ep) {
    KSVariable* va = a->getvar();
    KSVariable* vb = b->getvar();
    // Both parameters must be variables; one missing is enough to fail.
    if (!va || !vb) return fail(EE_MATRIX_MULTIPLY);
    KSVariable result;
    if (!result.matrixmultiply(va->value, vb->value)) return fail(EE_MATRIX_MULTIPLY_FAILED);
    // Products of large elements overflow: no element may be infinite.
    KSArray* r = result.getarray();
    // The walk starts with a null element, carries its place in i and ends at null.
    uint32_t i = 0;
    for (KSArrayElement* e = r->nextelement(i, nullptr); e; e = r->nextelement(i, e))
        if (!std::isfinite(e->value.number())) return fail(EE_MATRIX_MULTIPLY_FAILED);
    // Moved only after the finiteness check, so a failed product does not reach ep.
    ep.value = std::move(result.value);
    return ES_NORMAL;
}

// ---- md5Digest ------------------------------------------------------------------------

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined for 32 bits. The steps below use 4
// to 23.
inline uint32_t rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Put together byte by byte, low byte first, so neither the host's byte order nor the alignment of
// p matters: 01 00 00 00 gives 1.
inline uint32_t loadle(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The reverse of loadle, again independent of the host's byte order.
inline void storele(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// The per-step constants floor(abs(sin(i + 1)) * 2^32) and shifts.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

}  // namespace

// Mixes one 64-byte block into the state. Sums wrap modulo 2^32, as unsigned arithmetic does and
// the algorithm needs.
void ksmd5transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; i++) m[i] = loadle(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Written out step by step: the message word, the shift and the
    // registers of each of the 64 steps are then fixed, and nothing moves.
#define KS_MD5_STEP(f, w, x, y, z, i, g, s) w = x + rotl(w + f(x, y, z) + kSines[i] + m[g], s)
// Chooses bit by bit: y where x is 1, z where x is 0. With x at 1, z ^ (y ^ z) leaves y.
#define KS_MD5_F(x, y, z) (z ^ (x & (y ^ z)))
// The same choice with z as the selector: x where z is 1, y where it is 0.
#define KS_MD5_G(x, y, z) (y ^ (z & (x ^ y)))
#define KS_MD5_H(x, y, z) (x ^ y ^ z)
#define KS_MD5_I(x, y, z) (y ^ (x | ~z))
    // Round one takes the message words in order. Each step changes one register that the next
    // step reads, so the lines cannot be reordered.
    KS_MD5_STEP(KS_MD5_F, a, b, c, d, 0, 0, 7);
    KS_MD5_STEP(KS_MD5_F, d, a, b, c, 1, 1, 12);
    KS_MD5_STEP(KS_MD5_F, c, d, a, b, 2, 2, 17);
    KS_MD5_STEP(KS_MD5_F, b, c, d, a, 3, 3, 22);
    KS_MD5_STEP(KS_MD5_F, a, b, c, d, 4, 4, 7);
    KS_MD5_STEP(KS_MD5_F, d, a, b, c, 5, 5, 12);
    KS_MD5_STEP(KS_MD5_F, c, d, a, b, 6, 6, 17);
    KS_MD5_STEP(KS_MD5_F, b, c, d, a, 7, 7, 22);
    KS_MD5_STEP(KS_MD5_F, a, b, c, d, 8, 8, 7);
    KS_MD5_STEP(KS_MD5_F, d, a, b, c, 9, 9, 12);
    KS_MD5_STEP(KS_MD5_F, c, d, a, b, 10, 10, 17);
    KS_MD5_STEP(KS_MD5_F, b, c, d, a, 11, 11, 22);
    KS_MD5_STEP(KS_MD5_F, a, b, c, d, 12, 12, 7);
    KS_MD5_STEP(KS_MD5_F, d, a, b, c, 13, 13, 12);
    KS_MD5_STEP(KS_MD5_F, c, d, a, b, 14, 14, 17);
    KS_MD5_STEP(KS_MD5_F, b, c, d, a, 15, 15, 22);
    // Round two takes word (5i + 1) mod 16: step 17 gives 86 mod 16, which is 6.
    KS_MD5_STEP(KS_MD5_G, a, b, c, d, 16, 1, 5);
    KS_MD5_STEP(KS_MD5_G, d, a, b, c, 17, 6, 9);
    KS_MD5_STEP(KS_MD5_G, c, d, a, b, 18, 11, 14);
    KS_MD5_STEP(KS_MD5_G, b, c, d, a, 19, 0, 20);
    KS_MD5_STEP(KS_MD5_G, a, b, c, d, 20, 5, 5);
    KS_MD5_STEP(KS_MD5_G, d, a, b, c, 21, 10, 9);
    KS_MD5_STEP(KS_MD5_G, c, d, a, b, 22, 15, 14);
    KS_MD5_STEP(KS_MD5_G, b, c, d, a, 23, 4, 20);
    KS_MD5_STEP(KS_MD5_G, a, b, c, d, 24, 9, 5);
    KS_MD5_STEP(KS_MD5_G, d, a, b, c, 25, 14, 9);
    KS_MD5_STEP(KS_MD5_G, c, d, a, b, 26, 3, 14);
    KS_MD5_STEP(KS_MD5_G, b, c, d, a, 27, 8, 20);
    KS_MD5_STEP(KS_MD5_G, a, b, c, d, 28, 13, 5);
    KS_MD5_STEP(KS_MD5_G, d, a, b, c, 29, 2, 9);
    KS_MD5_STEP(KS_MD5_G, c, d, a, b, 30, 7, 14);
    KS_MD5_STEP(KS_MD5_G, b, c, d, a, 31, 12, 20);
    // Round three takes word (3i + 5) mod 16: step 33 gives 104 mod 16, which is 8.
    KS_MD5_STEP(KS_MD5_H, a, b, c, d, 32, 5, 4);
    KS_MD5_STEP(KS_MD5_H, d, a, b, c, 33, 8, 11);
    KS_MD5_STEP(KS_MD5_H, c, d, a, b, 34, 11, 16);
    KS_MD5_STEP(KS_MD5_H, b, c, d, a, 35, 14, 23);
    KS_MD5_STEP(KS_MD5_H, a, b, c, d, 36, 1, 4);
    KS_MD5_STEP(KS_MD5_H, d, a, b, c, 37, 4, 11);
    KS_MD5_STEP(KS_MD5_H, c, d, a, b, 38, 7, 16);
    KS_MD5_STEP(KS_MD5_H, b, c, d, a, 39, 10, 23);
    KS_MD5_STEP(KS_MD5_H, a, b, c, d, 40, 13, 4);
    KS_MD5_STEP(KS_MD5_H, d, a, b, c, 41, 0, 11);
    KS_MD5_STEP(KS_MD5_H, c, d, a, b, 42, 3, 16);
    KS_MD5_STEP(KS_MD5_H, b, c, d, a, 43, 6, 23);
    KS_MD5_STEP(KS_MD5_H, a, b, c, d, 44, 9, 4);
    KS_MD5_STEP(KS_MD5_H, d, a, b, c, 45, 12, 11);
    KS_MD5_STEP(KS_MD5_H, c, d, a, b, 46, 15, 16);
    KS_MD5_STEP(KS_MD5_H, b, c, d, a, 47, 2, 23);
    // Round four takes word 7i mod 16: step 49 gives 343 mod 16, which is 7.
    KS_MD5_STEP(KS_MD5_I, a, b, c, d, 48, 0, 6);
    KS_MD5_STEP(KS_MD5_I, d, a, b, c, 49, 7, 10);
    KS_MD5_STEP(KS_MD5_I, c, d, a, b, 50, 14, 15);
    KS_MD5_STEP(KS_MD5_I, b, c, d, a, 51, 5, 21);
    KS_MD5_STEP(KS_MD5_I, a, b, c, d, 52, 12, 6);
    KS_MD5_STEP(KS_MD5_I, d, a, b, c, 53, 3, 10);
    KS_MD5_STEP(KS_MD5_I, c, d, a, b, 54, 10, 15);
    KS_MD5_STEP(KS_MD5_I, b, c, d, a, 55, 1, 21);
    KS_MD5_STEP(KS_MD5_I, a, b, c, d, 56, 8, 6);
    KS_MD5_STEP(KS_MD5_I, d, a, b, c, 57, 15, 10);
    KS_MD5_STEP(KS_MD5_I, c, d, a, b, 58, 6, 15);
    KS_MD5_STEP(KS_MD5_I, b, c, d, a, 59, 13, 21);
    KS_MD5_STEP(KS_MD5_I, a, b, c, d, 60, 4, 6);
    KS_MD5_STEP(KS_MD5_I, d, a, b, c, 61, 11, 10);
    KS_MD5_STEP(KS_MD5_I, c, d, a, b, 62, 2, 15);
    KS_MD5_STEP(KS_MD5_I, b, c, d, a, 63, 9, 21);
#undef KS_MD5_STEP
#undef KS_MD5_F
#undef KS_MD5_G
#undef KS_MD5_H
#undef KS_MD5_I
    // Added to the old state rather than stored over it, which chains this block to the ones
    // before. The state must therefore stay unchanged during the steps.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Accepts data in pieces of any size. Between calls the block holds the bytes beyond the last full
// 64, and their number follows from md5.bytes, so the two must change together.
void ksmd5update(KSMD5State& md5, const char* data, uint32_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    uint32_t used = uint32_t(md5.bytes % 64);
    md5.bytes += length;
    if (used) {
        // Takes what fills the block or what there is, whichever is less: with 60 bytes held and
        // 10 new ones, 4 complete the block and 6 are left over.
        uint32_t n = 64 - used < length ? 64 - used : length;
        std::memcpy(md5.block + used, p, n);
        p += n;
        length -= n;
        // The block is still not full, so its bytes wait for the next call.
        if (used + n < 64) return;
        ksmd5transform(md5.state, md5.block);
    }
    // Full blocks are mixed directly from the input without a copy.
    for (; length >= 64; p += 64, length -= 64) ksmd5transform(md5.state, p);
    // The rest goes to the start of the block, which is free at this point. The test also avoids a
    // memcpy for empty input.
    if (length) std::memcpy(md5.block, p, length);
}

// Pads, appends the length and writes out the state. The state is changed by this, so it cannot go
// on taking data for the same digest.
void ksmd5final(KSMD5State& md5, unsigned char digest[16]) {
    // Taken before the padding, because ksmd5update adds the padding bytes to md5.bytes as well.
    uint64_t bits = md5.bytes * 8;
    static const char pad[64] = {char(0x80)};
    uint32_t used = uint32_t(md5.bytes % 64);
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes held 53 are
    // added; with 60 held 60 are added, running into another block. The amount lies between 1 and
    // 64, the size of pad.
    ksmd5update(md5, pad, used < 56 ? 56 - used : 120 - used);
    unsigned char length[8];
    for (int i = 0; i < 8; i++) length[i] = (unsigned char)(bits >> (8 * i));
    // These 8 bytes complete the last block, so the update transforms it and no data is left
    // waiting.
    ksmd5update(md5, reinterpret_cast<const char*>(length), 8);
    for (int i = 0; i < 4; i++) storele(digest + 4 * i, md5.state[i]);
}

KSReaderStatus KSMD5Digest::parse(KSScriptReader& sp, bool the) {
    initpoint(sp);
    if (!get1param(sp, source, the)) {
        KSperror->addpos(PE_MD5_DIGEST, line, column);
        return PS_ERROR;
    }
    return PS_NORMAL;
}

KSExecStatus KSMD5Digest::eval(KSExecContext& ep) {
    // The parameter is digested as text, byte for byte; a number is taken by its text form.
    if (source->eval(ep) != ES_NORMAL) return fail(EE_MD5_DIGEST);
    KSString t = ep.gettext();
    KSMD5State md5;
    ksmd5update(md5, t.ptr, t.length);
    unsigned char digest[16];
    ksmd5final(md5, digest);
    // The result is 16 raw bytes, not hexadecimal text. The length is given because a digest may
    // contain zero bytes.
    ep.copysvalue(KSString(reinterpret_cast<const char*>(digest), 16));
    return ES_NORMAL;
}

// ---- factory ---------------------------------------------------------------------------

KSExpression* ksnewmathfunction(int32_t id) {
    switch (id) {
    case FN_ABS: return new KSAbs();
    case FN_ACOS: return new KSAcos();
    case FN_ANNUITY: return new KSAnnuity();
    case FN_ASIN: return new KSAsin();
    case FN_ATAN: return new KSAtan();
    case FN_ATAN2: return new KSAtan2();
    case FN_AVERAGE: return new KSAverage();
    case FN_COMPOUND: return new KSCompound();
    case FN_COS: return new KSCos();
    case FN_EXP: return new KSExp();
    case FN_EXP1: return new KSExp1();
    case FN_EXP10: return new KSExp10();
    case FN_EXP2: return new KSExp2();
    case FN_LN: return new KSLn();
    case FN_LN1: return new KSLn1();
    case FN_LOG10: return new KSLog10();
    case FN_LOG2: return new KSLog2();
    case FN_MATRIX_MULTIPLY: return new KSMatrixMultiply();
    case FN_MAX: return new KSMax();
    case FN_MD5_DIGEST: return new KSMD5Digest();
    case FN_MEDIAN: return new KSMedian();
    case FN_MIN: return new KSMin();
    case FN_ROUND: return new KSRound();
    case FN_SIN: return new KSSin();
    case FN_SQRT: return new KSSqrt();
    case FN_STANDARD_DEVIATION: return new KSStandardDeviation();
    case FN_STAT_ROUND: return new KSStatRound();
    case FN_SUM: return new KSSum();
    case FN_TAN: return new KSTan();
    case FN_TRANSPOSE: return new KSTranspose();
    case FN_TRUNC: return new KSTrunc();
    // An id that is no function of this group gives null without adding an error.
    default: return nullptr;
    }
}
