// The script properties of an image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "image.h"
#include "imagecoders.h"
#include "object/card.h"
#include "object/cardlist.h"
#include "object/colornames.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/propertytable.h"
#include "object/stack.h"
#include "script/error.h"
#include "script/numbers.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/result.h"
#include "script/variable.h"

namespace {

// The version check in settext compares four bytes from offset 10, so a block needs 10 + 4 = 14
// bytes before it may be made.
constexpr uint32_t PICT_MIN = 14;
const uint8_t PICT_VERSION2[] = {0x00, 0x11, 0x02, 0xFF};
const uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G'};
const uint8_t JPEG_SIGNATURE[] = {0xFF, 0xD8};

// Puts the value's text into the error and returns false, so a handler can refuse a value with a
// single return statement.
bool fail(uint16_t code, KSExecContext& ep) {
    KSeerror->add(code, 0, 0, ep.gettext());
    return false;
}

// A 16-bit integer, as the script gave it; any other number is refused.
bool getint16(KSExecContext& ep, int16_t& out, uint16_t code) {
    int64_t v;
    if (!ep.getwithin(v, INT16_MIN, INT16_MAX, 0, 0, code)) return false;
    out = int16_t(v);
    return true;
}

// Hot spots count from 1. A limit of 0, as for an image without a picture, is raised to 1 so that
// the range given to clamp is not reversed. With a limit of 32, 0 becomes 1 and 40 becomes 32;
// with a limit of 0, any input becomes 1.
uint16_t clamphot(int32_t v, uint16_t limit) { return uint16_t(std::clamp<int32_t>(v, 1, std::max<int32_t>(limit, 1))); }

} // namespace

// ---- the rows --------------------------------------------------------------------------

// The functions of the image's rows.
struct KSImageProps {
    // Formats without a case here, and an image with no known format, answer "rle".
    static bool getcompression(KSImage& i, KSPropCall& c) {
        switch (i.getformat()) {
        case F_FORMAT_GIF: c.ep.setstaticcstring("gif"); break;
        case F_FORMAT_JPEG: c.ep.setstaticcstring("jpeg"); break;
        case F_FORMAT_PNG: c.ep.setstaticcstring("png"); break;
        case F_FORMAT_PICT: c.ep.setstaticcstring("pict"); break;
        default: c.ep.setstaticcstring("rle"); break;
        }
        return true;
    }

    // Pixels being edited are put back into the picture before a colour
    // is read.
    static void finishedit(KSImage& i) {
        // Only the image that is being edited has pixels to put back; for any other image this
        // does nothing.
        if (KSeditedimage == &i)
            if (KSBitmap* b = i.editoffscreen(false)) KSscreen->destroyimage(b);
    }

    static bool getcolors(KSImage& i, KSPropCall& c) {
        finishedit(i);
        // A closed GIF or PNG picture has let its table go: it is read for
        // the answer.
        bool reclose = i.opentable();
        std::string out;
        for (size_t n = 0; n < i.colors.size(); n++) {
            if (n) out.push_back('\n');
            // A colour set by name is given back by that name. The name list may be shorter than
            // the table, so its length is tested before it is indexed.
            if (n < i.colornames.size() && !i.colornames[n].empty()) {
                out += i.colornames[n];
            } else {
                char buf[32];
                // Channels hold 16 bits and scripts see the top 8, so 65535 reads as 255 and
                // 0x8000 as 128.
                std::snprintf(buf, sizeof buf, "%d,%d,%d", i.colors[n].red >> 8, i.colors[n].green >> 8,
                              i.colors[n].blue >> 8);
                out += buf;
            }
        }
        // Closing may let the table go, so the text must be complete before this point.
        if (reclose) i.closeimage();
        c.ep.copysvalue(KSString(out));
        return true;
    }
    // Replaces the whole table at once. The text is parsed into spare lists first, so one bad
    // colour leaves every old colour as it was; after that the new table goes into the stored
    // picture and an open image is drawn again from it.
    static bool setcolors(KSImage& i, KSPropCall& c) {
        KSString v = c.ep.gettext();
        bool reclose = i.opentable();
        // The picture is compressed and its pixmaps dropped while the old table still stands,
        // because both were made with it.
        if (i.opened) {
            i.recompress();
            i.freepixmaps();
        }
        std::vector<KSColor> parsed(i.colors.size());
        std::vector<std::string> names(i.colors.size());
        if (!i.colors.empty() && !ksparsecolors(v, parsed.data(), names.data(), uint16_t(i.colors.size()))) {
            // The pixmaps are already gone at this point, so an open image has to be rebuilt even
            // though its colours did not change.
            if (i.opened) i.rebuild(false);
            if (reclose) i.closeimage();
            return fail(EE_OBJECT_COLORS, c.ep);
        }
        for (size_t n = 0; n < i.colors.size(); n++) {
            // The old colour's cell is released before the entry is overwritten, since the entry
            // is what identifies it to the display.
            if (i.opened && KSscreen) KSscreen->freecolor(i.colors[n]);
            i.colors[n] = parsed[n];
            i.colors[n].flags = 7;
            if (KSscreen) KSscreen->alloccolor(i.colors[n], false);
        }
        i.colornames = std::move(names);
        i.storecolors();
        // Runs after colornames has been replaced, because it pairs the names with the colours
        // just set.
        i.keeptablenames();
        if (i.opened) {
            i.decompress(nullptr, nullptr, nullptr);
            i.redraw(i.rect);
        }
        if (reclose) i.closeimage();
        return true;
    }

