// The built-in native theme. It turns a widget description into a 40-byte
// draw record of one of eight kinds and hands it to the drawing context's
// drawtheme, which draws it with the theme's drawing entry point: every
// themed control is painted by the engine itself, in a flat look, through
// the ordinary drawing operations of the context.
//
// Records hold rectangles as four 16-bit edges (top, left, bottom, right)
// and their numbers in host order; bytes a kind does not use are 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "object/theme.h"

class KSContext;

// The kinds of draw records.
enum : uint32_t {
    THEMEDRAW_SLIDER = 0,
    THEMEDRAW_SCROLLBAR = 1,
    THEMEDRAW_PROGRESSBAR = 2,
    THEMEDRAW_BUTTON = 3,
    THEMEDRAW_FRAME = 4,
    THEMEDRAW_GROUPBOX = 5,
    THEMEDRAW_TAB = 6,
    THEMEDRAW_TABPANE = 7,
};
constexpr size_t KS_THEMERECORD = 40;

// Byte offsets in the records.
enum : size_t {
    // Buttons.
    BUTTON_RECT = 0,
    BUTTON_KIND = 8,        // u16
    BUTTON_STATE = 10,      // u32 draw state
    BUTTON_VALUE = 14,      // u16: 1 on
    BUTTON_ADORNMENT = 16,  // u16
    BUTTON_ANIMSTART = 20,  // f64
    BUTTON_ANIMNOW = 28,    // f64
    // Tracks: sliders, scroll bars and progress bars.
    TRACK_KIND = 0,         // u16
    TRACK_RECT = 2,
    TRACK_MINIMUM = 10,     // i32, 0
    TRACK_MAXIMUM = 14,     // i32, 32767 (0 for a scroll bar with nothing to scroll)
    TRACK_VALUE = 18,       // i32, 0 to the maximum
    TRACK_ATTRIBUTES = 26,  // u16
    TRACK_DISABLED = 28,    // u8: 1 when disabled
    TRACK_VIEWSIZE = 30,    // scroll bars: i32, the thumb in the maximum's units
    TRACK_SCROLLPRESS = 34, // scroll bars: u8 press state
    TRACK_THUMBDOWN = 30,   // sliders: u8, 2 when the thumb points down
    TRACK_SLIDERPRESS = 31, // sliders: u8 press state
    TRACK_TICKS = 36,       // sliders: u16 tick marks
    TRACK_HORIZONTAL = 36,  // scroll bars: u8, 1 when horizontal
    // Frames, group boxes and tabs.
    FRAME_RECT = 0,
    FRAME_STATE = 8,        // u32 draw state
    GROUPBOX_ACTIVE = 8,    // u32
    GROUPBOX_SECONDARY = 12,
    GROUPBOX_FLAG = 13,
    TAB_DISABLED = 8,
    TAB_HILITED = 9,
    TAB_PRESSED = 10,
    TAB_FLAG1 = 11,
    TAB_FLAG2 = 12,
    TABPANE_ACTIVE = 8,     // u32
};

// Button kinds.
enum : uint16_t {
    THEMEBUTTON_PUSH = 0,
    THEMEBUTTON_CHECKBOX = 1,
    THEMEBUTTON_RADIO = 2,
    THEMEBUTTON_BEVEL = 3,
    THEMEBUTTON_ARROW = 4,
    THEMEBUTTON_POPUP = 5,
    THEMEBUTTON_LITTLEARROWS = 7,
    THEMEBUTTON_SMALLCHECKBOX = 13,
    THEMEBUTTON_SMALLRADIO = 14,
};

// Draw states; little arrows use 2 and 3 for their upper and lower halves.
enum : uint32_t {
    THEMESTATE_INACTIVE = 0,
    THEMESTATE_ACTIVE = 1,
    THEMESTATE_PRESSED = 2,
    THEMESTATE_PRESSEDDOWN = 3,
};

// Button adornments.
enum : uint16_t {
    ADORN_DEFAULT = 0x01,
    ADORN_FOCUS = 0x04,
    ADORN_INDICATORONLY = 0x20,
    ADORN_DOWNARROW = 0x80,
};

// Track kinds and attributes.
enum : uint16_t {
    TRACKKIND_SCROLLBAR = 0,
    TRACKKIND_SMALLSCROLLBAR = 1,
    TRACKKIND_SLIDER = 2,
    TRACKKIND_PROGRESSBAR = 3,
};
enum : uint16_t {
    TRACKATTR_HORIZONTAL = 0x1,
    TRACKATTR_SHOWTHUMB = 0x4,
};

// Press states: the part of a track held down.
enum : uint8_t {
    PRESS_DECREMENT = 0x01,
    PRESS_PAGEDECREMENT = 0x04,
    PRESS_THUMB = 0x08,
    PRESS_PAGEINCREMENT = 0x10,
    PRESS_INCREMENT = 0x40,
};

// Where the parts of a track lie, from its record. A scroll bar has an
// arrow box as thick as the bar at each end and its thumb between them; a
// slider's thumb runs along its whole bounds. Empty parts have no width.
struct KSThemeTrackParts {
    KSRectangle bounds;
    KSRectangle decrement;
    KSRectangle increment;
    KSRectangle track;
    KSRectangle thumb;
    bool horizontal = false;
};
KSThemeTrackParts ksthemetrackparts(const uint8_t* record);

// The drawing entry points, kept in the pointers below while the native
// theme is loaded.
//
// Whether a record needs a drawing surface of another kind: never here.
bool theme_support_needs_quartz(uint32_t kind, const uint8_t* record, bool alpha);
// Draws a record into the context, inside the record's rectangle.
void theme_support_draw(uint32_t kind, const uint8_t* record, KSContext* context);
// The theme's answers to three questions about its behaviour: all no.
uint8_t theme_support_get_property(uint32_t property);

extern bool (*KSthemeneedsquartz)(uint32_t kind, const uint8_t* record, bool alpha);
extern void (*KSthemedraw)(uint32_t kind, const uint8_t* record, KSContext* context);
extern uint8_t (*KSthemegetproperty)(uint32_t property);

// The times a pulsing default button is drawn from, in seconds: when the
// screen opened and the last time it waited for events. The screen sets them.
extern double KSthemeanimationstart;
extern double KSthemeanimationnow;

class KSNativeTheme : public KSTheme {
public:
    ~KSNativeTheme() override;
    bool load() override;
    uint32_t gettype() override { return THEME_NATIVE; }
    uint16_t getlookandfeel() override { return LOOK_MACINTOSH; }
    const char* getname() override { return "Appearance Manager"; }
    int32_t getmetric(uint32_t metric) override;
    bool iswidgetsupported(uint32_t type) override;
    void getwidgetrect(const KSWidgetInfo& widget, uint32_t rectkind, const KSRectangle& rect,
                       KSRectangle& result) override;
    uint32_t drawwidget(KSContext& dc, const KSWidgetInfo& widget, const KSRectangle& rect) override;
    uint32_t hittestwidget(const KSWidgetInfo& widget, int16_t x, int16_t y, const KSRectangle& rect) override;
    uint32_t getsupportproperty(uint32_t kind) override;
    void unload() override;

private:
    // The draw records of a widget, handed to the context.
    void drawrecords(KSContext& dc, const KSWidgetInfo& widget, const KSRectangle& rect);
    bool loaded = false;
};
