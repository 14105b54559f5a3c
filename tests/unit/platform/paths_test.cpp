// The path layer: conversion between the engine's characters and UTF-8,
// resolution of "~", relative names and links, and the file operations
// that act on what a path names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "script/kstring.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool present(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string linktext(const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, size_t(n));
}

// Conversions on, as after start-up, for the length of a test.
class Converting : public ::testing::Test {
protected:
    Converting() : raw(KSrawpaths) { KSrawpaths = false; }
    ~Converting() override { KSrawpaths = raw; }
    bool raw;
};

// A folder of its own as the current folder, and a home folder in it.
class PathLayer : public Converting {
protected:
    PathLayer() {
        char pattern[] = "/tmp/wmpathsXXXXXX";
        dir = mkdtemp(pattern);
        char cwd[PATH_MAX];
        saved = getcwd(cwd, sizeof cwd) ? cwd : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
        const char* home = std::getenv("HOME");
        savedhome = home ? home : "";
        mkdir((dir + "/home").c_str(), 0700);
        setenv("HOME", (dir + "/home").c_str(), 1);
    }
    ~PathLayer() override {
        EXPECT_EQ(chdir(saved.c_str()), 0);
        setenv("HOME", savedhome.c_str(), 1);
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // The resolved path, or "unresolvable".
    static std::string resolve(const std::string& path, bool follow = true) {
        std::string out;
        return KSOS::syspath(path, out, follow) ? out : "unresolvable";
    }
    std::string cwd() {
        char buf[PATH_MAX];
        return getcwd(buf, sizeof buf) ? buf : "";
    }
    std::string dir, saved, savedhome;
};

// ---- characters ----------------------------------------------------------------------

TEST_F(Converting, EngineCharactersAndUTF8) {
    const struct {
        const char* engine;
        const char* utf8;
    } both[] = {
        {"plain/ascii.txt", "plain/ascii.txt"},
        {"caf\x8E", "caf\xC3\xA9"},
        {"na\x95ve", "na\xC3\xAFve"},
        {"\xDB", "\xE2\x82\xAC"},        // the euro sign
        {"\xF0", "\xEF\xA3\xBF"},        // the maker's logo, a private-use character
        {"\xCA", "\xC2\xA0"},            // the non-breaking space
        {"\xD2\xD3", "\xE2\x80\x9C\xE2\x80\x9D"},
    };
    for (const auto& c : both) {
        std::string out;
        EXPECT_TRUE(KSOS::encodepath(c.engine, out));
        EXPECT_EQ(out, c.utf8) << c.engine;
        EXPECT_EQ(KSOS::decodepath(c.utf8), c.engine) << c.utf8;
    }
    // Every character of the set comes back as it went.
    for (int b = 1; b < 256; b++) {
        std::string one(1, char(b)), utf8;
        ASSERT_TRUE(KSOS::encodepath(one, utf8));
        EXPECT_EQ(KSOS::decodepath(utf8), one) << b;
    }
    const struct {
        const char* utf8;
        const char* engine;
    } onlyin[] = {
        {"\xC5\x82\xC3\xB3" "d\xC5\xBA", "?\x97" "d?"},  // what the set lacks is "?"
        {"\xF0\x9F\x98\x80!", "?!"},                  // one "?" for a four-byte character
        {"a\xFFz", "a?z"},                             // no UTF-8 at all
        {"\xC0\xAF", "??"},                            // an overlong slash is no slash
        {"\xED\xA0\x80", "???"},                       // nor is a surrogate a character
        {"x\xC3", "x?"},                               // cut short
        {"\xCE\xBC\xE2\x84\xA6\xC2\xA4\xCE\x94", "\xB5\xBD\xDB\xC6"},  // look-alikes read loosely
    };
    for (const auto& c : onlyin) EXPECT_EQ(KSOS::decodepath(c.utf8), c.engine) << c.utf8;
}

TEST_F(Converting, NothingIsCutOrPassedWithANul) {
    std::string out;
    EXPECT_TRUE(KSOS::encodepath(std::string(PATH_MAX - 1, 'a'), out));
    EXPECT_EQ(out.size(), size_t(PATH_MAX - 1));
    EXPECT_FALSE(KSOS::encodepath(std::string(PATH_MAX, 'a'), out));
    // Short in the engine's characters, too long once converted.
    EXPECT_FALSE(KSOS::encodepath(std::string(PATH_MAX / 2, '\x8E'), out));
    EXPECT_FALSE(KSOS::encodepath(std::string("a\0b", 3), out));
    // Without conversion the bytes pass as they are, under the same limits.
    KSrawpaths = true;
    EXPECT_TRUE(KSOS::encodepath("caf\x8E", out));
    EXPECT_EQ(out, "caf\x8E");
    EXPECT_EQ(KSOS::decodepath("\xC3\xA9"), "\xC3\xA9");
    EXPECT_FALSE(KSOS::encodepath(std::string(PATH_MAX, 'a'), out));
}

// The engine's own classes do not follow the locale's; the non-breaking space
// is classed as the ellipsis is.
TEST(CharacterClasses, TheEnginesSet) {
    EXPECT_EQ(KSctypes[0xCA], KSctypes[0xC9]);
    EXPECT_FALSE(ksisspace(0xCA));
    for (int c = 0; c < 128; c++) {
        EXPECT_EQ(ksisspace((unsigned char)c), std::isspace(c) != 0) << c;
        EXPECT_EQ(ksispunct((unsigned char)c), std::ispunct(c) != 0) << c;
    }
    EXPECT_FALSE(ksispunct(0x8E));  // e acute
    EXPECT_TRUE(ksispunct(0xD2));   // a curly quote
}

// ---- resolution ----------------------------------------------------------------------

TEST_F(PathLayer, Resolution) {
    mkdir("d", 0777);
    spit("d/f.txt", "x");
    ASSERT_EQ(symlink("f.txt", "d/l"), 0);
    ASSERT_EQ(symlink("/nowhere/at/all", "abs"), 0);
    ASSERT_EQ(symlink("l", "d/tol"), 0);
    ASSERT_EQ(symlink("later.txt", "dangling"), 0);
    ASSERT_EQ(symlink("b", "a"), 0);
    ASSERT_EQ(symlink("a", "b"), 0);
    const passwd* root = getpwnam("root");
    std::string home = dir + "/home";
    const struct {
        std::string path;
        std::string want;
    } cases[] = {
        {"~", home},
        {"~/", home},
        {"~/x/y", home + "/x/y"},
        {"~root", root ? root->pw_dir : "unresolvable"},
        {"~root/x", root ? std::string(root->pw_dir) + (std::string(root->pw_dir) == "/" ? "" : "/") + "x"
                         : "unresolvable"},
        {"~nosuchuser-wm/x", "unresolvable"},
        {"rel", dir + "/rel"},
        {"d/l", dir + "/d/f.txt"},
        {"d/tol", dir + "/d/f.txt"},      // a link to a link
        {"abs", "/nowhere/at/all"},       // an absolute target as written
        {"dangling", dir + "/later.txt"}, // a link to nothing yet
        {"a", "unresolvable"},            // a loop
        {"/", "/"},
        {"", dir + "/"},
        {std::string(PATH_MAX - dir.size() - 1, 'n'), "unresolvable"},  // too long once joined
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.path), c.want) << c.path;
    // Not following the last link: the entry itself.
    EXPECT_EQ(resolve("d/l", false), dir + "/d/l");
    EXPECT_EQ(resolve("a", false), dir + "/a");
    // In the engine's characters.
    std::string out;
    ASSERT_EQ(symlink("caf\xC3\xA9", "d/c"), 0);
    EXPECT_TRUE(KSOS::resolvepath("d/c", out));
    EXPECT_EQ(out, dir + "/d/caf\x8E");
}

