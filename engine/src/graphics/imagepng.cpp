// PNG through libpng: a memory reader that never reads past its data, a
// writer that collects the output, and the jump-buffer error path.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>
#include <zlib.h>

#include "graphics/image.h"
#include "graphics/imagecoders.h"
#include "object/globalproperties.h"
#include "object/screen.h"

namespace {

// The file gamma of a PNG without a gAMA chunk.
constexpr double DEFAULT_FILE_GAMMA = 0.45;

// The memory a PNG is read from, borrowed from the caller of decodepng. position never exceeds
// size: it starts at 0 and readdata advances it only after checking the bytes that are left.
struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void readdata(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    // Comparing with the bytes left, not adding n to position, keeps the test free of overflow.
    // png_error does not come back: quieterror jumps to the setjmp in decodepng, so the copy below
    // runs only with n bytes at hand.
    if (n > s->size - s->position) png_error(png, "read past the end of the data");
    std::memcpy(out, s->data + s->position, n);
    s->position += n;
}

// The io pointer is the string local to write, so the output grows there piece by piece as libpng
// hands it over.
void writedata(png_structp png, png_bytep in, png_size_t n) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(in), n);
}

// There is nothing to flush in a string, yet the function has to exist: given a null flush
// function, libpng falls back on its own, which takes the io pointer for a FILE.
void flushdata(png_structp) {}

// libpng's messages stay quiet: a failure is reported once by the caller.
void quieterror(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Returning from here lets libpng carry on after a warning; only errors end the work.
void quietwarning(png_structp, png_const_charp) {}

// The 8-bit levels of a gamma correction from the file's gamma to the
// screen's, with the PNG library's own arithmetic (gammas as fixed-point
// numbers of 1/100000, the same rounding and threshold), so that levels
// corrected here read as the library corrects the colours it converts.
// Without a correction (no screen gamma, or a product of the two too near 1)
// every level is itself.
struct GammaTable {
    GammaTable(double filegamma, double screengamma) {
        // Identity first, so that each early return below leaves a table that changes nothing.
        for (uint32_t i = 0; i < 256; i++) level[i] = uint8_t(i);
        if (screengamma <= 0 || filegamma <= 0) return;
        auto fixed = [](double g) { return std::floor(g * 100000 + 0.5); };
        double file = fixed(filegamma), screen = fixed(screengamma);
        auto significant = [](double g) { return std::fabs(g - 100000) > PNG_GAMMA_THRESHOLD_FIXED; };
        // The exponent is the reciprocal of the product of both gammas, again in 1/100000. A file
        // gamma of 0.45 and a screen gamma of 1.0 give 45000 and 100000, hence 222222, an exponent
        // of about 2.22, and level 128 becomes 55. With a screen gamma of 2.2 the product is
        // 99000, within the threshold of 100000, and the table stays the identity.
        double exponent = std::floor(1e15 / file / screen + 0.5);
        if (!significant(std::floor(file * 1e-5 * screen + 0.5)) || !significant(exponent)) return;
        // Levels 0 and 255 are left out because any power maps them to themselves.
        for (uint32_t i = 1; i < 255; i++)
            level[i] = uint8_t(std::floor(255 * std::pow(i / 255.0, exponent * 1e-5) + 0.5));
    }
    // Indexed by the level in the file, gives the level for the screen.
    uint8_t level[256];
};

// The most bytes deflate makes of one: a match of 258 bytes in two bits.
constexpr uint64_t DEFLATE_MOST = 1032;

// The bytes of image data the file holds: the IDAT chunks' lengths, as far
// as the data goes.
uint64_t imagedatabytes(const uint8_t* data, size_t size) {
    uint64_t total = 0;
    // Chunks start after the 8-byte signature, and each takes 12 bytes besides its data: length,
    // type and checksum. Testing size >= 12 first keeps size - 12 from wrapping round on a tiny
    // file.
    for (size_t at = 8; size >= 12 && at <= size - 12;) {
        uint64_t length = uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8 |
                          data[at + 3];
        uint64_t left = size - at - 8;
        // The declared length is not taken on its word: a chunk that claims more than the file has
        // left counts only for what is left.
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) total += std::min(length, left);
        // A chunk that does not fit with its 4 checksum bytes is the last one looked at. This also
        // keeps the step below from carrying at past size.
        if (length + 4 > left) break;
        at += size_t(length) + 12;
    }
    return total;
}

