// The scrollbar's geometry (bar, thumb, the theme's widget description)
// and how it follows the pointer and the keyboard: the press on an arrow,
// a page area or the thumb, the auto-repeat through the engine timer, the
// thumb drag, the theme's hover, the release and the navigation keys.
// Every move goes through update.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "object/card.h"
#include "object/globalproperties.h"
#include "object/keysyms.h"
#include "object/screen.h"
#include "object/stack.h"
#include "scrollbar.h"

// The step being repeated by the held press, shared by every scrollbar. mdown sets it from
// hittest, and timer and repeatstep read it. SM_NONE ends the repeat, which mup and a finished
// page scroll rely on.
uint8_t KSscrollmode = SM_NONE;
// The thumbPosition at the moment the thumb was pressed. A drag adds its whole distance to this
// value and not to the last position.
double KSdragorigin = 0;
// The theme part last found under the pointer, kept so that mfocus redraws only when the part
// changes.
uint32_t KShoverpart = WIDGET_PART_NONE;
// The storage behind the data pointer that getwidgetinfo hands out. Each call overwrites it, so a
// KSWidgetInfo describes its bar only until the next call for any bar.
double KSwidgetvalues[WIDGET_NSCROLLVALUES] = {};

namespace {

// The two message names tell timer whether the long first delay or the short repeat delay comes
// next.
constexpr const char* FIRST_STEP = "internal";
constexpr const char* NEXT_STEP = "internal2";

// The state bit that shows as the widget's hilite.
constexpr uint32_t CS_SB_HILITED = 0x40;
// Attribute bits: a vertical bar; a shown value (the theme's tick bit).
constexpr uint32_t WIDGET_VERTICAL = 0x4000;
// The theme type whose metric 11 sets the smallest bar with arrows.
constexpr uint32_t THEME_METRICS = 8;
constexpr uint32_t METRIC_SCROLLBAR = 11;
// The smallest thickness of a bar with arrows, and the native theme's.
constexpr int32_t MIN_ARROWS = 10;
constexpr int32_t MIN_ARROWS_NATIVE = 14;
// Fixed thumbs; the smallest proportional thumb outside the plain
// Macintosh look; the thumbs of scales.
constexpr int32_t FIXED_THUMB = 17;
constexpr int32_t MIN_THUMB = 8;
constexpr int32_t MOTIF_SCALE_THUMB = 30;
constexpr int32_t MAC_SCALE_THUMB_WIDTH = 15;
constexpr int32_t MAC_SCALE_THUMB_HEIGHT = 16;
constexpr int32_t SCALE_THUMB = 11;
// The bar height at which a scale's thumb has its full SCALE_THUMB width; lower bars shrink it in
// proportion.
constexpr int32_t SCALE_HEIGHT = 26;
// The native theme's thumb takes this much of the track from a drag.
constexpr int32_t NATIVE_DRAG_ALLOWANCE = 16;

// The tool of the object's own stack, or the global one when the object has no stack.
uint32_t toolof(KSObject* o) {
    KSStack* s = o->getstack();
    return s ? s->gettool(o) : KScurtool;
}

// A rectangle from 64-bit edges, kept inside the coordinate space; a
// negative extent becomes 0.
KSRectangle makerect(int64_t x, int64_t y, int64_t w, int64_t h) {
    auto c16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); };
    auto u16 = [](int64_t v) { return uint16_t(std::clamp<int64_t>(v, 0, UINT16_MAX)); };
    return {c16(x), c16(y), u16(w), u16(h)};
}

// A finite value as a pixel count, 0 for what is not a number.
int64_t pixels(double v) {
    if (!std::isfinite(v)) return 0;
    // The clamp keeps the conversion to an integer defined for huge values. The fraction is cut
    // toward zero: 3.9 gives 3 and -3.9 gives -3.
    return int64_t(std::clamp(v, -1e9, 1e9));
}

// Where the thumb was pressed: a drag moves it by the pointer's distance
// from here.
int16_t pressx = 0;
int16_t pressy = 0;

} // namespace

// ---- geometry -------------------------------------------------------------------------

bool KSScrollbar::plainmac() { return KSlookandfeel == LOOK_MACINTOSH && !KStheme; }

