// The paint tools' press, move and release, and the freehand tools: brush,
// eraser, spray, pencil, bucket and curve. Painting draws into the image's
// display pixmaps (the picture and its 1-bit mask) and marks the pixels as
// unsaved, so the stored data are rebuilt from them before the image is
// saved or copied. The shape tools are in paintshapes.cpp, the magnified
// view in magnify.cpp.
#include "painttools.h"

#include <algorithm>
#include <cstdlib>

#include "object/card.h"
#include "object/context.h"
#include "object/globalproperties.h"
#include "object/magnifyservices.h"
#include "object/stack.h"
#include "object/undo.h"

// Made by startpaint for a brush stroke and by bucketfill for a fill, and destroyed by
// ksfreepaintbuffers. While it is null, brushline and both stamp methods do nothing.
KSBitmap* KSbrushbitmap = nullptr;
KSRectangle KSshaperect{};

namespace {

// The tool that the running stroke was started with: a script that changes
// the tool in the middle of a stroke does not switch buffers under it.
uint32_t strokentool = 0;
// The image of that stroke: the paint buffers are its own until it ends.
KSImage* strokeimage = nullptr;

// Takes the handle by reference and leaves it null, so a second call does nothing and sizeis
// reports the pixmap as missing.
void freepix(KSPixmap& p) {
    if (p && KSscreen) KSscreen->freepixmap(p);
    p = nullptr;
}

bool sizeis(KSPixmap p, uint16_t w, uint16_t h) {
    uint16_t pw = 0, ph = 0, d = 0;
    return p && KSscreen->getpixmapgeometry(p, pw, ph, d) && pw == w && ph == h;
}

// Fresh edit buffers of the image's size; false when a floating selection
// holds them.
bool neweditbuffers(const KSImage* image) {
    if (KSselectionimage) return false;
    freepix(KSeditmask);
    freepix(KSeditimage);
    KSRectangle r = image->getrect();
    KSeditmask = ksnewpixmap(r.width, r.height, 1, 0);
    KSeditimage = ksnewpixmap(r.width, r.height, ksimagedepth(), 0);
    // If just one pixmap could be made the call still fails; the other stays in its global until
    // the next call or ksfreepaintbuffers frees it.
    return KSeditmask && KSeditimage;
}

// Card to image coordinates: with the image at (100, 50), the point (103, 58) becomes (3, 8). The
// result may be negative or past the edges, so the callers clip or test it.
KSPoint toimage(const KSImage* image, KSPoint p) {
    KSRectangle r = image->getrect();
    return KSPoint{int16_t(p.x - r.x), int16_t(p.y - r.y)};
}


} // namespace

// ---- shared helpers -----------------------------------------------------------------

uint32_t kspainttool(KSImage* image) {
    KSStack* s = image->getstack();
    return s ? s->gettool(image) : uint32_t(TOOL_BROWSE);
}

KSPoint ksmousepoint(KSImage* image) { return image->getmousepoint(); }

// Adding 1 counts both end pixels: (2, 5) and (6, 3) give x 2, y 3, width 5, height 3. The same
// point twice gives a 1 by 1 rectangle, so a press without movement still has an area to draw.
KSRectangle ksspanrect(KSPoint a, KSPoint b) {
    return KSRectangle{std::min(a.x, b.x), std::min(a.y, b.y), uint16_t(std::abs(a.x - b.x) + 1),
                       uint16_t(std::abs(a.y - b.y) + 1)};
}

KSRectangle ksoffsetrect(const KSRectangle& r, int32_t dx, int32_t dy) {
    return KSRectangle{int16_t(r.x + dx), int16_t(r.y + dy), r.width, r.height};
}

// With n 2, x 5 and width 10 become x 3 and width 14. With n -6 the width would be -2 and is held
// at 0, an empty rectangle.
KSRectangle ksgrowrect(const KSRectangle& r, int32_t n) {
    int32_t w = std::max<int32_t>(int32_t(r.width) + 2 * n, 0), h = std::max<int32_t>(int32_t(r.height) + 2 * n, 0);
    return KSRectangle{int16_t(std::clamp<int32_t>(r.x - n, INT16_MIN, INT16_MAX)),
                       int16_t(std::clamp<int32_t>(r.y - n, INT16_MIN, INT16_MAX)), uint16_t(std::min(w, 65535)),
                       uint16_t(std::min(h, 65535))};
}

