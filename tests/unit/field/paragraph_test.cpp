/*
 * Checks how a paragraph edits, lays out, selects, converts and draws its text, on fonts where a
 * character is 8 pixels wide, so expected positions come from counting characters. A test gets
 * paragraphs from the fixture, edits them, and compares them with expected values, often through
 * helpers that turn the rings of paragraphs, lines and runs into plain vectors. Lines exist only
 * after a layout, so the geometry tests lay the text out before they read positions. The
 * paragraphs of a test share one owner, and truncation messages and the count of selected
 * paragraphs live in globals.
 */
#include "field/paragraph.h"

#include <gtest/gtest.h>

#include "field/block.h"
#include "field/line.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/variable.h"
#include "textfixture.h"

namespace {

constexpr uint16_t BOLD = 0x57;

// The attributes the field gives the runs of a stretch.
KSRunAttr fontstyle(uint16_t style) {
    // The lambda captures nothing and takes the style back from the v it is handed, so the value
    // and the setter that uses it travel together in one KSRunAttr. The helpers below follow the
    // same pattern.
    KSRunAttr a;
    a.style = style;
    a.apply = [](KSBlock& b, const KSRunAttr& v) { b.setfontstyle(v.style); };
    return a;
}
KSRunAttr fontsize(uint16_t size) {
    KSRunAttr a;
    a.size = size;
    a.apply = [](KSBlock& b, const KSRunAttr& v) { b.setfontsize(v.size); };
    return a;
}
KSRunAttr fontname(KSString name) {
    KSRunAttr a;
    a.text = name;
    a.apply = [](KSBlock& b, const KSRunAttr& v) { b.setfontname(v.text); };
    return a;
}
KSRunAttr imagesource(KSString source) {
    KSRunAttr a;
    a.text = source;
    a.apply = [](KSBlock& b, const KSRunAttr& v) { b.setimagesource(v.text); };
    a.image = true;
    return a;
}
// The pointer goes into the attribute as it is, so the colour must live at least until the setatts
// call using it has returned. The link test passes null.
KSRunAttr forecolor(const KSColor* color) {
    KSRunAttr a;
    a.color = color;
    a.apply = [](KSBlock& b, const KSRunAttr& v) { b.setcolor(v.color, v.colorname); };
    return a;
}
KSRunAttr shift(int16_t n) {
    KSRunAttr a;
    a.shift = n;
    a.apply = [](KSBlock& b, const KSRunAttr& v) { b.setshift(v.shift); };
    return a;
}

// Paragraphs over the fixed-width fonts (8 pixels a character, ascent 12,
// descent 4) in an owner 100 pixels wide.
class Paragraphs : public TextTest {
protected:
    // The vector still owns the first node of each ring, so the body frees only the others. Two
    // paragraphs from the vector must not be linked into one ring: freering on the first would
    // delete the second, which its unique_ptr would then delete again.
    ~Paragraphs() override {
        // Paragraphs that edits made follow the ones the test made in
        // their rings; each ring is freed from its first node.
        for (auto& p : paragraphs) freering(p.get());
    }
    // Deletes the neighbour of p until p is its own neighbour. The loop ends only because a
    // deleted paragraph takes itself out of the ring. p stays with its owner.
    static void freering(KSParagraph* p) {
        while (p->next() != p) delete p->getnext();
    }
    // An open paragraph of the owner holding the text as one run.
    KSParagraph& paragraph(const std::string& text) {
        // Each paragraph is a separate allocation, so references handed out earlier stay valid
        // when the vector grows and a test can hold several at once.
        paragraphs.push_back(std::make_unique<KSParagraph>(&owner));
        KSParagraph& p = *paragraphs.back();
        p.settext(KSString(text));
        p.open();
        return p;
    }
    // An open paragraph of the text, laid out wrapping.
    KSParagraph& laid(const std::string& text) {
        KSParagraph& p = paragraph(text);
        p.relayout(owner.font);
        return p;
    }
    // Opened without a settext call. Such a paragraph already has a run, which the Unicode test
    // uses to set a font before there is any text.
    KSParagraph& fresh() {
        paragraphs.push_back(std::make_unique<KSParagraph>(&owner));
        paragraphs.back()->open();
        return *paragraphs.back();
    }
    // The texts of the whole ring, starting at p. The body runs before the test because a lone
    // paragraph is its own next. The length is passed to the string, so zero bytes, as in UTF-16,
    // don't end it early.
    static std::vector<std::string> texts(KSParagraph& p) {
        std::vector<std::string> v;
        KSParagraph* q = &p;
        do {
            v.emplace_back(q->gettext(), q->gettextlength());
            q = q->getnext();
        } while (q != &p);
        return v;
    }
    // Needs a paragraph that has been laid out: getlines is null before that and after edits that
    // drop the lines, and the loop reads the first line unchecked. The ranges are byte offsets
    // into the paragraph's text.
    static std::vector<std::string> linetexts(KSParagraph& p) {
        std::vector<std::string> v;
        KSLine* l = p.getlines();
        do {
            uint16_t s, n;
            l->getrange(s, n);
            v.emplace_back(p.gettext() + s, n);
            l = l->nextof<KSLine>();
        } while (l != p.getlines());
        return v;
    }
    // What the tests compare of a run. Index and length count bytes, and a run with no style of
    // its own shows as style 0. The defaulted comparison lets whole vectors go into EXPECT_EQ.
    struct Run {
        uint16_t index, length, style;
        bool operator==(const Run&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& os, const Run& r) {
        return os << "[" << r.index << "+" << r.length << " " << r.style << "]";
    }
    static std::vector<Run> runs(const KSParagraph& p) {
        std::vector<Run> v;
        for (KSBlock* b : ksringsnapshot(p.getblocks())) {
            const char* n;
            uint16_t s, style = 0;
            b->getfont(n, s, style);
            v.push_back({b->getindex(), b->getbytelength(), style});
        }
        return v;
    }
    // Reads the global result variable as text. It isn't tied to a paragraph, so a message can
    // come from whichever edit last set it.
    static std::string result() {
        KSExecContext ep;
        ep.value = KSresultvar->value;
        return ep.gettext().str();
    }
};

// ---- the done-when table and layout --------------------------------------------------------

TEST_F(Paragraphs, InsertWrapHitAndSplitJoin) {
    KSParagraph& p = fresh();
    // The answer tells whether the insertion made further paragraphs: false here, as the text has
    // no line feed. The caret ends behind the text, at 18.
    EXPECT_FALSE(p.finsertnew(KSString("one two three four")));
    EXPECT_EQ(p.getfocus(), 18);
    p.relayout(owner.font);
    // "one two three" is 104 pixels: the line breaks after "two ".
    EXPECT_EQ(linetexts(p), (std::vector<std::string>{"one two ", "three four"}));
    // Two lines of 16 pixels make 32; with 20 passed in, each line counts 20 and the sum is 40.
    // The width is that of the longest line, "three four", 10 characters or 80 pixels.
    EXPECT_EQ(p.getheight(0), 32);
    EXPECT_EQ(p.getheight(20), 40);
    EXPECT_EQ(p.getwidth(), 80);

    int32_t x, y;
    // The second line starts at index 8, so index 10 is two characters in, at x 16. The y of 17
    // lies one pixel below the line's top at 16, and the bottom, 33, is 16 further down.
    KSLine* l = p.indextoline(10, PA_LEFT, 0, x, y, owner.font);
    EXPECT_EQ(l, p.getlines()->nextof<KSLine>()) << "the second line";
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 17);
    EXPECT_EQ(p.getybottom(10, 0), 33);
    KSRectangle caret = p.indextoloc(10, PA_LEFT, 0, owner.font);
    EXPECT_EQ(caret.x, 16);
    EXPECT_EQ(caret.y, 17);
    EXPECT_EQ(caret.height, 14);

