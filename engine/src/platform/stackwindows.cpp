// The platform side of stack windows: a window of the kind the stack's mode
// asks for (a document, a palette kept above its owner, a dialog, a sheet
// below its parent's top, a drawer at its parent's edge, a menu the window
// manager leaves alone), its frame from the decorations, its size limits,
// opacity and shape.
#include <algorithm>

#include "object/dispatch.h"
#include "object/stack.h"
#include "platform/screendevice.h"

namespace {

// No window is larger than 32767 pixels either way (what X11 takes), even
// for a stack whose file gives it more.
KSHostRect tohost(const KSRectangle& r) {
    return {r.x, r.y, std::clamp<int32_t>(r.width, 1, 32767), std::clamp<int32_t>(r.height, 1, 32767)};
}

// The window of a stack: taller than the stack by the menu bar drawn at
// its top.
KSHostRect windowrect(KSStack& s) {
    KSHostRect r = tohost(s.getrect());
    r.height = std::min(r.height + KSScreenDC::stripheight(s), 32767);
    return r;
}

// A window that is made but not given a frame of its own.
bool isframeless(const KSStack& s) {
    uint16_t d = s.getdecorations();
    uint32_t mode = s.getmode();
    if (!s.getshaperegion().empty()) return true;
    if (s.getflag(F_DECORATIONS) && !(d & (DECOR_TITLE | DECOR_MENU | DECOR_MINIMIZE | DECOR_MAXIMIZE | DECOR_CLOSE)))
        return true;
    return (mode >= WM_PULLDOWN && mode <= WM_ICONIC) || mode > WM_DRAWER;
}

}  // namespace

// The presentation of a stack's window for its mode and decorations.
static KSHostWindowStyle stackwindowstyle(const KSStack& s, uint32_t parent) {
    KSHostWindowStyle st;
    uint32_t mode = s.getmode();
    uint16_t d = s.getdecorations();
    bool given = s.getflag(F_DECORATIONS);
    switch (mode) {
    case WM_PALETTE:
        st.type = HW_UTILITY;
        st.transientfor = parent;
        break;
    case WM_MODAL:
        st.type = HW_DIALOG;
        st.modal = true;
        st.transientfor = parent;
        break;
    case WM_SHEET:
        st.type = HW_DIALOG;
        st.modal = true;
        st.transientfor = parent;
        break;
    case WM_DRAWER:
        st.type = HW_UTILITY;
        st.transientfor = parent;
        break;
    case WM_PULLDOWN:
    case WM_POPUP:
    case WM_OPTION:
    case WM_CASCADE:
    case WM_COMBO:
        st.type = HW_MENU;
        break;
    default:
        st.type = HW_NORMAL;
        break;
    }
    bool resizable = s.getflag(F_RESIZABLE);
    if (!given) {
        // The defaults of each kind: palettes and drawers close and minimize,
        // documents have it all, dialogs a title only.
        st.decorations = HD_TITLE | HD_MENU;
        if (st.type == HW_NORMAL) st.decorations |= HD_MINIMIZE | HD_MAXIMIZE | HD_CLOSE;
        else if (st.type == HW_UTILITY) st.decorations |= HD_MINIMIZE | HD_CLOSE;
    } else {
        st.decorations = uint16_t(d & (HD_TITLE | HD_MENU | HD_MINIMIZE | HD_MAXIMIZE | HD_CLOSE));
    }
    if (resizable && st.type != HW_MENU) st.decorations |= HD_RESIZE;
    st.frameless = isframeless(s);
    int32_t minw, minh, maxw, maxh;
    s.getsizelimits(minw, minh, maxw, maxh);
    // The window is taller than the stack by the menu bar's rows.
    int32_t strip = KSScreenDC::stripheight(const_cast<KSStack&>(s));
    if (resizable) {
        st.minwidth = std::max(minw, 1);
        st.minheight = std::min(std::max(minh, 1) + strip, 32767);
        st.maxwidth = std::max(maxw, st.minwidth);
        st.maxheight = std::max(std::min(maxh + strip, 32767), st.minheight);
    } else {
        // A stack that is not resizable keeps its size.
        st.minwidth = st.maxwidth = std::max<int32_t>(s.getrect().width, 1);
        st.minheight = st.maxheight = std::min(std::max<int32_t>(s.getrect().height, 1) + strip, 32767);
    }
    st.opacity = uint8_t((100 - std::min<int32_t>(s.getblendlevel(), 100)) * 255 / 100);
    return st;
}

