// The screen device on the headless back-end: its metrics and display list,
// and the event pump: deferring, flushing, clicks, the abort key and the
// display check.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/headless.h"
#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/enginestate.h"
#include "object/font.h"
#include "object/globalproperties.h"
#include "object/object.h"
#include "object/stack.h"
#include "platform/screendevice.h"
#include "platform/platform.h"
#include "../enginefixture.h"
#include "../testtime.h"

namespace {

// A device that logs the events it delivers.
class RecordingDevice : public KSScreenDC {
public:
    explicit RecordingDevice(std::unique_ptr<KSHostDisplay> d) : KSScreenDC(std::move(d)) {}
    std::vector<std::string> delivered;

protected:
    void deliverevent(const KSHostEvent& e, bool& handled) override {
        std::string what = e.kind == HE_BUTTON_DOWN ? "down"
                           : e.kind == HE_BUTTON_UP ? "up"
                           : e.kind == HE_KEY_DOWN  ? "key"
                           : e.kind == HE_KEY_UP    ? "keyup"
                           : e.kind == HE_MOTION    ? "move"
                                                    : "other";
        delivered.push_back(what + "@" + std::to_string(e.x));
        handled = true;
        // An event that keeps its handler busy, as a long script does.
        if (e.x == SLOW) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // One whose handler sends a message, which looks for the abort key.
        if (e.x == LOOKS) {
            abortkey();
            modifierswhilehandled = KSmodifierstate;
        }
    }

public:
    static constexpr int32_t SLOW = 999;
    static constexpr int32_t LOOKS = 998;
    uint16_t modifierswhilehandled = 0;
};

// An object that notes the names of the timers it gets.
class Noted : public KSObject {
public:
    void timer(const char* message, KSParameter*) override { got.push_back(message); }
    std::vector<std::string> got;
};

class ScreenDevice : public EngineTest {
protected:
    void SetUp() override {
        auto d = std::make_unique<KSHeadlessDisplay>();
        headless = d.get();
        device = std::make_unique<RecordingDevice>(std::move(d));
        device->open();
        previous = KSscreen;
        KSscreen = device.get();
    }
    void TearDown() override {
        KSscreen = previous;
        device.reset();
        KSdefaultstack = nullptr;
        KSbuttonstate = 0;
        KSmodifierstate = 0;
        KSinterrupt = false;
        KSallowinterrupts = true;
    }
    void inject(KSHostEventKind kind, int32_t x, uint8_t button = 1, uint32_t keysym = 0, uint16_t mods = 0) {
        KSHostEvent e;
        e.kind = kind;
        e.x = x;
        e.button = button;
        e.keysym = keysym;
        e.modifiers = mods;
        headless->inject(e);
    }
    std::vector<KSHostEventKind> deferredkinds() {
        std::vector<KSHostEventKind> kinds;
        for (const KSEventnode& n : device->getdeferred()) kinds.push_back(n.event.kind);
        return kinds;
    }
    // A default stack with a card, for the messages the device posts.
    KSObject* defaultcard() {
        auto* s = new KSStack();
        s->newcard();
        KSdispatcher->appendstack(s);
        KSdefaultstack = s;
        return s->getcurcard();
    }

