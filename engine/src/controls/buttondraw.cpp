// How a button draws itself: its fill, border and default ring, its label,
// the boxes of check boxes and radio buttons, the indicators of its menus
// and its tabs, under the Motif, Macintosh and Windows 95 looks, or through
// the theme for the widgets the theme draws.
#include <algorithm>
#include <vector>

#include "controls/button.h"
#include "object/card.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/imageservices.h"
#include "object/stack.h"
#include "object/textattrs.h"
#include "object/theme.h"
#include "script/textconvert.h"

namespace {

// The modes of the three-D border.
constexpr int32_t BORDER_RAISED = 0;
constexpr int32_t BORDER_INSET = 2;
constexpr int32_t BORDER_PRESSED = 3;
constexpr uint16_t ROUND_RADIUS = 15;
constexpr uint16_t CHECK_SIZE = 13;
constexpr uint16_t MAC_RING = 3;
// Tabs stand this much above the font's ascent.
constexpr uint16_t TAB_EXTRA = 7;

// Saturates instead of wrapping, so 40000 becomes 32767. Coordinates are worked out in int32_t
// throughout and narrowed only here, when a point or rectangle is made; a plain cast could throw a
// far-off point to the opposite side.
int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// A negative size becomes 0 while the origin stays as given, so callers may subtract freely: a
// label column of 120 taken from a button 100 wide gives a body of width 0, not one of 65516.
KSRectangle makerect(int32_t x, int32_t y, int32_t w, int32_t h) {
    return KSRectangle{clamp16(x), clamp16(y), uint16_t(std::clamp<int32_t>(w, 0, UINT16_MAX)),
                       uint16_t(std::clamp<int32_t>(h, 0, UINT16_MAX))};
}

// Unlike maclookortheme(), this is false as soon as there is a theme, even one that reports the
// Macintosh look.
bool plainmac() { return KSlookandfeel == LOOK_MACINTOSH && !KStheme; }
bool motif() { return KSlookandfeel == LOOK_MOTIF; }
bool win95() { return KSlookandfeel == LOOK_WINDOWS95; }
// True only when a theme is set, so code after a true answer may use KStheme without testing it
// again.
bool supports(uint32_t kind) { return KStheme && KStheme->iswidgetsupported(kind); }

// The fill style is set along with the colour, because disabled Motif text and the dotted focus
// rectangle switch the context to stippled fills.
void solid(KSContext& dc, const KSColor& c) {
    dc.setforeground(c);
    dc.setfillstyle(FILL_SOLID, nullptr, 0, 0);
}

// A down arrow (a filled triangle) centred in the rectangle.
void downarrow(KSContext& dc, const KSRectangle& r) {
    // The arrow is w wide and w/2 high, with w half of the smaller of the width and twice the
    // height. In a 16 by 16 rectangle at 0,0 that gives w = 8: the top edge runs from x 4 to 12 at
    // y 6 and the tip is at 8,10. The lower limit of 2 keeps the triangle from collapsing in tiny
    // rectangles.
    int32_t w = std::max<int32_t>(2, std::min<int32_t>(r.width, r.height * 2) / 2);
    int32_t cx = r.x + r.width / 2, top = r.y + (r.height - w / 2) / 2;
    const KSPoint tri[3] = {{clamp16(cx - w / 2), clamp16(top)}, {clamp16(cx + w / 2), clamp16(top)},
                            {clamp16(cx), clamp16(top + w / 2)}};
    dc.fillpolygon(tri, 3);
}

// Up and down arrows one above the other, centred in the rectangle.
void doublearrows(KSContext& dc, const KSRectangle& r) {
    // Only the middle of r is used. The arrows have a fixed size and reach from six above the
    // middle to six below it, whatever the height of r.
    int32_t cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const KSPoint up[3] = {{clamp16(cx - 3), clamp16(cy - 2)}, {clamp16(cx + 4), clamp16(cy - 2)},
                           {clamp16(cx), clamp16(cy - 6)}};
    const KSPoint down[3] = {{clamp16(cx - 3), clamp16(cy + 2)}, {clamp16(cx + 4), clamp16(cy + 2)},
                             {clamp16(cx), clamp16(cy + 6)}};
    dc.fillpolygon(up, 3);
    dc.fillpolygon(down, 3);
}

// A one-pixel outline with its corners cut.
void cutframe(KSContext& dc, const KSRectangle& r) {
    // Below three pixels there is no room between two cut corners: l + 1 would pass rr - 1 and the
    // outline would cross itself.
    if (r.width < 3 || r.height < 3) {
        dc.drawrect(r);
        return;
    }
    // rr and b are the last column and row inside r, not one past them. The nine points are the
    // two ends of each side and then the first again to close the line; for a 10 by 10 rectangle
    // at 0,0 the top side runs from 1,0 to 8,0 and the right side from 9,1 to 9,8.
    int32_t l = r.x, t = r.y, rr = r.x + r.width - 1, b = r.y + r.height - 1;
    const KSPoint p[9] = {{clamp16(l + 1), clamp16(t)},  {clamp16(rr - 1), clamp16(t)},  {clamp16(rr), clamp16(t + 1)},
                          {clamp16(rr), clamp16(b - 1)}, {clamp16(rr - 1), clamp16(b)},  {clamp16(l + 1), clamp16(b)},
                          {clamp16(l), clamp16(b - 1)},  {clamp16(l), clamp16(t + 1)},  {clamp16(l + 1), clamp16(t)}};
    dc.drawlines(p, 9);
}

}  // namespace

// A pattern counts as much as a colour. The position both lookups fill in is not needed here, only
// whether the role is found.
bool KSButton::hasowncolors(uint16_t role) const {
    uint16_t pos;
    return getcindex(role, pos) || getpindex(role, pos);
}

bool KSButton::maclookortheme() {
    return KSlookandfeel == LOOK_MACINTOSH || (KStheme && KStheme->getlookandfeel() == LOOK_MACINTOSH);
}

// A selected button never counts as pressed, whatever the mouse does. The check and radio drawing
// and getthemeinfo() share this test, so the themed and the hand-drawn looks agree.
bool KSButton::pressedinside() const {
    return (state & CS_MOUSE_DOWN) && !(state & CS_SELECTED) && kspointinrect(rect, mx, my);
}

// Builds the state the theme draws from. Disabled and pressed by the mouse exclude each other,
// then hilite and focus are added on top. A push button takes its pressed look from the hilite and
// not from the mouse, so a hilited, focused one carries hilited, focused and pressed together.
// Callers add the default and pulsing bits themselves.
void KSButton::getthemeinfo(uint32_t kind, KSWidgetInfo& info) const {
    info = KSWidgetInfo{};
    info.type = kind;
    info.datakind = WIDGET_DATA_OBJECT;
    info.data = const_cast<KSButton*>(this);
    bool hilited = state & CS_HILITED;
    uint32_t s = 0;
    if (isdisabled()) s = WIDGET_DISABLED;
    else if (pressedinside() && kind != WIDGET_PUSHBUTTON) s = WIDGET_PRESSED;
    if (hilited) s |= WIDGET_HILITED;
    // A button whose focus border is turned off does not show the focus.
    if ((state & CS_KFOCUSED) && focusborder()) s |= WIDGET_FOCUSED;
    if (kind == WIDGET_PUSHBUTTON && hilited) s |= WIDGET_PRESSED;
    info.state = s;
}

