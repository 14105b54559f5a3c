// The script properties of an image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "image.h"
#include "object/card.h"
#include "object/colornames.h"
#include "object/propertytable.h"
#include "object/stack.h"
#include "script/error.h"
#include "script/numbers.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/result.h"
#include "script/variable.h"

namespace {

constexpr uint32_t PICT_MIN = 14;
const uint8_t PICT_VERSION2[] = {0x00, 0x11, 0x02, 0xFF};
const uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G'};
const uint8_t JPEG_SIGNATURE[] = {0xFF, 0xD8};

bool fail(uint16_t code, KSExecContext& ep) {
    KSeerror->add(code, 0, 0, ep.gettext());
    return false;
}

// A 16-bit integer, as the script gave it.
bool getint16(KSExecContext& ep, int16_t& out, uint16_t code) {
    int32_t v;
    if (!ep.getint4(v, 0, 0, code)) return false;
    out = int16_t(v);
    return true;
}

uint16_t clamphot(int32_t v, uint16_t limit) { return uint16_t(std::clamp<int32_t>(v, 1, std::max<int32_t>(limit, 1))); }

void putword(std::string& out, uint32_t w) {
    out.push_back(char(w >> 24));
    out.push_back(char(w >> 16));
    out.push_back(char(w >> 8));
    out.push_back(char(w));
}

} // namespace

const KSPropertyTable<KSPropRow<KSImage>>& KSImage::proprows() {
    using R = KSPropRow<KSImage>;
    constexpr R::Written rebuilt = [](KSImage& i, bool changed) {
        if (changed) i.rebuild(false);
    };
    static constexpr R rows[] = {
        R::flag(P_ALWAYS_BUFFER, F_ALWAYS_BUFFER).with(PO_NO_REDRAW).named("alwaysBuffer"),
        R::flag(P_PALINDROME_FRAMES, F_PALINDROME_FRAMES).with(PO_NO_REDRAW).named("palindromeFrames"),
        R::flag(P_DONT_DITHER, F_DONT_DITHER).then(rebuilt).named("dontDither"),
        R::flag(P_CONSTANT_MASK, F_CONSTANT_MASK).then(rebuilt).named("constantMask"),
        // Listed; answered by the code below or by the bases.
        R::inherited(P_ALT_ID, "altId"),
        R::inherited(P_ANGLE, "angle"),
        R::inherited(P_BLEND_LEVEL, "blendLevel"),
        R::inherited(P_BORDER_WIDTH, "borderWidth"),
        R::inherited(P_CANT_SELECT, "cantSelect"),
        R::inherited(P_COLORS, "colors"),
        R::inherited(P_CURRENT_FRAME, "currentFrame"),
        R::inherited(P_DISABLED, "disabled"),
        R::inherited(P_FILE_NAME, "fileName"),
        R::inherited(P_FRAME_COUNT, "frameCount"),
        R::inherited(P_HOT_SPOT, "hotSpot"),
        R::inherited(P_ID, "id"),
        R::inherited(P_INK, "ink"),
        R::inherited(P_LAYER, "layer"),
        R::inherited(P_LOCK_LOC, "lockLoc"),
        R::inherited(P_NAME + P_SHORT, "name"),
        R::inherited(P_OPAQUE, "opaque"),
        R::inherited(P_RECT, "rect"),
        R::inherited(P_REPEAT_COUNT, "repeatCount"),
        R::inherited(P_SHOW_BORDER, "showBorder"),
        R::inherited(P_SHOW_FOCUS_BORDER, "showFocusBorder"),
        R::inherited(P_SIZE, "size"),
        R::inherited(P_THREE_D, "threeD"),
        R::inherited(P_TOOLTIP, "toolTip"),
        R::inherited(P_TRAVERSAL_ON, "traversalOn"),
        R::inherited(P_VISIBLE, "visible"),
        R::inherited(P_X_HOT, "xHot"),
        R::inherited(P_Y_HOT, "yHot"),
    };
    static constexpr KSPropertyTable<R> table(rows);
    return table;
}

