// A screen for tests of the drawing code: its pixmaps are 32-bit memory
// buffers the raster context reads, its regions lists of rectangles. While
// one lives it is KSscreen; the screen before comes back when it goes.
#pragma once

#include <memory>
#include <vector>

#include "host/raster.h"
#include "object/screen.h"

class KSBufferScreen : public KSScreenBase {
public:
    struct Pixmap {
        KSDrawable drawable;  // first: the handle a pixmap is
        KSRasterBuffer buffer;
        std::vector<uint32_t> pixels;
    };
    struct Region {
        std::vector<KSRectangle> rects;
    };

    KSBufferScreen() : previous(KSscreen) { KSscreen = this; }
    ~KSBufferScreen() override { KSscreen = previous; }

    KSPixmap createpixmap(uint16_t width, uint16_t height, uint16_t) override {
        if (width == 0 || height == 0) return nullptr;
        auto p = std::make_unique<Pixmap>();
        p->pixels.assign(size_t(width) * height, 0);
        p->buffer = {reinterpret_cast<uint8_t*>(p->pixels.data()), width * 4, width, height};
        p->drawable = {DC_BITMAP, &p->buffer};
        pixmaps.push_back(std::move(p));
        return &pixmaps.back()->drawable;
    }
    bool lockpixmap(KSPixmap pixmap, void*& data, uint32_t& bytesperline) override {
        Pixmap* p = find(pixmap);
        data = p ? p->buffer.base : nullptr;
        bytesperline = p ? uint32_t(p->buffer.stride) : 0;
        return p != nullptr;
    }
    void freepixmap(KSPixmap& pixmap) override {
        for (size_t i = 0; i < pixmaps.size(); i++)
            if (&pixmaps[i]->drawable == pixmap) pixmaps.erase(pixmaps.begin() + ptrdiff_t(i));
        pixmap = nullptr;
    }
    KSRegion createregion() override {
        regions.push_back(std::make_unique<Region>());
        return reinterpret_cast<KSRegion>(regions.back().get());
    }
    void unionrectregion(KSRegion region, const KSRectangle& r) override {
        reinterpret_cast<Region*>(region)->rects.push_back(r);
    }
    static const std::vector<KSRectangle>& rectsof(KSRegion region) { return reinterpret_cast<Region*>(region)->rects; }

    std::vector<std::unique_ptr<Pixmap>> pixmaps;  // alive
    std::vector<std::unique_ptr<Region>> regions;

private:
    Pixmap* find(KSPixmap pixmap) {
        for (auto& p : pixmaps)
            if (&p->drawable == pixmap) return p.get();
        return nullptr;
    }
    KSScreenBase* previous;
};
