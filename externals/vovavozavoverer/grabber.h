// A video device read through Video4Linux2: memory-mapped streaming
// buffers, polled without waiting so that the scripts' idle calls pace it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixels.h"
#include "settings.h"

namespace videograb {

// Where frames come from: a camera, or a test's own frames.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Opens the device and sets its format, the settings' format first and
    // the other one when the driver refuses it; the settings then hold
    // what the driver chose. Gives an error text, empty on success.
    virtual std::string open(Settings& settings) = 0;
    virtual void close() = 0;
    virtual std::string start() = 0;
    virtual void stop() = 0;
    virtual bool streaming() const = 0;
    // The next frame when one is ready: 1 with picture set (and, for Motion
    // JPEG, jpeg holding the frame as the camera sent it), 0 when none is
    // ready, -1 with an error text.
    virtual int next(Picture& picture, std::vector<uint8_t>& jpeg, std::string& error) = 0;
    virtual Format format() const = 0;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
};

class Grabber : public FrameSource {
public:
    Grabber() = default;
    ~Grabber() override { close(); }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    std::string open(Settings& settings) override;
    void close() override;
    std::string start() override;
    void stop() override;
    bool streaming() const override { return running; }
    int next(Picture& picture, std::vector<uint8_t>& jpeg, std::string& error) override;
    Format format() const override { return chosen; }
    uint32_t width() const override { return framewidth; }
    uint32_t height() const override { return frameheight; }

private:
    struct Buffer {
        void* start = nullptr;
        size_t length = 0;
    };
    std::string setformat(Format f, uint32_t width, uint32_t height);
    void unmap();

    int fd = -1;
    bool running = false;
    Format chosen = Format::mjpeg;
    uint32_t framewidth = 0, frameheight = 0, bytesperline = 0;
    std::vector<Buffer> buffers;
};

// The video devices that can capture (/dev/video0 ...), in number order.
std::vector<std::string> videodevices();

}  // namespace videograb
