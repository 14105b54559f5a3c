/*
 * Checks how sound and video clips are imported from bytes and how they survive a save and a load.
 * The input files are put together in memory by the small byte writers, so each header field can
 * be set, or broken, by itself. Import tests compare the decoded format, rate and samples with a
 * table. Record tests save a clip to a memory stream, cut the record into the shape the loader
 * expects and read it into a fresh clip.
 */
#include "controls/audioclip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "controls/videoclip.h"
#include "object/stream.h"
#include "script/keywordids.h"
#include "../enginefixture.h"

namespace {

// Most significant byte first, as the .snd and AIFF headers want it: be32(8000) gives 00 00 1F 40.
// The casts keep the low eight bits of each shift.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
// Least significant byte first, for the WAVE headers: le32(8000) gives 40 1F 00 00.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }

// Builds a WAVE file with a 16-byte format chunk followed by the data chunk. The RIFF size is left
// at 0, and the byte rate and block alignment are mere fillers, so the import tests hold only if
// the reader works from the channels, rate, bits and chunk sizes.
std::string wave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data) {
    std::string fmt = le16(1) + le16(channels) + le32(rate) + le32(rate) + le16(1) + le16(bits);
    return "RIFF" + le32(0) + "WAVEfmt " + le32(uint32_t(fmt.size())) + fmt + "data" +
           le32(uint32_t(data.size())) + data;
}

// The save function is passed in so that audio and video clips can share this. The bytes are
// copied into a string before the stream that holds them is closed.
std::string record(KSObject& o, KSIOStatus (*save)(KSObject&, KSStream&)) {
    KSStream* s = KSStream::memory();
    EXPECT_EQ(save(o, *s), IO_NORMAL);
    std::string out(s->data().view());
    KSStream::close(s);
    return out;
}

// A record as the loader meets it: without the tag that chose the class,
// and followed by the next record's tag, as in a file (the loader looks one
// tag ahead for property sets).
std::string body(const std::string& record) { return record.substr(1) + record[0]; }

// The cast is unchecked: this one may be given only a KSAudioClip, and the next only a
// KSVideoClip.
KSIOStatus saveaudio(KSObject& o, KSStream& s) { return static_cast<KSAudioClip&>(o).save(s); }
KSIOStatus savevideo(KSObject& o, KSStream& s) { return static_cast<KSVideoClip&>(o).save(s); }

class Clips : public EngineTest {};

} // namespace

TEST_F(Clips, ImportReadsEachHeader) {
    // The 80-bit extended 8000: exponent 16383 + 12, mantissa 8000 << 51.
    const std::string rate8000 = std::string("\x40\x0B\xFA\x00\x00\x00\x00\x00\x00\x00", 10);
    // The sound chunk counts 12 bytes: two 4-byte fields, both 0, and then one stereo frame of
    // 16-bit samples, "abcd".
    const std::string aiff = "FORM" + be32(0) + "AIFF" + "COMM" + be32(18) + be16(2) + be32(1) + be16(16) +
                             rate8000 + "SSND" + be32(12) + be32(0) + be32(0) + "abcd";
    struct Case {
        const char* what;
        std::string bytes;
        // The sample size is in bytes, so 24 bits give 3. The rate is held in 16 bits, up to
        // 65535, which is why higher rates have to be brought down.
        uint16_t format, channels, samplesize, rate;
        std::string samples;
    };
    // A .snd header of six 4-byte fields takes 24 bytes, so the offset 28 in the first row skips
    // "xxxx". At 96 kHz the pairs 00 02, 80 80 and FF FD average to 01, 80 and FE, and the odd
    // last sample 10 is kept as it is. At 192 kHz the left channel goes 100, 300, 500, 700 to 200,
    // 600 to 400, and the right one -1, -3, -5, -7 to -2, -6 to -4, which is 0xFFFC. Bytes without
    // a known header become samples at 11000.
    const Case cases[] = {
        {"snd mu-law", ".snd" + be32(28) + be32(4) + be32(1) + be32(8000) + be32(1) + "xxxxwxyz", AF_MULAW, 1, 1,
         8000, "wxyz"},
        {"snd 24-bit", ".snd" + be32(24) + be32(6) + be32(4) + be32(22050) + be32(2) + "abcdef", AF_SIGNED, 2, 3,
         22050, "abcdef"},
        {"snd unknown encoding keeps the defaults", ".snd" + be32(24) + be32(1) + be32(99) + be32(100) + be32(1) + "q",
         AF_SIGNED, 1, 1, 100, "q"},
        {"aiff", aiff, AF_SIGNED, 2, 2, 8000, "abcd"},
        {"wave 16-bit", wave(1, 44100, 16, "abcd"), AF_UNSIGNED, 1, 2, 44100, "abcd"},
        // Rates past 16 bits are halved until they fit, each pair of frames
        // averaged: 96000 becomes 48000; 8-bit samples are unsigned.
        {"wave 96 kHz", wave(1, 96000, 8, std::string("\x00\x02\x80\x80\xFF\xFD\x10", 7)), AF_UNSIGNED, 1, 1,
         48000, std::string("\x01\x80\xFE\x10", 4)},
        // 192 kHz stereo 16-bit little-endian, halved twice: one frame of
        // the average of four.
        {"wave 192 kHz stereo", wave(2, 192000, 16, le16(100) + le16(0xFFFF) + le16(300) + le16(0xFFFD) +
                                                      le16(500) + le16(0xFFFB) + le16(700) + le16(0xFFF9)),
         AF_UNSIGNED, 2, 2, 48000, le16(400) + le16(0xFFFC)},
        // big-endian 16-bit AIFF-style samples through ".snd" at 88.2 kHz
        {"snd 88.2 kHz", ".snd" + be32(24) + be32(4) + be32(3) + be32(88200) + be32(1) + be16(0xFFF0) + be16(16),
         AF_SIGNED, 1, 2, 44100, be16(0)},
        {"raw", "no header at all", AF_SIGNED, 1, 1, 11000, "no header at all"},
    };
    for (const Case& c : cases) {
        // The checks below do not say which row they belong to, so the trace adds its name to a
        // failure.
        SCOPED_TRACE(c.what);
        KSAudioClip clip;
        ASSERT_TRUE(clip.import(KSString("/some/where/sound.x"), c.bytes));
        EXPECT_EQ(std::string(clip.getname().view()), "sound.x");
        EXPECT_EQ(clip.getformat(), c.format);
        EXPECT_EQ(clip.getchannels(), c.channels);
        EXPECT_EQ(clip.getsamplesize(), c.samplesize);
        EXPECT_EQ(clip.getrate(), c.rate);
        EXPECT_EQ(clip.getsamples(), c.samples);
    }
}

