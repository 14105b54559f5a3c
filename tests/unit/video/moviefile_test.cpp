// The video external's movie files: a RIFF AVI file of Motion-JPEG frames,
// read back here field by field (frame count, sizes, rate, every index
// entry pointing at its frame), and what happens when the file cannot be
// written or grows too large.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "moviefile.h"

using namespace videograb;

namespace {

std::string temppath(const char* name) {
    return ::testing::TempDir() + "/" + name + std::to_string(getpid());
}

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

std::string word(const std::vector<uint8_t>& b, size_t at) {
    return std::string(reinterpret_cast<const char*>(&b.at(at)), 4);
}

std::vector<uint8_t> frame(size_t size, uint8_t fill) {
    std::vector<uint8_t> f(size, fill);
    if (size >= 2) f[0] = 0xFF, f[1] = 0xD8;
    return f;
}

// Walks the file as a reader would and checks it against the frames
// written.
void checkmovie(const std::string& path, uint32_t width, uint32_t height,
                const std::vector<std::vector<uint8_t>>& frames, double fps) {
    std::vector<uint8_t> b = slurp(path);
    ASSERT_GE(b.size(), 224u);
    EXPECT_EQ(word(b, 0), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(word(b, 8), "AVI ");
    EXPECT_EQ(word(b, 12), "LIST");
    EXPECT_EQ(word(b, 20), "hdrl");
    EXPECT_EQ(word(b, 24), "avih");
    EXPECT_EQ(u32(b, 32), uint32_t(1e6 / fps + 0.5));
    EXPECT_EQ(u32(b, 32 + 12) & 0x10, 0x10u);  // has an index
    EXPECT_EQ(u32(b, 32 + 16), frames.size());
    EXPECT_EQ(u32(b, 32 + 24), 1u);  // one stream
    EXPECT_EQ(u32(b, 32 + 32), width);
    EXPECT_EQ(u32(b, 32 + 36), height);
    size_t strl = 24 + 8 + 56;  // after avih
    EXPECT_EQ(word(b, strl), "LIST");
    EXPECT_EQ(word(b, strl + 8), "strl");
    size_t strh = strl + 12;
    EXPECT_EQ(word(b, strh), "strh");
    EXPECT_EQ(word(b, strh + 8), "vids");
    EXPECT_EQ(word(b, strh + 12), "MJPG");
    EXPECT_NEAR(double(u32(b, strh + 8 + 24)) / u32(b, strh + 8 + 20), fps, 0.001);
    EXPECT_EQ(u32(b, strh + 8 + 32), frames.size());
    size_t strf = strh + 8 + 56;
    EXPECT_EQ(word(b, strf), "strf");
    EXPECT_EQ(u32(b, strf + 8 + 4), width);
    EXPECT_EQ(u32(b, strf + 8 + 8), height);
    EXPECT_EQ(word(b, strf + 8 + 16), "MJPG");
    size_t movi = 20 + u32(b, 16);
    ASSERT_EQ(word(b, movi), "LIST");
    ASSERT_EQ(word(b, movi + 8), "movi");
    size_t idx = movi + 8 + u32(b, movi + 4);
    ASSERT_EQ(word(b, idx), "idx1");
    ASSERT_EQ(u32(b, idx + 4), 16 * frames.size());
    EXPECT_EQ(idx + 8 + 16 * frames.size(), b.size());
    // The chunks in order, and the index entries pointing at them.
    size_t at = movi + 12;
    for (size_t i = 0; i < frames.size(); i++) {
        ASSERT_EQ(word(b, at), "00dc") << i;
        ASSERT_EQ(u32(b, at + 4), frames[i].size()) << i;
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), b.begin() + long(at + 8))) << i;
        size_t entry = idx + 8 + 16 * i;
        EXPECT_EQ(word(b, entry), "00dc");
        EXPECT_EQ(u32(b, entry + 4), 0x10u);
        EXPECT_EQ(movi + 8 + u32(b, entry + 8), at) << i;
        EXPECT_EQ(u32(b, entry + 12), frames[i].size());
        at += 8 + ((frames[i].size() + 1) & ~size_t(1));
    }
    EXPECT_EQ(at, idx);
}

}  // namespace

