/*
 * Moves an image between its stored data and the pixmaps it is drawn from, and carries the object
 * operations that depend on this: copying, undo, hit testing, resizing and animation. The first
 * open of a buffered image, or the first draw of another, goes through openimage(), which decodes,
 * fits and turns the picture; closeimage() compresses unsaved pixels back before it frees them.
 * That order matters, because the freeing functions drop pixels without saving them. The edit and
 * undo buffers and the selection are globals shared by all images, so letting go of them depends
 * on which image's tool or undo step is using them.
 */
#include "image.h"
#include "imagecoders.h"
#include "patterncache.h"

#include <cstring>
#include <memory>

#include "object/card.h"
#include "object/colors.h"
#include "object/context.h"
#include "object/controlclasses.h"
#include "object/magnifyservices.h"
#include "object/stream.h"
#include "object/undo.h"
#include "script/keywordids.h"
#include "painttools.h"

// There is one set of these buffers for the whole program, not one per image. freepix() clears the
// handle it frees, so null means that the buffer was let go, which undo() tests before it swaps.
KSPixmap KSeditimage = nullptr;
KSPixmap KSeditmask = nullptr;
KSPixmap KSundoimage = nullptr;
KSPixmap KSundomask = nullptr;
KSRectangle KSselectrect{};
KSImage* KSselectionimage = nullptr;
KSImage* KSeditedimage = nullptr;
int8_t KSdashphase = 0;
// timer() compares this by its text, and both the frame animation and the steps of the selection
// border arrive under it.
const char* const KSimageframemessage = "internal";

namespace {

// The handle is cleared through the reference, so a second call on the same variable does nothing.
// Another variable holding the same handle is not cleared: code that shares handles, as the frames
// and the display fields do, must reset the other one itself.
void freepix(KSPixmap& p) {
    if (p && KSscreen) KSscreen->freepixmap(p);
    p = nullptr;
}

void destroybits(KSBitmap*& b) {
    if (b && KSscreen) KSscreen->destroyimage(b);
    b = nullptr;
}

} // namespace

uint16_t ksimagedepth() {
    uint16_t d = KSscreen ? KSscreen->getdepth() : 0;
    return d ? d : 32;
}

KSBitmap* ksnewbitmap(uint16_t depth, uint16_t width, uint16_t height, uint8_t fill) {
    // The product is taken in 64 bits because two uint16_t values would otherwise be multiplied as
    // int: 65535 x 65535 is 4294836225, past a 32-bit int, and the limit test would be
    // meaningless.
    if (!KSscreen || width == 0 || height == 0 || uint64_t(width) * height > KS_MAX_PICTURE_PIXELS) return nullptr;
    return KSscreen->createimage(depth, width, height, true, fill);
}

// When the bitmap for the fill cannot be made, the pixmap is still returned, cleared instead of
// filled.
KSPixmap ksnewpixmap(uint16_t width, uint16_t height, uint16_t depth, uint8_t fill) {
    if (!KSscreen || width == 0 || height == 0 || uint64_t(width) * height > KS_MAX_PICTURE_PIXELS) return nullptr;
    KSPixmap p = KSscreen->createpixmap(width, height, depth);
    if (p && fill) {
        // Pixmaps start cleared; a filled one takes a bitmap of the value.
        if (KSBitmap* b = ksnewbitmap(depth == 1 ? 1 : 32, width, height, fill)) {
            KSscreen->putimage(p, b, 0, 0, 0, 0, width, height);
            KSscreen->destroyimage(b);
        }
    }
    return p;
}

// ---- construction ---------------------------------------------------------------------

KSImage::KSImage() { flags &= ~(F_SHOW_BORDER | F_TRAVERSAL_ON); }

