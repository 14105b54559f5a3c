// Paths: every file name a script or the engine uses is resolved here and
// converted between the engine's 8-bit set (Mac Roman) and UTF-8, the file
// system's characters.
//
// Engine paths are texts in the engine's 8-bit set, absolute, relative to
// the current folder, or starting with "~" or "~user" (see
// script/pathservices.h).
#pragma once

#include <string>
#include <string_view>

// Paths pass between the engine and the file system byte for byte while
// set; start-up clears it, and from then on they are converted between the
// engine's 8-bit set (Mac Roman) and UTF-8.
extern bool KSrawpaths;

namespace KSOS {

// The engine's text in UTF-8 (byte for byte while KSrawpaths is set);
// false when it holds a NUL or its UTF-8 form does not fit a path of the
// system (PATH_MAX bytes with the terminator): nothing is ever cut.
bool encodepath(std::string_view path, std::string& out);
// A text of the file system in the engine's set; each character the set
// lacks, and each byte that is no UTF-8, becomes "?".
std::string decodepath(std::string_view syspath);
// The file system's form of an engine path: "~" and "~user" (from the
// password file) replaced by the home folder, a relative path joined to
// the current folder, and, with follow set, a symbolic link in the last
// place read and resolved again (a relative target against the link's
// folder; an absolute one is the answer as written). False for a user
// that does not exist, a path too long for the system, a current folder
// that cannot be read, or a chain of more than 40 links. The current
// folder, home folders and link texts join the path in the file system's
// own characters, never converted.
bool syspath(std::string_view path, std::string& out, bool follow = true);
// The same in the engine's characters.
bool resolvepath(std::string_view path, std::string& out);
std::string getcurdir();
bool setcurdir(std::string_view path);
bool exists(std::string_view path, bool folder);
// A file's resource fork and Finder information ("._<name>" beside it) go
// with it when it is removed or renamed.
bool unlink(std::string_view path);
bool createfolder(std::string_view path);
bool removefolder(std::string_view path);
bool rename(std::string_view from, std::string_view to);
// A symbolic link at alias to target's absolute path. False when the
// target does not exist, when alias names the target itself, or when what
// is at alias cannot be removed or the link made.
bool createalias(std::string_view target, std::string_view alias);
// Copies the bytes of one file into another, which ends where they do.
bool copydatafork(std::string_view source, std::string_view destination);

}  // namespace KSOS
