// The XPM reader on any bytes: a whole picture or a failure, never a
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
    writepictureseeds(".xpm", {"/* XPM */\nstatic char *a[] = {\n\"2 2 2 1\",\n\". c #FF0000\",\n\"# s x c #00FF00\",\n\".#\",\n\"#.\"\n};\n"s});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readfuzzed(data, size, ksreadxpm);
    return 0;
}
