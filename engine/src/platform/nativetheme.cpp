#include "nativetheme.h"

#include <algorithm>
#include <cstring>

#include "object/context.h"

bool (*KSthemeneedsquartz)(uint32_t, const uint8_t*, bool) = nullptr;
void (*KSthemedraw)(uint32_t, const uint8_t*, KSContext*) = nullptr;
uint8_t (*KSthemegetproperty)(uint32_t) = nullptr;
double KSthemeanimationstart = 0;
double KSthemeanimationnow = 0;

namespace {

// Themes holding the entry points: the last to unload clears them, so that
// a theme replaced by a newer one does not take the newer one's away.
uint32_t loadcount = 0;

template <class T>
void put(uint8_t* record, size_t at, T value) {
    std::memcpy(record + at, &value, sizeof value);
}

void putrect(uint8_t* record, size_t at, int64_t top, int64_t left, int64_t bottom, int64_t right) {
    auto edge = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); };
    put(record, at, edge(top));
    put(record, at + 2, edge(left));
    put(record, at + 4, edge(bottom));
    put(record, at + 6, edge(right));
}

void putrect(uint8_t* record, size_t at, const KSRectangle& r) { putrect(record, at, r.y, r.x, r.bottom(), r.right()); }

// A rectangle from its edges; none when they cross.
KSRectangle edgesrect(int64_t top, int64_t left, int64_t bottom, int64_t right) {
    KSRectangle r;
    r.x = int16_t(std::clamp<int64_t>(left, INT16_MIN, INT16_MAX));
    r.y = int16_t(std::clamp<int64_t>(top, INT16_MIN, INT16_MAX));
    r.width = uint16_t(std::clamp<int64_t>(right - r.x, 0, UINT16_MAX));
    r.height = uint16_t(std::clamp<int64_t>(bottom - r.y, 0, UINT16_MAX));
    return r;
}

uint32_t drawstate(const KSWidgetInfo& w) {
    if (w.state & WIDGET_DISABLED) return THEMESTATE_INACTIVE;
    return w.state & WIDGET_PRESSED ? THEMESTATE_PRESSED : THEMESTATE_ACTIVE;
}

// A double as an integer within lo .. hi, truncated toward zero; not a
// number gives lo.
int32_t toint(double v, int32_t lo, int32_t hi) {
    if (!(v >= lo)) return lo;
    if (v >= hi) return hi;
    return int32_t(v);
}

struct ScrollValues {
    double v[WIDGET_NSCROLLVALUES] = {};
};

// A widget without scroll values counts as all 0.
ScrollValues valuesof(const KSWidgetInfo& w) {
    ScrollValues s;
    if (w.datakind == WIDGET_DATA_SCROLLVALUES && w.data)
        std::memcpy(s.v, w.data, sizeof s.v);
    return s;
}

bool isscrollbar(uint32_t type) { return type == WIDGET_SMALLSCROLLBAR || type == WIDGET_SCROLLBAR; }

// A vertical scroll bar less than three times as tall as wide is drawn as
// little arrows.
bool islittlearrows(const KSWidgetInfo& w, const KSRectangle& r) {
    return isscrollbar(w.type) && r.height > r.width && r.height < 3 * int32_t(r.width);
}

// The part of a track held down, as its record tells it.
uint8_t pressstate(const KSWidgetInfo& w) {
    if (!(w.state & WIDGET_PRESSED)) return 0;
    switch (w.part) {
    case WIDGET_PART_THUMB: return PRESS_THUMB;
    case WIDGET_PART_PAGEDECREMENT: return PRESS_PAGEDECREMENT;
    case WIDGET_PART_PAGEINCREMENT: return PRESS_PAGEINCREMENT;
    case WIDGET_PART_INCREMENT: return PRESS_INCREMENT;
    case WIDGET_PART_DECREMENT: return PRESS_DECREMENT;
    default: return 0;
    }
}

