#include "object/recording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "object/globalproperties.h"
#include "object/mediaservices.h"
#include "script/handler.h"
#include "script/variable.h"

namespace {

// The input always runs at this rate; the file gets the recordRate.
constexpr uint32_t INPUT_RATE = 44100;
constexpr size_t WINDOW_FRAMES = 65536;

// The file formats of recordFormat; any other is a movie.
enum : uint16_t { FORMAT_AIFF = 0, FORMAT_WAVE = 1, FORMAT_ULAW = 2 };

struct Recorder {
    std::unique_ptr<KSMediaInput> input;
    FILE* samples = nullptr;  // the 16-bit frames taken so far
    std::string destination;
    uint16_t channels = 1;
    bool failed = false;  // writing the samples failed
};
Recorder recorder;

void result(const char* text) {
    if (KSresultvar) KSresultvar->copytext(KSString(text));
}

void resultcode(const char* format, int code) {
    char text[64];
    std::snprintf(text, sizeof text, format, code);
    result(text);
}

void put16be(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32be(std::vector<uint8_t>& b, uint32_t v) {
    put16be(b, v >> 16);
    put16be(b, v & 0xFFFF);
}
void put16le(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32le(std::vector<uint8_t>& b, uint32_t v) {
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}
void puttext(std::vector<uint8_t>& b, const char* four) { b.insert(b.end(), four, four + 4); }

// The recorded frames read back in order, a window at a time.
class Source {
public:
    Source(FILE* f, uint16_t channels) : file(f), nchannels(channels) {
        std::fseek(file, 0, SEEK_END);
        long bytes = std::ftell(file);
        total = bytes > 0 ? size_t(bytes) / (sizeof(int16_t) * nchannels) : 0;
    }
    size_t frames() const { return total; }
    int16_t at(size_t frame, uint16_t channel) {
        if (frame < start || frame >= start + inwindow) fill(frame);
        size_t i = (frame - start) * nchannels + channel;
        return i < window.size() ? window[i] : 0;
    }

private:
    void fill(size_t frame) {
        start = frame;
        window.resize(WINDOW_FRAMES * nchannels);
        std::fseek(file, long(frame * nchannels * sizeof(int16_t)), SEEK_SET);
        inwindow = std::fread(window.data(), sizeof(int16_t) * nchannels, WINDOW_FRAMES, file);
        window.resize(inwindow * nchannels);
    }
    FILE* file;
    uint16_t nchannels;
    size_t total = 0;
    size_t start = 0;
    size_t inwindow = 0;
    std::vector<int16_t> window;
};

// Writes the recording to the file in the format, at the rate, sample size
// and channels asked for; an errno value when it cannot. With a movie
// writer the samples (laid out as in a WAVE file) go to it and the file is
// not used.
int writefile(FILE* out, KSMediaMovieWriter* movie, Source& source, uint16_t inchannels, uint32_t rate,
              uint16_t bits, uint16_t channels, uint16_t format) {
    if (movie) format = FORMAT_WAVE;
    const size_t inframes = source.frames();
    const size_t frames = inframes ? size_t(double(inframes) * rate / INPUT_RATE) : 0;
    if (format == FORMAT_ULAW) bits = 8;
    const uint32_t bytesper = bits / 8;
    const uint64_t datasize64 = uint64_t(frames) * channels * bytesper;
    if (datasize64 > 0xFFFFFFF0u) return EFBIG;
    const uint32_t datasize = uint32_t(datasize64);
    std::vector<uint8_t> header;
    if (format == FORMAT_WAVE) {
        puttext(header, "RIFF");
        put32le(header, 36 + datasize + (datasize & 1));
        puttext(header, "WAVE");
        puttext(header, "fmt ");
        put32le(header, 16);
        put16le(header, 1);
        put16le(header, channels);
        put32le(header, rate);
        put32le(header, rate * channels * bytesper);
        put16le(header, channels * bytesper);
        put16le(header, bits);
        puttext(header, "data");
        put32le(header, datasize);
    } else if (format == FORMAT_ULAW) {
        puttext(header, ".snd");
        put32be(header, 24);
        put32be(header, datasize);
        put32be(header, 1);  // 8-bit mu-law
        put32be(header, rate);
        put32be(header, channels);
    } else {
        uint8_t extended[10] = {};
        if (!KSmediaservices.uinttoextended) return ENOSYS;
        KSmediaservices.uinttoextended(rate, extended);
        puttext(header, "FORM");
        put32be(header, 4 + 26 + 16 + datasize + (datasize & 1));
        puttext(header, "AIFF");
        puttext(header, "COMM");
        put32be(header, 18);
        put16be(header, channels);
        put32be(header, uint32_t(frames));
        put16be(header, bits);
        header.insert(header.end(), extended, extended + 10);
        puttext(header, "SSND");
        put32be(header, 8 + datasize);
        put32be(header, 0);
        put32be(header, 0);
    }
    auto put = [&](const std::vector<uint8_t>& bytes) {
        if (movie) return movie->write(bytes.data(), bytes.size());
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    if (!movie && !put(header)) return errno ? errno : EIO;
    std::vector<uint8_t> block;
    block.reserve(8192);
    const double step = double(INPUT_RATE) / rate;
    for (size_t i = 0; i < frames; i++) {
        double at = i * step;
        size_t k = size_t(at);
        double frac = at - double(k);
        size_t k1 = std::min(k + 1, inframes - 1);
        for (uint16_t c = 0; c < channels; c++) {
            // A mono input feeds both channels; a stereo one taken as mono
            // gives its first channel.
            uint16_t from = uint16_t(std::min<uint16_t>(c, uint16_t(inchannels - 1)));
            double a = source.at(k, from), b = source.at(k1, from);
            int v = int(std::lround(a + (b - a) * frac));
            int16_t s = int16_t(std::clamp(v, -32768, 32767));
            if (format == FORMAT_ULAW) {
                block.push_back(KSmediaservices.lineartomulaw ? KSmediaservices.lineartomulaw(s) : 0xFF);
            } else if (bits == 8) {
                // 8-bit WAVE samples are unsigned, AIFF ones signed.
                uint8_t byte = uint8_t(s >> 8);
                block.push_back(format == FORMAT_WAVE ? uint8_t(byte ^ 0x80) : byte);
            } else if (format == FORMAT_WAVE) {
                put16le(block, uint16_t(s));
            } else {
                put16be(block, uint16_t(s));
            }
        }
        if (block.size() >= 8000) {
            if (!put(block)) return errno ? errno : EIO;
            block.clear();
        }
    }
    if ((datasize & 1) && !movie) block.push_back(0);
    if (!block.empty() && !put(block)) return errno ? errno : EIO;
    if (movie && !movie->finish()) return EIO;
    return 0;
}

void closesamples() {
    if (recorder.samples) std::fclose(recorder.samples);
    recorder.samples = nullptr;
}

}  // namespace

void ksrecordsound(const std::string& path) {
    ksstoprecording();
    if (!KSmediaservices.newinput) {
        resultcode("error %d starting recording", -1);
        return;
    }
    recorder.input = KSmediaservices.newinput();
    recorder.channels = KSrecordchannels >= 2 ? 2 : 1;
    // "dflt" is the default input; any other code names an input device.
    std::string device = KSrecordinput;
    while (!device.empty() && (device.back() == ' ' || device.back() == '\0')) device.pop_back();
    if (device.empty() || device == "dflt") device = "default";
    recorder.samples = std::tmpfile();
    if (!recorder.input || !recorder.samples || !recorder.input->open(device.c_str(), recorder.channels, INPUT_RATE)) {
        int code = recorder.samples ? -1 : errno;
        recorder.input.reset();
        closesamples();
        resultcode("error %d starting recording", code);
        return;
    }
    recorder.destination = path;
    recorder.failed = false;
    KSrecording = true;
    result("");
}

void ksrecordidle() {
    if (!KSrecording || !recorder.input) return;
    std::vector<int16_t> taken;
    if (!recorder.input->read(taken)) return;
    if (!taken.empty() && recorder.samples &&
        std::fwrite(taken.data(), sizeof(int16_t), taken.size(), recorder.samples) != taken.size())
        recorder.failed = true;
}

void ksstoprecording() {
    if (!recorder.input && !recorder.samples) {
        // Nothing records: what a failed start left in the result goes.
        KSrecording = false;
        result("");
        return;
    }
    // What the input still holds belongs to the recording.
    ksrecordidle();
    result("");
    KSrecording = false;
    recorder.input.reset();
    std::remove(recorder.destination.c_str());
    int code = 0;
    const double rate = std::isfinite(KSrecordrate) ? KSrecordrate * 1000 : 22050;
    const uint32_t hz = uint32_t(std::clamp(rate, 1000.0, 384000.0));
    const uint16_t bits = KSrecordsamplesize == 8 ? 8 : 16;
    const uint16_t channels = KSrecordchannels >= 2 ? 2 : 1;
    const bool ismovie =
        KSrecordformat != FORMAT_AIFF && KSrecordformat != FORMAT_WAVE && KSrecordformat != FORMAT_ULAW;
    // A movie is a QuickTime file when the movie framework can write one,
    // else an AIFF file.
    std::unique_ptr<KSMediaMovieWriter> movie;
    if (ismovie && !recorder.failed && KSmediaservices.newmoviewriter)
        movie = KSmediaservices.newmoviewriter(recorder.destination, hz, channels, bits);
    const uint16_t format = ismovie && !movie ? uint16_t(FORMAT_AIFF) : KSrecordformat;
    if (recorder.failed) {
        code = EIO;
    } else if (movie) {
        Source source(recorder.samples, recorder.channels);
        code = writefile(nullptr, movie.get(), source, recorder.channels, hz, bits, channels, format);
        movie.reset();
        if (code) std::remove(recorder.destination.c_str());
    } else if (FILE* out = std::fopen(recorder.destination.c_str(), "wbe")) {
        Source source(recorder.samples, recorder.channels);
        code = writefile(out, nullptr, source, recorder.channels, hz, bits, channels, format);
        if (std::fclose(out) != 0 && code == 0) code = errno ? errno : EIO;
        if (code) std::remove(recorder.destination.c_str());
    } else {
        code = errno ? errno : EIO;
    }
    if (code) resultcode("error %d exporting recording", code);
    closesamples();
    recorder.destination.clear();
}

uint32_t ksrecordloudness() {
    if (!KSrecording || !recorder.input) return 0;
    return uint32_t(recorder.input->level()) * 100 / 255;
}

std::string ksrecordcompressors() {
    // Samples are written as they are, or as mu-law in the ulaw format:
    // no compressor is installed.
    return "No compression,raw ";
}