// Draws from back to front: fill, default ring, border, label, then check or radio box. Each step
// may shrink r for the steps after it, so their order decides the layout as well as what covers
// what. When nested is true, the opacity, the ink and the begin/end pair are left to the caller.
void KSButton::draw(KSContext* dcp, const KSRectangle&, bool nested) {
    if (!dcp) return;
    KSContext& dc = *dcp;
    if (!nested) {
        // Opacity is a percentage, scaled here to 0 to 255: 50 gives 127, and anything above 100
        // is held at 100 so that the result still fits in the uint8_t.
        dc.setopacity(uint8_t(uint32_t(std::min<uint8_t>(opacity, 100)) * 255 / 100));
        dc.setfunction(ink);
        dc.begin(false);
    }
    const uint8_t style = getstyle();
    const bool hilited = state & CS_HILITED;
    const bool armed = state & CS_ARMED;
    const bool focused = state & CS_KFOCUSED;
    const bool showborder = flags & F_SHOW_BORDER;
    const bool threed = flags & F_3D;
    const bool defaultcolors = !hasowncolors(CR_BACKGROUND);
    const bool menuopen = state & CS_MENU_OPEN;
    const bool listmenu = style == BS_MENU && (menumode == MM_OPTION || menumode == MM_COMBO);
    const bool plainmaclist = listmenu && plainmac();
    // An option or combo menu has this look under a theme or Windows 95 even when it is not armed.
    // Other buttons need auto-arming, the armed state and no border. Motif and the list menus of
    // the plain Macintosh look never have it.
    const bool armedlook = !motif() && !plainmaclist &&
                           ((listmenu && (KStheme || win95())) ||
                            ((flags & F_AUTO_ARM) && armed && !showborder));

    // The body: the label column and the shadow come off it.
    KSRectangle r = rect;
    if (labelwidth) r = makerect(r.x + labelwidth, r.y, int32_t(r.width) - labelwidth, r.height);
    if (flags & F_SHADOW) {
        int32_t d = shadowoffset;
        // A negative offset puts the shadow above and to the left, so the body moves by its size
        // as well as shrinking: with -4 the body starts 4 further right and down and is 4 smaller
        // each way. A positive offset only shrinks it.
        if (d < 0) r = makerect(r.x - d, r.y - d, int32_t(r.width) + d, int32_t(r.height) + d);
        else r = makerect(r.x, r.y, int32_t(r.width) - d, int32_t(r.height) - d);
    }
    // The focus border takes its room from the body, so everything drawn later sits inside it. A
    // tabbed menu gets none, and an auto-arm button gets one only if it also shows a border.
    if (motif() && focused && (showborder || !(flags & F_AUTO_ARM)) && !(extraflags & EF_NO_FOCUS_BORDER) &&
        !(style == BS_MENU && menumode == MM_TABBED)) {
        drawfocus(dc, r, FOCUS_BORDER);
        r = ksreducerect(r, FOCUS_BORDER);
    }
    // Also true without a theme for standard buttons in the plain Macintosh look, whose frame
    // drawframe() draws by hand. It takes an opaque three-D button with a border and neither
    // auto-arm nor shadow; the fill, frame and label steps all depend on this one decision.
    const bool themedrawn = (KSlookandfeel == LOOK_MACINTOSH || KStheme) && threed && showborder &&
                            (flags & F_OPAQUE) && !(flags & F_AUTO_ARM) && !(flags & F_SHADOW) &&
                            ((style == BS_STANDARD && (plainmac() || supports(WIDGET_PUSHBUTTON))) ||
                             (style == BS_RECTANGLE && supports(WIDGET_BEVELBUTTON)));

    // A combo box draws its own field, arrow and text, so none of the steps below run for it. This
    // early return therefore has to close the begin() itself.
    if (style == BS_MENU && menumode == MM_COMBO) {
        drawcombo(dc, r, true);
        if (!nested) dc.end();
        if (state & CS_SELECTED) drawselected(&dc);
        return;
    }

    // Under Windows 95 a pressed button shows it by moving its label one pixel down and right. The
    // same flag holds back the hilite fill below, so the two effects do not pile up. Check boxes
    // and radio buttons take part only when they show an icon in place of their box.
    const bool pressshift = win95() && hilited && threed &&
                            (style == BS_STANDARD || ((style == BS_CHECKBOX || style == BS_RADIOBUTTON) &&
                                                      (flags & F_SHOW_ICON)));
    const int32_t shift = pressshift ? 1 : 0;
    const bool boxstyle = (style == BS_CHECKBOX || style == BS_RADIOBUTTON) && !(flags & F_SHOW_ICON);

    // ---- fill ----
    // Whether the body took the colour of the armed look: only then does
    // the label take the body's own colour over it.
    bool armedfill = false;
    if (flags & F_OPAQUE) {
        bool fill = true;
        // With a theme, default colours, a border and no shadow, only standard and rectangle
        // buttons the theme cannot draw are filled here. A check box in that state makes both
        // halves false, so its body stays unfilled and what lies behind it shows through.
        if (KStheme && defaultcolors && showborder && !(flags & F_SHADOW))
            fill = (style == BS_STANDARD && !supports(WIDGET_PUSHBUTTON)) ||
                   (style == BS_RECTANGLE && !supports(WIDGET_BEVELBUTTON));
        if (fill) {
            KSRectangle f = r;
            // The fill stays inside the border. A round rectangle gives up only half the width,
            // since its outline is drawn along a line that far in: a border of 4 takes 4 from a
            // plain button and 2 from a round one.
            if (showborder && !(themedrawn && defaultcolors))
                f = ksreducerect(f, style == BS_ROUNDRECT ? borderwidth / 2 : borderwidth);
            // Leaves room for the Motif default ring. The 4 must match the amount r shrinks by
            // after that ring is drawn further down.
            if (motif() && (state & CS_SHOW_DEFAULT)) f = ksreducerect(f, 4);
            // Chooses the hilite colour for the body. The first group is held back when the label
            // shifts instead, and for check boxes and radio buttons that show the hilite in their
            // box. The focused armed look and an open list menu of the plain Macintosh look are
            // outside that exception and take the colour anyway.
            bool hilitevariant = (((hilited && (flags & F_HILITE_FILL)) || (armed && (flags & F_ARM_FILL)) ||
                                   (armed && !showborder && !motif())) &&
                                  !pressshift && !boxstyle) ||
                                 (armedlook && focused && !menuopen) || (plainmaclist && menuopen);
            bool armedvariant = (armedlook || (armed && !showborder)) && !plainmaclist;
            // This starts again from r, dropping the reductions above, and goes in by one pixel
            // for the cut outline plus the border width: with a border of 2 the fill starts 3
            // pixels inside.
            if (themedrawn && defaultcolors && plainmac()) {
                // Inside the drawn frame.
                f = ksreducerect(r, 1 + (showborder ? borderwidth : 0));
                if (hilited) {
                    if (hasowncolors(CR_HILITE)) kssetforeground(*this, dc, CR_HILITE, false, false);
                    else solid(dc, dc.getgray());
                } else {
                    kssetforeground(*this, dc, CR_BACKGROUND, false, false);
                }
                dc.fillrect(f);
            } else {
                armedfill = armedlook && focused && !menuopen;
                kssetforeground(*this, dc, CR_BACKGROUND, hilitevariant, armedvariant);
                switch (style) {
                case BS_ROUNDRECT: dc.fillroundrect(f, ROUND_RADIUS); break;
                case BS_OVAL: dc.fillarc(f, 0, 360); break;
                case BS_MENU:
                    if (menumode == MM_TABBED) {
                        // Only the pane of a tabbed menu is filled here; drawtabs() fills each tab
                        // itself. The strip height must be worked out as it is there, or the fill
                        // would overlap the tabs or leave a gap: an ascent of 11 gives a strip of
                        // 18.
                        uint16_t a, d;
                        textmetrics(a, d);
                        int32_t strip = a + TAB_EXTRA;
                        f = makerect(f.x, f.y + strip, f.width, int32_t(f.height) - strip);
                    }
                    dc.fillrect(f);
                    break;
                default: dc.fillrect(f); break;
                }
            }
        }
    }

    // ---- the default ring ----
    if ((state & CS_SHOW_DEFAULT) && !KStheme) {
        if (maclookortheme()) {
            kssetforeground(*this, dc, CR_BORDER, false, false);
            if (isdisabled()) solid(dc, dc.getgray());
            // Nested one-pixel outlines build up the ring, each one pixel further in. Then r
            // shrinks by the same count, so the frame and label are laid out inside it.
            for (uint16_t i = 0; i < MAC_RING; i++) cutframe(dc, ksreducerect(r, i));
            r = ksreducerect(r, MAC_RING);
        } else if (win95()) {
            ksdrawborder(*this, dc, r, 1);
            r = ksreducerect(r, 1);
        } else {
            ksdraw3d(*this, dc, r, BORDER_INSET, uint16_t(borderwidth / 2));
            ksdrawborder(*this, dc, ksreducerect(r, borderwidth / 2), int16_t(borderwidth / 2));
            // Fixed at 4 whatever the border width, as in the fill step, so the frame meets the
            // edge of the fill.
            r = ksreducerect(r, 4);
        }
    }

    // ---- the border by style ----
    switch (style) {
    case BS_STANDARD:
    case BS_CHECKBOX:
    case BS_RADIOBUTTON:
    case BS_RECTANGLE:
        // The shadow is measured from the whole rect, because r has already given up the strip the
        // shadow needs.
        if (flags & F_SHADOW) ksdrawshadow(*this, dc, rect, shadowoffset);
        drawframe(dc, r, themedrawn, defaultcolors);
        break;
    case BS_ROUNDRECT:
        if (showborder || (hilited && (flags & F_HILITE_BORDER))) {
            kssetforeground(*this, dc, CR_BORDER, false, false);
            // The line is one pixel thinner than the border but never below 1. The width goes back
            // to 0 straight after, or the outlines drawn later would come out thick too.
            dc.setlineatts(uint16_t(std::max(1, borderwidth - 1)), LINE_SOLID, 0, 0);
            dc.drawroundrect(ksreducerect(r, borderwidth / 2), ROUND_RADIUS);
            dc.setlineatts(0, LINE_SOLID, 0, 0);
        }
        break;
    case BS_MENU:
        if (menumode == MM_PULLDOWN && showborder && !motif()) {
            // supports() comes first because it is what guarantees that KStheme is not null for
            // the gettype() call at the end.
            if (supports(WIDGET_PULLDOWNBORDER) && defaultcolors && KStheme->gettype() != 8) {
                KSWidgetInfo w;
                getthemeinfo(WIDGET_PULLDOWNBORDER, w);
                KStheme->drawwidget(dc, w, r);
            } else {
                ksdraw3d(*this, dc, r, hilited ? BORDER_PRESSED : BORDER_RAISED, borderwidth);
            }
        } else if (menumode == MM_OPTION) {
            drawoptionframe(dc, r);
        } else if (menumode == MM_TABBED) {
            drawtabs(dc, r);
        } else if (menumode == MM_CASCADE && menuopen) {
            drawframe(dc, r, false, defaultcolors);
        }
        break;
    case BS_OVAL:
        if ((hilited && (flags & F_HILITE_BORDER)) || showborder || ((armed || focused) && (flags & F_ARM_BORDER))) {
            kssetforeground(*this, dc, CR_FOREGROUND, false, false);
            dc.drawarc(r, 0, 360);
        }
        break;
    default: break;
    }

    // ---- the label ----
    if (!(style == BS_MENU && menumode == MM_TABBED))
        drawlabel(dc, themedrawn && defaultcolors ? themebox(r) : r, shift, armedlook, armedfill, themedrawn,
                  defaultcolors);
    // With F_SHOW_HILITE set the box appears only while the button is hilited; without it the box
    // is always there. It is drawn after the label so that the label cannot cover it.
    if (boxstyle && (hilited || !(flags & F_SHOW_HILITE))) {
        if (style == BS_CHECKBOX) drawcheckbox(dc, r);
        else drawradio(dc, r);
    }
    if (!nested) dc.end();
    if (state & CS_SELECTED) drawselected(&dc);
}

