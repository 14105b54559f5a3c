// Scrollbar geometry and tracking: where the bar and thumb lie in each look,
// what a press hits, the auto-repeat of arrows and page areas, the thumb
// drag, the keys, and what the theme is told.
#include "controls/scrollbar.h"

#include <cmath>

#include "field/field.h"
#include "object/controlclasses.h"
#include "object/group.h"
#include "object/font.h"
#include "object/templates.h"
#include "object/keysyms.h"
#include "object/theme.h"
#include "script/keywordids.h"
#include "../object/pointerfixture.h"

namespace {

const std::vector<std::string> SCROLL_MESSAGES = {
    "scrollbarLineInc", "scrollbarLineDec", "scrollbarPageInc", "scrollbarPageDec", "scrollbarBeginning",
    "scrollbarEnd",     "scrollbarDrag",    "mouseDown",        "mouseUp",          "mouseRelease"};

class ScrollbarTracking : public PointerFixture {
protected:
    void SetUp() override {
        PointerFixture::SetUp();
        savedtheme = KStheme;
        KStheme = nullptr;
        savedfonts = KSfontservices;
        KSfontservices = ksfixedwidthfonts(6, 10, 3);
    }
    void TearDown() override {
        KStheme = savedtheme;
        KSfontservices = savedfonts;
        KSlookandfeel = LOOK_MACINTOSH;
        KSproportionalthumbs = true;
        KSscrollmode = SM_NONE;
        PointerFixture::TearDown();
    }
    // A bar on the card; props are applied in order.
    KSScrollbar* addbar(KSRectangle r, const std::vector<std::pair<uint32_t, std::string>>& props = {},
                        bool logged = false) {
        KSScrollbar t;
        auto* b = static_cast<KSScrollbar*>(t.clone(card, ATTACH_NEW));
        b->setname(KSString("S"));
        b->setrect(r);
        for (const auto& [which, value] : props) EXPECT_TRUE(b->setsprop(which, KSString(value))) << value;
        if (logged) b->setscript(KSString(logger("S", SCROLL_MESSAGES)));
        trace();
        return b;
    }
    static void remove(KSScrollbar* b) {
        ASSERT_TRUE(b->del());
        delete b;
    }
    static std::string position(KSScrollbar* b) {
        KSExecContext ep;
        b->getprop(0, P_THUMB_POSITION, ep, KSString(), false);
        return ep.gettext().str();
    }
    void click(int16_t x, int16_t y, uint16_t mods = 0) {
        move(x, y);
        KSmodifierstate = mods;
        press();
        release();
        KSmodifierstate = 0;
    }
    KSTheme* savedtheme = nullptr;
    KSFontServices savedfonts;
};

std::string show(const KSRectangle& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// The thumb for a range of 0 to 1000 in a 200 by 16 bar at 10,10 (its
// border 2 in from the edge; 1 in the plain Macintosh look).
TEST_F(ScrollbarTracking, ThumbGeometry) {
    struct Case {
        const char* what;
        uint16_t look;
        bool proportional;
        KSRectangle rect;
        std::vector<std::pair<uint32_t, std::string>> props;
        double position;
        const char* thumb;
    };
    const KSRectangle wide{10, 10, 200, 16}, tall{10, 10, 16, 200};
    const std::vector<std::pair<uint32_t, std::string>> tenth = {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}};
    const std::vector<std::pair<uint32_t, std::string>> scale = {{P_STYLE, "scale"}, {P_END_VALUE, "100"}};
    const Case cases[] = {
        // Proportional thumbs: the track runs between the arrow squares.
        {"start", LOOK_MOTIF, true, wide, tenth, 0, "24,12,17,12"},
        {"end", LOOK_MOTIF, true, wide, tenth, 900, "179,12,17,12"},
        {"vertical", LOOK_MOTIF, true, tall, tenth, 0, "12,24,12,17"},
        {"plain Macintosh", LOOK_MACINTOSH, true, wide, tenth, 0, "25,11,17,14"},
        {"windows end", LOOK_WINDOWS95, true, wide, tenth, 900, "179,12,17,12"},
        // A thumb shorter than the least length grows back from the end.
        {"least length", LOOK_MOTIF, true, wide, {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "10"}}, 990, "189,12,8,12"},
        {"reversed range", LOOK_MOTIF, true, wide,
         {{P_START_VALUE, "1000"}, {P_END_VALUE, "0"}, {P_THUMB_SIZE, "100"}}, 100, "179,12,17,12"},
        {"everything visible", LOOK_MOTIF, true, wide, {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "1000"}}, 0,
         "24,12,172,12"},
        // A zero range shrinks the thumb to nothing at the track's start.
        {"zero range", LOOK_MOTIF, true, wide, {{P_END_VALUE, "0"}}, 0, "24,12,0,12"},
        // Fixed thumbs are 17 long and travel the rest of the track.
        {"fixed start", LOOK_MOTIF, false, wide, tenth, 0, "24,12,17,12"},
        {"fixed middle", LOOK_MOTIF, false, wide, tenth, 450, "101,12,17,12"},
        {"fixed end", LOOK_MOTIF, false, wide, tenth, 900, "179,12,17,12"},
        // No thumb: a size of 0, or a bar at most three times as long as thick.
        {"no size", LOOK_MOTIF, true, wide, {{P_THUMB_SIZE, "0"}}, 0, "24,12,0,12"},
        {"short bar", LOOK_MOTIF, true, {10, 10, 48, 16}, tenth, 0, "24,12,0,12"},
        // Scales: the thumb's width and travel depend on the look.
        {"Motif scale", LOOK_MOTIF, true, {10, 10, 200, 30}, scale, 50, "95,12,30,26"},
        {"Macintosh scale", LOOK_MACINTOSH, true, {10, 10, 200, 30}, scale, 50, "104,11,15,16"},
        {"Windows scale", LOOK_WINDOWS95, true, {10, 10, 200, 30}, scale, 50, "104,13,11,20"},
        {"Windows small scale", LOOK_WINDOWS95, true, {10, 10, 200, 13}, scale, 100, "205,13,5,7"},
        {"vertical scale", LOOK_MOTIF, true, {10, 10, 30, 200}, scale, 50, "12,95,26,30"},
    };
    for (const Case& c : cases) {
        KSlookandfeel = c.look;
        KSproportionalthumbs = c.proportional;
        KSScrollbar* b = addbar(c.rect, c.props);
        EXPECT_EQ(show(b->getthumbrect(c.position)), c.thumb) << c.what;
        remove(b);
    }
}

