/*
 * Tests the scrollbar control: how a new thumb position is held within the range and announced to
 * the bar's script, how the properties affect one another, and how a bar is written to and read
 * from its record. The fixture makes bars on a fresh card and can give them a script that appends
 * the messages it gets to a global variable, which trace() reads and empties. Record tests save a
 * bar to bytes, sometimes edit or shorten them, and load them into a new bar. Look, theme and
 * scroll mode are globals shared by all tests here, so the fixture puts them back after each one.
 */
#include "controls/scrollbar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "object/card.h"
#include "object/controlclasses.h"
#include "object/dispatch.h"
#include "object/globalproperties.h"
#include "object/scrollbarservices.h"
#include "object/stack.h"
#include "object/stream.h"
#include "object/templates.h"
#include "object/theme.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/variable.h"
#include "../enginefixture.h"

namespace {

// Stands in for a native theme where just the reported type matters.
class NativeTheme : public KSTheme {
public:
    uint32_t gettype() override { return THEME_NATIVE; }
};

// Scrollbars on the current card of a stack; their scripts log the
// messages they get.
class Scrollbars : public EngineTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("bars"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        // Bars are tested without a theme unless a test sets one, since the theme decides the
        // width a bar gets when it opens. The previous theme is kept for TearDown.
        savedtheme = KStheme;
        KStheme = nullptr;
    }
    // Tests change the look and the scroll mode and leave them changed; without this they would
    // carry over into the next test.
    void TearDown() override {
        KSlookandfeel = 4;
        KStheme = savedtheme;
        KSscrollmode = SM_NONE;
    }
    // The local bar serves as the pattern and goes away on return. The clone is attached to the
    // card, so tests do not delete it, unlike the bars that loaded() returns.
    KSScrollbar* make() {
        KSScrollbar t;
        return static_cast<KSScrollbar*>(t.clone(card, ATTACH_NEW));
    }
    // An open bar whose script logs "message:parameter," for each message,
    // passing the ones named in passed.
    KSScrollbar* logging(const std::string& passed = "") {
        KSScrollbar* b = make();
        std::string script;
        // Messages outside this list, such as scrollbarEnd, have no handler in the script, which
        // the tests of unhandled messages rely on.
        for (const char* m : {"scrollbarDrag", "scrollbarLineInc", "scrollbarPageDec"}) {
            script += std::string("on ") + m + " p\n  global trace\n  put \"" + m + ":\" & p & \",\" after trace\n";
            // A substring search, so passed may hold several message names in one string.
            if (passed.find(m) != std::string::npos) script += std::string("  pass ") + m + "\n";
            script += std::string("end ") + m + "\n";
        }
        b->setscript(KSString(script));
        b->open();
        return b;
    }
    // Reading also clears the variable, so each call returns just the messages since the last one.
    // Without the variable, as before the first message, the result is empty.
    std::string trace() {
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        std::string t = ep.gettext().str();
        v->clear();
        return t;
    }
    // A failed read comes back as "<error>", so it shows up as a difference in the caller's
    // comparison.
    static std::string get(KSObject* o, uint32_t which) {
        KSExecContext ep;
        if (!o->getprop(0, which, ep, KSString(), false)) return "<error>";
        return ep.gettext().str();
    }
    static bool set(KSObject* o, uint32_t which, const std::string& value) {
        KSExecContext ep;
        ep.copysvalue(KSString(value));
        return o->setprop(0, which, ep, KSString(), KSString(), false);
    }
    // The bytes are copied out before the stream is closed.
    static std::string saved(KSScrollbar& b) {
        KSStream* s = KSStream::memory();
        EXPECT_EQ(b.save(*s), IO_NORMAL);
        std::string out(s->data().view());
        KSStream::close(s);
        return out;
    }
    // Reads the tag itself, as load expects the stream to stand after it. A failed load gives null
    // and frees the bar; otherwise the caller must delete it. With terminate a zero byte is added
    // after the record; the truncation test turns that off so that the bar sees exactly the bytes
    // given.
    static KSScrollbar* loaded(std::string data, const char* version = "2.7", bool terminate = true) {
        if (terminate) data.push_back('\0');
        KSStream* s = KSStream::fakeopen(KSString(data));
        uint8_t tag = 0;
        EXPECT_EQ(KSIO::read_uint1(tag, *s), IO_NORMAL);
        EXPECT_EQ(tag, TAG_SCROLLBAR);
        auto* b = new KSScrollbar();
        KSIOStatus st = b->load(*s, version);
        KSStream::close(s);
        if (st == IO_NORMAL) return b;
        delete b;
        return nullptr;
    }
    // High byte first, the order in which the record stores its numbers: 16383 becomes 3F FF.
    static std::string u16(uint16_t v) { return {char(v >> 8), char(v & 0xFF)}; }

    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSTheme* savedtheme = nullptr;
};

