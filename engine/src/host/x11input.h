// The X input method (XIM): while a text field of a window has the focus,
// keys go through the window's input context, so that an input method
// server composes text. With on-the-spot composing (preedit callbacks) the
// text being composed is handed out as preedit events, for the window to
// show in its field; committed text comes as a commit event. Without a
// server the locale's own method (compose sequences) is used.
#pragma once

#include <X11/Xlib.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/display.h"

class KSX11Input {
public:
    explicit KSX11Input(Display* dpy);
    ~KSX11Input();
    KSX11Input(const KSX11Input&) = delete;
    KSX11Input& operator=(const KSX11Input&) = delete;

    // Offers an event to the input method first; true when it took it.
    bool filter(XEvent& x);
    // The text and keysym of a key press through the window's input
    // context; false when the window has none in use (the caller looks the
    // key up itself).
    bool lookup(XKeyEvent& key, std::string& text, KeySym& sym);
    // Starts or stops composing for a window (window id as the events give
    // it).
    void setactive(Window w, uint32_t id, bool on);
    void reset(Window w);
    void setspot(Window w, int32_t x, int32_t y);
    // The window is going.
    void forget(Window w);
    // Events the input method's callbacks produced, oldest first.
    bool nextevent(KSHostEvent& e);

private:
    struct Context;
    Context* contextof(Window w);
    static int preeditstart(XIC, XPointer client, XPointer);
    static void preeditdone(XIC, XPointer client, XPointer);
    static void preeditdraw(XIC, XPointer client, XPointer call);
    static void preeditcaret(XIC, XPointer client, XPointer call);
    void post(Context& c, KSHostEventKind kind);

    Display* dpy;
    XIM im = nullptr;
    bool callbacks = false;  // the server composes on the spot
    bool plain = false;      // the server composes in a window of its own
    bool utf8 = false;       // the locale it was opened in is UTF-8
    std::unordered_map<Window, std::unique_ptr<Context>> contexts;
    std::deque<KSHostEvent> pending;
};
