// Turning an image's pixels into its stored data and back, and writing the
// picture out.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image.h"
#include "imageedit.h"
#include "rle.h"
#include "script/execcontext.h"

namespace {

// The 6 x 6 x 6 colour cube shared by every display below 16 bits.
struct ColorCube {
    // Counts the calls of todisplay below 16 bits that ksreleasecolorcube has not yet matched. The
    // last release gives the colours back.
    uint16_t users = 0;
    // One byte per cube entry, nonzero once the entry's value has been worked out, so that colours
    // are allocated only as pictures need them.
    std::vector<uint8_t> set;
    // What cubeindex answers for an entry: the allocated pixel below 16 bits, an index into the
    // image's colour table at 16 bits and above.
    std::vector<uint32_t> values;
    // The colours got from the screen, in order of first use, kept so that ksreleasecolorcube can
    // hand them back.
    std::vector<KSColor> allocated;
};
ColorCube cube;
constexpr uint32_t CUBE_SIZE = 216;
// Half of the 16-bit maximum for three channels: 3 x 65535 / 2, rounded down. A channel sum of
// exactly 98302 counts as light.
constexpr uint32_t DARK_LIMIT = 98302;  // red + green + blue below it is dark

// The row length of a one-bit plane in stored data: whole 32-bit words, so a width of 33 takes 8
// bytes. compressplane and decompressplane must agree on it, whatever the row length of the
// bitmaps they work on.
uint32_t rowbytes1(uint32_t width) { return (width + 31) / 32 * 4; }

// Row y of a bitmap with 32-bit pixels. Rows are found by bytesperline, which may exceed width x
// 4, so code that treats several rows as one run must compare the two first.
uint32_t* row32(const KSBitmap* b, uint32_t y) {
    return reinterpret_cast<uint32_t*>(b->data + size_t(y) * b->bytesperline);
}

// The value of a colour table entry in a display pixel of that depth.
uint32_t entrypixel(const KSColor& c, uint16_t depth) {
    // At 24 bits and above the word is built from the top byte of each 16-bit channel: red 0x1234,
    // green 0x5678, blue 0x9ABC give 0xFF12569A. Green needs no shift, as its top byte already
    // sits in bits 8 to 15. Lower depths use the pixel the screen allocated for the entry.
    if (depth >= 24) return 0xFF000000u | uint32_t(c.red >> 8) << 16 | (c.green & 0xFF00u) | uint32_t(c.blue >> 8);
    return c.pixel;
}

// Writes one display pixel at the given depth, with no check of x and y against the bitmap. Depths
// other than 4, 8 and 16 are written as 32-bit words.
void store(KSBitmap* out, uint16_t depth, uint32_t x, uint32_t y, uint32_t value) {
    uint8_t* row = out->data + size_t(y) * out->bytesperline;
    switch (depth) {
    case 4: {
        uint8_t& b = row[x / 2];
        // The even pixel goes to the high half of the byte and its neighbour is preserved. This is
        // the opposite of the stored four-bit data, where the even pixel is in the low half (see
        // expand4).
        b = (x & 1) ? uint8_t((b & 0xF0) | (value & 0xF)) : uint8_t((b & 0x0F) | (value & 0xF) << 4);
        break;
    }
    case 8: row[x] = uint8_t(value); break;
    case 16: {
        uint16_t v = uint16_t(value);
        // Copied as bytes, so the value lands in host order and the row needs no particular
        // alignment.
        std::memcpy(row + size_t(x) * 2, &v, 2);
        break;
    }
    default: std::memcpy(row + size_t(x) * 4, &value, 4); break;
    }
}

} // namespace

void ksreleasecolorcube() {
    // A call with no users left does nothing, which keeps the unsigned count from wrapping. The
    // colours are let go when the count reaches zero, as other images may still show them until
    // then.
    if (cube.users == 0 || --cube.users > 0) return;
    if (KSscreen)
        for (KSColor& c : cube.allocated) KSscreen->freecolor(c);
    // Clears the marks as well as the colours: a mark left set would make cubeindex answer a pixel
    // that has been given back.
    cube = ColorCube{};
}

// ---- compression ----------------------------------------------------------------------

