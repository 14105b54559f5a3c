// The X11 back-end over Xlib: windows are X windows whose contents come from
// a buffer of our own, put on the screen with MIT-SHM when the server offers
// it and with XPutImage otherwise; monitors come from RandR.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>

#include "host/display.h"
#include "host/x11dnd.h"
#include "host/x11input.h"
#include "host/x11selection.h"
#include "os/encodings.h"

namespace {

// The last protocol error; Xlib's own handler would end the process.
int lasterror = 0;

// Keeps the error code and lets the program go on. Errors arrive some time after the request, so
// code that needs an answer zeroes lasterror, makes the request, calls XSync and then reads it, as
// makebuffer does.
int recorderror(Display*, XErrorEvent* e) {
    lasterror = e->error_code;
    return 0;
}

// A window with its X resources and the buffer it is shown from. The display's windows map owns
// it; destroywindow and the display's destructor release its parts, as it has no destructor of its
// own to do so.
class X11Window : public KSHostWindow {
public:
    Window xid = None;
    GC gc = nullptr;
    // What Xlib draws from. Its data is the shared segment, our pixels, or a block of its own when
    // the server's pixel format differs from ours; freebuffer tells the three apart.
    XImage* image = nullptr;
    // The shared image keeps a pointer to this record, so the record must stay where it is, or the
    // pointer be set anew as setgeometry does.
    XShmSegmentInfo shm{};
    bool shared = false;
    std::unique_ptr<uint32_t[]> pixels;  // our buffer, unless it is the shared segment
    // The serial of our last request to move and size the window: what
    // the server says of the window before it took that request is stale.
    unsigned long placed = 0;
    // Where and how large the server last said the window is, and the
    // serial it said it at.
    KSHostRect reported{};
    unsigned long reportedat = 0;
    // While anchor is set: the place it was shown at, whose corner on the
    // anchored sides the frame goes to once the frame is known.
    KSHostRect anchoredat{};
};

class X11Cursor : public KSHostCursor {
public:
    Cursor xid = None;
};

// X gives the state as it was just before the event: the press of a button does not yet show that
// button here, and its release still does.
uint16_t modifiersof(unsigned state) {
    uint16_t m = 0;
    if (state & ShiftMask) m |= HM_SHIFT;
    if (state & LockMask) m |= HM_CAPS_LOCK;
    if (state & ControlMask) m |= HM_CONTROL;
    if (state & Mod1Mask) m |= HM_ALT;
    if (state & Mod4Mask) m |= HM_SUPER;
    if (state & Button1Mask) m |= HM_BUTTON1;
    if (state & Button2Mask) m |= HM_BUTTON2;
    if (state & Button3Mask) m |= HM_BUTTON3;
    return m;
}

// Latin-1 bytes as UTF-8, as much as fits with its NUL.
void latin1toutf8(const char* in, int n, char* out, size_t size) {
    size_t o = 0;
    for (int i = 0; i < n; i++) {
        char bytes[4];
        uint32_t need = KSOS::encodeutf8(static_cast<unsigned char>(in[i]), bytes);
        // Stops before a character that would not fit whole, and with >= leaves a byte for the
        // NUL. In a buffer of 8 bytes, three two-byte characters fit and a fourth does not.
        if (o + need >= size) break;
        std::memcpy(out + o, bytes, need);
        o += need;
    }
    out[o] = '\0';
}

// Rectangles that merely touch, or do not meet, give an empty one.
KSHostRect intersect(const KSHostRect& a, const KSHostRect& b) {
    int32_t l = std::max(a.x, b.x), t = std::max(a.y, b.y);
    int32_t r = std::min(a.x + a.width, b.x + b.width), btm = std::min(a.y + a.height, b.y + b.height);
    if (r <= l || btm <= t) return {};
    return {l, t, r - l, btm - t};
}

// Connects the host display interface to one X connection. nextevent pulls X events, offers them
// to the selections and the input method, and lets translate turn the rest into host events for
// the windows in the map. Calls that act on a window look it up in that map first, so a window
// that is not registered gets no requests.
class X11Display : public KSHostDisplay {
public:
    X11Display(Display* d, bool useshm);
    ~X11Display() override;

    const std::string& getname() const override { return name; }
    const std::string& getvendor() const override { return vendor; }
    std::vector<KSHostMonitor> getmonitors() override;
    // Meant for waiting. Events may already be queued in Xlib or in saved while the descriptor
    // shows nothing to read, so call nextevent until it returns false before waiting on it.
    int getfd() const override { return ConnectionNumber(dpy); }
    bool nextevent(KSHostEvent& event) override;
    void querypointer(int32_t& x, int32_t& y, uint16_t& state) override;
    std::vector<uint32_t> querykeys(bool shifted) override;
    // Whether the keyboard holds the key down now.
    bool keyboardholds(unsigned keycode);
    void warppointer(int32_t x, int32_t y) override;
    void beep(uint16_t pitch, uint16_t duration) override;
    KSHostWindow* createwindow(const KSHostRect& rect) override;
    void destroywindow(KSHostWindow* window) override;
    void showwindow(KSHostWindow* window, bool show) override;
    KSHostWindow* findwindow(uint32_t id) const override;
    // Compares pointers without reading through the one passed in, so it can be asked about a
    // window that has already been destroyed.
    bool ownswindow(const KSHostWindow* window) const override {
        for (const auto& [xid, w] : windows)
            if (w == window) return true;
        return false;
    }
    void setstyle(KSHostWindow* window, const KSHostWindowStyle& style) override;
    void settitle(KSHostWindow* window, const std::string& title) override;
    void setshape(KSHostWindow* window, const std::vector<KSHostRect>& rects) override;
    void seticon(KSHostWindow* window, const uint32_t* argb, uint16_t width, uint16_t height) override;
    void seticons(KSHostWindow* window, const std::vector<KSHostIcon>& icons) override;
    void grabpointer(KSHostWindow* window, bool on) override;
    bool setgeometry(KSHostWindow* window, const KSHostRect& rect) override;
    void raisewindow(KSHostWindow* window) override;
    void iconify(KSHostWindow* window, bool on) override;
    void focus(KSHostWindow* window) override;
    bool ownwindowsof(int32_t pid, KSHostWindow* owner) override;
    void setinputmethod(KSHostWindow* window, bool on) override {
        if (auto* w = static_cast<X11Window*>(window); w && windows.count(w->xid)) input->setactive(w->xid, w->id, on);
    }
    void resetinputmethod(KSHostWindow* window) override {
        if (auto* w = static_cast<X11Window*>(window); w && windows.count(w->xid)) input->reset(w->xid);
    }
    void setinputspot(KSHostWindow* window, int32_t x, int32_t y) override {
        if (auto* w = static_cast<X11Window*>(window); w && windows.count(w->xid)) input->setspot(w->xid, x, y);
    }
    int32_t frametop() override;
    std::vector<std::string> getkeyboardgroups() override;
    int32_t getkeyboardgroup() override;
    void setkeyboardgroup(int32_t group) override;
    void setbellvolume(int32_t percent) override;
    int32_t getbellvolume() override;
    void present(KSHostWindow* window, const KSHostRect& area) override;
    // XSync waits until the server has handled the requests sent so far, and brings in the errors
    // they caused.
    void flush() override { XSync(dpy, False); }
    KSHostCursor* standardcursor(KSHostCursorShape shape) override;
    KSHostCursor* bitmapcursor(const KSHostCursorBits& bits) override;
    void freecursor(KSHostCursor* cursor) override;
    void setcursor(KSHostWindow* window, KSHostCursor* cursor) override;
    bool capture(const KSHostRect& rect, uint32_t* out, int32_t stride) override;
    bool selectarea(KSHostRect& rect) override;

