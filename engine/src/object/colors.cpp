/*
 * Turns a colour role into something to draw with, draws the borders, bevels and shadows that use
 * it, and answers scripts asking for a role's colour. For drawing, kssetforeground lets
 * ksresolvecolor walk from the object up through its owners to a colour, a pattern or a default,
 * and leaves the result on the context, where it holds until the next call replaces it. The shape
 * functions therefore set a role first and draw after. Script reads take a separate path through
 * kscolorsource, which looks only at which object sets the role. ksinitcolors does nothing until
 * KSscreen exists, so it has to be called after the screen is made.
 */
#include "colors.h"

#include <algorithm>
#include <vector>

#include "object/colornames.h"
#include "object/context.h"
#include "object/dispatch.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/stack.h"

namespace {

// Takes any three 16-bit channels, not just equal ones, and does not set the pixel; devicecolor
// fills that in from the context.
KSColor gray16(uint16_t r, uint16_t g, uint16_t b) {
    KSColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.flags = 7;
    return c;
}

// One of the device's own colours: its pixel, and the level it stands for.
KSColor devicecolor(uint32_t pixel, uint16_t level) {
    KSColor c = gray16(level, level, level);
    c.pixel = pixel;
    return c;
}

KSColor white(KSContext& dc) { return devicecolor(dc.getwhite().pixel, 0xFFFF); }
KSColor black(KSContext& dc) { return devicecolor(dc.getblack().pixel, 0); }
KSColor gray(KSContext& dc) { return devicecolor(dc.getgray().pixel, 0x8888); }

void setsolid(KSContext& dc, const KSColor& c) {
    dc.setforeground(c);
    dc.setfillstyle(FILL_SOLID, nullptr, 0, 0);
}

// Consulted by ksdraw3d only for a bevel of exactly two pixels; other widths use the plain rings
// under these looks too.
bool ownbevel() { return KSlookandfeel == 1 || KSlookandfeel == 4 || KSlookandfeel == 5; }

void polyline(KSContext& dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const KSPoint points[3] = {{int16_t(x0), int16_t(y0)}, {int16_t(x1), int16_t(y1)}, {int16_t(x2), int16_t(y2)}};
    dc.drawlines(points, 3);
}

KSSegment segment(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
}

// The look's own two-pixel bevel, as four three-point lines.
void drawownbevel(const KSObject& o, KSContext& dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  int32_t style) {
    // Styles 2 and 3 are pressed; styles 0 and 2 put the highlight on the outer line, 1 and 3 on
    // the inner one. For style 2 the highlight role is asked for reversed, so the outer line gets
    // the bottom colour.
    bool inverted = style == 2 || style == 3;
    bool lightoutside = style == 0 || style == 2;

    if (lightoutside) kssetforeground(o, dc, CR_TOP, style == 2, false);
    else if (inverted) setsolid(dc, black(dc));
    else if (o.getflag(F_OPAQUE)) setsolid(dc, gray(dc));
    else kssetforeground(o, dc, CR_BACKGROUND, false, false);
    // Stops one pixel short at both ends, leaving those corners to the last line. For a 20 x 10
    // rectangle at (10, 10) this runs (10,18), (10,10), (28,10) and the last one (10,19), (29,19),
    // (29,10), so the two form the outline without sharing a pixel.
    polyline(dc, left, bottom - 1, left, top, right - 1, top);

    if (!lightoutside) kssetforeground(o, dc, CR_TOP, style == 3, false);
    else if (inverted) setsolid(dc, black(dc));
    else kssetforeground(o, dc, CR_BACKGROUND, false, false);
    polyline(dc, left + 1, bottom - 2, left + 1, top + 1, right - 2, top + 1);

    // Pressed under these looks the inner edge stays dark all round.
    if (!((KSlookandfeel == 1 || KSlookandfeel == 4) && style == 2)) {
        if (inverted) {
            // A field's inside is its text area; the frame shows its owner.
            const KSObject* back = o.gettype() == OT_FIELD && o.getparent() ? o.getparent() : &o;
            kssetforeground(*back, dc, CR_BACKGROUND, false, false);
        } else {
            kssetforeground(o, dc, CR_BOTTOM, false, false);
        }
    }
    // When the block above is skipped, the context still holds the black set for the inner top and
    // left line, and this line is drawn with it. A foreground change in between would break that.
    polyline(dc, left + 1, bottom - 1, right - 1, bottom - 1, right - 1, top + 1);

    if (inverted) kssetforeground(o, dc, CR_TOP, false, false);
    else setsolid(dc, black(dc));
    polyline(dc, left, bottom, right, bottom, right, top);
}

}  // namespace

