#include "commands/inputcmds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/keysyms.h"
#include "object/object.h"
#include "object/screen.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "os/clock.h"
#include "script/chunk.h"
#include "script/error.h"
#include "script/expression.h"
#include "script/keywordids.h"
#include "script/keywords.h"
#include "script/parser.h"
#include "script/rectangles.h"
#include "script/scriptreader.h"

namespace {

// The pause between two beeps and the time a replayed click holds the button.
constexpr double BEEP_PAUSE = 0.5;
constexpr double CLICK_HOLD = 0.2;
// Buttons are bits of the 16-bit button state.
constexpr uint16_t MAX_BUTTON = 16;

KSExecStatus fail(const KSStatement& s, uint16_t code, KSString token = {}) {
    KSeerror->add(code, s.line, s.column, token);
    return ES_ERROR;
}

int16_t tocoordinate(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

uint16_t buttonbit(uint16_t which) { return uint16_t(1u << (which - 1)); }

// A wait of the screen; true when it was broken off (the user's abort, or
// the engine quitting).
bool waitaborted(double seconds, bool anyevent) {
    if (!KSscreen) return false;
    bool quitting = KSscreen->wait(seconds, false, anyevent);
    return quitting || KSscreen->abortkey();
}

// An optional expression parsed with its errors held back: when none
// parses, the reader goes back and out stays null.
void optionalexpression(KSScriptReader& sp, KSExpression*& out) {
    KSReaderPosition start = sp.getposition();
    KSerrorlock++;
    KSReaderStatus st = ksparseexpression(sp, false, true, out);
    KSerrorlock--;
    if (st != PS_NORMAL) {
        delete out;
        out = nullptr;
        sp.setposition(start);
    }
}

// [with] [button n]: the button expression, or PS_ERROR with the code.
KSReaderStatus parsebutton(KSScriptReader& sp, KSExpression*& button, uint16_t code) {
    sp.skipword("with");
    if (sp.skipword("button") && ksparseexpression(sp, false, true, button) != PS_NORMAL)
        return ksparseerror(sp, code);
    return PS_NORMAL;
}

// [with modifier keys] at the end of the statement.
KSReaderStatus parsemods(KSStatement& s, KSScriptReader& sp, uint16_t& mstate) {
    if (!sp.skipword("with")) return PS_NORMAL;
    return s.getmods(sp, mstate);
}

// The button number from its expression (unchanged without one): a number
// from 1 to 16 after rounding; false otherwise.
bool evalbutton(KSExpression* button, KSExecContext& ep, uint16_t& which) {
    if (!button) return true;
    KSExecContext ctx(ep);
    if (button->eval(ctx) != ES_NORMAL || !ctx.str2num()) return false;
    double n = std::round(ctx.value.number());
    if (!(n >= 1 && n <= MAX_BUTTON)) return false;
    which = uint16_t(n);
    return true;
}

// Evaluates a point: 0 when the expression fails, 1 when its value is no
// point (the value in token), 2 with the point.
int evalpoint(KSExpression* e, KSExecContext& ep, int16_t& x, int16_t& y, std::string& token) {
    KSExecContext ctx(ep);
    if (e->eval(ctx) != ES_NORMAL) return 0;
    int32_t px, py;
    token = ctx.getstring();
    if (!ksstringtopoint(KSString(token), px, py)) return 1;
    x = tocoordinate(px);
    y = tocoordinate(py);
    return 2;
}

// Whether the stack is still in the engine and open in a window.
bool isopeninwindow(KSStack* s) {
    if (!s) return false;
    std::vector<KSStack*> open = ksopenstacks();
    return std::find(open.begin(), open.end(), s) != open.end();
}

// The pointer and keyboard state a replayed event changes, put back when
// the statement ends whichever way.
struct SavedInput {
    uint16_t mods = KSmodifierstate;
    uint16_t buttons = KSbuttonstate;
    int16_t x = KSmousex;
    int16_t y = KSmousey;
};

}  // namespace

uint32_t kstypedkeycode(uint8_t byte) {
    if (byte == '\n') return XK_RETURN;
    if (byte < ' ') return XK_FUNCTION_BASE + byte;
    return uint32_t(int32_t(int8_t(byte)));
}

// ---- beep ---------------------------------------------------------------------------------

KSBeep::~KSBeep() { delete count; }

KSReaderStatus KSBeep::parse(KSScriptReader& sp) {
    initpoint(sp);
    optionalexpression(sp, count);
    return PS_NORMAL;
}

KSExecStatus KSBeep::exec(KSExecContext& ep) {
    double n = 1;
    if (count) {
        KSExecContext ctx(ep);
        if (count->eval(ctx) != ES_NORMAL || !ctx.str2num()) return fail(*this, EE_BEEP_COUNT);
        n = std::round(ctx.value.number());
        if (!(n > 0)) n = 0;
    }
    for (double i = 0; i < n; i++) {
        if (KSscreen) KSscreen->beep();
        // A broken-off pause ends the beeping: a large count can be stopped.
        if (i + 1 < n && waitaborted(BEEP_PAUSE, false)) break;
    }
    return ES_NORMAL;
}

// ---- click --------------------------------------------------------------------------------

KSClick::~KSClick() {
    delete button;
    delete location;
}

KSReaderStatus KSClick::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (parsebutton(sp, button, PE_CLICK_BUTTON) != PS_NORMAL) return PS_ERROR;
    if (!sp.skipword("at")) return ksparseerror(sp, PE_CLICK_AT);
    if (ksparseexpression(sp, false, true, location) != PS_NORMAL) return ksparseerror(sp, PE_CLICK_POINT);
    return parsemods(*this, sp, mstate);
}

