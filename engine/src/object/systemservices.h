// What the file, folder and system functions ask of the platform without
// knowing it: listings of the current folder, special folders, aliases,
// volumes and serial ports, temporary names, resource forks, the shell and
// what the machine is. The platform layer fills the table at start-up.
//
// Operations that take a context read their argument from its value and
// leave their answer there; failures are texts in the result variable, as
// each entry says, never execution errors (the shell alone adds one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/execcontext.h"
#include "script/kstring.h"

struct KSSystemServices {
    // ---- files and folders ----
    // The entries of the current folder that are regular files (files set)
    // or folders, links followed, one a line in the order the folder gives
    // them; "." is left out and ".." is a folder. The long form gives each
    // entry the detailed line of the files property. A folder that cannot
    // be read gives the empty text.
    void (*getentries)(std::string& out, bool files, bool longform) = nullptr;
    // A path in the temporary folder that names nothing yet; empty when
    // none could be made.
    void (*tmpnam)(std::string& out) = nullptr;
    // The value names a special folder, or is a four-character folder type;
    // it becomes the folder's path, or empty with "folder not found".
    void (*getspecialfolder)(KSExecContext& ep) = nullptr;
    // The value is the path of a link; it becomes the end of the link's
    // chain, or empty with "file not found" or "can't get alias".
    void (*resolvealias)(KSExecContext& ep) = nullptr;
    // The mounted volumes, one a line.
    void (*listvolumes)(KSExecContext& ep) = nullptr;
    // The serial devices, one a line of three paths joined by commas;
    // false with "error <number>" in the result when they cannot be listed.
    bool (*listserialports)(KSExecContext& ep) = nullptr;
    // Sets the line of a device just opened as a driver from the
    // serialControlString; false when it is no terminal (nothing is set).
    bool (*setupserial)(int fd) = nullptr;

    // ---- resource forks (file, four-character type, id or name) ----
    // The resource listing of the file, of one type when type is not null.
    void (*getresources)(KSExecContext& ep, const char* path, const char* type) = nullptr;
    // The data of one resource.
    void (*getresource)(KSExecContext& ep, const char* path, const char* type, const char* which) = nullptr;
    // Adds or replaces a resource.
    void (*setresource)(const char* path, const char* type, const char* id, const char* name,
                        const char* flags, KSString data) = nullptr;
    void (*deleteresource)(const char* path, const char* type, const char* which) = nullptr;
    // Copies a resource from one file to another, under newid when it is
    // not null.
    void (*copyresource)(const char* source, const char* destination, const char* type, const char* which,
                         const char* newid) = nullptr;
    // Carries the whole fork of one file into another (stack saving under
    // a new name); nothing is reported.
    void (*copyresourcefork)(std::string_view source, std::string_view destination) = nullptr;

    // ---- the system ----
    // Runs the value as a command of the shell program; the value becomes
    // its output and error output together, and the result its exit status
    // (emptied for 0). False when it could not be run, its output outgrew
    // a value, or the wait was aborted; an abort adds EE_KILL_ABORT.
    bool (*shell)(KSExecContext& ep) = nullptr;
    // The machine's model, the processor, the system's version number and
    // the name servers of the resolver, one a line.
    void (*getmachine)(KSExecContext& ep) = nullptr;
    void (*getprocessor)(KSExecContext& ep) = nullptr;
    void (*getsystemversion)(KSExecContext& ep) = nullptr;
    void (*getdnsservers)(KSExecContext& ep) = nullptr;
};
extern KSSystemServices KSsystemservices;
