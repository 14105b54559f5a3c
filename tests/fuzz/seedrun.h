// The fuzz targets as the seed runner finds them: a name, the optional
// start-up that writes seed inputs, and the function that takes one input.
#pragma once

#include <cstddef>
#include <cstdint>

struct WMFuzzTarget {
    const char* name;
    int (*init)(int*, char***);
    int (*one)(const uint8_t*, size_t);
};

// Ends with a row whose name is null.
extern const WMFuzzTarget wmfuzztargets[];
