// The XBM reader on any bytes: a whole picture or a failure, never a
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
    writepictureseeds(".xbm", {"#define a_width 9\n#define a_height 2\nstatic char a_bits[] = {\n0x01, 0x02, 0x80, 0xff};\n"s});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readfuzzed(data, size, ksreadxbm);
    return 0;
}