TEST_F(ScrollbarTracking, BarWidthLeavesRoomForTheValue) {
    struct Case {
        uint16_t look;
        KSRectangle rect;
        const char* endvalue;
        uint16_t barwidth;
        const char* bar;
    };
    // The font here is 6 pixels a character, 10 above the baseline and 3 below.
    const Case cases[] = {
        // Vertical: five digits (no end text) of 6 pixels: w = 30 of a = 60.
        {LOOK_MACINTOSH, {10, 10, 60, 200}, "", 15, "10,10,15,200"},
        // A longer end text widens the label.
        {LOOK_MACINTOSH, {10, 10, 60, 200}, "1000000", 6, "10,10,6,200"},
        // Horizontal: the whole height, except in Motif where the text's
        // height goes to the label.
        {LOOK_MACINTOSH, {10, 10, 200, 40}, "", 40, "10,10,200,40"},
        {LOOK_MOTIF, {10, 10, 200, 40}, "", 27, "10,23,200,27"},
        // Too narrow for the label: nothing is left, nothing wraps.
        {LOOK_MACINTOSH, {10, 10, 1, 200}, "", 0, "10,10,0,200"},
        {LOOK_MOTIF, {10, 10, 200, 5}, "", 0, "10,15,200,0"},
    };
    for (const Case& c : cases) {
        KSlookandfeel = c.look;
        std::vector<std::pair<uint32_t, std::string>> props = {{P_STYLE, "scale"}, {P_SHOW_VALUE, "true"}};
        if (*c.endvalue) props.push_back({P_END_VALUE, c.endvalue});
        KSScrollbar* b = addbar(c.rect, props);
        EXPECT_EQ(b->getbarwidth(), c.barwidth) << show(c.rect) << " " << c.endvalue;
        EXPECT_EQ(show(b->getbarrect()), c.bar) << show(c.rect) << " " << c.endvalue;
        remove(b);
    }
}

