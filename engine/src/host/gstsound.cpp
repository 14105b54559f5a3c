#include "gstsound.h"

#include <cstring>
#include <initializer_list>

#include "gstlibrary.h"
#include "gstmovie.h"

namespace {

// One encoder: the elements that make its stream for each container, the
// first installed one taken (none: the container cannot hold it), and the
// muxer of its movie.
struct EncoderRow {
    KSGstEncoder encoder;
    std::initializer_list<const char*> aifc;
    std::initializer_list<const char*> wave;
    std::initializer_list<const char*> movie;
    const char* muxer;
};

// AIFF-C holds IMA ADPCM in Apple's packets of 64 frames, WAVE and
// QuickTime in blocks headed by their predictor (the "dvi" layout).
const EncoderRow encoderrows[] = {
    {{"ulaw", "mu-law 2:1"}, {"mulawenc"}, {"mulawenc"}, {"mulawenc"}, "qtmux"},
    {{"alaw", "A-law 2:1"}, {"alawenc"}, {"alawenc"}, {"alawenc"}, "qtmux"},
    {{"ima4", "IMA ADPCM 4:1"},
     {"avenc_adpcm_ima_qt"},
     {"adpcmenc", "avenc_adpcm_ima_wav"},
     {"adpcmenc", "avenc_adpcm_ima_wav"},
     "qtmux"},
    {{"flac", "FLAC"}, {}, {}, {"flacenc"}, "oggmux"},
    {{"vorb", "Vorbis"}, {}, {}, {"vorbisenc"}, "oggmux"},
    {{"opus", "Opus"}, {}, {}, {"opusenc"}, "qtmux"},
};

const EncoderRow* findrow(const std::string& code) {
    for (const EncoderRow& r : encoderrows)
        if (code == r.encoder.code) return &r;
    return nullptr;
}

// The element that encodes for the container; null when none is installed.
const char* encoderfor(const EncoderRow& row, KSGstContainer container) {
    const auto& names = container == GC_AIFC ? row.aifc : container == GC_WAVE ? row.wave : row.movie;
    if (container == GC_MOVIE && !ksgsthaselement(row.muxer)) return nullptr;
    for (const char* name : names)
        if (ksgsthaselement(name)) return name;
    return nullptr;
}

GstElement* element(void* p) { return static_cast<GstElement*>(p); }

} // namespace

std::vector<KSGstEncoder> ksgstencoders() {
    std::vector<KSGstEncoder> out;
    if (!ksgstload()) return out;
    for (const EncoderRow& r : encoderrows)
        if (encoderfor(r, GC_AIFC) || encoderfor(r, GC_WAVE) || encoderfor(r, GC_MOVIE)) out.push_back(r.encoder);
    return out;
}

bool ksgstcanencode(const std::string& code, KSGstContainer container) {
    if (code == "raw ") return container != GC_MOVIE || (ksgstload() && ksgsthaselement("qtmux"));
    const EncoderRow* row = findrow(code);
    return row && ksgstload() && encoderfor(*row, container) != nullptr;
}

KSGstSoundWriter::~KSGstSoundWriter() { close(); }

void KSGstSoundWriter::close() {
    if (!pipeline) return;
    ksgst().set_state(element(pipeline), GST_STATE_NULL);
    ksgst().object_unref(pipeline);
    pipeline = nullptr;
    source = nullptr;
    sink = nullptr;
}