// Every style but the rectangle maps to a push button, so the answer is meaningful only for the
// two styles that themedrawn lets through.
uint32_t KSButton::themekind() const {
    return getstyle() == BS_RECTANGLE ? WIDGET_BEVELBUTTON : WIDGET_PUSHBUTTON;
}

// Finds where the label may go in a themed button. The theme is asked for the body part within the
// whole rect, and the answer is cut to r so the label stays inside the button's own body. The
// state passed includes the default bit, as when drawframe() draws the widget, so that both calls
// describe the same button.
KSRectangle KSButton::themebox(const KSRectangle& r) const {
    uint32_t kind = themekind();
    if (!supports(kind)) return r;
    KSWidgetInfo w;
    getthemeinfo(kind, w);
    if (state & CS_SHOW_DEFAULT) w.state |= WIDGET_DEFAULT;
    w.part = WIDGET_PART_BODY;
    // Starts at zero, so a theme that leaves it alone ends in the test below and the label falls
    // back to r. The same happens when the box and r do not overlap.
    KSRectangle box{};
    KStheme->getwidgetrect(w, WIDGET_RECT_PART, rect, box);
    if (box.width == 0 || box.height == 0) return r;
    KSRectangle inside = ksintersectrect(r, box);
    return inside.width && inside.height ? inside : r;
}

