// The native theme's drawing: each draw record painted through the drawing
// context in a flat look (light faces, gray edges, dark marks), wholly
// inside the record's rectangle.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "object/context.h"
#include "platform/nativetheme.h"

namespace {

// Copies the bytes because a field may lie at an offset not aligned for T, where reading through a
// cast pointer would be undefined. The record must hold sizeof(T) bytes from that offset.
template <class T>
T get(const uint8_t* record, size_t at) {
    T value;
    std::memcpy(&value, record + at, sizeof value);
    return value;
}

// The record stores top, left, bottom, right as 16-bit values: 10, 20, 30, 100 becomes x 20, y 10,
// width 80, height 20. Reversed edges give a size of 0, since a negative difference would wrap to
// a huge unsigned one.
KSRectangle getrect(const uint8_t* record, size_t at) {
    int32_t top = get<int16_t>(record, at), left = get<int16_t>(record, at + 2);
    int32_t bottom = get<int16_t>(record, at + 4), right = get<int16_t>(record, at + 6);
    return {int16_t(left), int16_t(top), uint16_t(std::max(right - left, 0)), uint16_t(std::max(bottom - top, 0))};
}

// A rectangle along a track: from start, len pixels long, across its whole thickness.
KSRectangle along(const KSRectangle& bounds, bool horizontal, int32_t start, int32_t len) {
    // A negative length would wrap in the unsigned size, so it becomes an empty rectangle.
    if (len <= 0) return {};
    if (horizontal) return {int16_t(bounds.x + start), bounds.y, uint16_t(len), bounds.height};
    return {bounds.x, int16_t(bounds.y + start), bounds.width, uint16_t(len)};
}

// A slider's thumb, along its track.
constexpr int32_t SLIDER_THUMB = 11;
// The shortest scroll bar thumb.
constexpr int32_t MIN_THEME_THUMB = 16;

}  // namespace

// Lays out a track from its record. A horizontal scroll bar of 200 x 16 with maximum 100, value 50
// and view size 20 gets arrows of 16 and a track of 168. Its thumb is floor(168 x 20.5 / 120.5) =
// 28 long and starts at 16 + 140 x 50 / 100 = 86.
KSThemeTrackParts ksthemetrackparts(const uint8_t* record) {
    KSThemeTrackParts parts;
    uint16_t kind = get<uint16_t>(record, TRACK_KIND);
    parts.bounds = getrect(record, TRACK_RECT);
    parts.horizontal = get<uint16_t>(record, TRACK_ATTRIBUTES) & TRACKATTR_HORIZONTAL;
    // A progress bar has no arrows or thumb, so its track is the whole rectangle and its value is
    // not read here.
    if (kind == TRACKKIND_PROGRESSBAR) {
        parts.track = parts.bounds;
        return parts;
    }
    const KSRectangle& b = parts.bounds;
    int32_t length = parts.horizontal ? b.width : b.height, thickness = parts.horizontal ? b.height : b.width;
    bool scroll = kind == TRACKKIND_SCROLLBAR || kind == TRACKKIND_SMALLSCROLLBAR;
    // Arrow boxes are square until the bar gets too short: at length 20 and thickness 16 each
    // takes 10 and the track is left with 0.
    int32_t arrow = scroll ? std::min(thickness, length / 2) : 0;
    int32_t track = length - 2 * arrow;
    int32_t maximum = get<int32_t>(record, TRACK_MAXIMUM);
    // The upper bound is held at 0 or more because std::clamp needs its bounds in order; a
    // negative maximum would break that.
    int32_t value = std::clamp(get<int32_t>(record, TRACK_VALUE), 0, std::max(maximum, 0));
    int32_t thumb = SLIDER_THUMB;
    if (scroll) {
        // The thumb is to the track as the view to the whole: the view size
        // was truncated into the record, so its middle stands for it.
        double view = std::max(get<int32_t>(record, TRACK_VIEWSIZE), 0) + 0.5;
        thumb = maximum <= 0 ? track : int32_t(std::floor(track * view / (maximum + view)));
        // The minimum keeps the thumb visible when the view is tiny beside the whole. The limit to
        // the track's length comes after it and wins, so a track of 10 has a thumb of 10, not 16.
        thumb = std::max(thumb, MIN_THEME_THUMB);
    }
    thumb = std::max(std::min(thumb, track), 0);
    int32_t at = arrow;
    // The value is spread over the room the thumb can move in, not the whole track, so at the
    // maximum the thumb ends exactly where the track does. The product is taken in double, as it
    // could overflow 32 bits.
    if (maximum > 0) at += int32_t(std::llround(double(track - thumb) * value / maximum));
    parts.decrement = along(b, parts.horizontal, 0, arrow);
    parts.increment = along(b, parts.horizontal, length - arrow, arrow);
    parts.track = along(b, parts.horizontal, arrow, track);
    parts.thumb = along(b, parts.horizontal, at, thumb);
    return parts;
}