void KSImage::compress(KSBitmap* b, bool resize, bool withalpha) {
    // The bitmap stays the caller's: it is read here and not destroyed. Without one the stored
    // data is left as it was.
    if (!b) return;
    if (resize) {
        datawidth = b->width;
        dataheight = b->height;
        // The data size follows the bitmap even for a locked image. The lock keeps the rectangle,
        // the colour table and the true-colour flag, so the pixels of a locked indexed image are
        // still read as indexes into its old table.
        if (!getflag(F_LOCK_LOCATION)) {
            rect.width = b->width;
            rect.height = b->height;
            colors.clear();
            colornames.clear();
            colorset &= 0xFF00;
            flags |= F_TRUE_COLOR;
        }
    }
    data.clear();
    maskdata.clear();
    // The display's bytes per pixel, kept in the flags with the data: a depth of 32, also assumed
    // when there is no screen, gives 4.
    uint32_t pixelsize = (KSscreen ? KSscreen->getimagedepth() : 32) / 8 & F_IMAGE_PIXEL_SIZE;
    // Old format bits must go before new ones are set. Run-length data sets none of its own:
    // decompress comes to it through the default case of its switch.
    flags &= ~(F_IMAGE_FORMAT | F_EXTENDED_TABLE | F_IMAGE_PIXEL_SIZE);
    flags |= pixelsize;
    // Alpha overrides the chosen compression, because the run-length form stores colours and a
    // one-bit mask but has no place for alpha. Inside this branch alpha also rules out GIF and
    // JPEG, leaving PNG.
    if (KSpaintcompression != PC_RLE || alphabits || withalpha) {
        std::vector<uint8_t> out;
        // Room for the unpacked picture and a little more, so that the encoder seldom has to grow
        // the block. The surplus is dropped by shrink_to_fit below.
        out.reserve(size_t(b->height) * b->bytesperline + 256);
        bool gif = !alphabits && !withalpha && KSpaintcompression != PC_PNG && KSpaintcompression != PC_JPEG;
        // A true-colour picture of no more colours than a table holds is
        // stored with a table of its own colours, as the same picture read
        // from an indexed source is: how the pixels came (its imageData set
        // before or after its mask, say) does not decide what is kept. Only
        // pictures of more colours go through the colour cube.
        KSBitmap* indexed = gif && (flags & F_TRUE_COLOR) ? indexcolors(b) : nullptr;
        // The encoders get the index bitmap if one was made, otherwise the caller's. Only the
        // index bitmap is destroyed afterwards.
        KSBitmap* picture = indexed ? indexed : b;
        // GIF holds 256 entries with the transparent one: a picture of more
        // colours, or of 256 and a mask, would lose colours there, so it is
        // stored as PNG, which keeps them all. (A mask set after the pixels
        // then finds them as they were.)
        bool giffull = KSpaintcompression != PC_JPEG &&
                       ((flags & F_TRUE_COLOR) || (maskbits && colors.size() >= 256));
        // The test of the table above has to come after indexcolors, which refills it. A masked
        // picture of 255 colours still fits GIF, as 255 + 1 = 256 entries, while one of 256 goes
        // to PNG.
        if (!alphabits && !withalpha && KSpaintcompression != PC_PNG && !giffull) {
            if (KSpaintcompression == PC_JPEG) {
                encodejpeg(picture, &out, nullptr);
                flags |= F_FORMAT_JPEG;
            } else {
                encodegif(picture, &out, nullptr);
                flags |= F_FORMAT_GIF;
            }
        } else {
            encodepng(picture, &out, nullptr, withalpha);
            flags |= F_FORMAT_PNG;
        }
        if (indexed) KSscreen->destroyimage(indexed);
        out.shrink_to_fit();
        data.push_back(std::move(out));
    } else {
        uint32_t w = b->width, h = b->height;
        if (flags & F_TRUE_COLOR) {
            // Rows without padding are read where they are.
            if (b->bytesperline == w * 4) {
                // encode32 is given the length in bytes, whereas decode32 in decompress is given
                // its room in pixels. For a 10 x 10 picture these are 400 and 100.
                data.push_back(KSRLE::encode32(row32(b, 0), uint32_t(size_t(w) * h * 4)));
            } else {
                // With padded rows the pixels are first packed together, since the stored form has
                // no padding and decompress relies on that.
                std::vector<uint32_t> px(size_t(w) * h);
                for (uint32_t y = 0; y < h; y++) std::memcpy(&px[size_t(y) * w], row32(b, y), size_t(w) * 4);
                data.push_back(KSRLE::encode32(px.data(), uint32_t(px.size() * 4)));
            }
        } else {
            // The table size alone picks the layout: up to 8 colours one plane per colour, up to
            // 16 two pixels to a byte, beyond that one byte a pixel. decompress makes the same
            // choice from colors.size(), so the table must not change size while the data stands.
            // An empty table stores no pixels at all.
            size_t n = colors.size();
            if (n >= 1 && n <= 8) {
                std::vector<KSBitmap*> planes = makeplanes(b);
                // Block i belongs to colour i. The blocks are made first so that a plane that
                // could not be had leaves an empty block and does not shift the others.
                data.resize(planes.size());
                for (size_t i = planes.size(); i-- > 0;) {
                    if (planes[i]) compressplane(planes[i], data[i]);
                    KSscreen->destroyimage(planes[i]);
                }
            } else if (n >= 9 && n <= 16) {
                // Rows start on a whole byte: a width of 5 takes 3 bytes, the last one half used.
                // The buffer begins as zeros because the halves are merged in with OR.
                uint32_t bpr = (w + 1) / 2;
                std::vector<uint8_t> buf(size_t(bpr) * h, 0);
                for (uint32_t y = 0; y < h; y++) {
                    const uint32_t* r = row32(b, y);
                    for (uint32_t x = 0; x < w; x++)
                        buf[size_t(y) * bpr + x / 2] |= uint8_t((r[x] & 0xF) << ((x & 1) ? 4 : 0));
                }
                data.push_back(KSRLE::encode(buf.data(), uint32_t(buf.size())));
            } else if (n > 16) {
                std::vector<uint8_t> buf(size_t(w) * h);
                for (uint32_t y = 0; y < h; y++) {
                    const uint32_t* r = row32(b, y);
                    for (uint32_t x = 0; x < w; x++) buf[size_t(y) * w + x] = uint8_t(r[x]);
                }
                data.push_back(KSRLE::encode(buf.data(), uint32_t(buf.size())));
            }
        }
        // The mask is stored on its own for run-length data only. In the encoded formats maskdata
        // stays empty, as cleared above.
        if (maskbits) compressplane(maskbits, maskdata);
    }
    // The data now holds the pixels as they were given, so the image counts as unturned from here
    // on.
    angle = 0;
    flags &= ~F_ANGLE_SAVED;
}