// Everything that can fail inside libpng, with no object with a destructor
// alive across a jump back. A picture whose rows need more bytes than its
// image data can hold unpacked is refused before anything of its size is
// made: a few bytes declaring millions of pixels would otherwise cost a
// buffer of that size before libpng finds the data short.
// Without keep the rows are read one at a time into one row and let go (a
// check that the data makes the whole picture).
bool decode(png_structp png, png_infop info, double screengamma, uint64_t databytes, bool keep,
            KSDecodedPicture& out, std::vector<png_bytep>& rows) {
    // Reads the chunks up to the first image data, so the header, palette, transparency and gamma
    // can be asked for before any row is decoded.
    png_read_info(png, info);
    png_uint_32 width, height;
    int bitdepth, colortype, interlace;
    png_get_IHDR(png, info, &width, &height, &bitdepth, &colortype, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
        uint64_t(width) * height > KS_MAX_PICTURE_PIXELS)
        return false;
    // The row bytes are still those of the file's own format, as no conversion is set yet. A 100 x
    // 100 picture of 8-bit RGB needs 30000 bytes: 29 bytes of image data could unpack to 29928 at
    // most and are refused, 30 bytes pass.
    if (uint64_t(png_get_rowbytes(png, info)) * height > databytes * DEFLATE_MOST) return false;
    out.width = width;
    out.height = height;
    uint32_t channels = png_get_channels(png, info);
    uint32_t pixeldepth = uint32_t(bitdepth) * channels;
    // Palette pictures and grey ones of up to 8 bits keep one index per pixel in out.indexes. The
    // others, grey with alpha among them, become 32-bit words in out.pixels. Callers tell the two
    // apart by which array is filled.
    bool indexed = pixeldepth <= 8;
    // Gives the number of passes over the rows, 1 unless the picture is interlaced. It has to be
    // asked before png_read_update_info, and the row-by-row check below depends on it.
    int passes = png_set_interlace_handling(png);
    // The transparent grey level of a grey image, as an index.
    int32_t greytransparent = -1;
    if (indexed) {
        // Spreads samples of 1, 2 or 4 bits to a byte each without scaling them, so they stay
        // usable as indexes into the colour table.
        png_set_packing(png);
        if (colortype == PNG_COLOR_TYPE_GRAY && png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_color_16p grey = nullptr;
            // The level is given in the picture's own depth, like the unscaled samples: level 3 of
            // a 2-bit picture is index 3 of the grey table made below.
            if (png_get_tRNS(png, info, nullptr, nullptr, &grey) && grey) greytransparent = grey->gray;
        }
    } else {
        png_set_strip_16(png);
        // Grey pixels of more than 8 bits become RGB like every other pixel
        // of this path.
        if (!(colortype & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
        // Either way a pixel ends up with four bytes, which the 32-bit rows need. The filler of 0
        // is no alpha; the end of this function turns it into 255.
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        else if (!(colortype & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 0, PNG_FILLER_AFTER);
        // With blue first in memory, a pixel read as a 32-bit word on a little-endian machine is
        // alpha, red, green, blue from the top byte down.
        png_set_bgr(png);
    }
    double filegamma = DEFAULT_FILE_GAMMA;
    if (!png_get_gAMA(png, info, &filegamma) || filegamma <= 0) filegamma = DEFAULT_FILE_GAMMA;
    // Samples of the indexed path are indexes: the gamma goes into the
    // colour table, palette or grey levels alike and the same at every
    // depth, so that a transparent grey level still matches its samples.
    if (screengamma > 0 && !indexed) png_set_gamma(png, screengamma, filegamma);
    // Puts the conversions chosen above into effect. They must all be set before this call, and
    // the row size asked for after it is that of the converted rows.
    png_read_update_info(png, info);

    size_t stride = indexed ? width : size_t(width) * 4;
    // The buffers are laid out by stride, so a converted row longer than that would be written
    // past its place.
    if (png_get_rowbytes(png, info) > stride) return false;
    if (!keep) {
        // One row serves for the whole check. It sits in out, not in a local, so that an error
        // jumping out of png_read_row leaves no vector behind undestroyed.
        out.indexes.assign(stride, 0);
        for (int pass = 0; pass < passes; pass++)
            for (uint32_t y = 0; y < height; y++) png_read_row(png, out.indexes.data(), nullptr);
        // Reads on to the end of the file, so a picture whose closing chunks are missing or broken
        // fails the check as it fails a full decoding.
        png_read_end(png, nullptr);
        out.indexes.clear();
        return true;
    }
    std::vector<uint8_t>& indexes = out.indexes;
    std::vector<uint32_t>& pixels = out.pixels;
    if (indexed) indexes.assign(size_t(width) * height, 0);
    else pixels.assign(size_t(width) * height, 0);
    // The row pointers live in decodepng's vector, outside the reach of the jump, and point
    // straight into out, so libpng writes the pixels where they stay.
    rows.resize(height);
    for (uint32_t y = 0; y < height; y++)
        rows[y] = indexed ? indexes.data() + size_t(y) * stride
                          : reinterpret_cast<png_bytep>(pixels.data() + size_t(y) * width);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);

    if (indexed) {
        png_colorp palette = nullptr;
        int npalette = 0;
        png_bytep trans = nullptr;
        int ntrans = 0;
        png_color_16p transgrey = nullptr;
        bool hastrans = png_get_valid(png, info, PNG_INFO_tRNS) &&
                        png_get_tRNS(png, info, &trans, &ntrans, &transgrey) && (ntrans != 0 || transgrey);
        // Local vectors appear only from here on, after png_read_end, the last call in this
        // function that reads the file and could jump away over them.
        std::vector<bool> transparent;
        const GammaTable gamma(filegamma, screengamma);
        if (colortype == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &npalette) && npalette > 0) {
            out.colors.resize(size_t(npalette));
            transparent.assign(size_t(npalette), false);
            for (int i = 0; i < npalette; i++) {
                out.colors[size_t(i)] = {gamma.level[palette[i].red], gamma.level[palette[i].green],
                                         gamma.level[palette[i].blue]};
                // Only an entry with alpha 0 is transparent. Entries with partial alpha, and those
                // past the end of the transparency table, count as opaque.
                if (hastrans && trans && i < ntrans && trans[i] == 0) transparent[size_t(i)] = true;
            }
        } else {
            // The grey levels are spread evenly over 0 to 255 before the gamma: 2 bits give 0, 85,
            // 170 and 255. A palette picture that yields no palette gets this table too.
            uint32_t n = 1u << pixeldepth;
            out.colors.resize(n);
            transparent.assign(n, false);
            for (uint32_t i = 0; i < n; i++) {
                uint8_t v = gamma.level[n > 1 ? i * 255 / (n - 1) : 0];
                out.colors[i] = {v, v, v};
            }
            if (greytransparent >= 0 && uint32_t(greytransparent) < n) transparent[size_t(greytransparent)] = true;
        }
        // A mask is made only if the table has a transparent entry at all; otherwise out.mask
        // stays empty and hasalpha false.
        if (std::find(transparent.begin(), transparent.end(), true) != transparent.end()) {
            out.hasalpha = true;
            size_t mstride = ksmaskstride(width);
            out.mask.assign(mstride * height, 0);
            for (uint32_t y = 0; y < height; y++)
                for (uint32_t x = 0; x < width; x++) {
                    uint8_t& index = indexes[size_t(y) * width + x];
                    // Hidden pixels are set to index 0 and their mask bit stays clear. Visible
                    // ones set their bit, the leftmost pixel in the highest: x = 10 is bit 0x20 of
                    // byte 1. An index beyond the table counts as visible.
                    if (index < transparent.size() && transparent[index]) index = 0;
                    else out.mask[y * mstride + x / 8] |= uint8_t(0x80u >> (x % 8));
                }
        }
        return true;
    }

    if (colortype & PNG_COLOR_MASK_ALPHA || png_get_valid(png, info, PNG_INFO_tRNS)) {
        size_t mstride = ksmaskstride(width);
        out.mask.assign(mstride * height, 0);
        out.alpha.assign(size_t(width) * height, 0);
        // Set once a pixel is neither fully clear nor fully opaque. Without such a pixel the mask
        // says everything, and the alpha array is dropped below while hasalpha stays true.
        bool partial = false;
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                uint8_t a = uint8_t(pixels[size_t(y) * width + x] >> 24);
                out.alpha[size_t(y) * width + x] = a;
                if (a != 0) out.mask[y * mstride + x / 8] |= uint8_t(0x80u >> (x % 8));
                if (a != 0 && a != 255) partial = true;
            }
        out.hasalpha = true;
        if (!partial) out.alpha.clear();
    } else {
        for (uint32_t& p : pixels) p |= 0xFF000000u;
    }
    return true;
}