KSColor KSstandardcolors[KS_NSTANDARDCOLORS] = {
    gray16(0x7070, 0x7070, 0x7070), gray16(0xCCCC, 0xCCCC, 0xFFFF), gray16(0x9999, 0x9999, 0xFFFF),
    gray16(0x6666, 0x6666, 0xCCCC), gray16(0x3333, 0x3333, 0x9999), gray16(0x0000, 0x0000, 0x5555),
    gray16(0xE8E8, 0xE8E8, 0xE8E8),
};
KSPixmap KSgraystipple = nullptr;

// Safe to repeat as far as the stipple goes: it is created once and ksfreecolors leaves it alone.
// Each row is one 32-bit word with every fourth bit set, shifted by two places on alternate rows,
// which gives an even quarter-density pattern.
void ksinitcolors() {
    if (!KSscreen) return;
    for (KSColor& c : KSstandardcolors) KSscreen->alloccolor(c, false);
    if (!KSgraystipple) {
        uint32_t bits[8];
        for (int i = 0; i < 8; i++) bits[i] = i % 2 ? 0x22222222u : 0x88888888u;
        KSgraystipple = KSscreen->createstipple(32, 8, bits);
    }
}

void ksfreecolors() {
    if (!KSscreen) return;
    for (KSColor& c : KSstandardcolors) KSscreen->freecolor(c);
}

bool ksresolvecolor(const KSObject& o, uint16_t role, bool reversed, bool hilite, KSColor& color,
                    KSPixmap& pattern, int16_t& x, int16_t& y, KSContext& dc, const KSObject& origin) {
    // Below two bits of depth the objects' own colours and patterns are skipped, as are their
    // owners', and only the defaults at the end apply.
    if (dc.getdepth() >= 2) {
        uint16_t pos;
        // An entry whose pixel is 0xFFFFFFFF, or whose position lies past the colour list, counts
        // as not set, and the search goes on to the pattern and then the owners.
        if (o.getcindex(role, pos) && pos < o.getcolors().size() && o.getcolors()[pos].pixel != 0xFFFFFFFF) {
            color = o.getcolors()[pos];
            return true;
        }
        if (o.getpindex(role, pos)) {
            const std::vector<KSPixmap>& pixmaps = o.getpatternpixmaps();
            // A role with a pattern but no pixmap at its position still returns false, with a null
            // pattern; kssetforeground then falls back to the stipple.
            pattern = pos < pixmaps.size() ? pixmaps[pos] : nullptr;
            bool stack = o.gettype() == OT_STACK;
            // The origin is that of the object holding the pattern, not of the one that asked, so
            // a control inheriting its owner's pattern continues the owner's tiling.
            x = stack ? 0 : o.getrect().x;
            y = stack ? 0 : o.getrect().y;
            return false;
        }
        // Tested after the object's own colour and pattern, so those win over the gray. The test
        // runs again for each owner reached, so a disabled owner grays an inherited foreground
        // too.
        if (role == CR_FOREGROUND && o.isdisabled()) {
            color = gray(dc);
            return true;
        }
        KSObject* owner = o.getparent();
        // Owners are always asked with hilite false, so the white fill applies only to the object
        // that is itself hilited.
        if (KSlookandfeel != 2 && hilite && o.getflag(F_OPAQUE) && !o.isdisabled()) {
            if (role == CR_BACKGROUND) {
                color = white(dc);
                return true;
            }
            if (owner) return ksresolvecolor(*owner, role, reversed, false, color, pattern, x, y, dc, origin);
        }
        if (owner && owner != KSdispatcher)
            return ksresolvecolor(*owner, role, reversed, false, color, pattern, x, y, dc, origin);
    }
    // Reached when no object on the way answered. Origin matters here alone: after the recursion o
    // may be an owner, yet the hilite default depends on whether the object that first asked is a
    // button.
    switch (role) {
    case CR_FOREGROUND:
    case CR_BOTTOM: color = reversed ? white(dc) : black(dc); break;
    case CR_TOP: color = reversed ? black(dc) : white(dc); break;
    case CR_BACKGROUND:
        color = KSscreen ? KSscreen->lightgray : gray16(0xDCDC, 0xDCDC, 0xDCDC);
        break;
    case CR_HILITE: color = origin.gettype() == OT_BUTTON ? KSaccentcolor : KShilitecolor; break;
    case CR_FOCUS: color = KSaccentcolor; break;
    default: color = black(dc); break;
    }
    return true;
}

