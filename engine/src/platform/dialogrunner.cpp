// Running the dialog program: a child on the engine's display whose answer
// comes through a pipe that the engine's wait watches, so that events,
// messages and sockets are served while the dialog is up.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "object/screen.h"
#include "object/stack.h"
#include "os/spawn.h"
#include "platform/dialogs.h"
#include "platform/screendevice.h"
#include "platform/platform.h"
#include "script/debug.h"
#include "script/handler.h"

extern char** environ;

std::string KSdialogprogram = "zenity";

namespace {

bool dialogup = false;

// How long one wait lasts while the dialog is up, how long a program that
// has closed its output may take to end, and how much it may answer.
constexpr double kStepSeconds = 0.1;
constexpr double kExitWait = 5.0;
constexpr size_t kMaxAnswer = 1 << 20;

// The screen device over a real display, or null.
KSScreenDC* realscreen() {
    auto* screen = dynamic_cast<KSScreenDC*>(KSscreen);
    return screen && screen->gethost().getfd() >= 0 ? screen : nullptr;
}

// The environment of the child: the engine's own, with DISPLAY naming the
// display the engine is on (it may have been given on the command line).
std::vector<std::string> childenvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    if (KSScreenDC* screen = realscreen()) env.push_back("DISPLAY=" + screen->gethost().getname());
    return env;
}

void killandreap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The windows of the program's dialog become transient for the stack's
// window as they show; true once they have.
bool ownwindows(pid_t pid) {
    KSScreenDC* screen = realscreen();
    KSStack* owner = ksdialogowner();
    if (!screen || !owner) return true;
    return screen->gethost().ownwindowsof(int32_t(pid), reinterpret_cast<KSHostWindow*>(owner->getwindow()));
}

// Lets the engine serve its events and messages for a while; false when it
// is ending.
bool serve(int fd) {
    int saved = KSwaitfd;
    KSwaitfd = fd;
    bool quitting = false;
    if (KSscreen) quitting = KSscreen->wait(kStepSeconds, true, true);
    else KSPlatform::poll(kStepSeconds);
    KSwaitfd = saved;
    return !quitting && !KSstoprequest.load();
}

}  // namespace

// While the dialog is up the engine's windows take no input and hear
// nothing from the window manager, as under the engine's own dialogs.
KSDialogTurn::KSDialogTurn() : mine(!dialogup) {
    dialogup = true;
    if (KSScreenDC* screen = mine ? realscreen() : nullptr) screen->systemdialog(true);
}

KSDialogTurn::~KSDialogTurn() {
    if (!mine) return;
    dialogup = false;
    if (KSScreenDC* screen = realscreen()) screen->systemdialog(false);
}

bool ksdialogcanshow() { return !KSnoui && !dialogup && realscreen() != nullptr; }

int ksrundialogprogram(const std::vector<std::string>& args, std::string& out) {
    out.clear();
    if (args.empty() || args[0].empty()) return -1;
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& w : words) {
        // A NUL would cut the argument short: such a text is refused.
        if (w.find('\0') != std::string::npos) return -1;
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env = childenvironment();
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    // The child reads nothing, and its complaints go nowhere.
    KSOS::SpawnOptions options;
    options.out = p[1];
    options.environment = envp.data();
    pid_t pid = 0;
    int started = KSOS::spawn(argv.data(), options, pid);
    ::close(p[1]);
    if (started != 0) {
        ::close(p[0]);
        return -1;
    }
    int fd = p[0];
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    // What the scripts wrote shows before the dialog.
    ksflushoutput();
    bool going = true;
    bool owned = false;
    for (;;) {
        if (!owned) owned = ownwindows(pid);
        char buffer[4096];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, size_t(got));
            if (out.size() > kMaxAnswer) {
                going = false;
                break;
            }
            continue;
        }
        if (got == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (!(going = serve(fd))) break;
    }
    ::close(fd);

    // A program that closed its output ends soon; one that does not is
    // killed.
    int code = -1;
    double deadline = KSOS::time() + kExitWait;
    while (going) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (r < 0 && errno != EINTR) break;
        if (KSOS::time() >= deadline) going = false;
        else going = serve(-1);
    }
    if (!going) {
        killandreap(pid);
        out.clear();
        return -1;
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return code;
}
