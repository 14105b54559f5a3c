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

}  // namespace

// ---- the rows -------------------------------------------------------------------------------

// The functions of the field's rows.
struct KSFieldProps {
    // The bit is a template argument, so one body yields a plain function pointer per flag that
    // fits the row table. It serves flags that are read like any other but whose writing needs a
    // function of its own, such as sharedText.
    template <uint32_t BIT> static bool getbit(KSField& f, KSPropCall& c) {
        c.ep.setboolean(f.getflag(BIT));
        return true;
    }
    // lockText and traversalOn.
    template <uint32_t BIT> static bool setlock(KSField& f, KSPropCall& c) { return f.setlockflag(BIT, c.ep); }

    // The style is worked out from the bar and three flags and is not stored, so the order of the
    // tests decides. A field with F_OPAQUE, F_SHADOW and F_SHOW_BORDER answers "shadow", because
    // the shadow is asked before the border, and a vertical bar outranks all the flags.
    static bool getstyle(KSField& f, KSPropCall& c) {
        const char* s = f.vscrollbar ? "scrolling"
                        : !f.getflag(F_OPAQUE) ? "transparent"
                        : f.getflag(F_SHADOW) ? "shadow"
                        : f.getflag(F_SHOW_BORDER) ? "rectangle"
                                                   : "opaque";
        c.ep.setstaticcstring(s);
        return true;
    }
    static bool setstyle(KSField& f, KSPropCall& c) { return f.setstyle(c.ep.gettext()); }

    // Without a label of its own, the selected text.
    static bool getlabel(KSField& f, KSPropCall& c) {
        if (f.label.empty()) c.ep.copysvalue(KSString(f.selectedtext()));
        else c.ep.copysvalue(KSString(f.label));
        return true;
    }
    static bool setlabel(KSField& f, KSPropCall& c) {
        f.label.assign(c.ep.gettext().view());
        return true;
    }

    static bool getwidemargins(KSField& f, KSPropCall& c) {
        // The margin is read as a signed 16-bit number: a stored 65535 counts as -1 and is not
        // wide. The left margin alone decides.
        c.ep.setboolean(int16_t(f.leftmargin) >= int16_t(WIDE_MARGIN));
        return true;
    }
    static bool setwidemargins(KSField& f, KSPropCall& c) {
        bool wide;
        // A value that is no boolean fails without an error of its own.
        if (!ksstringtoboolean(c.ep.gettext(), wide)) return false;
        uint16_t m = wide ? WIDE_MARGIN : NARROW_MARGIN;
        if (f.leftmargin != m) {
            f.leftmargin = f.rightmargin = f.topmargin = f.bottommargin = m;
            f.reformat(false);
        }
        return true;
    }

    static bool getfirstindent(KSField& f, KSPropCall& c) {
        c.ep.setint(f.firstindent);
        return true;
    }
    static bool setfirstindent(KSField& f, KSPropCall& c) {
        int32_t n;
        // The range is checked before the cast to 16 bits below. Without it 40000 would be stored
        // as -25536.
        if (!ksstringtointeger(c.ep.gettext(), n) || n < INT16_MIN || n > INT16_MAX) {
            KSeerror->add(EE_MARGINS, 0, 0, c.ep.gettext());
            return false;
        }
        // An unchanged value costs no layout. A changed one keeps the reader's place, as
        // reformat(false) restores the scroll offsets.
        if (n != f.firstindent) {
            f.firstindent = int16_t(n);
            f.reformat(false);
        }
        return true;
    }

