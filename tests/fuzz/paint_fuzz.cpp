// The paint tools on gestures made of arbitrary bytes, as the pointer and
// scripted drags hand them over: an image of 1 x 1 to 64 x 48 pixels on
// the card of an open stack, then gestures of twelve bytes each:
//   tool, flags (1 filled, 2 centered, 4 grid, 8 round ends, 16 shift,
//   32 option, 64 command, 128 third button), line size and polygon sides,
//   then three points (press, two moves) of two signed bytes each, relative
//   to the image's top left; -128 and 127 stand for the far ends of the
//   coordinates;
//   then the brush and pen patterns: the source (its value divided by 3
//   leaves 0 to 9: the patterns as they are, plain colours, an image shown
//   on the card, hidden, on another card, in a substack, in a stack
//   destroyed when it closes, deleted once set, the image painted, a
//   built-in pattern; the remainder: the brush, the pen or both), the
//   image's size (1 to 16 by 1 to 16) or the built-in pattern's number,
//   and what happens to one of the sources before the press or, with 128,
//   while the stroke runs (its value and 7: nothing, hide, show, delete,
//   close its stack, open it again; its bits 3 to 6 pick the source).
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
#include <vector>

#include "graphics/image.h"
#include "graphics/painttools.h"
#include "host/headless.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/undo.h"
#include "platform/screendevice.h"
#include "script/debug.h"
#include "standalone/engine.h"
#include "fuzzseeds.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A stack of one card in a window of its own, open.
KSStack* openstack(const char* name, KSStack* main) {
    auto* s = new KSStack();
    s->setname(KSString(name));
    if (main) main->appendsubstack(s);
    else KSdispatcher->appendstack(s);
    KSCard* c = s->newcard();
    s->setrect({0, 0, 320, 240});
    c->resize(320, 240);
    s->openrect(1);
    return s;
}

// An image of pixels made from its id, shown at its size.
KSImage* makeimage(KSCard* on, uint16_t width, uint16_t height, uint32_t id, bool blackandwhite) {
    KSBitmap* b = ksnewbitmap(32, width, height, 0);
    for (uint16_t y = 0; y < height; y++)
        for (uint16_t x = 0; x < width; x++) {
            uint32_t v = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (id * 0xC2B2AE3Du);
            KSscreen->setpixel(b, x, y, 0xFF000000u | (blackandwhite ? ((v >> 7) & 1 ? 0xFFFFFF : 0) : v >> 8));
        }
    auto* i = new KSImage();
    i->setparent(on);
    i->setrect({int16_t(id % 300), int16_t(id % 200), width, height});
    i->compress(b, true, false);
    KSscreen->destroyimage(b);
    i->setid(id);
    i->attach(ATTACH_NEW);
    return i;
}

struct Engine {
    KSStack* stack = nullptr;
    KSWindow window = nullptr;
    KSImage* image = nullptr;
    KSCard* card = nullptr;
    KSCard* away = nullptr;
    KSStack* substack = nullptr;
    // Made by a run and gone at its end.
    KSStack* doomed = nullptr;
    std::vector<KSImage*> made;
    // The built-in patterns: images 137 to 299 of a library stack in use,
    // in the substack of a main stack that is never opened.
    std::vector<KSImage*> builtins;
    uint32_t nextid = 90000;

