// JPEG through libjpeg's classic interface: a memory source, a destination
// that collects the output, and the standard error manager with its exit
// replaced by a jump back to the caller.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "graphics/image.h"
#include "graphics/imagecoders.h"
#include "object/globalproperties.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    // While the picture is being decoded: a warning that its coded data
    // ended or broke ends the decoding as an error does.
    bool strict;
    void (*standard)(j_common_ptr, int);
};

// The library's own lines (its errors and warnings) never reach standard
// error: a picture it refuses is the engine's error to report, or none.
void quiet(j_common_ptr) {}

void errorexit(j_common_ptr cinfo) {
    ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// libjpeg goes on past the end of the coded data or a damaged code, making
// the rest of the picture out of nothing: a few hundred bytes would make
// millions of pixels. What the data does not hold is no picture. (The end
// of the file alone is no such warning: the bits read ahead past the last
// block's are none of its own.)
void emitmessage(j_common_ptr cinfo, int level) {
    ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0 && err->strict) {
        switch (err->pub.msg_code) {
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC: std::longjmp(err->jump, 1);
        default: break;
        }
    }
    if (err->standard) err->standard(cinfo, level);
}

// Whether arithmetic-coded data met its end (a marker that is no restart
// marker) while more than the rows of its last two rows of blocks were
// left: from there on libjpeg decodes every block from zeros. (Huffman
// codes warn when they need bits past a marker.)
bool arithended(const jpeg_decompress_struct& cinfo, uint32_t rowsleft) {
    int m = cinfo.unread_marker;
    if (!cinfo.arith_code || m == 0 || (m >= JPEG_RST0 && m <= JPEG_RST0 + 7)) return false;
    return rowsleft > 2u * uint32_t(cinfo.max_v_samp_factor) * DCTSIZE;
}

// The source hands libjpeg the whole block at its first fill. A fill past
// the end gives an end-of-image marker, so that a file cut short ends the
// decoding with what was read instead of going round again.
struct Source {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size;
    bool supplied;
};

const JOCTET endmarker[2] = {0xFF, JPEG_EOI};

void initsource(j_decompress_ptr) {}
void termsource(j_decompress_ptr) {}

boolean fillinput(j_decompress_ptr cinfo) {
    Source* src = reinterpret_cast<Source*>(cinfo->src);
    if (!src->supplied && src->size > 0) {
        src->pub.next_input_byte = src->data;
        src->pub.bytes_in_buffer = src->size;
        src->supplied = true;
    } else {
        // A file with no image at all is no JPEG.
        if (!src->supplied) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = endmarker;
        src->pub.bytes_in_buffer = 2;
    }
    return TRUE;
}

void skipinput(j_decompress_ptr cinfo, long n) {
    Source* src = reinterpret_cast<Source*>(cinfo->src);
    if (n <= 0) return;
    while (size_t(n) > src->pub.bytes_in_buffer) {
        n -= long(src->pub.bytes_in_buffer);
        fillinput(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= size_t(n);
}

constexpr size_t OUTPUT_BUFFER = 4096;

struct Destination {
    jpeg_destination_mgr pub;
    std::string* out;
    JOCTET* buffer;
};

void initdestination(j_compress_ptr cinfo) {
    Destination* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, OUTPUT_BUFFER));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = OUTPUT_BUFFER;
}

boolean emptyoutput(j_compress_ptr cinfo) {
    Destination* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->out->append(reinterpret_cast<const char*>(dest->buffer), OUTPUT_BUFFER);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = OUTPUT_BUFFER;
    return TRUE;
}

void termdestination(j_compress_ptr cinfo) {
    Destination* dest = reinterpret_cast<Destination*>(cinfo->dest);
    size_t n = OUTPUT_BUFFER - dest->pub.free_in_buffer;
    dest->out->append(reinterpret_cast<const char*>(dest->buffer), n);
}

// Whether the header read declares a picture the data can make: within the
// pixel budget, and, for Huffman-coded data, data long enough to hold it. A
// Huffman code spends at least a bit on every 8 x 8 block of a component
// in its first scan, so a file with fewer bits than the first component has
// blocks holds a sliver of its picture at most; decoding it whole would
// make millions of pixels out of nothing. (Arithmetic coding can spend less
// than a bit on a block, so its data is not judged by its length.)
bool declaredfits(const jpeg_decompress_struct& cinfo, size_t size) {
    uint64_t npixels = uint64_t(cinfo.image_width) * cinfo.image_height;
    if (npixels == 0 || cinfo.image_width > 0xFFFF || cinfo.image_height > 0xFFFF || npixels > KS_MAX_PICTURE_PIXELS)
        return false;
    if (cinfo.arith_code || cinfo.num_components < 1) return true;
    const jpeg_component_info& first = cinfo.comp_info[0];
    return uint64_t(first.width_in_blocks) * first.height_in_blocks <= uint64_t(size) * 8;
}

