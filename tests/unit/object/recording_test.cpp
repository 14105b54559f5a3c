#include "object/recording.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
        char name[] = "/tmp/recordingXXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override {
        ksstoprecording();
        KSrecordrate = saved.rate;
        KSrecordsamplesize = saved.size;
        KSrecordchannels = saved.channels;
        KSrecordformat = saved.format;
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

}  // namespace