// Bytes that open with a known signature but are damaged must be refused, not taken as raw samples
// the way "no header at all" is above. The order of chunks matters too: a WAVE file whose data
// precedes its format is refused although both chunks are whole.
TEST_F(Clips, ImportRefusesBrokenHeaders) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"snd offset past the end", ".snd" + be32(400) + be32(4) + be32(1) + be32(8000) + be32(1)},
        {"snd header cut", ".snd" + be32(24) + be32(4)},
        {"aiff without SSND", "FORM" + be32(0) + "AIFF" + "COMM" + be32(2) + "xx"},
        {"aiff SSND cut", "FORM" + be32(0) + "AIFF" + "SSND" + be32(100) + "xx"},
        {"wave without data", "RIFF" + le32(0) + "WAVE" + "junk" + le32(4) + "abcd" + std::string(12, ' ')},
        {"wave chunk past the end", "RIFF" + le32(0) + "WAVE" + "junk" + le32(1000) + std::string(20, ' ')},
        // A header that says no rate or no channels: no sound to play.
        {"wave rate 0", wave(1, 0, 8, "abcd")},
        {"wave without channels", wave(0, 8000, 8, "abcd")},
        {"wave data before its format", "RIFF" + le32(0) + "WAVE" + "data" + le32(4) + "abcd" + "fmt " + le32(16) +
                                             le16(1) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8)},
        {"snd rate 0", ".snd" + be32(24) + be32(2) + be32(2) + be32(0) + be32(1) + "ab"},
        {"snd without channels", ".snd" + be32(24) + be32(2) + be32(2) + be32(8000) + be32(0) + "ab"},
        {"aiff without channels", "FORM" + be32(0) + "AIFF" + "COMM" + be32(18) + be16(0) + be32(1) + be16(8) +
                                      std::string("\x40\x0B\xFA\x00\x00\x00\x00\x00\x00\x00", 10) + "SSND" +
                                      be32(10) + be32(0) + be32(0) + "ab"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        KSAudioClip clip;
        EXPECT_FALSE(clip.import(KSString("x"), bytes));
    }
}