// Takes the first case that fits: a flat border without three-D, then the hilited or Motif armed
// frame, then nothing when there is no border to show, then the themed frame, and last a plain
// bevel. Hilite comes before the border test because F_HILITE_BORDER shows a frame even on a
// button without a border.
void KSButton::drawframe(KSContext& dc, const KSRectangle& r, bool themedrawn, bool defaultcolors) {
    const bool hilited = state & CS_HILITED;
    const bool armed = state & CS_ARMED;
    const bool focused = state & CS_KFOCUSED;
    const bool showborder = flags & F_SHOW_BORDER;
    const bool armborder = (armed || focused) && (flags & F_ARM_BORDER);
    const uint8_t style = getstyle();
    // Shared by the hilited and the normal case. It is called only for buttons that are themedrawn
    // with default colours, and covers both a theme's widget and the plain Macintosh frame.
    auto themed = [&] {
        uint32_t kind = themekind();
        if (supports(kind)) {
            KSWidgetInfo w;
            getthemeinfo(kind, w);
            if (state & CS_SHOW_DEFAULT) w.state |= WIDGET_DEFAULT;
            // A printed page cannot animate, so neither the pulsing bit nor the redraw request
            // applies to a printer.
            if (kind == WIDGET_PUSHBUTTON && dc.gettype() != CONTEXT_PRINTER && pulses()) w.state |= WIDGET_PULSING;
            // The theme gets the whole rect rather than r, since it draws the frame, the body and
            // any default ring itself. themebox() asks about the same rectangle.
            KStheme->drawwidget(dc, w, rect);
            // The native theme's ring changes with time: drawn on screen,
            // it asks to be drawn again shortly.
            if (kind == WIDGET_PUSHBUTTON && dc.gettype() != CONTEXT_PRINTER) queuepulse();
            return;
        }
        // The button frame of the plain Macintosh look: a cut outline,
        // then bevels or, pressed, a dark inner outline.
        kssetforeground(*this, dc, CR_BORDER, false, false);
        if (isdisabled()) solid(dc, dc.getgray());
        cutframe(dc, r);
        if (hilited) {
            solid(dc, dc.getblack());
            cutframe(dc, ksreducerect(r, 1));
        } else {
            ksdraw3d(*this, dc, ksreducerect(r, 1), BORDER_RAISED, 1);
        }
    };
    if (!(flags & F_3D)) {
        if ((hilited && (flags & F_HILITE_BORDER)) || showborder || armborder) ksdrawborder(*this, dc, r, borderwidth);
        return;
    }
    if ((hilited && (flags & F_HILITE_BORDER)) ||
        (motif() && (flags & F_AUTO_ARM) && armed && (flags & F_ARM_BORDER) && style != BS_CHECKBOX &&
         style != BS_RADIOBUTTON)) {
        if (themedrawn && defaultcolors) themed();
        else if (!motif() && (state & CS_SHOW_DEFAULT) && borderwidth == 2) {
            kssetforeground(*this, dc, CR_BOTTOM, false, false);
            dc.drawrect(r);
        } else {
            // A button with a border sinks when hilited. One without a border has no frame at
            // rest, so its hilite is shown by a raised frame appearing.
            ksdraw3d(*this, dc, r, showborder ? BORDER_PRESSED : BORDER_RAISED, borderwidth);
        }
        return;
    }
    if (!showborder && !(motif() && armborder)) return;
    if (themedrawn && defaultcolors) {
        themed();
        return;
    }
    // A button no higher than its border is drawn sunk: at a height of 2 with a border of 2 it
    // reads as a groove and not as a raised bar.
    bool pressed = borderwidth >= r.height || (hilited && (flags & F_HILITE_BORDER));
    ksdraw3d(*this, dc, r, pressed ? BORDER_PRESSED : BORDER_RAISED, borderwidth);
}

