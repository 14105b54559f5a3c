#!/usr/bin/env python3
"""Arcs and pie segments built as paths, against their own arithmetic.

Usage: check_paths.py PROBE DIR

Runs PROBE paths with a list of arcs and segments and checks every command
and point: the sweep is cut at multiples of 90 degrees, a quarter turn uses
the handle 36195/65536 of the radius, any other piece 4 tan(sweep / 4) / 3,
every point is truncated to half pixels and multiplied by 128. The middle
of each curve piece must also lie on the ellipse.
"""
import math
import subprocess
import sys

# (kind, x, y, width, height, start, angle, centre)
CASES = [
    ("arc", 0, 0, 200, 100, 0, 90, 0),
    ("arc", 0, 0, 200, 100, 0, 45, 1),
    ("arc", 0, 0, 100, 100, 30, 360, 1),
    ("arc", -40, 17, 321, 77, 450, 90, 0),
    ("arc", 5, 5, 60, 90, 100, 1000, 1),
    ("arc", 12, -7, 33, 33, 359, 2, 0),
    ("arc", 0, 0, 1, 1, 10, 80, 1),
    ("arc", -32768, -32768, 65535, 65535, 45, 270, 1),
    ("segment", 10, 10, 50, 50, 0, 90, 1),
    ("segment", 3, 4, 120, 37, 200, 135, 0),
    ("segment", 0, 0, 64, 64, 30, 360, 0),
]

QUARTER = 36195


def expected(kind, x, y, w, h, start, angle, centre):
    """The path's text as the probe prints it."""
    c = centre
    cx, cy = 2 * x + w, 2 * y + h
    rx, ry = w - c, h - c
    out = []

    def pt(px, py):
        return "%d %d" % (math.trunc(px) * 128, math.trunc(py) * 128)

    remaining, s, first = min(angle, 360), start % 360, True
    while remaining > 0:
        piece = min(90 - s % 90, remaining)
        e = s + piece
        if piece == 90:
            # The radii are never negative: floor division truncates.
            hx, hy = rx * QUARTER // 65536, ry * QUARTER // 65536
        else:
            k = 4 * math.tan(piece * math.pi / 720)
            hx, hy = math.trunc(rx * k / 3), math.trunc(ry * k / 3)
        a0, a1 = s * math.pi / 180, e * math.pi / 180
        p0x, p0y = cx + math.cos(a0) * rx, cy - math.sin(a0) * ry
        p1x, p1y = cx + math.cos(a1) * rx, cy - math.sin(a1) * ry
        if first:
            out.append("M " + pt(p0x, p0y))
            first = False
        out.append("C %s %s %s" % (pt(p0x - math.sin(a0) * hx, p0y - math.cos(a0) * hy),
                                   pt(p1x + math.sin(a1) * hx, p1y + math.cos(a1) * hy), pt(p1x, p1y)))
        s, remaining = e, remaining - piece
    if kind == "segment":
        out.append("L %d %d" % (cx * 128, cy * 128))
        out.append("Z")
    out.append("E")
    return " ".join(out)


def offellipse(text, x, y, w, h, centre):
    """The largest distance, in half pixels, of a curve piece's middle from
    the ellipse, measured along its radius."""
    cx, cy = 2 * x + w, 2 * y + h
    rx, ry = w - centre, h - centre
    words = text.split()
    worst, i, last = 0.0, 0, None
    while i < len(words):
        w0 = words[i]
        if w0 in ("M", "L"):
            last = (int(words[i + 1]) / 128, int(words[i + 2]) / 128)
            i += 3
        elif w0 == "C":
            p = [last] + [(int(words[i + 1 + 2 * k]) / 128, int(words[i + 2 + 2 * k]) / 128) for k in range(3)]
            mx = (p[0][0] + 3 * p[1][0] + 3 * p[2][0] + p[3][0]) / 8
            my = (p[0][1] + 3 * p[1][1] + 3 * p[2][1] + p[3][1]) / 8
            if rx > 0 and ry > 0:
                r = math.hypot((mx - cx) / rx, (my - cy) / ry)
                worst = max(worst, abs(r - 1) * max(rx, ry))
            last = p[3]
            i += 7
        else:
            i += 1
    return worst


def main():
    probe = sys.argv[1]
    lines = "".join("%s %d %d %d %d %d %d %d\n" % case for case in CASES)
    got = subprocess.run([probe, "paths"], input=lines, capture_output=True, text=True, check=True).stdout
    got = got.splitlines()
    failures = []
    if len(got) != len(CASES):
        failures.append("%d paths for %d cases" % (len(got), len(CASES)))
    for case, text in zip(CASES, got):
        want = expected(*case)
        if text != want:
            failures.append("%s:\n  got  %s\n  want %s" % (case, text, want))
        pieces = text.count("C")
        sweep = min(case[6], 360)
        if sweep == 360 and case[5] % 90 != 0 and pieces != 5:
            failures.append("%s: a whole turn from %d takes %d pieces" % (case, case[5], pieces))
        kind, x, y, w, h, _, _, centre = case
        # Truncating the points to half pixels moves them by up to one.
        off = offellipse(text, x, y, w, h, centre)
        if off > 2 + 0.001 * max(w, h):
            failures.append("%s: a piece's middle is %.2f half pixels off the ellipse" % (case, off))
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
