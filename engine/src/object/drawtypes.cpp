/*
 * Holds the table that turns an ink number into its name and the function that frees a window
 * shape.
 */
#include "drawtypes.h"

#include "context.h"

// Indexed by KSInk, so the order must match the enum: entry 18 is "blend", INK_BLEND. A missing
// name would still compile and leave a null at the end.
const char* const KSinknames[KS_NINKS] = {
    "clear",        "srcAnd",       "srcAndReverse", "srcCopy",      "notSrcAnd",    "noop",
    "srcXor",       "srcOr",        "notSrcAndReverse", "notSrcXor", "reverse",      "srcOrReverse",
    "notSrcCopy",   "notSrcOr",     "notSrcOrReverse", "set",        "srcBic",       "notSrcBic",
    "blend",        "addpin",       "addOver",       "subPin",       "transparent",  "addMax",
    "subOver",      "adMin",        "blendClear",    "blendSrc",     "blendDst",     "blendSrcOver",
    "blendDstOver", "blendSrcIn",   "blendDstIn",    "blendSrcOut",  "blendDstOut",  "blendSrcAtop",
    "blendDstAtop", "blendXor",     "blendPlus",     "blendMultiply", "blendScreen", "blendOverlay",
    "blendDarken",  "blendLighten", "blendDodge",    "blendBurn",    "blendHardLight", "blendSoftLight",
    "blendDifference", "blendExclusion"};

void ksdestroywindowshape(KSWindowShape* shape) {
    if (!shape) return;
    // Goes first, as the pointer is lost with the record; data must come from new[].
    delete[] shape->data;
    delete shape;
}
