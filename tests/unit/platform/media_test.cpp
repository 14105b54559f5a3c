// The media layer without the movie framework: with its library under a
// name that finds nothing, the engine's own sound files still open and
// play, a movie only the framework could read fails as a missing one does,
// and the framework's version reads "0.0".
#include <cstdlib>
#include <string>

#include "host/gstmovie.h"
#include "object/dispatch.h"
#include "object/stack.h"
#include "../scriptfixture.h"
#include "testpaths.h"

namespace {

class WithoutFramework : public ScriptTest {
protected:
    void SetUp() override {
        stack = new KSStack();
        stack->setname(KSString("media"));
        KSdispatcher->appendstack(stack);
        stack->newcard();
        KSdefaultstack = KSstaticstack = stack;
        char pattern[] = "/tmp/wm-media-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // A movie the framework reads and the engine's readers do not,
        // made while the framework is still there.
        const std::string make = "gst-launch-1.0 -q videotestsrc num-buffers=3 ! "
                                 "video/x-raw,format=RGB,width=16,height=16,framerate=30/1 ! jpegenc ! avimux ! "
                                 "filesink location=" + dir + "/m.avi";
        ASSERT_EQ(std::system(make.c_str()), 0);
        KSgstlibrary = "/nonexistent/libgstreamer-1.0.so.0";
    }
    void TearDown() override {
        KSgstlibrary = old;
        std::system(("rm -rf " + dir).c_str());
    }

    KSStack* stack = nullptr;
    std::string dir;
    const char* old = KSgstlibrary;
};

TEST_F(WithoutFramework, OwnReadersStillPlay) {
    const std::string script = "go stack \"media\"\n"
                               "create player \"P\"\n"
                               "set the fileName of player \"P\" to \"" WM_FIXTURES "/media/tone.wav\"\n"
                               "put \"[\" & the result & \"]\" && the duration of player \"P\"\n"
                               "set the paused of player \"P\" to false\n"
                               "put the paused of player \"P\"\n"
                               "set the fileName of player \"P\" to \"" + dir + "/m.avi\"\n"
                               "put the result && the duration of player \"P\"\n"
                               "put the qtVersion";
    ASSERT_EQ(run(script), ES_NORMAL) << eerror.getsvalue().str();
    EXPECT_EQ(out, "[] 300\nfalse\ncould not open movie file 0\n0.0\n");
    EXPECT_EQ(ksgstversion(), "");
}

} // namespace
