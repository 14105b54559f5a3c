/*
 * Holds a scroll bar's range, thumb position, thumb size and increments, lets scripts read and set
 * them, and stores them in the bar's record. In memory the values are doubles in the bar's own
 * range; they are mapped onto 16-bit units just for the record. Script setters take a snapshot,
 * change the bar and end in one shared step that marks the values for saving and redraws an open
 * bar. Thumb changes from scripts pass through update, which clamps the position and may send a
 * message, while setvalues and movethumb store what the owner gives as it is.
 */
#include "scrollbar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "object/colors.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/propertytable.h"
#include "object/stream.h"
#include "object/theme.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "script/numbers.h"


namespace {

// With the default ends one unit of value is one unit of the record, so the values need no scaling
// when they are written or read.
constexpr double DEFAULT_START = 0;
constexpr double DEFAULT_END = 65535;
// The units of the stored values: the range is mapped onto 0..65535.
constexpr double RECORD_UNITS = 65535;
// A side of this size on a new bar is the old standard, widened on the
// first open (and the other way round under the native theme).
constexpr uint16_t OLD_SIDE = 16;
constexpr uint16_t NEW_SIDE = 20;
constexpr uint8_t OPEN_BORDER = 2;
// Files up to 2.0 stored a shown value's label inside the rectangle.
constexpr int32_t OLD_LABEL_INSET = 4;

// A stored value: the product clamped into 16 bits, then truncated.
uint16_t recordvalue(double v) {
    // Written as a negated test so that NaN also gives 0; it would slip through a plain test for
    // zero or less, and casting it to an integer is undefined. So -3 gives 0, 70000 gives 65535
    // and 32766.9999999 gives 32767.
    if (!(v > 0)) return 0;
    if (v >= RECORD_UNITS) return uint16_t(RECORD_UNITS);
    // Units are cut, not rounded, but a value read from a record and scaled
    // back lands a hair below its unit (32766.99999...): within a millionth
    // it is that unit, so a record read back saves to the same bytes.
    return uint16_t(v + 1e-6);
}

// A range text from a record: its leading number, or the default when it
// does not start with one.
double rangevalue(const std::optional<std::string>& text, double fallback, std::string& keep) {
    // The kept text stays empty whenever the default is used, and an empty text is what the rest
    // of the class takes as no end given. Otherwise the whole text is kept, not just its number:
    // "10 px" gives 10 and keeps "10 px". Infinite, NaN and overflowing numbers such as "1e999"
    // fall back to the default.
    keep.clear();
    if (!text || text->empty()) return fallback;
    char* end = nullptr;
    double v = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || !std::isfinite(v)) return fallback;
    keep = *text;
    return v;
}

// Fifteen significant digits keep decimal values short, so 0.1 is written as "0.1" and not with a
// tail of digits; the price is that the last bits of a computed value may be lost.
std::string numbertext(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// On false the setters below return at once, before they have changed the bar.
bool getnumber(KSExecContext& ep, double& out) { return ep.getreal8(out, 0, 0, EE_OBJECT_NUMBER); }

} // namespace

// ---- construction ---------------------------------------------------------------------

KSScrollbar::KSScrollbar() {
    // The new bar is square, which setorientation would count as vertical, so the horizontal flag
    // is set by hand and setrect is not used.
    rect.width = rect.height = NEW_SIDE;
    flags |= uint32_t(F_TRAVERSAL_ON) | uint32_t(F_SB_HORIZONTAL);
}

// The members are listed by hand, so a field added to the class must be added here too, or copies
// start with its default. The hover state is left out on purpose: a copy starts with none.
KSScrollbar::KSScrollbar(const KSScrollbar& o)
    : KSControl(o),
      thumbPosition(o.thumbPosition),
      thumbSize(o.thumbSize),
      lineInc(o.lineInc),
      pageInc(o.pageInc),
      barwidth(o.barwidth),
      nffw(o.nffw),
      nftrailing(o.nftrailing),
      nfforce(o.nfforce),
      startvaluetext(o.startvaluetext),
      endvaluetext(o.endvaluetext),
      startValue(o.startValue),
      endValue(o.endValue),
      hovered(0) {}

// With a null owner no parent is set here, and with 0 for attachhow the copy is made but not
// attached, as embedded bars need.
KSControl* KSScrollbar::clone(KSObject* owner, uint32_t attachhow) {
    auto* s = new KSScrollbar(*this);
    if (owner) s->setparent(owner);
    if (attachhow) s->attach(attachhow);
    return s;
}