namespace {

// The flat look's colours.
constexpr uint32_t FACE = 0xE6E6E6;
constexpr uint32_t FACE_DOWN = 0xC8C8C8;
constexpr uint32_t EDGE = 0x8C8C8C;
// The OFF colours are the paler edge and mark of controls that are disabled or inactive.
constexpr uint32_t EDGE_OFF = 0xC4C4C4;
constexpr uint32_t MARK = 0x262626;
constexpr uint32_t MARK_OFF = 0xA6A6A6;
constexpr uint32_t WELL = 0xF4F4F4;
constexpr uint32_t BOX = 0xFFFFFF;
constexpr uint32_t ACCENT = 0x3A78D8;
// The default button's ring pulses: from the accent to the light end and
// back once in each period, in seconds.
constexpr uint32_t ACCENT_LIGHT = 0xA9C6F0;
constexpr double PULSE_PERIOD = 1.6;

// The ring's colour at a time after the pulse started: the accent at the
// start of each period, the light colour half-way through it.
uint32_t pulsecolor(double since) {
    // Written as a negated test so that a NaN is caught along with zero and negative times; all of
    // them give the steady accent.
    if (!(since > 0)) return ACCENT;
    double phase = std::fmod(since, PULSE_PERIOD) / PULSE_PERIOD;
    // A triangle wave: 0.4 s into the period gives 0.5, 0.8 s gives 1 and 1.2 s gives 0.5 again.
    double t = phase < 0.5 ? 2 * phase : 2 - 2 * phase;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // Each channel is mixed by itself, so no carry runs into its neighbour. Half-way up, red
        // goes from 58 towards 169 and rounds to 114.
        double a = (ACCENT >> shift) & 0xFF, b = (ACCENT_LIGHT >> shift) & 0xFF;
        out |= uint32_t(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

enum Direction { UP, DOWN, LEFT, RIGHT };

// Draws through the context, inside the record's rectangle only; the clip
// and fill style are given back afterwards.
class Painter {
public:
    // The old clip and fill style are read before they are replaced, and the new clip is cut from
    // the old one, so drawing cannot reach beyond what the caller allowed. The foreground colour
    // and line attributes are not saved; code that draws after a Painter has to set its own.
    Painter(KSContext& dc, const KSRectangle& area) : dc(dc), oldclip(dc.getclip()) {
        dc.getfillstyle(style, pattern, patternx, patterny);
        dc.setclip(ksintersectrect(oldclip, area));
        dc.setfillstyle(FILL_SOLID, nullptr, 0, 0);
        dc.setlineatts(0, LINE_SOLID, 0, 0);
    }
    ~Painter() {
        dc.setfillstyle(style, pattern, patternx, patterny);
        dc.setclip(oldclip);
    }
    // A copy would put the clip and fill style back a second time, perhaps after someone else had
    // changed them.
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void color(uint32_t rgb) {
        KSColor c;
        // Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 0x8C becomes
        // 0x8C8C and 0xFF becomes 0xFFFF, so full intensity stays full.
        c.red = uint16_t(((rgb >> 16) & 0xFF) * 257);
        c.green = uint16_t(((rgb >> 8) & 0xFF) * 257);
        c.blue = uint16_t((rgb & 0xFF) * 257);
        c.pixel = 0xFF000000 | rgb;
        c.flags = 7;
        dc.setforeground(c);
    }
    void fill(const KSRectangle& r, uint32_t rgb) {
        if (r.isempty()) return;
        color(rgb);
        dc.fillrect(r);
    }
    void frame(const KSRectangle& r, uint32_t rgb) {
        if (r.isempty()) return;
        color(rgb);
        dc.drawrect(r);
    }
    // A face with its edge.
    void face(const KSRectangle& r, uint32_t inside, uint32_t edge) {
        fill(r, inside);
        frame(r, edge);
    }
    void oval(const KSRectangle& r, uint32_t rgb, bool filled) {
        if (r.isempty()) return;
        color(rgb);
        if (filled) dc.fillarc(r, 0, 360);
        else dc.drawarc(r, 0, 360);
    }
    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb, uint16_t width) {
        color(rgb);
        dc.setlineatts(width, LINE_SOLID, 0, 0);
        dc.drawline(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2));
        // Width 0 is what frame and the oval outline expect, so the wider line must not outlast
        // this call.
        dc.setlineatts(0, LINE_SOLID, 0, 0);
    }
    // A solid arrowhead in the middle of r.
    void arrow(const KSRectangle& r, Direction d, uint32_t rgb) {
        // In a 16 x 16 box s is 4 and h is 2: the base is 8 wide and the tip lies 5 pixels from
        // it. A box under 8 pixels on its shorter side gets no arrow.
        int32_t s = std::min(r.width, r.height) / 4;
        if (s < 2) return;
        int32_t cx = r.x + r.width / 2, cy = r.y + r.height / 2, h = s / 2;
        KSPoint p[3];
        switch (d) {
        case UP: p[0] = pt(cx - s, cy + h), p[1] = pt(cx + s, cy + h), p[2] = pt(cx, cy - h - 1); break;
        case DOWN: p[0] = pt(cx - s, cy - h), p[1] = pt(cx + s, cy - h), p[2] = pt(cx, cy + h + 1); break;
        case LEFT: p[0] = pt(cx + h, cy - s), p[1] = pt(cx + h, cy + s), p[2] = pt(cx - h - 1, cy); break;
        case RIGHT: p[0] = pt(cx - h, cy - s), p[1] = pt(cx - h, cy + s), p[2] = pt(cx + h + 1, cy); break;
        }
        color(rgb);
        dc.fillpolygon(p, 3);
    }

private:
    static KSPoint pt(int32_t x, int32_t y) { return {int16_t(x), int16_t(y)}; }
    KSContext& dc;
    KSRectangle oldclip;
    uint16_t style = 0;
    KSPixmap pattern = nullptr;
    int16_t patternx = 0, patterny = 0;
};

// A square of side at most size, centred vertically at the left of r.
KSRectangle indicator(const KSRectangle& r, int32_t size) {
    // For size 12 in a rectangle 20 high the square starts 4 pixels down. It stands one pixel in
    // from the left so that the focus ring drawn around it is not clipped on that side.
    int32_t side = std::min<int32_t>(size, std::min(r.width, r.height));
    return {int16_t(r.x + 1), int16_t(r.y + (r.height - side) / 2), uint16_t(side), uint16_t(side)};
}

// The kind picks the shape, the state picks the shades and the adornment bits add rings or an
// arrow. An inactive button cannot also look pressed, as the state is a single value.
void drawbutton(const uint8_t* record, KSContext& dc) {
    KSRectangle r = getrect(record, BUTTON_RECT);
    Painter p(dc, r);
    uint16_t kind = get<uint16_t>(record, BUTTON_KIND), value = get<uint16_t>(record, BUTTON_VALUE);
    uint16_t adornment = get<uint16_t>(record, BUTTON_ADORNMENT);
    uint32_t state = get<uint32_t>(record, BUTTON_STATE);
    bool off = state == THEMESTATE_INACTIVE, down = state == THEMESTATE_PRESSED;
    uint32_t edge = off ? EDGE_OFF : EDGE, mark = off ? MARK_OFF : MARK;
    switch (kind) {
    case THEMEBUTTON_CHECKBOX:
    case THEMEBUTTON_SMALLCHECKBOX: {
        KSRectangle box = indicator(r, kind == THEMEBUTTON_CHECKBOX ? 12 : 10);
        p.face(box, down ? FACE_DOWN : off ? WELL : BOX, edge);
        if (adornment & ADORN_FOCUS) p.frame(ksreducerect(box, -1), ACCENT);
        int32_t s = box.width;
        // In a box of 12 the tick runs from (2, 6) to (5, 8) and up to (9, 2). Below 6 pixels
        // there is no room for it, and the width s - 6 of the bar for value 2 would be negative.
        if (value == 1 && s >= 6) {
            p.line(box.x + 2, box.y + s / 2, box.x + s / 2 - 1, box.y + s - 4, mark, 2);
            p.line(box.x + s / 2 - 1, box.y + s - 4, box.x + s - 3, box.y + 2, mark, 2);
        } else if (value == 2 && s >= 6) {
            p.fill({int16_t(box.x + 3), int16_t(box.y + s / 2 - 1), uint16_t(s - 6), 2}, mark);
        }
        break;
    }
    case THEMEBUTTON_RADIO:
    case THEMEBUTTON_SMALLRADIO: {
        KSRectangle box = indicator(r, kind == THEMEBUTTON_RADIO ? 12 : 10);
        p.oval(box, down ? FACE_DOWN : off ? WELL : BOX, true);
        p.oval(box, edge, false);
        if (adornment & ADORN_FOCUS) p.oval(ksreducerect(box, -1), ACCENT, false);
        // The dot is inset by 3 on each side, which leaves 6 pixels of a 12 pixel circle.
        if (value == 1) p.oval(ksreducerect(box, 3), mark, true);
        break;
    }
    case THEMEBUTTON_LITTLEARROWS: {
        // The lower half takes the odd row, so a height of 21 splits into 10 and 11 with no gap.
        KSRectangle upper = r, lower = r;
        upper.height = uint16_t(r.height / 2);
        lower.y = int16_t(r.y + upper.height);
        lower.height = uint16_t(r.height - upper.height);
        // Two separate states tell which half is held, so at most one of them is shaded.
        p.face(upper, state == THEMESTATE_PRESSED ? FACE_DOWN : FACE, edge);
        p.face(lower, state == THEMESTATE_PRESSEDDOWN ? FACE_DOWN : FACE, edge);
        p.arrow(upper, UP, mark);
        p.arrow(lower, DOWN, mark);
        break;
    }
    default:
        // Push, bevel, pop-up and arrow buttons: a face, with a ring for
        // the default button and an arrow where the kind has one.
        p.face(r, down || value == 1 ? FACE_DOWN : FACE, edge);
        if (adornment & ADORN_DEFAULT) {
            // The times are both zero for a ring that does not pulse.
            double since = get<double>(record, BUTTON_ANIMNOW) - get<double>(record, BUTTON_ANIMSTART);
            // A zero or negative time gives the plain accent, which is how a ring that does not
            // pulse is drawn.
            uint32_t ring = off ? EDGE_OFF : pulsecolor(since);
            p.frame(r, ring);
            // The two frames make a ring two pixels thick. The focus ring at inset 3 then leaves
            // one pixel of face between them.
            p.frame(ksreducerect(r, 1), ring);
        }
        // The keyboard focus: a ring inside the edge (inside the default
        // ring), that the face's pressed shade does not hide.
        if (adornment & ADORN_FOCUS) p.frame(ksreducerect(r, adornment & ADORN_DEFAULT ? 3 : 2), ACCENT);
        if (kind == THEMEBUTTON_POPUP && r.width > 20) {
            KSRectangle tip{int16_t(r.right() - 18), r.y, 16, r.height};
            // The arrow sits in a 16 x 16 square centred in the height, 2 pixels short of the
            // right edge. Cutting it to the button's own height makes the arrow shrink on a low
            // button.
            p.arrow(ksintersectrect(tip, {tip.x, int16_t(tip.y + (tip.height - 16) / 2), 16, 16}), DOWN, mark);
        } else if (kind == THEMEBUTTON_ARROW || (adornment & ADORN_DOWNARROW)) {
            p.arrow(r, DOWN, mark);
        }
        break;
    }
}

// Paints from back to front: the well, the arrow boxes, the pressed page area and the thumb last.
// The arrows are drawn even when there is nothing to scroll.
void drawscrollbar(const uint8_t* record, KSContext& dc) {
    KSThemeTrackParts parts = ksthemetrackparts(record);
    Painter p(dc, parts.bounds);
    bool off = get<uint8_t>(record, TRACK_DISABLED);
    uint8_t press = get<uint8_t>(record, TRACK_SCROLLPRESS);
    uint32_t edge = off ? EDGE_OFF : EDGE, mark = off ? MARK_OFF : MARK;
    p.face(parts.bounds, WELL, edge);
    bool across = parts.horizontal;
    p.face(parts.decrement, press & PRESS_DECREMENT ? FACE_DOWN : FACE, edge);
    p.face(parts.increment, press & PRESS_INCREMENT ? FACE_DOWN : FACE, edge);
    p.arrow(parts.decrement, across ? LEFT : UP, mark);
    p.arrow(parts.increment, across ? RIGHT : DOWN, mark);
    // Nothing to scroll, or disabled: no thumb.
    if (off || get<int32_t>(record, TRACK_MAXIMUM) <= 0 || parts.thumb.isempty()) return;
    const KSRectangle& t = parts.track;
    const KSRectangle& th = parts.thumb;
    if (press & (PRESS_PAGEDECREMENT | PRESS_PAGEINCREMENT)) {
        // The page area is the track between one arrow and the thumb. With the track from 16 to
        // 184 and the thumb from 86 to 114, either side is 70 long. If both page bits are set, the
        // decrement side is shaded.
        KSRectangle page = press & PRESS_PAGEDECREMENT
                               ? (across ? KSRectangle{t.x, t.y, uint16_t(th.x - t.x), t.height}
                                         : KSRectangle{t.x, t.y, t.width, uint16_t(th.y - t.y)})
                               : (across ? KSRectangle{int16_t(th.right()), t.y, uint16_t(t.right() - th.right()), t.height}
                                         : KSRectangle{t.x, int16_t(th.bottom()), t.width, uint16_t(t.bottom() - th.bottom())});
        p.fill(page, FACE_DOWN);
    }
    p.face(th, press & PRESS_THUMB ? FACE_DOWN : FACE, edge);
}

// The groove and ticks come first, so that the thumb covers those beneath it.
void drawslider(const uint8_t* record, KSContext& dc) {
    KSThemeTrackParts parts = ksthemetrackparts(record);
    Painter p(dc, parts.bounds);
    bool off = get<uint8_t>(record, TRACK_DISABLED);
    uint32_t edge = off ? EDGE_OFF : EDGE, mark = off ? MARK_OFF : MARK;
    const KSRectangle& b = parts.bounds;
    bool across = parts.horizontal;
    int32_t thickness = across ? b.height : b.width, length = across ? b.width : b.height;
    // A groove along the middle, ticks along the side the thumb points to.
    KSRectangle groove = across ? KSRectangle{b.x, int16_t(b.y + (thickness - 4) / 2), b.width, 4}
                                : KSRectangle{int16_t(b.x + (thickness - 4) / 2), b.y, 4, b.height};
    p.face(groove, WELL, edge);
    uint16_t ticks = get<uint16_t>(record, TRACK_TICKS);
    int32_t thumb = across ? parts.thumb.width : parts.thumb.height;
    if (ticks > 0 && length > thumb) {
        // There are count + 1 ticks for count steps, and the limit keeps them at least 2 pixels
        // apart: 100 pixels of free length allow 50 steps. With a single free pixel count is 0,
        // and the loop's own test then prevents a division by zero.
        int32_t count = std::min<int32_t>(ticks, (length - thumb) / 2);
        for (int32_t i = 0; i <= count && count > 0; i++) {
            // Ticks mark where the middle of the thumb stands, hence the half thumb at the start.
            // Length 111, thumb 11 and 10 steps give 5, 15 and so on to 105.
            int32_t at = thumb / 2 + int32_t(int64_t(length - thumb) * i / count);
            if (across) p.line(b.x + at, b.bottom() - 3, b.x + at, b.bottom() - 1, mark, 0);
            else p.line(b.right() - 3, b.y + at, b.right() - 1, b.y + at, mark, 0);
        }
    }
    uint8_t press = get<uint8_t>(record, TRACK_SLIDERPRESS);
    p.face(parts.thumb, press & PRESS_THUMB ? FACE_DOWN : FACE, edge);
}

// Takes its rectangle straight from the record, since it needs no thumb or arrows.
void drawprogressbar(const uint8_t* record, KSContext& dc) {
    KSRectangle b = getrect(record, TRACK_RECT);
    Painter p(dc, b);
    bool off = get<uint8_t>(record, TRACK_DISABLED);
    p.face(b, WELL, off ? EDGE_OFF : EDGE);
    // The bar is measured inside the edge, so that a full one does not paint over it.
    KSRectangle in = ksreducerect(b, 1);
    int32_t maximum = get<int32_t>(record, TRACK_MAXIMUM);
    if (maximum <= 0 || in.isempty()) return;
    // The division is in double, or every value below the maximum would give 0. Inside a width of
    // 198, a quarter is 49.5 and rounds to 50 pixels; values out of range show as empty or full.
    double part = std::clamp(double(get<int32_t>(record, TRACK_VALUE)) / maximum, 0.0, 1.0);
    // Along the longer side, from the left or from the bottom.
    if (in.width >= in.height) {
        in.width = uint16_t(std::lround(in.width * part));
    } else {
        uint16_t h = uint16_t(std::lround(in.height * part));
        // The top must move before the height changes, because bottom() still has to give the old
        // lower edge.
        in.y = int16_t(in.bottom() - h);
        in.height = h;
    }
    p.fill(in, off ? EDGE_OFF : ACCENT);
}

}  // namespace