KSImage::KSImage(const KSImage& source) : KSControl(source) {
    // These bits describe live pixels, tools in progress and borrowed pixmaps of the source. The
    // copy starts with null pixmaps, so keeping them would claim a state it does not have.
    state &= ~(IS_READING | IS_PAINTING | IS_MAGNIFY | IS_POLYGON | IS_SELECTION | IS_UNSAVED | IS_FOREIGN_IMAGE |
               IS_FOREIGN_MASK | IS_COLOR_CUBE | IS_BACKWARDS | IS_START_ANIMATION | IS_CENTERED | IS_TOOL |
               IS_MAG_DRAG);
    if ((source.state & IS_SELECTION) && KSscreen) {
        // A floating selection becomes a picture of its own, unsaved until
        // committed.
        rect = KSselectrect;
        xhot = int16_t(rect.width / 2);
        yhot = int16_t(rect.height / 2);
        maskpixmap = ksnewpixmap(rect.width, rect.height, 1, 0);
        imagepixmap = ksnewpixmap(rect.width, rect.height, ksimagedepth(), 0);
        bool painting = source.state & IS_PAINTING;
        KSPixmap fm = painting ? KSeditmask : source.maskpixmap;
        KSPixmap fi = painting ? KSeditimage : source.imagepixmap;
        // The edit buffers hold just the painted area, which starts at their origin, while the
        // image's own pixmaps hold the whole picture. A selection at (30, 12) is thus read from
        // (0, 0) while painting and from (30, 12) otherwise.
        int16_t fx = painting ? 0 : KSselectrect.x, fy = painting ? 0 : KSselectrect.y;
        if (fm && maskpixmap)
            KSscreen->copyarea(fm, maskpixmap, 1, fx, fy, rect.width, rect.height, 0, 0, INK_SRC_COPY);
        if (fi && imagepixmap)
            KSscreen->copyarea(fi, imagepixmap, 0, fx, fy, rect.width, rect.height, 0, 0, INK_SRC_COPY);
        if (maskpixmap) maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
        datawidth = rect.width;
        dataheight = rect.height;
        // No stored data is copied on this path, so the pixmaps hold the only pixels. This bit is
        // what makes recompress() turn them into data once the copy is open.
        state |= IS_UNSAVED;
    } else {
        xhot = source.xhot;
        yhot = source.yhot;
        datawidth = source.datawidth;
        dataheight = source.dataheight;
        data = source.data;
        maskdata = source.maskdata;
    }
    angle = source.angle;
    repeatcount = source.repeatcount;
    filename = source.filename;
    tablenames = source.tablenames;
}

// Users are told before anything is freed. freedata(true) has to come before freepixmaps(): it
// empties the frame list but leaves the current frame's pixmaps to the display fields, which
// freepixmaps() then frees. The globals are cleared last so that none keeps pointing at a dead
// image.
KSImage::~KSImage() {
    while (opened) close();
    tellusers();
    freedata(true);
    freepixmaps();
    ksforgetstroke(this);
    if (KSpatterncache) KSpatterncache->forget(this);
    if (KSselectionimage == this) KSselectionimage = nullptr;
    if (KSeditedimage == this) KSeditedimage = nullptr;
    if (KSmagnifiedimage == this) KSmagnifiedimage = nullptr;
    if (KSmfocused == this) KSmfocused = nullptr;
}

void ksregisterimageclass() {
    ksregistercontrolclass(
        OT_IMAGE, TAG_IMAGE, []() -> KSControl* { return new KSImage(); },
        [](KSObject& parent, KSStream& s, const char* version, KSIOStatus& status) -> KSControl* {
            // A record that fails to load leaves no object behind: it is deleted, null is returned
            // and the status carries the reason.
            auto* i = new KSImage();
            i->setparent(&parent);
            status = i->load(s, version);
            if (status == IO_NORMAL) return i;
            delete i;
            return nullptr;
        });
}

namespace {

KSImage* newfromtemplate() {
    auto* t = dynamic_cast<KSImage*>(kstemplatecontrol(OT_IMAGE));
    return t ? static_cast<KSImage*>(t->clone(nullptr, 0)) : new KSImage();
}

} // namespace

KSObject* ksimagefromdata(KSString value) {
    KSImage* i = newfromtemplate();
    KSExecContext ep;
    ep.copysvalue(value);
    i->setprop(0, P_TEXT, ep, KSString(), KSString(), false);
    // Run-length is format zero, which is also what freedata() leaves, so finding it here means
    // the data was not taken as a picture file.
    if (i->getformat() == F_FORMAT_RLE) {
        delete i;
        return nullptr;
    }
    return i;
}

KSObject* ksimagefrombitmap(KSBitmap* b) {
    if (!b) return nullptr;
    KSImage* i = newfromtemplate();
    i->compress(b, true, false);
    if (KSscreen) KSscreen->destroyimage(b);
    return i;
}

