/*
 * Connects the engine's media interface to the host's sound files, GStreamer streams and audio
 * devices. ksinstallmediaservices fills the function table KSmediaservices, and callers reach the
 * adapter classes here through the objects those entries return. Each adapter owns one host
 * object, forwards calls to it, and translates structs and enums where the two sides use different
 * types. Movies, writers and transitions are handed out only once their host object has opened,
 * with null returned on failure, while audio outputs and inputs are handed out unopened. The table
 * has to be filled before anything calls through it.
 */
#include "media.h"

#include <type_traits>

#include "host/audiodevice.h"
#include "host/gstmovie.h"
#include "host/gstsound.h"
#include "host/gsttransition.h"
#include "host/movie.h"
#include "host/soundfile.h"
#include "object/mediaservices.h"

namespace {

// The two kinds of movie (the engine's own sound files, and GStreamer's)
// behind one interface.
template <class M, class Events> class Movie final : public KSMediaMovie {
public:
    // Takes ownership of the host movie. The methods below use the pointer without a test, so it
    // must not be null; the openers in ksinstallmediaservices check it first.
    explicit Movie(std::unique_ptr<M> m) : movie(std::move(m)) {}
    uint32_t timescale() const override { return movie->timescale(); }
    int32_t duration() const override { return movie->duration(); }
    uint16_t naturalwidth() const override { return movie->naturalwidth(); }
    uint16_t naturalheight() const override { return movie->naturalheight(); }
    std::vector<KSMediaTrack> tracks() const override {
        std::vector<KSMediaTrack> out;
        // The type of the track picks the convert overload, so both kinds of movie share this
        // loop.
        for (const auto& t : movie->tracks()) out.push_back(convert(t));
        return out;
    }
    bool enabletrack(uint32_t id, bool on) override { return movie->enabletrack(id, on); }
    bool hasaudio() const override { return movie->hasaudio(); }
    int32_t gettime() const override { return movie->gettime(); }
    void settime(int32_t t) override { movie->settime(t); }
    double getrate() const override { return movie->getrate(); }
    void setrate(double r) override { movie->setrate(r); }
    void setlooping(bool on) override { movie->setlooping(on); }
    void setselection(int32_t begin, int32_t length) override { movie->setselection(begin, length); }
    void setplayselection(bool on) override { movie->setplayselection(on); }
    void setvolume(uint16_t v) override { movie->setvolume(v); }
    uint16_t getvolume() const override { return movie->getvolume(); }
    uint32_t addcallback(int32_t time) override { return movie->addcallback(time); }
    void removecallback(uint32_t handle) override { movie->removecallback(handle); }
    // Runs the host movie's idle step with a fresh event record, then overwrites the three fields
    // of the caller's record. Events left there from an earlier call are replaced, not added to.
    void idle(KSMediaEvents& events) override {
        Events e;
        movie->idle(e);
        events.callbacks = std::move(e.callbacks);
        events.ended = e.ended;
        events.looped = e.looped;
    }
    bool frame(KSMediaFrame& out) const override {
        // Decided at compile time, because only KSGstMovie is asked for frames. The sound-file
        // version has to compile without that call.
        if constexpr (std::is_same_v<M, KSGstMovie>) {
            const KSGstFrame* f = movie->frame();
            // A movie with a natural width of zero reports no picture, even if a frame is present.
            if (!f || !movie->naturalwidth()) return false;
            // Passes a pointer to the pixels inside the movie's own frame. Nothing is copied here,
            // so the pointer is good no longer than that buffer.
            out = KSMediaFrame{f->width, f->height, f->stride, f->pixels.data(), f->serial};
            return true;
        } else {
            static_cast<void>(out);
            return false;
        }
    }
    // Returns false when there is no picture to step, so a caller can tell a refused step from one
    // passed on.
    bool step(bool forward) override {
        if constexpr (std::is_same_v<M, KSGstMovie>) {
            if (!movie->hasvideo()) return false;
            movie->step(forward);
            return true;
        } else {
            static_cast<void>(forward);
            return false;
        }
    }

private:
    static KSMediaTrack convert(const KSMovieTrack& t) {
        return KSMediaTrack{t.id, t.handler, t.mediatype, t.offset, t.duration, t.enabled};
    }
    // Not static like the other overload: these tracks supply no offset or duration here, so they
    // get offset 0 and the length of the whole movie.
    KSMediaTrack convert(const KSGstTrack& t) const {
        // A media type other than "vide" or "soun" is given the text handler's name.
        const char* handler = t.mediatype == "vide"   ? "Video Media Handler"
                              : t.mediatype == "soun" ? "Sound Media Handler"
                                                      : "Text Media Handler";
        return KSMediaTrack{t.id, handler, t.mediatype, 0, movie->duration(), t.enabled};
    }
    std::unique_ptr<M> movie;
};

using SoundMovie = Movie<KSMovie, KSMovieEvents>;
using StreamMovie = Movie<KSGstMovie, KSGstEvents>;

// How long a local file may take to show its first picture or sound.
constexpr uint32_t FILE_OPEN_MS = 10000;

class SoundWriter final : public KSMediaSoundWriter {
public:
    // Not part of the interface: newsoundwriter calls it on the concrete class before the writer
    // is handed out.
    bool open(const std::string& path, const std::string& code, KSMediaContainer container, uint32_t rate,
              uint16_t channels, uint16_t bits) {
        return writer.open(path, code, gstcontainer(container), rate, channels, bits);
    }
    bool write(const uint8_t* bytes, size_t length) override { return writer.write(bytes, length); }
    bool finish() override { return writer.finish(); }
    const std::vector<uint8_t>& encoded() const override { return writer.encoded(); }
    uint32_t blockalign() const override { return writer.blockalign(); }

