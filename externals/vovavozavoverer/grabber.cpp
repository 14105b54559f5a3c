/*
 * Finds V4L2 capture devices and reads frames from one of them through buffers shared with the
 * driver. open negotiates a format and maps the buffers, start queues them all and turns the
 * stream on, and each call of next takes one filled buffer, extracts its frame and queues it
 * again. close undoes this in reverse and also serves as the clean-up when open fails halfway. The
 * descriptor and the running flag decide what a call may do: without a running stream, next just
 * reports that no frame is ready.
 */
#include "grabber.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace videograb {

namespace {

constexpr uint32_t kBuffers = 4;
constexpr uint32_t kMostBuffers = 32;
constexpr size_t kLargestBuffer = size_t(256) << 20;

int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    // A signal can interrupt the call before it has done its work, so EINTR means try again and is
    // not reported as a failure.
    do r = ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

uint32_t fourcc(Format f) { return f == Format::yuyv ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG; }

uint32_t devicecaps(const v4l2_capability& cap) {
    // The capabilities field describes the whole physical device, while device_caps describes just
    // the opened node. Drivers that fill the second say so with a flag; for others the first is
    // all there is.
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

// A camera offers a capture node and, beside it, nodes for its metadata;
// only capture nodes are offered as sources.
bool cancapture(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability cap;
    // Structures handed to the driver are zeroed first, because V4L2 expects reserved fields to be
    // zero.
    std::memset(&cap, 0, sizeof cap);
    bool ok = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && (devicecaps(cap) & V4L2_CAP_VIDEO_CAPTURE) &&
              (devicecaps(cap) & V4L2_CAP_STREAMING);
    ::close(fd);
    return ok;
}

}  // namespace

std::string Grabber::setformat(Format f, uint32_t width, uint32_t height) {
    v4l2_format fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = width;
    fmt.fmt.pix.height = height;
    fmt.fmt.pix.pixelformat = fourcc(f);
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    // A driver may accept the call and still put another pixel format in the structure, so success
    // alone is not enough; the answer must name the format that was asked for. Width and height
    // may differ from the request and are taken over below.
    if (xioctl(fd, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != fourcc(f))
        return "unsupported format";
    // Everything the driver answers is checked before it sizes anything.
    const v4l2_pix_format& p = fmt.fmt.pix;
    if (!sizeallowed(p.width, p.height)) return "bad frame size from the driver";
    uint32_t line = p.bytesperline;
    if (f == Format::yuyv) {
        // Two pixels share four bytes, and an odd last pixel still takes a whole group: width 640
        // needs 1280 bytes a row, width 5 needs 12. A driver's row may be longer because of
        // padding, but not shorter.
        uint64_t need = (uint64_t(p.width) + 1) / 2 * 4;
        if (line == 0) line = uint32_t(need);
        if (line < need || line > 4 * kMaxSide) return "bad frame size from the driver";
    }
    // The members change only once all checks have passed, so a refused format leaves the earlier
    // values alone.
    chosen = f;
    framewidth = p.width;
    frameheight = p.height;
    bytesperline = line;
    return {};
}

std::string Grabber::open(Settings& settings) {
    // Opening again drops the previous device first, so its descriptor and mappings do not leak.
    close();
    if (!isvideodevice(settings.device)) return "bad video device";
    // O_NONBLOCK is what lets next return at once when no frame is waiting.
    fd = ::open(settings.device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, before later calls can change errno.
        int e = errno;
        if (e == ENOENT) return "no video device " + settings.device;
        return "cannot open video device " + settings.device + ": " + std::strerror(e);
    }
    std::string error;
    struct stat st;
    v4l2_capability cap;
    std::memset(&cap, 0, sizeof cap);
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        close();
        return settings.device + " is not a video device";
    }
    uint32_t caps = devicecaps(cap);
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
        close();
        return settings.device + " cannot capture video";
    }
    if (!(caps & V4L2_CAP_STREAMING)) {
        close();
        return settings.device + " cannot stream video";
    }
    Format other = settings.format == Format::mjpeg ? Format::yuyv : Format::mjpeg;
    error = setformat(settings.format, settings.width, settings.height);
    // If both formats are refused, the error returned is the one from this second attempt.
    if (!error.empty()) error = setformat(other, settings.width, settings.height);
    if (!error.empty()) {
        close();
        return error;
    }
    v4l2_requestbuffers req;
    std::memset(&req, 0, sizeof req);
    req.count = kBuffers;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver may grant a different number than requested and writes it to req.count, which is
    // therefore checked and used for the loop below.
    if (xioctl(fd, VIDIOC_REQBUFS, &req) < 0 || req.count < 1 || req.count > kMostBuffers) {
        close();
        return "no capture buffers";
    }
    for (uint32_t i = 0; i < req.count; i++) {
        v4l2_buffer buf;
        std::memset(&buf, 0, sizeof buf);
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(fd, VIDIOC_QUERYBUF, &buf) < 0 || buf.length == 0 || buf.length > kLargestBuffer) {
            close();
            return "no capture buffers";
        }
        void* p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
        if (p == MAP_FAILED) {
            close();
            return std::string("cannot map capture buffers: ") + std::strerror(errno);
        }
        // Only mappings that succeeded enter the list, so close can unmap everything in it after a
        // failure at a later buffer.
        buffers.push_back({p, buf.length});
    }
    // The caller's settings are updated only when everything has succeeded; a failed open leaves
    // them as they were.
    settings.format = chosen;
    settings.width = framewidth;
    settings.height = frameheight;
    return {};
}

