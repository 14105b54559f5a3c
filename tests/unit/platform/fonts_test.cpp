// The engine's fonts on the system's: the DejaVu faces the build installs,
// found through fontconfig and measured with FreeType.
#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/font.h"
#include "script/execcontext.h"

namespace {

class SystemFonts : public ::testing::Test {
protected:
    SystemFonts() : saved(KSfontservices) { KSfontservices = kssystemfonts(); }
    ~SystemFonts() override { KSfontservices = saved; }
    KSFontServices saved;
    KSFontList list;
};

// What fc-match answers for a pattern: the file of the face it picks.
std::string fcmatch(const std::string& pattern) {
    std::string command = "fc-match -f '%{file}' '" + pattern + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
    return out;
}

std::string facefile(const KSFontStruct* f) { return f ? kshostfontfile(ksfontface(*f)) : ""; }

std::string basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string utf16(const std::u16string& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

}  // namespace

TEST_F(SystemFonts, OneRecordForAnyCaseOnTheDefaultFace) {
    KSFontStruct* f = list.getfont("helvetica", 12, 0x55);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(list.getfont("Helvetica", 12, 0x55), f);
    std::string expected = fcmatch("DejaVu Sans");
    ASSERT_FALSE(expected.empty()) << "fc-match gave nothing";
    EXPECT_EQ(facefile(f), expected);
    EXPECT_EQ(f->size, 12);
    EXPECT_EQ(f->face, 0);
    EXPECT_FALSE(f->unicode);
    // DejaVu is taller than its size: the ascent is the size.
    EXPECT_EQ(f->ascent, 12);
}

// The style words of the edge cases, and the faces fontconfig gives them.
TEST_F(SystemFonts, StyleWordsChooseTheFace) {
    struct Case {
        uint16_t style;
        uint16_t face;
        const char* pattern;
    } cases[] = {
        {0x57, FACE_BOLD, "DejaVu Sans:weight=bold"},
        {0x35, FACE_CONDENSE, "DejaVu Sans:width=75"},
        {0x255, FACE_ITALIC, "DejaVu Sans:slant=italic"},
        {0, FACE_CONDENSE, "DejaVu Sans:width=75"},
    };
    for (const Case& c : cases) {
        KSFontStruct* f = list.getfont("Geneva", 12, c.style);
        EXPECT_EQ(f->face, c.face) << std::hex << c.style;
        EXPECT_EQ(facefile(f), fcmatch(c.pattern)) << std::hex << c.style;
    }
}

TEST_F(SystemFonts, DescentIsASeventhOfTheSizePlusOne) {
    EXPECT_EQ(list.getfont("Geneva", 10, 0x55)->descent, 2u);
    EXPECT_EQ(list.getfont("Geneva", 14, 0x55)->descent, 3u);
}

// The classic names, the substitution rows and names no face has.
TEST_F(SystemFonts, NamesFindTheirStandIns) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"Courier", "DejaVuSansMono.ttf"},      {"monaco", "DejaVuSansMono.ttf"},
        {"Times", "DejaVuSerif.ttf"},           {"New York", "DejaVuSerif.ttf"},
        {"Charter", "DejaVuSansMono.ttf"},      {"terminal", "DejaVuSansMono.ttf"},
        {"New Century Schoolbook", "DejaVuSerif.ttf"}, {"System", "DejaVuSans.ttf"},
        {"fixed", "DejaVuSans.ttf"},            {"MS Sans Serif", "DejaVuSans.ttf"},
        {"Lucida Grande", "DejaVuSans.ttf"},    {"Chicago", "DejaVuSans.ttf"},
        {"no such face at all", "DejaVuSans.ttf"}, {"DejaVu Serif", "DejaVuSerif.ttf"},
        {"dejavu sans mono", "DejaVuSansMono.ttf"},
    };
    for (const Case& c : cases) EXPECT_EQ(basename(facefile(list.getfont(c.name, 12, 0x55))), c.file) << c.name;
    // A name no family has gets family 0, the default face.
    EXPECT_EQ(list.getfont("no such face at all", 12, 0x55)->family, 0);
}

