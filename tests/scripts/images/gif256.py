"""Judges a GIF the engine wrote of a picture of 256 opaque colours and some
transparent pixels, against the picture's imageData and maskData:

    gif256.py PICTURE.argb MASK GIF WIDTH HEIGHT

giftopnm decodes the GIF (its alpha mask separately); every opaque pixel
must be opaque in the GIF, and those that changed must all have been one
colour of the picture, each now the colour nearest to it (smallest sum of
squared differences among the picture's other colours). giftext must show
a graphic control block with transparency on and index 255."""

import os
import re
import subprocess
import sys
import tempfile


def readnetpbm(data):
    """Width, height and the samples of a binary netpbm file; the bits of a
    PBM become 0 for a set (black) bit and 1 for a clear one."""
    kind = data[:2]
    fields = []
    at = 2
    while len(fields) < (2 if kind == b"P4" else 3):
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(int(data[start:at]))
    body = data[at + 1:]
    width, height = fields[0], fields[1]
    if kind != b"P4":
        return width, height, body
    stride = (width + 7) // 8
    bits = [0 if body[y * stride + x // 8] & (0x80 >> (x % 8)) else 1 for y in range(height) for x in range(width)]
    return width, height, bits


def main():
    picture, mask, gif, width, height = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    argb = open(picture, "rb").read()
    maskbytes = open(mask, "rb").read()
    n = width * height
    want = [tuple(argb[4 * i + 1:4 * i + 4]) for i in range(n)]
    opaque = [maskbytes[i] != 0 for i in range(n)]
    with tempfile.TemporaryDirectory() as d:
        alpha = os.path.join(d, "alpha.pgm")
        ppm = subprocess.run(["giftopnm", "-alphaout=" + alpha, gif], check=True, capture_output=True).stdout
        w, h, samples = readnetpbm(ppm)
        _, _, alphas = readnetpbm(open(alpha, "rb").read())
    got = [tuple(samples[3 * i:3 * i + 3]) for i in range(n)]
    colours = sorted({want[i] for i in range(n) if opaque[i]})
    print("size", w, h, "colours", len(colours), "opaque", sum(opaque))
    print("transparent kept", all(alphas[i] == 0 for i in range(n) if not opaque[i]))
    print("opaque kept", all(alphas[i] != 0 for i in range(n) if opaque[i]))

    def distance(a, b):
        return sum((x - y) ** 2 for x, y in zip(a, b))

    changed = [i for i in range(n) if opaque[i] and got[i] != want[i]]
    merged = {want[i] for i in changed}
    nearest = True
    for i in changed:
        others = [c for c in colours if c != want[i]]
        best = min(distance(want[i], c) for c in others)
        nearest = nearest and distance(want[i], got[i]) == best and got[i] in others
    print("merged colours", len(merged), "each to its nearest", nearest)
    text = subprocess.run(["giftext", gif], check=True, capture_output=True, text=True).stdout
    print("transparency", re.search(r"Transparency on: (\w+)", text).group(1),
          "index", re.search(r"Transparent Index: (-?\d+)", text).group(1))


main()
