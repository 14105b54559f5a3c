#include "signals.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "object/opentables.h"

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free &&
                  std::atomic<std::atomic<bool>*>::is_always_lock_free,
              "signal handlers need lock-free counters");

std::atomic<uint32_t> KSsiguser1{0};
std::atomic<uint32_t> KSsiguser2{0};
std::atomic<bool> KSsignalabort{false};
std::atomic<bool> KSsigterminate{false};
std::atomic<bool> KSsigchild{false};
std::atomic<int> KSsigexit{0};
int KSwaitfd = -1;
double KSnow = 0;

void (*KSreapchildrenhook)() = nullptr;
void (*KSkillallhook)() = nullptr;

namespace {

int wakepipe[2] = {-1, -1};

// The settings, read by the handlers while the engine thread may change them.
std::atomic<const char*> programname{""};
std::atomic<bool> nouserinterface{false};
std::atomic<std::atomic<bool>*> stopflag{nullptr};

// Asks the running scripts to stop; false when nobody listens.
bool requeststop() {
    std::atomic<bool>* stop = stopflag.load();
    if (!stop) return false;
    stop->store(true);
    return true;
}

void wake() {
    if (wakepipe[1] < 0) return;
    int saved = errno;
    char c = 0;
    // A full pipe already holds a wake-up; nothing is lost.
    ssize_t n = write(wakepipe[1], &c, 1);
    (void)n;
    errno = saved;
}

void drainwake() {
    if (wakepipe[0] < 0) return;
    char buffer[64];
    while (read(wakepipe[0], buffer, sizeof buffer) > 0) {
    }
}

// Writes "<program> exiting on signal <n>\n" with async-signal-safe calls.
void writeexitmessage(int sig) {
    char text[256];
    size_t n = 0;
    auto add = [&](const char* s) {
        while (*s && n < sizeof text - 16)
            text[n++] = *s++;
    };
    const char* program = programname.load();
    add(program ? program : "");
    add(" exiting on signal ");
    char digits[12];
    int d = 0;
    unsigned v = unsigned(sig);
    do {
        digits[d++] = char('0' + v % 10);
        v /= 10;
    } while (v && d < 11);
    while (d)
        text[n++] = digits[--d];
    text[n++] = '\n';
    ssize_t w = write(2, text, n);
    (void)w;
}

// Under the sanitizers their own reports of a crash are worth more than ours.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool keepfatalsignals = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool keepfatalsignals = true;
#else
constexpr bool keepfatalsignals = false;
#endif
#else
constexpr bool keepfatalsignals = false;
#endif

void install(int sig, bool restart) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = KSPlatform::sighandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = restart ? SA_RESTART : 0;
    if (sig == SIGCHLD) sa.sa_flags |= SA_NOCLDSTOP;
    sigaction(sig, &sa, nullptr);
}

void makepipe() {
    if (pipe(wakepipe) != 0) {
        wakepipe[0] = wakepipe[1] = -1;
        return;
    }
    for (int fd : wakepipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

double KSstoppedclock = 0;

int32_t KSPlatform::startuparg(const char* name) {
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

double KSPlatform::time() {
    if (KSstoppedclock > 0) return KSnow = KSstoppedclock;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    KSnow = double(ts.tv_sec) + double(ts.tv_nsec / 1000) / 1e6;
    return KSnow;
}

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
    if (wakepipe[0] >= 0) watched.add(wakepipe[0], POLLIN, nullptr, 0);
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
    int ms = 0;
    if (timeout > 0 && !posted) {
        // Rounded up, so that a wait never wakes just before its due time and
        // spins.
        double t = std::ceil(timeout * 1000.0);
        ms = t > 2147483647.0 ? 2147483647 : int(t);
    }
    uint32_t found = posted ? uint32_t(POLL_SOCKETS) : 0u;
    int r = ::poll(watched.fds.empty() ? nullptr : watched.fds.data(), nfds_t(watched.fds.size()), ms);
    if (r < 0) {
        // Interrupted by a signal: its wake-up byte is in the pipe.
        bool interrupted = errno == EINTR;
        drainwake();
        return found | (interrupted ? uint32_t(POLL_WOKEN) : 0u);
    }
    if (r == 0) return found;
    drainwake();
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

void KSPlatform::sighandler(int sig) {
    switch (sig) {
    case SIGUSR1:
        KSsiguser1.fetch_add(1);
        break;
    case SIGUSR2:
        KSsiguser2.fetch_add(1);
        break;
    case SIGCHLD:
        KSsigchild = true;
        break;
    case SIGTERM:
        // The stop comes first: the engine thread serves the termination
        // only once it sees no stop pending.
        requeststop();
        KSsigterminate = true;
        break;
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGABRT:
        if (nouserinterface.load()) {
            // The engine thread flushes the output and ends at its next
            // statement; a second signal, or nobody to stop, ends it now.
            int first = 0;
            if (!KSsigexit.compare_exchange_strong(first, sig) || !requeststop()) {
                if (KSkillallhook) KSkillallhook();
                _exit(128 + sig);
            }
            break;
        }
        KSsignalabort = true;
        break;
    case SIGILL:
    case SIGBUS:
    case SIGSEGV:
    case SIGFPE:
        writeexitmessage(sig);
        if (KSkillallhook) KSkillallhook();
        _exit(-1);
    default:
        return;  // the alarm: nothing to do
    }
    wake();
}

void ksinstallsignals(const KSSignalSettings& settings) {
    programname = settings.program ? settings.program : "";
    nouserinterface = settings.noui;
    stopflag = settings.stop;
    static bool installed = false;
    if (installed) return;
    installed = true;
    makepipe();
    install(SIGUSR1, true);
    install(SIGUSR2, true);
    install(SIGCHLD, true);
    install(SIGALRM, true);
    // Termination and interrupts must break a blocking read, so no restart.
    install(SIGTERM, false);
    install(SIGHUP, false);
    install(SIGINT, false);
    install(SIGQUIT, false);
    install(SIGABRT, false);
    if (!keepfatalsignals) {
        install(SIGILL, false);
        install(SIGBUS, false);
        install(SIGSEGV, false);
        // Returning from an arithmetic fault would run the faulting
        // instruction again forever, so it ends the engine like the others.
        install(SIGFPE, false);
    }
    // A write to a closed pipe or socket fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
}