// The decoding itself, apart from the set-up of the jump so that nothing
// with a destructor lives across it. Without keep the rows are decoded and
// let go (a check that the data makes the whole picture). The pixels grow
// with the rows decoded.
bool decode(jpeg_decompress_struct& cinfo, ErrorManager& err, Source& src, KSDecodedPicture& out, bool keep) {
    jpeg_read_header(&cinfo, TRUE);
    if (!declaredfits(cinfo, src.size)) return false;
    cinfo.out_color_space = JCS_RGB;
    // A picture of several scans is read whole before its rows come: its
    // scans are taken one row of blocks at a time, so that the end of
    // their data is seen where it comes.
    bool multiscan = jpeg_has_multiple_scans(&cinfo);
    cinfo.buffered_image = multiscan ? TRUE : FALSE;
    err.strict = true;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) return false;
    if (multiscan) {
        for (;;) {
            int status = jpeg_consume_input(&cinfo);
            if (status == JPEG_REACHED_EOI) break;
            if (status == JPEG_SUSPENDED) return false;
            if (status == JPEG_ROW_COMPLETED &&
                arithended(cinfo, (cinfo.total_iMCU_rows - cinfo.input_iMCU_row) * DCTSIZE * cinfo.max_v_samp_factor))
                return false;
        }
        jpeg_start_output(&cinfo, cinfo.input_scan_number);
    }
    out.width = cinfo.output_width;
    out.height = cinfo.output_height;
    const size_t total = size_t(out.width) * out.height;
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * 3, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t y = cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, row, 1);
        if (!multiscan && arithended(cinfo, cinfo.output_height - cinfo.output_scanline)) return false;
        if (!keep) continue;
        size_t end = size_t(y + 1) * out.width;
        if (out.pixels.size() < end) out.pixels.resize(std::min(total, std::max(end, out.pixels.size() * 2)));
        uint32_t* target = out.pixels.data() + size_t(y) * out.width;
        const JSAMPLE* p = row[0];
        for (uint32_t x = 0; x < out.width; x++, p += 3)
            target[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    if (multiscan) jpeg_finish_output(&cinfo);
    // What follows the last row is no part of the picture.
    err.strict = false;
    jpeg_finish_decompress(&cinfo);
    return true;
}

void setsource(jpeg_decompress_struct& cinfo, Source& src, const uint8_t* data, size_t size) {
    src.pub.init_source = initsource;
    src.pub.fill_input_buffer = fillinput;
    src.pub.skip_input_data = skipinput;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = termsource;
    src.data = data;
    src.size = data ? size : 0;
    cinfo.src = &src.pub;
}

// The header alone, apart from the jump's set-up.
bool readsize(jpeg_decompress_struct& cinfo, const Source& src, uint32_t& width, uint32_t& height) {
    jpeg_read_header(&cinfo, TRUE);
    if (!declaredfits(cinfo, src.size)) return false;
    width = cinfo.image_width;
    height = cinfo.image_height;
    return true;
}

}  // namespace

bool ksjpegsize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
    jpeg_decompress_struct cinfo;
    ErrorManager err{};
    Source src{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorexit;
    err.pub.output_message = quiet;
    // Warnings of a header read are no concern of the caller's.
    err.pub.emit_message = [](j_common_ptr, int) {};
    width = height = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        width = height = 0;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    setsource(cinfo, src, data, size);
    bool ok = readsize(cinfo, src, width, height);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        width = height = 0;
    }
    return ok;
}

namespace {

bool decodejpeg(const uint8_t* data, size_t size, KSDecodedPicture& out, bool keep) {
    jpeg_decompress_struct cinfo;
    ErrorManager err{};
    Source src{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorexit;
    err.pub.output_message = quiet;
    err.standard = err.pub.emit_message;
    err.pub.emit_message = emitmessage;
    err.strict = false;
    out = KSDecodedPicture{};
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out = KSDecodedPicture{};
        return false;
    }
    jpeg_create_decompress(&cinfo);
    setsource(cinfo, src, data, size);
    bool ok = decode(cinfo, err, src, out, keep);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        out = KSDecodedPicture{};
    }
    return ok;
}

}  // namespace

bool ksjpegdecode(const uint8_t* data, size_t size, KSDecodedPicture& out) { return decodejpeg(data, size, out, true); }

bool ksjpegchecks(const uint8_t* data, size_t size) {
    KSDecodedPicture none;
    return decodejpeg(data, size, none, false);
}

std::string ksjpegencode(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t quality) {
    if (!pixels || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return {};
    std::string out;
    jpeg_compress_struct cinfo;
    ErrorManager err{};
    Destination dest{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorexit;
    err.pub.output_message = quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        out.clear();
        return out;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = initdestination;
    dest.pub.empty_output_buffer = emptyoutput;
    dest.pub.term_destination = termdestination;
    dest.out = &out;
    cinfo.dest = &dest.pub;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, int(quality < 1 ? 1 : quality > 100 ? 100 : quality), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPARRAY row =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, width * 3, 1);
    while (cinfo.next_scanline < height) {
        const uint32_t* source = pixels + size_t(cinfo.next_scanline) * width;
        JSAMPLE* p = row[0];
        for (uint32_t x = 0; x < width; x++) {
            *p++ = JSAMPLE(source[x] >> 16);
            *p++ = JSAMPLE(source[x] >> 8);
            *p++ = JSAMPLE(source[x]);
        }
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return out;
}

// ---- the image as JPEG ----

KSBitmap* KSImage::decodejpeg(uint16_t depth) {
    if (data.empty()) return nullptr;
    KSDecodedPicture picture;
    if (!ksjpegdecode(data[0].data(), data[0].size(), picture)) return nullptr;
    datawidth = uint16_t(picture.width);
    dataheight = uint16_t(picture.height);
    KSBitmap* bitmap = ksbitmapfrompixels(picture.pixels.data(), picture.width, picture.height);
    picture = KSDecodedPicture{};
    return bitmap ? todisplay(depth, bitmap) : nullptr;
}

uint32_t KSImage::encodejpeg(KSBitmap* bitmap, std::vector<uint8_t>* out, KSStream* stream) {
    if (!bitmap || bitmap->bitsperpixel != 32) return 0;
    // Every pixel as the picture holds it, those a mask hides too: JPEG
    // keeps no mask, and the colours under it are the picture's.
    std::vector<uint32_t> words = picturewords(bitmap);
    return ksdeliver(ksjpegencode(words.data(), bitmap->width, bitmap->height, KSjpegquality), out, stream);
}
