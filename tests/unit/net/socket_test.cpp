// What scripts cannot reach of the sockets: which hosts a certificate
// names, the accept command's errors, and reads
// over data that arrives in pieces or past the buffer's limit.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "net/socket.h"
#include "net/sslbinding.h"
#include "script/execcontext.h"
#include "../scriptfixture.h"

namespace {

// Certificates made by the openssl command in a folder of the test's own,
// read back through the engine's binding of the crypto library.
class CertificateNames : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
        ASSERT_TRUE(ksinitssl());
        char pattern[] = "/tmp/certnamesXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }
    // A self-signed certificate with that common name and, unless empty,
    // those subjectAltName entries.
    X509* make(const std::string& name, const std::string& cn, const std::string& altnames) {
        std::string pem = dir + "/" + name + ".pem";
        std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout " +
                              dir + "/" + name + ".key -out " + pem + " -subj /CN=" + cn;
        if (!altnames.empty()) command += " -addext subjectAltName=" + altnames;
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return nullptr;
        FILE* f = std::fopen(pem.c_str(), "rb");
        if (!f) return nullptr;
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
        auto& c = KSsslsymbols;
        BIO* bio = c.BIO_new_mem_buf(text.data(), int(text.size()));
        X509* cert = c.PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
        c.BIO_free(bio);
        return cert;
    }
    std::string dir;
};

// Dotted addresses against the IP entries only; names without regard to
// case, a wildcard only as the whole leftmost label and never over a bare
// suffix; the common name only when there are no DNS names.
TEST_F(CertificateNames, HostsAgainstCertificates) {
    struct Leaf {
        const char* name;
        const char* cn;
        const char* altnames;
    };
    const Leaf leaves[] = {
        {"ip", "ip.test", "DNS:localhost,IP:127.0.0.1"},
        {"upper", "upper.test", "DNS:LocalHost"},
        {"star", "star.test", "DNS:*.peers.test"},
        {"partial", "partial.test", "DNS:f*o.test"},
        {"other", "cn.test", "DNS:other.test"},
        {"cnonly", "cn.test", ""},
        {"suffix", "suffix.test", "DNS:*.test"},
        {"dnsdotted", "dotted.test", "DNS:127.0.0.1"},
    };
    std::map<std::string, X509*> certs;
    for (const Leaf& l : leaves) {
        certs[l.name] = make(l.name, l.cn, l.altnames);
        ASSERT_NE(certs[l.name], nullptr) << l.name;
    }
    struct Case {
        const char* leaf;
        const char* host;
        bool names;
    };
    const Case cases[] = {
        {"ip", "127.0.0.1", true},
        {"ip", "127.0.0.2", false},
        {"ip", "localhost", true},
        {"ip", "LOCALHOST", true},
        {"ip", "ip.test", false},
        {"upper", "localhost", true},
        {"star", "other.peers.test", true},
        {"star", "OTHER.Peers.test", true},
        {"star", "a.b.peers.test", false},
        {"star", "peers.test", false},
        {"partial", "foo.test", false},
        {"other", "other.test", true},
        {"other", "cn.test", false},
        {"other", "127.0.0.1", false},
        {"cnonly", "cn.test", true},
        {"cnonly", "CN.TEST", true},
        {"cnonly", "other.test", false},
        {"suffix", "other.test", false},
        // An address is no DNS name, and a DNS name no address.
        {"dnsdotted", "127.0.0.1", false},
        {"ip", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KSNetSocket::certificatenames(certs[c.leaf], c.host), c.names) << c.leaf << " / " << c.host;
    for (auto& [name, cert] : certs) KSsslsymbols.X509_free(cert);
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
        KSSocket::readlimit = KS_TEXT_LIMIT;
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
