// What a child of the engine inherits: none of the engine's descriptors,
// even one opened without close-on-exec (a socket made by a plug-in).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "object/stream.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "../enginefixture.h"

namespace {

TEST_F(EngineTest, TheShellsProgramsGetNoneOfTheEnginesDescriptors) {
    char pattern[] = "/tmp/wmheldXXXXXX";
    int held = mkstemp(pattern);
    ASSERT_GE(held, 0);
    ::close(held);
    KSStream* file = KSStream::open(pattern, "wb");
    ASSERT_NE(file, nullptr);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    KSExecContext ep;
    ep.copysvalue(KSString("ls /proc/self/fd"));
    bool ran = KSPlatform::shell(ep);
    ::close(listener);
    KSStream::close(file);
    ::unlink(pattern);
    ASSERT_TRUE(ran);
    // Standard input, output and error, and the folder ls reads.
    std::string listing = ep.getstring();
    EXPECT_EQ(listing, "0\n1\n2\n3\n");
}

}  // namespace
