/*
 * Finds the samples inside the bytes of a sound file and turns them into 16-bit values.
 * ksparsesoundfile picks a parser by the leading bytes; the parser fills a KSSoundLayout and ends
 * in finish, which applies the limits shared by the formats and cuts the length to whole frames.
 * ksdecodeframes later takes that layout with the bytes and converts frames one sample at a time
 * through sampleat. The remaining functions convert mu-law bytes and 80-bit extended numbers in
 * both directions.
 */
#include "soundfile.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t MAX_CHANNELS = 32;
constexpr uint32_t MAX_RATE = 1536000;

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

const uint8_t* bytesof(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The layout is usable, and its samples cover whole frames inside the file.
bool finish(KSSoundLayout& out, size_t filesize) {
    if (out.channels == 0 || out.channels > MAX_CHANNELS) return false;
    if (out.bytespersample == 0 || out.bytespersample > 4) return false;
    if (out.encoding == SE_MULAW && out.bytespersample != 1) return false;
    if (out.rate == 0 || out.rate > MAX_RATE) return false;
    if (out.offset > filesize) return false;
    // Compared by subtraction, after offset is known to be within the file, so that a huge length
    // cannot wrap the sum.
    if (out.length > filesize - out.offset) out.length = filesize - out.offset;
    // A frame of 4 bytes and a length of 10 leave 8. The checks above have already ruled out a
    // frame size of zero.
    out.length -= out.length % out.framesize();
    return true;
}

// Walks the chunks from byte 12, past the RIFF header, and stops at the first data chunk. The
// format chunk must come before it, since the layout is complete by then.
bool parsewave(std::string_view bytes, KSSoundLayout& out) {
    const uint8_t* p = bytesof(bytes);
    const size_t n = bytes.size();
    bool havefmt = false;
    size_t pos = 12;
    // An odd chunk at the end of the file can put pos one past n, so pos is tested before the
    // subtraction.
    while (pos <= n && n - pos >= 8) {
        const uint8_t* c = p + pos;
        const uint32_t size = le32(c + 4);
        const size_t body = pos + 8;
        if (std::memcmp(c, "fmt ", 4) == 0) {
            if (size < 16 || n - body < 16) return false;
            const uint16_t tag = le16(c + 8);
            // Plain PCM, or the extensible form (whose sub-format is taken
            // to be PCM as well: the bits say how the samples are laid out).
            if (tag != 1 && tag != 0xFFFE) return false;
            out.channels = le16(c + 10);
            out.rate = le32(c + 12);
            const uint16_t bits = le16(c + 22);
            if (bits == 0 || bits % 8 || bits > 32) return false;
            out.bytespersample = uint16_t(bits / 8);
            // WAVE stores 8-bit samples unsigned and wider ones signed.
            out.encoding = bits == 8 ? SE_UNSIGNED : SE_SIGNED_LE;
            havefmt = true;
        } else if (std::memcmp(c, "data", 4) == 0) {
            if (!havefmt) return false;
            out.offset = body;
            // A data chunk may declare more than the file holds, and finish shortens it; another
            // chunk that overruns the file is refused below.
            out.length = size;
            return finish(out, n);
        }
        if (size > n - body) return false;
        // Chunks are padded to an even length: a size of 5 moves on by 6.
        pos = body + size + (size & 1);
    }
    return false;
}

bool parseaiff(std::string_view bytes, KSSoundLayout& out) {
    const uint8_t* p = bytesof(bytes);
    const size_t n = bytes.size();
    const bool aifc = std::memcmp(p + 8, "AIFC", 4) == 0;
    bool havecomm = false;
    uint64_t frames = 0;
    size_t pos = 12;
    while (pos <= n && n - pos >= 8) {
        const uint8_t* c = p + pos;
        const uint32_t size = be32(c + 4);
        const size_t body = pos + 8;
        if (std::memcmp(c, "COMM", 4) == 0) {
            if (size < 18 || n - body < 18) return false;
            out.channels = be16(c + 8);
            frames = be32(c + 10);
            const uint16_t bits = be16(c + 14);
            out.rate = ksextendedtouint(c + 16);
            if (bits == 0 || bits > 32) return false;
            // Sizes between whole bytes are rounded up, so 12-bit samples take 2 bytes.
            out.bytespersample = uint16_t((bits + 7) / 8);
            out.encoding = SE_SIGNED_BE;
            if (aifc) {
                // AIFC puts a four-byte compression type after the 18 bytes it shares with AIFF.
                if (size < 22 || n - body < 22) return false;
                const uint8_t* type = c + 26;
                if (std::memcmp(type, "sowt", 4) == 0) {
                    out.encoding = SE_SIGNED_LE;
                } else if (std::memcmp(type, "ulaw", 4) == 0 || std::memcmp(type, "ULAW", 4) == 0) {
                    out.encoding = SE_MULAW;
                    // A mu-law sample takes one byte, whatever number of bits the chunk gave.
                    out.bytespersample = 1;
                } else if (std::memcmp(type, "NONE", 4) != 0 && std::memcmp(type, "twos", 4) != 0) {
                    return false;  // compressed
                }
            }
            havecomm = true;
        } else if (std::memcmp(c, "SSND", 4) == 0) {
            if (!havecomm || size < 8 || n - body < 8) return false;
            const uint32_t skip = be32(c + 8);
            // Keeps the subtraction for the length from wrapping below zero.
            if (skip > size - 8) return false;
            out.offset = body + 8 + size_t(skip);
            out.length = size - 8 - skip;
            // Worked out in 64 bits: 32 bits of frames times at most 65535 x 4 bytes fits. The
            // smaller of the declared and the stored size is used.
            const uint64_t declared = frames * (uint64_t(out.channels) * out.bytespersample);
            if (declared < out.length) out.length = size_t(declared);
            return finish(out, n);
        }
        if (size > n - body) return false;
        pos = body + size + (size & 1);
    }
    return false;
}

bool parseau(std::string_view bytes, KSSoundLayout& out) {
    const uint8_t* p = bytesof(bytes);
    const size_t n = bytes.size();
    if (n < 24) return false;
    const uint32_t offset = be32(p + 4);
    const uint32_t size = be32(p + 8);
    const uint32_t encoding = be32(p + 12);
    out.rate = be32(p + 16);
    // Kept in 32 bits until it is checked, since 65537 channels would narrow to 1.
    const uint32_t channels = be32(p + 20);
    if (offset < 24 || channels == 0 || channels > MAX_CHANNELS) return false;
    out.channels = uint16_t(channels);
    out.encoding = SE_SIGNED_BE;
    switch (encoding) {
    case 1: out.encoding = SE_MULAW; out.bytespersample = 1; break;
    case 2: out.bytespersample = 1; break;
    case 3: out.bytespersample = 2; break;
    case 4: out.bytespersample = 3; break;
    case 5: out.bytespersample = 4; break;
    default: return false;
    }
    // An offset past the end of the file gets length 0 below and is then refused by finish.
    out.offset = offset;
    // All ones: the size was not known when the header was written.
    out.length = size == 0xFFFFFFFF || offset > n ? n - (offset > n ? n : offset) : size;
    return finish(out, n);
}

// One sample as a 16-bit value.
int16_t sampleat(const uint8_t* s, const KSSoundLayout& l) {
    switch (l.encoding) {
    case SE_MULAW: return ksmulawtolinear(s[0]);
    // Byte 0 gives -32768, 128 gives 0 and 255 gives 32512.
    case SE_UNSIGNED: return int16_t((int(s[0]) - 128) * 256);
    // Wider samples keep their two most significant bytes; the lower ones are dropped without
    // rounding.
    case SE_SIGNED_BE: return l.bytespersample == 1 ? int16_t(int8_t(s[0]) * 256) : int16_t(s[0] << 8 | s[1]);
    case SE_SIGNED_LE:
        return l.bytespersample == 1 ? int16_t(int8_t(s[0]) * 256)
                                     : int16_t(s[l.bytespersample - 1] << 8 | s[l.bytespersample - 2]);
    }
    return 0;
}

} // namespace

