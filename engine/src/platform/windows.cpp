// The screen device's windows: showing, hiding, raising and titling them,
// the active window and the front document window, window layers, the
// backdrop behind the stacks, fitting rectangles to the screen and the
// flat window backgrounds.
#include <algorithm>
#include <cstring>

#include "object/card.h"
#include "object/context.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "platform/screendevice.h"
#include "script/rectangles.h"
#include "script/textconvert.h"

namespace {

bool isordinary(uint32_t mode) { return mode != 0 && mode < WM_PULLDOWN; }
bool isspecial(uint32_t mode) {
    return mode == WM_PALETTE || mode == WM_MODAL || (mode >= WM_PULLDOWN && mode <= WM_OPTION);
}

KSHostRect tohost(const KSRectangle& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

KSScreenDC::WindowInfo* KSScreenDC::infoof(KSWindow w) {
    auto found = windowinfo.find(hostwindow(w));
    return found == windowinfo.end() ? nullptr : &found->second;
}

uint32_t KSScreenDC::getwindowmode(KSWindow w) const {
    auto found = windowinfo.find(hostwindow(w));
    return found == windowinfo.end() ? 0 : found->second.mode;
}

void KSScreenDC::setwindowmode(KSWindow w, uint32_t mode) {
    if (ownswindow(hostwindow(w))) windowinfo[hostwindow(w)].mode = mode;
}

bool KSScreenDC::ishighlighted(KSWindow w) const {
    auto found = windowinfo.find(hostwindow(w));
    return found != windowinfo.end() && found->second.highlighted;
}

void KSScreenDC::highlight(KSWindow w, bool on) {
    if (WindowInfo* i = infoof(w)) i->highlighted = on;
}

void KSScreenDC::showhost(KSHostWindow* w, bool show) {
    std::erase(zorder, w);
    if (show) zorder.push_back(w);
    host->showwindow(w, show);
}

void KSScreenDC::raisehost(KSHostWindow* w) {
    if (!w->visible) return;
    std::erase(zorder, w);
    zorder.push_back(w);
    host->raisewindow(w);
}

KSHostWindow* KSScreenDC::windowat(int32_t x, int32_t y) const {
    for (auto at = zorder.rbegin(); at != zorder.rend(); ++at) {
        const KSHostRect& r = (*at)->rect;
        if ((*at)->visible && !(*at)->iconified && x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height)
            return *at;
    }
    return nullptr;
}

KSHostWindow* KSScreenDC::restackpalettes() {
    // In the order they are stacked now, so that they keep it among
    // themselves.
    std::vector<KSHostWindow*> specials;
    for (KSHostWindow* w : zorder)
        if (w->visible && isspecial(getwindowmode(reinterpret_cast<KSWindow>(w)))) specials.push_back(w);
    for (KSHostWindow* w : specials) raisehost(w);
    return specials.empty() ? nullptr : specials.back();
}

void KSScreenDC::activatewindow(KSWindow w) { activatewindow(w, true); }

void KSScreenDC::activatewindow(KSWindow w, bool givefocus) {
    // A hidden window takes no keys: the focus events of a window that has
    // just closed may still be on their way.
    if (!ownswindow(hostwindow(w)) || !hostwindow(w)->visible) return;
    uint32_t mode = getwindowmode(w);
    // A window a dialog holds takes no focus: the dialog keeps it.
    if (isblocked(w)) return;
    if (activewindow) {
        KSWindow old = activewindow;
        if (KSdispatcher) KSdispatcher->wkunfocus(old);
        if (!KSactivatepalettes && mode != WM_SHEET) highlight(old, false);
    }
    activewindow = w;
    raisehost(hostwindow(w));
    // A window that the focus came to has it already: asking again would
    // only bring back the focus events of the windows between.
    if (givefocus) host->focus(hostwindow(w));
    if (!KSactivatepalettes || mode == WM_PALETTE) {
        highlight(w, true);
    } else if (w != frontwindow) {
        if (mode != WM_DRAWER) highlight(w, true);
        if (frontwindow && mode != WM_SHEET && mode != WM_DRAWER) highlight(frontwindow, false);
        frontwindow = w;
    }
    if (KSdispatcher && activewindow) KSdispatcher->wkfocus(activewindow);
}

void KSScreenDC::openwindow(KSWindow w, bool noactivate) {
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw) || hw->visible) return;
    KSStack* stack = KSdispatcher ? KSdispatcher->findstackd(w) : nullptr;
    uint32_t mode = getwindowmode(w);
    KSWindow parent = stack && stack->getparentwindow() ? stack->getparentwindow()
                      : KSdefaultstack                  ? KSdefaultstack->getwindow()
                                                        : nullptr;
    uint32_t parentmode = getwindowmode(parent);
    // A sheet of a sheet or of a modal window is a modal window of its own.
    if (mode == WM_SHEET && (parentmode == WM_SHEET || parentmode == WM_MODAL)) setwindowmode(w, mode = WM_MODAL);
    WindowInfo& info = windowinfo[hw];
    info.shown = ++showcount;
    info.parent = mode == WM_SHEET ? parent : nullptr;
    setwindowlayer(mode, w);
    // A place measured from the screen's right or bottom edge puts the
    // frame there, the first time the window shows.
    if (stack) {
        uint8_t edges = stack->takegeometryedges();
        hw->anchor = uint8_t((edges & GE_RIGHT ? HA_RIGHT : 0) | (edges & GE_BOTTOM ? HA_BOTTOM : 0));
    }
    showhost(hw, true);
    // The card shows in the window at the next update.
    if (stack) invalidatewindow(w, {0, 0, uint16_t(std::min(hw->rect.width, 65535)),
                                    uint16_t(std::min(hw->rect.height, 65535))});
    if (noactivate) raisehost(hw);
    else activatewindow(w);
    if (!noactivate && !pointergrab && !buttondown) {
        int32_t x, y;
        uint16_t state;
        host->querypointer(x, y, state);
        if (mousewindow && KSdispatcher) KSdispatcher->wmunfocus(mousewindow);
        mousewindow = nullptr;
        mousestackset = false;
        trackmouse(nullptr, x, y, true, windowat(x, y));
    }
}

