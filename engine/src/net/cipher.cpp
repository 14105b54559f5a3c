/*
 * Encrypts and decrypts data with named symmetric ciphers, loads certificates and keys, and runs
 * RSA operations, all through the OpenSSL functions in KSsslsymbols. That table is usable only
 * after ksinitcrypto() has succeeded, so the entry points that need the library call it first.
 * Failures come back as false or null, and the library's reason stays in its error queue for
 * ksgetsslerror(). For that reason the cipher and RSA operations clear the queue when they begin,
 * not when they fail.
 */
#include "net/cipher.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "net/sslbinding.h"

bool KScryptostarted = false;

namespace {

OSSL_PROVIDER* defaultprovider = nullptr;
OSSL_PROVIDER* legacyprovider = nullptr;

// The pass phrase of keys protected with the engine's default; a setting,
// not a secret of the program (KSRSAPASSPHRASE replaces it).
constexpr const char* kDefaultPassphrase = "wintermootcrypt";

constexpr char kSaltMagic[] = "Salted__";
constexpr uint32_t kSaltLength = 8;
constexpr uint32_t kHeaderLength = 8 + kSaltLength;
// The library takes lengths as int: longer data goes through in pieces.
constexpr uint32_t kPiece = 1u << 28;

// Hands the pass phrase to the PEM reader, which never asks on a terminal.
int passphrasecallback(char* buffer, int size, int, void* userdata) {
    const auto* phrase = static_cast<const KSString*>(userdata);
    if (!phrase || size <= 0) return 0;
    int n = int(std::min<uint32_t>(phrase->length, uint32_t(size)));
    if (n) std::memcpy(buffer, phrase->ptr, size_t(n));
    return n;
}

// A memory stream over the bytes; null when they are too long for one.
BIO* memorystream(KSString bytes) {
    // The stream reads the bytes in place, so they must stay valid until it is freed; the loaders
    // free it before they return.
    if (bytes.length > uint32_t(INT_MAX)) return nullptr;
    return KSsslsymbols.BIO_new_mem_buf(bytes.ptr, int(bytes.length));
}

}  // namespace

// ---- start and stop ------------------------------------------------------------

bool ksinitcrypto() {
    if (KScryptostarted) return true;
    if (!ksloadssllibraries()) return false;
    auto& ssl = KSsslsymbols;
    ssl.OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                                OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                            nullptr);
    // Loading one provider by hand stops the default one loading by
    // itself: both go in. A library without the legacy module still runs
    // the modern ciphers; the old names then fail as the library says.
    defaultprovider = ssl.OSSL_PROVIDER_load(nullptr, "default");
    legacyprovider = ssl.OSSL_PROVIDER_load(nullptr, "legacy");
    // A missing legacy module leaves entries in the error queue, which must not show up as the
    // reason of a later failure.
    ssl.ERR_clear_error();
    KScryptostarted = true;
    return true;
}

void ksshutdowncrypto() {
    if (!KScryptostarted) return;
    auto& ssl = KSsslsymbols;
    if (legacyprovider) ssl.OSSL_PROVIDER_unload(legacyprovider);
    if (defaultprovider) ssl.OSSL_PROVIDER_unload(defaultprovider);
    legacyprovider = defaultprovider = nullptr;
    ssl.ERR_clear_error();
    KScryptostarted = false;
}

// Returns the oldest queued error and, if asked, its text. With nothing queued the result is 0 and
// the text is empty; without a library it is also 0, but the text says so.
unsigned long ksgetsslerror(std::string* text) {
    if (!ksinitcrypto()) {
        if (text) *text = "ssl library not found";
        return 0;
    }
    auto& ssl = KSsslsymbols;
    unsigned long code = ssl.ERR_get_error();
    if (text) {
        text->clear();
        if (code) {
            char buffer[256];
            ssl.ERR_error_string_n(code, buffer, sizeof buffer);
            *text = buffer;
        }
    }
    // One failure can queue several entries; the rest would otherwise be
    // reported as the reason of the next one.
    ssl.ERR_clear_error();
    return code;
}