// ---- values and messages --------------------------------------------------------------

TEST_F(Scrollbars, UpdateClampsAndSends) {
    KSScrollbar* b = logging();
    // The arguments are position, thumb size, line increment and end value; the page increment
    // takes the thumb size.
    b->setvalues(30, 100, 14, 400);
    EXPECT_EQ(b->getthumb(), 30) << "set as given";
    EXPECT_EQ(b->getpageinc(), 100);
    EXPECT_EQ(b->getlineinc(), 14);
    EXPECT_EQ(trace(), "") << "setvalues sends nothing";
    b->update(1000, "scrollbarDrag");
    // The thumb's far edge may not pass the end, so the highest position is 400 - 100 = 300.
    EXPECT_EQ(b->getthumb(), 300);
    EXPECT_EQ(trace(), "scrollbarDrag:300,");
    b->update(1000, "scrollbarDrag");
    EXPECT_EQ(trace(), "") << "no move, no message";
    // In this scroll mode a message goes out although the position stays at 300; the same call
    // with SM_NONE was silent.
    KSscrollmode = SM_LINE_INC;
    b->update(1000, "scrollbarLineInc");
    EXPECT_EQ(trace(), "scrollbarLineInc:300,") << "an arrow at the end still speaks";
}

TEST_F(Scrollbars, UpdateRanges) {
    // For a scrollbar the thumb size is taken off at the end value: 0 to 400 with 100 stops at
    // 300, and 100 down to 0 with 10 stops at 10. If the thumb is larger than the range, the start
    // is the one position left. The scale and the progress bar ignore the size and reach the end
    // itself.
    const struct {
        const char* name;
        double start, end, size;
        const char* style;
        double value, thumb;
    } cases[] = {
        {"low end", 0, 400, 100, "scrollbar", -5, 0},
        {"high end", 0, 400, 100, "scrollbar", 350, 300},
        {"reversed low", 100, 0, 10, "scrollbar", 2, 10},
        {"reversed high", 100, 0, 10, "scrollbar", 200, 100},
        {"zero range", 50, 50, 10, "scrollbar", 70, 50},
        {"thumb larger than the range", 0, 40, 100, "scrollbar", 30, 0},
        {"a scale has no thumb", 0, 400, 100, "scale", 390, 390},
        {"a progress bar neither", 0, 400, 100, "progress", 500, 400},
    };
    for (const auto& c : cases) {
        KSScrollbar* b = make();
        set(b, P_STYLE, c.style);
        set(b, P_START_VALUE, std::to_string(c.start));
        set(b, P_END_VALUE, std::to_string(c.end));
        // Keeps the position and the end value as they are and brings in the thumb size.
        b->setvalues(b->getthumb(), c.size, 1, c.end);
        b->update(c.value, "scrollbarDrag");
        EXPECT_EQ(b->getthumb(), c.thumb) << c.name;
    }
}

