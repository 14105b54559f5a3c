// The movie files the video bundle records.
//
// A movie is a RIFF "AVI " file with one video stream of Motion-JPEG
// frames ("MJPG"), every frame a key frame:
//   RIFF "AVI "
//     LIST "hdrl": "avih" (56 bytes), LIST "strl": "strh" (56), "strf" (a
//       40-byte bitmap header, compression "MJPG", 24 bits)
//     LIST "movi": one "00dc" chunk per frame (the JPEG data, padded to an
//       even length)
//     "idx1": 16 bytes per frame ("00dc", key frame flag 0x10, offset from
//       the "movi" word, length)
// All numbers little-endian. The frame rate is only known at the end: it is
// the frames recorded over the seconds the recording lasted, written into
// the headers when the movie is closed. The file is kept below 2 GB so
// that every offset fits the signed 32-bit fields older readers assume.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace videograb {

class MovieWriter {
public:
    static constexpr uint64_t kLimit = 0x7FFFFFFF;

    explicit MovieWriter(uint64_t limit = kLimit) : limit(limit) {}
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Each gives an error text, empty on success. After an error of add the
    // movie can still be closed with the frames written so far.
    std::string open(const std::string& path, uint32_t width, uint32_t height);
    std::string add(const uint8_t* jpeg, size_t size);
    std::string close(double seconds);

    bool isopen() const { return file != nullptr; }
    uint32_t frames() const { return uint32_t(index.size()); }

private:
    std::string failed(const char* what);

    uint64_t limit;
    std::FILE* file = nullptr;
    std::string path;
    uint32_t width = 0, height = 0;
    uint64_t position = 0;  // where the next chunk goes
    uint32_t largest = 0;
    struct Entry {
        uint32_t offset, size;
    };
    std::vector<Entry> index;
};

}  // namespace videograb