TEST_F(PathLayer, ChainsOfLinks) {
    // Forty links in a row still resolve; one more counts as a loop.
    spit("end", "x");
    std::string prev = "end";
    for (int i = 1; i <= 41; i++) {
        std::string name = "l" + std::to_string(i);
        ASSERT_EQ(symlink(prev.c_str(), name.c_str()), 0);
        prev = name;
    }
    EXPECT_EQ(resolve("l40"), dir + "/end");
    EXPECT_EQ(resolve("l41"), "unresolvable");
    EXPECT_TRUE(KSOS::exists("l40", false));
    EXPECT_FALSE(KSOS::exists("l41", false));
}

// A current folder whose name the engine's set cannot spell still serves
// the names inside it: it joins them in the file system's characters.
TEST_F(PathLayer, FoldersTheSetCannotSpell) {
    std::string odd = dir + "/\xC5\x81\xC3\xB3\x64\xC5\xBA";
    ASSERT_EQ(mkdir(odd.c_str(), 0777), 0);
    ASSERT_EQ(chdir(odd.c_str()), 0);
    spit("f.txt", "x");
    EXPECT_EQ(resolve("f.txt"), odd + "/f.txt");
    EXPECT_TRUE(KSOS::exists("f.txt", false));
    EXPECT_EQ(KSOS::getcurdir(), dir + "/?\x97" "d?");
}

