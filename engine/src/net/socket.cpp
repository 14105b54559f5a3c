#include "net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "net/socketservices.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/numbers.h"
#include "script/result.h"
#include "script/statement.h"
#include "script/variable.h"

namespace {

// A blocking read or write waits on the screen in steps of this many seconds.
constexpr double BLOCK_STEP = 0.25;
// Bytes one read of a connection takes at most, and one read event.
constexpr size_t READ_CHUNK = 65536;
constexpr size_t READ_EVENT_LIMIT = size_t(1) << 20;
// The largest datagram there is.
constexpr size_t DATAGRAM_MAX = 65536;
constexpr uint16_t DEFAULT_PORT = 80;
constexpr int LISTEN_BACKLOG = 128;
// Senders a datagram listener keeps a record of; a new one beyond them
// takes the place of the one idle longest (senders' addresses cost an
// attacker nothing).
constexpr size_t DATAGRAM_PEERS = 256;
// The environment setting naming the PEM file that secure listeners serve.
constexpr const char* CERTIFICATE_SETTING = "KSSSLCERTIFICATE";
// The end-of-file character: a read until it reads until the peer closes.
constexpr char EOF_CHAR = '\x04';
// The failure of a read that cannot complete within the largest text.
constexpr const char* TOO_LONG = "text too long";

// A descriptor held in reserve for listeners at the process's limit of
// open descriptors: given up for a moment, it lets a listener take the
// connection waiting and close it at once, so that the connection does
// not leave the listener ready, and the poll busy, until a descriptor is
// free. -1 while none is held.
int sparefd = -1;

// Opens a descriptor to keep as the spare, when none is held.
void holdspare() {
    if (sparefd < 0) sparefd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Whether a descriptor is free now, beside the spare; the first one found
// becomes the spare when none is held.
bool descriptorfree() {
    int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) return false;
    if (sparefd < 0) sparefd = probe;
    else ::close(probe);
    return true;
}

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec / 1000) / 1e6;
}

double deadline() { return now() + KSsockettimeout; }

