// How a scrollbar paints itself: through the theme when it draws this kind
// of widget, else in the engine's own Motif, Macintosh or Windows 95 look.
// The bar and thumb come from the geometry in scrollbartrack.cpp, so what
// is drawn is what a press hits.
#include <algorithm>
#include <cmath>
#include <string>

#include "object/colors.h"
#include "object/context.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "scrollbar.h"

namespace {

// The palette of the plain Macintosh look: a dark gray, five blues from
// light to dark, a light gray and black.
constexpr uint16_t MACCOLORS[8][3] = {
    {0x7070, 0x7070, 0x7070}, {0xcccc, 0xcccc, 0xffff}, {0x9999, 0x9999, 0xffff}, {0x6666, 0x6666, 0xcccc},
    {0x3333, 0x3333, 0x9999}, {0x0000, 0x0000, 0x5555}, {0xe8e8, 0xe8e8, 0xe8e8}, {0x0000, 0x0000, 0x0000},
};

// Clamping the entry keeps shade arithmetic in the callers, such as 1 + shift or 5 - 5 * i / half,
// inside the eight-row table.
void setmaccolor(KSContext& dc, int entry) {
    entry = std::clamp(entry, 0, 7);
    KSColor c;
    c.red = MACCOLORS[entry][0];
    c.green = MACCOLORS[entry][1];
    c.blue = MACCOLORS[entry][2];
    dc.setforeground(c);
}

// Geometry here is worked out in 64 bits and narrowed only at this point, so a sum beyond the
// 16-bit range sticks at the limit (40000 becomes 32767) instead of wrapping to the other side of
// the window.
int16_t c16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// A negative size becomes 0, so a bar too small for its contents yields an empty rectangle.
// Without the clamp, the width of -2 that drawmacscale computes for a bar 2 pixels wide would turn
// into 65534.
KSRectangle box(int64_t x, int64_t y, int64_t w, int64_t h) {
    return {c16(x), c16(y), uint16_t(std::clamp<int64_t>(w, 0, UINT16_MAX)),
            uint16_t(std::clamp<int64_t>(h, 0, UINT16_MAX))};
}

// Both end points belong to the line, which is why callers pass right() - 1 and bottom() - 1 for
// the last pixel of a rectangle.
void line(KSContext& dc, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    dc.drawline(c16(x1), c16(y1), c16(x2), c16(y2));
}

// The most tick marks a scale draws: no more than its pixels.
constexpr int64_t MAX_TICKS = 4096;
// Tick marks: the interior ones, the two at the ends, and their gap below
// the track.
constexpr int64_t TICK = 3;
constexpr int64_t END_TICK = 4;
constexpr int64_t TICK_GAP = 2;
// The thickness of the bevel and border of a thumb.
constexpr uint16_t THUMB_EDGE = 2;

} // namespace

