/*
 * Gives the engine one byte stream over a stdio file, a borrowed block of memory or a growing
 * block, and builds the object file's primitives on it. A set fptr sends an operation to stdio;
 * otherwise buffer, position, length and capacity serve it, with position kept within length.
 * Integers, strings and arrays pass through read and write, and strings and arrays also heed the
 * global stream key and character translation flag. Writers therefore need the same key in force
 * as the later readers. Lengths found in the data are checked against what the stream can still
 * hold before memory is taken.
 */
#include "os/paths.h"
#include "stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "os/clock.h"
#include "scrambler.h"
#include "systemservices.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/pathservices.h"
#include "script/variable.h"

// Null means that strings and arrays are stored unscrambled. Only the pointer is kept, so the
// key's text must stay alive while streams are read or written.
const char* KSstreamkey = nullptr;
// Heeded when strings and arrays are read; the write functions here never translate, so a caller
// that wants other characters in the stream uses translateout first.
bool KStranslatechars = false;
uint32_t KSrecorddepth = 0;

// Windows-1252 and Mac Roman, each character to its counterpart; the
// characters one set lacks take places the other leaves to control codes.
const uint8_t KScharsetin[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0xAD, 0xB0,
    0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3, 0xC5, 0x1A, 0xC6, 0xD7, 0xDA, 0xDE, 0xDF,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xF0, 0xF5, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0, 0xF6, 0xE4, 0x01, 0xDC, 0xCE, 0xF9, 0xFA, 0xFB,
    0xFD, 0xD4, 0xD5, 0xD2, 0xD3, 0xA5, 0xD0, 0xD1, 0xF7, 0xAA, 0x02, 0xDD, 0xCF, 0xFE, 0xFF, 0xD9,
    0xCA, 0xC1, 0xA2, 0xA3, 0xDB, 0xB4, 0x03, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0x04, 0xA8, 0xF8,
    0xA1, 0xB1, 0x05, 0x06, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0x07, 0xBC, 0xC8, 0x0B, 0x0C, 0x0E, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0x0F, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0x10, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0x11, 0x12, 0xA7,
    0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95,
    0x13, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0x14, 0x15, 0xD8,
};
// Indexed by the unsigned value of a byte. All 256 values have an entry, so translateout needs no
// range check.
const uint8_t KScharsetout[256] = {
    0x00, 0x8A, 0x9A, 0xA6, 0xAD, 0xB2, 0xB3, 0xB9, 0x08, 0x09, 0x0A, 0xBC, 0xBD, 0x0D, 0xBE, 0xD0,
    0xD7, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x0E, 0xC6, 0xD8,
    0x0F, 0xB1, 0x10, 0x11, 0xA5, 0xB5, 0x12, 0x13, 0x14, 0x15, 0x16, 0xAA, 0xBA, 0x17, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0x18, 0x83, 0x19, 0x1B, 0xAB, 0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C,
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0x1C, 0xFF, 0x9F, 0x1D, 0xA4, 0x8B, 0x9B, 0x1E, 0x1F,
    0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    0x80, 0xD2, 0xDA, 0xDB, 0xD9, 0x81, 0x88, 0x98, 0xAF, 0x8D, 0x8E, 0x8F, 0xB8, 0x90, 0x9D, 0x9E,
};

// Compares at most n characters as text, not as numbers. With n = 3, "2.7.1" and "2.7.5" compare
// equal and give 0.
int ksversioncmp(const char* version, const char* other, size_t n) { return std::strncmp(version, other, n); }

// ---- streams --------------------------------------------------------------------

KSStream::~KSStream() {
    // Ownership has three cases: a FILE is closed unless it is a standard stream, a growable block
    // is freed, and a borrowed block is left to its owner.
    if (fptr) {
        if (!(flags & SF_KEEPFILE)) std::fclose(fptr);
    } else if (!(flags & SF_BORROWED)) {
        std::free(buffer);
    }
}

namespace {

// The stdio mode with close-on-exec added: a child process the engine starts
// must not inherit the files it has open.
FILE* openfile(const std::string& path, const char* mode) {
    // The C library reads the letter 'e' in the mode as O_CLOEXEC, set in the open itself. Setting
    // it afterwards would leave a moment in which a child could inherit the file: "rb" becomes
    // "rbe".
    std::string m(mode);
    m += 'e';
    return std::fopen(path.c_str(), m.c_str());
}

// The file system's form of an engine path; false when it cannot be
// resolved (or the path layer is not there).
bool syspath(std::string_view path, std::string& out) {
    return KSOS::syspath(path, out);
}

}  // namespace

