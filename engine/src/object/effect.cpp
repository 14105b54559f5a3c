/*
 * Holds the effect queue, works out how long an effect lasts and leaves the playing to a hook;
 * without a hook the queue is simply emptied.
 */
#include "object/effect.h"

#include "object/stack.h"

#include <algorithm>
#include <chrono>

std::vector<KSEffect> KSeffects;

KSEffectPluginHooks KSeffectplugin;

namespace {

double steadymilliseconds() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double (*KSeffectclock)() = steadymilliseconds;

uint32_t kseffectduration(const KSEffect& effect, uint16_t rate) {
    // "very" alone has no step above itself: the shortest effect.
    uint32_t step = effect.speed > VE_VERY ? effect.speed - VE_VERY : 0;
    // At a rate of 2000 a step of 4 gives 500 ms, or 1000 for dissolve. A step above the rate
    // would divide to 0, hence the floor of 1.
    uint32_t d = step ? std::max<uint32_t>(rate / step, 1) : 1;
    return effect.code == VE_DISSOLVE ? d * 2 : d;
}

void (*KSstackeffecthook)(KSStack& stack, const KSRectangle& area, bool& aborted) = nullptr;

void KSStack::effectrect(const KSRectangle& area, bool& aborted) {
    aborted = false;
    if (KSstackeffecthook) KSstackeffecthook(*this, area, aborted);
    else KSeffects.clear();
}
