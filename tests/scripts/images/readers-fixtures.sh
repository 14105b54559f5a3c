#!/bin/sh
# Makes the pictures readers.ks imports, in the folder $1: one 2 x 2 picture
# (red, green / blue, white) as netpbm's tools and Python's struct write it,
# and the damaged files the readers must refuse.
set -e
cd "$1"
printf 'P3\n2 2\n255\n255 0 0 0 255 0\n0 0 255 255 255 255\n' >pic.ppm
# The values the picture is, as netpbm prints them.
pnmtoplainpnm pic.ppm >ref.ppm 2>/dev/null
ppmtopgm pic.ppm | pnmtoplainpnm >ref.pgm 2>/dev/null
ppmtoxpm pic.ppm >names.xpm 2>/dev/null
ppmtoxpm -hexonly pic.ppm >hex.xpm 2>/dev/null
# The blue pixel transparent.
printf 'P2\n2 2\n255\n255 255\n0 255\n' >alpha.pgm
ppmtoxpm -alphamask=alpha.pgm pic.ppm >alpha.xpm 2>/dev/null
pnmdepth 65535 pic.ppm 2>/dev/null | pnmtopnm >raw16.ppm 2>/dev/null
pnmdepth 65535 pic.ppm 2>/dev/null | pnmtoplainpnm >plain16.ppm 2>/dev/null
ppmtopgm pic.ppm | pnmdepth 65535 2>/dev/null | pnmtopnm >raw16.pgm 2>/dev/null
ppmtopgm pic.ppm | pnmdepth 65535 2>/dev/null | pnmtoplainpnm >plain16.pgm 2>/dev/null
# Rows stored top down: a negative height, 24 bits a pixel, rows padded to
# 4 bytes.
python3 - <<'PY'
import struct
rows = [[(255, 0, 0), (0, 255, 0)], [(0, 0, 255), (255, 255, 255)]]
pixels = b"".join(b"".join(bytes((b, g, r)) for r, g, b in row) + b"\0\0" for row in rows)
info = struct.pack("<IiiHHIIiiII", 40, 2, -2, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
head = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
open("topdown.bmp", "wb").write(head + info + pixels)
PY
# The other colour forms a colour line may hold: three and twelve digits,
# "none" in lower case, a name with a space in it (the table's LightGray).
cat >forms.xpm <<'XPM'
/* XPM */
static char *forms[] = {
"2 2 4 2",
"aa c #F00",
"bb c #0000FFFF0000",
"cc c none",
"dd c Light Gray",
"aabb",
"ccdd"
};
XPM
# A colour no one knows, and a pixel whose key is not in the table.
sed 's/c Red/c Rouge/' names.xpm >unknown.xpm
sed 's/^"oX",/"oZ",/' names.xpm >badkey.xpm
# Cut inside the samples.
head -c 30 raw16.ppm >cut.ppm
# Wide samples above the maximum are taken as it; the others round.
printf 'P2\n2 1\n300\n400 150\n' >over.pgm
