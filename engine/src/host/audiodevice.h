// Sound output and input through ALSA, loaded by name at run time: a
// machine without the library or without a sound device still runs, and
// every open simply fails there (output then stays silent; the callers keep
// their own clocks). Nothing blocks: writes take what the device buffer
// has room for, reads what it holds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// One playback stream of interleaved 16-bit native samples.
class KSAudioOutput {
public:
    KSAudioOutput() = default;
    KSAudioOutput(const KSAudioOutput&) = delete;
    KSAudioOutput& operator=(const KSAudioOutput&) = delete;
    ~KSAudioOutput() { close(); }

    // Opens the default device; false when there is none. channels 1 to 32.
    bool open(uint16_t channels, uint32_t rate);
    bool isopen() const { return pcm != nullptr; }
    // Writes up to frames frames; answers how many the device took.
    size_t write(const int16_t* samples, size_t frames);
    // Frames written and not yet heard; 0 when closed or drained.
    size_t pending();
    // Drops what is waiting and makes the stream ready for new samples.
    void flush();
    void close();

private:
    void* pcm = nullptr;
    uint16_t nchannels = 0;
};

// One capture stream of interleaved 16-bit native samples.
class KSAudioInput {
public:
    KSAudioInput() = default;
    KSAudioInput(const KSAudioInput&) = delete;
    KSAudioInput& operator=(const KSAudioInput&) = delete;
    ~KSAudioInput() { close(); }

    // Opens a capture device ("default" for the default input); false when
    // there is none.
    bool open(const char* device, uint16_t channels, uint32_t rate);
    bool isopen() const { return pcm != nullptr; }
    // Appends what the device held when asked, at most a second of it;
    // false after a device error.
    bool read(std::vector<int16_t>& out);
    // The peak of the samples read last, 0 to 255.
    uint8_t level() const { return peak; }
    void close();

private:
    void* pcm = nullptr;
    uint16_t nchannels = 0;
    uint32_t framerate = 0;
    std::chrono::steady_clock::time_point started{};
    uint64_t taken = 0;  // frames read since capture began
    uint8_t peak = 0;
};

// Whether the sound library could be loaded at all.
bool ksaudioavailable();

// The system's output volume: the first playback volume control of the
// default output's mixer ("Master", else "PCM", else the first that has a
// playback volume), as 0 to 100 (its channels averaged); -1 when there is
// no such mixer or control.
int ksoutputvolume();
// Sets every channel of that control to a level of 0 to 100; false when
// there is none.
bool kssetoutputvolume(int level);