// Support is asked for the bar's current type, so a theme may draw the scrollbars while the scales
// fall back to the built-in geometry.
bool KSScrollbar::themed() { return KStheme && KStheme->iswidgetsupported(getwidgettype()); }

// The part of rect that holds the bar itself, without the Motif focus border and the room for a
// shown value. A vertical bar keeps its left side, a horizontal Motif bar its bottom; in the other
// looks a horizontal bar keeps its full height.
KSRectangle KSScrollbar::getbarrect() {
    KSRectangle r = rect;
    bool motif = KSlookandfeel == LOOK_MOTIF;
    if (motif && (state & CS_KFOCUSED) && focusborder()) r = ksreducerect(r, KSfocuswidth);
    if (flags & F_SB_SHOW_VALUE) {
        if (isvertical()) {
            r.width = std::min(r.width, barwidth);
        } else if (motif) {
            // The height is held in h first, because the bottom edge on the next line must still
            // come from the full height.
            uint16_t h = std::min(r.height, barwidth);
            r.y = int16_t(std::clamp<int32_t>(r.bottom() - h, INT16_MIN, INT16_MAX));
            r.height = h;
        }
    }
    return r;
}

// Chooses the theme's widget type from the flags and then from the size. With a minimum of 10, a
// horizontal bar 9 high is small; a vertical bar 16 wide is small below a height of 48, three
// times its width.
uint32_t KSScrollbar::getwidgettype() {
    if (flags & F_SB_PROGRESS) return WIDGET_PROGRESSBAR;
    if (flags & F_SB_SCALE) return WIDGET_SLIDER;
    // The metric can lower this minimum but not raise it: a metric of 13 gives 8, while 17 gives
    // 12 and is held at 10.
    int32_t minimum = MIN_ARROWS;
    if (KStheme && KStheme->gettype() == THEME_NATIVE) minimum = MIN_ARROWS_NATIVE;
    else if (KStheme && KStheme->gettype() == THEME_METRICS)
        minimum = std::min<int32_t>(KStheme->getmetric(METRIC_SCROLLBAR) - 5, MIN_ARROWS);
    bool small = rect.width < minimum;
    if (isvertical()) small = small || int32_t(rect.height) < 3 * int32_t(rect.width);
    else small = small || rect.height < minimum;
    return small ? WIDGET_SMALLSCROLLBAR : WIDGET_SCROLLBAR;
}

// Describes the bar to the theme, with the active part taken from the drag state first and from
// KSscrollmode otherwise. The values go into the shared KSwidgetvalues, so a caller that wants
// another position must write it after this call.
void KSScrollbar::getwidgetinfo(KSWidgetInfo& w) {
    w = KSWidgetInfo{};
    w.type = getwidgettype();
    // A selected bar shows neither the pressed nor the hover look.
    bool selected = state & CS_SELECTED;
    if (isdisabled()) w.state |= WIDGET_DISABLED;
    if ((state & CS_MOUSE_DOWN) && !selected) w.state |= WIDGET_PRESSED;
    if (state & CS_SB_HILITED) w.state |= WIDGET_HILITED;
    if (hovered && !selected) w.state |= WIDGET_HOVER;
    if (state & CS_KFOCUSED) w.state |= WIDGET_FOCUSED;
    if (rect.height > rect.width) w.attributes |= WIDGET_VERTICAL;
    if (flags & F_SB_SHOW_VALUE) w.attributes |= WIDGET_TICKS;
    if (state & CS_SB_THUMB) w.part = WIDGET_PART_THUMB;
    else {
        switch (KSscrollmode) {
        case SM_LINE_DEC: w.part = WIDGET_PART_DECREMENT; break;
        case SM_LINE_INC: w.part = WIDGET_PART_INCREMENT; break;
        case SM_PAGE_DEC: w.part = WIDGET_PART_PAGEDECREMENT; break;
        case SM_PAGE_INC: w.part = WIDGET_PART_PAGEINCREMENT; break;
        default: w.part = WIDGET_PART_THUMB; break;
        }
    }
    KSwidgetvalues[WIDGET_MINIMUM] = startValue;
    KSwidgetvalues[WIDGET_VALUE] = thumbPosition;
    KSwidgetvalues[WIDGET_MAXIMUM] = endValue;
    KSwidgetvalues[WIDGET_THUMBSIZE] = thumbSize;
    KSwidgetvalues[WIDGET_TICKSPAN] = pageInc;
    KSwidgetvalues[WIDGET_TICKBASE] = lineInc;
    w.datakind = WIDGET_DATA_SCROLLVALUES;
    w.data = KSwidgetvalues;
}