    static bool getformattedsize(KSField& f, KSPropCall& c) {
        // Width and height share this function; the property number in the call tells
        // getformattedsize which one to work out.
        c.ep.setint(f.getformattedsize(c.which));
        return true;
    }
    static bool gethscroll(KSField& f, KSPropCall& c) {
        c.ep.setint(f.hscroll_);
        return true;
    }
    static bool getvscroll(KSField& f, KSPropCall& c) {
        c.ep.setint(f.vscroll_);
        return true;
    }
    static bool setscroll(KSField& f, KSPropCall& c) { return f.setscroll(c.which == P_HSCROLL, c.ep); }
    static bool getscrollbarwidth(KSField& f, KSPropCall& c) {
        // The width is kept unsigned but read back signed, the counterpart of setscrollbarwidth:
        // -1 is stored as 65535 and answered as -1.
        c.ep.setint(int16_t(f.scrollbarwidth));
        return true;
    }
    static bool setscrollbarwidth(KSField& f, KSPropCall& c) { return f.setscrollbarwidth(c.ep); }

    // htmlText, rtfText and unicodeText.
    static bool getstyledtext(KSField& f, KSPropCall& c) {
        f.gettextprop(c.partid, c.which, c.ep);
        return true;
    }
    static bool setstyledtext(KSField& f, KSPropCall& c) {
        f.setstyledtext(c.partid, c.which, c.ep.gettext());
        return true;
    }

    static bool gettext(KSField& f, KSPropCall& c) {
        c.ep.copysvalue(KSString(f.gettext(c.partid)));
        return true;
    }
    static bool getformattedtext(KSField& f, KSPropCall& c) {
        c.ep.copysvalue(KSString(f.getformattedtext()));
        return true;
    }
    // text and formattedText.
    static bool settext(KSField& f, KSPropCall& c) {
        if (!c.ep.num2str()) return false;
        bool formatted = c.which == P_FORMATTED_TEXT;
        f.settext(c.partid, c.ep.gettext(), formatted, false);
        if (formatted) f.reformat(true);
        return true;
    }

    static bool gethilitedlines(KSField& f, KSPropCall& c) {
        c.ep.copysvalue(KSString(f.gethilitedlines()));
        return true;
    }
    static bool sethilitedlines(KSField& f, KSPropCall& c) {
        if (!f.sethilitedlines(c.ep.gettext(), true)) return false;
        if (f.opened) f.redraw(f.rect);
        return true;
    }

    static bool gettabstops(KSField& f, KSPropCall& c) {
        std::string out;
        // The stops are given as positions, even where they were set as distances: "100,50" is
        // kept as 100 and 150 and reads back as "100,150".
        for (uint16_t stop : f.tabstops) {
            if (!out.empty()) out += ',';
            out += std::to_string(stop);
        }
        c.ep.copysvalue(KSString(out));
        return true;
    }
    static bool settabstops(KSField& f, KSPropCall& c) { return f.settabstopsprop(c.ep.gettext()); }

    static bool getpageheights(KSField& f, KSPropCall& c) {
        c.ep.copysvalue(KSString(f.getpageheights()));
        return true;
    }

    static bool setsharedtext(KSField& f, KSPropCall& c) { return f.setsharedtext(c.ep); }
    static bool setlistbehavior(KSField& f, KSPropCall& c) { return f.setlistbehavior(c.ep); }

    // What the control sets of the field's shape, its border or its font:
    // the text is laid out again from the top. With bars, the scroll bars
    // take the field's look.
    static bool relayout(KSField& f, KSPropCall& c, bool bars) {
        // The base call below may move or resize the field, so the old rectangle is kept first;
        // the redraw at the end covers the union of both and so also repaints the area the field
        // has left.
        KSRectangle old = f.rect;
        // The call names KSControl outright. Going through the field's own setprop would find the
        // same row again and recurse without end. A refused value returns here, before bars or
        // layout are touched.
        if (!f.KSControl::setprop(c.partid, c.which, c.ep, c.name, c.key, c.effective)) return false;
        if (bars)
            for (KSControl* bar : {f.vscrollbar, f.hscrollbar})
                if (bar) {
                    bar->setflag(f.getflag(F_3D), F_3D);
                    bar->setflag(f.getflag(F_OPAQUE), F_OPAQUE);
                    bar->setflag(f.getflag(F_DISABLED), F_DISABLED);
                }
        f.setsbrects();
        f.reformat(true);
        if (f.opened) f.redraw(ksunionrect(old, f.rect));
        return true;
    }
    static bool setshape(KSField& f, KSPropCall& c) { return relayout(f, c, false); }
    static bool setlook(KSField& f, KSPropCall& c) { return relayout(f, c, true); }
};

