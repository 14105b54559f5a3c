// Stacks as menus: scrolling a menu taller than its window as the pointer
// rests at its edges (through the dispatcher's pointer entry), and the tooltip
// window with the pending-message times driven by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "object/globalproperties.h"
#include "object/tooltip.h"
#include "platform/platform.h"
#include "stackfixture.h"

namespace {

constexpr uint16_t ITEM = 20;

class MenuScroll : public StackWindowTest {
protected:
    // A menu 150 by 400 of twenty items, opened below a point where only
    // 200 pixels of the usable area are left (no room above it either).
    KSStack* tallmenu() {
        KSStack* m = newstack("menu", 150, 400);
        for (uint16_t i = 0; i < 20; i++) {
            KSPlainControl t(OT_BUTTON, "button");
            KSControl* c = t.clone(m->getcurcard(), ATTACH_NEW);
            c->setrect({0, int16_t(i * ITEM), 150, ITEM});
        }
        m->openrect({0, 300, 150, 547}, WM_PULLDOWN, nullptr, 0, 0);
        return m;
    }
    // The due time of the stack's pending tick, in milliseconds from now;
    // -1 when none is queued.
    double pendingdelay(KSObject* o) {
        for (uint32_t i = 0; i < screen.getnpendingmessages(); i++) {
            const KSPendingMessage& m = screen.getpendingmessage(i);
            if (m.object == o) return (m.time - KSOS::time()) * 1000.0;
        }
        return -1;
    }
    // Whether the stack's pending tick is due that many milliseconds after
    // a moment between from and to (the times around the call that queued
    // it), however long that call took.
    ::testing::AssertionResult duein(KSObject* o, double ms, double from, double to) {
        for (uint32_t i = 0; i < screen.getnpendingmessages(); i++) {
            const KSPendingMessage& m = screen.getpendingmessage(i);
            if (m.object != o) continue;
            if (m.time >= from + ms / 1000.0 && m.time <= to + ms / 1000.0) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "due " << (m.time - from) * 1000.0 << " ms after the call began, "
                                                 << (m.time - to) * 1000.0 << " after it ended";
        }
        return ::testing::AssertionFailure() << "nothing queued";
    }
    // Delivers what is due that many milliseconds from now.
    void advance(double ms) {
        double now = KSOS::time() + ms / 1000.0, next = now + 100;
        screen.handlepending(now, next, false);
    }
    int16_t firsttop(KSStack* m) { return m->getcontrols()->getrect().y; }
};

TEST_F(MenuScroll, ThePointerAtTheBottomScrollsOneItemATickUntilTheLastShows) {
    KSStack* m = tallmenu();
    ASSERT_EQ(m->getrect().height, 200);
    ASSERT_EQ(m->getmenuheight(), 400);
    KSWindow w = m->getwindow();
    ASSERT_NE(w, nullptr);

    // In the bottom 16 pixels: the first tick at once, then one each
    // repeat period.
    double from = KSOS::time();
    KSdispatcher->wmfocus(w, 10, 190);
    double to = KSOS::time();
    EXPECT_EQ(m->getmenuscrolldir(), MENU_SCROLL_BOTTOM);
    EXPECT_EQ(m->getmenuscroll(), -ITEM);
    EXPECT_EQ(firsttop(m), -ITEM);
    EXPECT_TRUE(duein(m, KSrepeatrate, from, to));
    advance(KSrepeatrate + 1);
    EXPECT_EQ(m->getmenuscroll(), -2 * ITEM);

    // Below the window the ticks come at the sync rate.
    KSdispatcher->wmfocus(w, 10, 230);
    EXPECT_EQ(m->getmenuscrolldir(), MENU_SCROLL_BELOW);
    EXPECT_EQ(m->getmenuscroll(), -2 * ITEM);  // scrolling already: no extra tick
    from = KSOS::time();
    advance(KSrepeatrate + 1);
    to = KSOS::time();
    EXPECT_EQ(m->getmenuscroll(), -3 * ITEM);
    EXPECT_TRUE(duein(m, KSsyncrate, from, to));
    for (int i = 0; i < 20 && pendingdelay(m) >= -0.5; i++) advance(KSsyncrate + 1);
    // Stopped exactly where the last item shows, nothing more queued.
    EXPECT_EQ(m->getmenuscroll(), -200);
    EXPECT_EQ(firsttop(m), -200);
    EXPECT_EQ(m->getmenuscrolldir(), MENU_SCROLL_NONE);
    EXPECT_EQ(pendingdelay(m), -1);

    // At the top it scrolls back; in the middle it stops.
    KSdispatcher->wmfocus(w, 10, 3);
    EXPECT_EQ(m->getmenuscroll(), -200 + ITEM);
    KSdispatcher->wmfocus(w, 10, 100);
    EXPECT_EQ(m->getmenuscrolldir(), MENU_SCROLL_NONE);
    advance(KSrepeatrate + 1);
    EXPECT_EQ(m->getmenuscroll(), -200 + ITEM);

    // Closing the menu puts its items back.
    m->close();
    EXPECT_EQ(m->getmenuscroll(), 0);
    EXPECT_EQ(firsttop(m), 0);
}

TEST_F(MenuScroll, AMenuThatFitsDoesNotScroll) {
    KSStack* m = newstack("short", 150, 100);
    m->openrect({0, 100, 150, 20}, WM_PULLDOWN, nullptr, 0, 0);
    KSdispatcher->wmfocus(m->getwindow(), 10, 95);
    EXPECT_EQ(m->getmenuscrolldir(), MENU_SCROLL_NONE);
    EXPECT_EQ(m->getmenuscroll(), 0);
}

class Tooltips : public MenuScroll {
protected:
    void SetUp() override {
        MenuScroll::SetUp();
        doc = newstack("doc", 300, 200);
        doc->openrect(WM_TOPLEVEL);
        doc->focusin();
        tip = "Saves the file";
    }
    void TearDown() override {
        KStooltipdelay = 500;
        MenuScroll::TearDown();
    }
    KSStack* doc = nullptr;
    std::string tip;
};

TEST_F(Tooltips, OpensAfterTheDelayAndClosesAfterItsTime) {
    KStooltip->settip(&tip);
    KStooltip->mousemove(40, 50, doc->getcurcard());
    advance(KStooltipdelay - 100);
    EXPECT_EQ(KStooltip->getmode(), 0u);
    advance(KStooltipdelay + 1);
    EXPECT_EQ(KStooltip->getmode(), uint32_t(WM_TOOLTIP));
    EXPECT_NEAR(pendingdelay(KStooltip), KStooltiptime, 10);
    advance(KStooltiptime + 1);
    EXPECT_EQ(KStooltip->getmode(), 0u);
    // The same text does not open again; a new one does.
    KStooltip->settip(&tip);
    KStooltip->mousemove(41, 50, doc->getcurcard());
    EXPECT_EQ(pendingdelay(KStooltip), -1);
    std::string other = "Prints";
    KStooltip->settip(&other);
    KStooltip->mousemove(41, 50, doc->getcurcard());
    advance(KStooltipdelay + 1);
    EXPECT_EQ(KStooltip->getmode(), uint32_t(WM_TOOLTIP));
    KStooltip->settip(nullptr);
    EXPECT_EQ(KStooltip->getmode(), 0u);
}

TEST_F(Tooltips, NoTipWithoutADelayOrInAnInactiveWindow) {
    KStooltipdelay = 0;
    KStooltip->settip(&tip);
    KStooltip->mousemove(40, 50, doc->getcurcard());
    EXPECT_EQ(pendingdelay(KStooltip), -1);

    KStooltipdelay = 500;
    doc->focusout();
    std::string other = "Prints";
    KStooltip->settip(&other);
    KStooltip->mousemove(40, 50, doc->getcurcard());
    advance(KStooltipdelay + 1);
    EXPECT_EQ(KStooltip->getmode(), 0u);
}

TEST_F(Tooltips, AnOwnerThatGoesIsForgotten) {
    KStooltip->settip(&tip);
    auto* c = new KSCard();
    KStooltip->mousemove(40, 50, c);
    EXPECT_EQ(KStooltip->getowner(), c);
    delete c;
    EXPECT_EQ(KStooltip->getowner(), nullptr);
    advance(KStooltipdelay + 1);
    EXPECT_EQ(KStooltip->getmode(), 0u);
}

}  // namespace