// The orientation is refreshed before the test for a context, so a call with a null context still
// updates it. An isolated draw leaves ink, opacity and the begin/end pair alone. Any other draw
// must run through to the end call near the bottom, so do not add an early return after begin.
void KSScrollbar::draw(KSContext* dcp, const KSRectangle&, bool isolated) {
    setorientation();
    if (!dcp) return;
    KSContext& dc = *dcp;
    if (!isolated) {
        dc.setfunction(ink);
        // Opacity is a percentage capped at 100 and scaled to 0..255 with integer division, so 50
        // gives 127.
        dc.setopacity(uint8_t(std::min<uint32_t>(opacity, 100) * 255 / 100));
        dc.begin(0);
    }
    bool motif = KSlookandfeel == LOOK_MOTIF, mac = plainmac(), windows = KSlookandfeel == LOOK_WINDOWS95;
    bool scale = flags & F_SB_SCALE, progress = flags & F_SB_PROGRESS, plain = !(flags & F_SB_STYLE);
    bool vertical = isvertical(), disabled = isdisabled(), opaque = getflag(F_OPAQUE);
    bool pressed = state & CS_MOUSE_DOWN;
    // This kind of scale paints its own track, thumb and value in drawmacscale or drawscale, so
    // the trough, thumb and value steps below must all skip it.
    bool wideroom = scale && !vertical && !motif;  // a horizontal scale drawn as a slider
    if (themed()) {
        KSWidgetInfo w;
        getwidgetinfo(w);
        KStheme->drawwidget(dc, w, rect);
        // The value label is added here, placed by the engine's own thumb geometry, because the
        // theme call only receives the widget description.
        if (flags & F_SB_SHOW_VALUE) drawvalue(dc, getthumbrect(thumbPosition));
    } else {
        KSRectangle bar = getbarrect();
        if (motif && (state & CS_KFOCUSED) && focusborder()) drawfocus(dc, rect, KSfocuswidth);
        // The plain Macintosh look has a fixed one-pixel edge; the other looks leave room for the
        // control's border width.
        KSRectangle inner = ksreducerect(bar, mac ? 1 : borderwidth);
        // The trough.
        if (mac && disabled && !scale) {
            setmaccolor(dc, 6);
            dc.fillrect(inner);
        } else if (windows && plain) {
            // A gray and white dotted trough.
            dc.setforeground(dc.getgray());
            dc.setbackground(dc.getwhite());
            dc.setfillstyle(FILL_OPAQUE_STIPPLED, nullptr, 0, 0);
            dc.fillrect(inner);
            // The context is shared with the steps that follow, so the stipple and white
            // background must be undone here, or the arrows and thumb would be filled with dots as
            // well.
            dc.setbackground(dc.getblack());
            dc.setfillstyle(FILL_SOLID, nullptr, 0, 0);
        } else if (opaque && !disabled && !wideroom) {
            // A disabled or transparent bar gets no trough in this branch, so whatever lies behind
            // it shows through.
            kssetforeground(*this, dc, CR_SHADOW, false, false);
            dc.fillrect(inner);
            if (mac && plain) {
                // The track is what remains between the two arrow squares. If they meet or
                // overlap, box turns the negative length into 0.
                KSRectangle first = arrowrect(false), last = arrowrect(true);
                KSRectangle track = vertical ? box(bar.x, first.bottom(), bar.width, int64_t(last.y) - first.bottom())
                                             : box(first.right(), bar.y, int64_t(last.x) - first.right(), bar.height);
                dc.setforeground(dc.getblack());
                if (vertical) {
                    // These separators fall just outside the track, on the last row of the first
                    // arrow and the first row of the last one. The arrows are painted later, over
                    // them.
                    line(dc, bar.x, int64_t(track.y) - 1, int64_t(bar.right()) - 1, int64_t(track.y) - 1);
                    line(dc, bar.x, track.bottom(), int64_t(bar.right()) - 1, track.bottom());
                } else {
                    line(dc, int64_t(track.x) - 1, bar.y, int64_t(track.x) - 1, int64_t(bar.bottom()) - 1);
                    line(dc, track.right(), bar.y, track.right(), int64_t(bar.bottom()) - 1);
                }
                // Style 2 is the one drawarrow uses for a pressed arrow, so the track looks
                // sunken.
                ksdraw3d(*this, dc, ksreducerect(track, 1), 2, 1);
            }
        }
        bool body = true;
        if (plain) {
            KSRectangle first = arrowrect(false), last = arrowrect(true);
            // KSscrollmode is shared by all scroll bars, so it counts only together with this
            // control's own mouse-down state. Otherwise pressing an arrow on one bar would show
            // the same arrow pressed on the others.
            drawarrow(dc, first, vertical ? 0 : 2, pressed && KSscrollmode == SM_LINE_DEC, mac && disabled);
            drawarrow(dc, last, vertical ? 1 : 3, pressed && KSscrollmode == SM_LINE_INC, mac && disabled);
            if (mac && disabled) {
                body = false;
            } else {
                // A one-pixel gray line goes on the trough side of each arrow, in the first row or
                // column outside its square.
                dc.setforeground(dc.getgray());
                if (vertical) {
                    line(dc, first.x, first.bottom(), int64_t(first.right()) - 1, first.bottom());
                    line(dc, last.x, int64_t(last.y) - 1, int64_t(last.right()) - 1, int64_t(last.y) - 1);
                } else {
                    line(dc, first.right(), first.y, first.right(), int64_t(first.bottom()) - 1);
                    line(dc, int64_t(last.x) - 1, last.y, int64_t(last.x) - 1, int64_t(last.bottom()) - 1);
                }
            }
        }
        // This one rectangle serves both the thumb and the value label further down, so the two
        // stay aligned.
        KSRectangle thumb = getthumbrect(thumbPosition);
        if (body && progress) {
            KSRectangle fill = ksreducerect(inner, 1);
            double range = endValue - startValue;
            // Dividing by the signed range makes a reversed range work: from 100 to 0 at position
            // 25, -75 / -100 gives 0.75. An empty range counts as no progress instead of dividing
            // by zero, and positions outside the range stop at either end.
            double part = range != 0 ? std::clamp((thumbPosition - startValue) / range, 0.0, 1.0) : 0;
            // The end is exclusive and rounded down: with x 2, width 98 and part 0.75, 73 pixels
            // are filled and fillend is 75. The fill runs from left to right even in a vertical
            // bar.
            int64_t fillend = int64_t(fill.x) + int64_t(std::floor(double(fill.width) * part));
            if (mac && !vertical) drawshadedprogress(dc, fill, fillend);
            else drawprogress(dc, fill, fillend);
        } else if (body && wideroom) {
            if (mac) drawmacscale(dc, bar);
            else drawscale(dc, bar);
        } else if (body && !disabled && !thumb.isempty()) {
            // On the Macintosh a pressed thumb is one shade darker. Outside the Macintosh and
            // Motif looks, an opaque bar embedded in a field takes the field's background colour
            // rather than its own.
            if (mac && opaque) setmaccolor(dc, (state & CS_SB_THUMB) ? 3 : 2);
            else if (opaque && !motif && parent && parent->gettype() == OT_FIELD)
                kssetforeground(*parent, dc, CR_BACKGROUND, false, false);
            else kssetforeground(*this, dc, CR_BACKGROUND, false, false);
            dc.fillrect(thumb);
            // On a one-bit context the bevel shades cannot be told apart from the fill, so the
            // thumb stays flat.
            if (dc.getdepth() != 1) {
                if (mac && plain) drawmacthumb(dc, thumb);
                else if (getflag(F_3D)) ksdraw3d(*this, dc, thumb, 1, THUMB_EDGE);
                else ksdrawborder(*this, dc, thumb, THUMB_EDGE);
            }
            if (scale) {
                // A grip across the middle of the thumb.
                KSRectangle g = ksreducerect(thumb, 2);
                // A thumb with nothing left inside its two-pixel edge gets no grip. Otherwise two
                // adjacent lines in the two bevel colours make a ridge at the middle.
                if (!g.isempty()) {
                    if (vertical) {
                        int64_t mid = int64_t(g.y) + g.height / 2;
                        kssetforeground(*this, dc, CR_TOP, false, false);
                        line(dc, g.x, mid, int64_t(g.right()) - 1, mid);
                        kssetforeground(*this, dc, CR_BOTTOM, false, false);
                        line(dc, g.x, mid - 1, int64_t(g.right()) - 1, mid - 1);
                    } else {
                        int64_t mid = int64_t(g.x) + g.width / 2;
                        kssetforeground(*this, dc, CR_TOP, false, false);
                        line(dc, mid, g.y, mid, int64_t(g.bottom()) - 1);
                        kssetforeground(*this, dc, CR_BOTTOM, false, false);
                        line(dc, mid - 1, g.y, mid - 1, int64_t(g.bottom()) - 1);
                    }
                }
            }
        }
        // The horizontal slider forms have already drawn their value or their tick marks.
        if ((flags & F_SB_SHOW_VALUE) && !wideroom) drawvalue(dc, thumb);
        if (getflag(F_SHOW_BORDER)) {
            if (mac) {
                if (progress) {
                    KSRectangle in = ksreducerect(bar, 1);
                    // One call draws either the top and left edges or the bottom and right ones,
                    // in the current foreground. The two pairs share the top right and bottom left
                    // corner pixels, so the pair drawn last owns them.
                    auto edges = [&](const KSRectangle& r, bool light) {
                        if (light) {
                            line(dc, r.x, r.y, int64_t(r.right()) - 1, r.y);
                            line(dc, r.x, r.y, r.x, int64_t(r.bottom()) - 1);
                        } else {
                            line(dc, r.x, int64_t(r.bottom()) - 1, int64_t(r.right()) - 1, int64_t(r.bottom()) - 1);
                            line(dc, int64_t(r.right()) - 1, r.y, int64_t(r.right()) - 1, int64_t(r.bottom()) - 1);
                        }
                    };
                    // A disabled progress bar gets two flat frames, while an enabled one gets
                    // different colours on opposite edges to look recessed.
                    if (disabled) {
                        kssetforeground(*this, dc, CR_TOP, false, false);
                        dc.drawrect(bar);
                        kssetforeground(*this, dc, CR_FOREGROUND, false, false);
                        if (!in.isempty()) dc.drawrect(in);
                    } else {
                        setmaccolor(dc, 0);
                        edges(bar, true);
                        kssetforeground(*this, dc, CR_TOP, false, false);
                        edges(bar, false);
                        if (!in.isempty()) {
                            kssetforeground(*this, dc, CR_FOREGROUND, false, false);
                            edges(in, true);
                            kssetforeground(*this, dc, CR_TOP, false, false);
                            edges(in, false);
                        }
                    }
                } else if (!(scale && !vertical)) {
                    ksdrawborder(*this, dc, bar, 1);
                }
            } else if (!(windows && scale && !vertical)) {
                if (getflag(F_3D)) ksdraw3d(*this, dc, bar, 2, borderwidth);
                else ksdrawborder(*this, dc, bar, borderwidth);
            }
        }
    }
    // This closes the begin above for the themed and the built-in path alike. The selection marks
    // come afterwards, outside that pair.
    if (!isolated) dc.end();
    if (state & CS_SELECTED) drawselected(&dc);
}

