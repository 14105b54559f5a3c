// Visual effects through the test plug-in (tests/plugins/testeffect.cpp),
// built into the plugins folder beside this test program: what reaches it
// of an effect's parameters, and what never does.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/headless.h"
#include "object/card.h"
#include "object/control.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "platform/screendevice.h"
#include "platform/visualeffect.h"
#include "script/keywordids.h"
#include "../enginefixture.h"

namespace {

// An image whose data properties answer what the test puts in them.
class FakeImage : public KSPlainControl {
public:
    FakeImage() : KSPlainControl(OT_IMAGE, "image") {}
    // The strings are handed out at whatever length the test gave them, so they can be shorter
    // than the image's rect calls for. Other properties go to the base class.
    bool getprop(uint32_t part, uint32_t which, KSExecContext& ep, KSString key, bool effective) override {
        // The length is passed explicitly because pixel data contain zero bytes, which would end a
        // C string early.
        if (which == P_IMAGE_DATA) ep.copysvalue(KSString(data.data(), uint32_t(data.size())));
        else if (which == P_ALPHA_DATA) ep.copysvalue(KSString(alpha.data(), uint32_t(alpha.size())));
        else return KSPlainControl::getprop(part, which, ep, key, effective);
        return true;
    }
    std::string data;
    std::string alpha;
};

std::string plugindir() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminating zero, so its return value serves as the length. A failure
    // gives an empty path.
    std::string path(exe, size_t(n > 0 ? n : 0));
    return path.substr(0, path.rfind('/')) + "/plugins/visualeffect_support.so";
}

// Puts a headless screen, a stack with one card and a fake image named pic in place, and reads the
// plug-in's own record of the calls it received. Most tests compare that record with an exact
// string, so they clear it between steps.
class VisualEffect : public EngineTest {
protected:
    void SetUp() override {
        ksvisualeffectload();
        // RTLD_NOLOAD gives a handle only to a library that is already loaded. The engine's load
        // therefore has to come first, and the log read here is the one the engine's calls write
        // to.
        library = dlopen(plugindir().c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr) << "the test plug-in is not beside the test program";
        log = reinterpret_cast<const char* (*)()>(dlsym(library, "testeffect_log"));
        clear = reinterpret_cast<void (*)()>(dlsym(library, "testeffect_clear"));
        clear();

        previous = KSscreen;
        device = std::make_unique<KSScreenDC>(std::make_unique<KSHeadlessDisplay>());
        KSscreen = device.get();
        // Its 3 by 2 size is what shows up as 3x2 in the logged begin and step calls.
        before = device->createpixmap(3, 2, 32);

        auto* stack = new KSStack();
        KSCard* card = stack->newcard();
        KSdispatcher->appendstack(stack);
        KSdefaultstack = stack;
        image = new FakeImage();
        image->setname(KSString("pic"));
        image->setparent(card);
        image->setrect({0, 0, 2, 1});
        image->attach(ATTACH_NEW);
        // One pixel of red 200 at alpha 128; the data of the second are missing.
        image->data = std::string("\0\xC8\0\0", 4);
        image->alpha = "\x80\xFF";
    }
    void TearDown() override {
        // The pixmap goes back to the device that made it while that device still exists.
        device->freepixmap(before);
        KSscreen = previous;
        KSdefaultstack = nullptr;
        // Gives back the reference taken by dlopen in SetUp, apart from the engine's own, which
        // the unload below deals with.
        if (library) dlclose(library);
        ksvisualeffectunload();
    }
    bool begin(const std::vector<KSEffectArgument>& args, const char* name = "ripple") {
        // The rectangle is fixed, so each logged begin carries 10,20,30,40.
        return ksvisualeffectbegin(name, nullptr, before, nullptr, {10, 20, 30, 40}, args.data(),
                                   uint32_t(args.size()));
    }

    void* library = nullptr;
    const char* (*log)() = nullptr;
    void (*clear)() = nullptr;
    std::unique_ptr<KSScreenDC> device;
    KSScreenBase* previous = nullptr;
    KSPixmap before = nullptr;
    FakeImage* image = nullptr;
};

