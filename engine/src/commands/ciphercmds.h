// The cipher commands: encrypt and decrypt with a symmetric cipher, and the
// four RSA commands. They gather and convert their operands; the work is the
// cipher layer's (net/cipher.h). The output goes into "it"; a failure leaves
// "it" alone and says why in the result.
#pragma once

#include <cstdint>

#include "script/statement.h"

class KSExpression;
class KSVarref;

// (encrypt | decrypt) source using cipher with [key key | [password] password]
//     [and salt salt] [and iv iv] [at bits bit]
class KSCipherBase : public KSStatement {
public:
    ~KSCipherBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

protected:
    explicit KSCipherBase(bool d) : decrypt(d) {}

private:
    KSExpression* ciphername = nullptr;
    KSExpression* source = nullptr;
    KSExpression* key = nullptr;  // the key or the password
    KSExpression* keybits = nullptr;
    KSExpression* salt = nullptr;
    KSExpression* iv = nullptr;
    bool passwordmode = true;
    KSVarref* it = nullptr;
    bool decrypt;
};

class KSEncrypt : public KSCipherBase {
public:
    KSEncrypt() : KSCipherBase(false) {}
};

class KSDecrypt : public KSCipherBase {
public:
    KSDecrypt() : KSCipherBase(true) {}
};

// (rsaencrypt | rsadecrypt | rsasign | rsaverify) data
//     with [publickey | cert | privatekey] key [and password phrase]
class KSRsaBase : public KSStatement {
public:
    ~KSRsaBase() override;
    KSReaderStatus parse(KSScriptReader& sp) override;
    KSExecStatus exec(KSExecContext& ep) override;

protected:
    explicit KSRsaBase(uint32_t op) : operation(op) {}

private:
    KSExpression* data = nullptr;
    KSExpression* key = nullptr;
    KSExpression* passphrase = nullptr;
    uint32_t keykind = 0;  // a KSKeyKind; without a kind word a private key
    KSVarref* it = nullptr;
    uint32_t operation;  // a KSRsaOperation
};

class KSRsadecrypt : public KSRsaBase {
public:
    KSRsadecrypt();
};

class KSRsaencrypt : public KSRsaBase {
public:
    KSRsaencrypt();
};

class KSRsasign : public KSRsaBase {
public:
    KSRsasign();
};

class KSRsaverify : public KSRsaBase {
public:
    KSRsaverify();
};

// The commands of this family by id; null for any other id.
KSStatement* ksnewciphercommand(int32_t id);
