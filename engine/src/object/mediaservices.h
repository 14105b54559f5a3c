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
    std::string mediatype;  // four characters: "vide", "soun" or "text"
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

// A movie's newest picture: rows of width pixels, stride bytes apart, each
// pixel four bytes blue, green, red and one unused.
struct KSMediaFrame {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t stride = 0;
    const uint8_t* pixels = nullptr;
    uint64_t serial = 0;  // changes with every new picture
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
    // The newest picture (valid until the next idle); false for a movie
    // without one.
    virtual bool frame(KSMediaFrame&) const { return false; }
    // One picture on or back, paused; false when the movie has no pictures
    // to step through.
    virtual bool step(bool) { return false; }
};

// The files a recording is written as: the engine frames AIFF-C and WAVE
// files around the encoded bytes itself; a movie file is written whole by
// the framework.
enum KSMediaContainer : uint8_t { MC_AIFC, MC_WAVE, MC_MOVIE };

// A sound encoder: its four-character code and its name.
struct KSMediaEncoder {
    std::string code;
    std::string name;
};

// Sound being encoded: blocks of samples (8-bit unsigned, or 16-bit signed
// little-endian, interleaved) in order.
class KSMediaSoundWriter {
public:
    virtual ~KSMediaSoundWriter() = default;
    virtual bool write(const uint8_t* bytes, size_t length) = 0;
    // Completes the stream (and a movie's file).
    virtual bool finish() = 0;
    // After finish, for AIFF-C and WAVE: the encoded bytes, and the block
    // size the encoder gave them (0 when it named none).
    virtual const std::vector<uint8_t>& encoded() const = 0;
    virtual uint32_t blockalign() const = 0;
};

// A transition effect of the framework: its name and the number that
// draws it.
struct KSMediaEffect {
    std::string name;
    uint32_t id = 0;
};

// One transition over a picture of a fixed size.
class KSMediaTransition {
public:
    virtual ~KSMediaTransition() = default;
    // How much of the end picture shows at each pixel (0 to 255, rows of
    // width bytes) at a position from 0 to 1; false when it cannot be had.
    virtual bool mask(double position, std::vector<uint8_t>& out) = 0;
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
    // A movie at a URL, given at most timeoutms to answer; null when it
    // cannot be had.
    std::unique_ptr<KSMediaMovie> (*openurl)(const std::string& url, uint32_t timeoutms) = nullptr;
    // The version of the movie framework, "major.minor.micro", started if
    // need be; empty when there is none.
    std::string (*frameworkversion)() = nullptr;
    // The sound encoders the framework offers; empty without it.
    std::vector<KSMediaEncoder> (*soundencoders)() = nullptr;
    // Whether sound of that code ("raw " or an encoder's) can be written in
    // the container.
    bool (*canencode)(const std::string& code, KSMediaContainer container) = nullptr;
    // Sound encoded by the code for the container: a movie is written to
    // the path, AIFF-C and WAVE keep their bytes; null when the framework,
    // the encoder or the muxer cannot be had.
    std::unique_ptr<KSMediaSoundWriter> (*newsoundwriter)(const std::string& path, const std::string& code,
                                                          KSMediaContainer container, uint32_t rate,
                                                          uint16_t channels, uint16_t bits) = nullptr;
    // The transition effects the framework offers, in its order; empty
    // without it.
    std::vector<KSMediaEffect> (*effects)() = nullptr;
    // A transition of an effect's number over width x height pixels; null
    // when it cannot be had.
    std::unique_ptr<KSMediaTransition> (*newtransition)(uint32_t id, uint16_t width, uint16_t height) = nullptr;
    std::unique_ptr<KSMediaOutput> (*newoutput)() = nullptr;
    std::unique_ptr<KSMediaInput> (*newinput)() = nullptr;
    // Whether sound devices can be asked for at all.
    bool (*soundavailable)() = nullptr;
    // The system's output volume, 0 to 100; -1 without a mixer. Setting
    // answers false when there is none.
    int (*outputvolume)() = nullptr;
    bool (*setoutputvolume)(int level) = nullptr;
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

class KSCard;
class KSControl;
class KSStack;

// What play and prepare do to a player.
enum KSPlayerAction : uint32_t {
    PA_PREPARE,       // open its movie, paused
    PA_START,         // prepare and start
    PA_RESUME,        // the same, but stopped again when it cannot start
    PA_PAUSE,
    PA_STEP_FORWARD,
    PA_STEP_BACK,
    PA_STOP,          // a player of the play command stops and goes, any other pauses
    PA_SHOW,          // makes it visible
    PA_DISPOSE,       // a player of the play command goes (its movie and file with it)
};

// A player the play command makes for a movie file, on a card but not among
// its controls; it goes when its movie stops.
struct KSClipPlayer {
    KSString name;
    std::string file;
    bool deletefile = false;  // the file is a temporary one, removed with the player
    bool visible = true;
    double scale = 1.0;
    bool dontrefresh = false;
    bool looping = false;
    int16_t x = 0;            // where its 1-by-1 rectangle starts
    int16_t y = 0;
};

// What commands ask of the clip classes, which install it.
struct KSClipServices {
    // A new clip of a type (41 audio, 42 video) from a file's bytes, named
    // after the file; null when the bytes are no sound the clip takes.
    KSObject* (*importclip)(uint32_t type, KSString filename, std::string_view bytes) = nullptr;
    // A copy of a clip with its sound or movie data, not yet in any stack.
    KSObject* (*copyclip)(const KSObject* clip) = nullptr;

    // ---- the audio clip playing now (at most one) ----
    // Whether sound output was found at start-up.
    bool (*soundavailable)() = nullptr;
    // Stops the clip playing now, if any, and finishes it: the stack that
    // started it hears "playStopped", a clip made for one play goes.
    void (*stopaudio)() = nullptr;
    // A clip made for one play from a sound file's bytes, in the stack,
    // going once it stops; null (nothing left) when the bytes are no sound.
    KSObject* (*tempaudioclip)(KSStack* stack, KSString filename, std::string_view bytes) = nullptr;
    // The clip becomes the one playing now: it starts, loops when asked,
    // and is polled until it ends.
    void (*playaudio)(KSObject* clip, bool looping) = nullptr;

    // ---- video clips and the prepared players ----
    // A video clip's movie bytes (valid while the clip lives), scale and
    // dontRefresh setting; false when the object is no video clip.
    bool (*videoclip)(KSObject* clip, std::string_view& data, double& scale, bool& dontrefresh) = nullptr;
    // The newest prepared player; null when none is prepared.
    KSControl* (*firstplayer)() = nullptr;
    // A prepared player by name, letter case ignored (kind 27), or by
    // alternate id (kind 26); null when none.
    KSControl* (*findplayer)(KSString text, uint32_t kind) = nullptr;
    // False when the player did not end in the state asked for.
    bool (*playeraction)(KSControl* player, KSPlayerAction action) = nullptr;
    // A new player for a movie file on the card (open, not yet prepared).
    KSControl* (*newclipplayer)(KSCard* card, const KSClipPlayer& setup) = nullptr;
    // The names of the play command's players that play a movie, one a
    // line; empty when none does.
    std::string (*playingmovies)() = nullptr;
    // Polls the audio clip playing now (finishing it when it has ended):
    // false when none plays, else its name.
    bool (*playingsound)(std::string& name) = nullptr;
};
extern KSClipServices KSclipservices;
