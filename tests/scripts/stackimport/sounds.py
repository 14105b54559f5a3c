#!/usr/bin/env python3
"""Writes the old-format stacks sounds.ks imports into the folder given:

    sounds.bin   a format 1 stack in MacBinary whose resource fork holds
                 'snd ' resources: format 1 with its sound header where its
                 command says (not at the usual place), format 2, a base
                 note two octaves down from a high rate (clamped to 16
                 bits), a compressed one (dropped) and one with rate 0
    hugeid.stak  a format 1 stack whose card id leaves no ids above it
"""

import os
import runpy
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
maker = runpy.run_path(os.path.join(here, "../../fixtures/cardstack/make-cardstacks.py"))
u8, u16, u32 = maker["u8"], maker["u16"], maker["u32"]


def header(count, rate, encoding, basenote):
    """A sound header: samples pointer, count, rate (16.16), loop points,
    encoding and base note."""
    return u32(0) + u32(count) + u32(rate << 16) + u32(0) + u32(0) + u8(encoding) + u8(basenote)


def snd1(samples, rate, encoding=0, basenote=60, pad=0):
    """Format 1: one modifier, one command whose parameter is the header's
    offset; pad bytes move the header away from its usual place."""
    offset = 20 + pad
    head = u16(1) + u16(1) + u16(5) + u32(0) + u16(1) + u16(0x8051) + u16(0) + u32(offset)
    return head + b"\xEE" * pad + header(len(samples), rate, encoding, basenote) + samples


def snd2(samples, rate):
    head = u16(2) + u16(0) + u16(1) + u16(0x8051) + u16(0) + u32(14)
    return head + header(len(samples), rate, 0, 60) + samples


def main():
    out = sys.argv[1]
    fork = maker["resource_fork"]([
        (b"snd ", 1, b"Moved", snd1(bytes([0x80, 0x90, 0x70]), 11025, pad=10)),
        (b"snd ", 2, b"Second", snd2(bytes([0x00, 0xFF]), 22050)),
        (b"snd ", 3, b"Deep", snd1(bytes([0x80]), 30000, basenote=36)),
        (b"snd ", 4, b"Packed", snd1(bytes([0x80]), 8000, encoding=0xFE)),
        (b"snd ", 5, b"Silent", snd1(bytes([0x80]), 0)),
    ])
    data = maker["format1"]()
    with open(os.path.join(out, "sounds.bin"), "wb") as f:
        f.write(maker["macbinary"](b"Sound Stack", data, fork))
    huge = data.replace(u32(100) + b"\0" * 20 + u32(50), u32(0xFFFFFFF0) + b"\0" * 20 + u32(50), 1)
    assert huge != data
    with open(os.path.join(out, "hugeid.stak"), "wb") as f:
        f.write(huge)


if __name__ == "__main__":
    main()
