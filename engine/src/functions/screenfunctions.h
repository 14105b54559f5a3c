// Functions over the screen, fonts, stacks and media.
#pragma once

#include <cstdint>

#include "function.h"

// The names of the built-in colour table, one a line.
class KSColorNames : public KSFunction {
public:
    KSExecStatus eval(KSExecContext& ep) override;
};

// The function classes of this file by function id (colorNames 32); null
// for any other id.
KSExpression* ksnewscreenfunction(int32_t id);
