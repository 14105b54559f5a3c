/*
 * Gives one tab stop of eight space widths, capped at 65535, and 0 when there is no font.
 */
#include "textowner.h"

#include <algorithm>

uint16_t ksdefaulttabstop(const KSFont* font) {
    if (!font) return 0;
    uint32_t space;
    if (ksfonttwobyte(font)) {
        const uint16_t unit = ' ';
        space = kstextwidth16(font, &unit, 1);
    } else {
        space = kstextwidth(font, " ", 1);
    }
    return uint16_t(std::min<uint32_t>(space * 8, UINT16_MAX));
}
