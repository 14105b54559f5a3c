/*
 * Creates, copies, saves, loads and mouse-draws vector shapes. The style bits in the flags decide
 * which shape fields a record holds, so save and load walk the same sequence: object part, angle
 * and line size, style fields, dashes, label, property sets. While a shape is drawn, mfocus starts
 * the point list and moves or adds its last point, and the state bits tell the handlers how far
 * the drawing has got. A curve or line ends in mup; a polygon lives through many clicks and ends
 * in mdown or doubleup through endcreating.
 */
#include "graphic.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "object/dispatch.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

namespace {


// The old list is dropped only once the count is read. A later failing read leaves the points read
// so far in the list.
KSIOStatus readpoints(std::vector<KSPoint>& out, KSStream& s) {
    uint16_t n;
    TRY(KSIO::read_uint2(n, s));
    out.clear();
    for (uint16_t i = 0; i < n; i++) {
        KSPoint p;
        TRY(KSIO::read_int2(p.x, s));
        TRY(KSIO::read_int2(p.y, s));
        out.push_back(p);
    }
    return IO_NORMAL;
}

KSIOStatus writepoints(const std::vector<KSPoint>& pts, KSStream& s) {
    // A longer list is refused before anything is written, because the cast would wrap the count:
    // 65536 points would be stored as 0.
    if (pts.size() > KS_MAX_GRAPHIC_POINTS) return IO_ERROR;
    TRY(KSIO::write_uint2(uint16_t(pts.size()), s));
    for (const KSPoint& p : pts) {
        TRY(KSIO::write_int2(p.x, s));
        TRY(KSIO::write_int2(p.y, s));
    }
    return IO_NORMAL;
}

// Each dash is one signed byte after a 16-bit count, unlike points, which take two 16-bit values.
KSIOStatus readdashes(std::vector<int8_t>& out, KSStream& s) {
    uint16_t n;
    TRY(KSIO::read_uint2(n, s));
    out.clear();
    for (uint16_t i = 0; i < n; i++) {
        int8_t d;
        TRY(KSIO::read_int1(d, s));
        out.push_back(d);
    }
    return IO_NORMAL;
}

// A control outside a stack is treated as if the browse tool were chosen.
uint32_t toolof(KSControl* c) {
    KSStack* s = c->getstack();
    return s ? s->gettool(c) : uint32_t(TOOL_BROWSE);
}

// Values past the range stick to its ends: 40000 becomes 32767 and -40000 becomes -32767.
int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32767, 32767)); }

} // namespace

// ---- construction ---------------------------------------------------------------------

KSGraphic::KSGraphic() {
    // Clearing the style bits makes a new graphic a rectangle, unfilled and without a border.
    flags &= ~(uint32_t(F_SHOW_BORDER) | F_OPAQUE | F_G_STYLE);
    flags |= uint32_t(F_G_ROUND_ENDS) | F_G_ANTIALIASED;
}

// The copy starts without the caches: the outline is made again where the
// copy is drawn, and its first resize keeps its own scale copy.
KSGraphic::KSGraphic(const KSGraphic& o)
    : KSControl(o),
      lineSize(o.lineSize),
      angle(o.angle),
      startAngle(o.startAngle),
      arcAngle(o.arcAngle),
      roundRadius(o.roundRadius),
      arrowSize(o.arrowSize),
      polySides(o.polySides),
      markerLineSize(o.markerLineSize),
      dashes(o.dashes),
      points(o.points),
      markers(o.markers),
      label(o.label),
      movie(o.movie ? std::make_unique<KSVectorMovie>(o.movie->getdata()) : nullptr) {}

// The parent is set before attaching. With no owner and attachhow 0 the caller gets a copy that
// this method has neither parented nor attached.
KSControl* KSGraphic::clone(KSObject* owner, uint32_t attachhow) {
    auto* g = new KSGraphic(*this);
    if (owner) g->setparent(owner);
    if (attachhow) g->attach(attachhow);
    return g;
}

KSString KSGraphic::getlabel() const {
    // The flag decides, not the text: a label that is set but empty hides the name.
    if (flags & F_G_LABEL) return KSString(label);
    return getname();
}

// ---- the record -----------------------------------------------------------------------