bool nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string peername(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// A port number: a whole number from 1 to 65535 (never cut to 16 bits).
bool parseport(const char* text, uint16_t& port) {
    int32_t n;
    if (!ksstringtointeger(KSString(text), n) || n < 1 || n > 65535) return false;
    port = uint16_t(n);
    return true;
}

// "a.b.c.d:port" of a per-peer datagram record; false when it is no such.
bool parsepeer(const char* name, sockaddr_in& out) {
    const char* colon = std::strrchr(name, ':');
    if (!colon) return false;
    std::string host(name, size_t(colon - name));
    uint16_t port;
    if (!parseport(colon + 1, port)) return false;
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1;
}

// The IPv4 address of a dotted address or a host name.
bool resolvehost(const std::string& host, in_addr& out) {
    if (inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace

KSNetSocket::KSNetSocket(const char* n, KSObject* o, const std::string* m, bool dgram, int descriptor,
                         bool listening, bool borrow, bool sec)
    : KSSocket(n, o) {
    if (m) {
        hasmessage = true;
        message = *m;
    }
    datagram = dgram;
    fd = descriptor;
    accepting = listening;
    borrowed = borrow;
    secure = sec;
    connected = dgram;
    timeout = deadline();
}

KSNetSocket::~KSNetSocket() {
    deletereads();
    closenative();
}

void KSNetSocket::closenative() {
    if (waiting)
        for (const KSSocketWrite& w : writes) droppedwrites = droppedwrites || w.hasmessage;
    writes.clear();
    if (fd >= 0 && accepting && datagram) {
        // The records of its senders share the descriptor: they close with
        // it, before the number can name another descriptor.
        for (KSSocket* peer : KSsockets)
            if (peer != this && peer->borrowed && peer->fd == fd) peer->fd = -1;
    }
    if (fd >= 0 && !borrowed) {
        sslclose();
        ::close(fd);
    }
    fd = -1;
}

void KSNetSocket::deletereads() {
    reads.clear();
    input.clear();
}

// ---- messages ------------------------------------------------------------------------

void KSNetSocket::post(KSObject* to, const std::string& m, const char* p1, const char* p2) {
    if (!to || !KSscreen) return;
    KSscreen->delaymessage(to, ksstrdup(m.c_str()), p1, p2);
    posted = true;
}

void KSNetSocket::postdata(KSObject* to, const std::string& m, const std::string* params, uint32_t n) {
    if (!to || !KSscreen) return;
    KSParameter* head = nullptr;
    KSParameter** tail = &head;
    for (uint32_t i = 0; i < n; i++) {
        *tail = new KSParameter(KSString(params[i].data(), uint32_t(params[i].size())));
        tail = &(*tail)->next;
    }
    // The queue names the entry in the result; whatever command is running
    // keeps its own result.
    std::string saved;
    bool hadresult = false;
    if (KSresultvar) {
        KSExecContext ctx;
        ctx.setvalue(KSresultvar->read());
        saved = ctx.getstring();
        hadresult = true;
    }
    KSscreen->addtimer(to, ksstrdup(m.c_str()), now(), head);
    if (hadresult) KSresultvar->copytext(KSString(saved.data(), uint32_t(saved.size())));
    posted = true;
}

void KSNetSocket::fail(const std::string& text) {
    haserror = true;
    error = text;
    doclose(nullptr);
}

void KSNetSocket::settleafterblocking() {
    if (fd >= 0 || waiting) return;
    bool told = droppedwrites;
    droppedwrites = false;
    for (const KSSocketRead& r : reads) told = told || r.hasmessage;
    if (!told) return;
    // What the close would have posted, then the reads it completes (the
    // end of the data), as when no call blocks.
    if (haserror) post(object, "socketError", name, error.c_str());
    else if (input.empty()) post(object, "socketClosed", name);
    readstream();
}

std::string KSNetSocket::failuretext(const char* format, int err) {
    std::string text;
    if (secure && sslerror(text)) return text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, err);
    return buffer;
}

bool KSNetSocket::pendingfailure() {
    if (fd < 0 || haserror) return haserror;
    int err = 0;
    socklen_t length = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0 || err == 0) return false;
    haserror = true;
    // A connection that never came about says so.
    error = !connected && !accepting && !datagram ? "can't connect to host" : failuretext("Error %d on socket", err);
    return true;
}

void KSNetSocket::doclose(const char* reason) {
    if (reason && !pendingfailure()) {
        haserror = true;
        error = reason;
    }
    closenative();
    if (waiting) return;
    if (haserror) post(object, "socketError", name, error.c_str());
    else if (input.empty()) post(object, "socketClosed", name);
}

// ---- opening ---------------------------------------------------------------------------

KSNetSocket* KSNetSocket::opensocket(const char* name, bool datagram, KSObject* object, const std::string* message,
                                     bool secure, bool verify) {
    std::string text(name);
    std::string host = text.substr(0, text.find('|'));
    uint16_t port = DEFAULT_PORT;
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
        std::string porttext = host.substr(colon + 1);
        host.resize(colon);
        if (!parseport(porttext.c_str(), port) && !ksserviceport(porttext.c_str(), port)) {
            kssetresult("not a valid port");
            return nullptr;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!resolvehost(host, address.sin_addr)) {
        kssetresult("can't find host");
        return nullptr;
    }
    int fd = ::socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0) {
        kssetresult("can't create socket");
        return nullptr;
    }
    if (!nonblocking(fd)) {
        ::close(fd);
        kssetresult("can't create socket");
        return nullptr;
    }
    auto* s = new KSNetSocket(name, object, message, datagram, fd, false, false, secure);
    if (secure) s->sslstate = SSL_CONNECT_PENDING;
    s->verify = verify;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS &&
        errno != EINTR) {
        delete s;
        kssetresult("can't connect to host");
        return nullptr;
    }
    return s;
}

