// A capture session driven as the application's scripts drive it, with
// frames from a stand-in for the camera: frames recorded into the movie
// and shown in the video image, the stream running while either needs it,
// and failures of the source or the movie file told in the result while
// the session goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <fstream>
#include <iterator>

#include "session.h"
#include "videofixture.h"

using namespace videograb;

namespace {

struct Frame {
    Picture picture;
    std::vector<uint8_t> jpeg;  // Motion JPEG: the frame as sent
    std::string error;          // a failing read
};

class FakeSource : public FrameSource {
public:
    std::string openerror;
    Format kind = Format::yuyv;
    bool running = false, opened = false;
    std::deque<Frame> frames;

    std::string open(Settings& s) override {
        if (!openerror.empty()) return openerror;
        opened = true;
        s.format = kind;
        return {};
    }
    void close() override { opened = running = false; }
    std::string start() override {
        running = true;
        return {};
    }
    void stop() override { running = false; }
    bool streaming() const override { return running; }
    int next(Picture& p, std::vector<uint8_t>& jpeg, std::string& error) override {
        if (frames.empty()) return 0;
        Frame f = frames.front();
        frames.pop_front();
        if (!f.error.empty()) {
            error = f.error;
            return -1;
        }
        p = f.picture;
        jpeg = f.jpeg;
        return 1;
    }
    Format format() const override { return kind; }
    uint32_t width() const override { return 8; }
    uint32_t height() const override { return 4; }
};

Picture filled(uint8_t r, uint8_t g, uint8_t b) {
    Picture p;
    p.width = 8;
    p.height = 4;
    for (int i = 0; i < 32; i++) p.pixels.insert(p.pixels.end(), {0, r, g, b});
    return p;
}

Frame frame(Format kind, uint8_t shade, size_t padding = 0) {
    Frame f;
    f.picture = filled(shade, 255 - shade, 128);
    if (kind == Format::mjpeg) {
        picturetojpeg(f.picture, 95, f.jpeg);
        f.jpeg.resize(f.jpeg.size() + padding, 0);
    }
    return f;
}

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

// The frames of a movie file, as stored.
std::vector<std::vector<uint8_t>> movieframes(const std::string& path) {
    std::vector<uint8_t> b = slurp(path);
    std::vector<std::vector<uint8_t>> out;
    if (b.size() < 224) return out;
    size_t at = 224, end = 216 + 4 + u32(b, 216);
    while (at + 8 <= end && at + 8 <= b.size()) {
        uint32_t n = u32(b, at + 4);
        out.emplace_back(b.begin() + long(at + 8), b.begin() + long(at + 8 + n));
        at += 8 + ((n + 1) & ~1u);
    }
    EXPECT_EQ(u32(b, 48), out.size()) << "frames in the header";
    return out;
}

class VideoSession : public VideoEngineTest {
protected:
    void SetUp() override {
        VideoEngineTest::SetUp();
        auto s = std::make_unique<FakeSource>();
        source = s.get();
        session = std::make_unique<Session>(std::move(s));
        session->setengine(engine);
        path = ::testing::TempDir() + "/session" + std::to_string(getpid()) + ".avi";
    }
    void TearDown() override {
        session.reset();
        std::remove(path.c_str());
        VideoEngineTest::TearDown();
    }
    void recordthree(Format kind);
    FakeSource* source = nullptr;
    std::unique_ptr<Session> session;
    std::string path;
};

}  // namespace

// Three frames recorded and shown: packed 4:2:2 frames are encoded, a
// camera's JPEG goes into the movie as it came.
void VideoSession::recordthree(Format kind) {
    makestack("vid", 16, 8);
    source->kind = kind;
    ASSERT_EQ(session->initialize({"vid", "qt", "0,0,16,8"}), "");
    EXPECT_FALSE(source->running);
    EXPECT_EQ(session->idle(), "");  // nothing streams yet
    ASSERT_EQ(session->record({path}), "");
    EXPECT_TRUE(source->running);
    std::vector<Frame> sent;
    for (uint8_t shade : {10, 120, 240}) {
        sent.push_back(frame(kind, shade));
        source->frames.push_back(sent.back());
        EXPECT_EQ(session->idle(), "");
    }
    EXPECT_EQ(session->idle(), "");  // no frame ready
    // The last frame, doubled to the image's size.
    std::string shown = imagedata("vid");
    ASSERT_EQ(shown.size(), 16u * 8 * 4);
    EXPECT_NEAR(uint8_t(shown[1]), 240, 6);
    EXPECT_NEAR(uint8_t(shown[2]), 15, 6);
    EXPECT_NEAR(uint8_t(shown[shown.size() - 1]), 128, 6);
    EXPECT_EQ(session->stoprecording(), "");
    EXPECT_FALSE(source->running);
    std::vector<std::vector<uint8_t>> stored = movieframes(path);
    ASSERT_EQ(stored.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        if (kind == Format::mjpeg) {
            EXPECT_EQ(stored[i], sent[i].jpeg);
        }
        Picture back;
        ASSERT_EQ(jpegtopicture(stored[i].data(), stored[i].size(), back), "");
        EXPECT_EQ(back.width, 8u);
        EXPECT_NEAR(back.pixels[1], sent[i].picture.pixels[1], 6) << i;
    }
    EXPECT_EQ(session->close(), "");
}