KSIOStatus KSGraphic::save(KSStream& s) {
    TRY(KSIO::write_uint1(TAG_GRAPHIC, s));
    // The older format has no antialiased bit: it is left out of the record.
    const uint32_t kept = flags;
    if (KSstackfileversion < 2700) flags &= ~F_G_ANTIALIASED;
    KSIOStatus st = KSObject::save(s);
    // Restored before the status is tested, so a failed write cannot leave the live object without
    // its antialiasing.
    flags = kept;
    TRY(st);
    TRY(KSIO::write_uint2(angle, s));
    TRY(KSIO::write_uint2(lineSize, s));
    switch (getstyle()) {
    case GS_ROUNDRECT: TRY(KSIO::write_uint2(roundRadius, s)); break;
    // A polygon's record holds marker line size and markers first, then falls through to the arrow
    // size and points it shares with curves and lines.
    case GS_POLYGON:
        TRY(KSIO::write_uint2(markerLineSize, s));
        TRY(writepoints(markers, s));
        [[fallthrough]];
    case GS_CURVE:
    case GS_LINE:
        TRY(KSIO::write_uint2(arrowSize, s));
        TRY(writepoints(points, s));
        break;
    case GS_OVAL:
        TRY(KSIO::write_uint2(startAngle, s));
        TRY(KSIO::write_uint2(arcAngle, s));
        break;
    case GS_REGULAR: TRY(KSIO::write_uint2(polySides, s)); break;
    default: break;
    }
    if (flags & F_G_DASHES) {
        if (dashes.size() > KS_MAX_GRAPHIC_POINTS) return IO_ERROR;
        TRY(KSIO::write_uint2(uint16_t(dashes.size()), s));
        for (int8_t d : dashes) TRY(KSIO::write_int1(d, s));
    }
    if (flags & F_G_LABEL) TRY(KSIO::write_string(label.data(), uint32_t(label.size()), s, 2));
    return savepropsets(s);
}

KSIOStatus KSGraphic::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    if (ksversioncmp(version, "2.7", 3) < 0) flags &= ~F_G_ANTIALIASED;
    TRY(KSIO::read_uint2(angle, s));
    TRY(KSIO::read_uint2(lineSize, s));
    // Keeps the dash block from being read twice when an oldest-format record also has the dash
    // flag, which would eat the bytes that follow.
    bool dashesread = false;
    switch (getstyle()) {
    case GS_ROUNDRECT: TRY(KSIO::read_uint2(roundRadius, s)); break;
    case GS_POLYGON:
        TRY(KSIO::read_uint2(markerLineSize, s));
        TRY(readpoints(markers, s));
        [[fallthrough]];
    case GS_CURVE:
    case GS_LINE:
        TRY(KSIO::read_uint2(arrowSize, s));
        TRY(readpoints(points, s));
        // The stored arrow size is still read to keep the stream in step, then replaced by 3 for
        // these versions.
        if (ksversioncmp(version, "1.4", 3) <= 0) arrowSize = 3;
        // The oldest files always carry the dash block after the points.
        if (ksversioncmp(version, "1.4", 3) < 0) {
            TRY(readdashes(dashes, s));
            dashesread = true;
        }
        break;
    case GS_OVAL:
        TRY(KSIO::read_uint2(startAngle, s));
        TRY(KSIO::read_uint2(arcAngle, s));
        break;
    case GS_REGULAR:
        TRY(KSIO::read_uint2(polySides, s));
        // Fewer sides make no polygon (and a step of a whole turn by none).
        polySides = std::max<uint16_t>(polySides, MIN_POLY_SIDES);
        break;
    default: break;
    }
    if (!dashesread && (flags & F_G_DASHES)) TRY(readdashes(dashes, s));
    // The oldest files can bring dashes without the flag. Setting it here makes save write them
    // again.
    if (!dashes.empty()) flags |= F_G_DASHES;
    if (flags & F_G_LABEL) {
        std::optional<std::string> text;
        TRY(KSIO::read_string(text, s, 2));
        label = text.value_or(std::string());
    }
    return loadpropsets(s);
}

// ---- drawing with the mouse -----------------------------------------------------------

