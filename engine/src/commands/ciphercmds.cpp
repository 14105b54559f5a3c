#include "commands/ciphercmds.h"

#include <cmath>
#include <string>

#include "net/cipher.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/handler.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/result.h"
#include "script/scriptreader.h"
#include "script/variable.h"
#include "script/varref.h"

namespace {

// The largest key size a count of bits can ask for.
constexpr double kMaxKeyBits = 65535;

// Consumes the next token when it is the cipher word with that id.
bool skipcipherword(KSScriptReader& sp, uint32_t id) {
    KSReaderPosition pos = sp.getposition();
    KSCharClass type;
    const KSToken* te = nullptr;
    if (sp.next(type) == PS_NORMAL && type == CC_WORD && sp.lookup(KT_CIPHER, te) == PS_NORMAL && te->which == id)
        return true;
    sp.setposition(pos);
    return false;
}

// One operand, so that a following "and" stays for the command.
bool parseoperand(KSScriptReader& sp, KSExpression*& out) {
    return ksparseexpression(sp, true, false, out) == PS_NORMAL;
}

// Evaluates an optional operand into its own context; false after pushing
// the code when it does not evaluate.
bool evaloperand(KSExpression* e, KSExecContext& ctx, uint16_t code, uint32_t line, uint32_t column) {
    if (!e || e->eval(ctx) == ES_NORMAL) return true;
    KSeerror->addpos(code, line, column);
    return false;
}

}  // namespace

// ---- encrypt and decrypt -----------------------------------------------------------

KSCipherBase::~KSCipherBase() {
    delete ciphername;
    delete source;
    delete key;
    delete keybits;
    delete salt;
    delete iv;
    delete it;
}

KSReaderStatus KSCipherBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, source) != PS_NORMAL) return ksparseerror(sp, PE_CIPHER_SOURCE);
    if (!skipcipherword(sp, CW_USING)) return ksparseerror(sp, PE_CIPHER_USING);
    if (ksparseexpression(sp, false, true, ciphername) != PS_NORMAL) return ksparseerror(sp, PE_CIPHER_NAME);
    if (!sp.skipword("with")) return ksparseerror(sp, PE_CIPHER_WITH);
    if (skipcipherword(sp, CW_KEY)) passwordmode = false;
    else skipcipherword(sp, CW_PASSWORD);
    if (!parseoperand(sp, key)) return ksparseerror(sp, PE_CIPHER_KEY);
    if (sp.skipword("and")) {
        if (skipcipherword(sp, CW_SALT)) {
            if (!passwordmode) return ksparseerror(sp, PE_CIPHER_AND);
            if (!parseoperand(sp, salt)) return ksparseerror(sp, PE_CIPHER_SALT);
            if (sp.skipword("and")) {
                if (!skipcipherword(sp, CW_IV)) return ksparseerror(sp, PE_CIPHER_AND);
                if (!parseoperand(sp, iv)) return ksparseerror(sp, PE_CIPHER_IV);
            }
        } else if (skipcipherword(sp, CW_IV)) {
            if (!parseoperand(sp, iv)) return ksparseerror(sp, PE_CIPHER_IV);
        } else {
            return ksparseerror(sp, PE_CIPHER_AND);
        }
    }
    if (sp.skipword("at")) {
        if (ksparseexpression(sp, false, false, keybits) != PS_NORMAL) return ksparseerror(sp, PE_CIPHER_BITS);
        if (!skipcipherword(sp, CW_BIT)) return ksparseerror(sp, PE_CIPHER_BIT);
    }
    getit(sp, it);
    return PS_NORMAL;
}

KSExecStatus KSCipherBase::exec(KSExecContext& ep) {
    KSresultvar->clear();
    KSExecContext cc(ep), kc(ep), bc(ep), sc(ep), ic(ep);
    if (!evaloperand(ciphername, cc, EE_OPERAND, line, column) || !evaloperand(key, kc, EE_OPERAND, line, column))
        return ES_ERROR;
    uint16_t bits = 0;
    if (keybits) {
        double d;
        if (!evaloperand(keybits, bc, EE_OPERAND, line, column) || !bc.getreal8(d, line, column, EE_OPERAND))
            return ES_ERROR;
        // Half up to a whole count; a negative count is the cipher's own
        // size. A count that does not fit the key size is refused rather
        // than cut to one that does.
        d = d < 0 ? 0 : std::floor(d + 0.5);
        if (!(d <= kMaxKeyBits)) {
            KSeerror->addpos(EE_OPERAND, line, column);
            return ES_ERROR;
        }
        bits = uint16_t(d);
    }
    if (!evaloperand(salt, sc, EE_OPERAND, line, column) || !evaloperand(iv, ic, EE_OPERAND, line, column))
        return ES_ERROR;
    KSExecContext ctx(ep);
    if (source->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_READ_POSITION, line, column);
        return ES_ERROR;
    }

    KSString saltbytes = salt ? sc.gettext() : KSString();
    KSString ivbytes = iv ? ic.gettext() : KSString();
    KSValue output;
    uint32_t failure = KS_CIPHER_LIBRARY;
    if (ksciphertext(decrypt, cc.gettext(), ctx.gettext(), output, failure, kc.gettext(), passwordmode, bits,
                     salt ? &saltbytes : nullptr, iv ? &ivbytes : nullptr)) {
        ctx.setvalue(std::move(output));
        if (it) it->set(ctx);
        KSresultvar->clear();
        return ES_NORMAL;
    }
    if (failure == KS_CIPHER_NO_SUCH) {
        kssetresult("invalid cipher name");
    } else if (failure == KS_CIPHER_KEY_LENGTH) {
        kssetresult("invalid keystring for specified keysize");
    } else {
        std::string text;
        ksgetsslerror(&text);
        // Some steps fail without a reason in the library's queue (the end
        // of a decryption whose mode wants a tag): an empty result would
        // read as success.
        kssetresult(text.empty() ? std::string("cipher operation failed") : text);
    }
    return ES_NORMAL;
}