    // The selections other clients share (x11selection.cpp).
    bool setselection(KSHostSelection which, KSHostOffers offers) override {
        // Selections are claimed with the time of the last user event, not CurrentTime, so that
        // the server can order rival claims.
        return selections->set(which, std::move(offers), lasttime);
    }
    bool ownsselection(KSHostSelection which) override { return selections->owns(which); }
    std::vector<std::string> selectiontargets(KSHostSelection which) override { return selections->targets(which); }
    bool getselection(KSHostSelection which, const std::string& target, std::string& out) override {
        return selections->get(which, target, out);
    }
    bool selectionlost(KSHostSelection which, bool ask) override { return selections->lost(which, ask); }

    // Drag and drop with other clients (x11dnd.cpp).
    bool startdrag(KSHostWindow* window, KSHostOffers offers) override {
        auto* w = static_cast<X11Window*>(window);
        if (!w || !windows.count(w->xid)) return false;
        return dnd->start(w->xid, std::move(offers), lasttime);
    }
    void enddrag() override { dnd->end(); }
    std::vector<std::string> dragtargets() override { return dnd->targets(); }
    bool getdragdata(const std::string& target, std::string& out) override { return dnd->getdata(target, out); }
    void answerdrag(bool accept) override { dnd->answer(accept); }
    void finishdrag(bool taken) override { dnd->finish(taken); }

private:
    // Turns an X event into ours; false for one that means nothing to us.
    bool translate(XEvent& x, KSHostEvent& e);
    bool makebuffer(X11Window& w);
    void freebuffer(X11Window& w);
    uint32_t readpixel(XImage* image, int x, int y) const;
    KSHostRect workarea();

    Display* dpy;
    int screen;
    Window root;
    Visual* visual;
    int depth;
    // The buffer's words are the server's pixels: 32 bits, red, green and
    // blue where ours are, in our byte order.
    bool direct = false;
    bool shm = false;
    bool randr = false;
    int rrevent = 0;
    Atom wmprotocols;
    Atom wmdelete;
    // Creates the name on the server when it is new. Code that wants to know whether a name is in
    // use at all calls XInternAtom with True instead.
    Atom atom(const char* n) { return XInternAtom(dpy, n, False); }
    // Sets or removes a property of 32-bit items.
    void setcardinals(Window w, const char* property, Atom type, const long* items, int n);
    // Tells the window manager the window's place, size and size limits.
    void sethints(const X11Window& w);
    // The frame a window manager gave the window: left, right, top and
    // bottom; false while it has given none.
    bool frameextents(Window w, long extents[4]);
    // A window shown against the desktop's right or bottom edge moves in
    // by its frame, once the window manager has said how large that is.
    void placeanchored(X11Window& w);
    bool shape = false;
    std::string name;
    std::string vendor;
    // Also the test of whether a window is ours: an entry is made at the end of createwindow and
    // removed first thing in destroywindow.
    std::unordered_map<Window, X11Window*> windows;  // owned
    std::set<unsigned> keysheld;                      // keycodes down, to tell repeats
    // Older than what is still on the connection, so nextevent takes these first. selectarea adds
    // to them too.
    std::deque<XEvent> saved;                         // set aside during a selection
    // The server time of the last key, button, motion or crossing event; events that carry no time
    // of their own are given this one.
    Time lasttime = 0;
    std::unique_ptr<KSX11Selections> selections;
    std::unique_ptr<KSX11Input> input;
    std::unique_ptr<KSX11Dnd> dnd;
};

X11Display::X11Display(Display* d, bool useshm) : dpy(d) {
    screen = DefaultScreen(dpy);
    root = RootWindow(dpy, screen);
    visual = DefaultVisual(dpy, screen);
    depth = DefaultDepth(dpy, screen);
    name = DisplayString(dpy);
    vendor = ServerVendor(dpy);
    // Xlib has one error handler for the whole process, so this replaces it for other connections
    // too. It is set before the first requests that might fail.
    XSetErrorHandler(recorderror);

    int bpp = 0, count = 0;
    // The depth does not tell how wide a stored pixel is: depth 24 is commonly kept in 32 bits,
    // and the format list says which.
    if (XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count)) {
        for (int i = 0; i < count; i++)
            if (formats[i].depth == depth) bpp = formats[i].bits_per_pixel;
        XFree(formats);
    }
    int hostorder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    // When one of these differs, the buffer cannot go to the server as it stands, and present
    // converts it pixel by pixel.
    direct = visual->c_class == TrueColor && bpp == 32 && visual->red_mask == 0xFF0000 &&
             visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF && ImageByteOrder(dpy) == hostorder;
    // Sharing needs the direct format, because the segment is then the very buffer that is drawn
    // into.
    shm = useshm && direct && XShmQueryExtension(dpy);