    uint16_t si, ei;
    EXPECT_FALSE(p.getclickindex(9, 1, PA_LEFT, 0, si, ei, owner.font, false, false));
    EXPECT_EQ(si, 1);
    EXPECT_EQ(ei, 2);
    // y 20 falls in the second line, whose pixels run from 16 to 31, and x 9 in its second
    // character, index 9. The first flag widens the hit to the whole word, 8 to 13.
    p.getclickindex(9, 20, PA_LEFT, 0, si, ei, owner.font, true, false);
    EXPECT_EQ(si, 8) << "the word three";
    EXPECT_EQ(ei, 13);

    // The space where the line wraps gives way to a line feed, so the soft break shows in the text
    // without leaving a trailing space.
    EXPECT_EQ(p.getformattedtext(), "one two\nthree four");

    p.setfocusindex(4);
    p.split();
    EXPECT_EQ(texts(p), (std::vector<std::string>{"one ", "two three four"}));
    EXPECT_EQ(p.getnext()->getfocus(), 0);
    ASSERT_TRUE(p.join());
    EXPECT_EQ(texts(p), (std::vector<std::string>{"one two three four"}));
    EXPECT_EQ(p.getfocus(), 4) << "the caret sits at the joint";
    p.layout(owner.font);
    EXPECT_EQ(runs(p), (std::vector<Run>{{0, 18, 0}})) << "the runs merge again";
}

TEST_F(Paragraphs, AlignmentMovesLines) {
    KSParagraph& p = laid("abcd");  // 32 pixels in 100
    // The text is 32 pixels wide in 100, which leaves 68: centring shifts the line by 34, right
    // alignment by 68. Index 1 adds 8 to each. Clicking at the x just found must lead back to
    // index 1, so both directions have to use the same shift.
    const struct {
        uint16_t align;
        int32_t x;
    } cases[] = {{PA_LEFT, 8}, {PA_CENTER, 34 + 8}, {PA_RIGHT, 68 + 8}, {PA_JUSTIFY, 8}};
    for (const auto& c : cases) {
        int32_t x, y;
        p.indextoline(1, c.align, 0, x, y, owner.font);
        EXPECT_EQ(x, c.x) << c.align;
        uint16_t si, ei;
        p.getclickindex(c.x, 1, c.align, 0, si, ei, owner.font, false, false);
        EXPECT_EQ(si, 1) << c.align;
    }
    // The indent is set after the layout and no relayout follows, so indextoline has to add it
    // when asked: 10 plus 8 for index 1 gives 18.
    owner.firstindent = 10;
    int32_t x, y;
    p.indextoline(1, PA_LEFT, 0, x, y, owner.font);
    EXPECT_EQ(x, 18) << "the first indent moves the first line";
}

TEST_F(Paragraphs, RelayoutReusesLineNodes) {
    KSParagraph& p = laid("aaaa bbbb cccc dddd eeee ffff");
    ASSERT_EQ(linetexts(p).size(), 3u);
    KSLine* first = p.getlines();
    // The dirty state is cleared first, so that the rectangle read below comes from this insertion
    // and its relayout alone. The first line must keep its node, not just its text.
    p.cleardirty();
    p.setfocusindex(0);
    p.finsertnew(KSString("x"));
    p.relayout(owner.font);
    EXPECT_EQ(p.getlines(), first);
    KSRectangle r = p.getdirtyrect(PA_LEFT, 0);
    EXPECT_GT(r.width, 0) << "changed lines are recorded for repainting";
    p.cleardirty();
    EXPECT_EQ(p.getdirtyrect(PA_LEFT, 0).width, 0);
    // A shorter text drops the surplus nodes.
    p.deletestring(5, 10);
    p.relayout(owner.font);
    // Bytes 5 to 9, " bbbb", are gone. "xaaaa cccc dddd" would take 15 characters, 120 pixels, so
    // the first line breaks after "cccc ".
    EXPECT_EQ(linetexts(p), (std::vector<std::string>{"xaaaa cccc ", "dddd eeee ", "ffff"}));
    // Deleting the runs the lines held drops the lines with them.
    p.deletestring(4, p.gettextlength());
    // No lines remain until the next relayout, so linetexts must not be called in between.
    EXPECT_EQ(p.getlines(), nullptr);
    p.relayout(owner.font);
    EXPECT_EQ(linetexts(p), (std::vector<std::string>{"xaaa"}));
}

// ---- inserting ---------------------------------------------------------------------------

TEST_F(Paragraphs, InsertSplitsAtLineFeeds) {
    KSParagraph& p = paragraph("XY");
    // The caret stands between X and Y. X keeps the first piece, "b" gets a paragraph of its own,
    // and Y moves behind the last piece.
    p.setfocusindex(1);
    EXPECT_TRUE(p.finsertnew(KSString("a\nb\nc")));
    EXPECT_EQ(texts(p), (std::vector<std::string>{"Xa", "b", "cY"}));
    // The ring closes on p, so the node before it is the last one made. The caret goes there,
    // behind "c", while p is left with focus 0 and no selection start.
    KSParagraph* last = p.getprev();
    EXPECT_EQ(last->getfocus(), 1);
    EXPECT_EQ(last->getstart(), 1);
    EXPECT_EQ(p.getfocus(), 0);
    EXPECT_EQ(p.getstart(), KS_NO_INDEX);
    for (KSParagraph* q = &p;; q = q->getnext()) {
        EXPECT_EQ(q->getopened(), 1) << "new paragraphs open with the first";
        if (q == last) break;
    }
}

TEST_F(Paragraphs, TypedTextTakesThePreviousStyle) {
    KSParagraph& p = paragraph("abcdefg");
    // Ranges are half open: 2 to 5 covers "cde". Text typed at 5 follows the bold "e" and joins
    // the bold run, which grows from 3 to 5 bytes. Text typed at 2 follows the plain "b", so the
    // first run grows and the bold one only moves to 3.
    p.setatts(2, 5, fontstyle(BOLD));
    p.setfocusindex(5);
    p.finsertnew(KSString("XY"));
    EXPECT_EQ(runs(p), (std::vector<Run>{{0, 2, 0}, {2, 5, BOLD}, {7, 2, 0}}));
    p.setfocusindex(2);
    p.finsertnew(KSString("Z"));
    EXPECT_EQ(runs(p), (std::vector<Run>{{0, 3, 0}, {3, 5, BOLD}, {8, 2, 0}}));
}

TEST_F(Paragraphs, TypingBesideAnImageStaysOutOfIt) {
    auto image = std::make_unique<KSObject>();
    owner.images["pic"] = image.get();
    KSParagraph& p = paragraph("@ab");
    p.setatts(0, 1, imagesource(KSString("pic")));
    // At index 0 there is no run before the caret, and the first run is the image. Since an image
    // stands for exactly one character, the new text needs a run in front of it.
    p.setfocusindex(0);
    p.finsertnew(KSString("x"));
    EXPECT_EQ(std::string(p.gettext(), p.gettextlength()), "x@ab");
    auto r = ksringsnapshot(p.getblocks());
    ASSERT_GE(r.size(), 2u);
    EXPECT_FALSE(r[0]->getflag(BF_IMAGE_SOURCE)) << "the new text heads the ring";
    EXPECT_EQ(r[0]->getbytelength(), 1);
    EXPECT_TRUE(r[1]->getflag(BF_IMAGE_SOURCE));
    EXPECT_EQ(r[1]->getbytelength(), 1) << "the image keeps its one character";
    // After the image, typing starts a run of its own.
    p.setfocusindex(2);
    // The caret at 2 follows the image character. Ordinary text would take over the run before the
    // caret, but here that would make the image longer than one character.
    p.finsertnew(KSString("y"));
    EXPECT_EQ(std::string(p.gettext(), p.gettextlength()), "x@yab");
    for (KSBlock* b : ksringsnapshot(p.getblocks()))
        if (b->getflag(BF_IMAGE_SOURCE)) {
            EXPECT_EQ(b->getbytelength(), 1);
        }
    // The image object dies at the end of this body, but the paragraph lives on until the fixture
    // is destroyed, so it is closed while the object still exists.
    p.close();
}

TEST_F(Paragraphs, TheLimitCutsAndReports) {
    const struct {
        const char* name;
        uint32_t before, inserted;
        uint32_t kept;
        bool truncated;
    } cases[] = {
        {"70,000 into nothing", 0, 70000, 65501, true},
        {"one more byte", 65500, 1, 65501, false},
        {"then none", 65501, 1, 65501, true},
        {"up to the limit", 60000, 5501, 65501, false},
    };
    // The limit is 65501 bytes. 65500 plus 1 and 60000 plus 5501 both reach it exactly and report
    // nothing; one byte more is cut and reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSresultvar->clear();
        KSParagraph& p = fresh();
        std::string head(c.before, 'h');
        p.finsertnew(KSString(head));
        // Cleared again after the first text goes in, so the message checked below can only come
        // from the second insertion.
        KSresultvar->clear();
        std::string more(c.inserted, 'n');
        // Marks the first inserted byte, which shows whether a cut removes the end of the new text
        // rather than its beginning.
        more[0] = 'F';
        p.finsertnew(KSString(more));
        EXPECT_EQ(p.gettextlength(), c.kept);
        EXPECT_EQ(result(), c.truncated ? "text truncated" : "");
        // The buffer needs room for at least one byte beyond the text, also when the text is at
        // its limit.
        EXPECT_GE(p.getsize(), p.gettextlength() + 1u);
        // When the paragraph was already full, nothing was added and there is no inserted byte at
        // this index to look at.
        if (c.kept > c.before) {
            EXPECT_EQ(p.gettext()[c.before], 'F') << "the head of the text is kept";
        }
        // The last run must end where the text ends, or a cut would leave runs reaching past the
        // text.
        EXPECT_EQ(runs(p).back().index + runs(p).back().length, p.gettextlength());
    }
}

