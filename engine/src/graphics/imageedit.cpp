// What an image does for painting: it routes the mouse to the paint tools
// by the current tool, copies, cuts, deletes and pastes its selection,
// selects its whole picture, sets drawing contexts up for the pen and the
// brush, and turns images into the brush shapes and into cursors.
#include "imageedit.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "image.h"
#include "object/card.h"
#include "object/context.h"
#include "object/dispatch.h"
#include "object/imageservices.h"
#include "object/globalproperties.h"
#include "object/screen.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "object/undo.h"
#include "script/execcontext.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/textconvert.h"

// Indexed by SHAPE_ constants. setpaintshape fills an entry, stampshape reads it, and
// freepaintglobals empties them all. A cleared entry has width 0, which stampshape takes as
// nothing to draw.
KSPaintShape KSbrushshape[SHAPE_COUNT];
// Nonzero while painting erases: the pen and brush setup then uses KSerasecolor whatever the
// current colour or pattern. mdown sets it from the button; mup clears it after a stroke, and
// mdown itself clears it when a polygon ends.
uint8_t KSrightpaint = 0;
KSPoint KSlastpoint{};
// For an open polygon the front entry is its first vertex, which mdown compares with each new
// press to see whether the outline closes.
std::vector<KSPoint> KSpaintpoints;
uint16_t KSmaxpaintpoints = 0;
const KSColor KSerasecolor{0xFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0};
const KSColor KSmaskcolor{};
const uint8_t KSselectiondashes[2] = {4, 4};

namespace {

// The images that are the shapes at start-up, and the standard cursors
// that show each shape.
constexpr uint32_t BRUSH_SHAPE_IMAGE = 108;
constexpr uint32_t ERASER_SHAPE_IMAGE = 102;
constexpr uint32_t SPRAY_SHAPE_IMAGE = 134;
constexpr uint32_t BRUSH_CURSOR = 2;
constexpr uint32_t SPRAY_CURSOR = 3;
constexpr uint32_t ERASER_CURSOR = 4;

// Takes the handle by reference so that the caller's variable is null afterwards and cannot be
// freed twice. Without a screen the handle is only dropped.
void freepix(KSPixmap& p) {
    if (p && KSscreen) KSscreen->freepixmap(p);
    p = nullptr;
}

// An image that belongs to no stack behaves as if the browse tool were chosen, so the mouse never
// paints on it.
uint32_t toolof(KSImage* i) {
    KSStack* s = i->getstack();
    return s ? s->gettool(i) : uint32_t(PT_BROWSE);
}

// Lists the tools for which mfocus claims the pointer itself. A new paint tool has to be added
// here, or mfocus turns the mouse away from the image.
bool painttool(uint32_t tool) {
    switch (tool) {
    case PT_BRUSH:
    case PT_BUCKET:
    case PT_CURVE:
    case PT_ERASER:
    case PT_LASSO:
    case PT_LINE:
    case PT_OVAL:
    case PT_PENCIL:
    case PT_POLYGON:
    case PT_RECTANGLE:
    case PT_REGULAR:
    case PT_ROUNDED:
    case PT_SELECT:
    case PT_SPRAY:
    case PT_TEXT:
        return true;
    default:
        return false;
    }
}

// Chooses the select tool for a selection made by an edit command; the
// tool it replaced is kept to return to (0 when it was already chosen).
// A selection another image holds is ended.
void chooseselecttool() {
    // Read before kschoosetool runs, since that call replaces the current tool. KSoldtool is
    // written last, so its value stands whatever the tool change and endedit do to it.
    uint32_t before = KScurtool;
    if (before != PT_SELECT) {
        KSExecContext ep;
        kschoosetool(ep, PT_SELECT, 0, 0);
    }
    if (KSselectionimage) KSselectionimage->endedit();
    KSoldtool = before != PT_SELECT ? before : 0;
}

} // namespace

