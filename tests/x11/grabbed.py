#!/usr/bin/python3
# Exits 0 when another client holds the keyboard grab (a program that grabs
# the pointer and then the keyboard, as the engine does to let the user pick
# an area, is then ready for the pointer), 1 when nobody does. The grab this
# check takes when it is free is let go at once.
from Xlib import X, display

d = display.Display()
status = d.screen().root.grab_keyboard(False, X.GrabModeAsync, X.GrabModeAsync, X.CurrentTime)
if status == X.GrabSuccess:
    d.ungrab_keyboard(X.CurrentTime)
d.sync()
raise SystemExit(0 if status == X.AlreadyGrabbed else 1)