// Draws text, mnemonic, accelerator, focus rectangle, icon and the name in the label column. r is
// the body, or the theme's inner box for a themed button; only the label column still works from
// rect. The arguments carry decisions draw() made for the fill, so that text and background match.
void KSButton::drawlabel(KSContext& dc, const KSRectangle& r, int32_t shift, bool armedlook, bool armedfill,
                         bool themedrawn, bool defaultcolors) {
    const uint8_t style = getstyle();
    const bool hilited = state & CS_HILITED;
    const bool armed = state & CS_ARMED;
    const bool focused = state & CS_KFOCUSED;
    const char* fontname;
    uint16_t height, size, fstyle;
    KSFont* font;
    getfontattrs(fontname, height, size, fstyle, font);
    dc.setfont(fontname, size, fstyle, font);
    // The text colour.
    bool engraved = false;
    if (isdisabled()) {
        if (motif()) {
            kssetforeground(*this, dc, CR_FOREGROUND, false, false);
            dc.setfillstyle(FILL_STIPPLED, nullptr, 0, 0);
        } else if (maclookortheme()) {
            solid(dc, dc.getgray());
        } else {
            engraved = true;
            kssetforeground(*this, dc, CR_TOP, false, false);
        }
    } else if (armedfill ||
               (style == BS_MENU && !motif() && (flags & F_OPAQUE) && armed && !(flags & F_SHOW_BORDER)) ||
               (hilited && themedrawn && defaultcolors && !KStheme)) {
        // In these cases the body was painted in a strong colour, so the text takes the armed
        // variant of the background colour to stand out from it. The last case is a hilited button
        // of the plain Macintosh look.
        kssetforeground(*this, dc, CR_BACKGROUND, false, true);
    } else {
        // The text follows the fill: it takes the hilite variant only when the button is opaque
        // and the body could be hilited. A standard Windows 95 button shows a press by shifting,
        // so its text keeps the normal colour.
        bool hilitevariant = (flags & F_OPAQUE) &&
                             ((hilited && (flags & F_HILITE_FILL)) || (armed && (flags & F_ARM_FILL))) &&
                             !(style == BS_STANDARD && win95());
        kssetforeground(*this, dc, CR_FOREGROUND, hilitevariant, false);
    }

    // Without a font the size stands in for the ascent and a quarter of it, rounded up, for the
    // descent: size 12 gives 3 and size 13 gives 4.
    const int32_t ascent = font ? font->ascent : size;
    const int32_t descent = font ? int32_t(std::min<uint32_t>(font->descent, INT16_MAX)) : (size + 3) / 4;
    const int32_t lm = leftmargin, rm = rightmargin, tm = topmargin, bm = bottommargin;
    // The middle of the area inside the margins, not of the whole body. With r.x 10, a width of
    // 100 and margins of 4 on both sides it is 10 + 4 + 46 = 60.
    const int32_t cx = r.x + lm + (int32_t(r.width) - lm - rm) / 2 + shift;
    const int32_t cy = r.y + tm + (int32_t(r.height) - tm - bm) / 2 + shift;

    KSControl* icon = (flags & F_SHOW_ICON) ? shownicon() : nullptr;
    int32_t iconx = cx, icony = cy;
    const bool named = (flags & F_SHOW_NAME) && !getlabeltext().empty();
    if (named) {
        std::vector<KSString> lines;
        KSString text = getlabeltext();
        kssplitlines(text, lines, font && font->unicode);
        const int32_t lineheight = height ? height : ascent + descent;
        // The line count is capped at 1000 so that the product stays small; only the centring uses
        // it, and the loop below still draws each line.
        const int32_t block = lines.size() == 1 ? ascent : int32_t(std::min<size_t>(lines.size(), 1000)) * lineheight;
        // The lines are centred by the font's ascent and descent, so that
        // capitals sit in the middle and descenders keep inside a box the
        // font fits in (one line's block above is its ascent alone).
        const int32_t textblock = lines.size() == 1 ? ascent + descent : block;
        int32_t baseline = cy - textblock / 2 + ascent;
        if (lines.size() == 1) {
            // In a box too short for the whole font the descenders move up
            // off its bottom edge, as far as the capitals (about three
            // quarters of the ascent) stay below its top edge.
            const int32_t lowest = r.y + int32_t(r.height) - 1 - descent;
            const int32_t highest = r.y + 1 + ascent * 3 / 4;
            // With an ascent of 11, a descent of 3 and no margins, a box 20 high at y 0 puts the
            // baseline at 10 - 7 + 11 = 14, above the limit of 16, and nothing moves. In a box 12
            // high the baseline is 10, lowest is 8 and highest is 9, so it settles at 9: the
            // capitals win over the descenders.
            if (baseline > lowest) baseline = std::max(lowest, highest);
        }
        // Saved before an icon moves the text and before the loop advances the baseline. The
        // accelerator text and the focus rectangle are placed by it.
        const int32_t firstbaseline = baseline;
        const uint32_t align = flags & KSTextAttrs::F_ALIGNMENT;
        if (icon) {
            // The alignment places the icon: above centred text (the text
            // at the bottom), at the right of left-aligned text, at the left
            // of right-aligned text.
            const int32_t iw = icon->getrect().width;
            if (align == KSTextAttrs::ALIGN_CENTER) {
                icony = cy - block / 2 - 1;
                // Counts up from the bottom margin. For one line, block is the ascent and cancels
                // out, leaving the descent above the margin: in a body 60 high at y 0 with a
                // margin of 4 and a descent of 3 the baseline is 53.
                baseline = r.y + int32_t(r.height) - bm - block + ascent - descent;
            } else if (align == KSTextAttrs::ALIGN_RIGHT) {
                // iconx is the middle of the icon, hence half its width in from the margin.
                iconx = r.x + lm + iw / 2;
            } else {
                iconx = r.x + int32_t(r.width) - rm - iw / 2;
            }
        }
        const bool listmenu = style == BS_MENU && (menumode == MM_OPTION || menumode == MM_COMBO);
        int32_t firstx = 0, firstw = 0;
        for (size_t i = 0; i < lines.size(); i++, baseline += lineheight) {
            const KSString& line = lines[i];
            const uint16_t length = uint16_t(std::min<uint32_t>(line.length, UINT16_MAX));
            const int32_t w = int32_t(std::min<uint32_t>(dc.textwidth(font, line.ptr, length), INT16_MAX));
            int32_t x;
            if (align == KSTextAttrs::ALIGN_CENTER) {
                // Centred text moves left to make room for what sits at the right: 12 pixels for
                // the indicator of a list menu, half the height for a cascade arrow. Right-aligned
                // text below has to clear the whole space, so it moves by twice as much.
                x = cx - w / 2;
                if (listmenu) x -= 12;
                else if (menumode == MM_CASCADE) x -= r.height / 2;
            } else if (align == KSTextAttrs::ALIGN_RIGHT) {
                // The + 2 cancels a border of 2, so the text then ends exactly at the right
                // margin. A border of 4 pushes it 2 further in. The left-aligned case mirrors
                // this.
                x = r.x + r.width - rm - w - borderwidth + 2 + shift;
                if (menumode == MM_OPTION) x -= 24;
                else if (menumode == MM_CASCADE) x -= r.height;
            } else {
                x = r.x + lm + borderwidth - 2 + shift;
                // Moves the text past the check or radio box. With a left margin of 4 and a border
                // of 2, the check box covers 2 to 15 from the left edge, and the text starts at 4
                // + 17 = 21, or at 20 under Windows 95.
                if ((style == BS_CHECKBOX || style == BS_RADIOBUTTON) && !(flags & F_SHOW_ICON))
                    x += win95() ? 12 + lm : 13 + lm;
            }
            int32_t y = baseline;
            if (menumode == MM_OPTION && style == BS_MENU && !win95()) x += 2;
            if (i == 0) {
                firstx = x;
                firstw = w;
            }
            // The engraved look is two copies: one in the top shade, a pixel down and right, then
            // the text itself in the bottom shade over it. The top shade is put back afterwards
            // because the next line starts with it.
            if (engraved) {
                drawlabelline(dc, x + 1, y + 1, line, font, fstyle);
                kssetforeground(*this, dc, CR_BOTTOM, false, false);
            }
            drawlabelline(dc, x, y, line, font, fstyle);
            if (engraved) kssetforeground(*this, dc, CR_TOP, false, false);
            // Outside Motif the arrow sets no colour of its own and takes the one the text has
            // just used, so it has to follow the text.
            if (style == BS_MENU && menumode == MM_CASCADE) drawcascadearrow(dc, r);
        }
        // The accelerator text at the right.
        if (!acceltext.empty() && !lines.empty()) {
            KSString a{std::string_view(acceltext)};
            uint16_t length = uint16_t(std::min<size_t>(acceltext.size(), UINT16_MAX));
            int32_t w = int32_t(std::min<uint32_t>(dc.textwidth(font, a.ptr, length), INT16_MAX));
            // A right margin that differs from the default is taken as a column for accelerators:
            // the text starts at its left edge and runs into it, so those of several items line
            // up. With the default margin the text ends at the margin instead. In a body 100 wide
            // with a margin of 40 set, it starts at 60.
            int32_t x = rm != KSdefaultmargins ? r.x + r.width - rm : r.x + r.width - rm - w;
            dc.drawtext(clamp16(x), clamp16(firstbaseline), a.ptr, length, font, 0);
        }
        // Windows 95 shows the keyboard focus as a dotted rectangle.
        if (win95() && focused && !(flags & F_AUTO_ARM) && !armedlook) {
            dc.setfillstyle(FILL_STIPPLED, nullptr, 0, 0);
            // A check box or radio button with one line gets the rectangle tight around its text,
            // one pixel wider on each side. Anything else gets it three pixels inside the body.
            // The fill style must go back to solid below, or the icon and column name would be
            // drawn with the stipple in force.
            if ((style == BS_CHECKBOX || style == BS_RADIOBUTTON) && lines.size() == 1)
                dc.drawrect(makerect(firstx - 1, firstbaseline - ascent, firstw + 2, ascent + descent));
            else
                dc.drawrect(ksreducerect(r, 3));
            dc.setfillstyle(FILL_SOLID, nullptr, 0, 0);
        }
    }
    // drawicon is a hook that may be unset, and then icons are left out. This is outside the block
    // above so that a button without a name still shows its icon, in the middle.
    if (icon && KSimageservices.drawicon)
        KSimageservices.drawicon(icon, dc, clamp16(iconx), clamp16(icony), (state & CS_HILITED) != 0);
    // The name in the label column.
    if (labelwidth && !name.empty()) {
        // Starts from rect.x, because r was moved right by the label column. It is one line,
        // centred by its ascent on the middle of the body.
        kssetforeground(*this, dc, CR_FOREGROUND, false, false);
        drawlabelline(dc, rect.x + lm, cy - ascent / 2 + ascent, KSString(std::string_view(name)), font, fstyle);
    }
}

