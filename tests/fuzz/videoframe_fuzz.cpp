// Camera frames as the video external reads them: a Motion-JPEG frame, or
// packed 4:2:2 data with a size and line length as a driver might report
// them (taken from the input's first bytes). A picture of the stated size
// or an error text, never a read past the frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzpicture.h"
#include "pixels.h"

using namespace videograb;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Picture p;
    p.width = 16;
    p.height = 8;
    for (uint32_t i = 0; i < 16 * 8; i++) p.pixels.insert(p.pixels.end(), {0, uint8_t(i), uint8_t(3 * i), 9});
    std::vector<uint8_t> jpeg;
    picturetojpeg(p, 80, jpeg);
    std::string yuyv = std::string("\x10\x00\x08\x00\x20\x00", 6) + std::string(16 * 8 * 2, '\x80');
    writepictureseeds(".frame", {std::string(jpeg.begin(), jpeg.end()), yuyv});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Picture p;
    std::string error;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        error = jpegtopicture(data, size, p);
    } else if (size >= 6) {
        uint32_t w = uint32_t(data[0] | data[1] << 8), h = uint32_t(data[2] | data[3] << 8);
        uint32_t line = uint32_t(data[4] | data[5] << 8);
        error = yuyvtopicture(data + 6, size - 6, w, h, line, p);
    } else {
        return 0;
    }
    if (error.empty()) check(sizeallowed(p.width, p.height) && p.pixels.size() == size_t(p.width) * p.height * 4);
    return 0;
}
