// Paths: every file name a script or the engine uses is resolved here and
// converted between the engine's 8-bit set (Mac Roman) and UTF-8, the file
// system's characters.
//
// A path is converted first and resolved afterwards: the current folder,
// the home folders and the texts of links are the file system's own bytes,
// and they join the path as they are, so that a folder whose name the
// engine's set cannot spell still serves the relative names inside it.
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

#include "platform/signals.h"

bool KSrawpaths = true;

namespace {

// The characters of the engine's set from 0x80 up, as Unicode code points.
constexpr uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Characters read loosely as one of the set's: the look-alikes other
// systems write for the same sign.
constexpr struct {
    uint32_t code;
    uint8_t byte;
} kLoose[] = {
    {0x00A4, 0xDB},  // the currency sign the euro took the place of
    {0x0394, 0xC6},  // Greek capital delta for the increment sign
    {0x03BC, 0xB5},  // Greek small mu for the micro sign
    {0x2126, 0xBD},  // the ohm sign for Greek capital omega
};

uint8_t tomacroman(uint32_t code) {
    if (code < 0x80) return uint8_t(code);
    for (int i = 0; i < 128; i++)
        if (kMacRoman[i] == code) return uint8_t(0x80 + i);
    for (const auto& l : kLoose)
        if (l.code == code) return l.byte;
    return '?';
}

void pututf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The next character of UTF-8 text at i, moving i past it; a byte that
// starts no well-formed character (overlong, a surrogate, beyond U+10FFFF,
// cut short) counts as one character of its own and gives false.
bool nextutf8(std::string_view s, size_t& i, uint32_t& code) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
        code = c;
        i++;
        return true;
    }
    size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (n == 0 || i + n >= s.size()) {
        i++;
        return false;
    }
    uint32_t v = n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k <= n; k++) {
        unsigned char d = (unsigned char)s[i + k];
        if ((d & 0xC0) != 0x80) {
            i++;
            return false;
        }
        v = v << 6 | (d & 0x3F);
    }
    static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (v < least[n] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
        i++;
        return false;
    }
    code = v;
    i += n + 1;
    return true;
}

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

bool KSPlatform::encodepath(std::string_view path, std::string& out) {
    out.clear();
    if (path.find('\0') != std::string_view::npos) return false;
    if (KSrawpaths) {
        out.assign(path);
    } else {
        out.reserve(path.size());
        for (char ch : path) {
            unsigned char c = (unsigned char)ch;
            pututf8(out, c < 0x80 ? c : kMacRoman[c - 0x80]);
            if (out.size() >= PATH_MAX) break;
        }
    }
    return out.size() < PATH_MAX;
}

std::string KSPlatform::decodepath(std::string_view syspath) {
    if (KSrawpaths) return std::string(syspath);
    std::string out;
    out.reserve(syspath.size());
    size_t i = 0;
    while (i < syspath.size()) {
        uint32_t code;
        out += nextutf8(syspath, i, code) ? char(tomacroman(code)) : '?';
    }
    return out;
}

bool KSPlatform::syspath(std::string_view path, std::string& out, bool follow) {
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

bool KSPlatform::resolvepath(std::string_view path, std::string& out) {
    std::string sys;
    if (!syspath(path, sys)) return false;
    out = decodepath(sys);
    return true;
}

std::string KSPlatform::getcurdir() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? decodepath(cwd) : std::string();
}

bool KSPlatform::setcurdir(std::string_view path) {
    std::string p;
    return syspath(path, p) && chdir(p.c_str()) == 0;
}

bool KSPlatform::exists(std::string_view path, bool folder) {
    std::string p;
    struct stat st;
    if (path.empty() || !syspath(path, p) || stat(p.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) == folder;
}

bool KSPlatform::unlink(std::string_view path) {
    std::string p;
    return syspath(path, p, false) && ::unlink(p.c_str()) == 0;
}

bool KSPlatform::createfolder(std::string_view path) {
    std::string p;
    return syspath(path, p, false) && mkdir(p.c_str(), 0777) == 0;
}

bool KSPlatform::removefolder(std::string_view path) {
    std::string p;
    return syspath(path, p, false) && rmdir(p.c_str()) == 0;
}

bool KSPlatform::rename(std::string_view from, std::string_view to) {
    std::string a, b;
    return syspath(from, a, false) && syspath(to, b, false) && std::rename(a.c_str(), b.c_str()) == 0;
}

bool KSPlatform::createalias(std::string_view target, std::string_view alias) {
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

void KSPlatform::setfiletype(std::string_view) {}

bool KSPlatform::copydatafork(std::string_view source, std::string_view destination) {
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