void KSImage::listproperties(std::vector<KSListedProp>& out) const { kslistedrows(proprows(), out); }

// ---- reading --------------------------------------------------------------------------

bool KSImage::getprop(uint32_t partid, uint32_t which, KSExecContext& ep, KSString key, bool effective) {
    if (const KSPropRow<KSImage>* row = ksreadrow(proprows(), which)) {
        KSPropCall call{partid, which, ep, KSString(), key, effective};
        return ksgetproprow(*this, *row, call);
    }
    switch (which) {
    case P_PAINT_COMPRESSION:
        switch (getformat()) {
        case F_FORMAT_GIF: ep.setstaticcstring("gif"); break;
        case F_FORMAT_JPEG: ep.setstaticcstring("jpeg"); break;
        case F_FORMAT_PNG: ep.setstaticcstring("png"); break;
        case F_FORMAT_PICT: ep.setstaticcstring("pict"); break;
        default: ep.setstaticcstring("rle"); break;
        }
        return true;
    case P_COLORS: {
        if (KSeditedimage == this)
            if (KSBitmap* b = editoffscreen(false)) KSscreen->destroyimage(b);
        std::string out;
        for (size_t i = 0; i < colors.size(); i++) {
            if (i) out.push_back('\n');
            if (i < colornames.size() && !colornames[i].empty()) {
                out += colornames[i];
            } else {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%d,%d,%d", colors[i].red >> 8, colors[i].green >> 8,
                              colors[i].blue >> 8);
                out += buf;
            }
        }
        ep.copysvalue(KSString(out));
        return true;
    }
    case P_FILE_NAME:
        if (flags & F_REFERENCED) ep.copysvalue(KSString(filename));
        else ep.clear();
        return true;
    case P_SIZE: {
        uint32_t n = 0;
        for (const auto& b : data) n += uint32_t(b.size());
        ep.setuint(n);
        return true;
    }
    case P_ANGLE: ep.setuint(angle); return true;
    case P_MAGNIFY: ep.setboolean(state & IS_MAGNIFY); return true;
    case P_HOT_SPOT: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d,%d", int(xhot), int(yhot));
        ep.copysvalue(KSString(buf));
        return true;
    }
    case P_X_HOT: ep.setint(xhot); return true;
    case P_Y_HOT: ep.setint(yhot); return true;
    case P_IMAGE_PIXMAP_ID:
    case P_MASK_PIXMAP_ID: {
        KSPixmap p = which == P_IMAGE_PIXMAP_ID ? (unscaledimage ? unscaledimage : imagepixmap)
                                                : (unscaledmask ? unscaledmask : maskpixmap);
        if (p && KSscreen) ep.setnumber(double(reinterpret_cast<uintptr_t>(KSscreen->getdrawablehandle(p))));
        else ep.clear();
        return true;
    }
    case P_IMAGE_DATA:
    case P_MASK_DATA:
    case P_ALPHA_DATA: return getpixelprop(which, ep);
    case P_CURRENT_FRAME: ep.setint(currentframe + 1); return true;
    case P_FRAME_COUNT: ep.setuint(uint32_t(frames.size())); return true;
    case P_REPEAT_COUNT: ep.setint(repeatcount); return true;
    case P_RESIZE_QUALITY: ep.setstaticcstring(resizequality == 1 ? "best" : "good"); return true;
    case P_FORMATTED_WIDTH:
    case P_FORMATTED_HEIGHT:
        if (!imagepixmap && getformat() != F_FORMAT_PICT) openimage();
        ep.setuint(which == P_FORMATTED_WIDTH ? datawidth : dataheight);
        if (!opened) closeimage();
        return true;
    case P_TEXT:
        recompress();
        if (!data.empty() && !data[0].empty())
            ep.copysvalue(KSString(reinterpret_cast<const char*>(data[0].data()), uint32_t(data[0].size())));
        else ep.clear();
        return true;
    default:
        if (which >= P_FIRST_PIXEL && which <= P_EIGHTH_COLOR && KSeditedimage == this)
            if (KSBitmap* b = editoffscreen(false)) KSscreen->destroyimage(b);
        return KSControl::getprop(partid, which, ep, key, effective);
    }
}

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
    if (getformat() == F_FORMAT_PICT || !imagepixmap) reopen();
    std::string out;
    if (which == P_IMAGE_DATA) {
        std::vector<KSColor> oldcolors = colors;
        std::vector<std::string> oldnames = colornames;
        uint16_t oldset = colorset;
        uint32_t oldflags = flags & F_TRUE_COLOR;
        KSRectangle oldrect = rect;
        uint16_t ow = datawidth, oh = dataheight;
        if (KSBitmap* b = editoffscreen(true)) {
            bool indexed = !(flags & F_TRUE_COLOR);
            out.reserve(size_t(b->width) * b->height * 4);
            for (uint32_t y = 0; y < b->height; y++) {
                const uint32_t* r = reinterpret_cast<const uint32_t*>(b->data + size_t(y) * b->bytesperline);
                for (uint32_t x = 0; x < b->width; x++) {
                    uint32_t p = r[x];
                    if (indexed) {
                        KSColor c = p < colors.size() ? colors[p] : KSColor{};
                        p = uint32_t(c.red >> 8) << 16 | (c.green & 0xFF00u) | uint32_t(c.blue >> 8);
                    }
                    // The display's alpha byte is no part of the picture.
                    putword(out, p & 0x00FFFFFFu);
                }
            }
            KSscreen->destroyimage(b);
        }
        for (KSColor& c : colors) KSscreen->freecolor(c);
        colors = std::move(oldcolors);
        colornames = std::move(oldnames);
        colorset = oldset;
        flags = (flags & ~F_TRUE_COLOR) | oldflags;
        rect = oldrect;
        datawidth = ow;
        dataheight = oh;
    } else if (which == P_ALPHA_DATA && alphabits) {
        for (uint32_t y = 0; y < alphabits->height; y++)
            out.append(reinterpret_cast<const char*>(alphabits->data + size_t(y) * alphabits->bytesperline),
                       alphabits->width);
    } else {
        uint32_t w = rect.width, h = rect.height;
        out.reserve(size_t(w) * h);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                bool on = !maskbits ||
                          (x < maskbits->width && y < maskbits->height && KSscreen->getpixel(maskbits, int32_t(x), int32_t(y)));
                out.push_back(on ? char(0xFF) : char(0));
            }
    }
    ep.copysvalue(KSString(out.data(), uint32_t(out.size())));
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
    KSString v = ep.gettext();
    switch (which) {
    case P_ID: {
        if (!opened) return fail(EE_IMAGE_NOT_OPEN, ep);
        uint32_t newid;
        if (!ep.getuint4(newid, 0, 0, EE_IMAGE_ID)) return false;
        if (newid == id) return true;
        KSStack* stack = getstack();
        if (stack && stack->findcontrolid(OT_CONTROL, newid)) return fail(EE_IMAGE_ID_TAKEN, ep);
        uint32_t oldid = id;
        if (KSCard* card = getcard()) card->replaceid(oldid, newid);
        id = newid;
        message_with("idChanged", double(oldid), double(newid));
        return true;
    }
    case P_PAINT_COMPRESSION: return KSControl::setprop(partid, which, ep, pname, key, effective);
    case P_FIRST_PATTERN:
    case P_BACK_PATTERN:
    case P_HILITE_PATTERN:
    case P_BORDER_PATTERN:
    case P_TOP_PATTERN:
    case P_BOTTOM_PATTERN:
    case P_SHADOW_PATTERN:
    case P_FOCUS_PATTERN:
    case P_PATTERNS:
    case P_BRUSH_PATTERN:
    case P_PEN_PATTERN: return true;
    case P_COLORS: {
        if (opened) {
            recompress();
            freepixmaps();
        }
        std::vector<KSColor> parsed(colors.size());
        std::vector<std::string> names(colors.size());
        if (!colors.empty() && !ksparsecolors(v, parsed.data(), names.data(), uint16_t(colors.size()))) {
            if (opened) rebuild(false);
            return fail(EE_OBJECT_COLORS, ep);
        }
        for (size_t i = 0; i < colors.size(); i++) {
            if (opened && KSscreen) KSscreen->freecolor(colors[i]);
            colors[i] = parsed[i];
            colors[i].flags = 7;
            if (KSscreen) KSscreen->alloccolor(colors[i], false);
        }
        colornames = std::move(names);
        if (opened) {
            decompress(nullptr, nullptr, nullptr);
            redraw(rect);
        }
        return true;
    }
    case P_VISIBLE:
    case P_INVISIBLE: {
        bool wasvisible = getflag(F_VISIBLE);
        if (!KSControl::setprop(partid, which, ep, pname, key, effective)) return false;
        bool visible = getflag(F_VISIBLE);
        if (!KSbufferimages && !getflag(F_ALWAYS_BUFFER) && !visible && imagepixmap) closeimage();
        if ((state & IS_FOREIGN_IMAGE) && opened) redraw(rect);
        if (visible && !wasvisible && !frames.empty() && KSscreen && size_t(currentframe) < frames.size())
            KSscreen->addmessage(this, KSimageframemessage,
                                 uint32_t(std::max<int16_t>(frames[currentframe].delay, 0)) * 10);
        return true;
    }
    case P_ANGLE: {
        int16_t a;
        if (!getint16(ep, a, EE_DASHES)) return false;
        int32_t n = a;
        while (n < 0) n += 360;
        uint16_t old = angle;
        angle = uint16_t(n % 360);
        setflag(angle != 0, F_ANGLE_SAVED);
        KSRectangle r = rect;
        applyangle(old);
        if (opened) redraw(ksunionrect(r, rect));
        return true;
    }
    case P_FILE_NAME: {
        if ((flags & F_REFERENCED) && v.view() == std::string_view(filename)) return true;
        if (v.length == 0) {
            filename.clear();
            flags &= ~F_REFERENCED;
        } else {
            filename = v.str();
            flags |= F_REFERENCED;
            freedata(true);
        }
        rebuild(true);
        kssetresult(imagepixmap ? nullptr : "could not open image");
        return true;
    }
    case P_HOT_SPOT: {
        int32_t x, y;
        if (!ksstringtopoint(v, x, y)) return fail(EE_IMAGE_HOTSPOT, ep);
        xhot = int16_t(clamphot(x, datawidth));
        yhot = int16_t(clamphot(y, dataheight));
        return true;
    }
    case P_X_HOT:
    case P_Y_HOT: {
        int16_t n;
        if (!getint16(ep, n, which == P_X_HOT ? EE_IMAGE_XHOT : EE_IMAGE_YHOT)) return false;
        if (which == P_X_HOT) xhot = int16_t(clamphot(n, datawidth));
        else yhot = int16_t(clamphot(n, dataheight));
        return true;
    }
    case P_IMAGE_PIXMAP_ID:
    case P_MASK_PIXMAP_ID: {
        if (!opened) return fail(EE_IMAGE_NOT_OPEN, ep);
        bool image = which == P_IMAGE_PIXMAP_ID;
        if (v.length == 0) {
            if (image && (state & IS_FOREIGN_IMAGE)) {
                imagepixmap = maskpixmap = nullptr;
                state &= ~(IS_FOREIGN_IMAGE | IS_FOREIGN_MASK);
            } else if (!image && (state & IS_FOREIGN_MASK)) {
                maskpixmap = nullptr;
                state &= ~IS_FOREIGN_MASK;
            }
            redraw(rect);
            return true;
        }
        double n;
        KSDrawable* d = nullptr;
        uint16_t w, h, depth;
        if (!KSscreen || !ep.str2num() || !ksstringtonumber(v, n) ||
            !KSscreen->pixmapdrawable(reinterpret_cast<void*>(uintptr_t(n)), d) || !d ||
            !KSscreen->getpixmapgeometry(d, w, h, depth) || depth != (image ? ksimagedepth() : 1))
            return fail(EE_IMAGE_PIXMAP, ep);
        rect.width = datawidth = w;
        rect.height = dataheight = h;
        if (image) {
            if (!(state & IS_FOREIGN_IMAGE) && imagepixmap) KSscreen->freepixmap(imagepixmap);
            imagepixmap = d;
            state |= IS_FOREIGN_IMAGE;
        } else {
            if (!(state & IS_FOREIGN_MASK) && maskpixmap) KSscreen->freepixmap(maskpixmap);
            maskpixmap = d;
            state |= IS_FOREIGN_MASK;
        }
        redraw(rect);
        return true;
    }
    case P_IMAGE_DATA:
    case P_MASK_DATA:
    case P_ALPHA_DATA: return setbitsprop(which, ep);
    case P_CURRENT_FRAME: {
        uint16_t n;
        if (!ep.getuint2(n, 0, 0, EE_OBJECT_NUMBER)) return false;
        setframe(int32_t(n) - 1);
        return true;
    }
    case P_REPEAT_COUNT: {
        int16_t n;
        if (!getint16(ep, n, EE_OBJECT_NUMBER)) return false;
        setflag(n >= 0, F_REPEAT_COUNT_SAVED);
        repeatcount = repeatsleft = n;
        if (opened && frames.size() > 1 && n != 0 && KSscreen) {
            setframe(size_t(currentframe) + 1 >= frames.size() ? 0 : currentframe + 1);
            if (size_t(currentframe) < frames.size())
                KSscreen->addmessage(this, KSimageframemessage,
                                     uint32_t(std::max<int16_t>(frames[currentframe].delay, 0)) * 10);
        }
        return true;
    }
    case P_RESIZE_QUALITY:
        resizequality = v.length == 4 && v.equalsnocase(KSString("best")) ? 1 : 0;
        return true;
    case P_MAGNIFY: {
        bool b;
        if (!ep.getboolean(b, 0, 0, EE_OBJECT_BOOLEAN)) return false;
        if (b == getstate(IS_MAGNIFY)) return true;
        if (b) startmag(int16_t(rect.width / 2), int16_t(rect.height / 2));
        else endmag(true);
        return true;
    }
    case P_TEXT:
        settext(v);
        return true;
    default:
        if (which >= P_FIRST_PIXEL && which <= P_EIGHTH_COLOR) return setpixelprop(which, ep);
        return KSControl::setprop(partid, which, ep, pname, key, effective);
    }
}

