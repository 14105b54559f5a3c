#include "object/recording.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/gstmovie.h"
#include "object/globalproperties.h"
#include "object/mediaservices.h"
#include "platform/media.h"
#include "script/execcontext.h"
#include "script/handler.h"
#include "script/variable.h"

namespace {

// An input that hands out a rising ramp, a tenth of a second a read.
class RampInput : public KSMediaInput {
public:
    static inline bool opens = true;
    bool open(const char*, uint16_t ch, uint32_t) override {
        channels = ch;
        return opens;
    }
    bool read(std::vector<int16_t>& out) override {
        for (int i = 0; i < 4410; i++, next++)
            for (uint16_t c = 0; c < channels; c++) out.push_back(int16_t(next % 30000));
        return true;
    }
    uint8_t level() const override { return 255; }

private:
    uint16_t channels = 1;
    int next = 0;
};

uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}
uint32_t be16(const std::string& s, size_t at) { return uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); }
uint32_t le32(const std::string& s, size_t at) {
    return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
uint32_t le16(const std::string& s, size_t at) { return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8; }

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string result() {
    if (!KSresultvar) return std::string();
    KSExecContext ep;
    KSresultvar->eval(ep);
    return std::string(ep.gettext().view());
}

class SoundRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ksinstallmediaservices();
        if (!KSresultvar) {
            ownresult = new KSVariable(KSString("KSresult"));
            KSresultvar = ownresult;
        }
        KSmediaservices.newinput = []() -> std::unique_ptr<KSMediaInput> { return std::make_unique<RampInput>(); };
        RampInput::opens = true;
        saved = {KSrecordrate, KSrecordsamplesize, KSrecordchannels, KSrecordformat};
        savedservices = KSmediaservices;
        savedcompression = KSrecordcompression;
        char name[] = "/tmp/recordingXXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override {
        ksstoprecording();
        KSrecordrate = saved.rate;
        KSrecordsamplesize = saved.size;
        KSrecordchannels = saved.channels;
        KSrecordformat = saved.format;
        KSrecordcompression = savedcompression;
        KSmediaservices = savedservices;
        if (ownresult) {
            KSresultvar = nullptr;
            delete ownresult;
        }
        std::string rm = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(rm.c_str()), 0);
    }
    // Records a second (ten reads) into the file.
    std::string second(const std::string& name) {
        std::string path = dir + "/" + name;
        ksrecordsound(path);
        EXPECT_TRUE(KSrecording) << result();
        for (int i = 0; i < 9; i++) ksrecordidle();
        ksstoprecording();  // takes the tenth read
        EXPECT_EQ(result(), "");
        return readfile(path);
    }
    struct {
        double rate;
        uint16_t size, channels, format;
    } saved{};
    std::string dir;
    KSVariable* ownresult = nullptr;
    KSMediaServices savedservices;
    std::string savedcompression;
};

TEST_F(SoundRecording, WritesEachFormatAtTheRateSizeAndChannelsAsked) {
    struct Case {
        uint16_t format;  // 0 aiff, 1 wave, 2 ulaw, 3 movie (QuickTime), 4 movie without the framework (AIFF)
        double rate;
        uint16_t size, channels;
        uint32_t frames;
    } cases[] = {
        {0, 22.05, 8, 1, 22050}, {0, 44.1, 16, 2, 44100}, {1, 11.025, 8, 1, 11025},
        {1, 22.05, 16, 2, 22050}, {2, 8, 16, 1, 8000},    {3, 22.05, 16, 1, 22050},
        {4, 22.05, 16, 1, 22050},
    };
    const char* library = KSgstlibrary;
    for (const Case& c : cases) {
        KSrecordformat = c.format == 4 ? 3 : c.format;
        KSgstlibrary = c.format == 4 ? "/nonexistent/libgstreamer-1.0.so.0" : library;
        KSrecordrate = c.rate;
        KSrecordsamplesize = c.size;
        KSrecordchannels = c.channels;
        std::string f = second("out" + std::to_string(c.format));
        KSgstlibrary = library;
        SCOPED_TRACE(c.format);
        ASSERT_GT(f.size(), 44u);
        uint32_t bits = c.format == 2 ? 8 : c.size;
        uint32_t data = c.frames * c.channels * bits / 8;
        if (c.format == 1) {
            EXPECT_EQ(f.substr(0, 4), "RIFF");
            EXPECT_EQ(le16(f, 22), c.channels);
            EXPECT_EQ(le32(f, 24), uint32_t(c.rate * 1000));
            EXPECT_EQ(le16(f, 34), c.size);
            EXPECT_EQ(le32(f, 40), data);
            EXPECT_EQ(f.size(), 44 + data + (data & 1));
        } else if (c.format == 2) {
            EXPECT_EQ(f.substr(0, 4), ".snd");
            EXPECT_EQ(be32(f, 8), data);
            EXPECT_EQ(be32(f, 12), 1u);
            EXPECT_EQ(be32(f, 16), 8000u);
            EXPECT_EQ(f.size(), 24 + data);
        } else if (c.format == 3) {
            // A QuickTime file: its type box first, the samples inside.
            EXPECT_EQ(f.substr(4, 8), "ftypqt  ");
            EXPECT_GT(f.size(), data);
        } else {
            EXPECT_EQ(f.substr(0, 4), "FORM");
            EXPECT_EQ(f.substr(8, 4), "AIFF");
            EXPECT_EQ(be16(f, 20), c.channels);
            EXPECT_EQ(be32(f, 22), c.frames);
            EXPECT_EQ(be16(f, 26), c.size);
            EXPECT_EQ(f.size(), 54 + data + (data & 1));
        }
    }
}