bool ksimagetopng(KSObject* o, std::string& out) {
    auto* i = dynamic_cast<KSImage*>(o);
    if (!i) return false;
    KSExecContext ep;
    // An image that already had its pixmap keeps it; just the pixels made for this call are
    // released again. With no stream given, the export lands in the context, and the output string
    // is left untouched on a failure.
    bool open = i->imagepixmap != nullptr;
    if (!open) i->openimage();
    bool ok = i->exportimage(nullptr, nullptr, &ep, PC_PNG) == IO_NORMAL;
    if (!open) i->closeimage();
    if (ok) out = ep.gettext().str();
    return ok;
}

// The copy constructor takes the stored data and not the pixmaps, so painted pixels have to be
// compressed first or the clone would lack them. While a selection floats, the clone holds the
// selected area alone.
KSControl* KSImage::clone(KSObject* owner, uint32_t attachhow) {
    recompress();
    auto* i = new KSImage(*this);
    if (owner) i->setparent(owner);
    if (attachhow) i->attach(attachhow);
    return i;
}

void KSImage::setcolorcount() {
    // The low byte gets one set bit per colour, for seven at most: 3 colours give (1 << 3) - 1 =
    // 7, and 7 or 256 colours both give 127. The high byte is kept. The names are resized with the
    // table because the two are matched by index.
    colorset = uint16_t((colorset & 0xFF00) | ((1u << std::min<size_t>(colors.size(), 7)) - 1));
    colornames.resize(colors.size());
}

// ---- opening and closing --------------------------------------------------------------

uint32_t KSImage::open() {
    uint32_t n = KSControl::open();
    // Later opens of an image already open make nothing new. Without buffering, decoding waits for
    // the first draw, in drawme().
    if (opened == 1 && (KSbufferimages || getflag(F_ALWAYS_BUFFER))) openimage();
    return n;
}

void KSImage::close() {
    // A floating selection ends on every close, even when the image stays open elsewhere; the rest
    // waits for the last one. closeimage() must run before the base class lowers the open count,
    // since recompress() does nothing on an image that is not open and the painted pixels would be
    // lost.
    if (state & IS_SELECTION) endedit();
    if (opened == 1) {
        if (state & IS_MAGNIFY) endmag(true);
        if (state & (IS_TOOL | IS_POLYGON)) endpaint();
        if (imagepixmap) closeimage();
        if (KSmfocused == this) KSmfocused = nullptr;
        // A closed image is no longer the one painted on.
        if (KSactiveimage == this) KSactiveimage = nullptr;
    }
    KSControl::close();
}

void KSImage::openimage() {
    if (flags & F_REFERENCED) openfile();
    decompress(nullptr, nullptr, nullptr);
    if (imagepixmap && (datawidth != rect.width || dataheight != rect.height)) {
        if (getflag(F_LOCK_LOCATION)) {
            // A turned picture is fitted to the rectangle by the turn below:
            // scaling it first would turn it twice.
            if (angle == 0) rescale();
        } else {
            // The rectangle takes the size of the data about its own centre. With x 10, width 100
            // and a data width of 60, x becomes 10 + (40 >> 1) = 30, and the centre stays at 60.
            rect.x = int16_t(rect.x + ((int32_t(rect.width) - datawidth) >> 1));
            rect.y = int16_t(rect.y + ((int32_t(rect.height) - dataheight) >> 1));
            rect.width = datawidth;
            rect.height = dataheight;
        }
    }
    // Freshly decoded pixels are not turned yet, so the old angle passed is 0.
    if (angle != 0 && imagepixmap) applyangle(0);
    // The file can be read again at the next opening, so its data is dropped once decoded. Picture
    // data stays until closeimage(), because drawme() draws straight from it. The format is tested
    // first since freedata() resets it.
    if ((flags & F_REFERENCED) && getformat() != F_FORMAT_PICT) freedata(false);
    if (frames.size() > 1) {
        repeatsleft = repeatcount;
        state |= IS_START_ANIMATION;
    }
}

