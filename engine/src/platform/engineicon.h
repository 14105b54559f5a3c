// The engine's own icon, which its windows show until a script sets the
// icon to an image of its own.
#pragma once

#include <vector>

#include "host/display.h"

// The icon in each size a window manager asks for most, the largest first.
std::vector<KSHostIcon> ksengineicon();
