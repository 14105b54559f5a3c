// Visual effects from a plug-in: loading it, converting a script's effect
// parameters into its records and driving one effect at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "object/drawtypes.h"
#include "script/kstring.h"
#include "script/rectangles.h"

// One parameter of a queued effect: its name and its text.
struct KSEffectArgument {
    const char* name;
    const char* value;
};

// Loads "visualeffect_support.so" from the plugins folder beside the
// executable; without it, or when it lacks an entry point or does not
// initialise, no plug-in effects exist.
void ksvisualeffectload();
// The same from a path.
void ksvisualeffectloadfrom(const std::string& path);
// Finalises and unloads a loaded plug-in.
void ksvisualeffectunload();
// Starts the effect of that name between the two pictures over the window's
// area; false (and nothing started) when no plug-in knows it, or when a
// parameter is not the effect's, is given twice or cannot be converted.
bool ksvisualeffectbegin(const char* name, KSDrawable* window, KSDrawable* before, KSDrawable* after,
                         const KSRectangle& area, const KSEffectArgument* arguments, uint32_t count);
// One frame at progress 0 to 1; true when the plug-in drew.
bool ksvisualeffectstep(float progress);
// Ends the effect and frees what its parameters were converted into.
void ksvisualeffectend();

// An image parameter's pixels, premultiplied: four bytes a pixel of
// imagedata (the first unused, then red, green and blue) and one of
// alphadata. Pixels that either runs short of are transparent. Null when the
// buffer cannot be had.
std::unique_ptr<uint32_t[]> kseffectpixels(KSString data, KSString alpha, uint16_t width, uint16_t height);
