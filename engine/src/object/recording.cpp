#include "object/recording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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
    std::string code;  // the compression, as it was when the recording started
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

// How the engine frames a compressed sound in its own files: the name
// AIFF-C gives it, and WAVE's format tag and bits a sample. Other codes go
// only into movies.
struct Framing {
    const char* code;
    const char* aifcname;
    uint16_t wavetag;
    uint16_t wavebits;
};
constexpr Framing framings[] = {
    {"ulaw", "mu-law 2:1", 7, 8},
    {"alaw", "A-law 2:1", 6, 8},
    {"ima4", "IMA 4:1", 0x11, 4},
};
// Apple's IMA ADPCM packets in AIFF-C: 64 frames in 34 bytes a channel.
constexpr uint32_t IMA_PACKET_BYTES = 34;

const Framing* findframing(const std::string& code) {
    for (const Framing& f : framings)
        if (code == f.code) return &f;
    return nullptr;
}

// The container a format is written in when its sound is compressed; the
// ulaw format is always mu-law of its own.
KSMediaContainer containerof(uint16_t format) {
    return format == FORMAT_AIFF ? MC_AIFC : format == FORMAT_WAVE ? MC_WAVE : MC_MOVIE;
}

// Whether a recording in the format can be compressed by the code.
bool canhold(uint16_t format, const std::string& code) {
    if (code == "raw " || format == FORMAT_ULAW) return true;
    if ((format == FORMAT_AIFF || format == FORMAT_WAVE) && !findframing(code)) return false;
    return KSmediaservices.canencode && KSmediaservices.canencode(code, containerof(format));
}

// The header of an AIFF-C or WAVE file around encoded bytes of frames
// frames; false when the encoder gave no block size where one is needed.
bool compressedheader(std::vector<uint8_t>& header, uint16_t format, const Framing& f, uint32_t rate,
                      uint16_t channels, uint32_t frames, uint32_t datasize, uint32_t blockalign) {
    if (format == FORMAT_WAVE) {
        const bool adpcm = f.wavebits == 4;
        if (adpcm && blockalign <= 4u * channels) return false;
        const uint32_t align = adpcm ? blockalign : channels;
        // IMA ADPCM: a block holds its header's sample and 8 a byte after it.
        const uint32_t perblock = adpcm ? (blockalign - 4u * channels) * 2 / channels + 1 : 1;
        const uint32_t fmtsize = adpcm ? 20 : 18;
        puttext(header, "RIFF");
        put32le(header, 4 + (8 + fmtsize) + 12 + 8 + datasize + (datasize & 1));
        puttext(header, "WAVE");
        puttext(header, "fmt ");
        put32le(header, fmtsize);
        put16le(header, f.wavetag);
        put16le(header, channels);
        put32le(header, rate);
        put32le(header, uint32_t(uint64_t(rate) * align / perblock));
        put16le(header, align);
        put16le(header, f.wavebits);
        put16le(header, adpcm ? 2 : 0);
        if (adpcm) put16le(header, perblock);
        puttext(header, "fact");
        put32le(header, 4);
        put32le(header, frames);
        puttext(header, "data");
        put32le(header, datasize);
        return true;
    }
    uint8_t extended[10] = {};
    if (KSmediaservices.uinttoextended) KSmediaservices.uinttoextended(rate, extended);
    // The count is of packets where the code packs frames.
    const bool packets = std::strcmp(f.code, "ima4") == 0;
    const uint32_t count = packets ? datasize / (IMA_PACKET_BYTES * channels) : frames;
    std::vector<uint8_t> name;
    const size_t length = std::strlen(f.aifcname);
    name.push_back(uint8_t(length));
    name.insert(name.end(), f.aifcname, f.aifcname + length);
    if (name.size() & 1) name.push_back(0);
    const uint32_t commsize = 18 + 4 + uint32_t(name.size());
    puttext(header, "FORM");
    put32le(header, 0);  // the size, set below
    puttext(header, "AIFC");
    puttext(header, "FVER");
    put32be(header, 4);
    put32be(header, 0xA2805140u);  // the version of the AIFF-C draft
    puttext(header, "COMM");
    put32be(header, commsize);
    put16be(header, channels);
    put32be(header, count);
    put16be(header, 16);
    header.insert(header.end(), extended, extended + 10);
    header.insert(header.end(), f.code, f.code + 4);
    header.insert(header.end(), name.begin(), name.end());
    puttext(header, "SSND");
    put32be(header, 8 + datasize);
    put32be(header, 0);
    put32be(header, 0);
    const uint32_t formsize = uint32_t(header.size()) - 8 + datasize + (datasize & 1);
    for (int i = 0; i < 4; i++) header[4 + i] = uint8_t(formsize >> (24 - 8 * i));
    return true;
}

