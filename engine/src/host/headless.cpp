/*
 * Acts as a window system held entirely in process memory. inject() brings the pointer, button and
 * key state up to date and then queues the event, so querypointer() and querykeys() can run ahead
 * of what nextevent() has handed out. Windows are owned by the stacking list, and the methods that
 * change one look it up there first, so an unlisted pointer is ignored rather than followed.
 * createwindow() and setgeometry() get pixels through makebuffer(), and capture() composes those
 * pixels on request.
 */
#include "headless.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int32_t SCREEN_WIDTH = 1280;
constexpr int32_t SCREEN_HEIGHT = 1024;

// Milliseconds of the monotonic clock.
uint32_t now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The narrowing to 32 bits wraps after 2^32 milliseconds, about 49.7 days, so two times are
    // best compared by their unsigned difference.
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

// The pixels come from calloc: a window's buffer is big enough to be fresh
// pages from the system, which calloc knows to be zero already, so pages
// nothing draws into are never touched (a script run headless draws little
// and each first touch of a page costs a trap).
struct FreePixels {
    // Memory from calloc has to go back through free; the default deleter would call delete[] on
    // it.
    void operator()(uint32_t* p) const { std::free(p); }
};

class HeadlessWindow : public KSHostWindow {
public:
    // Owns the storage that the window's buffer points into, so the two are replaced together in
    // makebuffer().
    std::unique_ptr<uint32_t[], FreePixels> pixels;
};

class HeadlessCursor : public KSHostCursor {};

// A button without a bit gives 0, which leaves the state unchanged in inject() while the event
// itself is still queued.
uint16_t buttonbit(uint8_t button) {
    switch (button) {
    case 1: return HM_BUTTON1;
    case 2: return HM_BUTTON2;
    case 3: return HM_BUTTON3;
    default: return 0;
    }
}

}  // namespace

KSHeadlessDisplay::KSHeadlessDisplay() {
    KSHostRect all{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    monitors.push_back({all, all});
}

KSHeadlessDisplay::~KSHeadlessDisplay() {
    for (KSHostWindow* w : stacking) delete w;
}

bool KSHeadlessDisplay::nextevent(KSHostEvent& event) {
    if (queue.empty()) return false;
    event = queue.front();
    queue.pop_front();
    return true;
}

void KSHeadlessDisplay::inject(const KSHostEvent& event) {
    KSHostEvent e = event;
    if (e.time == 0) e.time = now();
    // Only these kinds carry a position that counts; a key event's x and y do not move the
    // pointer.
    switch (e.kind) {
    case HE_BUTTON_DOWN:
    case HE_BUTTON_UP:
    case HE_MOTION:
    case HE_ENTER:
    case HE_LEAVE:
        pointerx = e.x;
        pointery = e.y;
        break;
    default:
        break;
    }
    // The event tells what was held before it; the state follows it.
    state = uint16_t((state & ~0xFFu) | (e.modifiers & 0xFFu));
    // Only the low byte of state was taken from the event, so bits above it last from one event to
    // the next until a button changes them here.
    if (e.kind == HE_BUTTON_DOWN) state |= buttonbit(e.button);
    if (e.kind == HE_BUTTON_UP) state &= uint16_t(~buttonbit(e.button));
    // A repeated key down adds no second entry, so querykeys() sees a held key once and a single
    // key up releases it.
    if (e.kind == HE_KEY_DOWN && std::find(keysdown.begin(), keysdown.end(), e.keysym) == keysdown.end())
        keysdown.push_back(e.keysym);
    if (e.kind == HE_KEY_UP) std::erase(keysdown, e.keysym);
    queue.push_back(e);
}

void KSHeadlessDisplay::setmonitors(std::vector<KSHostMonitor> list, bool notify) {
    // An empty list is ignored, which keeps at least one monitor in place for bounds() to measure.
    if (list.empty()) return;
    monitors = std::move(list);
    if (notify) {
        KSHostEvent e;
        e.kind = HE_DISPLAYS_CHANGED;
        e.time = now();
        queue.push_back(e);
    }
}

void KSHeadlessDisplay::querypointer(int32_t& x, int32_t& y, uint16_t& s) {
    x = pointerx;
    y = pointery;
    s = state;
}

// Moves the pointer silently: unlike inject(), it queues no motion event.
void KSHeadlessDisplay::warppointer(int32_t x, int32_t y) {
    pointerx = x;
    pointery = y;
}

// The extents pass through kshostbufferextent() with the desktop's size, so a buffer can be
// smaller than its window; capture() allows for that.
bool KSHeadlessDisplay::makebuffer(KSHostWindow* window, const KSHostRect& rect) {
    auto* w = static_cast<HeadlessWindow*>(window);
    KSHostRect desktop = bounds();
    int32_t width = kshostbufferextent(rect.width, desktop.width);
    int32_t height = kshostbufferextent(rect.height, desktop.height);
    std::unique_ptr<uint32_t[], FreePixels> pixels(
        static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), sizeof(uint32_t))));
    // The old pixels are still in place here, so a failed allocation leaves the window as it was.
    if (!pixels) return false;
    w->pixels = std::move(pixels);
    w->buffer = {reinterpret_cast<uint8_t*>(w->pixels.get()), width * 4, width, height};
    return true;
}

KSHostRect KSHeadlessDisplay::bounds() const {
    // Starting from 0 keeps the origin inside the result: a lone monitor at x 1280, 1280 wide,
    // gives left 0 and width 2560.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    for (const KSHostMonitor& m : monitors) {
        left = std::min(left, m.bounds.x);
        top = std::min(top, m.bounds.y);
        right = std::max(right, m.bounds.x + m.bounds.width);
        bottom = std::max(bottom, m.bounds.y + m.bounds.height);
    }
    return {left, top, right - left, bottom - top};
}

