#!/usr/bin/env python3
"""Makes a standalone application: copies an engine executable, appends a
stack file to it and writes the stack file's offset into the engine's marker.

    stamp.py ENGINE STACKFILE OUTPUT

The marker is 20 bytes in the engine's data: "ZYZYZYZY", then 'X' in an
engine with nothing appended. Stamping writes the decimal offset (at most 11
digits) and a NUL after the eight letters. The marker text must occur
exactly once in the engine, so that no other bytes are overwritten; an
engine that is already stamped is refused too.
"""
import os
import sys
import tempfile

MARK = b"ZYZYZYZY"
FIELD = 20
MAX_DIGITS = FIELD - len(MARK) - 1


def stamp(engine: bytes, stack: bytes) -> bytes:
    at = engine.find(MARK)
    if at < 0:
        raise ValueError("the engine holds no marker")
    if engine.find(MARK, at + 1) >= 0:
        raise ValueError("the marker occurs more than once in the engine")
    if at + FIELD > len(engine):
        raise ValueError("the marker is cut off at the end of the engine")
    if engine[at + len(MARK):at + len(MARK) + 1] != b"X":
        raise ValueError("the engine is stamped already")
    if not stack.startswith(b"WINT"):
        raise ValueError("the stack file has no stack-file header")
    digits = str(len(engine)).encode("ascii")
    if len(digits) > MAX_DIGITS:
        raise ValueError("the engine is too large for the marker")
    field = MARK + digits + b"\0"
    out = bytearray(engine)
    out[at:at + len(field)] = field
    return bytes(out) + stack


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: stamp.py ENGINE STACKFILE OUTPUT\n")
        return 2
    engine_path, stack_path, out_path = argv[1:]
    with open(engine_path, "rb") as f:
        engine = f.read()
    with open(stack_path, "rb") as f:
        stack = f.read()
    try:
        data = stamp(engine, stack)
    except ValueError as e:
        sys.stderr.write("stamp.py: %s: %s\n" % (engine_path, e))
        return 1
    folder = os.path.dirname(os.path.abspath(out_path))
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".stamp")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temp, os.stat(engine_path).st_mode & 0o7777 | 0o111)
        os.replace(temp, out_path)
    except BaseException:
        os.unlink(temp)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