TEST_F(Scrollbars, UnhandledMessagesFollowWithDrag) {
    const struct {
        const char* passed;
        const char* message;
        const char* trace;
    } cases[] = {
        {"", "scrollbarLineInc", "scrollbarLineInc:20,"},
        {"scrollbarLineInc", "scrollbarLineInc", "scrollbarLineInc:20,scrollbarDrag:20,"},
        {"scrollbarDrag", "scrollbarDrag", "scrollbarDrag:20,"},
        {"", "scrollbarEnd", "scrollbarDrag:20,"},
    };
    for (const auto& c : cases) {
        KSScrollbar* b = logging(c.passed);
        b->update(20, c.message);
        EXPECT_EQ(trace(), c.trace) << c.message << " passed: " << c.passed;
    }
    // Closed or hidden, the thumb moves without a message.
    KSScrollbar* b = logging();
    set(b, P_VISIBLE, "false");
    b->update(40, "scrollbarDrag");
    EXPECT_EQ(b->getthumb(), 40);
    EXPECT_EQ(trace(), "");
    b->close();
    b->update(60, "scrollbarDrag");
    EXPECT_EQ(b->getthumb(), 60);
    EXPECT_EQ(trace(), "");
}

// ---- properties -----------------------------------------------------------------------

TEST_F(Scrollbars, Properties) {
    KSScrollbar* b = logging();
    const struct {
        uint32_t which;
        const char* value;
        const char* reads;
    } cases[] = {
        {P_THUMB_SIZE, "1000", "1000"},
        {P_THUMB_POSITION, "70000", "64535"},
        {P_LINE_INC, "-20", "20"},
        {P_PAGE_INC, "300", "300"},
        {P_NUMBER_FORMAT, "0.00", "0.00"},
        {P_STYLE, "Scale", "scale"},
        {P_SHOW_VALUE, "true", "true"},
        {P_STYLE, "whatever", "scrollbar"},
        {P_START_VALUE, "10", "10"},
        {P_END_VALUE, "1e2", "1e2"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(set(b, c.which, c.value)) << c.which;
        EXPECT_EQ(get(b, c.which), c.reads) << c.which;
    }
    EXPECT_EQ(get(b, P_SHOW_VALUE), "false") << "showValue goes with the scale";
    // The thumb shrank to the range 10 to 100 and went back to its start.
    EXPECT_EQ(get(b, P_THUMB_SIZE), "90.00");
    EXPECT_EQ(get(b, P_THUMB_POSITION), "10.00");
    // The first message was sent before the number format was set, the second after it, hence
    // 10.00. The other rows did not move the thumb.
    EXPECT_EQ(trace(), "scrollbarDrag:64535,scrollbarDrag:10.00,");

    // Setting thumbSize also sets the increments.
    set(b, P_NUMBER_FORMAT, "0.###");
    set(b, P_THUMB_SIZE, "40");
    EXPECT_EQ(get(b, P_PAGE_INC), "40");
    // The line increment is a sixteenth of the thumb size: 40 / 16.
    EXPECT_EQ(get(b, P_LINE_INC), "2.5");
    // Reversed, increments are negative.
    set(b, P_START_VALUE, "100");
    set(b, P_END_VALUE, "0");
    set(b, P_LINE_INC, "3");
    EXPECT_EQ(get(b, P_LINE_INC), "-3");
    // An empty range value resets both ends.
    set(b, P_START_VALUE, "");
    EXPECT_EQ(get(b, P_START_VALUE), "0");
    EXPECT_EQ(get(b, P_END_VALUE), "65535");
    EXPECT_FALSE(b->getflag(F_SB_HAS_RANGE));
    set(b, P_END_VALUE, "65535");
    EXPECT_FALSE(b->getflag(F_SB_HAS_RANGE)) << "the default range is no range";
    // Losing the range does not lose the values; the two flags are kept apart.
    EXPECT_TRUE(b->getflag(F_SB_HAS_VALUES));
}

TEST_F(Scrollbars, PropertyErrors) {
    KSScrollbar* b = make();
    const struct {
        uint32_t which;
        const char* value;
        uint16_t code;
    } cases[] = {
        {P_THUMB_SIZE, "big", EE_OBJECT_NUMBER},   {P_THUMB_POSITION, "x", EE_OBJECT_NUMBER},
        {P_LINE_INC, "x", EE_OBJECT_NUMBER},       {P_PAGE_INC, "x", EE_OBJECT_NUMBER},
        {P_START_VALUE, "x", EE_OBJECT_NUMBER},    {P_END_VALUE, "x", EE_OBJECT_NUMBER},
        {P_SHOW_VALUE, "maybe", EE_OBJECT_BOOLEAN},
    };
    for (const auto& c : cases) {
        std::string before = get(b, c.which);
        KSeerror->clear();
        EXPECT_FALSE(set(b, c.which, c.value)) << c.which;
        // The newline in front lets the search below match a code at the start of any line, the
        // first included, and keeps it from matching the tail of a longer number.
        std::string e = "\n" + KSeerror->getsvalue().str();
        EXPECT_NE(e.find("\n" + std::to_string(c.code) + ","), std::string::npos) << c.which << ": " << e;
        // A refused value must leave the property as it was.
        EXPECT_EQ(get(b, c.which), before) << c.which;
    }
    KSeerror->clear();
}

TEST_F(Scrollbars, RangeRuleAndOrientation) {
    const struct {
        uint16_t look;
        const char* style;
        bool disabled;
    } cases[] = {{4, "scrollbar", true}, {5, "scrollbar", true}, {2, "scrollbar", false}, {4, "scale", false}};
    for (const auto& c : cases) {
        KSlookandfeel = c.look;
        KSScrollbar* b = make();
        set(b, P_STYLE, c.style);
        b->setvalues(0, 400, 10, 400);
        EXPECT_EQ(b->getflag(F_DISABLED), c.disabled) << c.look << c.style;
        // A smaller thumb makes scrolling possible again, so the flag must come off as well as go
        // on.
        b->setvalues(0, 100, 10, 400);
        EXPECT_FALSE(b->getflag(F_DISABLED));
    }
    KSScrollbar* b = make();
    const struct {
        uint16_t w, h;
        const char* orientation;
    } shapes[] = {{20, 20, "vertical"}, {100, 20, "horizontal"}, {20, 100, "vertical"}};
    // One bar takes all the shapes in turn, so the last one shows that a horizontal bar turns
    // back. A square counts as vertical.
    for (const auto& s : shapes) {
        b->setrect(KSRectangle{0, 0, s.w, s.h});
        EXPECT_EQ(get(b, P_ORIENTATION), s.orientation) << s.w << "x" << s.h;
    }
}

TEST_F(Scrollbars, OpenWidensOldSides) {
    const struct {
        bool native;
        uint16_t w, h, ow, oh;
    } cases[] = {{false, 16, 100, 20, 100}, {false, 16, 16, 20, 20}, {true, 20, 100, 16, 100}, {false, 18, 100, 18, 100}};
    for (const auto& c : cases) {
        NativeTheme theme;
        KStheme = c.native ? &theme : nullptr;
        KSScrollbar* b = make();
        b->setrect(KSRectangle{0, 0, c.w, c.h});
        b->open();
        EXPECT_EQ(b->getrect().width, c.ow);
        EXPECT_EQ(b->getrect().height, c.oh);
        // The theme is local to this round, so the bar is closed and the global pointer cleared
        // before it goes out of scope.
        b->close();
        KStheme = nullptr;
    }
}

TEST_F(Scrollbars, BorderWidthKeepsTheTrough) {
    KSScrollbar* b = make();
    b->setrect(KSRectangle{10, 10, 16, 200});
    b->setborderwidth(4);  // from 2
    // The border grows by 2 on each side of the short dimension: x goes from 10 to 8 and the width
    // from 16 to 20. The length does not change.
    EXPECT_EQ(b->getrect().x, 8);
    EXPECT_EQ(b->getrect().width, 20);
    EXPECT_EQ(b->getrect().height, 200);
}

// ---- the record -------------------------------------------------------------------------

TEST_F(Scrollbars, RecordRoundTrip) {
    KSScrollbar* b = make();
    b->setvalues(30, 100, 14, 400);
    set(b, P_PAGE_INC, "50");  // marks the values for the record
    std::string data = saved(*b);
    KSScrollbar* back = loaded(data);
    ASSERT_NE(back, nullptr);
    // Values are stored as 16-bit parts of the range, so one step is 400 / 65535, about 0.006, and
    // the values may come back that far off.
    const double unit = 400.0 / 65535;
    EXPECT_NEAR(back->getthumb(), 30, unit);
    EXPECT_NEAR(back->getthumbsize(), 100, unit);
    EXPECT_NEAR(back->getlineinc(), 14, unit);
    EXPECT_NEAR(back->getpageinc(), 50, unit);
    EXPECT_EQ(back->getendvalue(), 400) << "the range travels with the values";
    delete back;

    // Each truncation fails to read; none crashes.
    for (size_t n = 1; n < data.size(); n++) EXPECT_EQ(loaded(data.substr(0, n), "2.7", false), nullptr) << n;
}

TEST_F(Scrollbars, RecordScaling) {
    // Range 0 to 10 at 5: 32767 stored, 4.99992 read.
    KSScrollbar* b = make();
    set(b, P_END_VALUE, "10");
    set(b, P_THUMB_SIZE, "0");
    set(b, P_THUMB_POSITION, "5");
    std::string data = saved(*b);
    // Half of 65535 is 32767.5, which is cut down to 32767; the zero after it comes from the thumb
    // size of 0.
    EXPECT_NE(data.find(u16(32767) + u16(0)), std::string::npos);
    KSScrollbar* back = loaded(data);
    ASSERT_NE(back, nullptr);
    // 32767 / 65535 of 10 is slightly under 5, so the comparison is with the stored step and not
    // with the position that was set.
    EXPECT_NEAR(back->getthumb(), 5.0 * 32767 / 32767.5, 1e-9);
    EXPECT_EQ(get(back, P_END_VALUE), "10");
    delete back;

    // Without a range the values are stored and read as they are.
    KSScrollbar* raw = make();
    set(raw, P_THUMB_SIZE, "100");
    set(raw, P_THUMB_POSITION, "1000");
    back = loaded(saved(*raw));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getthumb(), 1000);
    EXPECT_EQ(back->getthumbsize(), 100);
    EXPECT_FALSE(back->getflag(F_SB_HAS_RANGE));
    delete back;

    // A position past the end (setvalues does not clamp) is stored as the
    // end, not wrapped round.
    KSScrollbar* past = make();
    past->setvalues(1000, 100, 14, 400);
    set(past, P_PAGE_INC, "100");
    // Setting the property marks the values for the record; this second call makes sure that 1000
    // is the position being saved.
    past->setvalues(1000, 100, 14, 400);
    std::string p = saved(*past);
    // 100 of 400 is 16383.75 of 65535, cut down to 16383.
    EXPECT_NE(p.find(u16(65535) + u16(16383)), std::string::npos);
    back = loaded(p);
    ASSERT_NE(back, nullptr);
    // Loading gives the end value itself, not the 300 that update would allow for a thumb of 100.
    EXPECT_EQ(back->getthumb(), 400);
    delete back;
}

