/*
 * Checks how the base theme and the native one describe, measure, hit-test and draw widgets. Most
 * drawing tests pair a widget description with a recording context and read the fields of the raw
 * record the theme hands over, so they need neither pixels nor a loaded theme. The later ones draw
 * into pixel buffers through a raster context, which does need a loaded theme. Scroll values reach
 * the theme through a pointer in the description, so they must live as long as it is in use. The
 * animation times and the drawing entry points are globals, so a test that changes them has to put
 * them back for the next one.
 */
#include "platform/nativetheme.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../nullcontext.h"
#include "platform/rastercontext.h"

namespace {

// Keeps the draw records and plain rectangles a theme hands to the context.
struct Recorder : KSNullContext {
    // One drawtheme call: which kind of drawing was asked for, and the bytes that came with it.
    struct Call {
        uint32_t kind;
        std::array<uint8_t, KS_THEMERECORD> record;
    };
    void drawtheme(uint32_t kind, const uint8_t* record) override {
        // The bytes are copied because the tests read them after drawwidget has returned.
        // KS_THEMERECORD bytes are read whatever the kind, so a caller must pass a buffer of that
        // full size even if its kind uses fewer.
        Call c{kind, {}};
        std::memcpy(c.record.data(), record, KS_THEMERECORD);
        calls.push_back(c);
    }
    void drawrect(const KSRectangle& r) override { rects.push_back(r); }
    std::vector<Call> calls;
    std::vector<KSRectangle> rects;
};

// Reads a field at a byte offset. Copying the bytes avoids any demand on alignment, but T must
// have the field's exact width, since a wider type would take in the bytes of its neighbour.
template <class T>
T get(const std::array<uint8_t, KS_THEMERECORD>& record, size_t at) {
    T v;
    std::memcpy(&v, record.data() + at, sizeof v);
    return v;
}

// A record's rectangle as top, left, bottom, right.
std::array<int, 4> edges(const std::array<uint8_t, KS_THEMERECORD>& record, size_t at) {
    // Records hold edges where KSRectangle holds a position and a size. With x 10, y 10, width 100
    // and height 40 the unshrunk edges are 10, 10, 50, 110.
    return {get<int16_t>(record, at), get<int16_t>(record, at + 2), get<int16_t>(record, at + 4),
            get<int16_t>(record, at + 6)};
}

// The numbers behind a scroll bar, slider or progress bar, in this order: minimum, value, maximum,
// part shown, tick span, tick base. Slots left out of an initializer are 0. Wrapping the array in
// a struct lets the tests copy it by assignment.
struct Values {
    double v[WIDGET_NSCROLLVALUES];
};

// Builds a description that points at the caller's values without copying them. The Values must
// outlive the result, and a later change to them shows through it. With null, datakind and data
// keep the defaults of KSWidgetInfo, which is how the tests describe a widget without values.
KSWidgetInfo widget(uint32_t type, uint32_t state = 0, Values* values = nullptr, uint32_t part = WIDGET_PART_NONE) {
    KSWidgetInfo w;
    w.type = type;
    w.state = state;
    w.part = part;
    if (values) {
        w.datakind = WIDGET_DATA_SCROLLVALUES;
        w.data = values->v;
    }
    return w;
}

// The calls drawing one widget makes.
std::vector<Recorder::Call> drawn(const KSWidgetInfo& w, const KSRectangle& r) {
    // The theme is not loaded here: building a record needs no entry points, and the recorder
    // takes the call in place of real drawing.
    KSNativeTheme theme;
    Recorder dc;
    // An EXPECT and not an ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. The result must be 1 even for types that make no call.
    EXPECT_EQ(theme.drawwidget(dc, w, r), 1u);
    return dc.calls;
}

// A scroll bar from 0 to 100 showing 10, at 45.
Values scrollvalues{{0, 45, 100, 10, 0, 0}};

}  // namespace

