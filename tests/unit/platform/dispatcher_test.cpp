// Event dispatch on the headless back-end: events injected as a user would
// make them reach the stacks' windows as the engine's messages; windows,
// their focus and the suspend and resume of the engine; key codes, colours,
// the keys held, the bell and fitting rectangles to the screen.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/headless.h"
#include "object/card.h"
#include "object/colors.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/transfer.h"
#include "platform/screendevice.h"
#include "platform/platform.h"
#include "script/handler.h"
#include "script/keywordids.h"
#include "script/variable.h"
#include "standalone/hooks.h"
#include "../enginefixture.h"
#include "../object/pointerfixture.h"

namespace {

// The headless back-end with events that arrive a while after they are
// given, as keys a user types while a handler runs.
class LaterDisplay : public KSHeadlessDisplay {
public:
    void later(const KSHostEvent& e, double seconds) { pending.push_back({KSOS::time() + seconds, e}); }
    bool mayhaveinput() const override { return !pending.empty() || KSHeadlessDisplay::mayhaveinput(); }
    bool nextevent(KSHostEvent& e) override {
        double now = KSOS::time();
        while (!pending.empty() && pending.front().first <= now) {
            inject(pending.front().second);
            pending.pop_front();
        }
        return KSHeadlessDisplay::nextevent(e);
    }

    // Another program's drag over our windows: what it offers, and the
    // engine's answers ("yes" or "no" to a move, "taken" or "refused" for
    // the drop).
    KSHostOffers dragged;
    std::string answers;
    std::vector<std::string> dragtargets() override {
        std::vector<std::string> names;
        for (const auto& o : dragged) names.push_back(o.first);
        return names;
    }
    bool getdragdata(const std::string& target, std::string& out) override {
        for (const auto& o : dragged)
            if (o.first == target) {
                out = o.second;
                return true;
            }
        return false;
    }
    void answerdrag(bool accept) override { answers += accept ? "yes|" : "no|"; }
    void finishdrag(bool taken) override { answers += taken ? "taken|" : "refused|"; }

private:
    std::deque<std::pair<double, KSHostEvent>> pending;
};

class Dispatcher : public EngineTest {
protected:
    void SetUp() override {
        auto d = std::make_unique<LaterDisplay>();
        headless = d.get();
        device = std::make_unique<KSScreenDC>(std::move(d));
        previous = KSscreen;
        KSscreen = device.get();
        device->open();
        KSdoubleclickinterval = 250;
        KSdoubleclickdelta = 4;
    }
    void TearDown() override {
        for (KSStack* s : stacks) s->destroywindow();
        KSscreen = previous;
        device.reset();
        KSdefaultstack = nullptr;
        KSmousestack = nullptr;
        KSbuttonstate = 0;
        KSmodifierstate = 0;
    }

    // A stack open in a window of that mode at x, y, 200 x 100, whose card
    // logs the messages named into the global "trace".
    KSStack* openstack(const char* name, uint32_t mode, int16_t x, int16_t y,
                       const std::vector<std::string>& logged = {}) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        KSCard* c = s->newcard();
        c->resize(200, 100);
        s->setrect({x, y, 200, 100});
        std::string script;
        for (const std::string& m : logged)
            script += "on " + m + " a\n  global trace\n  put \"" + name + ":" + m + "\" && a & \"|\" after trace\nend " +
                      m + "\n";
        if (!script.empty()) c->setscript(KSString(script));
        opendialog(s, mode);
        if (!KSdefaultstack) KSdefaultstack = s;
        s->realize();
        device->openwindow(s->getwindow(), false);
        stacks.push_back(s);
        return s;
    }
    KSHostWindow* hostof(KSStack* s) { return reinterpret_cast<KSHostWindow*>(s->getwindow()); }
    // Opens the stack in the mode. A modal dialog or sheet waits until it
    // closes; with the quit flag up the wait ends at once and leaves it open.
    static void opendialog(KSStack* s, uint32_t mode) {
        KSquit = mode == WM_MODAL || mode == WM_SHEET;
        s->openrect(mode);
        KSquit = false;
    }