    int rrerror = 0, major = 0, minor = 0;
    if (XRRQueryExtension(dpy, &rrevent, &rrerror) && XRRQueryVersion(dpy, &major, &minor)) {
        // XRRGetMonitors came with RandR 1.5; with an older one getmonitors falls back to the
        // whole screen.
        randr = major > 1 || (major == 1 && minor >= 5);
        XRRSelectInput(dpy, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    Bool supported = False;
    // Without this a held key sends a release before each repeated press. The release would empty
    // keysheld, and repeats would look like new presses.
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    wmprotocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    wmdelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    int shapeevent = 0, shapeerror = 0;
    shape = XShapeQueryExtension(dpy, &shapeevent, &shapeerror);
    // The selections come first because the drag and drop object is built on them; the destructor
    // takes them down in the opposite order.
    selections = std::make_unique<KSX11Selections>(dpy, saved);
    dnd = std::make_unique<KSX11Dnd>(dpy, *selections, [this](Window w) { return windows.count(w) > 0; });
    input = std::make_unique<KSX11Input>(dpy);
}

X11Display::~X11Display() {
    // The helpers go while the connection and the windows still exist, and the connection is
    // closed last, since freeing buffers and windows still sends requests.
    dnd.reset();
    selections.reset();
    input.reset();
    for (auto& [xid, w] : windows) {
        freebuffer(*w);
        XFreeGC(dpy, w->gc);
        XDestroyWindow(dpy, xid);
        delete w;
    }
    XCloseDisplay(dpy);
}

KSHostRect X11Display::workarea() {
    KSHostRect r{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
    // With True the name is looked up but not created; None means nobody has used it, so no window
    // manager can have set a work area.
    Atom atom = XInternAtom(dpy, "_NET_WORKAREA", True);
    if (atom == None) return r;
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root, atom, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && format == 32 && n >= 4) {
        // Xlib hands out 32-bit properties as an array of long, even where long has 64 bits. The
        // first four values are the x, y, width and height for the first desktop.
        const long* v = reinterpret_cast<const long*>(data);
        KSHostRect w{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
        if (!w.isempty()) r = w;
    }
    if (data) XFree(data);
    return r;
}

std::vector<KSHostMonitor> X11Display::getmonitors() {
    std::vector<KSHostMonitor> list;
    KSHostRect work = workarea();
    // A monitor that the work area does not touch gets its own bounds as its work area, so that
    // this is never empty for a real monitor. The primary monitor goes to the front of the list.
    auto add = [&](const KSHostRect& b, bool front) {
        KSHostRect w = intersect(b, work);
        KSHostMonitor m{b, w.isempty() ? b : w};
        if (front) list.insert(list.begin(), m);
        else list.push_back(m);
    };
    if (randr) {
        int n = 0;
        // True asks for active monitors.
        if (XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &n)) {
            for (int i = 0; i < n; i++)
                add({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height}, monitors[i].primary);
            XRRFreeMonitors(monitors);
        }
    }
    if (list.empty()) add({0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)}, false);
    return list;
}

bool X11Display::translate(XEvent& x, KSHostEvent& e) {
    e = {};
    // Tested before the window lookup, because these events are reported for the root window,
    // which is not in the map.
    if (randr && (x.type == rrevent + RRScreenChangeNotify || x.type == rrevent + RRNotify)) {
        // Brings Xlib's own record of the screen size up to date; DisplayWidth and DisplayHeight,
        // used for the monitors, would otherwise keep the old values.
        XRRUpdateConfiguration(&x);
        e.kind = HE_DISPLAYS_CHANGED;
        e.time = uint32_t(lasttime);
        return true;
    }
    auto found = windows.find(x.xany.window);
    X11Window* w = found == windows.end() ? nullptr : found->second;
    if (!w) return false;
    e.window = w->id;
    // The number of the last request the server had handled when it sent the event, which tells
    // events from before and after a request apart.
    e.serial = x.xany.serial;
    switch (x.type) {
    case ButtonPress:
    case ButtonRelease:
        e.kind = x.type == ButtonPress ? HE_BUTTON_DOWN : HE_BUTTON_UP;
        e.x = x.xbutton.x_root;
        e.y = x.xbutton.y_root;
        e.button = uint8_t(std::min(x.xbutton.button, 255u));
        e.modifiers = modifiersof(x.xbutton.state);
        lasttime = x.xbutton.time;
        // The release ends a drag of ours.
        if (x.type == ButtonRelease && dnd->running()) dnd->release(e.x, e.y, x.xbutton.time, e);
        break;
    case KeyPress:
    case KeyRelease: {
        char latin1[8];
        KeySym sym = NoSymbol;
        std::string typed;
        if (input->lookup(x.xkey, typed, sym)) {
            // Text the input method commits has no key of its own, or is
            // longer than a key types.
            if (sym == NoSymbol || typed.size() >= sizeof e.text) {
                // A key without a symbol and without text has nothing to report.
                if (typed.empty()) return false;
                e.kind = HE_COMMIT;
                e.input = std::move(typed);
                lasttime = x.xkey.time;
                return true;
            }
            // The text is shorter than the field, and e was cleared at the top, so a NUL follows
            // it.
            std::memcpy(e.text, typed.data(), typed.size());
        } else {
            // Without text from the input method, Xlib's own lookup gives Latin-1 bytes, which the
            // host event wants as UTF-8.
            int n = XLookupString(&x.xkey, latin1, sizeof latin1, &sym, nullptr);
            latin1toutf8(latin1, n, e.text, sizeof e.text);
        }
        e.keysym = uint32_t(sym);
        e.x = x.xkey.x_root;
        e.y = x.xkey.y_root;
        e.modifiers = modifiersof(x.xkey.state);
        lasttime = x.xkey.time;
        // A key another program sends is no key of the keyboard: it never
        // repeats, and its release leaves a key the keyboard still holds
        // held, so that the keyboard's repeats of that key stay repeats.
        if (x.type == KeyPress) {
            // insert reports whether the keycode was absent. The first press adds it and is
            // HE_KEY_DOWN; another press with no release between them is HE_AUTO_KEY. For a sent
            // key the insert is skipped.
            e.kind = x.xkey.send_event || keysheld.insert(x.xkey.keycode).second ? HE_KEY_DOWN : HE_AUTO_KEY;
        } else {
            // A release from the keyboard clears the key at once. For a sent one the server is
            // asked whether the real key is still down.
            if (!x.xkey.send_event || !keyboardholds(x.xkey.keycode)) keysheld.erase(x.xkey.keycode);
            e.kind = HE_KEY_UP;
        }
        break;
    }
    case MotionNotify:
        e.kind = HE_MOTION;
        e.x = x.xmotion.x_root;
        e.y = x.xmotion.y_root;
        e.modifiers = modifiersof(x.xmotion.state);
        lasttime = x.xmotion.time;
        if (dnd->running()) dnd->motion(e.x, e.y, x.xmotion.time, e);
        break;
    case EnterNotify:
    case LeaveNotify:
        e.kind = x.type == EnterNotify ? HE_ENTER : HE_LEAVE;
        e.x = x.xcrossing.x_root;
        e.y = x.xcrossing.y_root;
        e.modifiers = modifiersof(x.xcrossing.state);
        lasttime = x.xcrossing.time;
        break;
    case Expose:
        e.kind = HE_EXPOSE;
        e.area = {x.xexpose.x, x.xexpose.y, x.xexpose.width, x.xexpose.height};
        // The buffer holds the window's contents: it shows them again itself.
        present(w, e.area);
        break;
    case FocusIn:
    case FocusOut:
        e.kind = x.type == FocusIn ? HE_FOCUS_IN : HE_FOCUS_OUT;
        break;
    case ConfigureNotify: {
        // A place and size we asked for before the last one: taken as the
        // user's, it would size the window back, and the answer to that
        // would size it again, on and on.
        if (x.xconfigure.serial < w->placed) return false;
        // A ConfigureNotify sent by the window manager already holds root coordinates. One from
        // the server is relative to the parent: contents at (4, 24) in a frame at (100, 50) are
        // translated to (104, 74).
        int rx = x.xconfigure.x, ry = x.xconfigure.y;
        Window child;
        // A window manager's frame puts the window at a place of its parent.
        if (!x.xconfigure.send_event) XTranslateCoordinates(dpy, w->xid, root, 0, 0, &rx, &ry, &child);
        // The place is taken over here, but not the size: the buffer still has the old one.
        // setgeometry compares against rect to decide whether a new buffer is needed, so changing
        // the size here would make it skip that.
        w->rect.x = rx;
        w->rect.y = ry;
        // setgeometry uses these two to see that a requested rectangle is already in effect and
        // needs no further request.
        w->reported = {rx, ry, x.xconfigure.width, x.xconfigure.height};
        w->reportedat = x.xconfigure.serial;
        placeanchored(*w);
        e.kind = HE_CONFIGURE;
        e.area = {rx, ry, x.xconfigure.width, x.xconfigure.height};
        break;
    }
    // Hiding clears visible and our own iconify sets iconified before the request goes out, so
    // neither of them is reported as the user's doing.
    case UnmapNotify:
        // Unmapped while we show it: the window manager iconified it.
        if (!w->visible || w->iconified) return false;
        w->iconified = true;
        e.kind = HE_ICONIFY;
        break;
    case MapNotify:
        // Mapped after it was hidden (a window manager that took the
        // request to show it late): it goes again.
        if (!w->visible) {
            XWithdrawWindow(dpy, w->xid, screen);
            XFlush(dpy);
            return false;
        }
        // The first map after showwindow comes through here as well, and is no return from an
        // icon.
        if (!w->iconified) return false;
        w->iconified = false;
        e.kind = HE_DEICONIFY;
        break;
    // The frame's size often arrives after the window was mapped; its arrival finishes an anchored
    // placement and makes no host event.
    case PropertyNotify:
        if (x.xproperty.atom == XInternAtom(dpy, "_NET_FRAME_EXTENTS", True)) placeanchored(*w);
        return false;
    case ClientMessage:
        // HE_NONE marks a message that was part of a drag but leaves nothing to pass on.
        if (dnd->clientmessage(x.xclient, e)) {
            if (e.kind == HE_NONE) return false;
            e.window = w->id;
            return true;
        }
        // The window manager asks for the window to close through WM_DELETE_WINDOW. The window
        // stays until destroywindow is called.
        if (x.xclient.message_type != wmprotocols || Atom(x.xclient.data.l[0]) != wmdelete) return false;
        e.kind = HE_CLOSE;
        break;
    default:
        return false;
    }
    e.time = uint32_t(lasttime);
    return true;
}

// Returns without waiting when nothing is queued. One call may read several X events, since those
// taken by the selections or the input method, and those translate rejects, do not end the loop.
bool X11Display::nextevent(KSHostEvent& event) {
    dnd->poll();
    for (;;) {
        // Asked again on each round, because filtering the previous event may have produced events
        // here.
        if (input->nextevent(event)) return true;
        XEvent x;
        if (!saved.empty()) {
            x = saved.front();
            saved.pop_front();
        } else if (XPending(dpy) > 0) {
            XNextEvent(dpy, &x);
        } else {
            return false;
        }
        // Selection traffic is taken out before the input method and translate can see it.
        if (selections->handle(x)) continue;
        // The input method takes the keys it composes with; its callbacks
        // may have made events of their own, handed out first.
        if (input->filter(x)) continue;
        if (translate(x, event)) {
            selections->eventtaken();
            return true;
        }
    }
}

void X11Display::querypointer(int32_t& x, int32_t& y, uint16_t& state) {
    Window r, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask = 0;
    XQueryPointer(dpy, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
    x = rx;
    y = ry;
    state = modifiersof(mask);
}

bool X11Display::keyboardholds(unsigned keycode) {
    char keys[32];
    XQueryKeymap(dpy, keys);
    // The key map has one bit for each of 256 keycodes: keycode 38 is bit 6 of byte 4.
    return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8)));
}