uint32_t KSScrollbar::open() {
    uint32_t n = KSControl::open();
    // Each side is tested by itself. Outside the native theme a bar of 200 by 16 becomes 200 by
    // 20; under it a bar of 200 by 20 becomes 200 by 16. The border width is overwritten here too,
    // whatever it was before.
    if (opened == 1) {
        borderwidth = OPEN_BORDER;
        bool native = KStheme && KStheme->gettype() == THEME_NATIVE;
        uint16_t from = native ? NEW_SIDE : OLD_SIDE, to = native ? OLD_SIDE : NEW_SIDE;
        if (rect.width == from) rect.width = to;
        if (rect.height == from) rect.height = to;
    }
    // Runs on every open and after the sides were adjusted, since the bar width is derived from
    // them.
    computebarwidth();
    return n;
}

void KSScrollbar::setrect(const KSRectangle& r) {
    rect = r;
    // The direction has to be settled first, because the bar width is measured across it.
    setorientation();
    computebarwidth();
}

void KSScrollbar::setorientation() {
    // Only a bar strictly wider than high is horizontal; one of 20 by 20 becomes vertical.
    flags = (flags & ~F_SB_ORIENTATION) | (rect.width > rect.height ? uint32_t(F_SB_HORIZONTAL) : 0u);
}

// Finds the thickness of the bar proper, across its direction. It is the whole side unless a value
// label takes room, which happens for vertical bars and, under Motif, for horizontal ones. It
// depends on the rectangle, the font, the focus, the number format and the range texts.
void KSScrollbar::computebarwidth() {
    bool vertical = isvertical(), motif = KSlookandfeel == LOOK_MOTIF;
    if (!(flags & F_SB_SHOW_VALUE) || (!vertical && !motif)) {
        barwidth = vertical ? rect.width : rect.height;
        return;
    }
    int32_t ring = motif && (state & CS_KFOCUSED) && focusborder() ? 2 * KSfocuswidth : 0;
    KSFont* font = getfontstruct();
    if (!vertical) {
        // The label takes one line of text from the height: 40 high with an ascent of 12, a
        // descent of 3 and no focus ring leaves 25. The sum is signed and clamped, so a control
        // lower than its label gets 0 and does not wrap around to a huge width.
        int64_t h = int64_t(rect.height) - ring - ksfontascent(font) - int64_t(ksfontdescent(font));
        barwidth = uint16_t(std::clamp<int64_t>(h, 0, UINT16_MAX));
        return;
    }
    // Room to the right for the widest label the range can show.
    size_t n = std::max<size_t>(nffw, 1);
    n = std::max({n, startvaluetext.size(), endvaluetext.size()});
    // An empty end text stands for 65535, whose five digits need room even when the number format
    // asks for less.
    if (endvaluetext.empty()) n = std::max<size_t>(n, 5);
    int64_t w = int64_t(std::min<size_t>(n, UINT16_MAX)) * kstextwidth(font, "0", 1);
    // With 100 units of room and a label of 35, the label is taken off first, leaving 65, then 35
    // * 65 / 100 = 22 more, so the bar is 43 wide.
    int64_t a = int64_t(rect.width) - ring;
    // A label wider than the control leaves no bar (the sum would turn
    // positive again and make the bar wider than the control).
    int64_t b = a > w ? a - w - w * (a - w) / a : 0;
    barwidth = uint16_t(std::clamp<int64_t>(b, 0, a));
}

std::string KSScrollbar::format(double value) const {
    std::string out;
    ksformatnumber(out, value, nffw, nftrailing, nfforce);
    return out;
}

// ---- values ---------------------------------------------------------------------------

void KSScrollbar::applyrange() {
    // A thumb as long as the whole range leaves nothing to scroll: in a range of 0 to 100 a thumb
    // of 100 disables the bar and one of 99 does not. Scales, progress bars and the Motif look are
    // left out. The flag is written both ways, so a bar that can scroll again is enabled here.
    bool all = KSlookandfeel != LOOK_MOTIF && !(flags & F_SB_STYLE) && std::fabs(endValue - startValue) == thumbSize;
    setflag(all, F_DISABLED);
}

// Changes the ends but not the thumb, which may now lie outside them; setrange therefore calls
// applyrange and update afterwards.
void KSScrollbar::resetrange() {
    startValue = DEFAULT_START;
    endValue = DEFAULT_END;
    startvaluetext.clear();
    endvaluetext.clear();
    flags &= ~F_SB_HAS_RANGE;
}