    // The colours and pixels of the eight roles.
    static bool getrole(KSImage& i, KSPropCall& c) {
        finishedit(i);
        bool reclose = i.opentable();
        // The base class answers from the colour table, so the table has to be loaded before this
        // call and let go only after it.
        bool done = i.KSControl::getprop(c.partid, c.which, c.ep, c.key, c.effective);
        if (reclose) i.closeimage();
        return done;
    }
    static bool setrole(KSImage& i, KSPropCall& c) { return i.setpixelprop(c.which, c.ep); }

    static bool getfilename(KSImage& i, KSPropCall& c) {
        // A name counts only while the image refers to a file; an image that holds its own data
        // answers empty.
        if (i.flags & F_REFERENCED) c.ep.copysvalue(KSString(i.filename));
        else c.ep.clear();
        return true;
    }
    static bool setfilename(KSImage& i, KSPropCall& c) {
        KSString v = c.ep.gettext();
        // A referenced file is read as import reads one: not with file
        // access disabled.
        if (KSnofiles && v.length != 0) return fail(EE_SECURE_MODE, c.ep);
        // Naming the file already in use does not load it again.
        if ((i.flags & F_REFERENCED) && v.view() == std::string_view(i.filename)) return true;
        i.tablenames.clear();
        if (v.length == 0) {
            i.filename.clear();
            i.flags &= ~F_REFERENCED;
        } else {
            i.filename = v.str();
            i.flags |= F_REFERENCED;
            // Data held in the image gives way to the file. The branch for an empty name does not
            // free it.
            i.freedata(true);
        }
        i.rebuild(true);
        // A file that cannot be opened is no script error: the property is still set, and the
        // script learns of the failure from the result.
        kssetresult(i.imagepixmap ? nullptr : "could not open image");
        return true;
    }

    // Counts the bytes of the stored blocks, not of the decoded picture: blocks of 300 and 200
    // bytes give 500.
    static bool getsize(KSImage& i, KSPropCall& c) {
        uint32_t n = 0;
        for (const auto& b : i.data) n += uint32_t(b.size());
        c.ep.setuint(n);
        return true;
    }

    static bool getangle(KSImage& i, KSPropCall& c) {
        c.ep.setuint(i.angle);
        return true;
    }
    static bool setangle(KSImage& i, KSPropCall& c) {
        int16_t a;
        if (!getint16(c.ep, a, EE_DASHES)) return false;
        // Widened before the loop so that adding 360 cannot overflow. Negative angles are brought
        // up to zero or more first, as % would keep their sign: -90 becomes 270, and 725 becomes
        // 5.
        int32_t n = a;
        while (n < 0) n += 360;
        uint16_t old = i.angle;
        i.angle = uint16_t(n % 360);
        i.setflag(i.angle != 0, F_ANGLE_SAVED);
        // Applying the angle can change the rectangle. The old one is kept so that the redraw
        // covers both the area left behind and the area now filled.
        KSRectangle r = i.rect;
        i.applyangle(old);
        if (i.opened) i.redraw(ksunionrect(r, i.rect));
        return true;
    }

