/*
 * Sets up and tears down the engine's screen over a display back-end, and answers questions about
 * displays, pointer and modifiers. ksnewscreendevice takes the back-end, publishes the device as
 * KSscreen and opens it; open fixes a 32-bit direct-colour layout and makes the blank cursor, and
 * close gives back what the device holds. Screen sizes come from a display list that getdisplays
 * reads on first use and checkdisplays reads again. Drawing goes into a drawable's pixel buffer
 * through a raster context, and flush then presents a window's buffer.
 */
#include "screendevice.h"

#include <algorithm>
#include <cstring>

#include "object/colors.h"
#include "object/font.h"
#include "object/enginestate.h"
#include "object/object.h"
#include "platform/nativetheme.h"
#include "platform/rastercontext.h"
#include "platform/platform.h"
#include "script/check.h"
#include "script/execcontext.h"

namespace {

// Values outside the range stop at its ends instead of wrapping: 40000 becomes 32767, where a
// plain cast would give -25536.
int16_t toint16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }
uint16_t touint16(int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, 65535)); }

KSRectangle torectangle(const KSHostRect& r) {
    return {toint16(r.x), toint16(r.y), touint16(r.width), touint16(r.height)};
}

bool samedisplays(const std::vector<KSDisplay>& a, const std::vector<KSDisplay>& b) {
    auto same = [](const KSRectangle& p, const KSRectangle& q) {
        return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
    };
    // Equal sizes are needed before the loop, which indexes b by a's length. Order counts too: the
    // same monitors listed in another order are a change.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].index != b[i].index || !same(a[i].viewport, b[i].viewport) || !same(a[i].workarea, b[i].workarea))
            return false;
    return true;
}

}  // namespace

uint16_t ksmodifiersof(uint16_t host) {
    // Control is the command key, Alt the option key and Super the control key.
    uint16_t m = 0;
    if (host & HM_SHIFT) m |= MS_SHIFT;
    if (host & HM_CONTROL) m |= MS_COMMAND;
    if (host & HM_ALT) m |= MS_OPTION;
    if (host & HM_SUPER) m |= MS_CONTROL;
    if (host & HM_CAPS_LOCK) m |= MS_CAPS_LOCK;
    return m;
}

KSScreenDC::KSScreenDC(std::unique_ptr<KSHostDisplay> display) : host(std::move(display)) {}

// The back-end is a member and is destroyed only after this body, so close can still use it. A
// device closed earlier is not closed twice.
KSScreenDC::~KSScreenDC() {
    if (opened) close(true);
}

bool KSScreenDC::open() {
    depth = 32;
    screentype = 5;  // direct colour
    // With these shifts and 8 bits a channel, red 0x12, green 0x34 and blue 0x56 make the pixel
    // 0x123456.
    redshift = 16;
    greenshift = 8;
    blueshift = 0;
    redwidth = greenwidth = bluewidth = 8;
    fixedcolors = true;
    pointergrab = buttondown = false;
    opened = true;
    // The pulsing default ring is drawn from the time since the screen opened.
    KSthemeanimationstart = KSthemeanimationnow = KSOS::time();
    const KSDisplay* list;
    getdisplays(list);
    ksinitcolors();
    // Entry 0 is the blank cursor: every bit clear.
    auto* blank = new KSCursorHandle;
    blank->host = host->bitmapcursor(blank->bits);
    KScursors[0] = blank;
    return true;
}

bool KSScreenDC::close(bool) {
    closemenus();
    lastmenubar = nullptr;
    if (themebackground) freepixmap(themebackground);
    if (metalbackground) freepixmap(metalbackground);
    if (backdrop) host->destroywindow(backdrop);
    backdrop = nullptr;
    backdropshown[0] = backdropshown[1] = false;
    // These may name windows that outlive the closed device's state, so none is kept.
    activewindow = mousewindow = frontwindow = nullptr;
    mousestackset = false;
    for (uint32_t i = 1; i < KSNCURSORS; i++) {
        freecursor(KScursors[i]);
        KScursors[i] = nullptr;
    }
    freecursor(KScursors[0]);
    KScursors[0] = nullptr;
    opened = false;
    return true;
}

void KSScreenDC::getvendorname(KSExecContext& ep) { ep.copysvalue(KSString(host->getvendor().c_str())); }

