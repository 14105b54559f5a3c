/*
 * Holds offers for the selections this program owns and hands them to other X clients, and reads
 * what other clients offer. One off-screen window is owner, requestor and property holder for all
 * of it. Events from the pump enter at handle(), which answers requests through serve() and moves
 * large answers on with sendnext(). Reads go through convert(), which blocks in waitfor() up to a
 * deadline; requests that arrive meanwhile are still served, and events of no concern here go to
 * saved. An empty list of offers means the selection is not ours.
 */
#include "host/x11selection.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The most bytes taken from another owner: more is refused, not kept.
constexpr size_t MAX_READ = 64u << 20;

double now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

}  // namespace

KSX11Selections::KSX11Selections(Display* d, std::deque<XEvent>& s) : dpy(d), saved(s) {
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
    // Both servertime() and the piecewise read in convert() wait for PropertyNotify on this
    // window; without this mask neither would get one.
    XSelectInput(dpy, window, PropertyChangeMask);
    primary = XA_PRIMARY;
    xdnd = XInternAtom(dpy, "XdndSelection", False);
    clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    targetsatom = XInternAtom(dpy, "TARGETS", False);
    incratom = XInternAtom(dpy, "INCR", False);
    atompair = XInternAtom(dpy, "ATOM_PAIR", False);
    multiple = XInternAtom(dpy, "MULTIPLE", False);
    timestamp = XInternAtom(dpy, "TIMESTAMP", False);
    for (int i = 0; i < TRANSFERS; i++)
        transfers[i] = XInternAtom(dpy, i ? ("WINTERMOOT_SELECTION_" + std::to_string(i)).c_str() : "WINTERMOOT_SELECTION",
                                   False);
    stamp = XInternAtom(dpy, "WINTERMOOT_TIME", False);
    // Pieces well below the server's request limit.
    long limit = XExtendedMaxRequestSize(dpy);
    if (limit == 0) limit = XMaxRequestSize(dpy);
    // The limit counts units of four bytes, and 1024 bytes are left for the request around the
    // data. A limit of 16384 gives 65536 - 1024 = 64512 bytes; one of 65535 would give 261116 and
    // is cut to 65536.
    chunk = std::min<size_t>(size_t(limit) * 4 - 1024, 65536);
}

KSX11Selections::~KSX11Selections() { XDestroyWindow(dpy, window); }

// Claims a selection for the offers, or gives it up when there are none. The server is asked for
// the owner after the claim, because XSetSelectionOwner does not report that a time was too old.
// When the claim fails, the former offers go too.
bool KSX11Selections::set(KSHostSelection which, KSHostOffers o, Time time) {
    Atom sel = selectionatom(which);
    if (o.empty()) {
        if (!offers[which].empty() && XGetSelectionOwner(dpy, sel) == window)
            XSetSelectionOwner(dpy, sel, None, time);
        // Emptied here so that the SelectionClear the release brings finds no offers in handle()
        // and does not count as a loss.
        offers[which].clear();
        return true;
    }
    XSetSelectionOwner(dpy, sel, window, time);
    if (XGetSelectionOwner(dpy, sel) != window && time != CurrentTime) {
        // Our last input is older than the present owner's claim: another
        // program took the selection since. A script that sets it now
        // takes it now, with the server's present time.
        time = servertime();
        XSetSelectionOwner(dpy, sel, window, time);
    }
    if (XGetSelectionOwner(dpy, sel) != window) {
        offers[which].clear();
        return false;
    }
    offers[which] = std::move(o);
    owned[which] = time;
    lostflag[which] = false;
    XFlush(dpy);
    return true;
}