// A Motif bar of 0 to 1000 with a thumb of 100 at 300: the arrows are 15
// pixels, the thumb lies at 75 to 91.
TEST_F(ScrollbarTracking, HitTest) {
    KSlookandfeel = LOOK_MOTIF;
    KSScrollbar* b = addbar({10, 10, 200, 16}, {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}, {P_THUMB_POSITION, "300"}});
    ASSERT_EQ(show(b->getthumbrect(300)), "75,12,17,12");
    struct Case {
        int16_t x;
        uint16_t mods;
        uint8_t mode;
    };
    const Case cases[] = {
        {10, 0, SM_LINE_DEC},  {24, 0, SM_LINE_DEC},  {25, 0, SM_PAGE_DEC}, {74, 0, SM_PAGE_DEC},
        {75, 0, SM_NONE},      {91, 0, SM_NONE},      {92, 0, SM_PAGE_INC}, {194, 0, SM_PAGE_INC},
        {195, 0, SM_LINE_INC}, {209, 0, SM_LINE_INC}, {12, MS_SHIFT, SM_BEGINNING}, {200, MS_SHIFT, SM_END},
        {150, MS_SHIFT, SM_PAGE_INC},
    };
    for (const Case& c : cases) {
        KSmodifierstate = c.mods;
        EXPECT_EQ(b->hittest(c.x, 18), c.mode) << c.x << " " << c.mods;
    }
    KSmodifierstate = 0;
    // A scale has no arrows.
    EXPECT_TRUE(b->setsprop(P_STYLE, KSString("scale")));
    EXPECT_EQ(b->hittest(12, 18), SM_PAGE_DEC);
}

TEST_F(ScrollbarTracking, ClicksOnArrowsAndPageAreas) {
    KSlookandfeel = LOOK_MOTIF;
    KSScrollbar* b = addbar({10, 10, 200, 16},
                            {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}, {P_LINE_INC, "10"}}, true);
    struct Step {
        int16_t x;
        uint16_t mods;
        const char* position;
        const char* trace;
    };
    const Step steps[] = {
        {205, 0, "10", "S:mouseDown 1|S:scrollbarLineInc 10|S:mouseUp 1|"},
        {15, 0, "0", "S:mouseDown 1|S:scrollbarLineDec 0|S:mouseUp 1|"},
        // An arrow at the end of the range still sends its message.
        {15, 0, "0", "S:mouseDown 1|S:scrollbarLineDec 0|S:mouseUp 1|"},
        // A page is a page less a line.
        {150, 0, "90", "S:mouseDown 1|S:scrollbarPageInc 90|S:mouseUp 1|"},
        {30, 0, "0", "S:mouseDown 1|S:scrollbarPageDec 0|S:mouseUp 1|"},
        {205, MS_SHIFT, "900", "S:mouseDown 1|S:scrollbarEnd 900|S:mouseUp 1|"},
        {15, MS_SHIFT, "0", "S:mouseDown 1|S:scrollbarBeginning 0|S:mouseUp 1|"},
    };
    for (const Step& s : steps) {
        click(s.x, 18, s.mods);
        EXPECT_EQ(position(b), s.position) << s.x;
        EXPECT_EQ(trace(), s.trace) << s.x;
        EXPECT_EQ(KSscrollmode, SM_NONE);
    }
    // A handled message is not followed by "scrollbarDrag"; an unhandled one is.
    b->setscript(KSString(logger("S", {"scrollbarDrag"})));
    click(205, 18);
    EXPECT_EQ(trace(), "S:scrollbarDrag 10|");
    // A progress bar takes the press and does not move.
    EXPECT_TRUE(b->setsprop(P_STYLE, KSString("progress")));
    click(205, 18);
    EXPECT_EQ(position(b), "10");
}

TEST_F(ScrollbarTracking, ReleasesDoubleClicksAndTools) {
    KSlookandfeel = LOOK_MOTIF;
    KSScrollbar* b = addbar({10, 10, 200, 16},
                            {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}, {P_LINE_INC, "10"}}, true);
    // Let go outside: "mouseRelease", and the arrow stops.
    move(205, 18);
    press();
    move(300, 200);
    release();
    EXPECT_EQ(trace(), "S:mouseDown 1|S:scrollbarLineInc 10|S:mouseRelease 1|");
    EXPECT_EQ(KSscrollmode, SM_NONE);
    // A double click is one more press and release.
    move(205, 18);
    KSbuttonstate = 1;
    EXPECT_TRUE(b->doubledown(1));
    KSbuttonstate = 0;
    EXPECT_TRUE(b->doubleup(1));
    EXPECT_EQ(trace(), "S:mouseDown 1|S:scrollbarLineInc 20|S:mouseUp 1|");
    // The help tool asks for help; the pointer tool selects without moving
    // the thumb; other tools leave the bar alone.
    b->setscript(KSString(logger("S", {"help", "mouseUp", "scrollbarLineInc"})));
    KScurtool = TOOL_HELP;
    click(205, 18);
    EXPECT_EQ(trace(), "S:help|");
    KScurtool = TOOL_POINTER;
    click(205, 18);
    EXPECT_TRUE(b->getstate(CS_SELECTED));
    EXPECT_EQ(position(b), "20");
    KScurtool = TOOL_SELECT;
    b->setstate(false, CS_MOUSE_DOWN);
    EXPECT_FALSE(b->mdown(1));
    EXPECT_FALSE(b->getstate(CS_MOUSE_DOWN));
    KScurtool = TOOL_BROWSE;
}

