/*
 * Creates the single global screen and supplies default behaviour for bitmaps, pixel access,
 * display lookup, palette text and geometry strings. The shared logic asks the device through
 * virtual calls such as getdisplays, getimage, getscreentype and getwidth, so it works unchanged
 * on a platform screen that overrides them. Bitmaps made here are heap structs owning a separate
 * pixel array, and destroyimage is their counterpart. The palette methods share colorcells and
 * cellnames, so names stored by setcolormap come back from getcolormap. ksmakescreen has to
 * succeed before KSscreen is used unguarded; ksscreenrects accepts a null one.
 */
#include "screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "object/colornames.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "os/clock.h"
#include "script/execcontext.h"

KSScreenBase* KSscreen = nullptr;
KSScreenBase* (*KSnewscreenhook)() = nullptr;
KSCursor KScursors[KSNCURSORS] = {};

// Repeated calls keep the existing screen. When the hook returns null, KSscreen stays null, so a
// later call tries again.
bool ksmakescreen() {
    if (KSscreen) return true;
    KSscreen = KSnewscreenhook ? KSnewscreenhook() : new KSScreenBase();
    return KSscreen != nullptr;
}

namespace {

// The 16-bit level is cut to its high byte for the opaque pixel value: 0x8888 becomes 0xFF888888.
KSColor makecolor(uint16_t level) {
    KSColor c;
    c.red = c.green = c.blue = level;
    c.flags = 7;
    uint32_t byte = level >> 8;
    c.pixel = 0xFF000000u | byte << 16 | byte << 8 | byte;
    return c;
}

// Rounds a row up to whole 32-bit words. Ten pixels of depth 8 are 80 bits: (80 + 31) / 8 = 13,
// and clearing the low two bits leaves 12 bytes.
uint32_t bytesperline(uint32_t width, uint32_t depth) { return ((width * depth + 31) / 8) & ~3u; }

// The pixel array is left uninitialised; a caller that needs defined contents has to fill it.
KSBitmap* newbitmap(uint16_t width, uint16_t height, uint8_t depth) {
    KSBitmap* b = new KSBitmap;
    b->width = width;
    b->height = height;
    b->format = 1;
    b->byteorder = 1;
    b->bitmapunit = 32;
    b->bitorder = 1;
    b->pad = 32;
    b->depth = depth;
    b->bitsperpixel = depth;
    b->bytesperline = bytesperline(width, depth);
    b->data = new uint8_t[size_t(b->bytesperline) * height];
    return b;
}

// Reads decimal digits, after one optional sign when sign is set; false when
// no digit follows.
bool readnumber(const char*& p, int32_t& value, bool sign) {
    bool negative = false;
    if (sign && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Stops accumulating once the limit is reached, so the 64-bit value cannot overflow, while
        // the loop still consumes the remaining digits and leaves p just after the number.
        if (v < 2147483647) v = v * 10 + (*p - '0');
        p++;
    }
    if (v > 2147483647) v = 2147483647;
    value = int32_t(negative ? -v : v);
    return true;
}

}  // namespace

KSScreenBase::KSScreenBase()
    : white(makecolor(0xFFFF)), black(makecolor(0)), gray(makecolor(0x8888)), lightgray(makecolor(0xDCDC)) {}

void ksscreenrects(KSExecContext& ep, bool workarea, bool all) {
    ep.clear();
    const KSDisplay* displays = nullptr;
    uint32_t n = KSscreen ? KSscreen->getdisplays(displays) : 0;
    // A count without a table would make the loop read through null.
    if (!displays) n = 0;
    if (!all) n = std::min<uint32_t>(n, 1);
    for (uint32_t i = 0; i < n; i++) {
        const KSRectangle& r = workarea ? displays[i].workarea : displays[i].viewport;
        char line[64];
        std::snprintf(line, sizeof line, "%d,%d,%d,%d", int(r.x), int(r.y), int(r.x + r.width),
                      int(r.y + r.height));
        ep.concat(KSString(line), EC_RETURN, i == 0);
    }
}

uint32_t KSScreenBase::getdisplays(const KSDisplay*& displays) {
    displays = nullptr;
    return 0;
}

