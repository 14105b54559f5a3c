// The script properties of a graphic.
#include <algorithm>
#include <cstring>
#include <string>

#include "graphic.h"
#include "object/propertytable.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "script/numbers.h"

namespace {

// The style names scripts set, in the order they are tried; "arc" and
// "text" are kinds of oval and rectangle.
enum : uint8_t { NAME_PLAIN, NAME_ARC, NAME_TEXT };
const struct {
    const char* name;
    uint8_t style;
    uint8_t kind;
} stylenames[] = {
    {"rectangle", GS_RECTANGLE, NAME_PLAIN}, {"roundrect", GS_ROUNDRECT, NAME_PLAIN},
    {"polygon", GS_POLYGON, NAME_PLAIN},     {"oval", GS_OVAL, NAME_PLAIN},
    {"arc", GS_OVAL, NAME_ARC},              {"regular", GS_REGULAR, NAME_PLAIN},
    {"curve", GS_CURVE, NAME_PLAIN},         {"text", GS_RECTANGLE, NAME_TEXT},
    {"line", GS_LINE, NAME_PLAIN},           {"vectormovie", GS_VECTORMOVIE, NAME_PLAIN},
};

// The name each style reads as.
const char* const styleofnumber[] = {"rectangle", "roundrect", "polygon", "curve",
                                     "oval",      "regular",   "line",    "vectormovie"};

constexpr uint16_t ARC_DEFAULT_ANGLE = 90;
constexpr int32_t FULL_CIRCLE = 360;

// A 16-bit integer from text, as the record keeps it.
bool shortfromtext(KSString text, int16_t& out) {
    KSString t = text;
    while (t.length && (t.ptr[0] == ' ' || t.ptr[0] == '\t')) {
        t.ptr++;
        t.length--;
    }
    while (t.length && (t.ptr[t.length - 1] == ' ' || t.ptr[t.length - 1] == '\t')) t.length--;
    return ksstringtoshort(t, out);
}

std::string dashestext(const std::vector<int8_t>& dashes) {
    std::string out;
    for (size_t i = 0; i < dashes.size(); i++) {
        if (i) out += ',';
        out += std::to_string(int(dashes[i]));
    }
    return out;
}

} // namespace

