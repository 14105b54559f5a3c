#!/usr/bin/env bash
# create alias makes a symbolic link to the target's absolute path, whether
# the target is named relative to the current folder (wherever the alias
# goes) or absolutely, and replaces a file already at the alias's name.
set -u
exec python3 - "$(readlink -f "$1")" <<'EOF_PY'
import os, subprocess, sys, tempfile

engine = sys.argv[1]
failures = 0


def check(what, got, want):
    global failures
    if got != want:
        print(f"{what}: got {got!r}, expected {want!r}")
        failures += 1


with tempfile.TemporaryDirectory() as top:
    top = os.path.realpath(top)
    os.mkdir(os.path.join(top, "sub"))
    with open(os.path.join(top, "f.txt"), "w") as f:
        f.write("x")
    with open(os.path.join(top, "old"), "w") as f:
        f.write("in the way")
    script = (
        "on startUp\n"
        '  create alias "lnk" to file "f.txt"\n'
        "  put the result\n"
        '  create alias "sub/up" to "f.txt"\n'
        "  put the result\n"
        f'  create alias "old" to "{top}/sub"\n'
        "  put the result\n"
        "end startUp\n"
    )
    with open(os.path.join(top, "t.ks"), "w") as f:
        f.write(script)
    out = subprocess.run([engine, "-ui", "t.ks"], cwd=top, capture_output=True,
                         timeout=60 * float(os.environ.get("WM_TEST_TIME_SCALE") or 1))
    check("exit status", out.returncode, 0)
    check("standard error", out.stderr, b"")
    check("results", out.stdout, b"")
    check("relative target", os.readlink(os.path.join(top, "lnk")), os.path.join(top, "f.txt"))
    check("alias in a folder", os.readlink(os.path.join(top, "sub", "up")), os.path.join(top, "f.txt"))
    check("replaced file", os.readlink(os.path.join(top, "old")), os.path.join(top, "sub"))

sys.exit(1 if failures else 0)
EOF_PY
