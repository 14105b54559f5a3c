#!/usr/bin/env python3
"""Another program of the user: sends one event to an engine over its socket
folder and prints the reply, one line for the event and one per parameter.

    aeclient.py FOLDER PROGRAM CLASS ID [PARAM ...] [--noreply] [--raw=HEX]

PARAM is KEYWORD=TYPE:VALUE (TEXT, long, or files: a list of paths joined by
commas). --raw sends the bytes as they are instead of an event. Prints
"closed" when the engine closes the connection without a reply. It waits
for the engine's socket and its reply up to a deadline that
WM_TEST_TIME_SCALE lengthens on a slow machine.
"""
import os
import socket
import struct
import sys
import time

DEADLINE = 30 * float(os.environ.get("WM_TEST_TIME_SCALE") or 1)


def frame(cls, eid, rid, params):
    body = cls.ljust(4).encode() + eid.ljust(4).encode() + struct.pack(">i", rid)
    for key, typ, data in params:
        body += key.encode() + typ.encode() + struct.pack(">I", len(data)) + data
    return struct.pack(">I", len(body)) + body


def decode(body):
    cls, eid = body[0:4].decode(), body[4:8].decode()
    rid = struct.unpack(">i", body[8:12])[0]
    params, at = [], 12
    while at < len(body):
        key, typ = body[at:at + 4].decode(), body[at + 4:at + 8].decode()
        n = struct.unpack(">I", body[at + 8:at + 12])[0]
        params.append((key, typ, body[at + 12:at + 12 + n]))
        at += 12 + n
    return cls, eid, rid, params


def connect(folder, program):
    deadline = time.time() + DEADLINE
    while time.time() < deadline:
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        for name in names:
            if name.rsplit(".", 1)[0].lower() != program.lower():
                continue
            s = socket.socket(socket.AF_UNIX)
            try:
                s.connect(os.path.join(folder, name))
                return s
            except OSError:
                s.close()
        time.sleep(0.1)
    print("no engine")
    sys.exit(1)


def readreply(s):
    s.settimeout(DEADLINE)
    data = b""
    try:
        while len(data) < 4 or len(data) < 4 + struct.unpack(">I", data[:4])[0]:
            chunk = s.recv(65536)
            if not chunk:
                return None
            data += chunk
    except (socket.timeout, ConnectionResetError):
        return None
    return data


def param(text):
    key, rest = text.split("=", 1)
    typ, value = rest.split(":", 1)
    if typ == "long":
        return key.ljust(4), typ, struct.pack(">i", int(value))
    if typ == "files":
        items = b"".join(b"fss " + struct.pack(">I", len(p.encode())) + p.encode() for p in value.split(","))
        return key.ljust(4), "list", items
    return key.ljust(4), typ.ljust(4), value.encode()


def main():
    folder, program, cls, eid = sys.argv[1:5]
    params, reply, raw = [], True, None
    for a in sys.argv[5:]:
        if a == "--noreply":
            reply = False
        elif a.startswith("--raw="):
            raw = bytes.fromhex(a[6:])
        else:
            params.append(param(a))
    s = connect(folder, program)
    try:
        s.sendall(raw if raw is not None else frame(cls, eid, 7 if reply else 0, params))
    except (BrokenPipeError, ConnectionResetError):
        print("closed")
        return
    if not reply and raw is None:
        return
    data = readreply(s)
    if data is None:
        print("closed")
        return
    cls, eid, rid, ps = decode(data[4:])
    print(cls, eid, rid)
    for key, typ, d in ps:
        if typ == "shor":
            v = struct.unpack(">h", d)[0]
        elif typ == "long":
            v = struct.unpack(">i", d)[0]
        else:
            v = d.decode()
        print(key, typ, v)


main()
