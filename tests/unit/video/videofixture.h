// Scripts of the video external's tests run with the screen device over the
// headless display, where images keep their pixels, and reach the engine
// through its callback table as the bundle does.
#pragma once

#include <memory>
#include <string>

#include "../scriptfixture.h"
#include "display.h"
#include "host/headless.h"
#include "net/externals.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "platform/screendevice.h"
#include "standalone/hooks.h"

class VideoEngineTest : public ScriptTest {
protected:
    void SetUp() override {
        ksinstallhooks();
        preamble = "global gout\n";
        previous = KSscreen;
        KSscreen = &device;
        device.open();
    }
    // The stacks go while the device that holds their pixels is there.
    void TearDown() override {
        while (KSStack* s = KSdispatcher->getstacks()) {
            KSdispatcher->removestack(s);
            delete s;
        }
        KSdefaultstack = nullptr;
        KSscreen = previous;
    }
    // A stack with an image "recorder" of the given size.
    void makestack(const std::string& name, int width, int height) {
        setglobal("gin", name);
        ASSERT_EQ(run("global gin\ncreate stack gin\nset the defaultStack to gin\ncreate image \"recorder\"\n"
                      "set the width of image \"recorder\" to " +
                      std::to_string(width) + "\nset the height of image \"recorder\" to " +
                      std::to_string(height)),
                  ES_NORMAL)
            << eerror.getsvalue().str();
    }
    std::string imagedata(const std::string& stack) {
        return eval("the imageData of image \"recorder\" of stack gin", "global gin", stack);
    }

    KSScreenDC device{std::make_unique<KSHeadlessDisplay>()};
    KSScreenBase* previous = nullptr;
    videograb::Engine engine{KSexternaltable, ksextfree};
};
