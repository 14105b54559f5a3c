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

void ksdestroywindowshape(KSWindowShape* shape) {
    if (!shape) return;
    delete[] shape->data;
    delete shape;
}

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

KSRegion KSImage::makeregion() {
    uint16_t width, height, depth;
    if (!KSscreen || !maskpixmap || !KSscreen->getpixmapgeometry(maskpixmap, width, height, depth)) return nullptr;
    KSBitmap* bits = KSscreen->getimage(maskpixmap, 0, 0, width, height);
    if (!bits || !bits->data || bits->bitsperpixel != 1) {
        KSscreen->destroyimage(bits);
        return nullptr;
    }
    KSRegion region = KSscreen->createregion();
    if (!region) {
        KSscreen->destroyimage(bits);
        return nullptr;
    }
    // Runs of set bits, a run that repeats on the rows below taken as one
    // rectangle.
    struct Run {
        int32_t left, right, top;
    };
    auto runsof = [&](uint32_t y) {
        std::vector<Run> runs;
        const uint8_t* row = bits->data + size_t(y) * bits->bytesperline;
        for (int32_t x = 0; x < width;) {
            if (!((row[x / 8] >> (7 - x % 8)) & 1)) {
                x++;
                continue;
            }
            int32_t start = x;
            while (x < width && ((row[x / 8] >> (7 - x % 8)) & 1)) x++;
            runs.push_back({start, x, int32_t(y)});
        }
        return runs;
    };
    auto add = [&](const Run& r, int32_t bottom) {
        KSscreen->unionrectregion(region, {int16_t(r.left), int16_t(r.top), uint16_t(r.right - r.left),
                                           uint16_t(bottom - r.top)});
    };
    std::vector<Run> open;
    for (uint32_t y = 0; y <= height; y++) {
        std::vector<Run> runs = y < height ? runsof(y) : std::vector<Run>();
        bool same = runs.size() == open.size() &&
                    std::equal(runs.begin(), runs.end(), open.begin(),
                               [](const Run& a, const Run& b) { return a.left == b.left && a.right == b.right; });
        if (same) continue;
        for (const Run& r : open) add(r, int32_t(y));
        open = std::move(runs);
    }
    KSscreen->destroyimage(bits);
    return region;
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
