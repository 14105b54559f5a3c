/*
 * Loads GStreamer at run time and plays movies through a playbin whose pictures end in an appsink.
 * load() fills one shared table of entry points, and the movie's methods call GStreamer through
 * it. Opening builds the pipeline, pauses it and reads the tracks, the length and the first
 * picture; from then on the caller has to keep calling idle(), which fetches pictures and reports
 * callbacks, looping and the end. Movie times count TIME_SCALE units a second. While rate is 0 the
 * time is the one held in stopped, otherwise it is asked of the pipeline, and lastidle marks how
 * far callbacks have been dealt with.
 */
#include "gstmovie.h"

#include "gstlibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The pointer itself can be set to another name; load() compares it with the name it tried last.
const char* KSgstlibrary = "libgstreamer-1.0.so.0";
// Read only when load() makes a new attempt, which a change of KSgstlibrary brings about.
const char* KSgstapplibrary = "libgstapp-1.0.so.0";

namespace {

// F is deduced from the table's member, so the untyped address from dlsym gets the right
// signature. A missing name answers false, which ends the && chain in load().
template <class F> bool find(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

// Built on first use, so it is ready whichever caller comes first.
KSGstLibrary& gst() {
    static KSGstLibrary g;
    return g;
}

// The library name last tried: a new name is tried again.
std::string triedname;
// With triedname this makes a failed attempt stick: a machine without GStreamer is not searched
// again at every call.
bool tried = false;

// Elements whose standing among their kind the engine changes: GStreamer's
// own AIFF reader takes only uncompressed AIFF-C, while the libav one, when
// installed, also reads the compressed kinds (mu-law, A-law, IMA ADPCM)
// that recordings are written in, so it is asked first; and the OpenAL
// sound output divides by zero on a machine without a sound device, so the
// automatic choice of an output never takes it.
void rankelements() {
    const KSGstLibrary& g = gst();
    // The registry belongs to GStreamer and is not released here, while each feature looked up
    // comes with a reference that has to be dropped.
    GstRegistry* registry = g.registry_get();
    if (!registry) return;
    const struct {
        const char* name;
        guint rank;
    } ranks[] = {{"avdemux_aiff", GST_RANK_PRIMARY + 1}, {"openalsink", GST_RANK_NONE}};
    // A higher rank is asked first, so one above PRIMARY is enough to come before readers ranked
    // PRIMARY. A plug-in that is not installed is looked up as null and passed over.
    for (const auto& r : ranks)
        if (GstPluginFeature* f = g.lookup_feature(registry, r.name)) {
            g.set_rank(f, r.rank);
            g.object_unref(f);
        }
}

bool load() {
    KSGstLibrary& g = gst();
    if (tried && triedname == KSgstlibrary) return g.loaded;
    tried = true;
    triedname = KSgstlibrary;
    // Cleared before anything can fail, so each early return below leaves the table marked as not
    // loaded.
    g.loaded = false;
    // Kept loaded for the life of the process: GStreamer's threads and
    // type registrations outlive any one movie.
    void* core = dlopen(KSgstlibrary, RTLD_NOW | RTLD_LOCAL);
    if (!core) return false;
    void* app = dlopen(KSgstapplibrary, RTLD_NOW | RTLD_LOCAL);
    if (!app) return false;
    // Filled aside and copied into the shared table at the end, so a library that lacks one name
    // never leaves a mixture of old and new pointers there.
    KSGstLibrary r;
    // The GLib names (g_free, g_object_set and so on) are found through the core handle too,
    // because dlsym also searches the libraries a handle depends on.
    const bool found =
        find(core, "gst_init_check", r.init_check) && find(core, "gst_version", r.version) &&
        find(core, "gst_element_factory_make", r.factory_make) && find(core, "gst_element_set_state", r.set_state) &&
        find(core, "gst_element_get_state", r.get_state) && find(core, "gst_element_get_bus", r.get_bus) &&
        find(core, "gst_bus_pop_filtered", r.pop_filtered) &&
        find(core, "gst_bus_timed_pop_filtered", r.timed_pop_filtered) &&
        find(core, "gst_mini_object_unref", r.mini_object_unref) && find(core, "gst_object_unref", r.object_unref) &&
        find(core, "gst_element_query_position", r.query_position) &&
        find(core, "gst_element_query_duration", r.query_duration) && find(core, "gst_element_seek", r.seek) &&
        find(core, "gst_sample_get_buffer", r.sample_get_buffer) &&
        find(core, "gst_sample_get_caps", r.sample_get_caps) &&
        find(core, "gst_caps_get_structure", r.caps_get_structure) &&
        find(core, "gst_caps_from_string", r.caps_from_string) &&
        find(core, "gst_structure_get_int", r.structure_get_int) &&
        find(core, "gst_structure_get_fraction", r.structure_get_fraction) &&
        find(core, "gst_buffer_map", r.buffer_map) && find(core, "gst_buffer_unmap", r.buffer_unmap) &&
        find(core, "gst_buffer_new_allocate", r.buffer_new_allocate) && find(core, "gst_buffer_fill", r.buffer_fill) &&
        find(core, "gst_filename_to_uri", r.filename_to_uri) && find(core, "gst_pipeline_new", r.pipeline_new) &&
        find(core, "gst_bin_add", r.bin_add) && find(core, "gst_element_link", r.link) &&
        find(core, "g_object_set", r.object_set) && find(core, "g_object_get", r.object_get) &&
        find(core, "g_free", r.free) && find(core, "g_error_free", r.error_free) &&
        find(app, "gst_app_sink_try_pull_sample", r.try_pull_sample) &&
        find(app, "gst_app_sink_try_pull_preroll", r.try_pull_preroll) &&
        find(app, "gst_app_src_push_buffer", r.push_buffer) &&
        find(app, "gst_app_src_end_of_stream", r.end_of_stream) &&
        find(core, "gst_element_factory_find", r.factory_find) && find(core, "gst_registry_get", r.registry_get) &&
        find(core, "gst_registry_lookup_feature", r.lookup_feature) &&
        find(core, "gst_plugin_feature_set_rank", r.set_rank) &&
        find(core, "g_object_class_find_property", r.find_property) &&
        find(core, "g_type_fundamental", r.type_fundamental);
    if (!found) return false;
    GError* error = nullptr;
    // Starting more than once does nothing more.
    if (!r.init_check(nullptr, nullptr, &error)) {
        if (error) r.error_free(error);
        return false;
    }
    guint major = 0, minor = 0, micro = 0, nano = 0;
    r.version(&major, &minor, &micro, &nano);
    r.versiontext = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
    r.loaded = true;
    g = r;
    // Has to follow both the start of GStreamer, which fills the registry, and the copy above,
    // since it reads its entry points from the shared table.
    rankelements();
    return true;
}

GstElement* element(void* p) { return static_cast<GstElement*>(p); }

// A message popped from the bus belongs to whoever popped it, so every pop in this code is paired
// with this call.
void unrefmessage(GstMessage* m) { gst().mini_object_unref(GST_MINI_OBJECT_CAST(m)); }

// playbin's flags: which kinds of stream it plays.
constexpr guint FLAG_VIDEO = 1, FLAG_AUDIO = 2, FLAG_TEXT = 4;

// How long a seek on a paused movie may take before the caller goes on.
constexpr GstClockTime SETTLE_TIME = 2 * GST_SECOND;

// The product is formed in double, where an int32_t time cannot overflow. If TIME_SCALE were 600,
// 150 units would give 250,000,000 ns, and tounits() would turn that back into 150.
gint64 tonanos(double units) { return gint64(units * double(GST_SECOND) / KSGstMovie::TIME_SCALE); }
double tounits(gint64 nanos) { return double(nanos) * KSGstMovie::TIME_SCALE / double(GST_SECOND); }

} // namespace

bool ksgstload() { return load(); }

const KSGstLibrary& ksgst() { return gst(); }

bool ksgsthaselement(const char* name) {
    if (!load()) return false;
    // Finding the factory creates no element; it only returns a reference, dropped below.
    GstElementFactory* f = gst().factory_find(name);
    if (!f) return false;
    gst().object_unref(f);
    return true;
}

std::string ksgstversion() { return load() ? gst().versiontext : std::string(); }

// ---- opening --------------------------------------------------------------------------

std::unique_ptr<KSGstMovie> KSGstMovie::openfile(const std::string& path, uint32_t timeoutms) {
    if (!load() || path.empty()) return nullptr;
    GError* error = nullptr;
    gchar* uri = gst().filename_to_uri(path.c_str(), &error);
    if (!uri) {
        if (error) gst().error_free(error);
        return nullptr;
    }
    // The URI was allocated by GLib and has to go back through g_free, so it is copied first.
    std::string text(uri);
    gst().free(uri);
    return openuri(text, timeoutms);
}

std::unique_ptr<KSGstMovie> KSGstMovie::openuri(const std::string& uri, uint32_t timeoutms) {
    if (!load() || uri.empty()) return nullptr;
    // When start() fails, the movie is destroyed on return and its destructor takes down whatever
    // had been built. That is why start() can simply return false once pipeline is set.
    std::unique_ptr<KSGstMovie> m(new KSGstMovie());
    if (!m->start(uri, timeoutms)) return nullptr;
    return m;
}

bool KSGstMovie::start(const std::string& uri, uint32_t timeoutms) {
    const KSGstLibrary& g = gst();
    GstElement* play = g.factory_make("playbin", nullptr);
    if (!play) return false;
    pipeline = play;
    GstElement* sink = g.factory_make("appsink", nullptr);
    if (!sink) return false;
    // Only the newest picture is kept: the streaming thread never waits
    // for the engine, and the engine shows what is current.
    GstCaps* caps = g.caps_from_string("video/x-raw,format=BGRx");
    // BGRx is four bytes a pixel, which pullframe() counts on when it works out a row. The
    // property takes its own reference to the caps, so the one held here is dropped next.
    g.object_set(sink, "caps", caps, "sync", TRUE, "max-buffers", guint(1), "drop", TRUE, nullptr);
    g.mini_object_unref(GST_MINI_OBJECT_CAST(caps));
    // playbin owns the sinks it is given, and the movie the playbin.
    videosink = sink;
    GstElement* audio = g.factory_make("autoaudiosink", nullptr);
    if (!audio) {
        // No device plug-ins: the sound is thrown away at the pace it would
        // have been heard, so the movie's clock still runs.
        audio = g.factory_make("fakesink", nullptr);
        if (audio) g.object_set(audio, "sync", TRUE, nullptr);
    }
    // The URI and the sinks must be in place before the change to PAUSED, during which playbin
    // sets up its streams from them.
    g.object_set(play, "uri", uri.c_str(), "video-sink", sink, nullptr);
    if (audio) g.object_set(play, "audio-sink", audio, nullptr);
    bus = g.get_bus(play);
    if (!bus) return false;

    // Going to PAUSED decodes up to the first picture without running the clock, which is what
    // makes the stream counts and the picture size available below.
    const GstStateChangeReturn ret = g.set_state(play, GST_STATE_PAUSED);
    if (ret == GST_STATE_CHANGE_FAILURE) return false;
    if (ret == GST_STATE_CHANGE_ASYNC) {
        // Waits for whichever comes first, the end of the state change or an error; null means the
        // time ran out. The timeout is widened before the product: 5000 ms is 5,000,000,000 ns,
        // more than 32 bits hold.
        GstMessage* msg = g.timed_pop_filtered(static_cast<GstBus*>(bus), GstClockTime(timeoutms) * GST_MSECOND,
                                               GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        if (!msg) return false;
        const bool ok = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE;
        unrefmessage(msg);
        if (!ok) return false;
    }
    // What the streams are.
    gint nvideo = 0, naudio = 0, ntext = 0;
    g.object_get(play, "n-video", &nvideo, "n-audio", &naudio, "n-text", &ntext, nullptr);
    // Ids run on across the kinds, from 1: one video and two sound streams become 1 "vide", 2
    // "soun" and 3 "soun".
    uint32_t id = 1;
    for (gint i = 0; i < nvideo; i++) tracklist.push_back(KSGstTrack{id++, "vide", true});
    for (gint i = 0; i < naudio; i++) tracklist.push_back(KSGstTrack{id++, "soun", true});
    for (gint i = 0; i < ntext; i++) tracklist.push_back(KSGstTrack{id++, "text", true});
    if (tracklist.empty()) return false;
    gint64 d = 0;
    // A stream may not know its duration yet; length is then left alone, and idle() asks again
    // while it is 0. A duration too long for int32_t is cut to the largest value.
    if (g.query_duration(play, GST_FORMAT_TIME, &d) && d > 0)
        length = int32_t(std::min(std::llround(tounits(d)), 0x7FFFFFFFLL));
    // Takes the first picture now, so the natural size is known before the movie plays.
    pullframe(false);
    return true;
}

KSGstMovie::~KSGstMovie() {
    const KSGstLibrary& g = gst();
    if (!g.loaded) return;
    // Stopping the pipeline joins its threads before anything goes.
    if (pipeline) g.set_state(element(pipeline), GST_STATE_NULL);
    if (bus) g.object_unref(bus);
    if (pipeline) g.object_unref(pipeline);
}

// ---- what the movie holds -------------------------------------------------------------

bool KSGstMovie::hasaudio() const {
    // Counts a sound track even when it is switched off, whereas hasvideo() wants an enabled one.
    return std::any_of(tracklist.begin(), tracklist.end(),
                       [](const KSGstTrack& t) { return t.mediatype == "soun"; });
}

bool KSGstMovie::hasvideo() const {
    return std::any_of(tracklist.begin(), tracklist.end(),
                       [](const KSGstTrack& t) { return t.mediatype == "vide" && t.enabled; });
}

// Zero until a picture has been copied, and also while every video track is switched off, even
// though the last picture is kept.
uint16_t KSGstMovie::naturalwidth() const { return hasvideo() && hasframe ? current.width : 0; }
uint16_t KSGstMovie::naturalheight() const { return hasvideo() && hasframe ? current.height : 0; }

bool KSGstMovie::enabletrack(uint32_t id, bool on) {
    for (KSGstTrack& t : tracklist)
        if (t.id == id) {
            t.enabled = on;
            applytracks();
            return true;
        }
    return false;
}

// playbin's flags switch whole kinds of stream, not single tracks, so a kind stays on while at
// least one of its tracks is enabled. With sound tracks 2 and 3, switching off 2 changes nothing;
// switching off 3 as well clears the audio bit, taking flags of 7 to 5.
void KSGstMovie::applytracks() {
    const KSGstLibrary& g = gst();
    guint flags = 0;
    // The present flags are read first so that bits other than these three are written back
    // unchanged.
    g.object_get(pipeline, "flags", &flags, nullptr);
    auto kind = [&](const char* type, guint bit) {
        bool any = false, on = false;
        for (const KSGstTrack& t : tracklist)
            if (t.mediatype == type) {
                any = true;
                on = on || t.enabled;
            }
        if (any) flags = on ? flags | bit : flags & ~bit;
    };
    kind("vide", FLAG_VIDEO);
    kind("soun", FLAG_AUDIO);
    kind("text", FLAG_TEXT);
    g.object_set(pipeline, "flags", flags, nullptr);
}

// ---- the clock --------------------------------------------------------------------------

void KSGstMovie::bounds(int32_t& lo, int32_t& hi) const {
    lo = 0;
    hi = length;
    // The selection is cut to the movie: with a length of 1000, a begin of 800 and a duration of
    // 500 give 800 to 1000. The sum is made in 64 bits because begin plus duration can exceed
    // int32_t.
    if (playselection && selduration > 0) {
        lo = std::clamp(selbegin, 0, length);
        hi = int32_t(std::clamp<int64_t>(int64_t(selbegin) + selduration, lo, length));
    }
}

int32_t KSGstMovie::position() const {
    gint64 p = 0;
    // The pipeline may be unable to tell its position, for instance in the middle of a state
    // change; the last held time stands in.
    if (!gst().query_position(element(pipeline), GST_FORMAT_TIME, &p) || p < 0) return stopped;
    const double t = tounits(p);
    return int32_t(std::clamp(t, 0.0, length > 0 ? double(length) : 2147483647.0));
}

// A paused movie answers with exactly the time it was set to, not the pipeline's own idea of it.
int32_t KSGstMovie::gettime() const { return rate == 0 ? stopped : position(); }

void KSGstMovie::settle() const {
    // A flushing seek makes a paused pipeline fetch its picture anew, and this waits for that. The
    // result is ignored: after SETTLE_TIME the caller goes on with the picture it has.
    gst().get_state(element(pipeline), nullptr, nullptr, SETTLE_TIME);
}

void KSGstMovie::seek(int32_t t, double r) {
    int32_t lo, hi;
    bounds(lo, hi);
    const bool selected = playselection && selduration > 0;
    // FLUSH throws away what is already queued, so the jump takes effect at once; ACCURATE asks
    // for the exact time rather than a nearby key frame.
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    // GStreamer's segment runs from a lower to a higher time in both directions, and backward play
    // starts at its upper end. With a selection of 100 to 400 and t at 200, forward play gets 200
    // to 400 and backward play 100 to 200.
    if (r > 0) {
        gst().seek(element(pipeline), r, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, tonanos(t),
                   selected ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE, selected ? tonanos(hi) : 0);
    } else {
        gst().seek(element(pipeline), r, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, tonanos(selected ? lo : 0),
                   GST_SEEK_TYPE_SET, tonanos(t));
    }
}

void KSGstMovie::settime(int32_t t) {
    t = std::clamp(t, 0, std::max(length, 0));
    // GStreamer does not accept a seek at rate 0, so a paused movie seeks at normal speed and
    // simply stays paused.
    seek(t, rate == 0 ? 1.0 : rate);
    stopped = t;
    // Callbacks that are jumped over are not reported: after a jump from 100 to 500, the one at
    // 300 stays silent, and so does one at exactly 500.
    lastidle = t;
    if (rate == 0) {
        // A paused movie shows the picture at its new time.
        settle();
        pullframe(false);
    }
}

void KSGstMovie::setrate(double r) {
    if (!std::isfinite(r)) r = 0;
    const KSGstLibrary& g = gst();
    if (r == 0) {
        if (rate != 0) {
            // Taken while the movie still runs, because gettime() answers from stopped as soon as
            // rate is 0.
            stopped = position();
            g.set_state(element(pipeline), GST_STATE_PAUSED);
            lastidle = stopped;
        }
        rate = 0;
        return;
    }
    int32_t lo, hi;
    bounds(lo, hi);
    int32_t t = rate == 0 ? stopped : position();
    if (rate == 0) {
        // Play from the start of the range when it stands at (or past) its end.
        if (r > 0 && (t >= hi || t < lo)) t = lo;
        // Backward play enters the range from its far end: in a range of 0 to 1000, a movie
        // standing at 0 starts from 1000.
        if (r < 0 && (t <= lo || t > hi)) t = hi;
    }
    rate = r;
    // GStreamer takes the speed as part of a seek, so even a mere change of speed seeks, to the
    // place the movie has reached.
    seek(t, r);
    lastidle = t;
    g.set_state(element(pipeline), GST_STATE_PLAYING);
}

// Only stores the range. idle() and setrate() use it from their next call, but the pipeline's own
// stop time changes only with the next seek. A duration of 0 or less means no selection.
void KSGstMovie::setselection(int32_t begin, int32_t len) {
    selbegin = begin;
    selduration = len;
}

void KSGstMovie::setvolume(uint16_t v) {
    // Values above 255 count as 255, which is playbin's full volume of 1.0; 128 gives about 0.5.
    volume = std::min<uint16_t>(v, 255);
    gst().object_set(pipeline, "volume", double(volume) / 255.0, nullptr);
}

void KSGstMovie::step(bool forward) {
    // Pausing first brings stopped up to date and makes settime() take its paused path, which
    // waits for the new picture and fetches it.
    setrate(0);
    const int32_t t = stopped + (forward ? int32_t(frameunits) : -int32_t(frameunits));
    settime(t);
}

// ---- callbacks --------------------------------------------------------------------------

uint32_t KSGstMovie::addcallback(int32_t time) {
    // A handle is a running number, not a place in the list, so removing one callback leaves the
    // other handles valid.
    const uint32_t h = nexthandle++;
    callbacklist.push_back(Callback{h, time});
    return h;
}

void KSGstMovie::removecallback(uint32_t handle) {
    callbacklist.erase(std::remove_if(callbacklist.begin(), callbacklist.end(),
                                      [handle](const Callback& c) { return c.handle == handle; }),
                       callbacklist.end());
}

// Reports the callbacks passed on the way, in the order they were met; those at the same time keep
// the order they were added in. The start is left out and the end included, so going 0 to 40 and
// then 40 to 80 reports a callback at 40 once. Equal times report nothing.
void KSGstMovie::firebetween(double from, double to, KSGstEvents& events) const {
    std::vector<Callback> passed;
    for (const Callback& c : callbacklist)
        if (from < to ? (c.time > from && c.time <= to) : (c.time < from && c.time >= to)) passed.push_back(c);
    std::stable_sort(passed.begin(), passed.end(), [from, to](const Callback& a, const Callback& b) {
        return from < to ? a.time < b.time : a.time > b.time;
    });
    for (const Callback& c : passed) events.callbacks.push_back(c.handle);
}

// ---- idle -------------------------------------------------------------------------------

void KSGstMovie::pullframe(bool playing) {
    const KSGstLibrary& g = gst();
    auto* sink = reinterpret_cast<GstAppSink*>(videosink);
    GstSample* sample = nullptr;
    // While playing, the queue is emptied and only the last picture kept. A paused appsink offers
    // its picture as the preroll sample instead. The timeout of 0 means neither call waits.
    if (playing) {
        while (GstSample* s = g.try_pull_sample(sink, 0)) {
            if (sample) g.mini_object_unref(GST_MINI_OBJECT_CAST(sample));
            sample = s;
        }
    } else {
        sample = g.try_pull_preroll(sink, 0);
    }
    if (!sample) return;
    GstBuffer* buffer = g.sample_get_buffer(sample);
    GstCaps* caps = g.sample_get_caps(sample);
    const GstStructure* st = caps ? g.caps_get_structure(caps, 0) : nullptr;
    gint w = 0, h = 0, num = 0, den = 0;
    // Sizes beyond 65535 are refused because the picture's width and height are stored in 16 bits.
    const bool sized = st && g.structure_get_int(st, "width", &w) && g.structure_get_int(st, "height", &h) &&
                       w > 0 && h > 0 && w <= 65535 && h <= 65535;
    // The length of one picture, used by step(). If TIME_SCALE were 600, 30000/1001 pictures a
    // second would give 20 units. A stream without a fixed rate reports 0 and leaves the earlier
    // value standing.
    if (st && g.structure_get_fraction(st, "framerate", &num, &den) && num > 0 && den > 0)
        frameunits = uint32_t(std::clamp<int64_t>(int64_t(TIME_SCALE) * den / num, 1, TIME_SCALE));
    const uint64_t pts = buffer ? GST_BUFFER_PTS(buffer) : 0;
    // The same picture can be offered again, and copying it would raise the serial for nothing.
    // The address alone does not prove it is the same, since a released buffer's memory can be
    // used again, so the time stamp is compared too.
    if (buffer && sized && !(buffer == lastbuffer && pts == lastpts)) {
        GstMapInfo map;
        if (g.buffer_map(buffer, &map, GST_MAP_READ)) {
            const size_t row = size_t(w) * 4;
            // The rows are as far apart as the buffer says, never closer
            // than a row's pixels.
            size_t stride = map.size / size_t(h);
            // At 640 x 480 a row is 2560 bytes; a buffer of 1,244,160 bytes gives a stride of
            // 2592, so 32 bytes are skipped after each row. A buffer too short for its rows fails
            // here, and the earlier picture stays.
            if (stride >= row && map.size >= stride * size_t(h - 1) + row) {
                current.width = uint16_t(w);
                current.height = uint16_t(h);
                current.stride = uint32_t(row);
                current.pixels.resize(row * size_t(h));
                for (gint y = 0; y < h; y++)
                    std::memcpy(current.pixels.data() + size_t(y) * row, map.data + size_t(y) * stride, row);
                current.serial++;
                hasframe = true;
            }
            g.buffer_unmap(buffer, &map);
        }
        lastbuffer = buffer;
        lastpts = pts;
    }
    // The buffer and caps are only borrowed from the sample, so it is released last, after the
    // unmapping.
    g.mini_object_unref(GST_MINI_OBJECT_CAST(sample));
}

void KSGstMovie::idle(KSGstEvents& events) {
    const KSGstLibrary& g = gst();
    pullframe(rate != 0);
    bool end = false;
    // An error ends the movie just as the end of the stream does. The bus is emptied even while
    // paused, so an old message cannot end a later play.
    while (GstMessage* msg = g.pop_filtered(static_cast<GstBus*>(bus),
                                            GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
        end = true;
        unrefmessage(msg);
    }
    if (length == 0) {
        gint64 d = 0;
        if (g.query_duration(element(pipeline), GST_FORMAT_TIME, &d) && d > 0)
            length = int32_t(std::min(std::llround(tounits(d)), 0x7FFFFFFFLL));
    }
    if (rate == 0) return;
    int32_t lo, hi;
    bounds(lo, hi);
    const double last = lastidle;
    if (end) {
        // At the end the edge of the range counts as the time reached, so with lastidle at 960 and
        // hi at 1000 a callback at 1000 is still reported.
        const int32_t edge = rate > 0 ? hi : lo;
        firebetween(last, edge, events);
        // An empty range does not loop, as it would only end again on the spot.
        if (looping && hi > lo) {
            events.looped = true;
            const int32_t from = rate > 0 ? lo : hi;
            seek(from, rate);
            // firebetween() leaves out its starting time, so it is called from one unit before:
            // with from at 0, the span -1 to 0 reports just the callbacks at 0.
            firebetween(rate > 0 ? from - 1 : from + 1, from, events);
            lastidle = from;
        } else {
            rate = 0;
            stopped = edge;
            lastidle = edge;
            g.set_state(element(pipeline), GST_STATE_PAUSED);
            events.ended = true;
        }
        // lastidle already holds the new place; a position asked for right after the seek or the
        // pause could still be the old one.
        return;
    }
    const int32_t t = position();
    firebetween(last, t, events);
    lastidle = t;
}