// A record read back saves to the same bytes: the stored units scaled into
// the range and back must not lose one to rounding (5 to 65535 at 32767
// came back as 32766).
TEST_F(Scrollbars, RecordReadBackSavesTheSameBytes) {
    const struct {
        const char* start;
        const char* end;
    } ranges[] = {{"5", "65535"}, {"0", "10"}, {"-3", "7.25"}, {"0", "400"}, {"1e-3", "3"}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::string(r.start) + " to " + r.end);
        KSScrollbar* b = make();
        set(b, P_START_VALUE, r.start);
        set(b, P_END_VALUE, r.end);
        const double start = std::strtod(r.start, nullptr), end = std::strtod(r.end, nullptr);
        for (int step = 0; step <= 40; step++) {
            set(b, P_THUMB_SIZE, "0");
            set(b, P_THUMB_POSITION, std::to_string(start + (end - start) * step / 40.0 + (step % 3) * 1e-7));
            KSScrollbar* once = loaded(saved(*b));
            ASSERT_NE(once, nullptr);
            const std::string first = saved(*once);
            KSScrollbar* twice = loaded(first);
            ASSERT_NE(twice, nullptr);
            // The first save may round the position, so the comparison starts from a bar that was
            // already read back: from there on, saving and loading must change nothing.
            EXPECT_EQ(saved(*twice), first) << step;
            delete once;
            delete twice;
        }
    }
}