TEST(Theme, Answers) {
    KSTheme base;
    KSNativeTheme native;
    EXPECT_TRUE(base.load());
    EXPECT_EQ(base.gettype(), 0u);
    EXPECT_EQ(base.getlookandfeel(), 0);
    // The base theme's name is a null pointer and not an empty string, so callers must test it
    // before use.
    EXPECT_EQ(base.getname(), nullptr);
    EXPECT_FALSE(base.iswidgetsupported(WIDGET_PUSHBUTTON));
    EXPECT_EQ(native.gettype(), THEME_NATIVE);
    EXPECT_EQ(native.getlookandfeel(), LOOK_MACINTOSH);
    EXPECT_STREQ(native.getname(), "Appearance Manager");
    const std::pair<uint32_t, int32_t> metrics[] = {{0, -1}, {1, 11}, {2, 12}, {3, 0}, {4, 0}, {5, 22}, {11, 0}};
    for (auto [metric, value] : metrics) {
        EXPECT_EQ(native.getmetric(metric), value) << metric;
        EXPECT_EQ(base.getmetric(metric), 0);
    }
    for (uint32_t type : {1u, 2u, 11u, 12u, 13u, 14u, 22u, 54u, 55u, 57u, 100u})
        EXPECT_TRUE(native.iswidgetsupported(type)) << type;
    // Paired with the unload below, so that the global entry points are released again before
    // other tests look at them.
    ASSERT_TRUE(native.load());
    for (uint32_t kind = 0; kind < 6; kind++) EXPECT_EQ(native.getsupportproperty(kind), 0u);
    native.unload();

    // Rectangles other than a part's are the widget's own; the base knows
    // no parts.
    KSRectangle r{3, 4, 50, 60}, result;
    // The base theme keeps the position and answers an empty size, where the native theme would
    // work out the part.
    base.getwidgetrect(widget(WIDGET_SCROLLBAR), WIDGET_RECT_PART, r, result);
    EXPECT_EQ(result, (KSRectangle{3, 4, 0, 0}));
    native.getwidgetrect(widget(WIDGET_SCROLLBAR, 0, &scrollvalues, WIDGET_PART_THUMB), 3, r, result);
    EXPECT_EQ(result, r);
    Recorder dc;
    // 0 says that the base theme did not draw the widget; the native theme answers 1.
    EXPECT_EQ(base.drawwidget(dc, widget(WIDGET_PUSHBUTTON), r), 0u);
    EXPECT_TRUE(dc.calls.empty());
    EXPECT_EQ(base.hittestwidget(widget(WIDGET_SCROLLBAR), 5, 5, r), 0u);
}

// A scroll bar has an arrow box as thick as itself at each end; its thumb
// is as long as the track times the part it shows, at least 16, placed by
// the value along the rest.
TEST(Theme, ScrollBarParts) {
    struct Case {
        KSRectangle bar;
        Values values;
        uint32_t part;
        KSRectangle want;
    };
    // The first case, traced: arrows of 16 leave a track of 200 - 32 = 168. The thumb would be 168
    // * 10 / 100 = 16.8, cut to 16, which leaves 152 to move in. The value runs from the minimum
    // to the maximum less the part shown, 0 to 90, so 45 is halfway: 16 + 76 = 92. For the same
    // reason 90 already puts the thumb at its end, 168, and 500 is held there. With 25 of 100
    // shown, the thumb is 42 long and sits at 16 + 126 * 25 / 75 = 58.
    const Case cases[] = {
        {{0, 0, 16, 200}, {{0, 45, 100, 10}}, WIDGET_PART_THUMB, {0, 92, 16, 16}},
        {{0, 0, 16, 200}, {{0, 45, 100, 10}}, WIDGET_PART_PAGEINCREMENT, {0, 16, 16, 168}},
        {{10, 20, 200, 16}, {{0, 45, 100, 10}}, WIDGET_PART_THUMB, {102, 20, 16, 16}},
        {{0, 0, 16, 200}, {{0, 0, 100, 10}}, WIDGET_PART_THUMB, {0, 16, 16, 16}},
        {{0, 0, 16, 200}, {{0, 90, 100, 10}}, WIDGET_PART_THUMB, {0, 168, 16, 16}},
        {{0, 0, 16, 200}, {{0, 500, 100, 10}}, WIDGET_PART_THUMB, {0, 168, 16, 16}},
        {{0, 0, 16, 200}, {{0, 25, 100, 50}}, WIDGET_PART_THUMB, {0, 58, 16, 84}},
        {{0, 0, 16, 200}, {{0, 25, 100, 25}}, WIDGET_PART_THUMB, {0, 58, 16, 42}},
        // Nothing to scroll: the thumb fills the track.
        {{0, 0, 16, 200}, {{0, 0, 10, 10}}, WIDGET_PART_THUMB, {0, 16, 16, 168}},
        {{-5, 7, 15, 1000}, {{-50, 0, 50, 0}}, WIDGET_PART_THUMB, {-5, 499, 15, 16}},
    };
    KSNativeTheme theme;
    for (const Case& c : cases) {
        // A copy, because the case is const and the description takes a pointer to values that can
        // be changed.
        Values v = c.values;
        KSRectangle result;
        theme.getwidgetrect(widget(WIDGET_SCROLLBAR, 0, &v, c.part), WIDGET_RECT_PART, c.bar, result);
        EXPECT_EQ(result, c.want) << c.bar.width << "x" << c.bar.height << " at " << v.v[1] << " part " << c.part;
    }
}

