// The script properties of a field: the flags kept as rows, and the
// properties whose change lays the text out again, swaps texts or makes
// and removes the scroll bars.
#include <algorithm>
#include <string>
#include <vector>

#include "field.h"
#include "field/line.h"
#include "object/card.h"
#include "object/cardlist.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/scrollbarservices.h"
#include "object/stack.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "script/numbers.h"

namespace {

// The blink tick of the insertion point.
constexpr const char* BLINK_MESSAGE = "internal";
// The margins wideMargins sets, and the ones it sets back.
constexpr uint16_t WIDE_MARGIN = 14;
constexpr uint16_t NARROW_MARGIN = 8;
// The last stop a tab stop list may hold.
constexpr uint32_t LAST_TAB_STOP = 65535;

// The properties the control sets that change the field's shape, its
// border or its font: the text is laid out again from the top.
bool isgeometry(uint32_t which) {
    switch (which) {
    case P_HEIGHT: case P_RECT: case P_WIDTH: case P_MARGINS: case P_LEFT_MARGIN: case P_RIGHT_MARGIN:
    case P_TOP_MARGIN: case P_BOTTOM_MARGIN: case P_SHOW_BORDER: case P_DISABLED: case P_ENABLED: case P_OPAQUE:
    case P_SHADOW: case P_THREE_D: case P_BORDER_WIDTH: case P_TEXT_FONT: case P_TEXT_HEIGHT: case P_TEXT_SIZE:
    case P_TEXT_STYLE:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- the rows -------------------------------------------------------------------------------

const KSPropertyTable<KSPropRow<KSField>>& KSField::proprows() {
    using R = KSPropRow<KSField>;
    constexpr R::Written redrawn = [](KSField& f, bool changed) {
        if (changed) f.reformat(false);
    };
    // A grid or a list never wraps.
    constexpr R::Written dontwrapwritten = [](KSField& f, bool changed) {
        if (f.getflag(FF_LIST_BEHAVIOR | FF_VGRID) && !f.getflag(FF_DONT_WRAP)) {
            f.setflag(true, FF_DONT_WRAP);
            changed = false;
        }
        if (changed) f.reformat(true);
    };
    constexpr R::Written vgridwritten = [](KSField& f, bool changed) {
        if (f.getflag(FF_VGRID)) f.setflag(true, FF_DONT_WRAP);
        if (changed) f.reformat(false);
    };
    constexpr R::Written barwritten = [](KSField& f, bool) {
        bool h = f.setscrollbar(false, f.getflag(F_HSCROLLBAR));
        bool v = f.setscrollbar(true, f.getflag(F_VSCROLLBAR));
        if (h || v) f.reformat(false);
    };
    static constexpr R rows[] = {
        R::flag(P_AUTO_ARM, FF_AUTO_ARM, PO_NO_REDRAW),
        R::flag(P_AUTO_HILITE, FF_NO_AUTO_HILITE, PO_NEGATE | PO_NO_REDRAW).named("autoHilite"),
        R::flag(P_AUTO_TAB, FF_AUTO_TAB, PO_NO_REDRAW).named("autoTab"),
        R::flag(P_DONT_SEARCH, FF_DONT_SEARCH, PO_NO_REDRAW).named("dontSearch"),
        R::flag(P_MULTIPLE_HILITES, FF_MULTIPLE_HILITES, PO_NO_REDRAW).named("multipleHilites"),
        R::flag(P_NONCONTIGUOUS_HILITES, FF_NONCONTIGUOUS_HILITES, PO_NO_REDRAW).named("noncontiguousHilites"),
        R::flag(P_TOGGLE_HILITES, FF_TOGGLE_HILITES, PO_NO_REDRAW).named("toggleHilites"),
        R::flag(P_FIXED_LINE_HEIGHT, FF_FIXED_LINE_HEIGHT).then(redrawn).named("fixedLineHeight"),
        R::flag(P_SHOW_LINES, FF_SHOW_LINES).then(redrawn).named("showLines"),
        R::flag(P_THREE_D_HILITE, FF_3D_HILITE).then(redrawn).named("threeDHilite"),
        R::flag(P_HGRID, FF_HGRID).then(redrawn).named("hGrid"),
        R::flag(P_VGRID, FF_VGRID).then(vgridwritten).named("vGrid"),
        R::flag(P_DONT_WRAP, FF_DONT_WRAP).then(dontwrapwritten).named("dontWrap"),
        R::flag(P_HSCROLLBAR, F_HSCROLLBAR).then(barwritten).named("hScrollbar"),
        R::flag(P_VSCROLLBAR, F_VSCROLLBAR).then(barwritten).named("vScrollbar"),
        R::text(P_LABEL, &KSField::label).with(PO_NO_REDRAW | PO_READ_BY_BASE),
        // Listed; answered by the code below or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::inherited(P_DISABLED, "disabled"),
        R::inherited(P_FIRST_INDENT, "firstIndent"),
        R::inherited(P_HILITED_LINES, "hilitedLines"),
        R::inherited(P_HSCROLL, "hScroll"),
        R::inherited(P_HTML_TEXT, "htmlText"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LIST_BEHAVIOR, "listBehavior"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_LOCK_TEXT, "lockText"),
        R::inherited(P_MARGINS, "margins"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_OPAQUE, "opaque"),
        R::inherited(P_PATTERNS, "patterns"),
        R::inherited(P_RECT, "rect"),
        R::inherited(P_SCROLLBAR_WIDTH, "scrollbarWidth"),
        R::inherited(P_SHADOW, "shadow"),
        R::inherited(P_SHADOW_OFFSET, "shadowOffset"),
        R::inherited(P_SHARED_TEXT, "sharedText"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::inherited(P_STYLE, "style"),
        R::inherited(P_TAB_STOPS, "tabStops"),
        R::inherited(P_TEXT_ALIGN, "textAlign"),
        R::inherited(P_TEXT_FONT, "textFont"),
        R::inherited(P_TEXT_HEIGHT, "textHeight"),
        R::inherited(P_TEXT_SIZE, "textSize"),
        R::inherited(P_TEXT_STYLE, "textStyle"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::inherited(P_VSCROLL, "vScroll", "scroll"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSField::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

// ---- reading --------------------------------------------------------------------------------

bool KSField::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (const KSPropRow<KSField>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    switch (which) {
    case P_STYLE: {
        const char* s = vscrollbar ? "scrolling"
                        : !getflag(F_OPAQUE) ? "transparent"
                        : getflag(F_SHADOW) ? "shadow"
                        : getflag(F_SHOW_BORDER) ? "rectangle"
                                                 : "opaque";
        ep.setstaticcstring(s);
        return true;
    }
    case P_LABEL:
        if (label.empty()) ep.copysvalue(KSString(selectedtext()));
        else ep.copysvalue(KSString(label));
        return true;
    case P_WIDE_MARGINS: ep.setboolean(int16_t(leftmargin) >= int16_t(WIDE_MARGIN)); return true;
    case P_FIRST_INDENT: ep.setint(firstindent); return true;
    case P_LOCK_TEXT: ep.setboolean(getflag(FF_LOCK_TEXT)); return true;
    case P_SHARED_TEXT: ep.setboolean(getflag(FF_SHARED_TEXT)); return true;
    case P_LIST_BEHAVIOR: ep.setboolean(getflag(FF_LIST_BEHAVIOR)); return true;
    case P_FORMATTED_WIDTH:
    case P_FORMATTED_HEIGHT: ep.setint(getformattedsize(which)); return true;
    case P_HSCROLL: ep.setint(hscroll_); return true;
    case P_VSCROLL: ep.setint(vscroll_); return true;
    case P_SCROLLBAR_WIDTH: ep.setint(int16_t(scrollbarwidth)); return true;
    case P_HTML_TEXT:
    case P_RTF_TEXT:
    case P_UNICODE_TEXT: gettextprop(partid, which, ep); return true;
    case P_TEXT: ep.copysvalue(KSString(gettext(partid))); return true;
    case P_FORMATTED_TEXT: ep.copysvalue(KSString(getformattedtext())); return true;
    case P_HILITED_LINES: ep.copysvalue(KSString(gethilitedlines())); return true;
    case P_TAB_STOPS: {
        std::string out;
        for (uint16_t stop : tabstops) {
            if (!out.empty()) out += ',';
            out += std::to_string(stop);
        }
        ep.copysvalue(KSString(out));
        return true;
    }
    case P_PAGE_HEIGHTS: ep.copysvalue(KSString(getpageheights())); return true;
    default: return KSControl::getprop(partid, which, ep, key, effective);
    }
}

int32_t KSField::getformattedsize(uint32_t which) {
    if (!opened || !paragraphs) return 0;
    if (!paragraphs->getlines()) recompute();
    // Signed throughout: a field too small for any text has a content size
    // of 0, which must not wrap the sum.
    if (which == P_FORMATTED_WIDTH) {
        int32_t w = int32_t(rect.width) + int32_t(textwidth) - getcontentwidth() + int16_t(leftmargin) +
                    int16_t(rightmargin);
        if (vscrollbar && getflag(FF_DONT_WRAP)) w += int16_t(scrollbarwidth);
        return w;
    }
    int32_t h = int32_t(rect.height) + int32_t(textheight) - getcontentheight() + int16_t(topmargin) +
                int16_t(bottommargin) - 6;
    if (hscrollbar) h += int16_t(scrollbarwidth);
    return h;
}

std::string KSField::getpageheights() {
    if (!opened || !paragraphs) return std::string();
    if (!paragraphs->getlines()) recompute();
    const int32_t page = getcontentheight();
    const uint16_t fixed = fixedheight();
    std::string out;
    auto list = [&](int32_t h) {
        if (!out.empty()) out += '\n';
        out += std::to_string(h);
    };
    int32_t left = page;
    for (KSParagraph* p : ksringsnapshot(paragraphs)) {
        KSLine* first = p->getlines();
        if (!first) continue;
        KSLine* l = first;
        do {
            int32_t h = fixed ? fixed : l->getheight();
            if (h > left) {
                if (left < page) list(page - left);
                left = page;
                if (h > page) {
                    // A line taller than a page: the paragraph is one page.
                    list(p->getheight(fixed));
                    break;
                }
            }
            left -= h;
            l = l->nextof<KSLine>();
        } while (l != first);
    }
    if (left < page) list(page - left);
    return out;
}

// ---- writing --------------------------------------------------------------------------------

bool KSField::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                      bool effective) {
    if (const KSPropRow<KSField>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, name, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    switch (which) {
    case P_STYLE: return setstyle(ep.gettext());
    case P_TRAVERSAL_ON: return setlockflag(F_TRAVERSAL_ON, ep);
    case P_LOCK_TEXT: return setlockflag(FF_LOCK_TEXT, ep);
    case P_SHARED_TEXT: return setsharedtext(ep);
    case P_LIST_BEHAVIOR: return setlistbehavior(ep);
    case P_WIDE_MARGINS: {
        bool wide;
        // A value that is no boolean fails without an error of its own.
        if (!ksstringtoboolean(ep.gettext(), wide)) return false;
        uint16_t m = wide ? WIDE_MARGIN : NARROW_MARGIN;
        if (leftmargin != m) {
            leftmargin = rightmargin = topmargin = bottommargin = m;
            reformat(false);
        }
        return true;
    }
    case P_FIRST_INDENT: {
        int32_t n;
        if (!ksstringtointeger(ep.gettext(), n) || n < INT16_MIN || n > INT16_MAX) {
            KSeerror->add(EE_MARGINS, 0, 0, ep.gettext());
            return false;
        }
        if (n != firstindent) {
            firstindent = int16_t(n);
            reformat(false);
        }
        return true;
    }
    case P_HSCROLL:
    case P_VSCROLL:
    case P_SCROLLBAR_WIDTH: return setscrollprop(which, ep);
    case P_HTML_TEXT: sethtmltext(partid, ep.gettext()); return true;
    case P_RTF_TEXT: setrtftext(partid, ep.gettext()); return true;
    case P_UNICODE_TEXT: setunicodetext(partid, ep.gettext()); return true;
    case P_TEXT:
    case P_FORMATTED_TEXT:
        if (!ep.num2str()) return false;
        settext(partid, ep.gettext(), which == P_FORMATTED_TEXT, false);
        if (which == P_FORMATTED_TEXT) reformat(true);
        return true;
    case P_HILITED_LINES:
        if (!sethilitedlines(ep.gettext(), true)) return false;
        if (opened) redraw(rect);
        return true;
    case P_TAB_STOPS: return settabstopsprop(ep.gettext());
    default:
        break;
    }
    if (!isgeometry(which)) return KSControl::setprop(partid, which, ep, name, key, effective);
    KSRectangle old = rect;
    if (!KSControl::setprop(partid, which, ep, name, key, effective)) return false;
    if (which == P_THREE_D || which == P_OPAQUE || which == P_ENABLED || which == P_DISABLED)
        for (KSControl* bar : {vscrollbar, hscrollbar})
            if (bar) {
                bar->setflag(getflag(F_3D), F_3D);
                bar->setflag(getflag(F_OPAQUE), F_OPAQUE);
                bar->setflag(getflag(F_DISABLED), F_DISABLED);
            }
    setsbrects();
    reformat(true);
    if (opened) redraw(ksunionrect(old, rect));
    return true;
}

void KSField::reformat(bool reset) {
    if (!opened || !paragraphs) return;
    KSRectangle old = rect;
    if (reset) resetscroll();
    int32_t h = hscroll_, v = vscroll_;
    recompute();
    if (!reset) {
        // Back to where the text was, as far as the new layout reaches.
        int32_t hmax, vmax;
        scrolllimits(hmax, vmax);
        hscroll_ = std::clamp(h, 0, hmax);
        setvscroll(std::clamp(v, 0, vmax));
        resetscrollbars(true);
    }
    redraw(old);
}

bool KSField::setstyle(KSString value) {
    uint32_t was = flags;
    bool hadbars = vscrollbar || hscrollbar;
    flags &= ~uint32_t(F_SHOW_BORDER | F_OPAQUE | F_SHADOW);
    if (value.equalsnocase(KSString("scrolling"))) {
        flags |= uint32_t(F_VSCROLLBAR) | F_SHOW_BORDER | F_OPAQUE;
        setscrollbar(true, true);
    } else {
        flags &= ~(uint32_t(F_HSCROLLBAR) | F_VSCROLLBAR);
        setscrollbar(true, false);
        setscrollbar(false, false);
        if (value.equalsnocase(KSString("transparent"))) flags |= F_3D;
        else if (value.equalsnocase(KSString("shadow"))) flags |= F_SHOW_BORDER | F_OPAQUE | F_SHADOW;
        else if (value.equalsnocase(KSString("opaque"))) flags |= F_OPAQUE;
        else flags |= F_SHOW_BORDER | F_OPAQUE;
    }
    if (flags != was || hadbars != (vscrollbar || hscrollbar)) {
        setsbrects();
        reformat(true);
    }
    return true;
}

bool KSField::setscrollbar(bool vertical, bool on) {
    KSControl*& bar = vertical ? vscrollbar : hscrollbar;
    if (on == (bar != nullptr)) return false;
    if (!on) {
        ksdropscrollbar(bar);
        bar = nullptr;
        return true;
    }
    if (!KSscrollbarservices.makeembedded) return false;
    bar = KSscrollbarservices.makeembedded(this);
    if (!bar) return false;
    bar->setstate(true, CS_NO_MESSAGES);
    bar->setflag(getflag(F_OPAQUE), F_OPAQUE);
    // The bar's thickness is the field's scroll bar width.
    KSRectangle r = bar->getrect();
    if (vertical) r.width = scrollbarwidth;
    else r.height = scrollbarwidth;
    bar->setrect(r);
    for (uint16_t i = 0; i < opened; i++) bar->open();
    setsbrects();
    return true;
}

bool KSField::setlockflag(uint32_t bit, KSExecContext& ep) {
    bool on;
    if (!ep.getboolean(on, 0, 0, EE_OBJECT_BOOLEAN)) return false;
    uint32_t next = on ? flags | bit : flags & ~bit;
    bool changed = next != flags;
    // A list field stays locked, and then the change always counts.
    if (islist()) {
        next |= FF_LOCK_TEXT;
        changed = true;
    }
    if (!changed) return true;
    flags = next;
    if (state & FS_IBEAM) {
        state &= ~FS_IBEAM;
        if (KSStack* s = getstack()) s->clearibeam();
    }
    if ((state & CS_KFOCUSED) && !getflag(F_TRAVERSAL_ON)) {
        unselect();
        if (KSCard* c = getcard(0)) c->kfocusnext(false);
        if (state & CS_KFOCUSED) focusout();
    }
    for (KSControl* bar : {vscrollbar, hscrollbar})
        if (bar) bar->setflag(false, F_TRAVERSAL_ON);
    reformat(false);
    return true;
}

bool KSField::setsharedtext(KSExecContext& ep) {
    bool on;
    if (!ep.getboolean(on, 0, 0, EE_OBJECT_BOOLEAN)) return false;
    if (on == getflag(FF_SHARED_TEXT)) return true;
    setflag(on, FF_SHARED_TEXT);
    if (!paragraphs) return true;
    // The text on display becomes the shared text (or the card's own):
    // the record it came from takes the other one's paragraphs.
    KSCard* c = getcard(0);
    uint32_t newid = on ? 0 : c ? c->getid() : 0;
    KSCdata* now = nullptr;
    KSCdata* was = nullptr;
    for (KSCdata* d : ksringsnapshot(cardtexts)) {
        if (d->getid() == newid) now = d;
        if (d->getid() == shownid) was = d;
    }
    if (!now) {
        now = new KSCdata(newid);
        now->appendto(cardtexts);
    }
    if (was != now) {
        if (now->isstring()) now->setparagraphs(kstexttoparagraphs(KSString(now->gettext()), this));
        KSParagraph* other = ring(now->takeparagraphs());
        if (was) was->setparagraphs(other);
        else ksdeleteparagraphs(other);
    }
    now->totop(cardtexts);
    shownid = newid;
    reformat(true);
    return true;
}

bool KSField::setlistbehavior(KSExecContext& ep) {
    bool on;
    if (!ep.getboolean(on, 0, 0, EE_OBJECT_BOOLEAN)) return false;
    bool changed = on != islist();
    setflag(on, FF_LIST_BEHAVIOR);
    if (opened && clearhilites()) redraw(rect);
    if (!changed) return true;
    if (on) {
        flags |= FF_DONT_WRAP | FF_LOCK_TEXT;
    } else if ((state & CS_KFOCUSED) && KSscreen) {
        KSscreen->addmessage(this, BLINK_MESSAGE, KSblinkrate);
    }
    reformat(true);
    return true;
}

bool KSField::settabstopsprop(KSString value) {
    std::vector<uint16_t> stops;
    uint32_t previous = 0;
    std::string_view t = value.view();
    while (!t.empty()) {
        size_t comma = t.find(',');
        std::string_view item = t.substr(0, comma);
        t = comma == std::string_view::npos ? std::string_view() : t.substr(comma + 1);
        int32_t n;
        if (!ksstringtointeger(KSString(item), n) || n <= 0) {
            KSeerror->add(EE_TAB_STOPS, 0, 0, value);
            return false;
        }
        // A number not past the previous stop is the distance from it.
        uint32_t stop = uint32_t(n) > previous ? uint32_t(n) : previous + uint32_t(n);
        // Stops are kept in 16 bits: one beyond them is refused, never wrapped.
        if (stop > LAST_TAB_STOP) {
            KSeerror->add(EE_TAB_STOPS, 0, 0, value);
            return false;
        }
        stops.push_back(uint16_t(stop));
        previous = stop;
    }
    settabstops(std::move(stops));
    reformat(true);
    return true;
}

bool KSField::setscrollprop(uint32_t which, KSExecContext& ep) {
    KSString v = ep.gettext();
    if (which == P_SCROLLBAR_WIDTH) {
        int32_t w;
        if (!ksstringtointeger(v, w) || w < INT16_MIN || w > INT16_MAX) {
            KSeerror->add(EE_SCROLLBAR_WIDTH, 0, 0, v);
            return false;
        }
        if (uint16_t(w) == scrollbarwidth) return true;
        scrollbarwidth = uint16_t(w);
        for (KSControl* bar : {vscrollbar, hscrollbar}) {
            if (!bar) continue;
            KSRectangle r = bar->getrect();
            if (bar == vscrollbar) r.width = scrollbarwidth;
            else r.height = scrollbarwidth;
            bar->setrect(r);
        }
        setsbrects();
        reformat(false);
        return true;
    }
    double d;
    if (!ksstringtonumber(v, d) || d < 0) return false;
    // A field that is not shown keeps its place.
    if (!opened || !paragraphs) return true;
    int64_t to = int64_t(std::min(d, 2147483647.0));
    if (which == P_HSCROLL) hscroll(int32_t(to - hscroll_), true);
    else vscroll(int32_t(to - vscroll_), true);
    resetscrollbars(true);
    return true;
}
