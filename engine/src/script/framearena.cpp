#include "framearena.h"

#include <cstdlib>
#include <new>

KSFrameArena KSframes;

namespace {
constexpr size_t BLOCK_SIZE = 64 * 1024;
}

KSFrameArena::~KSFrameArena() {
    Block* b = current;
    while (b && b->prev) b = b->prev;
    while (b) {
        Block* n = b->next;
        std::free(b);
        b = n;
    }
}

void KSFrameArena::advance(size_t n) {
    // The next block when it is big enough; a block too small for a very
    // large request is replaced.
    if (current && current->next) {
        Block* next = current->next;
        if (next->size >= n) {
            current = next;
            current->used = 0;
            return;
        }
        current->next = next->next;
        if (next->next) next->next->prev = current;
        std::free(next);
    }
    size_t size = n > BLOCK_SIZE ? n : BLOCK_SIZE;
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!b) throw std::bad_alloc();
    b->prev = current;
    b->next = current ? current->next : nullptr;
    if (b->next) b->next->prev = b;
    b->size = size;
    b->used = 0;
    if (current) current->next = b;
    current = b;
}

void* KSFrameArena::takeslow(size_t n, Mark& m) {
    m = mark();
    return alloc(n);
}

void KSFrameArena::releaseslow(Mark m) {
    auto* target = static_cast<Block*>(m.block);
    if (target) {
        current = target;
        current->used = m.used;
    } else {
        while (current && current->prev) current = current->prev;
        if (current) current->used = 0;
    }
    // One spare block stays for the next deep call; the room a runaway
    // recursion took beyond that goes back to the system.
    Block* spare = current ? current->next : nullptr;
    if (!spare) return;
    Block* b = spare->next;
    spare->next = nullptr;
    while (b) {
        Block* n = b->next;
        std::free(b);
        b = n;
    }
}