TEST_F(Scrollbars, RecordRangeTexts) {
    const struct {
        const char* start;
        const char* end;
        double startvalue, endvalue;
    } cases[] = {
        {"abcde", "fghij", 0, 65535},  // no numbers: the default range
        {"abcde", "7.5zz", 0, 7.5},    // a leading number counts
    };
    for (const auto& c : cases) {
        KSScrollbar* b = make();
        set(b, P_START_VALUE, "1.5e1");
        set(b, P_END_VALUE, "2.5e1");
        std::string data = saved(*b);
        size_t s = data.find("1.5e1"), e = data.find("2.5e1");
        ASSERT_NE(s, std::string::npos);
        ASSERT_NE(e, std::string::npos);
        data.replace(s, 5, c.start);
        data.replace(e, 5, c.end);
        KSScrollbar* back = loaded(data);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getstartvalue(), c.startvalue) << c.start;
        EXPECT_EQ(back->getendvalue(), c.endvalue) << c.end;
        // A range text without a number must not turn the scaled position into infinity or NaN.
        EXPECT_TRUE(std::isfinite(back->getthumb()));
        delete back;
    }
}

TEST_F(Scrollbars, OldRecordsLoseTheFocusBorder) {
    KSScrollbar* b = make();
    b->setrect(KSRectangle{10, 10, 100, 20});
    set(b, P_STYLE, "scale");
    set(b, P_SHOW_VALUE, "true");
    // The bytes are those of a current save; the version passed to load is what makes it treat
    // them as an old record.
    KSScrollbar* back = loaded(saved(*b), "2.0");
    ASSERT_NE(back, nullptr);
    // The focus border and the value label's inset come off.
    EXPECT_EQ(back->getrect().x, 16);
    EXPECT_EQ(back->getrect().width, 88);
    delete back;
}

