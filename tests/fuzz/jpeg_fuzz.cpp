// JPEG decoding of any data through libjpeg: a picture or a failure, never
// a read past the data or a jump that leaves the decoder behind; the check
// without the rows agrees with it.
#include <cstddef>
#include <cstdint>

#include "fuzzpicture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::vector<uint32_t> pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t(i * 0x010203u);
    writepictureseeds(".jpg", {ksjpegencode(pixels.data(), 16, 8, 90), ksjpegencode(pixels.data(), 8, 16, 20)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KSDecodedPicture picture;
    bool decoded = ksjpegdecode(data, size, picture);
    if (decoded) check(picture.pixels.size() == size_t(picture.width) * picture.height);
    else check(picture.pixels.empty());
    // The check that keeps no rows decides as the decoding does.
    check(ksjpegchecks(data, size) == decoded);
    return 0;
}