KSNetSocket* KSNetSocket::acceptconnections(uint16_t port, KSObject* object, const std::string* message,
                                            bool datagram, bool secure) {
    // A secure listener without a certificate could complete no handshake:
    // it says so now rather than fail every connection.
    std::string certificate;
    if (secure && !datagram) {
        const char* path = std::getenv(CERTIFICATE_SETTING);
        if (!path || !*path) {
            kssetresult("no certificate for secure listening");
            return nullptr;
        }
        certificate = path;
        if (!ksinitssl()) {
            kssetresult("cannot load SSL library");
            return nullptr;
        }
        if (!certificateloads(certificate)) {
            kssetresult(("can't load certificate " + certificate).c_str());
            return nullptr;
        }
    }
    int fd = ::socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0 || !nonblocking(fd)) {
        if (fd >= 0) ::close(fd);
        kssetresult("can't create socket");
        return nullptr;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (!datagram && ::listen(fd, LISTEN_BACKLOG) != 0)) {
        ::close(fd);
        kssetresult("Error binding socket");
        return nullptr;
    }
    if (!datagram) holdspare();
    std::string name = std::to_string(port);
    auto* s = new KSNetSocket(name.c_str(), object, message, datagram, fd, true, false, secure);
    s->certificate = std::move(certificate);
    return s;
}

void KSNetSocket::closewhendone(KSSocket* base) {
    auto* s = dynamic_cast<KSNetSocket*>(base);
    if (!s) {
        base->closenative();
        return;
    }
    s->deletereads();
    constexpr uint16_t busy = SSL_CONNECT_PENDING | SSL_READ_RETRY | SSL_WRITE_RETRY | SSL_ACCEPT_PENDING;
    if (!s->writes.empty() && s->fd >= 0 && !(s->secure && (s->sslstate & busy))) {
        s->closing = true;
        return;
    }
    s->closenative();
}

// ---- read events ----------------------------------------------------------------------

void KSNetSocket::readsocket() {
    readpending = false;
    if (datagram) readdatagram();
    else if (accepting) acceptone();
    else readstream();
}

void KSNetSocket::readdatagram() {
    if (fd < 0) return;
    std::string data(DATAGRAM_MAX, '\0');
    sockaddr_in from{};
    socklen_t fromlength = sizeof from;
    ssize_t n = ::recvfrom(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromlength);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) fail(failuretext("Error %d reading socket", errno));
        return;
    }
    if (!hasmessage) return;  // nobody reads datagrams here: dropped
    data.resize(size_t(n));
    std::string sender = peername(from);
    if (accepting) {
        uint32_t index;
        if (KSOpenTables::findsocket(sender.c_str(), index)) {
            KSsockets[index]->lastused = now();
        } else {
            // The records sharing this descriptor are this listener's.
            KSSocket* idlest = nullptr;
            size_t peers = 0;
            for (KSSocket* peer : KSsockets) {
                if (peer == this || !peer->borrowed || peer->fd != fd) continue;
                peers++;
                if (!idlest || peer->lastused < idlest->lastused) idlest = peer;
            }
            // Closed, it is dropped by the next table check (the table is
            // not changed under the poll that called here).
            if (peers >= DATAGRAM_PEERS && idlest) idlest->fd = -1;
            auto* peer = new KSNetSocket(sender.c_str(), object, nullptr, true, fd, false, true, false);
            peer->lastused = now();
            KSsockets.push_back(peer);
        }
    }
    std::string params[3] = {sender, data, name};
    postdata(object, message, params, 3);
}