// One stack is asked if there is one: that of the starting object, or else the default stack. Its
// answer is final, even when it is null. The open stacks are searched in turn only when neither
// exists.
KSImage* ksfindimage(uint32_t id, KSObject* from) {
    KSStack* s = from ? from->getstack() : nullptr;
    if (!s) s = KSdefaultstack;
    if (s) return dynamic_cast<KSImage*>(s->getobjid(OT_IMAGE, id));
    if (KSdispatcher)
        for (KSStack* open : ksringsnapshot(KSdispatcher->getstacks()))
            if (auto* i = dynamic_cast<KSImage*>(open->findobjectid(OT_IMAGE, id))) return i;
    return nullptr;
}

// ---- the mouse --------------------------------------------------------------------------

bool KSImage::mfocus(int16_t x, int16_t y) {
    // During a grab the base class handles the pointer alone, and neither visibility nor the tool
    // is looked at.
    if (state & CS_GRAB) return KSControl::mfocus(x, y);
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    uint32_t tool = toolof(this);
    if (isdisabled() && tool == PT_BROWSE) return false;
    // mdown takes polygon vertices and the start of a move from these fields, so they are stored
    // before the paths below part.
    mx = x;
    my = y;
    // A stroke or drag under way gets every movement without the test against rect further down,
    // so it goes on when the pointer leaves the image.
    if (state & (IS_TOOL | IS_POLYGON | IS_SELECTION_DRAG | IS_MAG_DRAG)) {
        continuepaint();
        return true;
    }
    // With the select tool the image keeps the pointer even outside its rect while it has a
    // selection. With another tool the selection is ended first, and the new tool is then handled
    // as usual.
    if (state & IS_SELECTION) {
        if (tool == PT_SELECT) return true;
        endedit();
    }
    switch (tool) {
    case PT_BROWSE:
    case PT_HELP:
    case PT_IMAGE:
    case PT_POINTER:
        return KSControl::mfocus(x, y);
    default:
        // Referenced images do not take paint tools, and the others take them only inside their
        // rect.
        if (!painttool(tool) || (flags & F_REFERENCED) || !kspointinrect(rect, x, y)) return false;
        message_with("mouseMove", x, y);
        return true;
    }
}

bool KSImage::mdown(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mdown(which);
    // One button at a time: a second press is refused until mup has cleared the flag.
    if (state & CS_MOUSE_DOWN) return false;
    state |= CS_MOUSE_DOWN;
    // Button 2 sends its message under every tool and leaves both the erase mode and an open
    // polygon as they are.
    if (which == 2) {
        message_with(KSmousedownmessage, KSString("2"));
        return true;
    }
    uint32_t tool = toolof(this);
    // Erase mode lasts for one tool: a polygon keeps the mode it was begun
    // with, any other press starts with the mode of its own button.
    if (!(state & IS_POLYGON)) {
        if (which == 3) KSrightpaint = 1;
        else if (which == 1) KSrightpaint = 0;
    }
    // Other buttons are claimed, but they start no tool.
    if (which != 1 && which != 3) return true;

    // A polygon spans many presses, and each one adds a vertex or ends it. If it was begun with
    // button 1, KSrightpaint is 0: a press of button 3 compares false with false, so the polygon
    // ends, while a press of button 1 compares true with false and adds a vertex.
    if (state & IS_POLYGON) {
        KSPoint p{mx, my};
        if (!KSpaintpoints.empty() && p == KSpaintpoints.front()) {
            // Back at the first vertex: the outline closes.
            KSpaintpoints.push_back(p);
            // endpaint runs before the erase mode is cleared, so that anything it draws through
            // setpen or setbrush still gets the mode the polygon was begun with.
            endpaint();
            KSrightpaint = 0;
        } else if ((which == 1) == (KSrightpaint != 0)) {
            // The other button than the one the polygon began with.
            endpaint();
            KSrightpaint = 0;
        } else {
            addvertex();
        }
        return true;
    }

    switch (tool) {
    case PT_BROWSE:
        message_with(KSmousedownmessage, which);
        return true;
    case PT_HELP:
        return true;
    case PT_IMAGE:
    case PT_POINTER:
        if (which != 1) {
            message_with(KSmousedownmessage, which);
            return true;
        }
        if (state & IS_MAGNIFY) endmag(true);
        recompress();
        pointerdown(true);
        // Tested after pointerdown, which begins the move or resize that this block may then turn
        // into something else.
        if (state & CS_SIZE) {
            if (state & IS_FOREIGN_IMAGE) {
                // Borrowed pixels cannot be cropped or scaled: the image moves.
                state = (state & ~uint32_t(CS_SIZE)) | CS_MOVE;
                if (KSselected) KSselected->startmove(mx, my, false);
            } else if (KSmodifierstate & MS_COMMAND) {
                // The drag crops instead of scaling.
                freedata(true);
                // Together with CS_SIZE this flag tells mup that the drag may need a crop when the
                // button is released.
                state |= IS_UNSAVED;
            }
        }
        return true;
    case PT_POLYGON:
        // The pointer is grabbed because the polygon stays open between presses, when no button is
        // held. The first press then starts painting like any other tool.
        if (KSscreen) KSscreen->grabpointer(getwindow());
        [[fallthrough]];
    default:
        if (!(state & IS_FOREIGN_IMAGE)) startpaint();
        return true;
    }
}

