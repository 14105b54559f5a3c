// SSL on sockets: the library's start, the per-socket context and
// connection, the handshake steps that advance as the descriptor becomes
// ready, the byte reader and writer of secure sockets, and the check of the
// peer's certificate against the host name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/cipher.h"
#include "net/socket.h"
#include "net/sslbinding.h"
#include "object/globalproperties.h"
#include "script/pathservices.h"
#include "script/textconvert.h"

std::string KSsslerror;

namespace {

bool KSsslstarted = false;

constexpr int VERIFY_DEPTH = 9;
// The library's code for a failure found by the application itself (the
// host check).
constexpr long HOST_MISMATCH = X509_V_ERR_APPLICATION_VERIFICATION;
constexpr size_t NAME_ROOM = 256;
constexpr size_t CERT_TEXT_LIMIT = 3000;

int verifycallback(int ok, X509_STORE_CTX* store) {
    if (ok) return ok;
    auto& c = KSsslsymbols;
    X509* cert = c.X509_STORE_CTX_get_current_cert(store);
    int err = c.X509_STORE_CTX_get_error(store);
    int depth = c.X509_STORE_CTX_get_error_depth(store);
    char issuer[NAME_ROOM] = "";
    char subject[NAME_ROOM] = "";
    if (cert) {
        c.X509_NAME_oneline(c.X509_get_issuer_name(cert), issuer, int(sizeof issuer));
        c.X509_NAME_oneline(c.X509_get_subject_name(cert), subject, int(sizeof subject));
    }
    char text[CERT_TEXT_LIMIT];
    std::snprintf(text, sizeof text, "-Error with certificate at depth: %i\n  issuer   = %s\n  subject  = %s\n  err %i:%s\n",
                  depth, issuer, subject, err, c.X509_verify_cert_error_string(err));
    KSsslerror = text;
    return ok;
}

// The peer's certificate against the host: a DNS name of its
// subjectAltName, or, when it has none, its common name. 0 when it passes.
long checkpeercertificate(SSL* ssl, const std::string& host) {
    auto& c = KSsslsymbols;
    auto& s = KSsslsocketsymbols;
    X509* cert = s.SSL_get1_peer_certificate(ssl);
    if (!cert || host.empty()) {
        if (cert) c.X509_free(cert);
        return HOST_MISMATCH;
    }
    long code = HOST_MISMATCH;
    bool hasdns = false;
    bool matched = false;
    auto* names = static_cast<GENERAL_NAMES*>(c.X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (names) {
        auto* stack = reinterpret_cast<OPENSSL_STACK*>(names);
        int n = c.OPENSSL_sk_num(stack);
        for (int i = 0; i < n && !matched; i++) {
            auto* g = static_cast<const GENERAL_NAME*>(c.OPENSSL_sk_value(stack, i));
            if (!g || g->type != GEN_DNS) continue;
            hasdns = true;
            const unsigned char* data = c.ASN1_STRING_get0_data(g->d.dNSName);
            int length = c.ASN1_STRING_length(g->d.dNSName);
            if (!data || length <= 0) continue;
            // A name holding a NUL byte could pass for a shorter one.
            std::string dns(reinterpret_cast<const char*>(data), size_t(length));
            if (dns.find('\0') != std::string::npos) continue;
            matched = KSNetSocket::matchhostname(dns.c_str(), host.c_str());
        }
        c.GENERAL_NAMES_free(names);
    }
    if (!matched && !hasdns) {
        char cn[NAME_ROOM] = "";
        int length = c.X509_NAME_get_text_by_NID(c.X509_get_subject_name(cert), NID_commonName, cn, int(sizeof cn));
        if (length > 0 && size_t(length) == std::strlen(cn)) matched = KSNetSocket::matchhostname(cn, host.c_str());
    }
    if (matched) code = s.SSL_get_verify_result(ssl);
    c.X509_free(cert);
    return code;
}

}  // namespace

bool ksinitssl() {
    if (KSsslstarted) return true;
    if (!ksinitcrypto() || !ksloadsslsockets()) return false;
    KSsslsocketsymbols.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
    KSsslstarted = true;
    return true;
}

bool KSNetSocket::matchlabel(const char* pattern, size_t plen, const char* label, size_t llen) {
    size_t i = 0;
    while (i < plen && i < llen && pattern[i] == label[i])
        i++;
    if (i == plen && i == llen) return true;
    if (i == plen || pattern[i] != '*') return false;
    // A star: any run of the label's characters, also none.
    if (i == llen || i + 1 == plen) return true;
    const char* rest = pattern + i + 1;
    size_t restlength = plen - i - 1;
    for (size_t j = i; j <= llen; j++)
        if (matchlabel(rest, restlength, label + j, llen - j)) return true;
    return false;
}

bool KSNetSocket::matchhostname(const char* certname, const char* host) {
    // Labels keep their trailing dot.
    auto next = [](const char*& p, size_t& length) {
        const char* dot = std::strchr(p, '.');
        length = dot ? size_t(dot - p) + 1 : std::strlen(p);
    };
    const char* p = certname;
    const char* h = host;
    while (*p && *h) {
        size_t plen, hlen;
        next(p, plen);
        next(h, hlen);
        if (!matchlabel(p, plen, h, hlen)) return false;
        p += plen;
        h += hlen;
    }
    return !*p && !*h;
}

std::string KSNetSocket::sslhost() const {
    std::string text(name);
    size_t colon = text.find(':');
    if (colon != std::string::npos) text.resize(colon);
    else text = text.substr(0, text.find('|'));
    return text;
}

bool KSNetSocket::initsslcontext() {
    if (!ksinitssl()) return false;
    if (sslctx) return true;
    auto& s = KSsslsocketsymbols;
    sslctx = s.SSL_CTX_new(s.TLS_method());
    if (!sslctx) return false;
    s.SSL_CTX_set_default_verify_paths(sslctx);
    if (!KSsslcertificates.empty()) {
        std::vector<KSString> lines;
        kssplitlines(KSString(KSsslcertificates.data(), uint32_t(KSsslcertificates.size())), lines, false);
        for (const KSString& line : lines) {
            std::string path(line.ptr ? line.ptr : "", line.length);
            std::string sys;
            struct stat st;
            if (path.empty() || !KSpathservices.syspath || !KSpathservices.syspath(path, sys) ||
                stat(sys.c_str(), &st) != 0)
                continue;
            bool folder = S_ISDIR(st.st_mode);
            if (s.SSL_CTX_load_verify_locations(sslctx, folder ? nullptr : sys.c_str(), folder ? sys.c_str() : nullptr) !=
                1) {
                KSsslerror = "Error loading CA file and/or directory " + path.substr(0, 255);
                return false;
            }
        }
    }
    s.SSL_CTX_set_verify(sslctx, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, verifycallback);
    s.SSL_CTX_set_verify_depth(sslctx, VERIFY_DEPTH);
    return true;
}

bool KSNetSocket::sslstep(bool client) {
    auto& s = KSsslsocketsymbols;
    uint16_t pending = client ? SSL_CONNECT_PENDING : SSL_ACCEPT_PENDING;
    sslstate &= uint16_t(~pending);
    if (!initsslcontext()) return false;
    if (!ssl) {
        ssl = s.SSL_new(sslctx);
        if (!ssl) return false;
        if (client) s.SSL_set_connect_state(ssl);
        else s.SSL_set_accept_state(ssl);
        s.SSL_set_fd(ssl, fd);
    }
    int r = client ? s.SSL_connect(ssl) : s.SSL_accept(ssl);
    if (r != 1) {
        int e = s.SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
        sslstate |= pending;
        return true;
    }
    if (verify) {
        long code = checkpeercertificate(ssl, sslhost());
        if (code != 0) {
            if (client) KSsslerror = KSsslsymbols.X509_verify_cert_error_string(code);
            return false;
        }
    }
    sslstate |= SSL_ESTABLISHED;
    return true;
}

bool KSNetSocket::sslconnect() { return sslstep(true); }
bool KSNetSocket::sslaccept() { return sslstep(false); }

bool KSNetSocket::sslpending() const { return ssl && KSsslstarted && KSsslsocketsymbols.SSL_pending(ssl) > 0; }

void KSNetSocket::sslclose() {
    if (!sslctx && !ssl) return;
    auto& s = KSsslsocketsymbols;
    if (ssl) {
        if (sslstate & SSL_ESTABLISHED) s.SSL_shutdown(ssl);
        else s.SSL_clear(ssl);
        s.SSL_free(ssl);
    }
    if (sslctx) s.SSL_CTX_free(sslctx);
    ssl = nullptr;
    sslctx = nullptr;
    sslstate = 0;
}

bool KSNetSocket::sslerror(std::string& out) {
    if (!KSsslstarted) {
        out = "cannot load SSL library";
        return true;
    }
    if (!KSsslerror.empty()) {
        out = std::move(KSsslerror);
        KSsslerror.clear();
        return true;
    }
    unsigned long code = KSsslsymbols.ERR_get_error();
    if (!code) return false;
    char text[256];
    KSsslsymbols.ERR_error_string_n(code, text, sizeof text);
    out = text;
    return true;
}

long KSNetSocket::readbytes(char* buffer, size_t length) {
    if (!secure) return long(::read(fd, buffer, length));
    sslstate &= uint16_t(~SSL_READ_RETRY);
    // A write waiting to be retried does not hold up reading: the library
    // keeps the two directions apart.
    if (sslstate & (SSL_CONNECT_PENDING | SSL_ACCEPT_PENDING)) {
        bool stepped = (sslstate & SSL_CONNECT_PENDING) ? sslconnect() : sslaccept();
        if (!stepped) {
            errno = EPIPE;
            return -1;
        }
        // Data that came with the end of the handshake is read now: it
        // raises no further event of the descriptor.
        if (!(sslstate & SSL_ESTABLISHED) || (sslstate & (SSL_CONNECT_PENDING | SSL_ACCEPT_PENDING))) {
            errno = EAGAIN;
            return -1;
        }
    }
    if (!ssl) return 0;
    auto& s = KSsslsocketsymbols;
    int n = s.SSL_read(ssl, buffer, int(std::min<size_t>(length, size_t(INT32_MAX))));
    if (n >= 0) {
        if (n == 0) errno = 0;
        return n;
    }
    int e = s.SSL_get_error(ssl, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        sslstate |= SSL_READ_RETRY;
        errno = EAGAIN;
        return -1;
    }
    // The peer closed the connection: the end of the data.
    if (e == SSL_ERROR_ZERO_RETURN) {
        errno = 0;
        return 0;
    }
    errno = EPIPE;
    return -1;
}

long KSNetSocket::writebytes(const char* buffer, size_t length) {
    if (!secure) return long(::write(fd, buffer, length));
    sslstate &= uint16_t(~SSL_WRITE_RETRY);
    // A read waiting for more data does not hold up writing.
    if (sslstate & (SSL_CONNECT_PENDING | SSL_ACCEPT_PENDING)) {
        if ((sslstate & SSL_CONNECT_PENDING) && !sslconnect()) {
            errno = EPIPE;
            return -1;
        }
        // The server's handshake advances through reads only.
        if (!(sslstate & SSL_ESTABLISHED) || (sslstate & (SSL_CONNECT_PENDING | SSL_ACCEPT_PENDING))) {
            errno = EAGAIN;
            return -1;
        }
    }
    if (!ssl) return 0;
    auto& s = KSsslsocketsymbols;
    int n = s.SSL_write(ssl, buffer, int(std::min<size_t>(length, size_t(INT32_MAX))));
    if (n > 0) return n;
    int e = s.SSL_get_error(ssl, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        sslstate |= SSL_WRITE_RETRY;
        errno = EAGAIN;
        return -1;
    }
    errno = EPIPE;
    return -1;
}