Time KSX11Selections::servertime() {
    // A zero-length append changes nothing, but the server still sends a
    // PropertyNotify stamped with its present time.
    XChangeProperty(dpy, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(dpy);
    XEvent x;
    if (!waitfor(PropertyNotify, stamp, x, now() + TIMEOUT)) return CurrentTime;
    return x.xproperty.time;
}

// Reports a loss once, since reading the flag clears it. Asking the server finds a loss whose
// SelectionClear is still unread; when that event comes later the offers are already empty, so it
// is not reported twice.
bool KSX11Selections::lost(KSHostSelection which, bool ask) {
    if (ask && !offers[which].empty() && XGetSelectionOwner(dpy, selectionatom(which)) != window) {
        offers[which].clear();
        lostflag[which] = true;
    }
    bool was = lostflag[which];
    lostflag[which] = false;
    return was;
}

bool KSX11Selections::handle(const XEvent& x) {
    switch (x.type) {
    case SelectionClear:
        if (x.xselectionclear.window != window) return false;
        // Taken back since: the loss is over.
        if (XGetSelectionOwner(dpy, x.xselectionclear.selection) == window) return true;
        for (int i = 0; i < COUNT; i++)
            if (x.xselectionclear.selection == selectionatom(KSHostSelection(i)) && !offers[i].empty()) {
                offers[i].clear();
                lostflag[i] = true;
            }
        return true;
    case SelectionRequest:
        if (x.xselectionrequest.owner != window) return false;
        serve(x.xselectionrequest);
        return true;
    case SelectionNotify:
        return x.xselection.requestor == window;  // a late answer
    case PropertyNotify: {
        // waitfor() picks out the notices it needs before it calls this, so the others on our own
        // window are dropped.
        if (x.xproperty.window == window) return true;
        if (x.xproperty.state != PropertyDelete) return false;
        for (Incr& t : sending)
            if (t.requestor == x.xproperty.window && t.property == x.xproperty.atom) {
                sendnext(t);
                std::erase_if(sending, [](const Incr& i) { return i.done; });
                return true;
            }
        return false;
    }
    default:
        return false;
    }
}

// Answers one request: the data goes into the requestor's property first, then a SelectionNotify
// tells it to look there. A selection without offers, or a target not offered, gets a notify with
// property None, which is a refusal.
void KSX11Selections::serve(const XSelectionRequestEvent& r) {
    // Old clients name no property: the target is used.
    Atom property = r.property == None ? r.target : r.property;
    bool ok = false;
    for (int i = 0; i < COUNT; i++)
        if (r.selection == selectionatom(KSHostSelection(i)) && !offers[i].empty()) {
            if (r.target == targetsatom) {
                // Xlib takes format 32 data as an array of long, even where a long has 64 bits.
                std::vector<long> atoms{long(targetsatom), long(timestamp)};
                for (const auto& o : offers[i]) atoms.push_back(long(XInternAtom(dpy, o.first.c_str(), False)));
                XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
                ok = true;
            } else if (r.target == timestamp) {
                long t = long(owned[i]);
                XChangeProperty(dpy, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&t), 1);
                ok = true;
            } else {
                for (const auto& o : offers[i]) {
                    if (XInternAtom(dpy, o.first.c_str(), False) != r.target) continue;
                    if (o.second.size() > chunk) {
                        // Too large for one property: the requestor takes it
                        // in pieces, each after deleting the one before.
                        XSelectInput(dpy, r.requestor, PropertyChangeMask);
                        long size = long(o.second.size());
                        XChangeProperty(dpy, r.requestor, property, incratom, 32, PropModeReplace,
                                        reinterpret_cast<unsigned char*>(&size), 1);
                        // A new request for the same property replaces an unfinished transfer;
                        // otherwise handle() would find the old entry first and go on sending its
                        // data.
                        std::erase_if(sending, [&](const Incr& t) {
                            return t.requestor == r.requestor && t.property == property;
                        });
                        sending.push_back({r.requestor, property, r.target, o.second});
                    } else {
                        XChangeProperty(dpy, r.requestor, property, r.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(o.second.data()),
                                        int(o.second.size()));
                    }
                    ok = true;
                    break;
                }
            }
        }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = ok ? property : None;
    reply.xselection.time = r.time;
    XSendEvent(dpy, r.requestor, False, 0, &reply);
    XFlush(dpy);
}

// Runs each time the requestor deletes the property, the first time for the INCR value itself.
// With a chunk of 65536, 150000 bytes go as 65536, 65536 and 18928, then an empty piece.
void KSX11Selections::sendnext(Incr& t) {
    size_t n = std::min(chunk, t.data.size() - t.sent);
    XChangeProperty(dpy, t.requestor, t.property, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data.data() + t.sent), int(n));
    t.sent += n;
    // The empty piece after the last one ends the transfer.
    if (n == 0) {
        t.done = true;
        XSelectInput(dpy, t.requestor, NoEventMask);
    }
    XFlush(dpy);
}

// Reads events until the wanted one comes or the deadline passes. The queue is emptied before the
// clock is looked at, so an answer that has already arrived counts even at the deadline.
bool KSX11Selections::waitfor(int type, Atom property, XEvent& out, double deadline, Atom selection, Atom target) {
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent x;
            XNextEvent(dpy, &x);
            bool mine = x.type == type && x.xany.window == window;
            if (mine && type == PropertyNotify)
                mine = x.xproperty.atom == property && x.xproperty.state == PropertyNewValue;
            // An answer to an earlier question is not this one's.
            if (mine && type == SelectionNotify)
                mine = x.xselection.selection == selection && x.xselection.target == target &&
                       (x.xselection.property == property || x.xselection.property == None);
            if (mine) {
                out = x;
                return true;
            }
            if (!handle(x)) saved.push_back(x);
        }
        double left = deadline - now();
        if (left <= 0) return false;
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        // The added millisecond makes up for the truncation: 0.0004 seconds left would otherwise
        // give a time-out of 0 and a busy loop.
        poll(&p, 1, int(left * 1000) + 1);
    }
}

