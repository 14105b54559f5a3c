#!/usr/bin/env python3
"""Shapes drawn by the raster drawing context, read back from PPM files.

Usage: check_raster.py PROBE DIR

Runs PROBE ppm DIR, which draws each scene into DIR/<scene>.ppm, and checks
the pixels: exact pixel sets for framed and painted rectangles, the colour
of a half-transparent fill, srcXor drawn twice leaving the picture as it
was, and the shape of ovals.
"""
import math
import os
import subprocess
import sys

WHITE = (255, 255, 255)


def readppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(path + ": not an 8-bit P6 file")
    w, h = int(fields[1]), int(fields[2])
    body = data[pos:pos + w * h * 3]
    if len(body) != w * h * 3:
        raise ValueError(path + ": short")
    pixels = {}
    for y in range(h):
        for x in range(w):
            i = (y * w + x) * 3
            pixels[(x, y)] = tuple(body[i:i + 3])
    return w, h, pixels


def box(x0, x1, y0, y1):
    """Pixels x0..x1, y0..y1, both ends included."""
    return {(x, y) for x in range(x0, x1 + 1) for y in range(y0, y1 + 1)}


def painted(pixels, background=WHITE):
    return {p for p, c in pixels.items() if c != background}


failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(what + (": " + detail if detail else ""))


def describe(got, want):
    extra, missing = sorted(got - want), sorted(want - got)
    return "%d extra %s, %d missing %s" % (len(extra), extra[:5], len(missing), missing[:5])


def symmetric(cells, cx2, cy2):
    """Mirror images about the vertical line x = cx2 / 2 and the horizontal
    line y = cy2 / 2 (pixel x mirrors to cx2 - 1 - x)."""
    return all((cx2 - 1 - x, y) in cells and (x, cy2 - 1 - y) in cells for x, y in cells)


def main():
    probe, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    subprocess.run([probe, "ppm", out], check=True)

    def scene(name):
        return readppm(os.path.join(out, name + ".ppm"))

    # A 2-pixel frame round 10,10,100,50 is centred on the rectangle's edge.
    _, _, px = scene("frame")
    want = box(9, 110, 9, 60) - box(11, 108, 11, 58)
    got = painted(px)
    check("framed rectangle", got == want, describe(got, want))
    check("frame is black", all(px[p] == (0, 0, 0) for p in got))

    _, _, px = scene("paint")
    want = box(10, 109, 10, 59)
    got = painted(px)
    check("painted rectangle", got == want, describe(got, want))

    _, _, px = scene("opacity")
    inside = box(10, 109, 10, 59)
    colours = {px[p] for p in inside}
    check("red at opacity 128 over white", colours == {(255, 127, 127)}, str(colours))
    check("nothing outside the rectangle", painted(px) == inside)

    _, _, before = scene("xor-before")
    _, _, after = scene("xor-after")
    changed = [p for p in before if before[p] != after[p]]
    check("srcXor twice restores the picture", not changed,
          "%d pixels differ, e.g. %s" % (len(changed), changed[:5]))

    # The oval in 10,10,100,50: inside its rectangle, touching every side,
    # mirror symmetric, one run a row, the area of the ellipse.
    _, _, px = scene("oval")
    got = painted(px)
    xs = [x for x, _ in got]
    ys = [y for _, y in got]
    check("oval bounds", (min(xs), max(xs), min(ys), max(ys)) == (10, 109, 10, 59),
          str((min(xs), max(xs), min(ys), max(ys))))
    check("oval symmetric", symmetric(got, 2 * 10 + 100, 2 * 10 + 50))
    for y in set(ys):
        row = sorted(x for x, yy in got if yy == y)
        check("oval row %d is one run" % y, row == list(range(row[0], row[-1] + 1)))
    area = math.pi * 50 * 25
    check("oval area", abs(len(got) - area) < 0.02 * area, "%d against %.0f" % (len(got), area))

    # Its 3-pixel frame: a closed ring, centred on the oval's edge.
    w, h, px = scene("oval-frame")
    ring = painted(px)
    xs = [x for x, _ in ring]
    ys = [y for _, y in ring]
    check("oval frame bounds", (min(xs), max(xs), min(ys), max(ys)) == (9, 110, 9, 60),
          str((min(xs), max(xs), min(ys), max(ys))))
    check("oval frame symmetric", symmetric(ring, 2 * 9 + 102, 2 * 9 + 52))
    seen, todo = set(), [(60, 35)]
    while todo:
        p = todo.pop()
        if p in seen or p in ring or not (0 <= p[0] < w and 0 <= p[1] < h):
            continue
        seen.add(p)
        todo.extend([(p[0] + 1, p[1]), (p[0] - 1, p[1]), (p[0], p[1] + 1), (p[0], p[1] - 1)])
    check("oval frame closed", (0, 0) not in seen)
    check("oval frame hollow", len(seen) > 0.8 * math.pi * 48 * 23)

    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
