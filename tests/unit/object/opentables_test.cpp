/*
 * Checks the three global tables of open things, KSfiles, KSprocesses and KSsockets, with real
 * files, pipes and child processes. The tests enter records by hand, then let KSOpenTables find,
 * reap, check or close them, and look at what is left in the table and in the system. Some lookups
 * also clean up: findprocess and findsocket drop dead entries on the way, so an index is good only
 * until the next such call. Socket deadlines are compared with a time the caller passes in, so
 * those tests need no waiting, and timeouts show up as messages queued on the fixture's screen.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "object/object.h"
#include "object/opentables.h"
#include "object/screen.h"
#include "object/stream.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "script/operators.h"
#include "script/statement.h"
#include "../enginefixture.h"
#include "../testtime.h"

extern char** environ;

namespace {

class OpenTables : public EngineTest {
protected:
    void SetUp() override {
        saved = KSscreen;
        KSscreen = &screen;
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/wmtablesXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The tables are emptied first, so streams still open on files in the directory are closed
        // before it is removed, and sockets go while the fixture's screen is in place.
        KSOpenTables::closeall();
        KSscreen = saved;
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    // A file that can't be opened gives an empty string, just like an empty one, so callers
    // compare with text that isn't empty.
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The name is duplicated because the record outlives the caller's string. For a file open for
    // update, the same stream is passed as both in and out.
    static void addfile(const char* name, KSStream* in, KSStream* out) {
        KSFileRecord r;
        r.name = ksstrdup(name);
        r.ihandle = in;
        r.ohandle = out;
        KSfiles.push_back(r);
    }

    // Starts /bin/cat with a pipe to its input and, when wanted, one from its
    // output, and enters it in the process table under the name "cat".
    static pid_t spawncat(bool output) {
        int in[2], out[2];
        // Close-on-exec keeps the engine's pipe ends out of the child. If cat inherited the write
        // end of its own input, it would never see the end of that input and would not finish. The
        // dup2 actions below give it descriptors 0 and 1, which stay open.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char program[] = "/bin/cat";
        char* argv[] = {program, nullptr};
        pid_t pid = 0;
        int failed = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copies of these two ends. Were out[1] kept open here, reading
        // cat's output would never come to an end.
        close(in[0]);
        close(out[1]);
        // Zero stands for failure, since no child can have that id; callers assert on it.
        if (failed) return 0;
        KSFileRecord r;
        r.name = ksstrdup("cat");
        r.pid = pid;
        r.ohandle = KSStream::fdopen(in[1], "wb");
        if (output) r.ihandle = KSStream::fdopen(out[0], "rb");
        else close(out[0]);
        KSprocesses.push_back(r);
        return pid;
    }

    // Reaps until the named process has ended; false when it has not by the
    // deadline.
    static bool waitended(const char* name) {
        // Reaping sets the pid of an ended child to 0. findname is used because it only looks,
        // whereas findprocess could drop the very record being waited for. A record that is gone
        // counts as ended too.
        return wmtest::eventually([&] {
            KSOpenTables::reapchildren();
            uint32_t index;
            return !KSOpenTables::findname(KSprocesses, name, index) || KSprocesses[index].pid == 0;
        });
    }

    // A socket on a real descriptor (its deletion closes it).
    static KSSocket* addsocket(const char* name, KSObject* object) {
        KSSocket* s = new KSSocket(name, object);
        s->fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Sockets start out live and connected, so a test has to change only what makes its case
        // different.
        s->connected = true;
        KSsockets.push_back(s);
        return s;
    }

    uint32_t timeouts() const { return screen.getnpendingmessages(); }

    // The socket name carried by a queued "socketTimeout", or nothing.
    std::optional<std::string> timeoutfor(uint32_t index, KSObject* object) const {
        const KSPendingMessage& m = screen.getpendingmessage(index);
        // The parameters are evaluated only after the object and the message name match. A message
        // of another kind gives no value instead of a misleading name.
        if (m.object != object || std::strcmp(m.message, "socketTimeout") != 0 || !m.params) return std::nullopt;
        KSExecContext ep;
        m.params->eval(ep);
        return ep.getstring();
    }

    KSScreenBase screen;
    KSScreenBase* saved = nullptr;
    std::string dir;
};

// ---- files ----

TEST_F(OpenTables, FindsTheLastRecordOfAName) {
    for (const char* name : {"a", "b", "a", "c"}) addfile(name, nullptr, nullptr);
    // An empty name must not match this record, which the last case below checks.
    KSfiles.push_back(KSFileRecord{});  // a record without a name
    const struct {
        const char* name;
        std::optional<uint32_t> index;
    } cases[] = {{"a", 2}, {"b", 1}, {"c", 3}, {"z", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) {
        // 99 is outside the table, so a search that reports success without setting the index is
        // caught.
        uint32_t index = 99;
        bool found = KSOpenTables::findfile(c.name, index);
        EXPECT_EQ(found, c.index.has_value()) << c.name;
        if (c.index) {
            EXPECT_EQ(index, *c.index) << c.name;
        }
    }
}

TEST_F(OpenTables, ClosingAFileWritesItOutAndDropsItsRecord) {
    std::string out = path("out.txt");
    KSStream* s = KSStream::open(out.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->write("hello", 1, 5), IO_NORMAL);
    addfile(out.c_str(), nullptr, s);

    EXPECT_TRUE(KSOpenTables::closefile(out.c_str()));
    EXPECT_TRUE(KSfiles.empty());
    // The five bytes need not have reached the disk after the write; finding them here shows that
    // closing flushed the stream.
    EXPECT_EQ(contents(out), "hello");
    EXPECT_FALSE(KSOpenTables::closefile(out.c_str()));
}

TEST_F(OpenTables, AFileOpenForUpdateClosesItsOneStreamOnce) {
    std::string file = path("both.txt");
    // The directory is new and the file doesn't exist yet, so this mode must create it here, which
    // fopen's "r+" would not do.
    KSStream* s = KSStream::open(file.c_str(), "r+b");
    ASSERT_NE(s, nullptr);
    addfile("both", s, s);
    // Both handles are the same stream, so closing each in turn would close it twice.
    EXPECT_TRUE(KSOpenTables::closefile("both"));
    EXPECT_TRUE(KSfiles.empty());
}

TEST_F(OpenTables, OfTwoFilesOfOneNameTheLaterIsClosed) {
    std::string first = path("first"), second = path("second");
    KSStream* a = KSStream::open(first.c_str(), "r+b");
    KSStream* b = KSStream::open(second.c_str(), "r+b");
    ASSERT_TRUE(a && b);
    addfile("same", a, a);
    addfile("same", b, b);
    uint32_t index;
    ASSERT_TRUE(KSOpenTables::findfile("same", index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(KSOpenTables::closefile("same"));
    ASSERT_EQ(KSfiles.size(), 1u);
    // The stream left over is the one entered first, so the search from the end decided which
    // record went.
    EXPECT_EQ(KSfiles[0].ihandle, a);
}

// ---- processes ----

TEST_F(OpenTables, AnEndedProcessStaysUntilItsOutputIsRead) {
    ASSERT_NE(spawncat(true), 0);
    uint32_t index;
    ASSERT_TRUE(KSOpenTables::findprocess("cat", index));
    KSFileRecord& r = KSprocesses[index];
    ASSERT_EQ(r.ohandle->write("hi\n", 1, 3), IO_NORMAL);
    // Closing cat's input sends out what was written and gives it the end of input, on which it
    // exits.
    KSStream::close(r.ohandle);  // cat echoes and ends
    ASSERT_TRUE(waitended("cat"));

    EXPECT_TRUE(KSOpenTables::findprocess("cat", index));
    char buffer[8];
    // Exactly the three bytes cat wrote are asked for, so the read succeeds without meeting the
    // end, and the record has to stay.
    uint32_t count = 3;
    ASSERT_EQ(KSprocesses[index].ihandle->read(buffer, 1, count), IO_NORMAL);
    EXPECT_EQ(std::string(buffer, 3), "hi\n");
    EXPECT_TRUE(KSOpenTables::findprocess("cat", index));  // the end not yet met
    count = 8;
    // Asking for more than is left meets the end of the pipe. Only then does findprocess drop the
    // record, since the child has ended and its output is used up.
    EXPECT_EQ(KSprocesses[index].ihandle->read(buffer, 1, count), IO_EOF);
    EXPECT_FALSE(KSOpenTables::findprocess("cat", index));
    EXPECT_TRUE(KSprocesses.empty());
}

TEST_F(OpenTables, AnEndedProcessWithoutOutputIsDropped) {
    ASSERT_NE(spawncat(false), 0);
    // With no output stream there is nothing left to read, so the first lookup after the child has
    // been reaped removes the record.
    KSStream::close(KSprocesses[0].ohandle);
    ASSERT_TRUE(waitended("cat"));
    uint32_t index;
    EXPECT_FALSE(KSOpenTables::findprocess("cat", index));
    EXPECT_TRUE(KSprocesses.empty());
}

// "there is a process" asks the table: a running child by name, not once it
// has ended, and never for a name holding a NUL byte.
TEST_F(OpenTables, ThereIsAProcessAsksTheTable) {
    ASSERT_NE(spawncat(false), 0);
    const struct {
        std::string name;
        bool found;
    } cases[] = {{"cat", true}, {"nope", false}, {"", false}, {std::string("cat\0x", 5), false}};
    // The name with a NUL is five bytes long. Compared as a C string it would stop after "cat" and
    // wrongly match the running child.
    for (const auto& c : cases) EXPECT_EQ(KSfindprocesshook(KSString(c.name)), c.found) << c.name;
    KSStream::close(KSprocesses[0].ohandle);
    ASSERT_TRUE(waitended("cat"));
    EXPECT_FALSE(KSfindprocesshook(KSString("cat")));
}

TEST_F(OpenTables, KillallEndsRunningChildren) {
    pid_t pid = spawncat(true);
    ASSERT_NE(pid, 0);
    KSOpenTables::killall();
    // killall waits for the child as well as ending it, and keeps the record with its pid set to
    // 0.
    EXPECT_EQ(KSprocesses[0].pid, 0);
    // Ended and reaped: no child of that id is left.
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A child that ends on its own leaves its exit code; one a signal ends
// leaves 128 + the signal (not a normal exit with code 0).
TEST_F(OpenTables, ReapingKeepsHowEachChildEnded) {
    const struct {
        const char* command;
        int32_t status;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 137}, {"kill -TERM $$", 143}, {"exit 255", 255}};
    // All the children are started before any is reaped, so one round of reaping may collect
    // several, and each status must still land in its own record.
    for (const auto& c : cases) {
        char shell[] = "/bin/sh", option[] = "-c";
        std::string command = c.command;
        char* argv[] = {shell, option, command.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, shell, nullptr, nullptr, argv, environ), 0);
        KSFileRecord r;
        r.name = ksstrdup(c.command);
        r.pid = pid;
        // None of the cases expects -7, so a status that was never filled in stands out.
        r.status = -7;
        KSprocesses.push_back(r);
    }
    for (const auto& c : cases) {
        ASSERT_TRUE(waitended(c.command));
        uint32_t index;
        ASSERT_TRUE(KSOpenTables::findname(KSprocesses, c.command, index));
        // For a child ended by a signal the status is 128 plus its number: 128 + 9 = 137 and 128 +
        // 15 = 143.
        EXPECT_EQ(KSprocesses[index].status, c.status) << c.command;
    }
}

// At the engine's end the children fed by or feeding the engine go; a
// program started without pipes keeps running.
TEST_F(OpenTables, KillallLeavesChildrenWithoutPipes) {
    char program[] = "/bin/sleep", seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    pid_t loose = 0;
    // Started without pipes and entered without streams, which is how killall can tell it from the
    // cat below.
    ASSERT_EQ(posix_spawn(&loose, program, nullptr, nullptr, argv, environ), 0);
    KSFileRecord r;
    r.name = ksstrdup("sleep");
    r.pid = loose;
    KSprocesses.push_back(r);
    pid_t piped = spawncat(true);
    ASSERT_NE(piped, 0);
    KSOpenTables::killall();
    EXPECT_EQ(KSprocesses[0].pid, loose);
    // With WNOHANG, 0 means the child exists and has not ended; an ended one would return its id.
    EXPECT_EQ(waitpid(loose, nullptr, WNOHANG), 0);
    EXPECT_EQ(KSprocesses[1].pid, 0);
    // killall left this child running, so the test ends and reaps it itself, then clears the pid
    // so that the table no longer names a process that is gone.
    kill(loose, SIGKILL);
    EXPECT_EQ(waitpid(loose, nullptr, 0), loose);
    KSprocesses[0].pid = 0;
}

TEST_F(OpenTables, CloseallEmptiesEveryTable) {
    std::string file = path("kept.txt");
    KSStream* s = KSStream::open(file.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->write("kept", 1, 4), IO_NORMAL);
    addfile("kept", nullptr, s);
    ASSERT_NE(spawncat(true), 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    KSSocket* socket = new KSSocket("peer", nullptr);
    socket->fd = pair[0];
    KSsockets.push_back(socket);

    // The children are ended first, then closeall closes the streams and drops the records.
    KSOpenTables::killall();
    KSOpenTables::closeall();
    EXPECT_TRUE(KSfiles.empty());
    EXPECT_TRUE(KSprocesses.empty());
    EXPECT_TRUE(KSsockets.empty());
    EXPECT_EQ(contents(file), "kept");
    char c;
    // A read of 0 bytes is the end of the stream, which comes only once the other end, pair[0], is
    // closed.
    EXPECT_EQ(read(pair[1], &c, 1), 0);  // the socket's end was closed
    close(pair[1]);
}

// ---- sockets ----

// Requests due at a time.
KSSocketRead readdue(double t) {
    KSSocketRead r;
    r.timeout = t;
    return r;
}
KSSocketWrite writedue(double t) {
    KSSocketWrite w;
    w.timeout = t;
    return w;
}

// Closes a socket's descriptor as its peer or the socket layer would.
void shut(KSSocket& s) {
    close(s.fd);
    s.fd = -1;
}

// setup turns a live, connected socket into the case to test. stays tells whether it is still in
// the table after one check, timesout whether that check queues a message.
struct SocketCase {
    const char* what;
    std::function<void(KSSocket&, double now)> setup;
    bool stays;
    bool timesout;
};

TEST_F(OpenTables, TheCheckDropsDeadSocketsAndReportsTimeouts) {
    KSObject owner;
    const SocketCase cases[] = {
        {"closed with nothing buffered", [](KSSocket& s, double) { shut(s); }, false, false},
        {"closed with input unread", [](KSSocket& s, double) { shut(s), s.input.append("12345", 5); }, true, false},
        {"closed inside a blocking call", [](KSSocket& s, double) { shut(s), s.waiting = true; },
         true, false},
        {"connecting past its deadline", [](KSSocket& s, double now) { s.connected = false, s.timeout = now - 1; },
         true, true},
        {"connecting before its deadline", [](KSSocket& s, double now) { s.connected = false, s.timeout = now + 5; },
         true, false},
        {"listening", [](KSSocket& s, double) { s.connected = false, s.accepting = true; }, true, false},
        {"a read past its deadline", [](KSSocket& s, double now) { s.reads.push_back(readdue(now - 1)); }, true, true},
        {"a write past its deadline", [](KSSocket& s, double now) { s.writes.push_back(writedue(now - 1)); }, true, true},
        {"a blocking read past its deadline",
         [](KSSocket& s, double now) { s.reads.push_back(readdue(now - 1)), s.waiting = true; }, true, false},
        {"requests within their deadlines",
         [](KSSocket& s, double now) { s.reads.push_back(readdue(now + 1)), s.writes.push_back(writedue(now + 1)); }, true, false},
    };
    for (const SocketCase& c : cases) {
        double now = 1000.0;
        KSSocket* s = addsocket("host:80", &owner);
        c.setup(*s, now);
        // Messages from earlier cases remain queued on the screen, so the count is taken before
        // each check, and it is also the index of the new message.
        uint32_t before = timeouts();
        KSOpenTables::checksockets(now);
        EXPECT_EQ(KSsockets.size(), c.stays ? 1u : 0u) << c.what;
        ASSERT_EQ(timeouts(), before + (c.timesout ? 1 : 0)) << c.what;
        // The socket may have been deleted by the check. It is looked at only in the cases that
        // time out, and in all of those it stays.
        if (c.timesout) {
            EXPECT_EQ(timeoutfor(before, &owner), "host:80") << c.what;
            // New deadlines; the requests stay queued.
            double renewed = now + 10.0;
            // A deadline that doesn't apply to the case compares renewed with itself and passes.
            // For the others, a check at 1000 moves the deadline to 1010.
            EXPECT_EQ(s->connected ? renewed : s->timeout, renewed) << c.what;
            EXPECT_EQ(s->reads.empty() ? renewed : s->reads.front().timeout, renewed) << c.what;
            EXPECT_EQ(s->writes.empty() ? renewed : s->writes.front().timeout, renewed) << c.what;
        }
        // Empties the table, so that the next case again expects a size of exactly 0 or 1.
        KSOpenTables::closeall();
    }
}

TEST_F(OpenTables, ASocketThatNeverConnectsIsRemindedEachInterval) {
    KSObject owner;
    KSSocket* s = addsocket("slow", &owner);
    s->connected = false;
    s->timeout = 100.0;
    const struct {
        double now;
        uint32_t timeouts;
    } checks[] = {{99.0, 0}, {100.5, 1}, {105.0, 1}, {110.0, 1}, {110.6, 2}, {121.0, 3}};
    // Each reminder sets the next deadline ten seconds after the check that sent it: the one at
    // 100.5 gives 110.5, so 110.0 is still quiet and 110.6 is late. That one gives 120.6, and
    // 121.0 brings the third.
    for (const auto& c : checks) {
        KSOpenTables::checksockets(c.now);
        EXPECT_EQ(timeouts(), c.timeouts) << "at " << c.now;
    }
    EXPECT_EQ(KSsockets.size(), 1u);
}

TEST_F(OpenTables, TheCheckAnswersTheNextRequestDeadline) {
    double now = 500.0;
    // The answer is a point in time, not a delay. Without any request it lies 60 seconds ahead.
    EXPECT_EQ(KSOpenTables::checksockets(now), now + 60.0);
    KSSocket* a = addsocket("a", nullptr);
    a->connected = false;
    a->timeout = now + 1;  // a connect deadline does not wake the loop
    EXPECT_EQ(KSOpenTables::checksockets(now), now + 60.0);
    addsocket("b", nullptr)->writes.push_back(writedue(now + 7));
    addsocket("c", nullptr)->reads.push_back(readdue(now + 3));
    // The earliest request wins whatever its kind or place in the table: the read at 503 comes
    // before the write at 507.
    EXPECT_EQ(KSOpenTables::checksockets(now), now + 3.0);
}

TEST_F(OpenTables, FindsTheFirstLiveSocketOfAName) {
    shut(*addsocket("s", nullptr));
    addsocket("s", nullptr);
    KSSocket* second = addsocket("s", nullptr);
    addsocket("t", nullptr);
    uint32_t index;
    // The lookup removes the dead socket first, so the later ones move down one place: the live
    // "s" goes from 1 to 0 and "t" from 3 to 2.
    ASSERT_TRUE(KSOpenTables::findsocket("s", index));
    EXPECT_EQ(index, 0u);  // the dead one went first
    EXPECT_EQ(KSsockets[1], second);
    ASSERT_TRUE(KSOpenTables::findsocket("t", index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(KSOpenTables::findsocket("u", index));
}

TEST_F(OpenTables, AnObjectTakesItsSocketsAlong) {
    KSObject other;
    KSObject* owner = new KSObject();
    addsocket("mine", owner);
    KSSocket* busy = addsocket("busy", owner);
    // Stands for a script still waiting inside a read or write on this socket, which would be left
    // with a dangling pointer if the socket were deleted.
    busy->waiting = true;
    addsocket("theirs", &other);

    delete owner;
    // The socket inside a blocking call stays for that call, cut loose.
    ASSERT_EQ(KSsockets.size(), 2u);
    EXPECT_EQ(KSsockets[0], busy);
    EXPECT_EQ(busy->object, nullptr);
    // The socket is closed and has no owner, but it keeps its place until the waiting call is
    // over.
    EXPECT_EQ(busy->fd, -1);
    EXPECT_STREQ(KSsockets[1]->name, "theirs");

    // Once nobody waits on it, the closed socket is an ordinary dead one and the next check
    // removes it.
    busy->waiting = false;
    KSOpenTables::checksockets(KSOS::time());
    ASSERT_EQ(KSsockets.size(), 1u);
    EXPECT_STREQ(KSsockets[0]->name, "theirs");
}

}  // namespace
