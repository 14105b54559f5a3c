// The stack's side of its window: the screen makes and keeps the window;
// the stack says what it should be and hears what the window manager did.
#include <algorithm>

#include "object/card.h"
#include "object/dispatch.h"
#include "object/context.h"
#include "object/control.h"
#include "object/enginestate.h"
#include "object/imageservices.h"
#include "object/stacklist.h"
#include "object/screen.h"
#include "object/stack.h"
#include "script/dllist.h"

namespace {

// The side of a window icon, in pixels.
constexpr uint16_t DOCK_TILE_SIZE = 128;

}  // namespace

void KSStack::realize() {
    if (window) return;
    if (KSscreen) {
        KSscreen->realizestack(*this);
        // A new window has no title yet: the first update gives it one.
        titlestring.clear();
        if (window) state |= CS_NEEDTITLE;
        // The new window shows the stack's opacity.
        if (window) oldblend = opacity;
    }
    // The externals come with the window, and also where no window can be
    // made.
    loadexternals();
}

void KSStack::setgeom() {
    if (window && KSscreen) KSscreen->setstackgeometry(*this);
}

void KSStack::getsizelimits(int32_t& minw, int32_t& minh, int32_t& maxw, int32_t& maxh) const {
    minw = minwidth;
    minh = minheight;
    // A maximum that reads negative as a 16-bit number is no limit.
    maxw = int16_t(maxwidth) < 0 ? 32767 : maxwidth;
    maxh = int16_t(maxheight) < 0 ? 32767 : maxheight;
}

void KSStack::setsizelimits(uint16_t minw, uint16_t minh, uint16_t maxw, uint16_t maxh) {
    minwidth = minw;
    minheight = minh;
    maxwidth = maxw;
    maxheight = maxh;
    if (window && KSscreen) KSscreen->setstackstyle(*this);
}

void KSStack::constrainsize() {
    if (mode == 0 || !window || !KSscreen || !getflag(F_RESIZABLE)) return;
    int32_t minw, minh, maxw, maxh;
    getsizelimits(minw, minh, maxw, maxh);
    int32_t w = std::min(std::max<int32_t>(rect.width, minw), maxw);
    int32_t h = std::min(std::max<int32_t>(rect.height, minh), maxh);
    // A screen without displays sets no limit. A menu taller than the
    // screen keeps its height: opening cuts it to the display and scrolls it.
    const KSDisplay* displays = nullptr;
    if (KSscreen->getdisplays(displays) != 0) {
        w = std::clamp<int32_t>(w, 1, std::max<int32_t>(KSscreen->getwidth(), 1));
        if (mode < WM_PULLDOWN || mode > WM_COMBO)
            h = std::clamp<int32_t>(h, 1, std::max<int32_t>(KSscreen->getheight(), 1));
    }
    rect.width = uint16_t(w);
    rect.height = uint16_t(h);
}

void KSStack::setblendlevel(uint8_t level) {
    opacity = uint8_t(100 - std::min<uint8_t>(level, 100));
    if (window && KSscreen) {
        KSscreen->setstackstyle(*this);
        oldblend = opacity;
    }
}

void KSStack::setdecorations(uint16_t d) {
    decorations = d;
    flags |= F_DECORATIONS;
    if (window && KSscreen) KSscreen->setstackstyle(*this);
}

void KSStack::setshaperegion(std::vector<KSRectangle> rects) {
    shaperegion = std::move(rects);
    if (window && KSscreen) KSscreen->setstackshape(*this);
}

// Without telling the window: it is going, or a new shape follows.
static void freeshape(KSWindowShape*& mask, KSPixmap& buffer, std::vector<KSRectangle>& region) {
    ksdestroywindowshape(mask);
    mask = nullptr;
    if (buffer && KSscreen) KSscreen->freepixmap(buffer);
    buffer = nullptr;
    region.clear();
}

void KSStack::destroywindowshape() {
    freeshape(windowshape, shapebuffer, shaperegion);
    if (window && KSscreen) KSscreen->setstackshape(*this);
}