// The owner's way in: nothing is clamped, redrawn or announced, and the start of the range stays
// as it is, so the values must already fit. The page increment is set to the thumb size. The range
// check comes last because it compares the new end with the new size.
void KSScrollbar::setvalues(double position, double size, double lineinc, double end) {
    thumbPosition = position;
    thumbSize = pageInc = size;
    lineInc = lineinc;
    endValue = end;
    applyrange();
}

void KSScrollbar::movethumb(double position) {
    if (position == thumbPosition) return;
    // Only the thumb's old and new places, unless something else shows
    // the position: the Motif value label, or a theme that draws the bar
    // whole.
    bool whole = ((flags & F_SB_SHOW_VALUE) && KSlookandfeel == LOOK_MOTIF) || KStheme;
    // The old place has to be taken before the position is overwritten, or the thumb's former
    // image would stay on the screen.
    KSRectangle before = whole || !opened ? rect : getthumbrect(thumbPosition);
    thumbPosition = position;
    if (!opened) return;
    redraw(whole ? rect : ksunionrect(before, getthumbrect(position)));
}

void KSScrollbar::setborderwidth(uint8_t width) {
    // The bar grows or shrinks across its direction by the border's change on both sides, so the
    // space inside stays the same. A vertical bar at x 100, 20 wide, going from a border of 2 to 4
    // moves to x 98 and becomes 24 wide.
    int32_t d = int32_t(width) - borderwidth;
    borderwidth = width;
    KSRectangle r = rect;
    if (isvertical()) {
        r.x = int16_t(std::clamp<int32_t>(r.x - d, INT16_MIN, INT16_MAX));
        r.width = uint16_t(std::clamp<int32_t>(r.width + 2 * d, 1, UINT16_MAX));
    } else {
        r.y = int16_t(std::clamp<int32_t>(r.y - d, INT16_MIN, INT16_MAX));
        r.height = uint16_t(std::clamp<int32_t>(r.height + 2 * d, 1, UINT16_MAX));
    }
    setrect(r);
}

// Brings a wanted position into the range, stores it and tells the scripts. The position is stored
// even when the bar is closed or hidden, but then it is neither redrawn nor announced.
void KSScrollbar::update(double value, const char* mname) {
    double range = std::fabs(endValue - startValue);
    if (thumbSize > range) thumbSize = range;
    // The position marks the near edge of the thumb, so a scroll bar stops one thumb short of the
    // end. In a range of 0 to 100 with a thumb of 10 it stops at 90, while a scale or progress bar
    // reaches 100.
    double size = (flags & F_SB_STYLE) ? 0 : thumbSize;
    double pos;
    // A range may also run downwards. From 100 to 0 with a thumb of 10 the position stays between
    // 10 and 100. Equal ends take the second branch and give the start.
    if (endValue > startValue) pos = std::max(startValue, std::min(value, endValue - size));
    else pos = std::max(endValue + size, std::min(value, startValue));
    // NaN differs even from itself, so if it were stored each later call would count as a change.
    if (std::isnan(pos)) pos = startValue;
    bool changed = pos != thumbPosition;
    thumbPosition = pos;
    // A line step against the end of the range moves nothing but still sends its message; other
    // modes stay silent when the position is the same.
    if (!changed && KSscrollmode != SM_LINE_DEC && KSscrollmode != SM_LINE_INC) return;
    if (!opened || (!getflag(F_VISIBLE) && !KSshowinvisibles)) return;
    if (changed) redraw(rect);
    std::string text = format(pos);
    KSExecStatus st = message_with(mname, KSString(text));
    // A message the scripts pass or do not handle is followed by the general scrollbarDrag, unless
    // that was the message just sent.
    if ((st == ES_PASS || st == ES_NOT_HANDLED) && !KSString(mname).equalsnocase(KSString("scrollbarDrag")))
        message_with("scrollbarDrag", KSString(text));
}

// ---- properties -----------------------------------------------------------------------