// ---- operations ----------------------------------------------------------------------

TEST_F(PathLayer, WhatExists) {
    mkdir("d", 0777);
    spit("f", "x");
    ASSERT_EQ(symlink("d", "ld"), 0);
    const struct {
        const char* path;
        bool folder;
        bool want;
    } cases[] = {
        {"f", false, true}, {"f", true, false}, {"d", true, true},      {"d", false, false},
        {"ld", true, true}, {"none", false, false}, {"", false, false}, {"~", true, true},
    };
    for (const auto& c : cases) EXPECT_EQ(KSOS::exists(c.path, c.folder), c.want) << c.path << c.folder;
}

TEST_F(PathLayer, RemovingAndRenamingActOnTheEntry) {
    spit("f.txt", "keep");
    ASSERT_EQ(symlink("f.txt", "l"), 0);
    ASSERT_EQ(symlink("f.txt", "l2"), 0);
    mkdir("d", 0777);
    // Removing a link leaves the file it leads to.
    EXPECT_TRUE(KSOS::unlink("l"));
    EXPECT_FALSE(present("l"));
    EXPECT_EQ(slurp("f.txt"), "keep");
    // Renaming a link moves the link.
    EXPECT_TRUE(KSOS::rename("l2", "d/moved"));
    EXPECT_EQ(linktext("d/moved"), "f.txt");
    EXPECT_TRUE(present("f.txt"));
    EXPECT_FALSE(KSOS::rename("none", "x"));
    // Files only; folders are removed empty.
    EXPECT_FALSE(KSOS::unlink("d"));
    EXPECT_FALSE(KSOS::removefolder("d"));
    EXPECT_TRUE(KSOS::unlink("d/moved"));
    EXPECT_TRUE(KSOS::removefolder("d"));
    EXPECT_FALSE(present("d"));
    EXPECT_FALSE(KSOS::unlink("~nosuchuser-wm/f.txt"));
}