// ---- the RSA commands --------------------------------------------------------------

KSRsadecrypt::KSRsadecrypt() : KSRsaBase(KS_RSA_PRIVATE_DECRYPT) {}
KSRsaencrypt::KSRsaencrypt() : KSRsaBase(KS_RSA_PUBLIC_ENCRYPT) {}
KSRsasign::KSRsasign() : KSRsaBase(KS_RSA_PRIVATE_ENCRYPT) {}
KSRsaverify::KSRsaverify() : KSRsaBase(KS_RSA_PUBLIC_DECRYPT) {}

KSRsaBase::~KSRsaBase() {
    delete data;
    delete key;
    delete passphrase;
    delete it;
}

KSReaderStatus KSRsaBase::parse(KSScriptReader& sp) {
    initpoint(sp);
    keykind = KS_KEY_PRIVATE;
    if (ksparseexpression(sp, false, true, data) != PS_NORMAL) return ksparseerror(sp, PE_RSA_DATA);
    if (!sp.skipword("with")) return ksparseerror(sp, PE_CIPHER_WITH);
    if (skipcipherword(sp, CW_PUBLICKEY)) keykind = KS_KEY_PUBLIC;
    else if (skipcipherword(sp, CW_CERT)) keykind = KS_KEY_CERTIFICATE;
    else skipcipherword(sp, CW_PRIVATEKEY);
    if (!parseoperand(sp, key)) return ksparseerror(sp, PE_CIPHER_WITH);
    if (sp.skipword("and")) {
        if (!skipcipherword(sp, CW_PASSWORD) || !parseoperand(sp, passphrase))
            return ksparseerror(sp, PE_CIPHER_WITH);
    }
    getit(sp, it);
    return PS_NORMAL;
}

KSExecStatus KSRsaBase::exec(KSExecContext& ep) {
    KSresultvar->clear();
    KSExecContext kc(ep), pc(ep);
    if (!evaloperand(key, kc, EE_OPERAND, line, column) || !evaloperand(passphrase, pc, EE_OPERAND, line, column))
        return ES_ERROR;
    KSExecContext ctx(ep);
    if (data->eval(ctx) != ES_NORMAL) {
        KSeerror->addpos(EE_READ_POSITION, line, column);
        return ES_ERROR;
    }
    KSString phrase = passphrase ? pc.gettext() : KSString();
    KSValue output;
    if (ksrsaoperation(operation, ctx.gettext(), output, kc.gettext(), keykind, passphrase ? &phrase : nullptr)) {
        ctx.setvalue(std::move(output));
        if (it) it->set(ctx);
        KSresultvar->clear();
        return ES_NORMAL;
    }
    // Now that an empty message is a success, a failure must not look like
    // one: "it" holds nothing of the input, and the result always says why
    // (some failures leave no reason with the library: a public key given
    // to a private-key operation).
    if (it) {
        KSExecContext none(ep);
        none.clear();
        it->set(none);
    }
    std::string text;
    ksgetsslerror(&text);
    kssetresult(text.empty() ? std::string("cipher operation failed") : text);
    return ES_NORMAL;
}

KSStatement* ksnewciphercommand(int32_t id) {
    switch (id) {
    case CMD_ENCRYPT:
        return new KSEncrypt();
    case CMD_DECRYPT:
        return new KSDecrypt();
    case CMD_RSADECRYPT:
        return new KSRsadecrypt();
    case CMD_RSAENCRYPT:
        return new KSRsaencrypt();
    case CMD_RSASIGN:
        return new KSRsasign();
    case CMD_RSAVERIFY:
        return new KSRsaverify();
    default:
        return nullptr;
    }
}
