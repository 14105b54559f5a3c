/*
 * Loads an effect plug-in at run time and drives its effects through six looked-up functions.
 * Starting an effect fetches its description, matches the arguments to it by name, turns each text
 * into a typed record entry and hands these over with the pixel buffers. The plug-in and the
 * converted parameters are file-wide state, so one effect runs at a time and its memory is held
 * until it ends, another begins or the plug-in is unloaded. Without a loaded plug-in, begin and
 * step return false.
 */
#include "visualeffect.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "object/colornames.h"
#include "object/imagescale.h"
#include "object/object.h"
#include "object/stack.h"
#include "platform/screendevice.h"
#include "platform/visualeffectplugin.h"
#include "script/execcontext.h"
#include "script/keywordids.h"

namespace {

using InitialiseFn = int (*)();
using FinaliseFn = void (*)();
using LookupFn = int (*)(const char*, const KSEffectDescription**);
using BeginFn = int (*)(uint32_t, const KSEffectBuffer*, const KSEffectBuffer*, const KSEffectBuffer*,
                        const KSEffectArea*, const KSEffectParameters*);
using StepFn = int (*)(float);
using EndFn = void (*)();

// A non-null library stands for the whole record: it is filled only with all six functions found
// and the plug-in initialised, so callers test library alone.
struct Plugin {
    void* library = nullptr;
    InitialiseFn initialise = nullptr;
    FinaliseFn finalise = nullptr;
    LookupFn lookup = nullptr;
    BeginFn begin = nullptr;
    StepFn step = nullptr;
    EndFn end = nullptr;
} plugin;

// What begin hands the plug-in: the parameter record and what it points
// at, the buffers and the area. It lives until the effect ends, at the
// addresses the plug-in was given.
struct Converted {
    std::unique_ptr<void, void (*)(void*)> record{nullptr, std::free};
    // The vectors own separate arrays, so growing them moves the owners and leaves the addresses
    // stored in the record valid.
    std::vector<std::unique_ptr<uint32_t[]>> images;
    std::vector<std::unique_ptr<double[]>> lists;
    KSEffectBuffer buffers[3] = {};
    KSEffectArea area = {};
};
std::unique_ptr<Converted> running;

// Up to four numbers separated by commas; false when a place holds none.
bool readnumberlist(const char* text, double* numbers, uint32_t& count) {
    // "10,20" gives a count of 2. Reading stops at the fourth number or at a character other than
    // a comma, and what follows is ignored; "1," fails since nothing follows the comma.
    count = 0;
    const char* p = text;
    for (;;) {
        char* end;
        double v = std::strtod(p, &end);
        if (end == p) return false;
        numbers[count++] = v;
        if (count == 4 || *end != ',') return true;
        p = end + 1;
    }
}

// The image a text names in the default stack: "id N", or its name.
KSObject* findimage(const char* text) {
    if (!KSdefaultstack) return nullptr;
    if (std::strncmp(text, "id ", 3) == 0) return KSdefaultstack->findcontrolid(OT_IMAGE, uint32_t(std::atoi(text + 3)));
    return KSdefaultstack->getobjname(OT_IMAGE, KSString(text));
}

}  // namespace

std::unique_ptr<uint32_t[]> kseffectpixels(KSString data, KSString alpha, uint16_t width, uint16_t height) {
    uint64_t bytes;
    if (!ksbitmapbytes(width, height, 32, bytes)) return nullptr;
    size_t n = size_t(width) * height;
    // The trailing parentheses zero the array, so pixels the loop does not reach stay transparent.
    // An image without pixels still gets one element, since null means failure.
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[n ? n : 1]());
    if (!pixels) return nullptr;
    const auto* d = reinterpret_cast<const uint8_t*>(data.ptr);
    const auto* a = reinterpret_cast<const uint8_t*>(alpha.ptr);
    for (size_t i = 0; i < n; i++) {
        // Dividing the length counts whole pixels only: 10 bytes of data cover two.
        if (size_t(data.length) / 4 <= i || alpha.length <= i) break;
        uint32_t av = a[i];
        // Premultiplied with the fraction dropped: red 200 at alpha 128 is 25600 / 255, stored as
        // 100.
        uint32_t r = d[4 * i + 1] * av / 255, g = d[4 * i + 2] * av / 255, b = d[4 * i + 3] * av / 255;
        pixels[i] = av << 24 | r << 16 | g << 8 | b;
    }
    return pixels;
}

void ksvisualeffectloadfrom(const std::string& path) {
    if (plugin.library) return;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    Plugin p;
    p.library = library;
    // Each entry point is looked for only when the one before was found.
    bool found = (p.initialise = reinterpret_cast<InitialiseFn>(dlsym(library, "visualeffect_initialise"))) &&
                 (p.finalise = reinterpret_cast<FinaliseFn>(dlsym(library, "visualeffect_finalise"))) &&
                 (p.lookup = reinterpret_cast<LookupFn>(dlsym(library, "visualeffect_lookup"))) &&
                 (p.begin = reinterpret_cast<BeginFn>(dlsym(library, "visualeffect_begin"))) &&
                 (p.step = reinterpret_cast<StepFn>(dlsym(library, "visualeffect_step"))) &&
                 (p.end = reinterpret_cast<EndFn>(dlsym(library, "visualeffect_end")));
    // Initialise runs only once all six functions are found; a plug-in that returns zero is closed
    // without its finalise being called.
    if (found && p.initialise() != 0) plugin = p;
    else dlclose(library);
}

