/*
 * Speaks both sides of XDND through client messages. A drag from another program runs through
 * clientmessage, from enter by way of position to leave or drop; it fills `incoming` and turns the
 * messages into engine events, and answer, getdata and finish then work from that record. A drag
 * of ours runs from start through motion to release or end with its state in `source`, while the
 * target's answers come back through clientmessage. After an accepted drop the offers stay in the
 * selection until the taker's finished message, or the timeout in poll, lets them go.
 */
#include "host/x11dnd.h"

#include <X11/Xatom.h>
#include <sys/time.h>

#include <algorithm>

namespace {

// The protocol version we speak.
constexpr long XDND_VERSION = 5;
// How many windows deep a search for one that takes drops goes.
constexpr int MAX_DEPTH = 32;

double now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

}  // namespace

KSX11Dnd::KSX11Dnd(Display* d, KSX11Selections& s, std::function<bool(Window)> mine)
    : dpy(d), selections(s), ismine(std::move(mine)) {
    aware = XInternAtom(dpy, "XdndAware", False);
    enter = XInternAtom(dpy, "XdndEnter", False);
    position = XInternAtom(dpy, "XdndPosition", False);
    status = XInternAtom(dpy, "XdndStatus", False);
    leave = XInternAtom(dpy, "XdndLeave", False);
    drop = XInternAtom(dpy, "XdndDrop", False);
    finished = XInternAtom(dpy, "XdndFinished", False);
    typelist = XInternAtom(dpy, "XdndTypeList", False);
    actioncopy = XInternAtom(dpy, "XdndActionCopy", False);
}

void KSX11Dnd::makeaware(Window w) {
    // Xlib takes format 32 property data as an array of C long, even where a long has 64 bits, so
    // the version must not be held in a 32-bit integer.
    long version = XDND_VERSION;
    XChangeProperty(dpy, w, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
}

// The callers put the window on their own side of the drag in l0, which is how the receiver knows
// who is speaking.
void KSX11Dnd::send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent x{};
    x.xclient.type = ClientMessage;
    x.xclient.display = dpy;
    x.xclient.window = to;
    x.xclient.message_type = type;
    x.xclient.format = 32;
    x.xclient.data.l[0] = l0;
    x.xclient.data.l[1] = l1;
    x.xclient.data.l[2] = l2;
    x.xclient.data.l[3] = l3;
    x.xclient.data.l[4] = l4;
    // With an empty mask and no propagation the event goes to the client that created the window.
    // No reply is awaited, so the flush keeps it from lingering in the output buffer.
    XSendEvent(dpy, to, False, NoEventMask, &x);
    XFlush(dpy);
}

// True means the message belonged to the protocol, even when it was stale and ignored; e then
// stays at HE_NONE. An enter also gives no event: the engine first hears of the drag with a
// position.
bool KSX11Dnd::clientmessage(const XClientMessageEvent& m, KSHostEvent& e) {
    e.kind = HE_NONE;
    Atom type = m.message_type;
    if (m.format != 32) return false;
    Window from = Window(m.data.l[0]);
    if (type == enter) {
        incoming = {};
        incoming.source = from;
        incoming.target = m.window;
        // The top byte holds the version the source speaks: 0x05000000 >> 24 gives 5.
        incoming.version = int((unsigned long)(m.data.l[1]) >> 24);
        std::vector<Atom> atoms;
        if (m.data.l[1] & 1) {
            // More than three: the list is on the source's window.
            Atom actual = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* p = nullptr;
            if (XGetWindowProperty(dpy, from, typelist, 0, 256, False, XA_ATOM, &actual, &format, &n, &after, &p) ==
                    Success &&
                p && actual == XA_ATOM && format == 32)
                for (unsigned long i = 0; i < n; i++) atoms.push_back(Atom(reinterpret_cast<long*>(p)[i]));
            if (p) XFree(p);
        } else {
            for (int i = 2; i <= 4; i++)
                if (m.data.l[i]) atoms.push_back(Atom(m.data.l[i]));
        }
        for (Atom a : atoms)
            if (char* name = XGetAtomName(dpy, a)) {
                incoming.types.push_back(name);
                XFree(name);
            }
        return true;
    }
    if (type == position) {
        // A position from a window that did not enter, or that has already left, is consumed
        // without telling the engine.
        if (from != incoming.source || incoming.source == None) return true;
        incoming.target = m.window;
        // Both root coordinates share one value, x in the upper 16 bits: 19661000 is 300 << 16 |
        // 200, so x becomes 300 and y 200.
        incoming.x = int((unsigned long)(m.data.l[2]) >> 16 & 0xFFFF);
        incoming.y = int((unsigned long)(m.data.l[2]) & 0xFFFF);
        e.kind = HE_DRAG_MOVE;
        e.x = incoming.x;
        e.y = incoming.y;
        e.time = uint32_t(m.data.l[3]);
        return true;
    }
    if (type == leave) {
        if (from != incoming.source || incoming.source == None) return true;
        incoming = {};
        e.kind = HE_DRAG_LEAVE;
        return true;
    }
    if (type == drop) {
        if (from != incoming.source || incoming.source == None) return true;
        // The drop message has no coordinates, so the event repeats those of the last position.
        // `incoming` is kept here: getdata still needs its types and drop time, and finish its
        // source.
        incoming.droptime = incoming.version >= 1 ? Time(m.data.l[2]) : CurrentTime;
        e.kind = HE_DRAG_DROP;
        e.x = incoming.x;
        e.y = incoming.y;
        e.time = uint32_t(incoming.droptime);
        return true;
    }
    if (type == status) {
        // A late answer from a window the pointer has since left must not change the state kept
        // for the present target.
        if (from != source.target || source.target == None) return true;
        source.accepted = (m.data.l[1] & 1) != 0;
        source.waiting = false;
        // Movements made while the answer was outstanding were folded into source.x, source.y and
        // source.time. The latest is sent now, and waiting is set again because it needs an answer
        // of its own.
        if (source.pending) {
            source.pending = false;
            send(source.target, position, long(source.window), 0, (long(source.x) & 0xFFFF) << 16 | (source.y & 0xFFFF),
                 long(source.time), long(actioncopy));
            source.waiting = true;
        }
        return true;
    }
    if (type == finished) {
        // The offers are let go only for the window that got the drop. A finished message arriving
        // after the timeout in poll finds droppedon at None and changes nothing.
        if (from == droppedon && droppedon != None) {
            droppedon = None;
            selections.set(HS_XDND, {}, CurrentTime);
        }
        return true;
    }
    return false;
}

