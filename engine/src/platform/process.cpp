// Child processes with pipes: starting them, closing their pipes and
// signalling them. Reaping and the table itself live with the open tables.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "object/opentables.h"
#include "object/stream.h"
#include "platform/signals.h"
#include "script/handler.h"
#include "script/variable.h"

extern char** environ;

namespace {

void setresult(const char* text) {
    if (!KSresultvar) return;
    if (*text) KSresultvar->copytext(KSString(text));
    else KSresultvar->clear();
}

bool isblank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void closepipe(int p[2]) {
    for (int i = 0; i < 2; i++)
        if (p[i] >= 0) {
            ::close(p[i]);
            p[i] = -1;
        }
}

// Everything a start needs besides the program: the child's descriptors and
// its clean signal state. Released when it goes out of scope.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        // Whatever the engine ignores or catches (the broken-pipe signal is
        // ignored) and blocks is the child's default again.
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child's standard stream fd comes from the descriptor, or from the
    // null device when there is none: a closed standard stream would be
    // taken by the first file the child opens, and its messages written
    // into it.
    void stream(int fd, int from, int nullaccess) {
        if (from >= 0) posix_spawn_file_actions_adddup2(&actions, from, fd);
        else posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", nullaccess, 0);
    }
    void closerest() { posix_spawn_file_actions_addclosefrom_np(&actions, 3); }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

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
        setresult("not opened");
        return false;
    }
    bool reading = mode == OM_READ || mode == OM_UPDATE;
    bool writing = mode == OM_APPEND || mode == OM_WRITE || mode == OM_UPDATE;
    int out[2] = {-1, -1};  // the child's output, read by the engine
    int in[2] = {-1, -1};   // the child's input, written by the engine
    if ((reading && pipe2(out, O_CLOEXEC) != 0) || (writing && pipe2(in, O_CLOEXEC) != 0)) {
        closepipe(out);
        closepipe(in);
        setresult("not opened");
        return false;
    }

    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int failed;
    {
        SpawnSetup setup;
        setup.stream(0, in[0], O_RDONLY);
        setup.stream(1, out[1], O_WRONLY);
        setup.stream(2, out[1], O_WRONLY);
        setup.closerest();
        // A program that cannot be run is reported here rather than by a
        // child that ends at once.
        failed = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    }
    if (out[1] >= 0) ::close(out[1]);
    if (in[0] >= 0) ::close(in[0]);
    if (failed) {
        if (out[0] >= 0) ::close(out[0]);
        if (in[1] >= 0) ::close(in[1]);
        setresult("not opened");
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
    setresult("");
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