// The record of a slider, scroll bar or progress bar. Its value runs from 0
// to 32767 over the widget's range (less the thumb for scroll bars).
void buildtrack(const KSWidgetInfo& w, const KSRectangle& r, uint8_t* record) {
    std::memset(record, 0, KS_THEMERECORD);
    ScrollValues s = valuesof(w);
    double minimum = s.v[WIDGET_MINIMUM], maximum = s.v[WIDGET_MAXIMUM], thumb = s.v[WIDGET_THUMBSIZE];
    bool scroll = isscrollbar(w.type), slider = w.type == WIDGET_SLIDER, disabled = w.state & WIDGET_DISABLED;
    uint16_t kind = w.type == WIDGET_PROGRESSBAR ? TRACKKIND_PROGRESSBAR
                    : slider                     ? TRACKKIND_SLIDER
                    : w.type == WIDGET_SMALLSCROLLBAR ? TRACKKIND_SMALLSCROLLBAR
                                                      : TRACKKIND_SCROLLBAR;
    double range = maximum - minimum - (scroll ? thumb : 0);
    // A value outside the range stays at its nearer end.
    int32_t value = range == 0 ? 0 : toint((s.v[WIDGET_VALUE] - minimum) * 32767 / range, 0, 32767);
    bool horizontal = r.height < r.width;
    int64_t top = r.y, left = r.x, bottom = r.bottom(), right = r.right();
    if (slider) {
        top += 2;
        left += 2;
        bottom -= 2;
        right -= 2;
        if (horizontal) bottom = top + 16;
        else right = left + 17;
    }
    put(record, TRACK_KIND, kind);
    putrect(record, TRACK_RECT, top, left, bottom, right);
    put(record, TRACK_MINIMUM, int32_t(0));
    put(record, TRACK_MAXIMUM, int32_t(32767));
    put(record, TRACK_VALUE, value);
    put(record, TRACK_ATTRIBUTES, uint16_t(TRACKATTR_SHOWTHUMB | (horizontal ? TRACKATTR_HORIZONTAL : 0)));
    put(record, TRACK_DISABLED, uint8_t(disabled));
    if (slider) {
        bool ticks = w.attributes & WIDGET_TICKS;
        put(record, TRACK_THUMBDOWN, uint8_t(ticks ? 2 : 0));
        put(record, TRACK_SLIDERPRESS, uint8_t(disabled ? 0 : pressstate(w)));
        // Ticks every (fifth - sixth value); no step, no ticks.
        double step = s.v[WIDGET_TICKSPAN] - s.v[WIDGET_TICKBASE];
        uint16_t count = ticks && step != 0 ? uint16_t(toint((maximum - minimum) / step, 0, UINT16_MAX)) : 0;
        put(record, TRACK_TICKS, count);
    } else if (kind == TRACKKIND_PROGRESSBAR) {
        put(record, TRACK_ATTRIBUTES, uint16_t(TRACKATTR_HORIZONTAL));
    } else {
        put(record, TRACK_SCROLLPRESS, uint8_t(disabled ? 0 : pressstate(w)));
        if (range == 0) {
            put(record, TRACK_MAXIMUM, int32_t(0));
            put(record, TRACK_VIEWSIZE, int32_t(1));
        } else {
            put(record, TRACK_VIEWSIZE, toint(thumb * 32767 / range, 0, INT32_MAX));
        }
        put(record, TRACK_HORIZONTAL, uint8_t(horizontal));
    }
}

// The button record of the little arrows a short vertical scroll bar is.
void buildlittlearrows(const KSWidgetInfo& w, const KSRectangle& r, uint8_t* record) {
    std::memset(record, 0, KS_THEMERECORD);
    uint32_t state = THEMESTATE_ACTIVE;
    if (w.state & WIDGET_DISABLED) state = THEMESTATE_INACTIVE;
    else if (w.state & WIDGET_PRESSED)
        state = w.part == WIDGET_PART_DECREMENT ? THEMESTATE_PRESSED : THEMESTATE_PRESSEDDOWN;
    putrect(record, BUTTON_RECT, r.y, int64_t(r.x) + 1, r.bottom(), r.right());
    put(record, BUTTON_KIND, uint16_t(THEMEBUTTON_LITTLEARROWS));
    put(record, BUTTON_STATE, state);
}

