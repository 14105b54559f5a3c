#!/usr/bin/env python3
"""Fonts and text against FreeType's own Python binding and PIL.

Usage: check_fonts.py PROBE DIR

The face fontconfig picks for the default font is the one fc-match names;
the width table of DejaVu Sans at 12 holds the hinted advances FreeType
gives for the printable ASCII characters; and "Hello" drawn at 12 black on
white inks the same pixels as PIL's ImageDraw.text with the same face and
size (laid out by whole hinted advances), each within 8 of PIL's value in
every channel.
"""
import os
import subprocess
import sys

import freetype
from PIL import Image, ImageDraw, ImageFont


def probe(*args):
    return subprocess.run([sys.argv[1], *args], check=True, capture_output=True, text=True).stdout.split("\n")


def readppm(path):
    return Image.open(path).convert("RGB")


def main():
    failures = []
    out = probe("fontwidths", "helvetica", "12")
    face_file = out[0]
    expected_file = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans"], check=True, capture_output=True,
                                   text=True).stdout
    if face_file != expected_file:
        failures.append("face file %r, fc-match says %r" % (face_file, expected_file))
    ascent, descent = map(int, out[1].split())
    if (ascent, descent) != (12, 2):
        failures.append("ascent and descent %d %d, not 12 2" % (ascent, descent))
    widths = [int(x) for x in out[2:2 + 95]]
    face = freetype.Face(face_file)
    face.set_char_size(12 * 64, 0, 72, 72)
    for code, width in zip(range(32, 127), widths):
        face.load_char(chr(code), freetype.FT_LOAD_DEFAULT)
        advance = (face.glyph.advance.x + 32) >> 6
        if advance != width:
            failures.append("%r: width %d, FreeType's hinted advance %d" % (chr(code), width, advance))

    directory = sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    x, y, w, h = 4, 16, 60, 22
    text_file = probe("text", directory, "DejaVu Sans", "12", str(x), str(y), str(w), str(h), "Hello")[0]
    ours = readppm(os.path.join(directory, "text.ppm"))
    theirs = Image.new("RGB", (w, h), (255, 255, 255))
    # PIL's basic layout moves by whole hinted advances, as the width table does.
    font = ImageFont.truetype(text_file, 12, layout_engine=ImageFont.Layout.BASIC)
    ImageDraw.Draw(theirs).text((x, y), "Hello", font=font, fill=(0, 0, 0), anchor="ls")
    white = (255, 255, 255)
    inked_ours = {(i, j) for j in range(h) for i in range(w) if ours.getpixel((i, j)) != white}
    inked_theirs = {(i, j) for j in range(h) for i in range(w) if theirs.getpixel((i, j)) != white}
    if not inked_theirs:
        failures.append("PIL drew nothing")
    if inked_ours != inked_theirs:
        failures.append("inked pixels differ: ours only %s, PIL's only %s" %
                        (sorted(inked_ours - inked_theirs)[:10], sorted(inked_theirs - inked_ours)[:10]))
    for p in inked_ours & inked_theirs:
        a, b = ours.getpixel(p), theirs.getpixel(p)
        if max(abs(a[k] - b[k]) for k in range(3)) > 8:
            failures.append("pixel %s: %s, PIL %s" % (p, a, b))
            break

    for f in failures:
        print(f)
    print("%d widths, %d failures" % (len(widths), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
