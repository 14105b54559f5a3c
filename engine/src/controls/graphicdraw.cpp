// The geometry of a graphic (its points against its rectangle, resizing,
// flips), its drawing and its hit test.
#include <algorithm>
#include <cmath>
#include <limits>

#include "graphic.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/textattrs.h"
#include "object/theme.h"
#include "script/textconvert.h"

namespace {

// Added to and taken from the heading in drawarrow, this puts the two back corners 135 degrees to
// either side of the front one.
constexpr double ARROW_SPREAD = 2.356194490192345;  // three quarters of a half turn
using KSTextAttrs::ALIGN_CENTER;
using KSTextAttrs::ALIGN_RIGHT;
using KSTextAttrs::STYLE_STRIKEOUT;
using KSTextAttrs::STYLE_UNDERLINE;
// The bevel of a three-D border: raised, the light edge inside.
// Caps and joins as the drawing context takes them.
// The smallest side of a polygon's rectangle without markers.
constexpr int32_t MIN_POLYGON_SIDE = 8;

// The extents of the points, separators skipped; false when there is no point.
bool extents(const std::vector<KSPoint>& pts, int32_t& minx, int32_t& miny, int32_t& maxx, int32_t& maxy) {
    // The range starts inside out, so the first real point sets both ends. With no such point the
    // minimum stays at 32767 and the maximum at -32768, which the test at the end turns into
    // false. A single point gives equal ends and passes.
    minx = miny = std::numeric_limits<int16_t>::max();
    maxx = maxy = std::numeric_limits<int16_t>::min();
    for (const KSPoint& p : pts) {
        if (ksisseparator(p)) continue;
        minx = std::min<int32_t>(minx, p.x);
        miny = std::min<int32_t>(miny, p.y);
        maxx = std::max<int32_t>(maxx, p.x);
        maxy = std::max<int32_t>(maxy, p.y);
    }
    return maxx >= minx && maxy >= miny;
}

// Takes 64-bit values and clamps them, because a plain cast to the 16-bit fields would wrap. An x
// of 40000 becomes 32767 and a width of -5 becomes 0.
KSRectangle makerect(int64_t x, int64_t y, int64_t w, int64_t h) {
    auto c16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); };
    auto u16 = [](int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, UINT16_MAX)); };
    return KSRectangle{c16(x), c16(y), u16(w), u16(h)};
}

// Moves the left, top, right and bottom edges outward by the amounts.
KSRectangle growedges(const KSRectangle& r, int32_t l, int32_t t, int32_t rt, int32_t b) {
    // The width takes up both side amounts because x has already moved by the left one. Negative
    // amounts move an edge inward, as insetrect uses them: a width of 20 with l = -3 and rt = -4
    // becomes 13, starting 3 further right.
    return makerect(int64_t(r.x) - l, int64_t(r.y) - t, int64_t(r.width) + l + rt, int64_t(r.height) + t + b);
}

// The range is symmetric, so -32768 does not come out of it.
int16_t clamppoint(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32767, 32767)); }

// A point count as the drawing context takes it: a regular polygon read
// from a file may have more vertices than that.
uint16_t count16(size_t n) { return uint16_t(std::min<size_t>(n, UINT16_MAX)); }

} // namespace

// ---- rectangles -----------------------------------------------------------------------

int32_t KSGraphic::lineallowance() const {
    // The halving is an integer division made before the factor 1.5. A pen of 5 gives 2, then 3,
    // then 4 for the four styles named below, against 3 for the others.
    if (lineSize == 0) return 0;
    if (hasstyle(GS_POLYGON, GS_CURVE, GS_REGULAR, GS_LINE)) return int32_t(std::trunc((lineSize / 2) * 1.5 + 1.0));
    return lineSize / 2 + 1;
}

// Grows with the pen as well as with the arrow size: size 4 and pen 2 give 4 + 12 * 2 / 8 + 2 = 9.
// drawarrow uses the result as the distance of the corners from the line's end.
uint16_t KSGraphic::arrowlength() const { return uint16_t(arrowSize + ((arrowSize + 8) * lineSize / 8) + 2); }

