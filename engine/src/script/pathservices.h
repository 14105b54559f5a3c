// The one way every file name a script or the engine uses reaches the file
// system. Script paths are texts in the engine's 8-bit set, "/"-separated,
// absolute, relative to the current folder, or starting with "~" (the
// user's home folder) or "~name" (that user's); the platform layer resolves
// them and converts them to the file system's characters and back. It fills
// the table at start-up; while an entry is empty its operation fails
// (nothing is opened, made or removed).
//
// A path that cannot be resolved (a "~name" of no user, a form too long for
// the system, a loop of symbolic links, a NUL byte) fails every operation as
// a missing file does.
#pragma once

#include <string>
#include <string_view>

class KSExecContext;

struct KSPathServices {
    // The file system's form of a path: absolute, a symbolic link in the
    // last place followed, in the file system's characters. False when the
    // path cannot be resolved.
    bool (*syspath)(std::string_view path, std::string& out) = nullptr;
    // The same path absolute and link-free, in the engine's characters.
    bool (*resolvepath)(std::string_view path, std::string& out) = nullptr;
    // A name or path as the file system gives it, in the engine's characters
    // (a character the engine's set lacks reads as "?").
    std::string (*decodepath)(std::string_view syspath) = nullptr;
    // The current folder (empty when it cannot be read), and a change of it;
    // false leaves it as it was.
    std::string (*getcurdir)() = nullptr;
    bool (*setcurdir)(std::string_view path) = nullptr;
    // Whether the path names a folder (folder set) or anything else that
    // exists; false for an empty path.
    bool (*exists)(std::string_view path, bool folder) = nullptr;
    // These act on the entry the path names: a symbolic link there is
    // removed or renamed itself, never the file it leads to. unlink refuses
    // folders, removefolder removes only an empty one, createfolder makes
    // one with every permission the creation mask leaves.
    bool (*unlink)(std::string_view path) = nullptr;
    bool (*createfolder)(std::string_view path) = nullptr;
    bool (*removefolder)(std::string_view path) = nullptr;
    bool (*rename)(std::string_view from, std::string_view to) = nullptr;
    // A symbolic link at alias to the absolute path of target, which must
    // exist; whatever file was at alias goes first (a folder there fails).
    bool (*createalias)(std::string_view target, std::string_view alias) = nullptr;
    // Gives a file the engine made its type and creator.
    void (*setfiletype)(std::string_view path) = nullptr;
    // The "file:" (binary clear) and "binfile:" URLs. readbinfile makes the
    // file's bytes the context's value, writebinfile stores data's value as
    // the whole file; both answer the text for the result: empty on success,
    // else "can't open file", "can't create data buffer", "error reading
    // file" or "error writing file" (the value then empty).
    const char* (*readbinfile)(KSExecContext& ep, std::string_view path, bool binary) = nullptr;
    const char* (*writebinfile)(std::string_view path, KSExecContext& data, bool binary) = nullptr;
};
extern KSPathServices KSpathservices;