std::vector<uint32_t> X11Display::querykeys(bool shifted) {
    char keys[32];
    XQueryKeymap(dpy, keys);
    XkbStateRec state{};
    XkbGetState(dpy, XkbUseCoreKbd, &state);
    std::vector<uint32_t> down;
    // X keycodes begin at 8.
    for (unsigned code = 8; code < 256; code++)
        if (keys[code / 8] & (1 << (code % 8))) {
            // The level the key types at; a key of one level types that.
            KeySym sym = XkbKeycodeToKeysym(dpy, KeyCode(code), state.group, shifted ? 1 : 0);
            if (sym == NoSymbol) sym = XkbKeycodeToKeysym(dpy, KeyCode(code), state.group, 0);
            if (sym != NoSymbol) down.push_back(uint32_t(sym));
        }
    return down;
}

void X11Display::setcardinals(Window w, const char* property, Atom type, const long* items, int n) {
    // Xlib expects items of a 32-bit property as long, whatever the size of long is; passing an
    // array of int32_t would be read wrongly where long has 64 bits.
    if (n == 0) XDeleteProperty(dpy, w, atom(property));
    else XChangeProperty(dpy, w, atom(property), type, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(items), n);
}

void X11Display::sethints(const X11Window& w) {
    XSizeHints hints{};
    // The US flags say that the user chose the place and size, which asks the window manager to
    // keep them instead of placing the window itself.
    hints.flags = USPosition | USSize | PMinSize | PMaxSize | PWinGravity;
    hints.x = w.rect.x;
    hints.y = w.rect.y;
    hints.width = w.rect.width;
    hints.height = w.rect.height;
    // The limits are kept at 1 or more, and the maximum no lower than the minimum: a minimum width
    // of 200 with a maximum of 100 gives 200 for both.
    hints.min_width = std::max(w.style.minwidth, 1);
    hints.min_height = std::max(w.style.minheight, 1);
    hints.max_width = std::max(w.style.maxwidth, hints.min_width);
    hints.max_height = std::max(w.style.maxheight, hints.min_height);
    // The place is that of the contents, wherever the frame goes.
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(dpy, w.xid, &hints);
}

bool X11Display::frameextents(Window w, long extents[4]) {
    Atom property = XInternAtom(dpy, "_NET_FRAME_EXTENTS", True);
    if (property == None) return false;
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(dpy, w, property, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                     Success &&
                 data && format == 32 && n >= 4;
    // The values come from another program, so they are held between 0 and 200 pixels before
    // windows are moved by them.
    if (found)
        for (int i = 0; i < 4; i++) extents[i] = std::clamp(reinterpret_cast<const long*>(data)[i], 0L, 200L);
    if (data) XFree(data);
    return found;
}

void X11Display::placeanchored(X11Window& w) {
    long e[4];
    if (!w.anchor || !w.visible || !frameextents(w.xid, e)) return;
    // Starts from the place at which it was shown, not the current one. A window shown at x = 1600
    // with a right border of 5 goes to 1595.
    int32_t x = w.anchoredat.x, y = w.anchoredat.y;
    if (w.anchor & HA_RIGHT) x -= int32_t(e[1]);
    if (w.anchor & HA_BOTTOM) y -= int32_t(e[3]);
    // Cleared so that the correction is made once; later moves by the user or the program stay as
    // they are.
    w.anchor = 0;
    if (x == w.rect.x && y == w.rect.y) return;
    w.rect.x = x;
    w.rect.y = y;
    // NextRequest gives the number the move is about to get, so it must be read before
    // XMoveWindow. ConfigureNotify events with a lower number are then dropped as stale.
    w.placed = NextRequest(dpy);
    XMoveWindow(dpy, w.xid, x, y);
    sethints(w);
    XFlush(dpy);
}

void X11Display::setstyle(KSHostWindow* window, const KSHostWindowStyle& st) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !windows.count(w->xid)) return;
    w->style = st;
    // Menus are placed and stacked by us: the window manager leaves them be.
    XSetWindowAttributes a{};
    // The window manager looks at this flag when a window is mapped, so a change on a window
    // already shown takes hold the next time it is mapped.
    a.override_redirect = st.type == HW_MENU;
    XChangeWindowAttributes(dpy, w->xid, CWOverrideRedirect, &a);

    // Indexed by st.type, so the order must follow the values of that enumeration.
    const char* types[] = {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_UTILITY",
                           "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_WINDOW_TYPE_DESKTOP"};
    long type = long(atom(types[st.type]));
    setcardinals(w->xid, "_NET_WM_WINDOW_TYPE", XA_ATOM, &type, 1);

    // Room for the two states set below; a further state needs a larger array.
    long states[2];
    int nstates = 0;
    if (st.modal) states[nstates++] = long(atom("_NET_WM_STATE_MODAL"));
    if (st.above) states[nstates++] = long(atom("_NET_WM_STATE_ABOVE"));
    setcardinals(w->xid, "_NET_WM_STATE", XA_ATOM, states, nstates);
    // A mapped window's state is the window manager's: it is asked.
    if (w->visible) {
        // The request names one action and one state: 1 adds it, 0 removes it, and the 1 in the
        // fourth item says that an ordinary application asks.
        Atom above = atom("_NET_WM_STATE_ABOVE");
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w->xid;
        e.xclient.message_type = atom("_NET_WM_STATE");
        e.xclient.format = 32;
        e.xclient.data.l[0] = st.above ? 1 : 0;
        e.xclient.data.l[1] = long(above);
        e.xclient.data.l[3] = 1;
        // Sent to the root window with the redirect mask, which is how it reaches the window
        // manager and not the window itself.
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }

    if (st.transientfor) XSetTransientForHint(dpy, w->xid, Window(st.transientfor));
    else XDeleteProperty(dpy, w->xid, XA_WM_TRANSIENT_FOR);

    // The frame: the Motif hints' functions and decorations.
    enum { FUNCTIONS = 1, DECORATIONS = 2 };
    enum { F_RESIZE = 2, F_MOVE = 4, F_MINIMIZE = 8, F_MAXIMIZE = 16, F_CLOSE = 32 };
    enum { D_BORDER = 2, D_RESIZEH = 4, D_TITLE = 8, D_MENU = 16, D_MINIMIZE = 32, D_MAXIMIZE = 64 };
    // Five items: which fields are in use, the functions, the decorations, and two left at 0. A
    // frameless window keeps zeros in the middle as well, which asks for no functions and no
    // border.
    long motif[5] = {FUNCTIONS | DECORATIONS, 0, 0, 0, 0};
    if (!st.frameless) {
        uint16_t d = st.decorations;
        // Each decoration turns on both the function and the part of the frame that offers it.
        // Moving and the plain border come with every window that has a frame.
        motif[1] = F_MOVE | (d & HD_RESIZE ? F_RESIZE : 0) | (d & HD_MINIMIZE ? F_MINIMIZE : 0) |
                   (d & HD_MAXIMIZE ? F_MAXIMIZE : 0) | (d & HD_CLOSE ? F_CLOSE : 0);
        motif[2] = D_BORDER | (d & HD_RESIZE ? D_RESIZEH : 0) | (d & HD_TITLE ? D_TITLE : 0) |
                   (d & HD_MENU ? D_MENU : 0) | (d & HD_MINIMIZE ? D_MINIMIZE : 0) |
                   (d & HD_MAXIMIZE ? D_MAXIMIZE : 0);
    }
    setcardinals(w->xid, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"), motif, 5);

    sethints(*w);

    if (st.opacity == 255) {
        XDeleteProperty(dpy, w->xid, atom("_NET_WM_WINDOW_OPACITY"));
    } else {
        // Spreads the byte over 32 bits, so that 0x80 becomes 0x80808080 and the scale reaches
        // from 0 to the full range. Full opacity is said by having no property.
        long opacity = long(uint32_t(st.opacity) * 0x01010101u);
        setcardinals(w->xid, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL, &opacity, 1);
    }
    XFlush(dpy);
}