// Arrows answer 2 and 3; along the track, 4 before the thumb, 6 on it and
// 5 after it; nothing at all counts as the thumb.
TEST(Theme, HitTests) {
    KSNativeTheme theme;
    struct Case {
        uint32_t type;
        KSRectangle bar;
        int16_t x, y;
        uint32_t part;
    };
    // The thumb of the upright 16 x 200 bar covers 92 up to but not including 108, so 91 is before
    // it and 108 after it. The point at x 40 lies outside the bar and still answers 6. The 200 x
    // 11 bar has arrows of 11, so 195 falls in the last one, which starts at 189. In the 15 x 40
    // bar the halves meet at 20.
    const Case cases[] = {
        {WIDGET_SCROLLBAR, {0, 0, 16, 200}, 8, 5, 2},     {WIDGET_SCROLLBAR, {0, 0, 16, 200}, 8, 195, 3},
        {WIDGET_SCROLLBAR, {0, 0, 16, 200}, 8, 50, 4},    {WIDGET_SCROLLBAR, {0, 0, 16, 200}, 8, 100, 6},
        {WIDGET_SCROLLBAR, {0, 0, 16, 200}, 8, 150, 5},   {WIDGET_SCROLLBAR, {0, 0, 16, 200}, 40, 100, 6},
        {WIDGET_SCROLLBAR, {0, 0, 16, 200}, 8, 91, 4},    {WIDGET_SCROLLBAR, {0, 0, 16, 200}, 8, 108, 5},
        {WIDGET_SMALLSCROLLBAR, {0, 0, 200, 11}, 3, 5, 2}, {WIDGET_SMALLSCROLLBAR, {0, 0, 200, 11}, 195, 5, 3},
        {WIDGET_SMALLSCROLLBAR, {0, 0, 200, 11}, 30, 5, 4}, {WIDGET_SMALLSCROLLBAR, {0, 0, 200, 11}, 170, 5, 5},
        // Little arrows: the upper half and the lower.
        {WIDGET_SCROLLBAR, {0, 0, 15, 40}, 7, 10, 2},     {WIDGET_SCROLLBAR, {0, 0, 15, 40}, 7, 30, 3},
        // A slider has no arrows.
        {WIDGET_SLIDER, {0, 0, 200, 30}, 3, 8, 4},        {WIDGET_SLIDER, {0, 0, 200, 30}, 195, 8, 5},
        // Other widgets: inside or not.
        {WIDGET_PUSHBUTTON, {0, 0, 20, 20}, 5, 5, 1},     {WIDGET_PUSHBUTTON, {0, 0, 20, 20}, 25, 5, 0},
        {WIDGET_PROGRESSBAR, {0, 0, 20, 20}, 19, 19, 1},
    };
    for (const Case& c : cases) {
        Values v = scrollvalues;
        EXPECT_EQ(theme.hittestwidget(widget(c.type, 0, &v), c.x, c.y, c.bar), c.part)
            << c.type << " at " << c.x << "," << c.y;
    }
}

