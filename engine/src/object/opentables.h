// The engine's tables of open things: files (and serial drivers), child
// processes and sockets. The file, process and socket commands fill them;
// what lives here is the housekeeping they share: finding an entry by name,
// closing a file, reaping ended processes, dropping the sockets of a
// destroyed object, the periodic socket check that removes dead sockets and
// reports time-outs, and emptying everything when the engine closes.
//
// Names are compared as the same pointer or as equal text; a lookup that
// finds nothing answers false and records no error (the commands put their
// own texts into the result).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class KSObject;
class KSStream;

// The modes a file or process is opened with (the values of the mode words).
enum KSOpenMode : uint32_t {
    OM_APPEND = 0,
    OM_NEITHER = 1,  // also: a process whose pipes are closed
    OM_READ = 3,
    OM_WRITE = 4,
    OM_UPDATE = 5,
};

// One open file or one child process; both tables use this shape.
struct KSFileRecord {
    char* name = nullptr;          // owned (new[]): the name as the script gave it
    uint32_t mode = 0;             // the mode it was opened with
    KSStream* ihandle = nullptr;   // the read stream, or null
    KSStream* ohandle = nullptr;   // the write stream, or null; a file open for
                                   // update has the same stream in both
    pid_t pid = 0;                 // a process's id, 0 once it has ended
    int32_t status = 0;            // how an ended process ended: its exit code,
                                   // or 128 + the signal that ended it
    bool textmode = true;          // text rather than binary
};

// A read or write queued on a socket, oldest first.
struct KSSocketRequest {
    double timeout = 0;  // deadline, seconds since the epoch
};

// What the table check and the descriptor poll know of a socket; the socket
// layer owns the rest, in a class of its own made from this one.
class KSSocket {
public:
    // Copies the name.
    KSSocket(const char* name, KSObject* object);
    KSSocket(const KSSocket&) = delete;
    KSSocket& operator=(const KSSocket&) = delete;
    // Frees the name and closes the descriptor.
    virtual ~KSSocket();

    // What the poll calls when the descriptor is ready: to read (a
    // connection or a datagram to take, bytes to read, or a read request
    // with a message to serve from the buffer), to write (the connection
    // has completed, queued data can go), or after a failure (the socket
    // closes with the error text and tells its object). None of them may
    // delete a socket of the table: the table check drops closed ones.
    virtual void readsocket() {}
    virtual void writesocket() {}
    virtual void doclose(const char* error);
    // After each poll that found something: what the socket waits for may
    // have changed.
    virtual void updatecallbacks() {}

    char* name;                 // owned
    KSObject* object;           // notified of the socket's events, or null
    bool waiting = false;       // a blocking read or write is running on it
    bool accepting = false;     // listening for connections
    bool connected = false;
    bool closing = false;       // closes as soon as its queued writes are gone
    bool borrowed = false;      // shares a listener's descriptor (a datagram
                                // peer): never read by itself
    bool readpending = false;   // a read with a message waits to be served
                                // from the buffer
    bool posted = false;        // posted a message since the last poll
    double timeout = 0;         // connect deadline
    int fd = -1;                // the descriptor, -1 once closed (0 is a
                                // descriptor like any other)
    uint32_t nread = 0;         // input bytes buffered and not yet read
    std::deque<KSSocketRequest> reads;
    std::deque<KSSocketRequest> writes;
};

extern std::vector<KSFileRecord> KSfiles;
extern std::vector<KSFileRecord> KSprocesses;
extern std::vector<KSSocket*> KSsockets;  // owned

struct KSOpenTables {
    // The last record whose name is the same pointer as name or equal to it.
    static bool findname(const std::vector<KSFileRecord>& records, const char* name, uint32_t& index);
    static bool findfile(const char* name, uint32_t& index);
    // Reaps ended processes first.
    static bool findprocess(const char* name, uint32_t& index);
    // Closes the file of that name and drops its record; false when no file
    // of that name is open.
    static bool closefile(const char* name);
    // Drops the records of ended processes, except those whose output has
    // not been read to its end.
    static void cleanprocesses();
    // Checks the sockets first; then the first socket of that name.
    static bool findsocket(const char* name, uint32_t& index);
    // Checks the sockets first; then the names of those not yet closed,
    // one a line in table order.
    static std::string socketnames();
    // Checks the sockets, then deletes every socket that notifies the object.
    // One inside a blocking call is only cut loose from the object and its
    // descriptor closed; the check drops it once the call has ended.
    static void closesocketsfor(KSObject* object);
    // Drops dead sockets and posts "socketTimeout" for those whose deadline
    // has passed, giving them KSsockettimeout more; answers the time the
    // next request deadline falls due (at most 60 seconds from now).
    static double checksockets(double now);

    // Marks ended children with process id 0 and their exit status,
    // without waiting.
    static void reapchildren();
    // Kills every child process that still runs with a pipe to the engine
    // and waits for it; one started without pipes (a launched program)
    // keeps running.
    static void killall();
    // Closes every file, drops every process record and deletes every socket.
    static void closeall();
};
