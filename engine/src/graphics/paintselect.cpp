// The select tool: a rectangle of an image marked with the pointer, lifted
// into a floating selection (the edit buffers) when it is dragged, dropped
// back into the picture when it ends, and flipped or rotated in place. One
// image at a time holds the selection; its dashed border moves on a timer.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image.h"
#include "imageedit.h"
#include "object/context.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/undo.h"
#include "script/execcontext.h"
#include "script/textconvert.h"

namespace {

// Takes the handle by reference and nulls it even when there is no screen left to free it on, so a
// second call on the same handle does nothing.
void freepix(KSPixmap& p) {
    if (p && KSscreen) KSscreen->freepixmap(p);
    p = nullptr;
}

void destroybits(KSBitmap*& b) {
    if (b && KSscreen) KSscreen->destroyimage(b);
    b = nullptr;
}

// Coordinate sums are made in 32 bits and pinned here. A sum of 40000 becomes 32767, where a plain
// cast would wrap it to -25536 and throw the area to the far side.
int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Fills an area of a pixmap with the erase colour: white in a colour
// pixmap, clear bits in a mask.
void erasearea(KSPixmap p, bool mask, int16_t x, int16_t y, uint16_t w, uint16_t h) {
    if (!p || !KSscreen) return;
    KSBitmap* b = ksnewbitmap(mask ? 1 : 32, w, h, mask ? 0 : 0xFF);
    if (!b) return;
    if (!mask && ksimagedepth() != 32) {
        KSscreen->destroyimage(b);
        return;
    }
    KSscreen->putimage(p, b, 0, 0, x, y, w, h);
    KSscreen->destroyimage(b);
}

// Draws the floating selection through its mask at (x, y) of the context.
void drawfloating(KSContext* dc, int16_t x, int16_t y) {
    if (!KSeditimage || !KSeditmask) return;
    // The mask goes to drawimage both as bits read back from the server and as a pixmap. KSscreen
    // is not tested here, so callers must have done so, as dropselection and drawselection do.
    KSBitmap* bits = KSscreen->getimage(KSeditmask, 0, 0, KSselectrect.width, KSselectrect.height);
    dc->drawimage(bits, nullptr, KSeditmask, KSeditimage, 0, 0, KSselectrect.width, KSselectrect.height, x, y);
    destroybits(bits);
}

} // namespace

// ---- the select tool --------------------------------------------------------------------

void KSImage::startselect() {
    // The selection rectangle and the edit buffers are globals shared by all images. Another
    // image's selection has to be dropped into its own picture before this one overwrites them.
    if (KSselectionimage && KSselectionimage != this) KSselectionimage->endedit();
    if (state & IS_SELECTION) {
        // KSselectrect is relative to the image's top left corner, while mx and my are in the same
        // space as rect, hence the subtraction.
        if (kspointinrect(KSselectrect, int16_t(mx - rect.x), int16_t(my - rect.y))) {
            startseldrag();
            return;
        }
        // endedit sets KSoldtool to 0, so the tool to go back to must be read before the call.
        uint32_t back = KSoldtool;
        endedit();
        if (back) {
            KSExecContext ep;
            kschoosetool(ep, back, 0, 0);
            return;
        }
    }
    int16_t x = mx, y = my;
    kssnaptogrid(x);
    kssnaptogrid(y);
    KSselectrect = KSRectangle{clamp16(int32_t(x) - rect.x), clamp16(int32_t(y) - rect.y), 1, 1};
    state |= IS_SELECTION | IS_TOOL;
    KSselectionimage = this;
    // A selection drawn with the tool was not made by a paste: a later press
    // outside it starts another instead of leaving the tool.
    KSoldtool = 0;
    if (KSscreen) {
        // One timer per selection, however quickly selections follow.
        KSscreen->cancelmessage(this, KSimageframemessage);
        KSscreen->addmessage(this, KSimageframemessage, KSmovespeed);
    }
}