// The square is painted first and the arrowhead on top of it; direction picks the triangle's
// corners, down the pressed look and off the gray arrowhead.
void KSScrollbar::drawarrow(KSContext& dc, const KSRectangle& square, int direction, bool down, bool off) {
    if (square.isempty()) return;
    if (plainmac()) {
        setmaccolor(dc, down ? 3 : 6);
        dc.fillrect(square);
        dc.setforeground(dc.getblack());
        dc.drawrect(square);
    } else {
        kssetforeground(*this, dc, CR_BACKGROUND, false, false);
        dc.fillrect(square);
        ksdraw3d(*this, dc, square, down ? 2 : 1, std::max<uint16_t>(borderwidth, 1));
    }
    int64_t side = std::min(square.width, square.height);
    // The margin is a quarter of the shorter side but at least 3 pixels. A square of 16 gets a
    // margin of 4 and an arrowhead box of 8 by 8, while one of 6 has no room left and stays
    // without an arrowhead.
    int64_t inset = std::max<int64_t>(3, side / 4);
    KSRectangle b = ksreducerect(square, int32_t(inset));
    if (b.isempty()) return;
    // These are inclusive pixel positions: for a square of 16 at x 0, l is 4, r is 11 and the
    // centre cx is 7.
    int64_t l = b.x, t = b.y, r = int64_t(b.right()) - 1, bt = int64_t(b.bottom()) - 1;
    int64_t cx = (l + r) / 2, cy = (t + bt) / 2;
    KSPoint p[3];
    switch (direction) {
    case 0: p[0] = {c16(cx), c16(t)}, p[1] = {c16(r), c16(bt)}, p[2] = {c16(l), c16(bt)}; break;
    case 1: p[0] = {c16(l), c16(t)}, p[1] = {c16(r), c16(t)}, p[2] = {c16(cx), c16(bt)}; break;
    case 2: p[0] = {c16(l), c16(cy)}, p[1] = {c16(r), c16(t)}, p[2] = {c16(r), c16(bt)}; break;
    default: p[0] = {c16(l), c16(t)}, p[1] = {c16(r), c16(cy)}, p[2] = {c16(l), c16(bt)}; break;
    }
    if (off) dc.setforeground(dc.getgray());
    else if (plainmac()) dc.setforeground(dc.getblack());
    else kssetforeground(*this, dc, CR_FOREGROUND, false, false);
    dc.fillpolygon(p, 3);
}