KSExecStatus KSClick::exec(KSExecContext& ep) {
    uint16_t b = which;
    if (!evalbutton(button, ep, b)) return fail(*this, EE_CLICK_BUTTON);
    int16_t x = 0, y = 0;
    std::string token;
    int got = evalpoint(location, ep, x, y, token);
    if (got == 0) return fail(*this, EE_CLICK_POINT);
    if (got == 1) return fail(*this, EE_CLICK_NOT_POINT, KSString(token));
    KSStack* stack = KSdefaultstack;
    KSWindow window = stack && stack->getopened() ? stack->getwindow() : nullptr;
    if (!window) return fail(*this, EE_CLICK_NO_WINDOW, KSString(token));
    SavedInput saved;
    KSStack* oldmousestack = KSmousestack;
    KSmousex = x;
    KSmousey = y;
    KSmodifierstate = mstate;
    KSbuttonstate = uint16_t(KSbuttonstate | buttonbit(b));
    KSmousestack = stack;
    // The press is the last click for the handlers it reaches, as a
    // pointer's own press is.
    KSclickx = x;
    KSclicky = y;
    KSclickstack = stack;
    KSdispatcher->wmfocus(window, x, y);
    KSdispatcher->wmdown(window, b);
    if (KSscreen && KSmousestack) KSscreen->sync(KSmousestack->getwindow());
    bool aborted = waitaborted(CLICK_HOLD, false);
    KSclickx = x;
    KSclicky = y;
    KSbuttonstate = uint16_t(KSbuttonstate & ~buttonbit(b));
    KSdispatcher->wmup(window, b);
    KSmodifierstate = saved.mods;
    KSbuttonstate = saved.buttons;
    // A polygon being drawn with the pointer ends on a double-click.
    if (KSStack* s = KSdispatcher->findstackd(window))
        if (KSCard* card = s->getcurcard())
            if (KSControl* c = card->getmfocused(); c && c->isdrawingpolygon()) c->doubleup(1);
    // The pointer goes back to the stack it was over, unless that closed;
    // the stack clicked in, when another, hears it leave.
    if (stack != oldmousestack && isopeninwindow(stack)) stack->munfocus();
    if (!oldmousestack || isopeninwindow(oldmousestack)) {
        KSmousestack = oldmousestack;
        KSmousex = saved.x;
        KSmousey = saved.y;
        if (oldmousestack && oldmousestack->getwindow())
            KSdispatcher->wmfocus(oldmousestack->getwindow(), saved.x, saved.y);
    }
    return aborted ? fail(*this, EE_CLICK_ABORT) : ES_NORMAL;
}

// ---- drag ---------------------------------------------------------------------------------

KSDrag::~KSDrag() {
    delete button;
    delete startpoint;
    delete endpoint;
}

