// What the import command asks of EPS objects without knowing their class.
// The EPS class fills it in at start-up.
#pragma once

#include "object/stream.h"

class KSControl;

struct KSEPSServices {
    // Takes the stream's bytes as the object's PostScript, names it after
    // the path and sizes it from the bounding box. IO_NORMAL or IO_ERROR.
    KSIOStatus (*importfile)(KSControl* eps, const char* path, KSStream& stream) = nullptr;
};
extern KSEPSServices KSepsservices;