    static bool getmagnify(KSImage& i, KSPropCall& c) {
        c.ep.setboolean(i.state & IS_MAGNIFY);
        return true;
    }
    static bool setmagnify(KSImage& i, KSPropCall& c) {
        bool b;
        if (!c.ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN)) return false;
        // Asking for the state the image is already in neither restarts nor ends the magnifier.
        if (b == i.getstate(IS_MAGNIFY)) return true;
        // Magnifying starts at the middle of the image, so a width of 101 gives 50.
        if (b) i.startmag(int16_t(i.rect.width / 2), int16_t(i.rect.height / 2));
        else i.endmag(true);
        return true;
    }

    static bool gethotspot(KSImage& i, KSPropCall& c) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d,%d", int(i.xhot), int(i.yhot));
        c.ep.copysvalue(KSString(buf));
        return true;
    }
    static bool sethotspot(KSImage& i, KSPropCall& c) {
        int32_t x, y;
        if (!ksstringtopoint(c.ep.gettext(), x, y)) return fail(EE_IMAGE_HOTSPOT, c.ep);
        // The limit is the size of the stored picture, not of the rectangle on the card, which may
        // be scaled.
        i.xhot = int16_t(clamphot(x, i.datawidth));
        i.yhot = int16_t(clamphot(y, i.dataheight));
        return true;
    }

    // xHot and yHot.
    static bool gethot(KSImage& i, KSPropCall& c) {
        c.ep.setint(c.which == P_X_HOT ? i.xhot : i.yhot);
        return true;
    }
    static bool sethot(KSImage& i, KSPropCall& c) {
        int16_t n;
        if (!getint16(c.ep, n, c.which == P_X_HOT ? EE_IMAGE_XHOT : EE_IMAGE_YHOT)) return false;
        if (c.which == P_X_HOT) i.xhot = int16_t(clamphot(n, i.datawidth));
        else i.yhot = int16_t(clamphot(n, i.dataheight));
        return true;
    }

    // The display's pixmaps of the picture and of the mask.
    static bool getpixmapid(KSImage& i, KSPropCall& c) {
        // A scaled image answers with the pixmap it was scaled from, if it has one, and otherwise
        // with the one it draws.
        KSPixmap p = c.which == P_IMAGE_PIXMAP_ID ? (i.unscaledimage ? i.unscaledimage : i.imagepixmap)
                                                  : (i.unscaledmask ? i.unscaledmask : i.maskpixmap);
        if (p && KSscreen) c.ep.setnumber(double(reinterpret_cast<uintptr_t>(KSscreen->getdrawablehandle(p))));
        else c.ep.clear();
        return true;
    }
    static bool setpixmapid(KSImage& i, KSPropCall& c);

    // imageData, maskData and alphaData.
    static bool getdata(KSImage& i, KSPropCall& c) { return i.getpixelprop(c.which, c.ep); }
    static bool setdata(KSImage& i, KSPropCall& c) { return i.setbitsprop(c.which, c.ep); }

    static bool getcurrentframe(KSImage& i, KSPropCall& c) {
        // Scripts count frames from 1 and the image from 0; setcurrentframe takes the 1 off again,
        // so a script's 0 reaches setframe as -1.
        c.ep.setint(i.currentframe + 1);
        return true;
    }
    static bool setcurrentframe(KSImage& i, KSPropCall& c) {
        uint16_t n;
        if (!c.ep.getuint2within(n, 0, 0, EE_OBJECT_NUMBER)) return false;
        i.setframe(int32_t(n) - 1);
        return true;
    }

    static bool getframecount(KSImage& i, KSPropCall& c) {
        c.ep.setuint(uint32_t(i.frames.size()));
        return true;
    }

    static bool getrepeatcount(KSImage& i, KSPropCall& c) {
        c.ep.setint(i.repeatcount);
        return true;
    }
    // A count other than none starts the frames again from the next one.
    static bool setrepeatcount(KSImage& i, KSPropCall& c) {
        int16_t n;
        if (!getint16(c.ep, n, EE_OBJECT_NUMBER)) return false;
        // A negative count is held in memory but leaves the saved flag off.
        i.setflag(n >= 0, F_REPEAT_COUNT_SAVED);
        // The count and what is left of it are set together, so a new count starts afresh however
        // many rounds have run.
        i.repeatcount = i.repeatsleft = n;
        if (i.opened && i.frames.size() > 1 && n != 0 && KSscreen) {
            // Wraps after the last frame: with 4 frames, index 3 goes to 0 and index 1 goes to 2.
            i.setframe(size_t(i.currentframe) + 1 >= i.frames.size() ? 0 : i.currentframe + 1);
            // The index is tested again because setframe has just been asked to change it and it
            // is about to pick the delay. A negative delay counts as 0; a delay of 5 is passed on
            // as 50.
            if (size_t(i.currentframe) < i.frames.size())
                KSscreen->addmessage(&i, KSimageframemessage,
                                     uint32_t(std::max<int16_t>(i.frames[i.currentframe].delay, 0)) * 10);
        }
        return true;
    }

    static bool getresizequality(KSImage& i, KSPropCall& c) {
        c.ep.setstaticcstring(i.resizequality == 1 ? "best" : "good");
        return true;
    }
    // Any word but "best" is "good".
    static bool setresizequality(KSImage& i, KSPropCall& c) {
        KSString v = c.ep.gettext();
        // The case of the letters does not matter, so "BEST" also gives "best".
        i.resizequality = v.length == 4 && v.equalsnocase(KSString("best")) ? 1 : 0;
        return true;
    }

    // The size of the stored picture, read open.
    static bool getformattedsize(KSImage& i, KSPropCall& c) {
        // A PICT is not opened for this and answers with the sizes already held, such as those
        // settext reads from its header.
        if (!i.imagepixmap && i.getformat() != F_FORMAT_PICT) i.openimage();
        c.ep.setuint(c.which == P_FORMATTED_WIDTH ? i.datawidth : i.dataheight);
        // An image that was not open before the question must not keep its pixmaps because of it.
        if (!i.opened) i.closeimage();
        return true;
    }

    static bool gettext(KSImage& i, KSPropCall& c) {
        // Edits still held as pixels are compressed first, so that the text given out includes
        // them.
        i.recompress();
        // The text is the first stored block alone; any further blocks are left out.
        if (!i.data.empty() && !i.data[0].empty())
            c.ep.copysvalue(KSString(reinterpret_cast<const char*>(i.data[0].data()), uint32_t(i.data[0].size())));
        else c.ep.clear();
        return true;
    }
    static bool settext(KSImage& i, KSPropCall& c) {
        i.settext(c.ep.gettext());
        return true;
    }

    // Only an open image takes a new id, and only one no control of the
    // stack has.
    static bool setid(KSImage& i, KSPropCall& c) {
        if (!i.opened) return fail(EE_IMAGE_NOT_OPEN, c.ep);
        uint32_t newid;
        if (!c.ep.getuint4(newid, 0, 0, EE_IMAGE_ID)) return false;
        // Tested before the search for a taken id, which would otherwise find this image itself
        // and refuse.
        if (newid == i.id) return true;
        KSStack* stack = i.getstack();
        if (stack && stack->findcontrolid(OT_CONTROL, newid)) return fail(EE_IMAGE_ID_TAKEN, c.ep);
        uint32_t oldid = i.id;
        // The card refers to its controls by id, so its entry is changed along with the image's
        // own.
        if (KSCard* card = i.getcard()) card->replaceid(oldid, newid);
        i.id = newid;
        // New objects take the ids after the stack's: it must not hand this
        // one out again. (Ids past those a stack file holds for cards are
        // never handed out.)
        if (stack && newid > stack->getid() && newid <= KS_MAX_STORED_ID) stack->setid(newid);
        // Sent last, when card, image and stack all agree on the new id, so a handler of the
        // message can already use it.
        i.message_with("idChanged", double(oldid), double(newid));
        return true;
    }

    // visible and invisible: a hidden image lets go of its pixmaps unless
    // it keeps them, and one shown again runs its frames on.
    static bool setvisible(KSImage& i, KSPropCall& c) {
        // Read before the base class changes it, as restarting the frames depends on the step from
        // hidden to shown.
        bool wasvisible = i.getflag(F_VISIBLE);
        if (!i.KSControl::setprop(c.partid, c.which, c.ep, c.name, c.key, c.effective)) return false;
        // The flag is read back instead of the value given, so that visible and invisible, which
        // have opposite senses, share the rest of the code.
        bool visible = i.getflag(F_VISIBLE);
        if (!KSbufferimages && !i.getflag(F_ALWAYS_BUFFER) && !visible && i.imagepixmap) i.closeimage();
        if ((i.state & IS_FOREIGN_IMAGE) && i.opened) i.redraw(i.rect);
        // Setting an already visible image visible queues no second frame message, which would add
        // to the one already running.
        if (visible && !wasvisible && !i.frames.empty() && KSscreen && size_t(i.currentframe) < i.frames.size())
            KSscreen->addmessage(&i, KSimageframemessage,
                                 uint32_t(std::max<int16_t>(i.frames[i.currentframe].delay, 0)) * 10);
        return true;
    }
};

