#!/usr/bin/env bash
# Resource forks in AppleDouble sidecars against Python's view of them: the
# sidecars are written and read with the struct module from the published
# layouts (tests/fixtures/resfork/appledouble.py), never with the engine's
# code. What the engine sets, Python finds; what Python writes, the engine
# lists, reads and copies whole; sidecars follow their files through
# listings, deletion, renaming and stack saving.
set -u
exec python3 - "$(readlink -f "$1")" "$(dirname "$(readlink -f "$0")")/../fixtures/resfork" <<'EOF'
import os, subprocess, sys, tempfile

engine = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from appledouble import *  # noqa: E402

failures = 0


def check(what, got, want):
    global failures
    if got != want:
        print(f"{what}: got {got!r}, expected {want!r}")
        failures += 1


def run(folder, body):
    """Runs the lines as the startUp handler of a script in the folder; its
    output lines, in the engine's characters."""
    path = os.path.join(folder, "t.ks")
    with open(path, "wb") as f:
        f.write(("on startUp\n" + body + "\nend startUp\n").encode("mac_roman"))
    out = subprocess.run([engine, "-ui", "t.ks"], cwd=folder, capture_output=True,
                         timeout=60 * float(os.environ.get("WM_TEST_TIME_SCALE") or 1))
    os.remove(path)
    if out.stderr:
        check("standard error", out.stderr.decode("mac_roman"), "")
    return out.stdout.decode("mac_roman").split("\n")[:-1]


