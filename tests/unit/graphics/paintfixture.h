// An image on a card of an editable stack, painted on as a user would:
// a tool is chosen and the pointer pressed, moved and released through the
// window-event router, on the headless screen device whose pixmaps hold
// real pixels. The paint settings the tests change are put back after.
#pragma once

#include <memory>
#include <string>

#include "graphics/image.h"
#include "graphics/painttools.h"
#include "host/headless.h"
#include "object/globalproperties.h"
#include "object/magnifyservices.h"
#include "platform/screendevice.h"
#include "../object/pointerfixture.h"

class PaintFixture : public PointerFixture {
protected:
    static constexpr uint32_t CLEAR = 0;  // what pixel() answers for a transparent pixel
    static constexpr uint32_t RED = 0xFF0000, BLUE = 0x0000FF, WHITE = 0xFFFFFF, BLACK = 0;

    void SetUp() override {
        PointerFixture::SetUp();
        device = std::make_unique<KSScreenDC>(std::make_unique<KSHeadlessDisplay>());
        device->open();
        KSscreen = device.get();
        saved = {KSlinesize, KSfilled, KScentered, KSpolysides, KSslices, KSroundradius, KSgrid,
                 KSbrushcolor, KSpencolor, KSstartangle, KSarcangle};
        KSlinesize = 0;
        KSfilled = false;
        KScentered = false;
        KSpolysides = 4;
        KSslices = 16;
        KSbrushcolor = color(RED);
        KSpencolor = color(BLUE);
        // A 3 x 3 brush and eraser with the hotspot in the middle, a
        // one-pixel spray.
        KSbrushshape[SHAPE_BRUSH] = square(3);
        KSbrushshape[SHAPE_ERASER] = square(3);
        KSbrushshape[SHAPE_SPRAY] = square(1);
        image = addimage({100, 50, 60, 40});
    }
    void TearDown() override {
        // Everything painted goes with the screen that made it.
        if (KSundos) KSundos->freestate();
        for (KSImage* i : images) i->freepixmaps();
        ksfreepaintbuffers();
        KSpaintpoints.clear();
        for (KSPaintShape& s : KSbrushshape) s = KSPaintShape();
        KSrightpaint = 0;
        std::tie(KSlinesize, KSfilled, KScentered, KSpolysides, KSslices, KSroundradius, KSgrid, KSbrushcolor,
                 KSpencolor, KSstartangle, KSarcangle) = saved;
        PointerFixture::TearDown();
    }

    static KSColor color(uint32_t rgb) {
        KSColor c;
        c.pixel = rgb;
        c.red = uint16_t(((rgb >> 16) & 0xFF) * 0x101);
        c.green = uint16_t(((rgb >> 8) & 0xFF) * 0x101);
        c.blue = uint16_t((rgb & 0xFF) * 0x101);
        return c;
    }
    static KSPaintShape square(uint16_t n) {
        KSPaintShape s;
        s.width = s.height = n;
        s.bytesperline = 4;
        s.data.assign(size_t(4) * n, 0);
        for (uint16_t y = 0; y < n; y++)
            for (uint16_t x = 0; x < n; x++) s.data[size_t(y) * 4 + x / 8] |= uint8_t(0x80 >> (x % 8));
        s.xhot = s.yhot = uint16_t(n / 2 + 1);
        return s;
    }

    // A new transparent image on the card, open for display.
    KSImage* addimage(KSRectangle r) {
        auto* i = new KSImage();
        i->setparent(card);
        i->setrect(r);
        i->attach(ATTACH_NEW);
        i->reopen();
        images.push_back(i);
        return i;
    }

    // The colour of a pixel of the image (image coordinates) without its
    // alpha byte, or CLEAR where the mask leaves it transparent.
    uint32_t pixel(int16_t x, int16_t y, KSImage* i = nullptr) {
        i = i ? i : image;
        if (!maskbit(x, y, i)) return CLEAR;
        KSBitmap* b = KSscreen->getimage(i->imagepixmap, x, y, 1, 1);
        uint32_t p = b ? KSscreen->getpixel(b, 0, 0) & 0xFFFFFF : 0xDEAD;
        KSscreen->destroyimage(b);
        return p;
    }
    bool maskbit(int16_t x, int16_t y, KSImage* i = nullptr) {
        i = i ? i : image;
        KSBitmap* b = KSscreen->getimage(i->maskpixmap, x, y, 1, 1);
        bool on = b && KSscreen->getpixel(b, 0, 0) != 0;
        KSscreen->destroyimage(b);
        // The bits hit tests and drawing read agree with the pixmap.
        EXPECT_EQ(i->maskbits && KSscreen->getpixel(i->maskbits, x, y) != 0, on) << x << "," << y;
        return on;
    }
    // One row of the image as a picture: '.' clear, 'R' red, 'B' blue,
    // 'W' white, 'K' black, '?' anything else.
    std::string row(int16_t y, int16_t from, int16_t to, KSImage* i = nullptr) {
        std::string s;
        for (int16_t x = from; x <= to; x++) {
            uint32_t p = pixel(x, y, i);
            s += p == CLEAR && !maskbit(x, y, i) ? '.' : p == RED ? 'R' : p == BLUE ? 'B' : p == WHITE ? 'W' : p == BLACK ? 'K' : '?';
        }
        return s;
    }
    // Whole picture as rows joined by '|'.
    std::string picture(KSImage* i = nullptr) {
        i = i ? i : image;
        std::string s;
        for (int16_t y = 0; y < i->getrect().height; y++) s += row(y, 0, int16_t(i->getrect().width - 1), i) + "|";
        return s;
    }

    // Pointer gestures in image coordinates of the test image.
    void at(int16_t x, int16_t y) { move(int16_t(image->getrect().x + x), int16_t(image->getrect().y + y)); }
    void drag(uint32_t tool, std::initializer_list<KSPoint> points, uint16_t button = 1) {
        KScurtool = tool;
        auto p = points.begin();
        at(p->x, p->y);
        press(button);
        for (++p; p != points.end(); ++p) at(p->x, p->y);
        release(button);
    }

    std::unique_ptr<KSScreenDC> device;
    KSImage* image = nullptr;
    std::vector<KSImage*> images;
    std::tuple<uint16_t, bool, bool, uint16_t, uint16_t, uint16_t, uint8_t, KSColor, KSColor, uint16_t, uint16_t> saved;
};