KSReaderStatus KSDrag::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (parsebutton(sp, button, PE_DRAG_BUTTON) != PS_NORMAL) return PS_ERROR;
    if (sp.skiptoken(KT_FACTOR, TT_FROM) != PS_NORMAL) return ksparseerror(sp, PE_DRAG_FROM);
    if (ksparseexpression(sp, false, true, startpoint) != PS_NORMAL) return ksparseerror(sp, PE_DRAG_START);
    if (sp.skiptoken(KT_FACTOR, TT_TO, PT_TO) != PS_NORMAL) return ksparseerror(sp, PE_DRAG_TO);
    if (ksparseexpression(sp, false, true, endpoint) != PS_NORMAL) return ksparseerror(sp, PE_DRAG_END);
    return parsemods(*this, sp, mstate);
}

KSExecStatus KSDrag::exec(KSExecContext& ep) {
    uint16_t b = which;
    if (!evalbutton(button, ep, b)) return fail(*this, EE_DRAG_BUTTON);
    int16_t sx = 0, sy = 0, ex = 0, ey = 0;
    std::string token;
    int got = evalpoint(startpoint, ep, sx, sy, token);
    if (got == 0) return fail(*this, EE_DRAG_START);
    if (got == 1) return fail(*this, EE_DRAG_NOT_START, KSString(token));
    got = evalpoint(endpoint, ep, ex, ey, token);
    if (got == 0) return fail(*this, EE_DRAG_END);
    if (got == 1) return fail(*this, EE_DRAG_NOT_END, KSString(token));

    SavedInput saved;
    KSmodifierstate = mstate;
    KSbuttonstate = buttonbit(b);
    KSmousex = sx;
    KSmousey = sy;
    // Selection handles are left to the end-of-event redraw, and the paint
    // tools take no undo copy of each step.
    KSselectionchanged = true;
    if (KSscreen) KSscreen->scripteddrag = true;
    // The events go to whichever stack is the default one when each is sent:
    // a handler may close or delete the one the drag began in. A drag and
    // drop the press starts goes to whatever window lies under the point,
    // the points being the first stack's.
    int32_t originx = 0, originy = 0;
    if (KSStack* s = KSdefaultstack) {
        originx = s->getrect().x;
        originy = s->getrect().y;
    }
    bool dropping = false, tracked = false;
    auto moveto = [&](int16_t x, int16_t y) {
        KSmousex = x;
        KSmousey = y;
        if (dropping && KSscreen && KSscreen->movedrag(originx + x, originy + y)) {
            tracked = true;
            return;
        }
        if (KSStack* s = KSdefaultstack) s->mfocus(x, y);
    };
    moveto(sx, sy);
    // The press at the start is the last click, as a pointer's own is.
    KSclickx = sx;
    KSclicky = sy;
    if (KSdefaultstack) KSclickstack = KSdefaultstack;
    if (KSStack* s = KSdefaultstack) s->mdown(b);
    if (KSscreen) {
        KSscreen->rundragdrop();
        dropping = KSscreen->dragging;
    }
    bool aborted = false;
    if (KSdragspeed == 0) {
        moveto(ex, ey);
    } else {
        if (KSscreen && KSdefaultstack) KSscreen->sync(KSdefaultstack->getwindow());
        double dx = double(ex) - sx;
        double dy = double(ey) - sy;
        double duration = std::sqrt(dx * dx + dy * dy) / KSdragspeed;
        double start = KSOS::time();
        int16_t x = sx, y = sy;
        while (x != ex || y != ey) {
            if (waitaborted(KSsyncrate / 1000.0, true)) {
                aborted = true;
                break;
            }
            double elapsed = KSOS::time() - start;
            int16_t nx = ex, ny = ey;
            if (elapsed < duration) {
                nx = int16_t(sx + std::trunc(dx * elapsed / duration));
                ny = int16_t(sy + std::trunc(dy * elapsed / duration));
            }
            if (nx != x || ny != y) {
                x = nx;
                y = ny;
                moveto(x, y);
            }
        }
    }
    // The button is up when its release arrives, as with a real one: a
    // control that saw it still down would stay pressed, and take the
    // next press and release wherever they fell.
    KSbuttonstate = uint16_t(KSbuttonstate & ~buttonbit(b));
    KSStack* dragged = KSdefaultstack;
    if (tracked && KSscreen && KSscreen->dragging) KSscreen->dodragdrop(KSmousestack);
    else if (dragged) dragged->mup(b);
    KSmodifierstate = saved.mods;
    KSbuttonstate = saved.buttons;
    KSmousex = saved.x;
    KSmousey = saved.y;
    if (KSscreen) KSscreen->scripteddrag = false;
    // The pointer is where it was before the drag: the stack under it
    // hears it there, and the stack dragged in, when another, hears it
    // leave.
    if (dragged && dragged != KSmousestack && isopeninwindow(dragged)) dragged->munfocus();
    if (KSmousestack && isopeninwindow(KSmousestack) && KSmousestack->getwindow())
        KSdispatcher->wmfocus(KSmousestack->getwindow(), saved.x, saved.y);
    return aborted ? fail(*this, EE_DRAG_ABORT) : ES_NORMAL;
}

