// SSL on sockets: the library's start, the per-socket context and
// connection, the handshake steps that advance as the descriptor becomes
// ready, the byte reader and writer of secure sockets, and the check of the
// peer's certificate against the host name.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os/paths.h"
#include "net/cipher.h"
#include "net/socket.h"
#include "net/sslbinding.h"
#include "object/globalproperties.h"
#include "script/pathservices.h"
#include "script/textconvert.h"

namespace {

bool KSsslstarted = false;

constexpr int VERIFY_DEPTH = 9;
// The library's code for a failure found by the application itself (the
// host check).
constexpr long HOST_MISMATCH = X509_V_ERR_APPLICATION_VERIFICATION;
constexpr size_t NAME_ROOM = 256;
constexpr size_t CERT_TEXT_LIMIT = 3000;
// Where a connection keeps its socket, for the verify callback.
constexpr int SOCKET_SLOT = 0;

bool dotted(const std::string& host) {
    in_addr a;
    return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

// The socket whose handshake the library is verifying.
KSNetSocket* verifying(X509_STORE_CTX* store) {
    auto& s = KSsslsocketsymbols;
    auto* ssl = static_cast<SSL*>(KSsslsymbols.X509_STORE_CTX_get_ex_data(store, s.SSL_get_ex_data_X509_STORE_CTX_idx()));
    return ssl ? static_cast<KSNetSocket*>(s.SSL_get_ex_data(ssl, SOCKET_SLOT)) : nullptr;
}

}  // namespace

int KSNetSocket::verifycallback(int ok, X509_STORE_CTX* store) {
    if (ok) return ok;
    KSNetSocket* socket = verifying(store);
    // A socket opened without verification was told to ignore the chain:
    // what is wrong with it is never its error.
    if (!socket || !socket->verify) return ok;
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
    socket->sslfailure = text;
    return ok;
}

bool KSNetSocket::certificatenames(X509* cert, const std::string& host) {
    auto& c = KSsslsymbols;
    if (!cert || host.empty() || host.find('\0') != std::string::npos) return false;
    if (dotted(host)) return c.X509_check_ip_asc(cert, host.c_str(), 0) == 1;
    return c.X509_check_host(cert, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

namespace {

// The peer's certificate against the host, then the chain's verdict: 0
// when both pass.
long checkpeercertificate(SSL* ssl, const std::string& host) {
    X509* cert = KSsslsocketsymbols.SSL_get1_peer_certificate(ssl);
    long code = HOST_MISMATCH;
    if (KSNetSocket::certificatenames(cert, host)) code = KSsslsocketsymbols.SSL_get_verify_result(ssl);
    if (cert) KSsslsymbols.X509_free(cert);
    return code;
}

// The certificate chain and its key from one PEM file; false when either
// does not load or the key is not the certificate's.
bool loadcertificate(SSL_CTX* ctx, const std::string& path) {
    auto& s = KSsslsocketsymbols;
    return !path.empty() && s.SSL_CTX_use_certificate_chain_file(ctx, path.c_str()) == 1 &&
           s.SSL_CTX_use_PrivateKey_file(ctx, path.c_str(), SSL_FILETYPE_PEM) == 1 &&
           s.SSL_CTX_check_private_key(ctx) == 1;
}

}  // namespace

bool KSNetSocket::certificateloads(const std::string& path) {
    if (!ksinitssl()) return false;
    auto& s = KSsslsocketsymbols;
    SSL_CTX* ctx = s.SSL_CTX_new(s.TLS_method());
    bool ok = ctx && loadcertificate(ctx, path);
    if (ctx) s.SSL_CTX_free(ctx);
    // What the library queued about a file that would not load is told here.
    KSsslsymbols.ERR_clear_error();
    return ok;
}

bool ksinitssl() {
    if (KSsslstarted) return true;
    if (!ksinitcrypto() || !ksloadsslsockets()) return false;
    KSsslsocketsymbols.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
    KSsslstarted = true;
    return true;
}

std::string KSNetSocket::sslhost() const {
    std::string text(name);
    size_t colon = text.find(':');
    if (colon != std::string::npos) text.resize(colon);
    else text = text.substr(0, text.find('|'));
    return text;
}

bool KSNetSocket::initsslcontext(bool client) {
    if (!ksinitssl()) return false;
    if (sslctx) return true;
    auto& s = KSsslsocketsymbols;
    sslctx = s.SSL_CTX_new(s.TLS_method());
    if (!sslctx) return false;
    if (!client && !loadcertificate(sslctx, certificate)) {
        sslfailure = "can't load certificate " + certificate.substr(0, 255);
        return false;
    }
    s.SSL_CTX_set_default_verify_paths(sslctx);
    if (!KSsslcertificates.empty()) {
        std::vector<KSString> lines;
        kssplitlines(KSString(KSsslcertificates.data(), uint32_t(KSsslcertificates.size())), lines, false);
        for (const KSString& line : lines) {
            std::string path(line.ptr ? line.ptr : "", line.length);
            std::string sys;
            struct stat st;
            if (path.empty() || !KSOS::syspath(path, sys) ||
                stat(sys.c_str(), &st) != 0)
                continue;
            bool folder = S_ISDIR(st.st_mode);
            if (s.SSL_CTX_load_verify_locations(sslctx, folder ? nullptr : sys.c_str(), folder ? sys.c_str() : nullptr) !=
                1) {
                sslfailure = "Error loading CA file and/or directory " + path.substr(0, 255);
                return false;
            }
        }
    }
    s.SSL_CTX_set_verify(sslctx, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, KSNetSocket::verifycallback);
    s.SSL_CTX_set_verify_depth(sslctx, VERIFY_DEPTH);
    // A peer that closes without saying goodbye ends the data, as on a
    // plain socket; what came before the close is read first. Where a
    // length matters, the protocol carried over the socket frames it.
    s.SSL_CTX_set_options(sslctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return true;
}

bool KSNetSocket::sslstep(bool client) {
    auto& s = KSsslsocketsymbols;
    uint16_t pending = client ? SSL_CONNECT_PENDING : SSL_ACCEPT_PENDING;
    sslstate &= uint16_t(~pending);
    if (!initsslcontext(client)) return false;
    if (!ssl) {
        ssl = s.SSL_new(sslctx);
        if (!ssl) return false;
        s.SSL_set_ex_data(ssl, SOCKET_SLOT, this);
        if (client) {
            s.SSL_set_connect_state(ssl);
            // The name asked for, so that a server of several names answers
            // with the right certificate (an address names no server).
            std::string host = sslhost();
            if (!host.empty() && !dotted(host))
                s.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, host.data());
        } else {
            s.SSL_set_accept_state(ssl);
        }
        s.SSL_set_fd(ssl, fd);
    }
    // The library's error queue is shared by every connection of the
    // thread: what another one left there must not be read as this one's.
    KSsslsymbols.ERR_clear_error();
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
            if (client) sslfailure = KSsslsymbols.X509_verify_cert_error_string(code);
            return false;
        }
    }
    sslstate |= SSL_ESTABLISHED;
    // A failure text belongs to a handshake that failed: none is left over
    // to be taken later for the error of a connection that worked.
    sslfailure.clear();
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
    if (!sslfailure.empty()) {
        out = std::move(sslfailure);
        sslfailure.clear();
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
    KSsslsymbols.ERR_clear_error();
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
    KSsslsymbols.ERR_clear_error();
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
