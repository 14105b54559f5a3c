// The standard dialogs' own logic: splitting type lists, the filter table
// and which files it shows (both as the engine decides it and as the dialog
// program's patterns do), the colour and page-setup answers, and running the
// dialog program: arguments one each, the answer read while the engine
// waits, and every way it can fail.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include "object/globalproperties.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "object/dialogservices.h"
#include "platform/dialogs.h"
#include "platform/printsession.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

std::vector<std::string> split(const char* text, char delimiter, bool quotes) {
    KSDelimitedList list;
    ksdelimitedlist(list, text, uint32_t(std::strlen(text)), delimiter, quotes);
    EXPECT_EQ(list.count, list.items.size());
    std::vector<std::string> items;
    for (const KSString& s : list.items) items.push_back(s.str());
    return items;
}

TEST(DelimitedList, SplitsAtTheDelimiterOutsideQuotes) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        bool quotes;
        V items;
    } cases[] = {
        {"a,b,c", false, V{"a", "b", "c"}},
        {"a,b,", false, V{"a", "b"}},  // a final delimiter starts no item
        {"a,,b", false, V{"a", "", "b"}},
        {"", false, V{""}},
        {",", false, V{""}},
        {"\"a,b\",c", true, V{"a,b", "c"}},
        {"\"a,b\",c", false, V{"\"a", "b\"", "c"}},
        // A lone double quote is an empty item, not one of length -1.
        {"\"", true, V{""}},
        {"a,\"", true, V{"a", ""}},
        {"\"\"", true, V{""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text, ',', c.quotes), c.items) << c.text;
}

TEST(DelimitedList, SettingAgainReplacesTheItems) {
    KSDelimitedList list;
    ksdelimitedlist(list, "a,b,c", 5, ',', false);
    ksdelimitedlist(list, "x", 1, ',', false);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.items[0].str(), "x");
}

// Whether a file of that name shows under the type list, as the engine
// decides it and as the dialog program's patterns do: the two must agree.
bool shows(const char* typelist, const char* name) {
    KSString t(typelist);
    std::vector<KSFileFilter> table = ksfilefilters(&t, 1);
    EXPECT_EQ(table.size(), 1u);
    bool engine = ksfiltermatches(table[0], name, "");
    std::string patterns = ksfilterpatterns(table[0]);
    bool program = false;
    size_t start = 0;
    while (start <= patterns.size() && !patterns.empty()) {
        size_t end = patterns.find(' ', start);
        if (end == std::string::npos) end = patterns.size();
        if (fnmatch(patterns.substr(start, end - start).c_str(), name, 0) == 0) program = true;
        start = end + 1;
    }
    EXPECT_EQ(engine, program) << typelist << " on " << name << ": patterns " << patterns;
    return engine;
}

TEST(FileFilters, ShowTheFilesOfTheirTypeList) {
    struct Case {
        const char* typelist;
        const char* name;
        bool shown;
    } cases[] = {
        {"Text|txt,text|TEXT", "a.TXT", true},
        {"Text|txt,text|TEXT", "b.text", true},
        {"Text|txt,text|TEXT", "a.h", false},
        {"Text|txt,text|TEXT", "txt", false},  // no extension
        {"Everything", "a.h", true},            // one field: every file
        {"Everything", "README", true},
        {"Pictures|jpg", "a.jpg", true},
        {"Pictures|jpg", "a.JPG", true},
        {"Pictures|jpg", "a.jpeg", false},
        {"Pictures|jpg", "jpg.png", false},
        {"All|*|*", "README", true},
        {"All|*|*", "a.b.c", true},
        {"Stars|a*b", "x.a*b", true},  // a "*" inside an extension is itself
        {"Stars|a*b", "x.azzb", false},
        {"None|,", "a.txt", false},  // an empty extension matches nothing
        {"Bar|", "a.txt", true},     // a final "|" starts no field: one field
    };
    for (const Case& c : cases) EXPECT_EQ(shows(c.typelist, c.name), c.shown) << c.typelist << " on " << c.name;
}

