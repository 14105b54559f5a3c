// Whole-file reads and writes of the "file:" and "binfile:" URLs: what
// refuses them, and what their sizes allow.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "object/enginestate.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "standalone/hooks.h"

namespace {

// Each test works in a temporary folder of its own, with the standalone hooks installed before any
// file is touched.
class WholeFiles : public ::testing::Test {
protected:
    WholeFiles() {
        ksinstallhooks();
        char pattern[] = "/tmp/wmwholeXXXXXX";
        dir = mkdtemp(pattern);
    }
    ~WholeFiles() override {
        // Both flags are global and the tests leave them set, so they are put back here for
        // whatever runs next.
        KSnofiles = false;
        KSsignalabort = false;
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // The result and the value of a read.
    std::string read(const std::string& path, bool binary, std::string& value) {
        KSExecContext ep;
        // Old text in the context shows that a failed read empties it and does not just leave it
        // alone.
        ep.setstaticcstring("left over");
        std::string result = KSPlatform::readbinfile(ep, path, binary);
        value = ep.gettext().str();
        return result;
    }
    // A file of that size whose bytes take no room.
    std::string sparse(const char* name, off_t size) {
        std::string path = dir + "/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, size), 0);
        close(fd);
        return path;
    }
    std::string dir;
};

TEST_F(WholeFiles, ReadsAndWhatStopsThem) {
    std::string path = dir + "/f";
    // The length of 8 is needed because the text holds a zero byte. A text read turns CR LF and a
    // lone CR into a line feed and the zero into a blank, while a binary read keeps all 8 bytes.
    std::ofstream(path, std::ios::binary) << std::string("a\r\nb\rc\0d", 8);
    std::string value;
    EXPECT_EQ(read(path, false, value), "");
    EXPECT_EQ(value, "a\nb\nc d");
    EXPECT_EQ(read(path, true, value), "");
    EXPECT_EQ(value, std::string("a\r\nb\rc\0d", 8));
    // Files the kernel makes up as they are read give no size.
    EXPECT_EQ(read("/proc/self/status", true, value), "");
    EXPECT_NE(value.find("Name:"), std::string::npos);

    // The first two rows name a file that was just read successfully, so the flag alone stops
    // them. A size of 1 << 32 is one more than 32 bits can hold. 0xFFFFFFF8 does fit, but the
    // buffer for it is refused, with a different message.
    const struct {
        std::string path;
        bool nofiles, abort;
        const char* result;
    } failures[] = {
        {path, true, false, "can't open file"},
        {path, false, true, "error reading file"},
        {dir, false, false, "can't open file"},
        {dir + "/none", false, false, "can't open file"},
        {"~nosuchuser-wm/f", false, false, "can't open file"},
        {sparse("huge", off_t(1) << 32), false, false, "error reading file"},
        {sparse("toolong", off_t(0xFFFFFFF8)), false, false, "can't create data buffer"},
    };
    for (const auto& f : failures) {
        // Both flags are set on every round, so one row's setting does not carry into the next.
        KSnofiles = f.nofiles;
        KSsignalabort = f.abort;
        EXPECT_EQ(read(f.path, true, value), f.result) << f.path;
        EXPECT_EQ(value, "") << f.path;
    }
}

TEST_F(WholeFiles, Writes) {
    std::string path = dir + "/w";
    KSExecContext data;
    data.setstaticcstring("a\nb");
    EXPECT_STREQ(KSPlatform::writebinfile(path, data, false), "");
    std::ifstream f(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "a\nb");  // lines end in line feeds
    // Missing folders are not created on the way to the file.
    EXPECT_STREQ(KSPlatform::writebinfile(dir + "/no/such/w", data, true), "can't open file");
    KSnofiles = true;
    EXPECT_STREQ(KSPlatform::writebinfile(dir + "/x", data, true), "can't open file");
    // The refusal comes before the file is opened for writing, so not even an empty one is left
    // behind.
    EXPECT_NE(access((dir + "/x").c_str(), F_OK), 0);
}

}  // namespace
