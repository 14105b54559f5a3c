// The cipher commands' parse and evaluation errors, and the cipher layer
// where scripts cannot reach it: a missing library, input that ends inside
// the salted header, key sizes beyond the derived key.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "net/cipher.h"
#include "net/sslbinding.h"
#include "../scriptfixture.h"

namespace {

class Cipher : public ScriptTest {};

TEST_F(Cipher, ParseErrors) {
    const FailCase cases[] = {
        {"encrypt", PE_CIPHER_SOURCE},
        {"encrypt x with \"p\"", PE_CIPHER_USING},
        {"encrypt x using", PE_CIPHER_NAME},
        {"encrypt x using c", PE_CIPHER_WITH},
        {"encrypt x using c password p", PE_CIPHER_WITH},
        {"decrypt x using c with", PE_CIPHER_KEY},
        {"decrypt x using c with key", PE_CIPHER_KEY},
        {"encrypt x using c with p and salt", PE_CIPHER_SALT},
        {"encrypt x using c with p and iv", PE_CIPHER_IV},
        {"encrypt x using c with p and salt s and iv", PE_CIPHER_IV},
        {"encrypt x using c with key k and salt s", PE_CIPHER_AND},
        {"encrypt x using c with p and pepper", PE_CIPHER_AND},
        {"encrypt x using c with p and salt s and salt t", PE_CIPHER_AND},
        {"encrypt x using c with p and", PE_CIPHER_AND},
        {"encrypt x using c with p at", PE_CIPHER_BITS},
        {"encrypt x using c with p at 40", PE_CIPHER_BIT},
        {"encrypt x using c with p at 40 bits", PE_CIPHER_BIT},
        {"rsaencrypt", PE_RSA_DATA},
        {"rsaencrypt x", PE_CIPHER_WITH},
        {"rsaencrypt x using k", PE_CIPHER_WITH},
        {"rsaencrypt x with", PE_CIPHER_WITH},
        {"rsaencrypt x with publickey", PE_CIPHER_WITH},
        {"rsasign x with k and", PE_CIPHER_WITH},
        {"rsasign x with k and salt s", PE_CIPHER_WITH},
        {"rsasign x with k and password", PE_CIPHER_WITH},
    };
    checkfails(cases);
}

TEST_F(Cipher, FormsThatParse) {
    // Every optional part in its place; none of them runs the library.
    const char* forms[] = {
        "encrypt x using c with k",
        "encrypt x using c with password k and salt s and iv v at 128 bit",
        "decrypt x using c with key k and iv v at 64 * 2 bit",
        "encrypt x using c with p and iv v",
        "rsaencrypt x with publickey k",
        "rsaverify x with cert k",
        "rsadecrypt x with privatekey k and password p",
        "rsasign x with k and password p",
    };
    for (const char* f : forms) EXPECT_EQ(compile(std::string("on test\n") + f + "\nend test\n"), PS_NORMAL) << f;
}

TEST_F(Cipher, OperandsThatDoNotEvaluate) {
    const FailCase cases[] = {
        {"encrypt \"x\" using \"a\" + 1 with \"p\"", EE_OPERAND},
        {"encrypt \"x\" using \"aes-128-cbc\" with (\"a\" + 1)", EE_OPERAND},
        {"encrypt \"x\" using \"aes-128-cbc\" with \"p\" and salt (\"a\" + 1)", EE_OPERAND},
        {"encrypt \"x\" using \"aes-128-cbc\" with \"p\" and iv (\"a\" + 1)", EE_OPERAND},
        {"encrypt \"x\" using \"aes-128-cbc\" with \"p\" at \"many\" bit", EE_OPERAND},
        {"encrypt \"x\" using \"aes-128-cbc\" with \"p\" at 65535.5 bit", EE_OPERAND},
        {"encrypt \"x\" + 1 using \"aes-128-cbc\" with \"p\"", EE_READ_POSITION},
        {"decrypt \"x\" + 1 using \"aes-128-cbc\" with \"p\"", EE_READ_POSITION},
        {"rsasign \"x\" with (\"a\" + 1)", EE_OPERAND},
        {"rsasign \"x\" with \"k\" and password (\"a\" + 1)", EE_OPERAND},
        {"rsasign \"x\" + 1 with \"k\"", EE_READ_POSITION},
    };
    checkfails(cases);
}

// The crypto library under another file name for the duration.
class OtherLibrary {
public:
    explicit OtherLibrary(const char* name) {
        ksshutdowncrypto();
        KScryptolibrary = name;
    }
    ~OtherLibrary() {
        ksshutdowncrypto();
        KScryptolibrary = old;
    }

private:
    const char* old = KScryptolibrary;
};

TEST_F(Cipher, WithoutTheLibraryEveryPathSaysSo) {
    // No such file, and a library that lacks the crypto functions.
    for (const char* name : {"/nonexistent/libcrypto.so.3", "libz.so.1"}) {
        OtherLibrary other(name);
        EXPECT_FALSE(ksinitcrypto()) << name;
        EXPECT_FALSE(KScryptostarted);
        EXPECT_EQ(KSsslsymbols.EVP_CipherInit_ex, nullptr) << name;
        std::string text = "stale";
        EXPECT_EQ(ksgetsslerror(&text), 0u);
        EXPECT_EQ(text, "ssl library not found") << name;
        check({
            {"put \"kept\" into it\n"
             "encrypt \"x\" using \"aes-128-cbc\" with \"p\"\nput it && the result\n"
             "decrypt \"x\" using \"aes-128-cbc\" with key \"1234567890123456\"\nput it && the result\n"
             "rsaencrypt \"x\" with publickey \"k\"\nput it && the result",
             // A failed RSA command empties it.
             "kept ssl library not found\nkept ssl library not found\n ssl library not found\n"},
        });
    }
    // The next start after a failed one binds again.
    EXPECT_TRUE(ksinitcrypto());
    EXPECT_NE(KSsslsymbols.EVP_CipherInit_ex, nullptr);
}

std::string cipher(bool decrypt, const char* name, KSString data, const std::string& key, bool password,
                uint16_t bits = 0, uint32_t* failure = nullptr) {
    KSValue out;
    uint32_t why = KS_CIPHER_LIBRARY;
    bool ok = ksciphertext(decrypt, KSString(name), data, out, why, KSString(key), password, bits, nullptr, nullptr);
    if (failure) *failure = why;
    return ok ? std::string(out.textview().view()) : "<failed>";
}

TEST_F(Cipher, InputEndingInsideTheSaltedHeader) {
    // 10 to 15 bytes that begin like a header are no header: they are
    // decrypted as they are, and nothing past their end is read (each sits
    // in a heap block of its own size, which the sanitizer build guards).
    for (size_t n = 10; n < 16; n++) {
        std::unique_ptr<char[]> bytes(new char[n]);
        std::memcpy(bytes.get(), "Salted__ABCDEFGH", n);
        uint32_t failure = 99;
        EXPECT_EQ(cipher(true, "aes-128-cbc", KSString(bytes.get(), uint32_t(n)), "p", true, 0, &failure), "<failed>");
        EXPECT_EQ(failure, KS_CIPHER_LIBRARY) << n;
        std::string text;
        ksgetsslerror(&text);
        EXPECT_FALSE(text.empty()) << n;
    }
    // A stream cipher has no block to fill: 12 bytes decrypt to 12 bytes,
    // so the header was not skipped.
    std::string plain = cipher(true, "rc4", KSString("Salted__ABCD"), "p", true);
    EXPECT_EQ(plain.size(), 12u);
}

TEST_F(Cipher, KeySizesBeyondTheDerivedKey) {
    // rc4 at the largest count: a key of 8191 bytes, in key and password mode.
    std::string key(8191, 'k');
    std::string secret = cipher(false, "rc4", KSString("plain text"), key, false, 65535);
    ASSERT_NE(secret, "<failed>");
    EXPECT_EQ(cipher(true, "rc4", KSString(secret), key, false, 65535), "plain text");
    secret = cipher(false, "rc4", KSString("plain text"), "p", true, 65535);
    ASSERT_NE(secret, "<failed>");
    EXPECT_EQ(cipher(true, "rc4", KSString(secret), "p", true, 65535), "plain text");
    uint32_t failure = 0;
    EXPECT_EQ(cipher(false, "rc4", KSString("x"), key, false, 0, &failure), "<failed>");
    EXPECT_EQ(failure, KS_CIPHER_KEY_LENGTH);
}

}  // namespace
