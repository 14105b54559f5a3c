#!/usr/bin/env bash
# format() refuses an integer precision past the longest text before it
# builds any of it: with the longest text lowered to a megabyte, precisions
# of a thousand million zeros fail with "text too long", and the engine's
# peak memory stays within a little of a run that formats nothing large
# (the zeros were once built apart, a gigabyte at a time, only to be
# refused).
set -u
exec python3 - "$(readlink -f "$1")" <<'EOF_PY'
import os, signal, subprocess, sys, tempfile, threading

engine = sys.argv[1]
failures = 0

# Each case: a format, its parameter, and what the run prints for it.
CASES = [
    ("%.1000000000d", "7", "refused 633"),
    ("%-50.1000000000x", "255", "refused 633"),
    ("%#.999999999o", "8", "refused 633"),
    ("%+.1000000000i", "-3", "refused 633"),
    ("%.999000d", "7", "made 999000"),
]


def run(script, top):
    """The engine's exit status, output and peak resident size (kilobytes)."""
    with open(os.path.join(top, "t.ks"), "w") as f:
        f.write(script)
    env = dict(os.environ, WM_TEST_TEXT_LIMIT="1000000")
    with open(os.path.join(top, "out"), "w+") as out:
        p = subprocess.Popen([engine, "-ui", "t.ks"], cwd=top, env=env, stdout=out,
                             stderr=subprocess.STDOUT)
        # A generous deadline for a hung engine; the usage is that child's own.
        timer = threading.Timer(100, lambda: os.kill(p.pid, signal.SIGKILL))
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        timer.cancel()
        out.seek(0)
        return os.waitstatus_to_exitcode(status), out.read(), usage.ru_maxrss


with tempfile.TemporaryDirectory() as top:
    status, out, plain = run('on startUp\n  get format("%.999000d", 7)\n  put the length of it\nend startUp\n', top)
    if status != 0 or out.strip() != "999000":
        print(f"the plain run: status {status}, output {out!r}")
        failures += 1
    lines = ["on startUp"]
    for fmt, value, _ in CASES:
        lines += [
            "  try",
            f'    get format("{fmt}", {value})',
            '    put "made" && the length of it',
            "  catch tError",
            '    put "refused" && item 1 of line 1 of tError',
            "  end try",
        ]
    lines.append("end startUp")
    status, out, peak = run("\n".join(lines) + "\n", top)
    want = [want for _, _, want in CASES]
    if status != 0 or out.splitlines() != want:
        print(f"got status {status}, output {out.splitlines()!r}, expected {want!r}")
        failures += 1
    if peak > plain + 300 * 1024:
        print(f"peak memory {peak // 1024} MB, {plain // 1024} MB without the large precisions")
        failures += 1
print("ok" if failures == 0 else f"{failures} failures")
sys.exit(1 if failures else 0)
EOF_PY