// Tries to turn a true-colour bitmap into indexes, with quantize filling the image's table.
// Answers a new bitmap that the caller must destroy, or null when the picture stays as it is.
KSBitmap* KSImage::indexcolors(KSBitmap* b) {
    // The old table is set aside and not freed yet: its colours are given back after the new ones
    // have been allocated.
    std::vector<KSColor> old = std::move(colors);
    colors.clear();
    KSBitmap* indexes = quantize(b, true);
    // quantize can answer the bitmap it was given. Passing that on would make compress destroy a
    // bitmap its caller still owns.
    if (indexes == b) indexes = nullptr;
    // More colours than a table holds leave the picture true colour, its
    // table empty.
    if (KSscreen) {
        for (KSColor& c : colors) KSscreen->alloccolor(c, false);
        for (KSColor& c : old) KSscreen->freecolor(c);
    }
    return indexes;
}

// Splits an index bitmap into one-bit planes, one per table colour, with a set bit where the pixel
// has that colour. Entries are null where no bitmap could be had, and the caller destroys the
// planes.
std::vector<KSBitmap*> KSImage::makeplanes(const KSBitmap* indexes) {
    size_t n = colors.size();
    std::vector<KSBitmap*> planes(n, nullptr);
    for (size_t i = 0; i < n; i++) planes[i] = ksnewbitmap(1, datawidth, dataheight, 0);
    // The planes have the data's size, which may differ from the bitmap's. Only the part both
    // share is read, and the rest of the planes stays clear.
    uint32_t w = std::min<uint32_t>(datawidth, indexes->width), h = std::min<uint32_t>(dataheight, indexes->height);
    for (uint32_t y = 0; y < h; y++) {
        const uint32_t* r = row32(indexes, y);
        for (uint32_t x = 0; x < w; x++) {
            // A pixel outside the mask goes into no plane, and neither does one beyond the mask's
            // own edges. decompress shows such pixels in the erase colour.
            if (maskbits && (x >= maskbits->width || y >= maskbits->height || !KSscreen->getpixel(maskbits, x, y)))
                continue;
            uint32_t i = r[x];
            // An index past the table also sets no bit. The leftmost pixel is the top bit: x = 10
            // sets 0x80 >> 2 = 0x20 in byte 1.
            if (i < n && planes[i]) planes[i]->data[size_t(y) * planes[i]->bytesperline + x / 8] |= uint8_t(0x80 >> (x & 7));
        }
    }
    setcolorcount();
    return planes;
}

// Replaces block with the run-length form of a one-bit plane. A bitmap whose rows already have the
// stored length is encoded where it is, any other is first copied row by row.
void KSImage::compressplane(const KSBitmap* plane, std::vector<uint8_t>& block) {
    uint32_t bpr = rowbytes1(plane->width);
    if (plane->bytesperline == bpr) {
        block = KSRLE::encode(plane->data, bpr * plane->height);
        return;
    }
    std::vector<uint8_t> buf(size_t(bpr) * plane->height, 0);
    // The shorter of the two row lengths bounds the copy on both sides. If the bitmap's rows are
    // the shorter ones, the rest of the stored row stays zero.
    uint32_t copy = std::min(bpr, plane->bytesperline);
    for (uint32_t y = 0; y < plane->height; y++)
        std::memcpy(&buf[size_t(y) * bpr], plane->data + size_t(y) * plane->bytesperline, copy);
    block = KSRLE::encode(buf.data(), uint32_t(buf.size()));
}

// The reverse of compressplane. The plane must have the width and height the block was made with,
// since the block itself carries no size.
void KSImage::decompressplane(const uint8_t* block, uint32_t size, KSBitmap* plane) {
    if (!plane) return;
    uint32_t bpr = rowbytes1(plane->width);
    if (plane->bytesperline == bpr) {
        KSRLE::decode(block, size, plane->data, bpr * plane->height);
        return;
    }
    // Starts as zeros, so rows that a short block does not reach come out clear.
    std::vector<uint8_t> buf(size_t(bpr) * plane->height, 0);
    KSRLE::decode(block, size, buf.data(), uint32_t(buf.size()));
    uint32_t copy = std::min(bpr, plane->bytesperline);
    for (uint32_t y = 0; y < plane->height; y++)
        std::memcpy(plane->data + size_t(y) * plane->bytesperline, &buf[size_t(y) * bpr], copy);
}

// ---- index expanders ------------------------------------------------------------------
// An index at or beyond the table's end (the extended table's black, or a
// damaged record) gives black.