TEST_F(SystemFonts, CharsetsMakeUnicodeFonts) {
    KSFontStruct* osaka = list.getfont("Osaka,Japanese", 12, 0x55);
    EXPECT_TRUE(osaka->unicode);
    EXPECT_EQ(osaka->charset, 2);
    for (uint8_t w : osaka->widths) EXPECT_EQ(w, 0);
    KSFontStruct* english = list.getfont("Geneva,English", 12, 0x55);
    EXPECT_FALSE(english->unicode);
    EXPECT_GT(english->widths[uint8_t('H')], 0);

    // UTF-16 in a Unicode font of the same face measures as the 8-bit text;
    // an odd last byte is ignored.
    KSFontStruct* plain = list.getfont("DejaVu Sans", 12, 0x55);
    KSFontStruct* wide = list.getfont("DejaVu Sans,Unicode", 12, 0x55);
    ASSERT_TRUE(wide->unicode);
    std::string hello = utf16(u"Hello");
    uint32_t w = kstextwidth(plain, "Hello", 5);
    EXPECT_GT(w, 20u);
    EXPECT_EQ(kstextwidth(wide, hello.data(), uint32_t(hello.size())), w);
    EXPECT_EQ(kstextwidth(wide, (hello + "H").data(), uint32_t(hello.size() + 1)), w);
    // Control characters take no space.
    EXPECT_EQ(kstextwidth(plain, "Hel\nlo\t", 7), w);
}

// Characters a face lacks come from a face that has them, surrogate pairs too.
TEST_F(SystemFonts, MissingCharactersFromFallbackFaces) {
    KSFontStruct* mono = list.getfont("DejaVu Sans Mono,Unicode", 12, 0x55);
    KSFontStruct* sans = list.getfont("DejaVu Sans,Unicode", 12, 0x55);
    for (std::u16string text : {std::u16string(u"\u01C4"), std::u16string(u"\U00010300")}) {
        std::string t = utf16(text);
        uint32_t w = kstextwidth(sans, t.data(), uint32_t(t.size()));
        EXPECT_GT(w, 0u);
        EXPECT_EQ(kstextwidth(mono, t.data(), uint32_t(t.size())), w);
        const KSHostGlyph& fromsans = kshostfontglyph(ksfontface(*sans), text.size() == 1 ? text[0] : 0x10300);
        std::vector<uint8_t> coverage = fromsans.coverage;
        EXPECT_EQ(kshostfontglyph(ksfontface(*mono), text.size() == 1 ? text[0] : 0x10300).coverage, coverage);
    }
}

// A face so large that a width does not fit the table is measured whole.
TEST_F(SystemFonts, WideFontsMeasureBeyondTheTable) {
    KSFontStruct* big = list.getfont("DejaVu Sans", 400, 0x55);
    EXPECT_EQ(big->wide, 1);
    KSFontStruct* wide = list.getfont("DejaVu Sans,Unicode", 400, 0x55);
    std::string w = utf16(u"W");
    EXPECT_GT(kstextwidth(big, "W", 1), 255u);
    EXPECT_EQ(kstextwidth(big, "W", 1), kstextwidth(wide, w.data(), 2));
}

TEST_F(SystemFonts, ASizeOfZeroFirst) {
    KSFontStruct* f = list.getfont("Nothing Like It", 0, 0x55);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ascent, 0);
    EXPECT_EQ(list.getfont("nothing like it", 0, 0x57), f);
    EXPECT_LE(kstextwidth(f, "abc", 3), 9u);
}

TEST_F(SystemFonts, FamilyNamesAndSizes) {
    KSExecContext ep;
    list.getfontnames(ep);
    std::string names = ep.getstring();
    std::vector<std::string> lines;
    for (size_t at = 0; at <= names.size();) {
        size_t end = names.find('\n', at);
        if (end == std::string::npos) end = names.size();
        lines.push_back(names.substr(at, end - at));
        at = end + 1;
    }
    auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    bool sans = false, mono = false;
    for (size_t i = 0; i < lines.size(); i++) {
        ASSERT_FALSE(lines[i].empty());
        EXPECT_NE(lines[i][0], '.');
        EXPECT_NE(lines[i][0], '%');
        if (i) {
            EXPECT_LT(lower(lines[i - 1]), lower(lines[i])) << "sorted, each once";
        }
        sans |= lines[i] == "DejaVu Sans";
        mono |= lines[i] == "DejaVu Sans Mono";
    }
    EXPECT_TRUE(sans && mono) << names;

    list.getfontsizes("DejaVu Sans", ep);
    std::string sizes;
    for (int s = 6; s <= 72; s++) sizes += (s > 6 ? "\n" : "") + std::to_string(s);
    EXPECT_EQ(ep.getstring(), sizes);
    // A classic name answers the sizes of the face drawn for it.
    list.getfontsizes("Helvetica", ep);
    EXPECT_EQ(ep.getstring(), sizes);
    for (const char* unknown : {"No Such Family", ""}) {
        list.getfontsizes(unknown, ep);
        EXPECT_EQ(ep.getstring(), "") << unknown;
    }
}
