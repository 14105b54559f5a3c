/*
 * Packs runs of equal bytes or pixels into counted packets and unpacks them again. Both coders
 * walk the input once, taking a run wherever two neighbours match and otherwise a literal that
 * stops at the next run or the count limit. The byte and 32-bit variants share the control byte's
 * layout but not the unit size, so a block must go to the decoder that matches its coder.
 */
#include "rle.h"

#include <cstddef>

namespace KSRLE {

namespace {

// The count shares its byte with the REPEAT bit, which leaves seven bits. Longer runs split: 300
// equal bytes become packets of 127, 127 and 46.
constexpr uint32_t MAX_COUNT = 127;
constexpr uint8_t REPEAT = 0x80;

void putpixel(std::vector<uint8_t>& out, uint32_t p) {
    out.push_back(uint8_t(p >> 24));
    out.push_back(uint8_t(p >> 16));
    out.push_back(uint8_t(p >> 8));
    out.push_back(uint8_t(p));
}

} // namespace

std::vector<uint8_t> encode(const uint8_t* data, uint32_t n) {
    std::vector<uint8_t> out;
    out.reserve(n + n / 2 + 2);
    uint32_t p = 0;
    while (p < n) {
        // Two equal bytes already make a run: 5 5 5 7 8 8 becomes 0x83 5, 0x01 7, 0x82 8.
        if (p + 1 < n && data[p + 1] == data[p]) {
            uint32_t count = 1;
            while (count < MAX_COUNT && p + count < n && data[p + count] == data[p]) count++;
            out.push_back(uint8_t(REPEAT | count));
            out.push_back(data[p]);
            p += count;
            continue;
        }
        // A literal ends where a run begins.
        uint32_t count = 1;
        for (uint32_t q = p + 1; q < n && count < MAX_COUNT; q++, count++)
            if (q + 1 < n && data[q + 1] == data[q]) break;
        out.push_back(uint8_t(count));
        out.insert(out.end(), data + p, data + p + count);
        p += count;
    }
    out.shrink_to_fit();
    return out;
}

void decode(const uint8_t* block, uint32_t length, uint8_t* out, uint32_t size) {
    uint32_t in = 0, o = 0;
    while (in < length && o < size) {
        uint8_t c = block[in++];
        // A zero count, which the coders never write, yields no output, though a repeat packet
        // still consumes its unit.
        uint32_t count = c & 0x7F;
        if (c & REPEAT) {
            if (in >= length) return;
            uint8_t v = block[in++];
            while (count-- && o < size) out[o++] = v;
        } else {
            while (count-- && in < length && o < size) out[o++] = block[in++];
            if (o == size) return;
        }
    }
}

std::vector<uint8_t> encode32(const uint32_t* pixels, uint32_t n) {
    uint32_t k = n / 4;
    std::vector<uint8_t> out;
    out.reserve(size_t(n) + n / 127 + 2);
    uint32_t p = 0;
    while (p < k) {
        if (p + 1 < k && pixels[p + 1] == pixels[p]) {
            uint32_t count = 1;
            while (count < MAX_COUNT && p + count < k && pixels[p + count] == pixels[p]) count++;
            out.push_back(uint8_t(REPEAT | count));
            putpixel(out, pixels[p]);
            p += count;
            continue;
        }
        // The last pixel never joins a literal begun before it.
        uint32_t count = 1;
        // Three distinct pixels therefore give a literal of two and another of one, 14 bytes in
        // all.
        for (uint32_t q = p + 1; q + 1 < k && pixels[q] != pixels[q + 1] && count < MAX_COUNT; q++) count++;
        out.push_back(uint8_t(count));
        for (uint32_t i = 0; i < count; i++) putpixel(out, pixels[p + i]);
        p += count;
    }
    out.shrink_to_fit();
    return out;
}

void decode32(const uint8_t* block, uint32_t length, uint32_t* out, uint32_t count) {
    uint32_t in = 0, o = 0;
    auto pixel = [&](uint32_t& v) {
        // Since in never passes length, this subtraction cannot wrap, while in + 4 could. A pixel
        // cut short is dropped whole.
        if (length - in < 4) return false;
        v = uint32_t(block[in]) << 24 | uint32_t(block[in + 1]) << 16 | uint32_t(block[in + 2]) << 8 | block[in + 3];
        in += 4;
        return true;
    };
    while (in < length && o < count) {
        uint8_t c = block[in++];
        uint32_t n = c & 0x7F;
        uint32_t v;
        if (c & REPEAT) {
            if (!pixel(v)) return;
            while (n-- && o < count) out[o++] = v;
        } else {
            while (n-- && o < count) {
                if (!pixel(v)) return;
                out[o++] = v;
            }
        }
    }
}

} // namespace KSRLE