namespace {

// Builds a display bitmap by looking up each pixel's index in the image's table. The index
// function does the unpacking and is called for the whole w x h area, so the buffer behind it must
// cover that area. The caller owns the result, which is null when no bitmap can be had.
template <class Index> KSBitmap* expandrows(KSImage& im, uint16_t depth, uint32_t w, uint32_t h, Index index) {
    KSBitmap* out = ksnewbitmap(depth, uint16_t(w), uint16_t(h), 0);
    if (!out) return nullptr;
    const std::vector<KSColor>& table = im.getcolortable();
    KSColor black{};
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint32_t i = index(x, y);
            const KSColor& c = i < table.size() ? table[i] : black;
            uint32_t v = entrypixel(c, depth);
            if (depth == 8) v &= 0xFF;
            else if (depth == 16) v &= 0xFFFF;
            store(out, depth, x, y, v);
        }
    return out;
}

} // namespace

KSBitmap* KSImage::expand4(uint16_t depth, const uint8_t* indexes) {
    // Must match the packing in compress: rows rounded up to a byte, even pixels in the low half.
    // A first byte of 0x52 gives index 2 for pixel 0 and 5 for pixel 1.
    uint32_t bpr = (uint32_t(datawidth) + 1) / 2;
    return expandrows(*this, depth, datawidth, dataheight, [&](uint32_t x, uint32_t y) {
        uint8_t b = indexes[size_t(y) * bpr + x / 2];
        return uint32_t((x & 1) ? b >> 4 : b & 0xF);
    });
}

KSBitmap* KSImage::expand8(uint16_t depth, const uint8_t* indexes, uint16_t width, uint16_t height) {
    return expandrows(*this, depth, width, height, [&](uint32_t x, uint32_t y) {
        return uint32_t(indexes[size_t(y) * width + x]);
    });
}

KSBitmap* KSImage::expand16(uint16_t depth, const uint16_t* indexes) {
    return expandrows(*this, depth, datawidth, dataheight, [&](uint32_t x, uint32_t y) {
        return uint32_t(indexes[size_t(y) * datawidth + x]);
    });
}

KSBitmap* KSImage::expand32(uint16_t depth, const uint32_t* indexes) {
    return expandrows(*this, depth, datawidth, dataheight, [&](uint32_t x, uint32_t y) {
        return indexes[size_t(y) * datawidth + x];
    });
}

// ---- conversion to the display --------------------------------------------------------

uint32_t KSImage::cubeindex(uint32_t pixel, int32_t& er, int32_t& eg, int32_t& eb) {
    // Adds the error carried over from the pixel before, so the sums may fall below 0 or rise
    // above 255. The caller starts the three errors at zero for a new row.
    int32_t r = int32_t((pixel >> 16) & 0xFF) + er, g = int32_t((pixel >> 8) & 0xFF) + eg,
            b = int32_t(pixel & 0xFF) + eb;
    // Rounds a channel to the nearest of six levels 51 apart: 127 gives (635 + 128) / 256 = 2,
    // which is 102, and 128 gives 768 / 256 = 3, which is 153. The clamp catches sums above 255.
    auto level = [](int32_t v) { return std::clamp((v * 5 + 128) / 256, 0, 5); };
    int32_t lr = r < 0 ? 0 : level(r), lg = g < 0 ? 0 : level(g), lb = b < 0 ? 0 : level(b);
    // Red counts most: the levels 5, 5, 5 give 180 + 30 + 5 = 215, the last of the 216 entries.
    uint32_t index = uint32_t(36 * lr + 6 * lg + lb);
    if (!(flags & F_DONT_DITHER)) {
        // The whole difference goes on to the next pixel. A red of 100 is shown as 102 and leaves
        // -2, so a following 100 is treated as 98. Without dithering the errors stay at what the
        // caller passed in.
        er = r - 51 * lr;
        eg = g - 51 * lg;
        eb = b - 51 * lb;
    }
    // The tables may not exist yet when this is reached by another way than todisplay.
    if (cube.set.size() != CUBE_SIZE) {
        cube.set.assign(CUBE_SIZE, 0);
        cube.values.assign(CUBE_SIZE, 0);
    }
    if (!cube.set[index]) {
        KSColor c;
        // Six even steps over 16 bits: 5 x 0x3333 = 0xFFFF, so the top level is full intensity.
        c.red = uint16_t(lr * 0x3333);
        c.green = uint16_t(lg * 0x3333);
        c.blue = uint16_t(lb * 0x3333);
        c.flags = 7;
        uint16_t depth = ksimagedepth();
        if (depth < 16) {
            if (KSscreen) KSscreen->alloccolor(c, true);
            cube.allocated.push_back(c);
            cube.values[index] = c.pixel;
        } else {
            // The nearest colour of the image's table.
            uint32_t best = 0, bestd = UINT32_MAX;
            // An exact match ends the search, and among equally near entries the first wins.
            // Channel differences are cut to 8 bits before squaring, so the sum is at most 3 x 255
            // x 255 = 195075 and fits the word.
            for (size_t i = 0; i < colors.size() && bestd != 0; i++) {
                auto d = [](uint16_t a, uint16_t b2) {
                    uint32_t v = uint32_t(a > b2 ? a - b2 : b2 - a) / 256;
                    return v * v;
                };
                uint32_t dist = d(c.red, colors[i].red) + d(c.green, colors[i].green) + d(c.blue, colors[i].blue);
                if (dist < bestd) {
                    bestd = dist;
                    best = uint32_t(i);
                }
            }
            cube.values[index] = best;
        }
        cube.set[index] = 1;
    }
    return cube.values[index];
}

