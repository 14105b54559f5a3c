// TCP and UDP sockets, plain or secure, served on the engine's one thread.
//
// Every descriptor is non-blocking. The descriptor poll of the screen's wait
// tells a socket when it can read or write (readsocket, writesocket) or has
// failed (doclose); what a socket has to tell the scripts (a connection
// made, data read or written, a failure, the end of the data) is posted on
// the screen's pending-message queue and delivered by the wait. A read or a
// write without a callback message blocks: it waits on the screen in short
// steps until it is done, fails, times out or is interrupted, and leaves a
// text in the result.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <string>

#include "object/opentables.h"
#include "script/kstring.h"

class KSExecContext;

class KSNetSocket final : public KSSocket {
public:
    // message: the connect, accept or datagram message, or null for none.
    KSNetSocket(const char* name, KSObject* object, const std::string* message, bool datagram, int fd,
                bool listening, bool borrowed, bool secure);
    ~KSNetSocket() override;

    void readsocket() override;
    void writesocket() override;
    bool wantsread() override;
    void doclose(const char* error) override;
    void closenative() override;

    // A connection to "host[:port][|id]" (port 80 by default; a service name
    // may stand for the port), or a datagram socket sending there. Null with
    // the reason in the result: "not a valid port", "can't find host",
    // "can't create socket", "can't connect to host".
    static KSNetSocket* opensocket(const char* name, bool datagram, KSObject* object, const std::string* message,
                                   bool secure, bool verify);
    // A listener on the port, for connections or datagrams. Null with the
    // reason in the result: "can't create socket", "Error binding socket".
    // A secure one serves the certificate and key of the PEM file that the
    // environment's KSSSLCERTIFICATE names: "no certificate for secure
    // listening" without it, "can't load certificate <path>" when it does
    // not load or its key does not fit.
    static KSNetSocket* acceptconnections(uint16_t port, KSObject* object, const std::string* message, bool datagram,
                                          bool secure);
    // The close command: drops the reads and the buffered bytes; closes once
    // the queued writes have gone, else at once. Nothing is posted.
    static void closewhendone(KSSocket* s);
    // Reads count bytes, or up to and including until (given: the count
    // plays no part; empty: whatever is buffered; the end-of-file character:
    // everything until the peer closes). With a message the read is queued
    // and the data comes as the message's second parameter; without one the
    // call waits and leaves the data in ctx, the outcome in the result.
    static void readfromsocket(KSSocket* s, KSExecContext& ctx, uint32_t count, const std::string* until,
                               const std::string* message);
    // Queues data (a datagram goes at once); with a message the call returns
    // at once, else it waits until the data has gone.
    static void writetosocket(KSString data, KSSocket* s, KSObject* object, const std::string* message);

    // Whether a certificate names the host: a dotted address among its IP
    // entries; a name among its DNS names, or its common name when it has
    // none, without regard to case, a wildcard standing only for a whole
    // leftmost label.
    static bool certificatenames(X509* certificate, const std::string& host);
    // Whether the PEM file holds a certificate chain and the key that fits
    // it (false also when the SSL library cannot be used).
    static bool certificateloads(const std::string& path);

private:
    void readdatagram();
    void acceptone();
    // A connection cannot be accepted for want of descriptors: reported
    // once as the listener's error, and the connection refused, or the
    // listener left out of the poll until a descriptor is free.
    void refuseatlimit(int err);
    void readstream();
    // Whether the first read can finish now, and with how many bytes of the
    // buffer; eof when the socket has closed. Asking again gives the same
    // answer until more data comes.
    bool readcomplete(bool& eof, size_t& length);
    void deletereads();
    void post(KSObject* to, const std::string& message, const char* p1, const char* p2 = nullptr);
    void postdata(KSObject* to, const std::string& message, const std::string* params, uint32_t n);
    void fail(const std::string& text);
    // After a blocking call on a socket that closed under it: the requests
    // queued with messages meanwhile, which its close did not tell (it told
    // only the blocking caller), hear of it now, as they would have
    // without that call: reads that the close completes get their
    // messages, and the rest a "socketError".
    void settleafterblocking();
    // Writes with messages that a close during a blocking call dropped.
    bool droppedwrites = false;
    // Takes a failure the system holds for the descriptor (a refused
    // connection, a reset) as the socket's error text; true when the socket
    // has one.
    bool pendingfailure();
    // The text of a failure of the last read or write: the SSL library's
    // for a secure socket, else the system error's.
    std::string failuretext(const char* format, int err);

    // The byte reader and writer: plain read and write, or through SSL.
    long readbytes(char* buffer, size_t length);
    long writebytes(const char* buffer, size_t length);

    // SSL (sslsocket.cpp).
    bool initsslcontext(bool client);
    bool sslconnect();
    bool sslaccept();
    bool sslstep(bool client);
    void sslclose();
    // The failure text of a secure socket; false when it has none (the
    // socket then closes as if the peer had closed).
    bool sslerror(std::string& out);
    std::string sslhost() const;
    bool sslpending() const;
    static int verifycallback(int ok, X509_STORE_CTX* store);

    uint16_t sslstate = 0;
    SSL* ssl = nullptr;
    SSL_CTX* sslctx = nullptr;
    // Why the last handshake step failed (a certificate the chain does not
    // verify, a host it does not name, a CA path that does not load), kept
    // for this socket's own error text.
    std::string sslfailure;
    // A secure listener and its connections: the PEM file of the
    // certificate chain and key they serve.
    std::string certificate;
    // A listener at the limit of open descriptors: told so since its last
    // accepted connection; resting until a descriptor is free.
    bool atlimit = false;
    bool stalled = false;
};

// SSL state bits.
enum : uint16_t {
    SSL_ESTABLISHED = 2,
    SSL_CONNECT_PENDING = 4,
    SSL_READ_RETRY = 8,
    SSL_WRITE_RETRY = 16,
    SSL_ACCEPT_PENDING = 64,
};

// Whether the SSL library can be used (started once).
bool ksinitssl();