// Buttons: check boxes and radio buttons below 16 pixels take the small
// kinds, taller ones stand one pixel further left; push and pop-up buttons
// lose two pixels at the bottom, and a push button under 21 pixels high
// grows one up and loses two at each side. A default push button is drawn
// inside its rectangle shrunk by 4 and pulses.
// The edges of the box a button is drawn as.
void buttonedges(const KSWidgetInfo& w, const KSRectangle& r, int64_t& top, int64_t& left, int64_t& bottom,
                 int64_t& right) {
    top = r.y;
    left = r.x;
    bottom = r.bottom();
    right = r.right();
    if (w.type == WIDGET_PUSHBUTTON && (w.state & WIDGET_DEFAULT)) {
        top += 4;
        left += 4;
        bottom -= 4;
        right -= 4;
    }
    if (w.type == WIDGET_CHECKBOX || w.type == WIDGET_RADIOBUTTON) {
        if (bottom - top >= 16) left -= 1;
    }
    // A push or pop-up button stands two pixels above its rectangle's
    // bottom; a short push button is narrower too. Nothing moves above the
    // rectangle, where the box's top edge would be cut away.
    if (w.type == WIDGET_PUSHBUTTON || w.type == WIDGET_OPTIONBUTTON) {
        bool small = bottom - top < 21;
        bottom -= 2;
        if (w.type == WIDGET_PUSHBUTTON && small) {
            left += 2;
            right -= 2;
        }
    }
}

void buildbutton(const KSWidgetInfo& w, const KSRectangle& r, uint8_t* record) {
    std::memset(record, 0, KS_THEMERECORD);
    int64_t top, left, bottom, right;
    buttonedges(w, r, top, left, bottom, right);
    uint16_t kind = THEMEBUTTON_PUSH, adornment = 0;
    bool isdefault = w.type == WIDGET_PUSHBUTTON && (w.state & WIDGET_DEFAULT);
    switch (w.type) {
    case WIDGET_CHECKBOX:
        kind = THEMEBUTTON_CHECKBOX;
        adornment = ADORN_INDICATORONLY;
        break;
    case WIDGET_RADIOBUTTON: kind = THEMEBUTTON_RADIO; break;
    case WIDGET_BEVELBUTTON:
    case WIDGET_PULLDOWNBORDER: kind = THEMEBUTTON_BEVEL; break;
    case WIDGET_OPTIONBUTTON: kind = THEMEBUTTON_POPUP; break;
    case WIDGET_COMBOBUTTON:
        kind = THEMEBUTTON_ARROW;
        adornment = ADORN_DOWNARROW;
        break;
    default: break;
    }
    if (isdefault) adornment = ADORN_DEFAULT;
    if (w.state & WIDGET_FOCUSED) adornment |= ADORN_FOCUS;
    if ((w.type == WIDGET_CHECKBOX || w.type == WIDGET_RADIOBUTTON) && bottom - top < 16)
        kind = w.type == WIDGET_CHECKBOX ? THEMEBUTTON_SMALLCHECKBOX : THEMEBUTTON_SMALLRADIO;
    putrect(record, BUTTON_RECT, top, left, bottom, right);
    put(record, BUTTON_KIND, kind);
    put(record, BUTTON_STATE, drawstate(w));
    put(record, BUTTON_VALUE, uint16_t(w.state & WIDGET_HILITED ? 1 : 0));
    put(record, BUTTON_ADORNMENT, adornment);
    if (isdefault && (w.state & WIDGET_PULSING)) {
        put(record, BUTTON_ANIMSTART, KSthemeanimationstart);
        put(record, BUTTON_ANIMNOW, KSthemeanimationnow);
    }
}

bool inside(const KSRectangle& r, int32_t x, int32_t y) { return kspointinrect(r, x, y); }

}  // namespace

// ---- the theme ----

bool KSNativeTheme::load() {
    if (!loaded) {
        loaded = true;
        loadcount++;
        KSthemeneedsquartz = theme_support_needs_quartz;
        KSthemedraw = theme_support_draw;
        KSthemegetproperty = theme_support_get_property;
    }
    return true;
}

void KSNativeTheme::unload() {
    if (!loaded) return;
    loaded = false;
    if (--loadcount == 0) {
        KSthemeneedsquartz = nullptr;
        KSthemedraw = nullptr;
        KSthemegetproperty = nullptr;
    }
}

KSNativeTheme::~KSNativeTheme() { unload(); }

int32_t KSNativeTheme::getmetric(uint32_t metric) {
    switch (metric) {
    case 0: return -1;
    case 1: return 11;
    case 2: return 12;
    case 5: return 22;
    default: return 0;
    }
}

// Every widget type is the theme's to draw, tab panes, tabs and group boxes
// included.
bool KSNativeTheme::iswidgetsupported(uint32_t) { return true; }

