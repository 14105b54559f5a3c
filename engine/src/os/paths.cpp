// Paths between the engine's characters and the file system's.
//
// A path is converted first and resolved afterwards: the current folder,
// the home folders and the texts of links are the file system's own bytes,
// and they join the path as they are, so that a folder whose name the
// engine's set cannot spell still serves the relative names inside it.
#include "os/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/encodings.h"
#include "os/resfork.h"

bool KSrawpaths = true;

namespace {

// Links followed in one resolution before the path counts as a loop.
constexpr int kMaxLinks = 40;

// The home folder of a user (the current one for an empty name) in the file
// system's characters, without a trailing "/"; false when there is none.
bool homefolder(const std::string& user, std::string& out) {
    if (user.empty()) {
        const char* home = std::getenv("HOME");
        if (home && *home) {
            out = home;
        } else {
            const passwd* pw = getpwuid(getuid());
            if (!pw || !pw->pw_dir) return false;
            out = pw->pw_dir;
        }
    } else {
        const passwd* pw = getpwnam(user.c_str());
        if (!pw || !pw->pw_dir) return false;
        out = pw->pw_dir;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return !out.empty();
}

// Joins a folder and a name with one "/".
std::string join(const std::string& folder, std::string_view name) {
    std::string p = folder;
    if (p.empty() || p.back() != '/') p += '/';
    p += name;
    return p;
}

// The tilde and the current folder of a converted path put in.
bool expand(std::string& p) {
    if (!p.empty() && p[0] == '~') {
        size_t slash = p.find('/');
        std::string home;
        if (!homefolder(p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1), home)) return false;
        std::string_view rest = slash == std::string::npos ? std::string_view() : std::string_view(p).substr(slash + 1);
        p = rest.empty() ? home : join(home, rest);
    }
    if (p.empty() || p[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        p = join(cwd, p);
    }
    return p.size() < PATH_MAX;
}

}  // namespace

bool KSOS::encodepath(std::string_view path, std::string& out) {
    out.clear();
    if (path.find('\0') != std::string_view::npos) return false;
    if (KSrawpaths) {
        out.assign(path);
    } else {
        out.reserve(path.size());
        for (char ch : path) {
            unsigned char c = (unsigned char)ch;
            KSOS::pututf8(out, KSOS::macromantounicode(c));
            if (out.size() >= PATH_MAX) break;
        }
    }
    return out.size() < PATH_MAX;
}

std::string KSOS::decodepath(std::string_view syspath) {
    if (KSrawpaths) return std::string(syspath);
    std::string out;
    out.reserve(syspath.size());
    size_t i = 0;
    while (i < syspath.size()) {
        uint32_t code;
        out += KSOS::nextutf8(syspath, i, code) ? char(KSOS::unicodetomacroman(code)) : '?';
    }
    return out;
}

bool KSOS::syspath(std::string_view path, std::string& out, bool follow) {
    std::string p;
    if (!encodepath(path, p) || !expand(p)) return false;
    for (int links = 0;; links++) {
        struct stat st;
        if (!follow || lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (links == kMaxLinks) return false;
        char target[PATH_MAX];
        ssize_t n = readlink(p.c_str(), target, sizeof target);
        if (n < 0) break;  // unreadable: the path as it stands
        if (size_t(n) == sizeof target) return false;
        if (target[0] == '/') {
            p.assign(target, size_t(n));
            break;
        }
        p.erase(p.rfind('/') + 1);
        p.append(target, size_t(n));
        if (p.size() >= PATH_MAX) return false;
    }
    out = std::move(p);
    return true;
}

bool KSOS::resolvepath(std::string_view path, std::string& out) {
    std::string sys;
    if (!syspath(path, sys)) return false;
    out = decodepath(sys);
    return true;
}

std::string KSOS::getcurdir() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? decodepath(cwd) : std::string();
}

bool KSOS::setcurdir(std::string_view path) {
    std::string p;
    return syspath(path, p) && chdir(p.c_str()) == 0;
}

bool KSOS::exists(std::string_view path, bool folder) {
    std::string p;
    struct stat st;
    if (path.empty() || !syspath(path, p) || stat(p.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) == folder;
}

// A file's resource fork and Finder information ("._<name>" beside it) go
// with it when it is removed or renamed.
bool KSOS::unlink(std::string_view path) {
    std::string p;
    if (!syspath(path, p, false) || ::unlink(p.c_str()) != 0) return false;
    ::unlink(kssidecarpath(p).c_str());
    return true;
}

bool KSOS::createfolder(std::string_view path) {
    std::string p;
    return syspath(path, p, false) && mkdir(p.c_str(), 0777) == 0;
}

bool KSOS::removefolder(std::string_view path) {
    std::string p;
    return syspath(path, p, false) && rmdir(p.c_str()) == 0;
}

bool KSOS::rename(std::string_view from, std::string_view to) {
    std::string a, b;
    if (!syspath(from, a, false) || !syspath(to, b, false) || std::rename(a.c_str(), b.c_str()) != 0) return false;
    std::string sa = kssidecarpath(a), sb = kssidecarpath(b);
    struct stat st;
    if (lstat(sa.c_str(), &st) == 0) std::rename(sa.c_str(), sb.c_str());
    else if (lstat(sb.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(sb.c_str());
    return true;
}

bool KSOS::createalias(std::string_view target, std::string_view alias) {
    std::string t, a;
    struct stat ts, as;
    if (!syspath(target, t) || stat(t.c_str(), &ts) != 0 || !syspath(alias, a, false)) return false;
    if (lstat(a.c_str(), &as) == 0) {
        // Removing the target itself would leave a link to nothing.
        if (as.st_dev == ts.st_dev && as.st_ino == ts.st_ino) return false;
        if (S_ISDIR(as.st_mode) || ::unlink(a.c_str()) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return symlink(t.c_str(), a.c_str()) == 0;
}

bool KSOS::copydatafork(std::string_view source, std::string_view destination) {
    std::string s, d;
    struct stat ss, ds;
    if (!syspath(source, s) || !syspath(destination, d) || stat(s.c_str(), &ss) != 0) return false;
    // Onto itself the copy would empty the file before reading it.
    if (stat(d.c_str(), &ds) == 0 && ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino) return false;
    FILE* in = std::fopen(s.c_str(), "rbe");
    if (!in) return false;
    FILE* out = std::fopen(d.c_str(), "wbe");
    bool ok = out != nullptr;
    static constexpr size_t kBlock = 65535;
    std::string block(kBlock, '\0');
    while (ok) {
        size_t n = std::fread(block.data(), 1, kBlock, in);
        if (n && std::fwrite(block.data(), 1, n, out) != n) ok = false;
        if (n < kBlock) {
            if (std::ferror(in)) ok = false;
            break;
        }
    }
    std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    return ok;
}
