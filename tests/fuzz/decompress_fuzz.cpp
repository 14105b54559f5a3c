// decompress: any bytes as a gzip member. The reader must answer with data
// or an error, never read outside the input, and never produce more than the
// member's trailer states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "functions/encodingfunctions.h"
#include "script/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFF0u) return 0;
    KSValue out;
    KSGunzipStatus status = ksgunzip(reinterpret_cast<const char*>(data), uint32_t(size), out);
    if (status == GZ_OK && size >= 18) {
        uint32_t stated = uint32_t(data[size - 4]) | uint32_t(data[size - 3]) << 8 |
                          uint32_t(data[size - 2]) << 16 | uint32_t(data[size - 1]) << 24;
        if (out.textlength() > stated) std::abort();
    }
    return 0;
}
