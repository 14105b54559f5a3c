// A visual-effect plug-in for the tests: one effect, "ripple", whose calls
// and parameters it writes into a log that the tests read back through
// testeffect_log.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/visualeffectplugin.h"

namespace {

std::string log;

// What begin was handed, read again on every step: it must stay valid
// until the effect ends.
const KSEffectBuffer* keptbefore = nullptr;
const KSEffectArea* keptarea = nullptr;
// The record itself lives only during begin; what it points at lives on.
const double* keptnumbers = nullptr;
uint32_t keptcount = 0;

// The description: a parameter of every type, in an order the tests give
// differently.
struct {
    uint32_t identifier;
    uint32_t count;
    KSEffectParameterInfo parameters[6];
} ripple = {7,
            6,
            {{"strength", KS_EFFECT_NUMBER},
             {"label", KS_EFFECT_TEXT},
             {"tint", KS_EFFECT_COLOR},
             {"amounts", KS_EFFECT_NUMBER_LIST},
             {"picture", KS_EFFECT_IMAGE},
             {"hidden", KS_EFFECT_NONE}}};

void add(const char* format, ...) __attribute__((format(printf, 1, 2)));
void add(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log += text;
}

}  // namespace

extern "C" {

const char* testeffect_log() { return log.c_str(); }
void testeffect_clear() { log.clear(); }

int visualeffect_initialise() {
    add("initialise;");
    return 1;
}

void visualeffect_finalise() { add("finalise;"); }

int visualeffect_lookup(const char* name, const KSEffectDescription** out) {
    add("lookup %s;", name);
    if (std::strcmp(name, "ripple") != 0) return 0;
    *out = reinterpret_cast<const KSEffectDescription*>(&ripple);
    return 1;
}

int visualeffect_begin(uint32_t identifier, const KSEffectBuffer* window, const KSEffectBuffer* before,
                       const KSEffectBuffer* after, const KSEffectArea* area, const KSEffectParameters* p) {
    add("begin %u %dx%d %dx%d %dx%d %d,%d,%d,%d", identifier, window->width, window->height, before->width,
        before->height, after->width, after->height, area->x, area->y, area->width, area->height);
    for (uint32_t i = 0; i < p->count; i++) {
        const KSEffectParameter& e = p->parameters[i];
        add(" %s=", e.name);
        if (e.type == KS_EFFECT_NUMBER_LIST) {
            keptnumbers = e.value.list.numbers;
            keptcount = e.value.list.count;
        }
        switch (e.type) {
        case KS_EFFECT_NUMBER: add("%g", e.value.number); break;
        case KS_EFFECT_TEXT: add("'%s'", e.value.text); break;
        case KS_EFFECT_COLOR:
            add("%u,%u,%u,%u", e.value.color.red, e.value.color.green, e.value.color.blue, e.value.color.alpha);
            break;
        case KS_EFFECT_NUMBER_LIST:
            for (uint32_t j = 0; j < e.value.list.count; j++) add(j ? ",%g" : "%g", e.value.list.numbers[j]);
            break;
        case KS_EFFECT_IMAGE:
            add("%ux%u", e.value.image.width, e.value.image.height);
            for (uint32_t j = 0; j < uint32_t(e.value.image.width) * e.value.image.height; j++)
                add(":%08x", e.value.image.pixels[j]);
            break;
        default: add("?"); break;
        }
    }
    add(";");
    keptbefore = before;
    keptarea = area;
    return 1;
}

int visualeffect_step(float progress) {
    add("step %.2f %dx%d %d,%d,%d,%d", double(progress), keptbefore->width, keptbefore->height, keptarea->x,
        keptarea->y, keptarea->width, keptarea->height);
    for (uint32_t j = 0; j < keptcount; j++) add(j ? ",%g" : " %g", keptnumbers[j]);
    add(";");
    return 1;
}

void visualeffect_end() {
    add("end;");
    keptbefore = nullptr;
    keptarea = nullptr;
    keptnumbers = nullptr;
    keptcount = 0;
}
}
