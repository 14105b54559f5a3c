// The crypto library, bound by name at run time.
//
// The engine does not link the SSL libraries: the cipher layer opens the
// crypto library by its file name when it first starts, and finds every
// function the engine uses in it. A machine without the library still runs
// the engine; only the ciphers, RSA and secure sockets then fail, with a
// text. Every call into the library goes through the one table below, whose
// entries carry the library functions' own signatures.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// The crypto library's functions, in the order they are looked up. A
// library that lacks any of them counts as absent, also for the ones only
// the secure sockets call.
#define KS_CRYPTO_FUNCTIONS(X)                                                                      \
    X(OPENSSL_init_crypto)                                                                          \
    X(OSSL_PROVIDER_load)                                                                           \
    X(OSSL_PROVIDER_unload)                                                                         \
    X(EVP_CIPHER_CTX_new)                                                                           \
    X(EVP_CIPHER_CTX_free)                                                                          \
    X(EVP_CipherInit_ex)                                                                            \
    X(EVP_CipherUpdate)                                                                             \
    X(EVP_CipherFinal_ex)                                                                           \
    X(EVP_CIPHER_CTX_set_key_length)                                                                \
    X(EVP_CIPHER_CTX_get_key_length)                                                                \
    X(EVP_CIPHER_CTX_get_block_size)                                                                \
    X(EVP_CIPHER_get_key_length)                                                                    \
    X(EVP_BytesToKey)                                                                               \
    X(EVP_get_cipherbyname)                                                                         \
    X(EVP_md5)                                                                                      \
    X(EVP_PKEY_free)                                                                                \
    X(EVP_PKEY_is_a)                                                                                \
    X(EVP_PKEY_get_size)                                                                            \
    X(EVP_PKEY_CTX_new)                                                                             \
    X(EVP_PKEY_CTX_free)                                                                            \
    X(EVP_PKEY_CTX_set_rsa_padding)                                                                 \
    X(EVP_PKEY_encrypt_init)                                                                        \
    X(EVP_PKEY_encrypt)                                                                             \
    X(EVP_PKEY_decrypt_init)                                                                        \
    X(EVP_PKEY_decrypt)                                                                             \
    X(EVP_PKEY_sign_init)                                                                           \
    X(EVP_PKEY_sign)                                                                                \
    X(EVP_PKEY_verify_recover_init)                                                                 \
    X(EVP_PKEY_verify_recover)                                                                      \
    X(ERR_get_error)                                                                                \
    X(ERR_clear_error)                                                                              \
    X(ERR_error_string_n)                                                                           \
    X(RAND_bytes)                                                                                   \
    X(X509_EXTENSION_get_object)                                                                    \
    X(X509_NAME_oneline)                                                                            \
    X(X509_NAME_get_text_by_NID)                                                                    \
    X(X509_STORE_CTX_get_error)                                                                     \
    X(X509_STORE_CTX_get_error_depth)                                                               \
    X(X509_STORE_CTX_get_current_cert)                                                              \
    X(X509_verify_cert_error_string)                                                                \
    X(X509_get_issuer_name)                                                                         \
    X(X509_get_subject_name)                                                                        \
    X(X509_get_ext_count)                                                                           \
    X(X509_get_pubkey)                                                                              \
    X(X509_get_ext)                                                                                 \
    X(X509_free)                                                                                    \
    X(X509V3_EXT_get)                                                                               \
    X(BIO_free)                                                                                     \
    X(BIO_new_mem_buf)                                                                              \
    X(BIO_ctrl)                                                                                     \
    X(PEM_read_bio_X509_AUX)                                                                        \
    X(PEM_read_bio_PUBKEY)                                                                          \
    X(PEM_read_bio_PrivateKey)                                                                      \
    X(OBJ_obj2nid)                                                                                  \
    X(OBJ_nid2sn)                                                                                   \
    X(OBJ_NAME_do_all_sorted)                                                                       \
    X(d2i_X509_bio)                                                                                 \
    X(d2i_PUBKEY_bio)                                                                               \
    X(d2i_PrivateKey_bio)                                                                           \
    X(OPENSSL_sk_num)                                                                               \
    X(OPENSSL_sk_value)

// One address per function, all empty until bound. Nothing calls an entry
// unless the cipher layer has started (ksinitcrypto).
struct KSSSLSymbols {
#define KS_SYMBOL_ENTRY(name) decltype(&::name) name = nullptr;
    KS_CRYPTO_FUNCTIONS(KS_SYMBOL_ENTRY)
#undef KS_SYMBOL_ENTRY
};
extern KSSSLSymbols KSsslsymbols;

// The file name the crypto library is opened by ("libcrypto.so.3"); where
// it is searched for is the dynamic loader's business.
extern const char* KScryptolibrary;

// Finds a symbol in a loaded library image: true with its address.
bool ksresolvesymbol(void* image, const char* name, void*& address);
// Opens the crypto library and fills the table: true when the library was
// found and every function in it. On failure the table is left empty.
bool ksloadcrypto();
// Binds the libraries the cipher layer needs.
bool ksloadssllibraries();