bool ksparsesoundfile(std::string_view bytes, KSSoundLayout& out) {
    // Clears what an earlier parse left; after a failure out may be partly filled.
    out = KSSoundLayout{};
    const uint8_t* p = bytesof(bytes);
    if (bytes.size() >= 4 && std::memcmp(p, ".snd", 4) == 0) return parseau(bytes, out);
    if (bytes.size() < 12) return false;
    if (std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) return parsewave(bytes, out);
    if (std::memcmp(p, "FORM", 4) == 0 && (std::memcmp(p + 8, "AIFF", 4) == 0 || std::memcmp(p + 8, "AIFC", 4) == 0))
        return parseaiff(bytes, out);
    return false;
}

// Mu-law bytes are stored inverted. 0xFF becomes 0 and decodes to 0; 0x00 has exponent 7 and
// mantissa 15, so ((120 + 132) << 7) - 132 = 32124, made negative by the sign bit.
int16_t ksmulawtolinear(uint8_t byte) {
    const uint8_t u = uint8_t(~byte);
    const int exponent = (u >> 4) & 7;
    const int mantissa = u & 0x0F;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return int16_t(u & 0x80 ? -magnitude : magnitude);
}

uint8_t kslineartomulaw(int16_t sample) {
    constexpr int BIAS = 0x84;
    constexpr int CLIP = 32635;
    int s = sample;
    const int sign = s < 0 ? 0x80 : 0;
    if (s < 0) s = -s;
    // 32635 plus the bias of 132 is 32767, so the sum stays within 15 bits.
    if (s > CLIP) s = CLIP;
    s += BIAS;
    // The exponent follows the highest set bit. For sample 1000 the biased value 1132 has bit 10
    // highest: exponent 3, mantissa 1, byte 0xCE, which decodes to 988.
    int exponent = 7;
    for (int mask = 0x4000; !(s & mask) && exponent > 0; mask >>= 1) exponent--;
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | exponent << 4 | mantissa));
}

