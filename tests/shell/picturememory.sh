#!/usr/bin/env bash
# A picture costs what its data makes of it. Files of a few bytes that
# declare 8192 x 8192 pixels (a GIF whose frame's codes stop long before its
# pixels do, or that fill one pixel of its screen, a PNG whose image data
# could never unpack to its rows) are refused, and the engine's peak memory
# stays within a little of a run that imports a small picture (they once
# made the whole picture first: 800 MB). A GIF's frames of a pixel or two
# each on a large screen keep no more screens than their data pays for.
# Turning an image's whole picture with rotate costs about what showing it
# at that angle costs (it once took three times that).
set -u
exec python3 - "$(readlink -f "$1")" "$(cd "$(dirname "$0")/.." && pwd)" <<'EOF_PY'
import os, signal, struct, subprocess, sys, tempfile, threading, zlib

engine, tests = sys.argv[1], sys.argv[2]
failures = 0
MB = 1024  # ru_maxrss counts kilobytes


def run(script, top):
    """The engine's exit status, output and peak resident size (kilobytes)."""
    with open(os.path.join(top, "t.ks"), "w") as f:
        f.write(script)
    # Allocators keep freed blocks resident for a while (the sanitizers'
    # for a time, the C library's when a large free raised its threshold):
    # peaks are compared without that.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0",
               MALLOC_MMAP_THRESHOLD_="1048576")
    with open(os.path.join(top, "out"), "w+") as out:
        p = subprocess.Popen([engine, "-ui", "t.ks"], cwd=top, env=env, stdout=out, stderr=subprocess.DEVNULL)
        # A generous deadline for a hung engine; the usage is that child's own.
        timer = threading.Timer(300, lambda: os.kill(p.pid, signal.SIGKILL))
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        timer.cancel()
        out.seek(0)
        return os.waitstatus_to_exitcode(status), out.read().strip(), usage.ru_maxrss


def importing(path, then=""):
    return ("on startUp\n  go stack (the short name of this stack)\n  try\n"
            f'    import paint from file "{path}"\n'
            '    put "made" && the width of last image & "x" & the height of last image\n'
            "  catch tError\n"
            '    put "refused" && item 1 of line 1 of tError\n'
            f"  end try\n{then}end startUp\n")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(w, h, rows):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def gif(w, h, codes, frame=None, frames=1):
    """A screen of w x h with frames of the size given (the screen's when
    none), each at 0,0 and each with the 3-bit codes given in one block."""
    fw, fh = frame or (w, h)
    bits = sum(c << (3 * i) for i, c in enumerate(codes))
    data = bits.to_bytes((3 * len(codes) + 7) // 8, "little")
    head = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    one = b"\x2c" + struct.pack("<HHHHB", 0, 0, fw, fh, 0) + b"\x02" + bytes([len(data)]) + data + b"\0"
    return head + one * frames + b"\x3b"


with tempfile.TemporaryDirectory() as top:
    still = os.path.join(tests, "fixtures", "images", "still.gif")
    status, out, plain = run(importing(still), top)
    if status != 0 or out != "made 4x3":
        print(f"the plain run: status {status}, output {out!r}")
        failures += 1
    cases = {
        # A clear code and a pixel, then the data ends.
        "cut.gif": gif(8192, 8192, [4, 1]),
        # A clear code, a pixel and the end code.
        "ended.gif": gif(8192, 8192, [4, 1, 5]),
        # A row of 8192 pixels for 8192 rows.
        "short.png": png(8192, 8192, b"\0" + b"\x80" * 4 * 8192),
        # A whole frame of one pixel, on a screen of 8192 x 8192 (35 bytes).
        "dot.gif": gif(8192, 8192, [4, 1, 5], (1, 1)),
    }
    for name, data in cases.items():
        with open(os.path.join(top, name), "wb") as f:
            f.write(data)
        status, out, peak = run(importing(name), top)
        if status != 0 or out != "refused 263":
            print(f"{name} ({len(data)} bytes): status {status}, output {out!r}")
            failures += 1
        if peak > plain + 64 * MB:
            print(f"{name}: peak memory {peak // MB} MB, {plain // MB} MB for a small picture")
            failures += 1

    # Frames of one pixel each on a screen of a million: each would be kept
    # as a whole screen (they once made 64 frames of it, 270 MB); the
    # first is the picture.
    with open(os.path.join(top, "dots.gif"), "wb") as f:
        f.write(gif(1024, 1024, [4, 1, 5], (1, 1), 200))
    status, out, peak = run(importing("dots.gif", '  put the frameCount of last image\n'), top)
    if status != 0 or out != "made 1024x1024\n1":
        print(f"dots.gif: status {status}, output {out!r}")
        failures += 1
    if peak > plain + 64 * MB:
        print(f"dots.gif: peak memory {peak // MB} MB, {plain // MB} MB for a small picture")
        failures += 1

    # 2400 x 2400 opaque pixels, in bands of ten rows alike.
    side = 2400
    bands = [b"\0" + b"".join(bytes([(x + y) & 0xFF, x & 0xFF, y & 0xFF, 255]) for x in range(side))
             for y in range(0, side, 10)]
    with open(os.path.join(top, "big.png"), "wb") as f:
        f.write(png(side, side, b"".join(bands[y // 10] for y in range(side))))
    # The peak of the engine's memory just before and just after the turn,
    # as the system counts it (kilobytes): the turned pixels rotate stores
    # when the engine ends are left out.
    grown = {}
    peak = ('  put word 2 of line lineOffset("VmHWM:", url "file:/proc/self/status") '
            'of url "file:/proc/self/status"\n')
    for what, then in [("angle", '  set the angle of image "big.png" to 30\n'),
                       ("rotate", '  rotate image "big.png" by 30\n')]:
        then = peak + then + peak + '  put the width of last image & "x" & the height of last image\n'
        status, out, _ = run(importing("big.png", then), top)
        lines = out.splitlines()
        if status != 0 or len(lines) != 4 or lines[0] != "made 2400x2400" or lines[3] != "3279x3279":
            print(f"{what}: status {status}, output {out!r}")
            failures += 1
            continue
        grown[what] = int(lines[2]) - int(lines[1])
    if len(grown) == 2 and grown["rotate"] > grown["angle"] * 5 // 4 + 16 * MB:
        print(f"rotate took {grown['rotate'] // MB} MB more at its peak, the angle {grown['angle'] // MB} MB")
        failures += 1
print("ok" if failures == 0 else f"{failures} failures")
sys.exit(1 if failures else 0)
EOF_PY