// Scroll bars, small scroll bars, sliders and progress bars as records:
// the value over 0 to 32767, the thumb in the same units, the press state
// of the part held.
TEST(Theme, TrackRecords) {
    // Draws a widget that should make exactly one call and returns that call. If none came, a
    // blank call with kind 99 stands in, so the test reports the failure and goes on without
    // indexing an empty vector.
    auto one = [](const KSWidgetInfo& w, const KSRectangle& r) {
        std::vector<Recorder::Call> calls = drawn(w, r);
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? Recorder::Call{99, {}} : calls[0];
    };
    Values v = scrollvalues;
    // 15 x 40 is less than three times as tall as wide: little arrows.
    Recorder::Call c = one(widget(WIDGET_SCROLLBAR, WIDGET_PRESSED, &v, WIDGET_PART_INCREMENT), {0, 0, 15, 40});
    EXPECT_EQ(c.kind, THEMEDRAW_BUTTON);
    EXPECT_EQ(get<uint16_t>(c.record, BUTTON_KIND), THEMEBUTTON_LITTLEARROWS);
    EXPECT_EQ(get<uint32_t>(c.record, BUTTON_STATE), THEMESTATE_PRESSEDDOWN);
    EXPECT_EQ(edges(c.record, BUTTON_RECT), (std::array<int, 4>{0, 1, 40, 15}));

    // 45 is exactly three times 15, the shortest upright bar of this width that is drawn as a
    // scroll bar and not as little arrows.
    c = one(widget(WIDGET_SCROLLBAR, WIDGET_PRESSED, &v, WIDGET_PART_THUMB), {0, 0, 15, 45});
    EXPECT_EQ(c.kind, THEMEDRAW_SCROLLBAR);
    EXPECT_EQ(get<uint16_t>(c.record, TRACK_KIND), TRACKKIND_SCROLLBAR);
    EXPECT_EQ(edges(c.record, TRACK_RECT), (std::array<int, 4>{0, 0, 45, 15}));
    EXPECT_EQ(get<int32_t>(c.record, TRACK_MAXIMUM), 32767);
    // Both fields are scaled by the distance the value can travel, 100 - 10 = 90, and the fraction
    // is dropped: 45 / 90 * 32767 = 16383.5 gives 16383, and 10 / 90 * 32767 = 3640.8 gives 3640.
    EXPECT_EQ(get<int32_t>(c.record, TRACK_VALUE), 16383);
    EXPECT_EQ(get<int32_t>(c.record, TRACK_VIEWSIZE), 3640);
    EXPECT_EQ(get<uint16_t>(c.record, TRACK_ATTRIBUTES), TRACKATTR_SHOWTHUMB);
    EXPECT_EQ(get<uint8_t>(c.record, TRACK_SCROLLPRESS), PRESS_THUMB);
    EXPECT_EQ(get<uint8_t>(c.record, TRACK_HORIZONTAL), 0);

    // Disabled wins over pressed: the thumb is named as the part held, yet the press state stays
    // 0. A bar wider than it is tall is marked horizontal in two places, the attribute bit and the
    // byte of its own.
    c = one(widget(WIDGET_SMALLSCROLLBAR, WIDGET_DISABLED | WIDGET_PRESSED, &v, WIDGET_PART_THUMB), {0, 0, 45, 11});
    EXPECT_EQ(get<uint16_t>(c.record, TRACK_KIND), TRACKKIND_SMALLSCROLLBAR);
    EXPECT_EQ(get<uint8_t>(c.record, TRACK_DISABLED), 1);
    EXPECT_EQ(get<uint8_t>(c.record, TRACK_SCROLLPRESS), 0);
    EXPECT_EQ(get<uint8_t>(c.record, TRACK_HORIZONTAL), 1);
    EXPECT_EQ(get<uint16_t>(c.record, TRACK_ATTRIBUTES), TRACKATTR_SHOWTHUMB | TRACKATTR_HORIZONTAL);

    // Press states by part.
    const std::pair<uint32_t, uint8_t> presses[] = {{WIDGET_PART_DECREMENT, PRESS_DECREMENT},
                                                    {WIDGET_PART_INCREMENT, PRESS_INCREMENT},
                                                    {WIDGET_PART_PAGEDECREMENT, PRESS_PAGEDECREMENT},
                                                    {WIDGET_PART_PAGEINCREMENT, PRESS_PAGEINCREMENT},
                                                    {WIDGET_PART_THUMB, PRESS_THUMB},
                                                    {WIDGET_PART_NONE, 0}};
    for (auto [part, press] : presses) {
        c = one(widget(WIDGET_SCROLLBAR, WIDGET_PRESSED, &v, part), {0, 0, 16, 100});
        EXPECT_EQ(get<uint8_t>(c.record, TRACK_SCROLLPRESS), press) << part;
        // The part alone presses nothing; without WIDGET_PRESSED the state is 0 for each of these
        // parts.
        c = one(widget(WIDGET_SCROLLBAR, 0, &v, part), {0, 0, 16, 100});
        EXPECT_EQ(get<uint8_t>(c.record, TRACK_SCROLLPRESS), 0) << part;
    }

    // Values out of range stay at the ends; nothing to scroll shows a
    // maximum of 0 and a view of 1.
    struct Range {
        Values v;
        int32_t value, maximum, view;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The travel is maximum - part shown - minimum, and just a travel of exactly 0 gives the
    // maximum of 0 and view of 1. A negative travel still divides: from 100 down to 0 at 50, -50 /
    // -100 is a half, hence 16383. With a huge or infinite part shown the view comes out negative
    // or not a number, and both must end as 0 before the conversion to an integer, as must a value
    // that is not a number.
    const Range ranges[] = {
        {{{0, 1000, 100, 10}}, 32767, 32767, 3640}, {{{0, -50, 100, 10}}, 0, 32767, 3640},
        {{{0, nan, 100, 10}}, 0, 32767, 3640},      {{{0, 5, 10, 10}}, 0, 0, 1},
        {{{0, 5, 1e-300, 1e300}}, 0, 32767, 0},     {{{0, 5, 100, inf}}, 0, 32767, 0},
        {{{100, 50, 0, 0}}, 16383, 32767, 0},
    };
    for (const Range& r : ranges) {
        Values rv = r.v;
        c = one(widget(WIDGET_SCROLLBAR, 0, &rv), {0, 0, 16, 100});
        EXPECT_EQ(get<int32_t>(c.record, TRACK_VALUE), r.value) << rv.v[1];
        EXPECT_EQ(get<int32_t>(c.record, TRACK_MAXIMUM), r.maximum) << rv.v[1];
        EXPECT_EQ(get<int32_t>(c.record, TRACK_VIEWSIZE), r.view) << rv.v[1];
    }

    // A slider sits inside its rectangle less 2, 16 pixels thick, or 17
    // upright; its ticks every (fifth - sixth) value, none without a step.
    Values ticks{{0, 50, 100, 0, 10, 0}};
    // The description keeps pointing at ticks, so the new tick base set in the loop below reaches
    // the slider without building it again.
    KSWidgetInfo slider = widget(WIDGET_SLIDER, 0, &ticks);
    slider.attributes = WIDGET_TICKS;
    c = one(slider, {0, 0, 200, 30});
    EXPECT_EQ(c.kind, THEMEDRAW_SLIDER);
    EXPECT_EQ(edges(c.record, TRACK_RECT), (std::array<int, 4>{2, 2, 18, 198}));
    // A range of 100 over a step of 10 - 0 makes 10.
    EXPECT_EQ(get<uint16_t>(c.record, TRACK_TICKS), 10);
    EXPECT_EQ(get<uint8_t>(c.record, TRACK_THUMBDOWN), 2);
    EXPECT_EQ(get<int32_t>(c.record, TRACK_VALUE), 16383);
    c = one(slider, {0, 0, 30, 200});
    // Upright, the right edge is 2 + 17 = 19; lying down, the bottom edge is 2 + 16 = 18.
    EXPECT_EQ(edges(c.record, TRACK_RECT), (std::array<int, 4>{2, 2, 198, 19}));
    // With the base equal to the span the step is 0, which must not be divided by. With a step of
    // about 1e-12 the count would be near 1e14, so it is held at 65535, the most the 16-bit field
    // can carry.
    for (double base : {10.0, 10.0 - 1e-12}) {
        ticks.v[WIDGET_TICKBASE] = base;
        c = one(slider, {0, 0, 200, 30});
        EXPECT_EQ(get<uint16_t>(c.record, TRACK_TICKS), base == 10 ? 0 : 65535);
    }
    slider.attributes = 0;
    c = one(slider, {0, 0, 200, 30});
    EXPECT_EQ(get<uint16_t>(c.record, TRACK_TICKS), 0);
    EXPECT_EQ(get<uint8_t>(c.record, TRACK_THUMBDOWN), 0);

    c = one(widget(WIDGET_PROGRESSBAR, 0, &v), {0, 0, 100, 12});
    EXPECT_EQ(c.kind, THEMEDRAW_PROGRESSBAR);
    EXPECT_EQ(get<uint16_t>(c.record, TRACK_KIND), TRACKKIND_PROGRESSBAR);
    EXPECT_EQ(get<uint16_t>(c.record, TRACK_ATTRIBUTES), TRACKATTR_HORIZONTAL);
    // A progress bar does not take the part shown off its range: 45 / 100 * 32767 = 14745.15,
    // where the scroll bar with the same values gave 16383.
    EXPECT_EQ(get<int32_t>(c.record, TRACK_VALUE), 14745);

    // Without values only the small scroll bar draws (all at 0).
    EXPECT_TRUE(drawn(widget(WIDGET_SCROLLBAR), {0, 0, 16, 100}).empty());
    EXPECT_TRUE(drawn(widget(WIDGET_SLIDER), {0, 0, 100, 16}).empty());
    c = one(widget(WIDGET_SMALLSCROLLBAR), {0, 0, 100, 11});
    EXPECT_EQ(get<int32_t>(c.record, TRACK_MAXIMUM), 0);
}

// Buttons as records: kinds, states, values and adornments; a default push
// button inside its rectangle shrunk by 4, with its animation times while
// it pulses and without them (a steady ring) otherwise.
TEST(Theme, ButtonRecords) {
    // Both times have exact binary forms, so the record can be compared with them for equality.
    KSthemeanimationstart = 12.5;
    KSthemeanimationnow = 14.25;
    struct Case {
        uint32_t type, state;
        KSRectangle r;
        uint16_t kind;
        uint32_t drawstate;
        uint16_t value, adornment;
        std::array<int, 4> edges;
        bool animated;
    };
    // A push button loses 2 at the bottom: 10 + 40 - 2 = 48. A default one is shrunk first, to 14
    // through 46, and then ends at 44. Check boxes of height 14 and radio buttons of height 15 use
    // kinds 13 and 14, while the taller ones here use 1 and 2 and start one pixel further left.
    // The state is 0 disabled, 1 enabled, 2 pressed, and a hilited button has value 1. Adornments
    // are bits that add up: 1 for default and 4 for focus make 5, and a check box's 0x20 with
    // focus makes 0x24.
    const Case cases[] = {
        {WIDGET_PUSHBUTTON, WIDGET_DEFAULT | WIDGET_PULSING, {10, 10, 100, 40}, 0, 1, 0, 1, {14, 14, 44, 106}, true},
        {WIDGET_PUSHBUTTON, WIDGET_DEFAULT, {10, 10, 100, 40}, 0, 1, 0, 1, {14, 14, 44, 106}, false},
        {WIDGET_PUSHBUTTON, 0, {10, 10, 100, 40}, 0, 1, 0, 0, {10, 10, 48, 110}, false},
        {WIDGET_PUSHBUTTON, WIDGET_PRESSED | WIDGET_HILITED, {0, 0, 60, 20}, 0, 2, 1, 0, {0, 2, 18, 58}, false},
        {WIDGET_OPTIONBUTTON, WIDGET_DISABLED, {0, 0, 60, 20}, 5, 0, 0, 0, {0, 0, 18, 60}, false},
        {WIDGET_CHECKBOX, WIDGET_HILITED, {0, 0, 80, 14}, 13, 1, 1, 0x20, {0, 0, 14, 80}, false},
        {WIDGET_CHECKBOX, 0, {0, 0, 80, 16}, 1, 1, 0, 0x20, {0, -1, 16, 80}, false},
        {WIDGET_RADIOBUTTON, 0, {0, 0, 80, 15}, 14, 1, 0, 0, {0, 0, 15, 80}, false},
        {WIDGET_RADIOBUTTON, WIDGET_PRESSED, {0, 0, 80, 20}, 2, 2, 0, 0, {0, -1, 20, 80}, false},
        {WIDGET_BEVELBUTTON, WIDGET_HILITED, {0, 0, 50, 50}, 3, 1, 1, 0, {0, 0, 50, 50}, false},
        {WIDGET_PULLDOWNBORDER, 0, {0, 0, 50, 50}, 3, 1, 0, 0, {0, 0, 50, 50}, false},
        {WIDGET_COMBOBUTTON, 0, {0, 0, 22, 22}, 4, 1, 0, 0x80, {0, 0, 22, 22}, false},
        // The keyboard focus is an adornment of its own, beside the others.
        {WIDGET_PUSHBUTTON, WIDGET_FOCUSED, {10, 10, 100, 40}, 0, 1, 0, 4, {10, 10, 48, 110}, false},
        {WIDGET_PUSHBUTTON, WIDGET_DEFAULT | WIDGET_FOCUSED, {10, 10, 100, 40}, 0, 1, 0, 5, {14, 14, 44, 106}, false},
        {WIDGET_CHECKBOX, WIDGET_FOCUSED, {0, 0, 80, 16}, 1, 1, 0, 0x24, {0, -1, 16, 80}, false},
        {WIDGET_RADIOBUTTON, WIDGET_FOCUSED, {0, 0, 80, 15}, 14, 1, 0, 4, {0, 0, 15, 80}, false},
    };
    for (const Case& c : cases) {
        std::vector<Recorder::Call> calls = drawn(widget(c.type, c.state), c.r);
        ASSERT_EQ(calls.size(), 1u) << c.type;
        const auto& rec = calls[0].record;
        EXPECT_EQ(calls[0].kind, THEMEDRAW_BUTTON);
        EXPECT_EQ(get<uint16_t>(rec, BUTTON_KIND), c.kind) << c.type;
        EXPECT_EQ(get<uint32_t>(rec, BUTTON_STATE), c.drawstate) << c.type;
        EXPECT_EQ(get<uint16_t>(rec, BUTTON_VALUE), c.value) << c.type;
        EXPECT_EQ(get<uint16_t>(rec, BUTTON_ADORNMENT), c.adornment) << c.type;
        EXPECT_EQ(edges(rec, BUTTON_RECT), c.edges) << c.type;
        EXPECT_EQ(get<double>(rec, BUTTON_ANIMSTART), c.animated ? 12.5 : 0) << c.type;
        EXPECT_EQ(get<double>(rec, BUTTON_ANIMNOW), c.animated ? 14.25 : 0) << c.type;
    }
    // Cleared because these are globals, and a later test in the same process would otherwise draw
    // with these times.
    KSthemeanimationstart = KSthemeanimationnow = 0;
}

// Frames, tabs, panes, group boxes and combo boxes; types the theme does
// not draw make no call.
TEST(Theme, OtherRecords) {
    std::vector<Recorder::Call> calls = drawn(widget(WIDGET_FIELDFRAME, WIDGET_DISABLED), {5, 5, 50, 20});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, THEMEDRAW_FRAME);
    // The frame is drawn one pixel inside the widget: 5 + 1 = 6 at the top and left, 25 - 1 = 24
    // and 55 - 1 = 54 at the bottom and right.
    EXPECT_EQ(edges(calls[0].record, FRAME_RECT), (std::array<int, 4>{6, 6, 24, 54}));
    EXPECT_EQ(get<uint32_t>(calls[0].record, FRAME_STATE), THEMESTATE_INACTIVE);

    KSWidgetInfo tab = widget(WIDGET_TAB, WIDGET_HILITED | WIDGET_PRESSED);
    tab.attributes = WIDGET_TABFLAG2;
    calls = drawn(tab, {0, 0, 60, 20});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, THEMEDRAW_TAB);
    // Five one-byte flags in a row starting at TAB_DISABLED, compared together so that their order
    // in the record is checked as well as their values.
    const uint8_t tabbytes[] = {0, 1, 1, 0, 1};
    EXPECT_EQ(std::memcmp(calls[0].record.data() + TAB_DISABLED, tabbytes, 5), 0);

    calls = drawn(widget(WIDGET_TABPANE, WIDGET_DISABLED), {0, 0, 60, 20});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, THEMEDRAW_TABPANE);
    EXPECT_EQ(get<uint32_t>(calls[0].record, TABPANE_ACTIVE), 0u);

    KSRectangle label{10, 0, 40, 14};
    for (uint32_t type = WIDGET_GROUPBOX; type <= WIDGET_GROUPBOX_LAST; type++) {
        KSWidgetInfo box = widget(type);
        box.datakind = WIDGET_DATA_RECTANGLE;
        // The label is passed by pointer, and datakind tells the theme to read it as a rectangle
        // and not as scroll values.
        box.data = &label;
        calls = drawn(box, {0, 0, 100, 80});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, THEMEDRAW_GROUPBOX);
        // The box starts below its label: the label ends at 14 and the top edge is 16. The other
        // three edges stay those of the widget.
        EXPECT_EQ(edges(calls[0].record, 0), (std::array<int, 4>{16, 0, 80, 100}));
        EXPECT_EQ(get<uint32_t>(calls[0].record, GROUPBOX_ACTIVE), 1u);
        // The two bytes vary independently over the types: 55 sets the first, 56 the second, 57
        // both.
        EXPECT_EQ(calls[0].record[GROUPBOX_SECONDARY], type == 55 || type == 57);
        EXPECT_EQ(calls[0].record[GROUPBOX_FLAG], type == 56 || type == 57);
    }

    // A combo box shows its arrow button at the right; its text part is the
    // rest, inset.
    calls = drawn(widget(WIDGET_COMBOBOX), {0, 0, 100, 22});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(get<uint16_t>(calls[0].record, BUTTON_KIND), THEMEBUTTON_ARROW);
    // The button is a square as tall as the widget, 22, set in by 2 from the right: 100 - 2 = 98,
    // and 98 - 22 = 76.
    EXPECT_EQ(edges(calls[0].record, BUTTON_RECT), (std::array<int, 4>{0, 76, 22, 98}));
    KSNativeTheme theme;
    KSRectangle field{1, 1, 1, 1};
    theme.getwidgetrect(widget(WIDGET_COMBOBOX, 0, nullptr, WIDGET_PART_COMBOFIELD), WIDGET_RECT_PART,
                        {0, 0, 100, 22}, field);
    // The field runs from 2 to 76, where the button begins, and is 22 less 2 at the top and 2 at
    // the bottom.
    EXPECT_EQ(field, (KSRectangle{2, 2, 74, 18}));
    // For a part a combo box does not have, the result is left as it came in, so a caller has to
    // set it beforehand.
    KSRectangle untouched{1, 2, 3, 4};
    theme.getwidgetrect(widget(WIDGET_COMBOBOX, 0, nullptr, WIDGET_PART_THUMB), WIDGET_RECT_PART, {0, 0, 100, 22},
                        untouched);
    EXPECT_EQ(untouched, (KSRectangle{1, 2, 3, 4}));

    // Types 1 and 14 are reported as supported in the Answers test and still draw nothing, so
    // support does not promise a call.
    for (uint32_t type : {0u, 1u, uint32_t(WIDGET_FOCUSBORDER), 14u, 58u, 1000u})
        EXPECT_TRUE(drawn(widget(type), {0, 0, 50, 50}).empty()) << type;
}

