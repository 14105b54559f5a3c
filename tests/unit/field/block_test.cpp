#include "field/block.h"

#include <gtest/gtest.h>

#include "object/globalproperties.h"
#include "script/keywordids.h"
#include "textfixture.h"

namespace {

using Runs = TextTest;

// Where a run breaks to fit a width: after trailing spaces, before the word
// that does not fit, after a word longer than an empty line.
TEST_F(Runs, FitBreaksAtWords) {
    struct Case {
        const char* text;
        int32_t x, maxwidth;
        bool firstonline;
        bool fits, split;
        std::vector<std::string> pieces;
    } cases[] = {
        {"hello world foo", 0, 100, true, true, true, {"hello world ", "foo"}},  // 12 x 8 = 96
        {"hello world foo", 0, 90, true, true, true, {"hello world ", "foo"}},   // the space hangs over
        {"hello world foo", 0, 200, true, true, false, {"hello world foo"}},
        {"abcdefghijklmnopqrst more", 0, 100, true, true, true, {"abcdefghijklmnopqrst ", "more"}},
        {"abcdefghijklmnopqrst more", 40, 60, false, false, false, {"abcdefghijklmnopqrst more"}},
        {"abcdefghijklmnopqrst", 0, 100, true, true, false, {"abcdefghijklmnopqrst"}},
        {"hello world", 50, 40, false, false, false, {"hello world"}},
        {"  hello", 90, 8, false, true, true, {"  ", "hello"}},
        {"a\tbb cc", 0, 60, true, true, true, {"a\tbb ", "cc"}},  // the tab goes to 40
        {"", 0, 100, true, false, false, {""}},
    };
    owner.stops = {40};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KSParagraph& p = paragraph(c.text);
        bool split = !c.split;
        EXPECT_EQ(p.getblocks()->fit(c.x, c.maxwidth, c.firstonline, owner.font, split), c.fits);
        EXPECT_EQ(split, c.split);
        EXPECT_EQ(pieces(p), c.pieces);
    }
}

// Unicode runs of East Asian fonts break between any two characters, and
// a character that passes the edge goes to the next line; a Russian font
// breaks at words.
TEST_F(Runs, UnicodeRunsBreakAnywhereInEastAsianFonts) {
    const std::string kana = [] {
        std::string s;
        for (uint16_t u : {0x3042, 0x3044, 0x3046, 0x3048, 0x304A}) s.append(reinterpret_cast<const char*>(&u), 2);
        return s;
    }();
    struct Case {
        const char* font;
        std::string text;
        int32_t maxwidth;
        bool firstonline;
        bool fits;
        uint16_t headbytes;  // what stays in the run
    } cases[] = {
        {"Fixed,Japanese", kana, 20, true, true, 4},   // the third character passes 20
        {"Fixed,Japanese", kana, 24, true, true, 6},   // ... and ends exactly at 24
        {"Fixed,Japanese", kana, 4, true, true, 2},    // a line keeps one
        {"Fixed,Japanese", kana, 4, false, false, 10}, // or breaks before the run
        {"Fixed,Japanese", utf16("hello world"), 20, true, true, 4},
        {"Fixed,Russian", utf16("hello world foo"), 100, true, true, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.maxwidth));
        owner.font = fixed(c.font);
        KSParagraph& p = paragraph(c.text);
        KSBlock* run = p.getblocks();
        ASSERT_TRUE(run->isunicode());
        bool split;
        EXPECT_EQ(run->fit(0, c.maxwidth, c.firstonline, owner.font, split), c.fits);
        EXPECT_EQ(run->getbytelength(), c.headbytes);
    }
}