int32_t KSGraphic::arrowallowance() const {
    // Without a pen draw() makes no arrows, so they need no room. Size 4 and pen 2 have length 9,
    // hence 4 + 8 - 2 = 10 on a side. One arrow reserves this on all four sides, whichever way it
    // points.
    if (lineSize == 0 || !hasstyle(GS_POLYGON, GS_CURVE, GS_REGULAR, GS_LINE)) return 0;
    if (!(flags & (F_G_START_ARROW | F_G_END_ARROW))) return 0;
    return arrowlength() / 2 + 2 * int32_t(arrowSize) - 2;
}

// Goes from the graphic's rectangle to the one its points fill; outsetrect goes the other way.
// Both must use the same allowances, or the points would drift from the rectangle at each resize.
// With F_G_DONT_RESIZE the two rectangles are the same.
KSRectangle KSGraphic::insetrect(const KSRectangle& r) const {
    if (flags & F_G_DONT_RESIZE) return r;
    KSRectangle n = ksreducerect(r, lineallowance());
    n = ksreducerect(n, arrowallowance());
    int32_t minx, miny, maxx, maxy;
    // Markers are relative to their vertex, so the part left of or above it has negative
    // coordinates. Passing minx as it is and maxx negated moves the edges inward: markers from -3
    // to 3 take 3 off each side.
    if (hasstyle(GS_POLYGON) && (flags & F_G_MARKER_DRAWN) && extents(markers, minx, miny, maxx, maxy)) {
        n = ksreducerect(n, markerLineSize / 2 + 1);
        n = growedges(n, minx < 0 ? minx : 0, miny < 0 ? miny : 0, maxx > 0 ? -maxx : 0, maxy > 0 ? -maxy : 0);
        // A side of 0 would make scalepoints put the points on one coordinate, and a scaled copy
        // made from it could not be stretched again on that axis.
        if (n.width == 0) n.width = 1;
        if (n.height == 0) n.height = 1;
    }
    return n;
}

// Gives the rectangle that holds points lying in r together with their pen, arrows and markers.
// computerect builds on it.
KSRectangle KSGraphic::outsetrect(const KSRectangle& r) const {
    if (flags & F_G_DONT_RESIZE) return r;
    KSRectangle n = ksreducerect(r, -lineallowance());
    n = ksreducerect(n, -arrowallowance());
    if (!hasstyle(GS_POLYGON)) return n;
    int32_t minx, miny, maxx, maxy;
    // Polygons with their markers drawn leave here, so the smallest side further down applies just
    // to those without. An empty marker list adds nothing.
    if (flags & F_G_MARKER_DRAWN) {
        if (extents(markers, minx, miny, maxx, maxy)) {
            n = growedges(n, minx < 0 ? -minx : 0, miny < 0 ? -miny : 0, maxx > 0 ? maxx : 0, maxy > 0 ? maxy : 0);
            n = ksreducerect(n, -(markerLineSize / 2 + 1));
        }
        return n;
    }
    // Widens about the middle so that a thin polygon keeps a usable rectangle: a width of 3 at x =
    // 10 becomes 8 at x = 8. insetrect does not undo this step.
    if (n.width < MIN_POLYGON_SIDE) {
        n.x = int16_t(std::max<int32_t>(INT16_MIN, n.x - (MIN_POLYGON_SIDE - n.width) / 2));
        n.width = MIN_POLYGON_SIDE;
    }
    if (n.height < MIN_POLYGON_SIDE) {
        n.y = int16_t(std::max<int32_t>(INT16_MIN, n.y - (MIN_POLYGON_SIDE - n.height) / 2));
        n.height = MIN_POLYGON_SIDE;
    }
    return n;
}

// Derives the rectangle from the points, so it must run after a change to them or to the room
// around them. Regular polygons are left out because their vertices come from the rectangle
// instead. Without points the rectangle stays as it was.
void KSGraphic::computerect() {
    if (!hasstyle(GS_POLYGON, GS_CURVE, GS_LINE) || (flags & F_G_DONT_RESIZE)) return;
    int32_t minx, miny, maxx, maxy;
    if (extents(points, minx, miny, maxx, maxy)) rect = outsetrect(makerect(minx, miny, maxx - minx, maxy - miny));
}

