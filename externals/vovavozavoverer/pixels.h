// Pictures of the video bundle: camera frames turned into the engine's
// pixel layout (four bytes a pixel: an unused byte, then red, green, blue,
// rows without padding) and back into JPEG for the movie file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace videograb {

// The largest side a frame may have, and the most pixels; a driver or a
// JPEG header reporting more is refused rather than allocated.
constexpr uint32_t kMaxSide = 8192;
constexpr uint64_t kMaxPixels = uint64_t(8192) * 8192;

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes: 0, R, G, B
};

bool sizeallowed(uint32_t width, uint32_t height);

// Packed 4:2:2 (Y0 U Y1 V for each pair of pixels), rows bytesperline
// apart. An odd width takes its last pixel from a pair cut short. Gives an
// error text, empty on success.
std::string yuyvtopicture(const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                          uint32_t bytesperline, Picture& out);

// A baseline or progressive JPEG (a Motion-JPEG frame may leave out its
// Huffman tables; the standard ones are assumed). Gives an error text.
std::string jpegtopicture(const uint8_t* data, size_t size, Picture& out);

// The picture as a JPEG of the given quality (1 to 100).
std::string picturetojpeg(const Picture& in, int quality, std::vector<uint8_t>& out);

// Nearest-neighbour scaling to width x height (both at least 1).
void scalepicture(const Picture& in, uint32_t width, uint32_t height, Picture& out);

}  // namespace videograb