std::string ksdefaultpassphrase() {
    // A variable that is set but empty gives an empty pass phrase, not the default.
    const char* e = std::getenv("KSRSAPASSPHRASE");
    return e ? std::string(e) : std::string(kDefaultPassphrase);
}

// ---- symmetric ciphers -------------------------------------------------------------

namespace {

struct CipherName {
    const char* name;
    uint16_t keybits;
};

// The cipher names scripts know, in the order they are listed.
constexpr CipherName kCipherNames[] = {
    {"bf", 128},          {"bf-cbc", 128},       {"bf-cfb", 128},       {"bf-ecb", 128},
    {"bf-ofb", 128},      {"blowfish", 128},     {"cast", 128},         {"cast-cbc", 128},
    {"cast5-cbc", 128},   {"cast5-cfb", 128},    {"cast5-ecb", 128},    {"cast5-ofb", 128},
    {"des", 64},          {"des-cbc", 64},       {"des-cfb", 64},       {"des-ecb", 64},
    {"des-ede", 128},     {"des-ede-cbc", 128},  {"des-ede-cfb", 128},  {"des-ede-ofb", 128},
    {"des-ede3", 192},    {"des-ede3-cbc", 192}, {"des-ede3-cfb", 192}, {"des-ede3-ofb", 192},
    {"des-ofb", 64},      {"des3", 192},         {"desx", 192},         {"desx-cbc", 192},
    {"rc2", 128},         {"rc2-40-cbc", 40},    {"rc2-64-cbc", 64},    {"rc2-cbc", 128},
    {"rc2-cfb", 128},     {"rc2-ecb", 128},      {"rc2-ofb", 128},      {"rc4", 128},
    {"rc4-40", 40},       {"rc5", 128},          {"rc5-cbc", 128},      {"rc5-cfb", 128},
    {"rc5-ecb", 128},     {"rc5-ofb", 128},
};

}  // namespace

// Builds lines of name and key bits, with a line break between them and none at the end, such as
// bf,128 followed by bf-cbc,128. The names are probed anew on each call, and a library that offers
// none of them gives an empty list and true.
bool kscipherlist(std::string& out) {
    out.clear();
    if (!ksinitcrypto()) return false;
    auto& ssl = KSsslsymbols;
    for (const CipherName& c : kCipherNames) {
        // A name the library knows may still have no implementation among
        // the loaded providers: setting up a context finds out.
        const EVP_CIPHER* cipher = ssl.EVP_get_cipherbyname(c.name);
        EVP_CIPHER_CTX* ctx = cipher ? ssl.EVP_CIPHER_CTX_new() : nullptr;
        bool made = ctx && ssl.EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, 1) == 1;
        if (ctx) ssl.EVP_CIPHER_CTX_free(ctx);
        if (!made) continue;
        if (!out.empty()) out += '\n';
        out += c.name;
        out += ',';
        out += std::to_string(c.keybits);
    }
    ssl.ERR_clear_error();
    return true;
}

