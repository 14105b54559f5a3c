#!/usr/bin/env bash
# Paths as scripts use them, checked against what Python's os, pwd and the
# mac_roman codec say of the same files: "~" and "~user", relative names,
# links (a loop among them), names in UTF-8 on the disk and Mac Roman in the
# engine, and the long listing's fields.
set -u
exec python3 - "$(readlink -f "$1")" <<'EOF'
import os, pwd, subprocess, sys, tempfile, urllib.parse

engine = sys.argv[1]
failures = 0


def check(what, got, want):
    global failures
    if got != want:
        print(f"{what}: got {got!r}, expected {want!r}")
        failures += 1


def run(folder, script, env=None):
    """Runs a script (text in the engine's characters) in a folder; its
    output lines, read as the engine's characters."""
    path = os.path.join(folder, "t.ks")
    with open(path, "wb") as f:
        f.write(script.encode("mac_roman"))
    e = dict(os.environ)
    # The engine's bytes as they are on standard output, whatever the
    # terminal of the machine takes.
    e["LC_ALL"] = "C"
    e.update(env or {})
    out = subprocess.run([engine, "-ui", "t.ks"], cwd=folder, env=e, capture_output=True,
                         timeout=60 * float(os.environ.get("WM_TEST_TIME_SCALE") or 1))
    os.remove(path)
    if out.stderr:
        check("standard error", out.stderr.decode("mac_roman"), "")
    return out.stdout.decode("mac_roman").split("\n")[:-1]


with tempfile.TemporaryDirectory() as top:
    top = os.path.realpath(top)

    # ---- resolution ----
    t = os.path.join(top, "resolve")
    home = os.path.join(top, "home")
    os.makedirs(os.path.join(t, "d"))
    os.mkdir(home)
    with open(os.path.join(t, "d", "f.txt"), "w") as f:
        f.write("hello")
    os.symlink("f.txt", os.path.join(t, "d", "l"))
    os.symlink(os.path.join(t, "d", "f.txt"), os.path.join(t, "absl"))
    os.symlink("b", os.path.join(t, "a"))
    os.symlink("a", os.path.join(t, "b"))
    lines = run(t, f"""on startUp
  set the defaultFolder to "~"
  put the defaultFolder
  set the defaultFolder to "~root"
  put the defaultFolder
  set the defaultFolder to "{t}"
  set the defaultFolder to "d"
  put the defaultFolder
  set the defaultFolder to ".."
  put aliasReference("d/l")
  put aliasReference("absl")
  put url "file:d/l"
  put there is a file "a" && there is a file "d/l"
  put url "file:a" & "|" & the result
  put url "file:~nosuchuser/x" & "|" & the result
  set the defaultFolder to "~nosuchuser"
  put the result & "|" & the defaultFolder
  set the defaultFolder to "d/f.txt"
  put the result & "|" & the defaultFolder
end startUp
""", {"HOME": home})
    want = [
        home,
        pwd.getpwnam("root").pw_dir,
        os.path.join(t, "d"),
        os.path.realpath(os.path.join(t, "d", "l")),
        os.readlink(os.path.join(t, "absl")),
        "hello",
        "false true",
        "|can't open file",
        "|can't open file",
        "can't open directory|" + t,
        "can't open directory|" + t,
    ]
    check("resolution", lines, want)

    # ---- characters ----
    t = os.path.join(top, "chars")
    os.mkdir(t)
    with open(os.path.join(t, "café"), "w") as f:
        f.write("cafe")
    # Every character of the upper half in a name (32 to a name: names are
    # limited in bytes).
    groups = [bytes(range(b, b + 32)).decode("mac_roman") for b in range(128, 256, 32)]
    makes = "\n".join(f'  put {i} into url "binfile:{g}"' for i, g in enumerate(groups))
    lines = run(t, f"""on startUp
  put the files
  put url "file:café"
  put "x" into url "file:naïve"
  put the result
  open file "ø.txt" for write
  write "x" to file "ø.txt"
  close file "ø.txt"
{makes}
end startUp
""")
    check("a UTF-8 name is listed in the engine's characters", "café" in lines, True)
    check("and opens by that name", "cafe" in lines, True)
    check("a name the script makes is UTF-8 on the disk", os.path.exists(os.path.join(t.encode(), b"na\xc3\xafve")), True)
    check("and so is a file it opens", os.path.exists(os.path.join(t, "ø.txt")), True)
    for i, g in enumerate(groups):
        check(f"upper-half name {i}", os.path.exists(os.path.join(t, g)), True)

    # ---- the long listing ----
    t = os.path.join(top, "listing")
    os.makedirs(os.path.join(t, "sub"))
    with open(os.path.join(t, "a b.txt"), "w") as f:
        f.write("12345")
    os.chmod(os.path.join(t, "a b.txt"), 0o640)
    with open(os.path.join(t, "t.ks"), "w"):
        pass
    lines = run(t, """on startUp
  put the long files
  put the long folders
end startUp
""")
    entries = {}
    for line in lines:
        fields = line.split(",")
        check("fields of " + line, len(fields), 11)
        entries[urllib.parse.unquote_plus(fields[0])] = fields
    check("a b.txt as written", "a+b.txt" in [l.split(",")[0] for l in lines], True)
    for name in ("a b.txt", "sub"):
        st = os.stat(os.path.join(t, name))
        birth = int(subprocess.run(["stat", "-c", "%W", os.path.join(t, name)], capture_output=True,
                                   text=True).stdout.strip() or 0)
        want = [str(st.st_size), "0", str(birth or int(st.st_mtime)), str(int(st.st_mtime)),
                str(int(st.st_atime)), "0", str(st.st_uid), str(st.st_gid), "%03o" % (st.st_mode & 0o777),
                "????????"]
        check("listing of " + name, entries.get(name, [""])[1:], want)

sys.exit(1 if failures else 0)
EOF
