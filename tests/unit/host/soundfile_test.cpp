/*
 * Builds small WAVE, AIFF and AU files in memory and checks the layout parsed from them, the
 * inputs refused and the samples decoded. The builders take sizes and frame counts apart from the
 * data, so a header can claim more or less than the bytes that follow. A parsed layout tells the
 * decoder where and how to read; the decoding test fills one in by hand. The movie tests play a
 * built wave against the real clock: they sleep, call idle and gather what happened in one
 * KSMovieEvents.
 */
#include "host/soundfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "host/movie.h"

namespace {

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }

// Samples start at byte 44: 12 for the RIFF head, 24 for the fmt chunk, 8 for the data chunk's
// head. Only that last head carries datasize; the RIFF size counts the bytes really there.
std::string wave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data, uint32_t datasize) {
    std::string fmt = le16(1) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                      le16(uint16_t(channels * bits / 8)) + le16(bits);
    std::string body = "WAVEfmt " + le32(uint32_t(fmt.size())) + fmt + "data" + le32(datasize) + data;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

// One channel of 16 bits. Samples start at 54: 12 for the FORM head, 8 + 18 for COMM, 8 for the
// SSND head and 8 for its two zero fields. A four-letter compression lengthens COMM and moves them
// to 58.
std::string aiff(const char* kind, const std::string& compression, uint32_t frames, uint32_t rate,
                 const std::string& data) {
    uint8_t ext[10];
    ksuinttoextended(rate, ext);
    std::string comm = be16(1) + be32(frames) + be16(16) + std::string(reinterpret_cast<char*>(ext), 10) + compression;
    std::string ssnd = be32(0) + be32(0) + data;
    std::string body = std::string(kind) + "COMM" + be32(uint32_t(comm.size())) + comm + "SSND" +
                       be32(uint32_t(ssnd.size())) + ssnd;
    return "FORM" + be32(uint32_t(body.size())) + body;
}

// The header is 24 bytes; a larger offset leaves room for a note, which the caller puts in front
// of the samples in data.
std::string au(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels,
               const std::string& data) {
    return ".snd" + be32(offset) + be32(size) + be32(encoding) + be32(rate) + be32(channels) + data;
}

} // namespace

TEST(SoundFile, ReadsTheLayoutOfEachFormat) {
    struct Case {
        const char* what;
        std::string bytes;
        KSSampleEncoding encoding;
        uint16_t channels, bytespersample;
        uint32_t rate;
        size_t offset, length;
    };
    const std::string four(4, '\x10');
    // In the cut wave, 6 bytes hold one whole frame of 4, so 2 are dropped. One AIFF frame of 2
    // bytes leaves half of the data unused. An AU size of 0xFFFFFFFF means unknown: the samples
    // run from 28 to the end, past the note "abcd".
    const Case cases[] = {
        {"wave 8-bit", wave(1, 8000, 8, four, 4), SE_UNSIGNED, 1, 1, 8000, 44, 4},
        {"wave 16-bit stereo", wave(2, 44100, 16, four, 4), SE_SIGNED_LE, 2, 2, 44100, 44, 4},
        // A data chunk longer than the file keeps the whole frames there are.
        {"wave cut short", wave(2, 8000, 16, std::string(6, 'x'), 400), SE_SIGNED_LE, 2, 2, 8000, 44, 4},
        {"aiff", aiff("AIFF", "", 2, 11025, four), SE_SIGNED_BE, 1, 2, 11025, 54, 4},
        {"aifc sowt", aiff("AIFC", "sowt", 2, 8000, four), SE_SIGNED_LE, 1, 2, 8000, 58, 4},
        // The frame count in the header limits the samples.
        {"aiff frames", aiff("AIFF", "", 1, 8000, four), SE_SIGNED_BE, 1, 2, 8000, 54, 2},
        {"au mu-law", au(24, 4, 1, 8000, 1, four), SE_MULAW, 1, 1, 8000, 24, 4},
        {"au 16-bit unknown size", au(28, 0xFFFFFFFF, 3, 22050, 2, "abcd" + four), SE_SIGNED_BE, 2, 2, 22050, 28, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KSSoundLayout l;
        ASSERT_TRUE(ksparsesoundfile(c.bytes, l));
        EXPECT_EQ(l.encoding, c.encoding);
        EXPECT_EQ(l.channels, c.channels);
        EXPECT_EQ(l.bytespersample, c.bytespersample);
        EXPECT_EQ(l.rate, c.rate);
        EXPECT_EQ(l.offset, c.offset);
        EXPECT_EQ(l.length, c.length);
    }
}

TEST(SoundFile, RefusesWhatItCannotRead) {
    const std::string four(4, '\x10');
    // A data chunk that is too long is cut to the file, but a junk chunk that runs past the end is
    // refused, as no samples can follow it. An AU offset must lie between the end of the 24-byte
    // header and the end of the file: 8 and 1000 both miss.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "hello, this is no sound"},
        {"wave without fmt", "RIFF" + le32(12) + "WAVEdata" + le32(4) + four},
        {"wave of 12 bits", wave(1, 8000, 12, four, 4)},
        {"wave of no channels", wave(0, 8000, 16, four, 4)},
        {"wave of rate 0", wave(1, 0, 16, four, 4)},
        {"wave chunk past the end", "RIFF" + le32(100) + "WAVEjunk" + le32(1000) + four},
        {"aifc compressed", aiff("AIFC", "ima4\0\0", 2, 8000, four)},
        {"aiff without SSND", "FORM" + be32(4) + "AIFF"},
        {"au offset past the end", au(1000, 4, 1, 8000, 1, four)},
        {"au offset inside the header", au(8, 4, 1, 8000, 1, four)},
        {"au unknown encoding", au(24, 4, 27, 8000, 1, four)},
        {"au header cut", ".snd" + be32(24)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        KSSoundLayout l;
        EXPECT_FALSE(ksparsesoundfile(bytes, l));
    }
}

TEST(SoundFile, MuLawAndExtendedNumbers) {
    // G.711: 0xFF and 0x7F are the two zeros, 0x80 and 0x00 the extremes.
    EXPECT_EQ(ksmulawtolinear(0xFF), 0);
    EXPECT_EQ(ksmulawtolinear(0x7F), 0);
    EXPECT_EQ(ksmulawtolinear(0x80), 32124);
    EXPECT_EQ(ksmulawtolinear(0x00), -32124);
    // Encoding has to undo decoding exactly, so a sample that came from mu-law loses nothing when
    // it is written back.
    for (int b = 0; b < 256; b++) {
        if (b == 0x7F) continue;  // negative zero comes back as positive zero
        EXPECT_EQ(kslineartomulaw(ksmulawtolinear(uint8_t(b))), b) << b;
    }
    for (uint32_t v : {1u, 8000u, 44100u, 96000u, 0xFFFFFFFFu}) {
        uint8_t ext[10];
        ksuinttoextended(v, ext);
        EXPECT_EQ(ksextendedtouint(ext), v);
    }
    // Sign bit set, exponent 0x400E - 0x3FFF = 15, mantissa 0xAC44: -44100, which is held at 0.
    const uint8_t negative[10] = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    // Exponent 0x403F - 0x3FFF = 64, so 2 to the 64th, which is held at the largest 32-bit value.
    const uint8_t huge[10] = {0x40, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ksextendedtouint(negative), 0u);
    EXPECT_EQ(ksextendedtouint(huge), 0xFFFFFFFFu);
}

TEST(SoundFile, DecodesFramesAsSixteenBits) {
    KSSoundLayout l;
    l.encoding = SE_UNSIGNED;
    l.channels = 2;
    l.bytespersample = 1;
    l.length = 4;
    std::vector<int16_t> out;
    // Ten frames are asked for, but 4 bytes of two channels hold two. Unsigned samples centre on
    // 0x80, so 0xFF is 127 above it; 256 is full volume.
    ksdecodeframes(std::string_view("\x80\xff\x00\x80", 4), l, 0, 10, 256, out);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 127 * 256, -128 * 256, 0}));
    out.clear();
    // A layout claiming more than the bytes hold reads only what is there.
    l.length = 400;
    // Half volume: 127 * 128 rather than 127 * 256.
    ksdecodeframes(std::string_view("\x80\xff", 2), l, 0, 100, 128, out);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 127 * 128}));
}

