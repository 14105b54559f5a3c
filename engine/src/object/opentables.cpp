#include "opentables.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "object/globalproperties.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stream.h"
#include "os/clock.h"
#include "script/kstring.h"
#include "script/value.h"

std::vector<KSFileRecord> KSfiles;
std::vector<KSFileRecord> KSprocesses;
std::vector<KSSocket*> KSsockets;

namespace {

// How far ahead the socket check looks when no deadline is nearer.
constexpr double CHECK_HORIZON = 60.0;

// Stream flag bits read when a write-only file is closed: the stream was
// written, and its length is to be kept (it was opened to append, or moved
// by seek). A written stream whose length is not kept ends where writing
// stopped.
constexpr uint16_t STREAM_WRITTEN = SF_WRITTEN;
constexpr uint16_t STREAM_KEEPLENGTH = SF_APPEND;

bool samename(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Closes both streams of a record (once when they are the same) and frees
// its name.
void freerecord(KSFileRecord& r) {
    if (r.ohandle == r.ihandle) r.ohandle = nullptr;
    KSStream::close(r.ihandle);
    KSStream::close(r.ohandle);
    delete[] r.name;
    r.name = nullptr;
}

void closefilerecord(KSFileRecord& r) {
    if (!r.ihandle && r.ohandle) {
        uint16_t flags = r.ohandle->getflags();
        if ((flags & STREAM_WRITTEN) && !(flags & STREAM_KEEPLENGTH)) r.ohandle->truncate();
    }
    freerecord(r);
}

// Out of the table first: a socket that goes may look at the others.
void dropsocket(uint32_t index) {
    KSSocket* s = KSsockets[index];
    KSsockets.erase(KSsockets.begin() + index);
    delete s;
}

}  // namespace

KSSocket::KSSocket(const char* n, KSObject* o) : name(ksstrdup(n)), object(o) {}

KSSocket::~KSSocket() {
    delete[] name;
    if (fd >= 0 && !borrowed) ::close(fd);
}

void KSSocket::doclose(const char*) { closenative(); }

void KSSocket::closenative() {
    writes.clear();
    if (fd >= 0 && !borrowed) ::close(fd);
    fd = -1;
}

void KSSocket::forget(KSObject* o) {
    if (object == o) object = nullptr;
    for (KSSocketRead& r : reads)
        if (r.object == o) r.object = nullptr;
    for (KSSocketWrite& w : writes)
        if (w.object == o) w.object = nullptr;
}

size_t KSSocket::readlimit = KS_TEXT_LIMIT;

bool KSSocket::wantsread() {
    if (accepting) return true;
    if (!connected || closing || borrowed) return false;
    size_t limit = BUFFER_LIMIT;
    if (!reads.empty() && !reads.front().hasuntil) limit = std::max<size_t>(limit, reads.front().count);
    return input.size() < limit;
}

bool KSSocket::keepsalive() const {
    if (waiting) return true;
    if (fd < 0 || borrowed) return false;
    if (accepting || !connected || !reads.empty() || !writes.empty()) return true;
    return datagram && hasmessage;
}

std::string KSSocketBuffer::take(size_t n) {
    n = std::min(n, size());
    std::string out(bytes, start, n);
    start += n;
    // The taken front goes once it outweighs what is left.
    if (start == bytes.size()) clear();
    else if (start > 4096 && start > bytes.size() / 2) {
        bytes.erase(0, start);
        start = 0;
    }
    return out;
}

bool KSOpenTables::findname(const std::vector<KSFileRecord>& records, const char* name, uint32_t& index) {
    for (size_t i = records.size(); i-- > 0;)
        if (samename(records[i].name, name)) {
            index = uint32_t(i);
            return true;
        }
    return false;
}

bool KSOpenTables::findfile(const char* name, uint32_t& index) { return findname(KSfiles, name, index); }

bool KSOpenTables::findprocess(const char* name, uint32_t& index) {
    cleanprocesses();
    return findname(KSprocesses, name, index);
}

bool KSOpenTables::closefile(const char* name) {
    uint32_t index;
    if (!findfile(name, index)) return false;
    closefilerecord(KSfiles[index]);
    KSfiles.erase(KSfiles.begin() + index);
    return true;
}

void KSOpenTables::reapchildren() {
    for (KSFileRecord& r : KSprocesses) {
        if (r.pid == 0) continue;
        int status;
        pid_t p = waitpid(r.pid, &status, WNOHANG);
        if (p == r.pid) {
            r.pid = 0;
            r.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        } else if (p < 0 && errno == ECHILD) {
            // Reaped elsewhere (or never ours): ended as far as the table
            // is concerned, how is not known.
            r.pid = 0;
        }
    }
}

void KSOpenTables::cleanprocesses() {
    reapchildren();
    for (size_t i = 0; i < KSprocesses.size();) {
        KSFileRecord& r = KSprocesses[i];
        // An ended process stays while its output can still be read.
        if (r.pid != 0 || (r.ihandle && !r.ihandle->eof())) {
            i++;
            continue;
        }
        freerecord(r);
        KSprocesses.erase(KSprocesses.begin() + ptrdiff_t(i));
    }
}

void KSOpenTables::killall() {
    // Runs from the fatal-signal handler too: kill and waitpid only.
    for (KSFileRecord& r : KSprocesses) {
        if (r.pid == 0 || (!r.ihandle && !r.ohandle)) continue;
        kill(r.pid, SIGKILL);
        int status;
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        r.pid = 0;
    }
}

bool KSOpenTables::findsocket(const char* name, uint32_t& index) {
    checksockets(KSOS::time());
    for (size_t i = 0; i < KSsockets.size(); i++)
        if (samename(KSsockets[i]->name, name)) {
            index = uint32_t(i);
            return true;
        }
    return false;
}

std::string KSOpenTables::socketnames() {
    checksockets(KSOS::time());
    std::string names;
    for (const KSSocket* s : KSsockets) {
        if (s->fd < 0 || s->closing) continue;
        if (!names.empty()) names += '\n';
        names += s->name;
    }
    return names;
}

void KSOpenTables::closesocketsfor(KSObject* object) {
    checksockets(KSOS::time());
    for (size_t i = 0; i < KSsockets.size();) {
        KSSocket* s = KSsockets[i];
        if (s->object != object) {
            // Its requests may still name the object (a write from another
            // object's script).
            s->forget(object);
            i++;
            continue;
        }
        if (s->waiting) {
            // The blocking call still holds the record: deleting it would
            // pull it from under that call. Cut it loose and let the call
            // fail on the closed descriptor; a later check drops it.
            s->forget(object);
            s->closenative();
            i++;
            continue;
        }
        dropsocket(uint32_t(i));
    }
}

void KSOpenTables::closesockets() {
    for (size_t i = 0; i < KSsockets.size();) {
        KSSocket* s = KSsockets[i];
        if (s->waiting) {
            s->closenative();
            i++;
            continue;
        }
        dropsocket(uint32_t(i));
    }
}

double KSOpenTables::checksockets(double now) {
    double next = now + CHECK_HORIZON;
    for (size_t i = 0; i < KSsockets.size();) {
        KSSocket* s = KSsockets[i];
        if (!s->waiting && s->fd < 0 && s->input.empty()) {
            dropsocket(uint32_t(i));
            continue;
        }
        if (!s->waiting && !s->accepting) {
            bool timedout = (!s->connected && now > s->timeout) ||
                            (!s->writes.empty() && now > s->writes.front().timeout) ||
                            (!s->reads.empty() && now > s->reads.front().timeout);
            if (timedout && s->closing) {
                // The script is done with it and its peer takes nothing:
                // the rest of the data is given up, without a message.
                s->closenative();
                if (s->input.empty()) {
                    dropsocket(uint32_t(i));
                    continue;
                }
            } else if (timedout) {
                // The requests stay queued; the script decides what to do.
                if (!s->connected) s->timeout = now + KSsockettimeout;
                if (!s->reads.empty()) s->reads.front().timeout = now + KSsockettimeout;
                if (!s->writes.empty()) s->writes.front().timeout = now + KSsockettimeout;
                if (KSscreen && s->object) KSscreen->delaymessage(s->object, ksstrdup("socketTimeout"), s->name);
            }
        }
        if (!s->writes.empty()) next = std::min(next, s->writes.front().timeout);
        if (!s->reads.empty()) next = std::min(next, s->reads.front().timeout);
        i++;
    }
    return next;
}

void KSOpenTables::closeall() {
    for (KSFileRecord& r : KSfiles) closefilerecord(r);
    KSfiles.clear();
    for (KSFileRecord& r : KSprocesses) freerecord(r);
    KSprocesses.clear();
    while (!KSsockets.empty()) {
        KSSocket* s = KSsockets.back();
        KSsockets.pop_back();
        delete s;
    }
}