def sidecar(folder, name):
    return os.path.join(folder, "._" + name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


with tempfile.TemporaryDirectory() as top:
    # ---- what the engine sets, Python reads ----
    d = os.path.join(top, "set")
    os.mkdir(d)
    write(os.path.join(d, "a"), b"data")
    icon = bytes(range(256))
    write(os.path.join(d, "icon.bin"), icon)
    out = run(d, """
put "[" & setResource("a", "TEXT", 128, "Greeting", "", "Hello") & the result & "]"
put "[" & setResource("a", "ICN#", 200, "Icon", "PLr", url "binfile:icon.bin") & the result & "]"
put "[" & setResource("a", "TEXT", 128, "", "", "Hello again") & the result & "]"
put "[" & setResource("a", "STR ", -3, "", "SU", "s") & the result & "]"
""")
    check("setting", out, ["[]", "[]", "[]", "[]"])
    entries = read_appledouble(read(sidecar(d, "a")))
    check("the data file", read(os.path.join(d, "a")), b"data")
    check("resources", sorted(read_resource_fork(entries[RESOURCE_FORK])), sorted([
        (b"TEXT", 128, b"Greeting", 2, b"Hello again"),
        (b"ICN#", 200, b"Icon", 8 | 16 | 4, icon),
        (b"STR ", -3, None, 64 | 32, b"s"),
    ]))

    # ---- what Python writes, the engine reads ----
    d = os.path.join(top, "read")
    os.mkdir(d)
    many = [(b"snd ", 1000 + i, b"s%d" % i if i % 2 else None, (i * 4) & 0x7E, bytes([i & 255]) * (i % 11))
            for i in range(300)]
    fork = resource_fork(many)
    write(os.path.join(d, "m"), b"")
    write(sidecar(d, "m"), appledouble([(FINDER_INFO, finder_info(b"TEXT", b"ttxt")), (RESOURCE_FORK, fork)]))
    write(os.path.join(d, "empty"), b"")
    out = run(d, """
put getResources("m") into l
put the number of lines of l
put line 1 of l
put line 300 of l
put getResources("m", "snd ") = l
put getResource("m", "snd ", "s299") into url "binfile:one"
put url "resfile:m" into url "binfile:whole"
put getResources("empty") & "|" & the result
put url "resfile:m" into url "resfile:empty"
put getResources("empty") = l
put "[" & copyResource("m", "empty", "snd ", 1005, 7) & the result & "]"
put getResource("empty", "snd ", 7) = getResource("m", "snd ", 1005)
put getResources("empty", "snd ") = l
""")
    def line(r):
        letters = "".join(c for c, bit in zip("SULPRC", (64, 32, 16, 8, 4, 2)) if r[3] & bit)
        return f"{r[0].decode()},{r[1]},{(r[2] or b'').decode()},{len(r[4])},{letters}"
    check("reading", out, ["300", line(many[0]), line(many[299]), "true", "|Can't open resource fork", "true",
                           "[]", "true", "false"])
    check("one resource", read(os.path.join(d, "one")), many[299][4])
    check("the whole fork", read(os.path.join(d, "whole")), fork)
    copied = read_appledouble(read(sidecar(d, "empty")))
    resources = read_resource_fork(copied[RESOURCE_FORK])
    check("copied whole, then one more", len(resources), 301)
    check("the copied one", resources[-1], (b"snd ", 7, b"s5", (5 * 4) & 0x7E, many[5][4]))
    check("the whole copy", resources[:300], many)

    # ---- files and their sidecars ----
    d = os.path.join(top, "files")
    os.mkdir(d)
    write(os.path.join(d, "a"), b"12345")
    write(sidecar(d, "a"), appledouble([(FINDER_INFO, finder_info(b"TEXT", b"ttxt")),
                                        (RESOURCE_FORK, fork)]))
    write(sidecar(d, "gone"), b"left behind")
    write(os.path.join(d, "b"), b"")
    out = run(d, """
set the filetype to "WMstSTAK"
put url "binfile:a" into url "binfile:b"
put the files
put the detailed files
""")
    listed = out[:len(out) // 2]
    check("short listing", sorted(listed), ["._gone", "a", "b", "t.ks"])
    detailed = {l.split(",")[0]: l.split(",") for l in out[len(out) // 2:]}
    check("fork size", detailed["a"][2], str(len(fork)))
    check("creator and type", detailed["a"][10], "ttxtTEXT")
    check("no sidecar", (detailed["b"][2], detailed["b"][10]), ("0", "????????"))
    # A type alone makes no sidecar; one that is there takes it.
    check("no sidecar made", os.path.exists(sidecar(d, "b")), False)
    run(d, 'set the filetype to "WMstSTAK"\nput "x" into url "binfile:a"')
    info = read_appledouble(read(sidecar(d, "a")))[FINDER_INFO]
    check("type and creator set", info[:8], b"STAKWMst")
    check("fork kept", read_appledouble(read(sidecar(d, "a")))[RESOURCE_FORK], fork)
    out = run(d, """
delete file "a"
put there is a file "._a"
put url "resfile:a" & "|" & the result
""")
    check("deleted", out, ["false", "|file not found"])
    check("sidecars gone", sorted(os.listdir(d)), ["._gone", "b"])

    # ---- bad sidecars ----
    d = os.path.join(top, "bad")
    os.mkdir(d)
    write(os.path.join(d, "foreign"), b"")
    write(sidecar(d, "foreign"), b"not a container")
    write(os.path.join(d, "nofork"), b"")
    write(sidecar(d, "nofork"), appledouble([(FINDER_INFO, finder_info(b"TEXT", b"ttxt"))]))
    write(os.path.join(d, "cut"), b"")
    write(sidecar(d, "cut"), appledouble([(FINDER_INFO, finder_info()), (RESOURCE_FORK, fork)])[:-7])
    out = run(d, """
put getResources("foreign") & "|" & the result
put setResource("foreign", "TEXT", 1, "", "", "x") & "|" & the result
put url "resfile:foreign" & "|" & the result
put getResources("nofork") & "|" & the result
put url "resfile:nofork" & "|" & the result
put setResource("nofork", "TEXT", 1, "", "", "x") & "|" & the result
put getResources("nofork")
put getResources("cut") & "|" & the result
put setResource("cut", "TEXT", 1, "", "", "x") & "|" & the result
""")
    check("bad sidecars", out, [
        "|Can't open resource fork", "|can't create resource fork", "|can't open file",
        "|Can't open resource fork", "|can't open file", "|", "TEXT,1,,1,C",
        "|Error opening resource fork", "|Error opening resource fork"])
    check("foreign sidecar untouched", read(sidecar(d, "foreign")), b"not a container")
    entries = read_appledouble(read(sidecar(d, "nofork")))
    check("Finder information kept", entries[FINDER_INFO][:8], b"TEXTttxt")

    # ---- stack saving ----
    d = os.path.join(top, "save")
    os.mkdir(d)
    save = 'save this stack as "s1.wnt"\nput "[" & the result & "]"\n'
    check("first save", run(d, save), ["[]"])
    write(sidecar(d, "s1.wnt"), appledouble([(FINDER_INFO, finder_info()), (RESOURCE_FORK, fork)]))
    # Saved over the file, then as a new file.
    out = run(d, save + 'save this stack as "s2.wnt"\nput "[" & the result & "]"')
    check("saves", out, ["[]", "[]"])
    check("a save over the file keeps its fork", read_appledouble(read(sidecar(d, "s1.wnt")))[RESOURCE_FORK], fork)
    check("a save as a new file takes the fork", read_appledouble(read(sidecar(d, "s2.wnt")))[RESOURCE_FORK], fork)

sys.exit(1 if failures else 0)
EOF