TEST_F(SoundRecording, ARecordingStartedWhileOneRunsWritesTheFirst) {
    KSrecordformat = 1;
    ksrecordsound(dir + "/first.wav");
    EXPECT_EQ(ksrecordloudness(), 100u);
    ksrecordsound(dir + "/second.wav");
    EXPECT_TRUE(KSrecording);
    EXPECT_EQ(readfile(dir + "/first.wav").substr(0, 4), "RIFF");
    ksstoprecording();
    EXPECT_FALSE(KSrecording);
    EXPECT_EQ(ksrecordloudness(), 0u);
    EXPECT_EQ(readfile(dir + "/second.wav").substr(0, 4), "RIFF");
}

TEST_F(SoundRecording, FailuresSayWhyAndLeaveNothingRunning) {
    RampInput::opens = false;
    ksrecordsound(dir + "/none.aiff");
    EXPECT_FALSE(KSrecording);
    EXPECT_EQ(result(), "error -1 starting recording");
    RampInput::opens = true;
    // A destination in a folder that does not exist.
    ksrecordsound(dir + "/no/such/folder.aiff");
    ksrecordidle();
    ksstoprecording();
    EXPECT_FALSE(KSrecording);
    EXPECT_EQ(result().rfind("error ", 0), 0u);
    EXPECT_NE(result().find("exporting recording"), std::string::npos);
    // Stopping with nothing recording changes nothing.
    ksstoprecording();
    EXPECT_FALSE(KSrecording);
}

// An encoder standing in for the framework's: a byte a sample for mu-law
// and A-law; IMA ADPCM in blocks (256 bytes of 505 frames in WAVE, Apple's
// 34-byte packets of 64 frames a channel in AIFF-C), the last one whole.
class FakeEncoder : public KSMediaSoundWriter {
public:
    FakeEncoder(const std::string& code, KSMediaContainer container, uint16_t channels)
        : ima(code == "ima4"), aifc(container == MC_AIFC), channels(channels) {}
    bool write(const uint8_t*, size_t length) override {
        frames += length / (2u * channels);
        return true;
    }
    bool finish() override {
        size_t size = frames * channels;
        if (ima && aifc) size = (frames + 63) / 64 * 34 * channels;
        if (ima && !aifc) size = (frames + 504) / 505 * 256;
        bytes.assign(size, 0x55);
        return true;
    }
    const std::vector<uint8_t>& encoded() const override { return bytes; }
    uint32_t blockalign() const override { return ima && !aifc ? 256 : 0; }

private:
    bool ima, aifc;
    uint16_t channels;
    size_t frames = 0;
    std::vector<uint8_t> bytes;
};

// The chunks of a RIFF or FORM file by their type: where their data starts
// and its size; empty when a chunk runs past the end.
std::vector<std::pair<std::string, std::pair<size_t, uint32_t>>> chunks(const std::string& f, bool big) {
    std::vector<std::pair<std::string, std::pair<size_t, uint32_t>>> out;
    size_t at = 12;
    while (at + 8 <= f.size()) {
        const uint32_t size = big ? be32(f, at + 4) : le32(f, at + 4);
        if (size > f.size() - at - 8) return {};
        out.push_back({f.substr(at, 4), {at + 8, size}});
        at += 8 + size + (size & 1);
    }
    return out;
}

