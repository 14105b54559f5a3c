// The script properties of a graphic.
#include <algorithm>
#include <cstring>
#include <limits>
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
// setstyleprop walks this table and stops at the first match. The kind lets two names share one
// style number and still set different extras.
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

// The sweep an oval gets when its style is set by the name "arc".
constexpr uint16_t ARC_DEFAULT_ANGLE = 90;
constexpr int32_t FULL_CIRCLE = 360;

// A 16-bit integer from text, as the record keeps it.
bool shortfromtext(KSString text, int16_t& out) {
    // Trims blanks and tabs by narrowing a view, so the caller's text stays whole for an error
    // message.
    KSString t = text;
    while (t.length && (t.ptr[0] == ' ' || t.ptr[0] == '\t')) {
        t.ptr++;
        t.length--;
    }
    while (t.length && (t.ptr[t.length - 1] == ' ' || t.ptr[t.length - 1] == '\t')) t.length--;
    return ksstringtoshort(t, out);
}

// Gives the form setdashesprop reads: lengths 4 and 2 become "4,2", and an empty list becomes an
// empty text.
std::string dashestext(const std::vector<int8_t>& dashes) {
    std::string out;
    for (size_t i = 0; i < dashes.size(); i++) {
        if (i) out += ',';
        out += std::to_string(int(dashes[i]));
    }
    return out;
}

} // namespace

// The functions of the graphic's rows.
struct KSGraphicProps {
    // What a write changed shows: a graphic that moved may first resize its
    // group (which redraws), else it is redrawn where it was and where it is.
    static bool shown(KSGraphic& g, const KSRectangle& old, bool changed) {
        // An unchanged value is still a successful write, so the result is true on every path and
        // a setter can end with this call. `old` must be taken before the write, or a move would
        // go unnoticed.
        if (!changed) return true;
        if (!(g.rect == old) && g.resizeparent()) return true;
        // The union covers both places, so nothing is left behind where the graphic was.
        if (g.opened) g.redraw(ksunionrect(old, g.rect));
        return true;
    }

    // An oval turns by its start angle.
    static bool getangle(KSGraphic& g, KSPropCall& c) {
        c.ep.setuint(g.getstyle() == GS_OVAL ? g.startAngle : g.angle);
        return true;
    }
    // Angles are kept from 0 to 359.
    static bool setangle(KSGraphic& g, KSPropCall& c) {
        const KSRectangle old = g.rect;
        int16_t n;
        // setshortprop has reported the error by then; the graphic is still untouched.
        if (!g.setshortprop(c.ep, n)) return false;
        // The wider type leaves room for the wrapping: -90 becomes 270 and 725 becomes 5.
        int32_t a = n;
        while (a < 0) a += FULL_CIRCLE;
        a %= FULL_CIRCLE;
        // The start angle property sets startAngle for any style, while the plain angle does so
        // just for ovals, matching getangle.
        if (c.which == P_START_ANGLE || g.getstyle() == GS_OVAL) g.startAngle = uint16_t(a);
        else g.angle = uint16_t(a);
        // The vertices of a regular polygon were computed from the old angle.
        g.outline.clear();
        return shown(g, old, true);
    }
    static bool getstartangle(KSGraphic& g, KSPropCall& c) {
        c.ep.setuint(g.startAngle);
        return true;
    }

    static bool getarcangle(KSGraphic& g, KSPropCall& c) {
        c.ep.setuint(g.arcAngle);
        return true;
    }
    // From 0 to a full circle.
    static bool setarcangle(KSGraphic& g, KSPropCall& c) {
        const KSRectangle old = g.rect;
        int16_t n;
        if (!g.setshortprop(c.ep, n)) return false;
        // Clamps where setangle wraps: 400 becomes 360, not 40, and -10 becomes 0. A full circle
        // must stay apart from 0, which is no arc.
        g.arcAngle = uint16_t(n > FULL_CIRCLE - 1 ? FULL_CIRCLE : n < 1 ? 0 : n);
        return shown(g, old, true);
    }

    static bool getpolysides(KSGraphic& g, KSPropCall& c) {
        c.ep.setuint(g.polySides);
        return true;
    }
    static bool setpolysides(KSGraphic& g, KSPropCall& c) {
        const KSRectangle old = g.rect;
        int16_t n;
        if (!g.setshortprop(c.ep, n)) return false;
        // Too small or negative counts are raised to the minimum before the cast, which would turn
        // -1 into 65535.
        g.polySides = uint16_t(std::max(n, MIN_POLY_SIDES));
        g.outline.clear();
        return shown(g, old, true);
    }

