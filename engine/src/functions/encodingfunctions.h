// Functions that turn texts into other byte forms and back: Base64, URL
// encoding, UTF-16, packed binary records, gzip compression and the one-way
// text scrambler. Texts are byte strings throughout and may hold NUL bytes.
#pragma once

#include <cstdint>

#include "function.h"
#include "script/errorcodes.h"

class KSParameter;
class KSValue;

// ---- one text in, one text out ----------------------------------------------

// The shared shape of the functions with one parameter ("the f of x" or
// "f(x)"): parse error and execution error are the member's own.
class KSOneTextFunction : public KSFunction {
public:
    ~KSOneTextFunction() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;

protected:
    KSOneTextFunction(uint16_t parseerror, uint16_t evalerror)
        : parseerror(parseerror), evalerror(evalerror) {}
    // Evaluates the parameter into the context; false after this function's
    // execution error.
    bool evalsource(KSExecContext& ep);

    KSExpression* source = nullptr;
    uint16_t parseerror;
    uint16_t evalerror;
};

class KSBase64Encode : public KSOneTextFunction {
public:
    KSBase64Encode() : KSOneTextFunction(PE_BASE64_ENCODE, EE_BASE64_ENCODE) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSBase64Decode : public KSOneTextFunction {
public:
    KSBase64Decode() : KSOneTextFunction(PE_BASE64_DECODE, EE_BASE64_DECODE) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSUrlEncode : public KSOneTextFunction {
public:
    KSUrlEncode() : KSOneTextFunction(PE_URL_ENCODE, EE_URL_ENCODE) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

class KSUrlDecode : public KSOneTextFunction {
public:
    KSUrlDecode() : KSOneTextFunction(PE_URL_DECODE, EE_URL_DECODE) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// One gzip member: the fixed ten-byte header, the raw deflate stream, the
// CRC-32 and the length. EE_COMPRESS_FAILED when deflate fails or the member
// would not fit in the longest text.
class KSCompress : public KSOneTextFunction {
public:
    KSCompress() : KSOneTextFunction(PE_COMPRESS, EE_COMPRESS) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// The data of a gzip member (see ksgunzip).
class KSDecompress : public KSOneTextFunction {
public:
    KSDecompress() : KSOneTextFunction(PE_DECOMPRESS, EE_DECOMPRESS) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// The text, up to its first NUL, through the stack scrambler's text mode.
class KSKsEncrypt : public KSOneTextFunction {
public:
    KSKsEncrypt() : KSOneTextFunction(PE_KS_ENCRYPT, EE_KS_ENCRYPT) {}
    KSExecStatus eval(KSExecContext& ep) override;
};

// ---- UTF-16 ------------------------------------------------------------------

// uniEncode(text [, language]) and uniDecode(text [, language]): between the
// language's character set (the engine's own set when none is given) and
// UTF-16 in the machine's byte order.
class KSUniCode : public KSFunction {
public:
    ~KSUniCode() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

protected:
    explicit KSUniCode(bool encode) : encode(encode) {}

private:
    KSExpression* source = nullptr;
    KSExpression* language = nullptr;
    bool encode;
};

class KSUniEncode : public KSUniCode {
public:
    KSUniEncode() : KSUniCode(true) {}
};

class KSUniDecode : public KSUniCode {
public:
    KSUniDecode() : KSUniCode(false) {}
};

// ---- packed binary records ---------------------------------------------------

// binaryEncode(format, value ...): the values packed as the format's
// directives say.
class KSBinaryEncode : public KSFunction {
public:
    ~KSBinaryEncode() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSParameter* params = nullptr;
};

// binaryDecode(format, data, variable ...): the values unpacked into the
// variables; the value is the number of values stored.
class KSBinaryDecode : public KSFunction {
public:
    ~KSBinaryDecode() override;
    KSReaderStatus parse(KSScriptReader& sp, bool the) override;
    KSExecStatus eval(KSExecContext& ep) override;

private:
    KSParameter* params = nullptr;
};

// ---- services ----------------------------------------------------------------

// Results of ksgunzip.
enum KSGunzipStatus : uint32_t {
    GZ_OK = 0,
    GZ_NOT_GZIP = 141,    // too short, wrong magic, reserved flags, or a header running into the trailer
    GZ_BAD_DATA = 142,    // inflate failed, the data ended before the stream did, a
                          // trailer's CRC-32 or size disagrees with its data, the last
                          // size is beyond what deflate can reach, or bytes other than
                          // another member or zero padding follow a member
    GZ_NO_MEMORY = 1,     // the output could not be allocated
};

// The uncompressed data of the gzip members in data, one after another, into
// out (left untouched unless every member checks out); zero bytes may follow
// the last member. Each deflate stream is inflated to its end; its trailer's
// CRC-32 and size must then match its output. Memory is taken as the last
// trailer states, never beyond 1032 times the data's length, and grows if the
// output needs more.
KSGunzipStatus ksgunzip(const char* data, uint32_t length, KSValue& out);

// The classes of this file by function id; null for any other id.
KSExpression* ksnewencodingfunction(int32_t id);