void KSImage::closeimage() {
    // A stroke whose pixels go (the image hidden in the middle of a drag)
    // ends where it is, its pixels kept.
    if (state & (IS_TOOL | IS_POLYGON)) endpaint();
    // This has to precede freepixmaps(): unsaved pixels exist nowhere else.
    recompress();
    freepixmaps();
    if ((flags & F_REFERENCED) && getformat() == F_FORMAT_PICT) freedata(false);
    if (!(state & IS_COLOR_CUBE)) {
        uint32_t f = getformat();
        // The next decoding of these pictures makes their table again, so its colours go back to
        // the screen. Embedded run-length data keeps its table, without which its indexes mean
        // nothing.
        if ((flags & F_REFERENCED) || f == F_FORMAT_GIF || f == F_FORMAT_PNG) {
            if (KSscreen)
                for (KSColor& c : colors) KSscreen->freecolor(c);
            colors.clear();
            colornames.clear();
            colorset &= 0xFF00;
        }
    } else {
        ksreleasecolorcube();
        state &= ~IS_COLOR_CUBE;
    }
}

void KSImage::recompress() {
    // Does nothing on a closed image, so callers that need painted pixels in the data must call it
    // before the last close.
    if (!opened || !(state & IS_UNSAVED)) return;
    state &= ~IS_UNSAVED;
    flags &= ~F_EXTENDED_TABLE;
    // The pixels are compressed where they are when the screen lends them:
    // a large picture is not copied first.
    bool lent = false;
    KSBitmap* b = takeoffscreen(true, lent);
    if (!b) return;
    // Pixels are stored when there is a table for their indexes or the picture is true colour. The
    // bitmap is released either way, lent or not.
    if (!colors.empty() || (flags & F_TRUE_COLOR)) compress(b, false, false);
    releaseoffscreen(b, lent);
}

// Closes the image completely and opens it again as many times as it was open, so that the pixels
// are decoded anew from the data. A closed image needs nothing, as its next opening decodes
// anyway.
void KSImage::rebuild(bool clearformat) {
    if (!opened) return;
    uint8_t n = opened;
    KSRectangle old = rect;
    // Closing ends the focus and may touch these bits, so they are noted first and put back after
    // the reopening.
    uint32_t kept = state & (CS_NO_MESSAGES | CS_SELECTED | CS_KFOCUSED | CS_MOUSE_DOWN);
    bool focused = KSmfocused == this;
    state &= ~CS_SELECTED;
    while (opened) close();
    // Run-length indexes need their table to decode again; the other
    // formats rebuild theirs.
    if (getformat() != F_FORMAT_RLE || (flags & F_TRUE_COLOR) || clearformat) {
        colors.clear();
        colornames.clear();
        colorset &= 0xFF00;
    }
    if (clearformat) flags &= ~(F_IMAGE_FORMAT | F_TRUE_COLOR);
    bool always = getflag(F_ALWAYS_BUFFER);
    // Forces open() to decode at once even for an unbuffered image, so that the rectangle already
    // has its new size when the redraw joins it with the old one. The user's setting is restored
    // afterwards.
    flags |= F_ALWAYS_BUFFER;
    while (opened < n) open();
    setflag(always, F_ALWAYS_BUFFER);
    state |= kept;
    if (focused) KSmfocused = this;
    if (getflag(F_VISIBLE)) redraw(ksunionrect(old, rect));
}

// ---- releasing ------------------------------------------------------------------------

void KSImage::freedata(bool all) {
    // An image undo step holds pixels of the picture being dropped; undoing it later would swap
    // them into whatever replaces that picture.
    if (KSundos && KSundos->getobject() == this) {
        KSUndoRecord* r = KSundos->getstate();
        if (r && r->kind == UNDO_IMAGE) KSundos->freestate();
    }
    data.clear();
    maskdata.clear();
    if (all) {
        if (KSscreen) KSscreen->cancelmessage(this, KSimageframemessage);
        datawidth = rect.width;
        dataheight = rect.height;
        freepix(unscaledimage);
        freepix(unscaledmask);
        for (size_t i = 0; i < frames.size(); i++) {
            // The current frame's bitmap and pixmaps are also the display fields, or the unscaled
            // ones freed just above. Freeing them here would leave the display with dead handles
            // or free them twice.
            if (int32_t(i) == currentframe) continue;
            destroybits(frames[i].maskbits);
            freepix(frames[i].mask);
            freepix(frames[i].image);
        }
        frames.clear();
        currentframe = 0;
    }
    flags &= ~F_IMAGE_FORMAT;
    // Pending painted pixels are given up here, so a caller that wants them stored must call
    // recompress() first.
    state &= ~IS_UNSAVED;
}