bool kstestdrawbits(const KSStack* stack) {
    return stack && stack->getflag(F_DECORATIONS) && (stack->getdecorations() & DECOR_METAL);
}

namespace {

// The metal tile an object fills its plain background with, or none.
KSPixmap metalbackground(const KSObject& o, KSContext& dc) {
    uint32_t type = o.gettype();
    if (type != OT_CARD && type != OT_GROUP && type != OT_BUTTON) return nullptr;
    if (!KSscreen || dc.getdepth() < 2) return nullptr;
    if (!kstestdrawbits(const_cast<KSObject&>(o).getstack())) return nullptr;
    // A background colour or pattern set anywhere from the object up to its last owner below the
    // dispatcher takes precedence over the metal.
    if (kscolorsource(&o, CR_BACKGROUND, false, true) || kscolorsource(&o, CR_BACKGROUND, true, true)) return nullptr;
    return KSscreen->getmetalbackground();
}

}  // namespace

void kssetforeground(const KSObject& o, KSContext& dc, uint16_t role, bool reversed, bool hilite) {
    if (role == CR_BACKGROUND && !reversed && !hilite)
        if (KSPixmap metal = metalbackground(o, dc)) {
            // Tiled from the window's corner, so that the card and the
            // controls on it show one continuous surface.
            dc.setfillstyle(FILL_TILED, metal, 0, 0);
            return;
        }
    // The swap is done on the role itself, which is why ksresolvecolor is then called with
    // reversed false; passing it on would swap the top and bottom defaults back again.
    if (reversed) {
        if (role == CR_TOP) role = CR_BOTTOM;
        else if (role == CR_BOTTOM) role = CR_TOP;
        else if (role == CR_BACKGROUND) role = CR_HILITE;
    }
    KSColor color;
    KSPixmap pattern = nullptr;
    int16_t x = 0, y = 0;
    if (!ksresolvecolor(o, role, false, hilite, color, pattern, x, y, dc, o)) {
        if (pattern) dc.setfillstyle(FILL_TILED, pattern, x, y);
        else dc.setfillstyle(FILL_STIPPLED, nullptr, 0, 0);
        return;
    }
    if (dc.getdepth() == 1 && role != CR_BACKGROUND) {
        // With one bit a colour equal to the background would vanish.
        uint16_t backrole = o.getstate(0x40) && o.getflag(F_OPAQUE) ? CR_HILITE : CR_BACKGROUND;
        KSColor back;
        KSPixmap backpattern = nullptr;
        int16_t bx = 0, by = 0;
        // If both resolve to the same pixel, the lowest bit is flipped, so pixel 1 on a background
        // of 1 is drawn as 0. The background role is exempt, since it would be compared with
        // itself.
        if (ksresolvecolor(o, backrole, false, hilite, back, backpattern, bx, by, dc, o) && back.pixel == color.pixel)
            color.pixel ^= 1;
    }
    setsolid(dc, color);
}

void ksdrawborder(const KSObject& o, KSContext& dc, KSRectangle r, int16_t width) {
    kssetforeground(o, dc, CR_BORDER, false, false);
    for (int16_t i = 0; i < width; i++) {
        dc.drawrect(r);
        r.x++;
        r.y++;
        // The sizes are unsigned 16-bit, so without the clamp a width of 1 would wrap to 65535. A
        // width of 5 goes 5, 3, 1, 0.
        r.width = uint16_t(std::max(0, r.width - 2));
        r.height = uint16_t(std::max(0, r.height - 2));
    }
}