void KSStack::loadwindowshape() {
    if (!windowshapeid) return;
    freeshape(windowshape, shapebuffer, shaperegion);
    KSObject* image = getobjid(OT_IMAGE, windowshapeid);
    if (image && KSimageservices.windowshape) {
        KSWindowShape* mask = nullptr;
        std::vector<KSRectangle> region;
        if (KSimageservices.windowshape(static_cast<KSControl*>(image), mask, region)) {
            windowshape = mask;
            shaperegion = std::move(region);
        }
    }
    if (window && KSscreen) KSscreen->setstackshape(*this);
}

void KSStack::drawdocktile() {
    if (!iconid || !window || !KSscreen) return;
    if (docktileid == iconid) return;
    KSObject* image = getobjid(OT_IMAGE, iconid);
    std::vector<uint32_t> argb;
    if (!image || !KSimageservices.iconpixels ||
        !KSimageservices.iconpixels(static_cast<KSControl*>(image), DOCK_TILE_SIZE, argb))
        return;  // the window keeps the icon it had
    KSscreen->setwindowicon(window, argb.data(), DOCK_TILE_SIZE, DOCK_TILE_SIZE);
    docktileid = iconid;
}

void KSStack::destroywindow() {
    // The externals go with the window (loaded without one, they go when
    // it would have).
    unloadexternals();
    if (!window) return;
    freeshape(windowshape, shapebuffer, shaperegion);
    docktileid = 0;
    KSWindow w = window;
    window = nullptr;
    kspathchanged();
    windowmode = 0;
    if (state & CS_ICONIC) {
        state &= ~CS_ICONIC;
        if (KSiconicstacks) KSiconicstacks--;
    }
    if (KSmousestack == this) KSmousestack = nullptr;
    if (KSscreen) KSscreen->destroywindow(w);
}

KSStack* KSStack::findchildofwindow(KSWindow w, uint32_t& counter, uint32_t n) {
    if (!w) return nullptr;
    auto test = [&](KSStack* s) { return s->parentwindow == w && ++counter == n; };
    if (test(this)) return this;
    for (KSStack* s : ksringsnapshot(substacks))
        if (test(s)) return s;
    return nullptr;
}

void KSStack::configure(bool user) {
    // While the screen is locked the stack's own rectangle is the one that
    // counts: the window follows it when the screen unlocks.
    if (KSlockscreen != 0 || mode == 0 || !window || !KSscreen) return;
    KSRectangle now;
    if (!KSscreen->getwindowgeometry(window, now)) return;
    KSRectangle old = rect;
    bool moved = now.x != old.x || now.y != old.y;
    bool sized = now.width != 0 && now.height != 0 && (now.width != old.width || now.height != old.height);
    if (moved) {
        rect.x = now.x;
        rect.y = now.y;
        if (user) {
            state |= CS_POSITIONSET;
            if (curcard) curcard->message_with("moveStack", double(now.x), double(now.y));
        }
    }
    if (sized && mode != 0) {
        rect.width = now.width;
        rect.height = now.height;
        // The window keeps what the user made of it; its buffer follows.
        KSscreen->setstackgeometry(*this);
        resize(old.width, old.height);
    }
    if (!moved && !sized) return;
    // Sheets and drawers attached to this window follow it.
    if (!KSdispatcher) return;
    for (KSStack* s : ksringsnapshot(KSdispatcher->getstacks())) {
        uint32_t counter = 0;
        for (uint32_t n = 1;; n++) {
            counter = 0;
            KSStack* child = s->findchildofwindow(window, counter, n);
            if (!child) break;
            if (child != this) child->configure(true);
        }
    }
}

void KSStack::closerequest() {
    KSExecStatus st = curcard ? curcard->message("closeStackRequest") : ES_PASS;
    // A handler that takes the request (or fails) keeps the stack open.
    if (st == ES_NORMAL || st == ES_ERROR) return;
    // Otherwise the stack closes as the close command closes it: its
    // closing messages, its window, and its family queued for deletion
    // when that is asked for. The last open stack gone ends the run.
    close();
    checkdestroy();
}
