/*
 * Plays a sound file as a movie with a single track. The time is not counted but computed:
 * anchor() ties a movie time to an instant of the steady clock, and now() extends it at the
 * current rate, so changes of time or rate anchor afresh. While the movie plays, idle() has to be
 * called regularly; it reports the callbacks passed, loops or ends at the limits from bounds(),
 * and lets feedsound() top up the output.
 */
#include "movie.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

// How far ahead of the clock sound is written, in seconds.
constexpr double SOUND_LEAD = 0.25;

} // namespace

std::unique_ptr<KSMovie> KSMovie::openfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return openbytes(std::move(bytes));
}

std::unique_ptr<KSMovie> KSMovie::openbytes(std::string bytes) {
    KSSoundLayout layout;
    if (!ksparsesoundfile(bytes, layout)) return nullptr;
    std::unique_ptr<KSMovie> m(new KSMovie());
    m->data = std::move(bytes);
    m->layout = layout;
    const double seconds = double(layout.frames()) / layout.rate;
    // 66150 frames at 44100 a second last 1.5 seconds, so length is 1.5 * TIME_SCALE, capped at
    // the largest int32_t.
    m->length = int32_t(std::min(std::llround(seconds * TIME_SCALE), 0x7FFFFFFFLL));
    KSMovieTrack t;
    t.id = 1;
    t.handler = "Sound Media Handler";
    t.mediatype = "soun";
    t.duration = m->length;
    m->tracklist.push_back(t);
    m->anchorclock = std::chrono::steady_clock::now();
    return m;
}

bool KSMovie::enabletrack(uint32_t id, bool on) {
    for (KSMovieTrack& t : tracklist)
        if (t.id == id) {
            t.enabled = on;
            if (!on && t.mediatype == "soun") stopsound();
            return true;
        }
    return false;
}

bool KSMovie::hasaudio() const {
    return std::any_of(tracklist.begin(), tracklist.end(), [](const KSMovieTrack& t) { return t.mediatype == "soun"; });
}

// The result is not clamped: between calls of idle() it can lie past the end or below 0.
double KSMovie::now() const {
    if (rate == 0) return anchortime;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - anchorclock).count();
    return anchortime + elapsed * rate * TIME_SCALE;
}

void KSMovie::anchor(double t) {
    anchortime = t;
    // Moving lastidle along keeps a jump from setting off the callbacks it skips.
    lastidle = t;
    anchorclock = std::chrono::steady_clock::now();
}

int32_t KSMovie::gettime() const {
    const double t = std::clamp(now(), 0.0, double(length));
    return int32_t(std::floor(t));
}

void KSMovie::settime(int32_t t) {
    anchor(std::clamp<double>(t, 0, length));
    stopsound();
}

void KSMovie::setrate(double r) {
    if (!std::isfinite(r)) r = 0;
    // Read while the old rate still holds; with the new one, the time already played would be
    // scaled wrongly.
    const double t = std::clamp(now(), 0.0, double(length));
    if (r != 0 && rate == 0) {
        // Play from the start of the range when it stands at (or past) its end.
        int32_t lo, hi;
        bounds(lo, hi);
        double start = t;
        if (r > 0 && (start >= hi || start < lo)) start = lo;
        if (r < 0 && (start <= lo || start > hi)) start = hi;
        anchor(start);
    } else {
        anchor(t);
    }
    rate = r;
    if (rate != 1) stopsound();
}

void KSMovie::setselection(int32_t begin, int32_t len) {
    selbegin = begin;
    selduration = len;
}

void KSMovie::bounds(int32_t& lo, int32_t& hi) const {
    lo = 0;
    hi = length;
    if (playselection && selduration > 0) {
        lo = std::clamp(selbegin, 0, length);
        // The sum is made in 64 bits so it cannot overflow. With length 1000, a selection from 800
        // lasting 500 gives 800 to 1000.
        hi = int32_t(std::clamp<int64_t>(int64_t(selbegin) + selduration, lo, length));
    }
}

uint32_t KSMovie::addcallback(int32_t time) {
    const uint32_t h = nexthandle++;
    callbacklist.push_back(Callback{h, time});
    return h;
}

