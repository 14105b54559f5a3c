// A field's display over the fixed-width fonts (8 wide, ascent 12, descent
// 4): what an edit of one paragraph lays out and redraws, the formatted
// text, and the frame and focus border the field draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/field.h"
#include "field/paragraph.h"
#include "field/textformats.h"
#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/fieldservices.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/theme.h"
#include "script/keywords.h"
#include "../enginefixture.h"
#include "textfixture.h"

namespace {

// A field that keeps the areas it asks to have drawn again.
class RecordingField : public KSField {
public:
    void redraw(const KSRectangle& r) override { redraws.push_back(r); }
    std::vector<KSRectangle> redraws;
};

// A native theme that takes every widget (but one it may refuse) and keeps
// what it was asked to draw.
class RecordingTheme : public KSTheme {
public:
    uint32_t gettype() override { return THEME_NATIVE; }
    bool iswidgetsupported(uint32_t type) override { return type != refused; }
    uint32_t drawwidget(KSContext&, const KSWidgetInfo& w, const KSRectangle& r) override {
        drawn.push_back({w.type, w.state, w.data, r});
        return 1;
    }
    struct Drawn {
        uint32_t type;
        uint32_t state;
        void* data;
        KSRectangle rect;
    };
    std::vector<Drawn> drawn;
    uint32_t refused = 0;
};

// UTF-16 in host order of an ASCII text.
std::string utf16(const std::string& ascii) {
    std::string s;
    for (char c : ascii) {
        uint16_t u = static_cast<uint8_t>(c);
        s.append(reinterpret_cast<const char*>(&u), 2);
    }
    return s;
}

bool same(const KSRectangle& a, const KSRectangle& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class FieldDisplay : public EngineTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("display"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        savedfonts = KSfontservices;
        KSfontservices = ksfixedwidthfonts(8, 12, 4);
        savedlook = KSlookandfeel;
        savedtheme = KStheme;
        KSlookandfeel = LOOK_MOTIF;
        KStheme = nullptr;
    }
    void TearDown() override {
        KSfontservices = savedfonts;
        KSlookandfeel = savedlook;
        KStheme = savedtheme;
    }
    // An open field 200 by 100 with a border of 2 holding the text; its
    // lines wrap at 184 pixels (23 characters).
    RecordingField* field(const std::string& text, bool dontwrap = false) {
        auto* f = new RecordingField();
        f->setparent(card);
        f->setrect({0, 0, 200, 100});
        f->setflag(false, FF_FIXED_LINE_HEIGHT);
        f->setflag(dontwrap, FF_DONT_WRAP);
        f->setflag(true, F_SHOW_BORDER);
        KSExecContext ep;
        ep.setuint(2);
        EXPECT_TRUE(f->setprop(0, P_BORDER_WIDTH, ep, KSString(), KSString(), false));
        f->settext(KSString(text));
        f->open();
        f->recompute();
        fields.push_back(f);
        return f;
    }
    // The shown paragraph that holds a whole-text index.
    static KSParagraph* paragraphat(KSField* f, uint32_t index) {
        KSParagraph* p = f->getparagraphs();
        while (index > p->gettextlength()) {
            index -= p->gettextlength() + 1u;
            p = p->getnext();
        }
        return p;
    }
    ~FieldDisplay() override {
        for (KSField* f : fields) {
            while (f->getopened()) f->close();
            delete f;
        }
    }

    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSFontServices savedfonts;
    uint16_t savedlook = 0;
    KSTheme* savedtheme = nullptr;
    std::vector<KSField*> fields;
};

}  // namespace