uint32_t KSNativeTheme::getsupportproperty(uint32_t kind) {
    if (!KSthemegetproperty) return 0;
    switch (kind) {
    case 3: return KSthemegetproperty(0);
    case 2: return KSthemegetproperty(1);
    case 4: return KSthemegetproperty(2);
    default: return 0;
    }
}

void KSNativeTheme::getwidgetrect(const KSWidgetInfo& widget, uint32_t rectkind, const KSRectangle& rect,
                                  KSRectangle& result) {
    bool track = widget.type == WIDGET_SCROLLBAR || widget.type == WIDGET_PROGRESSBAR || widget.type == WIDGET_SLIDER;
    if (rectkind == WIDGET_RECT_PART && widget.part == WIDGET_PART_BODY &&
        (widget.type == WIDGET_PUSHBUTTON || widget.type == WIDGET_BEVELBUTTON)) {
        // What shows of it: nothing is drawn outside the rectangle.
        int64_t top, left, bottom, right;
        buttonedges(widget, rect, top, left, bottom, right);
        result = ksintersectrect(edgesrect(top, left, bottom, right), rect);
        return;
    }
    if (rectkind != WIDGET_RECT_PART || (!track && widget.type != WIDGET_COMBOBOX)) {
        KSTheme::getwidgetrect(widget, rectkind, rect, result);
        return;
    }
    if (track && (widget.part == WIDGET_PART_THUMB || widget.part == WIDGET_PART_PAGEINCREMENT)) {
        uint8_t record[KS_THEMERECORD];
        buildtrack(widget, rect, record);
        KSThemeTrackParts parts = ksthemetrackparts(record);
        result = widget.part == WIDGET_PART_THUMB ? parts.thumb : parts.track;
        return;
    }
    // A combo box: its text, and its arrow button at the right.
    constexpr int32_t BUTTON = 22;
    if (widget.part == WIDGET_PART_COMBOFIELD) {
        result = ksreducerect(rect, 2);
        result.width = uint16_t(std::max<int32_t>(result.width - BUTTON, 0));
    } else if (widget.part == WIDGET_PART_COMBOBUTTON) {
        result = edgesrect(rect.y, int64_t(rect.right()) - BUTTON - 2, rect.bottom(), int64_t(rect.right()) - 2);
    }
}

// Whatever a record asks for, nothing is drawn outside the widget's
// rectangle: the clip is narrowed to it for the drawing.
uint32_t KSNativeTheme::drawwidget(KSContext& dc, const KSWidgetInfo& widget, const KSRectangle& rect) {
    KSRectangle clip = dc.getclip();
    dc.setclip(ksintersectrect(clip, rect));
    drawrecords(dc, widget, rect);
    dc.setclip(clip);
    return 1;
}