// y is the baseline. The underline goes one pixel below it and the strikeout half the ascent above
// it; without a font the strikeout falls on the baseline itself.
void KSButton::drawlabelline(KSContext& dc, int32_t x, int32_t y, KSString line, KSFont* font, uint16_t style) {
    const uint16_t length = uint16_t(std::min<uint32_t>(line.length, UINT16_MAX));
    dc.drawtext(clamp16(x), clamp16(y), line.ptr, length, font, 0);
    const int32_t w = int32_t(std::min<uint32_t>(dc.textwidth(font, line.ptr, length), INT16_MAX));
    if (style & KSTextAttrs::STYLE_UNDERLINE) dc.drawline(clamp16(x), clamp16(y + 1), clamp16(x + w), clamp16(y + 1));
    if (style & KSTextAttrs::STYLE_STRIKEOUT) {
        int32_t sy = y - (font ? font->ascent : 0) / 2;
        dc.drawline(clamp16(x), clamp16(sy), clamp16(x + w), clamp16(sy));
    }
    // Outside the Macintosh look the mnemonic character is underlined.
    if (mnemonic && !maclookortheme() && mnemonic <= line.length && font && !font->unicode) {
        // mnemonic counts characters from 1, and 0 means none. For 3 in "Print" the width of the
        // first two characters gives the start, and the "i" is underlined two pixels below the
        // baseline. Unicode fonts are left out because the count is used as an offset into the
        // bytes.
        uint16_t before = uint16_t(mnemonic - 1);
        int32_t mx0 = x + int32_t(dc.textwidth(font, line.ptr, before));
        int32_t mw = int32_t(dc.textwidth(font, line.ptr + before, 1));
        dc.drawline(clamp16(mx0), clamp16(y + 2), clamp16(mx0 + mw), clamp16(y + 2));
    }
}

void KSButton::drawcheckbox(KSContext& dc, const KSRectangle& r) {
    const bool hilited = state & CS_HILITED;
    const bool pressed = pressedinside();
    int32_t bx = r.x + leftmargin - 2;
    // Centred in height and one pixel lower: in a body 21 high the box starts at 4 + 1 = 5.
    int32_t by = r.y + (int32_t(r.height) - CHECK_SIZE) / 2 + 1;
    KSRectangle box = makerect(bx, by, CHECK_SIZE, CHECK_SIZE);
    // The mark goes down from the left middle to the bottom and up to the top right. In a box of
    // 13 the points are 2,6 then 5,10 then 10,2. The line width is put back to 0 so that outlines
    // drawn later stay thin.
    auto checkmark = [&](const KSRectangle& b) {
        const KSPoint p[3] = {{clamp16(b.x + 2), clamp16(b.y + b.height / 2)},
                              {clamp16(b.x + b.width / 2 - 1), clamp16(b.y + b.height - 3)},
                              {clamp16(b.x + b.width - 3), clamp16(b.y + 2)}};
        dc.setlineatts(2, LINE_SOLID, 0, 0);
        dc.drawlines(p, 3);
        dc.setlineatts(0, LINE_SOLID, 0, 0);
    };
    if (supports(WIDGET_CHECKBOX) && !(flags & F_AUTO_ARM)) {
        KSWidgetInfo w;
        getthemeinfo(WIDGET_CHECKBOX, w);
        // A native theme gets the whole button and places the box itself; any other gets just the
        // box worked out above.
        KStheme->drawwidget(dc, w, KStheme->gettype() == THEME_NATIVE ? rect : box);
        return;
    }
    if (maclookortheme() && !(flags & F_AUTO_ARM)) {
        // One pixel in from the box on the top and left and 12 across. When disabled it is neither
        // filled nor bevelled, and its outline turns gray.
        KSRectangle b = makerect(box.x + 1, box.y + 1, 12, 12);
        if (!isdisabled()) {
            if (pressed) {
                solid(dc, dc.getgray());
                dc.fillrect(b);
                ksdraw3d(*this, dc, b, BORDER_INSET, 1);
            } else {
                kssetforeground(*this, dc, CR_BACKGROUND, false, false);
                dc.fillrect(b);
                ksdraw3d(*this, dc, b, BORDER_RAISED, 1);
            }
        }
        if (hilited) {
            // The shadow copy goes first, one pixel down and right, so the black mark lies over
            // it. The outline comes last to cover the edges of the fill and bevel.
            kssetforeground(*this, dc, CR_SHADOW, false, false);
            checkmark(makerect(b.x + 1, b.y + 1, b.width, b.height));
            solid(dc, dc.getblack());
            checkmark(b);
        }
        solid(dc, isdisabled() ? dc.getgray() : dc.getblack());
        dc.drawrect(b);
        return;
    }
    if (win95()) {
        ksdraw3d(*this, dc, box, BORDER_INSET, 2);
        if (!isdisabled()) {
            if (pressed) solid(dc, dc.getgray());
            else if (hasowncolors(CR_BACKGROUND)) kssetforeground(*this, dc, CR_BACKGROUND, false, false);
            else solid(dc, dc.getwhite());
            // The fill stays inside the two-pixel bevel, which is already drawn. When disabled the
            // inside is left as it is, so the body shows through.
            dc.fillrect(ksreducerect(box, 2));
        }
        if (hilited) {
            kssetforeground(*this, dc, CR_FOREGROUND, false, false);
            checkmark(ksreducerect(box, 1));
        }
        return;
    }
    // Motif: a box two pixels right and one higher.
    KSRectangle b = makerect(box.x + 2, box.y - 1, CHECK_SIZE, CHECK_SIZE);
    // There is no check mark here: the hilite shows as the hilite colour in the box and, with
    // three-D, as a bevel that turns from raised to inset.
    kssetforeground(*this, dc, CR_BACKGROUND, hilited, false);
    dc.fillrect(ksreducerect(b, 2));
    if (flags & F_3D) ksdraw3d(*this, dc, b, hilited ? BORDER_INSET : BORDER_RAISED, 2);
    else ksdrawborder(*this, dc, b, 2);
}

