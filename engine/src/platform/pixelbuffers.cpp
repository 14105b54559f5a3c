#include "platform/pixelbuffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Blocks from this size on are kept when given back, at most KEPT of them
// and KEPT_BYTES in all; a kept block serves a request of at least half its
// size.
constexpr size_t BIG = size_t(1) << 22;
constexpr size_t KEPT = 4;
constexpr size_t KEPT_BYTES = size_t(512) << 20;

// Each block starts with its size; the pixels follow, aligned as malloc
// aligns.
constexpr size_t HEADER = 16;

struct Pool {
    std::mutex lock;
    std::vector<void*> blocks;  // the malloc'd blocks kept, their size at the front
    size_t bytes = 0;
};

Pool& pool() {
    static Pool* p = new Pool;  // lives to the end: blocks may come back during exit
    return *p;
}

size_t sizeof_(void* base) {
    size_t n;
    std::memcpy(&n, base, sizeof n);
    return n;
}

// A fresh big block: its pages are faulted in at once, where touching them
// one at a time costs a trap each.
void prefault(void* base, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    uintptr_t start = (uintptr_t(base) + page - 1) & ~(uintptr_t(page) - 1);
    uintptr_t end = (uintptr_t(base) + bytes) & ~(uintptr_t(page) - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)base;
    (void)bytes;
#endif
}

}  // namespace

uint8_t* kspixelsnew(size_t bytes, bool clear) {
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX - HEADER) return nullptr;
    void* base = nullptr;
    if (bytes >= BIG) {
        Pool& p = pool();
        std::lock_guard<std::mutex> hold(p.lock);
        size_t best = p.blocks.size();
        for (size_t i = 0; i < p.blocks.size(); i++) {
            size_t n = sizeof_(p.blocks[i]);
            if (n >= bytes && n / 2 <= bytes && (best == p.blocks.size() || n < sizeof_(p.blocks[best]))) best = i;
        }
        if (best < p.blocks.size()) {
            base = p.blocks[best];
            p.bytes -= sizeof_(base);
            p.blocks.erase(p.blocks.begin() + std::ptrdiff_t(best));
            if (clear) std::memset(static_cast<uint8_t*>(base) + HEADER, 0, bytes);
            return static_cast<uint8_t*>(base) + HEADER;
        }
    }
    // A fresh block from the system is already cleared.
    base = clear ? std::calloc(1, HEADER + bytes) : std::malloc(HEADER + bytes);
    if (!base) return nullptr;
    std::memcpy(base, &bytes, sizeof bytes);
    if (bytes >= BIG) prefault(base, HEADER + bytes);
    return static_cast<uint8_t*>(base) + HEADER;
}

void kspixelsfree(uint8_t* block) {
    if (!block) return;
    void* base = block - HEADER;
    size_t n = sizeof_(base);
    if (n >= BIG && n <= KEPT_BYTES) {
        Pool& p = pool();
        std::lock_guard<std::mutex> hold(p.lock);
        // The oldest go first to make room.
        while (!p.blocks.empty() && (p.blocks.size() >= KEPT || p.bytes + n > KEPT_BYTES)) {
            p.bytes -= sizeof_(p.blocks.front());
            std::free(p.blocks.front());
            p.blocks.erase(p.blocks.begin());
        }
        p.blocks.push_back(base);
        p.bytes += n;
        return;
    }
    std::free(base);
}

void kspixelsrelease() {
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    for (void* b : p.blocks) std::free(b);
    p.blocks.clear();
    p.bytes = 0;
}
