// Visual effects over a stack window on the headless back-end, frames timed
// by a clock the test drives: what the window shows part-way and at the
// end, how long each effect lasts, the abort key, the update area, a closed
// stack's queue and the fade of the window's opacity.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/headless.h"
#include "object/card.h"
#include "object/dispatch.h"
#include "object/effect.h"
#include "object/enginestate.h"
#include "object/globalproperties.h"
#include "object/movieeffects.h"
#include "object/stack.h"
#include "platform/screendevice.h"
#include "host/gstlibrary.h"
#include "platform/media.h"
#include "platform/platform.h"
#include "platform/visualeffect.h"
#include "../enginefixture.h"

namespace {

constexpr uint32_t BLACK = 0xFF000000u;
constexpr uint32_t WHITE = 0xFFFFFFFFu;

// The clock of the effect frames: each reading is a step later than the one
// before, and the test looks at the window at every reading.
struct Clock {
    static inline double now = 0;
    static inline double step = 1;
    static inline std::vector<double> readings;
    static inline std::function<void(double)> onreading;
    static double read() {
        double t = now;
        now += step;
        readings.push_back(t);
        if (onreading) onreading(t);
        return t;
    }
    // The elapsed time the last reading gave.
    static double lastelapsed() { return readings.empty() ? -1 : readings.back() - readings.front(); }
};

class StackEffect : public EngineTest {
protected:
    void SetUp() override {
        device = std::make_unique<KSScreenDC>(std::make_unique<KSHeadlessDisplay>());
        previous = KSscreen;
        KSscreen = device.get();
        device->open();
        oldclock = KSeffectclock;
        KSeffectclock = Clock::read;
        Clock::now = 1000;
        Clock::step = 1;
        Clock::readings.clear();
        Clock::onreading = nullptr;
        oldsync = KSsyncrate;
        oldrate = KSeffectrate;
        KSsyncrate = 0;
        KSeffectrate = 2000;
    }
    void TearDown() override {
        KSsignalabort = false;
        KSeffectclock = oldclock;
        Clock::onreading = nullptr;
        KSsyncrate = oldsync;
        KSeffectrate = oldrate;
        if (stack) stack->destroywindow();
        KSscreen = previous;
        device.reset();
        KSdefaultstack = nullptr;
        KSmousestack = nullptr;
    }

