// Child processes with pipes: starting them, closing their pipes and
// signalling them, and the shell. Reaping and the table itself live with
// the open tables.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "object/globalproperties.h"
#include "object/opentables.h"
#include "object/screen.h"
#include "object/stream.h"
#include "os/spawn.h"
#include "platform/platform.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/functioncall.h"
#include "script/handler.h"
#include "script/result.h"
#include "script/textconvert.h"
#include "script/variable.h"

extern char** environ;

namespace {

bool isblank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void closepipe(int p[2]) {
    for (int i = 0; i < 2; i++)
        if (p[i] >= 0) {
            ::close(p[i]);
            p[i] = -1;
        }
}

// Starts the program (found on the search path) with input from the
// descriptor in and output and error output into out (-1: the null device);
// its id, or -1 when it cannot be run.
pid_t spawn(char* const argv[], int in, int out) {
    KSOS::SpawnOptions options;
    options.in = in;
    options.out = out;
    options.err = out;
    pid_t pid = 0;
    return KSOS::spawn(argv, options, pid) == 0 ? pid : -1;
}

}  // namespace

std::vector<std::string> KSPlatform::splitcommand(const char* name) {
    std::vector<std::string> words;
    const char* p = name;
    for (;;) {
        while (*p && isblank(*p)) p++;
        if (!*p) break;
        std::string word;
        if (*p == '"') {
            const char* end = std::strchr(p + 1, '"');
            if (!end) end = p + std::strlen(p);
            word.assign(p + 1, size_t(end - p - 1));
            p = *end ? end + 1 : end;
        } else {
            const char* start = p;
            while (*p && !isblank(*p)) p++;
            word.assign(start, size_t(p - start));
        }
        words.push_back(std::move(word));
    }
    return words;
}

bool KSPlatform::openprocess(const char* name, const char* argument, uint32_t mode) {
    std::vector<std::string> words;
    if (argument) words = {name, argument};
    else words = splitcommand(name);
    if (words.empty() || words[0].empty()) {
        kssetresult("not opened");
        return false;
    }
    bool reading = mode == OM_READ || mode == OM_UPDATE;
    bool writing = mode == OM_APPEND || mode == OM_WRITE || mode == OM_UPDATE;
    int out[2] = {-1, -1};  // the child's output, read by the engine
    int in[2] = {-1, -1};   // the child's input, written by the engine
    if ((reading && pipe2(out, O_CLOEXEC) != 0) || (writing && pipe2(in, O_CLOEXEC) != 0)) {
        closepipe(out);
        closepipe(in);
        kssetresult("not opened");
        return false;
    }

    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = spawn(argv.data(), in[0], out[1]);
    if (out[1] >= 0) ::close(out[1]);
    if (in[0] >= 0) ::close(in[0]);
    if (pid < 0) {
        if (out[0] >= 0) ::close(out[0]);
        if (in[1] >= 0) ::close(in[1]);
        kssetresult("not opened");
        return false;
    }

    KSFileRecord r;
    r.name = ksstrdup(name);
    r.mode = mode;
    r.pid = pid;
    if (reading) {
        fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
        r.ihandle = KSStream::fdopen(out[0], "rb");
        if (!r.ihandle) ::close(out[0]);
    }
    if (writing) {
        r.ohandle = KSStream::fdopen(in[1], "wb");
        if (!r.ohandle) ::close(in[1]);
    }
    KSprocesses.push_back(r);
    KSOpenTables::reapchildren();
    kssetresult("");
    return true;
}

void KSPlatform::closeprocess(uint32_t index) {
    if (index >= KSprocesses.size()) return;
    KSFileRecord& r = KSprocesses[index];
    KSStream::close(r.ihandle);
    KSStream::close(r.ohandle);
    r.mode = OM_NEITHER;
}

bool KSPlatform::killprocess(pid_t pid, int sig) {
    if (pid <= 0 || pid == getpid()) return false;
    return ::kill(pid, sig) == 0;
}