void KSScreenDC::closewindow(KSWindow w) {
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw)) return;
    if (w == activewindow) {
        if (KSdispatcher) KSdispatcher->wkunfocus(w);
        activewindow = nullptr;
    }
    if (w == frontwindow) frontwindow = nullptr;
    int32_t x = 0, y = 0;
    bool track = !pointergrab && !buttondown;
    if (track) {
        if (w == mousewindow) mousewindow = nullptr;
        mousestackset = false;
        KSmousestack = nullptr;
        uint16_t state;
        host->querypointer(x, y, state);
    }
    showhost(hw, false);
    // The next ordinary window from the front becomes active.
    if (isordinary(getwindowmode(w))) {
        for (auto at = zorder.rbegin(); at != zorder.rend(); ++at) {
            KSWindow other = reinterpret_cast<KSWindow>(*at);
            uint32_t m = getwindowmode(other);
            KSStack* s = KSdispatcher ? KSdispatcher->findstackd(other) : nullptr;
            if (other != w && s && s->getmode() != 0 && (m < WM_PALETTE || m == WM_MODAL) && m != 0 &&
                !isblocked(other)) {
                activatewindow(other);
                break;
            }
        }
    }
    if (track) trackmouse(nullptr, x, y, true, windowat(x, y));
}

void KSScreenDC::destroywindow(KSWindow& w) {
    KSHostWindow* hw = hostwindow(w);
    if (w && w == menuowner) closemenus();
    if (ownswindow(hw)) {
        if (hw->visible) closewindow(w);
        if (activewindow == w) activewindow = nullptr;
        if (mousewindow == w) mousewindow = nullptr;
        if (frontwindow == w) frontwindow = nullptr;
        std::erase(zorder, hw);
        windowinfo.erase(hw);
        std::erase_if(invalid, [w](const auto& entry) { return entry.first == w; });
        host->destroywindow(hw);
    }
    w = nullptr;
}

void KSScreenDC::grabpointer(KSWindow w) {
    pointergrab = true;
    if (ownswindow(hostwindow(w))) host->grabpointer(hostwindow(w), true);
}

void KSScreenDC::ungrabpointer() {
    if (!pointergrab) return;
    pointergrab = false;
    host->grabpointer(nullptr, false);
}

void KSScreenDC::raisewindow(KSWindow w) {
    KSHostWindow* front = restackpalettes();
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw)) return;
    uint32_t mode = getwindowmode(w);
    raisehost(hw);
    // An ordinary window goes directly behind the front-most palette.
    if (front && front != hw && mode != WM_MODAL && mode != WM_PALETTE) restackpalettes();
}

