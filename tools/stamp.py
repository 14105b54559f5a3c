#!/usr/bin/env python3
"""Makes a standalone application: copies an engine executable, appends a
stack file to it and writes the stack file's offset into the engine's marker.

    stamp.py [--no-libraries] ENGINE STACKFILE OUTPUT

The library stack file built beside the engine (wintermoot-libraries.wnt:
the answer and ask dialogs, the common library and the URL library) is
appended after the stack file, and the application puts it in use at
start-up as an unstamped engine does; --no-libraries leaves it out (for a
stack that brings its own, or none).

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
LIBRARY_FILE = "wintermoot-libraries.wnt"
FIELD = 20
MAX_DIGITS = FIELD - len(MARK) - 1


def marker(engine: bytes, stack: bytes) -> int:
    """Where the marker is in an engine that can take the stack file."""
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
    if len(str(len(engine))) > MAX_DIGITS:
        raise ValueError("the engine is too large for the marker")
    return at


def stamp(engine: bytes, stack: bytes, libraries: bytes = b"") -> bytes:
    at = marker(engine, stack)
    if libraries and not libraries.startswith(b"WINT"):
        raise ValueError("the library stack file has no stack-file header")
    field = MARK + str(len(engine)).encode("ascii") + b"\0"
    out = bytearray(engine)
    out[at:at + len(field)] = field
    return bytes(out) + stack + libraries


def main(argv):
    args = argv[1:]
    with_libraries = "--no-libraries" not in args
    args = [a for a in args if a != "--no-libraries"]
    if len(args) != 3:
        sys.stderr.write("usage: stamp.py [--no-libraries] ENGINE STACKFILE OUTPUT\n")
        return 2
    engine_path, stack_path, out_path = args
    with open(engine_path, "rb") as f:
        engine = f.read()
    with open(stack_path, "rb") as f:
        stack = f.read()
    try:
        marker(engine, stack)
    except ValueError as e:
        sys.stderr.write("stamp.py: %s: %s\n" % (engine_path, e))
        return 1
    libraries = b""
    if with_libraries:
        library_path = os.path.join(os.path.dirname(os.path.realpath(engine_path)), LIBRARY_FILE)
        try:
            with open(library_path, "rb") as f:
                libraries = f.read()
        except OSError as e:
            sys.stderr.write("stamp.py: %s: %s (--no-libraries stamps without the library stacks)\n"
                             % (library_path, e.strerror))
            return 1
    try:
        data = stamp(engine, stack, libraries)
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
