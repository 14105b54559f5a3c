// The image's record in a stack file: the common control part, then the
// referenced file's name or the stored data blocks and mask, the data
// size, hot spot, angle and custom property sets. Integers are big-endian.
#include <algorithm>
#include <cstring>

#include "image.h"
#include "object/dispatch.h"
#include "object/stream.h"

namespace {

constexpr uint8_t OLD_BLEND_BIT = 0x80;
constexpr uint8_t BLEND_HALF = 50;
constexpr uint32_t FIRST_BLEND_FORMAT = 2700;
constexpr uint32_t MAX_PLANES = 8;
// Blocks are read in pieces, so a size field larger than the file fails at
// its end instead of asking for that much memory first.
constexpr uint32_t READ_PIECE = 1u << 16;

// A block of a size read from the file: IO_ERROR when the file holds less.
KSIOStatus readblock(KSStream& s, uint32_t size, std::vector<uint8_t>& out) {
    out.clear();
    while (out.size() < size) {
        uint32_t piece = std::min<uint32_t>(READ_PIECE, uint32_t(size - out.size()));
        size_t at = out.size();
        out.resize(at + piece);
        uint32_t count = piece;
        if (s.read(out.data() + at, 1, count) != IO_NORMAL || count != piece) {
            out.clear();
            return IO_ERROR;
        }
    }
    return IO_NORMAL;
}

KSIOStatus writeblock(KSStream& s, const std::vector<uint8_t>& b) {
    TRY(KSIO::write_uint4(uint32_t(b.size()), s));
    return b.empty() ? IO_NORMAL : s.write(b.data(), 1, uint32_t(b.size()));
}

} // namespace

// ---- writing --------------------------------------------------------------------------

KSIOStatus KSImage::save(KSStream& s) {
    recompress();
    TRY(KSIO::write_uint1(TAG_IMAGE, s));
    uint32_t format = getformat();
    bool referenced = flags & F_REFERENCED;
    bool planes = format == F_FORMAT_RLE && !(flags & F_TRUE_COLOR) && !colors.empty() && colors.size() <= MAX_PLANES;
    bool none = format == F_FORMAT_RLE && !(flags & F_TRUE_COLOR) && colors.empty();

    // The object part, with the record's own forms of some fields.
    uint32_t oldflags = flags;
    uint8_t oldink = ink;
    uint16_t oldset = colorset;
    std::vector<KSColor> oldcolors;
    std::vector<std::string> oldnames;
    if (referenced || format == F_FORMAT_GIF || format == F_FORMAT_PNG) {
        // Their decoders build the table.
        oldcolors = std::move(colors);
        oldnames = std::move(colornames);
        colors.clear();
        colornames.clear();
        colorset &= 0xFF00;
    }
    if (!referenced && format == F_FORMAT_RLE && (datawidth != rect.width || dataheight != rect.height)) {
        flags |= F_DATA_SIZE_SAVED;
        oldflags |= F_DATA_SIZE_SAVED;
    }
    if (KSstackfileversion < FIRST_BLEND_FORMAT && ink == INK_BLEND_SRC_OVER)
        ink = opacity == BLEND_HALF ? uint8_t(INK_BLEND) : uint8_t(OLD_BLEND_BIT | (100 - opacity));
    if (referenced) flags &= ~(F_IMAGE_FORMAT | F_EXTENDED_TABLE | F_TRUE_COLOR);
    KSIOStatus st = KSObject::save(s);
    flags = oldflags;
    ink = oldink;
    colorset = oldset;
    if (!oldcolors.empty() || !oldnames.empty()) {
        colors = std::move(oldcolors);
        colornames = std::move(oldnames);
    }
    TRY(st);

    if (referenced) {
        TRY(KSIO::write_string(filename.data(), uint32_t(filename.size()), s, 2));
    } else if (!none) {
        if (planes) {
            for (size_t i = 0; i < colors.size(); i++) {
                static const std::vector<uint8_t> empty;
                TRY(writeblock(s, i < data.size() ? data[i] : empty));
            }
        } else {
            if (flags & F_REPEAT_COUNT_SAVED) TRY(KSIO::write_int2(repeatcount, s));
            TRY(writeblock(s, data.empty() ? std::vector<uint8_t>() : data[0]));
        }
        TRY(writeblock(s, maskdata));
        if (flags & F_DATA_SIZE_SAVED) {
            TRY(KSIO::write_uint2(datawidth, s));
            TRY(KSIO::write_uint2(dataheight, s));
        }
    }
    TRY(KSIO::write_int2(xhot, s));
    TRY(KSIO::write_int2(yhot, s));
    if (flags & F_ANGLE_SAVED) TRY(KSIO::write_uint2(angle, s));
    return savepropsets(s);
}

// ---- reading --------------------------------------------------------------------------

KSIOStatus KSImage::load(KSStream& s, const char* version) {
    TRY(KSObject::load(s, version));
    if ((ink & OLD_BLEND_BIT) && ksversioncmp(version, "2.7", 3) < 0) {
        // Older files keep the blend level in the ink.
        opacity = uint8_t(std::clamp(100 - (ink & 0x7F), 0, 100));
        ink = INK_BLEND_SRC_OVER;
    }
    datawidth = rect.width;
    dataheight = rect.height;
    uint32_t format = getformat();
    if (flags & F_REFERENCED) {
        std::optional<std::string> name;
        TRY(KSIO::read_string(name, s, 2));
        filename = name.value_or(std::string());
    } else if (!(format == F_FORMAT_RLE && !(flags & F_TRUE_COLOR) && colors.empty())) {
        bool planes = format == F_FORMAT_RLE && !(flags & F_TRUE_COLOR) && colors.size() <= MAX_PLANES;
        if (planes) {
            data.assign(colors.size(), std::vector<uint8_t>());
            for (auto& block : data) {
                uint32_t size;
                KSIOStatus st = KSIO::read_uint4(size, s);
                if (st == IO_NORMAL) st = readblock(s, size, block);
                if (st != IO_NORMAL) {
                    data.clear();
                    return st;
                }
            }
        } else {
            if (flags & F_REPEAT_COUNT_SAVED) TRY(KSIO::read_int2(repeatcount, s));
            uint32_t size;
            TRY(KSIO::read_uint4(size, s));
            data.assign(1, std::vector<uint8_t>());
            if (readblock(s, size, data[0]) != IO_NORMAL) {
                data.clear();
                return IO_ERROR;
            }
            if (ksversioncmp(version, "1.4", 3) == 0 && (colors.size() == 16 || colors.size() == 256)) {
                // A table with no black of its own reaches one entry
                // further, to black.
                bool black = false;
                for (size_t i = colors.size(); i-- > 0 && !black;)
                    black = colors[i].red == 0 && colors[i].green == 0 && colors[i].blue == 0;
                if (!black) flags |= F_EXTENDED_TABLE;
            }
        }
        uint32_t size;
        TRY(KSIO::read_uint4(size, s));
        if (readblock(s, size, maskdata) != IO_NORMAL) return IO_ERROR;
        if (flags & F_DATA_SIZE_SAVED) {
            TRY(KSIO::read_uint2(datawidth, s));
            TRY(KSIO::read_uint2(dataheight, s));
        }
    }
    TRY(KSIO::read_int2(xhot, s));
    TRY(KSIO::read_int2(yhot, s));
    if (flags & F_ANGLE_SAVED) {
        TRY(KSIO::read_uint2(angle, s));
        // An angle beyond a turn is taken within it.
        angle = uint16_t(angle % 360);
    }
    return loadpropsets(s);
}