// Computes the thumb for any position, not just the current one. Without a theme it works along
// and across the bar, so that both orientations share the arithmetic, and swaps the axes back at
// the end.
KSRectangle KSScrollbar::getthumbrect(double position) {
    if (themed()) {
        KSWidgetInfo w;
        getwidgetinfo(w);
        w.part = WIDGET_PART_THUMB;
        // Must follow getwidgetinfo, which has just stored thumbPosition in this slot.
        KSwidgetvalues[WIDGET_VALUE] = position;
        KSRectangle result{};
        KStheme->getwidgetrect(w, WIDGET_RECT_PART, rect, result);
        return result;
    }
    bool motif = KSlookandfeel == LOOK_MOTIF, mac = plainmac();
    bool scale = flags & F_SB_SCALE, vertical = isvertical();
    KSRectangle r = getbarrect();
    // The sides without the Motif focus border, which would make a bar
    // with the focus lose its thumb.
    int32_t longside = std::max(r.width, r.height), shortside = std::min(r.width, r.height);
    // A horizontal scale outside the Motif look keeps its full rectangle; every other bordered bar
    // loses the border before the track is measured.
    if (getflag(F_SHOW_BORDER) && !(scale && !vertical && !motif)) r = ksreducerect(r, mac ? 1 : borderwidth);
    double range = endValue - startValue;
    // Along the bar (a) and across it (c).
    int64_t a0 = vertical ? r.y : r.x, alen = vertical ? r.height : r.width;
    int64_t c0 = vertical ? r.x : r.y, clen = vertical ? r.width : r.height;
    int64_t t0 = a0, tlen = 0, u0 = c0, ulen = clen;
    // The position as a fraction of the signed range, so reversed ranges work too: from 100 to 0,
    // position 25 gives -75 / -100 = 0.75. An empty range gives 0 instead of a division by zero.
    double along = range != 0 ? (position - startValue) / range : 0;
    if (scale) {
        int64_t start = a0, travel = alen, thumb = MOTIF_SCALE_THUMB;
        if (vertical) {
            travel = alen;
        } else if (motif) {
        } else if (mac) {
            thumb = MAC_SCALE_THUMB_WIDTH;
            start = a0 + 7;
            travel = alen - 11;
            ulen = MAC_SCALE_THUMB_HEIGHT;
            u0 = c0 + 1;
        } else {
            // A bar 13 high gets a thumb 13 * 11 / 26 = 5 wide and, by the next line, 7 high.
            // Below a height of 6 the thumb's height turns negative and makerect makes it 0.
            thumb = clen > 25 ? SCALE_THUMB : clen * SCALE_THUMB / SCALE_HEIGHT;
            ulen = std::min<int64_t>(clen, SCALE_HEIGHT) - 6;
            u0 = c0 + 3;
        }
        tlen = thumb;
        t0 = start + pixels(double(travel - thumb) * along);
    } else {
        // The arrows are squares as long as the bar is thick, so the track starts one thickness
        // in.
        int64_t trackstart = a0 + clen;
        if (KSproportionalthumbs) {
            // A bar 200 long and 16 thick has a track of 169. With a range of 100 and a thumbSize
            // of 20 the thumb is 33 long; at position 80 it starts at 16 + 135 = 151 and ends at
            // 184, where the far arrow begins.
            int64_t track = alen - 2 * clen + 1;
            double arange = std::fabs(range);
            if (range != 0 && arange != thumbSize) {
                t0 = trackstart + pixels((position - startValue) * double(track) / range);
                double len = double(track) * thumbSize / arange;
                int64_t minimum = mac ? clen : MIN_THUMB;
                tlen = pixels(len);
                if (tlen < minimum) {
                    // A thumb enlarged to the minimum is moved back by a share of the added length
                    // that grows with the position. At the end of a rising range the share is the
                    // whole addition, so the larger thumb does not run over the far arrow.
                    t0 -= pixels((double(minimum) - len) * (position + thumbSize - startValue) / arange);
                    tlen = minimum;
                }
                t0 = std::max(t0, trackstart);
            } else {
                // With an empty range, or a thumb as large as the range, there is nowhere to
                // scroll: the thumb fills the track, and the divisions above are avoided.
                t0 = trackstart;
                tlen = track - 1;
            }
        } else {
            // A fixed thumb reaches the end of its travel when the position is thumbSize short of
            // the end value, so the range is shortened toward 0 by that much. With a range of 100
            // and a size of 20, position 80 is the full travel. If nothing is left, the thumb
            // stays at the start.
            double d = range < 0 ? range + thumbSize : range - thumbSize;
            tlen = FIXED_THUMB;
            t0 = trackstart;
            if (d != 0) t0 += pixels(double(alen - 2 * clen - FIXED_THUMB) * (position - startValue) / d);
        }
        // A thumbSize of 0 or a bar no longer than three times its thickness, such as 48 by 16,
        // has no thumb. Progress bars are exempt.
        if (!(flags & F_SB_PROGRESS) && (thumbSize == 0 || longside <= 3 * shortside)) tlen = 0;
    }
    return vertical ? makerect(u0, t0, ulen, tlen) : makerect(t0, u0, tlen, ulen);
}

