// The pulsing default button: under the native theme the default ring of a
// standard button changes with time, so the button asks to be drawn again
// every 80 ms while its ring shows. The test stands the clock still and
// moves it by hand, serving the engine's timers and drawing what the stack
// collected as the window update would.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../bufferscreen.h"
#include "../enginefixture.h"
#include "controls/button.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/stack.h"
#include "object/stacklist.h"
#include "object/theme.h"
#include "platform/nativetheme.h"
#include "platform/rastercontext.h"
#include "platform/platform.h"
#include "script/debug.h"
#include "script/keywordids.h"

namespace {

// Windows are handles only here: none has a geometry that could move the stack.
class PulseScreen : public KSBufferScreen {
public:
    bool getwindowgeometry(KSWindow, KSRectangle&) override { return false; }
};

class ButtonPulse : public EngineTest {
protected:
    void SetUp() override {
        savedtheme = KStheme;
        KStheme = &theme;
        ASSERT_TRUE(theme.load());
        savedfonts = KSfontservices;
        KSfontservices = ksfixedwidthfonts(6, 10, 3);
        savedlook = KSlookandfeel;
        KSlookandfeel = LOOK_MACINTOSH;
        KSstoppedclock = 1000.0;
        savednoui = KSnoui;
        KSnoui = false;
        stack = new KSStack();
        stack->setname(KSString("pulse"));
        KSdispatcher->appendstack(stack);
        card = stack->newcard();
        stack->setrect({0, 0, 200, 100});
        card->resize(200, 100);
        KSdefaultstack = KSstaticstack = stack;
        // Its window is the active one.
        KSfocusedstack = stack;
        stack->makeheadlesswindow();
        stack->openrect(1);
        dc = KSRasterContext::createoffscreen(200, 100, false, false);
        ASSERT_NE(dc, nullptr);
    }
    void TearDown() override {
        delete dc;
        KSfocusedstack = nullptr;
        KSstoppedclock = 0;
        KSnoui = savednoui;
        KStheme = savedtheme;
        theme.unload();
        KSfontservices = savedfonts;
        KSlookandfeel = savedlook;
    }
    KSButton* make(bool isdefault) {
        KSButton templatebutton;
        auto* b = static_cast<KSButton*>(templatebutton.clone(card, ATTACH_NEW));
        EXPECT_TRUE(b->setsprop(P_RECT, KSString("20,20,100,45")));
        if (isdefault) {
            EXPECT_TRUE(b->setsprop(P_DEFAULT, KSString("true")));
        }
        return b;
    }
    // Draws what the stack collected since the last update (as the window
    // update does); true when there was something.
    bool update(KSButton* b) {
        KSRectangle r;
        if (!stack->getupdaterect(r)) return false;
        stack->setstate(false, CS_NEEDUPDATE);
        b->draw(dc, r, false);
        return true;
    }
    // Moves the clock on by ms in steps of 5 ms, serving the due timers and
    // drawing what they asked for; the number of draws.
    int run(KSButton* b, int ms) {
        int draws = 0;
        for (int t = 0; t < ms; t += 5) {
            KSstoppedclock += 0.005;
            double now = KSstoppedclock, next = now + 1;
            screen.handlepending(now, next, false);
            if (update(b)) draws++;
        }
        return draws;
    }

    PulseScreen screen;
    KSNativeTheme theme;
    KSTheme* savedtheme = nullptr;
    KSFontServices savedfonts;
    uint16_t savedlook = 0;
    bool savednoui = false;
    KSStack* stack = nullptr;
    KSCard* card = nullptr;
    KSRasterContext* dc = nullptr;
};

TEST_F(ButtonPulse, TheDefaultRingPulsesUntilItStops) {
    KSButton* b = make(true);
    ASSERT_TRUE(b->getstate(CS_SHOW_DEFAULT));
    update(b);
    b->draw(dc, b->getrect(), false);
    int pulses = run(b, 400);
    EXPECT_GE(pulses, 4);
    EXPECT_LE(pulses, 6);

    // Each change below is drawn once; from then on the ring stays still.
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"disabled", [&] { EXPECT_TRUE(b->setsprop(P_DISABLED, KSString("true"))); }},
        {"hidden", [&] { EXPECT_TRUE(b->setsprop(P_VISIBLE, KSString("false"))); }},
        {"not the default", [&] { EXPECT_TRUE(b->setsprop(P_DEFAULT, KSString("false"))); }},
        {"in a window that lost the focus", [&] {
             KSfocusedstack = nullptr;
             b->redraw(b->getrect());
         }},
    };
    for (const auto& [what, change] : stops) {
        // Pulsing again first.
        KSfocusedstack = stack;
        EXPECT_TRUE(b->setsprop(P_DISABLED, KSString("false")));
        EXPECT_TRUE(b->setsprop(P_VISIBLE, KSString("true")));
        EXPECT_TRUE(b->setsprop(P_DEFAULT, KSString("true")));
        update(b);
        b->draw(dc, b->getrect(), false);
        EXPECT_GE(run(b, 200), 2) << what;
        change();
        update(b);
        EXPECT_EQ(run(b, 400), 0) << what;
    }
}

TEST_F(ButtonPulse, OtherButtonsDoNotPulse) {
    const struct {
        const char* what;
        bool isdefault;
        const char* style;
        bool native;
    } cases[] = {
        {"a plain button", false, "standard", true},
        {"a default rectangle button", true, "rectangle", true},
        {"a default button without the native theme", true, "standard", false},
    };
    for (const auto& c : cases) {
        KSButton* b = make(c.isdefault);
        EXPECT_TRUE(b->setsprop(P_STYLE, KSString(c.style)));
        KSTheme plain;
        KStheme = c.native ? static_cast<KSTheme*>(&theme) : &plain;
        update(b);
        b->draw(dc, b->getrect(), false);
        EXPECT_EQ(run(b, 400), 0) << c.what;
        KStheme = &theme;
        EXPECT_TRUE(b->setsprop(P_VISIBLE, KSString("false")));
        update(b);
    }
}

}  // namespace
