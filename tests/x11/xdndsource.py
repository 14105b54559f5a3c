#!/usr/bin/python3
# An outside drag source speaking XDND 5: offers data (a text/uri-list unless
# up to three types are named) and drags it to a point of the screen, where
# it drops it when the window under the point answers that it takes it.
# Prints the answers it got.
#   xdndsource.py X Y DATA [TYPE...]
import os
import sys
import time

from Xlib import X, Xatom, display, protocol

x, y, offered = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3].encode()
d = display.Display()
root = d.screen().root
atom = d.intern_atom
me = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
types = [atom(t) for t in (sys.argv[4:] or ["text/uri-list"])][:3]


def awareat():
    w = root
    for _ in range(32):
        child = w.translate_coords(root, x, y).child
        if not child:
            return None
        if child.get_full_property(atom("XdndAware"), Xatom.ATOM):
            return child
        w = child
    return None


target = awareat()
if target is None:
    print("no window takes drops there")
    sys.exit(1)
me.set_selection_owner(atom("XdndSelection"), X.CurrentTime)
d.flush()


def send(kind, data):
    ev = protocol.event.ClientMessage(window=target, client_type=atom(kind), data=(32, data + [0] * (5 - len(data))))
    target.send_event(ev)
    d.flush()


def wait_for(kind, seconds=30):
    end = time.time() + seconds * float(os.environ.get("WM_TEST_TIME_SCALE") or 1)
    while time.time() < end:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.SelectionRequest:
                ok = e.target in types
                if ok:
                    e.requestor.change_property(e.property, e.target, 8, offered)
                reply = protocol.event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                       target=e.target, property=e.property if ok else 0)
                e.requestor.send_event(reply)
                d.flush()
            elif e.type == X.ClientMessage and e.client_type == atom(kind):
                return e.data[1]
        time.sleep(0.01)
    return None


send("XdndEnter", [me.id, 5 << 24] + types)
send("XdndPosition", [me.id, 0, (x << 16) | y, X.CurrentTime, atom("XdndActionCopy")])
status = wait_for("XdndStatus")
if status is None:
    print("no status")
    sys.exit(1)
accepted = status[1] & 1
print("status", "accepted" if accepted else "refused", flush=True)
if not accepted:
    send("XdndLeave", [me.id])
    sys.exit(0)
send("XdndDrop", [me.id, 0, X.CurrentTime])
finished = wait_for("XdndFinished")
print("finished", "none" if finished is None else finished[1] & 1)