void KSMovie::removecallback(uint32_t handle) {
    callbacklist.erase(std::remove_if(callbacklist.begin(), callbacklist.end(),
                                      [handle](const Callback& c) { return c.handle == handle; }),
                       callbacklist.end());
}

// The callbacks whose times lie after from and up to to (or the other way
// for backward play), in the order play meets them.
void KSMovie::firebetween(double from, double to, KSMovieEvents& events) const {
    std::vector<Callback> passed;
    // One end is left out so that successive calls do not report a callback twice: one at 100 goes
    // off for 90 to 100, not for 100 to 110. Equal times pass nothing.
    for (const Callback& c : callbacklist)
        if (from < to ? (c.time > from && c.time <= to) : (c.time < from && c.time >= to)) passed.push_back(c);
    // A stable sort keeps callbacks of the same time in the order they were added.
    std::stable_sort(passed.begin(), passed.end(), [from, to](const Callback& a, const Callback& b) {
        return from < to ? a.time < b.time : a.time > b.time;
    });
    for (const Callback& c : passed) events.callbacks.push_back(c.handle);
}

void KSMovie::idle(KSMovieEvents& events) {
    if (rate == 0) return;
    double t = now();
    int32_t lo, hi;
    bounds(lo, hi);
    const double span = double(hi) - lo;
    // Where the clock last stood: the callbacks between it and now go off.
    const double last = lastidle;
    if (rate > 0 && t >= hi) {
        firebetween(last, hi, events);
        if (looping && span > 0) {
            events.looped = true;
            // With a range of 0 to 1000, a time of 2300 becomes 300. Firing then starts from lo -
            // 1 so that a callback at lo itself is included.
            t = lo + std::fmod(t - lo, span);
            firebetween(lo - 1, t, events);
            anchor(t);
            stopsound();
        } else {
            t = hi;
            rate = 0;
            anchor(t);
            events.ended = true;
        }
    } else if (rate < 0 && t <= lo) {
        firebetween(last, lo, events);
        if (looping && span > 0) {
            events.looped = true;
            // The mirror image for backward play: in a range of 0 to 1000, -300 becomes 1000 - 300
            // = 700.
            t = hi - std::fmod(hi - t, span);
            firebetween(hi + 1, t, events);
            anchor(t);
        } else {
            t = lo;
            rate = 0;
            anchor(t);
            events.ended = true;
        }
    } else {
        firebetween(last, t, events);
    }
    lastidle = t;
    if (rate == 1) feedsound(t);
}

void KSMovie::feedsound(double t) {
    bool enabled = false;
    for (const KSMovieTrack& tr : tracklist)
        if (tr.mediatype == "soun" && tr.enabled) enabled = true;
    if (!enabled) return;
    if (!output.isopen()) {
        // Opening is tried once; after a failure the movie runs on silently.
        if (triedoutput) return;
        triedoutput = true;
        if (!output.open(layout.channels, layout.rate)) return;
    }
    const uint64_t total = layout.frames();
    const uint64_t current = uint64_t(std::max(0.0, t) / TIME_SCALE * layout.rate);
    // At 2 seconds and 44100 frames a second, current is 88200 and target 88200 + 11025 = 99225,
    // unless the sound ends sooner.
    const uint64_t target = std::min<uint64_t>(total, current + uint64_t(SOUND_LEAD * layout.rate));
    // After a jump the device starts again from the clock.
    if (soundframe + layout.rate < current || soundframe > target + layout.rate) {
        output.flush();
        soundframe = current;
    }
    if (soundframe >= target) return;
    std::vector<int16_t> samples;
    // The volume is rescaled so that 255 becomes 256 and 0 stays 0.
    ksdecodeframes(data, layout, soundframe, target - soundframe, uint32_t(volume) * 256 / 255, samples);
    // Advances by what write() reports, so frames it did not count are offered again next time.
    soundframe += output.write(samples.data(), samples.size() / layout.channels);
}

void KSMovie::stopsound() {
    output.flush();
    // Works from anchortime, which is why settime() and setrate() anchor before they stop the
    // sound.
    soundframe = uint64_t(std::max(0.0, anchortime) / TIME_SCALE * layout.rate);
}
