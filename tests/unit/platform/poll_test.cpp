// The descriptor poll over the socket table: what each socket is watched
// for, what a ready one is told, and descriptors the old sets could not
// hold (1024 and above, and 0).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "object/opentables.h"
#include "platform/platform.h"
#include "../enginefixture.h"
#include "../testtime.h"

namespace {

// A socket that notes what the poll told it.
class NotedSocket : public KSSocket {
public:
    NotedSocket(const char* name, int descriptor) : KSSocket(name, nullptr) {
        fd = descriptor;
        connected = true;
    }
    void readsocket() override {
        notes += "r";
        readpending = false;
    }
    void writesocket() override { notes += "w"; }
    void doclose(const char* error) override {
        notes += std::string("c:") + error;
        KSSocket::doclose(error);
    }
    void updatecallbacks() override { updates++; }
    std::string notes;
    int updates = 0;
};

class Poll : public EngineTest {
protected:
    ~Poll() override {
        for (KSSocket* s : KSsockets) delete s;
        KSsockets.clear();
        for (int fd : others) ::close(fd);
        KSwaitfd = -1;
    }
    NotedSocket* add(int fd) {
        auto* s = new NotedSocket("s", fd);
        KSsockets.push_back(s);
        return s;
    }
    // A pipe whose read end becomes the socket's; the write end is kept.
    NotedSocket* pipesocket(int& writeend) {
        int p[2];
        EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
        others.push_back(p[1]);
        writeend = p[1];
        return add(p[0]);
    }
    std::vector<int> others;
};

TEST_F(Poll, EachSocketIsWatchedForWhatItWaitsFor) {
    // One end of a connected pair that the other end has written to: it can
    // be read and written.
    struct Case {
        const char* what;
        void (*setup)(NotedSocket&);
        const char* notes;
    };
    const Case cases[] = {
        {"connected", [](NotedSocket&) {}, "r"},
        {"connected with writes queued", [](NotedSocket& s) { s.writes.push_back({}); }, "wr"},
        {"connecting", [](NotedSocket& s) { s.connected = false; }, "w"},
        {"listening", [](NotedSocket& s) { s.connected = false, s.accepting = true; }, "wr"},
        {"closing after its writes", [](NotedSocket& s) { s.closing = true, s.writes.push_back({}); }, "w"},
        {"closing, nothing queued", [](NotedSocket& s) { s.closing = true; }, ""},
        {"borrowed", [](NotedSocket& s) { s.borrowed = true; }, ""},
        {"closed", [](NotedSocket& s) { ::close(s.fd), s.fd = -1; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        others.push_back(pair[1]);
        ASSERT_EQ(::write(pair[1], "x", 1), 1);
        NotedSocket* s = add(pair[0]);
        c.setup(*s);
        bool borrowed = s->borrowed;
        bool happened = KSPlatform::poll(0.05);
        EXPECT_EQ(s->notes, c.notes);
        EXPECT_EQ(happened, *c.notes != '\0');
        EXPECT_EQ(s->updates, *c.notes ? 1 : 0);
        // A borrowed descriptor is the listener's: the record leaves it open.
        if (borrowed) ::close(s->fd);
        delete s;
        KSsockets.clear();
    }
}

TEST_F(Poll, ServesPendingReadsAndPostedMessagesWithoutWaiting) {
    int w1, w2;
    NotedSocket* a = pipesocket(w1);
    NotedSocket* b = pipesocket(w2);
    b->readpending = true;
    a->posted = true;
    // A poll that waited out its time would take a minute.
    double start = KSOS::time();
    EXPECT_TRUE(KSPlatform::poll(wmtest::deadline(60)));
    EXPECT_LT(KSOS::time() - start, wmtest::deadline(30));
    EXPECT_EQ(a->notes, "");
    EXPECT_EQ(b->notes, "r");
    EXPECT_FALSE(a->posted);
    // Nothing more: the wait runs its time out.
    EXPECT_FALSE(KSPlatform::poll(0.02));
}

TEST_F(Poll, AFailedDescriptorClosesTheSocketUnlessABlockingCallRunsOnIt) {
    int w1, w2;
    NotedSocket* plain = pipesocket(w1);
    NotedSocket* busy = pipesocket(w2);
    busy->waiting = true;
    // Descriptors closed behind the sockets' backs.
    int stale1 = plain->fd, stale2 = busy->fd;
    ::close(stale1);
    ::close(stale2);
    EXPECT_TRUE(KSPlatform::poll(0.05));
    EXPECT_EQ(plain->notes, "c:select error");
    EXPECT_EQ(plain->fd, -1);
    EXPECT_EQ(busy->notes, "");
    busy->fd = -1;
}

TEST_F(Poll, WatchesDescriptorsFrom1024UpAndDescriptorZero) {
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    struct rlimit saved = limit;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2400) GTEST_SKIP() << "descriptor limit too low";
    limit.rlim_cur = 2400;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    std::vector<NotedSocket*> sockets;
    int last = -1;
    for (int i = 0; i < 1100; i++) sockets.push_back(pipesocket(last));
    ASSERT_GE(sockets.back()->fd, 1024);
    EXPECT_FALSE(KSPlatform::poll(0.01));
    ASSERT_EQ(::write(last, "x", 1), 1);
    EXPECT_TRUE(KSPlatform::poll(1));
    for (size_t i = 0; i + 1 < sockets.size(); i++) EXPECT_EQ(sockets[i]->notes, "") << i;
    EXPECT_EQ(sockets.back()->notes, "r");

    // The pipe being read, high up too.
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    others.push_back(p[0]);
    others.push_back(p[1]);
    ASSERT_GE(p[0], 1024);
    KSwaitfd = p[0];
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    EXPECT_TRUE(KSPlatform::poll(1));
    KSwaitfd = -1;

    for (KSSocket* s : KSsockets) delete s;
    KSsockets.clear();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    // A socket that got descriptor 0 (standard input was closed) is a
    // socket like the others.
    int input = dup(0);
    ASSERT_GE(input, 0);
    int q[2];
    ASSERT_EQ(pipe2(q, O_CLOEXEC), 0);
    ASSERT_EQ(dup2(q[0], 0), 0);
    ::close(q[0]);
    NotedSocket* zero = new NotedSocket("zero", 0);
    KSsockets.push_back(zero);
    ASSERT_EQ(::write(q[1], "x", 1), 1);
    bool happened = KSPlatform::poll(1);
    std::string notes = zero->notes;
    zero->fd = -1;
    ASSERT_EQ(dup2(input, 0), 0);
    ::close(input);
    ::close(q[1]);
    EXPECT_TRUE(happened);
    EXPECT_EQ(notes, "r");
}

}  // namespace