void KSNetSocket::acceptone() {
    if (fd < 0) return;
    sockaddr_in from{};
    socklen_t fromlength = sizeof from;
    int nfd = ::accept(fd, reinterpret_cast<sockaddr*>(&from), &fromlength);
    if (nfd < 0) {
        if (errno == EMFILE || errno == ENFILE) refuseatlimit(errno);
        return;
    }
    atlimit = false;
    if (!nonblocking(nfd)) {
        ::close(nfd);
        return;
    }
    std::string peer = peername(from);
    auto* s = new KSNetSocket(peer.c_str(), object, nullptr, false, nfd, false, false, secure);
    s->connected = true;
    s->certificate = certificate;
    KSsockets.push_back(s);
    if (secure) {
        s->sslstate = SSL_ACCEPT_PENDING;
        if (!s->sslaccept()) {
            std::string text;
            if (!s->sslerror(text)) text = "cannot load SSL library";
            s->fail(text);
        }
    }
    if (hasmessage) post(object, message, peer.c_str(), name);
    posted = true;
}

void KSNetSocket::refuseatlimit(int err) {
    // Told once for as long as the limit holds: a flood of clients must
    // not become a flood of messages.
    if (!atlimit) {
        atlimit = true;
        char text[64];
        std::snprintf(text, sizeof text, "Error %d on socket", err);
        post(object, "socketError", name, text);
    }
    if (sparefd >= 0) {
        ::close(sparefd);
        sparefd = -1;
        int refused = ::accept(fd, nullptr, nullptr);
        if (refused >= 0) ::close(refused);
        holdspare();
        if (refused >= 0) return;
    }
    // Nothing to refuse with: the listener rests until a descriptor is free.
    stalled = true;
}

bool KSNetSocket::wantsread() {
    if (accepting) {
        if (stalled && descriptorfree()) stalled = false;
        return !stalled;
    }
    if (!connected || closing || borrowed || fd < 0 || input.size() >= readlimit) return false;
    // Read ahead up to the limit; past it only for a first read that the
    // buffer cannot complete.
    if (input.size() < BUFFER_LIMIT) return true;
    if (reads.empty()) return false;
    const KSSocketRead& r = reads.front();
    if (!r.hasuntil) return input.size() < r.count;
    size_t length;
    bool eof;
    return !readcomplete(eof, length);
}

void KSNetSocket::readstream() {
    // Data is taken from the peer only while the buffer has room or a read
    // needs it; a new read request alone pulls nothing more.
    if (fd >= 0 && wantsread()) {
        int available = 0;
        if (ioctl(fd, FIONREAD, &available) != 0 || available < 0) available = 0;
        size_t want = size_t(available);
        std::string chunk;
        size_t taken = 0;
        bool more = true;
        while (more) {
            size_t n = std::min({want, READ_CHUNK, readlimit - input.size() - 1}) + 1;
            chunk.resize(n);
            errno = 0;
            long got = readbytes(chunk.data(), n);
            if (got > 0) {
                try {
                    input.append(chunk.data(), size_t(got));
                } catch (const std::bad_alloc&) {
                    fail("Out of memory");
                    break;
                }
                taken += size_t(got);
                if (!reads.empty()) reads.front().timeout = deadline();
                // Decrypted bytes the library holds raise no event of the
                // descriptor: take them now. A full chunk likely has more
                // behind it: taken now too, up to a bound per event, rather
                // than one chunk for each pass of the wait.
                more = (secure && sslpending()) || (size_t(got) == n && taken < READ_EVENT_LIMIT);
                more = more && wantsread();
                want = READ_CHUNK;
                continue;
            }
            int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) break;
            // errno 0: the peer closed.
            if (err != 0) {
                haserror = true;
                error = failuretext("Error %d reading socket", err);
            } else if (secure) {
                std::string text;
                if (sslerror(text)) {
                    haserror = true;
                    error = text;
                }
            }
            // Reads waiting for the end of the data complete now.
            doclose(nullptr);
            break;
        }
    }
    if (fd >= 0 && !reads.empty() && input.size() >= readlimit) {
        size_t length;
        bool eof;
        if (!readcomplete(eof, length)) {
            // The first read can never complete: what it gathered goes, and
            // the stream, which no read can follow any more, closes.
            deletereads();
            fail(TOO_LONG);
            return;
        }
    }
    if (waiting) return;
    bool eof;
    size_t length;
    while (!reads.empty() && readcomplete(eof, length)) {
        KSSocketRead r = std::move(reads.front());
        reads.pop_front();
        bool hadbytes = !input.empty();
        std::string params[2] = {name, input.take(length)};
        postdata(r.object, r.message, params, 2);
        if (fd < 0 && hadbytes && input.empty() && !haserror) post(object, "socketClosed", name);
        posted = true;
    }
}

