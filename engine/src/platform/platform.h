// The platform layer's interface: the operations of the system that need
// the engine's objects (the process table, the result, values), which the
// rest of the engine reaches through the hooks start-up installs. What needs
// no engine type is in os/.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "os/paths.h"
#include "os/signals.h"

class KSExecContext;
struct KSString;
struct KSHostAEvent;
struct pollfd;
struct termios;
struct tm;

// The system flags start-up settles: this system is neither of the old
// desktop systems the flags tell apart (no reader depends on them here).
extern bool KSmacosx;
extern bool KShitoolbox;
// Positive infinity, set at start-up.
extern double KSinfinity;

// What KSPlatform::pollall found.
enum : uint32_t {
    POLL_WOKEN = 1,    // a signal, or the watched pipe
    POLL_DISPLAY = 2,  // the display connection has input
    POLL_SOCKETS = 4,  // a socket was served, or one posted a message
};

struct KSPlatform {
    // The descriptor of the named pipe a "-input" name gives, opened for
    // reading without waiting for a writer; -1 when the name is no pipe
    // that can be opened.
    static int32_t startuparg(const char* name);
    // Waits up to timeout seconds until a signal arrives, the watched pipe
    // (KSwaitfd) becomes readable or a socket of the table is ready, over
    // any number of descriptors of any size. Sockets whose read request
    // waits with a message are served first; a socket is watched for reading
    // while it listens, or is connected and neither closing nor borrowed,
    // and for writing while it connects or has writes queued. A ready socket
    // is read or written, one with an error (unless a blocking call runs
    // on it) closed with "select error", and then every socket's callbacks
    // are updated. A socket that posted a message makes the wait 0. True
    // when something happened or a message was posted.
    static bool poll(double timeout);
    // The same wait, also on a display connection (-1: none): POLL_ bits
    // of what was ready.
    static uint32_t pollall(double timeout, int displayfd);

    // ---- child processes (process.cpp) ----
    // Starts a program with pipes for the open mode: read and update take its
    // output and error output, write, append and update feed its input; a
    // standard stream without a pipe is the null device. The child starts
    // with default signal dispositions, an empty signal mask and none of the
    // engine's descriptors. Without an argument the name is split into the
    // program and its arguments (splitcommand). On success a record named
    // by the name is added to KSprocesses and the result is emptied; when
    // the program cannot be run nothing is added and the result is
    // "not opened".
    static bool openprocess(const char* name, const char* argument, uint32_t mode);
    // The words of a command: split at blanks, a word that starts with a
    // double quote running to the next one (the quotes removed).
    static std::vector<std::string> splitcommand(const char* name);
    // Starts a program for the launch command (mode OM_NEITHER) or for open
    // process: a path ending in ".app", or any program given a document (an
    // empty text is none), goes to launchapplication; any other runs through
    // openprocess with pipes for the mode.
    static bool launchapp(const char* path, const char* document, uint32_t mode);
    // Runs the program (found on the search path when its name holds no
    // "/") with the document's file as its argument, in a session of its
    // own, its standard streams the null device and with the clean start of
    // every child. A program that is no runnable file gives "no such
    // program", a document that is not there "no such document". In mode
    // OM_NEITHER (a launch) the program is detached and no record is kept,
    // and the result stays on success; in any other mode it stays the
    // engine's child under a record named by the path, without pipes, and
    // the result is emptied. "error <number>" when it cannot be started.
    static bool launchapplication(const char* path, const char* document, uint32_t mode);
    // Opens the document with the program the desktop associates with it
    // (xdg-open), serving the engine until the opener ends: "can't open
    // file" when the document is not there, "no association" when there is
    // no opener or no program for the document, "request failed" when the
    // program failed; any other failure leaves the result as it was.
    static bool launchdocument(const char* path);
    // Closes the pipes of the process record at index and marks it closed;
    // the record stays until the process has been reaped.
    static void closeprocess(uint32_t index);
    // Sends the signal to the process. Only ids above 0 other than the
    // engine's own are signalled (0 and negative ids would reach whole
    // process groups); false when nothing was sent.
    static bool killprocess(pid_t pid, int sig);
    // Runs the command in the context through the shellCommand program
    // (with "-s"): the command, in UTF-8 and with a line feed, goes to its
    // input while its output and error output are read, and the engine
    // keeps serving its timers and signals. The output becomes the value;
    // the exit status (128 + the signal for a child a signal ended, -1 for
    // one killed because it kept running a second after closing its output)
    // goes into the result, which is emptied for 0. False when the shell
    // could not be started, its output outgrew a value, or the wait was
    // aborted (EE_KILL_ABORT); the child is killed then, as it is when the
    // engine's end cuts the wait short (the output so far is the value and
    // the result -1).
    static bool shell(KSExecContext& ep);

