// The transitions of visual effects, drawn by the engine itself: each frame
// of an effect copies parts of the start image S and the end image E into
// the target (the window's pixels) over the effect rectangle R. S and E are
// R's size; their pixel (0, 0) lies at R's top-left in the target.
//
// A transition is drawn frame by frame with the elapsed time t and the
// duration D in milliseconds. Each keeps its progress value of the frame
// before, so that a frame only draws what changed; a frame whose progress
// did not change draws nothing. A frame with t = 0 starts the transition
// over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rectangles.h"

// 32-bit pixels: rows of stride bytes from base, width x height.
struct KSPixelView {
    uint8_t* base = nullptr;
    size_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;

    uint32_t* row(int32_t y) const { return reinterpret_cast<uint32_t*>(base + size_t(y) * stride); }
    bool empty() const { return !base || width <= 0 || height <= 0; }
};

// What a transition keeps from one frame to the next.
struct KSTransitionState {
    uint64_t last = 0;       // the progress value of the frame before
    uint64_t lasth = 0;      // iris: the height of the rectangle before
};

// The order in which dissolve's passes start their every-16th-pixel runs.
extern const uint8_t KSdissolveorder[16];

// Draws one frame of the transition of an effect code (VE_BARN ...) with a
// direction (VE_ words, 0 none) into target over r; true when it drew.
// Codes without a transition of the engine's (door, blinds, zoom, an
// unknown name) never draw. Dissolve copies into S (its pixels collect the
// passes) and then S to the target. Every copy is clipped to r, the target
// and the image it reads.
bool kstransitionframe(uint32_t code, KSTransitionState& state, const KSRectangle& r, const KSPixelView& target,
                       const KSPixelView& s, const KSPixelView& e, uint32_t direction, uint32_t t, uint32_t d);

// The w x h area at (sx, sy) of the source to (x, y) of the target, cut to
// both and to the clip rectangle of the target.
void kscopypixels(const KSPixelView& source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                  const KSPixelView& target, int32_t x, int32_t y, const KSRectangle& clip);