    void inject(KSHostEventKind kind, int32_t x, int32_t y, uint32_t time = 0, uint8_t button = 1,
                uint16_t mods = 0, uint32_t window = 0) {
        KSHostEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.time = time;
        e.button = button;
        e.modifiers = mods;
        e.window = window;
        headless->inject(e);
    }
    void key(KSHostEventKind kind, uint32_t keysym, const char* text, uint16_t mods = 0) {
        KSHostEvent e;
        e.kind = kind;
        e.keysym = keysym;
        std::snprintf(e.text, sizeof e.text, "%s", text);
        e.modifiers = mods;
        headless->inject(e);
    }
    // Dispatches what waits.
    void pump() {
        bool abort, handled;
        for (int i = 0; i < 100 && (headless->mayhaveinput() || !device->getdeferred().empty()); i++)
            device->pumpevent(0, true, false, abort, handled);
        // A step that finds nothing settles a focus that went out.
        device->pumpevent(0, true, false, abort, handled);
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

    LaterDisplay* headless = nullptr;
    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = nullptr;
    std::vector<KSStack*> stacks;
};

TEST_F(Dispatcher, QuickClicksCountAsDoubleThenTriple) {
    KSStack* s = openstack("clicks", WM_TOPLEVEL, 100, 100, {"mouseDown", "mouseDoubleDown", "mouseUp", "mouseDoubleUp"});
    uint32_t t = 1000;
    for (int i = 0; i < 3; i++) {
        inject(HE_BUTTON_DOWN, 150, 150, t);
        inject(HE_BUTTON_UP, 150, 150, t + 20);
        t += 100;
        pump();
        if (i < 2) {
            EXPECT_FALSE(device->istripleclick()) << "click " << i + 1;
        }
    }
    EXPECT_TRUE(device->istripleclick());
    EXPECT_EQ(trace(), "clicks:mouseDown 1|clicks:mouseUp 1|clicks:mouseDoubleDown 1|clicks:mouseDoubleUp 1|"
                       "clicks:mouseDown 1|clicks:mouseUp 1|");
    // A fourth quick click starts afresh away from the corner.
    inject(HE_BUTTON_DOWN, 150, 150, t);
    inject(HE_BUTTON_UP, 150, 150, t + 20);
    pump();
    EXPECT_FALSE(device->istripleclick());
    EXPECT_EQ(trace(), "clicks:mouseDown 1|clicks:mouseUp 1|");
    // Slow or distant clicks stay single.
    inject(HE_BUTTON_DOWN, 150, 150, t + 1000);
    inject(HE_BUTTON_UP, 150, 150, t + 1020);
    inject(HE_BUTTON_DOWN, 160, 150, t + 1100);
    inject(HE_BUTTON_UP, 160, 150, t + 1120);
    pump();
    EXPECT_EQ(trace(), "clicks:mouseDown 1|clicks:mouseUp 1|clicks:mouseDown 1|clicks:mouseUp 1|");
    EXPECT_EQ(KSclickstack, s);
    EXPECT_EQ(KSclickx, 60);
}

TEST_F(Dispatcher, ButtonsAndControlClicks) {
    openstack("buttons", WM_TOPLEVEL, 0, 0, {"mouseDown", "mouseUp"});
    inject(HE_BUTTON_DOWN, 10, 10, 1000, 3);
    inject(HE_BUTTON_UP, 10, 10, 1010, 3);
    // Super is the control key: a control-click is the third button.
    inject(HE_BUTTON_DOWN, 10, 10, 5000, 1, HM_SUPER);
    pump();
    EXPECT_EQ(KSbuttonstate, 4);
    inject(HE_BUTTON_UP, 10, 10, 5010, 1, HM_SUPER);
    pump();
    EXPECT_EQ(trace(), "buttons:mouseDown 3|buttons:mouseUp 3|buttons:mouseDown 3|buttons:mouseUp 3|");
}

TEST_F(Dispatcher, KeyCodes) {
    struct Case {
        uint32_t keysym;
        const char* text;
        uint16_t mods;
        uint32_t code;
        const char* what;
    } cases[] = {
        {'a', "\x01", HM_CONTROL, 'a', "Control-a: the key's letter, not the control code"},
        {'a', "", HM_CONTROL, 'a', "Control-a made up without text"},
        {'a', "a", 0, 'a', "a"},
        {'A', "A", HM_SHIFT, 'A', "Shift-A"},
        {0xff9c, "", 0, 0xff9c, "keypad 1"},
        {0xffb1, "1", HM_SHIFT, 0xffb1, "keypad 1 with Shift"},
        {0xff0d, "\r", 0, 0xff0d, "Return"},
        {0xff08, "\b", 0, 0xff08, "BackSpace"},
        {0xfe20, "\t", HM_SHIFT, 0xff09, "Shift-Tab"},
        {0xe9, "\xc3\xa9", 0, 0x8e, "e acute: its Mac Roman character"},
        {0xa3, "\xc2\xa3", 0, 0xa3, "pound sign"},
        {0x1000416, "\xd0\x96", 0, 0x1000416, "a character the set lacks: its keysym"},
        {0xffbe, "", 0, 0xffbe, "F1"},
    };
    for (const Case& c : cases) {
        KSHostEvent e;
        e.kind = HE_KEY_DOWN;
        e.keysym = c.keysym;
        std::snprintf(e.text, sizeof e.text, "%s", c.text);
        e.modifiers = c.mods;
        EXPECT_EQ(KSScreenDC::keycodeof(e), c.code) << c.what;
    }
}

// Control is the command key: a printable key pressed with it gives its own
// character, whatever control code the server made of it.
TEST_F(Dispatcher, ControlKeysGiveTheirOwnCharacter) {
    struct Case {
        uint32_t keysym;
        const char* text;  // what the server says the key typed
        uint16_t mods;
        char typed;
    } cases[] = {
        {'1', "1", HM_CONTROL, '1'},
        {'2', "", HM_CONTROL, '2'},
        {'3', "\x1b", HM_CONTROL, '3'},
        {'4', "\x1c", HM_CONTROL, '4'},
        {'7', "\x1f", HM_CONTROL, '7'},
        {'8', "\x7f", HM_CONTROL, '8'},
        {'/', "\x1f", HM_CONTROL, '/'},
        {'`', "", HM_CONTROL, '`'},
        {'a', "\x01", HM_CONTROL, 'a'},
        {'A', "\x01", HM_CONTROL | HM_SHIFT, 'A'},
        {'#', "#", HM_CONTROL | HM_SHIFT, '#'},
        {'{', "\x1b", HM_CONTROL | HM_SHIFT, '{'},
        {'|', "\x1c", HM_CONTROL | HM_SHIFT, '|'},
        {'~', "\x1e", HM_CONTROL | HM_SHIFT, '~'},
        {' ', "", HM_CONTROL, ' '},
        // Without Control the text decides, as ever.
        {'3', "3", 0, '3'},
        {'a', "a", HM_SUPER, 'a'},
    };
    for (const Case& c : cases) {
        KSHostEvent e;
        e.kind = HE_KEY_DOWN;
        e.keysym = c.keysym;
        std::snprintf(e.text, sizeof e.text, "%s", c.text);
        e.modifiers = c.mods;
        EXPECT_EQ(KSScreenDC::keycodeof(e), uint32_t(uint8_t(c.typed))) << std::hex << c.keysym;
        EXPECT_EQ(KSScreenDC::keytextof(e), std::string(1, c.typed)) << std::hex << c.keysym;
    }
}

TEST_F(Dispatcher, KeysReachTheActiveWindow) {
    openstack("keys", WM_TOPLEVEL, 0, 0, {"rawKeyDown"});
    key(HE_KEY_DOWN, 'a', "\x01", HM_CONTROL);
    key(HE_KEY_UP, 'a', "\x01", HM_CONTROL);
    key(HE_KEY_DOWN, 'q', "q");
    pump();
    EXPECT_EQ(trace(), "keys:rawKeyDown 97|keys:rawKeyDown 113|");
    // Without a handler of the raw key, the key is typed.
    stacks[0]->getcurcard()->setscript(KSString("on keyDown k\n  global trace\n  put k after trace\nend keyDown"));
    key(HE_KEY_DOWN, 'q', "q");
    key(HE_KEY_DOWN, 0xe9, "\xc3\xa9");
    pump();
    EXPECT_EQ(trace(), "q\x8e");
}

TEST_F(Dispatcher, KeysHeldInKeyboardOrder) {
    key(HE_KEY_DOWN, 0xffe1, "", HM_SHIFT);
    key(HE_KEY_DOWN, 'A', "A", HM_SHIFT);
    pump();
    KSExecContext ep;
    device->querykeysdown(ep);
    EXPECT_EQ(ep.gettext().str(), "65,65505");
    key(HE_KEY_UP, 0xffe1, "", 0);
    pump();
    device->querykeysdown(ep);
    EXPECT_EQ(ep.gettext().str(), "97");
}

TEST_F(Dispatcher, SuspendCancelsAPopupAndResumeComesBack) {
    KSStack* s = openstack("popup", WM_TOPLEVEL, 0, 0, {"keyDown", "rawKeyDown", "suspend", "resume"});
    inject(HE_MOTION, 50, 40, 0, 0);
    pump();
    ASSERT_EQ(KSmousestack, s);
    device->grabpointer(s->getwindow());
    // Messages are locked while the popup is cancelled: the Escape key
    // reaches the stack's keys without its scripts.
    KSHostEvent out;
    out.kind = HE_FOCUS_OUT;
    out.window = hostof(s)->id;
    headless->inject(out);
    pump();
    EXPECT_TRUE(device->issuspended());
    EXPECT_EQ(KSmousex, -1);
    EXPECT_EQ(KSmousey, -1);
    EXPECT_EQ(trace(), "popup:suspend |");
    EXPECT_EQ(device->getactivewindow(), nullptr);
    KSHostEvent in;
    in.kind = HE_FOCUS_IN;
    in.window = hostof(s)->id;
    headless->inject(in);
    pump();
    EXPECT_FALSE(device->issuspended());
    EXPECT_EQ(trace(), "popup:resume |");
    EXPECT_EQ(device->getactivewindow(), s->getwindow());
}

// What another program copies while the engine is in the background
// replaces what the engine copied: its clipboard is emptied on resume, and
// kept when nothing was copied meanwhile.
TEST_F(Dispatcher, ResumeAfterAnotherProgramCopiedEmptiesTheClipboard) {
    ksinstallhooks();
    kstransferinit();
    KSStack* s = openstack("copier", WM_TOPLEVEL, 0, 0);
    for (bool othercopied : {false, true}) {
        KSExecContext ep;
        ep.copysvalue(KSString("copied"));
        KSclipboard->store(KSTransferList::formatkind(KSString("text")), ep);
        ASSERT_FALSE(KSclipboard->isempty());
        KSHostEvent e;
        e.window = hostof(s)->id;
        e.kind = HE_FOCUS_OUT;
        headless->inject(e);
        pump();
        ASSERT_TRUE(device->issuspended());
        if (othercopied) headless->clipboardtaken = true;
        e.kind = HE_FOCUS_IN;
        headless->inject(e);
        pump();
        EXPECT_EQ(KSclipboard->isempty(), othercopied) << (othercopied ? "another copied" : "nobody copied");
    }
}

TEST_F(Dispatcher, SuspendSendsEscapeToThePopup) {
    // A stack whose keys are seen below the scripts.
    class KeyStack : public KSStack {
    public:
        std::vector<uint32_t> codes;
        bool kdown(KSString, uint32_t code) override {
            codes.push_back(code);
            return true;
        }
        bool kup(KSString, uint32_t code) override {
            codes.push_back(code | 0x80000000u);
            return true;
        }
    };
    auto* s = new KeyStack();
    KSdispatcher->appendstack(s);
    s->newcard()->resize(200, 100);
    s->setrect({0, 0, 200, 100});
    s->openrect(WM_TOPLEVEL);
    KSdefaultstack = s;
    s->realize();
    device->openwindow(s->getwindow(), false);
    stacks.push_back(s);
    inject(HE_MOTION, 50, 40, 0, 0);
    pump();
    device->grabpointer(s->getwindow());
    KSHostEvent out;
    out.kind = HE_FOCUS_OUT;
    headless->inject(out);
    pump();
    EXPECT_EQ(s->codes, (std::vector<uint32_t>{0xff1b, 0xff1b | 0x80000000u}));
    EXPECT_EQ(KSmousex, -1);
    EXPECT_EQ(KSmousey, -1);
}

TEST_F(Dispatcher, FocusMovingBetweenOurWindowsDoesNotSuspend) {
    KSStack* a = openstack("a", WM_TOPLEVEL, 0, 0, {"suspend"});
    KSStack* b = openstack("b", WM_TOPLEVEL, 300, 0);
    KSHostEvent out;
    out.kind = HE_FOCUS_OUT;
    out.window = hostof(b)->id;
    KSHostEvent in;
    in.kind = HE_FOCUS_IN;
    in.window = hostof(a)->id;
    headless->inject(out);
    headless->inject(in);
    pump();
    EXPECT_FALSE(device->issuspended());
    EXPECT_EQ(device->getactivewindow(), a->getwindow());
    EXPECT_EQ(trace(), "");
}

TEST_F(Dispatcher, DragOutOfTheWindowStaysWithIt) {
    KSStack* a = openstack("a", WM_TOPLEVEL, 0, 0);
    KSStack* b = openstack("b", WM_TOPLEVEL, 300, 0);
    inject(HE_MOTION, 50, 50, 0, 0);
    inject(HE_BUTTON_DOWN, 50, 50, 1000);
    inject(HE_MOTION, 350, 50, 0, 0, 0, hostof(b)->id);
    pump();
    EXPECT_EQ(KSmousestack, a);
    EXPECT_EQ(KSmousex, 350);
    EXPECT_EQ(device->getmousewindow(), a->getwindow());
    inject(HE_BUTTON_UP, 350, 50, 1100);
    inject(HE_MOTION, 351, 50, 0, 0, 0, hostof(b)->id);
    pump();
    EXPECT_EQ(KSmousestack, b);
    EXPECT_EQ(KSmousex, 51);
}

TEST_F(Dispatcher, AModalWindowKeepsTheFocus) {
    KSStack* modal = openstack("modal", WM_MODAL, 0, 0);
    KSStack* palette = openstack("palette", WM_PALETTE, 300, 0);
    EXPECT_EQ(device->getactivewindow(), modal->getwindow());
    device->activatewindow(palette->getwindow());
    EXPECT_EQ(device->getactivewindow(), modal->getwindow());
    // Nor does the mouse reach another window.
    inject(HE_MOTION, 350, 50, 0, 0, 0, hostof(palette)->id);
    pump();
    EXPECT_EQ(KSmousestack, nullptr);
    // Once it is closed, the next ordinary window becomes active.
    KSStack* doc = openstack("doc", WM_TOPLEVEL, 0, 300);
    EXPECT_EQ(device->getactivewindow(), modal->getwindow());
    device->closewindow(modal->getwindow());
    EXPECT_EQ(device->getactivewindow(), doc->getwindow());
    device->activatewindow(palette->getwindow());
    EXPECT_EQ(device->getactivewindow(), palette->getwindow());
}

TEST_F(Dispatcher, WindowManagerActionsReachTheStack) {
    KSStack* s = openstack("wm", WM_TOPLEVEL, 10, 10,
                           {"closeStackRequest", "resizeStack", "moveStack", "iconifyStack", "unIconifyStack"});
    s->setflag(true, F_RESIZABLE);
    KSHostEvent e;
    e.window = hostof(s)->id;
    e.kind = HE_CONFIGURE;
    e.area = {10, 10, 300, 150};
    headless->inject(e);
    pump();
    EXPECT_EQ(trace(), "wm:resizeStack 300|");
    EXPECT_EQ(s->getrect().width, 300);
    EXPECT_EQ(hostof(s)->buffer.width, 300);
    EXPECT_EQ(s->getcurcard()->getrect().height, 150);
    e.area = {40, 20, 300, 150};
    headless->inject(e);
    e.kind = HE_ICONIFY;
    headless->inject(e);
    e.kind = HE_DEICONIFY;
    headless->inject(e);
    e.kind = HE_CLOSE;
    headless->inject(e);
    pump();
    EXPECT_EQ(trace(), "wm:moveStack 40|wm:iconifyStack |wm:unIconifyStack |wm:closeStackRequest |");
    EXPECT_TRUE(hostof(s)->visible);
    // Unhandled, the request closes the window.
    s->getcurcard()->setscript(KSString("on idle\nend idle"));
    headless->inject(e);
    pump();
    EXPECT_FALSE(hostof(s)->visible);
}

// The window manager's close: unless a handler takes "closeStackRequest",
// the stack closes as the close command closes it.
TEST_F(Dispatcher, CloseRequestClosesTheStackUnlessTaken) {
    const std::string logged = "on closeCard\n  global trace\n  put \"closeCard|\" after trace\nend closeCard\n"
                               "on closeStack\n  global trace\n  put \"closeStack|\" after trace\nend closeStack\n";
    const std::string request = "on closeStackRequest\n  global trace\n  put \"request|\" after trace\n";
    struct Case {
        std::string script;
        bool closes;
        const char* heard;
    } cases[] = {
        {"", true, "closeCard|closeStack|"},
        {request + "  pass closeStackRequest\nend closeStackRequest\n", true, "request|closeCard|closeStack|"},
        {request + "end closeStackRequest\n", false, "request|"},
    };
    for (const Case& c : cases) {
        KSStack* s = openstack("closing", WM_TOPLEVEL, 10, 10);
        s->getcurcard()->setscript(KSString(c.script + logged));
        KSHostEvent e;
        e.window = hostof(s)->id;
        e.kind = HE_CLOSE;
        headless->inject(e);
        pump();
        EXPECT_EQ(trace(), c.heard) << c.script;
        EXPECT_EQ(s->getmode() == 0, c.closes) << c.script;
        EXPECT_EQ(hostof(s)->visible, !c.closes) << c.script;
        if (!c.closes) s->close();
    }
}

// Under a modal dialog, a sheet or another program's dialog for the engine
// no click, key or close request reaches the stacks it holds, and what the
// window manager did to their windows reaches them once it has closed; a
// sheet holds only its parent, the other windows work on.
TEST_F(Dispatcher, DialogsHoldTheStacksUnderThem) {
    const std::vector<std::string> heard = {"mouseDown", "keyDown", "closeStackRequest", "moveStack", "iconifyStack",
                                            "unIconifyStack"};
    enum Kind { MODAL, SHEET, PROGRAM };
    struct Case {
        Kind kind;
        const char* held;       // heard while the dialog is up
        const char* afterward;  // once it has closed
    } cases[] = {
        {MODAL, "dialog:keyDown k|", "doc:moveStack 40|doc:iconifyStack |doc:unIconifyStack |"},
        {SHEET, "dialog:keyDown k|other:mouseDown 1|other:closeStackRequest |",
         "doc:moveStack 40|doc:iconifyStack |doc:unIconifyStack |"},
        {PROGRAM, "", "doc:moveStack 40|doc:iconifyStack |doc:unIconifyStack |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        KSStack* doc = openstack("doc", WM_TOPLEVEL, 0, 0, heard);
        KSStack* other = openstack("other", WM_TOPLEVEL, 0, 600, heard);
        KSdefaultstack = doc;
        KSStack* dialog = nullptr;
        if (c.kind == PROGRAM) device->systemdialog(true);
        else dialog = openstack("dialog", c.kind == MODAL ? WM_MODAL : WM_SHEET, 300, 300, heard);
        trace();
        auto event = [&](KSHostEventKind kind, KSStack* to) {
            KSHostEvent e;
            e.kind = kind;
            e.window = hostof(to)->id;
            e.area = {40, 0, 200, 100};
            headless->inject(e);
        };
        // A key, clicks on the stacks, the window manager's close, move and
        // collapse.
        key(HE_KEY_DOWN, 'k', "k");
        key(HE_KEY_UP, 'k', "k");
        inject(HE_BUTTON_DOWN, 50, 50, 1000, 1, 0, hostof(doc)->id);
        inject(HE_BUTTON_UP, 50, 50, 1010, 1, 0, hostof(doc)->id);
        inject(HE_BUTTON_DOWN, 50, 650, 2000, 1, 0, hostof(other)->id);
        inject(HE_BUTTON_UP, 50, 650, 2010, 1, 0, hostof(other)->id);
        for (KSStack* s : {doc, other}) event(HE_CLOSE, s);
        for (KSHostEventKind k : {HE_CONFIGURE, HE_ICONIFY, HE_DEICONIFY}) event(k, doc);
        pump();
        EXPECT_EQ(trace(), c.held);
        EXPECT_TRUE(hostof(doc)->visible);
        // The window is where the window manager put it; its stack learns
        // of it later.
        EXPECT_EQ(hostof(doc)->rect.x, 40);
        EXPECT_EQ(doc->getrect().x, 0);
        if (dialog) dialog->close();
        else device->systemdialog(false);
        pump();
        EXPECT_EQ(trace(), c.afterward);
        EXPECT_EQ(doc->getrect().x, 40);
        // Free again: the close request reaches it.
        event(HE_CLOSE, doc);
        pump();
        EXPECT_EQ(trace(), "doc:closeStackRequest |");
        for (KSStack* s : stacks) s->destroywindow();
        stacks.clear();
        KSdefaultstack = nullptr;
    }
    // A dialog a script opens while the system's dialog is up can be
    // answered; the windows open before it cannot.
    KSStack* doc = openstack("doc", WM_TOPLEVEL, 0, 0, {"moveStack", "iconifyStack"});
    device->systemdialog(true);
    KSStack* late = openstack("late", WM_MODAL, 300, 300);
    EXPECT_TRUE(device->isblocked(doc->getwindow()));
    EXPECT_FALSE(device->isblocked(late->getwindow()));
    late->close();
    device->systemdialog(false);
    EXPECT_FALSE(device->isblocked(doc->getwindow()));
    // A window that goes while what the window manager did to it is held
    // back hears nothing of it.
    device->systemdialog(true);
    KSHostEvent e;
    e.kind = HE_CONFIGURE;
    e.window = hostof(doc)->id;
    e.area = {40, 0, 300, 100};
    headless->inject(e);
    e.kind = HE_ICONIFY;
    headless->inject(e);
    pump();
    doc->destroywindow();
    device->systemdialog(false);
    pump();
    EXPECT_EQ(trace(), "");
}

// A key or a close request that was made before a dialog showed, or a key
// held down into a dialog that has closed since, never answers the dialog
// that shows now (the same window opened again, as the answer dialog is).
TEST_F(Dispatcher, EventsMeantForAClosedDialogNeverAnswerTheNext) {
    openstack("doc", WM_TOPLEVEL, 0, 0);
    KSStack* dialog = openstack("dialog", WM_MODAL, 300, 300, {"keyDown", "keyUp", "closeStackRequest"});
    auto keyat = [&](KSHostEventKind kind, uint32_t keysym, uint64_t serial) {
        KSHostEvent e;
        e.kind = kind;
        e.keysym = keysym;
        e.text[0] = char(keysym);
        e.serial = serial;
        headless->inject(e);
    };
    // Held down, a key repeats in the dialog it was pressed in.
    keyat(HE_KEY_DOWN, 'a', 0);
    keyat(HE_AUTO_KEY, 'a', 0);
    pump();
    EXPECT_EQ(trace(), "dialog:keyDown a|dialog:keyDown a|");
    // The dialog closes and opens again while the key is down: its
    // repeats and its release go nowhere, a new key goes to the dialog.
    device->closewindow(dialog->getwindow());
    device->openwindow(dialog->getwindow(), false);
    ASSERT_EQ(device->getactivewindow(), dialog->getwindow());
    keyat(HE_AUTO_KEY, 'a', 0);
    keyat(HE_KEY_UP, 'a', 0);
    keyat(HE_AUTO_KEY, 'a', 0);
    keyat(HE_KEY_DOWN, 'b', 0);
    keyat(HE_KEY_UP, 'b', 0);
    pump();
    EXPECT_EQ(trace(), "dialog:keyDown b|dialog:keyUp b|");
    // Made before the dialog showed (a serial below the one that showed
    // it): a key and the window manager's close go nowhere.
    hostof(dialog)->shownat = 100;
    keyat(HE_KEY_DOWN, 'c', 99);
    KSHostEvent close;
    close.kind = HE_CLOSE;
    close.window = hostof(dialog)->id;
    close.serial = 99;
    headless->inject(close);
    pump();
    EXPECT_EQ(trace(), "");
    keyat(HE_KEY_DOWN, 'd', 100);
    close.serial = 101;
    headless->inject(close);
    pump();
    EXPECT_EQ(trace(), "dialog:keyDown d|dialog:closeStackRequest |");
}

// A card shows in its window: drawn at the wait after the window opens,
// again where an expose asks, not while the screen is locked, and all over
// the new buffer of a resized window.
TEST_F(Dispatcher, CardsDrawIntoTheirWindows) {
    KSStack* s = openstack("drawn", WM_TOPLEVEL, 10, 10);
    s->setflag(true, F_RESIZABLE);
    s->setcolor(CR_BACKGROUND, KSString("16,160,240"));
    const uint32_t blue = 0x10A0F0;
    KSHostWindow* w = hostof(s);
    auto at = [&](int32_t x, int32_t y) { return w->buffer.row(y)[x] & 0xFFFFFF; };
    auto wipe = [&] {
        for (int32_t y = 0; y < w->buffer.height; y++)
            for (int32_t x = 0; x < w->buffer.width; x++) w->buffer.row(y)[x] = 0;
    };
    EXPECT_EQ(at(0, 0), 0u) << "drawn before the wait";
    device->wait(0, true, false);
    EXPECT_EQ(at(0, 0), blue);
    EXPECT_EQ(at(199, 99), blue);

    wipe();
    KSHostEvent e;
    e.kind = HE_EXPOSE;
    e.window = w->id;
    e.area = {0, 0, 50, 50};
    headless->inject(e);
    pump();
    EXPECT_EQ(at(49, 49), blue);
    EXPECT_EQ(at(50, 50), 0u) << "drawn beyond the exposed area";

    wipe();
    KSlockscreen = 1;
    s->getcurcard()->redraw(s->getcurcard()->getrect());
    device->wait(0, true, false);
    EXPECT_EQ(at(5, 5), 0u) << "drawn while the screen is locked";
    KSlockscreen = 0;
    device->wait(0, true, false);
    EXPECT_EQ(at(5, 5), blue);

    e.kind = HE_CONFIGURE;
    e.area = {10, 10, 300, 150};
    headless->inject(e);
    pump();
    device->wait(0, true, false);
    EXPECT_EQ(at(299, 149), blue);
    // A card that is not the current one marks nothing.
    KSCard* other = s->newcard();
    other->redraw({0, 0, 10, 10});
    EXPECT_TRUE(device->invalid.empty());
}

// Control-period typed while a handler runs stops it: the running script
// finds the key through the pump, and the events after it are served once
// the handler has stopped. With interrupts off the handler runs on and
// only learns of the attempt.
TEST_F(Dispatcher, ControlPeriodStopsARunningHandler) {
    ksinstallhooks();
    KSStack* s = openstack("busy", WM_TOPLEVEL, 10, 10);
    s->getcurcard()->setscript(KSString(
        "on mouseUp\n  global trace\n  put \"started|\" after trace\n  put the milliseconds into t\n"
        "  repeat until the milliseconds - t > 2000\n  end repeat\n  put \"finished|\" after trace\nend mouseUp\n"
        "on keyDown k\n  global trace\n  put k & \"|\" after trace\nend keyDown\n"));
    auto run = [&] {
        inject(HE_BUTTON_DOWN, 50, 50, 1000);
        inject(HE_BUTTON_UP, 50, 50, 1010);
        // Typed while the handler runs.
        KSHostEvent k;
        k.kind = HE_KEY_DOWN;
        k.keysym = '.';
        std::snprintf(k.text, sizeof k.text, ".");
        k.modifiers = HM_CONTROL;
        headless->later(k, 0.2);
        k.kind = HE_KEY_UP;
        headless->later(k, 0.2);
        k.kind = HE_KEY_DOWN;
        k.keysym = 'x';
        std::snprintf(k.text, sizeof k.text, "x");
        k.modifiers = 0;
        headless->later(k, 0.2);
        pump();
        return trace();
    };
    EXPECT_EQ(run(), "started|x|");
    KSallowinterrupts = false;
    EXPECT_EQ(run(), "started|finished|x|");
    EXPECT_TRUE(KSinterrupt);
    KSallowinterrupts = true;
    KSinterrupt = false;
}

TEST_F(Dispatcher, WheelGoesToTheControlUnderThePointer) {
    class Wheel : public KSControl {
    public:
        std::vector<uint32_t> keys;
        uint32_t gettype() const override { return OT_BUTTON; }
        KSControl* clone(KSObject*, uint32_t) override { return nullptr; }
        void draw(KSContext*, const KSRectangle&, bool) override {}
        bool kdown(KSString, uint32_t code) override {
            keys.push_back(code);
            return true;
        }
    };
    KSStack* s = openstack("wheel", WM_TOPLEVEL, 0, 0);
    auto* c = new Wheel();
    c->setparent(s->getcurcard());
    c->setrect({0, 0, 100, 100});
    c->attach(ATTACH_NEW);
    inject(HE_MOTION, 20, 20, 0, 0);
    inject(HE_BUTTON_DOWN, 20, 20, 0, 4);
    inject(HE_BUTTON_UP, 20, 20, 0, 4);
    inject(HE_BUTTON_DOWN, 20, 20, 0, 5);
    pump();
    EXPECT_EQ(c->keys, (std::vector<uint32_t>{0xFF1D, 0xFF1C}));
}

TEST_F(Dispatcher, AWindowOfAnotherClientNamesNoStack) {
    KSStack* s = openstack("mine", WM_TOPLEVEL, 0, 0);
    EXPECT_EQ(device->findstackofwindow(hostof(s)->id), s);
    EXPECT_EQ(device->findstackofwindow(0x4400001), nullptr);
    EXPECT_EQ(device->findstackofwindow(0), nullptr);
    // Events for it are dropped.
    inject(HE_BUTTON_DOWN, 5000, 5000, 1000, 1, 0, 0x4400001);
    pump();
    EXPECT_EQ(KSmousestack, nullptr);
}

TEST_F(Dispatcher, StackWindowStyles) {
    KSStack* doc = openstack("doc", WM_TOPLEVEL, 0, 0);
    KSStack* palette = openstack("palette", WM_PALETTE, 300, 0);
    KSStack* modal = openstack("modal", WM_MODAL, 0, 300);
    KSStack* menu = openstack("menu", WM_POPUP, 300, 300);
    doc->setflag(false, F_RESIZABLE);
    doc->setblendlevel(0);
    const KSHostWindowStyle& d = hostof(doc)->style;
    EXPECT_EQ(d.type, HW_NORMAL);
    EXPECT_EQ(d.transientfor, 0u);
    EXPECT_EQ(d.opacity, 255);
    // Not resizable: it keeps its size.
    EXPECT_EQ(d.minwidth, 200);
    EXPECT_EQ(d.maxwidth, 200);
    EXPECT_EQ(d.maxheight, 100);
    EXPECT_EQ(hostof(palette)->style.type, HW_UTILITY);
    EXPECT_EQ(hostof(palette)->style.transientfor, hostof(doc)->id);
    EXPECT_EQ(hostof(modal)->style.type, HW_DIALOG);
    EXPECT_TRUE(hostof(modal)->style.modal);
    EXPECT_EQ(hostof(menu)->style.type, HW_MENU);
    EXPECT_TRUE(hostof(menu)->style.frameless);
    EXPECT_EQ(hostof(doc)->title, "doc *");

    doc->setflag(true, F_RESIZABLE);
    doc->setsizelimits(50, 40, 65535, 600);
    doc->setblendlevel(50);
    const KSHostWindowStyle& r = hostof(doc)->style;
    EXPECT_EQ(r.minwidth, 50);
    EXPECT_EQ(r.maxwidth, 32767);
    EXPECT_EQ(r.maxheight, 600);
    EXPECT_EQ(r.opacity, 127);
    EXPECT_TRUE(r.decorations & HD_RESIZE);
    // Decorations without any frame part make a frameless window.
    doc->setdecorations(0);
    EXPECT_TRUE(hostof(doc)->style.frameless);
    doc->setdecorations(DECOR_TITLE | DECOR_CLOSE);
    EXPECT_FALSE(hostof(doc)->style.frameless);
    EXPECT_EQ(hostof(doc)->style.decorations, HD_TITLE | HD_CLOSE | HD_RESIZE);
    doc->setshaperegion({{0, 0, 100, 50}, {0, 50, 50, 50}});
    EXPECT_EQ(hostof(doc)->shape.size(), 2u);
    doc->destroywindowshape();
    EXPECT_TRUE(hostof(doc)->shape.empty());
    // Palettes are kept above while windows are raised over the rest.
    KSraisewindows = true;
    device->refreshbackdrop();
    EXPECT_TRUE(hostof(palette)->style.above);
    KSraisewindows = false;
    device->refreshbackdrop();
    EXPECT_FALSE(hostof(palette)->style.above);
}

TEST_F(Dispatcher, SheetsHangBelowTheirParentAndStay) {
    KSStack* doc = openstack("doc", WM_TOPLEVEL, 100, 100);
    auto* s = new KSStack();
    KSdispatcher->appendstack(s);
    s->newcard()->resize(100, 50);
    s->setrect({0, 0, 100, 50});
    s->setparentwindow(doc->getwindow());
    opendialog(s, WM_SHEET);
    s->realize();
    device->openwindow(s->getwindow(), false);
    stacks.push_back(s);
    EXPECT_EQ(hostof(s)->rect, (KSHostRect{150, 100, 100, 50}));
    EXPECT_EQ(hostof(s)->style.transientfor, hostof(doc)->id);
    EXPECT_TRUE(hostof(s)->style.modal);
    s->setrect({0, 0, 100, 50});
    s->setgeom();
    EXPECT_EQ(hostof(s)->rect.x, 150);
}

TEST_F(Dispatcher, Titles) {
    KSStack* s = openstack("t", WM_TOPLEVEL, 0, 0);
    struct {
        const char* title;
        const char* utf8;
    } cases[] = {
        {" ", ""},
        {"  ", "  "},
        {"Caf\x8e", "Caf\xc3\xa9"},        // Mac Roman e acute
        {"\xdb 5", "\xe2\x82\xac 5"},       // the euro sign
        {"\xa5 \xd0", "\xe2\x80\xa2 \xe2\x80\x93"},  // bullet, en dash
    };
    for (const auto& c : cases) {
        device->setname(s->getwindow(), c.title);
        EXPECT_EQ(hostof(s)->title, c.utf8) << c.title;
    }
}

TEST_F(Dispatcher, Colours) {
    KSColor c;
    c.red = 0xffff;
    c.green = 0x8000;
    c.blue = 0x00ff;
    device->alloccolor(c, false);
    EXPECT_EQ(c.pixel, 0x00ff8000u);
    device->alloccolor(c, true);
    EXPECT_EQ(c.pixel, 0x00ff8000u);
    KSColor q;
    q.pixel = 0x123456;
    device->querycolors(&q, 1);
    EXPECT_EQ(q.red, 0x1212);
    EXPECT_EQ(q.green, 0x3434);
    EXPECT_EQ(q.blue, 0x5656);
    struct {
        uint32_t index;
        uint32_t pixel;
    } table[] = {{0, 0}, {7, 0xc0c0c0}, {10, 0}, {11, 0x000033}, {16, 0x003300}, {225, 0xffffff},
                 {226, 0x101010}, {245, 0xf4f4f4}, {246, 0xfff6f0}, {255, 0xffffff}, {256, 256}};
    for (const auto& t : table) {
        KSColor i;
        device->indexcolor(t.index, i);
        EXPECT_EQ(i.pixel, t.pixel) << t.index;
    }
    KSColor i;
    device->indexcolor(249, i);
    EXPECT_EQ(i.red, 0xff00);
    EXPECT_EQ(i.green, 0);
    uint32_t red, blue, green;
    device->getcolormasks(red, blue, green);
    EXPECT_EQ(red, 0xff0000u);
    EXPECT_EQ(blue, 0xffu);
    EXPECT_EQ(green, 0xff00u);
}

TEST_F(Dispatcher, BeepSettings) {
    struct {
        uint32_t which;
        int32_t set;
        const char* reads;
    } cases[] = {
        {P_BEEP_DURATION, 120, "120"}, {P_BEEP_DURATION, -1, "500"}, {P_BEEP_PITCH, 880, "880"},
        {P_BEEP_PITCH, -1, "1440"},    {P_BEEP_LOUDNESS, 80, "80"},  {P_BEEP_LOUDNESS, 400, "100"},
    };
    for (const auto& c : cases) {
        device->setbeepvolume(c.which, c.set);
        KSExecContext ep;
        device->getbeepvolume(c.which, ep);
        EXPECT_EQ(ep.gettext().str(), c.reads) << c.which << " " << c.set;
    }
}

TEST_F(Dispatcher, FitWindowRect) {
    // The headless screen: 1280 x 1024, no window manager (no frame above).
    struct {
        KSRectangle in;
        uint32_t mode;
        bool decorated;
        KSRectangle out;
        const char* what;
    } cases[] = {
        {{100, 100, 2000, 100}, 1, true, {10, 100, 1260, 100}, "wider than the area less 20"},
        {{100, 100, 2000, 100}, 1, false, {0, 100, 1280, 100}, "undecorated: the whole width"},
        {{1200, 100, 200, 100}, 1, true, {1070, 100, 200, 100}, "over the right edge"},
        {{-50, -50, 200, 100}, 1, true, {0, 0, 200, 100}, "above and left"},
        {{0, 900, 200, 300}, 1, true, {0, 714, 200, 300}, "over the bottom"},
        {{0, 0, 200, 2000}, 1, true, {0, 2, 200, 1012}, "taller than the area"},
    };
    for (const auto& c : cases) {
        KSRectangle r = device->fitwindowrect(c.in, c.mode, c.decorated);
        EXPECT_EQ(r.x, c.out.x) << c.what;
        EXPECT_EQ(r.y, c.out.y) << c.what;
        EXPECT_EQ(r.width, c.out.width) << c.what;
        EXPECT_EQ(r.height, c.out.height) << c.what;
    }
    // An area narrower and lower than the margins leaves 1 pixel, never a
    // size that wrapped round.
    headless->setmonitors({{{0, 0, 10, 10}, {0, 0, 10, 10}}}, true);
    device->checkdisplays();
    KSRectangle r = device->fitwindowrect({0, 0, 300, 300}, WM_MODAL, true);
    EXPECT_EQ(r.width, 1);
    EXPECT_EQ(r.height, 1);
}

TEST_F(Dispatcher, WindowGeometryAndBackgrounds) {
    KSStack* s = openstack("g", WM_TOPLEVEL, 30, 40);
    KSRectangle r;
    ASSERT_TRUE(device->getwindowgeometry(s->getwindow(), r));
    EXPECT_EQ(r.x, 30);
    EXPECT_EQ(r.y, 40);
    EXPECT_FALSE(device->getwindowgeometry(nullptr, r));
    KSDrawable* a = device->getthemebackground(1, true);
    ASSERT_NE(a, nullptr);
    const KSRasterBuffer* pixels = device->pixelsof(a);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width, 64);
    uint32_t document = pixels->row(0)[0];
    EXPECT_EQ(device->getthemebackground(2, false), a);
    EXPECT_EQ(pixels->row(63)[63], document);
    device->getthemebackground(4, false);
    EXPECT_NE(pixels->row(0)[0], document);
}

}  // namespace

