// Movies the engine's own sound readers cannot read (containers, compressed
// media, pictures, network streams) through GStreamer 1.x, loaded by name
// at run time: a machine without the library still runs, and every open
// fails there.
//
// A movie is one playbin pipeline: pictures go to an application sink at
// their natural size as 32-bit BGRx pixels, sound to the automatic audio
// sink, or to a clocked fake sink when there is none. The pipeline's
// threads hand over only through the sinks and the bus; everything here is
// asked from the caller's thread (frames are pulled, bus messages popped),
// so no callback ever runs on a pipeline thread. Time counts in units of
// TIME_SCALE a second; rate, selection and looping are seeks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The library names tried; tests point them elsewhere to see the engine
// run without GStreamer.
extern const char* KSgstlibrary;
extern const char* KSgstapplibrary;

// Loads the libraries and starts GStreamer once; false when they cannot be
// had (a later call tries again only under another library name).
bool ksgstload();
// GStreamer's version "major.minor.micro"; empty when it is not loaded.
std::string ksgstversion();

struct KSGstTrack {
    uint32_t id = 0;
    std::string mediatype;  // four characters: "vide", "soun" or "text"
    bool enabled = true;
};

// The latest picture: rows of width BGRx pixels, stride bytes apart.
struct KSGstFrame {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> pixels;
    uint64_t serial = 0;  // changes with every new picture
};

struct KSGstEvents {
    std::vector<uint32_t> callbacks;  // handles of the time callbacks passed, in order
    bool ended = false;
    bool looped = false;
};

class KSGstMovie {
public:
    static constexpr uint32_t TIME_SCALE = 600;

    // Opens a URI ("file:///...", "http://..."), waiting at most timeoutms
    // for it to show its first picture or sound; null when it cannot be
    // opened or demuxed in that time.
    static std::unique_ptr<KSGstMovie> openuri(const std::string& uri, uint32_t timeoutms);
    // A local file by its path (relative to the working directory).
    static std::unique_ptr<KSGstMovie> openfile(const std::string& path, uint32_t timeoutms);
    ~KSGstMovie();
    KSGstMovie(const KSGstMovie&) = delete;
    KSGstMovie& operator=(const KSGstMovie&) = delete;

    uint32_t timescale() const { return TIME_SCALE; }
    int32_t duration() const { return length; }
    uint16_t naturalwidth() const;
    uint16_t naturalheight() const;
    const std::vector<KSGstTrack>& tracks() const { return tracklist; }
    bool enabletrack(uint32_t id, bool on);
    bool hasaudio() const;
    bool hasvideo() const;

    int32_t gettime() const;
    void settime(int32_t t);
    double getrate() const { return rate; }
    void setrate(double r);
    void setlooping(bool on) { looping = on; }
    void setselection(int32_t begin, int32_t length);
    void setplayselection(bool on) { playselection = on; }
    void setvolume(uint16_t v);
    uint16_t getvolume() const { return volume; }
    // One picture on or back, paused.
    void step(bool forward);

    uint32_t addcallback(int32_t time);
    void removecallback(uint32_t handle);

    // Pulls the newest picture, reads the bus and reports what the clock
    // passed.
    void idle(KSGstEvents& events);
    // The newest picture; null for a movie without one.
    const KSGstFrame* frame() const { return hasframe ? &current : nullptr; }

private:
    KSGstMovie() = default;
    bool start(const std::string& uri, uint32_t timeoutms);
    void bounds(int32_t& lo, int32_t& hi) const;
    // Seeks to t with the rate over the playing range, then waits (briefly)
    // for the pipeline to settle.
    void seek(int32_t t, double r);
    void settle() const;
    int32_t position() const;
    void pullframe(bool playing);
    void applytracks();
    void firebetween(double from, double to, KSGstEvents& events) const;

    void* pipeline = nullptr;  // GstElement*
    void* videosink = nullptr;
    void* bus = nullptr;
    std::vector<KSGstTrack> tracklist;
    int32_t length = 0;
    double rate = 0;
    bool looping = false;
    bool playselection = false;
    int32_t selbegin = 0;
    int32_t selduration = 0;
    uint16_t volume = 255;
    int32_t stopped = 0;  // the time while not playing
    double lastidle = 0;
    uint32_t frameunits = 60;  // one picture's time
    const void* lastbuffer = nullptr;
    uint64_t lastpts = ~uint64_t(0);
    bool hasframe = false;
    KSGstFrame current;

    struct Callback {
        uint32_t handle;
        int32_t time;
    };
    std::vector<Callback> callbacklist;
    uint32_t nexthandle = 1;
};