void X11Display::settitle(KSHostWindow* window, const std::string& title) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !windows.count(w->xid)) return;
    w->title = title;
    auto bytes = reinterpret_cast<const unsigned char*>(title.data());
    XChangeProperty(dpy, w->xid, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace, bytes,
                    int(title.size()));
    // WM_NAME is Latin-1: what it cannot hold becomes "?".
    std::string latin1;
    for (size_t i = 0; i < title.size();) {
        unsigned char c = static_cast<unsigned char>(title[i]);
        // The length of the UTF-8 sequence, taken from its first byte.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        if (n == 2 && i + 1 < title.size() && c <= 0xC3) {
            // Lead bytes up to 0xC3 cover the two-byte characters that Latin-1 holds: 0xC3 0xA9
            // gives (3 << 6) | 0x29 = 0xE9.
            latin1.push_back(char(((c & 0x1F) << 6) | (static_cast<unsigned char>(title[i + 1]) & 0x3F)));
        } else {
            latin1.push_back(n == 1 ? char(c) : '?');
        }
        // Steps over the whole sequence, so a character of several bytes leaves one question mark
        // and not one for each byte.
        i += n;
    }
    XChangeProperty(dpy, w->xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    XFlush(dpy);
}

void X11Display::seticon(KSHostWindow* window, const uint32_t* argb, uint16_t width, uint16_t height) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !windows.count(w->xid)) return;
    // Comes first, because the property is built from w->icon below.
    KSHostDisplay::seticon(window, argb, width, height);
    // The icon property is a list of 32-bit cardinals, which Xlib takes
    // as longs: the size, then the pixels.
    std::vector<long> cards;
    cards.reserve(2 + w->icon.size());
    cards.push_back(width);
    cards.push_back(height);
    for (uint32_t p : w->icon) cards.push_back(long(p));
    setcardinals(w->xid, "_NET_WM_ICON", XA_CARDINAL, cards.data(), int(cards.size()));
    XFlush(dpy);
}

void X11Display::seticons(KSHostWindow* window, const std::vector<KSHostIcon>& icons) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !windows.count(w->xid)) return;
    KSHostDisplay::seticons(window, icons);
    // Each size in turn: its width and height, then its pixels; none
    // removes the property.
    std::vector<long> cards;
    for (const KSHostIcon& i : icons) {
        // A reader finds the next icon by multiplying width and height, so one icon with the wrong
        // number of pixels would spoil those after it.
        if (i.argb.size() != size_t(i.width) * i.height) continue;
        cards.push_back(i.width);
        cards.push_back(i.height);
        for (uint32_t p : i.argb) cards.push_back(long(p));
    }
    setcardinals(w->xid, "_NET_WM_ICON", XA_CARDINAL, cards.data(), int(cards.size()));
    XFlush(dpy);
}

void X11Display::grabpointer(KSHostWindow* window, bool on) {
    auto* w = static_cast<X11Window*>(window);
    // Releasing needs no window, so it works even after the grabbing window is gone.
    if (!on) {
        XUngrabPointer(dpy, CurrentTime);
        XFlush(dpy);
        return;
    }
    if (!w || !windows.count(w->xid)) return;
    // Events over the engine's own windows still go to them.
    XGrabPointer(dpy, w->xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XFlush(dpy);
}

void X11Display::setshape(KSHostWindow* window, const std::vector<KSHostRect>& rects) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !windows.count(w->xid)) return;
    // Kept even when the server has no shape extension.
    w->shape = rects;
    if (!shape) return;
    // An empty list takes the shape away and gives back the full rectangle. A list holding just
    // empty rectangles is different: it sets a shape with no pixels.
    if (rects.empty()) {
        XShapeCombineMask(dpy, w->xid, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> xr;
        for (const KSHostRect& r : rects) {
            if (r.isempty()) continue;
            XRectangle x;
            // The protocol carries 16-bit values, so larger ones are held at the limits instead of
            // wrapping to the other side.
            x.x = short(std::clamp(r.x, -32768, 32767));
            x.y = short(std::clamp(r.y, -32768, 32767));
            x.width = static_cast<unsigned short>(std::min(r.width, 65535));
            x.height = static_cast<unsigned short>(std::min(r.height, 65535));
            xr.push_back(x);
        }
        XShapeCombineRectangles(dpy, w->xid, ShapeBounding, 0, 0, xr.data(), int(xr.size()), ShapeSet, Unsorted);
    }
    XFlush(dpy);
}

bool X11Display::setgeometry(KSHostWindow* window, const KSHostRect& rect) {
    auto* w = static_cast<X11Window*>(window);
    // The server keeps window sizes in 16 bits; createwindow has the same limit.
    if (!w || !windows.count(w->xid) || rect.isempty() || rect.width > 32767 || rect.height > 32767) return false;
    if (rect.width != w->rect.width || rect.height != w->rect.height) {
        // The new buffer is made before the old one is released, so that a failure leaves the
        // window with the buffer and size it had.
        X11Window fresh;
        fresh.rect = rect;
        bool sharing = shm;
        if (!makebuffer(fresh)) {
            // makebuffer turns sharing off for the display when it fails to share; as the resize
            // did not happen, the setting is put back.
            shm = sharing;
            return false;
        }
        // The old contents are not copied: the new buffer starts as zeros and has to be painted
        // again.
        freebuffer(*w);
        w->pixels = std::move(fresh.pixels);
        w->image = fresh.image;
        w->shm = fresh.shm;
        w->shared = fresh.shared;
        w->buffer = fresh.buffer;
        // A shared image names its segment through the record it was made
        // with: that is now the window's own, not the one that goes here.
        if (w->shared && w->image) w->image->obdata = reinterpret_cast<char*>(&w->shm);
        fresh.image = nullptr;
    }
    w->rect = rect;
    // Taking the place the server reported after our last request asks
    // it for nothing.
    if (rect == w->reported && w->reportedat >= w->placed) return true;
    // Read before the request is made, so it is the number of the move itself; translate drops
    // reports of an earlier state by it.
    w->placed = NextRequest(dpy);
    XMoveResizeWindow(dpy, w->xid, rect.x, rect.y, unsigned(rect.width), unsigned(rect.height));
    sethints(*w);
    XFlush(dpy);
    return true;
}

void X11Display::raisewindow(KSHostWindow* window) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !windows.count(w->xid)) return;
    XRaiseWindow(dpy, w->xid);
    XFlush(dpy);
}