namespace {

TEST_F(Dispatcher, DropsFromAnotherProgramAreTakenOnlyWhereAcceptDropIsSet) {
    KSStack* a = openstack("a", WM_TOPLEVEL, 0, 0);
    openstack("b", WM_TOPLEVEL, 300, 0);
    auto* dst = new TestControl();
    dst->setname(KSString("dst"));
    dst->setparent(a->getcurcard());
    dst->setrect({10, 10, 40, 40});
    dst->attach(ATTACH_NEW);
    dst->setscript(KSString(
        "on dragEnter\n  global trace, accepting\n  put \"enter|\" after trace\n"
        "  if accepting then set the acceptDrop to true\nend dragEnter\n"
        "on dragLeave\n  global trace\n  put \"leave|\" after trace\nend dragLeave\n"
        "on dragDrop\n  global trace\n  put \"drop \" & the dragData[\"files\"] & \"|\" after trace\nend dragDrop\n"));
    headless->dragged = {{"text/uri-list", "file:///tmp/a%20b\r\nhttp://h/x\r\nfile:///c"}};
    auto drag = [&](KSHostEventKind kind, int32_t x, int32_t y, KSStack* over) {
        KSHostEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.window = over ? hostof(over)->id : 0;
        headless->inject(e);
        pump();
    };
    auto answers = [&] {
        std::string got = headless->answers;
        headless->answers.clear();
        return got;
    };
    KSVariable* accepting = ksfindglobal(KSString("accepting"), true);

    // No handler accepts it: refused while over the control and at the drop.
    accepting->copytext(KSString("false"));
    drag(HE_DRAG_MOVE, 20, 20, a);
    EXPECT_EQ(answers(), "no|");
    EXPECT_EQ(trace(), "enter|");
    EXPECT_TRUE(device->dragging);
    drag(HE_DRAG_DROP, 20, 20, a);
    EXPECT_EQ(answers(), "refused|");
    EXPECT_EQ(trace(), "leave|");
    EXPECT_FALSE(device->dragging);

    // Accepted over the control; not over the bare card, nor over another
    // stack; the drop gives the control the paths of the file URLs.
    accepting->copytext(KSString("true"));
    drag(HE_DRAG_MOVE, 20, 20, a);
    EXPECT_EQ(answers(), "yes|");
    drag(HE_DRAG_MOVE, 150, 80, a);
    EXPECT_EQ(answers(), "no|");
    drag(HE_DRAG_MOVE, 20, 20, a);
    drag(HE_DRAG_LEAVE, 20, 20, a);
    EXPECT_EQ(trace(), "enter|leave|enter|leave|");
    EXPECT_FALSE(device->dragging);
    drag(HE_DRAG_MOVE, 20, 20, a);
    EXPECT_EQ(answers(), "yes|yes|");
    drag(HE_DRAG_DROP, 20, 20, a);
    EXPECT_EQ(answers(), "taken|");
    EXPECT_EQ(trace(), "enter|drop /tmp/a b\n/c|");
    EXPECT_FALSE(device->dragging);
    EXPECT_FALSE(device->dropaccepted);
}

}  // namespace