    static bool getframecount(KSGraphic& g, KSPropCall& c) {
        // The style is checked too, because a movie stays stored when the graphic changes to
        // another style.
        c.ep.setuint(g.movie && g.getstyle() == GS_VECTORMOVIE ? g.movie->getframecount() : 0);
        return true;
    }
    // Only a graphic with a movie has frames.
    static bool setcurrentframe(KSGraphic& g, KSPropCall& c) {
        const KSRectangle old = g.rect;
        int16_t n;
        if (!g.setshortprop(c.ep, n)) return false;
        // The write succeeds without effect when there is no movie, though a text that is not a
        // number was refused before.
        if (!g.movie) return true;
        // Negative frames count as 0, since the cast to unsigned would make them huge.
        g.movie->setframe(uint32_t(std::max<int16_t>(n, 0)));
        return shown(g, old, true);
    }

    // A rectangle without a pen that shows its name is a text.
    static bool getstyle(KSGraphic& g, KSPropCall& c) {
        // Mirrors what setstyleprop does for "text", so that name reads back. An arc has no such
        // mark and reads as "oval". The table is indexed by style number, so its order must follow
        // the GS_ values.
        if (g.getstyle() == GS_RECTANGLE && g.lineSize == 0 && (g.flags & F_G_SHOW_NAME)) c.ep.setstaticcstring("text");
        else c.ep.setstaticcstring(styleofnumber[g.getstyle()]);
        return true;
    }
    static bool setstyle(KSGraphic& g, KSPropCall& c) {
        const KSRectangle old = g.rect;
        // A new style can move the rectangle through computerect, which is why the old one is
        // kept.
        g.setstyleprop(c.ep.gettext());
        return shown(g, old, true);
    }

    // The label and the text are one; the effective one falls back on the
    // name.
    static bool getlabel(KSGraphic& g, KSPropCall& c) {
        // The stored label counts just while F_G_LABEL is set; without it the plain property reads
        // as empty.
        c.ep.copysvalue(c.effective ? g.getlabel() : ((g.flags & F_G_LABEL) ? KSString(g.label) : KSString()));
        return true;
    }
    static bool setlabel(KSGraphic& g, KSPropCall& c) {
        const KSRectangle old = g.rect;
        // g.setlabel tells whether anything changed, so writing the same label again causes no
        // redraw.
        return shown(g, old, g.setlabel(c.ep.gettext()));
    }
    // The text of a vector movie is its data.
    static bool settext(KSGraphic& g, KSPropCall& c) {
        if (g.getstyle() != GS_VECTORMOVIE) return setlabel(g, c);
        const KSRectangle old = g.rect;
        // Replaces the former movie, which is freed with its frame position.
        g.movie = std::make_unique<KSVectorMovie>(c.ep.gettext());
        return shown(g, old, true);
    }

    static bool getpoints(KSGraphic& g, KSPropCall& c) {
        kspointstotext(g.points, c.ep);
        return true;
    }
    // Relative points count from the top left of where the points lie.
    static bool getrelativepoints(KSGraphic& g, KSPropCall& c) {
        // The inset rectangle leaves out the room for pen, arrows and markers. setpointsprop takes
        // its origin the same way, so relative points written back land where they were.
        const KSRectangle r = g.insetrect(g.rect);
        // A copy is shifted, as the graphic's own points must not move by being read.
        std::vector<KSPoint> relative = g.points;
        ksoffsetpoints(relative, -int32_t(r.x), -int32_t(r.y));
        kspointstotext(relative, c.ep);
        return true;
    }
    static bool setpoints(KSGraphic& g, KSPropCall& c) {
        const KSRectangle old = g.rect;
        // Serves both point properties; the id tells whether the text is relative.
        g.setpointsprop(c.ep.gettext(), c.which == P_RELATIVE_POINTS);
        return shown(g, old, true);
    }

    static bool getmarkerpoints(KSGraphic& g, KSPropCall& c) {
        kspointstotext(g.markers, c.ep);
        return true;
    }
    static bool setmarkerpoints(KSGraphic& g, KSPropCall& c) {
        const KSRectangle old = g.rect;
        g.setmarkersprop(c.ep.gettext());
        return shown(g, old, true);
    }