// Picks the largest overlap with a work area; only when nothing overlaps does the smallest
// distance between centres decide. Both comparisons are strict, so a tie goes to the lower index.
// The result points into the screen's own records.
const KSDisplay* KSScreenBase::nearestdisplay(const KSRectangle& r) {
    const KSDisplay* displays;
    uint32_t n = getdisplays(displays);
    if (n == 0) return nullptr;
    uint32_t bestarea = 0;
    uint32_t byarea = 0;
    int64_t bestdistance = 2147483647;
    uint32_t bydistance = 0;
    int32_t cx = r.x + r.width / 2;
    int32_t cy = r.y + r.height / 2;
    for (uint32_t i = 0; i < n; i++) {
        const KSRectangle& w = displays[i].workarea;
        int32_t left = std::max<int32_t>(r.x, w.x);
        int32_t right = std::min(r.right(), w.right());
        int32_t top = std::max<int32_t>(r.y, w.y);
        int32_t bottom = std::min(r.bottom(), w.bottom());
        // Rectangles that merely touch count as no overlap. Testing both sides first also keeps
        // negative differences out of the unsigned product.
        uint32_t area = right > left && bottom > top ? uint32_t(right - left) * uint32_t(bottom - top) : 0;
        if (area > bestarea) {
            bestarea = area;
            byarea = i;
        }
        // Widened to 64 bits because the squared distances can exceed 32.
        int64_t dx = int64_t(w.x + w.width / 2) - cx;
        int64_t dy = int64_t(w.y + w.height / 2) - cy;
        int64_t distance = dx * dx + dy * dy;
        if (distance < bestdistance) {
            bestdistance = distance;
            bydistance = i;
        }
    }
    return &displays[bestarea > 0 ? byarea : bydistance];
}

KSBitmap* KSScreenBase::createimage(uint16_t depth, uint16_t width, uint16_t height, bool clear, uint8_t fill,
                                    bool) {
    KSBitmap* b = newbitmap(width, height, uint8_t(depth));
    if (clear) std::memset(b->data, fill, size_t(b->bytesperline) * height);
    return b;
}

void KSScreenBase::destroyimage(KSBitmap* image) {
    if (!image) return;
    delete[] image->data;
    delete image;
}

// Copying the struct also copies the source's data pointer, which must be replaced at once, or
// both bitmaps would free the same array. Inversion covers the padding bytes of each row too.
KSBitmap* KSScreenBase::copyimage(const KSBitmap* source, bool invert) {
    KSBitmap* b = new KSBitmap(*source);
    size_t n = size_t(source->bytesperline) * source->height;
    b->data = new uint8_t[n];
    for (size_t i = 0; i < n; i++)
        b->data[i] = invert ? uint8_t(~source->data[i]) : source->data[i];
    return b;
}

// With no device to read from, the answer is an all-zero 8-bit bitmap of the requested size, which
// the caller frees with destroyimage.
KSBitmap* KSScreenBase::getimage(KSDrawable*, int16_t, int16_t, uint16_t width, uint16_t height, bool) {
    KSBitmap* b = newbitmap(width, height, 8);
    std::memset(b->data, 0, size_t(b->bytesperline) * height);
    return b;
}

void KSScreenBase::getbeeprow(uint32_t, KSExecContext& ep) { ep.clear(); }

void KSScreenBase::getvendorname(KSExecContext& ep) { ep.clear(); }

namespace {
constexpr uint16_t PALETTE_SCREEN = 3;
constexpr uint16_t PALETTE_CELLS = 256;
}  // namespace

void KSScreenBase::getcolormap(KSExecContext& ep) {
    if (getscreentype() != PALETTE_SCREEN) {
        ep.setstaticcstring("fixed");
        return;
    }
    colorcells.resize(PALETTE_CELLS);
    // Resizing keeps names that are already there; new entries are empty and so print as numbers.
    cellnames.resize(PALETTE_CELLS);
    if (!fixedcolors) readcolormap(colorcells.data(), PALETTE_CELLS);
    std::string out;
    for (uint16_t i = 0; i < PALETTE_CELLS; i++) {
        const KSColor& c = colorcells[i];
        if (!cellnames[i].empty()) out += cellnames[i];
        else out += std::to_string(c.red >> 8) + "," + std::to_string(c.green >> 8) + "," + std::to_string(c.blue >> 8);
        out += '\n';
    }
    ep.copysvalue(KSString(out));
}

void KSScreenBase::dropper(KSDrawable* drawable, int16_t x, int16_t y, KSColor* out) {
    KSBitmap* bits = getimage(drawable, x, y, 1, 1);
    if (!bits) return;
    KSColor c;
    // The copy is a single pixel, so its coordinates are 0, 0 wherever x and y lay on the
    // drawable.
    c.pixel = getpixel(bits, 0, 0);
    destroyimage(bits);
    querycolors(&c, 1);
    if (out) {
        *out = c;
        return;
    }
    alloccolor(c, false);
    kssetpaintcolor(c, (KSmodifierstate & MS_COMMAND) != 0);
}

bool KSScreenBase::setcolormap(KSString text) {
    if (getscreentype() != PALETTE_SCREEN) return false;
    colorcells.resize(PALETTE_CELLS);
    // Assigning, unlike resizing, drops the old names, so none outlives the colour it described.
    cellnames.assign(PALETTE_CELLS, std::string());
    if (!fixedcolors) readcolormap(colorcells.data(), PALETTE_CELLS);
    if (!ksparsecolors(text, colorcells.data(), cellnames.data(), PALETTE_CELLS)) return false;
    storecolormap();
    return true;
}

bool KSScreenBase::abortkey() { return KSsignalabort; }