bool KSImage::mup(uint16_t which) {
    if (state & CS_GRAB) return KSControl::mup(which);
    // A release whose press this image did not take is refused.
    if (!(state & CS_MOUSE_DOWN)) return false;
    state &= ~uint32_t(CS_MOUSE_DOWN);
    if (state & CS_GRABBED) {
        ungrabup(which);
        return true;
    }
    switch (toolof(this)) {
    case PT_BROWSE:
        // The message depends on where the button comes up: a one-pixel rectangle at the mouse is
        // tested against the image, so letting go elsewhere sends mouseRelease.
        message_with(maskrect(KSRectangle{KSmousex, KSmousey, 1, 1}) ? "mouseUp" : "mouseRelease", which);
        return true;
    case PT_HELP:
        help();
        return true;
    case PT_IMAGE:
    case PT_POINTER:
        if (which != 1) {
            message_with("mouseUp", which);
            return true;
        }
        // Only a resize that left the frame at another size than the data is cropped. Data of 200
        // by 100 in a frame dragged to 150 by 100 is cut; a frame dragged back to 200 by 100 is
        // left alone.
        if ((state & CS_SIZE) && (state & IS_UNSAVED) && (datawidth != rect.width || dataheight != rect.height)) {
            crop(nullptr);
            recompress();
        }
        endmove();
        return true;
    // Releases do not end a polygon, and the erase mode is kept for its next press. mdown decides
    // when it is finished.
    case PT_POLYGON:
        return true;
    default:
        endpaint();
        KSrightpaint = 0;
        return true;
    }
}

// ---- copy, cut, delete and paste --------------------------------------------------------

void KSImage::copyselection() {
    recompress();
    auto* copy = static_cast<KSImage*>(clone(nullptr, 0));
    // Without a clipboard nobody takes the clone, so it is deleted here. Otherwise it is handed to
    // addimage and must not be deleted by this method.
    if (!KSclipboard) {
        delete copy;
        return;
    }
    KSclipboard->clear();
    copy->open();
    KSclipboard->addimage(copy, getwindow());
}

void KSImage::cutselection() {
    // The copy has to come first, because clearselection removes what is to be copied.
    copyselection();
    clearselection();
    redraw(rect);
}

void KSImage::deleteselection() {
    clearselection();
    redraw(rect);
}