bool KSNetSocket::readcomplete(bool& eof, size_t& length) {
    eof = false;
    KSSocketRead& r = reads.front();
    size_t buffered = input.size();
    bool closed = fd < 0;
    if (r.hasuntil) {
        if (r.until.empty()) {
            length = buffered;
            eof = closed;
            return true;
        }
        if (r.until.size() == 1 && r.until[0] == EOF_CHAR) {
            if (!closed || haserror) return false;
            length = buffered;
            eof = true;
            return true;
        }
        // A read of n lines (items, words) ends after the n-th delimiter.
        // Each search goes on where the last stopped, less what may be the
        // start of a delimiter cut by the end of the data.
        uint32_t wanted = std::max<uint32_t>(r.count, 1);
        const char* data = input.data();
        const char* end = data + buffered;
        while (r.matches < wanted) {
            const char* at = std::search(data + std::min(r.scanned, buffered), end, r.until.begin(), r.until.end());
            if (at == end) {
                size_t partial = r.until.size() - 1;
                r.scanned = std::max(r.scanned, buffered > partial ? buffered - partial : 0);
                break;
            }
            r.scanned = size_t(at - data) + r.until.size();
            r.matches++;
        }
        if (r.matches >= wanted) {
            length = r.scanned;
            return true;
        }
    } else if (r.count > 0 && buffered >= r.count) {
        length = r.count;
        return true;
    } else if (r.count == 0 && buffered > 0) {
        length = buffered;
        eof = closed;
        return true;
    }
    if (closed && !haserror) {
        length = buffered;
        eof = true;
        return true;
    }
    return false;
}

// ---- write events ---------------------------------------------------------------------

void KSNetSocket::writesocket() {
    if (!connected && !accepting && pendingfailure()) {
        doclose(nullptr);
        return;
    }
    if (!accepting && !connected && hasmessage) {
        hasmessage = false;
        post(object, message, name);
        message.clear();
    }
    connected = true;
    // A handshake begins as soon as the connection is there, also when the
    // scripts only read.
    if (secure && writes.empty() && (sslstate & SSL_CONNECT_PENDING) && fd >= 0) {
        if (!sslconnect()) {
            std::string text;
            if (sslerror(text)) fail(text);
            else doclose(nullptr);
        }
        return;
    }
    bool broken = false;
    while (!writes.empty() && fd >= 0) {
        KSSocketWrite& w = writes.front();
        if (w.done < w.data.size()) {
            errno = 0;
            long n = writebytes(w.data.data() + w.done, w.data.size() - w.done);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                haserror = true;
                error = failuretext("Error %d on socket", errno);
                broken = true;
                break;
            }
            w.done += size_t(n);
            w.timeout = deadline();
            if (w.done < w.data.size()) break;
        }
        if (!w.hasmessage) break;  // its blocking caller takes it
        KSObject* to = w.object;
        std::string m = std::move(w.message);
        writes.pop_front();
        post(to, m, name);
    }
    if (broken) doclose(nullptr);
    else if (closing && writes.empty()) closenative();
}

// ---- reading and writing from scripts ----------------------------------------------------

