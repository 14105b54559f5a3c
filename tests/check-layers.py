#!/usr/bin/env python3
"""Guards the direction of the dependencies between the folders of engine/src:

    script <- object <- commands, functions, stack, field, controls, graphics
                        <- platform -> host
    script <- object <- net <- commands, functions

A folder includes its own headers and those of the folders below it, never
one above it or beside it (folders of one tier talk through object/). net/
(the crypto binding, ciphers and sockets) sits on object/, whose socket
record, tables and message queue the sockets use, and below the commands
and functions that use it. host/
includes no engine header; standalone/ and main.cpp start everything up and
may include anything.

    check-layers.py SRC          checks every #include in the .cpp and .h
                                 files under SRC (engine/src)
    check-layers.py --self-test  checks the checker against a table of cases

An include counts when it names a file under SRC, found beside the including
file or from SRC as the compiler finds it; system and library headers do not
count. A folder the table does not place fails until it is placed.
"""

import os
import re
import sys

MIDDLE = {"script", "object"}
# What each folder may include besides itself; None: anything.
MAY_INCLUDE = {
    "script": set(),
    "object": {"script"},
    "net": MIDDLE,
    "commands": MIDDLE | {"net"},
    "functions": MIDDLE | {"net"},
    "stack": MIDDLE,
    "field": MIDDLE,
    "controls": MIDDLE,
    "graphics": MIDDLE,
    "platform": MIDDLE | {"graphics", "host"},
    "host": set(),
    "standalone": None,
    "": None,  # main.cpp
}

# Deliberate exceptions: (including folder, included header) and the reason.
EXCEPTIONS = {
    ("object", "platform/signals.h"):
        "the headless screen's event loop reads the clock, waits on the signal "
        "self-pipe and turns the signal flags into messages, and the date routines "
        "read the same clock; the header includes no engine header, so no cycle "
        "follows",
    ("commands", "platform/signals.h"):
        "send in a time reads the clock for the message's due time",
    ("object", "net/externalsapi.h"):
        "the plug-in interface is a C header with no engine header in it; the "
        "code-resource requests of the stack name the same callback entries",
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)


def folder_of(path):
    """The top folder of a path under SRC ("" for a file at the top)."""
    parts = path.split("/")
    return parts[0] if len(parts) > 1 else ""


def resolve(files, path, kind, name):
    """The path under SRC of the file an include names, or None when it
    names none (a system or library header)."""
    candidates = []
    if kind == '"':
        candidates.append(os.path.normpath(os.path.join(os.path.dirname(path), name)))
    candidates.append(os.path.normpath(name))
    for c in candidates:
        if c in files:
            return c
    return None


def check_files(files):
    """Findings over {path under SRC: text}: (path, line, what), and the
    exceptions that were used."""
    findings, used = [], set()
    for path in sorted(files):
        folder = folder_of(path)
        if folder not in MAY_INCLUDE:
            findings.append((path, 1, f"{folder}/ has no place in the layer table of "
                                      "check-layers.py: place it there"))
            continue
        allowed = MAY_INCLUDE[folder]
        if allowed is None:
            continue
        text = files[path]
        for m in INCLUDE.finditer(text):
            target = resolve(files, path, m.group(1), m.group(2))
            if target is None:
                continue
            into = folder_of(target)
            if into == folder or into in allowed:
                continue
            if (folder, target) in EXCEPTIONS:
                used.add((folder, target))
                continue
            may = ", ".join(f"{f}/" for f in sorted(allowed | {folder}))
            findings.append((path, text.count("\n", 0, m.start()) + 1,
                             f"includes {target}: {folder}/ may include only {may}"))
    return findings, used


def read_tree(src):
    files = {}
    for folder, _, names in os.walk(src):
        for f in names:
            if f.endswith((".cpp", ".h")):
                path = os.path.join(folder, f)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    files[os.path.relpath(path, src).replace(os.sep, "/")] = fh.read()
    return files


def check_tree(src):
    findings, used = check_files(read_tree(src))
    for path, ln, what in findings:
        print(f"{path}:{ln}: {what}")
    stale = sorted(set(EXCEPTIONS) - used)
    for folder, header in stale:
        print(f"exception ({folder}, {header}) is no longer needed: remove it from check-layers.py")
    if findings:
        print(f"{len(findings)} include(s) against the direction of the layers")
    return 1 if findings or stale else 0


# The files every case sees, then (path, text, number of findings).
SAMPLE_FILES = ["script/value.h", "object/object.h", "object/stack.h", "stack/openstacks.h",
                "controls/button.h", "graphics/combiners.h", "host/raster.h",
                "platform/signals.h", "platform/rastercontext.h", "standalone/engine.h",
                "commands/commands.h", "net/cipher.h"]
SELF_TESTS = [
    # Downward, beside the file and system headers pass.
    ('object/card.cpp', '#include "stack.h"\n#include "script/value.h"\n#include <vector>', 0),
    ('stack/openstacks.cpp', '#include "object/stack.h"\n#include "openstacks.h"', 0),
    ('platform/x.cpp', '#include "graphics/combiners.h"\n#include "host/raster.h"\n'
                       '#include "object/object.h"', 0),
    ('standalone/x.cpp', '#include "commands/commands.h"\n#include "stack/openstacks.h"', 0),
    ('main.cpp', '#include "standalone/engine.h"', 0),
    ('object/screen.cpp', '#include "platform/signals.h"', 0),  # a listed exception
    ('object/x.cpp', '// #include "stack/openstacks.h"\n', 0),
    # Upward, beside in the same tier, and however the path is written.
    ('object/card.cpp', '#include "stack/openstacks.h"', 1),
    ('object/x.cpp', '#include "platform/rastercontext.h"', 1),
    ('script/x.cpp', '#include "../object/object.h"', 1),
    ('script/x.cpp', '#include <object/object.h>', 1),
    ('script/x.cpp', '  #  include "object/object.h"', 1),
    ('commands/x.cpp', '#include "controls/button.h"', 1),
    ('graphics/x.cpp', '#include "platform/signals.h"', 1),
    ('host/x.cpp', '#include "script/value.h"\n#include "host/raster.h"', 1),
    ('functions/x.cpp', '#include "standalone/engine.h"', 1),
    # A folder the table does not place.
    ('audio/x.cpp', '#include "script/value.h"', 1),
    # net/ sits on object/ and below the commands: they may use it, it may
    # not use them.
    ('commands/x.cpp', '#include "net/cipher.h"', 0),
    ('net/x.cpp', '#include "object/object.h"', 0),
    ('net/x.cpp', '#include "commands/commands.h"', 1),
    ('object/x.cpp', '#include "net/cipher.h"', 1),
]


def self_test():
    failures = 0
    for path, text, expected in SELF_TESTS:
        files = {f: "" for f in SAMPLE_FILES}
        files[path] = text
        got = len(check_files(files)[0])
        if got != expected:
            print(f"expected {expected} finding(s), got {got}: {path}: {text!r}")
            failures += 1
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) == 2:
        return check_tree(argv[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
