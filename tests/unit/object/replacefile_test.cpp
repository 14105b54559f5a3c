// The names of the temporary files a replacing write makes beside its
// target: no user's name passes for one, and a name too long to take the
// letters and the suffix still gets one that fits a folder entry.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "object/replacefile.h"
#include "object/stream.h"

namespace {

TEST(ReplaceFileNames, OnlyTheEnginesOwnNamesAreItsTemporaries) {
    struct Case {
        const char* entry;
        bool temporary;
    };
    const Case cases[] = {
        {".notes.wnt.Ab12Cd.wmsave", true},
        {".notes.wnt.000000.wmsave", true},
        {"notes.wnt.backup", false},
        {"notes.wnt.161224", false},
        {"notes.wnt.Before", false},
        {".notes.wnt.Ab12Cd", false},
        {"notes.wnt.Ab12Cd.wmsave", false},
        {".notes.wnt.Ab12C.wmsave", false},
        {".notes.wnt.Ab12Cde.wmsave", false},
        {".notes.wnt.Ab-2Cd.wmsave", false},
        {".notes.wnt.Ab12Cd.wmsav", false},
        {".notes.wnt.Ab12Cd.WMSAVE", false},
        {".notes.wnt.Ab12Cd.wmsave~", false},
        {"..notes.wnt.Ab12Cd.wmsave", false},
        {".notes.wntAAb12Cd.wmsave", false},
        {".other.wnt.Ab12Cd.wmsave", false},
        {".notes.wnt.Ab12Cd.wmsave.wmsave", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kswritingnamefor(c.entry, "notes.wnt"), c.temporary) << c.entry;
    EXPECT_EQ(kswritingname("notes.wnt", "Ab12Cd"), ".notes.wnt.Ab12Cd.wmsave");
}

TEST(ReplaceFileNames, LongNamesAreCutToFitAFolderEntry) {
    for (size_t length : {size_t(1), size_t(239), size_t(240), size_t(241), size_t(NAME_MAX)}) {
        std::string name(length, 'n');
        std::string temp = kswritingname(name, "Ab12Cd");
        EXPECT_LE(temp.size(), size_t(NAME_MAX)) << length;
        EXPECT_TRUE(kswritingnamefor(temp, name)) << length;
        // Another file's name is another file's temporary.
        EXPECT_FALSE(kswritingnamefor(temp, "m" + name.substr(1))) << length;
    }
}

// A file of the longest name a folder takes is replaced whole, and nothing
// is left beside it.
TEST(ReplaceFileNames, TheLongestNameIsWritten) {
    char pattern[] = "/tmp/wmreplaceXXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string path = dir + "/" + std::string(NAME_MAX, 'n');
    for (const char* text : {"first", "second"}) {
        KSReplaceFile file;
        ASSERT_TRUE(file.open(path)) << text;
        ASSERT_EQ(file.stream()->write(text, 1, uint32_t(std::string(text).size())), IO_NORMAL);
        ASSERT_TRUE(file.commit()) << text;
    }
    std::vector<std::string> entries;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") entries.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_EQ(entries, std::vector<std::string>{std::string(NAME_MAX, 'n')});
    KSStream* s = KSStream::open(path, "rb");
    ASSERT_NE(s, nullptr);
    char back[16] = {};
    uint32_t count = sizeof back;
    s->read(back, 1, count);
    KSStream::close(s);
    EXPECT_EQ(std::string(back), "second");
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
