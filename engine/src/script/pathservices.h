// What file names reach through the engine's objects: the type of a file
// the engine made and whole files and resource forks read and written as
// values. Script paths are texts in the engine's 8-bit set, "/"-separated,
// absolute, relative to the current folder, or starting with "~" (the
// user's home folder) or "~name" (that user's); os/paths.h resolves them,
// converts them to the file system's characters and back, and makes,
// renames and removes files and folders. The platform layer fills the
// table at start-up; while an entry is empty its operation fails (nothing
// is opened, made or removed).
//
// A path that cannot be resolved (a "~name" of no user, a form too long for
// the system, a loop of symbolic links, a NUL byte) fails every operation as
// a missing file does.
#pragma once

#include <string>
#include <string_view>

class KSExecContext;
struct KSString;

struct KSPathServices {
    // Gives a file the engine made its type and creator.
    void (*setfiletype)(std::string_view path) = nullptr;
    // The "file:" (binary clear) and "binfile:" URLs. readbinfile makes the
    // file's bytes the context's value, writebinfile stores data's value as
    // the whole file; both answer the text for the result: empty on success,
    // else "can't open file", "can't create data buffer", "error reading
    // file" or "error writing file" (the value then empty).
    const char* (*readbinfile)(KSExecContext& ep, std::string_view path, bool binary) = nullptr;
    const char* (*writebinfile)(std::string_view path, KSExecContext& data, bool binary) = nullptr;
    // The "resfile:" URL: the file's whole resource fork as the context's
    // value, or data as the whole fork (empty data empty it). Both answer
    // the text for the result: empty on success, else "can't open file",
    // "file not found", "error writing file".
    const char* (*readresfile)(KSExecContext& ep, std::string_view path) = nullptr;
    const char* (*writeresfile)(std::string_view path, KSString data) = nullptr;
};
extern KSPathServices KSpathservices;
