// Images made from 1-bit planes (the pictures, icons and cursors of
// imported card stacks), without the importer knowing the image class: the
// image class fills the hook when it registers. Null: no image class yet,
// so such images keep their place, name and size but show nothing.
#pragma once

#include <cstdint>

class KSControl;

// Gives an image (a copy of the template image) its pixels: rows of
// rowbytes bytes, the most significant bit leftmost. Without a mask the
// image has one colour, black, for the set bits, and only they show; with
// one (the same size) it has two, black for the image bits and white for
// the mask bits that are no image bits, and the mask says which pixels
// show. The rest reads white. False when the control is no image.
extern bool (*KSsetimageplaneshook)(KSControl* image, const uint8_t* bits, const uint8_t* mask, uint32_t width,
                                    uint32_t height, uint32_t rowbytes);
