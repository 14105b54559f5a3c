#!/usr/bin/env python3
"""Prints the cases of formattable.ks, one a line, fields apart by tabs: the
format (one conversion with its flags, width and precision), the value, and
what it must write, URL-encoded. A fixed seed draws the flags, widths and
precisions; every conversion and every flag occurs many times. The
integer conversions are answered by the C library's printf; the real ones by
Python's % operator, and the C library must write the same except where the
alternate form of %g rounds up into the next power of ten: there the C
library drops the zeros the precision asks for ("%#g" of 999999.5 gives
"1.e+06", not "1.00000e+06"), and Python's answer stands."""
import ctypes
import random
import urllib.parse

libc = ctypes.CDLL("libc.so.6")
rng = random.Random(4412)

INTEGERS = [0, 1, 7, -1, -42, 255, 4096, 65535, 65537, -65536, 123456789, 2147483647, -2147483648]
REALS = [0.0, 1.0, -1.0, 0.5, 2.5, -2.5, 3.14159, 0.1, 1e-5, 0.000123456, -0.00099999, 9.9999999, 99999.5,
         123456789.125, 1e15, 1.5e16, 1e22, 1e300, 2.2250738585072014e-308, 5e-324, 0.30000000000000004,
         999999.5, 9.5, 1e-4, 0.00001234, 1e100]


def cformat(fmt, value):
    buf = ctypes.create_string_buffer(4096)
    arg = ctypes.c_double(value) if isinstance(value, float) else ctypes.c_int(value)
    n = libc.snprintf(buf, len(buf), fmt.encode(), arg)
    assert 0 <= n < len(buf)
    return buf.raw[:n].decode("latin-1")


def directive():
    flags = "".join(f for f in "-#0 +" if rng.random() < 0.3)
    width = rng.choice(["", "", "1", "5", "12", "30"])
    precision = rng.choice(["", "", ".", ".0", ".1", ".3", ".6", ".17", ".25", ".40"])
    return flags, width, precision


def main():
    out = []
    for i in range(4000):
        conversion = "diouxXcfeEgG"[i % 12]
        flags, width, precision = directive()
        if conversion in "fFeEgG":
            value = rng.choice(REALS) * rng.choice([1, 1, -1])
            fmt = "%" + flags + width + precision + conversion
            want = fmt % value
            c = cformat(fmt, value)
            assert c == want or ("#" in flags and conversion in "gG"), (fmt, value, want, c)
            text = repr(value)
        else:
            value = rng.choice(INTEGERS)
            if conversion == "c":
                value = rng.choice([65, 97, 48, 126])
                precision = ""
            length = "h" if conversion != "c" and rng.random() < 0.2 else ""
            fmt = "%" + flags + width + precision + length + conversion
            want = cformat(fmt, value)
            text = str(value)
        enc = lambda s: urllib.parse.quote(s, safe="")
        out.append("\t".join([enc(fmt), text, enc(want)]))
    # Numbers shown under a numberFormat: its length the width, its zeros
    # after the point the digits always shown, its "#" those shown when not
    # zero (Python's "%0*.*f" less the trailing zeros past the forced ones).
    for i in range(400):
        lead = rng.choice(["", "0", "00", "000000"])
        forced = rng.choice(["", "0", "00", "0000"])
        hashes = rng.choice(["", "#", "###", "#" * 20])
        fmt = lead + ("." + forced + hashes if forced + hashes or rng.random() < 0.2 else "")
        value = rng.choice(REALS) * rng.choice([1, -1, 7.25, 1e-3])
        if value == 0 or abs(value) > 1e20:
            continue
        width = len(fmt) - (1 if fmt.endswith(".") else 0)
        trailing = len(forced) + len(hashes)
        text = "%0*.*f" % (width, trailing, value)
        if trailing and "." in text:
            keep = text.index(".") + 1 + len(forced)
            while len(text) > keep and text[-1] == "0":
                text = text[:-1]
            if text.endswith("."):
                text = text[:-1]
        out.append("\t".join(["numberFormat:" + urllib.parse.quote(fmt, safe=""), repr(value),
                              urllib.parse.quote(text, safe="")]))
    print("\n".join(out))


main()
