// The sound files the media layer reads itself: RIFF WAVE with PCM samples,
// AIFF and uncompressed AIFC, and the ".snd" (AU) files with linear or
// mu-law samples. Parsing finds the sample bytes and their layout inside
// the file's bytes; every offset and size read from the file is checked
// against the file's length, and a file whose samples would run past its
// end keeps only the whole frames it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum KSSampleEncoding : uint8_t {
    SE_SIGNED_BE,  // two's complement, most significant byte first
    SE_SIGNED_LE,  // two's complement, least significant byte first
    SE_UNSIGNED,   // 8-bit samples centred on 128
    SE_MULAW,      // 8-bit G.711 mu-law
};

struct KSSoundLayout {
    KSSampleEncoding encoding = SE_SIGNED_BE;
    uint16_t channels = 1;
    uint16_t bytespersample = 2;  // 1 to 4
    uint32_t rate = 8000;         // frames per second, at least 1
    size_t offset = 0;            // of the first sample byte in the file
    size_t length = 0;            // sample bytes, a whole number of frames
    uint32_t framesize() const { return uint32_t(channels) * bytespersample; }
    uint64_t frames() const { return framesize() ? length / framesize() : 0; }
};

// Finds the samples of a WAVE, AIFF, AIFC or ".snd" file; false for any
// other file, a compressed one, or one whose headers do not fit its bytes.
bool ksparsesoundfile(std::string_view bytes, KSSoundLayout& out);

// The 16-bit linear value of a G.711 mu-law byte.
int16_t ksmulawtolinear(uint8_t byte);
// The G.711 mu-law byte of a 16-bit linear value.
uint8_t kslineartomulaw(int16_t sample);

// Appends count frames from frame first (stopping at the end of the
// samples) as interleaved 16-bit native samples, each scaled by
// volume/256 (256: unchanged).
void ksdecodeframes(std::string_view bytes, const KSSoundLayout& layout, uint64_t first, uint64_t count,
                    uint32_t volume, std::vector<int16_t>& out);

// The value of the 80-bit IEEE 754 extended number at p (ten bytes, most
// significant first), truncated to an integer and kept within 0 and
// 0xFFFFFFFF; 0 for a negative, infinite or undefined value.
uint32_t ksextendedtouint(const uint8_t* p);
// The 80-bit extended form of an integer.
void ksuinttoextended(uint32_t value, uint8_t out[10]);