void ksdraw3d(const KSObject& o, KSContext& dc, const KSRectangle& r, int32_t style, uint16_t width) {
    // Only the height limits the bevel: a width of 4 on a rectangle 5 high gives 2, and a height
    // of 1 gives 0, so nothing is drawn.
    uint16_t bevel = std::min<uint16_t>(width, r.height / 2);
    if (bevel == 0) return;
    int32_t left = r.x, top = r.y, right = r.right() - 1, bottom = r.bottom() - 1;
    if (bevel == 2 && ownbevel()) {
        drawownbevel(o, dc, left, top, right, bottom, style);
        return;
    }
    // Two rings fit in fixed storage; wider bevels allocate.
    KSSegment fixed[8];
    std::vector<KSSegment> wide;
    KSSegment* topleft = fixed;
    KSSegment* bottomright = fixed + 4;
    // Each ring needs two segments for the light edge and two for the dark one, hence four per
    // pixel of bevel, with the bottom and right ones in the second half.
    if (bevel > 2) {
        wide.resize(size_t(bevel) * 4);
        topleft = wide.data();
        bottomright = wide.data() + size_t(bevel) * 2;
    }
    for (int32_t i = 0; i < bevel; i++) {
        int32_t l = left + i, t = top + i, rr = right - i, b = bottom - i;
        // The bottom left and top right corners belong to the top and left edge; the other pair
        // starts one pixel in, so no pixel is drawn in both colours.
        topleft[2 * i] = segment(l, b, l, t);
        topleft[2 * i + 1] = segment(l, t, rr, t);
        bottomright[2 * i] = segment(l + 1, b, rr, b);
        bottomright[2 * i + 1] = segment(rr, b, rr, t + 1);
    }
    // Only pressed or not matters here: styles 0 and 1 look alike, and so do 2 and 3.
    bool inverted = style == 2 || style == 3;
    kssetforeground(o, dc, CR_BOTTOM, inverted, false);
    dc.drawsegments(bottomright, uint16_t(bevel * 2));
    kssetforeground(o, dc, CR_TOP, inverted, false);
    dc.drawsegments(topleft, uint16_t(bevel * 2));
}

void ksdrawshadow(const KSObject& o, KSContext& dc, const KSRectangle& r, int16_t offset) {
    kssetforeground(o, dc, CR_SHADOW, false, false);
    int32_t x = r.x, y = r.y, w = r.width, h = r.height;
    auto fill = [&](int32_t fx, int32_t fy, int32_t fw, int32_t fh) {
        // Sizes can go negative when the offset exceeds the rectangle; they are clamped before the
        // cast, which would otherwise wrap them to huge values.
        dc.fillrect({int16_t(fx), int16_t(fy), uint16_t(std::max(0, fw)), uint16_t(std::max(0, fh))});
    };
    if (offset >= 0) {
        // The strips lie inside r, so r has to include the room for the shadow. For 100 x 50 at
        // (0, 0) and offset 4 they are 96 x 4 at (4, 46) and 4 x 46 at (96, 4).
        int32_t d = offset;
        fill(x + d, y + h - d, w - d, d);
        fill(x + w - d, y + d, d, h - d);
    } else {
        int32_t d = -int32_t(offset);
        fill(x, y, w - d, d);
        fill(x, y + d, d, h - 2 * d);
    }
}

// Only the presence of an entry is tested, not its pixel as in ksresolvecolor. A null object gives
// null, and the dispatcher itself is never returned.
const KSObject* kscolorsource(const KSObject* o, uint16_t role, bool pattern, bool effective) {
    for (; o && o != KSdispatcher; o = o->getparent()) {
        uint16_t pos;
        if (pattern ? o->getpindex(role, pos) : o->getcindex(role, pos)) return o;
        if (!effective) break;
    }
    return nullptr;
}

const char* ksdefaultcolorname(uint16_t role) {
    return role == CR_BACKGROUND || role == CR_HILITE ? "white" : "black";
}

KSColor ksdefaultcolor(uint16_t role) {
    if (!KSscreen) return role == CR_BACKGROUND ? gray16(0xDCDC, 0xDCDC, 0xDCDC)
                          : role == CR_TOP      ? gray16(0xFFFF, 0xFFFF, 0xFFFF)
                                                : gray16(0, 0, 0);
    return role == CR_BACKGROUND ? KSscreen->lightgray : role == CR_TOP ? KSscreen->white : KSscreen->black;
}

void ksgetcolorprop(const KSObject* o, uint16_t role, bool effective, KSExecContext& ep) {
    const KSObject* source = kscolorsource(o, role, false, effective);
    uint16_t pos;
    // kscolorsource returns only the object, so the position is looked up again here. The name
    // list may be shorter than the colour list; a colour without a name is written as numbers.
    if (source && source->getcindex(role, pos) && pos < source->getcolors().size()) {
        const std::vector<std::string>& names = source->getcolornames();
        static const std::string none;
        ksformatcolor(ep, pos < names.size() ? names[pos] : none, source->getcolors()[pos]);
    } else if (effective) {
        ep.setstaticcstring(ksdefaultcolorname(role));
    } else {
        ep.clear();
    }
}
