// The picture coders on plain memory: GIF decoding and encoding, JPEG and
// PNG through libjpeg and libpng, and the readers of BMP, XBM, XPM and
// netpbm files. The image control's members turn what these answer into
// colour tables, bitmaps and pixmaps; nothing here knows the screen.
//
// Pixels are 32-bit words in host order: alpha in bits 24 to 31, red 16 to
// 23, green 8 to 15, blue 0 to 7. Masks are 1 bit a pixel, rows of
// (width + 7) / 8 bytes, the leftmost pixel in the most significant bit, a
// set bit opaque.
//
// Every size, count, offset and code read from a file is checked against
// the data: a damaged or hostile file makes the coder fail (or stop where
// the damage starts, for GIF frames), never read past its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "script/rectangles.h"

class KSStream;

// An RGB colour with 8-bit channels.
struct KSRGB {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const KSRGB&) const = default;
};

inline uint32_t ksrgbword(KSRGB c) { return 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; }

inline size_t ksmaskstride(uint32_t width) { return (size_t(width) + 7) / 8; }
inline bool ksmaskbit(const std::vector<uint8_t>& mask, size_t stride, uint32_t x, uint32_t y) {
    return (mask[y * stride + x / 8] >> (7 - x % 8)) & 1;
}

// ---- GIF ----

// A decoded GIF: the logical screen's size, the colour table in force once
// decoding ended (the screen's table, the file's or one of black entries,
// less a transparent entry no frame came for), the number of frames, and
// with the collecting decoder one picture per frame composed as it is to be
// shown.
struct KSGifPicture {
    struct Frame {
        std::vector<uint32_t> pixels;  // width x height; 0 outside the mask
        std::vector<uint8_t> mask;     // empty when the frame has none
        uint16_t delay = 1;            // hundredths of a second, at least 1
    };
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t ncolors = 0;
    std::vector<KSRGB> colors;  // ncolors entries
    int32_t dropped = -1;       // the entry of the screen's table left out, or -1
    uint32_t framecount = 0;
    std::vector<Frame> frames;
};

// A frame as the decoder hands it on: the screen's width x height words as
// composed (valid during the call; pixels outside the mask are to be shown
// as 0), the mask (null when the frame has none) and the delay.
struct KSGifFrame {
    const uint32_t* pixels;
    const std::vector<uint8_t>* mask;
    uint16_t delay;
};

// Decodes every frame of a GIF file, handing each to the sink (none only
// checks the frames and counts them; no picture of the screen's size is
// made). False, with the picture untouched, when the data is shorter than a
// header; otherwise true with the frames whose data reached all their
// pixels before the end of the data, a frame cut short or the first damage.
// With constantmask every frame takes the first frame's mask. Memory goes
// with the data: a frame's indexes as its data reaches them, and one canvas
// of the screen's size once a frame is whole.
bool ksgifdecode(const uint8_t* data, size_t size, bool constantmask, KSGifPicture& out,
                 const std::function<void(const KSGifFrame&)>& sink);
// The same, keeping every frame in out.frames.
bool ksgifdecode(const uint8_t* data, size_t size, bool constantmask, KSGifPicture& out);

// Writes colours into the table the decoder answers (the screen's), in
// place in the file: a file without one gets one. False when the data is
// shorter than a header.
bool ksgifsetcolors(std::vector<uint8_t>& file, const std::vector<KSRGB>& colors);

// One frame as GIF: indexes (width x height, one a pixel) into colors, and
// a mask (empty: opaque). Indexes under clear mask bits are replaced by the
// transparent index (one past the colours) in place. Answers the file.
std::string ksgifencode(std::vector<uint32_t>& indexes, uint16_t width, uint16_t height,
                        const std::vector<KSRGB>& colors, const std::vector<uint8_t>& mask);

// ---- JPEG and PNG ----

struct KSDecodedPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    // The 32-bit path: pixels (alpha 0xFF unless the file had alpha).
    std::vector<uint32_t> pixels;
    // The indexed path (PNG of at most 8 bits a pixel): one index a pixel
    // into colors; pixels stays empty.
    std::vector<uint8_t> indexes;
    std::vector<KSRGB> colors;
    std::vector<uint8_t> mask;   // empty when every pixel is opaque
    std::vector<uint8_t> alpha;  // one byte a pixel, when some are partly transparent
    bool hasalpha = false;       // the file had an alpha channel or transparent entries
};

// Baseline or progressive JPEG to RGB pixels; false (after a line on
// standard error) when libjpeg refuses the data, when the size its header
// declares is past the pixel budget or more than its data can hold, or when
// its coded data ends or breaks before the picture does (libjpeg would make
// the rest from nothing). The pixels grow with the rows decoded.
bool ksjpegdecode(const uint8_t* data, size_t size, KSDecodedPicture& out);
// Whether ksjpegdecode would make a picture of the data, decoded a row at a
// time and nothing kept.
bool ksjpegchecks(const uint8_t* data, size_t size);
// The size a JPEG's header declares, read without decoding; false (after
// the same line on standard error) where ksjpegdecode would refuse the
// header.
bool ksjpegsize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);
// RGB pixels (bits 0 to 23 of each word) as JPEG at a quality of 1 to 100;
// empty on failure.
std::string ksjpegencode(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t quality);

