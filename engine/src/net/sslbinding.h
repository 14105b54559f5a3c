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
#include <openssl/ssl.h>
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
    X(X509_STORE_CTX_get_ex_data)                                                                   \
    X(X509_check_host)                                                                              \
    X(X509_check_ip_asc)                                                                            \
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
    X(OPENSSL_sk_value)                                                                             \
    X(X509_get_ext_d2i)                                                                             \
    X(GENERAL_NAMES_free)                                                                           \
    X(ASN1_STRING_get0_data)                                                                        \
    X(ASN1_STRING_length)

// One address per function, all empty until bound. Nothing calls an entry
// unless the cipher layer has started (ksinitcrypto).
struct KSSSLSymbols {
#define KS_SYMBOL_ENTRY(name) decltype(&::name) name = nullptr;
    KS_CRYPTO_FUNCTIONS(KS_SYMBOL_ENTRY)
#undef KS_SYMBOL_ENTRY
};
extern KSSSLSymbols KSsslsymbols;

// The SSL library's functions, for the secure sockets. It is bound apart
// from the crypto library: a machine without it still has the ciphers.
#define KS_SSL_FUNCTIONS(X)                                                                         \
    X(OPENSSL_init_ssl)                                                                             \
    X(TLS_method)                                                                                   \
    X(SSL_CTX_new)                                                                                  \
    X(SSL_CTX_free)                                                                                 \
    X(SSL_CTX_set_default_verify_paths)                                                             \
    X(SSL_CTX_load_verify_locations)                                                                \
    X(SSL_CTX_set_verify)                                                                           \
    X(SSL_CTX_set_verify_depth)                                                                     \
    X(SSL_CTX_set_options)                                                                          \
    X(SSL_new)                                                                                      \
    X(SSL_free)                                                                                     \
    X(SSL_set_fd)                                                                                   \
    X(SSL_set_connect_state)                                                                        \
    X(SSL_set_accept_state)                                                                         \
    X(SSL_connect)                                                                                  \
    X(SSL_accept)                                                                                   \
    X(SSL_read)                                                                                     \
    X(SSL_write)                                                                                    \
    X(SSL_get_error)                                                                                \
    X(SSL_shutdown)                                                                                 \
    X(SSL_clear)                                                                                    \
    X(SSL_get1_peer_certificate)                                                                    \
    X(SSL_pending)                                                                                  \
    X(SSL_get_verify_result)                                                                        \
    X(SSL_ctrl)                                                                                     \
    X(SSL_set_ex_data)                                                                              \
    X(SSL_get_ex_data)                                                                              \
    X(SSL_get_ex_data_X509_STORE_CTX_idx)                                                           \
    X(SSL_CTX_use_certificate_chain_file)                                                           \
    X(SSL_CTX_use_PrivateKey_file)                                                                  \
    X(SSL_CTX_check_private_key)

struct KSSSLSocketSymbols {
#define KS_SYMBOL_ENTRY(name) decltype(&::name) name = nullptr;
    KS_SSL_FUNCTIONS(KS_SYMBOL_ENTRY)
#undef KS_SYMBOL_ENTRY
};
extern KSSSLSocketSymbols KSsslsocketsymbols;
// The file name the SSL library is opened by ("libssl.so.3").
extern const char* KSssllibrary;
// Opens the SSL library and fills its table: true when every function was
// found. On failure the table is left empty.
bool ksloadsslsockets();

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