TEST_F(ScrollbarTracking, HoldingAPageAreaStopsPastThePointer) {
    KSlookandfeel = LOOK_MOTIF;
    KSScrollbar* b = addbar({10, 10, 200, 16},
                            {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}, {P_LINE_INC, "10"}}, true);
    move(120, 18);
    press();
    EXPECT_EQ(KSscrollmode, SM_PAGE_INC);
    int steps = 1;
    while (KSscrollmode != SM_NONE && steps < 50) {
        b->timer("internal2", nullptr);
        steps++;
    }
    // Pages of 90 until the thumb's near edge is past x = 120.
    EXPECT_EQ(position(b), "630");
    EXPECT_GT(b->getthumbrect(630).x, 120);
    EXPECT_LE(b->getthumbrect(540).x, 120);
    EXPECT_EQ(steps, 7);
    // The button is still down: nothing more happens until it comes up.
    b->timer("internal2", nullptr);
    EXPECT_EQ(position(b), "630");
    release();
    EXPECT_EQ(trace(), "S:mouseDown 1|S:scrollbarPageInc 90|S:scrollbarPageInc 180|S:scrollbarPageInc 270|"
                       "S:scrollbarPageInc 360|S:scrollbarPageInc 450|S:scrollbarPageInc 540|"
                       "S:scrollbarPageInc 630|S:mouseUp 1|");
}

TEST_F(ScrollbarTracking, RepeatEndsWithTheButton) {
    KSlookandfeel = LOOK_MOTIF;
    KSScrollbar* b = addbar({10, 10, 200, 16},
                            {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}, {P_LINE_INC, "10"}}, true);
    // Released during the first delay: one step only.
    move(205, 18);
    press();
    release();
    b->timer("internal2", nullptr);
    EXPECT_EQ(position(b), "10");
    EXPECT_EQ(trace(), "S:mouseDown 1|S:scrollbarLineInc 10|S:mouseUp 1|");
    // The button came up without the control hearing it: the next step
    // ends the press instead of moving.
    press();
    b->timer("internal2", nullptr);
    EXPECT_EQ(position(b), "30");
    KSbuttonstate = 0;
    b->timer("internal2", nullptr);
    EXPECT_EQ(position(b), "30");
    EXPECT_EQ(KSscrollmode, SM_NONE);
    EXPECT_EQ(trace(), "S:mouseDown 1|S:scrollbarLineInc 20|S:scrollbarLineInc 30|S:mouseUp 1|");
    // A timer message that is not the repeat's goes to the script.
    b->setscript(KSString(logger("S", {"tick"})));
    b->timer("tick", nullptr);
    EXPECT_EQ(trace(), "S:tick|");
}

