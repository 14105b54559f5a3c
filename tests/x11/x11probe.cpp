// Runs the screen device on the X11 back-end of $DISPLAY for the shell
// checks beside it. Its waits for the server and the user end at a
// deadline of 30 seconds, scaled by WM_TEST_TIME_SCALE.
//
//   x11probe metrics [X Y W H]
//                           "WIDTHxHEIGHT", then one line a display:
//                           "index x y width height / x y width height";
//                           with an area, while the root window publishes
//                           it as the work area
//   x11probe fill X Y W H [plain]
//                           shows a window of that place filled with red
//                           (plain: without shared memory), says "ready",
//                           and once standard input closes prints the pixel
//                           the device reads of the screen at the window's
//                           centre as "r,g,b"
//   x11probe events         shows a window at 50,50 of 200 x 200, says
//                           "ready", and prints the events the pump
//                           delivers until a key is released (30 seconds
//                           at most), one a line
//   x11probe select         shows a window at 50,50 of 200 x 200 and takes
//                           two snapshots the user selects, saying "ready"
//                           before each and printing the area each took as
//                           "x,y,width,height"
//   x11probe stack MODE [fixed] [blend N] [shape] [color R,G,B] [cards N]
//                           opens a stack "main" at 20,20 (the default stack)
//                           and a stack "probe" of that window mode at
//                           300,200 of 200 x 150 (resizable unless fixed;
//                           shaped: two rectangles within 10,10,110,110;
//                           of that background colour; with N cards, the
//                           first shown), says "ready", the two
//                           window ids, and once a key is released (30
//                           seconds at most) prints what the probe's card
//                           heard and where the last click was in it
//                           ("click X,Y")
//   x11probe randr          changes the monitors through a connection of its
//                           own (nothing, a monitor of the left half added,
//                           then removed) and prints after each what the
//                           device posted and how many displays it has,
//                           then the messages
//   x11probe printdialog    shows the print dialog and prints what it
//                           chose: "printer NAME", "pdf PATH" or "cancelled"
//   x11probe resize         shows a window at 50,50 of 200 x 200, asks for
//                           300 x 200 and at once for 300 x 250, and prints
//                           the sizes the pump delivers until the last one
//                           (10 seconds at most), "configure W H" a line
//   x11probe wmclose ID     asks the window of that id to close, as a
//                           window manager's close button does (the
//                           WM_DELETE_WINDOW message of WM_PROTOCOLS)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/display.h"
#include "object/card.h"
#include "object/colors.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "platform/printsession.h"
#include "platform/screendevice.h"
#include "platform/platform.h"
#include "script/handler.h"
#include "script/variable.h"
#include "standalone/engine.h"
#include "../unit/testtime.h"

