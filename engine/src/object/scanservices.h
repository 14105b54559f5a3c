// The span rasteriser for the controls that draw vector paths into pixels
// of their own (the vector movie), without knowing the graphics layer. The
// rasteriser hands back antialiased spans row by row; the graphics layer
// fills these in at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rectangles.h"

// Receives the spans of one conversion: begin once with the first row,
// then an advance to every row with work and its spans from left to right.
struct KSSpanSink {
    void* context;
    void (*begin)(void* context, int32_t y);
    void (*advance)(void* context, int32_t dy);
    // Pixels x0 <= x < x1 of the current row; 255 covers them fully.
    void (*span)(void* context, int32_t x0, int32_t x1, uint8_t coverage);
};

// Paths are command bytes and x, y pairs in 1/256 pixel; nothing reaches
// the sink outside the clip.
struct KSScanServices {
    void (*fill)(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints, KSSpanSink& sink,
                 const KSRectangle& clip, bool evenodd) = nullptr;
    // width256: the whole width of the line in 1/256 pixel.
    void (*stroke)(const uint8_t* commands, size_t ncommands, const int32_t* points, size_t npoints, KSSpanSink& sink,
                   const KSRectangle& clip, uint32_t width256) = nullptr;
};
extern KSScanServices KSscanservices;
