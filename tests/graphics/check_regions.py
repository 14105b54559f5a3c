#!/usr/bin/env python3
"""Region union, difference and intersection against sets of pixels.

Usage: check_regions.py PROBE

Makes 200 random pairs of regions (each the union of one to three
rectangles, some empty, some touching), has PROBE regions combine them, and
checks each answer: the pixels of its rectangles are the set the operation
gives, no pixel is covered twice, and the rectangles form bands (two
rectangles whose rows overlap share their top and bottom).
"""
import random
import subprocess
import sys


def rects(rng):
    out = []
    for _ in range(rng.randint(1, 3)):
        x, y = rng.randint(-20, 30), rng.randint(-20, 30)
        w, h = rng.choice([0, 1, 2, 5, 10, 20]), rng.choice([0, 1, 3, 7, 15, 25])
        out.append((x, y, w, h))
    return out


def pixels(rs):
    return {(x, y) for rx, ry, w, h in rs for x in range(rx, rx + w) for y in range(ry, ry + h)}


def parse(line):
    v = list(map(int, line.split()))
    n = v[0]
    return [tuple(v[1 + 4 * i:5 + 4 * i]) for i in range(n)]


def covered(edges):
    cells = set()
    twice = 0
    for l, t, r, b in edges:
        for x in range(l, r):
            for y in range(t, b):
                if (x, y) in cells:
                    twice += 1
                cells.add((x, y))
    return cells, twice


def banded(edges):
    for i, (l1, t1, r1, b1) in enumerate(edges):
        for l2, t2, r2, b2 in edges[i + 1:]:
            if t1 < b2 and t2 < b1 and (t1, b1) != (t2, b2):
                return False
    return all(l < r and t < b for l, t, r, b in edges)


def main():
    rng = random.Random(20240611)
    cases = [(rects(rng), rects(rng)) for _ in range(200)]
    text = ""
    for a, b in cases:
        for rs in (a, b):
            text += "%d %s\n" % (len(rs), " ".join("%d %d %d %d" % r for r in rs))
    run = subprocess.run([sys.argv[1], "regions"], input=text, capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    if len(lines) != 3 * len(cases):
        print("expected %d lines, got %d" % (3 * len(cases), len(lines)))
        return 1
    failures = 0
    for i, (a, b) in enumerate(cases):
        pa, pb = pixels(a), pixels(b)
        for name, want, line in (("union", pa | pb, lines[3 * i]), ("difference", pa - pb, lines[3 * i + 1]),
                                 ("intersection", pa & pb, lines[3 * i + 2])):
            edges = parse(line)
            got, twice = covered(edges)
            if got != want or twice or not banded(edges):
                failures += 1
                if failures <= 10:
                    print("%s of %s and %s: %d pixels (want %d), %d covered twice, banded %s"
                          % (name, a, b, len(got), len(want), twice, banded(edges)))
    print("%d cases, %d failures" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
