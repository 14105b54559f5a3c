/*
 * Plays and records interleaved 16-bit sound through ALSA, and reads or sets the volume of the
 * default output. The library is loaded at run time, on first use, into tables of function
 * pointers shared by the whole process, so a machine without it gets failed opens and a volume of
 * -1. Output and input streams are opened non-blocking by one helper: writes take what fits, reads
 * take what has arrived, and both try to recover from a stream error before giving up. The volume
 * functions open a mixer afresh for each call and close it again before they return.
 */
#include "audiodevice.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>


namespace {

// The library's entry points, found once.
struct Alsa {
    // True only when every pointer below was found; the pointers must not be called otherwise.
    bool loaded = false;
    decltype(&snd_pcm_open) open = nullptr;
    decltype(&snd_pcm_close) close = nullptr;
    decltype(&snd_pcm_set_params) setparams = nullptr;
    decltype(&snd_pcm_writei) writei = nullptr;
    decltype(&snd_pcm_readi) readi = nullptr;
    decltype(&snd_pcm_avail) avail = nullptr;
    decltype(&snd_pcm_start) start = nullptr;
    decltype(&snd_pcm_recover) recover = nullptr;
    decltype(&snd_pcm_delay) delay = nullptr;
    decltype(&snd_pcm_drop) drop = nullptr;
    decltype(&snd_pcm_prepare) prepare = nullptr;
    decltype(&snd_lib_error_set_handler) seterrorhandler = nullptr;
};

// The library reports a missing device on standard error; the engine says
// so in its own results instead.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// Looks up one entry point. The decltype fields give F, so the cast follows ALSA's own
// declaration; false ends the caller's && chain and leaves the later pointers null.
template <class F> bool find(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

// The static is initialised once, so a failed load is remembered too and not tried again. The
// library is never unloaded, which keeps the pointers valid.
const Alsa& alsa() {
    static Alsa a = [] {
        Alsa r;
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return r;
        r.loaded = find(lib, "snd_pcm_open", r.open) && find(lib, "snd_pcm_close", r.close) &&
                   find(lib, "snd_pcm_set_params", r.setparams) && find(lib, "snd_pcm_writei", r.writei) &&
                   find(lib, "snd_pcm_readi", r.readi) && find(lib, "snd_pcm_avail", r.avail) && find(lib, "snd_pcm_start", r.start) && find(lib, "snd_pcm_recover", r.recover) &&
                   find(lib, "snd_pcm_delay", r.delay) && find(lib, "snd_pcm_drop", r.drop) &&
                   find(lib, "snd_pcm_prepare", r.prepare) &&
                   find(lib, "snd_lib_error_set_handler", r.seterrorhandler);
        if (r.loaded) r.seterrorhandler(quiet);
        return r;
    }();
    return a;
}

bool devicesallowed() { return alsa().loaded; }

// Returns an open stream the caller must close, or null. Zero channels are refused here, which
// KSAudioInput::read relies on when it divides by the channel count.
snd_pcm_t* openpcm(const char* device, snd_pcm_stream_t direction, uint16_t channels, uint32_t rate) {
    if (!devicesallowed() || channels == 0 || rate == 0) return nullptr;
    const Alsa& a = alsa();
    snd_pcm_t* pcm = nullptr;
    // Non-blocking mode makes later reads and writes return -EAGAIN where they would otherwise
    // wait. In the setup that follows, the 1 allows ALSA to resample when the hardware lacks the
    // rate.
    if (a.open(&pcm, device, direction, SND_PCM_NONBLOCK) < 0) return nullptr;
    // Half a second of buffer: the engine refills it from its timers.
    if (a.setparams(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 500000) < 0) {
        a.close(pcm);
        return nullptr;
    }
    return pcm;
}

} // namespace

bool ksaudioavailable() { return devicesallowed(); }

bool KSAudioOutput::open(uint16_t channels, uint32_t rate) {
    close();
    pcm = openpcm("default", SND_PCM_STREAM_PLAYBACK, channels, rate);
    nchannels = channels;
    return pcm != nullptr;
}

// Returns the frames accepted, which may be fewer than given; the caller has to offer the rest
// again. A frame is one sample for each channel.
size_t KSAudioOutput::write(const int16_t* samples, size_t frames) {
    if (!pcm || frames == 0) return 0;
    const Alsa& a = alsa();
    auto* p = static_cast<snd_pcm_t*>(pcm);
    snd_pcm_sframes_t n = a.writei(p, samples, frames);
    // The buffer is full, which is normal and needs no recovery.
    if (n == -EAGAIN) return 0;
    if (n < 0) {
        // After an underrun the stream refuses data until it is prepared again, which recover
        // does; the write is then tried once more.
        if (a.recover(p, int(n), 1) < 0) return 0;
        n = a.writei(p, samples, frames);
    }
    return n < 0 ? 0 : size_t(n);
}

size_t KSAudioOutput::pending() {
    if (!pcm) return 0;
    snd_pcm_sframes_t d = 0;
    // The delay can be negative after an underrun; it counts as nothing pending, since the cast
    // would turn it into a huge size.
    if (alsa().delay(static_cast<snd_pcm_t*>(pcm), &d) < 0 || d < 0) return 0;
    return size_t(d);
}

void KSAudioOutput::flush() {
    if (!pcm) return;
    auto* p = static_cast<snd_pcm_t*>(pcm);
    alsa().drop(p);
    // Drop discards the queued sound and leaves the stream stopped; without prepare the next write
    // would fail.
    alsa().prepare(p);
}

void KSAudioOutput::close() {
    if (!pcm) return;
    alsa().drop(static_cast<snd_pcm_t*>(pcm));
    alsa().close(static_cast<snd_pcm_t*>(pcm));
    pcm = nullptr;
}

bool KSAudioInput::open(const char* device, uint16_t channels, uint32_t rate) {
    close();
    pcm = openpcm(device, SND_PCM_STREAM_CAPTURE, channels, rate);
    nchannels = channels;
    framerate = rate;
    peak = 0;
    // Capture runs from now: what the device holds is then asked for, not
    // waited for.
    if (pcm && alsa().start(static_cast<snd_pcm_t*>(pcm)) < 0) close();
    started = std::chrono::steady_clock::now();
    // Counts frames since started; the two must be reset together, as read compares them.
    taken = 0;
    return pcm != nullptr;
}

// Appends the new samples to out and sets peak to the loudest of them. True with nothing appended
// means no data yet; false means no stream or a failed recovery, and peak then keeps its old
// value.
bool KSAudioInput::read(std::vector<int16_t>& out) {
    if (!pcm) return false;
    const Alsa& a = alsa();
    auto* p = static_cast<snd_pcm_t*>(pcm);
    // What the device holds now, and never more than a second of it, nor
    // more than the time since capture began can have brought: a device
    // that always has data (the "null" device, a fast input) would
    // otherwise be read for ever.
    snd_pcm_sframes_t avail = a.avail(p);
    if (avail < 0) {
        if (a.recover(p, int(avail), 1) < 0) return false;
        avail = a.avail(p);
        if (avail < 0) return false;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Frames that time allows but were not yet read: at 48000 Hz, 0.5 s after the start with 20000
    // taken, 24000 - 20000 = 4000.
    const double due = std::max(0.0, elapsed * framerate - double(taken));
    size_t left = std::min<size_t>({size_t(avail), size_t(framerate), size_t(std::ceil(due))});
    int16_t buffer[4096];
    // Whole frames that fit the buffer, 2048 in stereo.
    const size_t frames = sizeof buffer / sizeof buffer[0] / nchannels;
    int top = 0;
    while (left > 0) {
        snd_pcm_sframes_t n = a.readi(p, buffer, std::min(frames, left));
        if (n == -EAGAIN || n == 0) break;
        if (n < 0) {
            // A recovered stream ends this read, but the samples already appended are kept and
            // reported.
            if (a.recover(p, int(n), 1) < 0) return false;
            break;
        }
        left -= std::min<size_t>(size_t(n), left);
        taken += uint64_t(n);
        const size_t count = size_t(n) * nchannels;
        for (size_t i = 0; i < count; i++) {
            // Widened to int before negating, because 32768 does not fit in 16 bits.
            const int v = buffer[i] < 0 ? -int(buffer[i]) : buffer[i];
            if (v > top) top = v;
        }
        out.insert(out.end(), buffer, buffer + count);
    }
    // Scales 0..32768 to 0..255: a top of 16384 gives 127, and only 32768 gives 255.
    peak = uint8_t(top * 255 / 32768);
    return true;
}

void KSAudioInput::close() {
    if (!pcm) return;
    alsa().close(static_cast<snd_pcm_t*>(pcm));
    pcm = nullptr;
}

// ---- the output volume --------------------------------------------------------------------

namespace {

struct Mixer {
    bool loaded = false;
    decltype(&snd_mixer_open) open = nullptr;
    decltype(&snd_mixer_close) close = nullptr;
    decltype(&snd_mixer_attach) attach = nullptr;
    decltype(&snd_mixer_selem_register) selemregister = nullptr;
    decltype(&snd_mixer_load) load = nullptr;
    decltype(&snd_mixer_first_elem) first = nullptr;
    decltype(&snd_mixer_elem_next) next = nullptr;
    decltype(&snd_mixer_selem_get_name) name = nullptr;
    decltype(&snd_mixer_selem_is_active) active = nullptr;
    decltype(&snd_mixer_selem_has_playback_volume) hasvolume = nullptr;
    decltype(&snd_mixer_selem_get_playback_volume_range) range = nullptr;
    decltype(&snd_mixer_selem_has_playback_channel) haschannel = nullptr;
    decltype(&snd_mixer_selem_get_playback_volume) get = nullptr;
    decltype(&snd_mixer_selem_set_playback_volume_all) setall = nullptr;
};

const Mixer& mixerlib() {
    static Mixer m = [] {
        Mixer r;
        // The device functions set the library's error handler when they load.
        if (!alsa().loaded) return r;
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return r;
        r.loaded = find(lib, "snd_mixer_open", r.open) && find(lib, "snd_mixer_close", r.close) &&
                   find(lib, "snd_mixer_attach", r.attach) &&
                   find(lib, "snd_mixer_selem_register", r.selemregister) && find(lib, "snd_mixer_load", r.load) &&
                   find(lib, "snd_mixer_first_elem", r.first) && find(lib, "snd_mixer_elem_next", r.next) &&
                   find(lib, "snd_mixer_selem_get_name", r.name) && find(lib, "snd_mixer_selem_is_active", r.active) &&
                   find(lib, "snd_mixer_selem_has_playback_volume", r.hasvolume) &&
                   find(lib, "snd_mixer_selem_get_playback_volume_range", r.range) &&
                   find(lib, "snd_mixer_selem_has_playback_channel", r.haschannel) &&
                   find(lib, "snd_mixer_selem_get_playback_volume", r.get) &&
                   find(lib, "snd_mixer_selem_set_playback_volume_all", r.setall);
        return r;
    }();
    return m;
}

// The default output's mixer, open while it lives, and its volume control.
class OutputMixer {
public:
    OutputMixer() {
        const Mixer& m = mixerlib();
        if (!m.loaded || m.open(&handle, 0) < 0) {
            // Keeps the destructor from closing a mixer that was never opened. When a later step
            // fails, handle stays set and is closed there, while control stays null.
            handle = nullptr;
            return;
        }
        if (m.attach(handle, "default") < 0 || m.selemregister(handle, nullptr, nullptr) < 0 || m.load(handle) < 0)
            return;
        // "Master" first, then "PCM", then whichever comes first.
        snd_mixer_elem_t* master = nullptr;
        snd_mixer_elem_t* pcm = nullptr;
        snd_mixer_elem_t* any = nullptr;
        for (snd_mixer_elem_t* e = m.first(handle); e; e = m.next(e)) {
            if (!m.active(e) || !m.hasvolume(e)) continue;
            const char* n = m.name(e);
            if (!master && n && std::strcmp(n, "Master") == 0) master = e;
            if (!pcm && n && std::strcmp(n, "PCM") == 0) pcm = e;
            if (!any) any = e;
        }
        control = master ? master : pcm ? pcm : any;
        if (control && m.range(control, &low, &high) < 0) control = nullptr;
        // An empty range would make level divide by zero.
        if (control && high <= low) control = nullptr;
    }
    ~OutputMixer() {
        if (handle) mixerlib().close(handle);
    }
    OutputMixer(const OutputMixer&) = delete;
    OutputMixer& operator=(const OutputMixer&) = delete;

    // The mean over the channels that exist, as a percentage of the control's range, or -1 without
    // a control or readable channel. With a range of 0..200 and channels at 100 and 150, the share
    // is 125 / 200 = 0.625, which rounds to 63.
    int level() const {
        if (!control) return -1;
        const Mixer& m = mixerlib();
        long sum = 0;
        int count = 0;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; c++) {
            const auto channel = snd_mixer_selem_channel_id_t(c);
            long v = 0;
            if (!m.haschannel(control, channel) || m.get(control, channel, &v) < 0) continue;
            sum += std::clamp(v, low, high) - low;
            count++;
        }
        if (count == 0) return -1;
        const double share = double(sum) / count / double(high - low);
        return int(std::lround(share * 100));
    }
    bool setlevel(int level) {
        if (!control) return false;
        // Maps 0..100 onto low..high: level 50 in a range of 10..74 gives 10 + 32 = 42.
        const long v = low + std::lround(double(std::clamp(level, 0, 100)) * double(high - low) / 100.0);
        // All channels get the same value, so a difference between left and right is lost.
        return mixerlib().setall(control, v) >= 0;
    }

private:
    snd_mixer_t* handle = nullptr;
    snd_mixer_elem_t* control = nullptr;
    long low = 0;
    long high = 0;
};

} // namespace

// The temporary mixer lives until the call to level has returned, then closes.
int ksoutputvolume() { return OutputMixer().level(); }

bool kssetoutputvolume(int level) { return OutputMixer().setlevel(level); }