// A Unicode run ends at its last whole unit, whatever its byte length.
TEST_F(Runs, OddUnicodeRunsEndAtTheLastWholeUnit) {
    owner.font = fixed("Fixed,Japanese");
    KSParagraph& p = paragraph(utf16("a\tb") + "\t");
    KSBlock* run = p.getblocks();
    EXPECT_EQ(run->getbytelength(), 7);
    EXPECT_EQ(run->getlength(), 3);
    owner.stops = {40};
    EXPECT_EQ(run->getwidth(nullptr, 0, owner.font), 48);  // a, tab to 40, b
    EXPECT_EQ(run->getcursorindex(0, 1000, false, false, owner.font), 6);
    EXPECT_EQ(run->findtab(4, 7), 7);  // the odd byte is no tab
    EXPECT_FALSE(run->isspace(6));
    EXPECT_EQ(run->alignindex(5), 4);
    TextContext dc;
    run->draw(dc, 0, 0, 20, 0, 0, "Fixed,Japanese", 12, 0x55, owner.font);
    ASSERT_EQ(dc.texts.size(), 2u);
    EXPECT_EQ(dc.texts[1].text, utf16("b"));
    EXPECT_EQ(dc.texts[1].x, 40);
}

TEST_F(Runs, AscentAndDescentFollowTheShift) {
    struct Case {
        int16_t shift;
        int32_t ascent, descent;
    } cases[] = {{0, 12, 4}, {3, 9, 7}, {-3, 15, 1}, {20, 0, 24}, {-20, 32, 0}};
    KSBlock* run = paragraph("x").getblocks();
    for (const Case& c : cases) {
        run->setshift(c.shift);
        EXPECT_EQ(run->getascent(owner.font), c.ascent) << c.shift;
        EXPECT_EQ(run->getdescent(owner.font), c.descent) << c.shift;
    }
    run->setshift(0);
    EXPECT_FALSE(run->getflag(BF_SHIFT));  // a shift of 0 is none
}

// The index at an x: the character under it, or the nearer boundary; past
// a line that wrapped, before the character it broke at.
TEST_F(Runs, CursorIndexAtAnX) {
    struct Case {
        int32_t x;
        bool charmode;
        uint16_t index;
    } cases[] = {{11, true, 1}, {11, false, 1}, {13, true, 1}, {13, false, 2}, {0, false, 0},
                 {3, false, 0}, {4, false, 1},  {-5, true, 0},  {100, false, 3}, {23, true, 2}};
    KSBlock* abc = paragraph("abc").getblocks();
    for (const Case& c : cases)
        EXPECT_EQ(abc->getcursorindex(0, c.x, c.charmode, true, owner.font), c.index) << c.x << " " << c.charmode;

    KSParagraph& p = paragraph("abc def");
    std::vector<KSBlock*> runs = cutat(p, {4});
    EXPECT_EQ(runs[0]->getcursorindex(0, 100, false, true, owner.font), 3);
    EXPECT_EQ(runs[0]->getcursorindex(0, 100, false, false, owner.font), 4);
    EXPECT_EQ(runs[1]->getcursorindex(32, 100, false, true, owner.font), 7);
    EXPECT_EQ(runs[1]->getcursorx(32, 6, owner.font), 16);
    EXPECT_EQ(runs[1]->getcursorx(32, 1, owner.font), 0);

    // A tab is as wide as its advance from where it stands.
    owner.stops = {40};
    KSBlock* tab = paragraph("a\tb").getblocks();
    EXPECT_EQ(tab->getcursorindex(0, 30, true, false, owner.font), 1);
    EXPECT_EQ(tab->getcursorindex(0, 30, false, false, owner.font), 2);
    EXPECT_EQ(tab->getcursorindex(0, 20, false, false, owner.font), 1);
}

