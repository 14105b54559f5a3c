// What the picture fuzz targets share: writing their seed files, and the
// checks every decoded picture must pass whatever the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/imagecoders.h"
#include "object/stream.h"

// Writes the seeds into the folder WM_FUZZ_SEEDS names, when it is set.
inline void writepictureseeds(const char* suffix, const std::vector<std::string>& seeds) {
    const char* dir = std::getenv("WM_FUZZ_SEEDS");
    if (!dir) return;
    int n = 0;
    for (const std::string& seed : seeds) {
        std::string path = std::string(dir) + "/seed" + std::to_string(n++) + suffix;
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
        }
    }
}

inline void check(bool condition) {
    if (!condition) std::abort();
}

// A picture the readers answer is whole: its buffers match its size.
inline void checkread(uint32_t status, const KSReadPicture& p) {
    if (status != KSREAD_OK) return;
    check(p.width > 0 && p.height > 0 && p.width <= 0xFFFF && p.height <= 0xFFFF);
    if (p.onebit) check(p.bits.size() == ksmaskstride(p.width) * p.height && p.pixels.empty());
    else check(p.pixels.size() == size_t(p.width) * p.height && p.bits.empty());
}

// Runs a reader over the bytes as a memory stream.
template <class Reader> void readfuzzed(const uint8_t* data, size_t size, Reader reader) {
    if (size > 0xFFFFFFF0u) return;
    KSStream* s = KSStream::fakeopen(KSString(reinterpret_cast<const char*>(data), uint32_t(size)));
    KSReadPicture picture;
    checkread(reader(*s, picture), picture);
    KSStream::close(s);
}