TEST_F(VisualEffect, ParametersReachThePluginInItsOwnOrder) {
    ASSERT_TRUE(begin({{"picture", "pic"},
                       {"AMOUNTS", "1,2,3,4,5"},
                       {"tint", "red"},
                       {"label", "hello"},
                       {"strength", "0.5"}}));
    // The arguments were given in another order, and AMOUNTS matches whatever its case. The fifth
    // amount is cut off. The picture's first pixel is premultiplied: 200 * 128 / 255 is about 100,
    // or 0x64, hence 80640000.
    EXPECT_STREQ(log(), "lookup ripple;begin 7 0x0 3x2 0x0 10,20,30,40 strength=0.5 label='hello' tint=255,0,0,255 "
                        "amounts=1,2,3,4 picture=2x1:80640000:00000000;");
    clear();
    EXPECT_TRUE(ksvisualeffectstep(0.5f));
    ksvisualeffectend();
    // The step still shows the four amounts given at begin, so they have to outlast that call.
    EXPECT_STREQ(log(), "step 0.50 3x2 10,20,30,40 1,2,3,4;end;");

    // The image by id; one number, and three numbers given as a colour.
    clear();
    std::string byid = "id " + std::to_string(image->getid());
    ASSERT_TRUE(begin({{"picture", byid.c_str()}, {"amounts", "0.5"}, {"tint", "10,20,30"}}));
    // Parameters that were not given, strength and label, are absent from the log and not filled
    // in with defaults.
    EXPECT_STREQ(log(), "lookup ripple;begin 7 0x0 3x2 0x0 10,20,30,40 tint=10,20,30,255 amounts=0.5 "
                        "picture=2x1:80640000:00000000;");
    ksvisualeffectend();
}

// In each case the log ends after the lookup: the conversion fails before the plug-in's begin is
// called. Some rows put a good tint ahead of the bad argument, to show that a partly converted
// list does not begin either.
TEST_F(VisualEffect, WhatCannotBeConvertedNeverBegins) {
    struct Case {
        const char* what;
        std::vector<KSEffectArgument> args;
        const char* name;
        const char* log;
    } cases[] = {
        {"an effect it does not know", {{"tint", "red"}}, "dissolve", "lookup dissolve;"},
        {"an empty place in a number list", {{"amounts", "1,,2"}}, "ripple", "lookup ripple;"},
        {"a list ending in a comma", {{"amounts", "1,2,"}}, "ripple", "lookup ripple;"},
        {"no colour", {{"tint", "nocolour"}}, "ripple", "lookup ripple;"},
        {"no such image", {{"picture", "other"}}, "ripple", "lookup ripple;"},
        {"an id without its blank is a name", {{"picture", "id1"}}, "ripple", "lookup ripple;"},
        {"a parameter the effect lacks", {{"tint", "red"}, {"bogus", "1"}}, "ripple", "lookup ripple;"},
        {"a parameter given twice", {{"tint", "red"}, {"tint", "blue"}}, "ripple", "lookup ripple;"},
        {"a parameter that cannot be given", {{"hidden", "1"}}, "ripple", "lookup ripple;"},
    };
    for (const Case& c : cases) {
        clear();
        EXPECT_FALSE(begin(c.args, c.name)) << c.what;
        EXPECT_STREQ(log(), c.log) << c.what;
    }
}

// Data hold four bytes a pixel, the first of them ignored, and alpha one byte. In the first row
// alpha 0x80 scales C8, 40 and FF to 64, 20 and 80. Pixels whose alpha or data run out become 0,
// including the last row's second pixel, which has three of its four bytes.
TEST_F(VisualEffect, ImagePixelsArePremultipliedAndBounded) {
    struct Case {
        std::string data, alpha;
        uint16_t width, height;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {std::string("\0\xC8\x40\xFF", 4), "\x80", 1, 1, {0x80642080}},
        {std::string("\0\xFF\xFF\xFF\0\xFF\xFF\xFF", 8), std::string("\0\xFF", 2), 2, 1, {0, 0xFFFFFFFF}},
        {std::string("\0\xFF\xFF\xFF", 4), "", 2, 2, {0, 0, 0, 0}},
        {"", "\xFF\xFF", 1, 2, {0, 0}},
        {std::string("\0\x10\x20\x30\0\x10\x20", 7), "\xFF\xFF", 2, 1, {0xFF102030, 0}},
    };
    for (const Case& c : cases) {
        auto got = kseffectpixels(KSString(c.data.data(), uint32_t(c.data.size())),
                                  KSString(c.alpha.data(), uint32_t(c.alpha.size())), c.width, c.height);
        ASSERT_NE(got, nullptr);
        // Each row lists width times height pixels, so this copy stays within the returned array.
        std::vector<uint32_t> pixels(got.get(), got.get() + c.pixels.size());
        EXPECT_EQ(pixels, c.pixels);
    }
    // 60000 * 60000 is 3.6 billion pixels, which still fits 32 bits, but at four bytes each the
    // size does not. The answer has to be null and not a buffer of a wrapped size.
    EXPECT_EQ(kseffectpixels(KSString(""), KSString(""), 60000, 60000), nullptr);
}

TEST_F(VisualEffect, WithoutThePluginNothingBegins) {
    // TearDown unloads once more after this, so a second unload has to do no harm.
    ksvisualeffectunload();
    EXPECT_FALSE(begin({{"tint", "red"}}));
    EXPECT_FALSE(ksvisualeffectstep(1));
    // Ending with no effect begun must be harmless too.
    ksvisualeffectend();
}

}  // namespace