void Grabber::unmap() {
    for (Buffer& b : buffers)
        if (b.start) munmap(b.start, b.length);
    buffers.clear();
}

void Grabber::close() {
    // The stream goes off before the buffers are unmapped and the descriptor is closed. On a
    // grabber that is already closed each step does nothing, so calling this repeatedly, as the
    // destructor may, is harmless.
    stop();
    unmap();
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string Grabber::start() {
    if (fd < 0) return "video grabber is not initialized";
    if (running) return {};
    // The driver can fill only queued buffers, and turning a stream off empties its queue, so
    // every start queues them all again.
    for (uint32_t i = 0; i < buffers.size(); i++) {
        v4l2_buffer buf;
        std::memset(&buf, 0, sizeof buf);
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(fd, VIDIOC_QBUF, &buf) < 0) return std::string("cannot start capture: ") + std::strerror(errno);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_STREAMON, &type) < 0) return std::string("cannot start capture: ") + std::strerror(errno);
    running = true;
    return {};
}

void Grabber::stop() {
    if (fd < 0 || !running) return;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd, VIDIOC_STREAMOFF, &type);
    running = false;
}

int Grabber::next(Picture& picture, std::vector<uint8_t>& jpeg, std::string& error) {
    if (fd < 0 || !running) return 0;
    v4l2_buffer buf;
    std::memset(&buf, 0, sizeof buf);
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_DQBUF, &buf) < 0) {
        // EAGAIN only means that no buffer is filled yet.
        if (errno == EAGAIN) return 0;
        error = std::string("capture failed: ") + std::strerror(errno);
        return -1;
    }
    // The index comes from the driver and is checked before it selects a mapping.
    if (buf.index >= buffers.size()) {
        error = "capture failed: bad buffer from the driver";
        return -1;
    }
    const Buffer& b = buffers[buf.index];
    size_t used = std::min<size_t>(buf.bytesused, b.length);
    const auto* data = static_cast<const uint8_t*>(b.start);
    std::string bad;
    bool have = false;
    // A buffer that is flagged as damaged or is empty is not read, but it still goes back to the
    // driver below.
    if (!(buf.flags & V4L2_BUF_FLAG_ERROR) && used > 0) {
        if (chosen == Format::mjpeg) {
            // Motion JPEG data is copied out so that the slower decoding can wait until the buffer
            // has been returned; YUYV is converted straight from the mapping.
            jpeg.assign(data, data + used);
        } else {
            bad = yuyvtopicture(data, used, framewidth, frameheight, bytesperline, picture);
            have = bad.empty();
        }
    }
    // From here on the driver may overwrite the buffer, so data must not be read any more. Keeping
    // a buffer back would leave the driver one fewer to fill.
    if (xioctl(fd, VIDIOC_QBUF, &buf) < 0) {
        error = std::string("capture failed: ") + std::strerror(errno);
        return -1;
    }
    if (chosen == Format::mjpeg && !jpeg.empty() && used > 0 && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
        bad = jpegtopicture(jpeg.data(), jpeg.size(), picture);
        have = bad.empty();
    }
    // A damaged frame is dropped; the next one may be whole.
    return have ? 1 : 0;
}

std::vector<std::string> videodevices() {
    std::vector<std::pair<int, std::string>> found;
    if (DIR* d = opendir("/dev")) {
        while (dirent* e = readdir(d)) {
            std::string path = std::string("/dev/") + e->d_name;
            // Skips the five letters of "video" to get the number, so that video2 sorts before
            // video10, which sorting by name would reverse.
            if (isvideodevice(path) && cancapture(path)) found.emplace_back(std::atoi(e->d_name + 5), path);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

}  // namespace videograb