// Writes the recording to the file in the format, at the rate, sample size
// and channels asked for; an errno value when it cannot. With a movie
// writer the samples (laid out as in a WAVE file) go to it and the file is
// not used. With an encoder the samples go to it in 16 bits and its bytes
// are framed as AIFF-C or WAVE by the code's framing.
int writefile(FILE* out, KSMediaSoundWriter* movie, KSMediaSoundWriter* encoder, const Framing* framing,
              Source& source, uint16_t inchannels, uint32_t rate, uint16_t bits, uint16_t channels,
              uint16_t format) {
    if (movie) format = FORMAT_WAVE;
    const size_t inframes = source.frames();
    const size_t frames = inframes ? size_t(double(inframes) * rate / INPUT_RATE) : 0;
    if (format == FORMAT_ULAW) bits = 8;
    if (encoder) bits = 16;
    const uint32_t bytesper = bits / 8;
    const uint64_t datasize64 = uint64_t(frames) * channels * bytesper;
    if (datasize64 > 0xFFFFFFF0u) return EFBIG;
    const uint32_t datasize = uint32_t(datasize64);
    std::vector<uint8_t> header;
    if (encoder) {
        // Framed once the encoded size is known.
    } else if (format == FORMAT_WAVE) {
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
    KSMediaSoundWriter* stream = movie ? movie : encoder;
    auto put = [&](const std::vector<uint8_t>& bytes) {
        if (stream) return stream->write(bytes.data(), bytes.size());
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    if (!stream && !put(header)) return errno ? errno : EIO;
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
            if (encoder) {
                put16le(block, uint16_t(s));
            } else if (format == FORMAT_ULAW) {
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
    // An odd data chunk ends in a pad byte, which some WAVE readers take
    // for the start of another chunk: compressed WAVE data is kept even by
    // a frame of silence after the sound (its "fact" counts only the sound).
    if (encoder && format == FORMAT_WAVE && (frames & 1)) {
        for (uint16_t c = 0; c < channels; c++) put16le(block, 0);
    }
    if ((datasize & 1) && !stream) block.push_back(0);
    if (!block.empty() && !put(block)) return errno ? errno : EIO;
    if (movie && !movie->finish()) return EIO;
    if (encoder) {
        if (!encoder->finish() || !framing) return EIO;
        const std::vector<uint8_t>& encoded = encoder->encoded();
        if (encoded.size() > 0xFFFFFF00u) return EFBIG;
        const uint32_t size = uint32_t(encoded.size());
        if (!compressedheader(header, format, *framing, rate, channels, uint32_t(frames), size,
                              encoder->blockalign()))
            return EIO;
        if (std::fwrite(header.data(), 1, header.size(), out) != header.size() ||
            std::fwrite(encoded.data(), 1, encoded.size(), out) != encoded.size() ||
            ((size & 1) && std::fputc(0, out) == EOF))
            return errno ? errno : EIO;
    }
    return 0;
}

void closesamples() {
    if (recorder.samples) std::fclose(recorder.samples);
    recorder.samples = nullptr;
}

}  // namespace

void ksrecordsound(const std::string& path) {
    ksstoprecording();
    // A compressor the file cannot hold (FLAC, Vorbis and Opus go only
    // into movies) is refused before anything records.
    if (!canhold(KSrecordformat, KSrecordcompression)) {
        resultcode("error %d starting recording", ENOTSUP);
        return;
    }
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
    recorder.code = KSrecordcompression;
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
    // The compression chosen when the recording started, when the format
    // (changed since, perhaps) can hold it; else the sound is written as it
    // is and the result says that it could not be compressed.
    bool compressed = recorder.code != "raw " && KSrecordformat != FORMAT_ULAW;
    int refused = 0;
    if (compressed && !canhold(KSrecordformat, recorder.code)) {
        compressed = false;
        refused = ENOTSUP;
    }
    const std::string codec = compressed ? recorder.code : std::string("raw ");
    // A movie is a file of the movie framework when it can write one (a
    // QuickTime file; Ogg for FLAC and Vorbis), else an AIFF file.
    // Encoders take 16-bit samples whatever the recordSampleSize.
    const uint16_t samplebits = compressed ? uint16_t(16) : bits;
    std::unique_ptr<KSMediaSoundWriter> movie;
    if (ismovie && !recorder.failed && KSmediaservices.newsoundwriter)
        movie = KSmediaservices.newsoundwriter(recorder.destination, codec, MC_MOVIE, hz, channels, samplebits);
    // Only an uncompressed movie falls back to AIFF: a compressed one that
    // cannot be written is a failure, as for AIFF-C and WAVE below.
    if (ismovie && compressed && !movie) code = EIO;
    const uint16_t format = ismovie && !movie ? uint16_t(FORMAT_AIFF) : KSrecordformat;
    // AIFF-C and WAVE: the encoder's bytes, framed here.
    std::unique_ptr<KSMediaSoundWriter> encoder;
    const Framing* framing = nullptr;
    if (compressed && !ismovie && !recorder.failed && KSmediaservices.newsoundwriter) {
        framing = findframing(codec);
        encoder = KSmediaservices.newsoundwriter("", codec, containerof(format), hz, channels, 16);
        if (!encoder) code = EIO;
    }
    if (recorder.failed) {
        code = EIO;
    } else if (code) {
        // The encoder or the movie's writer could not be had: nothing is
        // written.
    } else if (movie) {
        Source source(recorder.samples, recorder.channels);
        code = writefile(nullptr, movie.get(), nullptr, nullptr, source, recorder.channels, hz, samplebits,
                         channels, format);
        movie.reset();
        if (code) std::remove(recorder.destination.c_str());
    } else if (FILE* out = std::fopen(recorder.destination.c_str(), "wbe")) {
        Source source(recorder.samples, recorder.channels);
        code = writefile(out, nullptr, encoder.get(), framing, source, recorder.channels, hz, bits, channels,
                         format);
        if (std::fclose(out) != 0 && code == 0) code = errno ? errno : EIO;
        if (code) std::remove(recorder.destination.c_str());
    } else {
        code = errno ? errno : EIO;
    }
    if (code == 0) code = refused;
    if (code) resultcode("error %d exporting recording", code);
    closesamples();
    recorder.destination.clear();
}

uint32_t ksrecordloudness() {
    if (!KSrecording || !recorder.input) return 0;
    return uint32_t(recorder.input->level()) * 100 / 255;
}

std::string ksrecordcompressors() {
    std::string list = "No compression,raw ";
    if (KSmediaservices.soundencoders)
        for (const KSMediaEncoder& e : KSmediaservices.soundencoders()) list += "\n" + e.name + "," + e.code;
    return list;
}

bool ksrecordcompressorknown(const std::string& code) {
    if (code == "raw ") return true;
    if (!KSmediaservices.soundencoders) return false;
    for (const KSMediaEncoder& e : KSmediaservices.soundencoders())
        if (e.code == code) return true;
    return false;
}
