// Sound encoding through GStreamer for recordings: the encoders the
// machine's GStreamer offers, each under a four-character code, and a
// writer that feeds them 16-bit samples. A movie goes into a file through
// a muxer; for the engine's own AIFF-C and WAVE files the encoded bytes
// come back to be framed by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The files a recording can be: AIFF-C, WAVE, a movie.
enum KSGstContainer : uint8_t { GC_AIFC, GC_WAVE, GC_MOVIE };

struct KSGstEncoder {
    const char* code;  // four characters
    const char* name;
};

// The encoders installed, in a fixed order: mu-law "ulaw", A-law "alaw",
// IMA ADPCM "ima4", FLAC "flac", Vorbis "vorb", Opus "opus"; empty without
// GStreamer. An encoder is listed when at least one container can be
// written with it.
std::vector<KSGstEncoder> ksgstencoders();
// Whether a container of that kind can be written with the encoder of
// that code ("raw " is no encoder: only a movie needs GStreamer for it).
bool ksgstcanencode(const std::string& code, KSGstContainer container);

class KSGstSoundWriter {
public:
    KSGstSoundWriter() = default;
    KSGstSoundWriter(const KSGstSoundWriter&) = delete;
    KSGstSoundWriter& operator=(const KSGstSoundWriter&) = delete;
    ~KSGstSoundWriter();
    // Samples of bits 8 (unsigned) or 16 (signed, little-endian),
    // interleaved. GC_MOVIE writes the file at path (a QuickTime movie, or
    // an Ogg file for FLAC and Vorbis, which QuickTime files cannot hold
    // here); the other containers keep the encoded bytes. False when
    // GStreamer, the encoder or the muxer cannot be had.
    bool open(const std::string& path, const std::string& code, KSGstContainer container, uint32_t rate,
              uint16_t channels, uint16_t bits);
    bool write(const uint8_t* bytes, size_t length);
    // Ends the stream and waits until everything is encoded (and the file
    // complete).
    bool finish();

    // After finish, for AIFF-C and WAVE: the encoded bytes, and the block
    // size the encoder gave them (0 when it named none).
    const std::vector<uint8_t>& encoded() const { return bytes; }
    uint32_t blockalign() const { return align; }

private:
    void close();
    // Takes the encoded bytes waiting at the sink.
    void collect();
    void* pipeline = nullptr;
    void* source = nullptr;
    void* sink = nullptr;  // the application sink of the encoded bytes
    uint32_t rate = 0;
    uint32_t framesize = 1;
    uint64_t written = 0;  // frames handed over
    uint32_t padframes = 0;  // the frames of the encoder's blocks, when it needs them whole
    bool failed = false;
    std::vector<uint8_t> bytes;
    uint32_t align = 0;
};