void KSGraphic::closepolygon() {
    // Repeats the first point at the end. A polygon that is closed already is left alone, so
    // calling this again adds nothing, and a list at the limit stays open.
    if (hasstyle(GS_POLYGON) && points.size() >= 2 && points.back() != points.front() &&
        points.size() < KS_MAX_GRAPHIC_POINTS)
        points.push_back(points.front());
}

void KSGraphic::closemarkers() {
    // The same for the markers, whatever the style of the graphic.
    if (markers.size() >= 2 && markers.back() != markers.front() && markers.size() < KS_MAX_GRAPHIC_POINTS)
        markers.push_back(markers.front());
}

// Points and rectangle must change together. The old rect is needed for the offset and, through
// makescalecache, for the scaled copy, so it is replaced last.
void KSGraphic::setrect(const KSRectangle& nr) {
    if (!points.empty()) {
        // A pure move shifts the points without rounding. The scaled copy stays valid, as its
        // coordinates count from its own top left.
        if (nr.width == rect.width && nr.height == rect.height) {
            ksoffsetpoints(points, int32_t(nr.x) - rect.x, int32_t(nr.y) - rect.y);
        } else {
            makescalecache();
            scalepoints(insetrect(nr));
        }
    }
    rect = nr;
    // The vertices of a regular polygon depend on the rectangle; getoutline or draw() builds them
    // again when needed.
    outline.clear();
}

// The points from the scaled copy, fitted to the points' rectangle n.
void KSGraphic::scalepoints(const KSRectangle& n) {
    // Maps each axis on its own: a copy at x = 50 in a width of 100, fitted to a width of 200 at
    // n.x = 10, lands at 50 * 200 / 100 + 10 = 110. The product is taken in 64 bits and before the
    // division, which keeps the precision.
    for (size_t i = 0; i < points.size() && i < scaleCache.size(); i++) {
        const KSPoint c = scaleCache[i];
        if (ksisseparator(c)) {
            points[i] = KSseparatorpoint;
            continue;
        }
        // An axis without extent cannot be scaled, and dividing by it would fail; the points keep
        // their old coordinate there.
        if (scaleRect.width) points[i].x = clamppoint(int64_t(c.x) * n.width / scaleRect.width + n.x);
        if (scaleRect.height) points[i].y = clamppoint(int64_t(c.y) * n.height / scaleRect.height + n.y);
    }
    outline.clear();
}

// Later resizes scale this copy, so that rounding does not pile up.
void KSGraphic::makescalecache() {
    // An existing copy is kept through later resizes and flips; setpointsprop drops it when new
    // points arrive.
    if (!scaleCache.empty()) return;
    scaleCache = points;
    // This needs the rectangle that matches the present points, so it must run before setrect
    // stores the new one.
    scaleRect = insetrect(rect);
    ksoffsetpoints(scaleCache, -int32_t(scaleRect.x), -int32_t(scaleRect.y));
    // A straight horizontal or vertical line has no extent on one axis and could not be tilted by
    // a resize. Moving its second point by 1 gives it one: a vertical line whose copy has width 1
    // then spans 20 when it is fitted to a width of 20.
    if (scaleCache.size() == 2) {
        if (scaleCache[0].x == scaleCache[1].x) {
            scaleCache[1].x = clamppoint(int32_t(scaleCache[1].x) + 1);
            scaleRect.width = uint16_t(std::min<int32_t>(scaleRect.width + 1, UINT16_MAX));
        }
        if (scaleCache[0].y == scaleCache[1].y) {
            scaleCache[1].y = clamppoint(int32_t(scaleCache[1].y) + 1);
            scaleRect.height = uint16_t(std::min<int32_t>(scaleRect.height + 1, UINT16_MAX));
        }
    }
}

