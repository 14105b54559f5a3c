// The screen device's wait and event pump, the abort-key poll, and the list
// of events kept while events are not dispatched.
//
// The wait is the engine's one blocking point: it delivers due pending
// messages, turns signals into messages, and sleeps in one poll over the
// display connection, the signal self-pipe, the watched pipe and the
// sockets until the next thing is due.
#include <time.h>

#include <algorithm>

#include "object/control.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/opentables.h"
#include "object/recording.h"
#include "object/stack.h"
#include "platform/screendevice.h"
#include "platform/nativetheme.h"
#include "platform/platform.h"
#include "script/debug.h"
#include "script/handler.h"
#include "script/keywordids.h"

namespace {

// While a socket is open the wait looks at it at least this often.
constexpr double SOCKET_STEP = 0.025;
constexpr double RECORD_STEP = 0.05;
// How long a window of ours has to take the focus that went out before the
// stacks are suspended.
constexpr double FOCUS_GRACE = 0.05;
// The abort key is looked for at most every so many ticks.
constexpr double ABORT_INTERVAL = 30;

bool isabortkey(const KSHostEvent& e) {
    return (e.kind == HE_KEY_DOWN || e.kind == HE_AUTO_KEY) && e.keysym == '.' &&
           (ksmodifiersof(e.modifiers) & MS_COMMAND);
}

// A click with the control key, or with the third button, is a control-click.
bool controlclick(const KSHostEvent& e) { return e.button == 3 || (ksmodifiersof(e.modifiers) & MS_CONTROL); }

// The wheel's "buttons" press and release at once and hold nothing down.
bool iswheel(const KSHostEvent& e) { return e.button >= 4; }

// The event kinds each kind index of flushevents names.
bool flushmatches(uint32_t kind, KSHostEventKind k) {
    switch (kind) {
    case FLUSH_ALL: return true;
    case FLUSH_MOUSE_DOWN: return k == HE_BUTTON_DOWN;
    case FLUSH_MOUSE_UP: return k == HE_BUTTON_UP;
    case FLUSH_KEY_DOWN: return k == HE_KEY_DOWN;
    case FLUSH_KEY_UP: return k == HE_KEY_UP;
    case FLUSH_AUTO_KEY: return k == HE_AUTO_KEY;
    case FLUSH_ACTIVATE: return k == HE_FOCUS_IN || k == HE_FOCUS_OUT;  // activation
    case FLUSH_SYSTEM: return k == HE_MOTION || k == HE_ENTER || k == HE_LEAVE;  // system: the pointer's moves
    default: return false;  // disk and high-level events never come
    }
}

}  // namespace

double KSScreenDC::ticks() {
    // The coarse clock is the cheapest read there is, and running scripts
    // read it very often (the abort key); a tick is far longer than its step.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (double(ts.tv_sec) + double(ts.tv_nsec) / 1e9) * 60.0;
}

bool KSScreenDC::cantabort() {
    if (!KSdefaultstack) return false;
    KSExecContext ep;
    return KSdefaultstack->getprop(0, P_CANT_ABORT, ep, KSString(), false) && ep.gettext() == KSString("true");
}

bool KSScreenDC::wait(double duration, bool dispatch, bool anyevent) {
    struct Depth {
        Depth() { KSwaitdepth++; }
        ~Depth() { KSwaitdepth--; }
    } depthguard;
    double now = KSOS::time();
    double end = now + std::max(duration, 0.0);
    bool abort = false;
    waitbreak = false;
    for (;;) {
        KSthemeanimationnow = now;
        // The running handlers are asked to stop: they go first.
        if (KSstoprequest.load()) return false;
        double next = end;
        bool ran = handlepending(now, next, dispatch);
        // Events from other programs run their scripts only when dispatching.
        if (dispatch && KSPlatform::ipcheld()) ran = KSPlatform::ipcdispatch() || ran;
        handlesignals();
        ksrecordidle();
        if (KSquit) return true;
        double step = ran ? 0 : std::max(next - now, 0.0);
        if (!KSsockets.empty()) step = std::min(step, SOCKET_STEP);
        // The input device holds only a moment of sound.
        if (KSrecording) step = std::min(step, RECORD_STEP);
        if (waitbreak) break;
        // What the scripts changed shows before the next event is taken.
        updatewindows();
        bool handled;
        bool took = pumpevent(step, dispatch, anyevent, abort, handled);
        checkclipboard();
        if ((took && anyevent) || abort) break;
        if (KSquit) {
            abort = true;
            break;
        }
        now = KSOS::time();
        if (now >= end) {
            // Woken after its end (a busy machine, a slow event): what fell
            // due before the end is still this wait's to deliver.
            double later = end;
            handlepending(now, later, dispatch, end);
            handlesignals();
            if (KSquit) abort = true;
            break;
        }
        if (anyevent && ran) break;
    }
    return abort;
}