TEST_F(Paragraphs, WholeTextIsCutToo) {
    // A local paragraph that is never opened and isn't in the fixture's vector. Here true means
    // the whole text fitted, unlike the answer of finsertnew, which tells of new paragraphs.
    KSParagraph p(&owner);
    EXPECT_TRUE(p.settext(KSString(std::string(KS_MAX_PARAGRAPH, 'a'))));
    EXPECT_EQ(result(), "");
    EXPECT_FALSE(p.settext(KSString(std::string(65533, 'a'))));
    EXPECT_EQ(p.gettextlength(), KS_MAX_PARAGRAPH);
    EXPECT_EQ(result(), "text truncated");
}

TEST_F(Paragraphs, TheLimitHoldsPerParagraph) {
    // Each line of the text lands in its own paragraph: only the one that
    // would pass the limit is cut, and the old tail is never lost.
    KSParagraph& p = paragraph("AB");
    // The caret lies between A and B, so B moves behind the second piece. That paragraph has to
    // hold B as well, so 65500 of the 65600 y's stay and the total is 65501.
    p.setfocusindex(1);
    std::string t = std::string(10, 'x') + "\n" + std::string(65600, 'y');
    p.finsertnew(KSString(t));
    EXPECT_EQ(result(), "text truncated");
    auto v = texts(p);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], "A" + std::string(10, 'x'));
    EXPECT_EQ(v[1].size(), 65501u);
    EXPECT_EQ(v[1].back(), 'B');
}

