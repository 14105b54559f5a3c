// The engine's run-length code for stored image data: a sequence of
// packets, each a control byte c and its payload. With bit 7 set the one
// unit that follows repeats c & 0x7F times; with bit 7 clear, c & 0x7F
// units follow as they are. A unit is one byte, or in the 32-bit variant
// one pixel stored most significant byte first. There is no header and no
// terminator: the block's length comes from the record, the decoded length
// from the picture's size. The coder keeps no state between calls.
#pragma once

#include <cstdint>
#include <vector>

namespace KSRLE {

// Codes n bytes.
std::vector<uint8_t> encode(const uint8_t* data, uint32_t n);
// Decodes into out (size bytes); output stops at its end, and a block that
// ends inside a packet stops there, leaving the rest of out as it was.
void decode(const uint8_t* block, uint32_t length, uint8_t* out, uint32_t size);
// Codes the n / 4 whole 32-bit host-order pixels of n bytes.
std::vector<uint8_t> encode32(const uint32_t* pixels, uint32_t n);
// Decodes pixels into out (count words).
void decode32(const uint8_t* block, uint32_t length, uint32_t* out, uint32_t count);

} // namespace KSRLE