// Mirroring acts on the scaled copy, made now when no resize made it yet (a
// handle dragged past the opposite edge in the first move), and shows in the
// points at once: a crossing that keeps the size (from the smallest width
// on one side to the smallest on the other) only moves them afterwards.
void KSGraphic::fliph() {
    makescalecache();
    // With a width of 100 a point at 30 goes to 70, and a second flip brings it back to 30.
    // Separators are passed over because they are no positions.
    for (KSPoint& p : scaleCache)
        if (!ksisseparator(p)) p.x = clamppoint(int32_t(scaleRect.width) - p.x);
    scalepoints(insetrect(rect));
}

// Works as fliph does, on y. Both act on the same copy, so one after the other gives a half turn.
void KSGraphic::flipv() {
    makescalecache();
    for (KSPoint& p : scaleCache)
        if (!ksisseparator(p)) p.y = clamppoint(int32_t(scaleRect.height) - p.y);
    scalepoints(insetrect(rect));
}

// ---- drawing --------------------------------------------------------------------------

KSRectangle KSGraphic::drawingrect() const {
    // Takes the same steps as draw() does before it builds the outline. The two must agree,
    // because whichever runs first fills the outline that the hit test and the drawing share.
    KSRectangle r = rect;
    if (KSlookandfeel == LOOK_MOTIF && (state & CS_KFOCUSED) && focusborder()) r = ksreducerect(r, FOCUS_BORDER);
    if (flags & F_SHOW_BORDER) r = ksreducerect(r, borderwidth);
    // Half the pen falls outside the path it follows, so the path moves in by that much.
    if (lineSize) r = ksreducerect(r, lineSize / 2);
    return r;
}

// Places the vertices on an ellipse inside r. Four sides at angle 0 in a 100 by 100 rectangle at
// the origin have centre 50 and radius 49, giving (99,50), (50,99), (1,50), (50,1) and the first
// again.
void KSGraphic::makeoutline(const KSRectangle& r) {
    const int32_t rx = r.width / 2 - 1, ry = r.height / 2 - 1;
    const int32_t cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    // The lower bound of 1 avoids a division by zero. With no sides the loop does not run and the
    // outline stays empty.
    const double a0 = angle * 2 * M_PI / 360, step = 2 * M_PI / std::max<uint16_t>(polySides, 1);
    outline.clear();
    for (uint32_t i = 0; i < polySides; i++) {
        double a = a0 + i * step;
        outline.push_back(KSPoint{clamppoint(int64_t(std::trunc(std::cos(a) * rx)) + cx),
                                  clamppoint(int64_t(std::trunc(std::sin(a) * ry)) + cy)});
    }
    // The repeated first vertex makes drawlines draw the last side too.
    if (!outline.empty()) outline.push_back(outline.front());
}

// Builds the outline on first use after something cleared it, so a hit test works before the
// graphic was drawn. For other styles the stored list comes back unchanged.
const std::vector<KSPoint>& KSGraphic::getoutline() {
    if (outline.empty() && hasstyle(GS_REGULAR)) makeoutline(drawingrect());
    return outline;
}

// Every run between separators on its own.
template <class F> static void eachrun(const std::vector<KSPoint>& pts, F f) {
    // The loop goes one step past the end so that the last run is handed over as well. Two points,
    // a separator and three points give calls with 2 and 3; neighbouring separators give no call
    // for the empty run between them.
    size_t start = 0;
    for (size_t i = 0; i <= pts.size(); i++) {
        if (i < pts.size() && !ksisseparator(pts[i])) continue;
        if (i > start) f(&pts[start], std::min<size_t>(i - start, UINT16_MAX));
        start = i + 1;
    }
}

// A separator thus lifts the pen, and a run of one point draws nothing.
void KSGraphic::drawlines(KSContext& dc, const std::vector<KSPoint>& pts) {
    eachrun(pts, [&](const KSPoint* p, size_t n) {
        if (n >= 2) dc.drawlines(p, uint16_t(n));
    });
}