void KSImage::freepixmaps() {
    // A pixmap lent to the image belongs to someone else and must not be freed with it.
    if (state & IS_FOREIGN_IMAGE) return;
    if (!frames.empty()) {
        if (KSscreen) KSscreen->cancelmessage(this, KSimageframemessage);
        for (size_t i = frames.size(); i-- > 0;) {
            destroybits(frames[i].maskbits);
            freepix(frames[i].mask);
            freepix(frames[i].image);
        }
        if (unscaledimage || unscaledmask) {
            // The displayed pixmaps are scaled copies; the unscaled ones
            // were a frame's, freed with it.
            if (!(state & IS_FOREIGN_MASK)) freepix(maskpixmap);
            freepix(imagepixmap);
            unscaledimage = unscaledmask = nullptr;
        }
        // These fields were aliases of a frame's handles, freed in the loop, or were freed just
        // above as scaled copies. They are reset without another free.
        maskbits = nullptr;
        maskpixmap = nullptr;
        imagepixmap = nullptr;
        frames.clear();
        currentframe = 0;
        repeatsleft = 0;
        freealpha();
        return;
    }
    destroybits(maskbits);
    freealpha();
    freepix(unscaledmask);
    freepix(unscaledimage);
    if (state & IS_FOREIGN_MASK) maskpixmap = nullptr;
    else freepix(maskpixmap);
    freepix(imagepixmap);
    freepaintbuffers();
}

void KSImage::freepaintbuffers() {
    // The edit buffers are drawn through by the tool in progress and hold a
    // floating selection: only the image of that tool lets them go here.
    // Another image letting its pixels go (one shown for a moment to make a
    // pattern, a hidden one) leaves them to the stroke.
    if ((state & (IS_TOOL | IS_POLYGON)) && !KSselectionimage) {
        freepix(KSeditmask);
        freepix(KSeditimage);
    }
    // The undo buffers belong to the undo step of their image, which would
    // swap them back into it: the step goes with them.
    KSUndoRecord* r = KSundos ? KSundos->getstate() : nullptr;
    KSObject* owner = r && r->kind == UNDO_IMAGE ? KSundos->getobject() : nullptr;
    if (owner == this) KSundos->freestate();
    // With no image undo step anywhere the buffers have no owner, and any image may free them.
    // When another image owns the step they stay.
    if (!owner || owner == this) {
        freepix(KSundomask);
        freepix(KSundoimage);
    }
}

void KSImage::dropblankmask() {
    // A mask lent by its pixmap id is the user's own.
    if (!frames.empty() || (state & IS_FOREIGN_MASK)) return;
    destroybits(maskbits);
    freepix(maskpixmap);
}

void KSImage::freealpha() {
    destroybits(alphabits);
    destroybits(unscaledalpha);
}

void KSImage::reopen() {
    if (!KSscreen) return;
    if (!maskpixmap) {
        // Noted before the image pixmap is made below, since it decides the mask. Existing pixels
        // without a mask are opaque, so the new mask is all ones; an image with neither starts all
        // hidden, and shows just what is painted later.
        bool have = imagepixmap != nullptr;
        maskpixmap = ksnewpixmap(rect.width, rect.height, 1, have ? 0xFF : 0);
        destroybits(maskbits);
        maskbits = ksnewbitmap(1, rect.width, rect.height, have ? 0xFF : 0);
    }
    if (!imagepixmap) {
        imagepixmap = ksnewpixmap(rect.width, rect.height, ksimagedepth(), 0);
        datawidth = rect.width;
        dataheight = rect.height;
    }
    if (getformat() == F_FORMAT_PICT && !data.empty() && imagepixmap) {
        if (KSContext* dc = KSscreen->createcontext(imagepixmap, false, false)) {
            drawme(dc, 0, 0, rect.width, rect.height, 0, 0);
            KSscreen->freecontext(dc);
        }
        // The picture covers its frame: the mask is opaque there.
        if (maskpixmap) {
            KSBitmap* all = ksnewbitmap(1, rect.width, rect.height, 0xFF);
            if (all) {
                KSscreen->putimage(maskpixmap, all, 0, 0, 0, 0, rect.width, rect.height);
                KSscreen->destroyimage(all);
            }
            destroybits(maskbits);
            maskbits = KSscreen->getimage(maskpixmap, 0, 0, rect.width, rect.height);
        }
    }
}

// ---- users ----------------------------------------------------------------------------

void KSImage::adduser(KSObject* user) { users.push_back(user); }