bool KSX11Selections::readproperty(Atom property, std::string& out, Atom& type, bool remove) {
    out.clear();
    long offset = 0;
    for (;;) {
        Atom actual = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* p = nullptr;
        if (XGetWindowProperty(dpy, window, property, offset, 1 << 20, False, AnyPropertyType, &actual, &format,
                               &n, &after, &p) != Success)
            return false;
        type = actual;
        // Items of format 32 come as longs.
        size_t item = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        if (p && n) out.append(reinterpret_cast<const char*>(p), n * item);
        if (p) XFree(p);
        // The offset counts 32-bit units whatever the format. A full read is 1 << 20 units:
        // 4194304 items of format 8 advance it by 4194304 * 1 / 4 = 1048576, and 1048576 items of
        // format 32 by their own number.
        offset += long(format == 32 ? n : n * (format / 8) / 4);
        if (after == 0 || n == 0 || out.size() > MAX_READ) break;
    }
    // In a piecewise transfer this deletion is what asks the owner for the next piece.
    if (remove) XDeleteProperty(dpy, window, property);
    return out.size() <= MAX_READ;
}

bool KSX11Selections::convert(KSHostSelection which, Atom target, std::string& out, Atom& type, Time time) {
    out.clear();
    Atom sel = selectionatom(which);
    // The present owner is asked; none has nothing to give, and one that
    // has just not answered is not asked again at once.
    Window owner = XGetSelectionOwner(dpy, sel);
    if (owner == None) return false;
    // The last comparison covers a clock that was set back, which would otherwise stretch the
    // silence beyond SILENT.
    if (owner == silent && now() - silentsince < SILENT && now() >= silentsince) return false;
    Atom property = transfers[transfer];
    auto unanswered = [&] {
        silent = owner;
        silentsince = now();
        transfer = (transfer + 1) % TRANSFERS;
        return false;
    };
    XDeleteProperty(dpy, window, property);
    XConvertSelection(dpy, sel, target, property, window, time);
    XFlush(dpy);
    XEvent x;
    if (!waitfor(SelectionNotify, property, x, now() + TIMEOUT, sel, target)) return unanswered();
    if (x.xselection.property == None) return false;
    if (!readproperty(property, out, type, true)) return false;
    // readproperty() has already deleted the INCR value, which starts the owner sending. The
    // notice of that value came before the SelectionNotify and was dropped by handle(), so the
    // next one is for a piece.
    if (type != incratom) return true;
    // In pieces: each new value is read and deleted, until an empty one.
    out.clear();
    for (;;) {
        // Each piece has a time-out of its own, so a long transfer may outlast TIMEOUT while
        // pieces keep coming.
        if (!waitfor(PropertyNotify, property, x, now() + TIMEOUT)) return unanswered();
        std::string piece;
        if (!readproperty(property, piece, type, true)) return false;
        if (piece.empty()) return true;
        out += piece;
        if (out.size() > MAX_READ) return false;
    }
}

// Our own formats come straight from the offers, another owner's from its answer to TARGETS. No
// owner, a refusal or an answer of another type gives an empty list.
std::vector<std::string> KSX11Selections::targets(KSHostSelection which) {
    std::vector<std::string> names;
    if (XGetSelectionOwner(dpy, selectionatom(which)) == window) {
        for (const auto& o : offers[which]) names.push_back(o.first);
        return names;
    }
    std::string data;
    Atom type;
    if (!convert(which, targetsatom, data, type, CurrentTime) || type != XA_ATOM) return names;
    // The bytes are longs as Xlib returned them, not 4-byte atoms: 24 bytes are three atoms where
    // a long has 8.
    size_t n = data.size() / sizeof(long);
    std::vector<Atom> atoms(n);
    for (size_t i = 0; i < n; i++) {
        long a;
        std::memcpy(&a, data.data() + i * sizeof(long), sizeof a);
        atoms[i] = Atom(a);
    }
    for (Atom a : atoms) {
        if (a == None || a == targetsatom || a == timestamp || a == multiple || a == atompair) continue;
        if (char* name = XGetAtomName(dpy, a)) {
            names.push_back(name);
            XFree(name);
        }
    }
    return names;
}

bool KSX11Selections::get(KSHostSelection which, const std::string& target, std::string& out, Time time) {
    out.clear();
    if (XGetSelectionOwner(dpy, selectionatom(which)) == window) {
        for (const auto& o : offers[which])
            if (o.first == target) {
                out = o.second;
                return true;
            }
        return false;
    }
    Atom type;
    return convert(which, XInternAtom(dpy, target.c_str(), False), out, type, time);
}