void KSGraphic::fillpolygons(KSContext& dc, const std::vector<KSPoint>& pts) {
    // Runs that enclose no area are left out: those with fewer than three points, and those whose
    // points share one x or one y.
    eachrun(pts, [&](const KSPoint* p, size_t n) {
        if (n < 3) return;
        bool samex = true, samey = true;
        for (size_t i = 1; i < n; i++) {
            samex = samex && p[i].x == p[0].x;
            samey = samey && p[i].y == p[0].y;
        }
        if (!samex && !samey) dc.fillpolygon(p, uint16_t(n));
    });
}

// The arrow points away from `from`. When the two points coincide there is no direction to take.
void KSGraphic::drawarrow(KSContext& dc, KSPoint from, KSPoint to) {
    if (arrowSize == 0 || from == to) return;
    const double t = std::atan2(double(to.y) - from.y, double(to.x) - from.x);
    const double l = int16_t(arrowlength());
    auto corner = [&](double a) {
        return KSPoint{clamppoint(int64_t(to.x) + int64_t(std::trunc(std::cos(a) * l))),
                       clamppoint(int64_t(to.y) + int64_t(std::trunc(std::sin(a) * l)))};
    };
    // The three corners lie at distance l around `to`, so the front one reaches past the end of
    // the line, which is what arrowallowance makes room for. Heading right with l = 9, they are at
    // (9,0), (-6,6) and (-6,-6) from `to`.
    const KSPoint tri[3] = {corner(t), corner(t + ARROW_SPREAD), corner(t - ARROW_SPREAD)};
    dc.fillpolygon(tri, 3);
}

// y is the baseline. The underline runs one below it and the strikeout half the ascent above it:
// baseline 40 and ascent 12 put the strikeout at 34.
void KSGraphic::drawlabelline(KSContext& dc, int16_t x, int16_t y, KSString line, KSFont* font, uint16_t style) {
    const uint16_t length = uint16_t(std::min<uint32_t>(line.length, UINT16_MAX));
    dc.drawtext(x, y, line.ptr, length, font, 0);
    if (!(style & (STYLE_UNDERLINE | STYLE_STRIKEOUT))) return;
    const int32_t w = int32_t(std::min<uint32_t>(dc.textwidth(font, line.ptr, length), INT16_MAX));
    if (style & STYLE_UNDERLINE) dc.drawline(x, clamppoint(y + 1), clamppoint(x + w), clamppoint(y + 1));
    if (style & STYLE_STRIKEOUT) {
        int32_t sy = y - (font ? font->ascent : 0) / 2;
        dc.drawline(x, clamppoint(sy), clamppoint(x + w), clamppoint(sy));
    }
}