// The square at the start of the bar, or at its end when last is true. The sides come from
// getbarrect, so the room for a shown value is not included.
KSRectangle KSScrollbar::arrowrect(bool last) {
    KSRectangle r = getbarrect();
    if (isvertical()) return makerect(r.x, last ? int64_t(r.bottom()) - r.width : r.y, r.width, r.width);
    return makerect(last ? int64_t(r.right()) - r.height : r.x, r.y, r.height, r.height);
}

// Turns a point into the scroll mode a press there starts. SM_NONE stands for the thumb, and mdown
// begins a drag on it. Shift on an arrow goes to the end of the range instead of one line.
uint8_t KSScrollbar::hittest(int16_t x, int16_t y) {
    bool shift = KSmodifierstate & MS_SHIFT;
    if (themed()) {
        KSWidgetInfo w;
        getwidgetinfo(w);
        switch (KStheme->hittestwidget(w, x, y, rect)) {
        case WIDGET_PART_DECREMENT: return shift ? SM_BEGINNING : SM_LINE_DEC;
        case WIDGET_PART_INCREMENT: return shift ? SM_END : SM_LINE_INC;
        case WIDGET_PART_PAGEDECREMENT: return SM_PAGE_DEC;
        case WIDGET_PART_PAGEINCREMENT: return SM_PAGE_INC;
        default: return SM_NONE;
        }
    }
    KSRectangle r = getbarrect();
    bool vertical = isvertical();
    int64_t at = vertical ? y : x, start = vertical ? r.y : r.x, end = vertical ? r.bottom() : r.right();
    if (!(flags & F_SB_STYLE)) {
        // The arrows react on one pixel less than their thickness: on a bar from 0 to 200, 16
        // thick, 0 to 14 is the first arrow and 185 to 199 the last.
        int64_t side = int64_t(vertical ? r.width : r.height) - 1;
        if (at < start + side) return shift ? SM_BEGINNING : SM_LINE_DEC;
        if (at >= end - side) return shift ? SM_END : SM_LINE_INC;
    }
    // When the thumb has no length both its edges coincide, so every point between the arrows is a
    // page area and no drag can start.
    KSRectangle t = getthumbrect(thumbPosition);
    int64_t t0 = vertical ? t.y : t.x, t1 = vertical ? t.bottom() : t.right();
    if (at < t0) return SM_PAGE_DEC;
    if (at >= t1) return SM_PAGE_INC;
    return SM_NONE;
}

// ---- the pointer ----------------------------------------------------------------------

void KSScrollbar::redrawthumb() {
    // A themed bar is drawn again as a whole, the plain Macintosh look only at the thumb. The
    // other looks draw nothing here, as their thumb does not change when pressed.
    if (themed()) redraw(rect);
    else if (plainmac()) redraw(getthumbrect(thumbPosition));
}

