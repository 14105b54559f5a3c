// The cipher and RSA layer: symmetric ciphers with a key or a password (the
// salted format of the usual command-line tool: "Salted__", eight salt bytes,
// then the cipher's output, key and IV derived with MD5 and one iteration),
// and RSA with PKCS #1 v1.5 block formatting and PEM keys. It runs on the
// crypto library bound at run time and starts it on first use. Outputs are
// new values for the caller; failures leave the library's error pending for
// ksgetsslerror.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/types.h>

#include "script/kstring.h"
#include "script/value.h"

// The layer was started (ksinitcrypto succeeded since the last shut-down).
extern bool KScryptostarted;

// Starts the layer once: binds the libraries (a failure is tried again at
// the next use) and loads the library's default and legacy providers, so
// that the old ciphers (bf, cast, des, desx, rc2, rc4) are there.
bool ksinitcrypto();
// Releases what the start loaded; called by the engine's close.
void ksshutdowncrypto();
// Starts the layer and takes the library's pending error: its code (0 when
// none), its text (at most 255 bytes, empty when none) into text. Without
// the library the text is "ssl library not found" and the code 0.
unsigned long ksgetsslerror(std::string* text);

// The names of the symmetric ciphers a script may ask for, each with its
// key size in bits ("bf,128"), one a line in a fixed order; a name the
// library cannot make (rc5, which builds leave out, or an old cipher without
// the legacy provider) is left out. False when the library cannot start.
bool kscipherlist(std::string& out);

// Why ksciphertext gave no output.
enum KSCipherFailure : uint32_t {
    KS_CIPHER_LIBRARY = 0,         // the library failed: its error is pending
    KS_CIPHER_NO_SUCH = 789,       // no cipher of that name
    KS_CIPHER_KEY_LENGTH = 790,    // the key's length does not suit the cipher
};

// Runs a symmetric cipher over data. In key mode the key's length must be
// the cipher's (after keybits, when not 0, set it to keybits / 8 bytes); in
// password mode the key and IV come from the password and a salt: the given
// salt's first 8 bytes (zero-filled), else 8 random bytes. A given IV (its
// first 16 bytes, zero-filled) replaces the derived or empty one. True with
// the output in out; false with the reason in failure.
bool ksciphertext(bool decrypt, KSString ciphername, KSString data, KSValue& out, uint32_t& failure,
                  KSString key, bool passwordmode, uint16_t keybits, const KSString* salt, const KSString* iv);

// RSA operations and the key kinds they read.
enum KSRsaOperation : uint32_t {
    KS_RSA_PRIVATE_DECRYPT = 0,  // rsadecrypt
    KS_RSA_PUBLIC_ENCRYPT = 1,   // rsaencrypt
    KS_RSA_PRIVATE_ENCRYPT = 2,  // rsasign
    KS_RSA_PUBLIC_DECRYPT = 3,   // rsaverify
};
enum KSKeyKind : uint32_t { KS_KEY_PUBLIC = 0, KS_KEY_CERTIFICATE = 1, KS_KEY_PRIVATE = 2 };
// Formats of the key readers.
enum KSKeyFormat : uint32_t { KS_KEY_DER = 1, KS_KEY_PEM = 3 };

// One RSA operation with a PEM key; without a pass phrase the default one
// (ksdefaultpassphrase) opens a protected private key. The private-key
// operations refuse any other kind of key before the library is started.
// True with the output in out.
bool ksrsaoperation(uint32_t operation, KSString data, KSValue& out, KSString key, uint32_t keykind,
                    const KSString* passphrase);

// Key readers over bytes in memory, DER or PEM, a pass phrase for a
// protected one; null when the bytes do not load. The caller frees the
// result through the bound library (X509_free, EVP_PKEY_free).
X509* ksloadcertificate(KSString bytes, uint32_t format, const KSString* passphrase);
EVP_PKEY* ksloadprivatekey(KSString bytes, uint32_t format, const KSString* passphrase);
EVP_PKEY* ksloadpublickey(KSString bytes, uint32_t format, const KSString* passphrase);

// The pass phrase of private keys when a script gives none: the
// KSRSAPASSPHRASE environment variable, else the engine's default.
std::string ksdefaultpassphrase();