bool KSImage::del() {
    // Users are told only once the base class has agreed to the deletion; a refused one leaves
    // them attached.
    if (!KSControl::del()) return false;
    tellusers();
    return true;
}

void KSImage::tellusers() {
    // Each user may remove itself from the list while it is told.
    std::vector<KSObject*> told;
    // The swap empties the member first, so a removeuser() call made from forget() finds nothing
    // and cannot disturb the loop.
    told.swap(users);
    for (KSObject* user : told) user->forget(this);
}

void KSImage::removeuser(KSObject* user) {
    // Removes the first match only, so an object added twice has to be removed twice.
    for (size_t i = 0; i < users.size(); i++)
        if (users[i] == user) {
            users.erase(users.begin() + ptrdiff_t(i));
            return;
        }
}

// The caller owns both results: the pixmap, and a table made with new[]. Without a screen, or when
// the pixmap cannot be made, the pixmap comes back null, and an empty table gives a null pointer
// with count 0.
void KSImage::getbitmap(KSPixmap& pixmap, KSColor*& out, uint16_t& count) {
    pixmap = nullptr;
    out = nullptr;
    count = 0;
    if (!KSscreen) return;
    // An image that shows no pixels (closed, hidden, on another card or in
    // a closed stack) has them made for the call on a copy: the image
    // itself, its display and the paint buffers stay as they are, and a
    // pattern kept hidden tiles the same as one on show.
    KSImage* source = this;
    std::unique_ptr<KSImage> copy;
    if (!imagepixmap) {
        copy = std::make_unique<KSImage>(*this);
        copy->openimage();
        if (!copy->imagepixmap && copy->getformat() == F_FORMAT_PICT) copy->reopen();
        source = copy.get();
    }
    const KSRectangle& r = source->rect;
    pixmap = ksnewpixmap(r.width, r.height, ksimagedepth(), 0);
    if (pixmap && source->imagepixmap)
        KSscreen->copyarea(source->imagepixmap, pixmap, 0, 0, 0, r.width, r.height, 0, 0, INK_SRC_COPY);
    count = uint16_t(std::min<size_t>(source->colors.size(), UINT16_MAX));
    if (count) {
        out = new KSColor[count];
        for (uint16_t i = 0; i < count; i++) {
            out[i] = source->colors[i];
            // Each entry is allocated on the screen for the caller. This must come before the copy
            // is closed, as closing may free the colours of its own table.
            KSscreen->alloccolor(out[i], false);
        }
    }
    if (copy) copy->closeimage();
}

// ---- drawing --------------------------------------------------------------------------

void KSImage::draw(KSContext* dc, const KSRectangle& dirty, bool sprite) {
    // Done even without a context: a picture with alpha must not count as opaque, or what lies
    // under it would not be drawn.
    setflag(alphabits == nullptr, F_OPAQUE);
    if (!dc) return;
    bool layer = false;
    if (!sprite) {
        dc->setfunction(ink);
        // Scales 0 to 100 onto 0 to 255, rounding down: 50 becomes 12750 / 100 = 127.
        dc->setopacity(uint8_t(opacity * 255 / 100));
        // With a border or focus ring, several pieces are drawn between begin() and end(). The
        // magnifier frame and the selection marks come after end(), outside that layer.
        if (getflag(F_SHOW_BORDER) || (state & CS_KFOCUSED)) {
            dc->begin(0);
            layer = true;
        }
    }
    int16_t sx = int16_t(dirty.x - rect.x), sy = int16_t(dirty.y - rect.y);
    // setrect() does not rescale unsaved pixels while the image is being sized, so the pixmap and
    // the rectangle differ here. resizesource() gives the area shown and the offset into the old
    // pixels.
    if ((state & CS_SIZE) && (state & IS_UNSAVED) && (datawidth != rect.width || dataheight != rect.height)) {
        KSRectangle shown;
        int16_t ox, oy;
        resizesource(shown, ox, oy);
        sx = int16_t(dirty.x - shown.x + ox);
        sy = int16_t(dirty.y - shown.y + oy);
    }
    drawme(dc, sx, sy, dirty.width, dirty.height, dirty.x, dirty.y);
    if (getflag(F_SHOW_BORDER)) {
        if (getflag(F_3D)) ksdraw3d(*this, *dc, rect, 0, borderwidth);
        else ksdrawborder(*this, *dc, rect, borderwidth);
    }
    if (state & CS_KFOCUSED) drawfocus(*dc, rect, KSfocuswidth);
    if (!sprite) {
        if (layer) dc->end();
        if (state & IS_MAGNIFY) drawmagframe(dc);
        if (state & IS_SELECTION) drawselection(dc);
        if (state & CS_SELECTED) drawselected(dc);
    }
}

