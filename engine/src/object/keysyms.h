// Key codes of the keys the engine names: X keysyms, the edit keysyms of
// Motif keyboards and the engine's own wheel codes. One table, so that
// every layer that routes keys reads the same numbers.
#pragma once

#include <cstdint>

enum KSKeysym : uint32_t {
    // The function keys' block: a control byte typed by a script is sent
    // as this plus the byte.
    XK_FUNCTION_BASE = 0xFF00,
    XK_BACKSPACE = 0xFF08,
    XK_TAB = 0xFF09,
    XK_RETURN = 0xFF0D,
    XK_ESCAPE = 0xFF1B,
    XK_WHEEL_DOWN = 0xFF1C,
    XK_WHEEL_UP = 0xFF1D,
    XK_HOME = 0xFF50,
    XK_LEFT = 0xFF51,
    XK_UP = 0xFF52,
    XK_RIGHT = 0xFF53,
    XK_DOWN = 0xFF54,
    XK_PAGE_UP = 0xFF55,
    XK_PAGE_DOWN = 0xFF56,
    XK_END = 0xFF57,
    XK_SELECT = 0xFF60,
    XK_INSERT = 0xFF63,
    XK_MENU = 0xFF67,
    XK_KP_TAB = 0xFF89,
    XK_KP_ENTER = 0xFF8D,
    XK_F1 = 0xFFBE,
    XK_F2 = 0xFFBF,
    XK_F3 = 0xFFC0,
    XK_F4 = 0xFFC1,
    XK_F35 = 0xFFE0,
    XK_DELETE = 0xFFFF,
    XK_OSF_COPY = 0x1004FF02,
    XK_OSF_CUT = 0x1004FF03,
    XK_OSF_PASTE = 0x1004FF04,
    XK_OSF_UNDO = 0x1004FF65,
    XK_OSF_HELP = 0x1004FF6A,
};
