#!/usr/bin/env python3
"""Guards the direction of the dependencies between the folders of engine/src:

    os <- script <- object <- commands, functions, stack, field, controls, graphics
                              <- platform -> host -> os
    os <- script <- object <- net <- commands, functions

A folder includes its own headers and those of the folders below it, never
one above it or beside it (folders of one tier talk through object/). os/
(the clock, signals, paths, encodings, child processes, serial rates and
resource-fork files: the system without the engine) is at the bottom and
includes no engine header; every folder may include it. net/ (the crypto
binding, ciphers and sockets) sits on object/, whose socket record, tables
and message queue the sockets use, and below the commands and functions
that use it. host/ includes only os/; standalone/ and main.cpp start
everything up and may include anything.

A second pass holds every class to one folder: a member defined outside a
class body ("Type Class::member(" at the start of a line) must be defined
in the folder of the header that declares the class.

    check-layers.py SRC          checks every #include in the .cpp and .h
                                 files under SRC (engine/src), and where
                                 the members of each class are defined
    check-layers.py --self-test  checks the checker against a table of cases

An include counts when it names a file under SRC, found beside the including
file or from SRC as the compiler finds it; system and library headers do not
count. A folder the table does not place fails until it is placed.
"""

import os
import re
import sys

MIDDLE = {"os", "script", "object"}
# What each folder may include besides itself; None: anything.
MAY_INCLUDE = {
    "os": set(),
    "script": {"os"},
    "object": {"os", "script"},
    "net": MIDDLE,
    "commands": MIDDLE | {"net"},
    "functions": MIDDLE | {"net"},
    "stack": MIDDLE,
    "field": MIDDLE,
    "controls": MIDDLE,
    "graphics": MIDDLE,
    "platform": MIDDLE | {"graphics", "host"},
    "host": {"os"},
    "standalone": None,
    "": None,  # main.cpp
}

# Deliberate exceptions: (including folder, included header) and the reason.
# None today: every layer reaches the ones above it through hooks.
EXCEPTIONS = {}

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


# A class or struct with a body in a header: its name.
CLASS = re.compile(r'^[ \t]*(?:class|struct)[ \t]+(?:\[\[[^\]]*\]\][ \t]+)?(\w+)(?:[ \t]+final)?'
                   r'[ \t]*(?::[^{;()]*)?\{', re.M)
# A member defined outside its class, at the start of a line: an optional
# return type, then Class::member( (constructors, destructors and operators
# too). An initialised variable ("... = Class::make(") is no definition.
MEMBER = re.compile(r'^(?![ \t#/])[^=;{(\n]*?\b(\w+)::(~?\w+|operator\b[^(\n]*)[ \t]*\(', re.M)


def check_members(files):
    """Findings over {path under SRC: text}: (path, line, what) for each
    member defined outside the folder of the header declaring its class."""
    declared = {}
    for path in sorted(files):
        if path.endswith(".h"):
            for m in CLASS.finditer(files[path]):
                declared.setdefault(m.group(1), set()).add(folder_of(path))
    findings = []
    for path in sorted(files):
        folder = folder_of(path)
        text = files[path]
        for m in MEMBER.finditer(text):
            homes = declared.get(m.group(1))
            if not homes or folder in homes:
                continue
            home = ", ".join(f"{f}/" for f in sorted(homes))
            findings.append((path, text.count("\n", 0, m.start()) + 1,
                             f"defines {m.group(1)}::{m.group(2).strip()} outside {home}, "
                             "the folder of the header declaring the class"))
    return findings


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
    files = read_tree(src)
    findings, used = check_files(files)
    members = check_members(files)
    for path, ln, what in findings + members:
        print(f"{path}:{ln}: {what}")
    stale = sorted(set(EXCEPTIONS) - used)
    for folder, header in stale:
        print(f"exception ({folder}, {header}) is no longer needed: remove it from check-layers.py")
    if findings:
        print(f"{len(findings)} include(s) against the direction of the layers")
    if members:
        print(f"{len(members)} member(s) defined outside the folder of their class")
    return 1 if findings or members or stale else 0


