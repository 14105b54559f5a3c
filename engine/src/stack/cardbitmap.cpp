#include "cardbitmap.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "stack/importlog.h"

namespace {

constexpr std::array<uint8_t, 8> FIRST_PATTERNS = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
std::array<uint8_t, 8> patterns = FIRST_PATTERNS;

// The opcodes of the byte-code; the rest are ranges named in the decoder.
enum : uint8_t {
    OP_ROW_DATA = 0x80,       // one row from the data
    OP_ROWS_WHITE = 0x81,
    OP_ROWS_BLACK = 0x82,
    OP_SET_PATTERN = 0x83,    // one byte into the pattern memory, then as OP_ROWS_PATTERN
    OP_ROWS_PATTERN = 0x84,
    OP_ROWS_ABOVE = 0x85,     // copies of the row above
    OP_ROWS_TWO_ABOVE = 0x86, // copies of the row two above
    OP_MODE_FIRST = 0x88,     // 0x88 to 0x8F set the XOR mode
    OP_MODE_LAST = 0x8F,
    OP_REPEAT = 0xA0,         // 0xA0 to 0xBF: the repeat count of the next row opcode
    OP_COPY_BLOCKS = 0xC0,    // 0xC0 to 0xDF: (op & 0x1F) * 8 bytes from the data
    OP_ZERO_BLOCKS = 0xE0,    // 0xE0 to 0xFF: (op & 0x1F) * 16 zero bytes
};

// The XOR modes applied to each completed row.
enum : uint8_t {
    MODE_SKIP_TWO = 0x88,     // byte k + 2 ^= byte k
    MODE_NONE = 0x89,
    MODE_ROW_ABOVE = 0x8A,
    MODE_TWO_ABOVE = 0x8B,
    MODE_BITS = 0x8C,         // each bit ^= the result bit left of it
    MODE_BITS_ABOVE = 0x8D,   // as MODE_BITS, then the row above
    MODE_PAIRS_TWO_ABOVE = 0x8E,  // each bit ^= the result bit two left, then the row two above
    MODE_SKIP_ONE = 0x8F,     // byte k + 1 ^= byte k
};

// The horizontal modes by table: entry b is b with each bit XORed with the
// result bit one (bits1) or two (bits2) places to its left.
struct BitTables {
    std::array<uint8_t, 256> bits1{};
    std::array<uint8_t, 256> bits2{};
    BitTables() {
        for (unsigned b = 0; b < 256; b++) {
            unsigned r1 = 0, r2 = 0;
            for (int bit = 7; bit >= 0; bit--) {
                unsigned in = (b >> bit) & 1;
                unsigned left1 = bit < 7 ? (r1 >> (bit + 1)) & 1 : 0;
                unsigned left2 = bit < 6 ? (r2 >> (bit + 2)) & 1 : 0;
                r1 |= (in ^ left1) << bit;
                r2 |= (in ^ left2) << bit;
            }
            bits1[b] = uint8_t(r1);
            bits2[b] = uint8_t(r2);
        }
    }
};
const BitTables tables;

class Decoder {
public:
    Decoder(const uint8_t* d, size_t n, KSBitPlane& p, std::string& l)
        : data(d), size(n), out(p.bits.data()), rowbytes(p.rowbytes), total(p.bits.size()), log(l) {}

    void run() {
        while (pos < total && !stopped) {
            uint8_t op;
            if (!next(op)) break;
            step(op);
        }
    }

private:
    uint32_t row() const { return uint32_t(pos / rowbytes); }

    bool next(uint8_t& b) {
        if (at >= size) {
            ksimportlog(log, "Error: bitmap data ended at offset %zu line %u", at, row());
            stopped = true;
            return false;
        }
        b = data[at++];
        return true;
    }

    // One byte of output; false (decoding stopped) past the end.
    bool put(uint8_t b) {
        if (pos >= total) {
            ksimportlog(log, "Error: ran off end of image at offset %zu line %u", at, row());
            stopped = true;
            return false;
        }
        out[pos++] = b;
        if (pos % rowbytes == 0) transform(uint32_t(pos / rowbytes) - 1);
        return true;
    }

    // The byte count rows above the output position (white above the top).
    uint8_t above(uint32_t count) const {
        size_t back = size_t(count) * rowbytes;
        return pos >= back ? out[pos - back] : 0;
    }

