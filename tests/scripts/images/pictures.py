"""Writes the pictures pictures.ks reads, in the folder given:

    grey.png    2 x 1, 8-bit grey 128 and 64, no gAMA chunk (zlib and struct)
    cut.png     its first 40 bytes
    cut.jpg     a JPEG of nothing but its start and end markers and a byte"""

import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


folder = sys.argv[1]
png = (b"\x89PNG\r\n\x1a\n"
       + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 0, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(bytes([0, 128, 64])))
       + chunk(b"IEND", b""))
open(os.path.join(folder, "grey.png"), "wb").write(png)
open(os.path.join(folder, "cut.png"), "wb").write(png[:40])
open(os.path.join(folder, "cut.jpg"), "wb").write(b"\xff\xd8\xff\xd9x")
