#include "field/line.h"

#include <gtest/gtest.h>

#include "textfixture.h"

namespace {

class LineLayout : public TextTest {
protected:
    struct Laid {
        std::string text;
        uint16_t width, ascent, descent;
        bool operator==(const Laid&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& os, const Laid& l) {
        return os << '"' << l.text << "\" " << l.width << " " << l.ascent << "/" << l.descent;
    }

    // Wraps the runs of the paragraph into lines of maxwidth, the way a
    // paragraph fills its lines.
    std::vector<Laid> wrap(KSParagraph& p, int32_t maxwidth) {
        std::vector<Laid> out;
        KSBlock* head = p.getblocks();
        KSBlock* run = head;
        KSLine line(&p);
        auto keep = [&] {
            uint16_t start, length;
            line.getrange(start, length);
            out.push_back({std::string(p.gettext() + start, length), line.getwidth(), line.getascent(),
                           line.getdescent()});
            KSLine next(&p);
            next.setatts(line);
        };
        for (int guard = 0; guard < 1000; guard++) {
            bool split;
            bool more = line.fit(run, maxwidth, owner.font, split);
            KSBlock* next = split || more ? run->nextof<KSBlock>() : run;
            if (!more || split) keep();
            if (next == head) {
                if (more && !split) keep();
                return out;
            }
            run = next;
        }
        ADD_FAILURE() << "no end";
        return out;
    }
    // An empty run after the given one.
    KSBlock* emptyafter(KSParagraph& p, KSBlock* before) {
        auto* b = new KSBlock(&p);
        b->setindex(p.getstring(), uint16_t(before->getindex() + before->getbytelength()), 0);
        b->insertto(before->next());
        b->open();
        return b;
    }
};

TEST_F(LineLayout, WrapWordsIntoLines) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<uint16_t> cuts;
        int32_t maxwidth;
        std::vector<Laid> lines;
    } cases[] = {
        {"one run", "hello world foo bar", {}, 100, {{"hello world ", 96, 12, 4}, {"foo bar", 56, 12, 4}}},
        {"long word", "abcdefghijklmnopqrst next", {}, 100,
         {{"abcdefghijklmnopqrst ", 168, 12, 4}, {"next", 32, 12, 4}}},
        // The current run has no space: the line breaks in the run before.
        {"earlier run", "aaa bbbcccc dd", {7}, 80, {{"aaa ", 32, 12, 4}, {"bbbcccc dd", 80, 12, 4}}},
        // A word over two runs longer than the line: the line overflows by
        // that word only.
        {"overflow", "aaaaaaaaaaaabbbb cc", {12}, 100, {{"aaaaaaaaaaaabbbb ", 136, 12, 4}, {"cc", 16, 12, 4}}},
        {"overflow space", "aaaaaaaaaaaaaa bbb", {14}, 100, {{"aaaaaaaaaaaaaa ", 120, 12, 4}, {"bbb", 24, 12, 4}}},
        {"fits", "ab cd", {2, 3}, 100, {{"ab cd", 40, 12, 4}}},
        {"empty", "", {}, 100, {{"", 0, 12, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSParagraph& p = paragraph(c.text);
        cutat(p, c.cuts);
        EXPECT_EQ(wrap(p, c.maxwidth), c.lines);
    }
}

// Runs that move down to the next line take their height with them.
TEST_F(LineLayout, ABrokenLineKeepsTheHeightOfWhatStays) {
    KSParagraph& p = paragraph("aaa bbbcccc");
    std::vector<KSBlock*> runs = cutat(p, {6, 7});
    runs[1]->setshift(-10);  // "b", raised
    std::vector<Laid> want = {{"aaa ", 32, 12, 4}, {"bbbcccc", 56, 22, 4}};
    EXPECT_EQ(wrap(p, 80), want);
}

// A run of no length joins the line without adding width.
TEST_F(LineLayout, EmptyRunsTakeNoWidth) {
    KSParagraph& p = paragraph("abcd");
    std::vector<KSBlock*> runs = cutat(p, {2});
    emptyafter(p, runs[0]);
    std::vector<Laid> want = {{"abcd", 32, 12, 4}};
    EXPECT_EQ(wrap(p, 100), want);

    KSLine line(&p);
    line.setall(p.getblocks(), owner.font);
    EXPECT_EQ(line.getwidth(), 32);
    EXPECT_EQ(line.getlast(), runs[1]);
}

// One line over every run, tabs measured where they stand.
TEST_F(LineLayout, SetAllMeasuresLeftToRight) {
    owner.stops = {40};
    KSParagraph& p = paragraph("ab\tcd\te");
    std::vector<KSBlock*> runs = cutat(p, {4});
    KSLine line(&p);
    line.setall(p.getblocks(), owner.font);
    // ab, tab to 40, c | d, tab from 56 to 80, e
    EXPECT_EQ(line.getwidth(), 88);
    EXPECT_EQ(line.getheight(), 16);
    EXPECT_EQ(line.getdirtywidth(), 88);
    uint16_t start, length;
    line.getrange(start, length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(line.getfirst(), runs[0]);
    EXPECT_EQ(line.getlast(), runs[1]);
    EXPECT_EQ(line.getcursorx(5, owner.font), 56);
    EXPECT_EQ(line.getcursorx(6, owner.font), 80);
}

// A reused line remembers the wider of its old and new extent for
// repainting; a new one its own width.
TEST_F(LineLayout, RepaintWidths) {
    KSParagraph& p = paragraph("x");
    KSBlock* run = p.getblocks();
    struct Case {
        uint16_t oldwidth, newwidth, dirty;
    } cases[] = {{200, 150, 200}, {150, 200, 200}, {0, 150, 150}};
    auto fontof = [this](uint16_t width) {
        // One character of that many pixels.
        KSfontservices = ksfixedwidthfonts(uint8_t(width), 12, 4);
        KSFont* f = fixed(("W" + std::to_string(width)).c_str());
        KSfontservices = ksfixedwidthfonts(8, 12, 4);
        return f;
    };
    for (const Case& c : cases) {
        KSLine old(&p), fresh(&p);
        if (c.oldwidth) old.setall(run, fontof(c.oldwidth));
        old.cleardirtywidth();
        run->clearwidth();
        fresh.setall(run, fontof(c.newwidth));
        run->clearwidth();
        old.setatts(fresh);
        EXPECT_EQ(old.getwidth(), c.newwidth);
        EXPECT_EQ(old.getdirtywidth(), c.dirty) << c.oldwidth << " to " << c.newwidth;
        EXPECT_EQ(fresh.getwidth(), 0);
        EXPECT_EQ(fresh.getfirst(), nullptr);
    }
    KSLine empty(&p);
    EXPECT_EQ(empty.setdirtywidth(), 1);
}

TEST_F(LineLayout, HitTestsAndDrawsAcrossRuns) {
    KSParagraph& p = paragraph("abcdef");
    std::vector<KSBlock*> runs = cutat(p, {3});
    KSLine line(&p);
    line.setall(p.getblocks(), owner.font);
    struct Case {
        int32_t x;
        bool charmode;
        uint16_t index;
    } cases[] = {{27, false, 3}, {29, false, 4}, {29, true, 3}, {23, true, 2}, {100, false, 6}, {-4, true, 0}};
    for (const Case& c : cases) EXPECT_EQ(line.findblock(c.x, c.charmode, owner.font), c.index) << c.x;
    EXPECT_EQ(line.getcursorx(3, owner.font), 24);
    EXPECT_EQ(line.getcursorx(4, owner.font), 32);
    EXPECT_EQ(line.getcursorx(0, owner.font), 0);

    TextContext dc;
    dc.fore = 1;
    line.draw(dc, 100, 20, 2, 4, "Fixed", 12, 0x55, owner.font);
    std::vector<std::pair<std::string, int16_t>> drawn;
    for (const auto& t : dc.texts) drawn.emplace_back(t.text, t.x);
    std::vector<std::pair<std::string, int16_t>> want = {{"ab", 100}, {"c", 116}, {"d", 124}, {"ef", 132}};
    EXPECT_EQ(drawn, want);
    EXPECT_EQ(dc.texts[1].fore, 2u);
    EXPECT_EQ(dc.texts[2].fore, 2u);
    EXPECT_EQ(dc.texts[3].fore, 1u);
}

}  // namespace