    void step(uint8_t op) {
        if (op < OP_ROW_DATA) {
            for (uint32_t i = 0; i < (op & 0x0Fu); i++)
                if (!put(0)) return;
            copy(op >> 4);
            return;
        }
        if (op >= OP_ZERO_BLOCKS) {
            for (uint32_t i = 0; i < (op & 0x1Fu) * 16u; i++)
                if (!put(0)) return;
            return;
        }
        if (op >= OP_COPY_BLOCKS) {
            copy((op & 0x1Fu) * 8u);
            return;
        }
        if (op >= OP_REPEAT) {
            repeat = op & 0x1Fu;
            return;
        }
        if (op >= OP_MODE_FIRST && op <= OP_MODE_LAST) {
            mode = op;
            repeat = 1;
            return;
        }
        uint32_t rows = repeat;
        switch (op) {
        case OP_ROW_DATA: rows = 1; copy(rowbytes); break;
        case OP_ROWS_WHITE: fill(rows, [](Decoder&) { return uint8_t(0); }); break;
        case OP_ROWS_BLACK: fill(rows, [](Decoder&) { return uint8_t(0xFF); }); break;
        case OP_SET_PATTERN: {
            uint8_t b;
            if (!next(b)) return;
            patterns[patindex] = b;
            patternrows(rows);
            break;
        }
        case OP_ROWS_PATTERN: patternrows(rows); break;
        case OP_ROWS_ABOVE: fill(rows, [](Decoder& d) { return d.above(1); }); break;
        case OP_ROWS_TWO_ABOVE: fill(rows, [](Decoder& d) { return d.above(2); }); break;
        default:
            // 0x87 and 0x90 to 0x9F are no opcodes.
            ksimportlog(log, "Unknown BMAP opcode %x at offset %zu, line %u", unsigned(op), at, row());
            stopped = true;
            return;
        }
        repeat = 1;
    }

    void copy(uint32_t count) {
        for (uint32_t i = 0; i < count; i++) {
            uint8_t b;
            if (!next(b) || !put(b)) return;
        }
    }

    template <class Byte> void fill(uint32_t rows, Byte byte) {
        for (uint32_t r = 0; r < rows; r++)
            for (uint32_t i = 0; i < rowbytes; i++)
                if (!put(byte(*this))) return;
    }

    void patternrows(uint32_t rows) {
        for (uint32_t r = 0; r < rows && !stopped; r++) {
            uint8_t b = patterns[patindex];
            for (uint32_t i = 0; i < rowbytes; i++)
                if (!put(b)) return;
            patindex = (patindex + 1) % patterns.size();
        }
    }

    // A row is transformed once, when its last byte is written.
    void transform(uint32_t r) {
        uint8_t* p = out + size_t(r) * rowbytes;
        auto vertical = [&](uint32_t back) {
            if (r < back) return;
            const uint8_t* q = p - size_t(back) * rowbytes;
            for (uint32_t k = 0; k < rowbytes; k++) p[k] ^= q[k];
        };
        auto horizontal = [&](const std::array<uint8_t, 256>& table, unsigned shift) {
            uint8_t last = 0;
            for (uint32_t k = 0; k < rowbytes; k++) {
                last = table[uint8_t(p[k] ^ uint8_t(last << shift))];
                p[k] = last;
            }
        };
        switch (mode) {
        case MODE_SKIP_TWO:
            for (uint32_t k = 0; k + 2 < rowbytes; k++) p[k + 2] ^= p[k];
            break;
        case MODE_ROW_ABOVE: vertical(1); break;
        case MODE_TWO_ABOVE: vertical(2); break;
        case MODE_BITS: horizontal(tables.bits1, 7); break;
        case MODE_BITS_ABOVE:
            horizontal(tables.bits1, 7);
            vertical(1);
            break;
        case MODE_PAIRS_TWO_ABOVE:
            horizontal(tables.bits2, 6);
            vertical(2);
            break;
        case MODE_SKIP_ONE:
            for (uint32_t k = 0; k + 1 < rowbytes; k++) p[k + 1] ^= p[k];
            break;
        default: break;
        }
    }

    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t* out;
    uint32_t rowbytes;
    size_t total;
    size_t pos = 0;
    uint32_t repeat = 1;
    uint8_t mode = MODE_NONE;
    size_t patindex = 0;
    bool stopped = false;
    std::string& log;
};

}  // namespace

KSBitPlane ksdecodecardbitmap(const uint8_t* data, size_t size, uint32_t width, uint32_t height, std::string& log) {
    if (width == 0 || height == 0 || width > KSmaxbitmapside || height > KSmaxbitmapside || width % 8 != 0) {
        ksimportlog(log, "Error: bad bitmap size %u by %u", width, height);
        return KSBitPlane();
    }
    KSBitPlane plane(width, height);
    Decoder(data, size, plane, log).run();
    return plane;
}

void ksresetbitmappatterns() { patterns = FIRST_PATTERNS; }