void KSScreenBase::querykeysdown(KSExecContext& ep) { ep.clear(); }

char* KSScreenBase::fontforscript(const char*, const char* fontname) { return ksstrdup(fontname); }

// Coordinates are not checked: x and y must lie inside the image.
uint32_t KSScreenBase::getpixel(const KSBitmap* image, int32_t x, int32_t y) {
    const uint8_t* row = image->data + size_t(y) * image->bytesperline;
    switch (image->bitsperpixel) {
    case 1: {
        uint32_t value = 0;
        size_t plane = size_t(image->height) * image->bytesperline;
        // One-bit images keep their planes one after another, the first giving the most
        // significant bit. With depth 2, bits 1 and 0 from the two planes make the value 2.
        for (uint32_t p = 0; p < image->depth; p++) {
            uint8_t byte = row[p * plane + size_t(x) / 8];
            value = value << 1 | ((byte >> (7 - x % 8)) & 1);
        }
        return value;
    }
    case 2:
        // Here the leftmost pixel sits in the low bits, the reverse of the one-bit case: x = 5
        // reads byte 1 shifted right by 2.
        return (row[x / 4] >> (2 * (x % 4))) & 3;
    case 4:
        return (row[x / 2] >> (4 * (x % 2))) & 15;
    case 8:
        return row[x];
    case 16: {
        uint16_t v;
        // memcpy reads the value in the machine's byte order without needing an aligned address.
        std::memcpy(&v, row + size_t(x) * 2, 2);
        return v;
    }
    case 32: {
        uint32_t v;
        std::memcpy(&v, row + size_t(x) * 4, 4);
        return v;
    }
    default:
        std::fprintf(stderr, "KSImage: ERROR unsupported depth %d\n", int(image->bitsperpixel));
        return 0;
    }
}

void KSScreenBase::setpixel(KSBitmap* image, int32_t x, int32_t y, uint32_t pixel) {
    uint8_t* row = image->data + size_t(y) * image->bytesperline;
    switch (image->bitsperpixel) {
    case 1: {
        // The leftmost pixel is the high bit: x = 10 gives mask 0x20 in byte 1.
        uint8_t bit = uint8_t(1u << (7 - x % 8));
        if (pixel) row[x / 8] |= bit;
        else row[x / 8] &= uint8_t(~bit);
        break;
    }
    case 8:
        row[x] = uint8_t(pixel);
        break;
    case 16: {
        uint16_t v = uint16_t(pixel);
        std::memcpy(row + size_t(x) * 2, &v, 2);
        break;
    }
    case 32:
        std::memcpy(row + size_t(x) * 4, &pixel, 4);
        break;
    default:
        break;
    }
}

void KSScreenBase::getpixelformat(uint16_t& rshift, uint16_t& gshift, uint16_t& bshift, uint16_t& rwidth,
                                  uint16_t& gwidth, uint16_t& bwidth) const {
    rshift = redshift;
    gshift = greenshift;
    bshift = blueshift;
    rwidth = redwidth;
    gwidth = greenwidth;
    bwidth = bluewidth;
}

// On a screen 1024 wide, "200x100-10+20" gives width 200, height 100, x = 1024 - 200 - 10 = 814
// and y = 20, with GE_RIGHT set in edges. Fields are stored as they are read, so a false result
// can leave r partly changed.
bool KSScreenBase::parsegeometry(const char* text, KSRectangle& r, uint8_t* edges) {
    if (edges) *edges = 0;
    if (!text || !*text) return false;
    const char* p = text;
    if (*p == '=') p++;
    int32_t v;
    if (*p != '+' && *p != '-' && *p != 'x' && *p != 'X') {
        if (!readnumber(p, v, false)) return false;
        r.width = uint16_t(v);
    }
    if (*p == 'x' || *p == 'X') {
        p++;
        if (!readnumber(p, v, true)) return false;
        r.height = uint16_t(v);
    }
    // The position, measured from the left or top with "+" and from the
    // right or bottom edge of the screen with "-".
    auto position = [&](int16_t& field, int32_t extent, uint16_t size, uint8_t edge) {
        // The first sign picks the edge and readnumber may take a second one for the offset: "+-5"
        // means -5, and "--5" lands 5 pixels beyond the far edge.
        char c = *p++;
        if (!readnumber(p, v, true)) return false;
        field = int16_t(c == '+' ? v : extent - size - v);
        if (c == '-' && edges) *edges |= edge;
        return true;
    };
    if (*p != '+' && *p != '-') return *p == '\0';
    // The size must already be parsed, since an offset from the right or bottom subtracts it; a
    // size missing from the text is taken from what r held.
    if (!position(r.x, getwidth(), r.width, GE_RIGHT)) return false;
    if (*p != '+' && *p != '-') return *p == '\0';
    if (!position(r.y, getheight(), r.height, GE_BOTTOM)) return false;
    return *p == '\0';
}