const KSPropertyTable<KSPropRow<KSGraphic>>& KSGraphic::proprows() {
    using R = KSPropRow<KSGraphic>;
    // A change of the pen, the arrows or the markers changes the room
    // around the points.
    constexpr R::Written resized = [](KSGraphic& g, bool) {
        g.computerect();
        g.outline.clear();
    };
    constexpr R::Written reshaped = [](KSGraphic& g, bool) { g.outline.clear(); };
    // A polygon that becomes filled is closed.
    constexpr R::Written filled = [](KSGraphic& g, bool changed) {
        if (changed && (g.flags & F_OPAQUE)) g.closepolygon();
    };
    constexpr R::Written markersfilled = [](KSGraphic& g, bool changed) {
        if (changed && (g.flags & F_G_MARKER_FILLED)) g.closemarkers();
    };
    static constexpr R rows[] = {
        R::u16(P_LINE_SIZE, &KSGraphic::lineSize, EE_DASHES).then(resized).named("lineSize"),
        R::u16(P_PEN_WIDTH, &KSGraphic::lineSize, EE_DASHES).then(resized),
        R::u16(P_PEN_HEIGHT, &KSGraphic::lineSize, EE_DASHES).then(resized),
        R::u16(P_ROUND_RADIUS, &KSGraphic::roundRadius, EE_DASHES).then(reshaped).named("roundRadius"),
        R::u16(P_ARROW_SIZE, &KSGraphic::arrowSize, EE_DASHES).then(resized).named("arrowSize"),
        R::u16(P_MARKER_LINE_SIZE, &KSGraphic::markerLineSize, EE_DASHES).then(resized).named("markerLineSize"),
        R::flag(P_OPAQUE, F_OPAQUE).then(filled).named("opaque"),
        R::flag(P_FILLED, F_OPAQUE).then(filled).named("filled"),
        R::flag(P_ROUND_ENDS, F_G_ROUND_ENDS).named("roundEnds"),
        R::flag(P_SHOW_NAME, F_G_SHOW_NAME).named("showName"),
        R::flag(P_DONT_RESIZE, F_G_DONT_RESIZE).named("dontResize"),
        R::flag(P_MARKER_DRAWN, F_G_MARKER_DRAWN).then(resized).named("markerDrawn"),
        R::flag(P_MARKER_FILLED, F_G_MARKER_FILLED).then(markersfilled).named("markerFilled"),
        R::flag(P_START_ARROW, F_G_START_ARROW).then(resized).named("startArrow"),
        R::flag(P_END_ARROW, F_G_END_ARROW).then(resized).named("endArrow"),
        R::flag(P_ANTI_ALIASED, F_G_ANTIALIASED).named("antiAliased"),
        // Listed; answered by the code below or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_ANGLE, "angle"),
        R::inherited(P_ARC_ANGLE, "arcAngle"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::inherited(P_DASHES, "dashes"),
        R::inherited(P_DISABLED, "disabled"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LABEL, "label"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_MARGINS, "margins"),
        R::inherited(P_MARKER_POINTS, "markerPoints"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_POINTS, "points"),
        R::inherited(P_POLY_SIDES, "polySides"),
        R::inherited(P_PATTERNS, "patterns"),
        R::inherited(P_RECT, "rect"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::inherited(P_STYLE, "style"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::inherited(P_TEXT_SIZE, "textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::inherited(P_START_ANGLE, "startAngle"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSGraphic::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

bool KSGraphic::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (const KSPropRow<KSGraphic>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    switch (which) {
    case P_ANGLE: ep.setuint(getstyle() == GS_OVAL ? startAngle : angle); return true;
    case P_START_ANGLE: ep.setuint(startAngle); return true;
    case P_ARC_ANGLE: ep.setuint(arcAngle); return true;
    case P_POLY_SIDES: ep.setuint(polySides); return true;
    case P_STYLE:
        if (getstyle() == GS_RECTANGLE && lineSize == 0 && (flags & F_G_SHOW_NAME)) ep.setstaticcstring("text");
        else ep.setstaticcstring(styleofnumber[getstyle()]);
        return true;
    case P_LABEL:
    case P_TEXT: ep.copysvalue(effective ? getlabel() : ((flags & F_G_LABEL) ? KSString(label) : KSString())); return true;
    case P_FRAME_COUNT: ep.setuint(movie && getstyle() == GS_VECTORMOVIE ? movie->getframecount() : 0); return true;
    case P_POINTS: kspointstotext(points, ep); return true;
    case P_RELATIVE_POINTS: {
        const KSRectangle r = insetrect(rect);
        std::vector<KSPoint> relative = points;
        ksoffsetpoints(relative, -int32_t(r.x), -int32_t(r.y));
        kspointstotext(relative, ep);
        return true;
    }
    case P_MARKER_POINTS: kspointstotext(markers, ep); return true;
    case P_DASHES: ep.copysvalue(KSString(dashestext(dashes))); return true;
    default: return KSControl::getprop(partid, which, ep, key, effective);
    }
}

bool KSGraphic::setshortprop(KSExecContext& ep, int16_t& out) {
    KSString text = ep.gettext();
    if (shortfromtext(text, out)) return true;
    KSeerror->add(EE_DASHES, 0, 0, text);
    return false;
}

bool KSGraphic::setstyleprop(KSString value) {
    flags &= ~F_G_STYLE;
    for (const auto& s : stylenames) {
        if (!value.equalsnocase(KSString(s.name))) continue;
        setstyle(s.style);
        if (s.kind == NAME_ARC) arcAngle = ARC_DEFAULT_ANGLE;
        if (s.kind == NAME_TEXT) {
            flags |= F_G_SHOW_NAME;
            lineSize = 0;
        }
        break;
    }
    outline.clear();
    if (hasstyle(GS_POLYGON, GS_CURVE, GS_LINE)) computerect();
    return true;
}

bool KSGraphic::setpointsprop(KSString value, bool relative) {
    scaleCache.clear();
    // Relative points are placed from where the points lie now.
    const KSRectangle r = insetrect(rect);
    ksparsepoints(points, value);
    if (points.size() > KS_MAX_GRAPHIC_POINTS) points.resize(KS_MAX_GRAPHIC_POINTS);
    if (relative) ksoffsetpoints(points, r.x, r.y);
    if (flags & F_OPAQUE) closepolygon();
    outline.clear();
    computerect();
    return true;
}

bool KSGraphic::setmarkersprop(KSString value) {
    if (value.empty()) {
        flags &= ~F_G_MARKER_DRAWN;
    } else {
        ksparsepoints(markers, value);
        if (markers.size() > KS_MAX_GRAPHIC_POINTS) markers.resize(KS_MAX_GRAPHIC_POINTS);
        flags |= F_G_MARKER_DRAWN;
        if (flags & F_G_MARKER_FILLED) closemarkers();
    }
    computerect();
    return true;
}

bool KSGraphic::setdashesprop(KSString value) {
    std::vector<int8_t> parsed;
    KSString rest = value;
    while (rest.length > 0 && parsed.size() < KS_MAX_GRAPHIC_POINTS) {
        const char* comma = static_cast<const char*>(std::memchr(rest.ptr, ',', rest.length));
        KSString item(rest.ptr, comma ? uint32_t(comma - rest.ptr) : rest.length);
        int16_t n;
        if (!shortfromtext(item, n)) {
            KSeerror->add(EE_DASHES, 0, 0, item);
            return false;
        }
        parsed.push_back(int8_t(n));
        if (!comma) break;
        rest.length -= uint32_t(comma + 1 - rest.ptr);
        rest.ptr = comma + 1;
    }
    dashes = std::move(parsed);
    setflag(!dashes.empty(), F_G_DASHES);
    return true;
}

bool KSGraphic::setlabel(KSString value) {
    const bool has = flags & F_G_LABEL;
    if (value.empty()) {
        if (!has) return false;
        flags &= ~F_G_LABEL;
        label.clear();
        return true;
    }
    if (has && value.view() == std::string_view(label)) return false;
    label.assign(value.view());
    flags |= F_G_LABEL;
    return true;
}

bool KSGraphic::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                        bool effective) {
    const KSRectangle old = rect;
    bool changed = true;
    int16_t n;
    switch (which) {
    case P_ANGLE:
    case P_START_ANGLE: {
        if (!setshortprop(ep, n)) return false;
        int32_t a = n;
        while (a < 0) a += FULL_CIRCLE;
        a %= FULL_CIRCLE;
        if (which == P_START_ANGLE || getstyle() == GS_OVAL) startAngle = uint16_t(a);
        else angle = uint16_t(a);
        outline.clear();
        break;
    }
    case P_ARC_ANGLE:
        if (!setshortprop(ep, n)) return false;
        arcAngle = uint16_t(n > FULL_CIRCLE - 1 ? FULL_CIRCLE : n < 1 ? 0 : n);
        break;
    case P_POLY_SIDES:
        if (!setshortprop(ep, n)) return false;
        polySides = uint16_t(std::max(n, MIN_POLY_SIDES));
        outline.clear();
        break;
    case P_CURRENT_FRAME:
        if (!setshortprop(ep, n)) return false;
        if (movie) movie->setframe(uint32_t(std::max<int16_t>(n, 0)));
        else changed = false;
        break;
    case P_STYLE: setstyleprop(ep.gettext()); break;
    case P_POINTS:
    case P_RELATIVE_POINTS: setpointsprop(ep.gettext(), which == P_RELATIVE_POINTS); break;
    case P_MARKER_POINTS: setmarkersprop(ep.gettext()); break;
    case P_DASHES:
        if (!setdashesprop(ep.gettext())) return false;
        break;
    case P_LABEL: changed = setlabel(ep.gettext()); break;
    case P_TEXT:
        if (getstyle() == GS_VECTORMOVIE) movie = std::make_unique<KSVectorMovie>(ep.gettext());
        else changed = setlabel(ep.gettext());
        break;
    default:
        if (const KSPropRow<KSGraphic>* row = kswriterow(proprows(), which)) {
            if (!kssetproprow(*this, *row, ep, changed)) return false;
            if (row->written) row->written(*this, changed);
            break;
        }
        return KSControl::setprop(partid, which, ep, pname, key, effective);
    }
    if (!changed) return true;
    if (!(rect == old) && resizeparent()) return true;
    if (opened) redraw(ksunionrect(old, rect));
    return true;
}
