// Resource forks in sidecar files, through the platform's resource
// operations: the fixtures (made by tests/fixtures/resfork/make.py from the
// published layouts) are read as they were written, and every truncation
// and every corrupted offset is refused as a bad fork, with nothing read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../enginefixture.h"
#include "os/resfork.h"
#include "os/resfork.h"
#include "platform/platform.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/variable.h"
#include "standalone/hooks.h"
#include "testpaths.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string fixture(const char* name) { return slurp(std::string(WM_FIXTURES) + "/resfork/" + name); }

uint32_t get32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
}
void set32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = char(v >> (24 - 8 * i));
}
void set16(std::string& b, size_t at, uint32_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

class Resources : public EngineTest {
protected:
    Resources() {
        ksinstallhooks();
        char pattern[] = "/tmp/wmresXXXXXX";
        dir = mkdtemp(pattern);
        file = dir + "/f";
        spit(file, "data");
    }
    ~Resources() override {
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string result() {
        KSExecContext c;
        KSresultvar->eval(c);
        return c.gettext().str();
    }
    // The listing of the file's resources (all types) and the result.
    std::string list(const std::string& path, const char* type = nullptr) {
        KSExecContext ep;
        ep.setstaticcstring("left over");
        KSPlatform::getresources(ep, path.c_str(), type);
        return ep.gettext().str() + "|" + result();
    }
    std::string get(const std::string& path, const char* type, const char* which) {
        KSExecContext ep;
        KSPlatform::getresource(ep, path.c_str(), type, which);
        return ep.gettext().str() + "|" + result();
    }
    std::string dir, file;
};

TEST_F(Resources, TheFixtureReadsAsWritten) {
    spit(kssidecarpath(file), fixture("sample.ad"));
    EXPECT_EQ(list(file), "TEXT,128,Greeting,12,U\nTEXT,-200,,8,\nICN#,128,Icon,256,LP\nSTR ,1000,,0,C|");
    EXPECT_EQ(list(file, "ICN#"), "ICN#,128,Icon,256,LP|");
    EXPECT_EQ(list(file, "snd "), "|");
    // Ids by number (what follows the digits is ignored), names exactly.
    EXPECT_EQ(get(file, "TEXT", "128abc"), "Hello, world|");
    EXPECT_EQ(get(file, "TEXT", "-200"), "negative|");
    EXPECT_EQ(get(file, "TEXT", "Greeting"), "Hello, world|");
    EXPECT_EQ(get(file, "TEXT", "greeting"), "|can't find specified resource");
    EXPECT_EQ(get(file, "STR ", "1000"), "|can't get resouce length.");
    std::string icon;
    for (int i = 0; i < 256; i++) icon += char(i);
    EXPECT_EQ(get(file, "ICN#", "Icon"), icon + "|");

    uint32_t size = 0;
    std::string creatortype = "????????";
    ASSERT_TRUE(KSPlatform::forkinfo(file, size, creatortype));
    EXPECT_EQ(creatortype, "ttxtTEXT");
    EXPECT_EQ(size, slurp(kssidecarpath(file)).size() - 26 - 24 - 32);
}

TEST_F(Resources, WhatIsWrittenReadsBackTheSame) {
    for (const char* name : {"sample.ad", "many.ad"}) {
        KSAppleDouble ad;
        ASSERT_TRUE(ad.parse(fixture(name))) << name;
        KSResourceFork fork;
        ASSERT_TRUE(fork.parse(ad.get(AD_RESOURCE_FORK)->bytes)) << name;
        std::string bytes;
        ASSERT_TRUE(fork.write(bytes));
        KSResourceFork again;
        ASSERT_TRUE(again.parse(bytes));
        ASSERT_EQ(again.types.size(), fork.types.size());
        for (size_t t = 0; t < fork.types.size(); t++) {
            ASSERT_EQ(again.types[t].resources.size(), fork.types[t].resources.size());
            for (size_t r = 0; r < fork.types[t].resources.size(); r++) {
                const KSResource &a = fork.types[t].resources[r], &b = again.types[t].resources[r];
                EXPECT_EQ(a.id, b.id);
                EXPECT_EQ(a.name, b.name);
                EXPECT_EQ(a.attributes, b.attributes);
                EXPECT_EQ(a.data, b.data);
            }
        }
        EXPECT_EQ(KSAppleDouble().parse(ad.write()), true);
        EXPECT_EQ(ad.write(), fixture(name)) << name;
    }
}

// A sidecar cut anywhere is a bad fork: nothing is listed, and a fork is
// neither read nor made over it.
TEST_F(Resources, EveryTruncationIsABadFork) {
    std::string side = kssidecarpath(file);
    for (const char* name : {"sample.ad", "many.ad"}) {
        std::string whole = fixture(name);
        for (size_t n = 0; n < whole.size(); n++) {
            KSAppleDouble ad;
            EXPECT_FALSE(ad.parse(std::string_view(whole).substr(0, n)) &&
                         KSResourceFork().parse(ad.get(AD_RESOURCE_FORK)->bytes))
                << name << " cut at " << n;
            EXPECT_TRUE(KSAppleDouble::looksappledouble(std::string_view(whole).substr(0, n)));
        }
    }
    // Through the files, every cut of the small one.
    std::string whole = fixture("sample.ad");
    for (size_t n = 0; n < whole.size(); n++) {
        spit(side, whole.substr(0, n));
        EXPECT_EQ(list(file), "|Error opening resource fork") << "cut at " << n;
        KSPlatform::setresource(file.c_str(), "TEXT", "5", "", "", KSString("x"));
        EXPECT_EQ(result(), "Error opening resource fork");
        EXPECT_EQ(slurp(side), whole.substr(0, n));
    }
}

// Offsets and counts that point outside the fork or the area they belong
// to, one at a time, in the fork of the small fixture.
TEST_F(Resources, CorruptedOffsetsAreABadFork) {
    KSAppleDouble ad;
    ASSERT_TRUE(ad.parse(fixture("sample.ad")));
    const std::string fork = ad.get(AD_RESOURCE_FORK)->bytes;
    const size_t map = get32(fork, 4), typelist = map + 28, reflist = typelist + 2 + 3 * 8;
    const size_t namelist = map + (uint8_t(fork[map + 26]) << 8 | uint8_t(fork[map + 27]));
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
    };
    const Case cases[] = {
        {"data offset past the end", 0, uint32_t(fork.size()), 4},
        {"map offset past the end", 4, uint32_t(fork.size()) - 10, 4},
        {"data length past the end", 8, uint32_t(fork.size()), 4},
        {"map length past the end", 12, 0xFFFFFFF0, 4},
        {"map shorter than its fields", 12, 20, 4},
        {"type list past the map", map + 24, 0xFFF0, 2},
        {"name list past the map", map + 26, 0xFFF0, 2},
        {"more types than the map holds", typelist, 0x4000, 2},
        {"more resources than the map holds", typelist + 2 + 4, 0x2000, 2},
        {"reference list past the map", typelist + 2 + 6, 0xFFF0, 2},
        {"name offset past the names", reflist + 2, 0x0400, 2},
        {"data offset past the data", reflist + 4, 0x00FFFFFF, 4},
        {"name length past the map", namelist, 0xFF00, 2},
        {"data length past the data", 256, 0x7FFFFFFF, 4},
    };
    for (const Case& c : cases) {
        std::string bad = fork;
        if (c.width == 4) set32(bad, c.at, c.value);
        else set16(bad, c.at, c.value);
        KSResourceFork parsed;
        EXPECT_FALSE(parsed.parse(bad)) << c.what;
        EXPECT_TRUE(parsed.types.empty()) << c.what;
        KSAppleDouble side = ad;
        side.set(AD_RESOURCE_FORK, bad);
        spit(kssidecarpath(file), side.write());
        EXPECT_EQ(list(file), "|Error opening resource fork") << c.what;
        EXPECT_EQ(get(file, "TEXT", "128"), "|Error opening resource fork") << c.what;
    }
    // The container's own table: an entry past the end, more entries than
    // the file holds, and two entries over the same bytes.
    std::string whole = fixture("sample.ad");
    const Case container[] = {
        {"entry past the end", 26 + 12 + 4, uint32_t(whole.size()), 4},
        {"entry count past the end", 24, 0x0100, 2},
        {"entry longer than the file", 26 + 12 + 8, 0xFFFFFFFF, 4},
    };
    for (const Case& c : container) {
        std::string bad = whole;
        if (c.width == 4) set32(bad, c.at, c.value);
        else set16(bad, c.at, c.value);
        spit(kssidecarpath(file), bad);
        EXPECT_EQ(list(file), "|Error opening resource fork") << c.what;
    }
}

// References that all point at one large block would make copies of it
// without end: what is copied may not outgrow the data area.
TEST_F(Resources, SharedBlocksAreRefused) {
    KSResourceFork one;
    one.add(ksrestype("DATA"), KSResource{1, 0, "", std::string(1000, 'x')});
    for (int16_t id = 2; id <= 11; id++) one.add(ksrestype("DATA"), KSResource{id, 0, "", ""});
    std::string bytes;
    ASSERT_TRUE(one.write(bytes));
    ASSERT_TRUE(KSResourceFork().parse(bytes));
    size_t refs = get32(bytes, 4) + 28 + 2 + 8;
    for (size_t r = 1; r <= 10; r++) bytes[refs + r * 12 + 5] = bytes[refs + r * 12 + 6] = bytes[refs + r * 12 + 7] = 0;
    EXPECT_FALSE(KSResourceFork().parse(bytes));
}

TEST_F(Resources, SidecarsThatAreNoForks) {
    std::string side = kssidecarpath(file);
    // Not AppleDouble: no resources, and none are made in it.
    spit(side, "some other tool's data");
    EXPECT_EQ(list(file), "|Can't open resource fork");
    KSPlatform::setresource(file.c_str(), "TEXT", "128", "", "", KSString("x"));
    EXPECT_EQ(result(), "can't create resource fork");
    EXPECT_EQ(slurp(side), "some other tool's data");
    // AppleDouble without a fork: none until one is set, and then the
    // Finder information stays.
    KSAppleDouble ad;
    ad.settypecreator(ksrestype("TEXT"), ksrestype("ttxt"));
    spit(side, ad.write());
    EXPECT_EQ(list(file), "|Can't open resource fork");
    KSPlatform::setresource(file.c_str(), "TEXT", "128", "", "", KSString("x"));
    EXPECT_EQ(result(), "");
    EXPECT_EQ(list(file), "TEXT,128,,1,C|");
    KSAppleDouble back;
    ASSERT_EQ(ksreadsidecar(file, back), SIDECAR_OK);
    uint32_t type, creator;
    ASSERT_TRUE(back.gettypecreator(type, creator));
    EXPECT_EQ(ksrestypetext(creator) + ksrestypetext(type), "ttxtTEXT");
    // No file at all.
    EXPECT_EQ(list(dir + "/none"), "|file not found");
}

TEST_F(Resources, SettingFindsByIdOrName) {
    auto set = [&](const char* id, const char* name, const char* flags, const char* data) {
        KSPlatform::setresource(file.c_str(), "TEXT", id, name, flags, KSString(data));
        return result();
    };
    EXPECT_EQ(set("128", "Greeting", "", "a"), "");
    EXPECT_EQ(list(file), "TEXT,128,Greeting,1,C|");
    // The same id without a name keeps the name; given flags replace the
    // attributes, none given add the changed bit to the old ones.
    EXPECT_EQ(set("128", "", "pl", "bb"), "");
    EXPECT_EQ(list(file), "TEXT,128,Greeting,2,LP|");
    EXPECT_EQ(set("128", "", "", "ccc"), "");
    EXPECT_EQ(list(file), "TEXT,128,Greeting,3,LPC|");
    // By name without an id: the old id.
    EXPECT_EQ(set("", "Greeting", "s", "d"), "");
    EXPECT_EQ(list(file), "TEXT,128,Greeting,1,S|");
    // A new name without an id: a unique id.
    EXPECT_EQ(set("", "Other", "", "e"), "");
    EXPECT_EQ(list(file), "TEXT,128,Greeting,1,S\nTEXT,129,Other,1,C|");
    // Ids beyond 16 bits are refused, not wrapped onto another resource.
    EXPECT_EQ(set("65664", "", "", "f"), "can't add resource");
    EXPECT_EQ(set("-32769", "", "", "f"), "can't add resource");
    EXPECT_EQ(set("-32768", "", "", "g"), "");
    EXPECT_EQ(get(file, "TEXT", "-32768"), "g|");

    KSPlatform::deleteresource(file.c_str(), "TEXT", "Other");
    EXPECT_EQ(result(), "");
    KSPlatform::deleteresource(file.c_str(), "TEXT", "Other");
    EXPECT_EQ(result(), "can't find the resource specified");
    EXPECT_EQ(list(file), "TEXT,128,Greeting,1,S\nTEXT,-32768,,1,C|");
}

TEST_F(Resources, CopyingOneOrAll) {
    std::string many = dir + "/many", copy = dir + "/copy";
    spit(many, "");
    spit(kssidecarpath(many), fixture("many.ad"));
    // Every resource, also past 255 of one type, into a file that is made.
    KSPlatform::copyresource(many.c_str(), copy.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(result(), "");
    EXPECT_EQ(list(copy), list(many));
    // One, under a new id; ids past 16 bits are refused.
    KSPlatform::copyresource(many.c_str(), file.c_str(), "snd ", "n2", "40000");
    EXPECT_EQ(result(), "can't add resource");
    KSPlatform::copyresource(many.c_str(), file.c_str(), "snd ", "n2", "-5");
    EXPECT_EQ(result(), "");
    KSPlatform::copyresource(many.c_str(), file.c_str(), "snd ", "1299", nullptr);
    EXPECT_EQ(list(file), "snd ,-5,n2,2,R\nsnd ,1299,n299,5,SLRC|");
    // One of the same id in the destination is replaced.
    KSPlatform::copyresource(many.c_str(), file.c_str(), "snd ", "n4", "-5");
    EXPECT_EQ(list(file), "snd ,1299,n299,5,SLRC\nsnd ,-5,n4,4,P|");
    KSPlatform::copyresource(many.c_str(), file.c_str(), "snd ", "2000", nullptr);
    EXPECT_EQ(result(), "can't find the resource specified");
}

TEST_F(Resources, WholeForks) {
    KSExecContext ep;
    EXPECT_STREQ(KSPlatform::readresfile(ep, file), "can't open file");
    EXPECT_STREQ(KSPlatform::readresfile(ep, dir + "/none"), "file not found");
    EXPECT_STREQ(KSPlatform::writeresfile(dir + "/none", KSString("x")), "file not found");
    EXPECT_STREQ(KSPlatform::writeresfile(file, KSString(std::string_view("any\0bytes", 9))), "");
    EXPECT_STREQ(KSPlatform::readresfile(ep, file), "");
    EXPECT_EQ(ep.gettext().str(), std::string("any\0bytes", 9));
    // Bytes that are no fork are kept as they are, and read as a bad fork.
    EXPECT_EQ(list(file), "|Error opening resource fork");
    KSOS::copyresourcefork(file, dir + "/g");
    EXPECT_FALSE(access((dir + "/._g").c_str(), F_OK) == 0) << "no file, no fork";
    spit(dir + "/g", "");
    KSOS::copyresourcefork(file, dir + "/g");
    EXPECT_STREQ(KSPlatform::readresfile(ep, dir + "/g"), "");
    EXPECT_EQ(ep.gettext().str(), std::string("any\0bytes", 9));
}

}  // namespace
