// A movie as players show it: the media file's tracks, a clock that runs at
// a rate over the movie's time, and sound output that follows the clock.
//
// The files opened are the sound files of soundfile.h; a movie made from
// one has a single sound track and no picture (natural size 0 by 0). Movie
// time counts in units of timescale() per second. The clock is the
// machine's monotonic clock, so a movie plays (and its callbacks come) at
// the same pace with or without a sound device; sound is written only
// while the movie plays forward at rate 1.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audiodevice.h"
#include "host/soundfile.h"

struct KSMovieTrack {
    uint32_t id = 0;
    std::string handler;    // the media handler's name
    std::string mediatype;  // four characters: "soun"
    int32_t offset = 0;     // where the track starts, in movie time
    int32_t duration = 0;
    bool enabled = true;
};

// What happened while the clock ran, reported by idle.
struct KSMovieEvents {
    std::vector<uint32_t> callbacks;  // handles of the time callbacks passed, in order
    bool ended = false;               // play reached the end (or the start, backwards) and stopped
    bool looped = false;              // play wrapped round at least once
};

class KSMovie {
public:
    static constexpr uint32_t TIME_SCALE = 600;

    // Reads a movie file; null when it cannot be read or is no movie this
    // layer knows.
    static std::unique_ptr<KSMovie> openfile(const std::string& path);
    // A movie of sound bytes already in memory (tests, clips).
    static std::unique_ptr<KSMovie> openbytes(std::string bytes);

    uint32_t timescale() const { return TIME_SCALE; }
    int32_t duration() const { return length; }
    uint16_t naturalwidth() const { return 0; }
    uint16_t naturalheight() const { return 0; }
    const std::vector<KSMovieTrack>& tracks() const { return tracklist; }
    // Enables or disables a track by id; false when there is no such track.
    bool enabletrack(uint32_t id, bool on);
    bool hasaudio() const;

    // ---- the clock ----
    int32_t gettime() const;
    // Moves to a time, kept within 0 and the duration. Time callbacks do
    // not go off for a jump.
    void settime(int32_t t);
    double getrate() const { return rate; }
    // Starts (any rate but 0), changes the rate of, or stops the clock.
    void setrate(double r);
    bool isplaying() const { return rate != 0; }
    void setlooping(bool on) { looping = on; }
    // The selection, and whether play keeps inside it. A duration of 0:
    // no selection.
    void setselection(int32_t begin, int32_t length);
    void setplayselection(bool on) { playselection = on; }
    // Sound volume, 0 to 255.
    void setvolume(uint16_t v) { volume = v > 255 ? 255 : v; }
    uint16_t getvolume() const { return volume; }

    // ---- time callbacks ----
    // A callback that goes off when play passes the time; its handle.
    uint32_t addcallback(int32_t time);
    void removecallback(uint32_t handle);

    // Advances the clock to now: reports what it passed and feeds the
    // sound device.
    void idle(KSMovieEvents& events);

private:
    KSMovie() = default;
    // The playing range: the selection with playSelection, else the movie.
    void bounds(int32_t& lo, int32_t& hi) const;
    double now() const;
    void anchor(double t);
    void firebetween(double from, double to, KSMovieEvents& events) const;
    void feedsound(double t);
    void stopsound();

    std::string data;
    KSSoundLayout layout;
    std::vector<KSMovieTrack> tracklist;
    int32_t length = 0;

    double rate = 0;
    double anchortime = 0;  // movie time at anchorclock
    double lastidle = 0;    // movie time when idle last ran (or the clock was set)
    std::chrono::steady_clock::time_point anchorclock{};
    bool looping = false;
    bool playselection = false;
    int32_t selbegin = 0;
    int32_t selduration = 0;
    uint16_t volume = 255;

    struct Callback {
        uint32_t handle;
        int32_t time;
    };
    std::vector<Callback> callbacklist;
    uint32_t nexthandle = 1;

    KSAudioOutput output;
    bool triedoutput = false;
    uint64_t soundframe = 0;  // the next frame to write
};
