#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "script/framearena.h"

namespace {

// Nested takes and gives back, as handler calls make them: room taken after
// a mark never overlaps room still held before it, it stays where it is
// while held (blocks never move), and after a release the same room is
// handed out again.
TEST(FrameArena, NestedCallsAcrossBlocks) {
    KSFrameArena arena;
    struct Level {
        KSFrameArena::Mark mark;
        unsigned char* room;
        size_t size;
    };
    std::vector<Level> levels;
    // Sizes that cross several blocks, one request larger than a block.
    const size_t sizes[] = {40, 1000, 30000, 50000, 200000, 16, 70000, 8};
    for (int round = 0; round < 2; round++) {
        levels.clear();
        for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
            Level l{arena.mark(), nullptr, sizes[i]};
            l.room = static_cast<unsigned char*>(arena.alloc(l.size));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(l.room) % 16, 0u);
            std::memset(l.room, int(i + 1), l.size);
            levels.push_back(l);
        }
        std::vector<unsigned char*> first;
        for (const Level& l : levels) first.push_back(l.room);
        while (!levels.empty()) {
            const Level& l = levels.back();
            for (size_t k = 0; k < l.size; k++) ASSERT_EQ(l.room[k], levels.size()) << "level " << levels.size();
            arena.release(l.mark);
            levels.pop_back();
        }
        if (round == 0) continue;
        // The second round was given the room of the first.
        KSFrameArena::Mark m = arena.mark();
        EXPECT_EQ(arena.alloc(sizes[0]), first[0]);
        arena.release(m);
    }
}

// A block kept from an earlier deep call that is too small for a large
// request is replaced, and what was held before stays intact.
TEST(FrameArena, SpareBlockTooSmallIsReplaced) {
    KSFrameArena arena;
    KSFrameArena::Mark outer = arena.mark();
    auto* held = static_cast<char*>(arena.alloc(60000));
    std::memset(held, 'h', 60000);
    KSFrameArena::Mark m = arena.mark();
    arena.alloc(10000);  // spills into a second block
    arena.release(m);
    auto* big = static_cast<char*>(arena.alloc(300000));
    std::memset(big, 'b', 300000);
    for (int i = 0; i < 60000; i++) ASSERT_EQ(held[i], 'h');
    arena.release(outer);
}

}  // namespace