bool KSGstSoundWriter::open(const std::string& path, const std::string& code, KSGstContainer container,
                            uint32_t rate, uint16_t channels, uint16_t bits) {
    close();
    bytes.clear();
    align = 0;
    if (!ksgstload() || rate == 0 || channels == 0 || (bits != 8 && bits != 16)) return false;
    const bool raw = code == "raw ";
    const EncoderRow* row = raw ? nullptr : findrow(code);
    if (!raw && !row) return false;
    const char* encodername = row ? encoderfor(*row, container) : nullptr;
    if (row && !encodername) return false;
    // Uncompressed sound is written only into movies; the engine frames
    // its own files itself.
    if (raw && container != GC_MOVIE) return false;
    const KSGstLibrary& g = ksgst();
    GstElement* pipe = g.pipeline_new(nullptr);
    if (!pipe) return false;
    pipeline = pipe;
    // The pipeline owns what it holds, also when a piece is missing.
    std::vector<GstElement*> chain;
    bool complete = true;
    auto add = [&](const char* factory) {
        GstElement* e = g.factory_make(factory, nullptr);
        if (!e) {
            complete = false;
            return static_cast<GstElement*>(nullptr);
        }
        g.bin_add(GST_BIN_CAST(pipe), e);
        chain.push_back(e);
        return e;
    };
    GstElement* src = add("appsrc");
    GstElement* enc = nullptr;
    if (!raw) {
        // The encoders take their own sample formats and rates (Opus only
        // a few rates).
        add("audioconvert");
        add("audioresample");
        enc = add(encodername);
    }
    GstElement* out = nullptr;
    if (container == GC_MOVIE) {
        add(raw ? "qtmux" : row->muxer);
        out = add("filesink");
    } else {
        out = add("appsink");
    }
    if (!complete || !src || !out) {
        close();
        return false;
    }
    const std::string capstext = std::string("audio/x-raw,format=") + (bits == 8 ? "U8" : "S16LE") +
                                 ",layout=interleaved,rate=" + std::to_string(rate) +
                                 ",channels=" + std::to_string(channels);
    GstCaps* caps = g.caps_from_string(capstext.c_str());
    if (!caps) {
        close();
        return false;
    }
    g.object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "block", FALSE, nullptr);
    g.mini_object_unref(GST_MINI_OBJECT_CAST(caps));
    if (container == GC_MOVIE) {
        g.object_set(out, "location", path.c_str(), nullptr);
    } else {
        // Everything is kept until it is taken; the end of the stream
        // reaches the bus without waiting for that.
        g.object_set(out, "sync", FALSE, "wait-on-eos", FALSE, nullptr);
        sink = out;
    }
    for (size_t i = 0; i + 1 < chain.size(); i++)
        if (!g.link(chain[i], chain[i + 1])) {
            close();
            return false;
        }
    if (g.set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        close();
        return false;
    }
    // IMA ADPCM encoders drop a last block that is not whole: it is filled
    // with silence at the end (the files count the frames given).
    padframes = 0;
    if (enc && std::strcmp(encodername, "adpcmenc") == 0) {
        gint blockalign = 0;
        g.object_get(enc, "blockalign", &blockalign, nullptr);
        if (blockalign > 4 * channels) padframes = uint32_t(blockalign - 4 * channels) * 2 / channels + 1;
    } else if (encodername && std::strcmp(encodername, "avenc_adpcm_ima_qt") == 0) {
        padframes = 64;
    }
    source = src;
    this->rate = rate;
    framesize = uint32_t(channels) * (bits / 8);
    written = 0;
    failed = false;
    return true;
}

void KSGstSoundWriter::collect() {
    if (!sink) return;
    const KSGstLibrary& g = ksgst();
    auto* appsink = reinterpret_cast<GstAppSink*>(sink);
    while (GstSample* sample = g.try_pull_sample(appsink, 0)) {
        if (align == 0)
            if (GstCaps* caps = g.sample_get_caps(sample))
                if (const GstStructure* st = g.caps_get_structure(caps, 0)) {
                    gint b = 0;
                    if (g.structure_get_int(st, "block_align", &b) && b > 0) align = uint32_t(b);
                }
        if (GstBuffer* buffer = g.sample_get_buffer(sample)) {
            GstMapInfo map;
            if (g.buffer_map(buffer, &map, GST_MAP_READ)) {
                bytes.insert(bytes.end(), map.data, map.data + map.size);
                g.buffer_unmap(buffer, &map);
            }
        }
        g.mini_object_unref(GST_MINI_OBJECT_CAST(sample));
    }
}

bool KSGstSoundWriter::write(const uint8_t* data, size_t n) {
    if (!source || failed) return false;
    n -= n % framesize;
    if (n == 0) return true;
    const KSGstLibrary& g = ksgst();
    GstBuffer* buffer = g.buffer_new_allocate(nullptr, n, nullptr);
    if (!buffer) return !(failed = true);
    g.buffer_fill(buffer, 0, data, n);
    const uint64_t frames = n / framesize;
    GST_BUFFER_PTS(buffer) = GstClockTime(written * GST_SECOND / rate);
    GST_BUFFER_DURATION(buffer) = GstClockTime(frames * GST_SECOND / rate);
    written += frames;
    // The source takes the buffer whatever it answers.
    if (g.push_buffer(reinterpret_cast<GstAppSrc*>(source), buffer) != GST_FLOW_OK) failed = true;
    collect();
    return !failed;
}

bool KSGstSoundWriter::finish() {
    if (!source) return false;
    if (padframes && written % padframes) {
        std::vector<uint8_t> silence(size_t(padframes - written % padframes) * framesize);
        write(silence.data(), silence.size());
    }
    const KSGstLibrary& g = ksgst();
    g.end_of_stream(reinterpret_cast<GstAppSrc*>(source));
    GstBus* b = g.get_bus(element(pipeline));
    bool ok = false;
    if (b) {
        // A muxer writes its index once the stream has ended; an encoder
        // hands over its last block.
        GstMessage* msg =
            g.timed_pop_filtered(b, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (msg) {
            ok = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
            g.mini_object_unref(GST_MINI_OBJECT_CAST(msg));
        }
        g.object_unref(b);
    }
    collect();
    close();
    return ok && !failed;
}
