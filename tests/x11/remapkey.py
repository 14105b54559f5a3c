#!/usr/bin/python3
# Binds a key of the keyboard to a keysym, as xmodmap, on-screen keyboards
# and xdotool do to type a character the keyboard lacks.
#   remapkey.py spare            prints a keycode that types nothing
#   remapkey.py KEYCODE KEYSYM   binds the keycode to the keysym (a name as
#                                xmodmap takes, or NoSymbol) at every level
import sys

from Xlib import XK, display

d = display.Display()
if sys.argv[1:] == ["spare"]:
    first = d.display.info.min_keycode
    rows = d.get_keyboard_mapping(first, d.display.info.max_keycode - first + 1)
    spare = [first + i for i, row in enumerate(rows) if not any(row)]
    if not spare:
        raise SystemExit("no spare keycode")
    print(spare[-1])
else:
    code, name = int(sys.argv[1]), sys.argv[2]
    sym = 0 if name == "NoSymbol" else XK.string_to_keysym(name)
    if name != "NoSymbol" and not sym:
        raise SystemExit("no keysym " + name)
    width = len(d.get_keyboard_mapping(code, 1)[0])
    d.change_keyboard_mapping(code, [(sym,) * width])
    d.sync()
