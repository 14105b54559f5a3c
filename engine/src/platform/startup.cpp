// The platform layer's start-up and shut-down: what the rest of the engine
// takes for granted before the command line is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "object/globalproperties.h"
#include "object/object.h"
#include "object/stream.h"
#include "platform/platform.h"

bool KSmacosx = false;
bool KShitoolbox = false;
double KSinfinity = 0;

namespace {

// The program's name in the engine's characters, which KScmdname points to.
std::string cmdname;

}  // namespace

void KSPlatform::init(const KSSignalSettings& signals) {
    KSStream::standard(0);
    KSStream::standard(1);
    KSStream::standard(2);
    ksinstallsignals(signals);

    setlocales();

    KSinfinity = std::numeric_limits<double>::infinity();
    KSmacosx = false;
    KShitoolbox = false;
    KSrawpaths = false;

    if (KScmdname) {
        cmdname = KSOS::decodepath(KScmdname);
        KScmdname = cmdname.c_str();
    }
    settlecurdir("/proc/self/exe");

    // Other programs of the user reach the engine from now on; what they
    // send waits until scripts can run.
    ipclisten();

    const char* proxy = std::getenv("http_proxy");
    if (!proxy || !*proxy) proxy = std::getenv("HTTP_PROXY");
    std::string host;
    uint16_t port;
    if (proxy && proxyfrom(proxy, host, port)) {
        KShttpproxy = KSOS::decodepath(host);
        KShttpproxyport = port;
    }
}

void KSPlatform::setlocales() {
    // Character types, collation and dates follow the user's locale. Numbers
    // keep the C form: a decimal comma would make them print and parse
    // wrongly.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_COLLATE, "");
    std::setlocale(LC_TIME, "");
}

void KSPlatform::shutdown() {
    ipcclose();
    // The path conversions end with the platform layer.
    KSrawpaths = true;
}

bool KSPlatform::settlecurdir(const char* exe) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) && std::strlen(cwd) >= 2) return false;
    // Started in "/" (or in a folder that is gone): a desktop launch, which
    // means to run beside the program.
    char self[PATH_MAX];
    ssize_t n = readlink(exe, self, sizeof self);
    if (n <= 0 || size_t(n) == sizeof self) return false;
    std::string folder(self, size_t(n));
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return false;
    folder.erase(slash == 0 ? 1 : slash);
    return chdir(folder.c_str()) == 0;
}

bool KSPlatform::proxyfrom(std::string_view value, std::string& host, uint16_t& port) {
    size_t scheme = value.find("://");
    if (scheme != std::string_view::npos) value.remove_prefix(scheme + 3);
    // A path after the host means nothing to a proxy.
    value = value.substr(0, value.find('/'));
    size_t at = value.rfind('@');
    if (at != std::string_view::npos) value.remove_prefix(at + 1);
    size_t colon = value.find(':');
    std::string_view name = value.substr(0, colon);
    if (name.empty()) return false;
    uint16_t number = 80;
    if (colon != std::string_view::npos) {
        std::string_view digits = value.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        unsigned long n = std::strtoul(std::string(digits).c_str(), nullptr, 10);
        if (n < 1 || n > 65535) return false;
        number = uint16_t(n);
    }
    host.assign(name);
    port = number;
    return true;
}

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