TEST_F(Paragraphs, UnicodeTextIsCutBetweenCharacters) {
    KSParagraph& p = fresh();
    // The font goes on the run while the paragraph is closed, and the paragraph is opened again
    // before text arrives. From here on each character takes two bytes.
    p.close();
    p.getblocks()->setfontname(KSString("Fixed,Unicode"));
    p.open();
    ASSERT_TRUE(p.getblocks()->isunicode());
    std::string t = utf16(std::string(40000, 'u'));
    p.finsertnew(KSString(t));
    // 40000 characters are 80000 bytes. The limit of 65501 would cut a character in half, so the
    // text stops at 65500, which is 32750 characters.
    EXPECT_EQ(p.gettextlength(), 65500) << "an odd limit keeps whole units";
    EXPECT_EQ(result(), "text truncated");
    // A UTF-16 line feed splits.
    p.deletestring(4, p.gettextlength());
    // Four bytes are left, two characters. Index 3 lies inside the second, so the caret goes to 2,
    // and the insertion below puts "a" behind the first "u" and "b" before the other.
    p.setfocusindex(3);
    EXPECT_EQ(p.getfocus(), 2) << "an index inside a character moves to its start";
    EXPECT_TRUE(p.finsertnew(KSString(utf16("a\nb"))));
    EXPECT_EQ(std::string(p.gettext(), p.gettextlength()), utf16("ua"));
    EXPECT_EQ(std::string(p.getnext()->gettext(), p.getnext()->gettextlength()), utf16("bu"));
}

TEST_F(Paragraphs, BadIndicesAreClamped) {
    const struct {
        const char* name;
        uint16_t focus;
        std::string text;
    } inserts[] = {{"past the end", 900, "abcX"}, {"before the start", KS_NO_INDEX, "Xabc"}, {"65534", 65534, "abcX"}};
    // KS_NO_INDEX is a marker and lands at the start, while 65534 is merely a large index and is
    // clamped to the end.
    for (const auto& c : inserts) {
        KSParagraph& p = paragraph("abc");
        p.setfocusindex(c.focus);
        p.finsertnew(KSString("X"));
        EXPECT_EQ(std::string(p.gettext(), p.gettextlength()), c.text) << c.name;
    }
    const struct {
        const char* name;
        uint16_t from, to;
        std::string text;
    } deletes[] = {{"reversed", 4, 2, "abcdef"}, {"past the end", 4, 900, "abcd"}, {"both past", 800, 900, "abcdef"}};
    // A reversed range deletes nothing. An end of 900 is clamped to 6, so 4 to 900 removes "ef",
    // and 800 to 900 shrinks to the empty range at 6.
    for (const auto& c : deletes) {
        KSParagraph& p = paragraph("abcdef");
        p.deletestring(c.from, c.to);
        EXPECT_EQ(std::string(p.gettext(), p.gettextlength()), c.text) << c.name;
        EXPECT_LE(p.getfocus(), p.gettextlength()) << c.name;
    }
}

// ---- deleting, splitting, joining, copying -----------------------------------------------

TEST_F(Paragraphs, DeleteKeepsRunsAndCaret) {
    KSParagraph& p = paragraph("abcdefg");
    p.setatts(2, 5, fontstyle(BOLD));
    p.setfocusindex(6);
    // Removes "b" and "c", the last plain byte before the bold run and the first bold one. Both
    // bytes lie before the caret, which moves from 6 to 4.
    p.deletestring(1, 3);
    EXPECT_EQ(std::string(p.gettext(), p.gettextlength()), "adefg");
    EXPECT_EQ(runs(p), (std::vector<Run>{{0, 1, 0}, {1, 2, BOLD}, {3, 2, 0}}));
    EXPECT_EQ(p.getfocus(), 4);
    // The caret lies inside the range being deleted and falls back to its start, 1. Two plain runs
    // are now neighbours but stay separate: deleting drops the emptied run without merging the
    // rest.
    p.setfocusindex(2);
    p.deletestring(1, 3) ;
    EXPECT_EQ(runs(p), (std::vector<Run>{{0, 1, 0}, {1, 2, 0}})) << "the emptied run is gone";
    EXPECT_EQ(p.getfocus(), 1);
    EXPECT_TRUE(p.getstate() & PS_RUNS_CHANGED);

    p.setselection(0, 2, false, false);
    p.deleteselection();
    EXPECT_EQ(std::string(p.gettext(), p.gettextlength()), "g");
    EXPECT_FALSE(p.isselection());
}

TEST_F(Paragraphs, DeleteByKey) {
    const struct {
        const char* name;
        const char* text;
        uint16_t focus;
        uint8_t action;
        int answer;
        const char* deleted;
        const char* left;
    } cases[] = {
        {"word back from the end", "foo  bar", 8, PD_WORD_BACK, 0, "bar", "foo  "},
        {"word back over spaces", "foo  bar", 5, PD_WORD_BACK, 0, "foo  ", "bar"},
        {"word back at the start", "foo  bar", 0, PD_WORD_BACK, -1, nullptr, "foo  bar"},
        {"char back", "foo", 2, PD_CHAR_BACK, 0, "o", "fo"},
        {"char back at the start", "foo", 0, PD_CHAR_BACK, -1, nullptr, "foo"},
        {"char forward", "foo", 0, PD_CHAR_FORWARD, 0, "f", "oo"},
        {"word forward", "foo  bar", 0, PD_WORD_FORWARD, 0, "foo", "  bar"},
        {"word forward over spaces", "foo  bar", 3, PD_WORD_FORWARD, 0, "  bar", "foo"},
        {"forward at the end", "foo", 3, PD_WORD_FORWARD, 1, nullptr, "foo"},
    };
    // The answer is 0 when something was deleted, -1 at the start for a backward key and 1 at the
    // end for a forward key. Deleting a word from inside or beside it stops at its edge; starting
    // in spaces, it takes the spaces and the word beyond them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSParagraph& p = paragraph(c.text);
        p.setfocusindex(c.focus);
        KSParagraph* deleted = nullptr;
        EXPECT_EQ(p.fdel(c.action, deleted), c.answer);
        EXPECT_EQ(std::string(p.gettext(), p.gettextlength()), c.left);
        if (c.deleted) {
            ASSERT_NE(deleted, nullptr);
            EXPECT_EQ(std::string(deleted->gettext(), deleted->gettextlength()), c.deleted);
            // The removed text comes back as a paragraph outside the ring, which belongs to the
            // caller.
            delete deleted;
        } else {
            EXPECT_EQ(deleted, nullptr);
        }
    }
}