    Engine() {
        KSengine::openstate();
        KSnoui = true;
        auto* screen = new KSScreenDC(std::make_unique<KSHeadlessDisplay>());
        screen->open();
        KSscreen = screen;
        stack = new KSStack();
        stack->setname(KSString("paint"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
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
        away = stack->newcard();
        substack = openstack("sub", stack);
        auto* library = new KSStack();
        library->setname(KSString("library"));
        KSdispatcher->appendstack(library);
        library->newcard();
        auto* patterns = new KSStack();
        patterns->setname(KSString("patterns"));
        library->appendsubstack(patterns);
        KSCard* on = patterns->newcard();
        for (uint32_t id = 137; id <= 299; id++) builtins.push_back(makeimage(on, 8, 8, id, true));
    }

    // The brush and pen patterns from the source the bytes ask for.
    void setpatterns(uint8_t what, uint8_t size) {
        const uint32_t kind = what / 3 % 10;
        const bool brush = what % 3 != 1, pen = what % 3 != 0;
        if (kind == 0) return;
        if (kind == 1) {
            if (brush) kssetpaintpattern(true, 136, nullptr);
            if (pen) kssetpaintpattern(false, 136, nullptr);
            return;
        }
        KSImage* source = image;
        if (kind == 9) {
            source = builtins[size % builtins.size()];
        } else if (kind != 8) {
            KSCard* on = card;
            if (kind == 4) on = away;
            if (kind == 5) on = substack->getcurcard();
            if (kind == 6) {
                if (!doomed) {
                    doomed = openstack("doomed", nullptr);
                    doomed->setflag(true, F_DESTROY_STACK);
                }
                on = doomed->getcurcard();
            }
            source = makeimage(on, uint16_t((size & 15) + 1), uint16_t((size >> 4) + 1), nextid++, false);
            made.push_back(source);
            if (kind == 3) source->setsprop(P_VISIBLE, KSString("false"));
        }
        // Every image there is makes a pattern.
        if (brush) check(kssetpaintpattern(true, source->getid(), card));
        if (pen) check(kssetpaintpattern(false, source->getid(), card));
        if (kind == 7) remove(source);
    }

    // What a script does to a source: hides or shows it, deletes it,
    // closes its stack or opens it again. A stack closed with destroyStack
    // goes at the end of the event, with its images.
    void change(uint8_t what) {
        if (made.empty() || (what & 7) < 3) return;
        KSImage* source = made[(what >> 3 & 15) % made.size()];
        if (!source) return;
        switch (what & 7) {
        case 3:
        case 4:
            source->setsprop(P_VISIBLE, KSString((what & 7) == 3 ? "false" : "true"));
            break;
        case 5:
            remove(source);
            break;
        case 6:
            closestack(source->getstack());
            break;
        default:
            if (source->getstack() == substack && substack->getmode() == 0) substack->openrect(1);
            break;
        }
    }
    void remove(KSImage* source) {
        for (KSImage*& i : made)
            if (i == source) i = nullptr;
        check(source->del());
        delete source;
    }
    void closestack(KSStack* s) {
        if (s == substack) substack->close();
        if (s != doomed || !doomed) return;
        doomed->close();
        doomed->checkdestroy();
        for (KSImage*& i : made)
            if (i && i->getstack() == doomed) i = nullptr;
        ksdestroyqueued();
        doomed = nullptr;
    }
    // Every source made goes, and the patterns are plain colours again.
    void clearsources() {
        kssetpaintpattern(true, 136, nullptr);
        kssetpaintpattern(false, 136, nullptr);
        closestack(doomed);
        for (KSImage* i : made)
            if (i) remove(i);
        made.clear();
        if (substack->getmode() == 0) substack->openrect(1);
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

// A seed for each kind of pattern source: a 40 x 30 image, a 3 x 3 shape,
// and a stroke of every tool that paints with a pattern (the polygon
// ended by a double-click), each with a source of its own size and one
// of the changes, before the press or while the stroke runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const uint8_t painting[] = {0, 1, 2, 4, 6, 7, 8, 9 | 0x80, 10, 11, 12, 14};
    for (uint8_t kind = 0; kind < 10; kind++) {
        std::string seed = {40, 30, 0x33, 0x11, char(0xE0), char(0xE0), char(0xE0)};
        uint8_t n = 0;
        for (uint8_t tool : painting) {
            const uint8_t gesture[] = {tool, uint8_t(n % 2), 2, 5, 5, 20, 15, 30, 25, uint8_t(kind * 3 + n % 3),
                                       uint8_t(n * 0x35), uint8_t(n * 0x49 % 256)};
            seed.append(reinterpret_cast<const char*>(gesture), sizeof gesture);
            n++;
        }
        ksfuzzseeds(("paint" + std::to_string(kind)).c_str(), {seed});
    }
    return 0;
}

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
    for (; end - data >= 12; data += 12) {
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
        e.setpatterns(data[9], data[10]);
        if (!(data[11] & 128)) e.change(data[11]);
        e.point(coordinate(data[3], rect.x), coordinate(data[4], rect.y));
        e.press(button);
        if (data[11] & 128) e.change(data[11]);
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
    e.clearsources();
    return 0;
}