// The functions of the scrollbar's rows.
struct KSScrollbarProps {
    // What a write may change that the bar shows: taken before the write,
    // compared after it.
    struct Before {
        uint32_t flags;
        // The order must match the array in shown, which compares the two by index.
        double values[6];
        explicit Before(const KSScrollbar& s)
            : flags(s.flags),
              values{s.thumbPosition, s.thumbSize, s.lineInc, s.pageInc, s.startValue, s.endValue} {}
    };
    // A bar a script set keeps its values in its record; an open one shows
    // what changed.
    static bool shown(KSScrollbar& s, const Before& before, bool changed) {
        // Set even when the written value equals the old one, so a bar a script has touched is
        // saved with its values from then on.
        s.flags |= F_SB_HAS_VALUES;
        const double now[] = {s.thumbPosition, s.thumbSize, s.lineInc, s.pageInc, s.startValue, s.endValue};
        for (size_t i = 0; i < std::size(now); i++) changed = changed || before.values[i] != now[i];
        // F_SB_HAS_VALUES was set a few lines above and changes nothing on the screen, so it is
        // masked out; otherwise a first write would redraw the bar for no reason.
        changed = changed || ((before.flags ^ s.flags) & ~F_SB_HAS_VALUES);
        if (changed && s.opened) {
            s.computebarwidth();
            s.redraw(s.rect);
        }
        return true;
    }

    static bool getnumberformat(KSScrollbar& s, KSPropCall& c) {
        c.ep.copysvalue(KSString(ksnumberformattext(s.nffw, s.nftrailing, s.nfforce)));
        return true;
    }
    // A number format of its own is stored with the range.
    static bool setnumberformat(KSScrollbar& s, KSPropCall& c) {
        Before before(s);
        uint16_t w, t, f;
        ksparsenumberformat(c.ep.gettext(), w, t, f);
        // The snapshot does not hold the number format, so the comparison is made here and passed
        // on to shown.
        bool changed = w != s.nffw || t != s.nftrailing || f != s.nfforce;
        if (changed) {
            s.nffw = w;
            s.nftrailing = t;
            s.nfforce = f;
            s.flags |= F_SB_HAS_RANGE;
        }
        return shown(s, before, changed);
    }

    static bool getstyle(KSScrollbar& s, KSPropCall& c) {
        c.ep.setstaticcstring((s.flags & F_SB_SCALE) ? "scale" : (s.flags & F_SB_PROGRESS) ? "progress" : "scrollbar");
        return true;
    }
    // Any other word is the scroll bar; only a scale shows its value.
    static bool setstyle(KSScrollbar& s, KSPropCall& c) {
        Before before(s);
        KSString v = c.ep.gettext();
        s.flags &= ~F_SB_STYLE;
        if (v.equalsnocase(KSString("scale"))) s.flags |= F_SB_SCALE;
        else if (v.equalsnocase(KSString("progress"))) s.flags |= F_SB_PROGRESS;
        if (!(s.flags & F_SB_SCALE)) s.flags &= ~F_SB_SHOW_VALUE;
        return shown(s, before, false);
    }

    // The values read in the number format, by id.
    static double KSScrollbar::*valueof(uint32_t which) {
        // The page increment is what remains: the table sends just these four properties here.
        return which == P_THUMB_SIZE       ? &KSScrollbar::thumbSize
               : which == P_THUMB_POSITION ? &KSScrollbar::thumbPosition
               : which == P_LINE_INC       ? &KSScrollbar::lineInc
                                           : &KSScrollbar::pageInc;
    }
    static bool getvalue(KSScrollbar& s, KSPropCall& c) {
        c.ep.copysvalue(KSString(s.format(s.*valueof(c.which))));
        return true;
    }

    // The increments take the direction of the range.
    static bool setinc(KSScrollbar& s, KSPropCall& c) {
        Before before(s);
        double n;
        if (!getnumber(c.ep, n)) return false;
        // The sign given by the script is dropped. In a range from 100 down to 0 an increment of 5
        // is stored as -5, and in a rising range -5 is stored as 5.
        s.*valueof(c.which) = s.endValue > s.startValue ? std::fabs(n) : -std::fabs(n);
        return shown(s, before, false);
    }

    // The page increment follows the thumb size; the line one is a
    // sixteenth of it.
    static bool setthumbsize(KSScrollbar& s, KSPropCall& c) {
        Before before(s);
        double n;
        if (!getnumber(c.ep, n)) return false;
        // Writing the size the bar already has leaves both increments alone, so ones set by a
        // script survive it.
        if (n != s.thumbSize) {
            s.thumbSize = n;
            s.applyrange();
            s.update(s.thumbPosition, "scrollbarDrag");
            // Taken after update, which cuts the thumb to the range. In a range of 0 to 100 a size
            // of 250 ends as a thumb and page increment of 100 and a line increment of 6.25.
            s.pageInc = s.thumbSize;
            s.lineInc = s.thumbSize / 16;
        }
        return shown(s, before, false);
    }