TEST_F(ScrollbarTracking, DraggingTheThumb) {
    struct Case {
        const char* what;
        uint16_t look;
        bool proportional;
        KSRectangle rect;
        std::vector<std::pair<uint32_t, std::string>> props;
        int16_t from, to;  // along the bar
        const char* position;
    };
    const KSRectangle wide{10, 10, 200, 16}, tall{10, 10, 16, 200};
    const std::vector<std::pair<uint32_t, std::string>> tenth = {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}};
    const Case cases[] = {
        // 40 pixels of a 169-pixel track (200 - 2 * 16 + 1) are 236.7 of 1000.
        {"horizontal", LOOK_MOTIF, true, wide, tenth, 30, 70, "237"},
        {"vertical", LOOK_MOTIF, true, tall, tenth, 30, 70, "237"},
        {"back past the start", LOOK_MOTIF, true, wide, tenth, 30, 0, "0"},
        {"past the end", LOOK_MOTIF, true, wide, tenth, 30, 400, "900"},
        // Fixed thumbs: 40 of 151 pixels (200 - 32 - 17) are 238.4 of 900.
        {"fixed", LOOK_MOTIF, false, wide, tenth, 30, 70, "238"},
        // Scales: 40 of 174 (200 - (30 - 4)), 40 of 189 (200 - 11) under Windows.
        {"scale", LOOK_MOTIF, true, {10, 10, 200, 30}, {{P_STYLE, "scale"}, {P_END_VALUE, "1000"}}, 25, 65, "230"},
        {"Windows scale", LOOK_WINDOWS95, true, {10, 10, 200, 30}, {{P_STYLE, "scale"}, {P_END_VALUE, "1000"}},
         5, 45, "212"},
        // A zero range or a bar too short for its track: nothing moves.
        {"zero range", LOOK_MOTIF, true, {10, 10, 200, 30}, {{P_STYLE, "scale"}, {P_END_VALUE, "0"}}, 25, 65, "0"},
        {"no track", LOOK_MOTIF, false, {10, 10, 49, 16}, tenth, 20, 40, "0"},
    };
    for (const Case& c : cases) {
        KSlookandfeel = c.look;
        KSproportionalthumbs = c.proportional;
        KSScrollbar* b = addbar(c.rect, c.props);
        bool vertical = c.rect.height > c.rect.width;
        auto at = [&](int16_t along) {
            int16_t across = int16_t(vertical ? c.rect.x + c.rect.width / 2 : c.rect.y + c.rect.height / 2);
            if (vertical) move(across, int16_t(c.rect.y + along));
            else move(int16_t(c.rect.x + along), across);
        };
        at(c.from);
        press();
        EXPECT_TRUE(b->getstate(CS_SB_THUMB)) << c.what;
        at(c.to);
        release();
        EXPECT_EQ(position(b), c.position) << c.what;
        EXPECT_FALSE(b->getstate(CS_SB_THUMB)) << c.what;
        remove(b);
    }
}

TEST_F(ScrollbarTracking, MiddleButtonJumpsTheThumb) {
    KSlookandfeel = LOOK_MOTIF;
    KSScrollbar* b = addbar({10, 10, 200, 16}, {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}});
    b->setscript(KSString(logger("S", {"scrollbarDrag", "mouseUp"})));
    // The thumb's middle goes under the pointer: base -50, arrows of 16,
    // (110 - 10 - 16) * 1000 / 168 = 500.
    move(110, 18);
    press(2);
    EXPECT_EQ(position(b), "450");
    move(120, 18);
    release(2);
    EXPECT_EQ(trace(), "S:scrollbarDrag 450|S:scrollbarDrag 509|S:mouseUp 2|");
    // A handled press does not move the thumb.
    b->setscript(KSString("on mouseDown\nend mouseDown"));
    move(30, 18);
    press(2);
    release(2);
    EXPECT_EQ(position(b), "509");
}

TEST_F(ScrollbarTracking, NavigationKeys) {
    KSScrollbar* b = addbar({10, 10, 200, 16},
                            {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}, {P_LINE_INC, "10"}, {P_PAGE_INC, "200"}},
                            true);
    struct Case {
        uint32_t key;
        const char* trace;
    };
    const Case cases[] = {
        {XK_RIGHT, "S:scrollbarLineInc 10|S:mouseUp 1|"},
        {XK_DOWN, "S:scrollbarLineInc 20|S:mouseUp 1|"},
        {XK_UP, "S:scrollbarLineDec 10|S:mouseUp 1|"},
        {XK_PAGE_DOWN, "S:scrollbarPageInc 210|S:mouseUp 1|"},
        {XK_END, "S:scrollbarEnd 900|S:mouseUp 1|"},
        // At the end the position stays: no message, but the mouseUp.
        {XK_PAGE_DOWN, "S:mouseUp 1|"},
        {XK_PAGE_UP, "S:scrollbarPageDec 700|S:mouseUp 1|"},
        {XK_LEFT, "S:scrollbarLineDec 690|S:mouseUp 1|"},
        {XK_HOME, "S:scrollbarBeginning 0|S:mouseUp 1|"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(b->kdown(KSString(""), c.key)) << c.key;
        EXPECT_EQ(trace(), c.trace) << c.key;
    }
    EXPECT_FALSE(b->kdown(KSString("a"), 'a'));
    // A handler of the key takes it first.
    b->setscript(KSString("on arrowKey\nend arrowKey\n" + logger("S", SCROLL_MESSAGES)));
    EXPECT_TRUE(b->kdown(KSString(""), XK_RIGHT));
    EXPECT_EQ(trace(), "");
    EXPECT_EQ(position(b), "0");
}

