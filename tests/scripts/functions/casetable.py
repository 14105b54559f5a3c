#!/usr/bin/env python3
"""Prints the case of every character of the engine's set (Mac Roman), one
line a byte: the byte, the byte of its capital and the byte of its small
letter, apart by tabs. The answers are Python's str.upper and str.lower of
the decoded character where that is one character of the set; any other
character keeps its own byte (the set has no capital for the sharp s or
pi, no small omega)."""


def inset(c):
    try:
        b = c.encode("mac_roman")
    except UnicodeEncodeError:
        return None
    return b[0] if len(b) == 1 else None


for byte in range(256):
    c = bytes([byte]).decode("mac_roman")
    upper, lower = inset(c.upper()), inset(c.lower())
    print(f"{byte}\t{byte if upper is None else upper}\t{byte if lower is None else lower}")