    static bool setthumbposition(KSScrollbar& s, KSPropCall& c) {
        Before before(s);
        double n;
        if (!getnumber(c.ep, n)) return false;
        s.update(n, "scrollbarDrag");
        return shown(s, before, false);
    }

    static bool getorientation(KSScrollbar& s, KSPropCall& c) {
        c.ep.setstaticcstring(s.isvertical() ? "vertical" : "horizontal");
        return true;
    }

    // Each end reads as the text it was given, else as the default.
    static bool getrange(KSScrollbar& s, KSPropCall& c) {
        bool start = c.which == P_START_VALUE;
        const std::string& t = start ? s.startvaluetext : s.endvaluetext;
        if (t.empty()) c.ep.setstaticcstring(start ? "0" : "65535");
        else c.ep.copysvalue(KSString(t));
        return true;
    }
    // Empty gives back the default range, both ends; the default range
    // given in numbers is not stored.
    static bool setrange(KSScrollbar& s, KSPropCall& c) {
        Before before(s);
        KSString v = c.ep.gettext();
        bool changed;
        if (v.empty()) {
            // Asked before the reset, which clears both texts.
            changed = !s.startvaluetext.empty() || !s.endvaluetext.empty();
            s.resetrange();
        } else {
            double n;
            if (!getnumber(c.ep, n)) return false;
            bool start = c.which == P_START_VALUE;
            std::string& t = start ? s.startvaluetext : s.endvaluetext;
            // The texts are compared, not the numbers: going from "10" to "10.0" counts as a
            // change, since the property reads back as the text.
            changed = t != v.view();
            (start ? s.startValue : s.endValue) = n;
            t.assign(v.view());
            if (s.startValue == DEFAULT_START && s.endValue == DEFAULT_END) s.resetrange();
            else s.flags |= F_SB_HAS_RANGE;
        }
        s.applyrange();
        // The old position may lie outside the new range. At 80 with a thumb of 10, an end moved
        // from 100 to 50 brings it to 40 and sends scrollbarDrag if the bar is open and shown.
        s.update(s.thumbPosition, "scrollbarDrag");
        return shown(s, before, changed);
    }

    static bool getshowvalue(KSScrollbar& s, KSPropCall& c) {
        c.ep.setboolean(s.flags & F_SB_SHOW_VALUE);
        return true;
    }
    // Only a scale shows its value.
    static bool setshowvalue(KSScrollbar& s, KSPropCall& c) {
        Before before(s);
        bool b;
        if (!c.ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN)) return false;
        // For the other styles a true is accepted without an error and leaves the flag off.
        s.setflag(b && (s.flags & F_SB_SCALE), F_SB_SHOW_VALUE);
        return shown(s, before, false);
    }
};