bool KSImage::setpixelprop(uint32_t which, KSExecContext& ep) {
    bool pixel = which <= P_EIGHTH_PIXEL;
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
    if (opened) {
        recompress();
        freepixmaps();
    }
    if (n < colors.size()) {
        if (pixel) {
            colors[n].pixel = c.pixel;
            if (KSscreen) KSscreen->querycolors(&colors[n], 1);
        } else {
            if (opened && KSscreen) KSscreen->freecolor(colors[n]);
            c.flags = 7;
            colors[n] = c;
            if (KSscreen) KSscreen->alloccolor(colors[n], false);
            if (n < colornames.size()) colornames[n] = name;
        }
    }
    if (opened) {
        decompress(nullptr, nullptr, nullptr);
        redraw(rect);
    }
    return true;
}

bool KSImage::setbitsprop(uint32_t which, KSExecContext& ep) {
    if (!KSscreen) return true;
    KSString v = ep.gettext();
    if (which == P_IMAGE_DATA) {
        if (v.length == 0 || rect.height == 0) return true;
        uint32_t w = rect.width, h = rect.height;
        uint32_t rowlen = std::min<uint32_t>(v.length / h, 4 * w);
        freedata(true);
        filename.clear();
        flags &= ~F_REFERENCED;
        flags |= F_TRUE_COLOR;
        KSBitmap* b = ksnewbitmap(32, uint16_t(w), uint16_t(h), 0);
        if (!b) return true;
        std::vector<uint8_t> row(size_t(w) * 4);
        for (uint32_t y = 0; y < h; y++) {
            std::fill(row.begin(), row.end(), 0);
            std::memcpy(row.data(), v.ptr + size_t(y) * rowlen, rowlen);
            uint32_t* out = reinterpret_cast<uint32_t*>(b->data + size_t(y) * b->bytesperline);
            for (uint32_t x = 0; x < w; x++) {
                const uint8_t* p = &row[size_t(x) * 4];
                out[x] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            }
        }
        compress(b, false, false);
        KSscreen->destroyimage(b);
        rebuild(false);
        return true;
    }
    if (!imagepixmap && getformat() != F_FORMAT_PICT) openimage();
    if (!imagepixmap || getformat() == F_FORMAT_PICT) reopen();
    if (v.length == 0 || rect.height == 0) {
        if (!opened) closeimage();
        return true;
    }
    uint32_t w = rect.width, h = rect.height;
    uint32_t rowlen = std::min<uint32_t>(v.length / h, 4 * w);
    uint32_t take = std::min(rowlen, w);
    KSBitmap* b = editoffscreen(true);
    freedata(true);
    filename.clear();
    flags &= ~F_REFERENCED;
    if (maskbits) KSscreen->destroyimage(maskbits);
    maskbits = nullptr;
    freealpha();
    if (which == P_MASK_DATA) {
        maskbits = ksnewbitmap(1, uint16_t(w), uint16_t(h), 0);
        if (maskbits)
            for (uint32_t y = 0; y < h; y++)
                for (uint32_t x = 0; x < take; x++)
                    if (v.ptr[size_t(y) * rowlen + x] != 0)
                        maskbits->data[size_t(y) * maskbits->bytesperline + x / 8] |= uint8_t(0x80 >> (x & 7));
    } else {
        alphabits = ksnewbitmap(8, uint16_t(w), uint16_t(h), 0);
        if (alphabits)
            for (uint32_t y = 0; y < h; y++)
                std::memcpy(alphabits->data + size_t(y) * alphabits->bytesperline, v.ptr + size_t(y) * rowlen, take);
    }
    if (b) {
        compress(b, false, false);
        KSscreen->destroyimage(b);
    }
    if (opened) rebuild(false);
    else closeimage();
    return true;
}