// The answer is the same for each kind, as all the painting here goes through a KSContext.
bool theme_support_needs_quartz(uint32_t, const uint8_t*, bool) { return false; }

uint8_t theme_support_get_property(uint32_t) { return 0; }

// The kind decides how the record's bytes are read, so the two must match. An unknown kind, or a
// null record or context, draws nothing. Each case has its own Painter, whose end at the closing
// brace restores the clip and fill style.
void theme_support_draw(uint32_t kind, const uint8_t* record, KSContext* context) {
    if (!record || !context) return;
    KSContext& dc = *context;
    switch (kind) {
    case THEMEDRAW_SLIDER: drawslider(record, dc); break;
    case THEMEDRAW_SCROLLBAR: drawscrollbar(record, dc); break;
    case THEMEDRAW_PROGRESSBAR: drawprogressbar(record, dc); break;
    case THEMEDRAW_BUTTON: drawbutton(record, dc); break;
    case THEMEDRAW_FRAME: {
        KSRectangle r = getrect(record, FRAME_RECT);
        Painter p(dc, r);
        p.frame(r, get<uint32_t>(record, FRAME_STATE) == THEMESTATE_INACTIVE ? EDGE_OFF : EDGE);
        break;
    }
    case THEMEDRAW_GROUPBOX: {
        // The group box, tab and tab pane records begin with their rectangle, so it is read at
        // offset 0.
        KSRectangle r = getrect(record, 0);
        Painter p(dc, r);
        // A secondary box has the pale edge even when it is active.
        bool faint = !get<uint32_t>(record, GROUPBOX_ACTIVE) || get<uint8_t>(record, GROUPBOX_SECONDARY);
        p.frame(r, faint ? EDGE_OFF : EDGE);
        break;
    }
    case THEMEDRAW_TAB: {
        KSRectangle r = getrect(record, 0);
        Painter p(dc, r);
        // Pressed comes before highlighted, so a tab that is both looks pressed.
        uint32_t inside = get<uint8_t>(record, TAB_PRESSED) ? FACE_DOWN : get<uint8_t>(record, TAB_HILITED) ? BOX : FACE;
        p.face(r, inside, get<uint8_t>(record, TAB_DISABLED) ? EDGE_OFF : EDGE);
        break;
    }
    case THEMEDRAW_TABPANE: {
        KSRectangle r = getrect(record, 0);
        Painter p(dc, r);
        // Only the edge shows whether the pane is active; the inside stays the same.
        p.face(r, WELL, get<uint32_t>(record, TABPANE_ACTIVE) ? EDGE : EDGE_OFF);
        break;
    }
    default:
        break;
    }
}
