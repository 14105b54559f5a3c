#include "media.h"

#include "host/audiodevice.h"
#include "host/movie.h"
#include "host/soundfile.h"
#include "object/mediaservices.h"

namespace {

class Movie final : public KSMediaMovie {
public:
    explicit Movie(std::unique_ptr<KSMovie> m) : movie(std::move(m)) {}
    uint32_t timescale() const override { return movie->timescale(); }
    int32_t duration() const override { return movie->duration(); }
    uint16_t naturalwidth() const override { return movie->naturalwidth(); }
    uint16_t naturalheight() const override { return movie->naturalheight(); }
    std::vector<KSMediaTrack> tracks() const override {
        std::vector<KSMediaTrack> out;
        for (const KSMovieTrack& t : movie->tracks())
            out.push_back(KSMediaTrack{t.id, t.handler, t.mediatype, t.offset, t.duration, t.enabled});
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
    void idle(KSMediaEvents& events) override {
        KSMovieEvents e;
        movie->idle(e);
        events.callbacks = std::move(e.callbacks);
        events.ended = e.ended;
        events.looped = e.looped;
    }

private:
    std::unique_ptr<KSMovie> movie;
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

void decode(std::string_view bytes, KSMediaEncoding encoding, uint16_t channels, uint16_t bytespersample,
            uint64_t first, uint64_t count, uint32_t volume, std::vector<int16_t>& out) {
    if (channels == 0 || bytespersample == 0 || bytespersample > 4) return;
    KSSoundLayout l;
    l.encoding = encoding == ME_SIGNED_LE ? SE_SIGNED_LE
                 : encoding == ME_UNSIGNED ? SE_UNSIGNED
                 : encoding == ME_MULAW    ? SE_MULAW
                                           : SE_SIGNED_BE;
    l.channels = channels;
    l.bytespersample = bytespersample;
    l.offset = 0;
    l.length = bytes.size() - bytes.size() % l.framesize();
    ksdecodeframes(bytes, l, first, count, volume, out);
}

} // namespace

void ksinstallmediaservices() {
    KSmediaservices.openmovie = [](const std::string& path) -> std::unique_ptr<KSMediaMovie> {
        std::unique_ptr<KSMovie> m = KSMovie::openfile(path);
        if (!m) return nullptr;
        return std::make_unique<Movie>(std::move(m));
    };
    KSmediaservices.newoutput = []() -> std::unique_ptr<KSMediaOutput> { return std::make_unique<Output>(); };
    KSmediaservices.newinput = []() -> std::unique_ptr<KSMediaInput> { return std::make_unique<Input>(); };
    KSmediaservices.soundavailable = ksaudioavailable;
    KSmediaservices.decode = decode;
    KSmediaservices.mulawtolinear = ksmulawtolinear;
    KSmediaservices.lineartomulaw = kslineartomulaw;
    KSmediaservices.extendedtouint = ksextendedtouint;
    KSmediaservices.uinttoextended = [](uint32_t v, uint8_t* out) { ksuinttoextended(v, out); };
}
