// Inter-process events between programs of one user: a folder of Unix
// sockets, one per running engine, and the frames that travel over them.
//
// A frame is a 4-byte big-endian length followed by that many bytes of an
// event record: class, id (four characters each), return id (32-bit
// big-endian, 0 when the sender wants no reply), then parameters, each a
// keyword and a type (four characters each), a 32-bit big-endian length and
// that many bytes of data. Numbers are big-endian: 'long' 4 bytes, 'shor' 2,
// 'magn' 4 unsigned, 'sing' and 'doub' IEEE 4 and 8, 'bool' 1, 'null'
// none; 'type' is four characters, 'TEXT' and 'fss ' (a path) UTF-8, and a
// 'list' holds items of type, length and data one after the other. A
// reply is an event of class 'aevt', id 'ansr' carrying the return id of the
// event it answers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A four-character code: the first character is the most significant byte.
constexpr uint32_t kshostfourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
std::string kshostfourcctext(uint32_t code);

// The largest frame a peer may send; a longer one closes its connection.
constexpr uint32_t KSHOST_IPC_MAXFRAME = 16u << 20;

struct KSHostAEDesc {
    uint32_t type = 0;
    std::string data;
};

struct KSHostAEParam {
    uint32_t keyword = 0;
    KSHostAEDesc desc;
};

struct KSHostAEvent {
    uint32_t eventclass = 0;
    uint32_t eventid = 0;
    int32_t returnid = 0;
    std::vector<KSHostAEParam> params;

    // The parameter of that keyword, or null.
    const KSHostAEDesc* find(uint32_t keyword) const;
    // Adds or replaces a parameter.
    void put(uint32_t keyword, uint32_t type, std::string data);
};

// The frame of an event, length first.
std::string kshostaeencode(const KSHostAEvent& event);
// An event from the bytes after a frame's length; false when a parameter
// runs past the end or the record is too short.
bool kshostaedecode(const char* data, size_t length, KSHostAEvent& event);
// The items of a 'list'; false when one runs past the end.
bool kshostaelistdecode(const std::string& data, std::vector<KSHostAEDesc>& items);
std::string kshostaelistencode(const std::vector<KSHostAEDesc>& items);
// Big-endian numbers as the parameters carry them.
std::string kshostaelong(int32_t value);
std::string kshostaeshort(int16_t value);

// The user's socket folder: $XDG_RUNTIME_DIR/wintermoot when that variable
// names an absolute folder, else /tmp/wintermoot-<uid>; made with mode 0700
// when missing. Empty with the reason in why when it exists but is no
// folder of its own (a link, another owner, or open to others).
std::string kshostipcfolder(std::string& why);
// Whether the folder (a path) is a real folder owned by the user with mode
// 0700; why gets the reason when not.
bool kshostipcfolderok(const std::string& folder, std::string& why);

// Removes the sockets of the folder that nobody listens on any more (left
// by engines that ended without closing them), sockets of other users and
// other files untouched.
void kshostipcsweep(const std::string& folder);

// A listening socket at the path (a stale file there is replaced),
// non-blocking and closed on exec; -1 when it cannot be made.
int kshostipclisten(const std::string& path);
// Whether the peer of a connected socket runs as the same user.
bool kshostipcpeerok(int fd);
// Accepts a waiting connection: its descriptor (non-blocking), or -1. A
// peer of another user is closed unread and -1 answered.
int kshostipcaccept(int listener);
// The path of a socket in the folder of a program by name (any case) that
// accepts, other than the one of process skip, and a connection to it
// (blocking, peer checked); -1 when there is none. Sockets whose connection
// is refused are stale and removed.
int kshostipcconnect(const std::string& folder, const std::string& program, pid_t skip);

// One connection's buffers: frames in, bytes out.
class KSHostIPCConnection {
public:
    explicit KSHostIPCConnection(int descriptor) : fd(descriptor) {}
    ~KSHostIPCConnection();
    KSHostIPCConnection(const KSHostIPCConnection&) = delete;
    KSHostIPCConnection& operator=(const KSHostIPCConnection&) = delete;

    // Reads what is there and appends every complete event to events;
    // false when the connection ended or sent a frame that is too long or
    // malformed (it is to be closed).
    bool readsome(std::vector<KSHostAEvent>& events);
    // Queues a frame and writes what the socket takes now; false when the
    // connection failed or its peer has left too much unread.
    bool send(const KSHostAEvent& event);
    // Writes queued bytes; false when the connection failed.
    bool writesome();
    bool haswrites() const { return sent < out.size(); }
    int getfd() const { return fd; }

private:
    int fd;
    std::string in;
    std::string out;
    size_t sent = 0;
};