TEST(FileFilters, ATableHoldsOneFilterPerTypeList) {
    KSString lists[] = {KSString("Text|txt,text|TEXT"), KSString("Pictures|jpg"), KSString("All")};
    std::vector<KSFileFilter> table = ksfilefilters(lists, 3);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].description.str(), "Text");
    EXPECT_EQ(table[0].extensions.count, 2u);
    EXPECT_EQ(table[0].types.count, 1u);
    EXPECT_EQ(table[1].types.count, 0u);
    EXPECT_EQ(table[2].extensions.items[0].str(), "*");
    EXPECT_EQ(table[2].types.items[0].str(), "*");
}

TEST(FileFilters, FourCharacterCodesMakeOneFilterOfEveryFile) {
    std::string storage;
    std::vector<KSFileFilter> table = ksfilefilterswithtypes(KSString("TEXTPICTxy"), storage);
    ASSERT_EQ(table.size(), 1u);
    ASSERT_EQ(table[0].types.count, 2u);
    EXPECT_EQ(table[0].types.items[1].str(), "PICT");  // the part code is dropped
    EXPECT_TRUE(table[0].description.empty());
    // Files carry no types here: every file shows.
    EXPECT_TRUE(ksfiltermatches(table[0], "a.h", ""));
    EXPECT_EQ(ksfilterpatterns(table[0]), "*");
    EXPECT_TRUE(ksfilefilterswithtypes(KSString("TEX"), storage).empty());
}

TEST(DialogAnswers, ColoursReadAsRedGreenBlue) {
    struct Case {
        const char* answer;
        bool ok;
        int r, g, b;
    } cases[] = {
        {"rgb(255,0,0)", true, 255, 0, 0},
        {"rgba(0,128,255,0.5)", true, 0, 128, 255},
        {"rgb(1, 2, 3)\n", true, 1, 2, 3},
        {"#ff8000", true, 255, 128, 0},
        {"#ffff80000000", true, 255, 128, 0},
        {"rgb(300,-4,7)", true, 255, 0, 7},
        {"", false, 0, 0, 0},
        {"rgb(1,2)", false, 0, 0, 0},
        {"rgb(1,2,3", false, 0, 0, 0},
        {"rgba(1,2,3)", false, 0, 0, 0},
        {"rgb(1,2,3,4)", false, 0, 0, 0},
        {"rgb(a,b,c)", false, 0, 0, 0},
        {"hsl(1,2,3)", false, 0, 0, 0},
        {"#12", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int rgb[3] = {-1, -1, -1};
        ASSERT_EQ(kscolorfromanswer(c.answer, rgb), c.ok) << c.answer;
        if (c.ok) {
            EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{c.r, c.g, c.b})) << c.answer;
        }
    }
}

TEST(DialogAnswers, PageSetupSetsPaperAndOrientation) {
    struct Case {
        const char* answer;
        double width, height;
        bool landscape;
    } cases[] = {
        {"A4|Landscape", 595, 842, true},   {"Legal|", 612, 1008, true}, {"|Portrait", 612, 1008, false},
        {"A3|Portrait", 842, 1191, false},  {"A5|", 420, 595, false},    {"Letter|Landscape", 612, 792, true},
        {"Tabloid|Sideways", 612, 792, true}, {"", 612, 792, true},
    };
    // Each answer starts from what the one before left.
    KSPageFormat format;
    for (const Case& c : cases) {
        kspagesetupanswer(c.answer, format);
        EXPECT_EQ(format.paperwidth, c.width) << c.answer;
        EXPECT_EQ(format.paperheight, c.height) << c.answer;
        EXPECT_EQ(format.landscape, c.landscape) << c.answer;
    }
}

