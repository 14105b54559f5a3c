/*
 * Lays the screen's colour entries out as a grid and keeps the pixel value of one of them, which
 * drawing marks with a pressed bevel. The grid follows the screen's depth through gridsize, which
 * draw and mdown both ask, so that picture and press agree on the number of cells. A press relies
 * on mfocus having run first, since it stores the pointer position that mdown turns into a cell.
 * The pick and the selectedColor property share one stored pixel: writing turns text into a pixel,
 * reading turns the pixel back into text.
 */
#include "colorpalette.h"
#include "object/propertytable.h"

#include <algorithm>
#include <cstdio>

#include "object/colornames.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stream.h"
#include "script/error.h"
#include "script/keywordids.h"
#include "script/textconvert.h"

namespace {

constexpr int32_t BEVEL_PRESSED = 2;

// In each entry of the table below, columns times rows is two to the power of the depth: depth 6
// gives 8 x 8 = 64 cells.
struct Grid {
    uint16_t depth;
    uint16_t columns;
    uint16_t rows;
};
// Screens of other depths show 16 x 16 cells.
constexpr Grid GRIDS[] = {{1, 2, 1}, {2, 2, 2}, {4, 4, 4}, {6, 8, 8}};
constexpr uint16_t FULL_SIDE = 16;

uint16_t screendepth() { return KSscreen ? KSscreen->getdepth() : 0; }

}  // namespace

void KSColorPalette::gridsize(uint16_t depth, uint16_t& columns, uint16_t& rows) {
    // A depth without an entry keeps this size, and so does the 0 that screendepth gives when
    // there is no screen.
    columns = rows = FULL_SIDE;
    for (const Grid& g : GRIDS)
        if (g.depth == depth) {
            columns = g.columns;
            rows = g.rows;
        }
}

KSControl* KSColorPalette::clone(KSObject* owner, uint32_t attachhow) {
    auto* p = new KSColorPalette(*this);
    if (owner) p->setparent(owner);
    if (attachhow) p->attach(attachhow);
    return p;
}

uint32_t KSColorPalette::toolof() {
    KSStack* s = getstack();
    return s ? s->gettool(this) : uint32_t(TOOL_BROWSE);
}

// ---- drawing ----------------------------------------------------------------------------

void KSColorPalette::draw(KSContext* dc, const KSRectangle&, bool) {
    if (!dc) return;
    const KSRectangle inner = ksreducerect(rect, borderwidth);
    uint16_t columns, rows;
    gridsize(screendepth(), columns, rows);
    for (uint16_t r = 0; r < rows; r++)
        for (uint16_t c = 0; c < columns; c++) {
            KSColor colour;
            if (KSscreen) KSscreen->indexcolor(uint32_t(c) + uint32_t(r) * columns, colour);
            // Both edges are worked out from the whole width, so rounding does not add up and
            // neighbours meet without a gap: 100 pixels in 8 columns give the edges 0, 12, 25, 37
            // and so on up to 100, with cells 12 or 13 wide.
            const int32_t x0 = inner.x + c * int32_t(inner.width) / columns;
            const int32_t x1 = inner.x + (c + 1) * int32_t(inner.width) / columns;
            const int32_t y0 = inner.y + r * int32_t(inner.height) / rows;
            const int32_t y1 = inner.y + (r + 1) * int32_t(inner.height) / rows;
            const KSRectangle cell{int16_t(x0), int16_t(y0), uint16_t(x1 - x0), uint16_t(y1 - y0)};
            dc->setforeground(colour);
            dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
            dc->fillrect(cell);
            // The comparison is by pixel, not by cell number, so every cell showing the same pixel
            // gets the bevel.
            if (colour.pixel == selected) ksdraw3d(*this, *dc, cell, BEVEL_PRESSED, borderwidth);
        }
    if (flags & F_SHOW_BORDER) {
        if (flags & F_3D) ksdraw3d(*this, *dc, rect, BEVEL_RAISED, borderwidth);
        else ksdrawborder(*this, *dc, rect, borderwidth);
    }
    if (state & CS_SELECTED) drawselected(dc);
}

// ---- the mouse --------------------------------------------------------------------------

bool KSColorPalette::mfocus(int16_t x, int16_t y) {
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    if (state & (uint32_t(CS_MOVE) | CS_SIZE | CS_GRAB | CS_GRABBED)) return KSControl::mfocus(x, y);
    // Stored before the hit test, because mdown takes no position of its own and reads the cell
    // from these two.
    mx = x;
    my = y;
    if (kspointinrect(rect, x, y)) {
        uint32_t tool = toolof();
        return tool == TOOL_BROWSE || tool == TOOL_POINTER;
    }
    // While a button is held the palette keeps the focus even with the pointer outside, so that
    // mup can still end the press.
    return (state & CS_MOUSE_DOWN) != 0;
}

