// The BMP reader on any bytes: a whole picture or a failure, never a
// read past the data.
#include <cstddef>
#include <cstdint>

#include "fuzzpicture.h"

using namespace std::string_literals;

namespace {
[[maybe_unused]] std::string le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += char(v >> (8 * i));
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writepictureseeds(".bmp", {"BM"s + le(14 + 40 + 8 + 4, 4) + le(0, 4) + le(14 + 40 + 8, 4) + le(40, 4) + le(2, 4) + le(1, 4) + le(1, 2) + le(1, 2) + std::string(24, 0) + "\0\0\0\0\xFF\xFF\xFF\0\x40\0\0\0"s});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readfuzzed(data, size, ksreadbmp);
    return 0;
}
