// The netpbm reader on any bytes, as a picture and as a mask: a whole
// picture or a failure, never a read past the data.
#include <cstddef>
#include <cstdint>

#include "fuzzpicture.h"

using namespace std::string_literals;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    writepictureseeds(".pnm", {"P1\n3 2\n1 0 1\n0 1 1\n"s, "P4\n# mask\n3 2\n\xA0\x60"s, "P3 1 1 255 1 2 3\n"s,
                               "P5\n2 1\n15\n\x01\x0F"s, "P6\n1 1\n255\n\x01\x02\x03"s});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool mask : {false, true})
        readfuzzed(data, size, [mask](KSStream& s, KSReadPicture& p) { return ksreadnetpbm(s, mask, p); });
    return 0;
}