bool KSX11Dnd::getdata(const std::string& target, std::string& out) {
    out.clear();
    if (incoming.source == None) return false;
    // Only what the dragging program offers is asked for.
    if (std::find(incoming.types.begin(), incoming.types.end(), target) == incoming.types.end()) return false;
    return selections.get(HS_XDND, target, out, incoming.droptime);
}

// Replies to the dragging window about our window under the pointer. The flags are 3 when the drop
// would be taken and 2 when not, and the empty rectangle goes with asking for every move.
void KSX11Dnd::answer(bool accept) {
    if (incoming.source == None) return;
    // Bit 1: every move is to be told, not only those leaving a rectangle.
    send(incoming.source, status, long(incoming.target), (accept ? 1 : 0) | 2, 0, 0,
         accept ? long(actioncopy) : long(None));
}

void KSX11Dnd::finish(bool taken) {
    if (incoming.source == None) return;
    send(incoming.source, finished, long(incoming.target), taken ? 1 : 0, taken ? long(actioncopy) : long(None), 0,
         0);
    // With the record cleared, a second finish, or a getdata after it, does nothing.
    incoming = {};
}

bool KSX11Dnd::start(Window from, KSHostOffers offers, Time time) {
    end();
    if (offers.empty()) return false;
    // A press already let go (a quick click) drags nothing: its release,
    // still to come, ends the drag among our own windows.
    Window r, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &r, &child, &rx, &ry, &wx, &wy, &mask);
    if (!(mask & (Button1Mask | Button2Mask | Button3Mask))) return false;
    std::vector<Atom> types;
    // The names are interned before the offers are moved into the selection, since the local list
    // cannot be relied on after the move.
    for (const auto& o : offers) types.push_back(XInternAtom(dpy, o.first.c_str(), False));
    if (!selections.set(HS_XDND, std::move(offers), time)) return false;
    unsigned events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // The selection is taken before the grab, so the data is on offer by the time a target hears
    // of the drag. If the grab fails, the offers are withdrawn again.
    if (XGrabPointer(dpy, from, False, events, GrabModeAsync, GrabModeAsync, None, None, time) != GrabSuccess) {
        selections.set(HS_XDND, {}, time);
        return false;
    }
    source = {};
    source.window = from;
    source.types = std::move(types);
    // An enter message has room for three types. A longer list has to be on the window before
    // motion below sends the enter whose low bit points the target to it.
    if (source.types.size() > 3)
        XChangeProperty(dpy, from, typelist, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(source.types.data()), int(source.types.size()));
    // The movements that started the drag are past, and may have taken the
    // pointer over another program's window already: that window hears of
    // the drag now rather than at the next movement, which may never come.
    KSHostEvent here{};
    motion(rx, ry, time, here);
    XFlush(dpy);
    return true;
}

