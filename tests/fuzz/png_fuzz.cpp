// PNG decoding of any data through libpng: the indexed or the 32-bit path
// with buffers of the picture's size, or a failure; the check without the
// rows agrees with it.
#include <cstddef>
#include <cstdint>

#include "fuzzpicture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::vector<uint32_t> pixels = {0xFF112233, 0x80445566, 0x00778899, 0xFFAABBCC};
    std::vector<uint32_t> indexes = {0, 1, 2, 1, 0, 2};
    std::vector<KSRGB> colors = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    writepictureseeds(".png", {kspngencodepixels(pixels.data(), 2, 2, 1.7),
                               kspngencodepalette(indexes, 3, 2, colors, {0xA0, 0xC0}, 1.7)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KSDecodedPicture p;
    bool decoded = kspngdecode(data, size, 1.7, p);
    // The check that keeps no rows decides as the decoding does.
    check(kspngchecks(data, size, 1.7) == decoded);
    if (!decoded) {
        check(p.pixels.empty() && p.indexes.empty());
        return 0;
    }
    size_t n = size_t(p.width) * p.height;
    check(p.indexes.empty() ? p.pixels.size() == n : p.indexes.size() == n && p.pixels.empty());
    check(p.mask.empty() || p.mask.size() == ksmaskstride(p.width) * p.height);
    check(p.alpha.empty() || p.alpha.size() == n);
    for (uint8_t index : p.indexes) check(p.colors.empty() || index < p.colors.size() || index == 0);
    return 0;
}
