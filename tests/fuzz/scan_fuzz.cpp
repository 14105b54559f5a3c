// The scan converters on any commands and points, as a vector movie hands
// them over: the first byte chooses fill or stroke and the rule, the next
// two the stroke width, the next eight the clip, the next the number of
// commands; then the commands, and the rest are points (two 32-bit words
// each). Every span must fall inside the clip.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/scan.h"

namespace {

struct Checker : KSSpanFiller {
    KSRectangle clip;
    int32_t y = 0;
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    uint8_t mode = data[0];
    uint16_t width;
    std::memcpy(&width, data + 1, 2);
    int16_t clip[4];
    std::memcpy(clip, data + 3, 8);
    size_t ncommands = std::min<size_t>(data[11], size - 12);
    std::vector<uint8_t> commands(data + 12, data + 12 + ncommands);
    size_t rest = size - 12 - ncommands;
    std::vector<int32_t> points(rest / 4);
    if (!points.empty()) std::memcpy(points.data(), data + 12 + ncommands, points.size() * 4);

    Checker c;
    c.clip = {clip[0], clip[1], uint16_t(clip[2]), uint16_t(clip[3])};
    c.begin = [](KSSpanFiller* s, int32_t y) { static_cast<Checker*>(s)->y = y; };
    c.advance = [](KSSpanFiller* s, int32_t dy) {
        check(dy >= 0);
        static_cast<Checker*>(s)->y += dy;
    };
    c.span = [](KSSpanFiller* s, int32_t x0, int32_t x1, uint8_t) {
        const Checker& k = *static_cast<Checker*>(s);
        check(x0 < x1 && x0 >= k.clip.x && x1 <= k.clip.right() && k.y >= k.clip.y && k.y < k.clip.bottom());
    };
    c.end = [](KSSpanFiller*) {};
    if (mode & 1)
        ksscanstroke(commands.data(), commands.size(), points.data(), points.size() / 2, c, c.clip,
                     uint32_t(width) * 256);
    else
        ksscanfill(commands.data(), commands.size(), points.data(), points.size() / 2, c, c.clip, mode & 2);
    return 0;
}
