// The media layer as players, clips and sound recording see it: movies
// with tracks and a clock, sound output and input, and the sample
// conversions. The platform layer provides it over the host's readers and
// sound devices and installs it at start-up; without it no movie opens and
// no sound plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/kstring.h"

class KSObject;

struct KSMediaTrack {
    uint32_t id = 0;
    std::string handler;    // the media handler's name
    std::string mediatype;  // four characters: "soun"
    int32_t offset = 0;     // where the track starts, in movie time
    int32_t duration = 0;
    bool enabled = true;
};

// What the movie's clock passed since it was last asked.
struct KSMediaEvents {
    std::vector<uint32_t> callbacks;  // handles of the time callbacks passed, in order
    bool ended = false;               // play reached the end of its range and stopped
    bool looped = false;              // play came round to the start of its range
};

// A movie: its tracks, and a clock running over its time at a rate.
class KSMediaMovie {
public:
    virtual ~KSMediaMovie() = default;
    virtual uint32_t timescale() const = 0;
    virtual int32_t duration() const = 0;
    virtual uint16_t naturalwidth() const = 0;
    virtual uint16_t naturalheight() const = 0;
    virtual std::vector<KSMediaTrack> tracks() const = 0;
    // False when there is no track of that id.
    virtual bool enabletrack(uint32_t id, bool on) = 0;
    virtual bool hasaudio() const = 0;
    virtual int32_t gettime() const = 0;
    // A jump: no time callback goes off for it.
    virtual void settime(int32_t t) = 0;
    virtual double getrate() const = 0;
    // Any rate but 0 plays.
    virtual void setrate(double r) = 0;
    bool isplaying() const { return getrate() != 0; }
    virtual void setlooping(bool on) = 0;
    // A length of 0: no selection.
    virtual void setselection(int32_t begin, int32_t length) = 0;
    virtual void setplayselection(bool on) = 0;
    // 0 to 255.
    virtual void setvolume(uint16_t v) = 0;
    virtual uint16_t getvolume() const = 0;
    // A callback that goes off when play passes the time; its handle.
    virtual uint32_t addcallback(int32_t time) = 0;
    virtual void removecallback(uint32_t handle) = 0;
    // Runs the clock to now and feeds the sound device.
    virtual void idle(KSMediaEvents& events) = 0;
};

// Sample layouts of held sound bytes.
enum KSMediaEncoding : uint8_t { ME_SIGNED_BE, ME_SIGNED_LE, ME_UNSIGNED, ME_MULAW };

// One playback stream of interleaved 16-bit samples.
class KSMediaOutput {
public:
    virtual ~KSMediaOutput() = default;
    // False when there is no sound device.
    virtual bool open(uint16_t channels, uint32_t rate) = 0;
    virtual bool isopen() const = 0;
    // The frames the device took.
    virtual size_t write(const int16_t* samples, size_t frames) = 0;
    // Frames written and not yet heard.
    virtual size_t pending() = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
};

// One capture stream of interleaved 16-bit samples.
class KSMediaInput {
public:
    virtual ~KSMediaInput() = default;
    // False when there is no such input device.
    virtual bool open(const char* device, uint16_t channels, uint32_t rate) = 0;
    // Appends what the device holds; false after a device error.
    virtual bool read(std::vector<int16_t>& out) = 0;
    // The peak of what was read last, 0 to 255.
    virtual uint8_t level() const = 0;
};

struct KSMediaServices {
    // A movie file the layer can read, or null.
    std::unique_ptr<KSMediaMovie> (*openmovie)(const std::string& path) = nullptr;
    std::unique_ptr<KSMediaOutput> (*newoutput)() = nullptr;
    std::unique_ptr<KSMediaInput> (*newinput)() = nullptr;
    // Whether sound devices can be asked for at all.
    bool (*soundavailable)() = nullptr;
    // Appends count frames from frame first of held bytes (all of them the
    // samples) as 16-bit samples, scaled by volume/256.
    void (*decode)(std::string_view bytes, KSMediaEncoding encoding, uint16_t channels, uint16_t bytespersample,
                   uint64_t first, uint64_t count, uint32_t volume, std::vector<int16_t>& out) = nullptr;
    // G.711 mu-law and back; the 80-bit extended number of a sound header
    // as an integer, and back.
    int16_t (*mulawtolinear)(uint8_t byte) = nullptr;
    uint8_t (*lineartomulaw)(int16_t sample) = nullptr;
    uint32_t (*extendedtouint)(const uint8_t* tenbytes) = nullptr;
    void (*uinttoextended)(uint32_t value, uint8_t* tenbytes) = nullptr;
};
extern KSMediaServices KSmediaservices;

// What commands ask of the clip classes, which install it.
struct KSClipServices {
    // A new clip of a type (41 audio, 42 video) from a file's bytes, named
    // after the file; null when the bytes are no sound the clip takes.
    KSObject* (*importclip)(uint32_t type, KSString filename, std::string_view bytes) = nullptr;
    // A copy of a clip with its sound or movie data, not yet in any stack.
    KSObject* (*copyclip)(const KSObject* clip) = nullptr;
};
extern KSClipServices KSclipservices;
