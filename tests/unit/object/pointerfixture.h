// A stack open in an editable window with one 400 by 300 card, reached
// through the dispatcher's window-event router as a display would reach it,
// and controls whose scripts write the messages they hear into the global
// "trace" ("name:message params|").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "../nullcontext.h"
#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/selection.h"
#include "object/stack.h"
#include "object/undo.h"
#include "script/debug.h"
#include "script/error.h"
#include "script/handler.h"
#include "script/variable.h"
#include "../enginefixture.h"

// A control that takes presses as the control classes do: under the pointer
// tool it is edited, under the browse tool it sends "mouseDown" and, on the
// release, "mouseUp" (or "mouseRelease" outside). It keeps what it is told.
class TestControl : public KSControl {
public:
    explicit TestControl(uint32_t type = OT_BUTTON) : type(type) {}
    uint32_t gettype() const override { return type; }
    const char* gettypestring() const override { return type == OT_GRAPHIC ? "graphic" : "button"; }
    KSControl* clone(KSObject* owner, uint32_t attachhow) override {
        auto* c = new TestControl(*this);
        if (owner) c->setparent(owner);
        if (attachhow) c->attach(attachhow);
        return c;
    }
    void draw(KSContext*, const KSRectangle&, bool) override { drawn.push_back(getname().str()); }
    void fliph() override { hflips++; }
    void flipv() override { vflips++; }
    bool mdown(uint16_t which) override {
        uint32_t tool = getstack()->gettool(this);
        if (tool == TOOL_POINTER) {
            pointerdown(true);
            return true;
        }
        if (tool != TOOL_BROWSE || which != 1) return false;
        state |= CS_MOUSE_DOWN;
        message_with(KSmousedownmessage, KSString("1"));
        return true;
    }
    bool mup(uint16_t which) override {
        if (getstack()->gettool(this) == TOOL_POINTER) {
            endmove();
            return true;
        }
        if (!(state & CS_MOUSE_DOWN)) return false;
        state &= ~uint32_t(CS_MOUSE_DOWN);
        message_with(kspointinrect(rect, mx, my) ? "mouseUp" : "mouseRelease", which);
        return true;
    }
    int16_t getmx() const { return mx; }
    int16_t getmy() const { return my; }

    uint32_t type;
    int hflips = 0;
    int vflips = 0;
    static std::vector<std::string> drawn;
};

class PointerFixture : public EngineTest {
protected:
    void SetUp() override {
        oldscreen = KSscreen;
        KSscreen = &screen;
        stack = new KSStack();
        stack->setname(KSString("pointer"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        stack->setrect({0, 0, 400, 300});
        card->resize(400, 300);
        KSdefaultstack = KSstaticstack = stack;
        window = stack->makeheadlesswindow();
        stack->openrect(1);
        // As the window system does with a new window.
        stack->focusin();
        KScurtool = TOOL_BROWSE;
        KSbuttonstate = 0;
        KSmodifierstate = 0;
        KSmousex = KSmousey = 0;
        oldgrid = KSgrid;
        KSgrid = 0;
        TestControl::drawn.clear();
    }
    void TearDown() override {
        KSgrid = oldgrid;
        KScurtool = TOOL_BROWSE;
        KSbuttonstate = 0;
        KSmodifierstate = 0;
        KSscreen = oldscreen;
    }

    // A control on the card with a script that logs the messages named.
    TestControl* add(const char* cname, KSRectangle r, const std::vector<std::string>& logged = {},
                     uint32_t type = OT_BUTTON) {
        auto* c = new TestControl(type);
        c->setname(KSString(cname));
        c->setparent(card);
        c->setrect(r);
        c->attach(ATTACH_NEW);
        if (!logged.empty()) c->setscript(KSString(logger(cname, logged)));
        return c;
    }
    void logcard(const std::vector<std::string>& logged) { card->setscript(KSString(logger("card", logged))); }

    // Handlers that append "who:message params|" to the global trace.
    static std::string logger(const std::string& who, const std::vector<std::string>& messages) {
        std::string s;
        for (const std::string& m : messages) {
            s += "on " + m + " a, b\n  global trace\n  put \"" + who + ":" + m + "\" after trace\n";
            s += "  if a is not empty then put \" \" & a after trace\n";
            s += "  if b is not empty then put \",\" & b after trace\n";
            s += "  put \"|\" after trace\nend " + m + "\n";
        }
        return s;
    }
    static std::string trace() {
        KSVariable* v = ksfindglobal(KSString("trace"), false);
        if (!v) return "";
        KSExecContext ep;
        v->eval(ep);
        std::string t = ep.gettext().str();
        v->copytext(KSString(""));
        return t;
    }

    // Events as a display reports them: the pointer position and the
    // buttons held are the platform's, the rest goes through the router.
    void move(int16_t x, int16_t y) {
        KSmousex = x;
        KSmousey = y;
        KSmousestack = stack;
        KSdispatcher->wmfocus(window, x, y);
    }
    bool press(uint16_t which = 1) {
        KSbuttonstate = uint16_t(KSbuttonstate | (1u << (which - 1)));
        return KSdispatcher->wmdown(window, which);
    }
    bool release(uint16_t which = 1) {
        KSbuttonstate = uint16_t(KSbuttonstate & ~(1u << (which - 1)));
        return KSdispatcher->wmup(window, which);
    }

    // Windows here are handles only: none has a geometry of its own that
    // could move or size the stack.
    class PointerScreen : public KSScreenBase {
    public:
        bool getwindowgeometry(KSWindow, KSRectangle&) override { return false; }
    };
    PointerScreen screen;
    KSScreenBase* oldscreen = nullptr;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSWindow window = nullptr;
    uint8_t oldgrid = 0;
};

inline std::vector<std::string> TestControl::drawn;