// An empty id gives up a pixmap of the display's own; another must name a
// pixmap of the image's depth (a mask: one bit).
bool KSImageProps::setpixmapid(KSImage& i, KSPropCall& c) {
    if (!i.opened) return fail(EE_IMAGE_NOT_OPEN, c.ep);
    KSString v = c.ep.gettext();
    bool image = c.which == P_IMAGE_PIXMAP_ID;
    if (v.length == 0) {
        if (image && (i.state & IS_FOREIGN_IMAGE)) {
            i.imagepixmap = i.maskpixmap = nullptr;
            i.state &= ~(IS_FOREIGN_IMAGE | IS_FOREIGN_MASK);
        } else if (!image && (i.state & IS_FOREIGN_MASK)) {
            // A foreign mask is forgotten, not freed: the pixmap belongs to whoever made it.
            i.maskpixmap = nullptr;
            i.state &= ~IS_FOREIGN_MASK;
        }
        i.redraw(i.rect);
        return true;
    }
    double n;
    KSDrawable* d = nullptr;
    uint16_t w, h, depth;
    // The order matters. Each test fills what the next one needs: the number gives the drawable,
    // the drawable gives width, height and depth, and until then those are unset.
    if (!KSscreen || !c.ep.str2num() || !ksstringtonumber(v, n) ||
        !KSscreen->pixmapdrawable(reinterpret_cast<void*>(uintptr_t(n)), d) || !d ||
        !KSscreen->getpixmapgeometry(d, w, h, depth) || depth != (image ? ksimagedepth() : 1))
        return fail(EE_IMAGE_PIXMAP, c.ep);
    // The image takes on the size of the pixmap, both as its rectangle and as its picture size.
    i.rect.width = i.datawidth = w;
    i.rect.height = i.dataheight = h;
    KSPixmap& slot = image ? i.imagepixmap : i.maskpixmap;
    const uint32_t foreign = image ? IS_FOREIGN_IMAGE : IS_FOREIGN_MASK;
    // A pixmap the image made itself is freed before it is replaced; a foreign one is left to its
    // owner. The foreign flag therefore has to be tested before it is set below.
    if (!(i.state & foreign) && slot) KSscreen->freepixmap(slot);
    slot = d;
    i.state |= foreign;
    i.redraw(i.rect);
    return true;
}