// The font system is asked once for a plain run, every time for one with a
// tab (its width depends on where it stands).
TEST_F(Runs, WidthIsCachedOnlyWithoutTabs) {
    static int calls;
    static uint32_t (*measure)(const KSFontStruct&, const uint16_t*, uint32_t);
    calls = 0;
    measure = KSfontservices.unicodewidth;
    KSfontservices.unicodewidth = [](const KSFontStruct& f, const uint16_t* u, uint32_t n) {
        calls++;
        return measure(f, u, n);
    };
    owner.font = fixed("Fixed,Japanese");
    KSBlock* plain = paragraph(utf16("hello")).getblocks();
    EXPECT_EQ(plain->getwidth(nullptr, 0, owner.font), 40);
    int first = calls;
    EXPECT_GT(first, 0);
    EXPECT_EQ(plain->getwidth(nullptr, 0, owner.font), 40);
    EXPECT_EQ(plain->getwidth(nullptr, 30, owner.font), 40);
    EXPECT_EQ(calls, first);
    plain->clearwidth();
    plain->getwidth(nullptr, 0, owner.font);
    EXPECT_GT(calls, first);

    owner.stops = {20};
    KSBlock* tabbed = paragraph(utf16("a\tb")).getblocks();
    EXPECT_EQ(tabbed->getwidth(nullptr, 0, owner.font), 28);
    calls = 0;
    EXPECT_EQ(tabbed->getwidth(nullptr, 4, owner.font), 24);  // the tab from 12 to 20
    EXPECT_GT(calls, 0);
    calls = 0;
    EXPECT_EQ(tabbed->getwidth(nullptr, 30, owner.font), 8 + 2 + 8);  // the tab from 38 to 40
    EXPECT_GT(calls, 0);

    // A printing context always measures, and its widths are not kept.
    struct Printer : TextContext {
        uint32_t gettype() const override { return CONTEXT_PRINTER; }
        uint32_t textwidth(KSFont*, const char*, uint16_t length) override { return length * 10u; }
    } printer;
    EXPECT_EQ(plain->getwidth(&printer, 0, owner.font), 100);
    EXPECT_EQ(plain->getwidth(nullptr, 0, owner.font), 40);
}

// Tab targets: the next stop, then stops repeating at the last interval;
// stops that do not rise (or a font without space width) repeat at the
// default interval of 8 spaces, at least a pixel.
TEST_F(Runs, TabTargets) {
    struct Case {
        std::vector<uint16_t> stops;
        std::vector<std::pair<int32_t, int32_t>> targets;  // x, target
    } cases[] = {
        {{20, 30}, {{0, 20}, {19, 20}, {20, 30}, {29, 30}, {30, 40}, {35, 40}, {41, 50}}},  // tabStops "20,10"
        {{}, {{0, 64}, {63, 64}, {64, 128}, {100, 128}}},                                  // 8 spaces of 8
        {{100}, {{0, 100}, {100, 200}, {250, 300}}},
        {{50, 50}, {{0, 50}, {50, 114}, {120, 178}}},
        {{50, 30}, {{0, 50}, {40, 50}, {50, 94}}},
        {{0}, {{0, 64}, {64, 128}}},
    };
    KSBlock* run = paragraph("\t").getblocks();
    for (const Case& c : cases) {
        owner.stops = c.stops;
        for (auto [x, target] : c.targets) EXPECT_EQ(x + run->gettabwidth(x, 0), target) << x;
    }

    // A font whose space has no width.
    KSfontservices = ksfixedwidthfonts(0, 12, 4);
    owner.font = fixed("Zero");
    KSfontservices = ksfixedwidthfonts(8, 12, 4);
    owner.stops.clear();
    EXPECT_EQ(run->gettabwidth(0, 0), 1);
    EXPECT_EQ(run->gettabwidth(7, 0), 1);
    owner.vgrid = true;
    EXPECT_EQ(run->gettabwidth(0, 0), 1);
    KSBlock* tabs = paragraph("\t\t\t").getblocks();
    EXPECT_EQ(tabs->getwidth(nullptr, 0, owner.font), 3);
}

