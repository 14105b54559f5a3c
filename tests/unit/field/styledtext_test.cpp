// Mac styled text (one-byte text and a TextEdit style table in host order)
// and the style stack the importers share.
#include <cstring>

#include "field/textformats.h"
#include "textfixture.h"

namespace {

// One row of the style table. The colour parts default to black, so {0, 22, 0, 10} gives a start,
// a family, a plain face and a size and leaves red, green and blue at 0.
struct Entry {
    uint32_t start;
    int16_t family;
    uint8_t face;
    int16_t size;
    uint16_t red = 0, green = 0, blue = 0;
};

// Takes the count apart from the entries so that a test can write a header that disagrees with the
// rows after it: one entry with a count of 40 still makes 2 + 20 = 22 bytes.
std::string table(const std::vector<Entry>& entries, uint16_t count) {
    // Zero-filled because bytes 4 to 7 and byte 11 of a row are not written below. Rows begin at
    // 2, 22, 42 and so on, where a uint32_t need not be aligned, hence the memcpy calls.
    std::string t(2 + 20 * entries.size(), '\0');
    std::memcpy(t.data(), &count, 2);
    for (size_t i = 0; i < entries.size(); i++) {
        char* e = t.data() + 2 + 20 * i;
        std::memcpy(e, &entries[i].start, 4);
        std::memcpy(e + 8, &entries[i].family, 2);
        e[10] = char(entries[i].face);
        std::memcpy(e + 12, &entries[i].size, 2);
        std::memcpy(e + 14, &entries[i].red, 2);
        std::memcpy(e + 16, &entries[i].green, 2);
        std::memcpy(e + 18, &entries[i].blue, 2);
    }
    return t;
}

// Reads row i back from the offsets table() writes. Green and blue are not read and stay 0. The
// range is not checked, so t must hold at least 2 + 20 * (i + 1) bytes.
Entry entryat(const std::string& t, size_t i) {
    Entry e{};
    const char* p = t.data() + 2 + 20 * i;
    std::memcpy(&e.start, p, 4);
    std::memcpy(&e.family, p + 8, 2);
    e.face = uint8_t(p[10]);
    std::memcpy(&e.size, p + 12, 2);
    std::memcpy(&e.red, p + 14, 2);
    return e;
}

}  // namespace

class StyledText : public TextTest {
protected:
    // Runs before the base destructor, so the ring goes while the owner and the fonts still exist.
    ~StyledText() override { ksdeleteparagraphs(ring); }

    // "[text|font,size,style]" for each run of each paragraph.
    std::vector<std::string> runs() {
        std::vector<std::string> v;
        for (KSParagraph* p : ksringsnapshot(ring)) {
            std::string s;
            for (KSBlock* b : ksringsnapshot(p->getblocks())) {
                s += '[';
                s.append(p->gettext() + b->getindex(), b->getbytelength());
                const char* name;
                uint16_t size, style;
                // A run with no font of its own prints its text alone, as in "[ab]", which keeps
                // it apart from a run that was given the owner's font.
                if (b->getfont(name, size, style))
                    s += "|" + std::string(name) + "," + std::to_string(size) + "," + std::to_string(style);
                KSColor c;
                if (b->getcolor(c)) s += "|" + std::to_string(c.red >> 8);
                s += ']';
            }
            v.push_back(s);
        }
        return v;
    }

    KSParagraph* ring = nullptr;
};

TEST_F(StyledText, EntriesStyleTheRangesUpToTheNextEntry) {
    // Offset 5 is the newline, so the second entry covers the break and all of "fg", and neither
    // paragraph is cut into two runs.
    std::string t = table({{0, 22, 0, 10}, {5, 20, 1 | 2 | 4, 18, 0xFFFF}}, 2);
    ring = ksimportstyled(KSString("abcde\nfg"), KSString(t), &owner, false);
    // Bold is weight 7, italic 0x100, underline 0x1000; an entry's colour is
    // always set (black here for the first).
    EXPECT_EQ(runs(), (std::vector<std::string>{"[abcde|Courier,10," + std::to_string(0x55) + "|0]",
                                                "[fg|Times,18," + std::to_string(0x1157) + "|255]"}));
}