// Reads the mask pixmap back, so the drawing into it must come first. The area is clipped to the
// size of the mask bits, and without mask bits nothing happens.
void kssyncmask(KSImage* image, const KSRectangle& area) {
    if (!KSscreen || !image->maskpixmap || !image->maskbits) return;
    KSRectangle a = ksintersectrect(area, KSRectangle{0, 0, image->maskbits->width, image->maskbits->height});
    if (a.isempty()) return;
    KSBitmap* b = KSscreen->getimage(image->maskpixmap, a.x, a.y, a.width, a.height);
    if (!b) return;
    // The copy starts at (0, 0) and holds just the clipped area, while the mask bits start at the
    // image's corner, hence a.x and a.y on the writing side.
    for (int32_t y = 0; y < a.height; y++)
        for (int32_t x = 0; x < a.width; x++)
            KSscreen->setpixel(image->maskbits, a.x + x, a.y + y, KSscreen->getpixel(b, x, y));
    KSscreen->destroyimage(b);
}

// The figure is called up to twice, first for the mask and then for the picture, so it must draw
// the same shape both times and must not alter the points it reads.
void kspaintboth(KSImage* image, const KSRectangle& area, const std::function<void(KSContext*, bool)>& figure) {
    if (!KSscreen) return;
    KSRectangle a = ksintersectrect(area, KSRectangle{0, 0, image->getrect().width, image->getrect().height});
    if (a.isempty()) return;
    if (image->maskpixmap) {
        // Masks take no drawing context: the figure is drawn in white on a
        // clear scratch surface, whose lit pixels then set the mask bits
        // (or clear them while erasing).
        KSPixmap scratch = KSscreen->createpixmap(a.width, a.height, 32);
        if (KSContext* dc = scratch ? KSscreen->createcontext(scratch, false, false) : nullptr) {
            // The scratch surface is just as large as the area. Moving the origin lets the figure
            // keep using image coordinates: with the area at (40, 30), image pixel (42, 31) lands
            // on scratch pixel (2, 1), and the copy below puts it back.
            dc->setorigin(a.x, a.y);
            dc->setclip(a);
            dc->setforeground(KSscreen->white);
            figure(dc, true);
            KSscreen->freecontext(dc);
            // With mask bits 1100 and figure bits 0110, painting gives 1110 and erasing gives
            // 1000.
            KSscreen->copyarea(scratch, image->maskpixmap, 1, 0, 0, a.width, a.height, a.x, a.y,
                               KSrightpaint ? INK_NOT_SRC_AND : INK_SRC_OR);
        }
        freepix(scratch);
        kssyncmask(image, a);
    }
    if (KSContext* dc = image->imagepixmap ? KSscreen->createcontext(image->imagepixmap, false, false) : nullptr) {
        dc->setclip(a);
        figure(dc, false);
        KSscreen->freecontext(dc);
    }
}

void ksredrawpaint(KSImage* image, const KSRectangle& r) {
    if (r.isempty()) return;
    image->redraw(r);
    if (image->getstate(IS_MAGNIFY)) image->redrawmagnified(r);
}

// Without this, startpaint could later call endpaint through a pointer to an image that is gone. A
// stroke on another image is left running.
void ksforgetstroke(KSImage* image) {
    if (strokeimage == image) {
        strokeimage = nullptr;
        strokentool = 0;
    }
}

void ksfreepaintbuffers() {
    if (KSbrushbitmap && KSscreen) KSscreen->destroyimage(KSbrushbitmap);
    KSbrushbitmap = nullptr;
    // A floating selection still needs these two buffers after the stroke, so they are kept while
    // one exists.
    if (!KSselectionimage) {
        freepix(KSeditmask);
        freepix(KSeditimage);
    }
}

// ---- press, move and release --------------------------------------------------------

