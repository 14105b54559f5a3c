// Room for the variables and contexts of running handlers, off the machine
// stack. Handler calls nest strictly, so their room is taken and given back
// in last-in, first-out order from blocks on the heap that never move (the
// addresses of variables and contexts stay valid while their call runs). A
// call costs a few additions once the blocks exist, and a level of script
// recursion puts only small frames on the machine stack.
#pragma once

#include <cstddef>
#include <cstdint>

class KSFrameArena {
public:
    struct Mark {
        void* block;
        size_t used;
    };

    KSFrameArena() = default;
    KSFrameArena(const KSFrameArena&) = delete;
    KSFrameArena& operator=(const KSFrameArena&) = delete;
    ~KSFrameArena();

    Mark mark() const { return {current, current ? current->used : 0}; }
    // Room for n bytes, aligned for any object.
    void* alloc(size_t n) {
        n = (n + ALIGN - 1) & ~(ALIGN - 1);
        if (!current || current->size - current->used < n) advance(n);
        void* p = current->data() + current->used;
        current->used += n;
        return p;
    }
    // Room for n bytes as alloc gives it, with the mark to give it back by:
    // the start of a call asks for both at once.
    void* take(size_t n, Mark& m) {
        n = (n + ALIGN - 1) & ~(ALIGN - 1);
        Block* b = current;
        if (!b || b->size - b->used < n) [[unlikely]]
            return takeslow(n, m);
        m = {b, b->used};
        void* p = b->data() + b->used;
        b->used += n;
        return p;
    }
    // Gives back everything taken since the mark.
    void release(Mark m) {
        // The common end of a call: back within the block it started in,
        // with at most one spare block after it.
        if (m.block == current && current && (!current->next || !current->next->next)) {
            current->used = m.used;
            return;
        }
        releaseslow(m);
    }

private:
    static constexpr size_t ALIGN = 16;
    struct alignas(16) Block {
        Block* prev;
        Block* next;
        size_t size;
        size_t used;
        char* data() { return reinterpret_cast<char*>(this + 1); }
    };
    void advance(size_t n);
    void* takeslow(size_t n, Mark& m);
    void releaseslow(Mark m);
    Block* current = nullptr;
};

extern KSFrameArena KSframes;
