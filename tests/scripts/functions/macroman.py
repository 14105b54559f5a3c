#!/usr/bin/env python3
"""Prints the 128 characters of the upper half of the engine's set (Mac
Roman), one a line: the byte and the character in UTF-16 (little-endian,
hexadecimal), apart by a tab, from Python's own mac_roman codec. Python
still has the currency sign at DB, where the set now has the euro sign;
the engine reads the currency sign as the euro."""

for byte in range(128, 256):
    print(f"{byte}\t{bytes([byte]).decode('mac_roman').encode('utf-16-le').hex()}")