void KSImage::drawme(KSContext* dc, int16_t sx, int16_t sy, uint16_t w, uint16_t h, int16_t dx, int16_t dy) {
    if (getformat() == F_FORMAT_PICT) {
        // The whole picture is placed so that its point (sx, sy) falls on (dx, dy), and is clipped
        // to the area asked for: with sx 5 and dx 20 its left edge lies at 15.
        if (!data.empty() && !data[0].empty())
            dc->drawpict(data[0].data(), uint32_t(data[0].size()),
                         KSRectangle{int16_t(dx - sx), int16_t(dy - sy), rect.width, rect.height},
                         KSRectangle{dx, dy, w, h});
        return;
    }
    if (!imagepixmap) {
        int16_t ox = rect.x, oy = rect.y;
        openimage();
        // Opening may have moved the rectangle to fit the data about its centre. The destination
        // follows by the same distance, and the picture is then drawn from its own corner.
        if (rect.x != ox || rect.y != oy) {
            dx = int16_t(dx + rect.x - ox);
            dy = int16_t(dy + rect.y - oy);
            sx = sy = 0;
        }
    }
    if (state & IS_READING) {
        kssetforeground(*this, *dc, 1, false, false);
        if (KSscreen) dc->setbackground(KSscreen->white);
        dc->setfillstyle(FILL_OPAQUE_STIPPLED, nullptr, 0, 0);
        dc->fillrect(KSRectangle{dx, dy, w, h});
        dc->setfillstyle(FILL_SOLID, nullptr, 0, 0);
    } else if (imagepixmap) {
        // A shrunk picture without a mask is offered at full size together with its scaled copy;
        // the others are drawn from the display pixmap alone.
        if (!maskpixmap && unscaledimage && (rect.width < datawidth || rect.height < dataheight))
            dc->drawscaledimage(unscaledimage, imagepixmap, sx, sy, w, h, dx, dy, rect.width, rect.height, datawidth,
                                dataheight);
        else
            dc->drawimage(maskbits, alphabits, maskpixmap, imagepixmap, sx, sy, w, h, dx, dy);
    }
    // The first frame's timer waits for a draw, and the bit is cleared so that later draws do not
    // queue a second one. The delay is in hundredths of a second, so 5 becomes 50 milliseconds; a
    // negative one counts as 0.
    if ((state & IS_START_ANIMATION) && KSscreen && size_t(currentframe) < frames.size()) {
        KSscreen->addmessage(this, KSimageframemessage, uint32_t(std::max<int16_t>(frames[currentframe].delay, 0)) * 10);
        state &= ~IS_START_ANIMATION;
    }
}

void KSImage::drawcentered(KSContext* dc, int16_t x, int16_t y, bool flag) {
    if (!dc) return;
    KSRectangle old = rect;
    uint32_t oldflags = flags, oldstate = state;
    flags &= ~F_SHOW_BORDER;
    state &= ~(IS_SELECTION | IS_MAGNIFY | CS_SELECTED);
    if (flag) state |= IS_CENTERED;
    // The image is moved for the time of the draw, since draw() works from its rectangle. At x 50
    // a width of 21 starts at 50 - 10 = 40. Only the position is put back, not the size.
    rect.x = int16_t(x - rect.width / 2);
    rect.y = int16_t(y - rect.height / 2);
    uint8_t oldink = dc->getfunction(), oldopacity = dc->getopacity();
    draw(dc, rect, false);
    dc->setfunction(oldink);
    dc->setopacity(oldopacity);
    rect.x = old.x;
    rect.y = old.y;
    // Opening for the draw may have taken the data's size.
    flags = (flags & ~F_SHOW_BORDER) | (oldflags & F_SHOW_BORDER);
    state = (state & ~(IS_SELECTION | IS_MAGNIFY | CS_SELECTED | IS_CENTERED)) |
            (oldstate & (IS_SELECTION | IS_MAGNIFY | CS_SELECTED | IS_CENTERED));
}