    // Static and public so that canencode can map a container without making a writer. A value
    // other than MC_AIFC or MC_WAVE becomes GC_MOVIE.
    static KSGstContainer gstcontainer(KSMediaContainer c) {
        return c == MC_AIFC ? GC_AIFC : c == MC_WAVE ? GC_WAVE : GC_MOVIE;
    }

private:
    KSGstSoundWriter writer;
};

class Transition final : public KSMediaTransition {
public:
    explicit Transition(std::unique_ptr<KSGstTransition> t) : transition(std::move(t)) {}
    bool mask(double position, std::vector<uint8_t>& out) override { return transition->mask(position, out); }

private:
    std::unique_ptr<KSGstTransition> transition;
};

class Output final : public KSMediaOutput {
public:
    bool open(uint16_t channels, uint32_t rate) override { return out.open(channels, rate); }
    bool isopen() const override { return out.isopen(); }
    size_t write(const int16_t* samples, size_t frames) override { return out.write(samples, frames); }
    size_t pending() override { return out.pending(); }
    void flush() override { out.flush(); }
    void close() override { out.close(); }

private:
    KSAudioOutput out;
};

class Input final : public KSMediaInput {
public:
    bool open(const char* device, uint16_t channels, uint32_t rate) override {
        return in.open(device, channels, rate);
    }
    bool read(std::vector<int16_t>& out) override { return in.read(out); }
    uint8_t level() const override { return in.level(); }

private:
    KSAudioInput in;
};

// Describes raw sample bytes as a headerless sound, starting at offset 0, and lets ksdecodeframes
// convert the requested frames.
void decode(std::string_view bytes, KSMediaEncoding encoding, uint16_t channels, uint16_t bytespersample,
            uint64_t first, uint64_t count, uint32_t volume, std::vector<int16_t>& out) {
    // Zero channels or zero bytes describe no frame, and samples wider than 4 bytes are refused.
    // In these cases out is left as it was.
    if (channels == 0 || bytespersample == 0 || bytespersample > 4) return;
    KSSoundLayout l;
    // An encoding not named here is taken as signed big-endian.
    l.encoding = encoding == ME_SIGNED_LE ? SE_SIGNED_LE
                 : encoding == ME_UNSIGNED ? SE_UNSIGNED
                 : encoding == ME_MULAW    ? SE_MULAW
                                           : SE_SIGNED_BE;
    l.channels = channels;
    l.bytespersample = bytespersample;
    l.offset = 0;
    // Drops an incomplete frame at the end: with 4-byte frames, 4103 bytes become 4100. The
    // channel and sample sizes must be set first, because framesize() works from the layout.
    l.length = bytes.size() - bytes.size() % l.framesize();
    ksdecodeframes(bytes, l, first, count, volume, out);
}

} // namespace

