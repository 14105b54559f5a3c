/*
 * Writes JPEG frames into an AVI file whose totals become known only at the end. open writes a
 * header with placeholder numbers to reserve its space, add appends one chunk per frame and
 * remembers its offset and size in memory, and close writes the index from those entries, then
 * goes back to the start and overwrites the header with the real numbers. The position member
 * follows the end of the chunks and is the base for index offsets, sizes and the limit check.
 */
#include "moviefile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace videograb {

namespace {

constexpr uint32_t kHeaderSize = 224;  // up to and including the "movi" word
constexpr uint32_t kMoviWord = 220;    // where the "movi" word sits
constexpr uint32_t kKeyFrame = 0x10;

struct Bytes {
    std::vector<uint8_t> data;
    void word(const char* fourcc) { data.insert(data.end(), fourcc, fourcc + 4); }
    void u32(uint32_t v) {
        // Shifting puts the low byte first whatever the byte order of the machine.
        for (int i = 0; i < 4; i++) data.push_back(uint8_t(v >> (8 * i)));
    }
    void u16(uint16_t v) {
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
    }
};

// The header with the numbers known at the end (zero while recording).
std::vector<uint8_t> header(uint32_t width, uint32_t height, uint32_t frames, double fps, uint32_t largest,
                            uint64_t filesize, uint64_t movisize) {
    // The rate is stored as a fraction, rate over scale, to keep three decimals: 12.5 frames a
    // second become 12500 / 1000, and 80000 microseconds per frame.
    uint32_t rate = uint32_t(std::lround(fps * 1000)), scale = 1000;
    uint32_t usperframe = uint32_t(std::lround(1e6 / fps));
    Bytes b;
    b.word("RIFF");
    // A RIFF size does not count its own eight bytes of name and length.
    b.u32(uint32_t(filesize - 8));
    b.word("AVI ");
    b.word("LIST");
    // Sizes here are fixed sums: 4 for "hdrl", 8 + 56 for "avih" and 8 + 116 for the "strl" list
    // make 192. A field added or removed below must change these and the two header constants.
    b.u32(192);
    b.word("hdrl");
    b.word("avih");
    b.u32(56);
    b.u32(usperframe);
    b.u32(uint32_t(std::min<double>(double(largest) * fps, UINT32_MAX)));  // max bytes a second
    b.u32(0);                                                             // padding granularity
    b.u32(0x10);                                                          // has an index
    b.u32(frames);
    b.u32(0);  // initial frames
    b.u32(1);  // streams
    b.u32(largest);
    b.u32(width);
    b.u32(height);
    for (int i = 0; i < 4; i++) b.u32(0);
    b.word("LIST");
    // 4 for "strl", 8 + 56 for "strh" and 8 + 40 for "strf" make 116.
    b.u32(116);
    b.word("strl");
    b.word("strh");
    b.u32(56);
    b.word("vids");
    b.word("MJPG");
    b.u32(0);  // flags
    b.u16(0);  // priority
    b.u16(0);  // language
    b.u32(0);  // initial frames
    b.u32(scale);
    b.u32(rate);
    b.u32(0);  // start
    b.u32(frames);
    b.u32(largest);
    b.u32(0xFFFFFFFF);  // default quality
    b.u32(0);           // sample size: frames vary
    b.u16(0);
    b.u16(0);
    b.u16(uint16_t(width));
    b.u16(uint16_t(height));
    b.word("strf");
    b.u32(40);
    b.u32(40);
    b.u32(width);
    b.u32(height);
    b.u16(1);
    b.u16(24);
    b.word("MJPG");
    b.u32(width * height * 3);
    for (int i = 0; i < 4; i++) b.u32(0);
    b.word("LIST");
    b.u32(uint32_t(movisize));
    b.word("movi");
    return b.data;
}

}  // namespace

MovieWriter::~MovieWriter() {
    // A movie nobody closed is still finished, with the fallback frame rate because its length is
    // unknown; a write error is lost here.
    if (file) close(0);
}

