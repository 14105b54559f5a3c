// What scripts cannot reach of the sockets: the wildcard comparison of a
// certificate's name with a host, and the accept command's errors.
#include <gtest/gtest.h>

#include "net/socket.h"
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
