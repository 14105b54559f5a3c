// GIF decoding of any data: whatever frames it answers are whole pictures
// of the logical screen's size, with masks of that size, the check without
// composing agrees with the decoding, and nothing past the data is read.
#include <cstddef>
#include <cstdint>

#include "fuzzpicture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::vector<KSRGB> colors = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    std::vector<uint32_t> still = {0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3};
    std::vector<uint32_t> masked = still;
    std::vector<uint8_t> mask = {0xA0, 0x50, 0xF0};
    writepictureseeds(".gif", {ksgifencode(still, 4, 3, colors, {}), ksgifencode(masked, 4, 3, colors, mask)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool constant : {false, true}) {
        KSGifPicture picture;
        if (!ksgifdecode(data, size, constant, picture)) continue;
        check(picture.colors.size() == picture.ncolors);
        check(picture.framecount == picture.frames.size());
        size_t pixels = size_t(picture.width) * picture.height;
        for (const KSGifPicture::Frame& f : picture.frames) {
            check(f.pixels.size() == pixels && f.delay >= 1);
            check(f.mask.empty() || f.mask.size() == ksmaskstride(picture.width) * picture.height);
        }
        // Checking the frames without composing them finds the same frames
        // and the same colour table.
        KSGifPicture checked;
        check(ksgifdecode(data, size, constant, checked, nullptr));
        check(checked.framecount == picture.framecount && checked.colors == picture.colors &&
              checked.dropped == picture.dropped);
    }
    return 0;
}