// Centres the block of lines vertically between the margins of r, then places each line by the
// alignment flags. A missing font counts as ascent and descent 0.
void KSGraphic::drawlabel(KSContext& dc, const KSRectangle& r) {
    const char* fontname;
    uint16_t height, size, style;
    KSFont* font;
    getfontattrs(fontname, height, size, style, font);
    std::vector<KSString> lines;
    kssplitlines(getlabel(), lines, font && font->unicode);
    if (lines.empty()) return;
    dc.setfont(fontname, size, style, font);
    kssetforeground(*this, dc, CR_FOREGROUND, false, false);
    const int32_t ascent = font ? font->ascent : 0;
    const int32_t descent = font ? int32_t(std::min<uint32_t>(font->descent, INT16_MAX)) : 0;
    const int32_t lm = leftmargin, rm = rightmargin, tm = topmargin, bm = bottommargin;
    const int32_t centre = r.x + lm + (int32_t(r.width) - lm - rm) / 2;
    // A single line is centred by its ascent, several by their line height. With r.y = 0, height
    // 40, margins of 4 and ascent 12, the baseline is 4 + 16 - 6 + 12 = 26, so the ascent spans 14
    // to 26 around the middle at 20.
    const int32_t block = lines.size() == 1 ? ascent : int32_t(std::min<size_t>(lines.size(), INT16_MAX)) * height;
    int32_t baseline = r.y + tm + (int32_t(r.height) - tm - bm) / 2 - block / 2 + ascent;
    const uint32_t align = flags & KSTextAttrs::F_ALIGNMENT;
    const bool engraved = isdisabled() && KSlookandfeel != LOOK_MOTIF;
    int32_t firstx = 0, firstw = 0;
    for (size_t i = 0; i < lines.size(); i++, baseline += height) {
        const KSString& line = lines[i];
        const uint16_t length = uint16_t(std::min<uint32_t>(line.length, UINT16_MAX));
        const int32_t w = int32_t(std::min<uint32_t>(dc.textwidth(font, line.ptr, length), INT16_MAX));
        int32_t x;
        // For the other alignments the border is counted against a width of 2: at that value the
        // terms cancel and the text sits right at its margin.
        if (align == ALIGN_CENTER) x = centre - w / 2;
        else if (align == ALIGN_RIGHT) x = r.right() - rm - w - borderwidth + 2;
        else x = r.x + lm + borderwidth - 2;
        // The focus frame of a single line needs its place after the loop.
        if (i == 0) {
            firstx = x;
            firstw = w;
        }
        // The copy shifted by one goes first, so that the copy in the true place covers it. The
        // foreground is set again for each line because the one before left CR_BOTTOM behind.
        if (engraved) {
            kssetforeground(*this, dc, CR_FOREGROUND, false, false);
            drawlabelline(dc, clamppoint(x + 1), clamppoint(baseline + 1), line, font, style);
            kssetforeground(*this, dc, CR_BOTTOM, false, false);
        }
        drawlabelline(dc, clamppoint(x), clamppoint(baseline), line, font, style);
    }
    if (state & CS_KFOCUSED) {
        static const uint8_t dots[] = {1, 1};
        dc.setlineatts(0, LINE_ON_OFF_DASH, CAP_BUTT, JOIN_MITER);
        dc.setdashes(0, dots, 2);
        // Several lines are framed by the whole rectangle, a single one closely around its text.
        // The dashed line settings stay in the context until draw() resets them.
        if (lines.size() > 1) {
            dc.drawrect(ksreducerect(r, 3));
        } else {
            int32_t top = r.y + tm + (int32_t(r.height) - tm - bm) / 2 - block / 2;
            dc.drawrect(makerect(firstx - 1, top, firstw + 2, ascent + descent));
        }
    }
}