int32_t KSScreenDC::textwidth(KSFont* font, const char* text, uint16_t length, bool) {
    if (!font || !text || length == 0) return 0;
    return int32_t(kstextwidth(font, text, length));
}

// No caller reaches these on a direct-colour screen.
void KSScreenDC::readcolormap(KSColor*, uint16_t) { KS_CHECK(false, "false"); }
void KSScreenDC::storecolormap() { KS_CHECK(false, "false"); }

uint32_t KSScreenDC::getdisplays(const KSDisplay*& list) {
    if (displays.empty()) {
        uint32_t index = 0;
        for (const KSHostMonitor& m : host->getmonitors())
            displays.push_back({index++, torectangle(m.bounds), torectangle(m.workarea)});
        // A back-end that reports no monitor still gives one 1 x 1 display, so getwidth and
        // getheight can read entry 0 without a test.
        if (displays.empty()) {
            KSRectangle all{0, 0, 1, 1};
            displays.push_back({0, all, all});
        }
    }
    // The pointer leads into the cached vector and is stale once checkdisplays clears it; callers
    // should not keep it.
    list = displays.data();
    return uint32_t(displays.size());
}

void KSScreenDC::checkdisplays() {
    const KSDisplay* list;
    // Fills an unread list first; otherwise the first reading would be compared with an empty one
    // and pass for a change.
    getdisplays(list);
    std::vector<KSDisplay> before = displays;
    displays.clear();
    getdisplays(list);
    if (samedisplays(before, displays)) return;
    if (KSObject* card = ksdefaultcard()) delaymessage(card, ksstrdup("desktopChanged"));
}

uint16_t KSScreenDC::getwidth() {
    const KSDisplay* list;
    getdisplays(list);
    return list[0].viewport.width;
}

uint16_t KSScreenDC::getheight() {
    const KSDisplay* list;
    getdisplays(list);
    return list[0].viewport.height;
}

bool KSScreenDC::ownswindow(KSHostWindow* w) const { return w && host->ownswindow(w); }

void KSScreenDC::flush(KSWindow window) {
    KSHostWindow* w = hostwindow(window);
    // A null window or one the back-end does not own is ignored, before its buffer is touched.
    if (!ownswindow(w)) return;
    host->present(w, {0, 0, w->buffer.width, w->buffer.height});
    host->flush();
}

void KSScreenDC::beep() { host->beep(beeppitch, beepduration); }

KSContext* KSScreenDC::createcontext(KSDrawable* d, bool alpha, bool type1) {
    if (!d) return nullptr;
    const KSRasterBuffer* pixels = pixelsof(d);
    // The context draws in the drawable's own pixels and does not own them, so it must not be used
    // after they are freed. Note that alpha and type1 change places in this call.
    return pixels ? KSRasterContext::createonbuffer(*pixels, type1, alpha) : nullptr;
}

KSContext* KSScreenDC::createoffscreencontext(uint16_t width, uint16_t height, bool alpha, bool type1) {
    return KSRasterContext::createoffscreen(width, height, type1, alpha);
}

void KSScreenDC::freecontext(KSContext* context) { delete context; }

KSDrawable* KSScreenDC::getrootdrawable() {
    static KSDrawable root;
    // One static record serves every call and is reset each time, so a caller's changes to it do
    // not last.
    root = {DC_WINDOW, nullptr};
    return &root;
}

void KSScreenDC::querymouse(int16_t& x, int16_t& y) {
    int32_t gx, gy;
    uint16_t state;
    host->querypointer(gx, gy, state);
    x = toint16(gx);
    y = toint16(gy);
}

uint8_t KSScreenDC::querymods() {
    int32_t x, y;
    uint16_t state;
    host->querypointer(x, y, state);
    // Asking also refreshes the engine's shared modifier state; the answer is its low 8 bits.
    KSmodifierstate = ksmodifiersof(state);
    return uint8_t(KSmodifierstate);
}

KSScreenBase* ksnewscreendevice(std::unique_ptr<KSHostDisplay> display) {
    if (!display) return nullptr;
    auto* screen = new KSScreenDC(std::move(display));
    // The engine's colours are allocated on the engine's screen as it opens.
    KSscreen = screen;
    screen->open();
    return screen;
}