# The files every case sees (the headers declare the classes the member
# cases name), then (path, text, number of findings).
SAMPLE_FILES = {
    "script/value.h": "struct KSValue {\n};\n", "object/object.h": "class KSObject {\n};\n",
    "object/stack.h": "class KSStack : public KSObject {\npublic:\n    struct Walk {\n    };\n};\n",
    "stack/openstacks.h": "", "controls/button.h": "class KSButton final : public KSControl {\n};\n",
    "graphics/combiners.h": "", "host/raster.h": "", "os/clock.h": "",
    "platform/platform.h": "struct KSPlatform {\n    static double now();\n};\n",
    "platform/rastercontext.h": "", "standalone/engine.h": "", "commands/commands.h": "",
    "net/cipher.h": "",
}
SELF_TESTS = [
    # Downward, beside the file and system headers pass.
    ('object/card.cpp', '#include "stack.h"\n#include "script/value.h"\n#include <vector>', 0),
    ('stack/openstacks.cpp', '#include "object/stack.h"\n#include "openstacks.h"', 0),
    ('platform/x.cpp', '#include "graphics/combiners.h"\n#include "host/raster.h"\n'
                       '#include "object/object.h"', 0),
    ('standalone/x.cpp', '#include "commands/commands.h"\n#include "stack/openstacks.h"', 0),
    ('main.cpp', '#include "standalone/engine.h"', 0),
    ('object/x.cpp', '// #include "stack/openstacks.h"\n', 0),
    # Upward, beside in the same tier, and however the path is written.
    ('object/card.cpp', '#include "stack/openstacks.h"', 1),
    ('object/x.cpp', '#include "platform/rastercontext.h"', 1),
    ('object/screen.cpp', '#include "platform/platform.h"', 1),
    ('script/x.cpp', '#include "../object/object.h"', 1),
    ('script/x.cpp', '#include <object/object.h>', 1),
    ('script/x.cpp', '  #  include "object/object.h"', 1),
    ('commands/x.cpp', '#include "controls/button.h"', 1),
    ('graphics/x.cpp', '#include "platform/platform.h"', 1),
    ('host/x.cpp', '#include "script/value.h"\n#include "host/raster.h"', 1),
    ('functions/x.cpp', '#include "standalone/engine.h"', 1),
    # A folder the table does not place.
    ('audio/x.cpp', '#include "script/value.h"', 1),
    # os/ is at the bottom: every folder may use it, it uses none of the
    # engine; host/ uses only os/.
    ('object/x.cpp', '#include "os/clock.h"', 0),
    ('script/x.cpp', '#include "os/clock.h"', 0),
    ('host/x.cpp', '#include "os/clock.h"\n#include "host/raster.h"', 0),
    ('os/x.cpp', '#include "os/clock.h"\n#include "clock.h"\n#include <poll.h>', 0),
    ('os/x.cpp', '#include "object/object.h"', 1),
    ('os/x.cpp', '#include "script/value.h"', 1),
    ('os/x.cpp', '#include "host/raster.h"', 1),
    ('host/x.cpp', '#include "object/stack.h"', 1),
    # net/ sits on object/ and below the commands: they may use it, it may
    # not use them.
    ('commands/x.cpp', '#include "net/cipher.h"', 0),
    ('net/x.cpp', '#include "object/object.h"', 0),
    ('net/x.cpp', '#include "commands/commands.h"', 1),
    ('object/x.cpp', '#include "net/cipher.h"', 1),
    # Members are defined in the folder of their class's header, whatever
    # the return type; calls, initialisers and indented code define nothing.
    ('object/stackfind.cpp', 'void KSStack::findtext(int a) {\n}\n', 0),
    ('stack/stackfind.cpp', 'void KSStack::findtext(int a) {\n}\n', 1),
    ('stack/x.cpp', 'KSStack::KSStack() {}\nKSStack::~KSStack() {}\n', 2),
    ('stack/x.cpp', 'bool KSStack::operator==(const KSStack& o) const {\n}\n', 1),
    ('stack/x.cpp', 'static std::vector<KSObject*> KSStack::gather(\n', 1),
    ('stack/x.cpp', 'KSStack::Walk KSStack::walk(int from) {\n}\n', 1),
    ('controls/x.cpp', 'void KSButton::draw() {\n}\n', 0),
    ('field/x.cpp', 'void KSButton::draw() {\n}\n', 1),
    ('commands/x.cpp', 'double KSPlatform::now() {\n}\n', 1),
    ('stack/x.cpp', 'void f() {\n    stack->KSStack::findtext(1);\n}\n', 0),
    ('stack/x.cpp', 'double t = KSPlatform::now();\n', 0),
    ('stack/x.cpp', 'double now() { return KSPlatform::now(); }\n', 0),
    ('stack/x.cpp', '// KSStack::findtext(1) lives in object/\n', 0),
    ('stack/x.cpp', 'void KSOther::findtext(int a) {\n}\n', 0),  # no class of the engine's headers
]


def self_test():
    failures = 0
    for path, text, expected in SELF_TESTS:
        files = dict(SAMPLE_FILES)
        files[path] = text
        got = len(check_files(files)[0]) + len(check_members(files))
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