void KSGraphic::draw(KSContext* dc, const KSRectangle&, bool isolated) {
    if (!dc) return;
    const uint8_t style = getstyle();
    // A vector movie uses neither fill, pen nor label, so it leaves early.
    if (style == GS_VECTORMOVIE) {
        // The current frame, composited at the top-left corner.
        if (movie) {
            movie->load();
            if (KSPixmap frame = movie->getframeimage()) {
                const KSRectangle& m = movie->getrect();
                dc->setopacity(uint8_t(uint32_t(std::min<uint8_t>(opacity, 100)) * 255 / 100));
                dc->setfunction(ink);
                dc->combinearea(frame, rect.x, rect.y, 0, 0, m.width, m.height);
            }
        }
        if (state & CS_SELECTED) drawselected(dc);
        return;
    }
    dc->setquality((flags & F_G_ANTIALIASED) ? 1 : 0);
    // When isolated, opacity, ink and the begin/end pair are left to the caller, and no selection
    // is drawn.
    if (!isolated) {
        // Maps 0 to 100 onto 0 to 255, so 50 gives 127. Capping first keeps a larger value from
        // wrapping in the byte.
        dc->setopacity(uint8_t(uint32_t(std::min<uint8_t>(opacity, 100)) * 255 / 100));
        dc->setfunction(ink);
        dc->begin(false);
    }
    // r shrinks step by step as in drawingrect; rect itself stays whole for the border further
    // down.
    KSRectangle r = rect;
    if (KSlookandfeel == LOOK_MOTIF && (state & CS_KFOCUSED) && focusborder()) {
        drawfocus(*dc, r, FOCUS_BORDER);
        r = ksreducerect(r, FOCUS_BORDER);
    }
    if (flags & F_SHOW_BORDER) r = ksreducerect(r, borderwidth);
    if (lineSize) r = ksreducerect(r, lineSize / 2);
    if (style == GS_REGULAR && outline.empty()) makeoutline(r);

    // The fill comes before the pen, which then covers its edge. A line has no inside to fill.
    if ((flags & F_OPAQUE) && style != GS_LINE) {
        kssetforeground(*this, *dc, CR_BACKGROUND, false, false);
        switch (style) {
        case GS_RECTANGLE: dc->fillrect(r); break;
        case GS_ROUNDRECT: dc->fillroundrect(r, roundRadius); break;
        case GS_POLYGON:
        case GS_CURVE: fillpolygons(*dc, points); break;
        case GS_OVAL: dc->fillarc(r, startAngle, arcAngle); break;
        case GS_REGULAR:
            if (outline.size() >= 3) dc->fillpolygon(outline.data(), count16(outline.size()));
            break;
        default: break;
        }
    }

    if (lineSize) {
        kssetforeground(*this, *dc, CR_FOREGROUND, false, false);
        uint16_t linestyle = LINE_SOLID;
        if ((flags & F_G_DASHES) && !dashes.empty()) {
            dc->setdashes(0, reinterpret_cast<const uint8_t*>(dashes.data()), uint16_t(dashes.size()));
            linestyle = LINE_ON_OFF_DASH;
        }
        switch (style) {
        case GS_RECTANGLE:
            dc->setlineatts(lineSize, linestyle, CAP_BUTT, JOIN_ROUND);
            dc->drawrect(r);
            break;
        case GS_ROUNDRECT:
            dc->setlineatts(lineSize, linestyle, CAP_BUTT, JOIN_BEVEL);
            dc->drawroundrect(r, roundRadius);
            break;
        case GS_POLYGON:
        case GS_CURVE:
        case GS_LINE: {
            // Round ends win over the other caps. With an arrow the cap is butt, since a
            // projecting one would lengthen the line under the arrow.
            const bool arrows = flags & (F_G_START_ARROW | F_G_END_ARROW);
            if (flags & F_G_ROUND_ENDS) dc->setlineatts(lineSize, linestyle, CAP_ROUND, JOIN_MITER);
            else dc->setlineatts(lineSize, linestyle, arrows ? CAP_BUTT : CAP_PROJECTING, JOIN_BEVEL);
            drawlines(*dc, points);
            const size_t n = points.size();
            if (n >= 2) {
                // The neighbouring point gives the direction, so the arrow follows the last
                // stretch of the line and not the shape as a whole.
                if (flags & F_G_START_ARROW) drawarrow(*dc, points[1], points[0]);
                if (flags & F_G_END_ARROW) drawarrow(*dc, points[n - 2], points[n - 1]);
            }
            break;
        }
        case GS_OVAL:
            dc->setlineatts(lineSize, linestyle, CAP_ROUND, JOIN_MITER);
            if ((flags & F_OPAQUE) && arcAngle != 360) dc->drawsegment(r, startAngle, arcAngle);
            else dc->drawarc(r, startAngle, arcAngle);
            break;
        case GS_REGULAR:
            dc->setlineatts(lineSize, linestyle, CAP_BUTT, JOIN_MITER);
            if (!outline.empty()) dc->drawlines(outline.data(), count16(outline.size()));
            break;
        default: break;
        }
    }

    if ((flags & F_G_MARKER_DRAWN) && style == GS_POLYGON && !points.empty() && !markers.empty() &&
        markerLineSize > 0) {
        kssetforeground(*this, *dc, CR_HILITE, false, false);
        dc->setlineatts(markerLineSize, LINE_SOLID, CAP_ROUND, JOIN_MITER);
        // A moved copy for each vertex: the markers stay relative.
        std::vector<KSPoint> placed;
        for (const KSPoint& p : points) {
            if (ksisseparator(p)) continue;
            placed = markers;
            ksoffsetpoints(placed, p.x, p.y);
            // The marker is filled before its lines so that they stay visible, and the colour must
            // return to CR_HILITE for them.
            if (flags & F_G_MARKER_FILLED) {
                kssetforeground(*this, *dc, CR_BORDER, false, false);
                fillpolygons(*dc, placed);
                kssetforeground(*this, *dc, CR_HILITE, false, false);
            }
            drawlines(*dc, placed);
        }
    }

    if ((flags & F_G_SHOW_NAME) && !getlabel().empty()) drawlabel(*dc, r);

    // Clears the pen, dash and quality settings left by the steps above, before the border is
    // drawn.
    dc->setlineatts(0, LINE_SOLID, CAP_BUTT, JOIN_BEVEL);
    dc->setquality(0);
    if (flags & F_SHOW_BORDER) {
        if (flags & F_3D) ksdraw3d(*this, *dc, rect, BEVEL_RAISED, borderwidth);
        else ksdrawborder(*this, *dc, rect, borderwidth);
    }
    if (!isolated) {
        dc->end();
        // Comes after end(), so the selection is not part of what begin() opened.
        if (state & CS_SELECTED) drawselected(dc);
    }
}

