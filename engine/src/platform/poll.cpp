// The engine thread's wait: the self-pipe, the pipe being read, the display
// connection, the connections of events between programs and every open
// socket, each served as it becomes ready.
#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "object/opentables.h"
#include "platform/platform.h"

namespace {

// The descriptors one poll watches: the self-pipe, the pipe being read and
// every open socket, with the socket of each entry (null for the pipes)
// and its place in the table. Kept between polls, so that they grow once.
struct Watched {
    std::vector<struct pollfd> fds;
    std::vector<KSSocket*> sockets;
    std::vector<size_t> places;

    void clear() {
        fds.clear();
        sockets.clear();
        places.clear();
    }
    void add(int fd, short events, KSSocket* socket, size_t place) {
        fds.push_back({fd, events, 0});
        sockets.push_back(socket);
        places.push_back(place);
    }
};

// A socket entry still names the same socket of the table: a handler that
// served an earlier one may have added sockets to it.
bool stillthere(KSSocket* s, size_t place) { return place < KSsockets.size() && KSsockets[place] == s; }

// Serves every socket whose read request with a message can be answered
// from its buffer, starting again at the first after each.
void servependingreads() {
    for (size_t i = 0; i < KSsockets.size();) {
        KSSocket* s = KSsockets[i];
        if (!s->readpending) {
            i++;
            continue;
        }
        s->readpending = false;
        s->readsocket();
        i = 0;
    }
}

}  // namespace

bool KSPlatform::poll(double timeout) { return pollall(timeout, -1) != 0; }

uint32_t KSPlatform::pollall(double timeout, int displayfd) {
    static Watched watched;
    watched.clear();
    servependingreads();
    if (KSOS::wakefd() >= 0) watched.add(KSOS::wakefd(), POLLIN, nullptr, 0);
    if (KSwaitfd >= 0) watched.add(KSwaitfd, POLLIN, nullptr, 0);
    size_t display = watched.fds.size();
    if (displayfd >= 0) watched.add(displayfd, POLLIN, nullptr, 0);
    else display = SIZE_MAX;
    // Events between programs: the listener and its connections.
    static std::vector<struct pollfd> ipcfds;
    ipcfds.clear();
    ipcwatch(ipcfds);
    size_t ipcfirst = watched.fds.size();
    for (const struct pollfd& p : ipcfds) watched.add(p.fd, p.events, nullptr, 0);
    size_t ipcend = watched.fds.size();
    bool posted = false;
    for (size_t i = 0; i < KSsockets.size(); i++) {
        KSSocket* s = KSsockets[i];
        if (s->fd < 0) continue;
        short events = 0;
        if (s->wantsread()) events |= POLLIN;
        if (!s->connected || !s->writes.empty()) events |= POLLOUT;
        // Errors and hang-ups come with whatever is asked. A socket that
        // waits for nothing is left out: a peer's hang-up would otherwise
        // wake every wait at once until the socket is gone.
        if (events) watched.add(s->fd, events, s, i);
        if (s->posted) {
            // The wait returns at once so that the message is delivered.
            s->posted = false;
            posted = true;
        }
    }
    int ms = posted ? 0 : KSOS::pollmilliseconds(timeout);
    uint32_t found = posted ? uint32_t(POLL_SOCKETS) : 0u;
    int r = ::poll(watched.fds.empty() ? nullptr : watched.fds.data(), nfds_t(watched.fds.size()), ms);
    if (r < 0) {
        // Interrupted by a signal: its wake-up byte is in the pipe.
        bool interrupted = errno == EINTR;
        KSOS::drainwake();
        return found | (interrupted ? uint32_t(POLL_WOKEN) : 0u);
    }
    if (r == 0) return found;
    KSOS::drainwake();
    // An event or a reply that came ends a wait for any event.
    if (ipcend > ipcfirst && ipcserve(&watched.fds[ipcfirst], ipcend - ipcfirst)) found |= POLL_WOKEN;
    for (size_t i = 0; i < watched.fds.size(); i++) {
        if (!watched.fds[i].revents || watched.sockets[i] || (i >= ipcfirst && i < ipcend)) continue;
        found |= i == display ? uint32_t(POLL_DISPLAY) : uint32_t(POLL_WOKEN);
    }
    // The watched pipe's reader goes first; the sockets wait for the next poll.
    for (size_t i = 0; i < watched.fds.size(); i++)
        if (watched.fds[i].revents && !watched.sockets[i] && i != display && watched.fds[i].fd == KSwaitfd)
            return found;
    bool sockets = false;
    for (size_t i = 0; i < watched.fds.size(); i++) {
        KSSocket* s = watched.sockets[i];
        short ready = watched.fds[i].revents;
        if (!s || !ready) continue;
        found |= POLL_SOCKETS;
        if (!stillthere(s, watched.places[i])) continue;
        sockets = true;
        if (ready & (POLLERR | POLLNVAL)) {
            // A blocking call finds the failure itself.
            if (!s->waiting) s->doclose("select error");
            continue;
        }
        if (ready & POLLOUT) s->writesocket();
        // The end of the data reads as a hang-up: the read finds it.
        if ((ready & (POLLIN | POLLHUP)) && (watched.fds[i].events & POLLIN) && stillthere(s, watched.places[i]))
            s->readsocket();
    }
    if (sockets)
        for (KSSocket* s : KSsockets) s->updatecallbacks();
    return found;
}