// Starts a press. Button 1 acts by the current tool, and in the browse tool it scrolls, jumps or
// begins a drag; button 2 brings the thumb to the pointer. CS_MOUSE_DOWN stays set until mup, and
// a second press in between is refused.
bool KSScrollbar::mdown(uint16_t which) {
    if (state & CS_MOUSE_DOWN) return false;
    if (state & CS_GRAB) return KSControl::mdown(which);
    state |= CS_MOUSE_DOWN;
    if (!plainmac() && getflag(F_TRAVERSAL_ON) && !(state & CS_KFOCUSED))
        if (KSCard* card = getcard(0)) card->kfocusset(this);
    if (which == 1) {
        switch (toolof(this)) {
        case TOOL_HELP: return true;
        case TOOL_POINTER:
        case TOOL_SCROLLBAR: pointerdown(true); return true;
        case TOOL_BROWSE: break;
        // The refused press must clear the state again, or the first check would turn away every
        // later press.
        default: state &= ~uint32_t(CS_MOUSE_DOWN); return false;
        }
        message_with(KSmousedownmessage, KSString("1"));
        // The press may be over or the bar closed by the time the message returns, so both are
        // checked before anything moves. A progress bar gets the message but does not scroll.
        if ((flags & F_SB_PROGRESS) || !opened || !(state & CS_MOUSE_DOWN)) return true;
        KSscrollmode = hittest(mx, my);
        switch (KSscrollmode) {
        case SM_NONE:
            state |= CS_SB_THUMB;
            KSdragorigin = thumbPosition;
            pressx = mx;
            pressy = my;
            redrawthumb();
            break;
        // The beginning is startValue, which on a reversed or shifted range is not 0.
        case SM_BEGINNING: update(startValue, "scrollbarBeginning"); break;
        case SM_END: update(endValue, "scrollbarEnd"); break;
        case SM_LINE_DEC:
        case SM_LINE_INC: {
            // Kept before the timer call, which can end the press and set KSscrollmode back to
            // SM_NONE.
            bool last = KSscrollmode == SM_LINE_INC;
            // Called directly, so the first step happens at once; timer itself queues the next.
            timer(FIRST_STEP, nullptr);
            redraw(arrowrect(last));
            break;
        }
        default: timer(FIRST_STEP, nullptr); break;
        }
        return true;
    }
    if (which == 2) {
        // A message that returns ES_NORMAL has dealt with the press, and the thumb stays where it
        // is.
        if (message_with(KSmousedownmessage, KSString("2")) == ES_NORMAL) return true;
        if (!opened) return true;
        // The thumb jumps under the pointer and follows it from there.
        KSRectangle r = getbarrect();
        bool vertical = isvertical();
        double range = endValue - startValue;
        double k, base = startValue;
        // k is the length left out at each end: half a thumb for scales and fixed thumbs, an arrow
        // for proportional ones.
        if (flags & F_SB_SCALE) k = 15;
        else if (!KSproportionalthumbs) k = FIXED_THUMB / 2;
        else {
            k = vertical ? r.width : r.height;
            // Half a thumbSize is taken off so that the thumb's middle lands under the pointer. On
            // a bar 200 by 16 with a range of 0 to 100 and a thumbSize of 20, a press at 100 gives
            // -10 + 84 * 100 / 168 = 40, a thumb over 40 to 60.
            base = range < 0 ? startValue + thumbSize / 2 : startValue - thumbSize / 2;
        }
        double origin = vertical ? r.y : r.x, length = vertical ? r.height : r.width;
        double mouse = vertical ? my : mx;
        double span = length - 2 * k;
        if (span > 0) update(base + (mouse - origin - k) * range / span, "scrollbarDrag");
        // Read after the update, so the drag that follows starts from the new position.
        KSdragorigin = thumbPosition;
        pressx = mx;
        pressy = my;
        state |= CS_SB_THUMB;
        return true;
    }
    if (which == 3) message_with(KSmousedownmessage, KSString("3"));
    return true;
}

// Runs one step of the auto-repeat and queues the next; messages of other names go to KSControl.
// The chain ends when the bar is closed, the button is up or the mode is SM_NONE.
void KSScrollbar::timer(const char* mname, KSParameter* params) {
    bool first = std::strcmp(mname, FIRST_STEP) == 0;
    if (!first && std::strcmp(mname, NEXT_STEP) != 0) {
        KSControl::timer(mname, params);
        return;
    }
    if (KSscreen) KSscreen->wait(KSsyncrate / 1000.0, false, true);
    if (!opened) return;
    // The bar still counts as pressed but no button is down, so the release is carried out here;
    // otherwise the bar would scroll on.
    if ((state & CS_MOUSE_DOWN) && KSbuttonstate == 0) {
        mup(1);
        return;
    }
    if (KSscrollmode == SM_NONE) return;
    // Queued before the step is made. If the step ends the scrolling, this message still arrives
    // and stops at the check above.
    if (KSscreen) KSscreen->addmessage(this, NEXT_STEP, first ? KSrepeatdelay : KSrepeatrate);
    repeatstep();
}

