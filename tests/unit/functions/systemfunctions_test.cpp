// The parse forms of the file and system functions with their parse
// errors, and the answers that depend on how the engine was started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "../scriptfixture.h"
#include "object/enginestate.h"
#include "object/opentables.h"

namespace {

using SystemFunctions = ScriptTest;

TEST_F(SystemFunctions, ParseForms) {
    const ScriptCase cases[] = {
        // "the" forms of driverNames, drives and mciSendString read no parameter
        {"get the driverNames; get the drives; put the mciSendString & mciSendString(7)", "7\n"},
        {"get driverNames(); get drives(1); put longFilePath(2) && the shortFilePath of 3", "2 3\n"},
        {"put the processID = processID()", "true\n"},
        {"get hasMemory(1); get the hostName; put shortFilePath(1 & 2)", "12\n"},
    };
    check(cases);
    const FailCase fails[] = {
        {"get aliasReference()", 9},
        {"get driverNames(1, 2)", 91},
        {"get drives(1, 2)", 92},
        {"get hasMemory()", 177},
        {"get hostAddress(1, 2)", 180},
        {"get hostAddressToName()", 181},
        {"get hostNameToAddress()", 183},
        {"get longFilePath(1, 2)", 226},
        {"get mciSendString()", 240},
        {"get peerAddress()", 271},
        {"get queryRegistry(1, 2, 3)", 303},
        {"get getResource(1, 2)", 350},
        {"get getResources()", 350},
        {"get copyResource(1, 2, 3)", 350},
        {"get setResource(1, 2, 3, 4, 5)", 350},
        {"get deleteResource(1, 2, 3, 4)", 350},
        {"get setRegistry(1)", 376},
        {"get shell()", 377},
        {"get deleteRegistry(1, 2)", 377},
        {"get shortFilePath()", 378},
        {"get specialFolderPath(1, 2)", 386},
        {"get urlStatus()", 439},
    };
    checkfails(fails);
}

// The kind of application: no user interface comes first, then disabled
// file access.
TEST_F(SystemFunctions, Environment) {
    struct Case {
        bool noui, nofiles;
        const char* answer;
    };
    const Case cases[] = {
        {true, true, "command line"},
        {true, false, "command line"},
        {false, true, "helper application"},
        {false, false, "standalone application"},
    };
    bool oldnofiles = KSnofiles;
    for (const Case& c : cases) {
        ScriptParts parts;
        parts.settings = [&](KSExecContext&) {
            KSnoui = c.noui;
            KSnofiles = c.nofiles;
        };
        EXPECT_EQ(run("global genvironment\nput the environment into genvironment", parts), ES_NORMAL);
        KSnoui = true;
        KSnofiles = oldnofiles;
        EXPECT_EQ(global("genvironment"), c.answer);
    }
}

// The ends of a connected socket of the table, by its name; a socket whose
// descriptor is closed is no longer open.
TEST_F(SystemFunctions, SocketAddresses) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    auto* client = new KSSocket("127.0.0.1:1", nullptr);
    KSsockets.push_back(client);
    client->fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client->fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    auto* closed = new KSSocket("gone", nullptr);
    closed->input.append("x", 1);  // unread input keeps it in the table
    KSsockets.push_back(closed);
    auto* server = new KSSocket("listener", nullptr);
    server->accepting = true;
    server->fd = listener;
    KSsockets.push_back(server);

    const ScriptCase cases[] = {
        {R"(put hostAddress("127.0.0.1:1") && peerAddress("127.0.0.1:1"))", "127.0.0.1 127.0.0.1\n"},
        {R"(put hostAddress("listener") & "/" & peerAddress("listener") & "/")", "127.0.0.1//\n"},
        {R"(put hostAddress("gone") & "," & peerAddress("none"))", ",not an open socket\n"},
        {R"(put the openSockets)", "127.0.0.1:1\nlistener\n"},
    };
    check(cases);
}

}  // namespace