void KSImage::settext(KSString v) {
    freedata(true);
    filename.clear();
    flags &= ~(F_REFERENCED | F_IMAGE_FORMAT | F_TRUE_COLOR);
    if (v.length > 0) {
        const auto* p = reinterpret_cast<const uint8_t*>(v.ptr);
        std::vector<uint8_t> block(p, p + v.length);
        if (v.length > 4) {
            if (std::memcmp(p, "GIF8", 4) == 0) {
                flags |= F_FORMAT_GIF;
            } else if (std::memcmp(p, PNG_SIGNATURE, 4) == 0) {
                flags |= F_FORMAT_PNG;
            } else if (std::memcmp(p, JPEG_SIGNATURE, 2) == 0) {
                flags |= F_FORMAT_JPEG;
            } else {
                static const uint8_t zeros[8] = {};
                if (block.size() > PICT_HEADER && std::memcmp(block.data(), zeros, 8) == 0)
                    block.erase(block.begin(), block.begin() + PICT_HEADER);
                if (block.size() >= PICT_MIN && std::memcmp(&block[10], PICT_VERSION2, 4) == 0) {
                    flags |= F_FORMAT_PICT;
                    if (!getflag(F_LOCK_LOCATION)) {
                        auto be16 = [&](size_t at) { return int16_t(block[at] << 8 | block[at + 1]); };
                        int32_t width = int32_t(be16(8)) - be16(4), height = int32_t(be16(6)) - be16(2);
                        datawidth = rect.width = uint16_t(std::clamp(width, 0, int32_t(UINT16_MAX)));
                        dataheight = rect.height = uint16_t(std::clamp(height, 0, int32_t(UINT16_MAX)));
                    }
                }
            }
        }
        data.push_back(std::move(block));
    }
    rebuild(false);
}
