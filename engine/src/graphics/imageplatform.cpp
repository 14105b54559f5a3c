// What the image hands the platform layer, and takes from it: the alpha
// shape and the mask region that shape a stack window, picture data from a
// transfer, and GIF data of the built-in icons.
#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/image.h"
#include "graphics/imagecoders.h"
#include "object/context.h"
#include "object/screen.h"

namespace {

// The fewest bits a display needs for a shape of its own.
constexpr uint16_t SHAPE_MIN_DEPTH = 15;
// A picture's header: its size, then its frame (top, left, bottom, right).
constexpr uint32_t PICT_FRAME_END = 10;

int32_t be16s(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

}  // namespace

KSWindowShape* KSImage::makewindowshape() {
    if (!KSscreen || KSscreen->getdepth() < SHAPE_MIN_DEPTH || !alphabits || !alphabits->data) return nullptr;
    size_t n = size_t(alphabits->height) * alphabits->bytesperline;
    auto* bytes = new (std::nothrow) uint8_t[n ? n : 1];
    if (!bytes) return nullptr;
    std::memcpy(bytes, alphabits->data, n);
    auto* shape = new (std::nothrow) KSWindowShape;
    if (!shape) {
        delete[] bytes;
        return nullptr;
    }
    shape->width = alphabits->width;
    shape->height = alphabits->height;
    shape->bytesperline = alphabits->bytesperline;
    shape->data = bytes;
    return shape;
}

namespace {

// The rectangles covering the pixels for which inside(x, y) holds: runs of
// a row, a run that repeats on the rows below taken as one rectangle.
template <typename Inside>
std::vector<KSRectangle> coverrects(int32_t width, int32_t height, Inside inside) {
    struct Run {
        int32_t left, right, top;
    };
    std::vector<KSRectangle> rects;
    auto runsof = [&](int32_t y) {
        std::vector<Run> runs;
        for (int32_t x = 0; x < width;) {
            if (!inside(x, y)) {
                x++;
                continue;
            }
            int32_t start = x;
            while (x < width && inside(x, y)) x++;
            runs.push_back({start, x, y});
        }
        return runs;
    };
    std::vector<Run> open;
    for (int32_t y = 0; y <= height; y++) {
        std::vector<Run> runs = y < height ? runsof(y) : std::vector<Run>();
        bool same = runs.size() == open.size() &&
                    std::equal(runs.begin(), runs.end(), open.begin(),
                               [](const Run& a, const Run& b) { return a.left == b.left && a.right == b.right; });
        if (same) continue;
        for (const Run& r : open)
            rects.push_back({int16_t(r.left), int16_t(r.top), uint16_t(r.right - r.left), uint16_t(y - r.top)});
        open = std::move(runs);
    }
    return rects;
}

// The set pixels of a 1-bit bitmap.
std::vector<KSRectangle> maskrects(const KSBitmap& bits, int32_t width, int32_t height) {
    return coverrects(width, height, [&](int32_t x, int32_t y) {
        const uint8_t* row = bits.data + size_t(y) * bits.bytesperline;
        return ((row[x / 8] >> (7 - x % 8)) & 1) != 0;
    });
}

// Pixels at least half opaque belong to a window's outline: the window
// system cuts windows on whole pixels.
constexpr uint8_t SHAPE_ALPHA_MIN = 128;

}  // namespace

bool KSImage::maskregionrects(std::vector<KSRectangle>& rects) {
    uint16_t width, height, depth;
    if (!KSscreen || !maskpixmap || !KSscreen->getpixmapgeometry(maskpixmap, width, height, depth)) return false;
    KSBitmap* bits = KSscreen->getimage(maskpixmap, 0, 0, width, height);
    bool ok = bits && bits->data && bits->bitsperpixel == 1;
    if (ok) rects = maskrects(*bits, width, height);
    KSscreen->destroyimage(bits);
    return ok;
}

KSRegion KSImage::makeregion() {
    std::vector<KSRectangle> rects;
    if (!maskregionrects(rects)) return nullptr;
    KSRegion region = KSscreen->createregion();
    if (!region) return nullptr;
    for (const KSRectangle& r : rects) KSscreen->unionrectregion(region, r);
    return region;
}

std::vector<KSRectangle> ksshapeoutline(const KSWindowShape& shape) {
    if (!shape.data) return {};
    return coverrects(int32_t(shape.width), int32_t(shape.height), [&](int32_t x, int32_t y) {
        return shape.data[size_t(y) * shape.bytesperline + size_t(x)] >= SHAPE_ALPHA_MIN;
    });
}

bool KSImage::windowshapeof(KSWindowShape*& mask, std::vector<KSRectangle>& region) {
    mask = nullptr;
    region.clear();
    // Marked to keep its pixels while open, so that the shape is read from
    // decoded data, not from a placeholder.
    setflag(true, F_ALWAYS_BUFFER);
    open();
    mask = makewindowshape();
    bool shaped = mask != nullptr;
    if (mask) region = ksshapeoutline(*mask);
    else shaped = maskregionrects(region);
    close();
    return shaped;
}

bool KSImage::iconpixels(uint16_t size, std::vector<uint32_t>& argb) {
    argb.clear();
    if (size == 0 || !KSscreen) return false;
    bool wasopen = isopen();
    if (!wasopen) {
        bool buffer = KSbufferimages;
        KSbufferimages = true;
        open();
        KSbufferimages = buffer;
    }
    bool ok = false;
    uint16_t w = rect.width, h = rect.height;
    if (w && h) {
        if (KSContext* dc = KSscreen->createoffscreencontext(w, h, true, false)) {
            drawcentered(dc, int16_t(w / 2), int16_t(h / 2), false);
            if (KSBitmap* bits = dc->lockbitmap()) {
                if (bits->data && bits->bitsperpixel == 32) {
                    // Scaled to the icon's square by taking the nearest pixel.
                    argb.resize(size_t(size) * size);
                    for (uint32_t y = 0; y < size; y++) {
                        const auto* row = reinterpret_cast<const uint32_t*>(
                            bits->data + size_t(y * bits->height / size) * bits->bytesperline);
                        for (uint32_t x = 0; x < size; x++) {
                            // The drawing is premultiplied; an icon is not.
                            uint32_t p = row[x * bits->width / size], a = p >> 24;
                            auto un = [&](uint32_t shift) {
                                uint32_t c = (p >> shift) & 0xFF;
                                return a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) << shift : 0;
                            };
                            argb[size_t(y) * size + x] = (a << 24) | un(16) | un(8) | un(0);
                        }
                    }
                    ok = true;
                }
                dc->unlockbitmap(bits);
            }
            KSscreen->freecontext(dc);
        }
    }
    if (!wasopen) close();
    return ok;
}

void KSImage::setpictdata(const uint8_t* bytes, uint32_t size) {
    if (!bytes || size < PICT_FRAME_END) return;
    int32_t top = be16s(bytes + 2), left = be16s(bytes + 4), bottom = be16s(bytes + 6), right = be16s(bytes + 8);
    datawidth = uint16_t(std::clamp(right - left, 0, 0xFFFF));
    dataheight = uint16_t(std::clamp(bottom - top, 0, 0xFFFF));
    rect.width = datawidth;
    rect.height = dataheight;
    freedata(false);
    data.assign(1, std::vector<uint8_t>(bytes, bytes + size));
    flags = (flags & ~F_IMAGE_FORMAT) | F_FORMAT_PICT;
    if (!isopen()) open();
    freepixmaps();
    reopen();
}

void KSImage::setgifdata(const uint8_t* bytes, uint32_t size) {
    // The image keeps a copy: data of a built-in icon is never the image's
    // to free, and none detaches what it had.
    if (!bytes) data.assign(1, {});
    else data.assign(1, std::vector<uint8_t>(bytes, bytes + size));
    flags = (flags & ~F_IMAGE_FORMAT) | F_FORMAT_GIF;
    setid(1);
}