void KSScrollbar::drawvalue(KSContext& dc, const KSRectangle& t) {
    std::string text = format(thumbPosition);
    KSFont* font = getfontstruct();
    int64_t ascent = ksfontascent(font), descent = ksfontdescent(font);
    // The label is dropped when the height not taken by the thumb cannot hold the font's ascent.
    // The test uses heights in both orientations.
    if (int64_t(rect.height) - t.height <= ascent) return;
    uint16_t length = uint16_t(std::min<size_t>(text.size(), UINT16_MAX));
    int64_t width = dc.textwidth(font, text.data(), length);
    bool motif = KSlookandfeel == LOOK_MOTIF;
    int64_t ring = motif && (state & CS_KFOCUSED) && focusborder() ? KSfocuswidth : 0;
    int64_t x, y;
    if (isvertical()) {
        // The text is centred in the width the thumb leaves to its right: a control 60 wide with a
        // thumb of 20 and text of 24 puts it 8 pixels past the thumb.
        x = int64_t(t.x) + t.width + (int64_t(rect.width) - t.width - width) / 2 - ring;
        // The baseline sits half the ascent below the thumb's middle: with a height of 30 and an
        // ascent of 10 it is 20 down, so the letters span 10 to 20.
        y = int64_t(t.y) + (t.height + ascent) / 2;
    } else {
        x = int64_t(t.x) + (int64_t(t.width) - width) / 2;
        // The label follows the thumb but stays inside the control. The left limit is applied
        // last, so text wider than the control keeps its beginning visible.
        x = std::max<int64_t>(std::min<int64_t>(x, int64_t(rect.right()) - width), rect.x);
        // Motif puts the label at the top of the control, below the focus border if shown; the
        // other looks put it at the bottom, with room for the descent.
        y = motif ? int64_t(rect.y) + ascent + ring : int64_t(rect.bottom()) - descent;
    }
    kssetforeground(*this, dc, CR_FOREGROUND, false, false);
    dc.drawtext(c16(x), c16(y), text.data(), length, font, 0);
}