    KSHeadlessDisplay* headless = nullptr;
    std::unique_ptr<RecordingDevice> device;
    KSScreenBase* previous = nullptr;
};

TEST_F(ScreenDevice, HeadlessMetrics) {
    EXPECT_EQ(device->getwidth(), 1280);
    EXPECT_EQ(device->getheight(), 1024);
    EXPECT_EQ(device->getdepth(), 32);
    EXPECT_EQ(device->getscreentype(), 5);
    EXPECT_EQ(device->getmaxpoints(), 32767);
    EXPECT_STREQ(device->getdisplayname(), "headless");
    KSExecContext vendor;
    device->getvendorname(vendor);
    EXPECT_EQ(vendor.gettext().str(), "headless");
    EXPECT_EQ(device->getrootdrawable()->handle, nullptr);
}

TEST_F(ScreenDevice, TextWidthFromTheFontsWidths) {
    KSFontStruct font;
    font.widths[uint8_t('a')] = 5;
    font.widths[uint8_t('b')] = 7;
    EXPECT_EQ(device->textwidth(&font, "abba", 4, false), 24);
    EXPECT_EQ(device->textwidth(&font, "abba", 0, false), 0);
    EXPECT_EQ(device->textwidth(nullptr, "abba", 4, false), 0);
}

TEST_F(ScreenDevice, DisplaysAreReadOnceAndKept) {
    const KSDisplay* first;
    ASSERT_EQ(device->getdisplays(first), 1u);
    EXPECT_EQ(first[0].index, 0u);
    EXPECT_EQ(first[0].viewport.width, 1280);
    EXPECT_EQ(first[0].viewport.height, 1024);
    EXPECT_EQ(first[0].workarea.width, 1280);
    // A change nobody reported is not seen: the list is the cached one.
    headless->setmonitors({{{0, 0, 800, 600}, {0, 0, 800, 600}}}, false);
    const KSDisplay* second;
    ASSERT_EQ(device->getdisplays(second), 1u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second[0].viewport.width, 1280);
}

TEST_F(ScreenDevice, DisplayChangesPostDesktopChangedOnlyWhenTheListDiffers) {
    defaultcard();
    KSHostRect left{0, 0, 1024, 768}, right{1024, 0, 800, 600}, work{1024, 20, 800, 580};
    struct Case {
        const char* what;
        std::vector<KSHostMonitor> monitors;
        uint32_t posted;
    } cases[] = {
        {"the same monitor again", {{{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}}, 0},
        {"a second monitor", {{left, left}, {right, work}}, 1},
        {"the same two again", {{left, left}, {right, work}}, 0},
        {"only a work area changes", {{left, left}, {right, right}}, 1},
    };
    for (const Case& c : cases) {
        uint32_t before = device->getnpendingmessages();
        headless->setmonitors(c.monitors, true);
        device->wait(0, false, false);
        EXPECT_EQ(device->getnpendingmessages() - before, c.posted) << c.what;
    }
    ASSERT_EQ(device->getnpendingmessages(), 2u);
    EXPECT_STREQ(device->getpendingmessage(0).message, "desktopChanged");
    const KSDisplay* list;
    ASSERT_EQ(device->getdisplays(list), 2u);
    EXPECT_EQ(list[1].index, 1u);
    EXPECT_EQ(list[1].viewport.x, 1024);
}

TEST_F(ScreenDevice, EventsOfANonDispatchingWaitComeFirstAndInOrder) {
    inject(HE_BUTTON_DOWN, 1);
    inject(HE_BUTTON_UP, 2);
    inject(HE_KEY_DOWN, 3, 0, 'a');
    device->wait(0.02, false, false);
    EXPECT_TRUE(device->delivered.empty());
    EXPECT_EQ(deferredkinds(), (std::vector<KSHostEventKind>{HE_BUTTON_DOWN, HE_BUTTON_UP, HE_KEY_DOWN}));
    inject(HE_MOTION, 4);
    // Each turn of a wait takes an event; a busy machine may end a short
    // wait before all four have come.
    wmtest::eventually([&] {
        device->wait(0.05, true, false);
        return device->delivered.size() >= 4;
    });
    EXPECT_EQ(device->delivered, (std::vector<std::string>{"down@1", "up@2", "key@3", "move@4"}));
    EXPECT_TRUE(device->getdeferred().empty());
}

// A wait that an event's handler keeps past its end still delivers what
// fell due before the end, and only that.
TEST_F(ScreenDevice, AWaitHeldPastItsEndDeliversWhatFellDueBeforeIt) {
    Noted noted;
    double start = KSOS::time();
    device->addtimer(&noted, ksstrdup("inside"), start + 0.02, nullptr);
    device->addtimer(&noted, ksstrdup("after"), start + 0.15, nullptr);
    inject(HE_MOTION, RecordingDevice::SLOW);
    device->wait(0.05, true, false);
    EXPECT_EQ(device->delivered, std::vector<std::string>{"move@999"});
    EXPECT_EQ(noted.got, std::vector<std::string>{"inside"});
    ASSERT_EQ(device->getnpendingmessages(), 1u);
    EXPECT_STREQ(device->getpendingmessage(0).message, "after");
    device->cancelmessage(&noted, nullptr);
}

TEST_F(ScreenDevice, ANegativeWaitTakesOneStepWithoutBlocking) {
    inject(HE_MOTION, 1);
    inject(HE_MOTION, 2);
    // One that waited for as long as the number says would take a minute.
    double start = KSOS::time();
    device->wait(-wmtest::deadline(60), true, false);
    EXPECT_LT(KSOS::time() - start, wmtest::deadline(30));
    EXPECT_EQ(device->delivered, std::vector<std::string>{"move@1"});
}

TEST_F(ScreenDevice, FlushDropsTheDeferredEventsOfAKind) {
    struct Case {
        uint32_t kind;
        std::vector<KSHostEventKind> left;
    } cases[] = {
        {0, {}},
        {1, {HE_BUTTON_UP, HE_BUTTON_UP, HE_KEY_DOWN}},
        {2, {HE_BUTTON_DOWN, HE_BUTTON_DOWN, HE_KEY_DOWN}},
        {3, {HE_BUTTON_DOWN, HE_BUTTON_UP, HE_BUTTON_DOWN, HE_BUTTON_UP}},
        {6, {HE_BUTTON_DOWN, HE_BUTTON_UP, HE_BUTTON_DOWN, HE_BUTTON_UP, HE_KEY_DOWN}},
    };
    for (const Case& c : cases) {
        device->flushevents(0);
        inject(HE_BUTTON_DOWN, 1);
        inject(HE_BUTTON_UP, 1);
        device->wait(0, false, false);
        // Events still with the back-end are flushed too.
        inject(HE_BUTTON_DOWN, 2);
        inject(HE_BUTTON_UP, 2);
        inject(HE_KEY_DOWN, 3, 0, 'x');
        device->flushevents(c.kind);
        EXPECT_EQ(deferredkinds(), c.left) << "kind " << c.kind;
    }
}

TEST_F(ScreenDevice, AClickNeedsBothHalves) {
    inject(HE_BUTTON_DOWN, 5, 3);
    EXPECT_FALSE(device->getmouseclick(1));
    EXPECT_EQ(deferredkinds(), std::vector<KSHostEventKind>{HE_BUTTON_DOWN});
    EXPECT_EQ(KSbuttonstate, 4);  // the third button is a control-click

    inject(HE_BUTTON_UP, 5, 3);
    EXPECT_TRUE(device->getmouseclick(1));
    EXPECT_TRUE(device->getdeferred().empty());
    EXPECT_EQ(KSbuttonstate, 0);
    EXPECT_FALSE(device->getmouseclick(1));
}

TEST_F(ScreenDevice, AbortKey) {
    // Control-period, the command key on X11; a stack that must not be
    // stopped only sets the interrupt flag.
    struct Case {
        bool allow;
        bool aborts;
        bool interrupt;
    } cases[] = {{true, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        auto d = std::make_unique<KSHeadlessDisplay>();
        KSHeadlessDisplay* h = d.get();
        KSScreenDC fresh(std::move(d));
        KSallowinterrupts = c.allow;
        KSinterrupt = false;
        KSHostEvent e;
        e.kind = HE_KEY_DOWN;
        e.keysym = '.';
        e.modifiers = HM_CONTROL;
        h->inject(e);
        EXPECT_EQ(fresh.abortkey(), c.aborts);
        EXPECT_EQ(KSinterrupt, c.interrupt);
    }

    // Other events are kept for later, and between looks nothing is read.
    inject(HE_KEY_DOWN, 1, 0, 'q');
    EXPECT_FALSE(device->abortkey());
    EXPECT_EQ(deferredkinds(), std::vector<KSHostEventKind>{HE_KEY_DOWN});
    inject(HE_KEY_DOWN, 1, 0, '.', HM_CONTROL);
    EXPECT_FALSE(device->abortkey());

    // An interrupt signal with a user interface is the abort key.
    ksinstallsignals({});
    raise(SIGINT);
    EXPECT_TRUE(device->abortkey());
    KSsignalabort = false;
}

// A handler's look for the abort key reads the events that came after its
// own and keeps them: Control-V stays Control-V however many came, and each
// kept event has its own modifiers once it is handled.
TEST_F(ScreenDevice, AnEventKeepsItsModifiersWhileLaterOnesAreRead) {
    inject(HE_KEY_DOWN, RecordingDevice::LOOKS, 0, 'v', HM_CONTROL);
    inject(HE_KEY_UP, 2, 0, 'v', HM_CONTROL);
    inject(HE_MOTION, 3);
    inject(HE_KEY_DOWN, 4, 0, 'w', HM_SHIFT);
    wmtest::eventually([&] {
        device->wait(0.05, true, false);
        return device->delivered.size() >= 4;
    });
    EXPECT_EQ(device->delivered, (std::vector<std::string>{"key@998", "keyup@2", "move@3", "key@4"}));
    EXPECT_EQ(device->modifierswhilehandled, MS_COMMAND);
    EXPECT_EQ(KSmodifierstate, MS_SHIFT);
}

TEST_F(ScreenDevice, CursorsAndTheirHotSpots) {
    struct Case {
        int16_t hotx, hoty;
        uint16_t width, height;
        int32_t x, y;
    } cases[] = {
        {1, 1, 32, 32, 0, 0},
        {32, 32, 32, 32, 15, 15},
        {8, 1, 16, 4, 7, 0},
        {5, 5, 0, 0, 0, 0},     // an empty image
        {-20, 99, 8, 8, 0, 15}, // kept on the cursor
    };
    for (const Case& c : cases) {
        KSCursor cursor = device->createcursor(nullptr, nullptr, c.width, c.height, c.hotx, c.hoty, nullptr, 0);
        EXPECT_EQ(cursor->bits.hotx, c.x) << c.hotx << "," << c.hoty << " on " << c.width << "x" << c.height;
        EXPECT_EQ(cursor->bits.hoty, c.y) << c.hotx << "," << c.hoty << " on " << c.width << "x" << c.height;
        device->freecursor(cursor);
    }

    // Bits scale to 16 x 16; a light cursor is inverted where it is opaque.
    KSPixmap image = device->createpixmap(32, 32, 1), mask = device->createpixmap(32, 32, 1);
    void* bits;
    uint32_t bpl;
    ASSERT_TRUE(device->lockpixmap(image, bits, bpl));
    static_cast<uint8_t*>(bits)[0] = 0xC0;  // the top-left 2 x 1 pixels
    ASSERT_TRUE(device->lockpixmap(mask, bits, bpl));
    for (int y = 0; y < 32; y++) static_cast<uint8_t*>(bits)[y * bpl] = 0xF0;  // the four left columns
    KSColor white;
    white.red = white.green = white.blue = 0xFFFF;
    KSCursor cursor = device->createcursor(mask, image, 32, 32, 1, 1, &white, 1);
    EXPECT_EQ(cursor->bits.image[0], 0x4000);  // 0x8000 ^ 0xC000
    EXPECT_EQ(cursor->bits.image[1], 0xC000);
    EXPECT_EQ(cursor->bits.mask[15], 0xC000);
    device->freecursor(cursor);

    device->resetcursors();
    for (uint32_t i = 0; i < KSNCURSORS; i++) EXPECT_NE(KScursors[i], nullptr) << i;
}

}  // namespace
