// Drag and drop between X clients (the XDND protocol, version 5): our
// windows take drops from other programs, and a drag of ours is offered to
// other programs' windows. The data travels through the XdndSelection.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/x11selection.h"

class KSX11Dnd {
public:
    // mine tells the windows of ours.
    KSX11Dnd(Display* dpy, KSX11Selections& selections, std::function<bool(Window)> mine);
    KSX11Dnd(const KSX11Dnd&) = delete;
    KSX11Dnd& operator=(const KSX11Dnd&) = delete;

    // Marks a window of ours as one that takes drops.
    void makeaware(Window w);
    // A client message to a window of ours: true when it was the drag's.
    // An event for the engine goes into e (kind HE_NONE when there is none).
    bool clientmessage(const XClientMessageEvent& m, KSHostEvent& e);

    // ---- another program's drag over our windows ----
    std::vector<std::string> targets() const { return incoming.types; }
    bool getdata(const std::string& target, std::string& out);
    void answer(bool accept);
    void finish(bool taken);

    // ---- a drag of ours ----
    // Starts it from a press in the window (the pointer is held); false
    // when the pointer cannot be had.
    bool start(Window from, KSHostOffers offers, Time time);
    bool running() const { return source.window != None; }
    // The pointer moved to (x, y) of the root, or the button went up there
    // (ending the drag): e.foreigndrag tells whether another program's
    // window is under it and what it answered.
    void motion(int x, int y, Time time, KSHostEvent& e);
    void release(int x, int y, Time time, KSHostEvent& e);
    // The engine is done with it: another program's window under the
    // pointer hears that the drag left; a drop being taken keeps its data
    // until the taker says it has finished, or gives up after a while.
    void end();
    // Called now and then: a drop whose taker never finishes lets go.
    void poll();

    // How long a program taking our drop may take, in seconds.
    static constexpr double DROP_TIMEOUT = 10.0;

private:
    void send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
    // The window under a point of the root that takes drops, and the
    // version it speaks (0: none).
    Window awareat(int x, int y, int& version);
    bool isaware(Window w, int& version);
    void leavetarget();

    Display* dpy;
    KSX11Selections& selections;
    std::function<bool(Window)> ismine;
    Atom aware, enter, position, status, leave, drop, finished, typelist, actioncopy;

    struct Incoming {
        Window source = None;  // the dragging client's window
        Window target = None;  // our window it is over
        int version = 0;
        std::vector<std::string> types;
        int x = 0;
        int y = 0;
        Time droptime = CurrentTime;
    } incoming;

    struct Outgoing {
        Window window = None;  // our window the drag started in
        std::vector<Atom> types;
        Window target = None;  // another program's window under the pointer
        int version = 0;
        bool waiting = false;  // for the answer to a position
        bool pending = false;  // a position to send once it comes
        int x = 0;
        int y = 0;
        Time time = CurrentTime;
        bool accepted = false;
    } source;
    // A drop being taken: the window it went to, and until when we wait.
    Window droppedon = None;
    double dropdeadline = 0;
};