bool encode(png_structp png, png_infop info, uint32_t width, uint32_t height, int colortype,
            const std::vector<png_color>& palette, const std::vector<png_byte>& trans,
            const std::vector<png_bytep>& rows, double screengamma) {
    png_set_IHDR(png, info, width, height, 8, colortype, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The pixels are levels of the screen, so the file gamma is the reciprocal of the screen's.
    // Decoding under the same screen gamma then meets a product of 1 and corrects nothing.
    if (screengamma > 0) png_set_gAMA(png, info, 1.0 / screengamma);
    if (colortype == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (!trans.empty()) png_set_tRNS(png, info, trans.data(), int(trans.size()), nullptr);
    }
    png_write_info(png, info);
    // Pixel rows come as 32-bit words with blue first in memory. Palette rows are one index a byte
    // and need no such swap.
    if (colortype != PNG_COLOR_TYPE_PALETTE) png_set_bgr(png);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    return true;
}

std::string write(uint32_t width, uint32_t height, int colortype, const std::vector<png_color>& palette,
                  const std::vector<png_byte>& trans, const std::vector<png_bytep>& rows, double screengamma) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quieterror, quietwarning);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return out;
    }
    // An error in any later libpng call comes back here. png and info were set before this point
    // and are not changed until they are destroyed, so their values still hold after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return out;
    }
    png_set_write_fn(png, &out, writedata, flushdata);
    encode(png, info, width, height, colortype, palette, trans, rows, screengamma);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

