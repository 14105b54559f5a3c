/*
 * Carries event records between the engines of one user over Unix stream sockets. An outgoing
 * event is encoded into a frame, queued in the connection's out buffer and written as far as the
 * socket takes it; incoming bytes gather in the in buffer until whole frames can be decoded.
 * Sockets are found by file names of the form program.pid, which both kshostipcconnect() and
 * kshostipcsweep() take apart. The folder's owner and mode are checked before its path is handed
 * out, and the peer's user is checked on both accepting and connecting.
 */
#include "host/ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void putu32(std::string& out, uint32_t v) {
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// The casts to uint8_t matter where char is signed: a byte 0xFF would otherwise widen to
// 0xFFFFFFFF and swamp the other three.
uint32_t getu32(const char* p) {
    return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 8 |
           uint32_t(uint8_t(p[3]));
}

bool makeaddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, so that a zero from the memset always
    // ends it.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

void setflags(int fd, bool nonblocking) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The present flags are read first so that only O_NONBLOCK is added to them.
    if (nonblocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Folds only the ASCII letters, whatever the locale; bytes of UTF-8 characters have to match
// exactly.
bool samenameignoringcase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = uint8_t(a[i]), y = uint8_t(b[i]);
        if (x >= 'A' && x <= 'Z') x = uint8_t(x + 32);
        if (y >= 'A' && y <= 'Z') y = uint8_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string kshostfourcctext(uint32_t code) {
    return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// Answers the first match, and decoding keeps repeated keywords as they came. The pointer leads
// into params, so a put() that adds a parameter can leave it dangling.
const KSHostAEDesc* KSHostAEvent::find(uint32_t keyword) const {
    for (const KSHostAEParam& p : params)
        if (p.keyword == keyword) return &p.desc;
    return nullptr;
}

void KSHostAEvent::put(uint32_t keyword, uint32_t type, std::string data) {
    for (KSHostAEParam& p : params)
        if (p.keyword == keyword) {
            p.desc.type = type;
            p.desc.data = std::move(data);
            return;
        }
    params.push_back({keyword, {type, std::move(data)}});
}

// The body is built first because its size leads the frame. An event with one 'long' parameter has
// a body of 12 + 12 + 4 = 28 bytes and a frame of 32.
std::string kshostaeencode(const KSHostAEvent& event) {
    std::string body;
    putu32(body, event.eventclass);
    putu32(body, event.eventid);
    putu32(body, uint32_t(event.returnid));
    for (const KSHostAEParam& p : event.params) {
        putu32(body, p.keyword);
        putu32(body, p.desc.type);
        putu32(body, uint32_t(p.desc.data.size()));
        body += p.desc.data;
    }
    std::string frame;
    putu32(frame, uint32_t(body.size()));
    return frame + body;
}

// Takes the bytes after the length field. On false the event may already hold the header and the
// parameters read so far.
bool kshostaedecode(const char* data, size_t length, KSHostAEvent& event) {
    if (length < 12) return false;
    event.eventclass = getu32(data);
    event.eventid = getu32(data + 4);
    event.returnid = int32_t(getu32(data + 8));
    event.params.clear();
    size_t at = 12;
    while (at < length) {
        if (length - at < 12) return false;
        KSHostAEParam p;
        p.keyword = getu32(data + at);
        p.desc.type = getu32(data + at + 4);
        uint32_t n = getu32(data + at + 8);
        at += 12;
        // The length is compared with what is left, not added to at, so a huge value such as
        // 0xFFFFFFFF cannot wrap around and pass.
        if (n > length - at) return false;
        p.desc.data.assign(data + at, n);
        at += n;
        event.params.push_back(std::move(p));
    }
    return true;
}

// Items have an 8-byte header, as they carry no keyword. Empty data is a valid empty list; on
// false, items keeps those read before the bad one.
bool kshostaelistdecode(const std::string& data, std::vector<KSHostAEDesc>& items) {
    items.clear();
    size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < 8) return false;
        KSHostAEDesc d;
        d.type = getu32(data.data() + at);
        uint32_t n = getu32(data.data() + at + 4);
        at += 8;
        if (n > data.size() - at) return false;
        d.data.assign(data, at, n);
        at += n;
        items.push_back(std::move(d));
    }
    return true;
}

std::string kshostaelistencode(const std::vector<KSHostAEDesc>& items) {
    std::string out;
    for (const KSHostAEDesc& d : items) {
        putu32(out, d.type);
        putu32(out, uint32_t(d.data.size()));
        out += d.data;
    }
    return out;
}

std::string kshostaelong(int32_t value) {
    std::string out;
    putu32(out, uint32_t(value));
    return out;
}

// The high byte goes first: 258 gives the bytes 01 02, and -2 gives FF FE.
std::string kshostaeshort(int16_t value) { return std::string{char(uint16_t(value) >> 8), char(value)}; }

// ---- the folder --------------------------------------------------------------------

bool kshostipcfolderok(const std::string& folder, std::string& why) {
    struct stat st;
    // lstat looks at a symbolic link itself, so a link to a proper folder fails the directory test
    // below.
    if (lstat(folder.c_str(), &st) != 0) {
        why = "socket folder missing";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "socket folder is no folder";
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = "socket folder belongs to another user";
        return false;
    }
    // The permission bits must match exactly: 0750 is refused, and so is 0500.
    if ((st.st_mode & 0777) != 0700) {
        why = "socket folder is open to others";
        return false;
    }
    return true;
}