void KSNetSocket::readfromsocket(KSSocket* base, KSExecContext& ctx, uint32_t count, const std::string* until,
                                 const std::string* m) {
    ctx.clear();
    auto* s = dynamic_cast<KSNetSocket*>(base);
    if (!s) {
        kssetresult("socket is not open");
        return;
    }
    if (s->datagram) {
        s->hasmessage = m != nullptr;
        s->message = m ? *m : std::string();
        s->object = ctx.object;
        return;
    }
    if (s->accepting) {
        kssetresult("can't read from this socket");
        return;
    }
    KSSocketRead r;
    r.count = count;
    if (until) {
        r.hasuntil = true;
        r.until = *until;
    }
    r.timeout = deadline();
    r.object = ctx.object;
    if (m) {
        r.hasmessage = true;
        r.message = *m;
        s->reads.push_back(std::move(r));
        s->readpending = true;
        return;
    }
    s->reads.push_back(std::move(r));
    KSSocketRead* mine = &s->reads.back();
    s->waiting = true;
    const char* outcome = nullptr;
    for (;;) {
        bool eof;
        size_t length;
        if (!s->reads.empty() && &s->reads.front() == mine && s->readcomplete(eof, length)) {
            std::string data = s->input.take(length);
            ctx.copysvalue(KSString(data.data(), uint32_t(data.size())));
            if (eof) outcome = "eof";
            break;
        }
        if (s->pendingfailure()) s->closenative();
        if (s->haserror) {
            kssetresult(s->error.c_str());
            break;
        }
        if (s->fd < 0) {
            outcome = "eof";
            break;
        }
        if (now() > mine->timeout) {
            outcome = "timeout";
            break;
        }
        if (!KSscreen || KSscreen->wait(BLOCK_STEP, false, true)) {
            outcome = "interrupted";
            break;
        }
    }
    if (outcome) kssetresult(outcome);
    for (auto it = s->reads.begin(); it != s->reads.end(); ++it)
        if (&*it == mine) {
            s->reads.erase(it);
            break;
        }
    s->waiting = false;
    s->settleafterblocking();
}

void KSNetSocket::writetosocket(KSString data, KSSocket* base, KSObject* object, const std::string* m) {
    auto* s = dynamic_cast<KSNetSocket*>(base);
    if (!s) {
        kssetresult("socket is not open");
        return;
    }
    if (s->datagram) {
        ssize_t sent = -1;
        if (s->fd >= 0) {
            if (s->borrowed) {
                s->lastused = now();
                sockaddr_in to{};
                if (parsepeer(s->name, to))
                    sent = ::sendto(s->fd, data.ptr, data.length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            } else {
                sent = ::send(s->fd, data.ptr, data.length, 0);
            }
        }
        if (sent < 0) {
            kssetresult("error sending datagram");
            return;
        }
        if (m) s->post(object, *m, s->name);
        return;
    }
    KSSocketWrite w;
    w.timeout = deadline();
    w.object = object;
    w.data.assign(data.ptr ? data.ptr : "", data.length);
    if (m) {
        w.hasmessage = true;
        w.message = *m;
        s->writes.push_back(std::move(w));
        if (s->connected) s->writesocket();
        return;
    }
    s->writes.push_back(std::move(w));
    KSSocketWrite* mine = &s->writes.back();
    s->waiting = true;
    if (s->connected) s->writesocket();
    const char* outcome = nullptr;
    for (;;) {
        if (s->pendingfailure()) s->closenative();
        if (s->haserror) {
            kssetresult(s->error.c_str());
            break;
        }
        if (s->fd < 0) {
            outcome = "socket closed";
            break;
        }
        bool athead = !s->writes.empty() && &s->writes.front() == mine;
        if (athead && mine->done >= mine->data.size()) break;
        if (now() > mine->timeout) {
            outcome = "timeout";
            break;
        }
        if (!KSscreen || KSscreen->wait(BLOCK_STEP, false, true)) {
            outcome = "interrupted";
            break;
        }
    }
    if (outcome) kssetresult(outcome);
    for (auto it = s->writes.begin(); it != s->writes.end(); ++it)
        if (&*it == mine) {
            s->writes.erase(it);
            break;
        }
    s->waiting = false;
    // A close asked for while the data went.
    if (s->closing && s->writes.empty()) s->closenative();
    else s->settleafterblocking();
}