bool KSImage::maskrect(const KSRectangle& r) {
    if (!KSshowinvisibles && !getflag(F_VISIBLE)) return false;
    if (!kspointinrect(rect, r.x, r.y) && ksintersectrect(rect, r).isempty()) return false;
    // A one by one rectangle is a point test, answered by the mask: a hidden pixel is no hit, and
    // neither is a point past the mask's edge. Without mask bits, or for a larger rectangle,
    // meeting the image's rectangle is enough.
    if (r.width == 1 && r.height == 1 && maskbits && (!(state & IS_FOREIGN_IMAGE) || (state & IS_FOREIGN_MASK))) {
        int32_t x = r.x - rect.x, y = r.y - rect.y;
        if (x < 0 || y < 0 || x >= maskbits->width || y >= maskbits->height) return false;
        return KSscreen->getpixel(maskbits, x, y) != 0;
    }
    return true;
}

// ---- events ---------------------------------------------------------------------------


void KSImage::select() {
    KSControl::select();
}

void KSImage::deselect() {
    KSControl::deselect();
}

void KSImage::undo(KSUndoRecord* r) {
    if (state & IS_POLYGON) return;
    if (r && r->kind == UNDO_IMAGE) {
        // Buffers let go since the step was taken give nothing back.
        if (!KSundomask || !KSundoimage || (state & IS_FOREIGN_IMAGE)) return;
        // Swapping, not copying, leaves the undone pixels in the buffers, so a second undo of the
        // same step brings them back. The mask bitmap is read again because hit tests and drawing
        // use it beside the pixmap.
        std::swap(maskpixmap, KSundomask);
        std::swap(imagepixmap, KSundoimage);
        destroybits(maskbits);
        if (maskpixmap && KSscreen) maskbits = KSscreen->getimage(maskpixmap, 0, 0, datawidth, dataheight);
        redraw(rect);
        return;
    }
    KSControl::undo(r);
}

void KSImage::freeundo(KSUndoRecord* r) {
    if (r && r->kind == UNDO_IMAGE) {
        freepix(KSundomask);
        freepix(KSundoimage);
        return;
    }
    KSControl::freeundo(r);
}

// The magnifier's message is recognised by its pointer and the frame message by its text. While a
// selection floats, the frame message moves its dashes and the animation stands still.
void KSImage::timer(const char* message, KSParameter* params) {
    if (message == KSmagtimermessage) {
        ksmagtimer(this);
        return;
    }
    if (std::strcmp(message, KSimageframemessage) != 0) {
        KSControl::timer(message, params);
        return;
    }
    if (state & IS_SELECTION) {
        stepselection();
        return;
    }
    // Returning without a new message ends the chain. A hidden image goes on running while it has
    // users, as they may show it. Only a repeat count of exactly 0 stops it, so a negative one
    // keeps going.
    if ((!getinheritedvisible() && users.empty()) || repeatsleft == 0 || frames.size() < 2) return;
    // At either end setframe() is handed -1 or the frame count. The repeat count and the index are
    // tested again afterwards, before the next message is queued.
    setframe((state & IS_BACKWARDS) ? currentframe - 1 : currentframe + 1);
    if (repeatsleft != 0 && size_t(currentframe) < frames.size() && KSscreen)
        KSscreen->addmessage(this, KSimageframemessage, uint32_t(std::max<int16_t>(frames[currentframe].delay, 0)) * 10);
}

void KSImage::setrect(const KSRectangle& r) {
    KSRectangle old = rect;
    rect = r;
    // An animation can be moved but not resized: its old size is put back, so the test below finds
    // no change.
    if (frames.size() > 1) {
        rect.width = old.width;
        rect.height = old.height;
    }
    // Without pixmaps there is nothing to fit; the next opening does it. Unsaved pixels are left
    // alone during a drag of the size, and draw() shows them through resizesource() meanwhile.
    if ((rect.width != old.width || rect.height != old.height) && imagepixmap &&
        !((state & CS_SIZE) && (state & IS_UNSAVED))) {
        if (angle == 0) rescale();
        else applyangle(angle);
        // Fitting may replace the mask bitmap. freepixmaps() frees it through the frame, so a
        // frame left with the old pointer would free a dead bitmap and leak the new one.
        if (size_t(currentframe) < frames.size()) frames[currentframe].maskbits = maskbits;
    }
}