TEST_F(FieldDisplay, AnEditLaysOutItsParagraphAndRedrawsOnlyWhatChanged) {
    // The third paragraph ("abc", starting at index 6) is edited: by an
    // insertion at its end or a deletion of its first bytes.
    struct Case {
        const char* name;
        bool dontwrap;
        const char* insert;
        uint16_t deleted;
        bool whole;  // the whole field is drawn again, not just the rows
    } cases[] = {
        {"a wider line, same height", false, "x", 0, false},
        {"a second line", false, " and more words to wrap", 0, true},
        {"the widest line shrinks", false, nullptr, 3, false},
        {"wider than the field", true, "----------------------------------------", 0, true},
        {"wider, inside the field", true, "xy", 0, false},
    };
    for (const Case& c : cases) {
        RecordingField* f = field("l0\nl1\nabc\nl3", c.dontwrap);
        uint32_t height = f->gettextheight();
        ASSERT_TRUE(f->seltext(9, 9, false));
        KSParagraph* p = paragraphat(f, 6);
        if (c.insert) p->finsertnew(KSString(c.insert));
        else p->deletestring(0, c.deleted);
        f->redraws.clear();
        f->updateparagraph(true, true);

        // The size read from the one paragraph is what a layout of the
        // whole text gives.
        uint32_t gotheight = f->gettextheight(), gotwidth = f->gettextwidth();
        f->recompute();
        EXPECT_EQ(gotheight, f->gettextheight()) << c.name;
        EXPECT_EQ(gotwidth, f->gettextwidth()) << c.name;
        EXPECT_EQ(gotheight != height, std::string(c.name) == "a second line") << c.name;

        ASSERT_EQ(f->redraws.size(), 1u) << c.name;
        KSRectangle r = f->redraws.front();
        if (c.whole) {
            EXPECT_TRUE(same(r, f->getrect())) << c.name;
        } else {
            // One 16-pixel row, where the third paragraph is drawn: the text
            // starts 8 - 6 pixels down.
            KSRectangle tr = f->gettextrect();
            EXPECT_EQ(r.y, 2 + 32) << c.name;
            EXPECT_EQ(r.height, 16) << c.name;
            EXPECT_EQ(r.x, tr.x) << c.name;
            EXPECT_EQ(r.width, tr.width) << c.name;
        }
        // The dirty marks are used up: nothing is drawn a second time.
        f->redraws.clear();
        f->updateparagraph(false, true);
        EXPECT_TRUE(f->redraws.empty()) << c.name;
    }
}

