// The image as the paint tools' canvas: its pointer events handed to the
// tool that is chosen, the brush and pen set-ups of the drawing contexts
// the tools draw with, and the stamping of a paint shape.
#include <algorithm>

#include "object/context.h"
#include "object/globalproperties.h"
#include "painttools.h"

namespace {

// The tools that keep the control's own pointer handling.
bool controltool(uint32_t tool) {
    return tool == TOOL_BROWSE || tool == TOOL_PAINT_HELP || tool == TOOL_PAINT_IMAGE || tool == TOOL_POINTER;
}

// The tools for which the image takes the pointer when it is over it.
bool movetool(uint32_t tool) {
    switch (tool) {
    case TOOL_BRUSH: case TOOL_BUCKET: case TOOL_CURVE: case TOOL_ERASER: case TOOL_LASSO: case TOOL_LINE:
    case TOOL_OVAL: case TOOL_PENCIL: case TOOL_POLYGON: case TOOL_RECTANGLE: case TOOL_REGULAR:
    case TOOL_ROUNDRECT: case TOOL_SELECT: case TOOL_SPRAY: case TOOL_TEXT:
        return true;
    default:
        return false;
    }
}

bool polygondouble(KSImage* image, uint16_t which) {
    return image->getstate(IS_POLYGON) && (which == 1 || (which == 3 && KSrightpaint)) &&
           kspainttool(image) == TOOL_POLYGON;
}

} // namespace

// ---- pointer --------------------------------------------------------------------------

bool KSImage::mfocus(int16_t x, int16_t y) {
    uint32_t tool = kspainttool(this);
    if (controltool(tool) || (state & CS_GRAB)) return KSControl::mfocus(x, y);
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    mx = x;
    my = y;
    if (state & (IS_TOOL | IS_POLYGON | IS_MAG_DRAG)) {
        continuepaint();
        return true;
    }
    if (movetool(tool) && filename.empty() && kspointinrect(rect, x, y)) {
        message_with("mouseMove", x, y);
        return true;
    }
    return false;
}

bool KSImage::mdown(uint16_t which) {
    uint32_t tool = kspainttool(this);
    if (controltool(tool) || (state & CS_GRAB)) return KSControl::mdown(which);
    if (state & CS_MOUSE_DOWN) return false;
    state |= CS_MOUSE_DOWN;
    if (which == 2) {
        message_with(KSmousedownmessage, KSString("2"));
        return true;
    }
    // The third button erases; a polygon keeps the mode it began with.
    if (which == 3) {
        if (!(state & IS_POLYGON)) KSrightpaint = 1;
    } else if (which != 1) {
        return true;
    }
    if (state & IS_POLYGON) {
        KSPoint m = getmousepoint();
        if (!KSpaintpoints.empty() && m == KSpaintpoints.front()) {
            // Back at the first vertex: the outline closes.
            KSpaintpoints.push_back(m);
            endpaint();
            KSrightpaint = 0;
        } else if (which != (KSrightpaint ? 3 : 1)) {
            endpaint();
            KSrightpaint = 0;
        } else {
            addvertex();
        }
        return true;
    }
    if (tool == TOOL_POLYGON && KSscreen) KSscreen->grabpointer(getwindow());
    if (!(state & IS_FOREIGN_IMAGE)) startpaint();
    return true;
}

bool KSImage::mup(uint16_t which) {
    uint32_t tool = kspainttool(this);
    if (controltool(tool) || (state & CS_GRAB)) return KSControl::mup(which);
    if (!(state & CS_MOUSE_DOWN)) return false;
    state &= ~CS_MOUSE_DOWN;
    // The polygon goes on until a double click or a press ends it.
    if (state & IS_POLYGON) return true;
    endpaint();
    KSrightpaint = 0;
    return true;
}

bool KSImage::doubledown(uint16_t which) {
    if (polygondouble(this, which)) return true;
    return KSControl::doubledown(which);
}

bool KSImage::doubleup(uint16_t which) {
    if (!polygondouble(this, which)) return KSControl::doubleup(which);
    endpaint();
    KSrightpaint = 0;
    return true;
}

// ---- brush and pen --------------------------------------------------------------------

void KSImage::setbrush(KSContext* dc, uint16_t which) {
    if (KSrightpaint) {
        dc->setforeground(KSscreen->white);
        return;
    }
    if (which == 1) return;
    dc->setforeground(KSbrushcolor);
    dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
}

void KSImage::resetbrush(KSContext* dc, uint16_t which) {
    if (KSrightpaint) {
        dc->setforeground(KSscreen->white);
        return;
    }
    if (which != 1) dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
}

void KSImage::setpen(KSContext* dc, bool filled, uint16_t which) {
    uint16_t style = LINE_SOLID;
    if (!KSdashes.empty()) {
        dc->setdashes(0, KSdashes.data(), uint16_t(std::min<size_t>(KSdashes.size(), 65535)));
        style = LINE_ON_OFF_DASH;
    }
    // Round ends: cap 1 and join 0; else square caps, and mitred joins for
    // polygons.
    if (KSroundends) dc->setlineatts(KSlinesize, style, 1, 0);
    else dc->setlineatts(KSlinesize, style, 2, filled ? 1 : 2);
    if (KSrightpaint) {
        dc->setforeground(KSscreen->white);
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
        return;
    }
    if (which == 1) return;
    // The option key outlines with the brush.
    if (KSmodifierstate & PAINT_OPTION) {
        setbrush(dc, which);
        return;
    }
    dc->setforeground(KSpencolor);
    dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
}

void KSImage::resetpen(KSContext* dc, uint16_t which) {
    dc->setlineatts(0, LINE_SOLID, 0, 2);
    if (KSrightpaint) {
        dc->setforeground(KSscreen->white);
        return;
    }
    if (which != 1) dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
}

// ---- paint shapes ---------------------------------------------------------------------

void KSImage::stampshape(KSBitmap* bitmap, int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t shape) {
    if (!bitmap || !bitmap->data || bitmap->bitsperpixel != 1 || shape > SHAPE_SPRAY) return;
    const KSPaintShape& s = KSbrushshape[shape];
    if (s.data.size() < size_t(s.bytesperline) * s.height || s.bytesperline * 8u < s.width) return;
    int32_t w = std::min<int32_t>(width, bitmap->width), h = std::min<int32_t>(height, bitmap->height);
    int32_t left = int32_t(x) - s.xhot + 1, top = int32_t(y) - s.yhot + 1;
    for (int32_t sy = 0; sy < s.height; sy++) {
        int32_t ty = top + sy;
        if (ty < 0 || ty >= h) continue;
        const uint8_t* from = s.data.data() + size_t(sy) * s.bytesperline;
        uint8_t* to = bitmap->data + size_t(ty) * bitmap->bytesperline;
        for (int32_t sx = 0; sx < s.width; sx++) {
            int32_t tx = left + sx;
            if (tx < 0 || tx >= w || !((from[sx >> 3] >> (7 - (sx & 7))) & 1)) continue;
            to[tx >> 3] = uint8_t(to[tx >> 3] | (0x80u >> (tx & 7)));
        }
    }
}