void X11Display::iconify(KSHostWindow* window, bool on) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !windows.count(w->xid)) return;
    // Set before the request, so that the UnmapNotify or MapNotify that follows is known as ours
    // and makes no event.
    w->iconified = on;
    if (on) XIconifyWindow(dpy, w->xid, screen);
    else if (w->visible) XMapRaised(dpy, w->xid);
    XFlush(dpy);
}

void X11Display::focus(KSHostWindow* window) {
    auto* w = static_cast<X11Window*>(window);
    // The server refuses the focus for a window that is not viewable. That can still happen here
    // before the map takes effect, and recorderror then keeps the refusal from ending the process.
    if (!w || !windows.count(w->xid) || !w->visible) return;
    lasterror = 0;
    XSetInputFocus(dpy, w->xid, RevertToParent, CurrentTime);
    XFlush(dpy);
}

bool X11Display::ownwindowsof(int32_t pid, KSHostWindow* owner) {
    auto* o = static_cast<X11Window*>(owner);
    if (!o || !windows.count(o->xid) || pid <= 0) return false;
    // The program's top-level windows: children of the root without a
    // window manager, its managed clients (inside their frames) with one.
    std::vector<Window> candidates;
    Window rootret, parent;
    Window* children = nullptr;
    unsigned int n = 0;
    lasterror = 0;
    if (XQueryTree(dpy, root, &rootret, &parent, &children, &n) && children) {
        candidates.assign(children, children + n);
        XFree(children);
    }
    // Reads a property as longs and leaves the list empty when it is missing or not made of 32-bit
    // items. The length limit is 65536 items.
    auto cardinals = [&](Window w, Atom property, std::vector<long>& out) {
        out.clear();
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32)
            out.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
        if (data) XFree(data);
    };
    std::vector<long> values;
    cardinals(root, atom("_NET_CLIENT_LIST"), values);
    // A window may now be in the list twice. That does no harm, as the second visit finds the hint
    // already set.
    for (long v : values) candidates.push_back(Window(v));
    Atom pidatom = atom("_NET_WM_PID");
    bool found = false;
    for (Window w : candidates) {
        if (windows.count(w)) continue;
        cardinals(w, pidatom, values);
        // The property is set by the other program itself, so a window without exactly one
        // matching number is passed over.
        if (values.size() != 1 || values[0] != pid) continue;
        XWindowAttributes a;
        // The window may have gone since it was listed; the call then returns zero and the window
        // is skipped. Menus and windows not on the screen are left alone too.
        if (!XGetWindowAttributes(dpy, w, &a) || a.override_redirect || a.map_state != IsViewable) continue;
        Window already = None;
        // Written just when it differs, so that repeated calls do not send the window manager the
        // same change again. A window that already had the hint still counts as found.
        if (!XGetTransientForHint(dpy, w, &already) || already != o->xid) XSetTransientForHint(dpy, w, o->xid);
        found = true;
    }
    XFlush(dpy);
    return found;
}

int32_t X11Display::frametop() {
    // The frame a window manager gave one of our windows; none runs when
    // no window has one.
    long e[4];
    // The first window with a frame that has a top stands for the others; unframed ones such as
    // menus are passed over.
    for (const auto& [xid, w] : windows)
        if (frameextents(xid, e) && e[2]) return int32_t(e[2]);
    return 0;
}

std::vector<std::string> X11Display::getkeyboardgroups() {
    std::vector<std::string> names;
    XkbDescPtr kb = XkbAllocKeyboard();
    if (!kb) return names;
    if (XkbGetNames(dpy, XkbGroupNamesMask, kb) == Success && kb->names) {
        for (int g = 0; g < XkbNumKbdGroups; g++) {
            Atom a = kb->names->groups[g];
            // The names are packed from the first group on, so the first empty slot ends the list,
            // and an index in it equals the group number.
            if (a == None) break;
            char* text = XGetAtomName(dpy, a);
            names.push_back(text ? text : "");
            if (text) XFree(text);
        }
    }
    // True releases the names and the description together.
    XkbFreeKeyboard(kb, 0, True);
    return names;
}

int32_t X11Display::getkeyboardgroup() {
    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success) return 0;
    return state.group;
}

void X11Display::setkeyboardgroup(int32_t group) {
    if (group < 0 || group >= XkbNumKbdGroups) return;
    XkbLockGroup(dpy, XkbUseCoreKbd, unsigned(group));
    XFlush(dpy);
}

void X11Display::setbellvolume(int32_t percent) {
    XKeyboardControl kc;
    // A negative volume is sent as -1, which restores the server's default.
    kc.bell_percent = percent < 0 ? -1 : std::min(percent, 100);
    XChangeKeyboardControl(dpy, KBBellPercent, &kc);
    XFlush(dpy);
}

int32_t X11Display::getbellvolume() {
    XKeyboardState ks;
    XGetKeyboardControl(dpy, &ks);
    return ks.bell_percent;
}

void X11Display::warppointer(int32_t x, int32_t y) {
    XWarpPointer(dpy, None, root, 0, 0, 0, 0, x, y);
    XFlush(dpy);
}

void X11Display::beep(uint16_t pitch, uint16_t duration) {
    XKeyboardControl kc;
    kc.bell_pitch = pitch;
    kc.bell_duration = duration;
    // Pitch and duration belong to the keyboard, not to one ring, so they are set before the bell
    // and stay set after it. The 0 below rings at the base volume.
    XChangeKeyboardControl(dpy, KBBellPitch | KBBellDuration, &kc);
    XBell(dpy, 0);
    XFlush(dpy);
}

bool X11Display::makebuffer(X11Window& w) {
    // The buffer's extent comes from kshostbufferextent and need not equal the window's size, so
    // code that walks the buffer must use the width, height and stride in w.buffer.
    int width = kshostbufferextent(w.rect.width, DisplayWidth(dpy, screen));
    int height = kshostbufferextent(w.rect.height, DisplayHeight(dpy, screen));
    if (shm) {
        w.image = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &w.shm, unsigned(width),
                                  unsigned(height));
        if (w.image) {
            w.shm.shmid = shmget(IPC_PRIVATE, size_t(w.image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
            // shmat reports failure with -1 and not with null, so a failed shmget is given the
            // same value and one test covers both.
            void* at = w.shm.shmid >= 0 ? shmat(w.shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (at != reinterpret_cast<void*>(-1)) {
                w.shm.shmaddr = w.image->data = static_cast<char*>(at);
                w.shm.readOnly = False;
                // Zeroed before the attach and read after XSync, so that the value belongs to this
                // attach and not to an older request.
                lasterror = 0;
                // A server that cannot reach the segment (another machine)
                // answers with an error: then the plain way is taken.
                bool attached = XShmAttach(dpy, &w.shm);
                XSync(dpy, False);
                // Marks the segment for removal now that both sides have had their chance to
                // attach. It lives until the last one detaches, so nothing is left behind even if
                // the process dies.
                shmctl(w.shm.shmid, IPC_RMID, nullptr);
                if (attached && lasterror == 0) {
                    w.shared = true;
                    std::memset(at, 0, size_t(w.image->bytes_per_line) * size_t(height));
                    w.buffer = {reinterpret_cast<uint8_t*>(at), w.image->bytes_per_line, width, height};
                    return true;
                }
                shmdt(at);
            } else if (w.shm.shmid >= 0) {
                shmctl(w.shm.shmid, IPC_RMID, nullptr);
            }
            w.image->data = nullptr;
            XDestroyImage(w.image);
            w.image = nullptr;
        }
        // Sharing failed, so later windows do not try it again.
        shm = false;
    }
    // The nothrow form gives null instead of throwing, which the next line tests; the empty
    // parentheses fill the buffer with zeros.
    w.pixels.reset(new (std::nothrow) uint32_t[size_t(width) * size_t(height)]());
    if (!w.pixels) return false;
    w.buffer = {reinterpret_cast<uint8_t*>(w.pixels.get()), width * 4, width, height};
    if (direct) {
        // The image lies directly over our pixels, so drawing into the buffer needs no copy before
        // it is shown.
        w.image = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(w.pixels.get()),
                               unsigned(width), unsigned(height), 32, width * 4);
    } else {
        // Another pixel format: an image of the server's own, filled pixel by
        // pixel when shown.
        w.image = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(width), unsigned(height),
                               32, 0);
        if (w.image) {
            // Taken from calloc because XDestroyImage releases the data with free. A failed
            // allocation leaves no image, and the function reports false.
            w.image->data = static_cast<char*>(calloc(size_t(w.image->bytes_per_line), size_t(height)));
            if (!w.image->data) {
                XDestroyImage(w.image);
                w.image = nullptr;
            }
        }
    }
    return w.image != nullptr;
}