// Home goes to the beginning of the range, which is startValue: on a range
// that starts below 0 or runs backwards it is not 0.
TEST_F(ScrollbarTracking, HomeGoesToTheStartValue) {
    struct Case {
        const char* start;
        const char* end;
        const char* trace;
    };
    const Case cases[] = {
        {"-50", "50", "S:scrollbarBeginning -50|S:mouseUp 1|"},
        {"100", "0", "S:scrollbarBeginning 100|S:mouseUp 1|"},
        {"0", "1000", "S:scrollbarBeginning 0|S:mouseUp 1|"},
    };
    for (const Case& c : cases) {
        KSScrollbar* b = addbar({10, 10, 200, 16},
                                {{P_START_VALUE, c.start}, {P_END_VALUE, c.end}, {P_THUMB_SIZE, "10"}}, true);
        card->kfocusset(b);
        EXPECT_TRUE(b->kdown(KSString(""), XK_END)) << c.start;
        trace();
        EXPECT_TRUE(b->kdown(KSString(""), XK_HOME)) << c.start;
        EXPECT_EQ(trace(), c.trace) << c.start;
        EXPECT_EQ(position(b), c.start);
        card->kfocusset(nullptr);
        remove(b);
    }
}

TEST_F(ScrollbarTracking, WidgetDescription) {
    struct Case {
        std::vector<std::pair<uint32_t, std::string>> props;
        KSRectangle rect;
        uint32_t type;
    };
    const Case cases[] = {
        {{{P_STYLE, "progress"}}, {0, 0, 200, 16}, WIDGET_PROGRESSBAR},
        {{{P_STYLE, "scale"}}, {0, 0, 200, 16}, WIDGET_SLIDER},
        {{}, {0, 0, 200, 16}, WIDGET_SCROLLBAR},
        {{}, {0, 0, 200, 9}, WIDGET_SMALLSCROLLBAR},
        {{}, {0, 0, 16, 47}, WIDGET_SMALLSCROLLBAR},
        {{}, {0, 0, 16, 48}, WIDGET_SCROLLBAR},
        {{}, {0, 0, 9, 200}, WIDGET_SMALLSCROLLBAR},
        {{}, {0, 0, 0, 0}, WIDGET_SMALLSCROLLBAR},
    };
    for (const Case& c : cases) {
        KSScrollbar* b = addbar(c.rect, c.props);
        EXPECT_EQ(b->getwidgettype(), c.type) << show(c.rect);
        remove(b);
    }
    // The values are copied on every request, so they follow the control.
    KSScrollbar* b = addbar({10, 10, 16, 200}, {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}});
    KSWidgetInfo w;
    b->getwidgetinfo(w);
    EXPECT_TRUE(b->setsprop(P_THUMB_POSITION, KSString("300")));
    b->getwidgetinfo(w);
    ASSERT_EQ(w.datakind, WIDGET_DATA_SCROLLVALUES);
    const double* v = static_cast<const double*>(w.data);
    EXPECT_EQ(v[WIDGET_MINIMUM], 0);
    EXPECT_EQ(v[WIDGET_VALUE], 300);
    EXPECT_EQ(v[WIDGET_MAXIMUM], 1000);
    EXPECT_EQ(v[WIDGET_THUMBSIZE], 100);
    EXPECT_EQ(v[WIDGET_TICKSPAN], 100);
    EXPECT_EQ(v[WIDGET_TICKBASE], 6.25);
    EXPECT_EQ(w.attributes, 0x4000u);
    EXPECT_EQ(w.part, WIDGET_PART_THUMB);
    EXPECT_EQ(w.state, 0u);
    KSscrollmode = SM_PAGE_INC;
    b->setstate(true, CS_MOUSE_DOWN);
    b->getwidgetinfo(w);
    EXPECT_EQ(w.part, WIDGET_PART_PAGEINCREMENT);
    EXPECT_EQ(w.state, WIDGET_PRESSED);
    b->setstate(true, CS_SB_THUMB);
    b->getwidgetinfo(w);
    EXPECT_EQ(w.part, WIDGET_PART_THUMB);
    b->setstate(false, CS_MOUSE_DOWN | CS_SB_THUMB);
}