bool KSColorPalette::mdown(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mdown(which);
    // A second button pressed while the first is down is refused; one flag tracks the whole press.
    if (state & CS_MOUSE_DOWN) return false;
    state |= CS_MOUSE_DOWN;
    if (which != 1) {
        message_with("mouseDown", which);
        return true;
    }
    switch (toolof()) {
    case TOOL_BROWSE: {
        uint16_t columns, rows;
        gridsize(screendepth(), columns, rows);
        if (rect.width && rect.height) {
            // The offset is multiplied before it is divided, to keep the fraction: 25 pixels into
            // a width of 80 with 8 columns is 25 * 8 / 80 = column 2. The clamp keeps a stored
            // position outside the rectangle on an edge cell.
            const int32_t row = std::clamp((int32_t(my) - rect.y) * rows / int32_t(rect.height), 0, rows - 1);
            const int32_t column = std::clamp((int32_t(mx) - rect.x) * columns / int32_t(rect.width), 0, columns - 1);
            // The cell's entry on the screen: its pixel is what the cell shows.
            KSColor colour;
            colour.pixel = uint32_t(row * columns + column);
            if (KSscreen) KSscreen->indexcolor(uint32_t(row * columns + column), colour);
            selected = colour.pixel;
        }
        if (opened) redraw(rect);
        message_with("mouseDown", KSString("1"));
        return true;
    }
    case TOOL_POINTER: pointerdown(true); return true;
    // The press was not taken, so the flag goes back; otherwise the next press would be refused
    // and mup would act on this one.
    default: state &= ~CS_MOUSE_DOWN; return false;
    }
}

bool KSColorPalette::mup(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mup(which);
    if (!(state & CS_MOUSE_DOWN)) return false;
    state &= ~CS_MOUSE_DOWN;
    if (state & CS_GRABBED) {
        ungrabup(which);
        return true;
    }
    if (which != 1) {
        message_with("mouseUp", which);
        return true;
    }
    switch (toolof()) {
    case TOOL_BROWSE: message_with("mouseUp", KSString("1")); return true;
    case TOOL_POINTER: endmove(); return true;
    default: return false;
    }
}

// ---- properties -------------------------------------------------------------------------

// ---- the rows -----------------------------------------------------------------------------

const KSPropertyTable<KSPropRow<KSColorPalette>>& KSColorPalette::proprows() {
    using R = KSPropRow<KSColorPalette>;
    static constexpr R rows[] = {
        // Listed; answered by the code below or by the bases.
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_ID, "id"),
        R::inherited(P_SELECTED_COLOR, "selectedColor"),
        R::inherited(P_RECT, "rect"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSColorPalette::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }


bool KSColorPalette::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (which != P_SELECTED_COLOR) return KSControl::getprop(partid, which, ep, key, effective);
    KSColor colour;
    colour.pixel = selected;
    if (KSscreen) KSscreen->querycolors(&colour, 1);
    char text[32];
    // The shift keeps the high byte of each channel, so 65535 reads as 255.
    std::snprintf(text, sizeof text, "%d,%d,%d", colour.red >> 8, colour.green >> 8, colour.blue >> 8);
    ep.copysvalue(KSString(text));
    return true;
}

bool KSColorPalette::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                             bool effective) {
    if (which != P_SELECTED_COLOR) return KSControl::setprop(partid, which, ep, pname, key, effective);
    const KSString value = ep.gettext();
    KSColor colour;
    std::string name;
    if (!ksparsecolor(value, colour, name)) {
        // Text that is no colour leaves the earlier pick as it was.
        KSeerror->add(EE_COLORPALETTE_COLOR, 0, 0, value);
        return false;
    }
    if (KSscreen) {
        KSscreen->alloccolor(colour, false);
        KSscreen->freecolor(colour);
    }
    selected = colour.pixel;
    if (opened) redraw(rect);
    return true;
}

// ---- the record -------------------------------------------------------------------------

KSIOStatus KSColorPalette::save(KSStream& s) {
    // The tag goes first and load starts after it; from there both take the base record, then the
    // property sets.
    KSIOStatus st = KSIO::write_uint1(TAG_COLOR_PALETTE, s);
    if (st == IO_NORMAL) st = KSObject::save(s);
    return st == IO_NORMAL ? savepropsets(s) : st;
}

KSIOStatus KSColorPalette::load(KSStream& s, const char* version) {
    KSIOStatus st = KSObject::load(s, version);
    return st == IO_NORMAL ? loadpropsets(s) : st;
}