namespace {

class Probe : public KSScreenDC {
public:
    using KSScreenDC::KSScreenDC;
    bool exposed = false;
    bool keyreleased = false;
    bool logging = false;
    std::vector<std::pair<int32_t, int32_t>> configured;

protected:
    void deliverevent(const KSHostEvent& e, bool&) override {
        const char* what = nullptr;
        switch (e.kind) {
        case HE_BUTTON_DOWN: what = "down"; break;
        case HE_BUTTON_UP: what = "up"; break;
        case HE_KEY_DOWN: what = "key"; break;
        case HE_KEY_UP:
            what = "keyup";
            keyreleased = true;
            break;
        case HE_MOTION: what = "move"; break;
        case HE_EXPOSE: exposed = true; break;
        case HE_CONFIGURE: configured.emplace_back(e.area.width, e.area.height); break;
        default: break;
        }
        if (!what || !logging) return;
        if (e.kind == HE_KEY_DOWN || e.kind == HE_KEY_UP) std::printf("%s %s\n", what, e.text);
        else if (e.kind == HE_MOTION) std::printf("%s %d,%d\n", what, e.x, e.y);
        else std::printf("%s %u %d,%d\n", what, unsigned(e.button), e.x, e.y);
    }
};

std::unique_ptr<Probe> opendevice(bool useshm = true) {
    std::unique_ptr<KSHostDisplay> display = kshostx11(nullptr, useshm);
    if (!display) {
        std::fprintf(stderr, "x11probe: can't open the display\n");
        std::exit(2);
    }
    auto device = std::make_unique<Probe>(std::move(display));
    device->open();
    return device;
}

// A shown window filled with one colour, once the server has shown it.
KSHostWindow* showwindow(Probe& device, KSHostRect r, uint32_t fill) {
    KSHostWindow* w = device.gethost().createwindow(r);
    if (!w) std::exit(2);
    for (int y = 0; y < r.height; y++)
        for (int x = 0; x < r.width; x++) w->buffer.row(y)[x] = fill;
    device.gethost().showwindow(w, true);
    double end = KSOS::time() + wmtest::deadline(30);
    while (!device.exposed && KSOS::time() < end) device.wait(0.05, true, false);
    device.flush(reinterpret_cast<KSWindow>(w));
    return w;
}

int metrics(const long* workarea) {
    Display* other = XOpenDisplay(nullptr);
    if (!other) return 2;
    Window root = DefaultRootWindow(other);
    Atom atom = XInternAtom(other, "_NET_WORKAREA", False);
    if (workarea)
        XChangeProperty(other, root, atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(workarea), 4);
    else
        XDeleteProperty(other, root, atom);
    XSync(other, False);
    auto device = opendevice();
    std::printf("%ux%u\n", device->getwidth(), device->getheight());
    const KSDisplay* list;
    uint32_t n = device->getdisplays(list);
    for (uint32_t i = 0; i < n; i++) {
        const KSRectangle &v = list[i].viewport, &w = list[i].workarea;
        std::printf("%u %d %d %u %u / %d %d %u %u\n", list[i].index, v.x, v.y, v.width, v.height, w.x, w.y,
                    w.width, w.height);
    }
    XDeleteProperty(other, root, atom);
    XCloseDisplay(other);
    return 0;
}

int fill(int x, int y, int w, int h, bool useshm) {
    auto device = opendevice(useshm);
    showwindow(*device, {x, y, w, h}, 0xFFFF0000);
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    KSRectangle r{int16_t(x + w / 2), int16_t(y + h / 2), 1, 1};
    KSBitmap* b = device->snapshot(r, nullptr, nullptr, nullptr);
    if (!b) return 1;
    uint32_t p = reinterpret_cast<uint32_t*>(b->data)[0];
    std::printf("%u,%u,%u\n", (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    device->destroyimage(b);
    return 0;
}

int events() {
    auto device = opendevice();
    showwindow(*device, {50, 50, 200, 200}, 0xFF808080);
    device->logging = true;
    std::printf("ready\n");
    std::fflush(stdout);
    double end = KSOS::time() + wmtest::deadline(30);
    while (!device->keyreleased && KSOS::time() < end) device->wait(0.05, true, false);
    return device->keyreleased ? 0 : 1;
}

int resize() {
    auto device = opendevice();
    KSHostWindow* w = showwindow(*device, {50, 50, 200, 200}, 0xFF808080);
    device->configured.clear();
    device->gethost().setgeometry(w, {50, 50, 300, 200});
    device->gethost().setgeometry(w, {50, 50, 300, 250});
    auto last = [&] { return !device->configured.empty() && device->configured.back() == std::make_pair(300, 250); };
    double end = KSOS::time() + 10;
    while (!last() && KSOS::time() < end) device->wait(0.05, true, false);
    for (const auto& [width, height] : device->configured) std::printf("configure %d %d\n", width, height);
    return 0;
}

int selectareas() {
    auto device = opendevice();
    showwindow(*device, {50, 50, 200, 200}, 0xFF808080);
    for (int i = 0; i < 2; i++) {
        std::printf("ready\n");
        std::fflush(stdout);
        KSRectangle r{};
        KSBitmap* b = device->snapshot(r, nullptr, nullptr, nullptr);
        std::printf("%d,%d,%u,%u\n", r.x, r.y, r.width, r.height);
        if (!b) return 1;
        device->destroyimage(b);
    }
    return 0;
}

int randr() {
    auto device = opendevice();
    // The message goes to the current card of the default stack.
    KSengine::openstate();
    auto* stack = new KSStack();
    stack->newcard();
    KSdispatcher->appendstack(stack);
    KSdefaultstack = stack;
    Display* other = XOpenDisplay(nullptr);
    if (!other) return 2;
    Window root = DefaultRootWindow(other);
    int width = DisplayWidth(other, DefaultScreen(other)), height = DisplayHeight(other, DefaultScreen(other));
    int mmwidth = DisplayWidthMM(other, DefaultScreen(other)), mmheight = DisplayHeightMM(other, DefaultScreen(other));
    XRRMonitorInfo m{};
    m.name = XInternAtom(other, "HALF", False);
    m.width = width / 2;
    m.height = height;
    m.mwidth = mmwidth / 2;
    m.mheight = mmheight;
    // A new physical size keeps the monitors and tells every client of a
    // change of the screen.
    auto step = [&](const char* what, void (*change)(Display*, Window, XRRMonitorInfo&)) {
        if (change) change(other, root, m);
        XRRSetScreenSize(other, root, width, height, ++mmwidth, mmheight);
        XSync(other, False);
        device->wait(0.5, false, false);
        const KSDisplay* list;
        uint32_t n = device->getdisplays(list);
        std::printf("%s: posted %u, displays %u\n", what, device->getnpendingmessages(), n);
    };
    step("nothing changed", nullptr);
    step("a monitor added", [](Display* d, Window r, XRRMonitorInfo& info) { XRRSetMonitor(d, r, &info); });
    step("the monitor removed", [](Display* d, Window r, XRRMonitorInfo& info) { XRRDeleteMonitor(d, r, info.name); });
    XCloseDisplay(other);
    for (uint32_t i = 0; i < device->getnpendingmessages(); i++)
        std::printf("%s\n", device->getpendingmessage(i).message);
    KSdefaultstack = nullptr;
    device.reset();
    KSengine::closestate();
    return 0;
}

int stackwindow(int argc, char** argv) {
    std::unique_ptr<KSHostDisplay> display = kshostx11(nullptr, true);
    if (!display) return 2;
    KSengine::openstate();
    auto device = std::make_unique<KSScreenDC>(std::move(display));
    KSscreen = device.get();
    device->open();
    uint32_t mode = uint32_t(std::atoi(argv[2]));
    auto make = [](const char* name, KSRectangle r) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        s->newcard()->resize(r.width, r.height);
        s->setrect(r);
        return s;
    };
    // A key released in either stack ends the wait: keys go to the active
    // window, which a palette never becomes.
    const char* finish = "on rawKeyUp k\n  global finished\n  put true into finished\n  pass rawKeyUp\nend rawKeyUp\n";
    KSStack* main = make("main", {20, 20, 200, 100});
    main->getcurcard()->setscript(KSString(finish));
    main->openrect(WM_TOPLEVEL);
    KSdefaultstack = main;
    main->realize();
    device->openwindow(main->getwindow(), false);
    KSStack* probe = make("probe", {300, 200, 200, 150});
    probe->setflag(true, F_RESIZABLE);
    for (int i = 3; i < argc; i++) {
        if (!std::strcmp(argv[i], "fixed")) probe->setflag(false, F_RESIZABLE);
        if (!std::strcmp(argv[i], "blend") && i + 1 < argc) probe->setblendlevel(uint8_t(std::atoi(argv[++i])));
        if (!std::strcmp(argv[i], "shape")) probe->setshaperegion({{10, 10, 100, 50}, {10, 60, 50, 50}});
        if (!std::strcmp(argv[i], "color") && i + 1 < argc) probe->setcolor(CR_BACKGROUND, KSString(argv[++i]));
        if (!std::strcmp(argv[i], "cards") && i + 1 < argc)
            for (int n = std::atoi(argv[++i]); n > 1; n--) probe->newcard()->resize(200, 150);
    }
    probe->getcurcard()->setscript(KSString(
        "on mouseUp b\n  global trace\n  put \"mouseUp\" && b & return after trace\nend mouseUp\n"
        "on keyDown k\n  global trace\n  put \"keyDown\" && k & return after trace\nend keyDown\n" +
        std::string(finish)));
    // A script that does not compile would hear nothing: say so at once.
    if (!probe->getcurcard()->parsescript(false, true)) {
        std::fprintf(stderr, "x11probe: the card's script does not compile\n");
        return 2;
    }
    // A modal dialog's open waits until it closes; with the quit flag up
    // it returns at once and leaves the dialog open for the checks.
    KSquit = mode == WM_MODAL || mode == WM_SHEET;
    probe->openrect(mode);
    KSquit = false;
    probe->realize();
    for (int i = 3; i < argc; i++)
        if (!std::strcmp(argv[i], "icon")) {
            const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
            device->setwindowicon(probe->getwindow(), pixels, 2, 2);
        }
    device->openwindow(probe->getwindow(), false);
    // One step of the wait draws the cards into their windows.
    device->wait(0, true, false);
    device->gethost().flush();
    auto idof = [](KSStack* s) { return reinterpret_cast<KSHostWindow*>(s->getwindow())->id; };
    std::printf("ready %u %u\n", idof(main), idof(probe));
    std::fflush(stdout);
    auto global = [](const char* name) {
        KSVariable* v = ksfindglobal(KSString(name), false);
        if (!v) return std::string();
        KSExecContext ep;
        v->eval(ep);
        return ep.gettext().str();
    };
    double end = KSOS::time() + wmtest::deadline(30);
    while (global("finished") != "true" && KSOS::time() < end) device->wait(0.05, true, false);
    std::printf("%s", global("trace").c_str());
    std::printf("click %d,%d\n", KSclickx, KSclicky);
    probe->destroywindow();
    main->destroywindow();
    KSdefaultstack = nullptr;
    KSscreen = nullptr;
    device.reset();
    KSengine::closestate();
    return 0;
}

int printdialog() {
    std::unique_ptr<KSHostDisplay> display = kshostx11(nullptr, true);
    if (!display) return 2;
    KSengine::openstate();
    auto device = std::make_unique<KSScreenDC>(std::move(display));
    KSscreen = device.get();
    device->open();
    if (!ksprintdialog() || !KSprintchoice) std::printf("cancelled\n");
    else if (KSprintchoice->kind == KSPrintChoice::PDF_FILE) std::printf("pdf %s\n", KSprintchoice->path.c_str());
    else std::printf("printer %s\n", KSprintchoice->printer.c_str());
    KSscreen = nullptr;
    device.reset();
    KSengine::closestate();
    return 0;
}

int wmclose(const char* id) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x11probe: can't open the display\n");
        return 2;
    }
    Window w = Window(std::strtoul(id, nullptr, 0));
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 2 && !std::strcmp(argv[1], "metrics")) return metrics(nullptr);
    if (argc == 6 && !std::strcmp(argv[1], "metrics")) {
        long area[4] = {std::atol(argv[2]), std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5])};
        return metrics(area);
    }
    if ((argc == 6 || argc == 7) && !std::strcmp(argv[1], "fill"))
        return fill(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    argc == 6 || std::strcmp(argv[6], "plain") != 0);
    if (argc == 2 && !std::strcmp(argv[1], "events")) return events();
    if (argc == 2 && !std::strcmp(argv[1], "select")) return selectareas();
    if (argc == 2 && !std::strcmp(argv[1], "resize")) return resize();
    if (argc == 2 && !std::strcmp(argv[1], "randr")) return randr();
    if (argc >= 3 && !std::strcmp(argv[1], "stack")) return stackwindow(argc, argv);
    if (argc == 2 && !std::strcmp(argv[1], "printdialog")) return printdialog();
    if (argc == 3 && !std::strcmp(argv[1], "wmclose")) return wmclose(argv[2]);
    std::fprintf(stderr, "usage: x11probe metrics [X Y W H] | fill X Y W H [plain] | events | select | randr | stack MODE [fixed] [blend N] [shape] [color R,G,B] | printdialog | resize | wmclose ID\n");
    return 2;
}
