// The stacks open in windows: how many there are, and bringing them up to
// date on the screen.
#pragma once

#include <cstdint>

// The number of stacks open in windows.
uint32_t ksopenstackcount();

// Brings the open stacks up to date on the screen: with unlock set (the
// screen was unlocked at the end of an event) the default stack first, then
// every other stack, redraw their cards whole; otherwise only the areas
// waiting for an update are redrawn.
void ksupdatestacks(bool unlock);
