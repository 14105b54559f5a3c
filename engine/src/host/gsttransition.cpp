#include "gsttransition.h"

#include <algorithm>

#include "gstlibrary.h"
#include "gstmovie.h"

namespace {

GstElement* element(void* p) { return static_cast<GstElement*>(p); }

// How long one mask may take to come back.
constexpr GstClockTime MASK_TIME = 10 * GST_SECOND;

} // namespace

std::vector<KSGstEffect> ksgsteffects() {
    std::vector<KSGstEffect> out;
    if (!ksgstload()) return out;
    const KSGstLibrary& g = ksgst();
    // The names come from the element's own list of wipe types.
    GstElement* e = g.factory_make("smptealpha", nullptr);
    if (!e) return out;
    GObjectClass* klass = G_OBJECT_GET_CLASS(e);
    GParamSpec* property = klass ? g.find_property(klass, "type") : nullptr;
    if (property && g.type_fundamental(property->value_type) == G_TYPE_ENUM) {
        const GEnumClass* values = reinterpret_cast<GParamSpecEnum*>(property)->enum_class;
        for (guint i = 0; values && i < values->n_values; i++) {
            const GEnumValue& v = values->values[i];
            if (v.value_nick && v.value > 0) out.push_back(KSGstEffect{v.value_nick, uint32_t(v.value)});
        }
    }
    g.object_unref(e);
    return out;
}

std::unique_ptr<KSGstTransition> KSGstTransition::open(uint32_t id, uint16_t width, uint16_t height) {
    if (!ksgstload() || width == 0 || height == 0) return nullptr;
    const KSGstLibrary& g = ksgst();
    std::unique_ptr<KSGstTransition> t(new KSGstTransition());
    t->width = width;
    t->height = height;
    GstElement* pipe = g.pipeline_new(nullptr);
    if (!pipe) return nullptr;
    t->pipeline = pipe;
    GstElement* src = g.factory_make("appsrc", nullptr);
    GstElement* wipe = g.factory_make("smptealpha", nullptr);
    GstElement* sink = g.factory_make("appsink", nullptr);
    // The pipeline owns what it holds, also when a piece is missing.
    for (GstElement* e : {src, wipe, sink})
        if (e) g.bin_add(GST_BIN_CAST(pipe), e);
    if (!src || !wipe || !sink) return nullptr;
    // Opaque white pictures in, the same with the wipe's alpha out: opaque
    // where the wipe has not been yet.
    const std::string capstext = "video/x-raw,format=BGRA,width=" + std::to_string(width) +
                                 ",height=" + std::to_string(height) + ",framerate=0/1";
    GstCaps* caps = g.caps_from_string(capstext.c_str());
    if (!caps) return nullptr;
    g.object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "block", FALSE, nullptr);
    g.object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    g.mini_object_unref(GST_MINI_OBJECT_CAST(caps));
    g.object_set(wipe, "type", gint(id), nullptr);
    // A wipe number the element does not have leaves its type unchanged.
    gint type = 0;
    g.object_get(wipe, "type", &type, nullptr);
    if (type != gint(id)) return nullptr;
    if (!g.link(src, wipe) || !g.link(wipe, sink)) return nullptr;
    if (g.set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return nullptr;
    t->source = src;
    t->wipe = wipe;
    t->sink = sink;
    return t;
}

KSGstTransition::~KSGstTransition() {
    if (!pipeline) return;
    const KSGstLibrary& g = ksgst();
    g.set_state(element(pipeline), GST_STATE_NULL);
    g.object_unref(pipeline);
}

bool KSGstTransition::mask(double position, std::vector<uint8_t>& out) {
    if (!source) return false;
    const KSGstLibrary& g = ksgst();
    position = position < 0 ? 0 : position > 1 ? 1 : position;
    g.object_set(wipe, "position", position, nullptr);
    const size_t row = size_t(width) * 4;
    const size_t size = row * height;
    GstBuffer* buffer = g.buffer_new_allocate(nullptr, size, nullptr);
    if (!buffer) return false;
    GstMapInfo map;
    if (!g.buffer_map(buffer, &map, GST_MAP_WRITE)) {
        g.mini_object_unref(GST_MINI_OBJECT_CAST(buffer));
        return false;
    }
    std::fill(map.data, map.data + map.size, uint8_t(0xFF));
    g.buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = GstClockTime(frames) * GST_MSECOND;
    GST_BUFFER_DURATION(buffer) = GST_MSECOND;
    frames++;
    if (g.push_buffer(reinterpret_cast<GstAppSrc*>(source), buffer) != GST_FLOW_OK) return false;
    GstSample* sample = g.try_pull_sample(reinterpret_cast<GstAppSink*>(sink), MASK_TIME);
    if (!sample) return false;
    bool ok = false;
    if (GstBuffer* b = g.sample_get_buffer(sample)) {
        GstMapInfo m;
        if (g.buffer_map(b, &m, GST_MAP_READ)) {
            // Rows as far apart as the buffer says, never closer than a
            // row's pixels.
            const size_t stride = m.size / height;
            if (stride >= row && m.size >= stride * (height - 1) + row) {
                out.resize(size_t(width) * height);
                for (size_t y = 0; y < height; y++) {
                    const uint8_t* p = m.data + y * stride;
                    uint8_t* o = out.data() + y * width;
                    // The element clears the alpha where the wipe has
                    // been: there the end picture shows.
                    for (size_t x = 0; x < width; x++) o[x] = uint8_t(255 - p[x * 4 + 3]);
                }
                ok = true;
            }
            g.buffer_unmap(b, &m);
        }
    }
    g.mini_object_unref(GST_MINI_OBJECT_CAST(sample));
    return ok;
}
