// Files and folders as the functions see them: listings of the current
// folder, the special folders of the desktop's conventions, links as
// aliases, mounted volumes and temporary names. Paths the scripts give go
// to the file system through the path layer (os/paths.h); names and paths
// the system gives back reach the scripts in the engine's characters.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "os/tempfiles.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/textconvert.h"
#include "script/variable.h"

namespace {

void setresult(const char* text) {
    if (KSresultvar) KSresultvar->copytext(KSString(text));
}

bool isfolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute path from the environment, or empty: relative values are
// ignored, as the desktop conventions ask.
std::string absoluteenv(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string homefolder() {
    std::string home = absoluteenv("HOME");
    if (!home.empty()) return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string();
}

// $XDG_<kind>_HOME, or the home folder and the conventional default.
std::string xdgfolder(const char* variable, const char* underhome) {
    std::string folder = absoluteenv(variable);
    if (!folder.empty()) return folder;
    std::string home = homefolder();
    return home.empty() ? home : home + "/" + underhome;
}

std::string configfolder() { return xdgfolder("XDG_CONFIG_HOME", ".config"); }

std::string fontsfolder() {
    std::string data = xdgfolder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? data : data + "/fonts";
}

// The desktop folder the user's folder settings name (the XDG_DESKTOP_DIR
// line of user-dirs.dirs: "$HOME/<folder>" or an absolute path), else the
// Desktop folder of the home folder.
std::string desktopfolder() {
    std::string home = homefolder();
    std::string config = configfolder();
    if (!config.empty()) {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        const std::string key = "XDG_DESKTOP_DIR=\"";
        while (std::getline(in, line)) {
            if (line.compare(0, key.size(), key) != 0) continue;
            size_t end = line.find('"', key.size());
            if (end == std::string::npos) continue;
            std::string value = line.substr(key.size(), end - key.size());
            if (value.compare(0, 6, "$HOME/") == 0 && !home.empty()) return home + value.substr(5);
            if (!value.empty() && value[0] == '/') return value;
        }
    }
    return home.empty() ? home : home + "/Desktop";
}

// The special folders by name and by four-character type; a row without a
// way to find it is a folder this system does not have.
struct SpecialFolder {
    const char* name;
    const char* type;
    std::string (*locate)();
};

const SpecialFolder kSpecialFolders[] = {
    {"Apple", "amnu", nullptr},
    {"Desktop", "desk", desktopfolder},
    {"Control", "ctrl", nullptr},
    {"Extension", "extn", nullptr},
    {"Fonts", "font", fontsfolder},
    {"Preferences", "pref", configfolder},
    {"Temporary", "temp", KSOS::temporaryfolder},
    {"System", "macs", nullptr},
};

// A four-character text is a type, any other a name; both compared
// ignoring case.
const SpecialFolder* findspecialfolder(KSString text) {
    for (const SpecialFolder& f : kSpecialFolders)
        if (text.equalsnocase(KSString(text.length == 4 ? f.type : f.name))) return &f;
    return nullptr;
}

// The detailed line of one entry: the name URL-encoded, its size, the
// resource fork's size, the creation, modification, access and backup
// dates, owner, group, permissions and creator and type. The fork and the
// creator and type come from the file's sidecar; what the system does not
// keep reads as none (backup dates, and forks, creator and type of a file
// without a sidecar), and a file system that keeps no birth time gives the
// modification time as the creation date.
std::string detailedline(const char* name, int folder, const struct stat& st) {
    KSExecContext c;
    c.copysvalue(KSString(KSOS::decodepath(name)));
    ksurlencode(c);
    long created = long(st.st_mtime);
    struct statx sx;
    if (statx(folder, name, AT_STATX_SYNC_AS_STAT, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        created = long(sx.stx_btime.tv_sec);
    uint32_t forksize = 0;
    std::string creatortype = "????????";
    if (S_ISREG(st.st_mode)) KSPlatform::forkinfo(name, forksize, creatortype);
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, ",%lld,%u,%ld,%ld,%ld,%u,%d,%d,%03o,", (long long)st.st_size, forksize,
                  created, long(st.st_mtime), long(st.st_atime), 0u, int(st.st_uid), int(st.st_gid),
                  unsigned(st.st_mode & 0777));
    return c.getstring() + numbers + creatortype;
}

// A sidecar ("._<name>") is part of its file, not an entry of its own;
// one whose file is gone is listed.
bool issidecar(int folder, const char* name) {
    struct stat st;
    return name[0] == '.' && name[1] == '_' && name[2] && fstatat(folder, name + 2, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Mount-table fields write blanks and a few other bytes as \ and three
// octal digits.
std::string unescapemount(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); i++) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

void KSPlatform::getentries(std::string& out, bool files, bool longform) {
    out.clear();
    DIR* d = opendir(".");
    if (!d) return;
    int folder = dirfd(d);
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0) continue;
        // Links count as what they lead to; a dangling one as nothing.
        struct stat st;
        if (fstatat(folder, e->d_name, &st, 0) != 0) continue;
        if (files ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) continue;
        if (files && issidecar(folder, e->d_name)) continue;
        if (!out.empty()) out += '\n';
        out += longform ? detailedline(e->d_name, folder, st) : KSOS::decodepath(e->d_name);
    }
    closedir(d);
}

void KSPlatform::getspecialfolder(KSExecContext& ep) {
    const SpecialFolder* f = findspecialfolder(ep.gettext());
    std::string path = f && f->locate ? f->locate() : std::string();
    if (!isfolder(path)) {
        ep.clear();
        setresult("folder not found");
        return;
    }
    ep.copysvalue(KSString(KSOS::decodepath(path)));
}

void KSPlatform::resolvealias(KSExecContext& ep) {
    std::string path;
    struct stat st;
    if (ep.gettext().length == 0 || !KSOS::syspath(ep.gettext().view(), path, false) || lstat(path.c_str(), &st) != 0) {
        ep.clear();
        setresult("file not found");
        return;
    }
    // Only a link is an alias; one whose chain ends nowhere (or runs in a
    // circle) cannot be resolved.
    char* target = S_ISLNK(st.st_mode) ? realpath(path.c_str(), nullptr) : nullptr;
    if (!target) {
        ep.clear();
        setresult("can't get alias");
        return;
    }
    ep.copysvalue(KSString(KSOS::decodepath(target)));
    std::free(target);
}

void KSPlatform::listvolumes(KSExecContext& ep) {
    ep.copysvalue(KSString(KSOS::decodepath(volumesfrom("/proc/self/mounts"))));
}

std::string KSPlatform::volumesfrom(const char* mounttable) {
    std::vector<std::string> points{"/"};
    std::ifstream in(mounttable);
    std::string line;
    while (std::getline(in, line)) {
        size_t deviceend = line.find(' ');
        if (deviceend == std::string::npos || line.compare(0, 5, "/dev/") != 0) continue;
        size_t pointend = line.find(' ', deviceend + 1);
        std::string point = unescapemount(line.substr(deviceend + 1, pointend == std::string::npos
                                                                         ? std::string::npos
                                                                         : pointend - deviceend - 1));
        if (point.empty() || std::find(points.begin(), points.end(), point) != points.end()) continue;
        points.push_back(point);
    }
    std::string out;
    for (const std::string& p : points) {
        if (!out.empty()) out += '\n';
        out += p;
    }
    return out;
}
