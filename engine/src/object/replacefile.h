// Writing a file so that a failed write never costs what was there.
//
// A regular file, or a file that does not exist yet, is written as a
// temporary file beside it, named as no user names a file (see
// kswritingname), which takes its place only when every write, the flush to the disk and
// the close succeeded: whenever the writing stops, one whole file is there,
// the old or the new. The new file keeps the old one's permissions (and its
// owner and group as far as the system allows); a new file gets what the
// creation mask allows, without execute bits. A symbolic link is followed
// to the file it leads to, which is replaced, so the link stays.
//
// A target that is no regular file (a device, a named pipe, a terminal) is
// written where it is, and is never removed or replaced.
#pragma once

#include <string>
#include <string_view>

class KSStream;

// The file a write replaces: the path itself or, for a symbolic link, the
// file the link leads to (which need not exist yet). Empty for a loop of
// links or a link too long to read.
std::string kslinktarget(const std::string& path);

// The name of a temporary file this engine writes beside a file of that
// name (the last component only): a dot, the name (cut when needed so that
// the whole fits in a folder entry), a dot, six letters or digits and
// ".wmsave". Only the engine writes names of this form, so only they are
// ever taken for what a killed write left behind.
std::string kswritingname(std::string_view name, std::string_view letters);
// Whether an entry of a folder is named as the engine's temporary file
// beside the file of that name.
bool kswritingnamefor(std::string_view entry, std::string_view name);

class KSReplaceFile {
public:
    KSReplaceFile() = default;
    KSReplaceFile(const KSReplaceFile&) = delete;
    KSReplaceFile& operator=(const KSReplaceFile&) = delete;
    // What was not committed is abandoned.
    ~KSReplaceFile();

    // Opens the file at a path of the file system for writing. With
    // allowinplace false a target that is no regular file is refused. False
    // (errno telling why) when it cannot be written: a target that exists
    // and may not be written, a folder where no file can be made, a named
    // pipe nobody reads.
    bool open(const std::string& path, bool allowinplace = true);
    // The stream to write to, until finish or abandon; null when not open.
    KSStream* stream() const { return out; }
    // The file written to: the end of any links.
    const std::string& target() const { return file; }
    // Whether the target is written where it is (it is no regular file).
    bool writesinplace() const { return inplace; }

    // Flushes what was written to the disk and closes the stream; false
    // when any of it failed (the temporary file is then removed).
    bool finish();
    // After a successful finish, the temporary file takes the target's
    // place; false when it cannot (the temporary file is then removed).
    bool replace();
    // Both of the above.
    bool commit() { return finish() && replace(); }
    // Closes the stream and removes the temporary file; the target is as
    // it was (one written in place keeps what reached it).
    void abandon();

private:
    std::string file;
    std::string temp;
    KSStream* out = nullptr;
    int fd = -1;
    bool inplace = false;
    bool finished = false;
};