void KSImage::continueselect() {
    if (!(state & IS_SELECTION)) return;
    int16_t x = mx, y = my;
    kssnaptogrid(x);
    kssnaptogrid(y);
    // The earlier rectangle is kept so that the redraw at the end also wipes the border from where
    // it was.
    KSRectangle old = KSselectrect;
    if (state & IS_SELECTION_DRAG) {
        int32_t wantx = int32_t(KSselectrect.x) + x - KSlastpoint.x;
        int32_t wanty = int32_t(KSselectrect.y) + y - KSlastpoint.y;
        // With an image 100 wide, a selection 40 wide at 50 and the pointer going from 200 to 230,
        // 80 is wanted but 60 is the limit. KSlastpoint.x then becomes 210, not 230, and the
        // selection stays put until the pointer comes back past 210.
        int32_t nx = std::max(0, std::min(wantx, int32_t(rect.width) - KSselectrect.width));
        int32_t ny = std::max(0, std::min(wanty, int32_t(rect.height) - KSselectrect.height));
        // The part of the move the edge took back stays with the pointer,
        // so that the selection follows again only from where it stuck.
        KSlastpoint = KSPoint{clamp16(int32_t(x) - (wantx - nx)), clamp16(int32_t(y) - (wanty - ny))};
        KSselectrect.x = int16_t(nx);
        KSselectrect.y = int16_t(ny);
    } else {
        int32_t sx = KSlastpoint.x, sy = KSlastpoint.y;
        int32_t dx = int32_t(x) - sx, dy = int32_t(y) - sy;
        // Shift makes a square from the shorter distance and keeps each direction: a drag of -30
        // by 12 becomes -12 by 12.
        if (KSmodifierstate & MS_SHIFT) {
            int32_t side = std::min(std::abs(dx), std::abs(dy));
            dx = dx < 0 ? -side : side;
            dy = dy < 0 ? -side : side;
        }
        int32_t ax = sx, ay = sy;
        // When centred, KSlastpoint is the middle and not a corner. A drag of 10 spans -10 to 10
        // around it, which is 21 pixels with the end pixel included.
        if (KScentered) {
            ax = sx - dx;
            ay = sy - dy;
        }
        int32_t bx = sx + dx, by = sy + dy;
        // Right and bottom are exclusive, so the added 1 keeps the pixel under the pointer in the
        // selection and gives a drag of no distance one pixel.
        int32_t left = std::min(ax, bx), right = std::max(ax, bx) + 1;
        int32_t top = std::min(ay, by), bottom = std::max(ay, by) + 1;
        // The edges are cut to the image and made relative to it in one step. A drag lying wholly
        // outside leaves right at or below left, and the previous rectangle then stays.
        left = std::max<int32_t>(left, rect.x) - rect.x;
        top = std::max<int32_t>(top, rect.y) - rect.y;
        right = std::min<int32_t>(right, int32_t(rect.x) + rect.width) - rect.x;
        bottom = std::min<int32_t>(bottom, int32_t(rect.y) + rect.height) - rect.y;
        if (right <= left || bottom <= top) return;
        KSselectrect = KSRectangle{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
    }
    KSRectangle both = ksunionrect(old, KSselectrect);
    both.x = clamp16(int32_t(both.x) + rect.x);
    both.y = clamp16(int32_t(both.y) + rect.y);
    redraw(both);
}

// A rectangle under 3 pixels either way counts as no selection: 2 by 50 is ended at once, 3 by 3
// stays.
void KSImage::endselect() {
    state &= ~uint32_t(IS_SELECTION_DRAG);
    if ((state & IS_SELECTION) && (KSselectrect.width < 3 || KSselectrect.height < 3)) endedit();
}

// The first drag lifts the pixels, and the command key leaves the original in the picture. Once
// they float, a plain drag only moves them, while the command key first stamps a copy where they
// are.
void KSImage::startseldrag() {
    state |= IS_SELECTION_DRAG;
    bool copy = KSmodifierstate & MS_COMMAND;
    if (!(state & IS_PAINTING)) liftselection(!copy);
    else if (copy) dropselection();
}

// ---- the floating selection -------------------------------------------------------------

void KSImage::liftselection(bool clear) {
    if (!KSscreen) return;
    uint16_t w = KSselectrect.width, h = KSselectrect.height;
    freepix(KSeditmask);
    freepix(KSeditimage);
    KSeditmask = ksnewpixmap(w, h, 1, 0);
    KSeditimage = ksnewpixmap(w, h, ksimagedepth(), 0);
    KSscreen->copyarea(maskpixmap, KSeditmask, 1, KSselectrect.x, KSselectrect.y, w, h, 0, 0, INK_SRC_COPY);
    KSscreen->copyarea(imagepixmap, KSeditimage, 0, KSselectrect.x, KSselectrect.y, w, h, 0, 0, INK_SRC_COPY);
    // The pixels must be copied before this erases them, and IS_PAINTING set only after it. With
    // the flag already set, clearselection would wipe the buffers just filled and leave the
    // picture untouched.
    if (clear) clearselection();
    state |= IS_PAINTING;
}

// Leaves IS_PAINTING and the edit buffers alone, so the selection goes on floating after a copy is
// stamped. endedit frees the buffers itself when the selection is over.
void KSImage::dropselection() {
    if (!KSscreen) return;
    uint16_t w = KSselectrect.width, h = KSselectrect.height;
    // Only the selection's opaque pixels change the picture.
    KSscreen->copyarea(KSeditmask, maskpixmap, 1, 0, 0, w, h, KSselectrect.x, KSselectrect.y, INK_SRC_OR);
    if (imagepixmap)
        if (KSContext* dc = KSscreen->createcontext(imagepixmap, false, false)) {
            dc->setfunction(INK_SRC_COPY);
            drawfloating(dc, KSselectrect.x, KSselectrect.y);
            KSscreen->freecontext(dc);
        }
    // maskbits is a copy of maskpixmap held as a bitmap. It has to be fetched again after any
    // change to the pixmap, or the two disagree.
    destroybits(maskbits);
    if (maskpixmap) maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
    freedata(true);
    state |= IS_UNSAVED;
}

// While the selection floats, only the edit buffers are erased. The picture does not change, so it
// is not marked unsaved and its maskbits stay valid.
void KSImage::clearselection() {
    if (state & IS_PAINTING) {
        erasearea(KSeditmask, true, 0, 0, KSselectrect.width, KSselectrect.height);
        erasearea(KSeditimage, false, 0, 0, KSselectrect.width, KSselectrect.height);
        return;
    }
    erasearea(maskpixmap, true, KSselectrect.x, KSselectrect.y, KSselectrect.width, KSselectrect.height);
    erasearea(imagepixmap, false, KSselectrect.x, KSselectrect.y, KSselectrect.width, KSselectrect.height);
    destroybits(maskbits);
    if (maskpixmap && KSscreen) maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
    state |= IS_UNSAVED;
}

void KSImage::endedit() {
    if (state & IS_PAINTING) {
        // The drop reads the edit buffers and KSselectrect, so it comes before the buffers are
        // freed and the flags cleared.
        dropselection();
        freepix(KSeditmask);
        freepix(KSeditimage);
    }
    state &= ~uint32_t(IS_SELECTION | IS_PAINTING | IS_SELECTION_DRAG);
    if (KSselectionimage == this) KSselectionimage = nullptr;
    // KSselectrect keeps its value after the selection ends, so it still gives the area to
    // repaint. The flags are already clear by then, and the repaint is what takes the border away.
    KSRectangle shown = KSselectrect;
    shown.x = clamp16(int32_t(shown.x) + rect.x);
    shown.y = clamp16(int32_t(shown.y) + rect.y);
    redraw(shown);
    KSoldtool = 0;
}

void KSImage::drawselection(KSContext* dc) {
    if (!dc || !KSscreen) return;
    int16_t x = clamp16(int32_t(KSselectrect.x) + rect.x), y = clamp16(int32_t(KSselectrect.y) + rect.y);
    if (state & IS_PAINTING) drawfloating(dc, x, y);
    // During a scripted drag the floating pixels above are still drawn and only the dashed border
    // is left out.
    if (KSscreen->scripteddrag) return;
    dc->setlineatts(0, LINE_DOUBLE_DASH, 0, 2);
    dc->setforeground(KSscreen->black);
    dc->setbackground(KSscreen->white);
    // The phase, advanced by stepselection, shifts where the dashes begin and so makes the border
    // appear to move. Black and white alternate, which keeps it visible on dark and light
    // pictures.
    dc->setdashes(uint16_t(KSdashphase), KSselectiondashes, 2);
    dc->drawrect(KSRectangle{x, y, KSselectrect.width, KSselectrect.height});
    // The context belongs to the caller, so the line style and background are put back for
    // whatever is drawn next.
    dc->setlineatts(0, LINE_SOLID, 0, 2);
    dc->setbackground(KSerasecolor);
}

// Each step posts the message for the next, so one message keeps the border moving. The phase runs
// from 0 to 7 and wraps.
void KSImage::stepselection() {
    KSdashphase = int8_t((KSdashphase + 1) & 7);
    KSRectangle shown = KSselectrect;
    shown.x = clamp16(int32_t(shown.x) + rect.x);
    shown.y = clamp16(int32_t(shown.y) + rect.y);
    redraw(shown);
    if (KSscreen) KSscreen->addmessage(this, KSimageframemessage, KSmovespeed);
}

// ---- flip and rotate --------------------------------------------------------------------

void KSImage::flipsel(bool horizontal) {
    if (!KSscreen) return;
    bool lifted = state & IS_PAINTING;
    KSPixmap colour = lifted ? KSeditimage : imagepixmap;
    KSPixmap mask = lifted ? KSeditmask : maskpixmap;
    // The edit buffers hold just the selection and start at 0, 0; in the picture the same area
    // starts at the selection's corner. A flip keeps the size, so the result goes back to the same
    // place.
    int16_t x = lifted ? 0 : KSselectrect.x, y = lifted ? 0 : KSselectrect.y;
    uint16_t w = KSselectrect.width, h = KSselectrect.height;
    for (KSPixmap p : {colour, mask}) {
        if (!p) continue;
        KSBitmap* from = KSscreen->getimage(p, x, y, w, h);
        KSBitmap* to = from ? flip(from, horizontal) : nullptr;
        if (to) KSscreen->putimage(p, to, 0, 0, x, y, w, h);
        destroybits(from);
        destroybits(to);
    }
    if (!lifted) {
        destroybits(maskbits);
        if (maskpixmap) maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
        state |= IS_UNSAVED;
    }
    redraw(rect);
}

// Takes ownership of both pixmaps and frees the former ones. The centre stays put: 100 by 60 at
// 200, 200 growing to 140 by 100 moves to 180, 180. Only the old area is redrawn here; callers
// refresh KSselectrect and maskbits and redraw the new one.
void KSImage::adoptpixmaps(KSPixmap image, KSPixmap mask, uint16_t w, uint16_t h) {
    freepix(maskpixmap);
    freepix(imagepixmap);
    maskpixmap = mask;
    imagepixmap = image;
    KSRectangle old = rect;
    rect.x = clamp16(int32_t(rect.x) - (int32_t(w) - int32_t(old.width)) / 2);
    rect.y = clamp16(int32_t(rect.y) - (int32_t(h) - int32_t(old.height)) / 2);
    rect.width = w;
    rect.height = h;
    datawidth = w;
    dataheight = h;
    redraw(old);
}

void KSImage::rotatesel(int16_t degrees) {
    // Brings any angle into 0 to 359: -90 becomes 270, 450 becomes 90, and 360 becomes 0, which
    // does nothing.
    int32_t turn = ((int32_t(degrees) % 360) + 360) % 360;
    if (!KSscreen || !imagepixmap || turn == 0) return;
    bool lifted = state & IS_PAINTING;
    KSPixmap colour = lifted ? KSeditimage : imagepixmap;
    KSPixmap mask = lifted ? KSeditmask : maskpixmap;
    int16_t sx = lifted ? 0 : KSselectrect.x, sy = lifted ? 0 : KSselectrect.y;
    int32_t x = KSselectrect.x, y = KSselectrect.y, w = KSselectrect.width, h = KSselectrect.height;
    uint16_t rw16 = 0, rh16 = 0;
    if (!colour || !turnedsize(uint16_t(w), uint16_t(h), turn, rw16, rh16)) return;
    int32_t rw = rw16, rh = rh16;
    // The whole picture of an image that grows to hold it turns as an
    // angle is shown: read where it is, straight into new pixmaps of the
    // turned size, the mask as bits.
    if (!lifted && !getflag(F_LOCK_LOCATION) && x == 0 && y == 0 && w == rect.width && h == rect.height &&
        rw >= w && rh >= h && ksimagedepth() == 32) {
        // Undo swaps pixmaps of one size: the copy of the picture kept for
        // it is let go before the turn needs the room.
        freepix(KSundomask);
        freepix(KSundoimage);
        if (KSundos) KSundos->freestate();
        KSPixmap newimage = ksnewpixmap(uint16_t(rw), uint16_t(rh), 32, 0);
        KSPixmap newmask = ksnewpixmap(uint16_t(rw), uint16_t(rh), 1, 0);
        KSPixmap opaque = mask ? nullptr : ksnewpixmap(uint16_t(w), uint16_t(h), 1, 0xFF);
        bool turned = newimage && newmask && (mask || opaque) &&
                      turninto(colour, uint16_t(w), uint16_t(h), turn, 0xFFFFFFFFu, newimage) &&
                      turninto(mask ? mask : opaque, uint16_t(w), uint16_t(h), turn, 0, newmask);
        freepix(opaque);
        // The picture has not been touched yet, so a failed turn only has to free the new pixmaps.
        // The undo copy is gone either way.
        if (!turned) {
            freepix(newimage);
            freepix(newmask);
            redraw(rect);
            return;
        }
        // The old pixmaps are freed in this call, so colour and mask must not be used after it.
        adoptpixmaps(newimage, newmask, uint16_t(rw), uint16_t(rh));
        KSselectrect = KSRectangle{0, 0, uint16_t(rw), uint16_t(rh)};
        destroybits(maskbits);
        maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
        state |= IS_UNSAVED;
        redraw(rect);
        return;
    }
    KSBitmap* turned = turnarea(colour, sx, sy, uint16_t(w), uint16_t(h), turn, 0xFFFFFFFFu);
    if (!turned) {
        redraw(rect);
        return;
    }
    // The mask turns as bits; the area of an image without a mask is
    // opaque, and what the turn adds around it transparent.
    KSBitmap* turnedmask = nullptr;
    if (mask) {
        turnedmask = turnarea(mask, sx, sy, uint16_t(w), uint16_t(h), turn, 0);
    } else if (KSBitmap* opaque = ksnewbitmap(1, uint16_t(w), uint16_t(h), 0xFF)) {
        turnedmask = rotate(opaque, turn, 0);
        // rotate may hand back the bitmap it was given, and destroying that would leave turnedmask
        // pointing at a freed one.
        if (turnedmask != opaque) destroybits(opaque);
    }
    // A picture without a mask is opaque: it gets one, so that what the
    // turn adds around the area can be transparent.
    if (!lifted && !maskpixmap) {
        maskpixmap = ksnewpixmap(rect.width, rect.height, 1, 0xFF);
        mask = maskpixmap;
    }
    // Must follow the reading of the turned copies, since it erases their source, and precede the
    // change to KSselectrect, since it erases the area as it was before the turn.
    clearselection();
    // Rounds down for negative values too, where plain division rounds towards zero: -41 gives
    // -21. An area 100 wide at 30 that turns to 141 wide therefore starts at 9.
    auto floorhalf = [](int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    int32_t putx = 0, puty = 0;  // where the put starts within the turned bitmaps
    bool resized = false;
    x = std::max<int32_t>(0, x + floorhalf(w - rw));
    y = std::max<int32_t>(0, y + floorhalf(h - rh));
    if (getflag(F_LOCK_LOCATION) || lifted) {
        // The image keeps its size; the turned area keeps its centre.
        w = std::max<int32_t>(0, std::min<int32_t>(int32_t(rect.width) - x, rw));
        h = std::max<int32_t>(0, std::min<int32_t>(int32_t(rect.height) - y, rh));
        // What does not fit is cut evenly from both sides. A turned width of 141 in an image 100
        // wide, starting at 0, shows 100 columns from column 20 on.
        putx = (rw - w) / 2;
        puty = (rh - h) / 2;
    } else {
        // The image grows to hold the turned area, keeping its centre.
        int32_t nw = std::min<int32_t>(std::max<int32_t>(x + rw, rect.width), UINT16_MAX);
        int32_t nh = std::min<int32_t>(std::max<int32_t>(y + rh, rect.height), UINT16_MAX);
        if (nw != rect.width || nh != rect.height) {
            // The new mask starts clear and the old content is copied to the top left, so the
            // margin gained at the right and bottom is transparent.
            KSPixmap newmask = ksnewpixmap(uint16_t(nw), uint16_t(nh), 1, 0);
            KSPixmap newimage = ksnewpixmap(uint16_t(nw), uint16_t(nh), ksimagedepth(), 0);
            if (!newmask || !newimage) {
                freepix(newmask);
                freepix(newimage);
                destroybits(turned);
                destroybits(turnedmask);
                redraw(rect);
                return;
            }
            erasearea(newimage, false, 0, 0, uint16_t(nw), uint16_t(nh));
            KSscreen->copyarea(maskpixmap, newmask, 1, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
            KSscreen->copyarea(imagepixmap, newimage, 0, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
            freepix(KSundomask);
            freepix(KSundoimage);
            adoptpixmaps(newimage, newmask, uint16_t(nw), uint16_t(nh));
            resized = true;
        }
        w = std::min<int32_t>(rw, nw - x);
        h = std::min<int32_t>(rh, nh - y);
    }
    KSselectrect = KSRectangle{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
    if (lifted) {
        uint16_t ew = 0, eh = 0, depth = 0;
        // Buffers that are large enough are reused, and only the part KSselectrect covers counts.
        // Going from 100 by 60 to 60 by 100 exceeds the height, so both are replaced together.
        if (!KSeditimage || !KSscreen->getpixmapgeometry(KSeditimage, ew, eh, depth) || w > ew || h > eh) {
            freepix(KSeditimage);
            freepix(KSeditmask);
            KSeditimage = ksnewpixmap(uint16_t(w), uint16_t(h), ksimagedepth(), 0);
            KSeditmask = ksnewpixmap(uint16_t(w), uint16_t(h), 1, 0);
        }
        colour = KSeditimage;
        mask = KSeditmask;
    } else {
        // Growing the image may have freed the pixmaps these named, so they are read again.
        colour = imagepixmap;
        mask = maskpixmap;
    }
    int16_t ox = lifted ? 0 : int16_t(x), oy = lifted ? 0 : int16_t(y);
    // Cutting to the image can leave a width or height of 0, and then there is nothing to put.
    if (w > 0 && h > 0) {
        KSscreen->putimage(colour, turned, int16_t(putx), int16_t(puty), ox, oy, uint16_t(w), uint16_t(h));
        if (turnedmask && mask)
            KSscreen->putimage(mask, turnedmask, int16_t(putx), int16_t(puty), ox, oy, uint16_t(w), uint16_t(h));
    }
    destroybits(turned);
    destroybits(turnedmask);
    destroybits(maskbits);
    if (maskpixmap) maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
    // A turn of the floating pixels leaves the picture as it was; dropselection marks it unsaved
    // when they land.
    if (!lifted) state |= IS_UNSAVED;
    // The undo state belongs to the former size, so it goes only when the image has grown.
    if (resized && KSundos) KSundos->freestate();
    redraw(rect);
}
