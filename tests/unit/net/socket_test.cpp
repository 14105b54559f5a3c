// What scripts cannot reach of the sockets: the wildcard comparison of a
// certificate's name with a host, the accept command's errors, and reads
// over data that arrives in pieces or past the buffer's limit.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/socket.h"
#include "script/execcontext.h"
#include "../scriptfixture.h"

namespace {

TEST(SocketNames, CertificateNamesAgainstHosts) {
    struct Case {
        const char* certname;
        const char* host;
        bool match;
    };
    const Case cases[] = {
        {"www.example.com", "www.example.com", true},
        {"www.example.com", "ftp.example.com", false},
        {"www.example.com", "www.example.co", false},
        // A star stands for one label, never for a dot.
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "a.b.example.com", false},
        {"*.example.com", "example.com", false},
        {"w*.example.com", "www.example.com", true},
        {"w*.example.com", "ftp.example.com", false},
        {"*w.example.com", "www.example.com", true},
        {"a*c.example.com", "abbbc.example.com", true},
        {"a*c.example.com", "abbbd.example.com", false},
        // Labels are compared as they are.
        {"WWW.example.com", "www.example.com", false},
        // One name running out before the other.
        {"example.com", "example.com.evil", false},
        {"example.com.", "example.com", false},
        {"", "example.com", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KSNetSocket::matchhostname(c.certname, c.host), c.match) << c.certname << " / " << c.host;
}

class Accept : public ScriptTest {};

TEST_F(Accept, Errors) {
    const FailCase cases[] = {
        {"accept", PE_ACCEPT},
        {"accept connections on port", PE_ACCEPT},
        {"accept connections on port 80", PE_ACCEPT},
        {"accept connections on port 80 with message", PE_ACCEPT},
        {"accept connections on port 80 with message \"m\" with certificate", PE_VERIFICATION},
        {"accept connections on port \"x\" with message \"m\"", EE_ACCEPT},
        {"accept connections on port (1/0) with message \"m\"", EE_ACCEPT},
        {"accept connections on port 80 with message (1/0)", EE_ACCEPT},
        {"accept on port 1 with message \"m\" with banana", PE_VERIFICATION},
        {"accept on port 1 with message \"m\" without banana", PE_VERIFICATION},
    };
    checkfails(cases);
}

TEST_F(Accept, VerificationWordsParse) {
    for (const char* f : {"accept secure connections on port 1 with message \"m\" with verification",
                          "accept datagram connections on port 1 with message \"m\" without verification",
                          "accept secure datagrams on port 1 with \"m\"", "accept 1 with m"}) {
        EXPECT_EQ(compile("on test\n" + std::string(f) + "\nend test\n"), PS_NORMAL)
            << f << "\n" << perror.getsvalue().str();
        perror.clear();
    }
}

// A number outside the ports after rounding listens nowhere: it is not cut
// to 16 bits (65537 would be port 1), and 0 would let the system pick one.
TEST_F(Accept, PortsOutsideTheRangeListenNowhere) {
    for (const char* port : {"65537", "65536", "65535.5", "0", "0.4", "-1", "1e10"}) {
        const size_t before = KSsockets.size();
        EXPECT_EQ(run(std::string("accept connections on port ") + port + " with message \"m\"\nput the result"),
                  ES_NORMAL)
            << port;
        EXPECT_EQ(out, "not a valid port\n") << port;
        EXPECT_EQ(KSsockets.size(), before) << port;
    }
}

}  // namespace

namespace {

// One end of a connected pair read by a socket of the engine, the other
// written by the test. Reads are queued with a message that goes nowhere:
// what a read took shows in the buffer it leaves.
class SocketReads : public EngineTest {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        s = new KSNetSocket("pair", nullptr, nullptr, false, fds[0], false, false, false);
        s->connected = true;
        peer = fds[1];
    }
    void TearDown() override {
        KSSocket::readlimit = UINT32_MAX;
        delete s;
        ::close(peer);
    }
    void queue(uint32_t count, const char* until) {
        KSExecContext ctx;
        std::string text = until ? until : "";
        std::string message = "m";
        KSNetSocket::readfromsocket(s, ctx, count, until ? &text : nullptr, &message);
    }
    void send(const std::string& data) {
        ASSERT_EQ(::write(peer, data.data(), data.size()), ssize_t(data.size()));
    }
    int waiting() const {
        int n = 0;
        ioctl(s->fd, FIONREAD, &n);
        return n;
    }
    KSNetSocket* s = nullptr;
    int peer = -1;
};

// A read until a text or of lines finds what arrives in pieces, a match
// cut by the end of one piece included, and takes exactly up to it.
TEST_F(SocketReads, UntilOverPieces) {
    struct Case {
        const char* until;  // null: a count read
        uint32_t count;
        std::vector<std::string> pieces;
        size_t left;  // bytes left once the read completed with the last piece
    };
    const Case cases[] = {
        {"MARK", 0, {"abcMA", "RKxyz"}, 3},
        {"MARK", 0, {"MAMA", "RK!"}, 1},
        {"MARK", 0, {"M", "A", "R", "K"}, 0},
        {"abab", 0, {"aba", "bab"}, 2},
        {"\n", 2, {"a\nb", "\nc"}, 1},
        {"\n", 3, {"\n\n", "x", "\ny"}, 1},
        {nullptr, 5, {"ab", "cdefg"}, 2},
    };
    for (const Case& c : cases) {
        s->input.clear();
        queue(c.count, c.until);
        for (size_t i = 0; i < c.pieces.size(); i++) {
            EXPECT_EQ(s->reads.size(), 1u) << c.pieces[0] << " before piece " << i;
            send(c.pieces[i]);
            s->readsocket();
        }
        EXPECT_TRUE(s->reads.empty()) << c.pieces[0];
        EXPECT_EQ(s->input.size(), c.left) << c.pieces[0];
        s->reads.clear();
    }
}

// Past the buffer's limit the peer's data is taken only for a read that
// needs it: a read the buffer completes pulls nothing more, one it cannot
// complete does.
TEST_F(SocketReads, DataIsPulledOnlyForAReadThatNeedsIt) {
    std::string lines;
    while (lines.size() < 2 * KSSocket::BUFFER_LIMIT) lines += "0123456789abcdef\n";
    s->input.append(lines.data(), lines.size());
    send(std::string(3000, 'x'));
    queue(1, "\n");
    s->readsocket();
    EXPECT_TRUE(s->reads.empty());
    EXPECT_EQ(s->input.size(), lines.size() - 17);
    EXPECT_EQ(waiting(), 3000);
    EXPECT_FALSE(s->wantsread());
    queue(0, "MARK");
    EXPECT_TRUE(s->wantsread());
    s->readsocket();
    EXPECT_EQ(waiting(), 0);
    EXPECT_EQ(s->input.size(), lines.size() - 17 + 3000);
}

// A read that cannot complete within the largest text fails: the socket
// closes with the error and drops what it gathered.
TEST_F(SocketReads, AReadPastTheLargestTextFails) {
    KSSocket::readlimit = 10000;
    for (const char* until : {"\n", "\x04", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(until ? until : "count");
        TearDown();
        SetUp();
        KSSocket::readlimit = 10000;
        queue(20000, until);
        send(std::string(12000, 'x'));
        for (int i = 0; i < 4 && s->fd >= 0; i++) s->readsocket();
        EXPECT_LT(s->fd, 0);
        EXPECT_EQ(s->error, "text too long");
        EXPECT_TRUE(s->input.empty());
        EXPECT_TRUE(s->reads.empty());
    }
}

}  // namespace