KSBitmap* KSImage::todisplay(uint16_t depth, KSBitmap* b) {
    // Takes over b: below 24 bits it is destroyed, even when the new bitmap could not be had, and
    // from 24 bits up b itself is answered. Either way the caller must go on with the result
    // alone.
    if (!b) return nullptr;
    uint32_t w = b->width, h = b->height;
    if (depth < 16) {
        // The first user starts with an empty cube, later ones share the entries already filled.
        if (cube.users++ == 0) {
            cube.set.assign(CUBE_SIZE, 0);
            cube.values.assign(CUBE_SIZE, 0);
        }
        state |= IS_COLOR_CUBE;
        KSBitmap* out = ksnewbitmap(depth, uint16_t(w), uint16_t(h), 0);
        if (out) {
            bool dither = !(flags & F_DONT_DITHER);
            for (uint32_t y = 0; y < h; y++) {
                // The errors start afresh on each row, so nothing is carried from one row to the
                // next.
                int32_t er = 0, eg = 0, eb = 0;
                const uint32_t* r = row32(b, y);
                // Dithering runs odd rows right to left, except four-bit
                // rows, which always run left to right.
                bool back = dither && (y & 1) && depth == 8;
                for (uint32_t i = 0; i < w; i++) {
                    // In a row run backwards x goes from w - 1 down to 0, and the error then
                    // travels leftwards. Alternating directions keeps the dither from lining up in
                    // slanted streaks.
                    uint32_t x = back ? w - 1 - i : i;
                    store(out, depth == 8 ? 8 : 4, x, y, cubeindex(r[x], er, eg, eb));
                }
            }
        }
        KSscreen->destroyimage(b);
        return out;
    }
    if (depth == 16) {
        uint16_t rs, gs, bs, rw, gw, bw;
        // The screen says where each channel lies and how wide it is, as 16-bit displays differ
        // (5-6-5 or 5-5-5, for example).
        KSscreen->getpixelformat(rs, gs, bs, rw, gw, bw);
        KSBitmap* out = ksnewbitmap(16, uint16_t(w), uint16_t(h), 0);
        if (out)
            for (uint32_t y = 0; y < h; y++) {
                const uint32_t* r = row32(b, y);
                for (uint32_t x = 0; x < w; x++) {
                    uint32_t p = r[x];
                    auto ch = [](uint32_t v, uint16_t width, uint16_t shift) {
                        // Keeps the channel's top bits: 0xFF at width 5 and shift 11 becomes 31 <<
                        // 11 = 0xF800. The width is held to 8 so that the right shift cannot turn
                        // negative.
                        return width ? ((v & 0xFF) >> (8 - std::min<uint16_t>(width, 8))) << shift : 0u;
                    };
                    store(out, 16, x, y, ch(p >> 16, rw, rs) | ch(p >> 8, gw, gs) | ch(p, bw, bs));
                }
            }
        KSscreen->destroyimage(b);
        return out;
    }
    // The words are already in display form, so b is reused. Only its depth and the top byte of
    // its pixels change.
    b->depth = 24;
    for (uint32_t y = 0; y < h; y++) {
        uint32_t* r = row32(b, y);
        for (uint32_t x = 0; x < w; x++) r[x] |= 0xFF000000u;
    }
    return b;
}

// ---- decompression --------------------------------------------------------------------