// ---- the shell -------------------------------------------------------------------------

namespace {

// How long one step of the shell's wait lasts, and how long a child that
// has closed its output may take to end before it is killed.
constexpr int kShellStepMs = 50;
constexpr double kShellStepSeconds = 0.05;
constexpr double kShellExitWait = 1.0;
// Pipe traffic goes in pieces of this size.
constexpr size_t kShellPiece = 65536;
// A value holds just under 4 GB: longer output ends the shell, and a
// command too long to convert is refused.
constexpr size_t kShellMaxOutput = 0xFFFFFFF0u;
constexpr uint32_t kShellMaxCommand = 0x7FFFFFF0u;

// The command in UTF-8 (the engine's text is in its own 8-bit set).
std::string toutf8(KSString text) {
    uint32_t room = 0;
    kstounicode(text.ptr, text.length, nullptr, 0, room, CHARSET_ANSI);
    std::string units(room, '\0');
    uint32_t n = 0;
    if (room) kstounicode(text.ptr, text.length, units.data(), room, n, CHARSET_ANSI);
    uint32_t bytes = ksutf16toutf8(units.data(), n, nullptr, 0);
    std::string out(bytes, '\0');
    if (bytes) ksutf16toutf8(units.data(), n, out.data(), bytes);
    return out;
}

// A write to a pipe whose reader has gone fails with EPIPE instead of
// raising the broken-pipe signal, whatever its disposition.
ssize_t writequietly(int fd, const char* data, size_t n) {
    sigset_t pipeset, old, pending;
    sigemptyset(&pipeset);
    sigaddset(&pipeset, SIGPIPE);
    sigpending(&pending);
    bool alreadypending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeset, &old);
    ssize_t w = ::write(fd, data, n);
    int error = errno;
    if (w < 0 && error == EPIPE && !alreadypending) {
        timespec zero = {0, 0};
        while (sigtimedwait(&pipeset, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return w;
}

// Lets the engine serve its timers and signals for up to the time (script
// messages wait); returns early on an event. False when the user aborted
// (aborted set) or the engine is ending.
bool serve(double seconds, bool& aborted) {
    bool quitting = false;
    if (KSscreen) quitting = KSscreen->wait(seconds, false, true);
    else if (seconds > 0) KSPlatform::poll(seconds);
    if (KSabortkeyhook && KSabortkeyhook()) {
        aborted = true;
        return false;
    }
    return !quitting && !KSstoprequest.load();
}

void killandwait(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads what the pipe has: false at its end (or on a failure) and when the
// output would grow too long (toolong set).
bool readavailable(int fd, std::string& output, bool& toolong) {
    for (;;) {
        size_t old = output.size();
        if (old + kShellPiece > kShellMaxOutput) {
            toolong = true;
            return false;
        }
        output.resize(old + kShellPiece);
        ssize_t got = ::read(fd, output.data() + old, kShellPiece);
        output.resize(old + (got > 0 ? size_t(got) : 0));
        if (got > 0) continue;
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

bool KSPlatform::shell(KSExecContext& ep) {
    KSOpenTables::cleanprocesses();
    KSString text = ep.gettext();
    if (text.length > kShellMaxCommand) return false;
    std::string input = toutf8(text);
    input += '\n';
    std::string program = KSshellcommand;
    if (program.empty() || program.find('\0') != std::string::npos) return false;

    int in[2] = {-1, -1};   // the command, to the shell's input
    int out[2] = {-1, -1};  // its output and error output
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        closepipe(in);
        closepipe(out);
        return false;
    }
    char option[] = "-s";
    char* argv[] = {program.data(), option, nullptr};
    pid_t pid = spawn(argv, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    int infd = in[1];
    int outfd = out[0];
    fcntl(infd, F_SETFL, fcntl(infd, F_GETFL) | O_NONBLOCK);
    fcntl(outfd, F_SETFL, fcntl(outfd, F_GETFL) | O_NONBLOCK);

    // What the scripts wrote shows while the shell runs.
    ksflushoutput();
    // The command goes in while the output comes out: a shell whose output
    // fills its pipe stops reading its input until that is read.
    std::string output;
    size_t written = 0;
    bool aborted = false;
    bool toolong = false;
    bool going = true;
    while (going && outfd >= 0) {
        pollfd fds[2] = {{outfd, POLLIN, 0}, {infd, POLLOUT, 0}};
        int ready = ::poll(fds, infd >= 0 ? 2 : 1, kShellStepMs);
        if (ready > 0 && infd >= 0 && fds[1].revents) {
            ssize_t w = writequietly(infd, input.data() + written, std::min(kShellPiece, input.size() - written));
            if (w > 0) written += size_t(w);
            // All written, or the shell stopped reading: its input ends.
            if (written == input.size() || (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                ::close(infd);
                infd = -1;
            }
        }
        if (ready > 0 && fds[0].revents && !readavailable(outfd, output, toolong)) {
            ::close(outfd);
            outfd = -1;
        }
        going = !toolong && serve(0, aborted);
    }
    if (infd >= 0) ::close(infd);
    if (outfd >= 0) ::close(outfd);

    // A shell that closed its output ends soon; one that keeps running
    // is killed.
    int code = -1;
    double deadline = KSOS::time() + kShellExitWait;
    while (going) {
        int status;
        pid_t p = waitpid(pid, &status, WNOHANG);
        if (p == pid) {
            code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            break;
        }
        if (p < 0 && errno != EINTR) break;
        double left = deadline - KSOS::time();
        if (left <= 0) {
            killandwait(pid);
            break;
        }
        going = serve(std::min(left, kShellStepSeconds), aborted);
    }
    if (!going) {
        killandwait(pid);
        if (aborted || toolong) {
            if (aborted) KSeerror->addpos(EE_KILL_ABORT, 0, 0);
            return false;
        }
        // The engine is ending: the handler stops at its next statement,
        // as after a read cut short, without an error to report.
    }
    ep.copysvalue(KSString(output));
    if (KSresultvar) {
        if (code == 0) KSresultvar->clear();
        else KSresultvar->setnvalue(code);
    }
    return true;
}

// ---- launching programs and documents ----------------------------------------------------

namespace {

// A regular file the user may run.
bool runnable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file system's path of a program: a name with a "/" through the path
// layer, any other the first runnable file of that name on the search path.
// Empty when there is none.
std::string findprogram(std::string_view name) {
    if (name.empty()) return std::string();
    if (name.find('/') != std::string_view::npos) {
        std::string path;
        return KSOS::syspath(name, path) && runnable(path) ? path : std::string();
    }
    std::string encoded;
    if (!KSOS::encodepath(name, encoded)) return std::string();
    const char* search = std::getenv("PATH");
    std::string_view folders = search && *search ? search : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string_view::npos) end = folders.size();
        // An empty entry is the current folder.
        std::string folder(folders.substr(start, end - start));
        std::string path = (folder.empty() ? std::string(".") : folder) + "/" + encoded;
        if (runnable(path)) return path;
        start = end + 1;
    }
    return std::string();
}

// Starts the program with its arguments detached from the engine: in a
// session of its own (no signals from the engine's terminal), its standard
// streams the null device, with the clean start of every child, and handed
// to the system's first process by a parent that ends at once, so that
// nobody need wait for it. 0, or the error that kept it from running.
int spawndetached(const std::string& program, std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return errno;
    // The program's start (or the error of its failure) comes back here.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        int error = errno;
        ::close(null);
        return error;
    }
    // No handler of the engine's may run in the copies before they have
    // set every signal back to its default.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    pid_t middle = fork();
    if (middle == 0) {
        // Only calls that are safe between fork and exec from here on.
        struct sigaction plain;
        std::memset(&plain, 0, sizeof plain);
        plain.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; sig++) sigaction(sig, &plain, nullptr);
        setsid();
        pid_t child = fork();
        if (child != 0) _exit(child < 0 ? 1 : 0);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        int keep = report[1];
        if (keep > 3) close_range(3, unsigned(keep - 1), 0);
        close_range(unsigned(keep + 1), ~0u, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv.data(), environ);
        int error = errno;
        ssize_t w = ::write(keep, &error, sizeof error);
        (void)w;
        _exit(127);
    }
    int forkerror = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(null);
    ::close(report[1]);
    if (middle < 0) {
        ::close(report[0]);
        return forkerror;
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The report ends without a word when the program started.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return EAGAIN;
    return got == ssize_t(sizeof error) ? error : 0;
}

}  // namespace

bool KSPlatform::launchapp(const char* path, const char* document, uint32_t mode) {
    std::string_view p = path;
    bool bundle = p.size() >= 5 && p.substr(p.size() - 4) == ".app";
    if (document && !*document) document = nullptr;
    if (bundle || document) return launchapplication(path, document, mode);
    return openprocess(path, nullptr, mode);
}

bool KSPlatform::launchapplication(const char* path, const char* document, uint32_t mode) {
    std::string program = ::findprogram(path);
    if (program.empty()) {
        kssetresult("no such program");
        return false;
    }
    std::vector<std::string> words{program};
    if (document && *document) {
        std::string doc;
        struct stat st;
        if (!KSOS::syspath(document, doc) || stat(doc.c_str(), &st) != 0) {
            kssetresult("no such document");
            return false;
        }
        words.push_back(doc);
    }
    if (mode == OM_NEITHER) {
        // A launch: the program goes its own way, with no record.
        int error = spawndetached(program, words);
        if (error) {
            kssetresult(("error " + std::to_string(error)).c_str());
            return false;
        }
        return true;
    }
    // Opened as a process: the program stays the engine's child, in a
    // session of its own and without pipes, under a record of its path.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    KSOS::SpawnOptions options;
    options.search = false;
    options.session = true;
    pid_t pid = 0;
    int error = KSOS::spawn(argv.data(), options, pid);
    if (error) {
        kssetresult(("error " + std::to_string(error)).c_str());
        return false;
    }
    KSFileRecord r;
    r.name = ksstrdup(path);
    r.mode = OM_NEITHER;
    r.pid = pid;
    KSprocesses.push_back(r);
    kssetresult("");
    return true;
}

bool KSPlatform::launchdocument(const char* path) {
    std::string doc;
    struct stat st;
    if (!KSOS::syspath(path, doc) || stat(doc.c_str(), &st) != 0) {
        kssetresult("can't open file");
        return false;
    }
    // The desktop's opener knows which program takes a document.
    std::string opener = ::findprogram("xdg-open");
    if (opener.empty()) {
        kssetresult("no association");
        return false;
    }
    std::string option = doc;
    char* argv[] = {opener.data(), option.data(), nullptr};
    KSOS::SpawnOptions options;
    options.search = false;
    options.session = true;
    pid_t pid = 0;
    if (KSOS::spawn(argv, options, pid) != 0) {
        kssetresult("request failed");
        return false;
    }
    // The opener hands the document on and ends; the engine keeps serving
    // its timers and signals meanwhile.
    bool aborted = false;
    int status = 0;
    for (;;) {
        pid_t p = waitpid(pid, &status, WNOHANG);
        if (p == pid) break;
        if (p < 0 && errno != EINTR) return false;
        if (!serve(kShellStepSeconds, aborted)) {
            // Aborted, or the engine is ending: no one would see the answer.
            killandwait(pid);
            return false;
        }
    }
    if (!WIFEXITED(status)) {
        kssetresult("request failed");
        return false;
    }
    switch (WEXITSTATUS(status)) {
    case 0: return true;
    case 2: kssetresult("can't open file"); break;   // the file is not there
    case 3: kssetresult("no association"); break;    // no program for it
    case 4: kssetresult("request failed"); break;    // the program failed
    default: break;                                // the result stays
    }
    return false;
}