TEST(Movie, ClockCallbacksAndEnd) {
    // 800 frames at 8000 per second: a tenth of a second, 60 time units.
    std::unique_ptr<KSMovie> m = KSMovie::openbytes(wave(1, 8000, 8, std::string(800, '\x80'), 800));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->duration(), 60);
    EXPECT_EQ(m->timescale(), 600u);
    ASSERT_EQ(m->tracks().size(), 1u);
    EXPECT_EQ(m->tracks()[0].mediatype, "soun");
    const uint32_t early = m->addcallback(10);
    const uint32_t late = m->addcallback(50);
    // A jump past a callback sends nothing.
    m->settime(30);
    // Four times 600 units a second: the 30 units left take 12.5 ms.
    m->setrate(4);
    KSMovieEvents e;
    // The bound makes a movie that never ends fail the checks below instead of hanging the test.
    for (int i = 0; i < 200 && !e.ended; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m->idle(e);
    }
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.callbacks, std::vector<uint32_t>{late});
    EXPECT_EQ(m->gettime(), 60);
    EXPECT_FALSE(m->isplaying());
    // Playing again from the end starts at the beginning; backwards play
    // passes callbacks the other way.
    m->setrate(-4);
    KSMovieEvents back;
    for (int i = 0; i < 200 && !back.ended; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m->idle(back);
    }
    EXPECT_EQ(back.callbacks, (std::vector<uint32_t>{late, early}));
    EXPECT_EQ(m->gettime(), 0);
}

TEST(Movie, LoopsInsideTheSelection) {
    std::unique_ptr<KSMovie> m = KSMovie::openbytes(wave(1, 8000, 8, std::string(800, '\x80'), 800));
    ASSERT_TRUE(m);
    const uint32_t cb = m->addcallback(25);
    // A start and a length: units 20 to 30, with the callback in the middle.
    m->setselection(20, 10);
    m->setplayselection(true);
    m->setlooping(true);
    m->setrate(4);  // a lap of 10 units takes about 4 ms
    KSMovieEvents e;
    // At least 60 ms in all, some 14 laps. Asking for only two callbacks leaves room for sleeps
    // that run long.
    for (int i = 0; i < 20; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        m->idle(e);
        EXPECT_GE(m->gettime(), 20);
        EXPECT_LE(m->gettime(), 30);
    }
    EXPECT_TRUE(e.looped);
    EXPECT_FALSE(e.ended);
    EXPECT_GE(std::count(e.callbacks.begin(), e.callbacks.end(), cb), 2);
}