// A theme that draws every widget, answers a set part to every hit test
// and follows the pointer.
class PartTheme : public KSTheme {
public:
    bool iswidgetsupported(uint32_t) override { return true; }
    uint32_t hittestwidget(const KSWidgetInfo&, int16_t, int16_t, const KSRectangle&) override { return part; }
    uint32_t getsupportproperty(uint32_t which) override { return which == 0; }
    uint32_t drawwidget(KSContext&, const KSWidgetInfo& w, const KSRectangle&) override {
        drawn.push_back(static_cast<const double*>(w.data)[WIDGET_VALUE]);
        return 1;
    }
    uint32_t part = WIDGET_PART_THUMB;
    std::vector<double> drawn;
};

TEST_F(ScrollbarTracking, TheThemeFindsTheParts) {
    PartTheme theme;
    KStheme = &theme;
    KSScrollbar* b = addbar({10, 10, 200, 16},
                            {{P_END_VALUE, "1000"}, {P_THUMB_SIZE, "100"}, {P_LINE_INC, "10"}}, true);
    struct Case {
        uint32_t part;
        uint16_t mods;
        const char* trace;
    };
    const Case cases[] = {
        {WIDGET_PART_INCREMENT, 0, "S:mouseDown 1|S:scrollbarLineInc 10|S:mouseUp 1|"},
        {WIDGET_PART_PAGEINCREMENT, 0, "S:mouseDown 1|S:scrollbarPageInc 100|S:mouseUp 1|"},
        {WIDGET_PART_DECREMENT, 0, "S:mouseDown 1|S:scrollbarLineDec 90|S:mouseUp 1|"},
        {WIDGET_PART_PAGEDECREMENT, 0, "S:mouseDown 1|S:scrollbarPageDec 0|S:mouseUp 1|"},
        {WIDGET_PART_INCREMENT, MS_SHIFT, "S:mouseDown 1|S:scrollbarEnd 900|S:mouseUp 1|"},
        {WIDGET_PART_DECREMENT, MS_SHIFT, "S:mouseDown 1|S:scrollbarBeginning 0|S:mouseUp 1|"},
        // The thumb, and anything the theme does not name, is a drag.
        {WIDGET_PART_THUMB, 0, "S:mouseDown 1|S:mouseUp 1|"},
        {WIDGET_PART_NONE, 0, "S:mouseDown 1|S:mouseUp 1|"},
    };
    for (const Case& c : cases) {
        theme.part = c.part;
        click(100, 18, c.mods);
        EXPECT_EQ(trace(), c.trace) << c.part << " " << c.mods;
    }
    // Drawn through the theme with the values of the moment.
    KSNullContext dc;
    EXPECT_TRUE(b->setsprop(P_THUMB_POSITION, KSString("250")));
    b->draw(&dc, b->getrect(), false);
    ASSERT_FALSE(theme.drawn.empty());
    EXPECT_EQ(theme.drawn.back(), 250);
    // Hover: the pointer over the bar marks it, the part it is over is kept.
    theme.part = WIDGET_PART_PAGEDECREMENT;
    move(50, 18);
    KSWidgetInfo w;
    b->getwidgetinfo(w);
    EXPECT_EQ(w.state & WIDGET_HOVER, WIDGET_HOVER);
    EXPECT_EQ(KShoverpart, WIDGET_PART_PAGEDECREMENT);
    move(300, 200);
    b->getwidgetinfo(w);
    EXPECT_EQ(w.state & WIDGET_HOVER, 0u);
    KStheme = nullptr;
}

// A step of an embedded bar makes its field scroll by the bar's move.
TEST_F(ScrollbarTracking, AnEmbeddedBarScrollsItsField) {
    KSControl* t = kstemplatecontrol(OT_FIELD);
    ASSERT_NE(t, nullptr);
    auto* f = static_cast<KSField*>(t->clone(card, ATTACH_NEW));
    f->setrect({10, 10, 100, 80});
    std::string text;
    for (int i = 0; i < 40; i++) text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(f->setsprop(P_TEXT, KSString(text)));
    ASSERT_TRUE(f->setsprop(P_VSCROLLBAR, KSString("true")));
    auto* bar = static_cast<KSScrollbar*>(f->getvscrollbar());
    ASSERT_NE(bar, nullptr);
    KSRectangle r = bar->getrect();
    ASSERT_GT(bar->getendvalue(), bar->getthumbsize());
    // The bar's own press, as the field hands it on: the lower arrow.
    bar->mfocus(int16_t(r.x + r.width / 2), int16_t(r.bottom() - 3));
    KSbuttonstate = 1;
    EXPECT_TRUE(bar->mdown(1));
    KSbuttonstate = 0;
    EXPECT_TRUE(bar->mup(1));
    EXPECT_GT(bar->getthumb(), 0);
    KSExecContext ep;
    ASSERT_TRUE(f->getprop(0, P_VSCROLL, ep, KSString(), false));
    EXPECT_EQ(ep.gettext().str(), std::to_string(int(bar->getthumb())));
}