void KSImage::decompress(KSPixmap* maskout, KSPixmap* imageout, KSBitmap** maskbitsout) {
    // With no out parameter the results become the image's own pixmaps and mask. With at least
    // one, the results go to the caller, the image pixmap is made one bit deep, and the image's
    // own pixmaps are left alone.
    bool outs = maskout || imageout || maskbitsout;
    if (maskout) *maskout = nullptr;
    if (imageout) *imageout = nullptr;
    if (maskbitsout) *maskbitsout = nullptr;
    if (!KSscreen) return;
    uint32_t format = getformat();
    if (format == F_FORMAT_PICT || data.empty()) {
        if (maskbitsout) {
            // There are no pixels to take a size from, so a caller that wants mask bits gets a
            // clear 32 x 32 bitmap, and the image's data size is set to match it.
            datawidth = dataheight = 32;
            *maskbitsout = ksnewbitmap(1, 32, 32, 0);
        }
        return;
    }
    uint16_t depth = outs ? (format == F_FORMAT_GIF ? ksimagedepth() : 8) : ksimagedepth();
    bool onebit = outs || depth == 1;
    state &= ~IS_COLOR_CUBE;
    KSBitmap* display = nullptr;
    std::vector<KSBitmap*> planes;
    uint32_t w = datawidth, h = dataheight;
    switch (format) {
    // decodegif answers nothing, so display stays null and the image pixmap step below is passed
    // over for GIF.
    case F_FORMAT_GIF: decodegif(depth); break;
    // One-bit mode reads full pixels, so that darkness is judged on colours
    // and not on palette indexes.
    case F_FORMAT_PNG: display = decodepng(onebit ? 32 : depth); break;
    case F_FORMAT_JPEG: display = decodejpeg(onebit ? 32 : depth); break;
    default:
        if (flags & F_TRUE_COLOR) {
            if (KSBitmap* b = ksnewbitmap(32, uint16_t(w), uint16_t(h), 0)) {
                // Rows without padding take the pixels where they are.
                if (b->bytesperline == w * 4) {
                    // The room is the pixel count of the new bitmap, which bounds what the stored
                    // data can fill in.
                    KSRLE::decode32(data[0].data(), uint32_t(data[0].size()), row32(b, 0), uint32_t(size_t(w) * h));
                } else {
                    std::vector<uint32_t> px(size_t(w) * h, 0);
                    KSRLE::decode32(data[0].data(), uint32_t(data[0].size()), px.data(), uint32_t(px.size()));
                    for (uint32_t y = 0; y < h; y++) std::memcpy(row32(b, y), &px[size_t(y) * w], size_t(w) * 4);
                }
                display = todisplay(onebit ? 32 : depth, b);
            }
        } else {
            size_t n = colors.size();
            if (n >= 1 && n <= 8) {
                for (size_t i = 0; i < n; i++) {
                    KSBitmap* p = ksnewbitmap(1, uint16_t(w), uint16_t(h), 0);
                    // A plane without a block stays clear. The null is still pushed when no bitmap
                    // could be had, which keeps the planes in step with the colours.
                    if (p && i < data.size()) decompressplane(data[i].data(), uint32_t(data[i].size()), p);
                    planes.push_back(p);
                }
            } else if (n > 8) {
                // An extended table has one index past its entries, shown as black. That extra
                // index is why a table of 16 needs a whole byte a pixel and one of 256 needs two
                // bytes.
                bool ext = flags & F_EXTENDED_TABLE;
                uint16_t outdepth = onebit ? 32 : depth;
                if ((n <= 16 && !(n == 16 && ext))) {
                    std::vector<uint8_t> buf(size_t((w + 1) / 2) * h, 0);
                    KSRLE::decode(data[0].data(), uint32_t(data[0].size()), buf.data(), uint32_t(buf.size()));
                    display = expand4(outdepth, buf.data());
                } else if (n > 256 || (n == 256 && ext)) {
                    std::vector<uint8_t> buf(size_t(w) * h * 2, 0);
                    KSRLE::decode(data[0].data(), uint32_t(data[0].size()), buf.data(), uint32_t(buf.size()));
                    std::vector<uint16_t> idx(size_t(w) * h);
                    // Two-byte indexes are stored high byte first and put together by hand,
                    // whatever the host's order: the bytes 1 and 2 give 258.
                    for (size_t i = 0; i < idx.size(); i++) idx[i] = uint16_t(buf[2 * i] << 8 | buf[2 * i + 1]);
                    display = expand16(outdepth, idx.data());
                } else {
                    std::vector<uint8_t> buf(size_t(w) * h, 0);
                    KSRLE::decode(data[0].data(), uint32_t(data[0].size()), buf.data(), uint32_t(buf.size()));
                    display = expand8(outdepth, buf.data(), uint16_t(w), uint16_t(h));
                }
            }
        }
        break;
    }
    restoretablenames();
    // Read again, since decoding a file may have changed the data size the mask and pixmaps must
    // follow.
    w = datawidth;
    h = dataheight;

    // The mask.
    KSBitmap* mb = nullptr;
    bool mademask = false;
    if (!maskdata.empty() || maskout) {
        if (maskbits) {
            mb = maskbits;
        } else {
            // With no stored mask but one asked for, all bits are set, so everything is opaque.
            // Otherwise the bitmap starts clear and the stored plane fills it.
            mb = ksnewbitmap(1, uint16_t(w), uint16_t(h), maskdata.empty() ? 0xFF : 0);
            if (mb && !maskdata.empty()) decompressplane(maskdata.data(), uint32_t(maskdata.size()), mb);
            mademask = mb != nullptr;
        }
        if (mb) {
            KSPixmap mp = KSscreen->createpixmap(uint16_t(w), uint16_t(h), 1);
            if (mp) KSscreen->putimage(mp, mb, 0, 0, 0, 0, uint16_t(w), uint16_t(h));
            if (maskout) *maskout = mp;
            else {
                // A foreign pixmap belongs to someone else, so it is replaced without being freed.
                if (maskpixmap && !(state & IS_FOREIGN_MASK)) KSscreen->freepixmap(maskpixmap);
                maskpixmap = mp;
            }
        }
    }

    // Planes become a display bitmap, painted in their colours; in one-bit
    // mode they are painted as the bits themselves.
    bool bitsfromplanes = onebit && !planes.empty();
    bool paintedplanes = !planes.empty();
    if (!planes.empty()) {
        // Colours are painted as 32-bit words even for shallow displays. todisplay brings them
        // down to the real depth once all planes are in.
        uint16_t d = onebit ? 32 : std::max<uint16_t>(depth, 24);
        // The planes are painted on a page of the erase colour, so that a
        // pixel no plane covers reads as it shows: white paper, not black.
        display = ksnewbitmap(32, uint16_t(w), uint16_t(h), 0);
        uint32_t page = onebit ? 0 : entrypixel(KSerasecolor, d);
        if (display && page)
            for (uint32_t y = 0; y < h; y++) std::fill_n(row32(display, y), w, page);
        bool darkzero = uint32_t(colors[0].red) + colors[0].green + colors[0].blue < DARK_LIMIT;
        for (size_t i = 0; i < planes.size(); i++) {
            const KSColor& c = colors[i];
            bool dark = uint32_t(c.red) + c.green + c.blue < DARK_LIMIT;
            uint32_t value = onebit ? (dark == darkzero ? 1u : 0u) : entrypixel(c, d);
            if (display && planes[i] && (value || !onebit))
                for (uint32_t y = 0; y < h; y++)
                    for (uint32_t x = 0; x < w; x++)
                        if (planes[i]->data[size_t(y) * planes[i]->bytesperline + x / 8] & (0x80 >> (x & 7)))
                            row32(display, y)[x] = onebit ? row32(display, y)[x] | value : value;
            KSscreen->destroyimage(planes[i]);
        }
        planes.clear();
        if (display && !onebit && depth < 24) display = todisplay(depth, display);
    }

    // The image pixmap.
    if (display) {
        KSPixmap ip = nullptr;
        if (onebit) {
            // A set bit is a dark pixel inside the mask, the same for
            // true-colour pictures as for the planes of few colours.
            auto set = [&](uint32_t pixel) {
                if (bitsfromplanes) return pixel != 0;
                uint32_t sum = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
                // Scales the 8-bit sum to the 16-bit limit, as 255 x 257 = 65535. A sum of 382
                // gives 98174 and is dark, 383 gives 98431 and is not.
                return sum * 257 < DARK_LIMIT;
            };
            ip = KSscreen->createpixmap(uint16_t(w), uint16_t(h), 1);
            KSBitmap* bits = ksnewbitmap(1, uint16_t(w), uint16_t(h), 0);
            if (bits) {
                for (uint32_t y = 0; y < h; y++)
                    for (uint32_t x = 0; x < w; x++)
                        if ((!mb || KSscreen->getpixel(mb, x, y)) && set(KSscreen->getpixel(display, x, y)))
                            bits->data[size_t(y) * bits->bytesperline + x / 8] |= uint8_t(0x80 >> (x & 7));
                if (ip) KSscreen->putimage(ip, bits, 0, 0, 0, 0, uint16_t(w), uint16_t(h));
                KSscreen->destroyimage(bits);
            }
        } else {
            ip = KSscreen->createpixmap(uint16_t(w), uint16_t(h), depth);
            // Pixels outside the mask become 0, except on the page planes
            // are painted on: there they keep the page's colour.
            if (mb && display->bitsperpixel == 32 && !paintedplanes)
                for (uint32_t y = 0; y < h; y++)
                    for (uint32_t x = 0; x < w; x++)
                        if (!KSscreen->getpixel(mb, x, y)) row32(display, y)[x] = 0;
            if (ip) KSscreen->putimage(ip, display, 0, 0, 0, 0, uint16_t(w), uint16_t(h));
        }
        KSscreen->destroyimage(display);
        if (imageout) *imageout = ip;
        else if (!outs) {
            if (imagepixmap && !(state & IS_FOREIGN_IMAGE)) KSscreen->freepixmap(imagepixmap);
            imagepixmap = ip;
        } else if (ip) {
            // Only a mask was asked for, so nobody would take this pixmap.
            KSscreen->freepixmap(ip);
        }
    }

    // The mask bitmap.
    if (!outs) {
        // The image keeps the mask bitmap, and the next decompress uses it without unpacking
        // maskdata again.
        if (mb) maskbits = mb;
    } else if (maskbitsout) {
        *maskbitsout = mb == maskbits && mb ? KSscreen->copyimage(mb, false) : mb;
    } else if (mademask) {
        // A mask bitmap made just for the mask pixmap is let go here. One that was the image's own
        // stays.
        KSscreen->destroyimage(mb);
    }
}