namespace {

bool decodepng(const uint8_t* data, size_t size, double screengamma, bool keep, KSDecodedPicture& out) {
    out = KSDecodedPicture{};
    // Null data counts as empty, so the first read fails through the ordinary error path.
    ReadState state{data, data ? size : 0, 0};
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quieterror, quietwarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_infop endinfo = info ? png_create_info_struct(png) : nullptr;
    // Covers a failure of either info struct, since endinfo is not even tried without info.
    if (!endinfo) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    // The landing place of quieterror. state and rows were made before it and decode keeps its
    // growing arrays in out, so leaving by this return frees everything, and the caller gets an
    // empty picture, not half of one.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endinfo);
        out = KSDecodedPicture{};
        return false;
    }
    png_set_read_fn(png, &state, readdata);
    bool ok = decode(png, info, screengamma, imagedatabytes(state.data, state.size), keep, out, rows);
    png_destroy_read_struct(&png, &info, &endinfo);
    if (!ok) {
        out = KSDecodedPicture{};
    }
    return ok;
}

}  // namespace

bool kspngdecode(const uint8_t* data, size_t size, double screengamma, KSDecodedPicture& out) {
    return decodepng(data, size, screengamma, true, out);
}

bool kspngchecks(const uint8_t* data, size_t size, double screengamma) {
    KSDecodedPicture none;
    return decodepng(data, size, screengamma, false, none);
}