// ---- hit test -------------------------------------------------------------------------

bool KSGraphic::maskrect(const KSRectangle& t) {
    // Hidden graphics cannot be hit unless KSshowinvisibles is set.
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    // The overlap of t and the rectangle; sharing just an edge does not count.
    const int32_t left = std::max<int32_t>(t.x, rect.x), right = std::min(t.right(), rect.right());
    const int32_t top = std::max<int32_t>(t.y, rect.y), bottom = std::min(t.bottom(), rect.bottom());
    if (right <= left || bottom <= top) return false;
    // An overlap of 3 or more on either side is taken as an area, for which the rectangle is
    // enough. Smaller ones are tested against the shape at the top left of t. A selected graphic
    // is hit anywhere in its rectangle.
    if ((state & CS_SELECTED) || right - left >= 3 || bottom - top >= 3) return true;
    const int32_t px = t.x, py = t.y;
    const bool filled = flags & F_OPAQUE;
    switch (getstyle()) {
    case GS_RECTANGLE:
    case GS_ROUNDRECT: {
        if (filled) return true;
        // Unfilled, just the frame counts: a pen of 2 without inset or border makes the outer 2
        // units a hit and the inside a miss.
        int32_t band = int32_t(lineSize) + getinset() + ((flags & F_SHOW_BORDER) ? borderwidth : 0);
        return !kspointinrect(ksreducerect(rect, band), px, py);
    }
    case GS_POLYGON:
    case GS_CURVE:
        // With too few points for a line, the rectangle stands in for the shape.
        if (points.size() < 2) return true;
        if (filled && kspointinpolygon(points, px, py)) return true;
        return kspointnearlines(points, px, py, lineSize);
    case GS_OVAL: {
        // The test is the ellipse equation, with a value above 1 outside. A width of 100 and a pen
        // of 4 give an outer radius of 51 and an inner one of 45 on that axis; unfilled, the ring
        // between them is hit. Adding 1 also keeps the outer radii from being 0.
        const double rx = rect.width / 2, ry = rect.height / 2;
        const double dx = px - (rect.x + rx + 1), dy = py - (rect.y + ry + 1);
        auto outside = [&](double a, double b) { return (dx / a) * (dx / a) + (dy / b) * (dy / b) > 1; };
        if (outside(rx + 1, ry + 1)) return false;
        if (filled) return true;
        const double ix = rx - lineSize - 1, iy = ry - lineSize - 1;
        // A pen as wide as the oval leaves no inside.
        if (ix <= 0 || iy <= 0) return true;
        return outside(ix, iy);
    }
    case GS_REGULAR: {
        // Uses the same vertices as the drawing, made now if there are none.
        const std::vector<KSPoint>& o = getoutline();
        if (kspointnearlines(o, px, py, lineSize)) return true;
        return filled && kspointinpolygon(o, px, py);
    }
    case GS_LINE: return kspointnearlines(points, px, py, lineSize);
    default: return true;
    }
}