bool KSX11Dnd::isaware(Window w, int& version) {
    version = 0;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* p = nullptr;
    if (XGetWindowProperty(dpy, w, aware, 0, 1, False, XA_ATOM, &actual, &format, &n, &after, &p) == Success && p &&
        actual == XA_ATOM && format == 32 && n == 1)
        version = int(reinterpret_cast<long*>(p)[0]);
    if (p) XFree(p);
    // Windows that speak a version below 3 are treated as if they took no drops.
    return version >= 3;
}

// Walks down from the root, one child under the point at a time, for instance root, window manager
// frame, client window. The outermost window that takes drops wins, and a point with no further
// child ends the search with None.
Window KSX11Dnd::awareat(int x, int y, int& version) {
    version = 0;
    Window root = DefaultRootWindow(dpy);
    Window w = root;
    for (int depth = 0; depth < MAX_DEPTH; depth++) {
        int wx, wy;
        Window child = None;
        if (!XTranslateCoordinates(dpy, root, w, x, y, &wx, &wy, &child) || child == None) return None;
        if (isaware(child, version)) return child;
        w = child;
    }
    return None;
}

// Clears the answer and both flags along with the target, so that the next window starts with
// nothing accepted and nothing outstanding.
void KSX11Dnd::leavetarget() {
    if (source.target != None) send(source.target, leave, long(source.window), 0, 0, 0, 0);
    source.target = None;
    source.accepted = source.waiting = source.pending = false;
}

void KSX11Dnd::motion(int x, int y, Time time, KSHostEvent& e) {
    if (!running()) return;
    // Movements still queued when the drag began are older than where it
    // started: the drag follows where the pointer is, so that one of them
    // going back over our own window does not take the drag away from the
    // window the pointer is over.
    Window r, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    if (XQueryPointer(dpy, DefaultRootWindow(dpy), &r, &child, &rx, &ry, &wx, &wy, &mask)) {
        x = rx;
        y = ry;
    }
    int version = 0;
    Window w = awareat(x, y, version);
    source.x = x;
    source.y = y;
    source.time = time;
    if (w != source.target) {
        leavetarget();
        if (w != None && !ismine(w)) {
            source.target = w;
            // The drag is held in the lower of the two versions. With version 5 and four types the
            // second value of the enter is 0x05000001.
            source.version = std::min<long>(version, XDND_VERSION);
            std::vector<Atom>& t = source.types;
            send(w, enter, long(source.window), long(source.version) << 24 | (t.size() > 3 ? 1 : 0),
                 t.size() > 0 ? long(t[0]) : 0, t.size() > 1 ? long(t[1]) : 0, t.size() > 2 ? long(t[2]) : 0);
        }
    }
    if (source.target == None) {
        // Over one of our own windows the engine follows the pointer itself.
        e.foreigndrag = w != None && ismine(w) ? 0 : HD_REFUSED;
        return;
    }
    // One position at a time is outstanding. Further movements only overwrite the stored point and
    // time, and the status branch of clientmessage sends the newest: three moves during one wait
    // cost one message.
    if (source.waiting) {
        source.pending = true;
    } else {
        send(source.target, position, long(source.window), 0, (long(x) & 0xFFFF) << 16 | (y & 0xFFFF), long(time),
             long(actioncopy));
        source.waiting = true;
    }
    // This is the last answer received, so a window just entered counts as refusing until its
    // first status arrives.
    e.foreigndrag = source.accepted ? HD_TAKEN : HD_REFUSED;
}

void KSX11Dnd::release(int x, int y, Time time, KSHostEvent& e) {
    if (!running()) return;
    // Brings the target up to date with where the button went up before the drop is decided.
    motion(x, y, time, e);
    XUngrabPointer(dpy, time);
    if (source.target != None && source.accepted) {
        send(source.target, drop, long(source.window), 0, long(time), 0, 0);
        droppedon = source.target;
        dropdeadline = now() + DROP_TIMEOUT;
        // Cleared directly rather than through leavetarget: a window that was sent the drop must
        // not be sent a leave as well. The offers stay for it to fetch.
        source.target = None;
        e.foreigndrag = HD_TAKEN;
    } else {
        leavetarget();
        selections.set(HS_XDND, {}, time);
    }
    // From here running() is false, so a later end() leaves the drop and its data alone.
    source.window = None;
    XFlush(dpy);
}

void KSX11Dnd::end() {
    if (running()) {
        leavetarget();
        XUngrabPointer(dpy, CurrentTime);
        source.window = None;
        if (droppedon == None) selections.set(HS_XDND, {}, CurrentTime);
        XFlush(dpy);
    }
}

void KSX11Dnd::poll() {
    // A drop made at 100.0 is given up at the first call after 110.0. Clearing droppedon makes
    // this happen once per drop.
    if (droppedon != None && now() > dropdeadline) {
        droppedon = None;
        selections.set(HS_XDND, {}, CurrentTime);
    }
}