void X11Display::freebuffer(X11Window& w) {
    if (!w.image) return;
    if (w.shared) {
        // The server is told to let go, and XSync waits until it has, before our own mapping is
        // taken away.
        XShmDetach(dpy, &w.shm);
        XSync(dpy, False);
        shmdt(w.shm.shmaddr);
        w.image->data = nullptr;
    } else if (direct) {
        w.image->data = nullptr;  // ours, freed with pixels
    }
    // In the converted format data is still set here, and XDestroyImage frees it along with the
    // image. In the other two cases it was cleared, as the memory is not its to free.
    XDestroyImage(w.image);
    w.image = nullptr;
}

KSHostWindow* X11Display::createwindow(const KSHostRect& rect) {
    if (rect.isempty() || rect.width > 32767 || rect.height > 32767) return nullptr;
    XSetWindowAttributes a{};
    // With no background the server does not paint exposed parts before present does, which would
    // show as a flicker.
    a.background_pixmap = None;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask |
                   PropertyChangeMask;
    auto w = std::make_unique<X11Window>();
    w->rect = rect;
    // Made before the X window, so that a failure leaves nothing on the server to take back.
    if (!makebuffer(*w)) return nullptr;
    w->xid = XCreateWindow(dpy, root, rect.x, rect.y, unsigned(rect.width), unsigned(rect.height), 0, depth,
                           InputOutput, visual, CWBackPixmap | CWEventMask, &a);
    w->gc = XCreateGC(dpy, w->xid, 0, nullptr);
    sethints(*w);
    XSetWMProtocols(dpy, w->xid, &wmdelete, 1);
    // The id is the X window's own number, which fits 32 bits and lets findwindow use it directly
    // as the key.
    w->id = uint32_t(w->xid);
    dnd->makeaware(w->xid);
    // Registered before ownership leaves the unique_ptr; from here on the map is what frees the
    // window.
    windows[w->xid] = w.get();
    return w.release();
}

void X11Display::destroywindow(KSHostWindow* window) {
    auto* w = static_cast<X11Window*>(window);
    // Erasing tests and removes in one step, so a second call does nothing, and events still
    // queued for the window find no entry in translate.
    if (!w || !windows.erase(w->xid)) return;
    input->forget(w->xid);
    freebuffer(*w);
    XFreeGC(dpy, w->gc);
    XDestroyWindow(dpy, w->xid);
    XFlush(dpy);
    delete w;
}

void X11Display::showwindow(KSHostWindow* window, bool show) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !windows.count(w->xid)) return;
    // Set before the requests go out, because translate judges the UnmapNotify and MapNotify they
    // cause by it.
    w->visible = show;
    if (show) {
        w->shownat = NextRequest(dpy);
        // placeanchored counts from this place once the frame's size is known, wherever the window
        // manager has put the window by then.
        w->anchoredat = w->rect;
        XMapRaised(dpy, w->xid);
        // Mapping may move it; a window manager may place it elsewhere.
        XMoveWindow(dpy, w->xid, w->rect.x, w->rect.y);
    } else {
        w->anchor = 0;
        // Withdrawn, not only unmapped: a window manager that has not yet
        // mapped the window asked to show it would otherwise map it after
        // the unmap, and it would stay on the screen, closed.
        XWithdrawWindow(dpy, w->xid, screen);
    }
    XFlush(dpy);
}

KSHostWindow* X11Display::findwindow(uint32_t id) const {
    auto found = windows.find(Window(id));
    return found == windows.end() ? nullptr : found->second;
}

void X11Display::present(KSHostWindow* window, const KSHostRect& area) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !w->image) return;
    // Cut to the buffer, since the area may reach past it, for instance in an exposure of a window
    // that has grown before its buffer did.
    KSHostRect a = intersect(area, {0, 0, w->buffer.width, w->buffer.height});
    if (a.isempty()) return;
    if (w->shared) {
        // False asks for no completion event; flush can be used to wait until the server has
        // worked through the copies.
        XShmPutImage(dpy, w->xid, w->gc, w->image, a.x, a.y, a.x, a.y, unsigned(a.width), unsigned(a.height), False);
        return;
    }
    if (!direct) {
        // The masks say where a channel sits and how wide it is: for a red mask of 0xF800 the
        // shift is 11 and the width 5, so 0xFF becomes 31 << 11.
        int rshift = std::countr_zero(visual->red_mask), gshift = std::countr_zero(visual->green_mask),
            bshift = std::countr_zero(visual->blue_mask);
        int rbits = std::popcount(visual->red_mask), gbits = std::popcount(visual->green_mask),
            bbits = std::popcount(visual->blue_mask);
        for (int y = a.y; y < a.y + a.height; y++) {
            const uint32_t* row = w->buffer.row(y);
            for (int x = a.x; x < a.x + a.width; x++) {
                uint32_t p = row[x];
                unsigned long v = (((p >> 16) & 0xFF) >> (8 - std::min(rbits, 8))) << rshift |
                                  (((p >> 8) & 0xFF) >> (8 - std::min(gbits, 8))) << gshift |
                                  ((p & 0xFF) >> (8 - std::min(bbits, 8))) << bshift;
                XPutPixel(w->image, x, y, v);
            }
        }
    }
    // For the direct format this sends the buffer itself, for the other the image just filled;
    // either way just the clipped area.
    XPutImage(dpy, w->xid, w->gc, w->image, a.x, a.y, a.x, a.y, unsigned(a.width), unsigned(a.height));
}

KSHostCursor* X11Display::standardcursor(KSHostCursorShape shape) {
    // Indexed by the shape, so the order must follow the values of KSHostCursorShape.
    static const unsigned shapes[] = {XC_left_ptr, XC_watch, XC_crosshair, XC_xterm};
    auto c = std::make_unique<X11Cursor>();
    c->xid = XCreateFontCursor(dpy, shapes[shape]);
    return c.release();
}

KSHostCursor* X11Display::bitmapcursor(const KSHostCursorBits& bits) {
    // Bitmap data rows of two bytes, the leftmost pixel in the lowest bit.
    char image[32], mask[32];
    for (int y = 0; y < 16; y++)
        for (int half = 0; half < 2; half++) {
            unsigned char i = 0, m = 0;
            for (int b = 0; b < 8; b++) {
                int x = half * 8 + b;
                // Our rows have the leftmost pixel in the highest bit, X bitmaps in the lowest:
                // 0x8000 is x = 0 and becomes bit 0 of the first byte.
                if (bits.image[y] & (0x8000 >> x)) i |= uint8_t(1 << b);
                if (bits.mask[y] & (0x8000 >> x)) m |= uint8_t(1 << b);
            }
            image[y * 2 + half] = char(i);
            mask[y * 2 + half] = char(m);
        }
    Pixmap source = XCreateBitmapFromData(dpy, root, image, 16, 16);
    Pixmap shape = XCreateBitmapFromData(dpy, root, mask, 16, 16);
    XColor black{}, white{};
    // Image bits of 1 show black and 0 white where the mask is 1; where the mask is 0 the screen
    // shows through.
    white.red = white.green = white.blue = 0xFFFF;
    auto c = std::make_unique<X11Cursor>();
    // The hot spot must lie inside the 16 x 16 bitmap, or the server refuses the cursor.
    c->xid = XCreatePixmapCursor(dpy, source, shape, &black, &white, unsigned(std::clamp(bits.hotx, 0, 15)),
                                 unsigned(std::clamp(bits.hoty, 0, 15)));
    // The bitmaps can go at once, as the cursor no longer needs them.
    XFreePixmap(dpy, source);
    XFreePixmap(dpy, shape);
    return c.release();
}

