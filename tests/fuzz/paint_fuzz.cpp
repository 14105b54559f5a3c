// The paint tools on gestures made of arbitrary bytes, as the pointer and
// scripted drags hand them over: an image of 1 x 1 to 64 x 48 pixels on
// the card of an open stack, then gestures of nine bytes each:
//   tool, flags (1 filled, 2 centered, 4 grid, 8 round ends, 16 shift,
//   32 option, 64 command, 128 third button), line size and polygon sides,
//   then three points (press, two moves) of two signed bytes each, relative
//   to the image's top left; -128 and 127 stand for the far ends of the
//   coordinates.
// Two bytes after the size, before the gestures, give the brush, eraser
// and spray shape: its size and hot spot, its bits drawn from the input.
// No buffer may be read or written outside, no stroke may stay in
// progress after its release, and the mask the hit tests read must agree
// with the mask pixmap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "graphics/image.h"
#include "graphics/painttools.h"
#include "host/headless.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/undo.h"
#include "platform/screendevice.h"
#include "script/debug.h"
#include "standalone/engine.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct Engine {
    KSStack* stack = nullptr;
    KSWindow window = nullptr;
    KSImage* image = nullptr;

    Engine() {
        KSengine::openstate();
        KSnoui = true;
        auto* screen = new KSScreenDC(std::make_unique<KSHeadlessDisplay>());
        screen->open();
        KSscreen = screen;
        stack = new KSStack();
        stack->setname(KSString("paint"));
        KSdispatcher->appendstack(stack);
        KSCard* card = stack->newcard();
        stack->setrect({0, 0, 400, 300});
        card->resize(400, 300);
        KSdefaultstack = KSstaticstack = stack;
        window = stack->makeheadlesswindow();
        stack->openrect(1);
        stack->focusin();
        image = new KSImage();
        image->setparent(card);
        image->setrect({100, 100, 1, 1});
        image->attach(ATTACH_NEW);
    }

    void point(int16_t x, int16_t y) {
        KSmousex = x;
        KSmousey = y;
        KSmousestack = stack;
        KSdispatcher->wmfocus(window, x, y);
    }
    void press(uint16_t which) {
        KSbuttonstate = uint16_t(KSbuttonstate | (1u << (which - 1)));
        KSdispatcher->wmdown(window, which);
    }
    void release(uint16_t which) {
        KSbuttonstate = uint16_t(KSbuttonstate & ~(1u << (which - 1)));
        KSdispatcher->wmup(window, which);
    }
};

Engine& engine() {
    static Engine* e = new Engine();
    return *e;
}

int16_t coordinate(uint8_t byte, int16_t origin) {
    auto v = int8_t(byte);
    if (v == -128) return INT16_MIN;
    if (v == 127) return INT16_MAX;
    return int16_t(origin + v);
}

KSPaintShape shapefrom(const uint8_t*& data, const uint8_t* end, uint8_t size, uint8_t hot) {
    KSPaintShape s;
    s.width = uint16_t(size & 15);
    s.height = uint16_t(size >> 4);
    s.bytesperline = uint16_t((s.width + 7) / 8);
    s.xhot = uint16_t(hot & 15);
    s.yhot = uint16_t(hot >> 4);
    s.data.resize(size_t(s.bytesperline) * s.height);
    for (uint8_t& b : s.data) b = data < end ? *data++ : 0xFF;
    return s;
}

const uint32_t tools[] = {TOOL_BRUSH,     TOOL_BUCKET,  TOOL_CURVE,     TOOL_DROPPER, TOOL_ERASER, TOOL_LASSO,
                          TOOL_LINE,      TOOL_OVAL,    TOOL_PENCIL,    TOOL_POLYGON, TOOL_RECTANGLE,
                          TOOL_REGULAR,   TOOL_ROUNDRECT, TOOL_SELECT,  TOOL_SPRAY,   TOOL_TEXT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Engine& e = engine();
    KSImage* image = e.image;
    const uint8_t* end = data + size;
    // A new picture of the size asked for.
    image->freepixmaps();
    image->freedata(true);
    image->setrect({100, 100, uint16_t(data[0] % 64 + 1), uint16_t(data[1] % 48 + 1)});
    image->reopen();
    uint8_t shapesize = data[2], shapehot = data[3];
    data += 4;
    KSPaintShape shape = shapefrom(data, end, shapesize, shapehot);
    for (KSPaintShape& s : KSbrushshape) s = shape;
    const KSRectangle rect = image->getrect();
    for (; end - data >= 9; data += 9) {
        uint8_t flags = data[1];
        KSfilled = flags & 1;
        KScentered = flags & 2;
        KSgrid = uint8_t((flags >> 2) & 1);
        KSroundends = flags & 8;
        KSlinesize = uint16_t(data[2] & 7);
        KSpolysides = uint16_t(data[2] >> 3);
        KSmodifierstate = uint16_t(((flags & 16) ? PAINT_SHIFT : 0) | ((flags & 32) ? PAINT_OPTION : 0) |
                                   ((flags & 64) ? PAINT_COMMAND : 0));
        uint16_t button = (flags & 128) ? 3 : 1;
        KScurtool = tools[data[0] % std::size(tools)];
        e.point(coordinate(data[3], rect.x), coordinate(data[4], rect.y));
        e.press(button);
        e.point(coordinate(data[5], rect.x), coordinate(data[6], rect.y));
        e.point(coordinate(data[7], rect.x), coordinate(data[8], rect.y));
        e.release(button);
        if (image->getstate(IS_POLYGON) && (data[0] & 0x80)) {
            // A double-click ends the polygon; otherwise it stays open for
            // the next gesture's presses.
            KSbuttonstate = uint16_t(1u << (button - 1));
            image->doubledown(button);
            KSbuttonstate = 0;
            image->doubleup(button);
        }
        KSmodifierstate = 0;
        check(!image->getstate(IS_TOOL) || image->getstate(IS_POLYGON));
        check(KSbrushbitmap == nullptr);
    }
    // An open polygon or a floating selection ends before the picture goes.
    if (image->getstate(IS_POLYGON)) image->endpaint();
    if (KSselectionimage) KSselectionimage->endedit();
    KScurtool = TOOL_BROWSE;
    KSrightpaint = 0;
    // The bits the hit tests read are the mask pixmap's.
    if (image->maskpixmap && image->maskbits) {
        KSBitmap* b = KSscreen->getimage(image->maskpixmap, 0, 0, rect.width, rect.height);
        check(b != nullptr);
        for (int16_t y = 0; y < rect.height; y++)
            for (int16_t x = 0; x < rect.width; x++)
                check((KSscreen->getpixel(b, x, y) != 0) == (KSscreen->getpixel(image->maskbits, x, y) != 0));
        KSscreen->destroyimage(b);
    }
    image->recompress();
    check(image->datawidth == rect.width && image->dataheight == rect.height);
    if (KSundos) KSundos->freestate();
    ksfreepaintbuffers();
    return 0;
}