void KSScreenDC::iconifywindow(KSWindow w) {
    if (ownswindow(hostwindow(w))) host->iconify(hostwindow(w), true);
}

void KSScreenDC::uniconifywindow(KSWindow w) {
    if (ownswindow(hostwindow(w))) host->iconify(hostwindow(w), false);
}

void KSScreenDC::setname(KSWindow w, const char* title) {
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw)) return;
    std::string text = title ? title : "";
    if (text == " ") text.clear();
    // The engine's characters as UTF-8: every one of them has a form there.
    std::string utf16(text.size() * 2 + 2, '\0');
    uint32_t n = 0;
    kstounicode(text.data(), uint32_t(text.size()), utf16.data(), uint32_t(utf16.size()), n, 0);
    std::string utf8(size_t(n) * 2 + 4, '\0');
    uint32_t m = ksutf16toutf8(utf16.data(), n, utf8.data(), uint32_t(utf8.size()));
    utf8.resize(m);
    host->settitle(hw, utf8);
}

void KSScreenDC::setinputfocus(KSWindow w) {
    if (w != activewindow) activatewindow(w);
}

bool KSScreenDC::getwindowgeometry(KSWindow w, KSRectangle& r) {
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw)) return false;
    auto clamp16 = [](int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); };
    // A stack's content is below the menu bar drawn in its window.
    int32_t strip = 0;
    if (KSStack* stack = KSdispatcher ? KSdispatcher->findstackd(w) : nullptr) strip = stripheight(*stack);
    r = {clamp16(hw->rect.x), clamp16(hw->rect.y), uint16_t(std::clamp(hw->rect.width, 0, 65535)),
         uint16_t(std::clamp(hw->rect.height - strip, 0, 65535))};
    if (r.height == 0) r.x = r.y = -1;
    return true;
}

KSRectangle KSScreenDC::fitwindowrect(const KSRectangle& in, uint32_t mode, bool decorated) {
    KSRectangle area = ksgetwindowboundingrect();
    if (mode > WM_PALETTE)
        if (const KSDisplay* d = nearestdisplay(in)) area = d->workarea;
    bool margins = decorated && mode <= WM_SHEET;
    // The frame's height comes from the window manager: none, none.
    int32_t inset = margins ? host->frametop() : 0;
    int32_t reducew = margins ? 20 : 0, reduceh = margins ? 12 : 0;
    int32_t tolerance = margins ? 10 : 0, place = margins ? 10 : 0;
    int32_t left = area.x, top = area.y, right = area.x + area.width, bottom = area.y + area.height;
    int32_t x = std::max<int32_t>(in.x, left), y = in.y, w = in.width, h = in.height;
    if (x + w > right - tolerance) {
        if (w > right - left - reducew) w = right - left - reducew;
        // An area narrower than the margins leaves a window of 1.
        w = std::max(w, 1);
        x = right - w - place;
    }
    int32_t toplimit = top + inset;
    y = std::max(y, toplimit);
    if (y + h > bottom - tolerance) {
        if (h > bottom - toplimit - reduceh) h = bottom - toplimit - reduceh;
        h = std::max(h, 1);
        y = bottom - h - place;
    }
    auto clamp16 = [](int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); };
    return {clamp16(x), clamp16(y), uint16_t(std::clamp(w, 1, 65535)), uint16_t(std::clamp(h, 1, 65535))};
}

void KSScreenDC::updatewindow(KSWindow w, const KSRectangle& area) {
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw)) return;
    if (hw == backdrop) {
        drawbackdrop();
        return;
    }
    // The stack draws (nothing when it has just been closed or collapsed).
    if (KSStack* stack = KSdispatcher ? KSdispatcher->findstackd(w) : nullptr) stack->drawwindow(area);
}

void KSScreenDC::copytowindow(KSWindow w, KSContext* buffer, const KSRectangle& area) {
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw) || !buffer) return;
    KSBitmap* bits = buffer->lockbitmap();
    if (!bits) return;
    // Only what lies inside both the buffer and the window goes across.
    KSRasterRect to = ksrasterintersect({area.x, area.y, area.x + std::min<int32_t>(area.width, bits->width),
                                         area.y + std::min<int32_t>(area.height, bits->height)},
                                        {0, 0, hw->buffer.width, hw->buffer.height});
    if (!to.isempty() && bits->data && bits->bitsperpixel == 32) {
        size_t bytes = size_t(to.right - to.left) * 4;
        for (int32_t y = to.top; y < to.bottom; y++)
            std::memcpy(hw->buffer.base + int64_t(y) * hw->buffer.stride + int64_t(to.left) * 4,
                        bits->data + int64_t(y - area.y) * bits->bytesperline + int64_t(to.left - area.x) * 4,
                        bytes);
        host->present(hw, {to.left, to.top, to.right - to.left, to.bottom - to.top});
    }
    buffer->unlockbitmap(bits);
    // The menu bar covers the rows of the menubar group.
    if (!to.isempty() && KSdispatcher)
        if (KSStack* stack = KSdispatcher->findstackd(w); stack && to.top < stripheight(*stack)) drawstrip(stack);
}