// Borders: width outlines, each one pixel inside the one before.
TEST(Theme, Borders) {
    KSNativeTheme theme;
    Recorder dc;
    theme.drawborder(dc, widget(WIDGET_FOCUSBORDER), {10, 20, 30, 40}, 3);
    // Each step moves the origin in by 1 and takes 2 off both sizes. Comparing the whole list also
    // fixes the order, outermost first.
    std::vector<KSRectangle> want{{10, 20, 30, 40}, {11, 21, 28, 38}, {12, 22, 26, 36}};
    EXPECT_EQ(dc.rects, want);
}

// Drawn for real, each widget stays inside its rectangle, enabled,
// disabled or pressed; a default push button inside its rectangle less 4.
TEST(Theme, DrawingStaysInside) {
    KSNativeTheme theme;
    // Unlike the recorder, the raster context draws through the global entry points, which are
    // there only while a theme is loaded.
    ASSERT_TRUE(theme.load());
    const uint32_t types[] = {2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 17, 22, 38, 42, 47, 54, 55, 56, 57};
    // The shapes reach different paths: as a scroll bar, 16 x 60 has a track and thumb, while 15 x
    // 40 is drawn as little arrows. All lie clear of the buffer's edges, so a stray pixel on any
    // side lands where the scan finds it.
    const KSRectangle rects[] = {{20, 15, 70, 30}, {30, 10, 16, 60}, {40, 20, 15, 40}, {25, 25, 12, 12}};
    for (uint32_t type : types)
        for (uint32_t state : {0u, uint32_t(WIDGET_DISABLED), uint32_t(WIDGET_PRESSED | WIDGET_HILITED),
                               uint32_t(WIDGET_FOCUSED)})
            for (const KSRectangle& r : rects) {
                std::vector<uint32_t> pixels(120 * 90, 0xFFFFFFFF);
                // 480 is the length of a row in bytes, 120 pixels of 4 bytes. The context writes
                // into the vector, so the vector must outlive it.
                KSRasterBuffer b{reinterpret_cast<uint8_t*>(pixels.data()), 480, 120, 90};
                KSRasterContext* dc = KSRasterContext::createonbuffer(b, false, false);
                Values v = scrollvalues;
                KSWidgetInfo w = widget(type, state, &v, WIDGET_PART_THUMB);
                w.attributes = WIDGET_TICKS;
                // Set after the description is built, which works because the description points
                // at v. Without a step the slider would have no ticks to test.
                v.v[WIDGET_TICKSPAN] = 10;
                theme.drawwidget(*dc, w, r);
                int changed = 0;
                for (int y = 0; y < 90; y++)
                    for (int x = 0; x < 120; x++)
                        if (pixels[size_t(y) * 120 + x] != 0xFFFFFFFF) {
                            changed++;
                            ASSERT_TRUE(kspointinrect(r, x, y)) << type << " state " << state << " at " << x << "," << y;
                        }
                // Guards against an empty pass: a widget that drew nothing would also stay inside
                // its rectangle.
                EXPECT_GT(changed, 0) << type << " state " << state;
                // The drawing gives back the clip and fill style it found.
                EXPECT_EQ(dc->getclip(), (KSRectangle{0, 0, 120, 90}));
                uint16_t style;
                KSPixmap pattern;
                int16_t px, py;
                dc->getfillstyle(style, pattern, px, py);
                EXPECT_EQ(style, 0);
                delete dc;
            }
    std::vector<uint32_t> pixels(120 * 90, 0xFFFFFFFF);
    KSRasterBuffer b{reinterpret_cast<uint8_t*>(pixels.data()), 480, 120, 90};
    KSRasterContext* dc = KSRasterContext::createonbuffer(b, false, false);
    KSRectangle r{10, 10, 100, 40}, inner = ksreducerect(r, 4);
    theme.drawwidget(*dc, widget(WIDGET_PUSHBUTTON, WIDGET_DEFAULT), r);
    for (int y = 0; y < 90; y++)
        for (int x = 0; x < 120; x++) {
            if (pixels[size_t(y) * 120 + x] != 0xFFFFFFFF) {
                EXPECT_TRUE(kspointinrect(inner, x, y)) << x << "," << y;
            }
        }
    // The corner pixel must be painted, which shows that the ring reaches the edge of the shrunk
    // rectangle and is not drawn smaller still.
    EXPECT_NE(pixels[size_t(inner.y) * 120 + inner.x], 0xFFFFFFFFu);
    delete dc;
    // Gives up the hold taken by load, since the next test expects the entry points to be null
    // when it starts.
    theme.unload();
}