    // ---- start-up and shut-down (startup.cpp) ----
    // Runs once before the command line is read, in this order: the three
    // standard streams, the signal handlers (with the settings given), the
    // locale (character types, collation and dates from the environment;
    // numbers stay in the C form, so that they print and parse with a
    // point), infinity, the system flags, the path conversions, the
    // program's name in the engine's characters, the current folder (an
    // engine started in "/" moves to the folder holding its executable) and
    // the HTTP proxy from http_proxy or HTTP_PROXY.
    static void init(const KSSignalSettings& signals);
    // Character types, collation and dates from the environment; numbers
    // stay in the C locale.
    static void setlocales();
    // Undoes init when the engine closes, after the screen is gone.
    static void shutdown();
    // The proxy of an http_proxy value ("[scheme://][user:password@]host[:port][/]")
    // as host and port (80 when none is given); false when the value names
    // no host or its port is no number from 1 to 65535.
    static bool proxyfrom(std::string_view value, std::string& host, uint16_t& port);
    // Moves a process started in "/" (or in a folder that is gone) to the
    // folder of the executable the link exe names (/proc/self/exe); any
    // other current folder stays. True when it moved.
    static bool settlecurdir(const char* exe);

    // ---- paths (resources.cpp) ----
    // Gives the file the type and creator of KSfiletype in its sidecar; a
    // file without one gets none.
    static void setfiletype(std::string_view path);

    // ---- whole files (wholefiles.cpp) ----
    // The "file:" and "binfile:" URLs (see KSPathServices): with file access
    // disabled both answer "can't open file". A "file:" read turns returns
    // and return-line-feed pairs into line feeds and NUL bytes into spaces; a
    // write stores the text as it is (lines end in line feeds).
    static const char* readbinfile(KSExecContext& ep, std::string_view path, bool binary);
    static const char* writebinfile(std::string_view path, KSExecContext& data, bool binary);

    // ---- files and folders (files.cpp) ----
    // The folders or regular files of the current folder (see
    // KSSystemServices::getentries).
    static void getentries(std::string& out, bool files, bool longform);
    static void getspecialfolder(KSExecContext& ep);
    static void resolvealias(KSExecContext& ep);
    static void listvolumes(KSExecContext& ep);
    // The mount points to list as volumes: "/" first, then those of the
    // mount table whose device is a /dev node, each once.
    static std::string volumesfrom(const char* mounttable);

    // ---- resource forks (resources.cpp) ----
    static void getresources(KSExecContext& ep, const char* path, const char* type);
    static void getresource(KSExecContext& ep, const char* path, const char* type, const char* which);
    static void setresource(const char* path, const char* type, const char* id, const char* name,
                            const char* flags, KSString data);
    static void deleteresource(const char* path, const char* type, const char* which);
    static void copyresource(const char* source, const char* destination, const char* type,
                             const char* which, const char* newid);
    // The "resfile:" URLs: the whole fork as a value, and a value as the
    // whole fork; both answer the text for the result (empty on success).
    static const char* readresfile(KSExecContext& ep, std::string_view path);
    static const char* writeresfile(std::string_view path, KSString data);
    // The fork's size and the creator and type (eight characters, left as
    // they are when the sidecar holds none) of the file at a file-system
    // path; false when it has no AppleDouble sidecar.
    static bool forkinfo(const std::string& sys, uint32_t& forksize, std::string& creatortype);

    // ---- the machine (system.cpp) ----
    // The serial devices of the tty class folder (/sys/class/tty): every
    // entry with a device link, except the 16550-style ports ("ttyS") whose
    // type attribute is 0 (a port slot with no hardware behind it). One
    // line each, sorted by name: "/dev/<name>" three times, comma-separated.
    // False with "error <number>" in the result when the folder cannot be
    // read.
    static bool listserialports(KSExecContext& ep);
    static bool listserialportsin(KSExecContext& ep, const char* classfolder);
    static void getmachine(KSExecContext& ep);
    static void getprocessor(KSExecContext& ep);
    static void getsystemversion(KSExecContext& ep);
    static void getdnsservers(KSExecContext& ep);
    // The second word of each "nameserver" line of a resolver file.
    static std::string nameserversfrom(const char* resolvfile);