void KSScreenDC::invalidatewindow(KSWindow w, const KSRectangle& area) {
    if (!ownswindow(hostwindow(w)) || area.width == 0 || area.height == 0) return;
    // A stack's window keeps its own pending area.
    if (KSStack* stack = KSdispatcher ? KSdispatcher->findstackd(w) : nullptr) {
        stack->addupdate(area);
        return;
    }
    for (auto& [window, rect] : invalid)
        if (window == w) {
            rect = ksunionrect(rect, area);
            return;
        }
    invalid.push_back({w, area});
}

void KSScreenDC::updatewindows() {
    if (KSlockscreen) return;
    if (KSstacks) KSstacks->updateall(false);
    if (invalid.empty()) return;
    // Drawing runs no script, but a window may go while the list is walked:
    // each is looked for again.
    std::vector<std::pair<KSWindow, KSRectangle>> areas;
    areas.swap(invalid);
    for (const auto& [w, area] : areas)
        if (ownswindow(hostwindow(w)) && hostwindow(w)->visible) updatewindow(w, area);
}

void KSScreenDC::expose() {
    // What the back-end has waiting; the areas a scroll uncovered wait for
    // the stacks' own update.
    KSHostEvent e;
    std::vector<KSHostEvent> others;
    while (host->nextevent(e)) {
        if (e.kind == HE_EXPOSE) {
            if (KSHostWindow* hw = host->findwindow(e.window))
                updatewindow(reinterpret_cast<KSWindow>(hw), {int16_t(e.area.x), int16_t(e.area.y),
                                                              uint16_t(e.area.width), uint16_t(e.area.height)});
        } else {
            others.push_back(e);
        }
    }
    // The rest wait for the pump, in the order they came.
    for (const KSHostEvent& o : others) defer(o);
}

void KSScreenDC::setwindowlayer(uint32_t mode, KSWindow w) {
    KSHostWindow* hw = hostwindow(w);
    if (!ownswindow(hw)) return;
    KSHostWindowStyle style = hw->style;
    style.above = mode == WM_PALETTE && (isbackdropshown() || KSraisewindows);
    if (!(style == hw->style)) host->setstyle(hw, style);
}

// ---- the backdrop -------------------------------------------------------------------------

bool KSScreenDC::createbackdrop() {
    if (backdrop) return true;
    const KSDisplay* list;
    getdisplays(list);
    backdrop = host->createwindow(tohost(list[0].viewport));
    if (!backdrop) return false;
    // A window manager keeps it below the stacks and gives it no frame.
    KSHostWindowStyle style;
    style.type = HW_DESKTOP;
    style.frameless = true;
    host->setstyle(backdrop, style);
    return true;
}

void KSScreenDC::drawbackdrop() {
    if (!backdrop) return;
    uint32_t pixel = 0xFF000000u | (backdropcolor.pixel & 0xFFFFFFu);
    // A pattern is tiled from the screen's top-left corner; without one
    // (or one without pixels) the colour fills it.
    const KSRasterBuffer* tile = backdroppattern ? pixelsof(backdroppattern) : nullptr;
    if (tile && (tile->width <= 0 || tile->height <= 0)) tile = nullptr;
    for (int32_t y = 0; y < backdrop->buffer.height; y++) {
        uint32_t* row = backdrop->buffer.row(y);
        if (!tile) {
            std::fill(row, row + backdrop->buffer.width, pixel);
            continue;
        }
        const uint32_t* from = tile->row(y % tile->height);
        for (int32_t x = 0; x < backdrop->buffer.width; x++) row[x] = 0xFF000000u | from[x % tile->width];
    }
    host->present(backdrop, {0, 0, backdrop->buffer.width, backdrop->buffer.height});
}

