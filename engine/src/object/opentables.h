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

// A read queued on a socket, oldest first. It ends after count bytes, or
// with until: up to and including the first occurrence of that text; an
// empty until takes whatever is buffered, the end-of-file character (4)
// everything until the socket closes.
struct KSSocketRead {
    double timeout = 0;          // deadline, seconds since the epoch
    uint32_t count = 0;
    bool hasuntil = false;
    std::string until;
    KSObject* object = nullptr;  // gets the message; not owned
    bool hasmessage = false;     // none: a blocking read
    std::string message;
    // How far a read until a text has searched the buffer without finding
    // all it waits for (offset from the buffer's start), and the
    // delimiters it found on the way: the next search goes on from there.
    size_t scanned = 0;
    uint32_t matches = 0;
};

// A write queued on a socket, oldest first.
struct KSSocketWrite {
    double timeout = 0;
    KSObject* object = nullptr;
    bool hasmessage = false;  // none: a blocking write
    std::string message;
    std::string data;
    size_t done = 0;  // bytes of data written
};

// Bytes received and not yet handed to a read: taken from the front,
// appended at the back, without moving the rest on every take.
class KSSocketBuffer {
public:
    size_t size() const { return bytes.size() - start; }
    bool empty() const { return size() == 0; }
    const char* data() const { return bytes.data() + start; }
    void append(const char* p, size_t n) { bytes.append(p, n); }
    // Takes the first n bytes (at most what is there).
    std::string take(size_t n);
    void clear() {
        bytes.clear();
        start = 0;
    }

private:
    std::string bytes;
    size_t start = 0;
};

// A socket: what the table check, the descriptor poll and the commands know
// of it. The socket layer (net/) makes them and serves their events.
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
    // Drops the queued writes and closes the descriptor (never a borrowed
    // one), with no message.
    virtual void closenative();
    // After each poll that found something: what the socket waits for may
    // have changed.
    virtual void updatecallbacks() {}
    // Forgets an object that is being destroyed: nothing more is posted to
    // it, by the socket or by its requests.
    void forget(KSObject* o);
    // Whether the poll watches the descriptor for reading: a listener
    // always; a connection while it is not closing and its buffer has room,
    // or its first read needs more than the buffer holds (a peer that
    // sends more than the scripts read waits for them).
    virtual bool wantsread();
    // Whether the socket can still give the scripts something, so that a
    // run without a user interface must go on: a listener, a connection
    // being made, reads or writes queued, a datagram socket with a message,
    // a blocking call. Closed records and idle connections do not.
    bool keepsalive() const;

    // Bytes a connection buffers beyond what its first read asks for.
    static constexpr size_t BUFFER_LIMIT = size_t(1) << 20;
    // The most one read gathers: the length of the largest text. A read
    // that cannot complete within it fails. Tests lower it.
    static size_t readlimit;

    char* name;                 // owned
    KSObject* object;           // notified of the socket's events, or null
    bool waiting = false;       // a blocking read or write is running on it
    bool accepting = false;     // listening for connections (or datagrams)
    bool connected = false;
    bool closing = false;       // closes as soon as its queued writes are gone
    bool borrowed = false;      // shares a listener's descriptor (a datagram
                                // peer): never read by itself
    bool datagram = false;
    bool readpending = false;   // a read with a message waits to be served
                                // from the buffer
    bool posted = false;        // posted a message since the last poll
    bool secure = false;
    bool verify = false;        // check the peer's certificate and host name
    double timeout = 0;         // connect deadline
    int fd = -1;                // the descriptor, -1 once closed (0 is a
                                // descriptor like any other)
    bool hasmessage = false;    // the connect, accept or datagram message
    std::string message;
    double lastused = 0;        // a datagram peer: when it last sent or was
                                // written to
    bool haserror = false;      // the failure that closed the socket
    std::string error;
    KSSocketBuffer input;
    std::deque<KSSocketRead> reads;
    std::deque<KSSocketWrite> writes;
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
    // Deletes every socket: listeners, connections and datagram sockets,
    // with whatever they had queued. One inside a blocking call only loses
    // its descriptor; the check drops it once the call has ended.
    static void closesockets();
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