TEST_F(FieldDisplay, AnEditOfARangeDrawsAgainOnlyTheRowsItChanged) {
    // Twenty short lines, 16 pixels each, of which the 100-pixel field
    // shows six; paragraph k is drawn from y = 2 + 16 k - scroll.
    std::string text;
    for (int i = 0; i < 20; i++) text += "l" + std::to_string(i) + (i < 19 ? "\n" : "");
    struct Case {
        const char* name;
        int32_t scroll;
        uint32_t si, ei;  // replaced by text
        const char* text;
        int32_t top, bottom;  // the rows drawn again; equal: none
    } cases[] = {
        {"a character of line 3", 0, 6, 7, "x", 2 + 32, 2 + 48},
        {"a line break in line 2: all below moves", 0, 3, 3, "a\nb", 2 + 16, 100},
        {"line 15, out of view", 0, 40, 41, "x", 0, 0},
        {"a line appended, out of view", 0, 9999, 9999, "\nnew", 0, 0},
        {"line 11, scrolled into view", 160, 30, 31, "x", 2, 2 + 16},
        {"lines 1 and 2 joined above the view: all in view moves", 160, 2, 3, "", 2 - 160, 100},
        {"lines 11 and 12 deleted, in view", 160, 30, 38, "", 2, 100},
    };
    for (const Case& c : cases) {
        RecordingField* f = field(text);
        f->setvscroll(c.scroll);
        f->redraws.clear();
        f->settextindex(0, c.si, c.ei, KSString(c.text), false);
        // The size the edit worked out is what a layout of everything gives.
        uint32_t height = f->gettextheight(), width = f->gettextwidth();
        f->recompute();
        EXPECT_EQ(height, f->gettextheight()) << c.name;
        EXPECT_EQ(width, f->gettextwidth()) << c.name;
        if (c.top == c.bottom) {
            EXPECT_TRUE(f->redraws.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(f->redraws.size(), 1u) << c.name;
        KSRectangle r = f->redraws.front();
        KSRectangle want = ksintersectrect(
            KSRectangle{r.x, int16_t(c.top), r.width, uint16_t(c.bottom - c.top)}, f->getrect());
        EXPECT_EQ(r.y, want.y) << c.name;
        EXPECT_EQ(r.height, want.height) << c.name;
        EXPECT_LE(r.width, f->getrect().width) << c.name;
    }
}

TEST_F(FieldDisplay, AJoinedParagraphHasNoOldSizeAndTheWholeTextIsMeasured) {
    RecordingField* f = field("a fairly long first line\nb");
    ASSERT_TRUE(f->seltext(0, 0, false));
    KSParagraph* p = f->getparagraphs();
    p->join();
    f->redraws.clear();
    f->updateparagraph(false, true);
    uint32_t height = f->gettextheight();
    f->recompute();
    EXPECT_EQ(height, f->gettextheight());
    ASSERT_EQ(f->redraws.size(), 1u);
    EXPECT_TRUE(same(f->redraws.front(), f->getrect()));
    // A closed field has nothing laid out to update.
    f->close();
    f->redraws.clear();
    f->updateparagraph(true, true);
    EXPECT_TRUE(f->redraws.empty());
    f->open();
}

TEST_F(FieldDisplay, DeletingTheSelectionLaysOutWhatIsLeft) {
    struct Case {
        uint32_t from, to;
        uint32_t lines;  // of text left
    } cases[] = {
        {0, 12, 2},   // inside the wrapped paragraph: it fits one line again
        {25, 32, 2},  // across the line feed: the joined paragraph wraps
        {0, 0, 3},    // no selection: nothing to delete
    };
    for (const Case& c : cases) {
        RecordingField* f = field("alpha beta gamma delta epsilon\nzeta");
        ASSERT_EQ(f->gettextheight(), 3u * 16);
        ASSERT_TRUE(f->seltext(c.from, c.to, false));
        EXPECT_EQ(f->deleteselection(), c.from != c.to);
        EXPECT_EQ(f->gettextheight(), c.lines * 16) << c.from << "-" << c.to;
    }
}

TEST_F(FieldDisplay, FormattedTextEndsEachWrappedLineWithALineFeed) {
    // "aaaa ... " wraps after the space at 23 characters.
    std::string first = std::string(10, 'a') + " " + std::string(10, 'b') + " " + std::string(6, 'c');
    RecordingField* f = field(first + "\nz");
    std::string want = std::string(10, 'a') + " " + std::string(10, 'b') + "\n" + std::string(6, 'c') + "\nz";
    EXPECT_EQ(f->getformattedtext(), want);
    EXPECT_EQ(f->getformattedtext(true), utf16(want)) << "every byte a unit, line feeds too";

    // A Unicode run converts to units as it is; the one-byte form keeps
    // its bytes as the text holds them.
    std::string omega = utf16("x") + std::string("\xA9\x03", 2) + utf16("y");
    f->setstyledtext(0, P_UNICODE_TEXT, KSString(omega));
    f->recompute();
    EXPECT_EQ(f->getformattedtext(true), omega);
    EXPECT_EQ(f->getformattedtext(false), f->gettext()) << "one line: the text itself";
    f->close();
    EXPECT_EQ(f->getformattedtext(true), "") << "closed";
    f->open();
}

TEST_F(FieldDisplay, TheFocusBorderAndTheFrame) {
    struct Case {
        const char* name;
        uint16_t look;
        bool theme;
        bool focused;
        bool hidden;     // the object hides its focus border
        bool list;
        uint16_t border;
        int rings;          // outlines of the focus border drawn
        int inset;          // where the first one lies inside the rectangle
        uint32_t widget;    // the frame the theme draws (0: a bevel)
    } cases[] = {
        {"motif, focused", LOOK_MOTIF, false, true, false, false, 2, 2, 0, 0},
        {"motif, not focused", LOOK_MOTIF, false, false, false, false, 2, 0, 0, 0},
        {"focus border hidden", LOOK_MOTIF, false, true, true, false, 2, 0, 0, 0},
        {"windows look", LOOK_WINDOWS95, false, true, false, false, 2, 0, 0, 0},
        {"macintosh look", LOOK_MACINTOSH, false, true, false, false, 2, 2, 1, 0},
        {"theme frame", LOOK_MACINTOSH, true, true, false, false, 2, 2, 1, WIDGET_FIELDFRAME},
        {"theme list frame", LOOK_MACINTOSH, true, false, false, true, 2, 0, 0, WIDGET_LISTFRAME},
        {"theme, thick border", LOOK_MACINTOSH, true, false, false, false, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RecordingTheme theme;
        KSlookandfeel = c.look;
        KStheme = c.theme ? &theme : nullptr;
        RecordingField* f = field("text");
        f->setflag(true, F_3D);
        f->setflag(c.list, FF_LIST_BEHAVIOR);
        if (c.border != 2) {
            KSExecContext ep;
            ep.setuint(c.border);
            ASSERT_TRUE(f->setprop(0, P_BORDER_WIDTH, ep, KSString(), KSString(), false));
        }
        f->setextraflag(c.hidden, EF_NO_FOCUS_BORDER);
        if (c.focused) f->focusin();

        // Outlines are the focus border's alone: bevels and borders are
        // drawn with lines.
        TextContext dc;
        f->draw(&dc, f->getrect(), false);
        const std::vector<KSRectangle>& rings = dc.rects;
        ASSERT_EQ(int(rings.size()), c.rings) << c.name;
        for (int i = 0; i < c.rings; i++)
            EXPECT_TRUE(same(rings[i], ksreducerect(f->getrect(), c.inset + i))) << c.name << " ring " << i;

        if (c.widget) {
            ASSERT_EQ(theme.drawn.size(), 1u) << c.name;
            EXPECT_EQ(theme.drawn[0].type, c.widget) << c.name;
            EXPECT_EQ(theme.drawn[0].data, f) << c.name;
            // The frame lies around the text rectangle, inside the focus
            // border.
            KSRectangle tr = f->gettextrect();
            EXPECT_TRUE(same(theme.drawn[0].rect, ksreducerect(tr, -2))) << c.name;
        } else {
            EXPECT_TRUE(theme.drawn.empty()) << c.name;
        }
        if (c.focused) f->focusout();
        KStheme = nullptr;
    }
}

TEST_F(FieldDisplay, TheFoundBoxFramesTheMatchUntilItIsCleared) {
    RecordingField* f = field("l0\nabc def\nl3");
    KSExecContext ep;
    ASSERT_TRUE(f->find(ep, 0, FIND_WHOLE, KSString("def"), true));
    EXPECT_EQ(KSfoundfield, f);
    TextContext dc;
    f->draw(&dc, f->getrect(), false);
    const TextContext::Text* line = nullptr;
    for (const TextContext::Text& t : dc.texts)
        if (t.text.find("abc") != std::string::npos) line = &t;
    ASSERT_NE(line, nullptr);
    // The box frames the three characters after "abc ", 8 pixels each, over
    // the line's height (ascent 12, descent 4).
    ASSERT_EQ(dc.rects.size(), 1u);
    const KSRectangle& box = dc.rects[0];
    EXPECT_EQ(box.x, line->x + 4 * 8);
    EXPECT_EQ(box.y, line->y - 11);
    EXPECT_EQ(box.width, 3 * 8);
    EXPECT_EQ(box.height, 16);

    f->redraws.clear();
    f->clearfound();
    EXPECT_EQ(KSfoundfield, nullptr);
    EXPECT_FALSE(f->redraws.empty());
    TextContext after;
    f->draw(&after, f->getrect(), false);
    EXPECT_TRUE(after.rects.empty());
}
