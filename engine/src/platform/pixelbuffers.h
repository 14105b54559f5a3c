// The memory that holds the pixels of bitmaps and pixmaps. A block of many
// megabytes given back is kept for the next picture of about its size: a
// big picture that is copied, turned or flipped is then not mapped afresh,
// faulted in page by page and cleared at every step.
#pragma once

#include <cstddef>
#include <cstdint>

// A block of at least bytes (null when there is no memory), cleared to 0
// when asked; free it with kspixelsfree.
uint8_t* kspixelsnew(size_t bytes, bool clear);
void kspixelsfree(uint8_t* block);
// Lets go of the blocks kept for reuse.
void kspixelsrelease();
