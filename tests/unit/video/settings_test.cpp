// The video external's settings text and the rectangles scripts pass it.
// Settings come back from stored preferences, so anything that is not a
// settings text of ours (another program's data, another device path) is
// refused and changes nothing.
#include <gtest/gtest.h>

#include "settings.h"

using namespace videograb;

// Takes settings through their comma-separated text and back, feeds the parser texts that are
// nearly right, and runs a table of rectangle texts through rectfromtext. Both parsers answer with
// a bool and fill an object the caller passes, so the tests look at that object after the call.
// The tests share no state and can run in any order.
TEST(VideoSettings, RoundTrip) {
    Settings s;
    EXPECT_EQ(settingstotext(s), "vova1,/dev/video0,MJPG,640,480");
    s.device = "/dev/video12";
    s.format = Format::yuyv;
    // The two ends of the accepted range: 0 and 8193 are refused in the next test.
    s.width = 1;
    s.height = 8192;
    Settings back;
    ASSERT_TRUE(settingsfromtext(settingstotext(s), back));
    EXPECT_EQ(back.device, "/dev/video12");
    EXPECT_EQ(back.format, Format::yuyv);
    EXPECT_EQ(back.width, 1u);
    EXPECT_EQ(back.height, 8192u);
}

TEST(VideoSettings, RefusesOtherTexts) {
    // The last entry has valid sizes, but its trailing comma opens a sixth, empty field.
    const char* bad[] = {
        "",
        "vova1,/dev/video0,MJPG,640",
        "vova1,/dev/video0,MJPG,640,480,1",
        "vova2,/dev/video0,MJPG,640,480",
        "vova1,/etc/passwd,MJPG,640,480",
        "vova1,/dev/video,MJPG,640,480",
        "vova1,/dev/video1234,MJPG,640,480",
        "vova1,/dev/video0/../sda,MJPG,640,480",
        "vova1,/dev/video0,H264,640,480",
        "vova1,/dev/video0,mjpg,640,480",
        "vova1,/dev/video0,MJPG,0,480",
        "vova1,/dev/video0,MJPG,640,8193",
        "vova1,/dev/video0,MJPG,-640,480",
        "vova1,/dev/video0,MJPG,6x0,480",
        "vova1,/dev/video0,MJPG,99999999999999,480",
        "vova1,/dev/video0,MJPG,8192,8192,",
    };
    for (const char* text : bad) {
        Settings s;
        // Not the default /dev/video0, which most of these texts carry, so a parser that stored
        // the device before failing on a later field would show.
        s.device = "/dev/video5";
        EXPECT_FALSE(settingsfromtext(text, s)) << text;
        EXPECT_EQ(s.device, "/dev/video5") << text;
    }
}

TEST(VideoSettings, Rectangles) {
    // The text gives left, top, right, bottom: "10,24,730,600" is 730 - 10 = 720 wide and 600 - 24
    // = 576 high.
    struct Case {
        const char* text;
        bool ok;
        int32_t left, top;
        uint32_t width, height;
    } cases[] = {
        {"10,24,730,600", true, 10, 24, 720, 576},
        {" -5 , -6 ,5,6", true, -5, -6, 10, 12},
        {"0,0,8192,1", true, 0, 0, 8192, 1},
        {"0,0,8193,1", false, 0, 0, 0, 0},
        {"10,10,10,20", false, 0, 0, 0, 0},
        {"10,20,30,5", false, 0, 0, 0, 0},
        {"1,2,3", false, 0, 0, 0, 0},
        {"1,2,3,4,5", false, 0, 0, 0, 0},
        {"a,b,c,d", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"0,0,40000,10", false, 0, 0, 0, 0},
        {"1.5,0,10,10", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Rect r;
        EXPECT_EQ(rectfromtext(c.text, r), c.ok) << c.text;
        // The zeros in refused rows are only filler and are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(r.left, c.left) << c.text;
        EXPECT_EQ(r.top, c.top) << c.text;
        EXPECT_EQ(r.width(), c.width) << c.text;
        EXPECT_EQ(r.height(), c.height) << c.text;
    }
}
