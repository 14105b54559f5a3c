/*
 * Converts video frames between YUYV, JPEG and the Picture layout, which has four bytes per pixel:
 * a zero, then red, green and blue, rows packed without padding. Frames from a camera enter
 * through yuyvtopicture or jpegtopicture; picturetojpeg and scalepicture take the result further.
 * The functions that read or write frame data check sizes before allocating or touching pixels and
 * return an error text, empty on success. Both JPEG functions turn libjpeg's fatal errors into
 * such texts by jumping back to a setjmp point, where they free the library's memory.
 */
#include "pixels.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace videograb {

bool sizeallowed(uint32_t width, uint32_t height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
           uint64_t(width) * height <= kMaxPixels;
}

namespace {

uint8_t clip(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Studio-range BT.601, as webcams deliver it, in 8.8 fixed point.
void yuvtorgb(int y, int u, int v, uint8_t* out) {
    // Adding 128 rounds the later shift by 8. With neutral colour, y = 16 gives 128 >> 8 = 0 and y
    // = 235 gives 65390 >> 8 = 255; brighter values such as 255 reach 278, which is why the
    // results are clipped.
    int c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
    out[0] = 0;
    out[1] = clip((c + 409 * e) >> 8);
    out[2] = clip((c - 100 * d - 208 * e) >> 8);
    out[3] = clip((c + 516 * d) >> 8);
}

// libjpeg reports errors through a function that must not return.
struct JpegError {
    // Must stay the first member: libjpeg knows only the address of mgr, and jpegfail casts it
    // back to the whole structure.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegfail(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    // The text is formatted before the jump, while the library's state is still intact.
    c->err->format_message(c, e->message);
    std::longjmp(e->jump, 1);
}

// Replaces the default handler, which would print warnings to stderr.
void jpegquiet(j_common_ptr, int) {}

}  // namespace

std::string yuyvtopicture(const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                          uint32_t bytesperline, Picture& out) {
    if (!sizeallowed(width, height)) return "bad frame size";
    uint64_t rowneed = (uint64_t(width) + 1) / 2 * 4;
    if (bytesperline < rowneed) return "bad frame size";
    // The last row needs only its pixels, not its padding: 640 x 480 with 1344 bytes a line needs
    // 479 * 1344 + 1280 = 645056 bytes.
    if (!data || uint64_t(height - 1) * bytesperline + rowneed > size) return "frame too short";
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height * 4);
    uint8_t* o = out.pixels.data();
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* row = data + size_t(y) * bytesperline;
        for (uint32_t x = 0; x < width; x++, o += 4) {
            // Each group holds Y0 U Y1 V for two pixels. Pixel 3 lies in the group at byte 4 and
            // takes its Y from byte 6, sharing U at 5 and V at 7 with pixel 2.
            const uint8_t* pair = row + size_t(x / 2) * 4;
            yuvtorgb(pair[(x & 1) ? 2 : 0], pair[1], pair[3], o);
        }
    }
    return {};
}

std::string jpegtopicture(const uint8_t* data, size_t size, Picture& out) {
    // A JPEG stream starts with the marker FF D8; anything else is refused before libjpeg sees it.
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return "frame is not a JPEG picture";
    if (size > UINT32_MAX) return "frame too large";
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegfail;
    err.mgr.emit_message = jpegquiet;
    err.message[0] = 0;
    // Declared before setjmp, because a longjmp past the construction of a vector would skip its
    // destructor.
    std::vector<uint8_t> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::string("bad JPEG frame: ") + err.message;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return "bad JPEG frame";
    }
    // The header alone gives the size, so an oversized picture is refused before decoding starts.
    if (!sizeallowed(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return "bad frame size";
    }
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return "unsupported JPEG colours";
    }
    // Grey pictures are decoded to one component, all others to RGB, whatever colour space the
    // file uses inside.
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    uint32_t w = cinfo.output_width, h = cinfo.output_height;
    int comps = cinfo.output_components;
    if (!sizeallowed(w, h) || (comps != 1 && comps != 3)) {
        jpeg_destroy_decompress(&cinfo);
        return "bad frame size";
    }
    out.width = w;
    out.height = h;
    // From here on out is being filled, so an error during decoding leaves a partial picture in
    // it.
    out.pixels.assign(size_t(w) * h * 4, 0);
    row.resize(size_t(w) * size_t(comps));
    while (cinfo.output_scanline < h) {
        uint32_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        uint8_t* o = out.pixels.data() + size_t(y) * w * 4;
        for (uint32_t x = 0; x < w; x++, o += 4) {
            const uint8_t* p = row.data() + size_t(x) * size_t(comps);
            o[1] = p[0];
            // A grey value is repeated in all three colours.
            o[2] = comps == 3 ? p[1] : p[0];
            o[3] = comps == 3 ? p[2] : p[0];
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return {};
}

std::string picturetojpeg(const Picture& in, int quality, std::vector<uint8_t>& out) {
    // The pixel count must match the sides exactly, since the loop below reads rows by width and
    // height alone.
    if (!sizeallowed(in.width, in.height) || in.pixels.size() != size_t(in.width) * in.height * 4)
        return "bad frame size";
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegfail;
    err.mgr.emit_message = jpegquiet;
    err.message[0] = 0;
    std::vector<uint8_t> row(size_t(in.width) * 3);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return std::string("cannot encode frame: ") + err.message;
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer the library allocates the output itself and enlarges it as needed; the
    // caller has to free it, on the error path too.
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = in.width;
    cinfo.image_height = in.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < in.height) {
        const uint8_t* p = in.pixels.data() + size_t(cinfo.next_scanline) * in.width * 4;
        // The + 1 skips the leading zero byte, as the encoder wants three bytes per pixel.
        for (uint32_t x = 0; x < in.width; x++) std::memcpy(&row[size_t(x) * 3], p + size_t(x) * 4 + 1, 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The length is final only after jpeg_finish_compress has flushed the remaining data.
    out.assign(buffer, buffer + length);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
}

void scalepicture(const Picture& in, uint32_t width, uint32_t height, Picture& out) {
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * height * 4, 0);
    // An empty source leaves the target black.
    if (in.width == 0 || in.height == 0) return;
    for (uint32_t y = 0; y < height; y++) {
        // Takes the nearest source row at or before the scaled position, without blending; columns
        // work the same way. Widening 2 pixels to 3 reads columns 0, 0 and 1. The 64-bit product
        // cannot overflow, and the quotient stays below the source size.
        const uint8_t* row = in.pixels.data() + size_t(uint64_t(y) * in.height / height) * in.width * 4;
        uint8_t* o = out.pixels.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; x++)
            std::memcpy(o + size_t(x) * 4, row + size_t(uint64_t(x) * in.width / width) * 4, 4);
    }
}

}  // namespace videograb