void KSScrollbar::drawticks(KSContext& dc, const KSRectangle& track) {
    // The marks sit under the thumb's centre at each step of a page less a
    // line, from the first value to the last.
    KSRectangle a = getthumbrect(startValue), b = getthumbrect(endValue);
    int64_t start = int64_t(a.x) + a.width / 2, end = int64_t(b.x) + b.width / 2;
    int64_t length = end - start;
    if (length <= 0) return;
    // With the default values, 65535 / (8192 - 512) + 1 is about 9.5, giving 9 intervals: 8
    // interior marks and the two at the ends.
    double steps = (endValue - startValue) / (pageInc - lineInc) + 1;
    // Equal page and line increments divide by zero. The finite test must come before the cast,
    // because converting an infinity or NaN to an integer is undefined; such a scale gets no
    // marks.
    int64_t n = std::isfinite(steps) ? int64_t(std::clamp(steps, 0.0, double(MAX_TICKS))) : 0;
    // With no more intervals than pixels, neighbouring marks never share a column.
    n = std::min(n, length);
    int64_t y = int64_t(track.bottom()) + TICK_GAP;
    kssetforeground(*this, dc, CR_FOREGROUND, false, false);
    for (int64_t i = 1; i < n; i++) {
        // Multiplying before dividing keeps rounding errors from adding up: for length 100 and 8
        // intervals the seventh mark is at 87, where repeated steps of 12 would reach only 84.
        int64_t x = start + i * length / n;
        line(dc, x, y, x, y + TICK - 1);
    }
    if (n < 1) return;
    line(dc, start, y, start, y + END_TICK - 1);
    line(dc, end, y, end, y + END_TICK - 1);
}

void KSScrollbar::drawprogress(KSContext& dc, const KSRectangle& fill, int64_t fillend) {
    if (fill.isempty() || fillend <= fill.x) return;
    uint16_t pos;
    // A highlight colour gives one solid bar. A highlight pattern, or the accent colour when
    // neither is found, gives separate blocks instead.
    if (getcindex(CR_HILITE, pos)) {
        kssetforeground(*this, dc, CR_HILITE, false, false);
        dc.fillrect(box(fill.x, fill.y, fillend - fill.x, fill.height));
        return;
    }
    if (getpindex(CR_HILITE, pos)) kssetforeground(*this, dc, CR_HILITE, false, false);
    else dc.setforeground(KSaccentcolor);
    // Blocks are two thirds as wide as the bar is high, with 2-pixel gaps: height 12 gives blocks
    // of 8 starting every 10 pixels. The last one is cut at fillend, and the minimum of 1 keeps a
    // one-pixel-high bar visible.
    int64_t block = std::max<int64_t>(1, 2 * int64_t(fill.height) / 3);
    for (int64_t x = fill.x; x < fillend; x += block + 2)
        dc.fillrect(box(x, fill.y, std::min(block, fillend - x), fill.height));
}

