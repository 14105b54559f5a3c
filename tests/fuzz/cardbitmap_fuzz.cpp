// The picture decoder of imported card stacks on arbitrary bytes: the first
// four give the plane's width (in 32-pixel words) and height, the rest is
// the compressed data. Whatever it decodes fills exactly the plane asked
// for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "stack/cardbitmap.h"

namespace {

void writeseeds(const char* dir) {
    const std::string seeds[] = {
        std::string("\x00\x01\x00\x03\xA3\x82", 6),
        std::string("\x00\x02\x00\x04\x88\x20\x12\x34\x06\x8A\x40\x01\x02\x03\x04\x8C\x10\x40\x07\x85", 20),
        std::string("\x00\x01\x00\x08\x83\x0F\x84\xA2\x84\x8E\xC1\x01\x02\x03\x04\x05\x06\x07\x08\xE1", 20),
    };
    int n = 0;
    for (const std::string& s : seeds) {
        std::string path = std::string(dir) + "/seed" + std::to_string(n++);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(s.data(), 1, s.size(), f);
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) writeseeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Small planes: the decoder's own limit is tested elsewhere.
    uint32_t width = (uint32_t(data[0] << 8 | data[1]) % 64) * 32;
    uint32_t height = uint32_t(data[2] << 8 | data[3]) % 1024;
    std::string log;
    KSBitPlane plane = ksdecodecardbitmap(data + 4, size - 4, width, height, log);
    if (width != 0 && height != 0 && plane.bits.size() != size_t(width / 8) * height) __builtin_trap();
    return 0;
}
