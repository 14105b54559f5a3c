// GIF encoding: one frame, never interlaced, with a hashed LZW table that
// fills once and is not cleared again.
#include <algorithm>
#include <cstring>
#include <memory>

#include "graphics/image.h"
#include "graphics/imagecoders.h"
#include "object/screen.h"

namespace {

// The table must exceed 4096 slots, since the start index can reach 4095 and a probe needs a free
// slot to end on. Being prime, 5003 lets a probe of any step visit every slot.
constexpr int32_t HASH_SIZE = 5003;
constexpr uint32_t HASH_SHIFT = 4;
constexpr uint32_t MAX_BITS = 12;
constexpr uint32_t CODE_LIMIT = 1u << MAX_BITS;
constexpr size_t PACKET_FILL = 254;

// Turns one frame's indexes into LZW codes, packs them low bit first and appends them to the
// output as length-prefixed packets. It holds a reference to the caller's string, which must
// outlive it.
class Encoder {
public:
    explicit Encoder(std::string& out) : out(out) {}

    // Every pixel must be below 1 << initsize, or it would collide with the clear and end codes.
    // For initsize 2, codes start 3 bits wide, clear is 4, end is 5 and the first string gets 6.
    void compress(const std::vector<uint32_t>& pixels, uint32_t initsize) {
        initbits = initsize + 1;
        nbits = initbits;
        maxcode = (1u << nbits) - 1;
        clearcode = 1u << initsize;
        endcode = clearcode + 1;
        freecode = clearcode + 2;
        std::fill(std::begin(hash), std::end(hash), -1);
        if (pixels.empty()) {
            output(clearcode);
            output(endcode);
            return;
        }
        uint32_t current = pixels[0];
        output(clearcode);
        for (size_t n = 1; n < pixels.size(); n++) {
            uint32_t c = pixels[n];
            // The key pairs the next pixel with the code of the string so far. Pixel 3 after code
            // 6 gives 3 * 4096 + 6 = 12294; keys are never negative, so -1 can mark a free slot.
            int32_t key = int32_t((c << MAX_BITS) + current);
            int32_t i = int32_t((c << HASH_SHIFT) ^ current);
            bool found = false;
            if (hash[i] == key) {
                current = codes[i];
                found = true;
            } else if (hash[i] >= 0) {
                // The step depends on the first slot, so keys that start at different slots follow
                // different paths; slot 0 would give a step of the whole table, hence 1.
                int32_t displacement = i == 0 ? 1 : HASH_SIZE - i;
                do {
                    i -= displacement;
                    if (i < 0) i += HASH_SIZE;
                    if (hash[i] == key) {
                        current = codes[i];
                        found = true;
                        break;
                    }
                } while (hash[i] > 0);
            }
            if (found) continue;
            output(current);
            // Slot i is where the failed search stopped, so the new string goes there. Once code
            // 4095 is given out the table stays as it is, and later pixels are coded with the
            // strings already known.
            if (freecode < CODE_LIMIT) {
                codes[i] = uint16_t(freecode++);
                hash[i] = key;
            }
            current = c;
        }
        output(current);
        output(endcode);
    }

private:
    // Fewer than 8 bits are left over from the previous call, so with a code of at most 12 bits
    // the accumulator holds no more than 19.
    void output(uint32_t code) {
        accumulator |= code << bits;
        bits += nbits;
        while (bits >= 8) {
            add(uint8_t(accumulator));
            accumulator >>= 8;
            bits -= 8;
        }
        // The width is checked after writing because a decoder learns each string one code later
        // than the encoder. With 3-bit codes, string 7 makes freecode 8; the next code still goes
        // out in 3 bits and the one after it in 4.
        if (freecode > maxcode) {
            if (nbits < MAX_BITS) {
                nbits++;
                // At 12 bits the limit is 4096, which freecode can reach but not pass.
                maxcode = nbits == MAX_BITS ? CODE_LIMIT : (1u << nbits) - 1;
            }
        }
        // The end code pads the last partial byte with zero bits and sends the packet still being
        // filled; without this the tail of the picture would be lost.
        if (code == endcode) {
            while (bits > 0) {
                add(uint8_t(accumulator));
                accumulator >>= 8;
                bits = bits >= 8 ? bits - 8 : 0;
            }
            flush();
        }
    }
    void add(uint8_t b) {
        packet[npacket++] = b;
        if (npacket >= PACKET_FILL) flush();
    }
    void flush() {
        if (npacket == 0) return;
        // The length goes before the bytes in a single byte, so a packet may not exceed 255. An
        // empty one is not written, as a zero length ends the image data.
        out.push_back(char(npacket));
        out.append(reinterpret_cast<const char*>(packet), npacket);
        npacket = 0;
    }

