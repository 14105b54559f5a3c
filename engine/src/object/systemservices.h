// What the file, folder and system functions ask of the platform without
// knowing it: listings of the current folder, special folders, aliases,
// volumes and serial ports, temporary names, resource forks, the shell and
// what the machine is. The platform layer fills the table at start-up.
//
// Operations that take a context read their argument from its value and
// leave their answer there; failures are texts in the result variable, as
// each entry says, never execution errors (the shell alone adds one).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "script/execcontext.h"
#include "script/kstring.h"

// The items of the event being handled that request reads, as the request
// words number them.
enum : uint32_t {
    AE_ITEM_EVENT = 1,  // "ae", "appleevent": the word before the item
    AE_ITEM_CLASS = 2,
    AE_ITEM_DATA = 3,
    AE_ITEM_ID = 4,
    AE_ITEM_RETURNID = 6,
    AE_ITEM_SENDER = 7,
};

struct KSSystemServices {
    // ---- files and folders ----
    // The entries of the current folder that are regular files (files set)
    // or folders, links followed, one a line in the order the folder gives
    // them; "." is left out and ".." is a folder. The long form gives each
    // entry the detailed line of the files property. A folder that cannot
    // be read gives the empty text.
    void (*getentries)(std::string& out, bool files, bool longform) = nullptr;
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

    // ---- child processes ----
    // Starts a program with pipes for the open mode and adds its record to
    // the process table (argument null: the name is split into the program
    // and its arguments); false with "not opened" when it cannot be run.
    bool (*openprocess)(const char* name, const char* argument, uint32_t mode) = nullptr;
    // Closes the pipes of the process record at index; the record stays
    // until the process has been reaped.
    void (*closeprocess)(uint32_t index) = nullptr;
    // Sends the signal to a process other than the engine (ids above 0
    // only); false when nothing was sent.
    bool (*killprocess)(pid_t pid, int sig) = nullptr;
    // Opens the document with the program the desktop associates with it;
    // a failure is a text in the result.
    bool (*launchdocument)(const char* path) = nullptr;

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

    // ---- events between programs ----
    // The reply to the event being handled: the data, under the keyword
    // (null: the error text with error set, else the direct object).
    void (*setaereply)(KSString data, const KSString* keyword, bool error) = nullptr;
    // An item of the event being handled as text: kind 2 its class, 3 a
    // parameter (the direct object without a keyword), 4 its id, 6 its
    // return id, 7 its sender; a failure gives its text.
    void (*requestaedata)(KSString keyword, uint32_t kind, std::string& out) = nullptr;
    // Sends the message to a program by name as an event of the class and
    // id (eight characters, null: do script), waiting for the reply when
    // reply is set; the answer or a failure goes into the result.
    void (*sendappleevent)(KSString message, KSString program, const KSString* classid, bool reply) = nullptr;
    // Has the program evaluate the expression: its answer, with the result
    // emptied, or empty with the failure in the result.
    void (*requestfromprogram)(KSString expression, KSString program, std::string& out) = nullptr;
};
extern KSSystemServices KSsystemservices;
