/*
 * Opens the crypto and SSL libraries at run time and fills a separate table of function addresses
 * for each. Both loaders look up every listed name into a local table and copy it to the global
 * one only when nothing is missing, so a table ends up either full or empty.
 */
#include "net/sslbinding.h"

#include <dlfcn.h>

KSSSLSymbols KSsslsymbols;
const char* KScryptolibrary = "libcrypto.so.3";

// With glibc a null handle makes dlsym search the whole process, so a null image is answered with
// a null address instead.
bool ksresolvesymbol(void* image, const char* name, void*& address) {
    address = image ? dlsym(image, name) : nullptr;
    return address != nullptr;
}

bool ksloadcrypto() {
    // Once opened, an image stays loaded for the life of the process: a
    // second open of the same file only counts up the loader's reference.
    void* image = dlopen(KScryptolibrary, RTLD_NOW | RTLD_LOCAL);
    if (!image) {
        KSsslsymbols = KSSSLSymbols();
        return false;
    }
    KSSSLSymbols found;
    void* address = nullptr;
// The return leaves the whole loader at the first missing symbol, dropping the addresses already
// gathered in the local table.
#define KS_SYMBOL_RESOLVE(name)                                                 \
    if (!ksresolvesymbol(image, #name, address)) {                               \
        KSsslsymbols = KSSSLSymbols();                                           \
        return false;                                                            \
    }                                                                            \
    found.name = reinterpret_cast<decltype(found.name)>(address);
    KS_CRYPTO_FUNCTIONS(KS_SYMBOL_RESOLVE)
#undef KS_SYMBOL_RESOLVE
    KSsslsymbols = found;
    return true;
}

bool ksloadssllibraries() { return ksloadcrypto(); }

KSSSLSocketSymbols KSsslsocketsymbols;
const char* KSssllibrary = "libssl.so.3";

bool ksloadsslsockets() {
    // RTLD_NOW makes unresolved functions fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols from serving other images.
    void* image = dlopen(KSssllibrary, RTLD_NOW | RTLD_LOCAL);
    if (!image) {
        KSsslsocketsymbols = KSSSLSocketSymbols();
        return false;
    }
    KSSSLSocketSymbols found;
    void* address = nullptr;
#define KS_SYMBOL_RESOLVE(name)                                                 \
    if (!ksresolvesymbol(image, #name, address)) {                               \
        KSsslsocketsymbols = KSSSLSocketSymbols();                               \
        return false;                                                            \
    }                                                                            \
    found.name = reinterpret_cast<decltype(found.name)>(address);
    KS_SSL_FUNCTIONS(KS_SYMBOL_RESOLVE)
#undef KS_SYMBOL_RESOLVE
    KSsslsocketsymbols = found;
    return true;
}