// Frames of odd and even lengths (odd ones padded), the rate from the
// frames over the seconds; an empty movie is a valid file too.
TEST(VideoMovie, WritesAReadableFile) {
    std::string path = temppath("movie.avi");
    for (size_t n : {0, 1, 3}) {
        std::vector<std::vector<uint8_t>> frames;
        MovieWriter m;
        ASSERT_EQ(m.open(path, 320, 240), "");
        EXPECT_EQ(m.open(path, 320, 240), "a movie is already being recorded");
        for (size_t i = 0; i < n; i++) {
            frames.push_back(frame(101 + 50 * i, uint8_t(i + 1)));
            ASSERT_EQ(m.add(frames.back().data(), frames.back().size()), "");
        }
        EXPECT_EQ(m.frames(), n);
        ASSERT_EQ(m.close(n ? 1.5 : 0), "");
        EXPECT_FALSE(m.isopen());
        checkmovie(path, 320, 240, frames, n ? n / 1.5 : 25);
        EXPECT_EQ(m.add(frames.empty() ? nullptr : frames[0].data(), 0), "no movie is being recorded");
    }
    std::remove(path.c_str());
}

// A movie that would pass its size limit stops taking frames; what was
// written stays a valid file.
TEST(VideoMovie, StopsAtItsLimit) {
    std::string path = temppath("full.avi");
    MovieWriter m(224 + 2 * (8 + 100) + 8 + 2 * 16);
    std::vector<std::vector<uint8_t>> frames = {frame(100, 1), frame(100, 2)};
    ASSERT_EQ(m.open(path, 16, 16), "");
    EXPECT_EQ(m.add(frames[0].data(), 100), "");
    EXPECT_EQ(m.add(frames[1].data(), 100), "");
    EXPECT_EQ(m.add(frames[1].data(), 100), "movie file is full");
    EXPECT_EQ(m.add(frames[1].data(), 2), "movie file is full");
    ASSERT_EQ(m.close(1), "");
    checkmovie(path, 16, 16, frames, 2);
    std::remove(path.c_str());
}

TEST(VideoMovie, ReportsFilesItCannotWrite) {
    MovieWriter m;
    EXPECT_EQ(m.open("/no/such/folder/movie.avi", 16, 16),
              "cannot open movie file: No such file or directory");
    EXPECT_FALSE(m.isopen());
    EXPECT_EQ(m.open("", 16, 16), "no movie file given");
    EXPECT_EQ(m.open(temppath("x"), 0, 16), "bad movie size");
    EXPECT_EQ(m.open(temppath("x"), 16, 70000), "bad movie size");
    // A full disk: the error shows when the data reaches it, at the latest
    // when the movie is closed.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(m.open("/dev/full", 16, 16), "");
        std::vector<uint8_t> f = frame(100000, 3);
        std::string e = m.add(f.data(), f.size());
        std::string c = m.close(1);
        EXPECT_EQ(e.empty() ? c : e, "cannot write movie file: No space left on device");
        EXPECT_FALSE(m.isopen());
    }
}

// An outside reader agrees: file(1) names the container, the size, the rate
// and the codec.
TEST(VideoMovie, AnOutsideReaderAgrees) {
    if (access("/usr/bin/file", X_OK) != 0) GTEST_SKIP() << "file(1) is not installed";
    std::string path = temppath("outside.avi");
    MovieWriter m;
    ASSERT_EQ(m.open(path, 64, 48), "");
    std::vector<uint8_t> f = frame(300, 7);
    for (int i = 0; i < 10; i++) ASSERT_EQ(m.add(f.data(), f.size()), "");
    ASSERT_EQ(m.close(0.5), "");
    std::string said;
    if (FILE* p = popen(("/usr/bin/file -b '" + path + "'").c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p)) said += line;
        pclose(p);
    }
    EXPECT_EQ(said, "RIFF (little-endian) data, AVI, 64 x 48, 20.00 fps, video: Motion JPEG\n");
    std::remove(path.c_str());
}
