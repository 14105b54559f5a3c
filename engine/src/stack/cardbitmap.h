// The pictures of imported card stacks: two 1-bit bitmaps (a mask and an
// image) each compressed as a byte-code whose opcodes write bytes of the
// output and whose completed rows may then be transformed by an XOR mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A plain 1-bit bitmap: rows of rowbytes bytes, top row first, the most
// significant bit of a byte the leftmost pixel; a set bit is black.
struct KSBitPlane {
    uint32_t width = 0;  // a multiple of 32 for decoded pictures
    uint32_t height = 0;
    uint32_t rowbytes = 0;
    std::vector<uint8_t> bits;

    KSBitPlane() = default;
    KSBitPlane(uint32_t w, uint32_t h) : width(w), height(h), rowbytes((w + 7) / 8), bits(size_t(rowbytes) * h) {}
    bool empty() const { return bits.empty(); }
    bool get(uint32_t x, uint32_t y) const {
        return x < width && y < height && (bits[size_t(y) * rowbytes + x / 8] & (0x80 >> (x % 8))) != 0;
    }
    void set(uint32_t x, uint32_t y) {
        if (x < width && y < height) bits[size_t(y) * rowbytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
};

// The largest side a decoded picture may have: rectangles come from the
// file, and a damaged one must not ask for gigabytes.
constexpr uint32_t KSmaxbitmapside = 8192;

// Expands one compressed bitmap of size bytes into a width by height plane
// (width a multiple of 8). It never fails as a whole: an unknown opcode,
// output past the end of the plane or data that ends early adds a line to
// the log and gives the rows decoded so far (the rest white). A side of 0
// or above KSmaxbitmapside gives an empty plane and a log line.
KSBitPlane ksdecodecardbitmap(const uint8_t* data, size_t size, uint32_t width, uint32_t height, std::string& log);

// The 8-byte pattern memory that one opcode sets and another fills rows
// from. It lasts for the engine's run, shared by every picture decoded;
// this puts back its first contents.
void ksresetbitmappatterns();
