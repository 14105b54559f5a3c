/*
 * Paints the icon in code at each size: three overlapping cards go back to front into a
 * zero-filled ARGB buffer, so a later card covers the earlier ones.
 */
#include "platform/engineicon.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint16_t ENGINE_ICON_SIZES[] = {64, 32, 16};

constexpr uint32_t OUTLINE = 0xFF2B3A55;
constexpr uint32_t BACK_CARD = 0xFFD7DEE9;
constexpr uint32_t FRONT_CARD = 0xFFFFFFFF;
constexpr uint32_t BAND = 0xFF3A78D8;

// A card of the stack: filled, outlined, its corners cut by one pixel.
void card(std::vector<uint32_t>& px, int size, int left, int top, int width, int height, uint32_t fill,
          bool band) {
    // At size 16 the division gives 0, so the floor of 1 keeps an outline.
    int line = std::max(1, size / 32);
    for (int y = top; y < top + height; y++)
        for (int x = left; x < left + width; x++) {
            if (x < 0 || y < 0 || x >= size || y >= size) continue;
            bool corner = (x == left || x == left + width - 1) && (y == top || y == top + height - 1);
            // A skipped corner keeps what was there: the card behind, or zero.
            if (corner) continue;
            bool edge = x < left + line || x >= left + width - line || y < top + line || y >= top + height - line;
            // At size 64 the band takes 8 rows, the top 2 hidden by the outline.
            bool inband = band && y < top + std::max(2, height / 5);
            px[size_t(y) * size + x] = edge ? OUTLINE : inband ? BAND : fill;
        }
}

}  // namespace

std::vector<KSHostIcon> ksengineicon() {
    std::vector<KSHostIcon> icons;
    for (uint16_t size : ENGINE_ICON_SIZES) {
        KSHostIcon icon{size, size, std::vector<uint32_t>(size_t(size) * size, 0)};
        // Three cards, each a step down and to the right of the one behind.
        int step = std::max(2, size / 8);
        // At size 64 step is 8: cards are 40 by 44, and the last, from (20, 16), ends at 60 both
        // ways.
        int width = size - 2 * step - size / 8;
        int height = size - 2 * step - size / 16;
        for (int i = 0; i < 3; i++)
            card(icon.argb, size, size / 16 + i * step, i * step, width, height, i == 2 ? FRONT_CARD : BACK_CARD,
                 i == 2);
        icons.push_back(std::move(icon));
    }
    return icons;
}