// Rewrites the palette in place so that decoding with the same screengamma gives the wanted
// colours, or the nearest it can. The file keeps its length. The result is false, with nothing
// changed, if a chunk runs past the end or no palette comes before the image data.
bool kspngsetcolors(std::vector<uint8_t>& file, const std::vector<KSRGB>& colors, double screengamma) {
    auto be32 = [&](size_t at) {
        return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    };
    double filegamma = DEFAULT_FILE_GAMMA;
    for (size_t at = 8; file.size() >= 12 && at <= file.size() - 12;) {
        size_t length = be32(at);
        // The loop condition guarantees 12 bytes from at on, so the subtraction cannot wrap; what
        // passes leaves the data and its checksum inside the file.
        if (length > file.size() - at - 12) return false;
        const uint8_t* type = file.data() + at + 4;
        if (std::memcmp(type, "gAMA", 4) == 0 && length == 4 && be32(at + 8) != 0)
            filegamma = be32(at + 8) / 100000.0;
        if (std::memcmp(type, "PLTE", 4) == 0) {
            // Each colour as the entry whose corrected level comes nearest.
            const GammaTable gamma(filegamma, screengamma);
            // Searches the gamma table backwards. With a file gamma of 0.45 and a screen gamma of
            // 1.0, a wanted 55 is stored as 128, the value that decodes to 55. Among equally near
            // values the lowest wins, as only a strictly smaller distance replaces it.
            auto entry = [&](uint8_t wanted) {
                uint32_t best = 0;
                for (uint32_t v = 1; v < 256; v++)
                    if (std::abs(int(gamma.level[v]) - wanted) < std::abs(int(gamma.level[best]) - wanted)) best = v;
                return uint8_t(best);
            };
            uint8_t* data = file.data() + at + 8;
            // Colours beyond the file's palette are dropped, and entries beyond the given colours
            // keep what they had.
            for (size_t i = 0; i < colors.size() && i < length / 3; i++) {
                data[3 * i] = entry(colors[i].red);
                data[3 * i + 1] = entry(colors[i].green);
                data[3 * i + 2] = entry(colors[i].blue);
            }
            // The checksum covers the type and the data but not the length field, hence the start
            // at type and the 4 extra bytes. It is stored right after the data, highest byte
            // first; with the old one left there, a reader would find the chunk damaged.
            uint32_t crc = uint32_t(crc32(0, type, uInt(length + 4)));
            for (int k = 0; k < 4; k++) data[length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
            return true;
        }
        // A PNG has its palette before its image data, so there is no point in searching further.
        if (std::memcmp(type, "IDAT", 4) == 0) break;
        at += length + 12;
    }
    return false;
}

// The words are written as they stand, with alpha in the top byte and colours not multiplied by
// it. The rows point into the caller's array, and nothing is copied here.
std::string kspngencodepixels(const uint32_t* pixels, uint32_t width, uint32_t height, double screengamma) {
    if (!pixels || width == 0 || height == 0) return {};
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; y++)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(pixels + size_t(y) * width));
    return write(width, height, PNG_COLOR_TYPE_RGB_ALPHA, {}, {}, rows, screengamma);
}

std::string kspngencodepalette(const std::vector<uint32_t>& indexes, uint32_t width, uint32_t height,
                               const std::vector<KSRGB>& colors, const std::vector<uint8_t>& mask,
                               double screengamma) {
    if (width == 0 || height == 0 || indexes.size() < size_t(width) * height) return {};
    // A palette has 256 entries at most, and a mask needs one of them for its transparent entry.
    size_t ncolors = std::min<size_t>(colors.size(), mask.empty() ? 256 : 255);
    std::vector<png_color> palette;
    for (size_t i = 0; i < ncolors; i++) palette.push_back({colors[i].red, colors[i].green, colors[i].blue});
    std::vector<png_byte> trans;
    // A mask too short for the picture is ignored, and the picture is written without
    // transparency.
    bool masked = !mask.empty() && mask.size() >= ksmaskstride(width) * height;
    if (masked) {
        // The transparent entry comes last, at index ncolors. Three colours give a palette of four
        // with alphas 255, 255, 255 and 0, and hidden pixels get index 3 below.
        palette.push_back({255, 255, 255});
        trans.assign(ncolors, 255);
        trans.push_back(0);
    }
    // PNG allows no empty palette; a single black entry then serves every pixel.
    if (palette.empty()) palette.push_back({0, 0, 0});
    std::vector<uint8_t> buffer(size_t(width) * height);
    size_t mstride = ksmaskstride(width);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint32_t v = indexes[size_t(y) * width + x];
            if (masked && !ksmaskbit(mask, mstride, x, y)) v = uint32_t(ncolors);
            // An index the palette does not hold is taken as 0.
            buffer[size_t(y) * width + x] = uint8_t(v < palette.size() ? v : 0);
        }
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; y++) rows[y] = buffer.data() + size_t(y) * width;
    return write(width, height, PNG_COLOR_TYPE_PALETTE, palette, trans, rows, screengamma);
}