void KSButton::drawradio(KSContext& dc, const KSRectangle& r) {
    const bool hilited = state & CS_HILITED;
    const bool pressed = pressedinside();
    // The circle starts six left of this, at the left margin minus 2, which is also where a check
    // box starts, so both kinds line up in a column.
    int32_t cx = r.x + leftmargin + 4, cy = r.y + r.height / 2;
    KSRectangle circle = makerect(cx - 6, cy - 6, 12, 12);
    if (supports(WIDGET_RADIOBUTTON) && !(flags & F_AUTO_ARM)) {
        KSWidgetInfo w;
        getthemeinfo(WIDGET_RADIOBUTTON, w);
        KStheme->drawwidget(dc, w, KStheme->gettype() == THEME_NATIVE ? rect : circle);
        return;
    }
    if (maclookortheme() || win95()) {
        // Off, on, pressed while off and pressed while on.
        if (pressed) solid(dc, dc.getgray());
        else if (hasowncolors(CR_BACKGROUND)) kssetforeground(*this, dc, CR_BACKGROUND, false, false);
        else solid(dc, dc.getwhite());
        dc.fillarc(circle, 0, 360);
        if (win95()) {
            // Two half circles, one from 45 and one from 225 degrees, close the rim in two shades.
            kssetforeground(*this, dc, CR_BOTTOM, false, false);
            dc.drawarc(circle, 45, 180);
            kssetforeground(*this, dc, CR_TOP, false, false);
            dc.drawarc(circle, 225, 180);
        } else {
            solid(dc, isdisabled() ? dc.getgray() : dc.getblack());
            dc.drawarc(circle, 0, 360);
        }
        if (hilited) {
            solid(dc, isdisabled() ? dc.getgray() : dc.getblack());
            // Five pixels across from cx - 2, so the dot has one middle pixel and sits exactly on
            // the centre.
            dc.fillarc(makerect(cx - 2, cy - 2, 5, 5), 0, 360);
        }
        return;
    }
    // Motif: a diamond.
    const KSPoint d[5] = {{clamp16(cx), clamp16(cy - 6)},
                          {clamp16(cx + 6), clamp16(cy)},
                          {clamp16(cx), clamp16(cy + 6)},
                          {clamp16(cx - 6), clamp16(cy)},
                          {clamp16(cx), clamp16(cy - 6)}};
    kssetforeground(*this, dc, CR_BACKGROUND, hilited, false);
    // The fill needs only the four corners; the fifth point repeats the first so that the outline
    // closes.
    dc.fillpolygon(d, 4);
    if (flags & F_3D) {
        // Points 0 to 2 are the two right-hand edges and points 2 to 4 the two left-hand ones.
        // Turning the button on swaps their shades along with the change of fill.
        kssetforeground(*this, dc, hilited ? CR_BOTTOM : CR_TOP, false, false);
        dc.drawlines(d, 3);
        kssetforeground(*this, dc, hilited ? CR_TOP : CR_BOTTOM, false, false);
        dc.drawlines(d + 2, 3);
    } else {
        kssetforeground(*this, dc, CR_BORDER, false, false);
        dc.drawlines(d, 5);
    }
}

void KSButton::drawcascadearrow(KSContext& dc, const KSRectangle& r) {
    int32_t cy = r.y + r.height / 2;
    if (!motif()) {
        // Outside Motif the arrow has a fixed size, 4 wide and 8 high, and its tip is 9 pixels
        // from the right edge.
        int32_t right = r.x + r.width;
        const KSPoint tri[3] = {{clamp16(right - 13), clamp16(cy - 4)},
                                {clamp16(right - 13), clamp16(cy + 4)},
                                {clamp16(right - 9), clamp16(cy)}};
        dc.fillpolygon(tri, 3);
        return;
    }
    // The Motif arrow grows with the item: half its height, but at least 4, so an item 20 high
    // gets one of 10. It stays 4 pixels clear of the border.
    int32_t s = std::max<int32_t>(4, r.height / 2);
    int32_t right = r.x + r.width - borderwidth - 4;
    const KSPoint tri[4] = {{clamp16(right - s), clamp16(cy - s / 2)},
                            {clamp16(right - s), clamp16(cy + s / 2)},
                            {clamp16(right), clamp16(cy)},
                            {clamp16(right - s), clamp16(cy - s / 2)}};
    if ((state & CS_ARMED) || (state & CS_KFOCUSED)) {
        kssetforeground(*this, dc, CR_HILITE, false, false);
        dc.fillpolygon(tri, 3);
    }
    kssetforeground(*this, dc, CR_TOP, false, false);
    // The first two points are the left side, in the top shade; the other two sides follow in the
    // bottom shade. The fourth point repeats the first to close the triangle.
    dc.drawlines(tri, 2);
    kssetforeground(*this, dc, CR_BOTTOM, false, false);
    dc.drawlines(tri + 1, 3);
    // draw() gives a cascade item a frame only while its menu is open, so the resting border of a
    // Motif item is drawn here.
    if ((flags & F_SHOW_BORDER) && !(KStheme && KStheme->gettype() == THEME_NATIVE))
        ksdraw3d(*this, dc, r, BORDER_RAISED, borderwidth);
}

void KSButton::drawoptionframe(KSContext& dc, const KSRectangle& r) {
    if (supports(WIDGET_OPTIONBUTTON)) {
        KSWidgetInfo w;
        getthemeinfo(WIDGET_OPTIONBUTTON, w);
        KStheme->drawwidget(dc, w, rect);
        return;
    }
    if (win95()) {
        // Asks for the frame and arrow only, because draw() goes on to call drawlabel() for an
        // option menu; with the text included it would be drawn twice.
        drawcombo(dc, r, false);
        return;
    }
    if (maclookortheme()) {
        KSRectangle b = ksreducerect(r, 1);
        // The arrows get a square at the right, as wide as the frame is high. A body of 100 by 22
        // at 0,0 gives a frame of 98 by 20 at 1,1, a bevelled part 78 wide and the square from x
        // 79.
        int32_t square = b.height;
        KSRectangle left = makerect(b.x, b.y, int32_t(b.width) - square, b.height);
        if (!isdisabled()) ksdraw3d(*this, dc, left, (state & CS_MENU_OPEN) ? BORDER_INSET : BORDER_RAISED, 1);
        solid(dc, isdisabled() ? dc.getgray() : dc.getblack());
        cutframe(dc, b);
        doublearrows(dc, ksreducerect(makerect(b.x + b.width - square, b.y, square, square), 1));
        return;
    }
    // Motif: a raised indicator at the right.
    int32_t ix = r.x + r.width - 12 - 6 - borderwidth + 2;
    KSRectangle indicator = makerect(ix, r.y + (int32_t(r.height) - 8) / 2, 12, 8);
    if (flags & F_3D) {
        ksdraw3d(*this, dc, indicator, BORDER_RAISED, 2);
        ksdraw3d(*this, dc, r, BORDER_RAISED, borderwidth);
    } else {
        ksdrawborder(*this, dc, indicator, 1);
        ksdrawborder(*this, dc, r, borderwidth);
    }
}