void ksvisualeffectload() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    std::string path(exe, size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    ksvisualeffectloadfrom(path.substr(0, slash) + "/plugins/visualeffect_support.so");
}

void ksvisualeffectunload() {
    if (!plugin.library) return;
    running.reset();
    // Finalise must run while the library is still mapped, so dlclose follows it. Clearing the
    // record then lets another load take place.
    plugin.finalise();
    dlclose(plugin.library);
    plugin = {};
}

bool ksvisualeffectbegin(const char* name, KSDrawable* window, KSDrawable* before, KSDrawable* after,
                         const KSRectangle& area, const KSEffectArgument* arguments, uint32_t count) {
    const KSEffectDescription* description = nullptr;
    if (!plugin.library || !name || !plugin.lookup(name, &description) || !description) return false;
    // A begin without the end of the effect before.
    running.reset();
    // Owned locally until the plug-in accepts, so every early return frees whatever was converted.
    // Moving the pointer into running later leaves the object, and the addresses handed out, where
    // they are.
    auto made = std::make_unique<Converted>();
    Converted& converted = *made;
    // Only given parameters are taken, so there are at most count entries.
    size_t size = sizeof(KSEffectParameters) + size_t(count) * sizeof(KSEffectParameter);
    converted.record.reset(std::calloc(1, size));
    if (!converted.record) return false;
    auto* record = static_cast<KSEffectParameters*>(converted.record.get());
    uint32_t taken = 0;
    bool failed = false;
    // Walking the description gives the record its order, whatever order the arguments came in.
    // The limit on taken keeps writes within the count entries allocated.
    for (uint32_t i = 0; i < description->count && !failed && taken < count; i++) {
        const KSEffectParameterInfo& info = description->parameters[i];
        if (info.type == KS_EFFECT_NONE || !info.name) continue;
        const KSEffectArgument* given = nullptr;
        // Names match without regard to case and the first match wins. If "Speed" and "speed" are
        // both given for a parameter described once, one entry is taken against a count of 2,
        // which the check after the loop refuses.
        for (uint32_t j = 0; j < count && !given; j++)
            if (arguments[j].name && strcasecmp(arguments[j].name, info.name) == 0) given = &arguments[j];
        if (!given) continue;
        const char* text = given->value ? given->value : "";
        KSEffectParameter& p = record->parameters[taken];
        p.name = info.name;
        p.type = info.type;
        switch (info.type) {
        case KS_EFFECT_NUMBER:
            p.value.number = std::atof(text);
            break;
        case KS_EFFECT_TEXT:
            // Stored as a pointer, not copied, so the caller's value has to outlive the effect.
            p.value.text = text;
            break;
        case KS_EFFECT_COLOR: {
            KSColor c;
            std::string colorname;
            if (!ksparsecolor(KSString(text), c, colorname)) {
                failed = true;
                break;
            }
            p.value.color = {uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8), 255};
            break;
        }
        case KS_EFFECT_NUMBER_LIST: {
            std::unique_ptr<double[]> numbers(new double[4]);
            if (!readnumberlist(text, numbers.get(), p.value.list.count)) {
                failed = true;
                break;
            }
            // Taken before the move; the array itself stays put when its owner goes into the list.
            p.value.list.numbers = numbers.get();
            converted.lists.push_back(std::move(numbers));
            break;
        }
        case KS_EFFECT_IMAGE: {
            KSObject* image = findimage(text);
            if (!image) {
                failed = true;
                break;
            }
            KSExecContext data, alpha;
            image->getprop(0, P_IMAGE_DATA, data, KSString(), false);
            image->getprop(0, P_ALPHA_DATA, alpha, KSString(), false);
            const KSRectangle& r = image->getrect();
            std::unique_ptr<uint32_t[]> pixels = kseffectpixels(data.gettext(), alpha.gettext(), r.width, r.height);
            if (!pixels) {
                failed = true;
                break;
            }
            p.value.image = {r.width, r.height, pixels.get()};
            converted.images.push_back(std::move(pixels));
            break;
        }
        default:
            failed = true;
            break;
        }
        if (!failed) taken++;
    }
    // Every given parameter must have been taken, and converted.
    if (failed || taken != count) return false;
    record->count = taken;
    auto buffer = [](KSDrawable* d) {
        KSEffectBuffer b{};
        auto* screen = dynamic_cast<KSScreenDC*>(KSscreen);
        // Without a KSScreenDC, or pixels for the drawable, the plug-in gets a zeroed buffer with
        // a null base.
        if (const KSRasterBuffer* pixels = screen ? screen->pixelsof(d) : nullptr)
            b = {pixels->base, pixels->stride, pixels->width, pixels->height};
        return b;
    };
    converted.buffers[0] = buffer(window);
    converted.buffers[1] = buffer(before);
    converted.buffers[2] = buffer(after);
    converted.area = {area.x, area.y, area.width, area.height};
    const KSEffectBuffer* buffers = converted.buffers;
    if (plugin.begin(description->identifier, &buffers[0], &buffers[1], &buffers[2], &converted.area, record) == 0)
        return false;
    // The plug-in may keep what it was handed until the end.
    running = std::move(made);
    return true;
}

bool ksvisualeffectstep(float progress) { return plugin.library && plugin.step(progress) != 0; }

void ksvisualeffectend() {
    // The plug-in ends first, as it may read the records until this call returns.
    if (plugin.library) plugin.end();
    running.reset();
}
