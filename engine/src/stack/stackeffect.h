// Pixel access for visual effects: the 32-bit pixels of a window or an
// offscreen image, held only while one frame is drawn.
#pragma once

#include "object/drawtypes.h"
#include "stack/transitions.h"

// The drawable's pixels; false (and an empty view) when it has none.
bool kslockpixels(KSDrawable* drawable, KSPixelView& view);
void ksunlockpixels(KSDrawable* drawable);

class KSStack;
// Plays the stack's queued effects over the part of the rectangle that its
// card shows in the window (KSStack::effectrect, through KSstackeffecthook).
void ksplaystackeffects(KSStack& stack, const KSRectangle& area, bool& aborted);
