#!/usr/bin/env python3
"""Inks 26 to 49 against the compositing and blend formulas in floating point.

Usage: check_inks.py PROBE

Runs PROBE inks over a grid of premultiplied pixel pairs, for both combiner
tables, and checks every channel of every result within 1 of the formula:
the table with alpha over any pair, the table without alpha over opaque
destinations (its blend modes write alpha 0). Branches are chosen on the
exact integer products, which is the same test as on the real values but
free of rounding at the boundaries.
"""
import math
import subprocess
import sys

ALPHAS = [0, 1, 2, 17, 64, 127, 128, 200, 254, 255]


def pixels():
    out = []
    for a in ALPHAS:
        levels = sorted({0, a // 3, a // 2, (2 * a) // 3, a})
        for k in range(len(levels)):
            r, g, b = levels[k], levels[(k + 1) % len(levels)], levels[(k + 2) % len(levels)]
            out.append((a, r, g, b))
    return out


def porterduff(ink, s, d):
    """Porter-Duff operators and multiply, screen on premultiplied values
    0..1, all four channels; index 0 is alpha."""
    sa, da = s[0], d[0]
    res = []
    for i in range(4):
        sc, dc = s[i], d[i]
        if ink == 26:
            v = 0.0
        elif ink == 27:
            v = sc
        elif ink == 28:
            v = dc
        elif ink == 29:
            v = sc + dc * (1 - sa)
        elif ink == 30:
            v = dc + sc * (1 - da)
        elif ink == 31:
            v = sc * da
        elif ink == 32:
            v = dc * sa
        elif ink == 33:
            v = sc * (1 - da)
        elif ink == 34:
            v = dc * (1 - sa)
        elif ink == 35:
            v = sc * da + dc * (1 - sa)
        elif ink == 36:
            v = dc * sa + sc * (1 - da)
        elif ink == 37:
            v = sc * (1 - da) + dc * (1 - sa)
        elif ink == 38:
            v = min(sc + dc, 1.0)
        elif ink == 39:
            v = sc * dc + sc * (1 - da) + dc * (1 - sa)
        elif ink == 40:
            v = sc + dc - sc * dc
        res.append(v)
    return res


def separable(ink, si, di):
    """The blend modes on 8-bit premultiplied pixels; si and di are the
    integers, the values are computed from them divided by 255."""
    s = [x / 255 for x in si]
    d = [x / 255 for x in di]
    sa, da = s[0], d[0]
    isa, ida = si[0], di[0]
    res = [sa + da - sa * da]
    for i in (1, 2, 3):
        sc, dc = s[i], d[i]
        isc, idc = si[i], di[i]
        rest = sc * (1 - da) + dc * (1 - sa)
        if ink == 41:
            b = 2 * sc * dc if 2 * idc <= ida else sa * da - 2 * (da - dc) * (sa - sc)
        elif ink == 42:
            b = min(sc * da, dc * sa)
        elif ink == 43:
            b = max(sc * da, dc * sa)
        elif ink == 44:
            if isc * ida + idc * isa >= isa * ida:
                b = sa * da
            else:
                b = dc * sa / (1 - sc / sa)
        elif ink == 45:
            if isc * ida + idc * isa <= isa * ida:
                b = 0.0
            else:
                b = sa * (sc * da + dc * sa - sa * da) / sc
        elif ink == 46:
            b = 2 * sc * dc if 2 * isc < isa else sa * da - 2 * (da - dc) * (sa - sc)
        elif ink == 47:
            if 2 * isc < isa:
                b = dc * (sa + (1 - dc / da) * (sa - 2 * sc)) if ida else 0.0
            elif 8 * idc < ida:
                b = dc * (sa - (1 - dc / da) * (2 * sc - sa) * (3 - 8 * dc / da))
            else:
                b = dc * sa + (math.sqrt(dc * da) - dc) * (2 * sc - sa)
        elif ink == 48:
            res.append(sc + dc - 2 * min(sc * da, dc * sa))
            continue
        elif ink == 49:
            b = sc * da + dc * sa - 2 * sc * dc
        res.append(min(max(rest + b, 0.0), 1.0))
    return res


def expected(ink, s, d):
    if ink <= 40:
        return [v * 255 for v in porterduff(ink, [x / 255 for x in s], [x / 255 for x in d])]
    return [v * 255 for v in separable(ink, s, d)]


def word(p):
    return p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]


def unword(w):
    return (w >> 24 & 255, w >> 16 & 255, w >> 8 & 255, w & 255)


def main():
    probe = sys.argv[1]
    grid = pixels()
    cases = []
    for table in (0, 1):
        for ink in range(26, 50):
            for s in grid:
                for d in grid:
                    if table == 0 and d[0] != 255:
                        continue
                    cases.append((table, ink, s, d))
    text = "".join("%d %d %08x %08x\n" % (t, ink, word(d), word(s)) for t, ink, s, d in cases)
    run = subprocess.run([probe, "inks"], input=text, capture_output=True, text=True, check=True)
    answers = run.stdout.split()
    if len(answers) != len(cases):
        print("expected %d answers, got %d" % (len(cases), len(answers)))
        return 1
    failures = 0
    for (table, ink, s, d), answer in zip(cases, answers):
        got = unword(int(answer, 16))
        want = expected(ink, s, d)
        if table == 0 and ink >= 41:
            want[0] = 0.0  # the blend modes write alpha 0 where the destination has none
        if any(abs(g - w) > 1.0 + 1e-9 for g, w in zip(got, want)):
            failures += 1
            if failures <= 20:
                print("table %s ink %d s %s d %s: got %s, want %s"
                      % ("alpha" if table else "plain", ink, s, d, got, [round(w, 2) for w in want]))
    print("%d cases, %d failures" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