// The table that getprop, setprop and listproperties all work from. A row may cover a run of
// consecutive ids, and its function then tells them apart by the id in the call, so the order of
// those ids is part of the contract.
const KSPropertyTable<KSPropRow<KSImage>>& KSImage::proprows() {
    using R = KSPropRow<KSImage>;
    using P = KSImageProps;
    // Both flags shape how the pixels are made, so the pixmaps are made again, but not when the
    // flag already had the value.
    constexpr R::Written rebuilt = [](KSImage& i, bool changed) {
        if (changed) i.rebuild(false);
    };
    static constexpr R rows[] = {
        R::flag(P_ALWAYS_BUFFER, F_ALWAYS_BUFFER).with(PO_NO_REDRAW).named("alwaysBuffer"),
        R::flag(P_PALINDROME_FRAMES, F_PALINDROME_FRAMES).with(PO_NO_REDRAW).named("palindromeFrames"),
        R::flag(P_DONT_DITHER, F_DONT_DITHER).then(rebuilt).named("dontDither"),
        R::flag(P_CONSTANT_MASK, F_CONSTANT_MASK).then(rebuilt).named("constantMask"),
        R::call(P_PAINT_COMPRESSION, P::getcompression),
        R::call(P_MAGNIFY, P::getmagnify, P::setmagnify),
        R::call(P_IMAGE_PIXMAP_ID, P::getpixmapid, P::setpixmapid).spanning(2),
        R::call(P_ALPHA_DATA, P::getdata, P::setdata).spanning(3),
        R::call(P_RESIZE_QUALITY, P::getresizequality, P::setresizequality),
        R::call(P_FORMATTED_WIDTH, P::getformattedsize).spanning(2),
        R::call(P_TEXT, P::gettext, P::settext),
        // The pixels, then the colours, of the eight roles.
        R::call(P_FIRST_PIXEL, P::getrole, P::setrole).spanning(16),
        // Patterns are no part of an image: a write is taken and changes
        // nothing; a read is the bases'.
        R::answer(P_FIRST_PATTERN).with(PO_READ_BY_BASE).spanning(9),
        R::answer(P_BRUSH_PATTERN).with(PO_READ_BY_BASE),
        R::answer(P_PEN_PATTERN).with(PO_READ_BY_BASE),
        R::call(P_INVISIBLE, nullptr, P::setvisible),
        // Listed; answered here or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::call(P_ANGLE, P::getangle, P::setangle).named("angle"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::call(P_COLORS, P::getcolors, P::setcolors).named("colors"),
        R::call(P_CURRENT_FRAME, P::getcurrentframe, P::setcurrentframe).named("currentFrame"),
        R::inherited(P_DISABLED, "disabled"),
        R::call(P_FILE_NAME, P::getfilename, P::setfilename).named("fileName"),
        R::call(P_FRAME_COUNT, P::getframecount).named("frameCount"),
        R::call(P_HOT_SPOT, P::gethotspot, P::sethotspot).named("hotSpot"),
        R::call(P_ID, nullptr, P::setid).named("id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_OPAQUE, "opaque"),
        R::inherited(P_RECT, "rect"),
        R::call(P_REPEAT_COUNT, P::getrepeatcount, P::setrepeatcount).named("repeatCount"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::call(P_SIZE, P::getsize).named("size"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::call(P_VISIBLE, nullptr, P::setvisible).named("visible"),
        R::call(P_X_HOT, P::gethot, P::sethot).named("xHot"),
        R::call(P_Y_HOT, P::gethot, P::sethot).named("yHot"),
    };
    // Built at compile time and shared by all images, so handing out a reference costs nothing and
    // the reference stays valid.
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSImage::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

// ---- reading --------------------------------------------------------------------------

bool KSImage::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    // Ids without a row to read go on to the base class; setprop does the same for writing.
    if (const KSPropRow<KSImage>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    return KSControl::getprop(partid, which, ep, key, effective);
}

// The picture as four bytes a pixel: zero, red, green, blue, written
// straight into the value.
std::vector<uint32_t> KSImage::picturewords(const KSBitmap* b) {
    // An absent bitmap, or one that is not 32 bits a pixel, gives an empty list, which
    // imagedatabytes turns into an empty value.
    std::vector<uint32_t> words;
    if (!b || b->bitsperpixel != 32) return words;
    // Without the true colour flag a pixel is an index into colors and has to be looked up; with
    // it, the pixel is the colour.
    bool indexed = !(flags & F_TRUE_COLOR);
    // A pixel outside the mask has no entry in the table the picture's
    // colours make: it reads as the picture holds it (the paper under an
    // imported drawing, say), where the display's pixels are words.
    bool heldlent = false;
    // The held pixels are needed just for indexed pictures with a mask, so nothing is borrowed
    // otherwise.
    KSBitmap* held = indexed && maskbits ? borrowpixels(heldlent) : nullptr;
    // The loop reads both bitmaps at the same x and y, so one of another size or depth is given
    // back and done without.
    if (held && (held->bitsperpixel != 32 || held->width != b->width || held->height != b->height)) {
        releaseoffscreen(held, heldlent);
        held = nullptr;
    }
    words.resize(size_t(b->width) * b->height);
    for (uint32_t y = 0; y < b->height; y++) {
        // Rows are found by bytesperline, as a bitmap may pad its rows beyond width times four.
        const uint32_t* r = reinterpret_cast<const uint32_t*>(b->data + size_t(y) * b->bytesperline);
        const uint32_t* h =
            held ? reinterpret_cast<const uint32_t*>(held->data + size_t(y) * held->bytesperline) : nullptr;
        for (uint32_t x = 0; x < b->width; x++) {
            uint32_t p = r[x];
            // A pixel beyond the mask's own size counts as outside the mask, and the size tests
            // come first so that getpixel is not asked for it.
            if (h && (x >= maskbits->width || y >= maskbits->height ||
                      !KSscreen->getpixel(maskbits, int32_t(x), int32_t(y)))) {
                p = h[x];
            } else if (indexed) {
                // An index past the end of the table gets a default colour instead of reading
                // beyond it.
                KSColor c = p < colors.size() ? colors[p] : KSColor{};
                // Green's top byte already sits in bits 8 to 15 and needs no shift. Red 0xFF00,
                // green 0x8000 and blue 0x0100 give 0xFF8001.
                p = uint32_t(c.red >> 8) << 16 | (c.green & 0xFF00u) | uint32_t(c.blue >> 8);
            }
            // The display's alpha byte is no part of the picture.
            words[size_t(y) * b->width + x] = p & 0xFFFFFFu;
        }
    }
    releaseoffscreen(held, heldlent);
    return words;
}

void KSImage::imagedatabytes(KSValue& out) {
    // Emptied first, so that every way out without pixels, including a picture over the text
    // limit, leaves an empty value.
    out.setempty();
    // Taking the offscreen pixels may disturb how the image looks, so its look is kept here and
    // put back at the end.
    KeptLook kept = keeplook();
    bool lent = false;
    if (KSBitmap* b = takeoffscreen(true, lent)) {
        std::vector<uint32_t> words = picturewords(b);
        // Counted in 64 bits, so that the test against the limit sees the true size before it is
        // narrowed to 32.
        uint64_t n = uint64_t(words.size()) * 4;
        char* to = n && n <= KStextlimit ? out.newtext(uint32_t(n)) : nullptr;
        for (size_t i = 0; to && i < words.size(); i++, to += 4) {
            uint32_t p = words[i];
            // Written byte by byte, so the order is the same on any processor: 0x00FF8001 becomes
            // 00 FF 80 01.
            to[0] = 0;
            to[1] = char(p >> 16);
            to[2] = char(p >> 8);
            to[3] = char(p);
        }
        releaseoffscreen(b, lent);
    }
    restorelook(kept);
}

// Opens the image as far as needed, copies out the pixels, mask or alpha, and closes it again if
// it was not open. Without a display the answer is empty.
bool KSImage::getpixelprop(uint32_t which, KSExecContext& ep) {
    if (!KSscreen) {
        ep.clear();
        return true;
    }
    if (!imagepixmap && getformat() != F_FORMAT_PICT) openimage();
    // Stored data that does not decode leaves no picture to read.
    uint32_t format = getformat();
    if (!imagepixmap && !data.empty() &&
        (format == F_FORMAT_GIF || format == F_FORMAT_PNG || format == F_FORMAT_JPEG)) {
        ep.clear();
        if (!opened) closeimage();
        return true;
    }
    // A PICT, or an image that still has no pixmap, goes through reopen to get pixels that can be
    // read.
    if (getformat() == F_FORMAT_PICT || !imagepixmap) reopen();
    if (which == P_IMAGE_DATA) {
        imagedatabytes(ep.value);
        if (!opened) closeimage();
        return true;
    }
    // One byte a pixel, written straight into the value.
    bool alpha = which == P_ALPHA_DATA && alphabits;
    // Alpha is read at its own size and a mask at the image's rectangle. Asking for alphaData of
    // an image without alpha gives the mask's bytes, 255 or 0.
    uint32_t w = alpha ? alphabits->width : rect.width, h = alpha ? alphabits->height : rect.height;
    uint64_t n = uint64_t(w) * h;
    char* to = n && n <= KStextlimit ? ep.value.newtext(uint32_t(n)) : nullptr;
    if (!to) ep.clear();
    for (uint32_t y = 0; to && y < h; y++) {
        if (alpha) {
            // Copies the width alone, so that padding at the end of a bitmap row stays out of the
            // value.
            std::memcpy(to + size_t(y) * w, alphabits->data + size_t(y) * alphabits->bytesperline, w);
            continue;
        }
        for (uint32_t x = 0; x < w; x++) {
            // Without a mask every pixel shows. With one, pixels beyond its edge read as hidden.
            bool on = !maskbits ||
                      (x < maskbits->width && y < maskbits->height && KSscreen->getpixel(maskbits, int32_t(x), int32_t(y)));
            to[size_t(y) * w + x] = on ? char(0xFF) : char(0);
        }
    }
    if (!opened) closeimage();
    return true;
}

// ---- writing --------------------------------------------------------------------------

bool KSImage::setprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString pname, KSString key,
                      bool effective) {
    if (const KSPropRow<KSImage>* row = kswriterow(proprows(), which)) {
        KSPropCall call{partid, which, ep, pname, key, effective};
        return kswriteproprow(*this, *row, call);
    }
    return KSControl::setprop(partid, which, ep, pname, key, effective);
}

// Sets one role of the table, by pixel value or by colour. As in setcolors, the value is checked
// before anything is touched, then the picture is stored, the table changed and the picture made
// again.
bool KSImage::setpixelprop(uint32_t which, KSExecContext& ep) {
    bool pixel = which <= P_EIGHTH_PIXEL;
    // The ids of the eight pixels lie before those of the eight colours, so subtracting the first
    // of either run gives the table index.
    size_t n = pixel ? which - P_FIRST_PIXEL : which - P_FIRST_COLOR;
    KSColor c;
    std::string name;
    if (pixel) {
        uint32_t p;
        if (!ep.getuint4(p, 0, 0, EE_PIXEL)) return false;
        c.pixel = p;
    } else if (!ksparsecolor(ep.gettext(), c, name)) {
        return fail(EE_OBJECT_COLOR, ep);
    }
    bool reclose = opentable();
    if (opened) {
        recompress();
        freepixmaps();
    }
    // A role beyond the end of the table is accepted and changes nothing in it.
    if (n < colors.size()) {
        if (pixel) {
            colors[n].pixel = c.pixel;
            // A pixel is just a number of the display's, so the display is asked which colour it
            // stands for.
            if (KSscreen) KSscreen->querycolors(&colors[n], 1);
        } else {
            if (opened && KSscreen) KSscreen->freecolor(colors[n]);
            c.flags = 7;
            colors[n] = c;
            if (KSscreen) KSscreen->alloccolor(colors[n], false);
            if (n < colornames.size()) colornames[n] = name;
        }
        storecolors();
        keeptablenames();
    }
    if (opened) {
        decompress(nullptr, nullptr, nullptr);
        redraw(rect);
    }
    if (reclose) closeimage();
    return true;
}

// Loads the table of a closed GIF or PNG that has stored data but no colours. True means that this
// call did the loading and the caller owes a closeimage; false means there is nothing to undo.
bool KSImage::opentable() {
    uint32_t format = getformat();
    if (!colors.empty() || imagepixmap || data.empty() || (format != F_FORMAT_GIF && format != F_FORMAT_PNG))
        return false;
    openimage();
    return !opened;
}

namespace {

// Packs the top 8 bits of each channel into one number, so red 0xFFFF, green 0x8080 and blue 0
// give 0xFF8000. Colours that differ only in their low bits share a key.
uint32_t rgbkey(const KSColor& c) { return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8); }

} // namespace

// Remembers names by colour value, not by position, so that restoretablenames can match them to a
// table read afresh from the stored picture.
void KSImage::keeptablenames() {
    uint32_t format = getformat();
    if (format != F_FORMAT_GIF && format != F_FORMAT_PNG) return;
    tablenames.clear();
    for (size_t n = 0; n < colors.size() && n < colornames.size(); n++)
        if (!colornames[n].empty()) tablenames.emplace_back(rgbkey(colors[n]), colornames[n]);
}

void KSImage::restoretablenames() {
    uint32_t format = getformat();
    if (tablenames.empty() || (format != F_FORMAT_GIF && format != F_FORMAT_PNG)) return;
    colornames.resize(colors.size());
    for (size_t n = 0; n < colors.size(); n++) {
        // A name that is already there wins over a remembered one.
        if (!colornames[n].empty()) continue;
        uint32_t key = rgbkey(colors[n]);
        // The first match is taken, so when two remembered names share a colour, the earlier entry
        // names each such colour in the table.
        for (const auto& [value, name] : tablenames)
            if (value == key) {
                colornames[n] = name;
                break;
            }
    }
}

// Writes the table into the first stored block, so that the new colours outlast the pixmaps.
// Formats other than GIF and PNG are left alone.
void KSImage::storecolors() {
    uint32_t format = getformat();
    if (data.empty() || data[0].empty() || (format != F_FORMAT_GIF && format != F_FORMAT_PNG)) return;
    std::vector<KSRGB> table;
    for (const KSColor& c : colors) table.push_back(ksrgbofcolor(c));
    if (format == F_FORMAT_GIF) ksgifsetcolors(data[0], table);
    else kspngsetcolors(data[0], table, KSscreengamma);
}

// A picture of four bytes a pixel at the image's size. The text is shared
// out evenly among the rows; what a row's share does not reach is black.
bool KSImage::setimagedata(KSString v) {
    // Empty text changes nothing, and the test on the height also guards the division below.
    if (v.length == 0 || rect.height == 0) return true;
    uint32_t w = rect.width, h = rect.height;
    // For 4 by 2 pixels, 20 bytes give each row 10: two whole pixels and half of a third, with the
    // rest black. 40 bytes would give 20, but a row takes 16 at most, and the bytes after the
    // first 32 go unread.
    uint32_t rowlen = std::min<uint32_t>(v.length / h, 4 * w);
    // The new pixels are stored with the image's mask and alpha: a picture
    // that is not open is read first to have them, whichever was set first.
    bool decoded = false;
    if (!imagepixmap && hasstoredpicture() && getformat() != F_FORMAT_PICT) {
        openimage();
        // Remembers that the image was opened just for this, so that it is closed again at the
        // end.
        decoded = !opened;
    }
    if (!hasstoredpicture()) dropblankmask();
    tablenames.clear();
    freedata(true);
    filename.clear();
    flags &= ~F_REFERENCED;
    // The new pixels are colours in themselves, not indexes, and picturewords relies on this flag
    // to tell.
    flags |= F_TRUE_COLOR;
    KSBitmap* b = ksnewbitmap(32, uint16_t(w), uint16_t(h), 0);
    if (!b) return true;
    std::vector<uint8_t> row(size_t(w) * 4);
    for (uint32_t y = 0; y < h; y++) {
        // Cleared for each row, or a short share would leave the previous row's pixels showing at
        // its end.
        std::fill(row.begin(), row.end(), 0);
        std::memcpy(row.data(), v.ptr + size_t(y) * rowlen, rowlen);
        uint32_t* out = reinterpret_cast<uint32_t*>(b->data + size_t(y) * b->bytesperline);
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t* p = &row[size_t(x) * 4];
            // The first byte of the four lands in the top byte, which picturewords strips when the
            // data is read back.
            out[x] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
    }
    compress(b, false, false);
    // The pixels now live in the stored data, and the bitmap is no longer needed. setbitsprop
    // returns before calling here when there is no display.
    KSscreen->destroyimage(b);
    rebuild(false);
    if (decoded) closeimage();
    return true;
}

bool KSImage::setbitsprop(uint32_t which, KSExecContext& ep) {
    if (!KSscreen) return true;
    KSString v = ep.gettext();
    if (which == P_IMAGE_DATA) return setimagedata(v);
    if (!imagepixmap && getformat() != F_FORMAT_PICT) openimage();
    // Asked before reopen, which may give an empty image a pixmap and so hide that it had no
    // picture.
    bool blank = !imagepixmap && !hasstoredpicture();
    if (!imagepixmap || getformat() == F_FORMAT_PICT) reopen();
    if (v.length == 0 || rect.height == 0) {
        if (!opened) closeimage();
        return true;
    }
    // An image with no picture yet gets a black one under its new mask: the
    // mask made for the empty image, which hides every pixel, is none.
    if (blank) dropblankmask();
    uint32_t w = rect.width, h = rect.height;
    uint32_t rowlen = std::min<uint32_t>(v.length / h, 4 * w);
    // Rows advance by their full share but use one byte a pixel. At 10 by 2, 60 bytes give a share
    // of 30, of which 10 are used; 12 bytes give 6, and pixels 6 to 9 stay 0.
    uint32_t take = std::min(rowlen, w);
    // The pixels are taken out before the stored data is freed, because they are compressed again
    // with the new mask or alpha.
    KSBitmap* b = editoffscreen(true);
    freedata(true);
    filename.clear();
    flags &= ~F_REFERENCED;
    if (maskbits) KSscreen->destroyimage(maskbits);
    maskbits = nullptr;
    // Mask and alpha replace each other: both go here, and one is made below.
    freealpha();
    if (which == P_MASK_DATA) {
        // Starts with every pixel hidden; any byte other than 0 shows its pixel. Bits run from the
        // left of each byte, so x = 10 is bit 0x20 of byte 1.
        maskbits = ksnewbitmap(1, uint16_t(w), uint16_t(h), 0);
        if (maskbits)
            for (uint32_t y = 0; y < h; y++)
                for (uint32_t x = 0; x < take; x++)
                    if (v.ptr[size_t(y) * rowlen + x] != 0)
                        maskbits->data[size_t(y) * maskbits->bytesperline + x / 8] |= uint8_t(0x80 >> (x & 7));
    } else {
        // Alpha keeps the byte's full value, where a mask asks just whether it is zero.
        alphabits = ksnewbitmap(8, uint16_t(w), uint16_t(h), 0);
        if (alphabits)
            for (uint32_t y = 0; y < h; y++)
                std::memcpy(alphabits->data + size_t(y) * alphabits->bytesperline, v.ptr + size_t(y) * rowlen, take);
    }
    if (b) {
        compress(b, false, false);
        KSscreen->destroyimage(b);
    }
    // An open image shows the change at once; a closed one lets go of what was opened for the
    // write.
    if (opened) rebuild(false);
    else closeimage();
    return true;
}

// Takes a whole picture file as text and works out its format from the first bytes. Text that
// matches none is stored as it is, with the format bits left clear.
void KSImage::settext(KSString v) {
    tablenames.clear();
    freedata(true);
    filename.clear();
    flags &= ~(F_REFERENCED | F_IMAGE_FORMAT | F_TRUE_COLOR);
    if (v.length > 0) {
        const auto* p = reinterpret_cast<const uint8_t*>(v.ptr);
        std::vector<uint8_t> block(p, p + v.length);
        // The longest signature tested here is four bytes, so shorter text is stored without being
        // looked at.
        if (v.length > 4) {
            if (std::memcmp(p, "GIF8", 4) == 0) {
                flags |= F_FORMAT_GIF;
            } else if (std::memcmp(p, PNG_SIGNATURE, 4) == 0) {
                flags |= F_FORMAT_PNG;
            } else if (std::memcmp(p, JPEG_SIGNATURE, 2) == 0) {
                flags |= F_FORMAT_JPEG;
            } else {
                static const uint8_t zeros[8] = {};
                // A PICT file starts with a header that is no part of the drawing. Eight zero
                // bytes in a long enough block are taken as that header and cut off, so the
                // offsets below count from the drawing itself.
                if (block.size() > PICT_HEADER && std::memcmp(block.data(), zeros, 8) == 0)
                    block.erase(block.begin(), block.begin() + PICT_HEADER);
                if (block.size() >= PICT_MIN && std::memcmp(&block[10], PICT_VERSION2, 4) == 0) {
                    flags |= F_FORMAT_PICT;
                    // An image whose location is locked keeps its size and is not fitted to the
                    // new drawing.
                    if (!getflag(F_LOCK_LOCATION)) {
                        auto be16 = [&](size_t at) { return int16_t(block[at] << 8 | block[at + 1]); };
                        // The header holds top, left, bottom and right at offsets 2, 4, 6 and 8,
                        // as signed big-endian numbers. Left 16 and right 116 give a width of 100;
                        // sides in reverse order give a negative size, which is clamped to 0.
                        int32_t width = int32_t(be16(8)) - be16(4), height = int32_t(be16(6)) - be16(2);
                        datawidth = rect.width = uint16_t(std::clamp(width, 0, int32_t(UINT16_MAX)));
                        dataheight = rect.height = uint16_t(std::clamp(height, 0, int32_t(UINT16_MAX)));
                    }
                }
            }
        }
        data.push_back(std::move(block));
    }
    // A picture that brings its own table leaves none of the old one behind
    // (an open image lets it go as it is rebuilt).
    if (!opened && getformat() != F_FORMAT_RLE) {
        colors.clear();
        colornames.clear();
        colorset &= 0xFF00;
    }
    rebuild(false);
}
