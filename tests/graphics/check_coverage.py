#!/usr/bin/env python3
"""Antialiased coverage against the exact area of each pixel.

Usage: check_coverage.py PROBE DIR

Runs PROBE coverage on a triangle, a circle (a polygon of 720 sides) and a
ten-pointed star, all with fractional vertices on the 1/128 pixel grid,
filled with both rules, and compares each pixel's coverage c (0 to 255)
with the exact area a of the pixel the shape covers: |c / 255 - a| must
stay within 2 / 255. The areas come from clipping the polygon to each
pixel's square (Sutherland-Hodgman) and the shoelace formula.
"""
import math
import subprocess
import sys

TOLERANCE = 2


def clip_half(poly, inside, cut):
    out = []
    for i, p in enumerate(poly):
        q = poly[(i + 1) % len(poly)]
        pin, qin = inside(p), inside(q)
        if pin:
            out.append(p)
        if pin != qin:
            out.append(cut(p, q))
    return out


def cut_x(x0):
    def cut(p, q):
        t = (x0 - p[0]) / (q[0] - p[0])
        return (x0, p[1] + t * (q[1] - p[1]))
    return cut


def cut_y(y0):
    def cut(p, q):
        t = (y0 - p[1]) / (q[1] - p[1])
        return (p[0] + t * (q[0] - p[0]), y0)
    return cut


def area(poly):
    """Signed area by the shoelace formula."""
    return sum(p[0] * q[1] - q[0] * p[1] for p, q in zip(poly, poly[1:] + poly[:1])) / 2


def pixel_area(poly, x, y):
    """The area of the part of a simple polygon inside pixel (x, y)."""
    for inside, cut in ((lambda p: p[0] >= x, cut_x(x)), (lambda p: p[0] <= x + 1, cut_x(x + 1)),
                        (lambda p: p[1] >= y, cut_y(y)), (lambda p: p[1] <= y + 1, cut_y(y + 1))):
        poly = clip_half(poly, inside, cut)
        if not poly:
            return 0.0
    return abs(area(poly))


def grid(v):
    """A coordinate on the 1/128 pixel grid, in the probe's 1/256 units."""
    return 2 * round(v * 128)


def shapes():
    tri = [(3.3, 2.7), (36.9, 11.2), (9.1, 37.6)]
    circle = [(20.4 + 15.3 * math.cos(2 * math.pi * k / 720), 19.7 + 15.3 * math.sin(2 * math.pi * k / 720))
              for k in range(720)]
    star = [(20.2 + (17.6 if k % 2 == 0 else 7.3) * math.cos(math.pi * k / 10 + 0.3),
             20.1 + (17.6 if k % 2 == 0 else 7.3) * math.sin(math.pi * k / 10 + 0.3)) for k in range(20)]
    out = []
    for name, pts in (("triangle", tri), ("circle", circle), ("star", star)):
        units = [(grid(x), grid(y)) for x, y in pts]
        out.append((name, units))
    return out


def main():
    probe = sys.argv[1]
    size = 40
    cases = [(name, units, rule) for name, units in shapes() for rule in (0, 1)]
    request = ""
    for _, units, rule in cases:
        ring = units + units[:1]
        request += "clip 0 0 %d %d %d 1\n%d %s\n" % (size, size, rule, len(ring),
                                                     " ".join("%d %d" % p for p in ring))
    out = subprocess.run([probe, "coverage"], input=request, capture_output=True, text=True, check=True).stdout
    rows = [list(map(int, line.split())) for line in out.splitlines()]
    failures = []
    if len(rows) != size * len(cases):
        failures.append("%d rows for %d cases" % (len(rows), len(cases)))
        rows = []
    for i, (name, units, rule) in enumerate(cases):
        poly = [(x / 256, y / 256) for x, y in units]
        worst = (0.0, None)
        total = 0.0
        for y in range(size):
            row = rows[i * size + y] if rows else [0] * size
            for x in range(size):
                a = pixel_area(poly, x, y)
                total += a
                off = abs(row[x] - 255 * a)
                if off > worst[0]:
                    worst = (off, (x, y, row[x], round(255 * a, 2)))
        if worst[0] > TOLERANCE:
            failures.append("%s, %s rule: pixel %s off by %.2f of 255" %
                            (name, "even-odd" if rule else "non-zero", worst[1], worst[0]))
        if total < 50:
            failures.append("%s: only %.1f pixels of area" % (name, total))
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