void KSScrollbar::repeatstep() {
    // A copy, because KSscrollmode may change during the update while the tests below still need
    // the step that was made.
    uint8_t mode = KSscrollmode;
    switch (mode) {
    case SM_LINE_DEC: update(thumbPosition - lineInc, "scrollbarLineDec"); break;
    case SM_LINE_INC: update(thumbPosition + lineInc, "scrollbarLineInc"); break;
    // A held page press moves one line less than a page, so a line of the old view stays visible:
    // a pageInc of 100 and a lineInc of 10 move 90.
    case SM_PAGE_DEC: update(thumbPosition - (pageInc - lineInc), "scrollbarPageDec"); break;
    case SM_PAGE_INC: update(thumbPosition + (pageInc - lineInc), "scrollbarPageInc"); break;
    default: return;
    }
    if (mode == SM_PAGE_DEC || mode == SM_PAGE_INC) {
        // Paging stops once the thumb has gone past the pointer.
        KSRectangle t = getthumbrect(thumbPosition);
        bool vertical = isvertical();
        int32_t at = vertical ? my : mx;
        int32_t near = vertical ? t.y : t.x, far = vertical ? t.bottom() : t.right();
        // With the pointer at 60, a thumb paged back to 30 to 50 stops the repeat, while one at 50
        // to 70 is moved once more.
        if ((mode == SM_PAGE_DEC && far < at) || (mode == SM_PAGE_INC && near > at)) KSscrollmode = SM_NONE;
    }
    // An embedded bar tells its field or group to scroll.
    if (parent && (parent->gettype() == OT_FIELD || parent->gettype() == OT_GROUP))
        static_cast<KSControl*>(parent)->readscrollbars();
}

// Follows the pointer: first a thumb drag, then the focus of KSControl, then the theme's hover. An
// invisible bar takes no part unless invisible objects are shown, nor does a disabled one in the
// browse tool.
bool KSScrollbar::mfocus(int16_t x, int16_t y) {
    if (state & CS_GRAB) return KSControl::mfocus(x, y);
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    if (isdisabled() && toolof(this) == TOOL_BROWSE) return false;
    if ((state & CS_SB_THUMB) && (state & CS_MOUSE_DOWN)) {
        KSRectangle r = getbarrect();
        bool vertical = isvertical();
        double range = endValue - startValue;
        double w = r.width, h = r.height, border = borderwidth;
        double k = KStheme && KStheme->gettype() == THEME_NATIVE ? NATIVE_DRAG_ALLOWANCE : 0;
        // A pixel of the drag is worth num / den in value, where den is the length the thumb can
        // travel.
        double num = range, den;
        if (flags & F_SB_SCALE) {
            if (vertical) den = h - 2 * border - MOTIF_SCALE_THUMB;
            else if (KSlookandfeel == LOOK_WINDOWS95) den = w - SCALE_THUMB;
            else den = w - (MOTIF_SCALE_THUMB - 2 * border);
        } else if (KSproportionalthumbs) {
            // The same track length as in getthumbrect, less the native allowance. On a bar 200 by
            // 16 without a native theme it is 169, so a drag of 169 pixels covers the whole range.
            den = vertical ? h - 2 * w - k + 1 : w - 2 * h - k + 1;
        } else {
            // Matches the fixed thumb of getthumbrect on a rising range: 151 pixels of travel for
            // a range shortened by thumbSize.
            num = range - thumbSize;
            den = vertical ? h - 2 * w - FIXED_THUMB : w - 2 * h - FIXED_THUMB;
        }
        // Measured from the press and not from the last move, so rounding does not add up and
        // returning to the pressed point asks for the starting value again.
        double d = vertical ? double(y) - pressy : double(x) - pressx;
        // A bar too short for its thumb has nowhere to drag it.
        if (den > 0) update(KSdragorigin + d * num / den, "scrollbarDrag");
    }
    bool inside = KSControl::mfocus(x, y);
    if (KStheme && KStheme->getsupportproperty(0) && kspointinrect(rect, x, y)) {
        hovered = 1;
        // While a button is down the part under the pointer is not followed.
        if (!(state & CS_MOUSE_DOWN) && KStheme->iswidgetsupported(getwidgettype())) {
            KSWidgetInfo w;
            getwidgetinfo(w);
            uint32_t part = KStheme->hittestwidget(w, mx, my, rect);
            if (part != KShoverpart) redraw(rect);
            KShoverpart = part;
        }
    }
    return inside;
}