// ---- the class and the embedded bars ------------------------------------------------------

TEST_F(Scrollbars, RegisteredAndEmbedded) {
    KSControl* c = ksnewcontrol(OT_SCROLLBAR);
    ASSERT_NE(dynamic_cast<KSScrollbar*>(c), nullptr);
    EXPECT_EQ(c->getrect().width, 20);
    EXPECT_TRUE(c->getflag(F_TRAVERSAL_ON));
    delete c;
    ASSERT_NE(dynamic_cast<KSScrollbar*>(KStemplatescrollbar), nullptr);

    KSScrollbar* owner = make();  // any control can own one
    owner->setflag(true, F_3D | F_DISABLED);
    // An embedded bar takes the 3D and disabled flags from its owner but stays out of keyboard
    // traversal, which a bar made on its own has switched on.
    KSControl* bar = KSscrollbarservices.makeembedded(owner);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getparent(), owner);
    EXPECT_FALSE(bar->getflag(F_TRAVERSAL_ON));
    EXPECT_TRUE(bar->getflag(F_3D));
    EXPECT_TRUE(bar->getflag(F_DISABLED));
    KSscrollbarservices.setvalues(bar, 5, 50, 5, 500);
    EXPECT_EQ(KSscrollbarservices.getthumb(bar), 5);
    // The number is a position, not a distance: from 5 the thumb goes to 25, not 30.
    KSscrollbarservices.movethumb(bar, 25);
    EXPECT_EQ(KSscrollbarservices.getthumb(bar), 25);
    // The embedded bar is deleted by the one who asked for it.
    delete bar;
}

} // namespace
