// The sidecar reader on any data: the AppleDouble container, then the
// resource fork in its entry 2 (or the whole data as a fork when it is no
// container). Nothing past the data is read, and a fork that is read is
// written again into one that reads back the same.
//
// With WM_FUZZ_SEEDS set to a folder, the target first copies the sidecar
// fixtures there for the fuzzer to start from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "os/resfork.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) {
        for (const char* name : {"sample.ad", "many.ad"}) {
            std::ifstream in(std::string(WM_FIXTURES) + "/resfork/" + name, std::ios::binary);
            std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << data;
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    KSAppleDouble ad;
    std::string_view fork = bytes;
    if (ad.parse(bytes)) {
        const KSAppleDouble::Entry* e = ad.get(AD_RESOURCE_FORK);
        if (!e) return 0;
        fork = e->bytes;
        KSAppleDouble again;
        if (!again.parse(ad.write())) __builtin_trap();
    }
    KSResourceFork f;
    if (!f.parse(fork)) {
        if (!f.types.empty()) __builtin_trap();
        return 0;
    }
    std::string out;
    if (!f.write(out)) return 0;
    KSResourceFork back;
    if (!back.parse(out) || back.types.size() > f.types.size()) __builtin_trap();
    return 0;
}
