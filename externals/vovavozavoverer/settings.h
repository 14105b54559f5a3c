// The capture settings of the video bundle, handed to scripts as an opaque
// text of one line: "vova1,<device>,<format>,<width>,<height>", for
// instance "vova1,/dev/video0,MJPG,640,480". The device is a video device
// node (/dev/video and a number); the format is "MJPG" (Motion JPEG) or
// "YUYV" (packed 4:2:2); the size is what was asked of the driver, which
// may choose the nearest size it has.
#pragma once

#include <cstdint>
#include <string>

namespace videograb {

enum class Format { mjpeg, yuyv };

struct Settings {
    std::string device = "/dev/video0";
    Format format = Format::mjpeg;
    uint32_t width = 640;
    uint32_t height = 480;
};

std::string settingstotext(const Settings& s);

// Reads settings written by settingstotext; false (and s untouched) for
// anything else.
bool settingsfromtext(const std::string& text, Settings& s);

// A device path the bundle will open: /dev/video followed by 1 to 3 digits.
bool isvideodevice(const std::string& path);

const char* formatname(Format f);

// A rectangle "left,top,right,bottom" in whole numbers, with right > left
// and bottom > top and both sides within the largest frame side.
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t width() const { return uint32_t(right - left); }
    uint32_t height() const { return uint32_t(bottom - top); }
};
bool rectfromtext(const std::string& text, Rect& r);

}  // namespace videograb