void KSScreenDC::showbackdrop(bool reason) {
    bool& flag = backdropshown[reason ? 1 : 0];
    if (flag) return;
    flag = true;
    if (!createbackdrop()) {
        backdropshown[0] = false;
        return;
    }
    drawbackdrop();
    // Below the stacks: it is shown first and they come up over it.
    std::vector<KSHostWindow*> above = zorder;
    showhost(backdrop, true);
    for (KSHostWindow* w : above) {
        raisehost(w);
        setwindowlayer(getwindowmode(reinterpret_cast<KSWindow>(w)), reinterpret_cast<KSWindow>(w));
    }
}

void KSScreenDC::hidebackdrop(bool reason) {
    bool& flag = backdropshown[reason ? 1 : 0];
    if (!flag) return;
    flag = false;
    if (isbackdropshown()) {
        drawbackdrop();
        return;
    }
    if (backdrop) showhost(backdrop, false);
    for (KSHostWindow* w : zorder) setwindowlayer(getwindowmode(reinterpret_cast<KSWindow>(w)), reinterpret_cast<KSWindow>(w));
}

void KSScreenDC::setbackdrop(const KSColor& color, KSPixmap pattern) {
    if (color.red == backdropcolor.red && color.green == backdropcolor.green && color.blue == backdropcolor.blue &&
        pattern == backdroppattern)
        return;
    backdropcolor = color;
    backdroppattern = pattern;
    alloccolor(backdropcolor, false);
    if (isbackdropshown()) drawbackdrop();
}

void KSScreenDC::refreshbackdrop() {
    if (KSraisewindows) createbackdrop();
    for (KSHostWindow* w : zorder)
        if (w != backdrop) setwindowlayer(getwindowmode(reinterpret_cast<KSWindow>(w)), reinterpret_cast<KSWindow>(w));
}

// ---- window backgrounds -------------------------------------------------------------------

namespace {
// The side of the metal tile.
constexpr uint16_t kMetalTile = 64;
}  // namespace

KSPixmap KSScreenDC::getmetalbackground() {
    if (metalbackground) return metalbackground;
    metalbackground = createpixmap(kMetalTile, kMetalTile, 32);
    const KSRasterBuffer* pixels = metalbackground ? pixelsof(metalbackground) : nullptr;
    if (!pixels) return metalbackground;
    // Brushed metal: a cool light gray in fine horizontal streaks, each row
    // a little lighter or darker than its neighbours, and each row's
    // streak breaking at a place of its own so the grain does not show
    // columns. The pattern is fixed, so every window draws it alike.
    for (int32_t y = 0; y < pixels->height; y++) {
        uint32_t* row = const_cast<KSRasterBuffer*>(pixels)->row(y);
        const int32_t level = 188 + int32_t((uint32_t(y) * 37u) % 13u) - 6;
        const int32_t brk = int32_t((uint32_t(y) * 23u) % uint32_t(pixels->width));
        for (int32_t x = 0; x < pixels->width; x++) {
            const int32_t v = level + (x >= brk && x < brk + 9 ? 3 : 0);
            row[x] = 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v + 6);
        }
    }
    return metalbackground;
}

KSDrawable* KSScreenDC::getthemebackground(uint32_t kind, bool active) {
    // One flat colour a kind of window, a lighter one while inactive; the
    // document background has one only.
    uint32_t brush = kind == 1 || kind == 2 ? 15 : kind == 3 ? 5 : kind == 4 ? 7 : kind == 13 ? 51 : 1;
    if (!active && brush != 15) brush++;
    if (themebackground && brush == themebrush) return themebackground;
    if (!themebackground) themebackground = createpixmap(64, 64, 32);
    if (!themebackground) return nullptr;
    uint32_t color;
    switch (brush) {
    case 15: color = 0xECECEC; break;
    case 5: color = 0xE8E8E8; break;
    case 6: color = 0xF0F0F0; break;
    case 7: color = 0xE0E0E0; break;
    case 8: color = 0xEAEAEA; break;
    case 51: color = 0xD8D8D8; break;
    case 52: color = 0xE4E4E4; break;
    case 2: color = 0xF4F4F4; break;
    default: color = 0xFFFFFF; break;
    }
    if (const KSRasterBuffer* pixels = pixelsof(themebackground))
        for (int32_t y = 0; y < pixels->height; y++) {
            uint32_t* row = const_cast<KSRasterBuffer*>(pixels)->row(y);
            std::fill(row, row + pixels->width, 0xFF000000u | color);
        }
    themebrush = brush;
    return themebackground;
}