TEST_F(StyledText, BadTablesNeverStyleOutsideTheText) {
    struct Case {
        const char* what;
        std::string styles;
        std::vector<std::string> want;
    };
    const std::string plain55 = std::to_string(0x55);
    // Text before the first start stays plain. A start of 99 in 8 bytes of text is dropped and the
    // entry before it runs to the end; a start of 1 after one of 4 is dropped too, so Geneva (3)
    // never shows. Face 32 turns 0x55 into 0x35 and face 64 turns it into 0x75.
    const std::vector<Case> cases = {
        {"no table", "", {"[abcdefgh]"}},
        {"one byte", std::string(1, '\x01'), {"[abcdefgh]"}},
        {"count beyond the entries present", table({{2, 4, 0, 9}}, 40),
         {"[ab][cdefgh|Monaco,9," + plain55 + "|0]"}},
        {"a start past the text", table({{0, 4, 0, 9}, {99, 3, 0, 9}}, 2), {"[abcdefgh|Monaco,9," + plain55 + "|0]"}},
        {"a start going back", table({{4, 4, 0, 9}, {1, 3, 0, 9}}, 2),
         {"[abcd][efgh|Monaco,9," + plain55 + "|0]"}},
        {"condensed and extended", table({{0, 4, 32, 9}, {4, 4, 64, 9}}, 2),
         {"[abcd|Monaco,9," + std::to_string(0x35) + "|0][efgh|Monaco,9," + std::to_string(0x75) + "|0]"}},
    };
    for (const Case& c : cases) {
        ring = ksimportstyled(KSString("abcdefgh"), KSString(c.styles), &owner, false);
        EXPECT_EQ(runs(), c.want) << c.what;
        ksdeleteparagraphs(ring);
    }
}

TEST_F(StyledText, ExportWritesOffsetsInTheExportedTextAndUnderlineInTheFace) {
    const char* html = "<p>ab<u>cd</u></p><p><font face=\"Geneva\" size=\"9\" color=\"#FF0000\"><b>e</b></font></p>";
    ring = ksimporthtml(KSString(html), &owner, nullptr);
    std::string text, t;
    ksexporttext(ring, nullptr, false, text);
    EXPECT_EQ(text, "abcd\ne");
    ksexportstyled(ring, nullptr, false, t);
    uint16_t count;
    std::memcpy(&count, t.data(), 2);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(t.size(), 2u + 60);
    // The newline between the paragraphs takes offset 4 in the exported text, so "e" starts at 5.
    Entry a = entryat(t, 0), b = entryat(t, 1), c = entryat(t, 2);
    EXPECT_EQ(a.start, 0u);
    EXPECT_EQ(b.start, 2u);
    EXPECT_EQ(b.face, 4);
    EXPECT_EQ(c.start, 5u);
    EXPECT_EQ(c.family, 3);
    EXPECT_EQ(c.face, 1);
    EXPECT_EQ(c.size, 9);
    EXPECT_EQ(c.red, 0xFFFF);
    // In UTF-16 every offset doubles.
    t.clear();
    ksexportstyled(ring, nullptr, true, t);
    EXPECT_EQ(entryat(t, 2).start, 10u);

    // Read back, the runs keep their faces (a family the table does not
    // name is the owner's font).
    std::string one;
    // The table in t now has UTF-16 offsets, while text is one byte a character, so the import
    // needs a table exported afresh.
    ksexportstyled(ring, nullptr, false, one);
    ksdeleteparagraphs(ring);
    ring = ksimportstyled(KSString(text), KSString(one), &owner, false);
    const std::string plain = std::to_string(0x55);
    EXPECT_EQ(runs(), (std::vector<std::string>{"[ab|Fixed,12," + plain + "|0][cd|Fixed,12," +
                                                    std::to_string(0x1055) + "|0]",
                                                "[e|Geneva,9," + std::to_string(0x57) + "|255]"}));
}

TEST_F(StyledText, StyleStackOpensAndClosesByTag) {
    KSImportStyle bold, big, italic;
    bold.style = 0x7;
    big.size = 20;
    italic.style = 0x100;
    KSStyleStack s{KSImportStyle()};
    s.importstyles(1, bold, false);
    s.importstyles(2, big, false);
    s.importstyles(3, italic, false);
    // Styles of open levels combine: 0x7 from tag 1 and 0x100 from tag 3.
    EXPECT_EQ(s.top().style, 0x107);
    // Closing an inner level out of order keeps what the others set.
    s.importstyles(1, KSImportStyle(), true);
    EXPECT_EQ(s.top().style, 0x100);
    EXPECT_EQ(s.top().size, 20);
    // A close without an open changes nothing.
    s.importstyles(9, KSImportStyle(), true);
    EXPECT_EQ(s.getdepth(), 2);
    s.importstyles(3, KSImportStyle(), true);
    s.importstyles(2, KSImportStyle(), true);
    EXPECT_EQ(s.getdepth(), 0);
    EXPECT_EQ(s.top().size, 0);

    // Past the limit opens are ignored, and so are the closes that match
    // them: the level opened first stays.
    s.importstyles(1, bold, false);
    // Tag 1 already holds one level, so KS_STYLE_DEPTH - 1 of these opens fit and the last 4 are
    // ignored.
    for (int i = 0; i < KS_STYLE_DEPTH + 3; i++) s.importstyles(2, big, false);
    EXPECT_EQ(s.getdepth(), KS_STYLE_DEPTH);
    // This open is ignored as well, so the close after it must be matched to it and not to the
    // first level of tag 1. The second close then reaches that level and the style falls to 0.
    s.importstyles(1, bold, false);
    s.importstyles(1, KSImportStyle(), true);
    EXPECT_EQ(s.top().style, 0x7);
    s.importstyles(1, KSImportStyle(), true);
    EXPECT_EQ(s.top().style, 0);
}