    std::string& out;
    int32_t hash[HASH_SIZE];
    uint16_t codes[HASH_SIZE] = {};
    uint32_t accumulator = 0;
    uint32_t bits = 0;
    uint32_t nbits = 0;
    uint32_t maxcode = 0;
    uint32_t initbits = 0;
    uint32_t clearcode = 0;
    uint32_t endcode = 0;
    uint32_t freecode = 0;
    uint8_t packet[256];
    size_t npacket = 0;
};

// Frees entry 255 of a full table: the least-used colour of the opaque
// pixels (the first of equals) gives its pixels to the colour nearest to it
// (smallest sum of squared channel differences, the first of equals), and
// colour 255 takes its place.
void mergeleastused(std::vector<uint32_t>& indexes, uint16_t width, uint16_t height, const std::vector<uint8_t>& mask,
                    uint8_t (&table)[256][3]) {
    size_t stride = ksmaskstride(width);
    uint64_t uses[256] = {};
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint32_t v = indexes[size_t(y) * width + x];
            // Masked-out pixels are not counted, as they will get the transparent index anyway.
            // The range check guards the array: indexes have not been limited yet.
            if (v < 256 && ksmaskbit(mask, stride, x, y)) uses[v]++;
        }
    uint32_t least = 0;
    for (uint32_t i = 1; i < 256; i++)
        if (uses[i] < uses[least]) least = i;
    uint32_t nearest = least == 0 ? 1 : 0;
    uint64_t best = UINT64_MAX;
    for (uint32_t i = 0; i < 256; i++) {
        if (i == least) continue;
        uint64_t d = 0;
        for (int k = 0; k < 3; k++) {
            int64_t diff = int64_t(table[i][k]) - int64_t(table[least][k]);
            d += uint64_t(diff * diff);
        }
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    for (uint32_t& v : indexes) {
        // The order of the two tests matters when the nearest colour is 255 itself: with least 7,
        // a pixel of 7 becomes 255 and then 7 again, the entry that receives colour 255 below.
        if (v == least) v = nearest;
        if (v == 255) v = least;
    }
    std::memcpy(table[least], table[255], 3);
    std::fill_n(table[255], 3, 0);
}

void put16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

}  // namespace