void KSScrollbar::drawshadedprogress(KSContext& dc, const KSRectangle& fill, int64_t fillend) {
    if (fillend <= fill.x) return;
    // The caller's fill is one pixel smaller than the trough on each side; the area takes that
    // pixel back at the left, top and bottom, and still ends at fillend.
    KSRectangle area = box(int64_t(fill.x) - 1, int64_t(fill.y) - 1, fillend - fill.x + 1, int64_t(fill.height) + 2);
    if (area.isempty()) return;
    if (isdisabled()) {
        setmaccolor(dc, 2);
        dc.fillrect(area);
        return;
    }
    int64_t h = area.height;
    int64_t half = std::max<int64_t>(1, h / 2 - 1);
    // Nested frames shade the fill from dark at the rim to light in the middle. For a height of
    // 16, half is 7 and the entries run 5, 5, 4, 3, 3, 2, 1, 1. The lower limit of 1 keeps the
    // gray entry 0 out of the blues.
    for (int64_t i = 0;; i++) {
        KSRectangle ring = ksreducerect(area, int32_t(i));
        if (ring.isempty() || i > h) break;
        setmaccolor(dc, int(std::max<int64_t>(1, 5 - 5 * i / half)));
        dc.drawrect(ring);
    }
    int64_t top = area.y, bottom = int64_t(area.bottom()) - 1;
    dc.setforeground(dc.getblack());
    // The leading edge is three columns, two of them past the fill. On a full bar the outermost
    // falls on the bar's own edge, which the border step in draw repaints when the border is
    // shown.
    line(dc, fillend, top, fillend, bottom);
    setmaccolor(dc, 0);
    line(dc, fillend - 1, top, fillend - 1, bottom);
    dc.setforeground(dc.getgray());
    line(dc, fillend + 1, top, fillend + 1, bottom);
    // Every 8 pixels of height add one streak under the top row, alternating entries 3 and 2, so a
    // height of 16 gets two.
    int64_t lines = h / 8;
    for (int64_t k = 0; k < lines; k++) {
        setmaccolor(dc, k % 2 ? 2 : 3);
        line(dc, area.x, top + 1 + k, fillend - 1, top + 1 + k);
    }
}

void KSScrollbar::drawmacscale(KSContext& dc, const KSRectangle& bar) {
    KSRectangle track = box(int64_t(bar.x) + 2, int64_t(bar.y) + 4, int64_t(bar.width) - 4, 3);
    kssetforeground(*this, dc, CR_SHADOW, false, false);
    dc.fillrect(track);
    if (isdisabled()) dc.setforeground(dc.getgray());
    else dc.setforeground(dc.getblack());
    dc.drawrect(track);
    KSRectangle t = getthumbrect(thumbPosition);
    if (!t.isempty() && !isdisabled()) {
        int64_t l = t.x, r = int64_t(t.right()) - 1, top = t.y, b = int64_t(t.bottom()) - 1;
        // The thumb tapers to a point below the shoulder. Its taper is half the width high, so the
        // sides slope at about 45 degrees: width 15 with the tip at 20 puts the shoulder at 13.
        int64_t shoulder = b - t.width / 2;
        // The sixth point repeats the first so that drawlines closes the outline; the fill uses
        // only the first five.
        KSPoint p[6] = {{c16(l), c16(top)},          {c16(r), c16(top)},       {c16(r), c16(shoulder)},
                        {c16((l + r) / 2), c16(b)},  {c16(l), c16(shoulder)}, {c16(l), c16(top)}};
        bool down = state & CS_SB_THUMB;
        setmaccolor(dc, down ? 3 : 2);
        dc.fillpolygon(p, 5);
        setmaccolor(dc, 5);
        dc.drawlines(p, 6);
        setmaccolor(dc, 1);
        line(dc, l + 1, top + 1, r - 1, top + 1);
        setmaccolor(dc, 4);
        // Three grip lines, two pixels apart and centred, stop short of the shoulder.
        for (int64_t x = (l + r) / 2 - 2; x <= (l + r) / 2 + 2; x += 2) line(dc, x, top + 3, x, shoulder - 2);
    }
    // The value and the tick marks take the same room, so only one of them is drawn.
    if (flags & F_SB_SHOW_VALUE) drawvalue(dc, t);
    else drawticks(dc, track);
}