KSHostWindow* KSHeadlessDisplay::createwindow(const KSHostRect& rect) {
    if (rect.isempty()) return nullptr;
    auto w = std::make_unique<HeadlessWindow>();
    if (!makebuffer(w.get(), rect)) return nullptr;
    w->id = ++lastid;
    w->rect = rect;
    // A new window goes to the bottom, since the order follows showing. It is listed before
    // release() gives up ownership, so a failing insert still frees it.
    stacking.insert(stacking.begin(), w.get());
    return w.release();
}

void KSHeadlessDisplay::destroywindow(KSHostWindow* window) {
    auto at = std::find(stacking.begin(), stacking.end(), window);
    if (at == stacking.end()) return;
    stacking.erase(at);
    // Events still queued for it find no window.
    delete window;
}

void KSHeadlessDisplay::showwindow(KSHostWindow* window, bool show) {
    auto at = std::find(stacking.begin(), stacking.end(), window);
    if (at == stacking.end()) return;
    window->visible = show;
    // Hiding keeps the window's place in the stack; showing moves it to the top, even if it was
    // visible already.
    if (show) {
        stacking.erase(at);
        stacking.push_back(window);
    }
}

bool KSHeadlessDisplay::setgeometry(KSHostWindow* window, const KSHostRect& rect) {
    if (!ownswindow(window) || rect.isempty()) return false;
    // A pure move keeps the pixels. A change of size starts from a fresh zeroed buffer, and rect
    // is updated only once that buffer exists.
    if ((rect.width != window->rect.width || rect.height != window->rect.height) && !makebuffer(window, rect))
        return false;
    window->rect = rect;
    return true;
}

void KSHeadlessDisplay::raisewindow(KSHostWindow* window) {
    auto at = std::find(stacking.begin(), stacking.end(), window);
    if (at == stacking.end()) return;
    stacking.erase(at);
    stacking.push_back(window);
}

void KSHeadlessDisplay::iconify(KSHostWindow* window, bool on) {
    if (ownswindow(window)) window->iconified = on;
}

std::vector<uint32_t> KSHeadlessDisplay::querykeys(bool shifted) {
    std::vector<uint32_t> keys;
    for (uint32_t k : keysdown) {
        // The keys are kept as they were injected; letters type either case.
        if (k < 0x80 && std::isalpha(int(k))) k = uint32_t(shifted ? std::toupper(int(k)) : std::tolower(int(k)));
        // Duplicates are looked for after the case is folded: 'a' and 'A' both held come out as
        // one key.
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

KSHostWindow* KSHeadlessDisplay::findwindow(uint32_t id) const {
    for (KSHostWindow* w : stacking)
        if (w->id == id) return w;
    return nullptr;
}

bool KSHeadlessDisplay::ownswindow(const KSHostWindow* window) const {
    return std::find(stacking.begin(), stacking.end(), window) != stacking.end();
}

KSHostCursor* KSHeadlessDisplay::standardcursor(KSHostCursorShape) { return new HeadlessCursor; }

KSHostCursor* KSHeadlessDisplay::bitmapcursor(const KSHostCursorBits&) { return new HeadlessCursor; }

void KSHeadlessDisplay::freecursor(KSHostCursor* cursor) { delete cursor; }

bool KSHeadlessDisplay::capture(const KSHostRect& rect, uint32_t* out, int32_t stride) {
    if (rect.isempty() || !out) return false;
    // The stride counts bytes, and only the width * 4 bytes of each row are cleared, so padding
    // between rows keeps its contents.
    for (int32_t y = 0; y < rect.height; y++)
        std::memset(reinterpret_cast<uint8_t*>(out) + ptrdiff_t(y) * stride, 0, size_t(rect.width) * 4);
    KSRasterRect screen{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    KSRasterRect want{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    // Pixels off the screen stay 0, those on it become opaque black. For a rectangle at x -10 and
    // 20 wide, the first 10 pixels of a row stay 0 and the other 10 get 0xFF000000.
    KSRasterRect onscreen = ksrasterintersect(want, screen);
    for (int32_t y = onscreen.top; y < onscreen.bottom; y++) {
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + ptrdiff_t(y - rect.y) * stride);
        for (int32_t x = onscreen.left; x < onscreen.right; x++) row[x - rect.x] = 0xFF000000u;
    }
    for (const KSHostWindow* w : stacking) {
        if (!w->visible) continue;
        // Only what the window's buffer holds is shown; beyond it, black.
        KSRasterRect place{w->rect.x, w->rect.y, w->rect.x + std::min(w->rect.width, w->buffer.width),
                           w->rect.y + std::min(w->rect.height, w->buffer.height)};
        KSRasterRect v = ksrasterintersect(ksrasterintersect(place, onscreen), want);
        for (int32_t y = v.top; y < v.bottom; y++) {
            // Both offsets start from the clipped left edge: with the window at x 100 and the
            // capture at x 90, reading starts at column 0 and writing at column 10.
            const uint32_t* from = w->buffer.row(y - w->rect.y) + (v.left - w->rect.x);
            uint32_t* to = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + ptrdiff_t(y - rect.y) * stride) +
                           (v.left - rect.x);
            // The top byte is forced on, so whatever a window holds there, its pixels come out
            // opaque.
            for (int32_t x = 0; x < v.right - v.left; x++) to[x] = from[x] | 0xFF000000u;
        }
    }
    return true;
}

std::unique_ptr<KSHostDisplay> kshostheadless() { return std::make_unique<KSHeadlessDisplay>(); }
