// Arrays: a hash table of elements keyed by text, shared between values by
// reference counting and copied before a shared table is changed.
#pragma once

#include <cstdint>

#include "value.h"

class KSArray {
public:
    uint32_t refs = 1;
};