std::string kshostipcfolder(std::string& why) {
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') folder = std::string(runtime) + "/wintermoot";
    else folder = "/tmp/wintermoot-" + std::to_string(geteuid());
    // Made with its final mode; one that exists is checked, never changed.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "can't make socket folder";
        return {};
    }
    // EEXIST only says that the name is taken, not by what, so the check runs whether or not mkdir
    // made the folder.
    if (!kshostipcfolderok(folder, why)) return {};
    return folder;
}

// ---- sockets -----------------------------------------------------------------------

int kshostipclisten(const std::string& path) {
    sockaddr_un address;
    if (!makeaddress(path, address)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    setflags(fd, true);
    // bind fails on a name that exists, even when nobody listens there. The result is ignored
    // because a missing file is the usual case.
    unlink(path.c_str());
    // Only the user may connect, whatever the folder's mode becomes.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool kshostipcpeerok(int fd) {
    struct ucred cred;
    socklen_t n = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &n) != 0 || n != sizeof cred) return false;
    return cred.uid == geteuid();
}

// Answers -1 both when nothing is waiting and when the peer was turned away. O_NONBLOCK is set
// again because Linux does not pass it on from the listener.
int kshostipcaccept(int listener) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return -1;
    setflags(fd, true);
    if (!kshostipcpeerok(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

int kshostipcconnect(const std::string& folder, const std::string& program, pid_t skip) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    int found = -1;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // Splitting at the last dot lets program names hold dots: "My.App.1234" is program
        // "My.App", process 1234. The entries "." and ".." fall out here as well.
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) continue;
        std::string pid = name.substr(dot + 1);
        // Nine digits at most keep the number within a 32-bit pid_t.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
        if (pid_t(std::atol(pid.c_str())) == skip) continue;
        if (!samenameignoringcase(name.substr(0, dot), program)) continue;
        std::string path = folder + "/" + name;
        sockaddr_un address;
        if (!makeaddress(path, address)) continue;
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) break;
        setflags(fd, false);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && kshostipcpeerok(fd)) {
            found = fd;
            break;
        }
        // Nobody listens there any more: the engine that made it has gone.
        if (errno == ECONNREFUSED) unlink(path.c_str());
        close(fd);
    }
    closedir(dir);
    return found;
}

void kshostipcsweep(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    // Paths are gathered and removed after closedir, so the folder does not change through this
    // loop while it is being read.
    std::vector<std::string> stale;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) continue;
        std::string pid = name.substr(dot + 1);
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH counts as
        // gone; EPERM means that it runs under another user.
        pid_t owner = pid_t(std::atol(pid.c_str()));
        // A running engine is left alone (and not disturbed by a connection).
        if (owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
        // Its process is gone; in another process namespace the number may
        // mean nothing, so only a socket nobody listens on is removed.
        sockaddr_un address;
        if (!makeaddress(path, address)) continue;
        // Non-blocking, so that a listener with a full queue cannot hold up the sweep; it answers
        // EAGAIN, and its socket stays.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED)
            stale.push_back(path);
        close(fd);
    }
    closedir(dir);
    for (const std::string& path : stale) unlink(path.c_str());
}

// ---- connections -------------------------------------------------------------------

KSHostIPCConnection::~KSHostIPCConnection() {
    if (fd >= 0) close(fd);
}

// Expects a non-blocking descriptor, or a further read could wait. Events decoded before a failure
// stay in events even when the answer is false.
bool KSHostIPCConnection::readsome(std::vector<KSHostAEvent>& events) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        in.append(buffer, size_t(n));
        // The length is checked as soon as it is there: a frame too long
        // for us is never buffered. The frames taken are cut off once, not
        // one by one (many small frames would move the rest each time).
        size_t used = 0;
        // With two 16-byte frames and 8 bytes of a third in the buffer, used goes from 0 to 16 to
        // 32, and the last 8 bytes wait for the next read.
        while (in.size() - used >= 4) {
            uint32_t length = getu32(in.data() + used);
            if (length > KSHOST_IPC_MAXFRAME) return false;
            if (in.size() - used - 4 < length) break;
            KSHostAEvent e;
            if (!kshostaedecode(in.data() + used + 4, length, e)) return false;
            events.push_back(std::move(e));
            used += 4 + size_t(length);
        }
        in.erase(0, used);
        // A short read means the socket was drained; a full buffer means more may be waiting.
        if (size_t(n) < sizeof buffer) break;
    }
    return true;
}

bool KSHostIPCConnection::send(const KSHostAEvent& event) {
    if (sent == out.size()) {
        out.clear();
        sent = 0;
    }
    // A peer that sends and never reads does not fill the engine's memory.
    if (out.size() - sent > KSHOST_IPC_MAXFRAME) return false;
    // The limit is tested before this frame is added, so the backlog can exceed it by one frame.
    out += kshostaeencode(event);
    return writesome();
}

bool KSHostIPCConnection::writesome() {
    while (sent < out.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, and MSG_DONTWAIT
        // keeps this from waiting even on the blocking sockets of kshostipcconnect().
        ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full socket is no failure: the rest stays queued, haswrites() stays true, and
            // writesome() has to be called again later.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        sent += size_t(n);
    }
    return true;
}