void KSScrollbar::drawscale(KSContext& dc, const KSRectangle& bar) {
    // The groove lies about a quarter of the height down, less for bars lower than 26 pixels, and
    // between 1 and 8 pixels from the top. A control and bar of 13 give 0.5 * 3.25, so 2; a
    // control of 40 with a bar of 26 gives 11, cut to 8.
    double f = std::min(double(bar.height) / 26, 1.0) * (double(rect.height) / 4);
    int64_t y0 = int64_t(rect.y) + std::min<int64_t>(int64_t(f) + 1, 8);
    int64_t l = bar.x, r = int64_t(bar.right()) - 1;
    dc.setforeground(dc.getgray());
    line(dc, l, y0, r, y0);
    dc.setforeground(dc.getblack());
    line(dc, l, y0 + 1, r, y0 + 1);
    kssetforeground(*this, dc, CR_TOP, false, false);
    line(dc, l, y0 + 2, r, y0 + 2);
    line(dc, l, y0 + 3, r, y0 + 3);
    KSRectangle t = getthumbrect(thumbPosition);
    if (!t.isempty() && !isdisabled()) {
        int64_t tl = t.x, tr = int64_t(t.right()) - 1, top = t.y, b = int64_t(t.bottom()) - 1;
        int64_t shoulder = b - t.width / 2;
        KSPoint p[6] = {{c16(tl), c16(top)},         {c16(tr), c16(top)},       {c16(tr), c16(shoulder)},
                        {c16((tl + tr) / 2), c16(b)}, {c16(tl), c16(shoulder)}, {c16(tl), c16(top)}};
        kssetforeground(*this, dc, CR_BACKGROUND, false, false);
        dc.fillpolygon(p, 5);
        kssetforeground(*this, dc, CR_TOP, false, false);
        // Slices of the point array colour the outline by side: p + 4 is the left edge, p the top,
        // and p + 1 the right edge with the slope down to the tip.
        dc.drawlines(p + 4, 2);
        dc.drawlines(p, 2);
        dc.setforeground(dc.getblack());
        dc.drawlines(p + 1, 3);
        dc.setforeground(dc.getgray());
        line(dc, tr - 1, top + 1, tr - 1, shoulder);
    }
    // This covers the four rows of the groove just drawn, so drawticks measures its gap from the
    // groove's lower edge.
    KSRectangle track = box(l, y0, r - l + 1, 4);
    if (flags & F_SB_SHOW_VALUE) drawvalue(dc, t);
    else drawticks(dc, track);
}

void KSScrollbar::drawmacthumb(KSContext& dc, const KSRectangle& t) {
    bool vertical = isvertical();
    // A thumb this short has no room for edges and ridges and keeps its flat fill.
    if ((!vertical && t.width < 7) || (vertical && t.height < 5)) return;
    // Pressing moves every shade one entry darker: the light lines go from 1 to 2 and the dark
    // ones from 4 to 5, the darkest blue.
    int shift = (state & CS_SB_THUMB) ? 1 : 0;
    int64_t l = t.x, top = t.y, r = int64_t(t.right()) - 1, b = int64_t(t.bottom()) - 1;
    dc.setforeground(dc.getblack());
    if (vertical) {
        line(dc, l, top, r, top);
        line(dc, l, b, r, b);
    } else {
        line(dc, l, top, l, b);
        line(dc, r, top, r, b);
    }
    setmaccolor(dc, 1 + shift);
    line(dc, l + 1, top + 1, r - 1, top + 1);
    line(dc, l + 1, top + 1, l + 1, b - 1);
    // The dark edges come after the light ones and so own the two corners they share.
    setmaccolor(dc, 4 + shift);
    line(dc, l + 1, b - 1, r - 1, b - 1);
    line(dc, r - 1, top + 1, r - 1, b - 1);
    // Grip ridges, a dark and a light line each, centred across the thumb.
    int64_t length = vertical ? t.height : t.width;
    // Each ridge takes two pixels and 8 are kept free along the thumb: a length of 14 gives 3
    // ridges, 20 or more gives 5, and 9 gives none.
    int64_t ridges = std::clamp<int64_t>((length - 8) / 2, 0, 5);
    int64_t centre = vertical ? (top + b) / 2 : (l + r) / 2;
    // The group is twice as long as the number of ridges, so starting that number before the
    // centre balances it: 5 ridges around 50 cover 45 to 54.
    int64_t first = centre - ridges;
    for (int64_t i = 0; i < ridges; i++) {
        int64_t at = first + 2 * i;
        setmaccolor(dc, 4 + shift);
        if (vertical) line(dc, l + 3, at, r - 3, at);
        else line(dc, at, top + 3, at, b - 3);
        setmaccolor(dc, 1 + shift);
        if (vertical) line(dc, l + 3, at + 1, r - 3, at + 1);
        else line(dc, at + 1, top + 3, at + 1, b - 3);
    }
}
