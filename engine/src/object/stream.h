// Streams and the stack-file primitives.
//
// A KSStream is one handle over an open file (a stdio stream) or a block of
// memory; stack files, the file commands and the image readers all read and
// write through it. KSIO holds the primitives every stack-file record is
// made of: big-endian integers of one, two and four bytes, and strings with
// a one-, two- or four-byte length prefix that counts a terminating NUL.
// While a protected stack is read or written every string goes through the
// scrambler with KSstreamkey; while a stack of the other platform's
// character set is read, strings are translated through KScharsetin.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "script/kstring.h"

class KSExecContext;
class KSVariable;

// Status of every stream operation: all done, an error, or the data ended
// before the count (the count is reduced to what was read).
enum KSIOStatus : uint32_t {
    IO_NORMAL = 0,
    IO_ERROR = 2,
    IO_EOF = 3,
};

// Passes a failed stream operation on: returns its status from the calling
// function unless it is IO_NORMAL. The one shape every record reader and
// writer checks its steps in.
#define TRY(expr)                         \
    do {                                  \
        KSIOStatus st_ = (expr);          \
        if (st_ != IO_NORMAL) return st_; \
    } while (0)

// Flags of a stream.
enum : uint16_t {
    SF_WRITTEN = 1,     // last used for writing (a read must re-synchronise first)
    SF_APPEND = 2,      // opened for appending, or moved by seek: closing keeps
                        // the file's length
    SF_ATEOF = 4,       // a read met the end of the file
    SF_BORROWED = 8,    // the memory block is the caller's (closing leaves it)
    SF_GROWABLE = 16,   // a memory block written to grows (an output buffer)
    SF_WOULDBLOCK = 32, // the last read stopped because a non-blocking source
                        // (a pipe, a device) had nothing more yet
    SF_KEEPFILE = 64,   // the stdio stream is the process's own (standard
                        // input, output, error): closing leaves it open
};

class KSStream {
public:
    KSStream(const KSStream&) = delete;
    KSStream& operator=(const KSStream&) = delete;
    ~KSStream();

    // A file at an engine path (resolved and converted by the path layer),
    // opened with a stdio mode ("rb", "wb", "r+b", "ab", "wb+"); a mode
    // other than "rb" falls back to "wb+" when the file cannot be opened as
    // asked, and a file it makes gets its type. A read also tries the path
    // as it stands, for a name already in the file system's characters.
    // Null when nothing opens (folders never do). Without orcreate nothing
    // falls back: a missing file is not made (a script's update mode).
    static KSStream* open(std::string_view path, const char* mode, bool orcreate = true);
    // A regular file at an engine path, opened for reading as open does
    // with "rb". Anything else (a named pipe, a terminal or another device,
    // a folder) is not opened at all, so that nothing waits for a writer
    // or a line and no device sees an open. Null when nothing opens.
    static KSStream* openregular(std::string_view path);
    // A serial device or other character device, opened without becoming
    // the engine's controlling terminal and non-blocking, so that a read
    // returns what is there. A path that does not exist is never created.
    // Null when it does not open.
    static KSStream* opendevice(std::string_view path, const char* mode);
    // A stream over an open descriptor; null when it cannot be wrapped.
    static KSStream* fdopen(int fd, const char* mode);
    // The shared stream over standard input (0), output (1) or error (2),
    // made on first use; it writes through the same stdio buffers as the
    // rest of the engine and is never closed. Null for any other number.
    static KSStream* standard(int fd);
    // A read stream over the caller's bytes (they stay the caller's).
    static KSStream* fakeopen(KSString data);
    // An empty memory stream that writes grow; data() gives what was written.
    static KSStream* memory();
    // Deletes the stream (closing a file) and clears the pointer; 0, or 2
    // when closing a file failed to flush it.
    static uint32_t close(KSStream*& stream);

    // Reads count items of size bytes; count becomes the items read.
    KSIOStatus read(void* buffer, uint32_t size, uint32_t& count);
    KSIOStatus write(const void* buffer, uint32_t size, uint32_t count);
    KSIOStatus seekset(int64_t offset);
    KSIOStatus seekcur(int64_t offset);
    KSIOStatus seekend(int64_t offset);
    uint64_t tell();
    uint64_t fsize();
    bool eof();
    // Lets a file stream change between reading and writing.
    KSIOStatus syncpos();
    // Cuts a file at its position.
    KSIOStatus truncate();
    // The bytes between the position and the end: what any length read from
    // the stream can at most be.
    uint64_t remaining();
    // Gives back the last byte read, so that the next read returns it again;
    // works on pipes too (one byte). False when it cannot.
    bool putback(char c);
    // Hands buffered output on to the file, pipe or device.
    KSIOStatus flush();
    // Whether the last read found a non-blocking source empty (more may come).
    bool wouldblock() const { return (flags & SF_WOULDBLOCK) != 0; }
    void setflags(uint16_t f) { flags |= f; }
    void clearflags(uint16_t f) { flags &= uint16_t(~f); }

