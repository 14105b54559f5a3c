#!/usr/bin/python3
# An outside drop target speaking XDND 5: a window at 600,100 of 200 x 200
# that takes any drag and reads its text/uri-list on the drop. Prints what
# came: the offered types, then the list or that the drag left. Given a
# file, it adds a line to it for each answer to a position, so that a test
# can let go once the source has been answered.
#   xdndtarget.py [STATUSFILE]
import os
import sys
import time

from Xlib import X, Xatom, display, protocol

statusfile = sys.argv[1] if len(sys.argv) > 1 else None
d = display.Display()
root = d.screen().root
atom = d.intern_atom
w = root.create_window(600, 100, 200, 200, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
w.change_property(atom("XdndAware"), Xatom.ATOM, 32, [5])
w.map()
d.flush()
print("ready", flush=True)
source = None


def send(kind, data):
    ev = protocol.event.ClientMessage(window=source, client_type=atom(kind), data=(32, data + [0] * (5 - len(data))))
    source.send_event(ev)
    d.flush()


end = time.time() + 30 * float(os.environ.get("WM_TEST_TIME_SCALE") or 1)
while time.time() < end:
    if not d.pending_events():
        time.sleep(0.01)
        continue
    e = d.next_event()
    if e.type == X.ClientMessage:
        kind = d.get_atom_name(e.client_type)
        data = e.data[1]
        if kind == "XdndEnter":
            source = d.create_resource_object("window", data[0])
            types = [d.get_atom_name(a) for a in data[2:5] if a]
            if data[1] & 1:
                prop = source.get_full_property(atom("XdndTypeList"), Xatom.ATOM)
                types = [d.get_atom_name(a) for a in prop.value] if prop else []
            print("enter", " ".join(types), flush=True)
        elif kind == "XdndPosition":
            send("XdndStatus", [w.id, 3, 0, 0, atom("XdndActionCopy")])
            if statusfile:
                with open(statusfile, "a") as f:
                    f.write("status\n")
        elif kind == "XdndLeave":
            print("left", flush=True)
            sys.exit(0)
        elif kind == "XdndDrop":
            w.convert_selection(atom("XdndSelection"), atom("text/uri-list"), atom("XDND_DATA"), data[2])
            d.flush()
    elif e.type == X.SelectionNotify:
        got = b""
        if e.property:
            prop = w.get_full_property(atom("XDND_DATA"), X.AnyPropertyType)
            got = bytes(prop.value) if prop else b""
        print("dropped", got.decode().replace("\r\n", " "), flush=True)
        send("XdndFinished", [w.id, 1, atom("XdndActionCopy")])
        sys.exit(0)
print("timed out")
sys.exit(1)
