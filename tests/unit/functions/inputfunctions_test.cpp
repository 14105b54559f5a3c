// The interaction-state functions over events injected into the headless
// back-end as a user would make them: the pointer, buttons, modifier keys,
// keys held, the last click and the focused stack.
#include <cstdio>
#include <memory>
#include <vector>

#include "../scriptfixture.h"
#include "host/headless.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/control.h"
#include "object/stack.h"
#include "platform/screendevice.h"

namespace {

class InputFunctions : public ScriptTest {
protected:
    // The raw pointer is taken before ownership of the display moves into the device, so tests can
    // go on injecting events into it. It is valid only as long as the device lives.
    void SetUp() override {
        auto d = std::make_unique<KSHeadlessDisplay>();
        headless = d.get();
        device = std::make_unique<KSScreenDC>(std::move(d));
        previous = KSscreen;
        KSscreen = device.get();
        device->open();
    }
    void TearDown() override {
        // Windows are destroyed while KSscreen is still the device that opened them. The global
        // goes back to the earlier screen before the device is freed, and the interaction globals
        // are cleared so that no state reaches the next test.
        for (KSStack* s : stacks) s->destroywindow();
        KSscreen = previous;
        device.reset();
        KSdefaultstack = nullptr;
        KSmousestack = nullptr;
        KSbuttonstate = 0;
        KSmodifierstate = 0;
    }

    // A stack open in a window at x, y, 300 x 300.
    KSStack* openstack(const char* name, int16_t x, int16_t y) {
        auto* s = new KSStack();
        s->setname(KSString(name));
        KSdispatcher->appendstack(s);
        KSCard* c = s->newcard();
        c->resize(300, 300);
        s->setrect({x, y, 300, 300});
        s->openrect(WM_TOPLEVEL);
        // Only the first stack opened becomes the default one, the stack whose window the pointer
        // functions measure from.
        if (!KSdefaultstack) KSdefaultstack = s;
        s->realize();
        device->openwindow(s->getwindow(), false);
        stacks.push_back(s);
        return s;
    }
    // Coordinates are those of the screen, not of a window, and the button is 1 even for motion
    // and key events. The event is only handed to the back-end; pump() or a running script has to
    // take it in.
    void inject(KSHostEventKind kind, int32_t x, int32_t y, uint16_t mods = 0, uint32_t keysym = 0) {
        KSHostEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = 1;
        e.modifiers = mods;
        e.keysym = keysym;
        headless->inject(e);
    }
    void pump() {
        bool abort, handled;
        // Input handled in one round can leave deferred events, so both sources must be empty. The
        // bound of 100 rounds ends the loop should they not drain.
        for (int i = 0; i < 100 && (headless->mayhaveinput() || !device->getdeferred().empty()); i++)
            device->pumpevent(0, true, false, abort, handled);
    }

    KSHeadlessDisplay* headless = nullptr;
    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = nullptr;
    std::vector<KSStack*> stacks;
};

TEST_F(InputFunctions, PointerAndClickInTheDefaultStacksWindow) {
    openstack("front", 100, 200);
    inject(HE_MOTION, 150, 260);
    pump();
    // The window's corner is 100,200, so the pointer at 150,260 reads as 50,60. In the same way
    // globalLoc adds the corner to 10,20 and localLoc takes it off 110,220.
    const ScriptCase moved[] = {
        {"put the mouseH && the mouseV && the mouseLoc", "50 60 50,60\n"},
        {"put the mouseStack", "front\n"},
        {"put globalLoc(\"10,20\") && localLoc(\"110,220\")", "110,220 10,20\n"},
        {"put the openStacks && the topStack", "front stack \"front\"\n"},
    };
    check(moved);
    inject(HE_BUTTON_DOWN, 130, 240);
    inject(HE_BUTTON_UP, 130, 240);
    pump();
    const ScriptCase clicked[] = {
        {"put the clickH && the clickV && the clickLoc && the clickStack", "30 40 30,40 stack \"front\"\n"},
        {"put the mouse && mouse(1)", "up up\n"},
    };
    check(clicked);
}

TEST_F(InputFunctions, ModifiersButtonsAndKeysHeld) {
    openstack("keys", 0, 0);
    struct Case {
        uint16_t mods;
        const char* keys;  // shift, command, option, control, caps lock
    } cases[] = {
        {0, "up up up up up"},
        {HM_SHIFT, "down up up up up"},
        {HM_CONTROL, "up down up up up"},
        {HM_ALT, "up up down up up"},
        {HM_SUPER, "up up up down up"},
        {HM_CAPS_LOCK, "up up up up down"},
        {HM_SHIFT | HM_ALT, "down up down up up"},
    };
    // Each motion event carries the full modifier state, which replaces the last one: shift is up
    // again in the control row. The control modifier answers as the commandKey, and the super
    // modifier as the controlKey.
    for (const Case& c : cases) {
        inject(HE_MOTION, 10, 10, c.mods);
        pump();
        ASSERT_EQ(run("put the shiftKey && the commandKey && the optionKey && the controlKey && the capsLockKey"),
                  ES_NORMAL);
        EXPECT_EQ(out, std::string(c.keys) + "\n") << "modifiers " << c.mods;
    }
    // A button held down, then keys held down.
    inject(HE_BUTTON_DOWN, 10, 10);
    // No pump() comes first, so the script itself must notice the waiting press.
    ASSERT_EQ(run("put the mouse && mouse(1)"), ES_NORMAL);
    EXPECT_EQ(out, "down down\n");
    inject(HE_BUTTON_UP, 10, 10);
    pump();
    // The keys are listed in the order pressed, as decimal keysyms: 'q' is 113 and 0xff0d is
    // 65293.
    inject(HE_KEY_DOWN, 0, 0, 0, 'q');
    inject(HE_KEY_DOWN, 0, 0, 0, 0xff0d);
    ASSERT_EQ(run("put the keysDown"), ES_NORMAL);
    EXPECT_EQ(out, "113,65293\n");
}

TEST_F(InputFunctions, FocusedObjectIsTheCardOfTheActiveStack) {
    KSStack* s = openstack("focus", 0, 0);
    ASSERT_EQ(run("put \"[\" & the focusedObject & \"]\""), ES_NORMAL);
    device->activatewindow(s->getwindow());
    inject(HE_BUTTON_DOWN, 10, 10);
    inject(HE_BUTTON_UP, 10, 10);
    pump();
    ASSERT_EQ(run("put the focusedObject"), ES_NORMAL);
    EXPECT_EQ(out, s->getcurcard()->getlongid() + "\n");
    ASSERT_EQ(run("put the clickStack"), ES_NORMAL);
    EXPECT_EQ(out, "stack \"focus\"\n");
    // A stack that goes leaves no focus behind.
    s->destroywindow();
    // The stack is deleted below, so it must leave this list, or TearDown would use a dead
    // pointer. The default stack and the dispatcher let go of it before the delete for the same
    // reason.
    stacks.clear();
    KSdefaultstack = nullptr;
    KSdispatcher->removestack(s);
    delete s;
    ASSERT_EQ(run("put \"[\" & the focusedObject & \"|\" & the clickStack & \"]\""), ES_NORMAL);
    EXPECT_EQ(out, "[|]\n");
}

}  // namespace
