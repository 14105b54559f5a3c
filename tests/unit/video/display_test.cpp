// Frames reach the application's video image through the engine's own
// callbacks: the picture, scaled to the image, becomes its imageData. The
// stack name travels as a value, never as script text.
#include <gtest/gtest.h>

#include "videofixture.h"

using namespace videograb;

namespace {

class VideoDisplay : public VideoEngineTest {};

}  // namespace

TEST_F(VideoDisplay, ShowsFramesInTheImage) {
    // Two stacks, so that the name picks the image; one has a quote in its
    // name.
    for (const char* name : {"vid", "say \"cheese\""}) {
        setglobal("gin", name);
        ASSERT_EQ(run("global gin\ncreate stack \"other\"\nset the defaultStack to \"other\"\n"
                      "create image \"recorder\"\ncreate stack gin\nset the defaultStack to gin\n"
                      "create image \"recorder\"\nset the defaultStack to \"other\"\n"
                      "set the width of image \"recorder\" of stack gin to 4\n"
                      "set the height of image \"recorder\" of stack gin to 2"),
                  ES_NORMAL)
            << eerror.getsvalue().str();
        Picture p;
        p.width = 2;
        p.height = 1;
        p.pixels = {0, 10, 20, 30, 0, 40, 50, 60};
        EXPECT_EQ(showpicture(engine, name, p), "");
        std::string want;
        for (int row = 0; row < 2; row++)
            for (int x = 0; x < 4; x++) want += x < 2 ? std::string("\0\x0a\x14\x1e", 4) : std::string("\0\x28\x32\x3c", 4);
        EXPECT_EQ(eval("the imageData of image \"recorder\" of stack gin", "global gin", name), want) << name;
        // The frame's global is emptied again: a frame is large.
        EXPECT_EQ(global("gWntVideoFrame"), "");
    }
}

TEST_F(VideoDisplay, ReportsAMissingImage) {
    ASSERT_EQ(run("create stack \"bare\"\nset the defaultStack to \"bare\""), ES_NORMAL);
    Picture p;
    p.width = 1;
    p.height = 1;
    p.pixels = {0, 1, 2, 3};
    EXPECT_EQ(showpicture(engine, "bare", p), "no image \"recorder\" in stack \"bare\"");
    EXPECT_EQ(showpicture(engine, "no such stack", p), "no image \"recorder\" in stack \"no such stack\"");
}

TEST(VideoBase64, Encodes) {
    const uint8_t data[] = {'M', 'a', 'n', 0, 0xFF};
    EXPECT_EQ(base64(data, 0), "");
    EXPECT_EQ(base64(data, 1), "TQ==");
    EXPECT_EQ(base64(data, 2), "TWE=");
    EXPECT_EQ(base64(data, 3), "TWFu");
    EXPECT_EQ(base64(data, 5), "TWFuAP8=");
}
