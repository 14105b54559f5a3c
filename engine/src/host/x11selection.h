// The CLIPBOARD and PRIMARY selections of an X display: owning them with
// offers and serving other clients' requests (INCR for large data), and
// reading what another owner offers (INCR too, with a time-out).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/display.h"

// The selection a drag's data travels through: ours while we drag, another
// program's while its drag is over us.
constexpr KSHostSelection HS_XDND = KSHostSelection(2);

class KSX11Selections {
public:
    // Events read while waiting for an owner that are not for us go to
    // saved, for the display's pump.
    KSX11Selections(Display* dpy, std::deque<XEvent>& saved);
    ~KSX11Selections();
    KSX11Selections(const KSX11Selections&) = delete;
    KSX11Selections& operator=(const KSX11Selections&) = delete;

    bool set(KSHostSelection which, KSHostOffers offers, Time time);
    bool owns(KSHostSelection which) const { return !offers[which].empty(); }
    // Whether another client took the selection since the last call; with
    // ask, the server is asked who owns it now.
    bool lost(KSHostSelection which, bool ask);
    std::vector<std::string> targets(KSHostSelection which);
    // time: the event the request is for (a drop's), or CurrentTime.
    bool get(KSHostSelection which, const std::string& target, std::string& out, Time time = CurrentTime);
    // Serves an event that concerns the selections; true when it did.
    bool handle(const XEvent& x);

    // An event goes to the engine: what it does next (a paste, a read of
    // the clipboard) asks the owner again.
    void eventtaken() { silent = None; }

    // How long an owner may take to answer, in seconds; an owner that did
    // not is not asked again for SILENT seconds, nor before the engine
    // takes another event (the several questions of one paste cost its
    // time-out once; its window may be another client's by the next).
    static constexpr double TIMEOUT = 2.0;
    static constexpr double SILENT = 1.0;

private:
    // One large answer being sent in pieces.
    struct Incr {
        Window requestor;
        Atom property;
        Atom type;
        std::string data;
        size_t sent = 0;
        bool done = false;
    };
    Atom selectionatom(KSHostSelection which) const {
        return which == HS_PRIMARY ? primary : which == HS_XDND ? xdnd : clipboard;
    }
    void serve(const XSelectionRequestEvent& r);
    bool answer(Window requestor, Atom target, Atom property);
    void sendnext(Incr& t);
    // Asks the owner to convert; the raw bytes and their type. False when
    // the owner refused or did not answer in time.
    bool convert(KSHostSelection which, Atom target, std::string& out, Atom& type, Time time);
    // Waits for an event on our window of one type: SelectionNotify for
    // the selection and target, or PropertyNotify of NewValue for the
    // property; serves requests meanwhile.
    bool waitfor(int type, Atom property, XEvent& out, double deadline, Atom selection = None, Atom target = None);
    bool readproperty(Atom property, std::string& out, Atom& type, bool remove);
    // The server's present time (CurrentTime when it does not answer).
    Time servertime();

    Display* dpy;
    std::deque<XEvent>& saved;
    Window window;
    Atom primary, xdnd;
    Atom clipboard, targetsatom, incratom, atompair, multiple, timestamp, stamp;
    // The properties owners answer into, in turn: after an owner did not
    // answer in time the next is taken, so that its late answer lands
    // where nothing waits for it.
    static constexpr int TRANSFERS = 4;
    Atom transfers[TRANSFERS];
    int transfer = 0;
    // The owner that last did not answer, and when.
    Window silent = None;
    double silentsince = 0;
    static constexpr int COUNT = 3;
    KSHostOffers offers[COUNT];
    Time owned[COUNT] = {0, 0, 0};
    bool lostflag[COUNT] = {false, false, false};
    std::vector<Incr> sending;
    size_t chunk;
};