// Works in steps whose order matters: choose the cipher, fix the key length, obtain key and IV,
// then start the context with them. In password mode key and IV are derived from the pass phrase
// and a salt, and encryption puts the magic and the salt in front of the output; otherwise the key
// is used as given. out is set only on success.
bool ksciphertext(bool decrypt, KSString ciphername, KSString data, KSValue& out, uint32_t& failure,
                  KSString key, bool passwordmode, uint16_t keybits, const KSString* salt, const KSString* iv) {
    // Set first, so that a plain return of false means an error of the library; the two other
    // causes replace it where they occur.
    failure = KS_CIPHER_LIBRARY;
    if (!ksinitcrypto()) return false;
    auto& ssl = KSsslsymbols;
    ssl.ERR_clear_error();

    // The library reads the name as a C string: des, a zero byte and more text would pass as des,
    // so such a name is refused.
    std::string name(ciphername.view());
    const EVP_CIPHER* cipher =
        name.find('\0') == std::string::npos ? ssl.EVP_get_cipherbyname(name.c_str()) : nullptr;
    if (!cipher) {
        failure = KS_CIPHER_NO_SUCH;
        return false;
    }
    struct ContextDeleter {
        void operator()(EVP_CIPHER_CTX* c) const { KSsslsymbols.EVP_CIPHER_CTX_free(c); }
    };
    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> ctx(ssl.EVP_CIPHER_CTX_new());
    int enc = decrypt ? 0 : 1;
    if (!ctx || !ssl.EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, enc)) return false;
    if (keybits && !ssl.EVP_CIPHER_CTX_set_key_length(ctx.get(), keybits / 8)) return false;
    int keylength = ssl.EVP_CIPHER_CTX_get_key_length(ctx.get());
    if (keylength < 0) return false;

    // The key buffer holds whichever is longer, the context's key or the
    // derived one: a key length raised with keybits reads zero bytes past
    // the derived key, never past the buffer.
    size_t keysize = std::max({size_t(keylength), size_t(ssl.EVP_CIPHER_get_key_length(cipher)),
                               size_t(EVP_MAX_KEY_LENGTH)});
    std::vector<unsigned char> keybuffer(keysize, 0);
    unsigned char ivbuffer[EVP_MAX_IV_LENGTH] = {};
    unsigned char saltbuffer[kSaltLength] = {};

    if (passwordmode) {
        // A given salt fills the buffer from the front and is cut at 8 bytes; 3 bytes are followed
        // by 5 zeros. Random bytes are drawn only when no salt was passed at all, and a header
        // read below overwrites them.
        if (salt) std::memcpy(saltbuffer, salt->ptr, std::min(salt->length, kSaltLength));
        else if (ssl.RAND_bytes(saltbuffer, int(kSaltLength)) != 1) return false;
        // Only input long enough to hold the whole header counts as salted.
        if (decrypt && data.length >= kHeaderLength && std::memcmp(data.ptr, kSaltMagic, 8) == 0) {
            // A non-empty salt from the caller wins over the one in the header, but the header is
            // taken off in both cases.
            if (!salt || salt->length == 0) std::memcpy(saltbuffer, data.ptr + 8, kSaltLength);
            data = KSString(data.ptr + kHeaderLength, data.length - kHeaderLength);
        }
        if (key.length > uint32_t(INT_MAX)) return false;
        // Derives key and IV together, with MD5 and one round. The output does not record these
        // choices, so a change here would make existing encrypted data unreadable.
        if (ssl.EVP_BytesToKey(cipher, ssl.EVP_md5(), saltbuffer, reinterpret_cast<const unsigned char*>(key.ptr),
                               int(key.length), 1, keybuffer.data(), ivbuffer) == 0)
            return false;
    } else {
        // The key must fit exactly, after any change by keybits: with 16 bytes expected, 15 or 17
        // are refused under a code of their own.
        if (key.length != uint32_t(keylength)) {
            failure = KS_CIPHER_KEY_LENGTH;
            return false;
        }
        if (key.length) std::memcpy(keybuffer.data(), key.ptr, key.length);
    }
    if (iv && iv->length) {
        // Cleared first, so that a short IV is followed by zeros and not by the rest of the
        // derived one.
        std::memset(ivbuffer, 0, sizeof ivbuffer);
        std::memcpy(ivbuffer, iv->ptr, std::min<size_t>(iv->length, sizeof ivbuffer));
    }
    // The null cipher keeps the one set above together with its key length; naming it again would
    // start from the default length.
    if (!ssl.EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, keybuffer.data(), ivbuffer, enc)) return false;

    bool header = passwordmode && !decrypt;
    // Padding adds at most one block. 20 bytes encrypted with bf and a pass phrase reserve 20 + 8
    // + 16 = 44 and fill 16 + 24 = 40, which narrow() cuts to at the end. The sum is 64 bits wide,
    // so it cannot wrap before the check.
    uint64_t room = uint64_t(data.length) + uint64_t(ssl.EVP_CIPHER_CTX_get_block_size(ctx.get())) +
                    (header ? kHeaderLength : 0);
    if (room > UINT32_MAX - 64) return false;
    KSValue result;
    unsigned char* start = reinterpret_cast<unsigned char*>(result.newtext(uint32_t(room)));
    unsigned char* p = start;
    if (header) {
        std::memcpy(p, kSaltMagic, 8);
        std::memcpy(p + 8, saltbuffer, kSaltLength);
        p += kHeaderLength;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(data.ptr);
    for (uint32_t done = 0; done < data.length;) {
        uint32_t n = std::min(kPiece, data.length - done);
        int written = 0;
        if (!ssl.EVP_CipherUpdate(ctx.get(), p, &written, in + done, int(n))) return false;
        p += written;
        done += n;
    }
    int written = 0;
    // In a padded block mode this writes the last block when encrypting. When decrypting it checks
    // the padding, so a wrong key or cut data usually fails here, with out untouched.
    if (!ssl.EVP_CipherFinal_ex(ctx.get(), p, &written)) return false;
    p += written;
    result.narrow(0, uint32_t(p - start));
    out = std::move(result);
    return true;
}