void KSImage::startpaint() {
    if (!KSscreen) return;
    // One stroke at a time: one still running on another image (a press
    // a script makes in the middle of a drag) ends before this one takes
    // the buffers.
    if (strokeimage && strokeimage != this) {
        strokeimage->endpaint();
        // Cleared after endpaint, which still reads it when the old stroke is a line.
        KSrightpaint = 0;
    }
    // Only one image holds painted pixels outside its stored data at a time.
    if (KSeditedimage && KSeditedimage != this) KSeditedimage->recompress();
    KSeditedimage = this;
    freealpha();
    reopen();
    angle = 0;
    KSPoint m = getmousepoint();
    // The first brushline or pencilline then runs from the press to itself, so a click without a
    // move leaves one stamp or dot.
    KSlastpoint = m;
    // Leaves before the stored data are dropped and an undo step is taken, because dragging the
    // magnifier's frame paints nothing.
    if ((state & IS_MAGNIFY) && ksmagframepress(this)) return;

    freedata(true);
    state |= IS_UNSAVED;

    // One undo step: the pixmaps as they were before the press.
    if (KSundos) {
        KSundos->freestate();
        auto* r = new KSUndoRecord;
        r->kind = UNDO_IMAGE;
        KSundos->savestate(this, r);
        // The step's message may run a handler that hides or deletes the
        // image: with its pixels gone there is nothing to paint.
        if (!imagepixmap || !maskpixmap) return;
    }
    // Buffers left at another image's size are made again.
    if (!sizeis(KSundomask, rect.width, rect.height) || !sizeis(KSundoimage, rect.width, rect.height)) {
        freepix(KSundomask);
        freepix(KSundoimage);
        KSundomask = ksnewpixmap(rect.width, rect.height, 1, 0);
        KSundoimage = ksnewpixmap(rect.width, rect.height, ksimagedepth(), 0);
    }
    // Copied before the first mark is drawn, so the two buffers hold the pixels from before the
    // stroke. Each copy has its own test because either allocation may have failed.
    if (KSundomask && maskpixmap)
        KSscreen->copyarea(maskpixmap, KSundomask, 1, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
    if (KSundoimage && imagepixmap)
        KSscreen->copyarea(imagepixmap, KSundoimage, 0, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);

    // Read after the undo step, whose handler may have switched tools. From here on, moves and the
    // release go by strokentool.
    uint32_t tool = kspainttool(this);
    strokentool = tool;
    strokeimage = this;
    if (tool == PT_SELECT) {
        // A selection lives in one image at a time.
        if (KSselectionimage && KSselectionimage != this) KSselectionimage->endedit();
        startselect();
        return;
    }
    KSRectangle dirty{};
    // The callers return right after this without setting IS_TOOL, so the moves and the release
    // that follow the press paint nothing.
    auto togglemag = [&]() {
        KSrightpaint = 0;
        if (state & IS_MAGNIFY) endmag(true);
        else startmag(int16_t(m.x - rect.x), int16_t(m.y - rect.y));
    };
    switch (tool) {
    case TOOL_BRUSH:
    case TOOL_ERASER:
    case TOOL_SPRAY:
        if (KSmodifierstate & PAINT_COMMAND) {
            togglemag();
            return;
        }
        // This fails while a selection floats. IS_TOOL is then not set, so the rest of the stroke
        // is ignored.
        if (!neweditbuffers(this)) return;
        if (KSbrushbitmap) KSscreen->destroyimage(KSbrushbitmap);
        // Made once per stroke: the press and the moves after it stamp into the same bitmap.
        KSbrushbitmap = KSscreen->createimage(1, rect.width, rect.height, true, 0);
        state |= IS_TOOL;
        dirty = brushline(tool);
        break;
    case TOOL_BUCKET:
        // The fill is finished within the press. IS_TOOL is not set, so moves and the release have
        // nothing left to do.
        if (kspointinrect(rect, m.x, m.y)) {
            bucketfill();
            dirty = rect;
        }
        break;
    case TOOL_CURVE:
        // The list holds card coordinates until finishpoints converts it. Nothing is drawn yet,
        // since the first segment needs a second point.
        KSpaintpoints.clear();
        KSmaxpaintpoints = KSscreen->getmaxpoints();
        KSpaintpoints.push_back(m);
        state |= IS_TOOL;
        break;
    case TOOL_PENCIL:
        if (KSmodifierstate & PAINT_COMMAND) {
            togglemag();
            return;
        }
        state |= IS_TOOL;
        dirty = pencilline();
        break;
    case TOOL_LINE:
        beginshape();
        dirty = drawlineshape(true);
        break;
    case TOOL_OVAL:
        beginshape();
        dirty = drawovalshape();
        break;
    case TOOL_RECTANGLE:
        beginshape();
        dirty = drawrectshape();
        break;
    case TOOL_REGULAR:
        beginshape();
        dirty = drawregularshape();
        break;
    case TOOL_ROUNDRECT:
        beginshape();
        dirty = drawroundshape();
        break;
    case TOOL_POLYGON:
        beginshape();
        dirty = drawlineshape(true);
        KSpaintpoints.clear();
        KSmaxpaintpoints = KSscreen->getmaxpoints();
        KSpaintpoints.push_back(KSlastpoint);
        // Marks an outline in progress. continuepaint accepts it as it does IS_TOOL, and
        // doubledown and doubleup test it so that a double click ends the polygon instead of
        // reaching the control.
        state |= IS_POLYGON;
        break;
    default:
        break;
    }
    ksredrawpaint(this, dirty);
}

void KSImage::continuepaint() {
    // The press that began a frame drag left startpaint before strokentool was set, so the drag
    // must be handled before the tool is looked at.
    if (state & IS_MAG_DRAG) {
        ksmagframedrag(this);
        return;
    }
    if (strokentool == PT_SELECT) {
        continueselect();
        return;
    }
    if (!(state & (IS_TOOL | IS_POLYGON))) return;
    KSPoint m = getmousepoint();
    KSRectangle dirty{};
    switch (strokentool) {
    case TOOL_BRUSH:
    case TOOL_ERASER:
    case TOOL_SPRAY:
        // brushline takes KSlastpoint as the start of its line, so the point moves on afterwards.
        // Set first, it would shrink each move to a single point.
        dirty = brushline(strokentool);
        KSlastpoint = m;
        break;
    case TOOL_PENCIL:
        dirty = pencilline();
        KSlastpoint = m;
        break;
    case TOOL_CURVE: {
        // Leaves room for the closing point that finishpoints may add. With a limit of 100 the
        // list stops growing at 99 points, and closing it brings it to 100.
        if (KSpaintpoints.empty() || KSpaintpoints.size() + 1 >= KSmaxpaintpoints) break;
        KSPoint from = toimage(this, KSpaintpoints.back()), to = toimage(this, m);
        KSpaintpoints.push_back(m);
        // The clip must hold the pen's width as well as the line. A pen size of 5 grows it by 3:
        // from (10, 10) to (20, 10), the 11 by 1 span becomes x 7, y 7, width 17, height 7.
        KSRectangle seg = ksgrowrect(ksspanrect(from, to), KSlinesize / 2 + 1);
        kspaintboth(this, seg, [&](KSContext* dc, bool mask) {
            setpen(dc, false, mask ? 1 : 0);
            dc->drawline(from.x, from.y, to.x, to.y);
            resetpen(dc, mask ? 1 : 0);
        });
        dirty = ksoffsetrect(seg, rect.x, rect.y);
        break;
    }
    case TOOL_LINE: dirty = drawlineshape(true); break;
    case TOOL_POLYGON: dirty = drawlineshape(false); break;
    case TOOL_OVAL: dirty = drawovalshape(); break;
    case TOOL_RECTANGLE: dirty = drawrectshape(); break;
    case TOOL_REGULAR: dirty = drawregularshape(); break;
    case TOOL_ROUNDRECT: dirty = drawroundshape(); break;
    default: break;
    }
    ksredrawpaint(this, dirty);
}

void KSImage::endpaint() {
    if ((state & IS_MAGNIFY) && (state & IS_MAG_DRAG)) {
        state &= ~IS_MAG_DRAG;
        return;
    }
    // From here on, a press on another image no longer tries to end this stroke.
    if (strokeimage == this) strokeimage = nullptr;
    if (strokentool == PT_SELECT) {
        state &= ~IS_TOOL;
        endselect();
        return;
    }
    if (!(state & (IS_TOOL | IS_POLYGON))) return;
    state &= ~IS_TOOL;
    KSRectangle dirty{};
    switch (strokentool) {
    case TOOL_BRUSH:
    case TOOL_ERASER:
    case TOOL_SPRAY:
        // Each stamp went into the pixmaps as it was made, so the release just gives up the
        // buffers and has nothing to redraw.
        ksfreepaintbuffers();
        break;
    case TOOL_CURVE:
        finishpoints();
        break;
    case TOOL_POLYGON:
        state &= ~IS_POLYGON;
        // The band from the last vertex to the pointer is no edge: an
        // outline ended open stays open.
        ksrestorerubberband(this);
        endshape();
        if (KSscreen) KSscreen->ungrabpointer();
        finishpoints();
        break;
    case TOOL_LINE:
        if (!KSrightpaint) dirty = drawlineshape(true);
        endshape();
        break;
    case TOOL_OVAL:
        dirty = drawovalshape();
        endshape();
        break;
    case TOOL_RECTANGLE:
        dirty = drawrectshape();
        endshape();
        break;
    case TOOL_REGULAR:
        dirty = drawregularshape();
        endshape();
        break;
    case TOOL_ROUNDRECT:
        dirty = drawroundshape();
        endshape();
        break;
    default:
        break;
    }
    // Cleared after the switch has used it, so a later move finds no tool to run.
    strokentool = 0;
    ksredrawpaint(this, dirty);
}

void KSImage::finishpoints() {
    // Taken out of the global list at once. With the list empty and the limit at 0, continuepaint
    // adds no points until the next press.
    std::vector<KSPoint> points = std::move(KSpaintpoints);
    KSpaintpoints.clear();
    KSmaxpaintpoints = 0;
    for (KSPoint& p : points) p = toimage(this, p);
    KSRectangle all{0, 0, rect.width, rect.height};
    if (KSfilled && points.size() > 2) {
        // Closing the list here also closes the outline drawn below: points A, B, C become A, B,
        // C, A. With filling off the list is left alone.
        if (!(points.back() == points.front())) points.push_back(points.front());
        kspaintboth(this, all, [&](KSContext* dc, bool mask) {
            setbrush(dc, mask ? 1 : 0);
            dc->fillpolygon(points.data(), uint16_t(points.size()));
            resetbrush(dc, mask ? 1 : 0);
        });
    }
    // Comes after the fill, which would otherwise cover part of the line. For a curve it draws in
    // one piece the segments that continuepaint drew singly. A lone point draws nothing.
    if (points.size() > 1)
        kspaintboth(this, all, [&](KSContext* dc, bool mask) {
            setpen(dc, false, mask ? 1 : 0);
            dc->drawlines(points.data(), uint16_t(points.size()));
            resetpen(dc, mask ? 1 : 0);
        });
    ksredrawpaint(this, rect);
}

// ---- brush, eraser and spray --------------------------------------------------------

KSRectangle KSImage::brushline(uint32_t tool) {
    if (!KSbrushbitmap) return {};
    uint32_t which = tool == TOOL_ERASER ? SHAPE_ERASER : tool == TOOL_SPRAY ? SHAPE_SPRAY : SHAPE_BRUSH;
    const KSPaintShape& s = KSbrushshape[which];
    uint16_t w = KSbrushbitmap->width, h = KSbrushbitmap->height;
    KSPoint m = toimage(this, getmousepoint());
    KSRectangle r;
    if (tool == TOOL_SPRAY) {
        // Spray stamps just the current point, so a fast move leaves separate patches where the
        // brush leaves an unbroken line.
        r = KSRectangle{m.x, m.y, 1, 1};
        stampshape(KSbrushbitmap, m.x, m.y, w, h, which);
    } else {
        KSPoint a = toimage(this, KSlastpoint), b = m;
        r = ksspanrect(a, b);
        // Every pixel of the line between the two points gets a stamp, so
        // a fast move leaves no gaps.
        if (a.x > b.x) std::swap(a, b);
        // After the swap x does not decrease along the line, so ystep alone carries the direction.
        int32_t dx = b.x - a.x, dy = std::abs(b.y - a.y), ystep = a.y <= b.y ? 1 : -1;
        int32_t x = a.x, y = a.y;
        if (dx >= dy) {
            // The error term is doubled to stay in whole numbers, and y steps when it is positive.
            // From (2, 5) to (6, 3), dx is 4, dy is 2 and e starts at 0; the stamps fall on (2,
            // 5), (3, 5), (4, 4), (5, 4) and (6, 3).
            int32_t e = 2 * dy - dx;
            for (int32_t i = 0; i <= dx; i++, x++) {
                stampshape(KSbrushbitmap, int16_t(x), int16_t(y), w, h, which);
                if (e > 0) {
                    y += ystep;
                    e += 2 * (dy - dx);
                } else {
                    e += 2 * dy;
                }
            }
        } else {
            // The steep case swaps the roles: y moves each time and x when e is positive. From (0,
            // 0) to (1, 3) the stamps fall on (0, 0), (0, 1), (1, 2) and (1, 3).
            int32_t e = 2 * dx - dy;
            for (int32_t i = 0; i <= dy; i++, y += ystep) {
                stampshape(KSbrushbitmap, int16_t(x), int16_t(y), w, h, which);
                if (e > 0) {
                    x++;
                    e += 2 * (dx - dy);
                } else {
                    e += 2 * dx;
                }
            }
        }
    }
    // Widens the span from the points to the stamps around them. For the single point (10, 10) and
    // an 8 by 8 shape with its hot spot at (4, 4), it becomes x 6, y 6, width 9, height 9.
    r = KSRectangle{int16_t(r.x - s.xhot), int16_t(r.y - s.yhot), uint16_t(r.width + s.width),
                    uint16_t(r.height + s.height)};
    // Stamps near an edge reach past the image, but the buffers are made at the image's size, so
    // the copies must stay within it.
    r = ksintersectrect(r, KSRectangle{0, 0, rect.width, rect.height});
    KSshaperect = r;
    // The eraser clears whatever KSrightpaint says, while brush and spray clear just when it is
    // set.
    if (tool == TOOL_ERASER || KSrightpaint) erasestamp(r);
    else paintstamp(r);
    return ksoffsetrect(r, rect.x, rect.y);
}

void KSImage::paintstamp(const KSRectangle& r) {
    if (!KSscreen || !KSbrushbitmap || !KSeditmask || !KSeditimage || r.isempty()) return;
    // The stamped pixels become opaque in the mask and take the brush in
    // the picture; the others keep their values.
    KSscreen->putimage(KSeditmask, KSbrushbitmap, r.x, r.y, r.x, r.y, r.width, r.height);
    // OR leaves opaque pixels opaque, so going over earlier parts of the stroke changes nothing in
    // the mask.
    if (maskpixmap) KSscreen->copyarea(KSeditmask, maskpixmap, 1, r.x, r.y, r.width, r.height, r.x, r.y, INK_SRC_OR);
    kssyncmask(this, r);
    // The brush fills the whole rectangle of the edit image; KSeditmask then picks out the stamped
    // pixels when it is drawn into the picture.
    if (KSContext* dc = KSscreen->createcontext(KSeditimage, false, false)) {
        setbrush(dc, 0);
        dc->fillrect(r);
        resetbrush(dc, 0);
        KSscreen->freecontext(dc);
    }
    if (KSContext* dc = imagepixmap ? KSscreen->createcontext(imagepixmap, false, false) : nullptr) {
        dc->setclip(r);
        dc->drawimage(KSbrushbitmap, nullptr, KSeditmask, KSeditimage, r.x, r.y, r.width, r.height, r.x, r.y);
        KSscreen->freecontext(dc);
    }
}

void KSImage::erasestamp(const KSRectangle& r) {
    if (!KSscreen || !KSbrushbitmap || !KSeditmask || !KSeditimage || r.isempty()) return;
    // The stamped pixels become transparent and take the erase colour.
    KSscreen->putimage(KSeditmask, KSbrushbitmap, r.x, r.y, r.x, r.y, r.width, r.height);
    if (maskpixmap)
        KSscreen->copyarea(KSeditmask, maskpixmap, 1, r.x, r.y, r.width, r.height, r.x, r.y, INK_NOT_SRC_AND);
    // bucketfill tells opaque from transparent by the mask bits, so they must follow the pixmap
    // after each erase.
    kssyncmask(this, r);
    if (KSContext* dc = KSscreen->createcontext(KSeditimage, false, false)) {
        dc->setforeground(KSscreen->white);
        dc->fillrect(r);
        KSscreen->freecontext(dc);
    }
    if (KSContext* dc = imagepixmap ? KSscreen->createcontext(imagepixmap, false, false) : nullptr) {
        dc->setclip(r);
        dc->drawimage(KSbrushbitmap, nullptr, KSeditmask, KSeditimage, r.x, r.y, r.width, r.height, r.x, r.y);
        KSscreen->freecontext(dc);
    }
}

// ---- pencil and bucket --------------------------------------------------------------

KSRectangle KSImage::pencilline() {
    KSPoint a = toimage(this, KSlastpoint), b = toimage(this, getmousepoint());
    // Unlike the curve's segment, this span needs no growing, because the line is one pixel wide.
    KSRectangle r = ksspanrect(a, b);
    kspaintboth(this, r, [&](KSContext* dc, bool mask) {
        // The pencil is one pixel wide and solid whatever the pen settings.
        if (!mask) dc->setforeground(KSrightpaint ? KSscreen->white : KSpencolor);
        dc->drawline(a.x, a.y, b.x, b.y);
    });
    return ksoffsetrect(r, rect.x, rect.y);
}

// Works on a copy of the picture: fill marks the pixels to change in KSbrushbitmap, and the stamp
// methods then paint or erase through that bitmap as they do for a brush stroke.
void KSImage::bucketfill() {
    if (!KSscreen || !imagepixmap) return;
    KSPoint p = toimage(this, getmousepoint());
    if (p.x < 0 || p.y < 0 || p.x >= rect.width || p.y >= rect.height) return;
    KSBitmap* picture = KSscreen->getimage(imagepixmap, 0, 0, rect.width, rect.height);
    if (!picture) return;
    // Colours compare without their alpha byte.
    for (uint16_t y = 0; y < picture->height; y++)
        for (uint16_t x = 0; x < picture->width; x++)
            KSscreen->setpixel(picture, x, y, KSscreen->getpixel(picture, x, y) | 0xFF000000u);
    // Without mask bits the image counts as opaque throughout; a point beyond the mask bits counts
    // as transparent.
    bool opaque = !maskbits || (p.x < maskbits->width && p.y < maskbits->height &&
                                KSscreen->getpixel(maskbits, p.x, p.y) != 0);
    // On an opaque point the fill goes by the picture's colours. On a transparent one it goes by
    // the mask bits with seed 0, so colours hidden under transparent pixels play no part.
    const KSBitmap* reference = opaque ? picture : maskbits;
    uint32_t seed = opaque ? KSscreen->getpixel(picture, p.x, p.y) : 0;
    if (neweditbuffers(this)) {
        if (KSbrushbitmap) KSscreen->destroyimage(KSbrushbitmap);
        KSbrushbitmap = KSscreen->createimage(1, rect.width, rect.height, true, 0);
        fill(reference, seed, KSbrushbitmap, p.x, p.y);
        KSRectangle all{0, 0, rect.width, rect.height};
        if (KSrightpaint) erasestamp(all);
        else paintstamp(all);
    }
    KSscreen->destroyimage(picture);
    ksfreepaintbuffers();
    // The stamp's kssyncmask skips missing mask bits and clips to the size of existing ones, so
    // they are read afresh here at the image's full size.
    if (maskpixmap) {
        if (maskbits) KSscreen->destroyimage(maskbits);
        maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
    }
}