TEST_F(Paragraphs, SplitMovesRunsAndLineFeed) {
    KSParagraph& p = paragraph("ab\ncdef");
    p.setatts(4, 6, fontstyle(BOLD));
    p.setfocusindex(2);
    p.split();
    auto v = texts(p);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], "ab");
    EXPECT_EQ(v[1], "cdef") << "the line feed at the caret is consumed";
    // Bytes 4 and 5 of the old text, "de", were bold. With "ab" and the line feed gone they are
    // bytes 1 and 2, so the moved runs have to count from 0 again.
    EXPECT_EQ(runs(*p.getnext()), (std::vector<Run>{{0, 1, 0}, {1, 2, BOLD}, {3, 1, 0}}));
    // The runs are moved to the new paragraph, so each must point to it and be as open as it is.
    for (KSBlock* b : ksringsnapshot(p.getnext()->getblocks())) {
        EXPECT_EQ(b->getparagraph(), p.getnext());
        EXPECT_EQ(b->getopened(), 1);
    }

    KSParagraph& q = paragraph("hello world");
    q.setfocusindex(5);
    // cutoff splits at the caret too, but hands the tail over instead of leaving it in the ring.
    // The fixture can't reach it there, so it is deleted here. With the caret at the end of the
    // text the answer is null.
    KSParagraph* tail = q.cutoff();
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::string(tail->gettext(), tail->gettextlength()), " world");
    EXPECT_EQ(tail->next(), tail) << "out of the ring";
    EXPECT_EQ(q.next(), &q);
    delete tail;
    q.setfocusindex(5);
    EXPECT_EQ(q.cutoff(), nullptr);
}

TEST_F(Paragraphs, JoinThatWouldPassTheLimitIsRefused) {
    KSParagraph& p = paragraph(std::string(40000, 'a'));
    // Splitting at the very end leaves an empty paragraph behind p, which is then filled. Together
    // the two would hold 80000 bytes, so the join must fail and change neither.
    p.setfocusindex(40000);
    p.split();
    KSParagraph* n = p.getnext();
    n->finsertnew(KSString(std::string(40000, 'b')));
    EXPECT_FALSE(p.join());
    auto v = texts(p);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].size(), 40000u);
    EXPECT_EQ(v[1].size(), 40000u);
    // At the limit exactly it joins.
    n->deletestring(0, 40000 - 25501);
    // The deletion took 14499 bytes and left 25501, and 40000 plus 25501 is exactly 65501.
    EXPECT_TRUE(p.join());
    EXPECT_EQ(p.gettextlength(), 65501);
}