// Serves both the combo box, with its text, and the Windows 95 option menu, without. The arrow
// takes a square at the right as wide as r is high: 100 by 20 gives a field of 80 and an arrow
// from x 80. If r is narrower than it is high, makerect() brings the field to width 0.
void KSButton::drawcombo(KSContext& dc, const KSRectangle& r, bool withtext) {
    const int32_t square = r.height;
    KSRectangle arrow = makerect(r.x + int32_t(r.width) - square, r.y, square, square);
    KSRectangle fieldpart = makerect(r.x, r.y, int32_t(r.width) - square, r.height);
    if (supports(WIDGET_COMBOBOX)) {
        KSWidgetInfo w;
        getthemeinfo(WIDGET_COMBOBOX, w);
        KStheme->drawwidget(dc, w, rect);
    } else if (maclookortheme()) {
        kssetforeground(*this, dc, CR_BACKGROUND, false, false);
        dc.fillrect(fieldpart);
        if (!isdisabled()) ksdraw3d(*this, dc, fieldpart, BORDER_INSET, 1);
        solid(dc, isdisabled() ? dc.getgray() : dc.getblack());
        cutframe(dc, fieldpart);
        kssetforeground(*this, dc, CR_BACKGROUND, (state & CS_HILITED) != 0, false);
        dc.fillrect(arrow);
        solid(dc, isdisabled() ? dc.getgray() : dc.getblack());
        dc.drawrect(arrow);
        doublearrows(dc, ksreducerect(arrow, 1));
    } else {
        // Pulled in by the border width, because the inset frame drawn last goes round the field
        // and arrow together and would otherwise cover the edges of the arrow button.
        KSRectangle a = ksreducerect(arrow, borderwidth);
        if (win95()) {
            ksdraw3d(*this, dc, a, (state & CS_HILITED) ? BORDER_PRESSED : BORDER_RAISED, 1);
            kssetforeground(*this, dc, CR_FOREGROUND, false, false);
            downarrow(dc, ksreducerect(a, 3));
        } else {
            kssetforeground(*this, dc, CR_BACKGROUND, false, false);
            dc.fillrect(a);
            kssetforeground(*this, dc, CR_FOREGROUND, false, false);
            downarrow(dc, ksreducerect(a, 3));
        }
        ksdraw3d(*this, dc, rect, BORDER_INSET, borderwidth);
    }
    if (!withtext) return;
    if (entry) {
        // Passed as nested because drawing is already between begin() and end().
        entry->draw(&dc, rect, true);
        return;
    }
    // Without its entry (not open) the text is the label's.
    KSRectangle text = ksreducerect(fieldpart, borderwidth);
    uint32_t keep = flags;
    // The flags are changed for this one call: clearing the alignment bits and forcing the name
    // makes drawlabel() show the text whatever the button's own settings are. They must be put
    // back on every way out, or the button would keep the changed settings, so no return may come
    // between the two.
    flags = (flags & ~KSTextAttrs::F_ALIGNMENT) | F_SHOW_NAME;
    drawlabel(dc, text, 0, false, false, false, false);
    flags = keep;
}

void KSButton::drawtabs(KSContext& dc, const KSRectangle& r) {
    uint16_t ascent, descent;
    textmetrics(ascent, descent);
    // draw() works out the same height to fill the pane, so the two must change together.
    const int32_t strip = ascent + TAB_EXTRA;
    const char* fontname;
    uint16_t height, size, fstyle;
    KSFont* font;
    getfontattrs(fontname, height, size, fstyle, font);
    dc.setfont(fontname, size, fstyle, font);
    std::vector<KSString> tabs = menulinesof();
    int32_t x = r.x + 2;
    const int32_t pane = r.y + strip;
    KSRectangle chosen{};
    for (size_t i = 0; i < tabs.size(); i++) {
        KSString t = tabs[i];
        // A leading "(" marks a disabled tab and is not shown: "(Print" appears as a gray "Print".
        // The length is tested first because a line may be empty.
        bool disabled = t.length && t.ptr[0] == '(';
        KSString shown = disabled ? KSString(std::string_view(t.ptr + 1, t.length - 1)) : t;
        uint16_t length = uint16_t(std::min<uint32_t>(shown.length, UINT16_MAX));
        // The 12 is six pixels of room on each side of the text, which is drawn at x + 6. It also
        // means a tab never has width 0, which the test on chosen below relies on.
        int32_t w = int32_t(std::min<uint32_t>(dc.textwidth(font, shown.ptr, length), INT16_MAX)) + 12;
        // menuhistory counts from 1, so 0 leaves no tab in front.
        bool front = i + 1 == menuhistory;
        int32_t top = r.y + (front ? 0 : 2);
        // The front tab starts two pixels higher and reaches one pixel into the pane's top line.
        // With a strip of 18 at y 0 it is 19 high from y 0, the others 16 high from y 2.
        KSRectangle tab = makerect(x, top, w, pane - top + (front ? 1 : 0));
        if (front) chosen = tab;
        if (flags & F_OPAQUE) {
            kssetforeground(*this, dc, CR_BACKGROUND, false, false);
            dc.fillrect(ksreducerect(tab, 1));
        }
        int32_t slant = maclookortheme() ? 4 : 1;
        // The outline is open at the bottom, where the tab meets the pane. The first three points
        // are the left side and top, the last two the right side, so each gets its own shade.
        const KSPoint outline[4] = {{clamp16(tab.x), clamp16(pane)},
                                    {clamp16(tab.x + slant), clamp16(tab.y)},
                                    {clamp16(tab.x + tab.width - slant), clamp16(tab.y)},
                                    {clamp16(tab.x + tab.width), clamp16(pane)}};
        kssetforeground(*this, dc, CR_TOP, false, false);
        dc.drawlines(outline, 3);
        kssetforeground(*this, dc, CR_BOTTOM, false, false);
        dc.drawlines(outline + 2, 2);
        if (disabled || isdisabled()) solid(dc, dc.getgray());
        else kssetforeground(*this, dc, CR_FOREGROUND, false, false);
        dc.drawtext(clamp16(x + 6), clamp16(top + 3 + ascent), shown.ptr, length, font, 0);
        x += w;
    }
    // The pane below, open under the chosen tab.
    KSRectangle p = makerect(r.x, pane, r.width, int32_t(r.height) - strip);
    kssetforeground(*this, dc, CR_TOP, false, false);
    // The top line is drawn in two pieces that leave out the width of the front tab, so the tab
    // and pane read as one surface. With no front tab chosen is still empty and the line runs
    // right across.
    if (chosen.width) {
        dc.drawline(p.x, p.y, chosen.x, p.y);
        dc.drawline(clamp16(chosen.x + chosen.width), p.y, clamp16(p.x + p.width - 1), p.y);
    } else {
        dc.drawline(p.x, p.y, clamp16(p.x + p.width - 1), p.y);
    }
    dc.drawline(p.x, p.y, p.x, clamp16(p.y + p.height - 1));
    kssetforeground(*this, dc, CR_BOTTOM, false, false);
    dc.drawline(p.x, clamp16(p.y + p.height - 1), clamp16(p.x + p.width - 1), clamp16(p.y + p.height - 1));
    dc.drawline(clamp16(p.x + p.width - 1), p.y, clamp16(p.x + p.width - 1), clamp16(p.y + p.height - 1));
}