    // A stack open in a 100 x 60 window whose pixels are all black.
    KSStack* openblack(const char* script = nullptr) {
        stack = new KSStack();
        stack->setname(KSString("effects"));
        KSdispatcher->appendstack(stack);
        KSCard* c = stack->newcard();
        c->resize(100, 60);
        if (script) c->setscript(KSString(script));
        stack->setrect({20, 30, 100, 60});
        stack->openrect(WM_TOPLEVEL);
        stack->realize();
        device->openwindow(stack->getwindow(), false);
        fill(BLACK);
        device->invalid.clear();
        return stack;
    }
    KSHostWindow* host() const { return reinterpret_cast<KSHostWindow*>(stack->getwindow()); }
    uint32_t pixel(int32_t x, int32_t y) const { return host()->buffer.row(y)[x]; }
    void fill(uint32_t value) const {
        for (int32_t y = 0; y < host()->buffer.height; y++)
            for (int32_t x = 0; x < host()->buffer.width; x++) host()->buffer.row(y)[x] = value;
    }
    bool all(uint32_t value) const {
        for (int32_t y = 0; y < 60; y++)
            for (int32_t x = 0; x < 100; x++)
                if (pixel(x, y) != value) return false;
        return true;
    }
    static void queue(uint32_t code, uint32_t speed, uint32_t image = VE_WHITE, uint32_t direction = 0,
                      const char* name = "") {
        KSEffect e;
        e.name = name;
        e.code = code;
        e.speed = speed;
        e.image = image;
        e.direction = direction;
        KSeffects.push_back(e);
    }
    bool run() {
        bool aborted = true;
        stack->effectrect({0, 0, 100, 60}, aborted);
        return aborted;
    }

    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = nullptr;
    KSStack* stack = nullptr;
    double (*oldclock)() = nullptr;
    uint16_t oldsync = 0, oldrate = 0;
};

TEST_F(StackEffect, WipeShowsHalfTheEndImageHalfWayAndAllOfItAtTheEnd) {
    openblack();
    queue(VE_WIPE, VE_VERY_FAST, VE_WHITE, VE_RIGHT);
    Clock::step = 100;
    // A reading comes after each frame: the one at 300 follows the frame at 200.
    std::vector<uint32_t> halfway;
    Clock::onreading = [&](double t) {
        if (t - Clock::readings.front() == 300) halfway = {pixel(10, 5), pixel(49, 59), pixel(50, 5), pixel(99, 0)};
    };
    EXPECT_FALSE(run());
    EXPECT_EQ(halfway, (std::vector<uint32_t>{WHITE, WHITE, BLACK, BLACK}));
    EXPECT_TRUE(all(WHITE));
    EXPECT_TRUE(KSeffects.empty());
    EXPECT_FALSE(stack->getstate(CS_EFFECT | CS_SETTINGUP));
    EXPECT_EQ(KSlockscreen, 0);
    EXPECT_EQ(KSlockmessages, 0u);
}

// The end images: plain colours, the card as the window draws it, and the
// card with every colour turned over.
TEST_F(StackEffect, EndImagesAreColoursTheCardOrTheInvertedCard) {
    openblack();
    ASSERT_TRUE(stack->getcurcard()->setsprop(P_SECOND_COLOR, KSString("51,102,153")));
    device->updatewindow(stack->getwindow(), {0, 0, 100, 60});
    uint32_t card = pixel(50, 30);
    ASSERT_EQ(card & 0xFFFFFFu, 0x336699u);
    const struct {
        uint32_t image;
        uint32_t want;
    } cases[] = {{VE_BLACK, BLACK}, {VE_WHITE, WHITE}, {VE_GRAY, 0xFF888888u}, {VE_CARD, card},
                 {VE_INVERSE, card ^ 0xFFFFFFu}};
    for (const auto& c : cases) {
        fill(0xFF123456u);
        queue(VE_WIPE, VE_VERY, c.image, VE_LEFT);
        run();
        EXPECT_TRUE(all(c.want)) << "end image " << c.image << ": " << std::hex << pixel(50, 30);
    }
}

// Each effect's frames run until the clock has passed its duration: the
// last reading is the first at or past it. "very" alone lasts 1 ms: the
// frame after the first is its last, with no reading between.
TEST_F(StackEffect, EffectsLastTheDurationOfTheirSpeed) {
    struct Case {
        const char* what;
        uint32_t code;
        uint32_t speed;
        const char* name;
        double lastreading;
    };
    const Case cases[] = {
        {"dissolve at normal speed", VE_DISSOLVE, VE_NORMAL, "dissolve", 1332},
        {"wipe very fast", VE_WIPE, VE_VERY_FAST, "wipe", 400},
        {"door at normal speed", VE_DOOR, VE_NORMAL, "door", 666},
        {"an unknown name, slowly", 0, VE_SLOW, "nosucheffect", 1000},
        {"very slow iris", VE_IRIS, VE_VERY_SLOW, "iris", 2000},
        {"very alone", VE_WIPE, VE_VERY, "wipe", 0},
    };
    openblack();
    for (const Case& c : cases) {
        fill(BLACK);
        Clock::readings.clear();
        queue(c.code, c.speed, VE_WHITE, 0, c.name);
        EXPECT_FALSE(run()) << c.what;
        EXPECT_EQ(Clock::lastelapsed(), c.lastreading) << c.what;
        EXPECT_TRUE(all(WHITE)) << c.what;
    }
}

// Door and names the engine cannot draw show nothing until the end image.
TEST_F(StackEffect, DoorShowsTheEndImageAtOnceWhenItsTimeIsUp) {
    openblack();
    queue(VE_DOOR, VE_NORMAL);
    Clock::step = 111;
    bool blackthroughout = true;
    Clock::onreading = [&](double) { blackthroughout = blackthroughout && all(BLACK); };
    run();
    EXPECT_TRUE(blackthroughout);
    EXPECT_EQ(Clock::lastelapsed(), 666);
    EXPECT_TRUE(all(WHITE));
}

TEST_F(StackEffect, TheAbortKeyEndsTheEffectWithTheEndImage) {
    openblack();
    queue(VE_WIPE, VE_SLOW, VE_WHITE, VE_DOWN);
    queue(VE_WIPE, VE_SLOW, VE_BLACK, VE_DOWN);
    Clock::step = 100;
    Clock::onreading = [&](double t) {
        if (t - Clock::readings.front() == 200) KSsignalabort = true;
    };
    EXPECT_TRUE(run());
    // The first effect ended after its frame at 200 with its end image;
    // the second only shows its end image.
    EXPECT_EQ(Clock::readings.size(), 4u);
    EXPECT_TRUE(all(BLACK));
    EXPECT_TRUE(KSeffects.empty());
}

// No effect or only plain effects leave the card to the window's update;
// effects that draw an end image leave nothing to update.
TEST_F(StackEffect, OnlyPlainEffectsLeaveTheRectangleToTheUpdate) {
    struct Case {
        std::vector<uint32_t> codes;
        bool updated;
    };
    const Case cases[] = {{{}, true},
                          {{VE_PLAIN}, true},
                          {{VE_PLAIN, VE_PLAIN}, true},
                          {{VE_WIPE}, false},
                          {{VE_PLAIN, VE_WIPE}, false}};
    openblack();
    for (const Case& c : cases) {
        stack->setstate(false, CS_NEEDUPDATE);  // nothing pending before
        KSRectangle pending;
        for (uint32_t code : c.codes) queue(code, VE_VERY_FAST);
        bool aborted;
        stack->effectrect({10, 10, 30, 20}, aborted);
        bool updated = stack->getupdaterect(pending);
        EXPECT_EQ(updated, c.updated) << c.codes.size() << " effect(s), the first "
                                      << (c.codes.empty() ? 0 : c.codes[0]);
        if (updated) {
            EXPECT_EQ(pending, (KSRectangle{10, 10, 30, 20}));
        }
    }
}

// A closed stack, or a rectangle outside the card, takes the queue and
// draws nothing.
TEST_F(StackEffect, EffectsThatCannotBeShownAreFreedUndrawn) {
    openblack();
    queue(VE_WIPE, VE_VERY_FAST);
    bool aborted = true;
    stack->effectrect({200, 200, 10, 10}, aborted);
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(KSeffects.empty());
    EXPECT_TRUE(all(BLACK));
    EXPECT_TRUE(Clock::readings.empty());

    auto* closed = new KSStack();
    KSdispatcher->appendstack(closed);
    closed->newcard();
    queue(VE_DISSOLVE, VE_SLOW);
    queue(VE_PLAIN, VE_SLOW);
    closed->effectrect({0, 0, 100, 60}, aborted);
    EXPECT_TRUE(KSeffects.empty());
    EXPECT_TRUE(Clock::readings.empty());
}

// A window that goes while an effect runs is not drawn into again, and the
// stack's state comes back.
TEST_F(StackEffect, AWindowThatGoesMidwayEndsTheEffects) {
    openblack();
    queue(VE_DISSOLVE, VE_FAST);
    queue(VE_WIPE, VE_FAST);
    Clock::step = 100;
    Clock::onreading = [&](double t) {
        if (t - Clock::readings.front() == 300) stack->destroywindow();
    };
    run();
    EXPECT_EQ(Clock::readings.size(), 4u);
    EXPECT_TRUE(KSeffects.empty());
    EXPECT_FALSE(stack->getstate(CS_EFFECT | CS_SETTINGUP));
    EXPECT_EQ(KSlockscreen, 0);
}

// A changed blend level fades the window during a plain effect; an effect
// ended before its frames still leaves the window at the stack's level.
TEST_F(StackEffect, PlainEffectsFadeTheWindowToItsBlendLevel) {
    // Set while the screen is locked, the level waits for the effect; the
    // event's end unlocks the screen.
    openblack("on fade\n  set the lockScreen of this stack to true\n  set the blendLevel of this stack to 50\nend fade");
    stack->getcurcard()->message("fade");
    KSlockscreen = 0;
    EXPECT_EQ(host()->style.opacity, 255);
    queue(VE_PLAIN, VE_NORMAL);
    Clock::step = 333;
    std::vector<int> seen;
    Clock::onreading = [&](double) { seen.push_back(host()->style.opacity); };
    run();
    // The readings follow the frames at 0, 1 and 333.
    EXPECT_EQ(seen, (std::vector<int>{255, 254, 191}));
    EXPECT_EQ(host()->style.opacity, 127);

    stack->getcurcard()->setscript(KSString("on fade\n  set the blendLevel of this stack to 0\nend fade"));
    stack->getcurcard()->message("fade");
    queue(VE_PLAIN, VE_NORMAL);
    KSsignalabort = true;
    EXPECT_TRUE(run());
    EXPECT_EQ(host()->style.opacity, 255);
}

// A name that is none of the engine's effects goes to the visual-effect
// plug-in (the test plug-in beside this program), which draws every frame
// with the progress of its time; names it does not know run as a cut.
TEST_F(StackEffect, PluginEffectsRunThroughThePlugin) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, size_t(n > 0 ? n : 0));
    ksvisualeffectloadfrom(path.substr(0, path.rfind('/')) + "/plugins/visualeffect_support.so");
    void* library = dlopen((path.substr(0, path.rfind('/')) + "/plugins/visualeffect_support.so").c_str(),
                           RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the test plug-in is not beside the test program";
    auto log = reinterpret_cast<const char* (*)()>(dlsym(library, "testeffect_log"));
    auto clear = reinterpret_cast<void (*)()>(dlsym(library, "testeffect_clear"));
    clear();

    openblack();
    queue(0, VE_VERY_FAST, VE_WHITE, 0, "ripple");
    KSeffects.back().parameters = {{"label", "hi"}};
    queue(0, VE_VERY_FAST, VE_WHITE, 0, "nosuch");
    Clock::step = 100;
    EXPECT_FALSE(run());
    std::string want = "lookup ripple;begin 7 100x60 100x60 100x60 0,0,100,60 label='hi';";
    for (const char* progress : {"0.00", "0.00", "0.25", "0.50", "0.75", "1.00"})
        want += std::string("step ") + progress + " 100x60 0,0,100,60;";
    want += "end;lookup nosuch;";
    EXPECT_EQ(log(), want);
    EXPECT_TRUE(all(WHITE));
    dlclose(library);
    ksvisualeffectunload();
}