// ---- the image as PNG ----

namespace {

// A new 1-bit mask pixmap holding the bitmap.
KSPixmap maskpixmapof(KSBitmap* bits) {
    // Null without bits or a screen, or if the pixmap cannot be made. The caller owns the result.
    if (!bits || !KSscreen) return nullptr;
    KSPixmap p = KSscreen->createpixmap(bits->width, bits->height, 1);
    if (p) KSscreen->putimage(p, bits, 0, 0, 0, 0, bits->width, bits->height);
    return p;
}

}  // namespace

KSBitmap* KSImage::decodepng(uint16_t depth) {
    if (data.empty() || !KSscreen) return nullptr;
    KSDecodedPicture picture;
    if (!kspngdecode(data[0].data(), data[0].size(), KSscreengamma, picture)) return nullptr;
    // The narrowing loses nothing, as the decoder refuses sides above 0xFFFF.
    datawidth = uint16_t(picture.width);
    dataheight = uint16_t(picture.height);
    // Puts the picture's mask in place of the old one. A foreign mask pixmap is only let go of,
    // not freed; the flag is cleared because the new pixmap is the image's own.
    auto replacemask = [this, &picture]() {
        if (maskbits) KSscreen->destroyimage(maskbits);
        maskbits = ksbitmapfrommask(picture.mask, picture.width, picture.height);
        if (maskpixmap && !getstate(IS_FOREIGN_MASK)) KSscreen->freepixmap(maskpixmap);
        state &= ~IS_FOREIGN_MASK;
        maskpixmap = maskpixmapof(maskbits);
    };
    // No pixels means the picture came as indexes with a colour table.
    if (picture.pixels.empty()) {
        // Names of earlier colours would not fit the new table, so each colour starts with an
        // empty one.
        colornames.assign(picture.colors.size(), std::string());
        colors.clear();
        for (KSRGB c : picture.colors) {
            KSColor color = kscolorofrgb(c);
            KSscreen->alloccolor(color, false);
            colors.push_back(color);
        }
        setcolorcount();
        if (!picture.mask.empty()) replacemask();
        return expand8(depth, picture.indexes.data(), uint16_t(picture.width), uint16_t(picture.height));
    }
    if (picture.hasalpha) {
        replacemask();
        freealpha();
        flags &= ~F_OPAQUE;
        // An alpha bitmap is made only when some pixel is partly transparent. If there is none, or
        // the bitmap cannot be created, the image is marked opaque and the mask alone shapes it.
        if (!picture.alpha.empty() && (alphabits = KSscreen->createimage(8, uint16_t(picture.width),
                                                                         uint16_t(picture.height), true, 0))) {
            // Copied row by row because the bitmap's rows may be longer than the width, while the
            // decoded alpha is packed tight.
            for (uint32_t y = 0; y < picture.height; y++)
                std::memcpy(alphabits->data + size_t(y) * alphabits->bytesperline,
                            picture.alpha.data() + size_t(y) * picture.width, picture.width);
        } else {
            flags |= F_OPAQUE;
        }
    }
    KSBitmap* bitmap = ksbitmapfrompixels(picture.pixels.data(), picture.width, picture.height);
    // Lets the decoded arrays go before the conversion for the display, so that they do not add to
    // its memory.
    picture = KSDecodedPicture{};
    return bitmap ? todisplay(depth, bitmap) : nullptr;
}