// One table built at compile time serves listproperties, getprop and setprop, so reading, writing
// and listing cannot drift apart. The lambdas ahead of it are follow-ups for flag rows: they run
// once the bit is written and bring dependent flags, bars and layout in line with it.
const KSPropertyTable<KSPropRow<KSField>>& KSField::proprows() {
    using R = KSPropRow<KSField>;
    using P = KSFieldProps;
    constexpr R::Written redrawn = [](KSField& f, bool changed) {
        if (changed) f.reformat(false);
    };
    // A grid or a list never wraps.
    constexpr R::Written dontwrapwritten = [](KSField& f, bool changed) {
        // Clearing dontWrap on a list or grid field is undone here. The bit is set again and the
        // change forgotten, since nothing differs from before and a layout from the top would lose
        // the scroll place for no reason.
        if (f.getflag(FF_LIST_BEHAVIOR | FF_VGRID) && !f.getflag(FF_DONT_WRAP)) {
            f.setflag(true, FF_DONT_WRAP);
            changed = false;
        }
        if (changed) f.reformat(true);
    };
    constexpr R::Written vgridwritten = [](KSField& f, bool changed) {
        // The grid forces dontWrap before the layout, so that reformat already sees both bits.
        // Turning the grid off leaves dontWrap as it is.
        if (f.getflag(FF_VGRID)) f.setflag(true, FF_DONT_WRAP);
        if (changed) f.reformat(false);
    };
    constexpr R::Written barwritten = [](KSField& f, bool) {
        // The "changed" argument is ignored, because setscrollbar compares the flag with the bar
        // that really exists. Both bars are brought in line with their flags, and the text is laid
        // out again only if one was made or removed.
        bool h = f.setscrollbar(false, f.getflag(F_HSCROLLBAR));
        bool v = f.setscrollbar(true, f.getflag(F_VSCROLLBAR));
        if (h || v) f.reformat(false);
    };
    // A row with PO_NEGATE stores the opposite of its property: setting autoHilite to true clears
    // FF_NO_AUTO_HILITE. Where a row has a null reader, the field supplies no function for reading
    // and only the writing is special.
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
        R::call(P_LABEL, P::getlabel, P::setlabel),
        R::call(P_WIDE_MARGINS, P::getwidemargins, P::setwidemargins),
        R::call(P_FORMATTED_WIDTH, P::getformattedsize),
        R::call(P_FORMATTED_HEIGHT, P::getformattedsize),
        R::call(P_RTF_TEXT, P::getstyledtext, P::setstyledtext),
        R::call(P_UNICODE_TEXT, P::getstyledtext, P::setstyledtext),
        R::call(P_TEXT, P::gettext, P::settext),
        R::call(P_FORMATTED_TEXT, P::getformattedtext, P::settext),
        R::call(P_PAGE_HEIGHTS, P::getpageheights),
        R::call(P_HEIGHT, nullptr, P::setshape),
        R::call(P_WIDTH, nullptr, P::setshape),
        R::call(P_LEFT_MARGIN, nullptr, P::setshape),
        R::call(P_RIGHT_MARGIN, nullptr, P::setshape),
        R::call(P_TOP_MARGIN, nullptr, P::setshape),
        R::call(P_BOTTOM_MARGIN, nullptr, P::setshape),
        R::call(P_ENABLED, nullptr, P::setlook),
        // Listed; answered by the functions above or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::call(P_BORDER_WIDTH, nullptr, P::setshape).named("borderWidth"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::call(P_DISABLED, nullptr, P::setlook).named("disabled"),
        R::call(P_FIRST_INDENT, P::getfirstindent, P::setfirstindent).named("firstIndent"),
        R::call(P_HILITED_LINES, P::gethilitedlines, P::sethilitedlines).named("hilitedLines"),
        R::call(P_HSCROLL, P::gethscroll, P::setscroll).named("hScroll"),
        R::call(P_HTML_TEXT, P::getstyledtext, P::setstyledtext).named("htmlText"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LAYER, "layer"),
        R::call(P_LIST_BEHAVIOR, P::getbit<FF_LIST_BEHAVIOR>, P::setlistbehavior).named("listBehavior"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::call(P_LOCK_TEXT, P::getbit<FF_LOCK_TEXT>, P::setlock<FF_LOCK_TEXT>).named("lockText"),
        R::call(P_MARGINS, nullptr, P::setshape).named("margins"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::call(P_OPAQUE, nullptr, P::setlook).named("opaque"),
        R::inherited(P_PATTERNS, "patterns"),
        R::call(P_RECT, nullptr, P::setshape).named("rect"),
        R::call(P_SCROLLBAR_WIDTH, P::getscrollbarwidth, P::setscrollbarwidth).named("scrollbarWidth"),
        R::call(P_SHADOW, nullptr, P::setshape).named("shadow"),
        R::inherited(P_SHADOW_OFFSET, "shadowOffset"),
        R::call(P_SHARED_TEXT, P::getbit<FF_SHARED_TEXT>, P::setsharedtext).named("sharedText"),
        R::call(P_SHOW_BORDER, nullptr, P::setshape).named("showBorder"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::call(P_STYLE, P::getstyle, P::setstyle).named("style"),
        R::call(P_TAB_STOPS, P::gettabstops, P::settabstops).named("tabStops"),
        R::inherited(P_TEXT_ALIGN, "textAlign"),
        R::call(P_TEXT_FONT, nullptr, P::setshape).named("textFont"),
        R::call(P_TEXT_HEIGHT, nullptr, P::setshape).named("textHeight"),
        R::call(P_TEXT_SIZE, nullptr, P::setshape).named("textSize"),
        R::call(P_TEXT_STYLE, nullptr, P::setshape).named("textStyle"),
        R::call(P_THREE_D, nullptr, P::setlook).named("threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::call(P_TRAVERSAL_ON, nullptr, P::setlock<F_TRAVERSAL_ON>).named("traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::call(P_VSCROLL, P::getvscroll, P::setscroll).named("vScroll", "scroll"),
    };
    // Both the rows and the table are static, so the reference handed out stays valid for the
    // whole run and is shared by all fields.
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSField::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

// ---- reading --------------------------------------------------------------------------------

bool KSField::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    // The field's own rows are asked first and KSControl answers what they do not. A read has no
    // property name to pass on, hence the empty string in the call.
    if (const KSPropRow<KSField>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSControl::getprop(partid, which, ep, key, effective);
}

// Answers how large the field would have to be to show its whole text: its present size, plus what
// the text exceeds the content area by, plus the margins. With a width of 200, a text width of
// 300, a content width of 180 and margins of 8, that is 200 + 300 - 180 + 16 = 336. A closed field
// answers 0.
int32_t KSField::getformattedsize(uint32_t which) {
    if (!opened || !paragraphs) return 0;
    // A first paragraph without lines has not been laid out yet, and the text sizes used below
    // come from the layout.
    if (!paragraphs->getlines()) recompute();
    // Signed throughout: a field too small for any text has a content size
    // of 0, which must not wrap the sum.
    if (which == P_FORMATTED_WIDTH) {
        freshwidth();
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

// Fills pages as high as the content area with whole lines and lists the height used on each, one
// per row. With a page of 100 and seven lines of 30, three lines fit at a time, so the answer is
// 90, 90 and 30.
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
            // A fixed height of 0 means that none is set, and the line's own height counts.
            int32_t h = fixed ? fixed : l->getheight();
            if (h > left) {
                // A page on which nothing stands yet has left equal to page and is not listed, so
                // no entry of 0 can appear.
                if (left < page) list(page - left);
                left = page;
                if (h > page) {
                    // A line taller than a page: the paragraph is one page.
                    list(p->getheight(fixed));
                    // The paragraph's full height has just been listed, so its remaining lines
                    // must not be counted again. The page is still empty at this point, and the
                    // next paragraph starts on it.
                    break;
                }
            }
            left -= h;
            l = l->nextof<KSLine>();
        } while (l != first);
    }
    // The last page is seldom full; what was used of it is listed here.
    if (left < page) list(page - left);
    return out;
}

// ---- writing --------------------------------------------------------------------------------

bool KSField::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString name, KSString key,
                      bool effective) {
    // Writing takes the same path as reading: a row of the field's own if there is one, else
    // KSControl. False means the value was refused.
    if (const KSPropRow<KSField>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, name, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSControl::setprop(partid, which, ep, name, key, effective);
}

// Lays the text out again after a property change. With reset the text goes back to the top;
// without it the offsets are kept as far as the new limits allow, so a vertical offset of 500
// becomes 320 if the text now scrolls no further than 320. A closed or empty field returns at
// once, so callers need not test for that.
void KSField::reformat(bool reset) {
    if (!opened || !paragraphs) return;
    KSRectangle old = rect;
    if (reset) resetscroll();
    // The offsets are put aside before recompute, because the limits to hold them against are
    // known only after it.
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

// Clears the look flags and sets those of the named style. A word that is none of the known ones
// gives the look of "rectangle", so the method has no failure. "scrolling" leaves a horizontal bar
// alone, while the other styles remove both bars.
bool KSField::setstyle(KSString value) {
    uint32_t was = flags;
    bool hadbars = vscrollbar || hscrollbar;
    flags &= ~uint32_t(F_SHOW_BORDER | F_OPAQUE | F_SHADOW);
    if (value.equalsnocase(KSString("scrolling"))) {
        flags |= uint32_t(F_VSCROLLBAR) | F_SHOW_BORDER | F_OPAQUE;
        // The flags have to be set before this call, as a new bar copies F_OPAQUE from the field.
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
    // If the flags end as they began and there are still bars, or still none, the text is not laid
    // out and keeps its scroll place.
    if (flags != was || hadbars != (vscrollbar || hscrollbar)) {
        setsbrects();
        reformat(true);
    }
    return true;
}

// Makes or removes one bar and returns true only if it did, which tells the caller whether a
// layout is due. It neither lays the text out nor touches F_HSCROLLBAR or F_VSCROLLBAR; both are
// left to the caller.
bool KSField::setscrollbar(bool vertical, bool on) {
    // A reference to the member itself, so that the assignments below change the field's pointer
    // and not a copy.
    KSControl*& bar = vertical ? vscrollbar : hscrollbar;
    if (on == (bar != nullptr)) return false;
    if (!on) {
        ksdropscrollbar(bar);
        bar = nullptr;
        return true;
    }
    // The function that makes bars is installed from elsewhere and may be absent. Then there is no
    // bar, and false tells the caller to skip the layout.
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
    // opened is a count, not a yes or no: a field opened twice opens its new bar twice, and a
    // closed field does not open it at all.
    for (uint16_t i = 0; i < opened; i++) bar->open();
    setsbrects();
    return true;
}

bool KSField::setlockflag(uint32_t bit, KSExecContext& ep) {
    bool on;
    if (!ep.getboolean(on, 0, 0, EE_OBJECT_BOOLEAN)) return false;
    // The new flags are worked out aside, so that an unchanged value can return without touching
    // focus, cursor or layout.
    uint32_t next = on ? flags | bit : flags & ~bit;
    bool changed = next != flags;
    // A list field stays locked, and then the change always counts.
    if (islist()) {
        next |= FF_LOCK_TEXT;
        changed = true;
    }
    if (!changed) return true;
    // Stored before the focus test below, which must see the new value of F_TRAVERSAL_ON.
    flags = next;
    if (state & FS_IBEAM) {
        state &= ~FS_IBEAM;
        if (KSStack* s = getstack()) s->clearibeam();
    }
    // A field that may no longer be traversed has to give up the keyboard focus. The card is asked
    // to move it on first; if the focus is still here afterwards, the field drops it itself.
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
    // This early return matters: the steps below exchange texts between records, which must happen
    // only when the flag really turns over.
    if (on == getflag(FF_SHARED_TEXT)) return true;
    setflag(on, FF_SHARED_TEXT);
    if (!paragraphs) return true;
    // The text on display becomes the shared text (or the card's own):
    // the record it came from takes the other one's paragraphs.
    KSCard* c = getcard(0);
    // Id 0 is the key of the shared text, a card's id the key of its own. Without a card the key
    // is 0 in either case.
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
    // The paragraphs on display stay where they are; only the filing changes. If card 12 shows "A"
    // while the shared record holds "B", turning sharing on moves "B" into the record of card 12,
    // and "A" now counts as the shared text under id 0.
    if (was != now) {
        // Only a ring of paragraphs can be handed over, so a record still holding a plain string
        // is converted first.
        if (now->isstring()) now->setparagraphs(kstexttoparagraphs(KSString(now->gettext()), this));
        KSParagraph* other = ring(now->takeparagraphs());
        // Without a record for the text shown so far nobody would own the other paragraphs, so
        // they are deleted.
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
    // Compared before the flag is written. The hilites are cleared even if the value stays the
    // same, but the layout waits for a real change.
    bool changed = on != islist();
    setflag(on, FF_LIST_BEHAVIOR);
    if (opened && clearhilites()) redraw(rect);
    if (!changed) return true;
    if (on) {
        // A list needs both bits. Turning the list behavior off again does not clear them.
        flags |= FF_DONT_WRAP | FF_LOCK_TEXT;
    } else if ((state & CS_KFOCUSED) && KSscreen) {
        // A field that has the focus while it stops being a list needs the blink tick started
        // again.
        KSscreen->addmessage(this, BLINK_MESSAGE, KSblinkrate);
    }
    reformat(true);
    return true;
}

// Reads the whole list into a local vector first, so a bad item leaves the present stops alone.
// "100,50,200" gives 100, 150 and 200: 50 does not pass 100 and counts as a distance, while 200
// passes 150 and counts as a position. An empty value removes the stops.
bool KSField::settabstopsprop(KSString value) {
    std::vector<uint16_t> stops;
    uint32_t previous = 0;
    std::string_view t = value.view();
    while (!t.empty()) {
        size_t comma = t.find(',');
        std::string_view item = t.substr(0, comma);
        t = comma == std::string_view::npos ? std::string_view() : t.substr(comma + 1);
        int32_t n;
        // Zero and negative numbers are refused. Together with the distance rule below, this makes
        // the stops strictly rising.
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

bool KSField::setscrollbarwidth(KSExecContext& ep) {
    KSString v = ep.gettext();
    int32_t w;
    if (!ksstringtointeger(v, w) || w < INT16_MIN || w > INT16_MAX) {
        KSeerror->add(EE_SCROLLBAR_WIDTH, 0, 0, v);
        return false;
    }
    // Compared in the stored 16-bit form, so that a negative width given twice is also seen as
    // unchanged.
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

bool KSField::setscroll(bool horizontal, KSExecContext& ep) {
    double d;
    // The condition is written as a negated range so that a NaN, which fails every comparison, is
    // refused too.
    if (!ksstringtonumber(ep.gettext(), d) || !(d >= 0 && d <= 4294967295.0)) return false;
    // A field that is not shown keeps its place.
    if (!opened || !paragraphs) return true;
    // Larger numbers are accepted but cut to the signed 32-bit range. The scroll methods take a
    // distance, hence the difference: from 40 to 100 is a scroll by 60.
    int64_t to = int64_t(std::min(d, 2147483647.0));
    if (horizontal) hscroll(int32_t(to - hscroll_), true);
    else vscroll(int32_t(to - vscroll_), true);
    resetscrollbars(true);
    return true;
}