const KSPropertyTable<KSPropRow<KSScrollbar>>& KSScrollbar::proprows() {
    using R = KSPropRow<KSScrollbar>;
    using P = KSScrollbarProps;
    // The orientation has a getter but no setter, because it follows from the rectangle.
    static constexpr R rows[] = {
        // Listed; answered by the functions above or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::inherited(P_DISABLED, "disabled"),
        R::call(P_END_VALUE, P::getrange, P::setrange).named("endValue"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LAYER, "layer"),
        R::call(P_LINE_INC, P::getvalue, P::setinc).named("lineInc"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::call(P_NUMBER_FORMAT, P::getnumberformat, P::setnumberformat).named("numberFormat"),
        R::inherited(P_OPAQUE, "opaque"),
        R::call(P_ORIENTATION, P::getorientation).named("orientation"),
        R::call(P_PAGE_INC, P::getvalue, P::setinc).named("pageInc"),
        R::inherited(P_PATTERNS, "patterns"),
        R::inherited(P_RECT, "rect"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::call(P_SHOW_VALUE, P::getshowvalue, P::setshowvalue).named("showValue"),
        R::call(P_START_VALUE, P::getrange, P::setrange).named("startValue"),
        R::call(P_STYLE, P::getstyle, P::setstyle).named("style"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::inherited(P_TEXT_SIZE, "textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        R::call(P_THUMB_POSITION, P::getvalue, P::setthumbposition).named("thumbPosition"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::call(P_THUMB_SIZE, P::getvalue, P::setthumbsize).named("thumbSize"),
    };
    // Both the rows and the table are static, so the reference handed out stays good for the whole
    // run.
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSScrollbar::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

// A property for which no row is found goes on to KSControl, here and in setprop.
bool KSScrollbar::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (const KSPropRow<KSScrollbar>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSControl::getprop(partid, which, ep, key, effective);
}

bool KSScrollbar::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                          bool effective) {
    if (const KSPropRow<KSScrollbar>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSControl::setprop(partid, which, ep, pname, key, effective);
}

// ---- the record -----------------------------------------------------------------------

KSIOStatus KSScrollbar::save(KSStream& s) {
    TRY(KSIO::write_uint1(TAG_SCROLLBAR, s));
    // A range given by the owner (setvalues) is stored with the values it
    // scales, or they would read back in another range.
    if ((flags & F_SB_HAS_VALUES) && (startValue != DEFAULT_START || endValue != DEFAULT_END))
        flags |= F_SB_HAS_RANGE;
    // The base part carries the flags, and load decides from them which fields follow.
    // F_SB_HAS_RANGE must therefore be settled before this call.
    TRY(KSObject::save(s));
    if (flags & F_SB_HAS_VALUES) {
        // Equal ends have no scale, so a factor of 0 stores four zeros and avoids a division by
        // zero. For 0 to 100 the factor is 655.35, and a position of 50 is stored as 32767.
        double k = endValue != startValue ? RECORD_UNITS / (endValue - startValue) : 0;
        TRY(KSIO::write_uint2(recordvalue((thumbPosition - startValue) * k), s));
        TRY(KSIO::write_uint2(recordvalue(thumbSize * k), s));
        TRY(KSIO::write_uint2(recordvalue(lineInc * k), s));
        TRY(KSIO::write_uint2(recordvalue(pageInc * k), s));
        if (flags & F_SB_HAS_RANGE) {
            // A range that came from setvalues has no texts, so its numbers are written out in
            // their place.
            std::string st = startvaluetext.empty() ? numbertext(startValue) : startvaluetext;
            std::string et = endvaluetext.empty() ? numbertext(endValue) : endvaluetext;
            TRY(KSIO::write_string(st.data(), uint32_t(st.size()), s, 2));
            TRY(KSIO::write_string(et.data(), uint32_t(et.size()), s, 2));
            TRY(KSIO::write_uint2(nffw, s));
            TRY(KSIO::write_uint2(nftrailing, s));
            TRY(KSIO::write_uint2(nfforce, s));
        }
    }
    return savepropsets(s);
}

// Reads the fields in the order save writes them, except for the tag, which the caller must
// already have read. A record without F_SB_HAS_VALUES leaves the values the bar was built with.
KSIOStatus KSScrollbar::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    if (flags & F_SB_HAS_VALUES) {
        uint16_t v[4];
        for (uint16_t& x : v) TRY(KSIO::read_uint2(x, s));
        thumbPosition = v[0];
        thumbSize = v[1];
        lineInc = v[2];
        pageInc = v[3];
        if (flags & F_SB_HAS_RANGE) {
            std::optional<std::string> st, et;
            TRY(KSIO::read_string(st, s, 2));
            TRY(KSIO::read_string(et, s, 2));
            TRY(KSIO::read_uint2(nffw, s));
            TRY(KSIO::read_uint2(nftrailing, s));
            TRY(KSIO::read_uint2(nfforce, s));
            startValue = rangevalue(st, DEFAULT_START, startvaluetext);
            endValue = rangevalue(et, DEFAULT_END, endvaluetext);
            // The reverse of the factor in save. The position is also moved by the start, while
            // the sizes are just scaled: in a range of 10 to 20, 13107 units give a position of 12
            // but a thumb size of 2.
            double f = (endValue - startValue) / RECORD_UNITS;
            thumbPosition = startValue + f * thumbPosition;
            thumbSize *= f;
            lineInc *= f;
            pageInc *= f;
        }
    }
    if (ksversioncmp(version, "2.0", 3) <= 0) {
        // The rectangle is changed directly, so the direction stays as the stored flags give it,
        // and the bar width is worked out when the bar opens.
        if (flags & F_TRAVERSAL_ON) rect = ksreducerect(rect, KSfocuswidth);
        if ((flags & F_SB_SHOW_VALUE) && (flags & F_SB_ORIENTATION) == F_SB_HORIZONTAL)
            rect = ksreducerect(rect, OLD_LABEL_INSET);
    }
    return loadpropsets(s);
}