// Builds the whole file in memory. The indexes are changed in place to those the file stores,
// transparent pixels included, and any beyond width x height are cut off; too few give an empty
// string. A mask too small for the picture is ignored.
std::string ksgifencode(std::vector<uint32_t>& indexes, uint16_t width, uint16_t height,
                        const std::vector<KSRGB>& colors, const std::vector<uint8_t>& mask) {
    size_t npixels = size_t(width) * height;
    if (indexes.size() < npixels) return {};
    indexes.resize(npixels);
    uint32_t ncolors = uint32_t(std::min<size_t>(colors.size(), 256));
    bool transparent = !mask.empty() && mask.size() >= ksmaskstride(width) * height;
    uint8_t table[256][3] = {};
    for (uint32_t i = 0; i < ncolors; i++) {
        table[i][0] = colors[i].red;
        table[i][1] = colors[i].green;
        table[i][2] = colors[i].blue;
    }
    size_t stride = ksmaskstride(width);
    // The transparent entry is one past the colours. A table of 256 colours
    // has no room for it: the colour the fewest opaque pixels use is merged
    // into its nearest, and the last colour moves into its entry.
    if (transparent && ncolors == 256) {
        mergeleastused(indexes, width, height, mask, table);
        ncolors = 255;
    }
    uint32_t tindex = ncolors;
    if (transparent) {
        std::fill_n(table[tindex], 3, 255);
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                if (!ksmaskbit(mask, stride, x, y)) indexes[size_t(y) * width + x] = tindex;
    }
    // Indexes the table cannot hold are taken as 0.
    uint32_t n = transparent ? tindex + 1 : ncolors;
    // The smallest power of two that holds n entries, at least 2 and at most 256: 5 entries take 3
    // bits and a table of 8, the unused ones black.
    uint32_t bits = 1;
    while ((1u << bits) < n && bits < 8) bits++;
    uint32_t limit = 1u << bits;
    for (uint32_t& v : indexes)
        if (v >= limit) v = 0;

    std::string out = transparent ? "GIF89a" : "GIF87a";
    put16(out, width);
    put16(out, height);
    // A global table is present, and its size is stored as bits - 1: for 3 bits the byte is 0xA2,
    // from which a reader gets 2 << 2 = 8 entries.
    out.push_back(char(0x80 | (bits - 1) << 4 | (bits - 1)));
    out.push_back(0);
    out.push_back(0);
    for (uint32_t i = 0; i < limit; i++) out.append(reinterpret_cast<const char*>(table[i]), 3);
    if (transparent) {
        // The explicit length keeps the zero bytes, at which a plain append would stop. The flag
        // byte 1 announces a transparent index, and the delay is 0.
        out.append("\x21\xF9\x04\x01\x00\x00", 6);
        out.push_back(char(tindex));
        out.push_back(0);
    }
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.push_back(0);
    // GIF allows no code size below 2, so a two-colour picture is coded as if it had four.
    uint32_t initsize = std::max<uint32_t>(bits, 2);
    out.push_back(char(initsize));
    auto encoder = std::make_unique<Encoder>(out);
    encoder->compress(indexes, initsize);
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

// ---- the image as GIF ----

namespace {

// The 6 x 6 x 6 colour cube that true-colour pictures are reduced to.
constexpr int32_t CUBE_LEVELS = 6;
constexpr int32_t CUBE_STEP = 51;

// Rounds to the nearest multiple of 51: 25 gives level 0 and 26 gives level 1. Carried error can
// push v below 0 or above 255, which the clamp absorbs.
int32_t cubelevel(int32_t v) { return std::clamp((v * 5 + 128) / 256, 0, CUBE_LEVELS - 1); }

// Maps 32-bit pixels to cube indexes; with dither the error of each pixel
// goes on to the next one of its row, odd rows running right to left.
void tocube(std::vector<uint32_t>& words, uint32_t width, uint32_t height, bool dither) {
    for (uint32_t y = 0; y < height; y++) {
        int32_t er = 0, eg = 0, eb = 0;
        bool backwards = dither && (y & 1);
        for (uint32_t i = 0; i < width; i++) {
            uint32_t x = backwards ? width - 1 - i : i;
            uint32_t& p = words[size_t(y) * width + x];
            int32_t r = int32_t((p >> 16) & 255) + er, g = int32_t((p >> 8) & 255) + eg, b = int32_t(p & 255) + eb;
            int32_t lr = cubelevel(r), lg = cubelevel(g), lb = cubelevel(b);
            if (dither) {
                er = r - CUBE_STEP * lr;
                eg = g - CUBE_STEP * lg;
                eb = b - CUBE_STEP * lb;
            }
            // Red weighs 36, green 6 and blue 1. Without carried error 0xFF8000 has levels 5, 3, 0
            // and becomes 198; its green shows as 153, so -25 passes to the next pixel.
            p = uint32_t(36 * lr + 6 * lg + lb);
        }
    }
}

}  // namespace

// Takes only 32-bit bitmaps and returns 0 for others. Unless the image is true-colour, the
// bitmap's words are used as indexes into its colours as they are.
uint32_t KSImage::encodegif(KSBitmap* bitmap, std::vector<uint8_t>* out, KSStream* stream) {
    if (!bitmap || bitmap->bitsperpixel != 32) return 0;
    std::vector<uint32_t> words = kswordsofbitmap(bitmap);
    std::vector<KSRGB> table;
    if (getflag(F_TRUE_COLOR)) {
        // A 32-bit display has no palette: the colours become the cube's.
        tocube(words, bitmap->width, bitmap->height, !getflag(F_DONT_DITHER));
        for (KSColor& c : colors)
            if (KSscreen) KSscreen->freecolor(c);
        colors.clear();
        for (int32_t i = 0; i < CUBE_LEVELS * CUBE_LEVELS * CUBE_LEVELS; i++) {
            // Undoes the index formula of tocube, so the order of the colours must match it: 198
            // gives 255, 153, 0.
            KSRGB c{uint8_t(i / 36 * CUBE_STEP), uint8_t(i / 6 % 6 * CUBE_STEP), uint8_t(i % 6 * CUBE_STEP)};
            KSColor color = kscolorofrgb(c);
            if (KSscreen) KSscreen->alloccolor(color, false);
            colors.push_back(color);
        }
        colornames.assign(colors.size(), std::string());
    }
    for (const KSColor& c : colors) table.push_back(ksrgbofcolor(c));
    std::vector<uint8_t> mask;
    if (maskbits && maskbits->width == bitmap->width && maskbits->height == bitmap->height)
        mask = ksmaskofbitmap(maskbits);
    std::string file = ksgifencode(words, bitmap->width, bitmap->height, table, mask);
    // The encoder may have merged colours or set the transparent index, so the bitmap gets the
    // words back as the file has them.
    ksputwords(bitmap, words);
    return ksdeliver(file, out, stream);
}