void ksinstallmediaservices() {
    KSmediaservices.openmovie = [](const std::string& path) -> std::unique_ptr<KSMediaMovie> {
        // The engine's own readers first: what they refuse goes to GStreamer.
        if (std::unique_ptr<KSMovie> m = KSMovie::openfile(path)) return std::make_unique<SoundMovie>(std::move(m));
        // FILE_OPEN_MS limits the wait for a local file, while openurl lets its caller choose the
        // limit.
        if (std::unique_ptr<KSGstMovie> m = KSGstMovie::openfile(path, FILE_OPEN_MS))
            return std::make_unique<StreamMovie>(std::move(m));
        return nullptr;
    };
    KSmediaservices.openurl = [](const std::string& url, uint32_t timeoutms) -> std::unique_ptr<KSMediaMovie> {
        if (std::unique_ptr<KSGstMovie> m = KSGstMovie::openuri(url, timeoutms))
            return std::make_unique<StreamMovie>(std::move(m));
        return nullptr;
    };
    KSmediaservices.frameworkversion = ksgstversion;
    KSmediaservices.soundencoders = []() {
        std::vector<KSMediaEncoder> out;
        for (const KSGstEncoder& e : ksgstencoders()) out.push_back(KSMediaEncoder{e.code, e.name});
        return out;
    };
    KSmediaservices.canencode = [](const std::string& code, KSMediaContainer container) {
        // Uses the same container mapping as SoundWriter::open, so the question and the later
        // writing agree on the format.
        return ksgstcanencode(code, SoundWriter::gstcontainer(container));
    };
    KSmediaservices.newsoundwriter = [](const std::string& path, const std::string& code, KSMediaContainer container,
                                        uint32_t rate, uint16_t channels,
                                        uint16_t bits) -> std::unique_ptr<KSMediaSoundWriter> {
        auto w = std::make_unique<SoundWriter>();
        // On failure the half-made writer is destroyed here and the caller gets null.
        if (!w->open(path, code, container, rate, channels, bits)) return nullptr;
        return w;
    };
    KSmediaservices.effects = []() {
        std::vector<KSMediaEffect> out;
        for (const KSGstEffect& e : ksgsteffects()) out.push_back(KSMediaEffect{e.name, e.id});
        return out;
    };
    KSmediaservices.newtransition = [](uint32_t id, uint16_t width,
                                       uint16_t height) -> std::unique_ptr<KSMediaTransition> {
        std::unique_ptr<KSGstTransition> t = KSGstTransition::open(id, width, height);
        // Tested before wrapping, since Transition::mask uses its pointer unchecked.
        if (!t) return nullptr;
        return std::make_unique<Transition>(std::move(t));
    };
    // The device is not opened here: the caller has to call open on the new object and look at its
    // result.
    KSmediaservices.newoutput = []() -> std::unique_ptr<KSMediaOutput> { return std::make_unique<Output>(); };
    KSmediaservices.newinput = []() -> std::unique_ptr<KSMediaInput> { return std::make_unique<Input>(); };
    KSmediaservices.soundavailable = ksaudioavailable;
    KSmediaservices.outputvolume = ksoutputvolume;
    KSmediaservices.setoutputvolume = kssetoutputvolume;
    KSmediaservices.decode = decode;
    KSmediaservices.mulawtolinear = ksmulawtolinear;
    KSmediaservices.lineartomulaw = kslineartomulaw;
    KSmediaservices.extendedtouint = ksextendedtouint;
    KSmediaservices.uinttoextended = [](uint32_t v, uint8_t* out) { ksuinttoextended(v, out); };
}
