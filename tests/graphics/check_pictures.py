#!/usr/bin/env python3
"""Pictures made by netpbm's ppmtopict, drawn back by the picture interpreter.

Usage: check_pictures.py PROBE DIR

Writes PPM files of up to 256 colours (narrow and wide rows, long runs and
noise, so that rows are packed with byte and with word counts), turns each
into a picture with ppmtopict, and has PROBE draw the picture at its own
size, which must equal the PPM pixel for pixel, and at twice its size,
which must equal what pamenlarge 2 makes of the PPM.
"""
import os
import random
import subprocess
import sys


def readppm(data):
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
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos:pos + w * h * 3]


def makeppm(w, h, colours, runs, rng):
    palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(colours)]
    pixels = bytearray()
    for y in range(h):
        x = 0
        while x < w:
            n = rng.randrange(1, 40) if runs else 1
            c = palette[rng.randrange(colours)]
            for _ in range(min(n, w - x)):
                pixels += bytes(c)
            x += n
    return b"P6\n%d %d\n255\n" % (w, h) + bytes(pixels)


def main():
    probe, directory = sys.argv[1], sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(35)
    cases = [(8, 1, 2, False), (13, 7, 6, False), (40, 30, 256, False), (64, 20, 5, True),
             (300, 4, 17, True), (251, 3, 200, False), (9, 50, 3, True)]
    failures = 0
    for i, (w, h, colours, runs) in enumerate(cases):
        ppm = makeppm(w, h, colours, runs, rng)
        ppm_path = os.path.join(directory, "case%d.ppm" % i)
        with open(ppm_path, "wb") as f:
            f.write(ppm)
        pict = subprocess.run(["ppmtopict", ppm_path], check=True, capture_output=True).stdout
        pict_path = os.path.join(directory, "case%d.pict" % i)
        with open(pict_path, "wb") as f:
            f.write(pict[512:])  # the file header is no part of the picture
        enlarged = subprocess.run(["pamenlarge", "2", ppm_path], check=True, capture_output=True).stdout
        for scale, want in ((1, ppm), (2, enlarged)):
            out = os.path.join(directory, "case%d-x%d.ppm" % (i, scale))
            result = subprocess.run([probe, "pict", pict_path, str(scale), out], check=True, capture_output=True,
                                    text=True).stdout.strip()
            with open(out, "rb") as f:
                got = readppm(f.read())
            if result != "0" or got != readppm(want):
                failures += 1
                print("%dx%d with %d colours at %dx: result %s, %s" %
                      (w, h, colours, scale, result, "pixels differ" if got != readppm(want) else "pixels equal"))
    print("%d cases, %d failures" % (2 * len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
