// The queue of visual effects: the visual command appends records, and the
// next card change, hide, show or unlock of the screen plays them over a
// stack window (KSStack::effectrect) and empties the queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "object/drawtypes.h"
#include "script/keywordids.h"
#include "script/rectangles.h"

struct KSEffect {
    // As the script gave it: a keyword, a movie-toolkit effect name or
    // encoded description, or a plug-in effect's name.
    std::string name;
    // An audio clip's name or a sound file's path.
    std::optional<std::string> sound;
    // A plug-in effect's parameters, as {name, value}.
    std::vector<std::pair<std::string, std::string>> parameters;
    uint32_t code = 0;         // VE_BARN ... VE_ZOOM; 0: the name is no keyword
    uint32_t direction = 0;    // VE_CLOSE ... VE_TOP; 0: none
    uint32_t speed = VE_NORMAL;
    uint32_t image = VE_CARD;  // the end image: VE_BLACK ... VE_WHITE
};

// The queued effects, in the order they are to run.
extern std::vector<KSEffect> KSeffects;

// The effect's duration in milliseconds: the effect rate divided by the
// speed's step above "very", at least 1 ms, twice that for dissolve.
// "very" alone divides by nothing and lasts 1 ms.
uint32_t kseffectduration(const KSEffect& effect, uint16_t rate);

// Effects that a visual-effect plug-in draws. Begin offers the named effect
// with the window, the start and end images, the effect rectangle and the
// parameters; false when no plug-in takes it. Step draws one frame at a
// progress from 0 to 1 and answers whether it drew.
struct KSEffectPluginHooks {
    bool (*begin)(const KSEffect& effect, KSDrawable* window, KSDrawable* start, KSDrawable* end,
                  const KSRectangle& area) = nullptr;
    bool (*step)(float progress) = nullptr;
    void (*end)() = nullptr;
};
extern KSEffectPluginHooks KSeffectplugin;

// The clock that times effect frames: milliseconds that never go back.
// Tests put their own in its place.
extern double (*KSeffectclock)();

class KSStack;
// Plays the queued effects over a stack's window (KSStack::effectrect),
// with the transitions of the stack layer; set at start-up.
extern void (*KSstackeffecthook)(KSStack& stack, const KSRectangle& area, bool& aborted);