// Makes the source's picture a floating selection in the middle of this image. The pixels are
// copied into the shared edit buffers, and the source object stays the caller's.
void KSImage::pasteselection(KSImage* source) {
    if (!source || source == this || !KSscreen) return;
    // Remembers whether the source already had its pixmap, so that only a source opened here is
    // closed again, on the early return as well as at the end.
    bool shown = source->imagepixmap != nullptr;
    if (!shown) source->openimage();
    uint16_t w = source->rect.width, h = source->rect.height;
    if (!source->imagepixmap || w == 0 || h == 0) {
        if (!shown) source->closeimage();
        return;
    }
    // Runs before the shared edit buffers are replaced, so a selection already held is ended while
    // its own pixels are still there.
    chooseselecttool();
    reopen();
    state |= IS_SELECTION | IS_PAINTING;
    // The position is relative to this image, not to the card. The subtraction is done in 32 bits
    // because it may go negative: a source 300 wide in an image 100 wide starts at -100 and hangs
    // over equally on both sides.
    KSselectrect = KSRectangle{int16_t((int32_t(rect.width) - w) / 2), int16_t((int32_t(rect.height) - h) / 2), w, h};
    // Cancelling first leaves a single frame message pending, even if one was already running for
    // this image.
    KSscreen->cancelmessage(this, KSimageframemessage);
    KSscreen->addmessage(this, KSimageframemessage, KSrepeatrate);
    freepix(KSeditmask);
    freepix(KSeditimage);
    // The mask is filled with ones, so the whole rectangle belongs to the selection. The source's
    // own mask is not carried over.
    KSeditmask = ksnewpixmap(w, h, 1, 0xFF);
    KSeditimage = ksnewpixmap(w, h, ksimagedepth(), 0);
    KSscreen->copyarea(source->imagepixmap, KSeditimage, 0, 0, 0, w, h, 0, 0, INK_SRC_COPY);
    // Set before the source lets its pixmaps go: the edit buffers now hold
    // a selection and stay.
    KSselectionimage = this;
    if (!shown) source->closeimage();
    redraw(rect);
}