// ---- type ---------------------------------------------------------------------------------

KSType::~KSType() { delete message; }

KSReaderStatus KSType::parse(KSScriptReader& sp) {
    initpoint(sp);
    if (ksparseexpression(sp, false, true, message) != PS_NORMAL) return ksparseerror(sp, PE_TYPE);
    return parsemods(*this, sp, mstate);
}

KSExecStatus KSType::exec(KSExecContext& ep) {
    KSExecContext ctx(ep);
    if (message->eval(ctx) != ES_NORMAL) return fail(*this, EE_TYPE);
    // A copy: the handlers the keys reach may change what the text came from.
    std::string bytes = ctx.getstring();
    uint16_t oldmods = KSmodifierstate;
    KSmodifierstate = mstate;
    if (KSStack* s = KSdefaultstack) s->focusin();
    double next = KSOS::time();
    for (char c : bytes) {
        uint8_t byte = uint8_t(c);
        uint32_t keycode = kstypedkeycode(byte);
        KSString key = byte < ' ' ? KSString("") : KSString(&c, 1);
        if (KSStack* s = KSdefaultstack) s->kdown(key, keycode);
        if (KSStack* s = KSdefaultstack) s->kup(key, keycode);
        // Each character is due a typingRate after the one before, counted
        // from the start rather than from the end of the last wait.
        next += KStypingrate / 1000.0;
        double now = KSOS::time();
        if (next > now && waitaborted(next - now, false)) {
            KSmodifierstate = oldmods;
            return fail(*this, EE_TYPE_ABORT);
        }
    }
    KSmodifierstate = oldmods;
    return ES_NORMAL;
}

// ---- focus --------------------------------------------------------------------------------

KSFocus::~KSFocus() { delete object; }

KSReaderStatus KSFocus::parse(KSScriptReader& sp) {
    initpoint(sp);
    sp.skipword("on");
    if (sp.skipword("nothing")) return PS_NORMAL;
    object = new KSChunk(false);
    if (object->parse(sp, false) != PS_NORMAL) return ksparseerror(sp, PE_FOCUS);
    return PS_NORMAL;
}

KSExecStatus KSFocus::exec(KSExecContext& ep) {
    if (!object) {
        // The card of the active stack, and of the default one, keep no
        // control focused.
        for (KSStack* s : {KSfocusedstack, KSdefaultstack})
            if (s && s->getcurcard()) s->getcurcard()->kfocusset(nullptr);
        return ES_NORMAL;
    }
    KSObject* o = nullptr;
    uint32_t partid = 0;
    if (!object->getobj(ep, o, partid, true) || !o || o->gettype() <= OT_CONTROL || !o->getflag(F_TRAVERSAL_ON))
        return fail(*this, EE_FOCUS);
    KSStack* s = o->getstack();
    if (s) s->kfocusset(static_cast<KSControl*>(o));
    return ES_NORMAL;
}

KSStatement* ksnewinputcommand(int32_t id) {
    switch (id) {
    case CMD_BEEP:
        return new KSBeep();
    case CMD_CLICK:
        return new KSClick();
    case CMD_DRAG:
        return new KSDrag();
    case CMD_TYPE:
        return new KSType();
    case CMD_FOCUS:
        return new KSFocus();
    default:
        return nullptr;
    }
}