TEST(DialogAnswers, RecordingSettingsSetRateSizeAndChannels) {
    struct Case {
        const char* answer;
        double rate;
        uint16_t size, channels;
    } cases[] = {
        {"44.1 kHz|16 bits|Stereo", 44.1, 16, 2}, {"|8 bits|", 44.1, 8, 2}, {"8 kHz||Mono", 8, 8, 1},
        {"96 kHz|24 bits|Surround", 8, 8, 1},    {"", 8, 8, 1},           {"11.025 kHz", 11.025, 8, 1},
    };
    double rate = KSrecordrate;
    uint16_t size = KSrecordsamplesize, channels = KSrecordchannels;
    // Each answer starts from what the one before left.
    for (const Case& c : cases) {
        ksrecordsettingsanswer(c.answer);
        EXPECT_EQ(KSrecordrate, c.rate) << c.answer;
        EXPECT_EQ(KSrecordsamplesize, c.size) << c.answer;
        EXPECT_EQ(KSrecordchannels, c.channels) << c.answer;
    }
    KSrecordrate = rate;
    KSrecordsamplesize = size;
    KSrecordchannels = channels;
}

// ---- running the dialog program --------------------------------------------------------

class DialogProgram : public EngineTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/wmdialogXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // A program that writes its arguments one a line to a file, then runs
    // the shell text.
    std::string program(const std::string& body) {
        std::string path = dir + "/prog";
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >'" << dir
                            << "/args'\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string args() {
        std::ifstream in(dir + "/args");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string dir;
};

TEST_F(DialogProgram, EachArgumentArrivesWhole) {
    std::string answer;
    std::string prog = program("printf '/tmp/a b\\n/tmp/c\\n'");
    EXPECT_EQ(ksrundialogprogram({prog, "--title=-x \"q\" $(y) `z`", "--separator=\n", "-"}, answer), 0);
    EXPECT_EQ(args(), "--title=-x \"q\" $(y) `z`\n--separator=\n\n-\n");
    // The last line feed goes.
    EXPECT_EQ(answer, "/tmp/a b\n/tmp/c");
}

TEST_F(DialogProgram, TheExitStatusComesBackAndFailuresAreMinusOne) {
    std::string answer;
    EXPECT_EQ(ksrundialogprogram({program("echo picked; exit 1")}, answer), 1);
    EXPECT_EQ(ksrundialogprogram({program("exit 5")}, answer), 5);
    EXPECT_EQ(ksrundialogprogram({program("kill -9 $$")}, answer), -1);
    EXPECT_EQ(ksrundialogprogram({dir + "/missing"}, answer), -1);
    EXPECT_EQ(ksrundialogprogram({}, answer), -1);
    EXPECT_EQ(ksrundialogprogram({program("exit 0"), std::string("a\0b", 3)}, answer), -1);
    // An answer past a megabyte ends the program.
    EXPECT_EQ(ksrundialogprogram({program("head -c 3000000 /dev/zero; sleep 30")}, answer), -1);
    EXPECT_TRUE(answer.empty());
}

TEST(DialogTurn, OneDialogAtATime) {
    {
        KSDialogTurn first;
        ASSERT_TRUE(first);
        KSDialogTurn second;
        EXPECT_FALSE(second);
    }
    // The second going first does not free the turn the first holds.
    KSDialogTurn again;
    EXPECT_TRUE(again);
}

TEST_F(DialogProgram, NothingShowsWithoutADisplay) {
    // The tests run without one: every dialog answers at once.
    ASSERT_FALSE(ksdialogcanshow());
    KSExecContext ep;
    ep.copysvalue(KSString("kept"));
    KSString type("Text|txt");
    ksanswerfile(ep, KSString("T"), KSString("P"), &type, 1, KSString("/tmp"), 0);
    EXPECT_EQ(ep.getstring(), "kept");  // a dialog that was not made changes nothing
    KSresultvar->clear();
    ksanswercolor(ep, KSString(), KSString("red"), false);
    EXPECT_EQ(ep.getstring(), "");
    KSExecContext r;
    KSresultvar->eval(r);
    EXPECT_EQ(r.getstring(), "Cancel");
    KSpageformat.reset();
    KSprintchoice.reset();
    EXPECT_FALSE(ksprintdialog());
    EXPECT_FALSE(KSprintchoice.has_value());
    KSresultvar->clear();
    kspagesetup(ep, KSString(), false);
    KSresultvar->eval(r);
    EXPECT_EQ(r.getstring(), "Cancel");
    EXPECT_FALSE(KSpageformat.has_value());
}

}  // namespace