TEST_F(Paragraphs, EditsNeverLeaveLinesOnDeletedRuns) {
    // Each edit empties or merges away the run the line starts with; every
    // read of the geometry afterwards stays on live runs.
    const struct {
        const char* name;
        void (*edit)(KSParagraph&);
    } edits[] = {
        {"delete", [](KSParagraph& p) { p.deletestring(0, 2); }},
        {"merge", [](KSParagraph& p) {
             p.setatts(2, 5, fontname(KSString()));
             p.mergeblocks();
         }},
        {"join", [](KSParagraph& p) {
             p.setfocusindex(3);
             p.split();
             p.join();
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        KSParagraph& p = paragraph("abcdefg");
        p.setatts(2, 5, fontstyle(BOLD));
        p.relayout(owner.font);
        // No relayout follows the edit. The calls below must cope with lines that are gone or no
        // longer match the runs.
        e.edit(p);
        int32_t x, y, left = 1000, right = -1000, from = 0, to = 3;
        p.indextoline(3, PA_LEFT, 0, x, y, owner.font);
        p.markdirty(0, 3);
        p.getdirtyrect(PA_LEFT, 0);
        p.getformattedtext();
        // The extents aren't checked, and neither are most of the other results: the point is that
        // the calls get through without reading a freed run.
        p.getxextents(from, to, left, right, PA_LEFT, owner.font);
        TextContext dc;
        p.draw(dc, 0, 0, PA_LEFT, 0, KSParagraphMarks(), owner.font);
        uint16_t si, ei;
        p.getclickindex(20, 1, PA_LEFT, 0, si, ei, owner.font, true, false);
        EXPECT_LE(ei, p.gettextlength());
    }
}

TEST_F(Paragraphs, CopyString) {
    KSParagraph& p = paragraph("abcdefg");
    p.setatts(2, 5, fontstyle(BOLD));
    // The range takes one plain byte and two bold ones, so the copy has two runs, counted from 0.
    // It comes back closed and is the caller's to delete.
    KSParagraph* c = p.copystring(1, 4);
    EXPECT_EQ(std::string(c->gettext(), c->gettextlength()), "bcd");
    EXPECT_EQ(runs(*c), (std::vector<Run>{{0, 1, 0}, {1, 2, BOLD}}));
    EXPECT_EQ(c->getopened(), 0);
    delete c;
    // An empty selection still gives a paragraph rather than null, with no text but one run.
    p.setselection(3, 3, false, false);
    c = p.copyselection();
    EXPECT_EQ(c->gettextlength(), 0);
    EXPECT_EQ(runs(*c).size(), 1u);
    delete c;
    KSParagraph copy(p);
    EXPECT_EQ(runs(copy), runs(p));
    // A copy is sized to exactly its text, without the spare byte that an insertion leaves.
    EXPECT_EQ(copy.getsize(), copy.gettextlength());
}

// ---- attributes ------------------------------------------------------------------------------

TEST_F(Paragraphs, SetAndGetAttributes) {
    KSParagraph& p = paragraph("abcdefg");
    p.setatts(2, 5, fontstyle(BOLD));
    EXPECT_EQ(runs(p), (std::vector<Run>{{0, 2, 0}, {2, 3, BOLD}, {5, 2, 0}}));
    const struct {
        uint16_t from, to;
        uint8_t mixed;
        uint16_t style;
        bool any;
    } cases[] = {{0, 7, RM_STYLE, 0x55, true}, {2, 5, 0, BOLD, true}, {5, 7, 0, 0x55, false}, {3, 6, RM_STYLE, BOLD, true}};
    // The range attributes are filled with defaults first, and runs with no style of their own
    // leave them alone: 5 to 7 answers false and keeps 0x55. When runs differ, the first one in
    // the range gives the value and the mixed bit tells of the rest, so 0 to 7 shows 0x55 and 3 to
    // 6 shows BOLD.
    for (const auto& c : cases) {
        KSRangeAtts a;
        a.name = "Fixed";
        a.size = 12;
        a.style = 0x55;
        EXPECT_EQ(p.getatts(c.from, c.to, a), c.any) << c.from;
        EXPECT_EQ(a.mixed, c.mixed) << c.from;
        EXPECT_EQ(a.style, c.style) << c.from;
    }
    KSColor red = testcolor(9);
    p.setatts(0, 1, forecolor(&red));
    p.setatts(6, 7, shift(3));
    KSRangeAtts a;
    p.getatts(0, 7, a);
    EXPECT_EQ(a.mixed, RM_NAME | RM_SIZE | RM_STYLE | RM_COLOR | RM_SHIFT);
    EXPECT_TRUE(a.hascolor);
}

TEST_F(Paragraphs, LinksSpanNeighbouringRuns) {
    KSParagraph& p = paragraph("go here now");
    p.setatts(3, 7, fontstyle(0x4055));
    p.setatts(5, 7, forecolor(nullptr));
    p.setatts(5, 7, fontsize(14));
    uint16_t s, e;
    // The size set on 5 to 7 cuts the run of "here" in two at 5. Starting from the second part,
    // the search must step back over that border to find 3.
    KSBlock* b = p.indextoblock(6, false);
    p.getlinkstart(b, s);
    p.getlinkend(b, e);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(e, 7);
    p.layout(owner.font);
    uint16_t si, ei;
    // x 33 hits index 4, in the first part of the link. The answer is true because the click is on
    // a link, and the range is the whole link rather than the run.
    EXPECT_TRUE(p.getclickindex(33, 1, PA_LEFT, 0, si, ei, owner.font, true, false));
    EXPECT_EQ(si, 3);
    EXPECT_EQ(ei, 7);
    p.setvisited(3, 7, true);
    EXPECT_TRUE(p.getvisited(4));
    EXPECT_FALSE(p.getvisited(8));
}

// ---- moving and clicking ---------------------------------------------------------------------

TEST_F(Paragraphs, MoveFocus) {
    const struct {
        const char* name;
        const char* text;
        uint16_t focus;
        uint8_t action;
        uint8_t answer;
        uint16_t after;
    } cases[] = {
        {"char left", "abc", 2, PM_CHAR_LEFT, 0, 1},
        {"char left at the start", "abc", 0, PM_CHAR_LEFT, PM_CHAR_LEFT, 0},
        {"word left inside a word", "foo  bar", 7, PM_WORD_LEFT, 0, 5},
        {"word left after spaces", "foo  bar", 5, PM_WORD_LEFT, 0, 0},
        {"word left at the start", "foo", 0, PM_WORD_LEFT, PM_CHAR_LEFT, 0},
        {"char right", "abc", 1, PM_CHAR_RIGHT, 0, 2},
        {"char right at the end", "abc", 3, PM_CHAR_RIGHT, PM_CHAR_RIGHT, 3},
        {"word right", "foo  bar", 1, PM_WORD_RIGHT, 0, 3},
        {"word right from a space", "foo  bar", 3, PM_WORD_RIGHT, 0, 8},
        {"word right at the end", "foo", 3, PM_WORD_RIGHT, PM_CHAR_RIGHT, 3},
        {"sentence back inside", "One. Two three", 9, PM_SENTENCE_BACK, 0, 5},
        {"sentence back from a start", "One. Two three", 5, PM_SENTENCE_BACK, 0, 0},
        {"sentence back at 0", "One. Two", 0, PM_SENTENCE_BACK, PM_SENTENCE_BACK, 0},
        {"sentence forward", "One. Two. Three", 1, PM_SENTENCE_FORWARD, 0, 5},
        {"sentence forward again", "One. Two. Three", 5, PM_SENTENCE_FORWARD, 0, 10},
        {"sentence forward at the end", "One.", 4, PM_SENTENCE_FORWARD, PM_SENTENCE_FORWARD, 4},
        {"start", "abc", 2, PM_START, 0, 0},
        {"start there", "abc", 0, PM_START, PM_START, 0},
        {"end", "abc", 1, PM_END, 0, 3},
        {"end there", "abc", 3, PM_END, PM_END, 3},
        {"other", "abc", 1, 21, 0, 1},
    };
    // 0 means the move was made here; otherwise the answer names a move that found no room. Word
    // moves stuck at an edge answer as character moves, the others as themselves. An action that
    // isn't known, 21, answers 0 and leaves the caret alone.
    for (const auto& c : cases) {
        KSParagraph& p = paragraph(c.text);
        p.setfocusindex(c.focus);
        EXPECT_EQ(p.movefocus(c.action), c.answer) << c.name;
        EXPECT_EQ(p.getfocus(), c.after) << c.name;
    }
}

TEST_F(Paragraphs, WordClicks) {
    // "foo, bar": x of index i is 8 * i; a click at 8 * i + 1 hits it.
    const struct {
        const char* name;
        uint16_t at;
        uint16_t si, ei;
    } cases[] = {{"in a word", 1, 0, 3}, {"on the comma", 3, 3, 4}, {"on the space", 4, 4, 4}, {"second word", 6, 5, 8}};
    KSParagraph& p = laid("foo, bar");
    // The comma is a word of its own. The space at 4 follows the comma, not a word, so the answer
    // there is an empty range.
    for (const auto& c : cases) {
        uint16_t si, ei;
        p.getclickindex(8 * c.at + 1, 1, PA_LEFT, 0, si, ei, owner.font, true, false);
        EXPECT_EQ(si, c.si) << c.name;
        EXPECT_EQ(ei, c.ei) << c.name;
    }
    uint16_t si, ei;
    // Neither index can be negative, so a sum of 0 means both are 0.
    EXPECT_FALSE(p.getclickindex(-3, 1, PA_LEFT, 0, si, ei, owner.font, false, false));
    EXPECT_EQ(si + ei, 0);
    p.getclickindex(90, 1, PA_LEFT, 0, si, ei, owner.font, false, false);
    EXPECT_EQ(ei, 8) << "beyond the line: to its end";
    // The last flag asks for a character right under the point. x 90 is past the 64 pixels of
    // text, so the range is empty instead of reaching the line's end.
    p.getclickindex(90, 1, PA_LEFT, 0, si, ei, owner.font, false, true);
    EXPECT_EQ(si + ei, 0) << "no character there";
}

TEST_F(Paragraphs, ClicksAndDrags) {
    KSParagraph& p = laid("foo bar, baz");
    KSParagraph::FocusMode click;
    EXPECT_EQ(p.setfocus(17, 5, PA_LEFT, 0, click, owner.font), 0);
    EXPECT_EQ(p.getfocus(), 2);
    EXPECT_FALSE(p.isselection());

    KSParagraph::FocusMode dbl;
    dbl.wordmode = true;
    const struct {
        int32_t x;
        uint16_t start, end;
    } words[] = {{3 * 8 + 2, 0, 3},    // the space after a word: the word
                 {7 * 8 + 2, 7, 8},    // the comma alone
                 {5 * 8 + 2, 4, 7},
                 {12 * 8 + 2, 9, 12}};  // from the end, the last word
    // The last click, at 98, lies beyond the 96 pixels of the text, and so counts as a click at
    // its end.
    for (const auto& w : words) {
        p.setfocus(w.x, 5, PA_LEFT, 0, dbl, owner.font);
        EXPECT_EQ(p.getstart(), w.start) << w.x;
        EXPECT_EQ(p.getend(), w.end) << w.x;
    }

    // A drag from 5 to 10 and back before the anchor.
    p.setfocus(5 * 8, 5, PA_LEFT, 0, click, owner.font);
    KSParagraph::FocusMode drag;
    // An extending click keeps the anchor the plain click set at 5. Going to 10 selects 5 to 10;
    // going back to 2 turns the range round, and getstart still gives the lower end.
    drag.extend = true;
    p.setfocus(10 * 8, 5, PA_LEFT, 0, drag, owner.font);
    EXPECT_EQ(p.getstart(), 5);
    EXPECT_EQ(p.getend(), 10);
    p.setfocus(2 * 8, 5, PA_LEFT, 0, drag, owner.font);
    EXPECT_EQ(p.getstart(), 2);
    EXPECT_EQ(p.getend(), 5);
    uint16_t f, t;
    p.getselectionrange(f, t);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(t, 5);

    // Below the paragraph: a drag selects to the end and continues.
    EXPECT_EQ(p.setfocus(10, 40, PA_LEFT, 0, drag, owner.font), 1);
    EXPECT_EQ(p.getend(), p.gettextlength());
    EXPECT_TRUE(p.getstate() & PS_TO_END);
    // A plain click below answers 1, or 0 on the last paragraph.
    EXPECT_EQ(p.setfocus(10, 40, PA_LEFT, 0, click, owner.font), 1);
    KSParagraph::FocusMode last;
    last.atlast = true;
    EXPECT_EQ(p.setfocus(10, 40, PA_LEFT, 0, last, owner.font), 0);
    // The answer tells where the point lies: -1 above the paragraph, 1 below it, and 0 when it was
    // handled here.
    EXPECT_EQ(p.setfocus(10, -4, PA_LEFT, 0, click, owner.font), -1);

    // The anchor in a paragraph above: from the start to the point.
    KSParagraph& q = laid("second line");
    // Takes away any selection, so q has no anchor of its own. The direction of 1 then says that
    // the anchor is above, and the selection begins at 0.
    q.setselection(KS_NO_INDEX, KS_NO_INDEX, false, false);
    KSParagraph::FocusMode fromabove;
    fromabove.extend = true;
    fromabove.direction = 1;
    EXPECT_EQ(q.setfocus(3 * 8, 5, PA_LEFT, 0, fromabove, owner.font), 0);
    EXPECT_EQ(q.getstart(), 0);
    EXPECT_EQ(q.getend(), 3);
    EXPECT_TRUE(q.getstate() & PS_FROM_START);
}

// ---- selection ---------------------------------------------------------------------------

TEST_F(Paragraphs, SelectionStates) {
    KSParagraph& p = paragraph("abcdef");
    uint16_t f, t;
    p.setfocusindex(2);
    p.getselectionrange(f, t);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(t, 2);
    p.setselection(1, 4, false, false);
    EXPECT_TRUE(p.isselection());
    EXPECT_EQ(p.getfocus(), 4);
    p.getselectionrange(f, t);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(t, 4);
    // Each call moves the anchor to the other end of the selection: from 1 to 4, then back to 1.
    p.resetselection();
    EXPECT_EQ(p.getanchor(), 4);
    p.resetselection();
    EXPECT_EQ(p.getanchor(), 1);
    // A hilite overrides the selected range of 1 to 4, and taking it away doesn't bring that range
    // back.
    p.sethilite(true);
    EXPECT_TRUE(p.gethilite());
    p.getselectionrange(f, t);
    EXPECT_EQ(f, 0) << "a hilited list line is the whole paragraph";
    EXPECT_EQ(t, 6);
    p.sethilite(false);
    EXPECT_FALSE(p.isselection());
}

TEST_F(Paragraphs, FirstHilitedLine) {
    KSParagraph& a = paragraph("a");
    // insertto places a node before the one given, so inserting both before the first gives the
    // order a, b, c. They join the ring of a, and the fixture frees them with it.
    auto* b = new KSParagraph(&owner);
    auto* c = new KSParagraph(&owner);
    b->insertto(&a);
    c->insertto(&a);
    EXPECT_EQ(ksfirsthilitedline(&a), 3u) << "none: the number of lines";
    c->sethilite(true);
    // Lines count from 1, so a hilite on the third of three gives the same answer as none. The
    // caller can't tell the two apart by this number alone.
    EXPECT_EQ(ksfirsthilitedline(&a), 3u);
    b->sethilite(true);
    EXPECT_EQ(ksfirsthilitedline(&a), 2u);
    EXPECT_EQ(ksfirsthilitedline(nullptr), 0u);
}

// ---- conversions -------------------------------------------------------------------------

TEST_F(Paragraphs, CopyTextConvertsWholeRuns) {
    // A full one-byte paragraph becomes twice as many bytes of UTF-16.
    std::string t(KS_MAX_PARAGRAPH, 'z');
    t[0] = '\xA5';  // a bullet in the engine's set
    KSParagraph& p = paragraph(t);
    std::string out;
    p.copytext(out, true);
    // The result is 131002 bytes, more than a 16-bit length can hold, so the conversion must not
    // count its output in the type used for paragraph lengths.
    ASSERT_EQ(out.size(), 2u * KS_MAX_PARAGRAPH);
    uint16_t u;
    // Copied out byte by byte, since the string's buffer makes no promise to be aligned for 16-bit
    // reads.
    std::memcpy(&u, out.data(), 2);
    EXPECT_EQ(u, 0x2022);
    std::memcpy(&u, out.data() + out.size() - 2, 2);
    EXPECT_EQ(u, 'z');
    std::string same;
    p.copytext(same, false);
    EXPECT_EQ(same, t);
}

// ---- drawing -----------------------------------------------------------------------------

TEST_F(Paragraphs, DrawsSelectionFoundBoxAndComposition) {
    KSParagraph& p = laid("one two three four");
    p.setselection(4, 10, false, false);
    TextContext dc;
    KSParagraphMarks marks;
    marks.foundfrom = 0;
    marks.foundto = 3;
    p.draw(dc, 10, 20, PA_LEFT, 0, marks, owner.font);
    std::vector<std::string> drawn;
    for (const auto& t : dc.texts) drawn.push_back(t.text);
    // The selection starts at 4, so the first line is drawn in pieces and "one " is a piece of its
    // own.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "one "), drawn.end());
    ASSERT_FALSE(dc.rects.empty());
    // The found box frames "one" on the first line, 16 pixels high.
    EXPECT_EQ(dc.rects[0].x, 10);
    EXPECT_EQ(dc.rects[0].y, 20);
    EXPECT_EQ(dc.rects[0].width, 24);
    EXPECT_EQ(dc.rects[0].height, 16);
    // The selection continues past the end of the first line to the
    // right edge of the text area.
    owner.threedhilite = true;
    dc.texts.clear();
    p.draw(dc, 10, 20, PA_LEFT, 0, KSParagraphMarks(), owner.font);
    // The selection covers 4 to 8 on the first line and 8 to 10 on the second, one frame for each.
    // The first starts 32 pixels in and runs to the edge of the 100 pixel area, the second is two
    // characters wide.
    ASSERT_EQ(owner.hiliteframes.size(), 2u);
    EXPECT_EQ(owner.hiliteframes[0].x, 10 + 32);
    EXPECT_EQ(owner.hiliteframes[0].x + owner.hiliteframes[0].width, 10 + 100);
    EXPECT_EQ(owner.hiliteframes[1].y, 36);
    EXPECT_EQ(owner.hiliteframes[1].width, 16);
    EXPECT_EQ(dc.fore, 1u) << "the foreground colour is put back";
}

TEST_F(Paragraphs, TheCountOfSelectedParagraphsFollowsEveryChange) {
    // Every way a paragraph gains or loses a selection or a hilite moves
    // the count by one, whatever the paragraph did before.
    uint32_t base = KSparagraphselections;
    KSParagraph& a = paragraph("alpha beta");
    KSParagraph& b = paragraph("gamma");
    // The counter is global, so only the difference from the starting value is compared. It is
    // unsigned: a count dropping below that value would wrap to a huge number and fail.
    auto selected = [&] { return KSparagraphselections - base; };
    // The steps run in order on the same two paragraphs, and each starts from what the one before
    // left. The count of 1 after typing is the hilite of b, which lasts until b is closed.
    struct Step {
        const char* what;
        void (*run)(KSParagraph& a, KSParagraph& b);
        uint32_t count;
    } steps[] = {
        {"a range selected", [](KSParagraph& a, KSParagraph&) { a.setselection(1, 4, false, false); }, 1},
        {"the same again", [](KSParagraph& a, KSParagraph&) { a.setselection(2, 5, false, false); }, 1},
        {"a hilite", [](KSParagraph&, KSParagraph& b) { b.sethilite(true); }, 2},
        {"typing replaces the range", [](KSParagraph& a, KSParagraph&) { a.finsertnew(KSString("x")); }, 1},
        {"a range cut short by a deletion", [](KSParagraph& a, KSParagraph&) {
             a.setselection(6, 9, false, false);
             a.deletestring(0, a.gettextlength());
         }, 1},
        {"closed and opened: the hilite goes", [](KSParagraph&, KSParagraph& b) {
             b.close();
             b.open();
         }, 0},
        {"a selection running on into the next", [](KSParagraph& a, KSParagraph&) { a.setselection(0, 0, false, true); }, 1},
        {"an empty selection", [](KSParagraph& a, KSParagraph&) { a.setselection(KS_NO_INDEX, KS_NO_INDEX, false, false); }, 0},
        {"deleting the selection", [](KSParagraph&, KSParagraph& b) {
             b.setselection(1, 3, false, false);
             b.deleteselection();
         }, 0},
    };
    // In the step where a selection runs on, the range 0 to 0 is empty, yet a counts as selected,
    // because the last flag says the selection goes on beyond it.
    for (const Step& s : steps) {
        s.run(a, b);
        EXPECT_EQ(selected(), s.count) << s.what;
    }
    // A selected paragraph deleted takes its share along.
    auto* c = new KSParagraph(&owner);
    c->settext(KSString("delta"));
    c->open();
    c->sethilite(true);
    EXPECT_EQ(selected(), 1u);
    // The destructor has to give the count back, or a deleted paragraph would stay counted for
    // good. c isn't in the fixture's vector, so it is deleted here.
    delete c;
    EXPECT_EQ(selected(), 0u);
}

} // namespace