// ---- keys --------------------------------------------------------------------------

X509* ksloadcertificate(KSString bytes, uint32_t format, const KSString* passphrase) {
    if (!ksinitcrypto()) return nullptr;
    auto& ssl = KSsslsymbols;
    BIO* b = memorystream(bytes);
    if (!b) return nullptr;
    X509* x = nullptr;
    if (format == KS_KEY_PEM)
        x = ssl.PEM_read_bio_X509_AUX(b, nullptr, passphrasecallback, const_cast<KSString*>(passphrase));
    else if (format == KS_KEY_DER)
        x = ssl.d2i_X509_bio(b, nullptr);
    ssl.BIO_free(b);
    return x;
}

// A protected PEM key is opened with the pass phrase through passphrasecallback(); a wrong phrase
// gives null. The caller frees the key.
EVP_PKEY* ksloadprivatekey(KSString bytes, uint32_t format, const KSString* passphrase) {
    if (!ksinitcrypto()) return nullptr;
    auto& ssl = KSsslsymbols;
    BIO* b = memorystream(bytes);
    if (!b) return nullptr;
    EVP_PKEY* k = nullptr;
    if (format == KS_KEY_PEM)
        k = ssl.PEM_read_bio_PrivateKey(b, nullptr, passphrasecallback, const_cast<KSString*>(passphrase));
    else if (format == KS_KEY_DER)
        k = ssl.d2i_PrivateKey_bio(b, nullptr);
    ssl.BIO_free(b);
    return k;
}

EVP_PKEY* ksloadpublickey(KSString bytes, uint32_t format, const KSString* passphrase) {
    if (!ksinitcrypto()) return nullptr;
    auto& ssl = KSsslsymbols;
    BIO* b = memorystream(bytes);
    if (!b) return nullptr;
    EVP_PKEY* k = nullptr;
    if (format == KS_KEY_PEM)
        k = ssl.PEM_read_bio_PUBKEY(b, nullptr, passphrasecallback, const_cast<KSString*>(passphrase));
    else if (format == KS_KEY_DER)
        k = ssl.d2i_PUBKEY_bio(b, nullptr);
    ssl.BIO_free(b);
    return k;
}

// ---- RSA ---------------------------------------------------------------------------