bool KSGraphic::mfocus(int16_t x, int16_t y) {
    if (state & CS_GRAB) return KSControl::mfocus(x, y);
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    // A disabled graphic ignores the browse tool but still answers the others.
    if (isdisabled() && toolof(this) == TOOL_BROWSE) return false;
    if ((state & (uint32_t(CS_MOVE) | CS_SIZE)) && !hasstyle(GS_RECTANGLE, GS_OVAL)) outline.clear();
    if ((state & CS_CREATE) && !(state & CS_G_CREATING) && points.empty() && hasstyle(GS_POLYGON, GS_CURVE, GS_LINE)) {
        int16_t sx = rect.x, sy = rect.y;
        kssnaptogrid(sx);
        kssnaptogrid(sy);
        rect.x = sx;
        rect.y = sy;
        startpoint = KSPoint{sx, sy};
        // Reserving the full limit means no reallocation while points are appended during the
        // drawing.
        points.reserve(KS_MAX_DRAWN_POINTS);
        // Polygons and lines begin with two equal points: the first stays fixed and the second
        // follows the pointer. A curve begins empty and collects positions.
        if (!hasstyle(GS_CURVE)) points.assign(2, startpoint);
        if (hasstyle(GS_POLYGON) && KSscreen) KSscreen->grabpointer(getwindow());
        state |= CS_G_CREATING;
    }
    if (!(state & CS_G_CREATING)) return KSControl::mfocus(x, y);

    const KSRectangle old = rect;
    mx = x;
    my = y;
    if (hasstyle(GS_CURVE)) {
        // Curve points are not snapped to the grid, and at the limit further positions are no
        // longer added.
        if (points.size() < KS_MAX_DRAWN_POINTS) points.push_back(KSPoint{x, y});
    } else if (!points.empty()) {
        int16_t ex = x, ey = y;
        kssnaptogrid(ex);
        kssnaptogrid(ey);
        if (KSmodifierstate & MS_SHIFT) {
            // The segment keeps its length; its angle goes to the nearest
            // slice of the circle.
            double dx = double(ex) - startpoint.x, dy = double(ey) - startpoint.y;
            double length = std::sqrt(dx * dx + dy * dy);
            double step = 2 * M_PI / std::max<uint16_t>(KSslices, 1);
            // Adding half a step before the floor rounds to the nearest slice. With 16 slices a
            // step is 22.5 degrees: from (100,100) to (200,190) the angle of about 42 degrees
            // becomes 45, and the length of 134.5 puts the end at (195,195).
            double a = std::floor((std::atan2(dy, dx) + step / 2) / step) * step;
            ex = clamp16(startpoint.x + int32_t(std::trunc(std::cos(a) * length)));
            ey = clamp16(startpoint.y + int32_t(std::trunc(std::sin(a) * length)));
        }
        points.back() = KSPoint{ex, ey};
    }
    computerect();
    // The union with the old rectangle also repaints the area a shrinking shape has left.
    redraw(ksunionrect(old, rect));
    message_with("mouseMove", x, y);
    return true;
}

// With droplast the point still following the pointer is removed. The mouse-down bit is cleared
// here because mup returns early while a polygon is being drawn.
void KSGraphic::endcreating(bool droplast) {
    if (KSscreen) KSscreen->ungrabpointer();
    if (droplast && !points.empty()) points.pop_back();
    state &= ~(uint32_t(CS_G_CREATING) | CS_MOUSE_DOWN);
    const KSRectangle old = rect;
    computerect();
    redraw(ksunionrect(old, rect));
    endmove();
}

bool KSGraphic::mdown(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mdown(which);
    // Tested before the mouse-down bit, which would otherwise turn away the later clicks of a
    // polygon.
    if ((state & CS_G_CREATING) && hasstyle(GS_POLYGON)) {
        // A press with the last point on the first ends the polygon and keeps that point, so the
        // outline stays closed. Otherwise the press fixes a corner: A, B becomes A, B, B, and the
        // new last point follows the pointer.
        if (points.size() > 1 && points.back() == points.front()) {
            endcreating(false);
        } else if (!points.empty() && points.size() < KS_MAX_DRAWN_POINTS) {
            startpoint = points.back();
            points.push_back(startpoint);
        }
        return true;
    }
    if (state & CS_MOUSE_DOWN) return false;
    state |= CS_MOUSE_DOWN;
    if (which != 1) {
        message_with("mouseDown", which);
        return true;
    }
    switch (toolof(this)) {
    case TOOL_BROWSE: message_with("mouseDown", KSString("1")); return true;
    case TOOL_HELP: return true;
    case TOOL_POINTER:
    case TOOL_GRAPHIC: pointerdown(true); return true;
    // The bit is taken back for tools that don't act on graphics, so the next press is not refused
    // as a second one.
    default: state &= ~CS_MOUSE_DOWN; return false;
    }
}

bool KSGraphic::mup(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mup(which);
    if ((state & CS_G_CREATING) && hasstyle(GS_POLYGON)) return true;
    state &= ~CS_MOUSE_DOWN;
    // A line or curve is done when the button comes up.
    state &= ~CS_G_CREATING;
    if (state & CS_GRABBED) {
        ungrabup(which);
        return true;
    }
    // The whole rectangle counts as inside here, not just the drawn shape.
    bool inside = kspointinrect(rect, KSmousex, KSmousey);
    if (which != 1) {
        message_with(inside ? "mouseUp" : "mouseRelease", which);
        return true;
    }
    switch (toolof(this)) {
    case TOOL_BROWSE: message_with(inside ? "mouseUp" : "mouseRelease", KSString("1")); return true;
    case TOOL_HELP: help(); return true;
    case TOOL_POINTER:
    case TOOL_GRAPHIC: endmove(); return true;
    default: return false;
    }
}

bool KSGraphic::isdrawingpolygon() const { return (state & CS_G_CREATING) && hasstyle(GS_POLYGON); }

bool KSGraphic::doubleup(uint16_t which) {
    if (isdrawingpolygon()) {
        endcreating(true);
        return true;
    }
    return KSControl::doubleup(which);
}
