// Themes: controls that follow the system's look (buttons, check boxes,
// scroll bars, sliders, progress bars, frames, group boxes) ask the current
// theme to draw, measure and hit-test them from a widget description.
//
// KSTheme answers every question neutrally; the built-in native theme
// (platform/nativetheme.h) draws for real. KStheme is the theme in use, or
// none, and KSlookandfeel its look-and-feel code.
#pragma once

#include <cstdint>

#include "script/rectangles.h"

class KSContext;

// Widget types.
enum : uint32_t {
    WIDGET_CHECKBOX = 2,
    WIDGET_PUSHBUTTON = 3,
    WIDGET_BEVELBUTTON = 4,
    WIDGET_RADIOBUTTON = 5,
    WIDGET_OPTIONBUTTON = 6,  // a pop-up button
    WIDGET_COMBOBOX = 7,      // drawn as its two parts
    WIDGET_COMBOBUTTON = 8,   // the arrow part of a combo box
    WIDGET_FRAME = 9,
    WIDGET_FOCUSBORDER = 10,
    WIDGET_PULLDOWNBORDER = 11,
    WIDGET_TABPANE = 12,
    WIDGET_TAB = 13,
    WIDGET_FIELDFRAME = 15,
    WIDGET_SMALLSCROLLBAR = 17,
    WIDGET_SCROLLBAR = 22,
    WIDGET_LISTFRAME = 38,
    WIDGET_PROGRESSBAR = 42,
    WIDGET_SLIDER = 47,
    WIDGET_GROUPBOX = 54,  // 54 to 57: plus 1 for a secondary box, plus 2 for the other flag
    WIDGET_GROUPBOX_LAST = 57,
};

// Widget state bits.
enum : uint32_t {
    WIDGET_DISABLED = 0x1,
    WIDGET_PRESSED = 0x2,
    WIDGET_HILITED = 0x4,  // on, ticked
    WIDGET_DEFAULT = 0x8,  // the default button
    WIDGET_HOVER = 0x10,   // the pointer is over it
    WIDGET_FOCUSED = 0x20, // it has the keyboard focus
    WIDGET_PULSING = 0x40, // the default button's ring follows the clock
};

// Attribute bits: a slider with tick marks, its thumb pointing down; and
// two flags passed on for tabs.
constexpr uint32_t WIDGET_TICKS = 0x2000;
constexpr uint32_t WIDGET_TABFLAG1 = 1u << 21;
constexpr uint32_t WIDGET_TABFLAG2 = 1u << 22;

// Parts of a widget.
enum : uint32_t {
    WIDGET_PART_NONE = 0,
    WIDGET_PART_DECREMENT = 2,      // the arrow toward the minimum
    WIDGET_PART_INCREMENT = 3,      // the arrow toward the maximum
    WIDGET_PART_PAGEDECREMENT = 4,  // the track before the thumb
    WIDGET_PART_PAGEINCREMENT = 5,  // the track after the thumb
    WIDGET_PART_THUMB = 6,
    WIDGET_PART_COMBOBUTTON = 7,  // the arrow of a combo box
    WIDGET_PART_COMBOFIELD = 8,   // the text of a combo box
    WIDGET_PART_BODY = 9,         // the box a button is drawn as
};

// The rectangle kind getwidgetrect answers: the rectangle of the widget's part.
constexpr uint32_t WIDGET_RECT_PART = 10;

// What a widget's data points to.
enum : uint32_t {
    WIDGET_DATA_NONE = 0,
    WIDGET_DATA_SCROLLVALUES = 1,  // double[6]: minimum, value, maximum, thumb size, and two for ticks
    WIDGET_DATA_OBJECT = 3,        // the widget's object
    WIDGET_DATA_RECTANGLE = 4,     // a KSRectangle: a group box's label
};

// Where the values of WIDGET_DATA_SCROLLVALUES are. A slider has
// (maximum - minimum) / (TICKSPAN - TICKBASE) tick marks.
enum : uint32_t {
    WIDGET_MINIMUM = 0,
    WIDGET_VALUE = 1,
    WIDGET_MAXIMUM = 2,
    WIDGET_THUMBSIZE = 3,
    WIDGET_TICKSPAN = 4,
    WIDGET_TICKBASE = 5,
    WIDGET_NSCROLLVALUES = 6,
};

// The description of a widget that its control fills.
struct KSWidgetInfo {
    uint32_t type = 0;
    uint32_t state = 0;
    uint32_t attributes = 0;
    uint32_t part = WIDGET_PART_NONE;
    uint32_t datakind = WIDGET_DATA_NONE;
    void* data = nullptr;
    uint32_t extra = 0;  // copied along when a combo box is drawn as its parts
};

// Look-and-feel codes.
enum : uint16_t {
    LOOK_MOTIF = 2,
    LOOK_MACINTOSH = 4,
    LOOK_WINDOWS95 = 5,
};

// Theme types gettype answers.
enum : uint32_t {
    THEME_NONE = 0,
    THEME_NATIVE = 7,
};

class KSTheme {
public:
    virtual ~KSTheme() = default;
    // Readies the theme; false when it cannot be used.
    virtual bool load() { return true; }
    virtual uint32_t gettype() { return THEME_NONE; }
    virtual uint16_t getlookandfeel() { return 0; }
    // The theme's name, or none.
    virtual const char* getname() { return nullptr; }
    virtual int32_t getmetric(uint32_t) { return 0; }
    virtual bool iswidgetsupported(uint32_t) { return false; }
    virtual uint32_t reserved1() { return 0; }
    // The rectangle of a part of the widget drawn in rect (rect kind
    // WIDGET_RECT_PART) into result; the base answers rect itself, with no
    // width or height for a part.
    virtual void getwidgetrect(const KSWidgetInfo& widget, uint32_t rectkind, const KSRectangle& rect,
                               KSRectangle& result);
    // Draws the widget over rect; 1 when the theme took it.
    virtual uint32_t drawwidget(KSContext& dc, const KSWidgetInfo& widget, const KSRectangle& rect);
    // The part of the widget drawn in rect under the point.
    virtual uint32_t hittestwidget(const KSWidgetInfo& widget, int16_t x, int16_t y, const KSRectangle& rect);
    virtual uint32_t getsupportproperty(uint32_t) { return 0; }
    // A plain border width pixels thick inside rect; for a widget that
    // carries its object, that object's own border.
    virtual void drawborder(KSContext& dc, const KSWidgetInfo& widget, const KSRectangle& rect, uint16_t width);
    virtual uint32_t reserved2() { return 0; }
    virtual void unload() {}
};

// The theme in use, or none.
extern KSTheme* KStheme;

// Makes a new native theme; installed at start-up by the platform layer.
extern KSTheme* (*KSnewthemehook)();
// A new native theme that loaded, or none.
KSTheme* ksloadtheme();
// Unloads and deletes a theme; none is ignored.
void ksfreetheme(KSTheme* theme);