// Returns null on failure, and the caller closes what it gets. Mode "rb" may fall back to the path
// as given; the other modes need a resolved path, so nothing is created under an unresolved name.
// With orcreate, a missing file opened as "r+b" fails first and is then made with "wb+".
KSStream* KSStream::open(std::string_view path, const char* mode, bool orcreate) {
    std::string sys;
    bool resolved = syspath(path, sys);
    FILE* f = nullptr;
    bool made = false;
    // An open of a named pipe waits for the other end; a signal that stops
    // the scripts ends that wait (EINTR), and no other try starts it again.
    // Once they are asked to stop, no such wait begins.
    auto interrupted = [] { return errno == EINTR; };
    if (KSstoprequest.load() && resolved) {
        struct stat st;
        // Only named pipes are refused after a stop request; ordinary files still open, so closing
        // work can go on reading and writing them.
        if (stat(sys.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return nullptr;
    }
    if (!std::strcmp(mode, "rb")) {
        // errno says something about this open only if the path was resolved and openfile ran,
        // which is why the fallback below tests both. A path with a NUL inside is not tried, as
        // c_str() would cut it short and name another file.
        if (resolved) f = openfile(sys, "rb");
        // A name already in the file system's characters opens as it stands.
        if (!f && !(resolved && interrupted()) && path.find('\0') == std::string_view::npos)
            f = openfile(std::string(path), "rb");
    } else if (resolved) {
        // Existence is asked of the status, not by opening: a named pipe
        // opened for reading would wait for a writer that never comes.
        struct stat st;
        // Must come before the open, which may itself create the file and so hide that it was new.
        made = stat(sys.c_str(), &st) != 0;
        f = openfile(sys, mode);
        // An open stopped by a signal must not fall through to this second try: on a named pipe it
        // would start the same wait again.
        if (!f && orcreate && !interrupted()) f = openfile(sys, "wb+");
    }
    if (!f) return nullptr;
    struct stat st;
    // fopen can open a directory for reading, and only the reads would then fail. Refusing it here
    // makes open itself report the failure.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    // Only a file that was not there before gets its type set; one that existed keeps what it has.
    if (made && KSpathservices.setfiletype) KSpathservices.setfiletype(path);
    auto* s = new KSStream();
    s->fptr = f;
    if (!std::strcmp(mode, "ab")) s->flags |= SF_APPEND;
    return s;
}

namespace {

// The regular file at a path of the file system, read-only; null for
// anything else. The status comes first, so that nothing else is opened;
// the open itself does not wait (a file swapped for a pipe in between is
// caught by the second look).
FILE* openregularfile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // O_NONBLOCK keeps the open from waiting if a pipe now stands at the path, and O_NOCTTY keeps
    // a terminal from becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Asks the descriptor, not the path, so the answer is about the file really opened. O_NONBLOCK
    // was wanted only for the open and is cleared before stdio takes over.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "rb");
    // fdopen takes the descriptor over only when it succeeds; on failure it must be closed here or
    // it leaks.
    if (!f) ::close(fd);
    return f;
}

}  // namespace

// Tries the resolved path first and then the path as it stands, each through openregularfile, so
// pipes, devices and directories give null without a wait.
KSStream* KSStream::openregular(std::string_view path) {
    std::string sys;
    FILE* f = nullptr;
    if (syspath(path, sys)) f = openregularfile(sys);
    if (!f && path.find('\0') == std::string_view::npos) f = openregularfile(std::string(path));
    if (!f) return nullptr;
    auto* s = new KSStream();
    s->fptr = f;
    return s;
}

// Opens without waiting and leaves O_NONBLOCK set, unlike openregular. A read with nothing to
// deliver therefore fails with EAGAIN, which read turns into SF_WOULDBLOCK. Modes other than "rb",
// "r+b" and "ab" open for writing only.
KSStream* KSStream::opendevice(std::string_view path, const char* mode) {
    std::string sys;
    if (!syspath(path, sys)) return nullptr;
    int access;
    if (!std::strcmp(mode, "rb")) access = O_RDONLY;
    else if (!std::strcmp(mode, "r+b")) access = O_RDWR;
    else if (!std::strcmp(mode, "ab")) access = O_WRONLY | O_APPEND;
    else access = O_WRONLY;
    // Neither O_CREAT nor O_TRUNC is given, so a missing device is an error and not a new plain
    // file.
    int fd = ::open(sys.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // A serial line gets its settings; any other device is left as it is.
    if (KSsystemservices.setupserial) KSsystemservices.setupserial(fd);
    // The descriptor is opened as asked; stdio must not truncate or create.
    KSStream* s = fdopen(fd, access == O_RDONLY ? "rb" : access == O_RDWR ? "r+b" : (access & O_APPEND) ? "ab" : "wb");
    if (!s) ::close(fd);
    return s;
}

// Each of the three descriptors gets one stream, made at its first use and shared by later
// callers. SF_KEEPFILE makes close drop only the caller's pointer, so the others' pointers stay
// good.
KSStream* KSStream::standard(int fd) {
    static KSStream* streams[3] = {};
    if (fd < 0 || fd > 2) return nullptr;
    if (!streams[fd]) {
        auto* s = new KSStream();
        s->fptr = fd == 0 ? stdin : fd == 1 ? stdout : stderr;
        s->flags = SF_KEEPFILE;
        streams[fd] = s;
    }
    return streams[fd];
}

// On success the stream owns the descriptor and closes it with the FILE. On null the descriptor
// still belongs to the caller, who has to close it, as opendevice does.
KSStream* KSStream::fdopen(int fd, const char* mode) {
    FILE* f = ::fdopen(fd, mode);
    if (!f) return nullptr;
    auto* s = new KSStream();
    s->fptr = f;
    return s;
}

// Reads the caller's bytes in place without a copy, so they must outlive the stream. The
// const_cast does no harm: write and truncate refuse a memory stream without SF_GROWABLE, and
// putback changes only the position. Null data becomes "" so that buffer is a valid pointer.
KSStream* KSStream::fakeopen(KSString data) {
    auto* s = new KSStream();
    s->buffer = const_cast<char*>(data.ptr ? data.ptr : "");
    s->length = data.length;
    s->flags = SF_BORROWED;
    return s;
}

// Starts without a block; write allocates it as data comes and the destructor frees it.
KSStream* KSStream::memory() {
    auto* s = new KSStream();
    s->flags = SF_GROWABLE;
    return s;
}

// Sets the caller's pointer to null in every case and accepts null. The result matters after
// writing: fclose flushes what stdio still holds, so a full disk may show only here.
uint32_t KSStream::close(KSStream*& stream) {
    uint32_t status = 0;
    // The standard streams live for the whole run.
    if (stream && (stream->flags & SF_KEEPFILE)) {
        stream = nullptr;
        return status;
    }
    if (stream && stream->fptr) {
        if (std::fclose(stream->fptr) != 0) status = IO_ERROR;
        stream->fptr = nullptr;
        stream->flags |= SF_BORROWED;  // no block to free
    }
    delete stream;
    stream = nullptr;
    return status;
}

// On entry count is the number of items wanted, on return the number of whole items delivered. A
// short read gives IO_EOF even if some items came, so callers must look at count as well. A
// request that ends exactly at the end of a memory stream is still IO_NORMAL.
KSIOStatus KSStream::read(void* out, uint32_t size, uint32_t& count) {
    if (KSsignalabort || size == 0) {
        if (size == 0) count = 0;
        return KSsignalabort ? IO_ERROR : IO_NORMAL;
    }
    uint64_t want = uint64_t(size) * count;
    if (fptr) {
        flags &= uint16_t(~SF_WOULDBLOCK);
        // fread sets errno only on failure; clearing it first keeps an EAGAIN left by an earlier
        // call from being taken for this one's.
        errno = 0;
        size_t got = std::fread(out, size, count, fptr);
        bool all = got == count;
        count = uint32_t(got);
        if (all) return IO_NORMAL;
        if (std::feof(fptr)) {
            flags |= SF_ATEOF;
            return IO_EOF;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            // Nothing there yet: the stream stays usable for the next try.
            std::clearerr(fptr);
            flags |= SF_WOULDBLOCK;
        }
        return IO_ERROR;
    }
    uint64_t left = length - position;
    if (want > left) {
        // Only whole items are copied. With 10 bytes left, size 4 and count 3, the 12 bytes wanted
        // do not fit: count becomes 2, 8 bytes are copied and 2 stay unread.
        count = uint32_t(left / size);
        std::memcpy(out, buffer + position, size_t(count) * size);
        position += count * size;
        return IO_EOF;
    }
    std::memcpy(out, buffer + position, want);
    position += uint32_t(want);
    return IO_NORMAL;
}

// Memory is written at the current position, over what is there, and length grows only when the
// write passes the old end. A borrowed block is refused.
KSIOStatus KSStream::write(const void* data, uint32_t size, uint32_t count) {
    uint64_t n = uint64_t(size) * count;
    if (fptr) return std::fwrite(data, size, count, fptr) == count ? IO_NORMAL : IO_ERROR;
    if (!(flags & SF_GROWABLE)) return IO_ERROR;
    uint64_t end = position + n;
    // Keeps position, length and capacity within 32 bits; the sum itself is made in 64 bits and
    // cannot wrap.
    if (end > 0xFFFFFFF0u) return IO_ERROR;
    if (end > capacity) {
        // Doubling keeps many small writes cheap. A block of 256 bytes that must hold 300 grows to
        // 512. The cap below is never less than end, which was checked against the same value.
        uint64_t c = capacity ? capacity : 256;
        while (c < end) c *= 2;
        if (c > 0xFFFFFFF0u) c = 0xFFFFFFF0u;
        // Goes through a second pointer: when realloc fails the old block is still valid, and the
        // stream keeps it with its contents.
        char* b = static_cast<char*>(std::realloc(buffer, size_t(c)));
        if (!b) return IO_ERROR;
        buffer = b;
        capacity = uint32_t(c);
    }
    // An empty write may come before there is any block, and memcpy must not be given a null
    // pointer even for 0 bytes.
    if (n) std::memcpy(buffer + position, data, n);
    position = uint32_t(end);
    if (position > length) length = position;
    return IO_NORMAL;
}

// In memory the target is clamped to the data and the seek always succeeds. A file may be
// positioned beyond its end, and a pipe fails.
KSIOStatus KSStream::seekset(int64_t offset) {
    if (fptr) return fseeko(fptr, off_t(offset), SEEK_SET) == 0 ? IO_NORMAL : IO_ERROR;
    KSIO::setlimit(*this, offset);
    return IO_NORMAL;
}

KSIOStatus KSStream::seekcur(int64_t offset) {
    if (fptr) return fseeko(fptr, off_t(offset), SEEK_CUR) == 0 ? IO_NORMAL : IO_ERROR;
    KSIO::setlimit(*this, int64_t(position) + offset);
    return IO_NORMAL;
}

KSIOStatus KSStream::seekend(int64_t offset) {
    if (fptr) return fseeko(fptr, off_t(offset), SEEK_END) == 0 ? IO_NORMAL : IO_ERROR;
    KSIO::setlimit(*this, int64_t(length) + offset);
    return IO_NORMAL;
}

// Gives 0 when the file has no position, as with a pipe, so 0 does not prove that the stream is at
// its start.
uint64_t KSStream::tell() {
    if (fptr) {
        off_t p = ftello(fptr);
        return p < 0 ? 0 : uint64_t(p);
    }
    return position;
}

// For a file this is the size the system knows; bytes still in stdio's buffer count only after a
// flush.
uint64_t KSStream::fsize() {
    if (fptr) {
        struct stat st;
        if (fstat(fileno(fptr), &st) != 0) return 0;
        return st.st_size < 0 ? 0 : uint64_t(st.st_size);
    }
    return length;
}

// The two kinds differ: a file reports its end only after a read has run into it, memory as soon
// as the last byte is consumed.
bool KSStream::eof() { return fptr ? std::feof(fptr) != 0 : position == length; }

// C requires a positioning call between reading and writing on the same FILE. A seek by 0
// satisfies that without moving.
KSIOStatus KSStream::syncpos() {
    if (!fptr) return IO_NORMAL;
    return fseeko(fptr, 0, SEEK_CUR) == 0 ? IO_NORMAL : IO_ERROR;
}

KSIOStatus KSStream::truncate() {
    if (!fptr) {
        if (!(flags & SF_GROWABLE)) return IO_ERROR;
        length = position;
        return IO_NORMAL;
    }
    // ftruncate works on the descriptor behind stdio's back. Bytes left in the buffer would be
    // written after the cut and lengthen the file again.
    std::fflush(fptr);
    off_t p = ftello(fptr);
    return p >= 0 && ftruncate(fileno(fptr), p) == 0 ? IO_NORMAL : IO_ERROR;
}

// The largest uint64_t means "not known". readblock and readall test for it and then read piece by
// piece.
uint64_t KSStream::remaining() {
    if (!fptr) return length - position;
    uint64_t size = fsize();
    uint64_t at = tell();
    // A pipe or a device has no size: only the reads themselves can tell.
    struct stat st;
    if (fstat(fileno(fptr), &st) != 0 || !S_ISREG(st.st_mode)) return std::numeric_limits<uint64_t>::max();
    return size > at ? size - at : 0;
}

// In memory this only steps back over a byte equal to c and changes nothing, so it also works on
// borrowed data. For a file, the cast to unsigned char keeps the byte 0xFF from being taken for
// EOF.
bool KSStream::putback(char c) {
    if (fptr) return std::ungetc((unsigned char)c, fptr) != EOF;
    if (position == 0 || buffer[position - 1] != c) return false;
    position--;
    return true;
}

KSIOStatus KSStream::flush() {
    if (!fptr) return IO_NORMAL;
    return std::fflush(fptr) == 0 ? IO_NORMAL : IO_ERROR;
}

// ---- integers ---------------------------------------------------------------------

namespace {

// Reads n items of one byte, so anything short of n is not IO_NORMAL. The bytes that did arrive
// are consumed and not put back.
KSIOStatus readbytes(unsigned char* out, uint32_t n, KSStream& s) {
    uint32_t count = n;
    return s.read(out, 1, count);
}

KSIOStatus writebytes(const void* data, uint32_t n, KSStream& s) { return n ? s.write(data, 1, n) : IO_NORMAL; }

}  // namespace

// This and the other integer readers change out only on IO_NORMAL, so a caller's preset value
// survives a failed read.
KSIOStatus KSIO::read_uint1(uint8_t& out, KSStream& s) {
    unsigned char b = 0;
    KSIOStatus st = readbytes(&b, 1, s);
    if (st == IO_NORMAL) out = b;
    return st;
}

KSIOStatus KSIO::read_int1(int8_t& out, KSStream& s) {
    uint8_t b;
    KSIOStatus st = read_uint1(b, s);
    if (st == IO_NORMAL) out = int8_t(b);
    return st;
}

// Integers are stored with the high byte first on every machine: the bytes 0x12 0x34 give 0x1234,
// which is 4660.
KSIOStatus KSIO::read_uint2(uint16_t& out, KSStream& s) {
    unsigned char b[2];
    KSIOStatus st = readbytes(b, 2, s);
    if (st == IO_NORMAL) out = uint16_t(b[0] << 8 | b[1]);
    return st;
}

// Reads the same two bytes and takes them as two's complement: 0xFF 0xFE is 0xFFFE, thus -2.
KSIOStatus KSIO::read_int2(int16_t& out, KSStream& s) {
    uint16_t v;
    KSIOStatus st = read_uint2(v, s);
    if (st == IO_NORMAL) out = int16_t(v);
    return st;
}

KSIOStatus KSIO::read_uint4(uint32_t& out, KSStream& s) {
    unsigned char b[4];
    KSIOStatus st = readbytes(b, 4, s);
    // The bytes are widened before the shift, because 0x80 or more shifted left by 24 would not
    // fit a signed int.
    if (st == IO_NORMAL) out = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return st;
}

KSIOStatus KSIO::read_int4(int32_t& out, KSStream& s) {
    uint32_t v;
    KSIOStatus st = read_uint4(v, s);
    if (st == IO_NORMAL) out = int32_t(v);
    return st;
}

KSIOStatus KSIO::write_uint1(uint8_t v, KSStream& s) { return writebytes(&v, 1, s); }
KSIOStatus KSIO::write_int1(int8_t v, KSStream& s) { return write_uint1(uint8_t(v), s); }

KSIOStatus KSIO::write_uint2(uint16_t v, KSStream& s) {
    unsigned char b[2] = {uint8_t(v >> 8), uint8_t(v)};
    return writebytes(b, 2, s);
}

KSIOStatus KSIO::write_int2(int16_t v, KSStream& s) { return write_uint2(uint16_t(v), s); }

KSIOStatus KSIO::write_uint4(uint32_t v, KSStream& s) {
    unsigned char b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return writebytes(b, 4, s);
}

KSIOStatus KSIO::write_int4(int32_t v, KSStream& s) { return write_uint4(uint32_t(v), s); }

// Writes the bytes in the machine's own order, unlike write_uint4. On a little-endian machine
// 0x01020304 goes out as 04 03 02 01, which read_uint4 would not turn back into the same number.
KSIOStatus KSIO::write_4raw(uint32_t v, KSStream& s) { return writebytes(&v, 4, s); }

// The double also goes out in the machine's own byte order.
KSIOStatus KSIO::write_8(double v, KSStream& s) { return writebytes(&v, 8, s); }

// ---- strings ------------------------------------------------------------------------

namespace {

// The largest length a prefix of that size can count (0: a size the
// primitives do not write).
uint64_t prefixlimit(uint8_t size) {
    switch (size) {
    case 1: return 0xFF;
    case 2: return 0xFFFF;
    case 4: return 0xFFFFFFFF;
    default: return 0;
    }
}

// The size must match the one used for writing, since nothing in the data tells it. An unknown
// size fails without consuming a byte.
KSIOStatus readprefix(uint32_t& length, KSStream& s, uint8_t size) {
    switch (size) {
    case 1: {
        uint8_t v = 0;
        KSIOStatus st = KSIO::read_uint1(v, s);
        length = v;
        return st;
    }
    case 2: {
        uint16_t v = 0;
        KSIOStatus st = KSIO::read_uint2(v, s);
        length = v;
        return st;
    }
    case 4:
        return KSIO::read_uint4(length, s);
    default:
        return IO_ERROR;
    }
}

// Callers have already cut length to prefixlimit(size), so the narrowing casts lose nothing, and
// sizes other than 1, 2 and 4 never get here.
KSIOStatus writeprefix(uint32_t length, KSStream& s, uint8_t size) {
    switch (size) {
    case 1: return KSIO::write_uint1(uint8_t(length), s);
    case 2: return KSIO::write_uint2(uint16_t(length), s);
    default: return KSIO::write_uint4(length, s);
    }
}

// Reads a length the file claims: refused before anything is allocated when
// the stream cannot hold that many bytes.
KSIOStatus readblock(std::string& out, uint32_t length, KSStream& s) {
    uint64_t left = s.remaining();
    // For a pipe left is the largest value, so this test lets any length through and the stepwise
    // reading below limits the memory instead.
    if (length > left) return IO_EOF;
    out.clear();
    // A pipe cannot tell how much it holds: its data is taken as it comes,
    // so the buffer never grows beyond what really arrived.
    uint32_t step = left == std::numeric_limits<uint64_t>::max() ? (1u << 20) : length;
    // With a known size one pass reads it all. A pipe claiming 2.5 MiB is read as 1, 1 and 0.5
    // MiB, and if it ends early the partial text is dropped.
    while (out.size() < length) {
        uint32_t want = std::min<uint32_t>(step, length - uint32_t(out.size()));
        size_t at = out.size();
        out.resize(at + want);
        uint32_t count = want;
        KSIOStatus st = s.read(out.data() + at, 1, count);
        if (st != IO_NORMAL) {
            out.clear();
            return st;
        }
    }
    return IO_NORMAL;
}

// Writes n bytes of data followed by a NUL, scrambled with the stream key
// while one is set. The text is cut to its final length before scrambling:
// the transpositions depend on the length, so scrambling the whole text and
// cutting it afterwards could never be read back.
KSIOStatus writeterminated(const char* data, uint32_t n, KSStream& s) {
    // Works on a copy because the caller's text is const. The NUL is added after scrambling and
    // stays plain, which lets read_string check it before it unscrambles.
    if (KSstreamkey && n) {
        std::string copy(data, n);
        ksscramblebytes(copy.data(), n, KSstreamkey);
        copy.push_back('\0');
        return writebytes(copy.data(), n + 1, s);
    }
    KSIOStatus st = writebytes(data, n, s);
    if (st != IO_NORMAL) return st;
    return KSIO::write_uint1(0, s);
}

}  // namespace

// The prefix counts the closing NUL, which keeps two cases apart: 0 means no string and leaves out
// unset, 1 means an empty string. Without a key "abc" under a 2-byte prefix is 00 04 61 62 63 00.
// On failure out stays unset.
KSIOStatus KSIO::read_string(std::optional<std::string>& out, KSStream& s, uint8_t size) {
    out.reset();
    uint32_t length = 0;
    KSIOStatus st = readprefix(length, s, size);
    if (st != IO_NORMAL) return st;
    if (length == 0) return IO_NORMAL;
    std::string text;
    if ((st = readblock(text, length, s)) != IO_NORMAL) return st;
    if (text.back() != '\0') return IO_ERROR;
    text.pop_back();
    // The NUL must be gone by now, since scrambling covered only the text and depends on its
    // length. Translation comes last because the table applies to the plain characters.
    if (KSstreamkey && !text.empty()) ksunscramblebytes(text.data(), uint32_t(text.size()), KSstreamkey);
    if (KStranslatechars) translatein(text.data(), uint32_t(text.size()));
    out = std::move(text);
    return IO_NORMAL;
}

// Null text is written as length 0, which reads back as no string. Text too long for the prefix is
// cut, not refused: 300 bytes under a 1-byte prefix give length 255, that is 254 bytes and the
// NUL.
KSIOStatus KSIO::write_string(const char* text, uint32_t n, KSStream& s, uint8_t size) {
    uint64_t limit = prefixlimit(size);
    if (limit == 0) return IO_NORMAL;
    if (!text) return writeprefix(0, s, size);
    uint64_t length = uint64_t(n) + 1;
    if (length > limit) length = limit;
    KSIOStatus st = writeprefix(uint32_t(length), s, size);
    if (st != IO_NORMAL) return st;
    return writeterminated(text, uint32_t(length - 1), s);
}

KSIOStatus KSIO::write_string(const std::optional<std::string>& text, KSStream& s, uint8_t size) {
    if (!text) return write_string(nullptr, 0, s, size);
    uint64_t n = text->size();
    // Leaves room for the NUL, so that the length with it still fits 32 bits, and keeps the cast
    // below from wrapping.
    if (n > 0xFFFFFFFEu) n = 0xFFFFFFFEu;
    return write_string(text->data(), uint32_t(n), s, size);
}

// Like read_string, but the text may hold two-byte units, and present tells an absent value from
// an empty one. It turns true only at the end, so it is false after any failure.
KSIOStatus KSIO::read_counted(std::string& out, bool& present, KSStream& s, bool unicode, uint8_t size) {
    out.clear();
    present = false;
    uint32_t length = 0;
    KSIOStatus st = readprefix(length, s, size);
    if (st != IO_NORMAL || length == 0) return st;
    if ((st = readblock(out, length, s)) != IO_NORMAL) return st;
    out.pop_back();  // the trailing 0 byte is not counted
    if (KSstreamkey && !out.empty()) ksunscramblebytes(out.data(), uint32_t(out.size()), KSstreamkey);
    // Units are stored high byte first, so a little-endian machine swaps each pair, after
    // unscrambling because write_counted swaps before it scrambles. The character table maps
    // single bytes and would damage units, hence the else.
    if (unicode) {
        if constexpr (std::endian::native == std::endian::little)
            for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    } else if (KStranslatechars) {
        translatein(out.data(), uint32_t(out.size()));
    }
    present = true;
    return IO_NORMAL;
}

KSIOStatus KSIO::write_counted(const char* data, uint32_t n, KSStream& s, bool unicode, uint8_t size) {
    uint64_t limit = prefixlimit(size);
    if (limit == 0) return IO_NORMAL;
    if (!data) return writeprefix(0, s, size);
    uint64_t length = uint64_t(n) + 1;
    if (length > limit) length = limit;
    uint32_t count = uint32_t(length - 1);
    // An odd n that fits the prefix loses its last byte: 7 bytes are written as 6, with a prefix
    // of 7 for the NUL. A cut at the limit is even already, as 255 - 1 = 254.
    if (unicode) count &= ~1u;  // whole units only
    KSIOStatus st = writeprefix(uint32_t(count + 1), s, size);
    if (st != IO_NORMAL) return st;
    if (!unicode || std::endian::native == std::endian::big) return writeterminated(data, count, s);
    std::string units(data, count);
    for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
    return writeterminated(units.data(), count, s);
}

// ---- lines and the rest -----------------------------------------------------------

KSIOStatus KSIO::readline(char* out, uint32_t size, KSStream& s) {
    // Reads up to size - 1 bytes at once and then seeks back to just after the line feed, so a
    // stream that cannot seek fails when more than the line arrived. A longer line comes in pieces
    // over several calls, and the line feed itself is dropped.
    if (size == 0) return IO_ERROR;
    out[0] = '\0';
    uint32_t count = size - 1;
    KSIOStatus st = s.read(out, 1, count);
    if (st == IO_ERROR) return IO_ERROR;
    out[count] = '\0';
    // Nothing read at the end is IO_EOF, while an empty line is IO_NORMAL with empty text. A last
    // line without a line feed is also IO_NORMAL, though the read itself met the end.
    if (count == 0) return st == IO_EOF ? IO_EOF : IO_NORMAL;
    if (char* lf = static_cast<char*>(std::memchr(out, '\n', count))) {
        *lf = '\0';
        // Of "ab\ncdef", 7 bytes read, the line uses 3, so the seek goes back 4 and the next read
        // starts at 'c'.
        uint32_t used = uint32_t(lf - out) + 1;
        if (used < count && s.seekcur(-int64_t(count - used)) != IO_NORMAL) return IO_ERROR;
    }
    return IO_NORMAL;
}

KSIOStatus KSIO::readall(KSStream& s, KSExecContext& ep) {
    ep.clear();
    std::string data;
    uint64_t left = s.remaining();
    if (left == std::numeric_limits<uint64_t>::max()) {
        // A pipe or a device: whatever comes until its end.
        char chunk[65536];
        for (;;) {
            uint32_t count = sizeof chunk;
            KSIOStatus st = s.read(chunk, 1, count);
            data.append(chunk, count);
            if (st != IO_NORMAL || data.size() > 0xFFFFFFF0u) break;
        }
        // The last chunk may carry the text past the cap; the cut keeps its size within the 32-bit
        // length of a KSString.
        if (data.size() > 0xFFFFFFF0u) data.resize(0xFFFFFFF0u);
    } else if (left) {
        readblock(data, uint32_t(std::min<uint64_t>(left, 0xFFFFFFF0u)), s);
    }
    ep.copysvalue(KSString(data.data(), uint32_t(data.size())));
    return IO_NORMAL;
}

void KSIO::translatein(char* bytes, uint32_t count) {
    // char may be signed, and without the cast a byte from 0x80 up would index before the table.
    for (uint32_t i = 0; i < count; i++) bytes[i] = char(KScharsetin[(unsigned char)bytes[i]]);
}

void KSIO::translateout(char* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) bytes[i] = char(KScharsetout[(unsigned char)bytes[i]]);
}

// Clamps in 64 bits before narrowing: -5 becomes 0, and anything past length becomes length. read
// and remaining subtract position from length unsigned and would wrap if position were ever
// larger.
void KSIO::setlimit(KSStream& s, int64_t position) {
    if (position < 0) position = 0;
    if (position > int64_t(s.length)) position = s.length;
    s.position = uint32_t(position);
}

// ---- arrays -------------------------------------------------------------------------

KSIOStatus KSIO::read_array(KSVariable& v, KSStream& s) {
    const unsigned char* table = KStranslatechars ? KScharsetin : nullptr;
    if (s.ismemory()) {
        const char* p = s.current();
        size_t left = s.length - s.position;
        // loadarray lowers left by what it consumed, and the new position comes from that: length
        // 100, position 20 and a record of 30 bytes take left from 80 to 50, so position becomes
        // 50. After a failure position is unchanged.
        uint32_t st = v.loadarray(p, left, KSstreamkey, table);
        if (st != KS_ARRAY_READ_OK) return st == KS_ARRAY_READ_EOF ? IO_EOF : IO_ERROR;
        s.position = s.length - uint32_t(left);
        return IO_NORMAL;
    }
    // A file: the record is read from the rest of the file, and the file
    // is put back just after it.
    uint64_t left = s.remaining();
    // Also turns away pipes and devices, whose remaining() is the largest value; they could not be
    // put back after the record anyway.
    if (left > 0xFFFFFFF0u) return IO_ERROR;
    uint64_t start = s.tell();
    std::string rest;
    KSIOStatus st = readblock(rest, uint32_t(left), s);
    if (st != IO_NORMAL) return st;
    const char* p = rest.data();
    size_t n = rest.size();
    uint32_t status = v.loadarray(p, n, KSstreamkey, table);
    if (status != KS_ARRAY_READ_OK) return status == KS_ARRAY_READ_EOF ? IO_EOF : IO_ERROR;
    // n is now what loadarray left over, so rest.size() - n is the record's length. Starting at 20
    // with 80 bytes read and 50 left over, the file goes to 50.
    return s.seekset(int64_t(start + (rest.size() - n)));
}

// The record is built whole in memory before any of it is written, scrambled with the same key
// read_array passes on.
KSIOStatus KSIO::write_array(const KSVariable& v, KSStream& s) {
    std::string record;
    v.savearray(record, KSstreamkey);
    return writebytes(record.data(), uint32_t(record.size()), s);
}