    static bool getdashes(KSGraphic& g, KSPropCall& c) {
        // The text is a temporary that ends with this statement, so the value has to be copied.
        c.ep.copysvalue(KSString(dashestext(g.dashes)));
        return true;
    }
    static bool setdashes(KSGraphic& g, KSPropCall& c) {
        const KSRectangle old = g.rect;
        // A refused text leaves the dashes as they were and needs no redraw.
        if (!g.setdashesprop(c.ep.gettext())) return false;
        return shown(g, old, true);
    }
};

// One table serves listing, reading and writing. The functions given to then() follow up a write
// to a row's field or flag: they bring the derived state up to date and show the change.
const KSPropertyTable<KSPropRow<KSGraphic>>& KSGraphic::proprows() {
    using R = KSPropRow<KSGraphic>;
    using P = KSGraphicProps;
    // A change of the pen, the arrows or the markers changes the room
    // around the points. A row's value itself does not move the graphic:
    // its rectangle before what the write triggers is the old one.
    constexpr R::Written resized = [](KSGraphic& g, bool changed) {
        // The order matters: the old rectangle is taken, computerect may replace it, and shown
        // compares the two to see whether the group must follow.
        const KSRectangle old = g.rect;
        g.computerect();
        g.outline.clear();
        P::shown(g, old, changed);
    };
    // For values that alter the shape but not the rectangle. Passing the present rectangle as the
    // old one leads to a plain redraw.
    constexpr R::Written reshaped = [](KSGraphic& g, bool changed) {
        g.outline.clear();
        P::shown(g, g.rect, changed);
    };
    // A polygon that becomes filled is closed.
    constexpr R::Written filled = [](KSGraphic& g, bool changed) {
        // Closing happens when the flag was turned on, not off; the added point stays when the
        // fill is removed again.
        const KSRectangle old = g.rect;
        if (changed && (g.flags & F_OPAQUE)) g.closepolygon();
        P::shown(g, old, changed);
    };
    // The same rule for markers: filling them closes their shape, and turning the fill off does
    // not open it.
    constexpr R::Written markersfilled = [](KSGraphic& g, bool changed) {
        const KSRectangle old = g.rect;
        if (changed && (g.flags & F_G_MARKER_FILLED)) g.closemarkers();
        P::shown(g, old, changed);
    };
    // Several ids may share one field or flag. Line size, pen width and pen height all write
    // lineSize, so a pen has the same size both ways.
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
        R::call(P_TEXT, P::getlabel, P::settext),
        R::call(P_FRAME_COUNT, P::getframecount),
        R::call(P_CURRENT_FRAME, nullptr, P::setcurrentframe),
        R::call(P_RELATIVE_POINTS, P::getrelativepoints, P::setpoints),
        // Listed; answered by the functions above or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::call(P_ANGLE, P::getangle, P::setangle).named("angle"),
        R::call(P_ARC_ANGLE, P::getarcangle, P::setarcangle).named("arcAngle"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::call(P_DASHES, P::getdashes, P::setdashes).named("dashes"),
        R::inherited(P_DISABLED, "disabled"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::call(P_LABEL, P::getlabel, P::setlabel).named("label"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_MARGINS, "margins"),
        R::call(P_MARKER_POINTS, P::getmarkerpoints, P::setmarkerpoints).named("markerPoints"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::call(P_POINTS, P::getpoints, P::setpoints).named("points"),
        R::call(P_POLY_SIDES, P::getpolysides, P::setpolysides).named("polySides"),
        R::inherited(P_PATTERNS, "patterns"),
        R::inherited(P_RECT, "rect"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::call(P_STYLE, P::getstyle, P::setstyle).named("style"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::inherited(P_TEXT_SIZE, "textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::call(P_START_ANGLE, P::getstartangle, P::setangle).named("startAngle"),
    };
    // Both the rows and the table are static because a reference to the table is returned.
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSGraphic::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

bool KSGraphic::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    // Ids without a readable row here go on to KSControl.
    if (const KSPropRow<KSGraphic>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSControl::getprop(partid, which, ep, key, effective);
}

// Reads the written value as a 16-bit integer and reports the offending text itself, so callers
// just return false.
bool KSGraphic::setshortprop(KSExecContext& ep, int16_t& out) {
    KSString text = ep.gettext();
    if (shortfromtext(text, out)) return true;
    KSeerror->add(EE_DASHES, 0, 0, text);
    return false;
}

bool KSGraphic::setstyleprop(KSString value) {
    // The style bits are cleared before the search, so an unknown name leaves them at zero, and
    // the write still succeeds.
    flags &= ~F_G_STYLE;
    for (const auto& s : stylenames) {
        if (!value.equalsnocase(KSString(s.name))) continue;
        setstyle(s.style);
        if (s.kind == NAME_ARC) arcAngle = ARC_DEFAULT_ANGLE;
        // These two settings are what makes a rectangle read back as "text".
        if (s.kind == NAME_TEXT) {
            flags |= F_G_SHOW_NAME;
            lineSize = 0;
        }
        break;
    }
    outline.clear();
    // These styles take their rectangle from points, so points kept from before decide it at once.
    // The others keep the present rectangle.
    if (hasstyle(GS_POLYGON, GS_CURVE, GS_LINE)) computerect();
    return true;
}

bool KSGraphic::setpointsprop(KSString value, bool relative) {
    // A copy of the old points would overwrite the new ones at the next resize.
    scaleCache.clear();
    // Relative points are placed from where the points lie now.
    const KSRectangle r = insetrect(rect);
    // The origin above had to be taken first, since the steps below replace the points and then
    // the rectangle.
    ksparsepoints(points, value);
    if (points.size() > KS_MAX_GRAPHIC_POINTS) points.resize(KS_MAX_GRAPHIC_POINTS);
    if (relative) ksoffsetpoints(points, r.x, r.y);
    // Closing follows the cut to the limit, so a list that fills it stays open. Both come before
    // computerect, which measures the final points.
    if (flags & F_OPAQUE) closepolygon();
    outline.clear();
    computerect();
    return true;
}

bool KSGraphic::setmarkersprop(KSString value) {
    // An empty text hides the markers but keeps their points, so they still read back and can be
    // drawn again through the flag.
    if (value.empty()) {
        flags &= ~F_G_MARKER_DRAWN;
    } else {
        ksparsepoints(markers, value);
        if (markers.size() > KS_MAX_GRAPHIC_POINTS) markers.resize(KS_MAX_GRAPHIC_POINTS);
        flags |= F_G_MARKER_DRAWN;
        if (flags & F_G_MARKER_FILLED) closemarkers();
    }
    // The vertices stay in place; the rectangle changes to hold the markers around them.
    computerect();
    return true;
}

bool KSGraphic::setdashesprop(KSString value) {
    // The lengths are collected apart and stored at the end, so an error in the middle changes
    // nothing.
    std::vector<int8_t> parsed;
    KSString rest = value;
    // Items beyond the limit are ignored. A comma at the end adds no item: "4," gives one length.
    while (rest.length > 0 && parsed.size() < KS_MAX_GRAPHIC_POINTS) {
        const char* comma = static_cast<const char*>(std::memchr(rest.ptr, ',', rest.length));
        KSString item(rest.ptr, comma ? uint32_t(comma - rest.ptr) : rest.length);
        // Each length is kept in a signed byte: one it cannot hold is
        // refused, never cut.
        constexpr int16_t lo = std::numeric_limits<int8_t>::min(), hi = std::numeric_limits<int8_t>::max();
        int16_t n;
        if (!shortfromtext(item, n) || n < lo || n > hi) {
            KSeerror->add(EE_DASHES, 0, 0, item);
            return false;
        }
        parsed.push_back(int8_t(n));
        if (!comma) break;
        // The length must be reduced before the pointer moves, as it is worked out from the old
        // pointer. For "4,2" it goes from 3 to 1, leaving "2".
        rest.length -= uint32_t(comma + 1 - rest.ptr);
        rest.ptr = comma + 1;
    }
    dashes = std::move(parsed);
    // An empty text gives no lengths and so turns the dashes off.
    setflag(!dashes.empty(), F_G_DASHES);
    return true;
}

bool KSGraphic::setlabel(KSString value) {
    // The result says whether the label changed, not whether the write succeeded. The flag and the
    // text are kept in step: an empty value clears both, and the effective label falls back on the
    // name.
    const bool has = flags & F_G_LABEL;
    if (value.empty()) {
        if (!has) return false;
        flags &= ~F_G_LABEL;
        label.clear();
        return true;
    }
    // Without the flag check, a stored text that is not in force would count as the present label.
    if (has && value.view() == std::string_view(label)) return false;
    label.assign(value.view());
    flags |= F_G_LABEL;
    return true;
}

bool KSGraphic::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                        bool effective) {
    // The write counterpart of getprop: a writable row here comes first, and KSControl handles the
    // rest.
    if (const KSPropRow<KSGraphic>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSControl::setprop(partid, which, ep, pname, key, effective);
}
