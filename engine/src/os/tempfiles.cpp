#include "os/tempfiles.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/paths.h"

namespace {

bool isfolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Random letters and digits from the system's generator; false when it
// gives none.
bool randomname(char* out, size_t n) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr unsigned size = sizeof alphabet - 1;
    // Bytes from 248 up would favour the first letters: they are drawn again.
    constexpr unsigned limit = 256 - 256 % size;
    size_t filled = 0;
    while (filled < n) {
        unsigned char bytes[32];
        ssize_t got = getrandom(bytes, sizeof bytes, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t i = 0; i < got && filled < n; i++)
            if (bytes[i] < limit) out[filled++] = alphabet[bytes[i] % size];
    }
    return true;
}

}  // namespace

namespace KSOS {

std::string temporaryfolder() {
    const char* v = std::getenv("TMPDIR");
    // Relative values are ignored, as the desktop conventions ask.
    return v && v[0] == '/' ? std::string(v) : std::string("/tmp");
}

void tmpnam(std::string& out) {
    out.clear();
    std::string folder = temporaryfolder();
    if (!isfolder(folder)) return;
    // Twelve of 62 letters and digits: a name nobody guesses, and one that
    // is taken (by chance or by someone) only means another draw. Two calls
    // in a row never give the same name, even when the first was not used.
    constexpr size_t kLetters = 12;
    constexpr int kAttempts = 100;
    static std::string last;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        char letters[kLetters];
        if (!randomname(letters, kLetters)) return;
        std::string path = folder + "/tmp" + std::string(letters, kLetters);
        struct stat st;
        if (path != last && lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
            last = path;
            out = decodepath(path);
            return;
        }
    }
}

KSTempFileStatus writetempfile(std::string_view bytes, std::string& out) {
    out.clear();
    std::string folder = temporaryfolder();
    if (!isfolder(folder)) return TF_NOT_MADE;
    std::string path = folder + "/tmpXXXXXX";
    // mkstemp makes the file under a fresh name, for this user alone.
    const int fd = mkstemp(path.data());
    if (fd < 0) return TF_NOT_MADE;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    if (::close(fd) != 0 || done != bytes.size()) {
        ::unlink(path.c_str());
        return TF_NOT_WRITTEN;
    }
    out = decodepath(path);
    return TF_WRITTEN;
}

}  // namespace KSOS
