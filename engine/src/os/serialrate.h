// The kernel's arbitrary-rate interface of a terminal device, for the
// serial rates that have no speed constant. Kept apart from the C
// library's terminal header, whose structures have the same names.
#pragma once

#include <cstdint>

// Sets both directions of the open device to the rate; false when the
// device refuses.
bool kssetserialrate(int fd, uint32_t rate);
// The rates the device runs at, as the kernel keeps them.
bool ksgetserialrate(int fd, uint32_t& input, uint32_t& output);
