// The engine-free system layer: the one character codec every caller
// shares, the start of child processes, and the plain wait on the
// self-pipe and the watched pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/clock.h"
#include "os/encodings.h"
#include "os/paths.h"
#include "os/signals.h"
#include "os/spawn.h"
#include "script/utf8text.h"

namespace {

// Every character of the engine's set reads back as itself, and every
// caller converts it to the same UTF-8: file names and the text other
// programs get (clipboard, dialogs, events) once had tables that differed
// for the increment sign and the maker's logo.
TEST(OSCodec, EveryCharacterRoundTripsAndEveryCallerAgrees) {
    bool raw = KSrawpaths;
    KSrawpaths = false;
    for (int b = 1; b < 256; b++) {
        uint8_t byte = uint8_t(b);
        uint32_t code = KSOS::macromantounicode(byte);
        EXPECT_EQ(KSOS::unicodetomacroman(code), byte) << b;
        std::string one(1, char(byte)), path;
        ASSERT_TRUE(KSOS::encodepath(one, path)) << b;
        EXPECT_EQ(ksenginetoutf8(one), path) << b;
        EXPECT_EQ(ksutf8toengine(path), one) << b;
        EXPECT_EQ(KSOS::decodepath(path), one) << b;
    }
    KSrawpaths = raw;
}

TEST(OSCodec, UTF8FormsAndTheirLengths) {
    struct Case {
        uint32_t code;
        const char* bytes;
    } cases[] = {
        {0x41, "A"},           {0x7F, "\x7F"},           {0x80, "\xC2\x80"},          {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        std::string out;
        KSOS::pututf8(out, c.code);
        EXPECT_EQ(out, c.bytes) << std::hex << c.code;
        size_t i = 0;
        uint32_t back = 0;
        EXPECT_TRUE(KSOS::nextutf8(out, i, back));
        EXPECT_EQ(back, c.code);
        EXPECT_EQ(i, out.size());
    }
    // Ill-formed: each gives false and moves one byte on.
    for (const char* bad : {"\x80", "\xC0\x80", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                            "\xE2\x28\xA1"}) {
        std::string s(bad);
        size_t i = 0;
        uint32_t code;
        EXPECT_FALSE(KSOS::nextutf8(s, i, code)) << s;
        EXPECT_EQ(i, 1u) << s;
    }
}

// What the child's standard streams are, its signal state, and its session
// and group, as the child itself reports them through a pipe.
std::string runchild(const char* script, KSOS::SpawnOptions options, int& status) {
    int p[2];
    EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    if (options.out == KSOS::SPAWN_NULL) options.out = p[1];
    char sh[] = "/bin/sh", c[] = "-c";
    std::string text = script;
    char* argv[] = {sh, c, text.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(KSOS::spawn(argv, options, pid), 0);
    close(p[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(p[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    close(p[0]);
    waitpid(pid, &status, 0);
    return out;
}

TEST(OSSpawn, EveryChildStartsClean) {
    // An ignored signal and a descriptor without close-on-exec in the
    // engine: the child sees neither.
    struct sigaction ignore {}, was{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &was);
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    int status = 0;
    std::string script = "grep '^SigIgn' /proc/self/status; [ -e /proc/self/fd/" + std::to_string(leaked) +
                         " ] && echo leaked; read x && echo read; true";
    std::string out = runchild(script.c_str(), {}, status);
    close(leaked);
    sigaction(SIGUSR2, &was, nullptr);
    // Nothing leaked, nothing read, and none of the standard signals ignored
    // (the C library keeps two real-time ones of its own).
    ASSERT_EQ(out.size(), 25u) << out;
    ASSERT_EQ(out.substr(0, 7), "SigIgn:");
    EXPECT_EQ(std::stoull(out.substr(8), nullptr, 16) & 0x7FFFFFFFu, 0u) << out;  // signals 1 to 31
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(OSSpawn, SessionsGroupsAndErrors) {
    int status = 0;
    KSOS::SpawnOptions session;
    session.session = true;
    // The shell reads its own process id, group and session.
    const char* ids = "read pid comm state ppid group sid rest < /proc/self/stat; ";
    EXPECT_EQ(runchild((std::string(ids) + "[ $sid -eq $pid ] && echo own").c_str(), session, status), "own\n");
    KSOS::SpawnOptions group;
    group.group = true;
    EXPECT_EQ(runchild((std::string(ids) + "[ $group -eq $pid ] && echo own").c_str(), group, status), "own\n");
    EXPECT_EQ(runchild((std::string(ids) + "[ $group -eq $pid ] || echo shared").c_str(), {}, status),
              "shared\n");
    // A program that cannot be run is an error of the start, not a child.
    char missing[] = "/nonexistent/program";
    char* argv[] = {missing, nullptr};
    pid_t pid = -1;
    KSOS::SpawnOptions plain;
    plain.search = false;
    EXPECT_EQ(KSOS::spawn(argv, plain, pid), ENOENT);
}

// Without the platform's wait, the engine thread waits on the self-pipe and
// the watched pipe alone.
TEST(OSWait, ThePlainWaitWakesForTheWatchedPipeAndTimesOut) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    int was = KSwaitfd;
    KSwaitfd = p[0];
    // A child ended by an earlier test may have left its wake-up byte.
    KSOS::drainwake();
    EXPECT_FALSE(KSOS::poll(0.01));
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_TRUE(KSOS::poll(5));
    KSwaitfd = was;
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(KSOS::pollmilliseconds(0), 0);
    EXPECT_EQ(KSOS::pollmilliseconds(-1), 0);
    EXPECT_EQ(KSOS::pollmilliseconds(0.0001), 1);  // rounded up: no wake just before the due time
    EXPECT_EQ(KSOS::pollmilliseconds(1e12), 2147483647);
}

}  // namespace