// ---- export ---------------------------------------------------------------------------

KSImage::KeptLook KSImage::keeplook() const {
    return {colors, colornames, colorset, flags & F_TRUE_COLOR, rect, datawidth, dataheight};
}

void KSImage::restorelook(KeptLook& kept) {
    // The colours now in the table are given back before the kept ones take their place. The kept
    // look is moved from, so it can be put back once.
    for (KSColor& c : colors) KSscreen->freecolor(c);
    colors = std::move(kept.colors);
    colornames = std::move(kept.colornames);
    colorset = kept.colorset;
    // Of the flags only the true-colour bit goes back. Changes to the others stand.
    flags = (flags & ~F_TRUE_COLOR) | kept.truecolor;
    rect = kept.rect;
    datawidth = kept.datawidth;
    dataheight = kept.dataheight;
}

KSIOStatus KSImage::exportimage(KSStream* stream, KSStream* maskstream, KSExecContext* ep, uint16_t format) {
    if (!KSscreen) return IO_ERROR;
    // An image of a stack that is not open has its picture only in its
    // data: it is decoded for the export and let go after it, as reading its
    // pixels does.
    bool decoded = !opened && !imagepixmap;
    // Whether the image was closed was noted before this call, as opening changes the answer, and
    // closeimage at the end depends on it.
    if (decoded && getformat() != F_FORMAT_PICT) openimage();
    if (getformat() == F_FORMAT_PICT) reopen();
    // An open image that was never drawn has its picture only in its data.
    if (!imagepixmap && opened && !data.empty()) decompress(nullptr, nullptr, nullptr);
    KSIOStatus status = imagepixmap ? writepicture(stream, maskstream, ep, format) : IO_ERROR;
    if (decoded) closeimage();
    return status;
}

