// The signal handlers, the self-pipe they wake the engine thread with and
// the plain wait on it.
#include "os/signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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

void (*KSreapchildrenhook)() = nullptr;
void (*KSkillallhook)() = nullptr;
bool (*KSwaithook)(double timeout) = nullptr;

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

void emptywake() {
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

// How long the end of an engine waits for a reader of standard output that
// takes nothing (a full pipe), in milliseconds, at each step.
constexpr int PENDING_OUTPUT_WAIT = 2000;

// What the scripts wrote and standard output still holds, written out
// from the handler of a signal that ends the engine. Only poll(2) and
// write(2) run here: the pointers of the stream's buffer are read, not the
// stream's functions called (they may be what the signal interrupted, or
// take a lock the interrupted code holds). Bytes a write of the stream has
// copied but not yet counted stay behind, and so does what a reader that
// takes nothing, or a further signal, leaves no time for.
void writependingoutput() {
#ifdef __GLIBC__
    const char* from = stdout->_IO_write_base;
    const char* to = stdout->_IO_write_ptr;
    if (!from || !to || to <= from) return;
    int saved = errno;
    while (from < to) {
        struct pollfd out = {1, POLLOUT, 0};
        if (::poll(&out, 1, PENDING_OUTPUT_WAIT) <= 0 || !(out.revents & POLLOUT)) break;
        // No more than a pipe takes at once when it has room at all.
        ssize_t n = write(1, from, std::min<size_t>(size_t(to - from), PIPE_BUF));
        if (n <= 0) break;
        from += n;
    }
    errno = saved;
#endif
}

// The end of an engine that must not go on: the output so far, the
// reason, the children, and the status of a program the signal ended.
[[noreturn]] void fatal(int sig) {
    writependingoutput();
    writeexitmessage(sig);
    if (KSkillallhook) KSkillallhook();
    _exit(128 + sig);
}

// Whether the engine raised the abort itself: the C library's abort (a
// failed check of the heap or an assertion) sends it to its own thread.
// One sent by another program, or by a script's kill, is a request.
bool raisedhere(const siginfo_t* info) { return info && info->si_code == SI_TKILL && info->si_pid == getpid(); }

void abort_handler(int sig, siginfo_t* info, void*) {
    if (raisedhere(info)) fatal(sig);
    KSOS::sighandler(sig);
}

void install(int sig, bool restart) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    if (sig == SIGABRT) {
        sa.sa_sigaction = abort_handler;
        sa.sa_flags = SA_SIGINFO;
    } else {
        sa.sa_handler = KSOS::sighandler;
    }
    sigemptyset(&sa.sa_mask);
    if (restart) sa.sa_flags |= SA_RESTART;
    if (sig == SIGCHLD) sa.sa_flags |= SA_NOCLDSTOP;
    sigaction(sig, &sa, nullptr);
}

// A fault's handler installed before the engine's (a sanitizer's, whose
// report of a crash is worth more than ours) is kept. Ours runs on a stack
// of its own, so that a fault that used up the thread's stack still ends
// the engine as the others do.
void installfault(int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) return;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
        install(sig, false);
        struct sigaction sa;
        if (sigaction(sig, nullptr, &sa) != 0) return;
        sa.sa_flags |= SA_ONSTACK;
        sigaction(sig, &sa, nullptr);
    }
}

// The stack the fault handlers run on, unless the thread has one already
// (a sanitizer's).
void makesignalstack() {
    static char area[64 * 1024];
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    stack_t ours;
    std::memset(&ours, 0, sizeof ours);
    ours.ss_sp = area;
    ours.ss_size = sizeof area;
    sigaltstack(&ours, nullptr);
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

int KSOS::wakefd() { return wakepipe[0]; }

void KSOS::drainwake() { emptywake(); }

int KSOS::pollmilliseconds(double timeout) {
    if (!(timeout > 0)) return 0;
    double t = std::ceil(timeout * 1000.0);
    return t > 2147483647.0 ? 2147483647 : int(t);
}

bool KSOS::poll(double timeout) {
    struct pollfd fds[2];
    nfds_t n = 0;
    if (wakepipe[0] >= 0) fds[n++] = {wakepipe[0], POLLIN, 0};
    if (KSwaitfd >= 0) fds[n++] = {KSwaitfd, POLLIN, 0};
    int r = ::poll(n ? fds : nullptr, n, pollmilliseconds(timeout));
    bool interrupted = r < 0 && errno == EINTR;
    if (r != 0) emptywake();
    return r > 0 || interrupted;
}

bool KSOS::wait(double timeout) { return KSwaithook ? KSwaithook(timeout) : poll(timeout); }

void KSOS::sighandler(int sig) {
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
            if (!KSsigexit.compare_exchange_strong(first, sig) || !requeststop()) fatal(sig);
            break;
        }
        KSsignalabort = true;
        break;
    case SIGILL:
    case SIGBUS:
    case SIGSEGV:
    case SIGFPE:
        fatal(sig);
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
    makesignalstack();
    installfault(SIGILL);
    installfault(SIGBUS);
    installfault(SIGSEGV);
    // Returning from an arithmetic fault would run the faulting instruction
    // again forever, so it ends the engine like the others.
    installfault(SIGFPE);
    // A write to a closed pipe or socket fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
}