// The movie framework's wipes, by their name, by the wipes' type with a
// direction, and by the description answer effect gives: half-way the end
// image covers the part of the window the wipe's shape has reached, and at
// the end all of it. With dontUseQTEffects the name draws nothing until the
// end image.
TEST_F(StackEffect, MovieWipesCoverTheWindowByTheirShape) {
    ksinstallmediaservices();
    const std::vector<KSMediaEffect>& effects = ksmovieeffects();
    auto has = [&](uint32_t id) {
        for (const KSMediaEffect& e : effects)
            if (e.id == id) return true;
        return false;
    };
    if (!ksgsthaselement("smptealpha")) GTEST_SKIP() << "GStreamer's smpte plug-in is not installed";
    ASSERT_TRUE(has(1) && has(2) && has(101));
    const std::string iris = ksmovieeffectdescription(KSMediaEffect{"iris-rect", 101});
    struct Point {
        int32_t x, y;
        uint32_t want;
    };
    struct Case {
        const char* what;
        std::string name;
        uint32_t direction;
        bool dontuse;
        std::vector<Point> halfway;
    };
    const Case cases[] = {
        {"left to right", "bar-wipe-lr", 0, false, {{5, 30, WHITE}, {95, 30, BLACK}}},
        {"names ignore case", "BAR-WIPE-TB", 0, false, {{50, 3, WHITE}, {50, 57, BLACK}}},
        {"the type going left runs backwards", "smpt", VE_LEFT, false, {{5, 30, BLACK}, {95, 30, WHITE}}},
        {"the type going down", "smpt", VE_DOWN, false, {{50, 3, WHITE}, {50, 57, BLACK}}},
        {"a description", iris, 0, false, {{50, 30, WHITE}, {2, 2, BLACK}, {97, 57, BLACK}}},
        {"not with dontUseQTEffects", "bar-wipe-lr", 0, true, {{5, 30, BLACK}, {95, 30, BLACK}}},
    };
    openblack();
    for (const Case& c : cases) {
        fill(BLACK);
        Clock::readings.clear();
        KSdontuseqteffects = c.dontuse;
        queue(0, VE_VERY_FAST, VE_WHITE, c.direction, c.name.c_str());
        Clock::step = 100;
        std::vector<uint32_t> got;
        // A reading comes after each frame: the one at 300 follows the frame at 200.
        Clock::onreading = [&](double t) {
            if (t - Clock::readings.front() == 300)
                for (const Point& p : c.halfway) got.push_back(pixel(p.x, p.y));
        };
        EXPECT_FALSE(run()) << c.what;
        KSdontuseqteffects = false;
        std::vector<uint32_t> want;
        for (const Point& p : c.halfway) want.push_back(p.want);
        EXPECT_EQ(got, want) << c.what;
        EXPECT_TRUE(all(WHITE)) << c.what;
    }
}

}  // namespace
