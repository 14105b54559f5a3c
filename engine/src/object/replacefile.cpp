#include "replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "stream.h"

namespace {

// Symbolic links followed at most, as the system follows them.
constexpr int MAX_LINKS = 40;

// The parts of a temporary file's name around the name of the file it
// replaces, and the random letters between them.
constexpr std::string_view TEMP_LEAD = ".";
constexpr std::string_view TEMP_SUFFIX = ".wmsave";
constexpr size_t TEMP_LETTERS = 6;
// The longest name a folder entry takes.
constexpr size_t MAX_ENTRY = NAME_MAX;

// The part of the name kept in a temporary file's name: all of it unless
// the whole would be too long for a folder entry.
std::string_view keptname(std::string_view name) {
    constexpr size_t around = TEMP_LEAD.size() + 1 + TEMP_LETTERS + TEMP_SUFFIX.size();
    return name.substr(0, MAX_ENTRY - around);
}

// A renamed file's new name is on the disk once its folder is.
void syncfolder(const std::string& file) {
    size_t slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    fsync(d);
    ::close(d);
}

// Permissions for a new file: everything the creation mask allows, without
// execute bits.
mode_t newfilemode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string kswritingname(std::string_view name, std::string_view letters) {
    std::string out(TEMP_LEAD);
    out.append(keptname(name));
    out.push_back('.');
    out.append(letters);
    out.append(TEMP_SUFFIX);
    return out;
}

bool kswritingnamefor(std::string_view entry, std::string_view name) {
    std::string_view kept = keptname(name);
    size_t size = TEMP_LEAD.size() + kept.size() + 1 + TEMP_LETTERS + TEMP_SUFFIX.size();
    if (entry.size() != size || !entry.starts_with(TEMP_LEAD) || !entry.ends_with(TEMP_SUFFIX)) return false;
    entry.remove_prefix(TEMP_LEAD.size());
    if (!entry.starts_with(kept) || entry[kept.size()] != '.') return false;
    for (char c : entry.substr(kept.size() + 1, TEMP_LETTERS))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string kslinktarget(const std::string& path) {
    std::string p = path;
    for (int links = 0; links < MAX_LINKS; links++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char text[4096];
        ssize_t n = readlink(p.c_str(), text, sizeof text);
        if (n <= 0 || size_t(n) == sizeof text) return std::string();
        std::string to(text, size_t(n));
        size_t slash = p.rfind('/');
        if (to[0] != '/' && slash != std::string::npos) to = p.substr(0, slash + 1) + to;
        p = to;
    }
    return std::string();
}

KSReplaceFile::~KSReplaceFile() { abandon(); }

bool KSReplaceFile::open(const std::string& path, bool allowinplace) {
    abandon();
    finished = false;
    file = kslinktarget(path);
    if (file.empty()) {
        errno = ELOOP;
        return false;
    }
    struct stat old;
    bool existed = stat(file.c_str(), &old) == 0;
    // A file that may not be written is not replaced behind its back.
    if (existed && access(file.c_str(), W_OK) != 0) return false;
    inplace = existed && !S_ISREG(old.st_mode);
    if (inplace) {
        if (!allowinplace) {
            errno = EINVAL;
            return false;
        }
        // Without a reader a named pipe refuses at once instead of waiting
        // for ever; the writes then block as usual.
        fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    } else {
        size_t slash = file.rfind('/');
        std::string_view name = std::string_view(file).substr(slash == std::string::npos ? 0 : slash + 1);
        temp = file.substr(0, slash == std::string::npos ? 0 : slash + 1) +
               kswritingname(name, std::string(TEMP_LETTERS, 'X'));
        fd = mkostemps(temp.data(), int(TEMP_SUFFIX.size()), O_CLOEXEC);
        if (fd < 0) {
            temp.clear();
            return false;
        }
        if (existed) {
            // Another user of a shared file keeps it shared, as far as the
            // system lets the writer give it away.
            int owned = fchown(fd, old.st_uid, old.st_gid);
            (void)owned;
            fchmod(fd, old.st_mode & 07777);
        } else {
            fchmod(fd, newfilemode());
        }
    }
    out = KSStream::fdopen(fd, "wb");
    if (!out) {
        int saved = errno;
        ::close(fd);
        fd = -1;
        abandon();
        errno = saved;
        return false;
    }
    return true;
}

bool KSReplaceFile::finish() {
    if (!out) return false;
    // Write errors of a full disk may only show when the data is flushed.
    bool ok = out->flush() == IO_NORMAL;
    if (ok && !inplace && fsync(fd) != 0) ok = false;
    if (KSStream::close(out) != 0) ok = false;
    fd = -1;
    if (!ok) {
        abandon();
        return false;
    }
    finished = true;
    return true;
}

bool KSReplaceFile::replace() {
    if (!finished) return false;
    finished = false;
    if (inplace) return true;
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        abandon();
        return false;
    }
    temp.clear();
    syncfolder(file);
    return true;
}

void KSReplaceFile::abandon() {
    if (out) KSStream::close(out);
    fd = -1;
    if (!temp.empty()) ::unlink(temp.c_str());
    temp.clear();
    finished = false;
}