uint32_t KSImage::encodepng(KSBitmap* bitmap, std::vector<uint8_t>* out, KSStream* stream, bool premultiplied,
                           bool exact) {
    if (!bitmap || bitmap->bitsperpixel != 32) return 0;
    uint32_t w = bitmap->width, h = bitmap->height;
    std::vector<uint8_t> mask;
    // A mask of another size than the bitmap cannot be matched to its pixels and is left out.
    if (maskbits && maskbits->width == w && maskbits->height == h) mask = ksmaskofbitmap(maskbits);
    bool truecolor = getflag(F_TRUE_COLOR);
    bool hasalpha = alphabits && alphabits->width == w && alphabits->height == h && alphabits->data;
    if (exact && !premultiplied && (hasalpha || !mask.empty())) {
        // Each pixel with the colour the picture holds, hidden or not, and
        // the alpha (or the mask) beside it.
        std::vector<uint32_t> words = picturewords(bitmap);
        size_t stride = ksmaskstride(w);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                uint32_t a = hasalpha ? alphabits->data[size_t(y) * alphabits->bytesperline + x]
                                      : ksmaskbit(mask, stride, x, y) ? 255u : 0u;
                // The alpha is merged with an OR, which relies on the words having a top byte of
                // 0.
                words[size_t(y) * w + x] |= a << 24;
            }
        return ksdeliver(kspngencodepixels(words.data(), w, h, KSscreengamma), out, stream);
    }
    std::vector<uint32_t> words = kswordsofbitmap(bitmap);
    // The colour of an index without alpha; an index outside the table gives black.
    auto colorword = [this](uint32_t index) {
        return index < colors.size() ? ksrgbword(ksrgbofcolor(colors[index])) & 0xFFFFFFu : 0u;
    };
    // A palette with a transparent entry holds 255 colours: a table of 256
    // and a mask go as pixels with alpha instead.
    bool fullpalette = !truecolor && !mask.empty() && colors.size() >= 256;
    // The palette form has no place for graded alpha, so it is chosen only without an alpha bitmap
    // and for pixels that are not premultiplied.
    if (!truecolor && !hasalpha && !premultiplied && !fullpalette) {
        std::vector<KSRGB> table;
        for (const KSColor& c : colors) table.push_back(ksrgbofcolor(c));
        return ksdeliver(kspngencodepalette(words, w, h, table, mask, KSscreengamma), out, stream);
    }
    // The words are still indexes here and become colours before alpha is put in their top byte.
    if (!truecolor && (hasalpha || fullpalette))
        for (uint32_t& v : words) v = colorword(v);
    size_t stride = ksmaskstride(w);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint32_t& v = words[size_t(y) * w + x];
            if (premultiplied) {
                uint32_t a = v >> 24;
                // A clear pixel has no colour to recover, and dividing by its alpha would fail.
                if (a == 0) {
                    v = 0;
                } else {
                    // Divides the alpha out again, rounding down: 0x80402010 has alpha 128, its
                    // red 64 becomes 127, green 63 and blue 31, giving 0x807F3F1F. The results
                    // stay within 255 as long as no channel is above the alpha, which holds for
                    // premultiplied pixels.
                    uint32_t r = ((v >> 16) & 255) * 255 / a, g = ((v >> 8) & 255) * 255 / a, b = (v & 255) * 255 / a;
                    v = a << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
                }
            } else if (hasalpha) {
                // Alpha goes before the mask: where both exist, the mask is not consulted.
                v = (v & 0xFFFFFFu) | uint32_t(alphabits->data[size_t(y) * alphabits->bytesperline + x]) << 24;
            } else if (mask.empty() || ksmaskbit(mask, stride, x, y)) {
                v |= 0xFF000000u;
            } else {
                // A pixel of the display keeps an opaque alpha byte even
                // where a mask set after it hides it.
                v = 0;
            }
        }
    return ksdeliver(kspngencodepixels(words.data(), w, h, KSscreengamma), out, stream);
}