TEST_F(VideoSession, RecordsAndShowsPackedFrames) { recordthree(Format::yuyv); }
TEST_F(VideoSession, RecordsAndShowsJpegFrames) { recordthree(Format::mjpeg); }

// The stream runs while a preview or a recording needs it.
TEST_F(VideoSession, StreamFollowsPreviewAndRecording) {
    makestack("vid", 8, 4);
    ASSERT_EQ(session->initialize({"vid", "qt", "0,0,8,4"}), "");
    ASSERT_EQ(session->preview(), "");
    ASSERT_EQ(session->record({path}), "");
    EXPECT_EQ(session->record({path}), "already recording");
    session->stoppreview();
    EXPECT_TRUE(source->running);
    source->frames.push_back(frame(Format::yuyv, 50));
    EXPECT_EQ(session->idle(), "");
    session->stoprecording();
    EXPECT_FALSE(source->running);
    EXPECT_EQ(movieframes(path).size(), 1u);
    // Connecting again ends a recording first, with a whole file.
    ASSERT_EQ(session->record({path}), "");
    source->frames.push_back(frame(Format::yuyv, 60));
    source->frames.push_back(frame(Format::yuyv, 70));
    session->idle();
    session->idle();
    ASSERT_EQ(session->initialize({"vid", "qt", "0,0,8,4"}), "");
    EXPECT_EQ(movieframes(path).size(), 2u);
    EXPECT_FALSE(source->running);
}

TEST_F(VideoSession, FailuresGoToTheResult) {
    makestack("vid", 8, 4);
    source->openerror = "no video device /dev/video0";
    EXPECT_EQ(session->initialize({"vid", "qt", "0,0,8,4"}), "no video device /dev/video0");
    EXPECT_EQ(session->idle(), "video grabber is not initialized");
    EXPECT_EQ(session->record({path}), "video grabber is not initialized");
    source->openerror.clear();

    // A frame that cannot be read is told, and the next one comes through.
    ASSERT_EQ(session->initialize({"vid", "qt", "0,0,8,4"}), "");
    ASSERT_EQ(session->preview(), "");
    source->frames.push_back({{}, {}, "capture failed: No such device"});
    source->frames.push_back(frame(Format::yuyv, 200));
    EXPECT_EQ(session->idle(), "capture failed: No such device");
    EXPECT_EQ(session->idle(), "");

    // No image to show the frames in.
    ASSERT_EQ(session->initialize({"gone", "qt", "0,0,8,4"}), "");
    ASSERT_EQ(session->preview(), "");
    source->frames.push_back(frame(Format::yuyv, 200));
    EXPECT_EQ(session->idle(), "no image \"recorder\" in stack \"gone\"");

    // A movie that cannot be opened, and one the disk has no room for: the
    // recording ends and the preview goes on.
    ASSERT_EQ(session->initialize({"vid", "qt", "0,0,8,4"}), "");
    EXPECT_EQ(session->record({"/no/such/folder/m.avi"}), "cannot open movie file: No such file or directory");
    EXPECT_EQ(session->record({""}), "no movie file given");
    if (access("/dev/full", W_OK) == 0) {
        source->kind = Format::mjpeg;
        ASSERT_EQ(session->initialize({"vid", "qt", "0,0,8,4"}), "");
        ASSERT_EQ(session->preview(), "");
        ASSERT_EQ(session->record({"/dev/full"}), "");
        source->frames.push_back(frame(Format::mjpeg, 30, 200000));
        source->frames.push_back(frame(Format::mjpeg, 40));
        EXPECT_EQ(session->idle(), "cannot write movie file: No space left on device");
        EXPECT_EQ(session->idle(), "");
        EXPECT_TRUE(source->running);
        EXPECT_EQ(session->stoprecording(), "");
    }
}
