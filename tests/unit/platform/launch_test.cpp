// Launching programs and documents: which way a launch goes, what a
// launched program gets (its document, a session of its own, no parent to
// wait for it, default signals), and the answers of the desktop's opener.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "object/opentables.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "../testtime.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

namespace fs = std::filesystem;

class Launch : public EngineTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/wmlaunchXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const char* path = std::getenv("PATH");
        savedpath = path ? path : "";
    }
    void TearDown() override {
        setenv("PATH", savedpath.c_str(), 1);
        // The engine's children end before their folder goes; launched
        // programs are nobody's children, so the removal waits for them.
        for (const KSFileRecord& r : KSprocesses) {
            if (r.pid <= 0) continue;
            wmtest::eventually([&] {
                pid_t done = waitpid(r.pid, nullptr, WNOHANG);
                return done == r.pid || (done < 0 && errno == ECHILD);
            });
        }
        EXPECT_TRUE(wmtest::removefolder(dir)) << dir;
    }
    // A shell script at dir/name, runnable or not.
    std::string script(const std::string& name, const std::string& body, bool runnable = true) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), runnable ? 0755 : 0644);
        return path;
    }
    std::string file(const std::string& name, const std::string& text = "") {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    static std::string result() {
        KSExecContext c;
        KSresultvar->eval(c);
        return c.getstring();
    }
    static void setresult(const char* text) { KSresultvar->copytext(KSString(text)); }
    // The text a program writes into the file, once it is there.
    static std::string awaitline(const std::string& path) {
        std::string line;
        wmtest::eventually([&] {
            std::ifstream in(path);
            return std::getline(in, line) && !line.empty();
        });
        return line;
    }
    std::string dir;
    std::string savedpath;
};

TEST_F(Launch, ProgramsAndDocumentsThatAreNotThere) {
    std::string plain = file("plain");
    std::string runnable = script("tool", "exit 0");
    setenv("PATH", dir.c_str(), 1);
    const struct {
        std::string program;
        std::string document;
        const char* result;
    } cases[] = {
        {"/no/such/program", "", "no such program"},
        {"nosuchprogram", "", "no such program"},
        {plain, "", "no such program"},  // not runnable
        {"plain", "", "no such program"},
        {dir, "", "no such program"},    // a folder
        {"", "", "no such program"},
        {runnable, dir + "/missing", "no such document"},
        {"tool", "/no/such/document", "no such document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + c.document);
        setresult("before");
        EXPECT_FALSE(KSPlatform::launchapplication(c.program.c_str(), c.document.empty() ? nullptr : c.document.c_str(),
                                                   OM_NEITHER));
        EXPECT_EQ(result(), c.result);
    }
    EXPECT_TRUE(KSprocesses.empty());
}

TEST_F(Launch, ALaunchedProgramGoesItsOwnWayWithItsDocument) {
    // The program writes into its document: its id, its parent's, its
    // session's and the signals it ignores.
    std::string program = script("report", "set -- \"$1\" $$ $(cut -d' ' -f4,6 /proc/$$/stat) "
                                           "$(grep SigIgn /proc/$$/status | cut -f2)\n"
                                           "echo \"$2 $3 $4 $5\" > \"$1\"");
    std::string document = file("doc with blanks.txt");
    // The engine ignores the broken-pipe signal; the program must not.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    setresult("before");
    bool launched = KSPlatform::launchapplication(program.c_str(), document.c_str(), OM_NEITHER);
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(launched);
    EXPECT_EQ(result(), "before");
    EXPECT_TRUE(KSprocesses.empty());
    std::istringstream line(awaitline(document));
    long pid = 0, parent = 0, session = 0;
    std::string ignored;
    line >> pid >> parent >> session >> ignored;
    EXPECT_GT(pid, 0);
    EXPECT_NE(session, long(getsid(0)));  // not the engine's session
    EXPECT_NE(parent, long(getpid()));    // not the engine's child: no one waits
    // The signals the C library keeps for itself (32 up to SIGRTMIN) cannot
    // be set back by anyone: a suite run under make inherits them ignored.
    uint64_t mask = std::stoull(ignored, nullptr, 16);
    for (int sig = 32; sig < SIGRTMIN; sig++) mask &= ~(uint64_t(1) << (sig - 1));
    EXPECT_EQ(mask, 0u) << ignored;
}

TEST_F(Launch, ALaunchGoesThroughTheProcessTableUnlessItNamesADocument) {
    std::string document = file("doc");
    // Without a document the program writes beside its documents, never
    // into the folder the tests run in.
    std::string program = script("writer", "echo \"$1\" > \"${1:-" + dir + "/none}.seen\"");
    // Without a document: a process without pipes, under a record.
    setresult("before");
    ASSERT_TRUE(KSPlatform::launchapp(program.c_str(), "", OM_NEITHER));
    ASSERT_EQ(KSprocesses.size(), 1u);
    EXPECT_STREQ(KSprocesses[0].name, program.c_str());
    EXPECT_EQ(KSprocesses[0].ihandle, nullptr);
    EXPECT_EQ(KSprocesses[0].ohandle, nullptr);
    EXPECT_EQ(result(), "");
    // With one: launched, with no record.
    ASSERT_TRUE(KSPlatform::launchapp(program.c_str(), document.c_str(), OM_NEITHER));
    EXPECT_EQ(awaitline(document + ".seen"), document);
    EXPECT_EQ(KSprocesses.size(), 1u);
    // A bundle name is always launched.
    setresult("before");
    EXPECT_FALSE(KSPlatform::launchapp("/no/such/Thing.app", nullptr, OM_NEITHER));
    EXPECT_EQ(result(), "no such program");
    // Opened as a process with a document: the engine's child, recorded.
    ASSERT_TRUE(KSPlatform::launchapplication(program.c_str(), document.c_str(), OM_READ));
    ASSERT_EQ(KSprocesses.size(), 2u);
    EXPECT_EQ(KSprocesses[1].mode, uint32_t(OM_NEITHER));
    EXPECT_GT(KSprocesses[1].pid, 0);
}

TEST_F(Launch, TheOpenersAnswers) {
    std::string document = file("letter.txt", "hi");
    std::string seen = dir + "/seen";
    // Without an opener on the search path there is no association.
    setenv("PATH", "/nonexistent", 1);
    setresult("before");
    EXPECT_FALSE(KSPlatform::launchdocument(document.c_str()));
    EXPECT_EQ(result(), "no association");
    // A document that is not there is refused before any opener runs.
    setresult("before");
    EXPECT_FALSE(KSPlatform::launchdocument((dir + "/missing").c_str()));
    EXPECT_EQ(result(), "can't open file");

    setenv("PATH", dir.c_str(), 1);
    const struct {
        int code;
        bool opened;
        const char* result;
    } cases[] = {
        {0, true, "before"},
        {1, false, "before"},  // a usage error: the result stays
        {2, false, "can't open file"},
        {3, false, "no association"},
        {4, false, "request failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fs::remove(seen);
        script("xdg-open", "echo \"$1\" > " + seen + "\nexit " + std::to_string(c.code));
        setresult("before");
        EXPECT_EQ(KSPlatform::launchdocument(document.c_str()), c.opened);
        EXPECT_EQ(result(), c.result);
        EXPECT_EQ(awaitline(seen), document);
    }
}

}  // namespace