// A double click on a field's or a group's own bar is a second press of
// the bar: it steps, the owner scrolls to the thumb, and the release ends
// the press. Scripts cannot double-click, so the display's events are used.
TEST_F(ScrollbarTracking, DoubleClicksOnEmbeddedBars) {
    KSlookandfeel = LOOK_MOTIF;
    auto make = [&](uint32_t type) {
        KSControl* t = ksnewcontrol(type);
        KSControl* c = t->clone(card, ATTACH_NEW);
        delete t;
        return c;
    };
    auto* f = static_cast<KSField*>(make(OT_FIELD));
    f->setrect({10, 10, 100, 80});
    std::string text;
    for (int i = 0; i < 40; i++) text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(f->setsprop(P_TEXT, KSString(text)));
    auto* g = static_cast<KSGroup*>(make(OT_GROUP));
    KSControl* b = ksnewcontrol(OT_BUTTON);
    b->setrect({200, 10, 40, 400});
    g->appendcontrol(b);
    ASSERT_TRUE(g->setsprop(P_LOCK_LOC, KSString("true")));
    g->setrect({200, 10, 100, 100});
    for (KSControl* owner : {static_cast<KSControl*>(f), static_cast<KSControl*>(g)}) {
        SCOPED_TRACE(owner->gettypestring());
        ASSERT_TRUE(owner->setsprop(P_VSCROLLBAR, KSString("true")));
        KSControl* bar = owner == f ? f->getvscrollbar() : nullptr;
        KSRectangle r = owner->getrect();
        // The lower arrow of the bar at the right edge.
        int16_t x = int16_t(r.right() - 5), y = int16_t(r.bottom() - 5);
        auto scroll = [&] {
            KSExecContext ep;
            owner->getprop(0, P_VSCROLL, ep, KSString(), false);
            return ep.gettext().str();
        };
        click(x, y);
        std::string once = scroll();
        EXPECT_NE(once, "0");
        KSbuttonstate = 1;
        KSdispatcher->wdoubledown(window, 1);
        EXPECT_TRUE(owner->getstate(CS_VSCROLL_PRESS));
        KSbuttonstate = 0;
        KSdispatcher->wdoubleup(window, 1);
        EXPECT_FALSE(owner->getstate(CS_VSCROLL_PRESS | CS_HSCROLL_PRESS));
        EXPECT_EQ(scroll(), std::to_string(2 * std::stoi(once)));
        if (bar) {
            EXPECT_EQ(scroll(), std::to_string(int(static_cast<KSScrollbar*>(bar)->getthumb())));
        }
    }
}

// Bars of no size and values far out of range draw and track without harm.
TEST_F(ScrollbarTracking, HostileSizesAndValues) {
    const KSRectangle rects[] = {{10, 10, 0, 0}, {10, 10, 1, 1}, {10, 10, 0, 16}, {10, 10, 1, 200}, {10, 10, 200, 1}};
    const char* styles[] = {"scrollbar", "scale", "progress"};
    for (uint16_t look : {LOOK_MOTIF, LOOK_MACINTOSH, LOOK_WINDOWS95})
        for (const KSRectangle& r : rects)
            for (const char* style : styles) {
                KSlookandfeel = look;
                KSScrollbar* b = addbar(r, {{P_STYLE, style}, {P_END_VALUE, "1e300"}, {P_THUMB_SIZE, "1e-300"},
                                            {P_LINE_INC, "1e300"}, {P_SHOW_VALUE, "true"}});
                KSNullContext dc;
                b->draw(&dc, r, false);
                for (int16_t x : {int16_t(10), int16_t(11)}) {
                    move(x, 10);
                    press();
                    move(int16_t(x + 100), 300);
                    release();
                    press(2);
                    release(2);
                }
                EXPECT_TRUE(b->kdown(KSString(""), XK_END));
                b->draw(&dc, r, false);
                remove(b);
            }
    KSlookandfeel = LOOK_MOTIF;
    KSScrollbar* b = addbar({10, 10, 200, 16}, {{P_START_VALUE, "5"}, {P_END_VALUE, "5"}});
    click(205, 18);
    click(150, 18);
    EXPECT_EQ(position(b), "5");
}

} // namespace