TEST_F(PathLayer, NewFolders) {
    mode_t old = umask(022);
    EXPECT_TRUE(KSOS::createfolder("caf\x8E"));
    struct stat st;
    ASSERT_EQ(stat("caf\xC3\xA9", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(KSOS::createfolder("caf\x8E"));  // there already
    EXPECT_FALSE(KSOS::createfolder("no/such/parent"));
    umask(old);
}

TEST_F(PathLayer, Aliases) {
    spit("f.txt", "target");
    mkdir("d", 0777);
    // A missing target makes nothing.
    EXPECT_FALSE(KSOS::createalias("none.txt", "lnk"));
    EXPECT_FALSE(present("lnk"));
    // A link to the target's absolute path.
    EXPECT_TRUE(KSOS::createalias("f.txt", "lnk"));
    EXPECT_EQ(linktext("lnk"), dir + "/f.txt");
    // What was at the alias goes first: a file, or the old link.
    spit("old", "replaced");
    EXPECT_TRUE(KSOS::createalias("d", "old"));
    EXPECT_EQ(linktext("old"), dir + "/d");
    EXPECT_TRUE(KSOS::createalias("f.txt", "old"));
    EXPECT_EQ(linktext("old"), dir + "/f.txt");
    // Never a folder, and never the target itself.
    EXPECT_FALSE(KSOS::createalias("f.txt", "d"));
    EXPECT_FALSE(KSOS::createalias("f.txt", "f.txt"));
    EXPECT_EQ(slurp("f.txt"), "target");
    EXPECT_FALSE(present("d/f.txt"));
}

TEST_F(PathLayer, CurrentFolder) {
    mkdir("d", 0777);
    spit("f", "x");
    EXPECT_EQ(KSOS::getcurdir(), dir);
    EXPECT_FALSE(KSOS::setcurdir("f"));
    EXPECT_FALSE(KSOS::setcurdir("none"));
    EXPECT_FALSE(KSOS::setcurdir("~nosuchuser-wm"));
    EXPECT_EQ(cwd(), dir);
    EXPECT_TRUE(KSOS::setcurdir("d"));
    EXPECT_EQ(cwd(), dir + "/d");
    EXPECT_TRUE(KSOS::setcurdir("~"));
    EXPECT_EQ(cwd(), dir + "/home");
}

TEST_F(PathLayer, CopyingData) {
    std::string big;
    for (int i = 0; i < 200000; i++) big += char('a' + i % 26);
    spit("src", big);
    spit("dst", std::string(300000, 'z'));
    EXPECT_TRUE(KSOS::copydatafork("src", "dst"));
    EXPECT_TRUE(slurp("dst") == big);  // ends where the copied data end
    EXPECT_TRUE(KSOS::copydatafork("src", "new"));
    EXPECT_TRUE(slurp("new") == big);
    // Onto itself, also through a link, nothing is lost.
    ASSERT_EQ(symlink("src", "l"), 0);
    EXPECT_FALSE(KSOS::copydatafork("src", "l"));
    EXPECT_TRUE(slurp("src") == big);
    EXPECT_FALSE(KSOS::copydatafork("none", "dst2"));
    EXPECT_FALSE(present("dst2"));
}

// ---- start-up --------------------------------------------------------------------------

TEST(StartUp, ProxyFromTheEnvironment) {
    const struct {
        const char* value;
        const char* host;  // null: no proxy
        uint16_t port;
    } cases[] = {
        {"http://u:p@proxy.test:3128/", "proxy.test", 3128},
        {"proxy.test:8080", "proxy.test", 8080},
        {"proxy.test", "proxy.test", 80},
        {"https://proxy.test/some/path", "proxy.test", 80},
        {"user@proxy.test:1", "proxy.test", 1},
        {"http://proxy.test:", nullptr, 0},
        {"proxy.test:0", nullptr, 0},
        {"proxy.test:65536", nullptr, 0},
        {"proxy.test:80x", nullptr, 0},
        {"http://:3128", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        std::string host = "unset";
        uint16_t port = 7;
        bool found = KSPlatform::proxyfrom(c.value, host, port);
        EXPECT_EQ(found, c.host != nullptr) << c.value;
        if (c.host) {
            EXPECT_EQ(host, c.host) << c.value;
            EXPECT_EQ(port, c.port) << c.value;
        } else {
            EXPECT_EQ(host, "unset") << c.value;
        }
    }
}

// Numbers stay in the C locale whatever the environment names; the other
// categories follow it.
TEST(StartUp, Locales) {
    const char* old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    setenv("LC_ALL", "C.utf8", 1);
    KSPlatform::setlocales();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (int category : {LC_CTYPE, LC_COLLATE, LC_TIME})
        EXPECT_STREQ(std::setlocale(category, nullptr), "C.utf8") << category;
    std::setlocale(LC_ALL, "C");
    if (old) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
}

// Started in "/", the engine moves beside its executable; elsewhere it stays.
TEST_F(PathLayer, FolderOfADesktopLaunch) {
    mkdir("bin", 0777);
    spit("bin/prog", "");
    ASSERT_EQ(symlink((dir + "/bin/prog").c_str(), "exe"), 0);
    std::string exe = dir + "/exe";
    EXPECT_FALSE(KSPlatform::settlecurdir(exe.c_str()));
    EXPECT_EQ(cwd(), dir);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_TRUE(KSPlatform::settlecurdir(exe.c_str()));
    EXPECT_EQ(cwd(), dir + "/bin");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_FALSE(KSPlatform::settlecurdir((dir + "/none").c_str()));
    EXPECT_EQ(cwd(), "/");
}

}  // namespace