void KSImage::selectall() {
    if (!KSscreen) return;
    chooseselecttool();
    freealpha();
    reopen();
    freedata(true);
    state |= IS_SELECTION;
    // Selection coordinates start at the image's own corner, hence 0, 0 and not the position of
    // rect.
    KSselectrect = KSRectangle{0, 0, rect.width, rect.height};
    KSscreen->cancelmessage(this, KSimageframemessage);
    KSscreen->addmessage(this, KSimageframemessage, KSrepeatrate);
    KSselectionimage = KSeditedimage = this;
    state |= IS_UNSAVED;
    if (KSundos) {
        // The previous undo state is released before the new record is handed to savestate. The
        // pixels that belong to the record are copied into the undo buffers further down.
        KSundos->freestate();
        auto* r = new KSUndoRecord();
        r->kind = UNDO_IMAGE;
        KSundos->savestate(this, r);
    }
    // Buffers left at another image's size are made again: undo swaps them
    // in as the picture.
    auto sized = [this](KSPixmap p) {
        uint16_t w = 0, h = 0, d = 0;
        // A null pixmap or a failed size query counts as the wrong size, so the buffers are then
        // made anew.
        return p && KSscreen->getpixmapgeometry(p, w, h, d) && w == rect.width && h == rect.height;
    };
    // Both are replaced even if only one is wrong, which keeps the mask and the image the same
    // size.
    if (!sized(KSundomask) || !sized(KSundoimage)) {
        freepix(KSundomask);
        freepix(KSundoimage);
        KSundomask = ksnewpixmap(rect.width, rect.height, 1, 0);
        KSundoimage = ksnewpixmap(rect.width, rect.height, ksimagedepth(), 0);
    }
    KSscreen->copyarea(maskpixmap, KSundomask, 1, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
    KSscreen->copyarea(imagepixmap, KSundoimage, 0, 0, 0, rect.width, rect.height, 0, 0, INK_SRC_COPY);
    redraw(rect);
}

void KSImage::centerbuffers(KSPixmap image, KSPixmap mask, const KSRectangle& r) {
    if (!KSscreen) return;
    reopen();
    // Only the size of r matters. The halves are rounded down separately: 101 and 50 give 50 - 25
    // = 25. An image larger than the buffer gets a negative offset, such as 20 - 50 = -30 for 100
    // in 40, so its middle is what shows. Image and mask share the offset and stay aligned.
    int16_t ox = int16_t(r.width / 2 - rect.width / 2), oy = int16_t(r.height / 2 - rect.height / 2);
    if (image && imagepixmap)
        KSscreen->copyarea(imagepixmap, image, 0, 0, 0, rect.width, rect.height, ox, oy, INK_SRC_COPY);
    if (mask && maskpixmap)
        KSscreen->copyarea(maskpixmap, mask, 1, 0, 0, rect.width, rect.height, ox, oy, INK_SRC_COPY);
}

// ---- paint contexts ---------------------------------------------------------------------

void KSImage::setbrush(KSContext* dc, uint16_t which) {
    if (KSrightpaint) {
        dc->setforeground(KSerasecolor);
        return;
    }
    // For this value the context keeps the foreground and fill its caller gave it; only erase
    // mode, tested above, overrides that.
    if (which == 1) return;
    if (KSPixmap p = KSbrushpatternpixmap) {
        dc->setfillstyle(FILL_TILED, p, 0, 0);
    } else {
        dc->setforeground(KSbrushcolor);
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    }
}

void KSImage::resetbrush(KSContext* dc, uint16_t which) {
    if (KSrightpaint) {
        dc->setforeground(KSerasecolor);
        return;
    }
    // Undoes the tiling from setbrush, so it must be called with the same argument and before the
    // brush pattern or the erase mode changes. Otherwise the test no longer matches what was set.
    if (which != 1 && KSbrushpatternpixmap) dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
}

void KSImage::setpen(KSContext* dc, bool filled, uint16_t which) {
    uint16_t style = LINE_SOLID;
    if (!KSdashes.empty()) {
        // The count is passed in 16 bits, so a longer dash list is cut at the limit instead of
        // wrapping round to a small number.
        dc->setdashes(0, KSdashes.data(), uint16_t(std::min<size_t>(KSdashes.size(), UINT16_MAX)));
        style = LINE_ON_OFF_DASH;
    }
    if (KSroundends) dc->setlineatts(KSlinesize, style, 1, 0);
    else dc->setlineatts(KSlinesize, style, 2, filled ? 1 : 2);
    if (KSrightpaint) {
        dc->setforeground(KSerasecolor);
        // Forces a solid fill so that a pattern left in the context does not replace the erase
        // colour.
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
        return;
    }
    if (which == 1) return;
    // With the option key held the pen draws with the brush's colour or pattern. resetpen reads
    // the same key, so the two calls belong within one drawing step.
    if (KSmodifierstate & MS_OPTION) {
        setbrush(dc, which);
    } else if (KSPixmap p = KSpenpatternpixmap) {
        dc->setfillstyle(FILL_TILED, p, 0, 0);
    } else {
        dc->setforeground(KSpencolor);
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    }
}

void KSImage::resetpen(KSContext* dc, uint16_t which) {
    // Comes before the erase test, so the line width and dashes are put back in either mode.
    dc->setlineatts(0, LINE_SOLID, 0, 2);
    if (KSrightpaint) {
        dc->setforeground(KSerasecolor);
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
        return;
    }
    if (which != 1 && (KSmodifierstate & MS_OPTION) && KSbrushpatternpixmap)
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
}

// ---- paint shapes -----------------------------------------------------------------------

void KSImage::setpaintshape(uint32_t property) {
    // The shape each property sets and the cursor that shows it.
    struct Shape {
        uint32_t property;
        uint32_t kind;
        uint32_t cursor;
    };
    static constexpr Shape shapes[] = {
        {P_BRUSH, SHAPE_BRUSH, BRUSH_CURSOR},
        {P_ERASER, SHAPE_ERASER, ERASER_CURSOR},
        {P_SPRAY, SHAPE_SPRAY, SPRAY_CURSOR},
    };
    const Shape* which = std::find_if(std::begin(shapes), std::end(shapes),
                                      [property](const Shape& s) { return s.property == property; });
    // An unknown property, or no screen to build pixmaps on, leaves the present shape and cursor
    // untouched.
    if (which == std::end(shapes) || !KSscreen) return;
    const uint32_t kind = which->kind, cursor = which->cursor;
    recompress();
    KSPixmap mask = nullptr, image = nullptr;
    KSBitmap* bits = nullptr;
    decompress(&mask, &image, &bits);
    KSPaintShape shape;
    shape.width = datawidth;
    shape.height = dataheight;
    // One bit per pixel, rounded up to whole bytes: a width of 16 needs 2 bytes a row, and 17
    // needs 3.
    shape.bytesperline = uint16_t((datawidth + 7) / 8);
    shape.xhot = uint16_t(xhot);
    shape.yhot = uint16_t(yhot);
    shape.data.assign(size_t(shape.bytesperline) * shape.height, 0);
    // A bitmap of another depth is not converted; the shape then keeps its size but has no bits
    // set.
    if (bits && bits->depth == 1 && bits->data) {
        // Only what the bitmap holds is read: a damaged size leaves the
        // rest of the shape clear.
        uint16_t rows = std::min(shape.height, bits->height);
        // Rows in the bitmap may be padded. With 3 bytes a row in the shape and 4 in the bitmap,
        // the first 3 are copied and each side advances by its own row length.
        size_t n = std::min<size_t>(shape.bytesperline, bits->bytesperline);
        for (uint16_t y = 0; y < rows; y++)
            std::memcpy(&shape.data[size_t(y) * shape.bytesperline], bits->data + size_t(y) * bits->bytesperline, n);
    }
    if (bits) KSscreen->destroyimage(bits);
    KSbrushshape[kind] = std::move(shape);
    if (mask) {
        // The slot holds the only handle used here, so the old cursor is freed before the new one
        // overwrites it.
        if (KScursors[cursor]) KSscreen->freecursor(KScursors[cursor]);
        KScursors[cursor] = KSscreen->createcursor(mask, image, datawidth, dataheight, xhot, yhot, colors.data(),
                                                   uint16_t(std::min<size_t>(colors.size(), UINT16_MAX)));
    } else {
        freepix(image);
    }
}

void KSImage::loadpaintshapes() {
    struct Wanted {
        uint32_t id;
        uint32_t property;
    };
    static constexpr Wanted shapes[] = {
        {BRUSH_SHAPE_IMAGE, P_BRUSH},
        {ERASER_SHAPE_IMAGE, P_ERASER},
        {SPRAY_SHAPE_IMAGE, P_SPRAY},
    };
    for (const Wanted& w : shapes) {
        // The search starts from this image's stack. If an id is not found, this image's own
        // picture serves as that shape.
        KSImage* image = ksfindimage(w.id, this);
        (image ? image : this)->setpaintshape(w.property);
    }
}

void KSImage::freepaintglobals() {
    for (KSPaintShape& s : KSbrushshape) s = KSPaintShape{};
    KSpaintpoints.clear();
    KSmaxpaintpoints = 0;
    ksreleasepaintpatterns();
    if (KSimagecursor && KSscreen) KSscreen->freecursor(KSimagecursor);
    KSimagecursor = nullptr;
}

// Sets the bits of a shape in a bitmap that must hold one bit per pixel. Bits are only ever added,
// so overlapping stamps along a stroke build up one mask.
void KSImage::stampshape(KSBitmap* bitmap, int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t shape) {
    if (!bitmap || !bitmap->data || shape >= SHAPE_COUNT) return;
    const KSPaintShape& s = KSbrushshape[shape];
    // Rejects an empty shape, and one whose data is shorter than its rows need, before any byte is
    // read.
    if (s.width == 0 || s.height == 0 || s.data.size() < size_t(s.bytesperline) * s.height) return;
    // Column xhot - 1 of the shape lands on x. With x at 10 and xhot at 4, left is 7, so column 3
    // falls on 10. The 32-bit values allow a stamp to begin left of or above the bitmap.
    int32_t left = int32_t(x) - s.xhot + 1, top = int32_t(y) - s.yhot + 1;
    // Clips to the smaller of the area asked for and the real bitmap, so a larger width or height
    // cannot lead to writes past its end.
    int32_t right = std::min<int32_t>(width, bitmap->width), bottom = std::min<int32_t>(height, bitmap->height);
    if (left >= right || top >= bottom || left + s.width <= 0 || top + s.height <= 0) return;
    for (int32_t row = std::max(0, -top); row < s.height && top + row < bottom; row++) {
        const uint8_t* from = s.data.data() + size_t(row) * s.bytesperline;
        uint8_t* to = bitmap->data + size_t(top + row) * bitmap->bytesperline;
        for (int32_t column = std::max(0, -left); column < s.width && left + column < right; column++) {
            // The leftmost pixel is the highest bit of a byte. Column 10 is in byte 1 under the
            // mask 0x80 >> 2, which is 0x20.
            if (!(from[column >> 3] & (0x80 >> (column & 7)))) continue;
            int32_t dx = left + column;
            to[dx >> 3] = uint8_t(to[dx >> 3] | (0x80 >> (dx & 7)));
        }
    }
}

// ---- cursors ----------------------------------------------------------------------------

KSCursor KSImage::makecursor() {
    if (!KSscreen) return nullptr;
    KSImage* source = this;
    // An open image is copied first, because the pixmaps are released below and the image on show
    // must keep its own.
    if (opened) {
        recompress();
        source = new KSImage(*this);
    }
    if (source->flags & F_REFERENCED) source->openfile();
    KSPixmap mask = nullptr, image = nullptr;
    source->decompress(&mask, &image, nullptr);
    source->freepixmaps();
    // A referenced image had its data read in by openfile just for this, so it is let go again
    // once the pixmaps are made.
    if (source->flags & F_REFERENCED) source->freedata(false);
    KSCursor c = KSscreen->createcursor(mask, image, source->datawidth, source->dataheight, source->xhot,
                                        source->yhot, source->colors.data(),
                                        uint16_t(std::min<size_t>(source->colors.size(), UINT16_MAX)));
    // Deleted only now, since createcursor reads the size, hot spot and colours from the copy. The
    // cursor itself passes to the caller, who has to free it.
    if (source != this) delete source;
    return c;
}

void KSImage::setcursor() {
    // The default cursor is chosen by number, never from the held image
    // cursor, so the held one is only ever this module's to free.
    if (KSimagecursor && KSscreen) KSscreen->freecursor(KSimagecursor);
    KSimagecursor = makecursor();
}

// ---- what the commands and the clipboard reach --------------------------------------------

void ksinstallimageediting() {
    // These hooks let commands and the clipboard reach image editing without knowing KSImage. Each
    // one looks up KSselectionimage when it is called, so they can be installed before any
    // selection exists.
    KSimageservices.endselection = [] {
        if (KSselectionimage) KSselectionimage->endedit();
    };
    KSimageservices.editselection = [](uint32_t action) {
        KSImage* i = KSselectionimage;
        // False tells the caller that no image selection was there to act on.
        if (!i) return false;
        switch (action) {
        case IE_COPY: i->copyselection(); break;
        case IE_CUT: i->cutselection(); break;
        // Every action other than copy and cut deletes the selection.
        default: i->deleteselection(); break;
        }
        return true;
    };
    KSimageservices.selectall = [](KSControl* image) {
        if (auto* i = dynamic_cast<KSImage*>(image)) i->selectall();
    };
    KSimageservices.flipselection = [](bool horizontal) {
        if (!KSselectionimage) return false;
        KSselectionimage->flipsel(horizontal);
        return true;
    };
    KSimageservices.rotateselection = [](int16_t degrees) {
        if (!KSselectionimage) return false;
        KSselectionimage->rotatesel(degrees);
        return true;
    };
    KSimageservices.crop = [](KSControl* image, const KSRectangle& r) {
        auto* i = dynamic_cast<KSImage*>(image);
        if (!i) return;
        // A floating selection is put down first: it lies in the old frame.
        if (KSselectionimage == i) i->endedit();
        i->crop(&r);
    };
    // A pasted picture floats over the last image of the current card, or a
    // new card-sized image when the card has none.
    KStransferhooks.pasteimage = [](KSObject* o) {
        auto* source = dynamic_cast<KSImage*>(o);
        if (!source) return false;
        // Ended before a target is looked for, so the old selection is put down even if the paste
        // then finds no card.
        if (KSselectionimage) KSselectionimage->endedit();
        KSCard* card = KSdefaultstack ? KSdefaultstack->getcurcard() : nullptr;
        if (!card) return false;
        auto* target = dynamic_cast<KSImage*>(card->getchild(CT_LAST, KSString(), OT_IMAGE, 0));
        if (!target) target = dynamic_cast<KSImage*>(card->createimage());
        if (!target) return false;
        target->pasteselection(source);
        return true;
    };
}