bool KSScreenDC::pumpevent(double step, bool dispatch, bool, bool& abort, bool& handled) {
    abort = handled = false;
    if (!dispatch && abortkey()) {
        abort = true;
        return true;
    }
    // What the window manager did to the windows a dialog held, once it
    // has closed.
    if (dispatch && !held.empty()) releaseheld();
    bool socketsready = false;
    if (!KSsockets.empty() && (KSPlatform::pollall(0, -1) & POLL_SOCKETS)) {
        socketsready = true;
        step = 0;
    }
    KSHostEvent e;
    bool have = false;
    bool woken = false;
    bool fromdeferred = false;
    if (dispatch && !deferred.empty()) {
        e = deferred.front().event;
        deferred.pop_front();
        have = fromdeferred = true;
    } else if (host->nextevent(e)) {
        have = true;
    } else if (step > 0) {
        // The focus went out: a window of ours that takes it says so at
        // once, and the stacks hear that none did a moment later, not once
        // the next event wakes the engine.
        if (focusleft && dispatch) step = std::min(step, FOCUS_GRACE);
        // What the scripts wrote shows before the engine goes to sleep.
        ksflushoutput();
        uint32_t found = KSPlatform::pollall(step, host->getfd());
        if (found & POLL_SOCKETS) socketsready = true;
        // A signal, or the watched pipe: the wait's caller has work.
        woken = found & POLL_WOKEN;
        have = host->nextevent(e);
    }
    // A step in which nothing came ends no wait: a wait for the next event
    // sleeps on until something arrives, a signal wakes it or a message is
    // delivered.
    if (have && fromdeferred) {
        replaying = true;
        bool took = dispatchevent(e, dispatch, abort, handled);
        replaying = false;
        return took || socketsready;
    }
    if (!have) {
        // The focus went out and no window of ours took it.
        if (focusleft && dispatch) {
            focusleft = false;
            suspend();
        }
        return socketsready || woken;
    }
    return dispatchevent(e, dispatch, abort, handled) || socketsready;
}

bool KSScreenDC::dispatchevent(const KSHostEvent& e, bool dispatch, bool& abort, bool& handled) {
    if (e.kind != HE_NONE) KSeventtime = e.time;
    // Input answers that an event came; what the window manager did runs
    // the stacks' scripts too, in order with the rest, but is no input.
    bool input = true;
    switch (e.kind) {
    case HE_NONE:
        return true;
    case HE_BUTTON_DOWN:
        if (!iswheel(e)) {
            buttondown = true;
            if (dispatch) KSbuttonstate = controlclick(e) ? 4 : 1;
        }
        break;
    case HE_BUTTON_UP:
        if (!iswheel(e)) {
            // A release kept for later was counted when it came.
            if (!buttondown && !replaying) return false;
            buttondown = false;
            KSbuttonstate = 0;
        }
        break;
    case HE_KEY_DOWN:
    case HE_AUTO_KEY:
    case HE_KEY_UP:
        if (isabortkey(e)) {
            // A stack that may not be stopped only learns of the attempt.
            if (!KSallowinterrupts || cantabort()) KSinterrupt = true;
            else abort = true;
        }
        break;
    case HE_MOTION:
    case HE_ENTER:
    case HE_LEAVE:
        break;
    case HE_DISPLAYS_CHANGED:
        checkdisplays();
        return false;
    case HE_EXPOSE:
        // Drawing the windows again runs no script: at once.
        deliverevent(e, handled);
        return false;
    default:
        input = false;
        break;
    }
    // The modifier keys are those of the event being handled: an event kept
    // for later (read by a look for the abort key while a handler runs)
    // takes its own when it is handled.
    if (input && dispatch) KSmodifierstate = ksmodifiersof(e.modifiers);
    if (dispatch) deliverevent(e, handled);
    else defer(e);
    // A close the window manager asked for may have closed the last
    // window: a wait for the next event ends, so that its caller looks
    // again (the main loop ends the run).
    return input || (dispatch && e.kind == HE_CLOSE);
}

bool KSScreenDC::abortkey() {
    if (KSsignalabort) return true;
    // Running scripts ask very often: a back-end that knows it holds no
    // input is not asked again.
    if (!host->mayhaveinput()) return false;
    double now = ticks();
    if (now < nextabortcheck) return false;
    nextabortcheck = now + ABORT_INTERVAL;
    KSHostEvent e;
    while (host->nextevent(e)) {
        if (isabortkey(e)) {
            if (!KSallowinterrupts || cantabort()) {
                KSinterrupt = true;
                continue;
            }
            // The events after it stay with the back-end.
            return true;
        }
        // Updates and display changes are served at once, the rest kept.
        bool abort, handled;
        dispatchevent(e, false, abort, handled);
    }
    return false;
}

void KSScreenDC::flushevents(uint32_t kind) {
    bool abort, handled;
    // A step without dispatching keeps what waits, and so does every event
    // still with the back-end: those go too.
    pumpevent(0, false, false, abort, handled);
    KSHostEvent e;
    while (host->nextevent(e)) dispatchevent(e, false, abort, handled);
    std::erase_if(deferred, [kind](const KSEventnode& n) { return flushmatches(kind, n.event.kind); });
}

bool KSScreenDC::getmouseclick(uint16_t) {
    wait(0, false, true);
    auto isbutton = [](const KSHostEvent& e, KSHostEventKind kind) { return e.kind == kind && !iswheel(e); };
    auto down = std::find_if(deferred.begin(), deferred.end(),
                             [&](const KSEventnode& n) { return isbutton(n.event, HE_BUTTON_DOWN); });
    if (down == deferred.end()) return false;
    KSmodifierstate = ksmodifiersof(down->event.modifiers);
    KSclickstack = KSmousestack;
    KSclickx = KSmousex;
    KSclicky = KSmousey;
    KSbuttonstate = controlclick(down->event) ? 4 : 1;
    auto up = std::find_if(down + 1, deferred.end(),
                           [&](const KSEventnode& n) { return isbutton(n.event, HE_BUTTON_UP); });
    if (up == deferred.end()) return false;
    KSmodifierstate = ksmodifiersof(up->event.modifiers);
    KSbuttonstate = 0;
    ptrdiff_t first = down - deferred.begin(), second = up - deferred.begin();
    deferred.erase(deferred.begin() + second);
    deferred.erase(deferred.begin() + first);
    return true;
}