// PNG through libpng, with gamma against the screen's gamma. False (after a
// line on standard error) when libpng refuses the data, or when its rows
// need more bytes than its image data could unpack to.
bool kspngdecode(const uint8_t* data, size_t size, double screengamma, KSDecodedPicture& out);
// Whether kspngdecode would make a picture of the data, read a row at a
// time and nothing kept.
bool kspngchecks(const uint8_t* data, size_t size, double screengamma);
// Writes colours into the palette of a palette PNG, as the decoder shows
// them at that screen gamma (the palette entries made so that the decoder's
// gamma gives them back), with the chunk's check value made again. False
// when the file has no palette.
bool kspngsetcolors(std::vector<uint8_t>& file, const std::vector<KSRGB>& colors, double screengamma);
// Pixel mode: RGBA words (alpha in the top byte, not premultiplied) as an
// RGB-with-alpha PNG. Empty on failure.
std::string kspngencodepixels(const uint32_t* pixels, uint32_t width, uint32_t height, double screengamma);
// Palette mode: indexes into colors; with a mask, an extra white entry is
// fully transparent and the pixels under clear mask bits take it.
std::string kspngencodepalette(const std::vector<uint32_t>& indexes, uint32_t width, uint32_t height,
                               const std::vector<KSRGB>& colors, const std::vector<uint8_t>& mask,
                               double screengamma);

// ---- BMP, XBM, XPM, netpbm ----

// What the readers answer: 0 read, 2 not read.
enum : uint32_t { KSREAD_OK = 0, KSREAD_FAILED = 2 };

// A picture read from a file: 32-bit pixels, or a one-bit plane (bits set
// for black) for XBM and the P1/P4 netpbm kinds.
struct KSReadPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // 32-bit kinds
    std::vector<uint8_t> bits;     // one-bit kinds
    // 32-bit kinds with transparent pixels (XPM "None"): rows of
    // (width + 7) / 8 bytes, 0 bits transparent; empty when there are none.
    std::vector<uint8_t> mask;
    bool onebit = false;
    int32_t hotx = 0;  // hot spot as the file gives it (BMP, XBM)
    int32_t hoty = 0;
    bool hashot = false;
    std::string name;  // XBM: the identifier the file names
};

uint32_t ksreadbmp(KSStream& s, KSReadPicture& out);
uint32_t ksreadxbm(KSStream& s, KSReadPicture& out);
uint32_t ksreadxpm(KSStream& s, KSReadPicture& out);
// With mask set only the one-bit kinds are accepted.
uint32_t ksreadnetpbm(KSStream& s, bool mask, KSReadPicture& out);

// The largest picture a reader or decoder makes, in pixels, and the most
// pixels all the frames of one GIF may hold together.
constexpr uint64_t KS_MAX_PICTURE_PIXELS = uint64_t(1) << 26;

// ---- between the coders and the image control ----

struct KSBitmap;
struct KSColor;

// A new 32-bit bitmap of the screen holding the pixels (its channel masks
// set: the words are 0xAARRGGBB whatever the screen); null when none can
// be had.
KSBitmap* ksbitmapfrompixels(const uint32_t* pixels, uint32_t width, uint32_t height);
// A new 1-bit bitmap of the screen holding packed mask rows.
KSBitmap* ksbitmapfrommask(const std::vector<uint8_t>& mask, uint32_t width, uint32_t height);
// The words of a 32-bit bitmap, row by row; the packed rows of a 1-bit one.
std::vector<uint32_t> kswordsofbitmap(const KSBitmap* bitmap);
std::vector<uint8_t> ksmaskofbitmap(const KSBitmap* bitmap);
// Writes the words back into a 32-bit bitmap.
void ksputwords(KSBitmap* bitmap, const std::vector<uint32_t>& words);
// A colour's top bytes, and a colour made from 8-bit channels (b x 257).
KSRGB ksrgbofcolor(const KSColor& c);
KSColor kscolorofrgb(KSRGB c);
// Hands an encoded file to the caller's buffer (appended) or stream;
// answers its size, or 0 when it is empty or the stream refused it.
uint32_t ksdeliver(const std::string& file, std::vector<uint8_t>* out, KSStream* stream);

struct KSWindowShape;
// The outline of a window shape: its pixels at least half opaque.
std::vector<KSRectangle> ksshapeoutline(const KSWindowShape& shape);

// Fills in the image services the commands call (object/imageservices.h).
void ksinstallimageservices();