// In a vGrid owner each tab goes to the stop of its column, even when the
// text before it is wider, and each column's text is clipped at the next.
TEST_F(Runs, VGridTabsGoToTheirColumnsStop) {
    owner.stops = {20, 40, 60};
    owner.vgrid = true;
    KSParagraph& p = paragraph("a\tbbbbbbbbbb\tc\td\te");
    std::vector<KSBlock*> runs = cutat(p, {13});
    KSBlock* second = runs[1];  // "c\td\te", after two tabs
    EXPECT_EQ(second->gettabwidth(48, 14), 12);  // the third tab to the third stop
    EXPECT_EQ(second->gettabwidth(68, 16), 12);  // a fourth column repeats the interval: 80
    EXPECT_EQ(runs[0]->gettabwidth(100, 12), -60);
    EXPECT_EQ(second->gettabwidth(40, 12), 0 + 1);  // at its stop already: a pixel

    TextContext dc;
    dc.clip = KSRectangle{0, 0, 500, 100};
    runs[0]->draw(dc, 0, 0, 20, 0, 0, "Fixed", 12, 0x55, owner.font);
    second->draw(dc, 40, 40, 20, 0, 0, "Fixed", 12, 0x55, owner.font);
    struct Want {
        const char* text;
        int16_t x;
        uint16_t clipwidth;
    } want[] = {{"a", 0, 18}, {"bbbbbbbbbb", 20, 18}, {"c", 40, 18}, {"d", 60, 18}, {"e", 80, 500}};
    ASSERT_EQ(dc.texts.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(dc.texts[i].text, want[i].text);
        EXPECT_EQ(dc.texts[i].x, want[i].x) << want[i].text;
        EXPECT_EQ(dc.texts[i].clip.width, want[i].clipwidth) << want[i].text;
    }
    EXPECT_EQ(dc.clip.width, 500);
}