void KSScreenDC::realizestack(KSStack& s) {
    if (s.getwindow()) return;
    KSHostWindow* w = host->createwindow(windowrect(s));
    // A window that cannot be made leaves the stack without one.
    if (!w) return;
    KSWindow kw = reinterpret_cast<KSWindow>(w);
    windowinfo[w].mode = s.getmode();
    s.setwindow(kw);
    s.loadwindowshape();
    setstackstyle(s);
    setstackshape(s);
    setstackgeometry(s);
    if (!appicon.empty()) host->seticons(w, appicon);
}

void KSScreenDC::setstackstyle(KSStack& s) {
    KSHostWindow* w = hostwindow(s.getwindow());
    if (!ownswindow(w)) return;
    setwindowmode(s.getwindow(), s.getmode());
    // Palettes belong to the default stack's window, sheets and drawers to
    // their parent's.
    KSWindow parent = s.getparentwindow();
    if (!parent && KSdefaultstack && KSdefaultstack != &s) parent = KSdefaultstack->getwindow();
    KSHostWindow* pw = ownswindow(hostwindow(parent)) ? hostwindow(parent) : nullptr;
    KSHostWindowStyle st = stackwindowstyle(s, pw ? pw->id : 0);
    st.above = w->style.above;
    host->setstyle(w, st);
}

void KSScreenDC::setstackshape(KSStack& s) {
    KSHostWindow* w = hostwindow(s.getwindow());
    if (!ownswindow(w)) return;
    std::vector<KSHostRect> rects;
    for (const KSRectangle& r : s.getshaperegion())
        if (r.width && r.height) rects.push_back({r.x, r.y, r.width, r.height});
    host->setshape(w, rects);
}

void KSScreenDC::setstackgeometry(KSStack& s) {
    KSHostWindow* w = hostwindow(s.getwindow());
    if (!ownswindow(w)) return;
    KSHostRect want = windowrect(s);
    uint32_t mode = s.getmode();
    KSHostWindow* parent = hostwindow(s.getparentwindow());
    if (!ownswindow(parent) && KSdefaultstack && KSdefaultstack != &s) parent = hostwindow(KSdefaultstack->getwindow());
    if ((mode == WM_SHEET || mode == WM_DRAWER) && ownswindow(parent) && parent != w) {
        // Sheets hang centred below their parent's top, drawers sit at its
        // right edge: moving the stack does not move them.
        const KSHostRect& p = parent->rect;
        if (mode == WM_SHEET) {
            want.x = p.x + (p.width - want.width) / 2;
            want.y = p.y;
        } else {
            want.x = p.x + p.width;
            want.y = p.y + std::max((p.height - want.height) / 2, 0);
        }
        if (w->visible) {
            want.x = w->rect.x;
            want.y = w->rect.y;
        }
    }
    if (want == w->rect) return;
    bool sized = want.width != w->rect.width || want.height != w->rect.height;
    if (!host->setgeometry(w, want)) return;
    if (!sized) return;
    // A new size is a new buffer, blank until the card is drawn in it.
    invalidatewindow(s.getwindow(), {0, 0, uint16_t(want.width), uint16_t(want.height)});
    // The size limits follow the size of a fixed-size stack, and the menu
    // bar's rows of any.
    setstackstyle(s);
}

KSStack* KSScreenDC::findstackofwindow(uint32_t id) {
    // An id from another client names none of our windows, so no stack.
    KSHostWindow* w = id ? host->findwindow(id) : nullptr;
    if (!w || !KSdispatcher) return nullptr;
    return KSdispatcher->findstackd(reinterpret_cast<KSWindow>(w));
}

uint32_t KSScreenDC::getwindowid(KSWindow w) {
    KSHostWindow* hw = hostwindow(w);
    return ownswindow(hw) ? hw->id : 0;
}