    // ---- serial devices (serial.cpp) ----
    // The line of a device opened as a driver: raw 8-bit bytes both ways
    // (no echo, no line editing, no translation, no signals), the receiver
    // on and the modem lines ignored, 9600 baud, and then the items of the
    // serialControlString. False when the device is no terminal or refuses
    // the settings.
    static bool setupserial(int fd);
    // The same on attributes already read: the rate the kernel's rate
    // interface must set afterwards, or 0 when the speed is a constant.
    static uint32_t serialattributes(std::string_view settings, struct termios& t);
    // One "name=value" item: the name is a prefix, ignoring case, of baud
    // (also an empty name), parity, data or stop. Baud takes the rates of
    // the speed list (3600 gives 4800; 28800, 16600, 14400 and 7200 are left
    // in rate for the kernel's rate interface, which is emptied otherwise),
    // any other value speed 0; parity N, O or E by the first letter; data 6,
    // 7 or 8; stop 1 or 2 by the integer part. Anything else, and an item
    // without "=", changes nothing.
    static void setserialsettings(std::string_view item, struct termios& t, uint32_t& rate);

    // ---- text encodings (encodings.cpp) ----
    // The engine's language codes and the system's script codes, first
    // match of the table either way; 0 when absent.
    static uint8_t charsetofscript(uint16_t script);
    static uint16_t scriptofcharset(uint8_t charset);
    // Whether the byte starts a two-byte character in the charset's script:
    // only the double-byte sets (Japanese Shift_JIS, traditional Chinese
    // Big5, Korean EUC-KR, simplified Chinese GB2312) have such bytes.
    static bool isleadbyte(uint8_t charset, uint8_t byte);
    // Formats into the buffer (which holds room bytes and a NUL) only when
    // the room is at least the needed length, and takes that from the room;
    // the length written, or 0 when there was not room.
    static uint32_t boundedprintf(char* buffer, uint32_t needed, uint32_t& room, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // ---- events between programs (ipcevents.cpp) ----
    // Listens on the user's socket folder as "<program>.<pid>"; nothing
    // when the folder is refused or the socket cannot be made.
    static void ipclisten();
    // Closes the connections and removes the socket.
    static void ipcclose();
    // The descriptors the wait watches for events between programs, and
    // their service after the poll: true when an event or a reply came.
    static void ipcwatch(std::vector<struct pollfd>& fds);
    static bool ipcserve(const struct pollfd* fds, size_t count);
    // Handles the events that came while no scripts could run; true when
    // one was handled.
    static bool ipcdispatch();
    static bool ipcheld();
    // The handlers: each answers an event, filling the reply, and returns
    // the error code the sender sees (0 for none).
    static int32_t aeanyevent(const KSHostAEvent& event, KSHostAEvent& reply);
    static int32_t aenoop(const KSHostAEvent& event, KSHostAEvent& reply);
    static int32_t aeopendocuments(const KSHostAEvent& event, KSHostAEvent& reply);
    static int32_t aeprintdocuments(const KSHostAEvent& event, KSHostAEvent& reply);
    static int32_t aequit(const KSHostAEvent& event, KSHostAEvent& reply);
    static int32_t aeprocessended(const KSHostAEvent& event, KSHostAEvent& reply);
    static int32_t aepreferences(const KSHostAEvent& event, KSHostAEvent& reply);
    static int32_t aeanswer(const KSHostAEvent& event, KSHostAEvent& reply);
    // Runs an event through the handlers; the reply goes back when wanted.
    static void handleaevent(const KSHostAEvent& event, KSHostAEvent& reply);
    static void setaereply(KSString data, const KSString* keyword, bool error);
    static void requestaedata(KSString keyword, uint32_t kind, std::string& out);
    // A connection to the program (its socket name, any case), or -1.
    static int findprogram(KSString name);
    static void sendappleevent(KSString message, KSString program, const KSString* classid, bool reply);
    static void requestfromprogram(KSString expression, KSString program, std::string& out);

    // ---- dates (dateformat.cpp) ----
    // Fills a pattern of "%" directives from a broken-down time with the
    // names of the user's locale (the time category); without a time, 1
    // January 1900 at midnight. The length written, NUL-terminated, or 0
    // when the result does not fit the buffer.
    static uint32_t formatdate(char* buffer, uint32_t size, const char* format, const struct tm* t);
    // The user's date pattern of a kind: 1 short, 2 abbreviated, any other
    // the long one.
    static std::string getsystemdateformat(uint32_t kind);
    // The short pattern of the locale, and the long one made with its order
    // of day, month and year.
    static std::string getshortdateformat();
    static std::string getlongdateformat();
    // Every "%A" and "%B" (also written "%#A", "%#B") becomes "%a", "%b".
    static void abbreviatedateformat(std::string& format);
};