bool ksrsaoperation(uint32_t operation, KSString data, KSValue& out, KSString key, uint32_t keykind,
                    const KSString* passphrase) {
    bool privateop = operation == KS_RSA_PRIVATE_DECRYPT || operation == KS_RSA_PRIVATE_ENCRYPT;
    // The private operations need a private key, while the public ones take any kind, since a
    // private key holds the public part too.
    if (operation > KS_RSA_PUBLIC_DECRYPT || (privateop && keykind != KS_KEY_PRIVATE)) return false;
    if (!ksinitcrypto()) return false;
    auto& ssl = KSsslsymbols;
    ssl.ERR_clear_error();

    std::string fallback;
    KSString phrase;
    if (passphrase) {
        phrase = *passphrase;
    } else {
        fallback = ksdefaultpassphrase();
        phrase = KSString(fallback);
    }
    EVP_PKEY* pkey = nullptr;
    switch (keykind) {
    case KS_KEY_PUBLIC:
        pkey = ksloadpublickey(key, KS_KEY_PEM, &phrase);
        break;
    case KS_KEY_CERTIFICATE:
        if (X509* x = ksloadcertificate(key, KS_KEY_PEM, &phrase)) {
            // The key comes with a reference of its own, so the certificate can be freed at once.
            pkey = ssl.X509_get_pubkey(x);
            ssl.X509_free(x);
        }
        break;
    case KS_KEY_PRIVATE:
        pkey = ksloadprivatekey(key, KS_KEY_PEM, &phrase);
        break;
    default:
        break;
    }
    if (!pkey) return false;
    bool ok = false;
    EVP_PKEY_CTX* ctx = nullptr;
    int size = ssl.EVP_PKEY_get_size(pkey);
    if (ssl.EVP_PKEY_is_a(pkey, "RSA") && size > 0 && data.length <= uint32_t(INT_MAX) &&
        (ctx = ssl.EVP_PKEY_CTX_new(pkey, nullptr))) {
        int ready = 0;
        switch (operation) {
        case KS_RSA_PRIVATE_DECRYPT: ready = ssl.EVP_PKEY_decrypt_init(ctx); break;
        case KS_RSA_PUBLIC_ENCRYPT: ready = ssl.EVP_PKEY_encrypt_init(ctx); break;
        case KS_RSA_PRIVATE_ENCRYPT: ready = ssl.EVP_PKEY_sign_init(ctx); break;
        case KS_RSA_PUBLIC_DECRYPT: ready = ssl.EVP_PKEY_verify_recover_init(ctx); break;
        }
        // Signing and recovering work on the data as it is, no digest: the
        // raw private-key encryption and public-key decryption of PKCS #1.
        if (ready > 0 && ssl.EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0) {
            KSValue result;
            auto* buffer = reinterpret_cast<unsigned char*>(result.newtext(uint32_t(size)));
            const auto* in = reinterpret_cast<const unsigned char*>(data.ptr);
            size_t length = size_t(size);
            int done = 0;
            switch (operation) {
            case KS_RSA_PRIVATE_DECRYPT: done = ssl.EVP_PKEY_decrypt(ctx, buffer, &length, in, data.length); break;
            case KS_RSA_PUBLIC_ENCRYPT: done = ssl.EVP_PKEY_encrypt(ctx, buffer, &length, in, data.length); break;
            case KS_RSA_PRIVATE_ENCRYPT: done = ssl.EVP_PKEY_sign(ctx, buffer, &length, in, data.length); break;
            case KS_RSA_PUBLIC_DECRYPT:
                done = ssl.EVP_PKEY_verify_recover(ctx, buffer, &length, in, data.length);
                break;
            }
            // An empty message decrypts (or is recovered) to no bytes: a
            // success like any other.
            if (done > 0 && length <= size_t(size)) {
                result.narrow(0, uint32_t(length));
                out = std::move(result);
                ok = true;
            }
        }
        ssl.EVP_PKEY_CTX_free(ctx);
    }
    ssl.EVP_PKEY_free(pkey);
    return ok;
}