void X11Display::freecursor(KSHostCursor* cursor) {
    auto* c = static_cast<X11Cursor*>(cursor);
    if (!c) return;
    XFreeCursor(dpy, c->xid);
    delete c;
}

void X11Display::setcursor(KSHostWindow* window, KSHostCursor* cursor) {
    auto* w = static_cast<X11Window*>(window);
    if (!w || !windows.count(w->xid)) return;
    // With no cursor of its own the window shows the one of its parent.
    if (auto* c = static_cast<X11Cursor*>(cursor)) XDefineCursor(dpy, w->xid, c->xid);
    else XUndefineCursor(dpy, w->xid);
    XFlush(dpy);
}

uint32_t X11Display::readpixel(XImage* image, int x, int y) const {
    unsigned long v = XGetPixel(image, x, y);
    if (direct) return uint32_t(v) | 0xFF000000u;
    auto channel = [&](unsigned long mask) {
        if (!mask) return 0u;
        unsigned long c = (v & mask) >> std::countr_zero(mask);
        unsigned long top = mask >> std::countr_zero(mask);
        // Stretches a channel to 8 bits by its own largest value: of 5 bits, 31 gives 255 and 16
        // gives 131.
        return unsigned(c * 255 / top);
    };
    return 0xFF000000u | channel(visual->red_mask) << 16 | channel(visual->green_mask) << 8 |
           channel(visual->blue_mask);
}

bool X11Display::capture(const KSHostRect& rect, uint32_t* out, int32_t stride) {
    if (rect.isempty() || !out) return false;
    // Cleared first, so that the parts of the rectangle off the screen come out as zeros; one
    // wholly off the screen still succeeds.
    for (int32_t y = 0; y < rect.height; y++)
        std::memset(reinterpret_cast<uint8_t*>(out) + ptrdiff_t(y) * stride, 0, size_t(rect.width) * 4);
    // XGetImage fails for an area that reaches outside the root window.
    KSHostRect a = intersect(rect, {0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)});
    if (a.isempty()) return true;
    XImage* image = XGetImage(dpy, root, a.x, a.y, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return false;
    for (int y = 0; y < a.height; y++) {
        // Puts the clipped part at its place in the requested rectangle: with rect.x = -10 the
        // screen's column 0 lands in column 10. The stride is in bytes, hence the cast.
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + ptrdiff_t(a.y - rect.y + y) * stride);
        for (int x = 0; x < a.width; x++) row[a.x - rect.x + x] = readpixel(image, x, y);
    }
    XDestroyImage(image);
    return true;
}

bool X11Display::selectarea(KSHostRect& rect) {
    Cursor cross = XCreateFontCursor(dpy, XC_crosshair);
    unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // Fails when another client holds the pointer, for example while a menu is open.
    if (XGrabPointer(dpy, root, False, mask, GrabModeAsync, GrabModeAsync, None, cross, CurrentTime) !=
        GrabSuccess) {
        XFreeCursor(dpy, cross);
        return false;
    }
    XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // The frame is drawn by exclusive or over everything, so drawing it again
    // takes it away.
    XGCValues v{};
    v.function = GXxor;
    // Exclusive or with this value turns black into white and white into black, so the frame shows
    // on both.
    v.foreground = WhitePixel(dpy, screen) ^ BlackPixel(dpy, screen);
    // Without this the root window's drawing would be cut off by the windows on top of it.
    v.subwindow_mode = IncludeInferiors;
    GC gc = XCreateGC(dpy, root, GCFunction | GCForeground | GCSubwindowMode, &v);
    bool pressed = false, done = false, cancelled = false;
    int sx = 0, sy = 0, ex = 0, ey = 0;
    KSHostRect shown;
    auto frame = [&](const KSHostRect& r) {
        if (!r.isempty()) XDrawRectangle(dpy, root, gc, r.x, r.y, unsigned(r.width), unsigned(r.height));
    };
    auto span = [&] {
        return KSHostRect{std::min(sx, ex), std::min(sy, ey), std::abs(ex - sx), std::abs(ey - sy)};
    };
    // Blocks until a button is released after a press, or a key is pressed; other windows get no
    // events meanwhile.
    while (!done) {
        XEvent x;
        XNextEvent(dpy, &x);
        switch (x.type) {
        case ButtonPress:
            if (!pressed) {
                pressed = true;
                sx = ex = x.xbutton.x_root;
                sy = ey = x.xbutton.y_root;
                shown = span();
                frame(shown);
            }
            break;
        case MotionNotify:
            if (pressed) {
                // The old frame is drawn a second time, which removes it, before the corner moves.
                // Drawing it after would use the new rectangle and leave the old one behind.
                frame(shown);
                ex = x.xmotion.x_root;
                ey = x.xmotion.y_root;
                shown = span();
                frame(shown);
            }
            break;
        case ButtonRelease:
            // A release with no press before it belongs to a click that started earlier, and is
            // ignored.
            if (pressed) {
                ex = x.xbutton.x_root;
                ey = x.xbutton.y_root;
                done = true;
            }
            break;
        case KeyPress:
            cancelled = done = true;
            break;
        default:
            // Other events wait for the pump.
            saved.push_back(x);
            break;
        }
    }
    // Takes away the last frame drawn; shown still holds it, even though the release has moved the
    // end point.
    if (pressed) frame(shown);
    XUngrabKeyboard(dpy, CurrentTime);
    XUngrabPointer(dpy, CurrentTime);
    XFreeGC(dpy, gc);
    XFreeCursor(dpy, cross);
    XSync(dpy, False);
    // A cancelled selection leaves rect as the caller gave it.
    if (cancelled) return false;
    rect = span();
    // Less than 4 pixels in either direction counts as a click and not as a drag.
    if (rect.width >= 4 && rect.height >= 4) return true;
    // A click: the top-level window under it, else the whole screen.
    rect = {0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
    Window r, child = None;
    int rx, ry, wx, wy;
    unsigned state;
    // Asked of the root, so child is the top-level window under the pointer, which is the frame
    // where a window manager adds one, or None over the bare desktop.
    XQueryPointer(dpy, root, &r, &child, &rx, &ry, &wx, &wy, &state);
    XWindowAttributes attrs;
    if (child != None && XGetWindowAttributes(dpy, child, &attrs)) {
        int gx = 0, gy = 0;
        Window dummy;
        XTranslateCoordinates(dpy, child, root, 0, 0, &gx, &gy, &dummy);
        rect = {gx, gy, attrs.width, attrs.height};
    }
    return true;
}

}  // namespace

std::unique_ptr<KSHostDisplay> kshostx11(const char* name, bool useshm) {
    // A null name lets Xlib take the display from the DISPLAY environment variable; an empty one
    // is treated the same.
    Display* dpy = XOpenDisplay(name && *name ? name : nullptr);
    if (!dpy) return nullptr;
    // The connection now belongs to the display object, whose destructor closes it.
    return std::make_unique<X11Display>(dpy, useshm);
}
