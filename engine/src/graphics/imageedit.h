// The engine-wide state of painting on images: the tool numbers the image's
// mouse operations dispatch on, the brush, eraser and spray shapes, the
// erase mode of a third-button press, the point list of the polygon and
// curve tools, and the cursor made from an image. The pixmaps of the
// floating selection and of the undo step are declared with the image.
#pragma once

#include <cstdint>
#include <vector>

#include "object/imageservices.h"
#include "object/drawtypes.h"
#include "script/rectangles.h"

// The tools, by number (the names are the script's tool words).
enum : uint32_t {
    PT_BROWSE = 1,
    PT_BRUSH = 2,
    PT_BUCKET = 3,
    PT_CURVE = 5,
    PT_DROPPER = 6,
    PT_ERASER = 7,
    PT_HELP = 10,
    PT_IMAGE = 11,
    PT_LASSO = 12,
    PT_LINE = 13,
    PT_OVAL = 14,
    PT_PENCIL = 15,
    PT_POINTER = 16,
    PT_POLYGON = 17,
    PT_RECTANGLE = 18,
    PT_REGULAR = 19,
    PT_ROUNDED = 20,
    PT_SELECT = 24,
    PT_SPRAY = 25,
    PT_TEXT = 26,
};

// A 1-bit shape stamped by the brush family; a set bit covers the pixel.
struct KSPaintShape {
    std::vector<uint8_t> data;  // bytesperline x height bytes, top row first
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bytesperline = 0;
    uint16_t xhot = 0;  // the shape pixel that lands on the point, from 1
    uint16_t yhot = 0;
};

// Which of KSbrushshape.
enum : uint32_t { SHAPE_BRUSH = 0, SHAPE_ERASER = 1, SHAPE_SPRAY = 2, SHAPE_COUNT = 3 };
extern KSPaintShape KSbrushshape[SHAPE_COUNT];

// Set by a third-button press: the tools paint the erase colour and clear
// the mask until the tool ends.
extern uint8_t KSrightpaint;
// The last point the paint tools handled (card coordinates).
extern KSPoint KSlastpoint;
// The vertices of the polygon or curve being drawn (card coordinates), how
// many there are and how many fit.
extern std::vector<KSPoint> KSpaintpoints;
extern uint16_t KSmaxpaintpoints;
// The cursor the cursor property made from an image; null when none.

// Erased pixels are white and transparent; painted mask bits are set.
extern const KSColor KSerasecolor;
extern const KSColor KSmaskcolor;

class KSImage;
class KSObject;
// The image of that id seen from the object's stack (its family, then every
// open stack); without a stack, from the default stack or the open stacks.
KSImage* ksfindimage(uint32_t id, KSObject* from);

// The dash list of the selection's border and the magnify frame, and its
// length.
extern const uint8_t KSselectiondashes[2];

// Installs what the commands, the tool choice and the clipboard ask of the
// image editing code.
void ksinstallimageediting();