void KSScrollbar::munfocus() {
    if (hovered) {
        hovered = 0;
        redraw(rect);
    }
    KSControl::munfocus();
}

// Ends a press that mdown accepted; without one it returns false. A grabbed bar hands the release
// on, and otherwise the tool decides as it did for the press.
bool KSScrollbar::mup(uint16_t which) {
    if (!(state & CS_MOUSE_DOWN)) return false;
    if (state & CS_GRAB) return KSControl::mup(which);
    state &= ~uint32_t(CS_MOUSE_DOWN);
    if (state & CS_GRABBED) {
        ungrabup(which);
        return true;
    }
    // Decides between mouseUp, for a release over the bar, and mouseRelease, for one outside it.
    bool inside = kspointinrect(rect, mx, my);
    if (which == 1) {
        switch (toolof(this)) {
        case TOOL_HELP: message("help"); return true;
        case TOOL_POINTER:
        case TOOL_SCROLLBAR: endmove(); return true;
        case TOOL_BROWSE: break;
        default: return false;
        }
        if (state & CS_SB_THUMB) {
            state &= ~CS_SB_THUMB;
            redrawthumb();
        } else {
            uint8_t mode = KSscrollmode;
            // Stops the auto-repeat: a queued step finds SM_NONE and does nothing. It is cleared
            // before the redraw so that the arrow is no longer the active part.
            KSscrollmode = SM_NONE;
            if (mode == SM_LINE_DEC || mode == SM_LINE_INC) redraw(arrowrect(mode == SM_LINE_INC));
        }
        message_with(inside ? "mouseUp" : "mouseRelease", KSString("1"));
        return true;
    }
    if (which == 2 && (state & CS_SB_THUMB)) {
        state &= ~CS_SB_THUMB;
        redraw(rect);
    }
    if (which == 2 || which == 3) message_with(inside ? "mouseUp" : "mouseRelease", which);
    return true;
}

// In the browse tool the second press of a double click is an ordinary press, so quick clicks on
// an arrow each scroll. doubleup ends it the same way.
bool KSScrollbar::doubledown(uint16_t which) {
    if (which == 1 && toolof(this) == TOOL_BROWSE) return mdown(1);
    return KSControl::doubledown(which);
}

bool KSScrollbar::doubleup(uint16_t which) {
    if (which == 1 && toolof(this) == TOOL_BROWSE) return mup(1);
    return KSControl::doubleup(which);
}

// ---- keys -----------------------------------------------------------------------------

bool KSScrollbar::kdown(KSString key, uint32_t keycode) {
    // The key is offered as a message first, unless messages are locked or turned off for this
    // bar. When that handles it, the bar does not move.
    if (!KSlockmessages && !(state & CS_NO_MESSAGES) && KSObject::kdown(key, keycode)) return true;
    switch (keycode) {
    case XK_HOME: update(startValue, "scrollbarBeginning"); break;
    case XK_LEFT:
    case XK_UP: update(thumbPosition - lineInc, "scrollbarLineDec"); break;
    case XK_RIGHT:
    case XK_DOWN: update(thumbPosition + lineInc, "scrollbarLineInc"); break;
    // The keys move by a full pageInc, unlike a held press on a page area, which keeps one line.
    case XK_PAGE_UP: update(thumbPosition - pageInc, "scrollbarPageDec"); break;
    case XK_PAGE_DOWN: update(thumbPosition + pageInc, "scrollbarPageInc"); break;
    case XK_END: update(endValue, "scrollbarEnd"); break;
    default: return false;
    }
    // A key that moved the bar ends with the message a button release over it sends, so handlers
    // for the end of a scroll run for the keyboard too. Other keys have returned before this.
    message_with("mouseUp", KSString("1"));
    return true;
}