void KSNativeTheme::drawrecords(KSContext& dc, const KSWidgetInfo& widget, const KSRectangle& rect) {
    uint8_t record[KS_THEMERECORD];
    switch (widget.type) {
    case WIDGET_CHECKBOX:
    case WIDGET_PUSHBUTTON:
    case WIDGET_BEVELBUTTON:
    case WIDGET_RADIOBUTTON:
    case WIDGET_OPTIONBUTTON:
    case WIDGET_COMBOBUTTON:
    case WIDGET_PULLDOWNBORDER:
        buildbutton(widget, rect, record);
        dc.drawtheme(THEMEDRAW_BUTTON, record);
        break;
    case WIDGET_COMBOBOX: {
        KSWidgetInfo part = widget;
        KSRectangle field, button;
        part.part = WIDGET_PART_COMBOFIELD;
        getwidgetrect(part, WIDGET_RECT_PART, rect, field);
        part.part = WIDGET_PART_COMBOBUTTON;
        getwidgetrect(part, WIDGET_RECT_PART, rect, button);
        part.part = widget.part;
        part.type = WIDGET_FOCUSBORDER;
        drawwidget(dc, part, ksreducerect(field, -1));
        part.type = WIDGET_COMBOBUTTON;
        drawwidget(dc, part, button);
        break;
    }
    case WIDGET_FRAME:
    case WIDGET_FIELDFRAME:
    case WIDGET_LISTFRAME:
        std::memset(record, 0, sizeof record);
        putrect(record, FRAME_RECT, ksreducerect(rect, 1));
        put(record, FRAME_STATE, drawstate(widget));
        dc.drawtheme(THEMEDRAW_FRAME, record);
        break;
    case WIDGET_FOCUSBORDER:
        // Focus is shown by the field's own ring.
        break;
    case WIDGET_TABPANE:
        std::memset(record, 0, sizeof record);
        putrect(record, 0, rect);
        put(record, TABPANE_ACTIVE, uint32_t(widget.state & WIDGET_DISABLED ? 0 : 1));
        dc.drawtheme(THEMEDRAW_TABPANE, record);
        break;
    case WIDGET_TAB:
        std::memset(record, 0, sizeof record);
        putrect(record, 0, rect);
        put(record, TAB_DISABLED, uint8_t(widget.state & WIDGET_DISABLED ? 1 : 0));
        put(record, TAB_HILITED, uint8_t(widget.state & WIDGET_HILITED ? 1 : 0));
        put(record, TAB_PRESSED, uint8_t(widget.state & WIDGET_PRESSED ? 1 : 0));
        put(record, TAB_FLAG1, uint8_t(widget.attributes & WIDGET_TABFLAG1 ? 1 : 0));
        put(record, TAB_FLAG2, uint8_t(widget.attributes & WIDGET_TABFLAG2 ? 1 : 0));
        dc.drawtheme(THEMEDRAW_TAB, record);
        break;
    case WIDGET_SMALLSCROLLBAR:
    case WIDGET_SCROLLBAR:
    case WIDGET_PROGRESSBAR:
    case WIDGET_SLIDER:
        if (widget.datakind != WIDGET_DATA_SCROLLVALUES && widget.type != WIDGET_SMALLSCROLLBAR) break;
        if (islittlearrows(widget, rect)) {
            buildlittlearrows(widget, rect, record);
            dc.drawtheme(THEMEDRAW_BUTTON, record);
            break;
        }
        buildtrack(widget, rect, record);
        dc.drawtheme(widget.type == WIDGET_SLIDER        ? THEMEDRAW_SLIDER
                     : widget.type == WIDGET_PROGRESSBAR ? THEMEDRAW_PROGRESSBAR
                                                         : THEMEDRAW_SCROLLBAR,
                     record);
        break;
    default:
        if (widget.type < WIDGET_GROUPBOX || widget.type > WIDGET_GROUPBOX_LAST) break;
        {
            // A group box runs below its label when it has one.
            std::memset(record, 0, sizeof record);
            int64_t top = rect.y;
            if (widget.datakind == WIDGET_DATA_RECTANGLE && widget.data)
                top = static_cast<const KSRectangle*>(widget.data)->bottom() + 2;
            putrect(record, 0, top, rect.x, rect.bottom(), rect.right());
            put(record, GROUPBOX_ACTIVE, uint32_t(widget.state & WIDGET_DISABLED ? 0 : 1));
            uint32_t variant = widget.type - WIDGET_GROUPBOX;
            put(record, GROUPBOX_SECONDARY, uint8_t(variant & 1));
            put(record, GROUPBOX_FLAG, uint8_t(variant >> 1));
            dc.drawtheme(THEMEDRAW_GROUPBOX, record);
        }
        break;
    }
}

uint32_t KSNativeTheme::hittestwidget(const KSWidgetInfo& widget, int16_t x, int16_t y, const KSRectangle& rect) {
    if (!isscrollbar(widget.type) && widget.type != WIDGET_SLIDER) return inside(rect, x, y) ? 1 : 0;
    // Nothing hit answers the thumb.
    if (islittlearrows(widget, rect)) {
        if (!inside(rect, x, y)) return WIDGET_PART_THUMB;
        return y < rect.y + rect.height / 2 ? WIDGET_PART_DECREMENT : WIDGET_PART_INCREMENT;
    }
    uint8_t record[KS_THEMERECORD];
    buildtrack(widget, rect, record);
    KSThemeTrackParts parts = ksthemetrackparts(record);
    if (isscrollbar(widget.type)) {
        if (inside(parts.decrement, x, y)) return WIDGET_PART_DECREMENT;
        if (inside(parts.increment, x, y)) return WIDGET_PART_INCREMENT;
    }
    if (!inside(parts.track, x, y) || inside(parts.thumb, x, y)) return WIDGET_PART_THUMB;
    bool before = parts.horizontal ? x < parts.thumb.x : y < parts.thumb.y;
    return before ? WIDGET_PART_PAGEDECREMENT : WIDGET_PART_PAGEINCREMENT;
}
