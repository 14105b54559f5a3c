#!/usr/bin/python3
# Another program's copied text: owns a selection (CLIPBOARD or PRIMARY) and
# answers each target given as TARGET=FILE with the file's bytes, as an
# editor or a browser offers what it copied, and TARGETS with their names.
# Prints "owned" once it owns the selection; ends when another client takes
# it, or after two minutes (scaled by WM_TEST_TIME_SCALE).
#   clipowner.py SELECTION TARGET=FILE...
import os
import sys
import time

from Xlib import X, Xatom, display, protocol

d = display.Display()
atom = d.intern_atom
selection = atom(sys.argv[1])
offers = {}
for arg in sys.argv[2:]:
    name, path = arg.rsplit("=", 1)
    with open(path, "rb") as f:
        offers[atom(name)] = f.read()
me = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
me.set_selection_owner(selection, X.CurrentTime)
d.flush()
if d.get_selection_owner(selection) != me:
    print("not owned")
    sys.exit(1)
print("owned", flush=True)

end = time.time() + 120 * float(os.environ.get("WM_TEST_TIME_SCALE") or 1)
while time.time() < end:
    while d.pending_events():
        e = d.next_event()
        if e.type == X.SelectionClear:
            sys.exit(0)
        if e.type != X.SelectionRequest:
            continue
        prop = e.property or e.target
        if e.target == atom("TARGETS"):
            names = [atom("TARGETS")] + list(offers)
            e.requestor.change_property(prop, Xatom.ATOM, 32, names)
        elif e.target in offers:
            e.requestor.change_property(prop, e.target, 8, offers[e.target])
        else:
            prop = X.NONE
        reply = protocol.event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                               target=e.target, property=prop)
        e.requestor.send_event(reply)
        d.flush()
    time.sleep(0.01)