// Follows one mu-law clip through conversion, saving, the loudness property and loading, then
// loads a damaged record. The steps build on each other, as the size of the first record is the
// measure for the later ones.
TEST_F(Clips, AudioRecordKeepsTheImportedSamples) {
    KSAudioClip clip;
    ASSERT_TRUE(clip.import(KSString("a.au"), ".snd" + be32(24) + be32(2) + be32(1) + be32(8000) + be32(1) +
                                                  std::string("\x80\x00", 2)));
    // Taken before the conversion and at the default loudness, to be compared with the later
    // records.
    const std::string before = record(clip, saveaudio);
    // The form made for playing is put aside for the file.
    clip.convertulaw();
    EXPECT_EQ(clip.getformat(), AF_UNSIGNED);
    // The mu-law bytes 80 and 00 stand for the largest positive and negative amplitudes, so they
    // land near the two ends of the unsigned range, at 253 and 2.
    EXPECT_EQ(clip.getsamples(), std::string("\xFD\x02", 2));
    EXPECT_EQ(record(clip, saveaudio), before);
    // Saving has an effect on the clip as well: it is back in its imported form afterwards.
    EXPECT_EQ(clip.getformat(), AF_MULAW);

    // The loudness is stored only when it is not 100, and read back.
    KSExecContext ep;
    ep.copysvalue(KSString("150"));
    ASSERT_TRUE(clip.setprop(0, P_PLAY_LOUDNESS, ep, KSString(), KSString(), false));
    // 150 is accepted but limited to 100, so the record stays as short as before.
    EXPECT_EQ(clip.getloudness(), 100);
    EXPECT_EQ(record(clip, saveaudio).size(), before.size());
    ep.copysvalue(KSString("40"));
    ASSERT_TRUE(clip.setprop(0, P_PLAY_LOUDNESS, ep, KSString(), KSString(), false));
    const std::string loud = record(clip, saveaudio);
    // The two extra bytes are the stored loudness.
    EXPECT_EQ(loud.size(), before.size() + 2);
    const std::string loudbody = body(loud);
    KSStream* s = KSStream::fakeopen(KSString(loudbody));
    KSAudioClip back;
    EXPECT_EQ(back.load(*s, "2.7"), IO_NORMAL);
    KSStream::close(s);
    EXPECT_EQ(back.getloudness(), 40);
    EXPECT_EQ(back.getsamples(), std::string("\x80\x00", 2));
    EXPECT_EQ(back.getformat(), AF_MULAW);

    // A size larger than the record holds is refused, not allocated.
    std::string damaged = before.substr(1);
    // The size field is found by its value, 2, together with the two samples that follow it.
    // Without a match the replace below would throw, hence the assertion.
    const size_t at = damaged.find(be32(2) + std::string("\x80\x00", 2));
    ASSERT_NE(at, std::string::npos);
    // Only the four bytes of the size change. They now claim 2147483647 bytes of samples where two
    // follow.
    damaged.replace(at, 4, be32(0x7FFFFFFF));
    KSStream* h = KSStream::fakeopen(KSString(damaged));
    KSAudioClip bad;
    EXPECT_NE(bad.load(*h, "2.7"), IO_NORMAL);
    KSStream::close(h);
}

TEST_F(Clips, VideoRecordAndTemporaryFile) {
    KSVideoClip clip;
    // A clip without data has nothing to write, so no path comes back.
    EXPECT_FALSE(clip.writetempfile());
    ASSERT_TRUE(clip.import(KSString("/x/movie.mov"), "moviebytes"));
    EXPECT_EQ(std::string(clip.getname().view()), "movie.mov");
    KSExecContext ep;
    ep.copysvalue(KSString("1.5"));
    ASSERT_TRUE(clip.setprop(0, P_SCALE, ep, KSString(), KSString(), false));
    const std::string rec = record(clip, savevideo);
    // The scale is stored in units of 1/65535: 98302 for 1.5.
    EXPECT_NE(rec.find(be32(98302)), std::string::npos);
    const std::string videobody = body(rec);
    KSStream* s = KSStream::fakeopen(KSString(videobody));
    KSVideoClip back;
    EXPECT_EQ(back.load(*s, "2.7"), IO_NORMAL);
    KSStream::close(s);
    // 1.5 * 65535 is 98302.5 and the half is dropped on saving, so the scale read back is slightly
    // below 1.5.
    EXPECT_DOUBLE_EQ(back.getscale(), 98302 / 65535.0);
    EXPECT_EQ(back.getdata(), "moviebytes");

    std::optional<std::string> path = clip.writetempfile();
    ASSERT_TRUE(path);
    FILE* f = std::fopen(path->c_str(), "rb");
    ASSERT_TRUE(f);
    // Zeroed and larger than the data: the read stops at 10 bytes only if the file holds no more,
    // and the zero after them ends the string compared below.
    char buf[32] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 10u);
    std::fclose(f);
    // The file outlives the call that made it, so the test removes it, after closing it because
    // some platforms will not remove an open file.
    std::remove(path->c_str());
    EXPECT_EQ(std::string(buf), "moviebytes");
}
