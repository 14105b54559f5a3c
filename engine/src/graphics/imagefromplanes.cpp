// Images given as 1-bit planes (the pictures, icons and cursors of imported
// card stacks): stored as run-length planes of a one- or two-colour table.
#include <algorithm>
#include <cstring>

#include "graphics/image.h"
#include "object/imageplanes.h"
#include "object/screen.h"

namespace {

// A 1-bit plane of the given rows: each bit of bits, cleared where clear
// has a bit (when given). Null when no bitmap can be made.
KSBitmap* makeplane(const uint8_t* bits, const uint8_t* clear, uint32_t width, uint32_t height,
                    uint32_t rowbytes) {
    KSBitmap* b = ksnewbitmap(1, uint16_t(width), uint16_t(height), 0);
    if (!b) return nullptr;
    uint32_t copy = std::min(rowbytes, b->bytesperline);
    for (uint32_t y = 0; y < height; y++) {
        uint8_t* out = b->data + size_t(y) * b->bytesperline;
        const uint8_t* in = bits + size_t(y) * rowbytes;
        if (!clear) {
            std::memcpy(out, in, copy);
            continue;
        }
        const uint8_t* off = clear + size_t(y) * rowbytes;
        for (uint32_t i = 0; i < copy; i++) out[i] = uint8_t(in[i] & ~off[i]);
    }
    return b;
}

KSColor rgb(uint16_t level) {
    KSColor c;
    c.red = c.green = c.blue = level;
    if (KSscreen) KSscreen->alloccolor(c, false);
    return c;
}

} // namespace

bool kssetimageplanes(KSControl* control, const uint8_t* bits, const uint8_t* mask, uint32_t width,
                      uint32_t height, uint32_t rowbytes) {
    auto* image = dynamic_cast<KSImage*>(control);
    if (!image || !bits || width == 0 || height == 0 || width > 32767 || height > 32767 ||
        rowbytes < (width + 7) / 8)
        return false;
    KSBitmap* black = makeplane(bits, nullptr, width, height, rowbytes);
    // With a mask the white pixels are those of the mask that are no image
    // bits; the mask itself says which pixels show. Without one only the
    // black pixels show: the white paper around them is transparent.
    KSBitmap* white = mask ? makeplane(mask, bits, width, height, rowbytes) : nullptr;
    KSBitmap* shown = mask ? makeplane(mask, nullptr, width, height, rowbytes) : black;
    bool ok = black && (!mask || (white && shown));
    if (ok) {
        image->freedata(false);
        image->data.assign(mask ? 2 : 1, {});
        KSImage::compressplane(black, image->data[0]);
        if (mask) KSImage::compressplane(white, image->data[1]);
        KSImage::compressplane(shown, image->maskdata);
        std::vector<KSColor>& colors = image->getcolortable();
        colors.clear();
        colors.push_back(rgb(0));
        if (mask) colors.push_back(rgb(0xFFFF));
        image->getcolortablenames().clear();
        image->setcolorcount();
        image->setflag(false, F_IMAGE_FORMAT | F_TRUE_COLOR | F_EXTENDED_TABLE);
        image->datawidth = uint16_t(width);
        image->dataheight = uint16_t(height);
        image->rebuild(false);
    }
    for (KSBitmap* b : {black, white, mask ? shown : nullptr})
        if (b && KSscreen) KSscreen->destroyimage(b);
    return ok;
}