void ksdecodeframes(std::string_view bytes, const KSSoundLayout& layout, uint64_t first, uint64_t count,
                    uint32_t volume, std::vector<int16_t>& out) {
    const uint64_t total = layout.frames();
    if (first >= total || layout.offset > bytes.size()) return;
    if (count > total - first) count = total - first;
    const uint32_t fs = layout.framesize();
    // The layout may come from another copy of the file: stay inside these bytes.
    const uint64_t inside = (bytes.size() - layout.offset) / fs;
    if (first >= inside) return;
    if (count > inside - first) count = inside - first;
    const uint8_t* p = bytesof(bytes) + layout.offset + first * fs;
    out.reserve(out.size() + count * layout.channels);
    for (uint64_t f = 0; f < count; f++, p += fs)
        for (uint16_t c = 0; c < layout.channels; c++) {
            int32_t v = sampleat(p + c * layout.bytespersample, layout);
            // The result is clamped below because a volume over 256 can pass 16 bits: 20000 at 512
            // becomes 40000 and is stored as 32767.
            if (volume != 256) v = v * int32_t(volume) / 256;
            out.push_back(int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v));
        }
}

uint32_t ksextendedtouint(const uint8_t* p) {
    const int exponent = ((p[0] & 0x7F) << 8 | p[1]) - 16383;
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; i++) mantissa = mantissa << 8 | p[2 + i];
    if ((p[0] & 0x80) || exponent == 0x7FFF - 16383 || mantissa == 0 || exponent < 0) return 0;
    if (exponent >= 32) return 0xFFFFFFFF;
    // The mantissa carries its leading 1 in bit 63. For 44100 the exponent is 15, and shifting
    // right by 48 leaves the integer.
    return uint32_t(mantissa >> (63 - exponent));
}

void ksuinttoextended(uint32_t value, uint8_t out[10]) {
    std::memset(out, 0, 10);
    if (value == 0) return;
    int top = 31;
    while (!(value & (1u << top))) top--;
    // For 8000 the highest bit is 12, so the stored exponent is 16395 (0x400B) and the mantissa is
    // shifted left by 51 to bring that bit to the top.
    const int exponent = top + 16383;
    out[0] = uint8_t(exponent >> 8);
    out[1] = uint8_t(exponent);
    const uint64_t mantissa = uint64_t(value) << (63 - top);
    for (int i = 0; i < 8; i++) out[2 + i] = uint8_t(mantissa >> (56 - 8 * i));
}
