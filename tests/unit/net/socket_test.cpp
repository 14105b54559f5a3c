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
    };
    checkfails(cases);
}

}  // namespace