std::string MovieWriter::failed(const char* what) {
    return std::string("cannot ") + what + " movie file: " + std::strerror(errno);
}

std::string MovieWriter::open(const std::string& where, uint32_t w, uint32_t h) {
    if (file) return "a movie is already being recorded";
    // The stream header stores both sides in 16-bit fields.
    if (w == 0 || h == 0 || w > UINT16_MAX || h > UINT16_MAX) return "bad movie size";
    if (where.empty()) return "no movie file given";
    // Cleared so that failed does not report an older, unrelated error.
    errno = 0;
    file = std::fopen(where.c_str(), "wb");
    if (!file) return failed("open");
    path = where;
    width = w;
    height = h;
    index.clear();
    largest = 0;
    std::vector<uint8_t> start = header(w, h, 0, 25, 0, kHeaderSize, kHeaderSize - kMoviWord);
    if (std::fwrite(start.data(), 1, start.size(), file) != start.size()) {
        std::string e = failed("write");
        std::fclose(file);
        file = nullptr;
        return e;
    }
    position = kHeaderSize;
    return {};
}

std::string MovieWriter::add(const uint8_t* jpeg, size_t size) {
    if (!file) return "no movie is being recorded";
    // Chunks start at even offsets, so 1001 bytes take up 1002; the chunk's length field still
    // says 1001.
    uint64_t padded = (uint64_t(size) + 1) & ~uint64_t(1);
    // The frame, its index entry, and the index's own header must fit.
    uint64_t after = position + 8 + padded + 8 + 16 * (uint64_t(index.size()) + 1);
    // For a first frame of 1001 bytes this is 224 + 8 + 1002 + 8 + 16 = 1258. Checking before
    // writing keeps room for the index, so a full movie can still be closed.
    if (after > limit) return "movie file is full";
    uint8_t head[8] = {'0', '0', 'd', 'c', uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                       uint8_t(size >> 24)};
    static const uint8_t pad = 0;
    errno = 0;
    if (std::fwrite(head, 1, 8, file) != 8 || (size && std::fwrite(jpeg, 1, size, file) != size) ||
        (padded != size && std::fwrite(&pad, 1, 1, file) != 1))
        return failed("write");
    // Offsets count from the "movi" word, so the first frame has 224 - 220 = 4.
    index.push_back({uint32_t(position - kMoviWord), uint32_t(size)});
    largest = std::max(largest, uint32_t(size));
    position += 8 + padded;
    return {};
}

std::string MovieWriter::close(double seconds) {
    if (!file) return "no movie is being recorded";
    uint32_t n = frames();
    // 50 frames over 4 seconds give 12.5. Without frames or a positive duration the rate is 25.
    double fps = n && seconds > 0 ? n / seconds : 25;
    // Written as a negated range so that a NaN also falls back to 25.
    if (!(fps >= 0.01 && fps <= 1000)) fps = 25;
    Bytes idx;
    idx.word("idx1");
    idx.u32(n * 16);
    for (const Entry& e : index) {
        idx.word("00dc");
        idx.u32(kKeyFrame);
        idx.u32(e.offset);
        idx.u32(e.size);
    }
    uint64_t total = position + idx.data.size();
    std::vector<uint8_t> top = header(width, height, n, fps, largest, total, position - kMoviWord);
    errno = 0;
    std::string error;
    // The index follows the last chunk, and only then does the file go back to the start; the new
    // header has the same length as the first one and so replaces it exactly.
    if (std::fwrite(idx.data.data(), 1, idx.data.size(), file) != idx.data.size() ||
        std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(top.data(), 1, top.size(), file) != top.size() ||
        std::fflush(file) != 0)
        error = failed("write");
    // Closing may flush data and fail as well, but an earlier error is the one kept.
    if (std::fclose(file) != 0 && error.empty()) error = failed("write");
    file = nullptr;
    index.clear();
    return error;
}

}  // namespace videograb