// The selected part of a run is drawn in the owner's background colour; a
// link's colour comes back after it.
TEST_F(Runs, SelectionDrawsThreePieces) {
    owner.link.color = testcolor(7);
    owner.link.visitedcolor = testcolor(8);
    owner.link.hilitecolor = testcolor(9);

    struct Case {
        const char* name;
        uint16_t style;
        uint16_t look;
        bool autoarm, samehilite, owncolor, visited;
        uint16_t selstart, selend;
        std::vector<std::pair<std::string, uint32_t>> texts;
        size_t lines;
    } cases[] = {
        {"plain", 0, 2, false, false, false, false, 2, 4, {{"ab", 1}, {"cd", 2}, {"ef", 1}}, 0},
        {"all", 0, 2, false, false, false, false, 0, 9, {{"abcdef", 2}}, 0},
        {"none", 0, 2, false, false, false, false, 6, 9, {{"abcdef", 1}}, 0},
        {"native", 0, 4, false, false, false, false, 2, 4, {{"ab", 1}, {"cd", 1}, {"ef", 1}}, 0},
        {"native armed", 0, 4, true, false, false, false, 2, 4, {{"ab", 1}, {"cd", 2}, {"ef", 1}}, 0},
        {"native same", 0, 4, false, true, false, false, 2, 4, {{"ab", 1}, {"cd", 2}, {"ef", 1}}, 0},
        {"own colour", 0, 2, false, false, true, false, 2, 4, {{"ab", 5}, {"cd", 5}, {"ef", 5}}, 0},
        {"link", 0x4055, 2, false, false, false, false, 2, 4, {{"ab", 7}, {"cd", 2}, {"ef", 7}}, 3},
        {"visited", 0x4055, 2, false, false, false, true, 1, 6, {{"a", 8}, {"bcdef", 2}}, 2},
        {"underline", 0x1055, 2, false, false, false, false, 2, 4, {{"ab", 1}, {"cd", 2}, {"ef", 1}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSlookandfeel = c.look;
        owner.autoarm = c.autoarm;
        owner.colors[CR_HILITE] = c.samehilite ? owner.colors[CR_FOREGROUND] : testcolor(3);
        KSBlock* run = paragraph("abcdef").getblocks();
        if (c.style) run->setfontstyle(c.style);
        KSColor own = testcolor(5);
        if (c.owncolor) run->setcolor(&own, KSString());
        run->setvisited(c.visited);
        TextContext dc;
        dc.fore = 1;
        run->draw(dc, 10, 0, 20, c.selstart, c.selend, "Fixed", 12, 0x55, owner.font);
        ASSERT_EQ(dc.texts.size(), c.texts.size());
        int16_t x = 10;
        for (size_t i = 0; i < c.texts.size(); i++) {
            EXPECT_EQ(dc.texts[i].text, c.texts[i].first);
            EXPECT_EQ(dc.texts[i].fore, c.texts[i].second) << c.texts[i].first;
            EXPECT_EQ(dc.texts[i].x, x);
            EXPECT_EQ(dc.texts[i].y, 20);
            x = int16_t(x + 8 * c.texts[i].first.size());
        }
        EXPECT_EQ(dc.lines.size(), c.lines);
        for (const KSSegment& s : dc.lines) EXPECT_EQ(s.y1, 21);
        EXPECT_EQ(dc.fore, 1u);  // the owner's foreground for the next run
    }
}

// Underline, strikeout, box and 3-D box; a shift moves the baseline; an own
// background fills the text's box; the context is left as the next run
// expects it.
TEST_F(Runs, StylesDrawAroundTheText) {
    KSParagraph& p = paragraph("abcd");
    KSBlock* run = p.getblocks();
    run->setfontstyle(0x3455);  // underline, strikeout, box
    run->setshift(2);
    KSColor back = testcolor(6);
    run->setbackcolor(&back, KSString("gray"));
    TextContext dc;
    dc.fore = 1;
    run->draw(dc, 10, 0, 20, 0, 0, "Fixed", 12, 0x55, owner.font);
    ASSERT_EQ(dc.texts.size(), 1u);
    EXPECT_EQ(dc.texts[0].y, 22);
    EXPECT_TRUE(dc.texts[0].filled);
    ASSERT_EQ(dc.lines.size(), 2u);
    EXPECT_EQ(dc.lines[0], (KSSegment{10, 23, 41, 23}));
    EXPECT_EQ(dc.lines[1], (KSSegment{10, 16, 41, 16}));
    ASSERT_EQ(dc.rects.size(), 1u);
    EXPECT_EQ(dc.rects[0], (KSRectangle{9, 10, 35, 16}));
    EXPECT_EQ(dc.rectcolors[0], 4u);  // the border colour
    EXPECT_EQ(dc.fore, 1u);           // and the foreground back for the next run
    EXPECT_EQ(dc.back, dc.getwhite().pixel);
    EXPECT_EQ(dc.font, owner.font);

    run->setfontstyle(0x855);
    run->setshift(0);
    run->draw(dc, 10, 0, 20, 0, 0, "Fixed", 12, 0x55, owner.font);
    ASSERT_EQ(owner.frames.size(), 1u);
    EXPECT_EQ(owner.frames[0], (KSRectangle{9, 8, 34, 16}));

    // An own colour counts whatever its pixel: opaque white on a 32-bit
    // screen is all ones.
    KSColor white = testcolor(0xFFFFFFFF);
    run->setcolor(&white, KSString("white"));
    dc.texts.clear();
    run->draw(dc, 10, 0, 20, 0, 0, "Fixed", 12, 0x55, owner.font);
    ASSERT_EQ(dc.texts.size(), 1u);
    EXPECT_EQ(dc.texts[0].fore, 0xFFFFFFFFu);
    EXPECT_EQ(dc.fore, 1u);
}

TEST_F(Runs, FontsOfTheirOwn) {
    KSStack stack;
    owner.stack = &stack;
    KSParagraph& p = paragraph("hello");
    KSBlock* run = p.getblocks();
    run->setfontname(KSString("Courier"));
    const char* name;
    uint16_t size, style;
    ASSERT_TRUE(run->getfont(name, size, style));
    EXPECT_STREQ(name, "Courier");
    EXPECT_EQ(size, 12);  // the owner's
    EXPECT_EQ(style, 0x55);
    run->setfontsize(18);
    run->setfontstyle(0x57);
    ASSERT_TRUE(run->getfont(name, size, style));
    EXPECT_EQ(size, 18);
    EXPECT_EQ(style, 0x57);
    ASSERT_LT(run->getfontindex(), stack.getfonts().size());
    const KSStackFont& entry = stack.getfonts()[run->getfontindex()];
    EXPECT_EQ(entry.name, "Courier");
    EXPECT_EQ(entry.size, 18);
    EXPECT_EQ(entry.style, 0x57);
    EXPECT_EQ(run->getfontstruct(owner.font), list->getfont(KSString("Courier"), 18, 0x57));
    run->setfontsize(0);  // 0: the owner's size
    run->getfont(name, size, style);
    EXPECT_EQ(size, 12);

    // Moved to another stack, the run finds or adds its font there.
    KSStack other;
    other.getfontindex("Times", 10, 0x55);
    owner.stack = &other;
    run->changestack(&stack);
    ASSERT_LT(run->getfontindex(), other.getfonts().size());
    EXPECT_EQ(run->getfontindex(), 1);
    EXPECT_EQ(other.getfonts()[1].name, "Courier");

    // An empty textFont gives the run back to the owner's font.
    run->setfontname(KSString());
    EXPECT_FALSE(run->getfont(name, size, style));
    EXPECT_EQ(run->getfontstruct(owner.font), owner.font);
    EXPECT_EQ(run->getwidth(nullptr, 0, owner.font), 40);

    // A font-table index out of range reads as helvetica 14 plain.
    KSBlock* lost = paragraph("x").getblocks();
    lost->setfontsize(20);
    lost->close();
    KSStack empty;
    owner.stack = &empty;
    lost->open();
    ASSERT_TRUE(lost->getfont(name, size, style));
    EXPECT_STREQ(name, "helvetica");
    EXPECT_EQ(size, 14);
    EXPECT_EQ(style, 0x55);
}

// Cut pieces of a run lose link text and image source; the pieces layout
// makes keep them, so that a wrapped link stays one link.
TEST_F(Runs, CopiesAndCutPieces) {
    KSParagraph& p = paragraph("hello world foo");
    KSBlock* run = p.getblocks();
    run->setlinktext(KSString("target"));
    KSColor red = testcolor(5);
    run->setcolor(&red, KSString("red"));
    KSBlock copy(*run);
    ASSERT_NE(copy.getlinktext(), nullptr);
    EXPECT_EQ(*copy.getlinktext(), "target");
    EXPECT_STREQ(copy.getcolorname(), "red");
    EXPECT_EQ(copy.getopened(), 0);
    EXPECT_TRUE(copy.sameattributes(*run));

    bool split;
    ASSERT_TRUE(run->fit(0, 100, true, owner.font, split));
    ASSERT_TRUE(split);
    KSBlock* wrapped = run->nextof<KSBlock>();
    ASSERT_NE(wrapped->getlinktext(), nullptr);
    EXPECT_EQ(wrapped->getopened(), 1);
    EXPECT_TRUE(wrapped->sameattributes(*run));

    KSBlock* cut = run->split(6);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(pieces(p), (std::vector<std::string>{"hello ", "world ", "foo"}));
    EXPECT_EQ(cut->getlinktext(), nullptr);
    EXPECT_STREQ(cut->getcolorname(), "red");
    EXPECT_FALSE(cut->sameattributes(*run));
    EXPECT_EQ(run->split(0), nullptr);
    EXPECT_EQ(run->split(6), nullptr);
}

TEST_F(Runs, SameAttributes) {
    KSParagraph& p = paragraph("aa\tbbccddeeff");
    std::vector<KSBlock*> r = cutat(p, {2, 4, 6, 8, 10, 12});
    KSColor red = testcolor(5), blue = testcolor(6);
    EXPECT_TRUE(r[0]->sameattributes(*r[1]));  // a tab is no attribute
    r[2]->setcolor(&red, KSString());
    r[3]->setcolor(&red, KSString());
    EXPECT_TRUE(r[2]->sameattributes(*r[3]));
    r[3]->setcolor(&blue, KSString());
    EXPECT_FALSE(r[2]->sameattributes(*r[3]));
    r[4]->setlinktext(KSString("one"));
    r[5]->setlinktext(KSString("two"));
    EXPECT_FALSE(r[4]->sameattributes(*r[5]));  // two links stay two
    r[5]->setlinktext(KSString("one"));
    EXPECT_TRUE(r[4]->sameattributes(*r[5]));
    r[5]->setshift(2);
    EXPECT_FALSE(r[4]->sameattributes(*r[5]));
    r[6]->setimagesource(KSString("x"));
    KSBlock same(*r[6]);
    EXPECT_FALSE(r[6]->sameattributes(same));  // image runs never merge
}

// An image run measures and draws its image; a source that names none, or
// an image that goes away, leaves a text run.
TEST_F(Runs, ImageRuns) {
    KSObject image;
    image.setrect(KSRectangle{0, 0, 20, 30});
    owner.images["logo"] = &image;
    KSParagraph& p = paragraph("aXb");
    std::vector<KSBlock*> r = cutat(p, {1, 2});
    KSBlock* run = r[1];
    KSColor red = testcolor(5);
    run->setimagesource(KSString("logo"));
    run->setcolor(&red, KSString("red"));
    EXPECT_EQ(run->getcolorname(), nullptr);  // an image run keeps no colour names
    EXPECT_EQ(run->getimage(), &image);
    EXPECT_EQ(owner.users, std::vector<KSBlock*>{run});
    EXPECT_EQ(run->getwidth(nullptr, 0, owner.font), 20);
    EXPECT_EQ(run->getascent(owner.font), 30);
    EXPECT_EQ(run->getdescent(owner.font), 0);
    run->setshift(5);
    EXPECT_EQ(run->getascent(owner.font), 25);
    EXPECT_EQ(run->getdescent(owner.font), 5);
    run->setshift(0);
    EXPECT_EQ(run->getcursorindex(8, 9, false, false, owner.font), 1);
    EXPECT_EQ(run->getcursorindex(8, 10, false, false, owner.font), 2);
    EXPECT_EQ(run->getcursorindex(8, 15, true, false, owner.font), 1);
    bool split;
    EXPECT_TRUE(run->fit(8, 5, true, owner.font, split));
    EXPECT_FALSE(run->fit(8, 5, false, owner.font, split));

    TextContext dc;
    run->draw(dc, 18, 8, 40, 0, 0, "Fixed", 12, 0x55, owner.font);
    EXPECT_TRUE(dc.texts.empty());
    ASSERT_EQ(owner.drawnimages.size(), 1u);
    EXPECT_EQ(owner.drawnimages[0].at, (KSPoint{28, 25}));
    run->touch();  // the picture changed: where it was drawn is drawn again
    ASSERT_EQ(owner.redraws.size(), 1u);
    EXPECT_EQ(owner.redraws[0], (KSRectangle{18, 10, 20, 30}));

    run->forget(&image);  // the image is being deleted
    EXPECT_EQ(run->getimage(), nullptr);
    EXPECT_EQ(run->getwidth(nullptr, 0, owner.font), 8);
    run->close();
    run->open();
    EXPECT_EQ(run->getimage(), &image);
    run->close();
    EXPECT_TRUE(owner.users.empty());
    run->open();

    // An image run whose character goes loses every attribute.
    run->setindex(p.getstring(), 1, 0);
    EXPECT_FALSE(run->hasattributes());
    EXPECT_TRUE(owner.users.empty());

    r[2]->setimagesource(KSString("nothing"));
    EXPECT_EQ(r[2]->getimage(), nullptr);
    EXPECT_EQ(r[2]->getwidth(nullptr, 0, owner.font), 8);

    // A run deleted while open lets go of its image.
    r[0]->setimagesource(KSString("logo"));
    EXPECT_EQ(owner.users.size(), 1u);
    paragraphs.clear();
    EXPECT_TRUE(owner.users.empty());
}

TEST_F(Runs, CharactersAndIndices) {
    KSParagraph& p = paragraph("it's, a\tb");
    std::vector<KSBlock*> r = cutat(p, {4});
    struct Case {
        uint16_t at;
        bool space, wordbreak;
    } cases[] = {{0, false, false}, {2, false, false}, {4, false, true}, {5, true, false},
                 {7, true, false},  {8, false, false}, {9, false, false}};
    for (const Case& c : cases) {
        KSBlock* b = c.at < 4 ? r[0] : r[1];
        EXPECT_EQ(b->isspace(c.at), c.space) << c.at;
        EXPECT_EQ(b->iswordbreak(c.at), c.wordbreak) << c.at;
    }
    EXPECT_FALSE(r[0]->isspace(5));  // outside the run

    // The 8-bit set's own classes, whatever the locale: a letter of the upper
    // half and the curly apostrophe stay in their words, the curly double
    // quote breaks them, the non-breaking space is no space but a sign.
    KSParagraph& m = paragraph("a\x8A\xD4\xD2\xCA");
    struct Upper {
        uint16_t at;
        bool space, wordbreak;
    } upper[] = {{1, false, false}, {2, false, false}, {3, false, true}, {4, false, true}};
    for (const Upper& c : upper) {
        EXPECT_EQ(m.getblocks()->isspace(c.at), c.space) << c.at;
        EXPECT_EQ(m.getblocks()->iswordbreak(c.at), c.wordbreak) << c.at;
    }
    EXPECT_TRUE(r[1]->getflag(BF_HAS_TAB));
    EXPECT_FALSE(r[0]->getflag(BF_HAS_TAB));
    EXPECT_EQ(r[1]->findtab(4, 9), 7);
    EXPECT_TRUE(r[1]->ischar(8, 'b'));

    // Byte counts of characters, decided by the run before an index at a
    // run's start.
    owner.font = fixed("Fixed,Japanese");
    KSParagraph& u = paragraph(utf16("ab") + "cd");
    std::vector<KSBlock*> mixed = cutat(u, {4});
    mixed[1]->setfontname(KSString("Fixed"));
    ASSERT_TRUE(mixed[0]->isunicode());
    ASSERT_FALSE(mixed[1]->isunicode());
    EXPECT_EQ(mixed[0]->getlength(), 2);
    EXPECT_EQ(mixed[1]->getlength(), 2);
    EXPECT_EQ(mixed[1]->bytecountat(4, 1), 2u);
    EXPECT_EQ(mixed[1]->bytecountat(5, 1), 1u);
    EXPECT_EQ(mixed[0]->bytecountat(0, 1), 2u);
    EXPECT_TRUE(mixed[0]->ischar(2, 'b'));
    EXPECT_FALSE(mixed[0]->ischar(1, 'b'));
    EXPECT_TRUE(mixed[0]->iswordbreak(2) == false);

    // Link states.
    KSBlock* link = mixed[1];
    link->sethilite(true);
    link->setvisited(true);
    EXPECT_TRUE(link->gethilite());
    EXPECT_TRUE(link->getvisited());
    link->freeatts();
    EXPECT_FALSE(link->hasattributes());
    EXPECT_TRUE(link->gethilite());
}

}  // namespace
