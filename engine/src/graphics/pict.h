// Stored pictures: an interpreter for version 1 and 2 picture data (a
// 10-byte header of size and frame, then the opcodes) that draws onto a
// drawing context, scaled from the picture's frame to the frame given and
// clipped to the clip given and the context's own.
//
// Every count the data gives is checked against the end of the data: a
// picture that runs out stops drawing there, what it drew so far stays, and
// no byte past the end is read.
#pragma once

#include <cstdint>

#include "script/rectangles.h"

class KSContext;

// What a picture reader answers: the picture was drawn to its end, or the
// data was no picture or ended early.
enum : uint32_t { PICT_DRAWN = 0, PICT_FAILED = 2 };

// Draws the picture. The context's clip is put back afterwards; its
// colours, fill style, line attributes, ink and quality are left as the
// picture set them. Images and patterns go through pixmaps of the screen.
uint32_t ksdrawpicture(KSContext* dc, const uint8_t* data, uint32_t length, const KSRectangle& frame,
                       const KSRectangle& clip);
