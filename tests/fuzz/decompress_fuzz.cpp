// decompress: any bytes as a gzip member. The reader must answer with data
// or an error, never read outside the input, and only answer with data that
// the member's trailer vouches for (its CRC-32 and its size).
//
// With WM_FUZZ_SEEDS set to a folder, the target first writes a few good
// members there (empty, plain, with every optional header field, stored
// blocks) for the fuzzer to start from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <zlib.h>

#include "functions/encodingfunctions.h"
#include "script/value.h"

using namespace std::string_literals;

namespace {


std::string le32text(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// One gzip member of data with the header's flags and fields, deflated at
// the given level (0: stored blocks).
std::string member(const std::string& data, int level, uint8_t flags, const std::string& fields) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string deflated(deflateBound(&zs, uLong(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(deflated.data());
    zs.avail_out = uInt(deflated.size());
    deflate(&zs, Z_FINISH);
    deflated.resize(zs.total_out);
    deflateEnd(&zs);
    std::string m = "\x1f\x8b\x08"s + char(flags) + "\0\0\0\0\0\x03"s + fields + deflated;
    m += le32text(uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size())));
    return m + le32text(uint32_t(data.size()));
}

void writeseeds(const char* dir) {
    std::string text;
    for (int i = 0; i < 40; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of the seed text\n";
    const std::string seeds[] = {
        member("", 6, 0, ""),
        member(text, 6, 0, ""),
        member(text, 0, 0, ""),
        member("abc", 9, 2 | 4 | 8 | 16, "\x02\0xyname\0comment\0\x12\x34"s),
    };
    int n = 0;
    for (const std::string& seed : seeds) {
        std::string path = std::string(dir) + "/seed" + std::to_string(n++) + ".gz";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
        }
    }
}

// The members' texts one after another, as zlib reads them; false when zlib
// refuses one (it also checks what the engine may pass over, such as the
// header's own check value).
bool zlibgunzip(const uint8_t* data, size_t size, std::string& text) {
    size_t at = 0;
    while (at < size) {
        bool zeros = true;
        for (size_t i = at; i < size && zeros; i++) zeros = data[i] == 0;
        if (zeros && !text.empty()) break;
        z_stream zs{};
        if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
        zs.next_in = const_cast<Bytef*>(data + at);
        zs.avail_in = uInt(size - at);
        int rc = Z_OK;
        char buffer[65536];
        while (rc == Z_OK) {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            rc = inflate(&zs, Z_NO_FLUSH);
            text.append(buffer, sizeof buffer - zs.avail_out);
            if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
            if (rc == Z_BUF_ERROR) rc = Z_OK;
        }
        size_t used = size_t(zs.next_in - (data + at));
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) return false;
        at += used;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("WM_FUZZ_SEEDS")) writeseeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFF0u) return 0;
    KSValue out;
    KSGunzipStatus status = ksgunzip(reinterpret_cast<const char*>(data), uint32_t(size), out);
    if (status != GZ_OK) {
        if (out.textlength() != 0) std::abort();  // a failure leaves no partial text
        return 0;
    }
    if (size < 18) std::abort();
    // Members follow one another and zero bytes may trail them: zlib, member
    // by member, must read the same text.
    std::string text;
    if (zlibgunzip(data, size, text) && text != std::string_view(out.textptr(), out.textlength())) std::abort();
    return 0;
}