// The drawing entry points stay while any loaded theme holds them.
TEST(Theme, EntryPointsFollowLoadedThemes) {
    KSNativeTheme* first = new KSNativeTheme;
    KSNativeTheme* second = new KSNativeTheme;
    // Creating a theme does not set the entry points; load does. This also relies on earlier tests
    // having unloaded theirs.
    EXPECT_EQ(KSthemedraw, nullptr);
    ASSERT_TRUE(first->load());
    ASSERT_TRUE(second->load());
    // Freeing the first of two loaded themes must leave the entry points in place, as the second
    // still draws through them; freeing the last one clears both.
    ksfreetheme(first);
    EXPECT_NE(KSthemedraw, nullptr);
    ksfreetheme(second);
    EXPECT_EQ(KSthemedraw, nullptr);
    EXPECT_EQ(KSthemegetproperty, nullptr);

    // Without them the context draws no theme.
    std::vector<uint32_t> pixels(10 * 10, 0xFFFFFFFF);
    KSRasterBuffer b{reinterpret_cast<uint8_t*>(pixels.data()), 40, 10, 10};
    KSRasterContext* dc = KSRasterContext::createonbuffer(b, false, false);
    KSNativeTheme unloaded;
    // The call must be harmless with null entry points: the buffer stays white throughout.
    unloaded.drawwidget(*dc, widget(WIDGET_PUSHBUTTON), {0, 0, 10, 10});
    for (uint32_t p : pixels) EXPECT_EQ(p, 0xFFFFFFFFu);
    delete dc;
}