    bool ismemory() const { return fptr == nullptr; }
    FILE* getfile() const { return fptr; }
    // A memory stream's whole block, and its part from the position on.
    KSString data() const { return KSString(buffer, length); }
    const char* current() const { return buffer + position; }
    uint16_t getflags() const { return flags; }

private:
    KSStream() = default;

    FILE* fptr = nullptr;
    char* buffer = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    uint32_t position = 0;
    uint16_t flags = 0;

    friend struct KSIO;
};

// ---- the stack-file globals (set for the duration of one read or write) ----

// Strings are scrambled when written and unscrambled when read with these
// 8 bytes while set.
extern const char* KSstreamkey;
// Strings read are translated through KScharsetin while set.
extern bool KStranslatechars;
// The other platform's character set to ours (Mac Roman) and back; the
// isoToMac and macToIso functions use them too.
extern const uint8_t KScharsetin[256];
extern const uint8_t KScharsetout[256];

// Nesting of object records being read; a reader of a record that holds
// records of its own class (groups) stops at KS_MAX_RECORD_DEPTH.
extern uint32_t KSrecorddepth;
constexpr uint32_t KS_MAX_RECORD_DEPTH = 64;

struct KSIO {
    static KSIOStatus read_uint1(uint8_t& out, KSStream& s);
    static KSIOStatus read_int1(int8_t& out, KSStream& s);
    static KSIOStatus read_uint2(uint16_t& out, KSStream& s);
    static KSIOStatus read_int2(int16_t& out, KSStream& s);
    static KSIOStatus read_uint4(uint32_t& out, KSStream& s);
    static KSIOStatus read_int4(int32_t& out, KSStream& s);
    static KSIOStatus write_uint1(uint8_t v, KSStream& s);
    static KSIOStatus write_int1(int8_t v, KSStream& s);
    static KSIOStatus write_uint2(uint16_t v, KSStream& s);
    static KSIOStatus write_int2(int16_t v, KSStream& s);
    static KSIOStatus write_uint4(uint32_t v, KSStream& s);
    static KSIOStatus write_int4(int32_t v, KSStream& s);
    // Host byte order, never swapped (numbers in their machine form).
    static KSIOStatus write_4raw(uint32_t v, KSStream& s);
    static KSIOStatus write_8(double v, KSStream& s);

    // A string with a prefix of 1, 2 or 4 bytes; none (absent) has length 0,
    // an empty text length 1. A string whose bytes do not end in a NUL is
    // refused as damaged (IO_ERROR): nothing unterminated is handed on.
    static KSIOStatus read_string(std::optional<std::string>& out, KSStream& s, uint8_t size);
    // The text (null ptr: none) with a prefix of that size; a text too long
    // for the prefix is cut to what it can count. Any other size writes
    // nothing.
    static KSIOStatus write_string(const char* text, uint32_t length, KSStream& s, uint8_t size);
    static KSIOStatus write_string(const std::optional<std::string>& text, KSStream& s, uint8_t size);
    // Data that may hold NUL bytes (styled or UTF-16 text); with unicode the
    // data is 16-bit units, stored big-endian. present is false for none.
    static KSIOStatus read_counted(std::string& out, bool& present, KSStream& s, bool unicode, uint8_t size);
    static KSIOStatus write_counted(const char* data, uint32_t length, KSStream& s, bool unicode, uint8_t size);

    static KSIOStatus read(void* buffer, uint32_t size, uint32_t& count, KSStream& s) {
        return s.read(buffer, size, count);
    }
    static KSIOStatus write(const void* buffer, uint32_t size, uint32_t count, KSStream& s) {
        return s.write(buffer, size, count);
    }
    // One line into a buffer of size bytes (at most size - 1 characters and
    // a NUL), without its line feed; the stream is left after the line feed.
    // IO_EOF when nothing was left to read, IO_ERROR when reading or seeking
    // failed.
    static KSIOStatus readline(char* buffer, uint32_t size, KSStream& s);
    // The rest of the stream as the context's text.
    static KSIOStatus readall(KSStream& s, KSExecContext& ep);
    static void translatein(char* bytes, uint32_t count);
    static void translateout(char* bytes, uint32_t count);
    // Moves a memory stream's position, clamped to its block.
    static void setlimit(KSStream& s, int64_t position);

    // A custom-property array record (scrambled with KSstreamkey, keys
    // translated while KStranslatechars is set).
    static KSIOStatus read_array(KSVariable& v, KSStream& s);
    static KSIOStatus write_array(const KSVariable& v, KSStream& s);
};

// Byte-wise comparison of the first n characters of a version text with
// another ("2.7" against "2.3"); both are NUL-terminated.
int ksversioncmp(const char* version, const char* other, size_t n);

// One more level of nested object records for as long as it lives.
class KSRecordNesting {
public:
    KSRecordNesting() { KSrecorddepth++; }
    ~KSRecordNesting() { KSrecorddepth--; }
    KSRecordNesting(const KSRecordNesting&) = delete;
    KSRecordNesting& operator=(const KSRecordNesting&) = delete;
    bool toodeep() const { return KSrecorddepth > KS_MAX_RECORD_DEPTH; }
};