// AIFF-C and WAVE files framed around the encoder's bytes: every chunk
// within the file and the file's own size right, the compression named,
// the frames counted (in packets for AIFF-C's IMA ADPCM), and WAVE's data
// kept even.
TEST_F(SoundRecording, CompressedSoundIsFramedAsAiffcAndWave) {
    KSmediaservices.canencode = [](const std::string&, KSMediaContainer) { return true; };
    KSmediaservices.newsoundwriter = [](const std::string&, const std::string& code, KSMediaContainer container,
                                        uint32_t, uint16_t channels, uint16_t) -> std::unique_ptr<KSMediaSoundWriter> {
        return std::make_unique<FakeEncoder>(code, container, channels);
    };
    struct Case {
        uint16_t format;  // 0 aiff, 1 wave
        const char* code;
        double rate;
        uint16_t channels;
        uint32_t count;  // COMM's frames or packets, WAVE's "fact"
        uint32_t data;   // the encoded bytes
        uint16_t tag;    // WAVE's format tag
    } cases[] = {
        {0, "ulaw", 22.05, 1, 22050, 22050, 0},
        {0, "alaw", 11.025, 2, 11025, 22050, 0},
        {0, "ima4", 22.05, 2, 345, 345 * 34 * 2, 0},
        {1, "ulaw", 22.05, 2, 22050, 44100, 7},
        // An odd count of frames: a frame of silence keeps the data even.
        {1, "alaw", 11.025, 1, 11025, 11026, 6},
        {1, "ima4", 22.05, 1, 22050, 44 * 256, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.format ? " wave" : " aiff"));
        KSrecordformat = c.format;
        KSrecordrate = c.rate;
        KSrecordchannels = c.channels;
        KSrecordcompression = c.code;
        const std::string f = second(std::string("c") + c.code + std::to_string(c.format));
        ASSERT_GT(f.size(), 12u);
        const bool aiff = c.format == 0;
        EXPECT_EQ(f.substr(0, 4), aiff ? "FORM" : "RIFF");
        EXPECT_EQ(f.substr(8, 4), aiff ? "AIFC" : "WAVE");
        EXPECT_EQ(aiff ? be32(f, 4) : le32(f, 4), f.size() - 8);
        const auto list = chunks(f, aiff);
        ASSERT_FALSE(list.empty());
        auto find = [&](const char* type) {
            for (const auto& ch : list)
                if (ch.first == type) return ch.second;
            ADD_FAILURE() << "no " << type << " chunk";
            return std::pair<size_t, uint32_t>{0, 0};
        };
        if (aiff) {
            const auto comm = find("COMM");
            EXPECT_EQ(be16(f, comm.first), c.channels);
            EXPECT_EQ(be32(f, comm.first + 2), c.count);
            EXPECT_EQ(f.substr(comm.first + 18, 4), c.code);
            const auto ssnd = find("SSND");
            EXPECT_EQ(ssnd.second, 8 + c.data);
        } else {
            const auto fmt = find("fmt ");
            EXPECT_EQ(le16(f, fmt.first), c.tag);
            EXPECT_EQ(le16(f, fmt.first + 2), c.channels);
            EXPECT_EQ(le32(f, find("fact").first), c.count);
            const auto data = find("data");
            EXPECT_EQ(data.second, c.data);
            EXPECT_EQ(data.second % 2, 0u);
        }
    }
}

// A compressed recording that cannot be written as asked: a format changed
// while recording to one that cannot hold the compression is written
// uncompressed and says so; an encoder or a movie writer that cannot be had
// writes nothing and says so (a movie does not become a plain AIFF file).
TEST_F(SoundRecording, CompressionThatCannotBeWrittenSaysSo) {
    static bool writers = true;
    // FLAC only in movies.
    KSmediaservices.canencode = [](const std::string& code, KSMediaContainer container) {
        return code != "flac" || container == MC_MOVIE;
    };
    KSmediaservices.newsoundwriter = [](const std::string&, const std::string& code, KSMediaContainer container,
                                        uint32_t, uint16_t channels, uint16_t) -> std::unique_ptr<KSMediaSoundWriter> {
        if (!writers) return nullptr;
        return std::make_unique<FakeEncoder>(code, container, channels);
    };
    const std::string unsupported = "error " + std::to_string(ENOTSUP) + " exporting recording";
    const std::string failed = "error " + std::to_string(EIO) + " exporting recording";
    struct Case {
        const char* what;
        uint16_t format, laterformat;  // 0 aiff, 1 wave, 3 movie
        const char* code;
        bool writers;
        std::string result;
        const char* starts;  // the file's first bytes; empty: no file
    } cases[] = {
        {"a movie's FLAC in WAVE", 3, 1, "flac", true, unsupported, "RIFF"},
        {"no encoder for WAVE", 1, 1, "ulaw", false, failed, ""},
        {"no encoder for AIFF-C", 0, 0, "alaw", false, failed, ""},
        {"no writer for the movie", 3, 3, "ulaw", false, failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writers = c.writers;
        KSrecordformat = c.format;
        KSrecordcompression = c.code;
        const std::string path = dir + "/" + std::to_string(&c - cases);
        ksrecordsound(path);
        ASSERT_TRUE(KSrecording) << result();
        KSrecordformat = c.laterformat;
        ksstoprecording();
        EXPECT_EQ(result(), c.result);
        const std::string f = readfile(path);
        EXPECT_EQ(f.substr(0, 4), c.starts);
        // WAVE's tag of plain samples.
        if (!f.empty()) {
            EXPECT_EQ(le16(f, 20), 1u);
        }
    }
    writers = true;
}

}  // namespace