KSIOStatus KSImage::writepicture(KSStream* stream, KSStream* maskstream, KSExecContext* ep, uint16_t format) {
    // Getting the pixels for editing can change the table, the flags and the sizes. The look is
    // therefore kept first and put back on every way out, also when no bitmap comes.
    KeptLook kept = keeplook();
    KSBitmap* b = editoffscreen(true);
    bool ok = false;
    if (b) {
        std::vector<uint8_t> out;
        // The encoders write to memory or to the stream. With a stream there is no buffer, and the
        // caller's result value is left alone.
        std::vector<uint8_t>* mem = stream ? nullptr : &out;
        uint32_t n;
        switch (format) {
        case PC_JPEG: n = encodejpeg(b, mem, stream); break;
        case PC_PNG: n = encodepng(b, mem, stream, false, true); break;
        case PC_GIF: n = encodegif(b, mem, stream); break;
        default: n = writeppm(b, mem, stream); break;
        }
        // The mask goes out after the picture and only if that succeeded. A mask that cannot be
        // written makes the whole export fail, though the picture is already in its stream.
        ok = n != 0 && (!maskstream || writepbm(*maskstream) == IO_NORMAL);
        if (ok && !stream && ep) ep->copysvalue(KSString(reinterpret_cast<const char*>(out.data()), uint32_t(std::min<size_t>(n, out.size()))));
        KSscreen->destroyimage(b);
    }
    restorelook(kept);
    return ok ? IO_NORMAL : IO_ERROR;
}

uint32_t KSImage::writeppm(const KSBitmap* b, std::vector<uint8_t>* out, KSStream* stream) {
    char header[64];
    int hl = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", int(datawidth), int(dataheight));
    std::vector<uint8_t> buf(header, header + hl);
    // The file has the data's size even if the bitmap is smaller: pixels past the bitmap are
    // written black, so the length fits the header. A 2 x 2 picture is 11 header bytes and 12 of
    // colour, 23 in all.
    uint32_t w = std::min<uint32_t>(datawidth, b->width), h = std::min<uint32_t>(dataheight, b->height);
    buf.reserve(buf.size() + size_t(datawidth) * dataheight * 3);
    // Every pixel as the picture holds it, those a mask or alpha hide too:
    // the file keeps no mask of its own, and the colours under one are the
    // picture's.
    std::vector<uint32_t> words = picturewords(b);
    // Without a full set of words nothing can be looked up, so the whole picture is written black.
    if (words.size() != size_t(b->width) * b->height) w = h = 0;
    for (uint32_t y = 0; y < dataheight; y++)
        for (uint32_t x = 0; x < datawidth; x++) {
            uint32_t p = y < h && x < w ? words[size_t(y) * b->width + x] : 0;
            buf.push_back(uint8_t(p >> 16));
            buf.push_back(uint8_t(p >> 8));
            buf.push_back(uint8_t(p));
        }
    // Memory comes before the stream when both are given, and the bytes are added to what the
    // buffer already holds. The answer is the byte count, with 0 for failure.
    if (out) {
        out->insert(out->end(), buf.begin(), buf.end());
    } else if (!stream || stream->write(buf.data(), 1, uint32_t(buf.size())) != IO_NORMAL) {
        return 0;
    }
    return uint32_t(buf.size());
}

KSIOStatus KSImage::writepbm(KSStream& stream) {
    char header[64];
    int hl = std::snprintf(header, sizeof header, "P4\n%d %d\n", int(datawidth), int(dataheight));
    std::vector<uint8_t> buf(header, header + hl);
    // This format pads rows to whole bytes only, so a width of 10 writes 2 bytes of a bitmap row
    // that may hold 4.
    uint32_t bpr = (uint32_t(datawidth) + 7) / 8;
    for (uint32_t y = 0; y < dataheight; y++) {
        if (maskbits && y < maskbits->height && maskbits->bytesperline >= bpr) {
            const uint8_t* r = maskbits->data + size_t(y) * maskbits->bytesperline;
            buf.insert(buf.end(), r, r + bpr);
        } else {
            // Rows the mask does not cover are written as set bits, which is opaque. An image
            // without a mask thus gives a fully set one.
            buf.insert(buf.end(), bpr, 0xFF);
        }
    }
    return stream.write(buf.data(), 1, uint32_t(buf.size())) == IO_NORMAL ? IO_NORMAL : IO_ERROR;
}

bool KSImage::snapshot(KSRectangle& r, KSWindow window, const char* display) {
    if (!KSscreen) return false;
    // The rectangle is passed by reference, so the screen's snapshot may change the caller's copy.
    // Null means nothing was taken, and the image keeps its old data.
    KSBitmap* b = KSscreen->snapshot(r, window, display, this);
    if (!b) return false;
    // The image takes the size of what was taken: it is new, and kept at
    // its old size it would describe pixels it does not hold.
    compress(b, true, false);
    KSscreen->destroyimage(b);
    return true;
}
