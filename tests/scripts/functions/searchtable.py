#!/usr/bin/env python3
"""Prints the cases of searchtable.ks, one a line, fields apart by tabs:
the function, the needle and the text (URL-encoded), the skip count, the
case sensitivity, wholeMatches, and the answer worked out here with
str.find and str.lower where the small letter is a character of the
engine's set (Mac Roman), as the engine folds.

Texts are drawn at random (a fixed seed) from a few letters of both cases,
separators and signs, long enough that a search runs over many blocks of
bytes, and each needle is either cut from its text (so that it is found,
often in the other case) or drawn anew. A second round draws from accented
letters of the set as well, the dotless i among them (whose capital I has
the small letter i)."""
import random
import urllib.parse

rng = random.Random(8117)
ALPHABET = "aAbBzZ ,\n.-[@`{"
ACCENTED = "aAéÉÿŸœŒıIißØø ,\n.-"


def inset(c):
    """c when it is one character of the engine's set, else None."""
    try:
        return c if len(c) == 1 and len(c.encode("mac_roman")) == 1 else None
    except UnicodeEncodeError:
        return None


def text(n, alphabet=ALPHABET):
    return "".join(rng.choice(alphabet) for _ in range(n))


def swap(c):
    return inset(c.swapcase()) or c


def flip(s):
    return "".join(swap(c) if rng.random() < 0.5 else c for c in s)


def fold(s):
    return "".join(inset(c.lower()) or c for c in s)


def find(needle, hay, cs, start=0):
    if not needle:
        return -1
    return (hay if cs else fold(hay)).find(needle if cs else fold(needle), start)


def chunkstarts(hay, d):
    yield 0
    for i, c in enumerate(hay):
        if c == d:
            yield i + 1


def delimited(needle, hay, cs, whole, d):
    """The number of the line (item) where needle is; 0 when absent."""
    if not whole:
        at = find(needle, hay, cs)
        return 0 if at < 0 else hay.count(d, 0, at) + 1
    n = len(needle)
    for k, s in enumerate(chunkstarts(hay, d)):
        piece = hay[s:s + n]
        if len(piece) == n and (piece == needle if cs else fold(piece) == fold(needle)):
            if s + n == len(hay) or hay[s + n] == d:
                return k + 1
    return 0


def skipped(hay, n, d):
    """The text after its first n delimiters (empty when it holds fewer)."""
    if n == 0:
        return hay
    pos = -1
    for _ in range(n):
        pos = hay.find(d, pos + 1)
        if pos < 0:
            return ""
    return hay[pos + 1:]


def words(hay):
    return hay.replace("\n", " ").split(" ")


def wordoffset(needle, hay, cs):
    k = 0
    for w in words(hay):
        if not w:
            continue
        k += 1
        if find(needle, w, cs) >= 0:
            return k
    return 0


def main():
    out = []
    for i in range(900):
        alphabet = ALPHABET if i < 600 else ACCENTED
        n = rng.choice([1, 2, 3, 17, 40, 300, 2000])
        hay = text(n, alphabet)
        if rng.random() < 0.7 and n > 1:
            a = rng.randrange(n)
            needle = flip(hay[a:a + rng.choice([1, 1, 2, 3, 5, 16, 33])])
        else:
            needle = text(rng.choice([1, 2, 3, 4]), alphabet)
        cs = rng.random() < 0.25
        skip = rng.choice([0, 0, 0, 1, 7, 100, 5000])
        whole = rng.random() < 0.3
        kind = ["offset", "lineOffset", "itemOffset", "wordOffset", "is in"][i % 5]
        if kind == "offset":
            at = -1 if skip > len(hay) else find(needle, hay[skip:], cs)
            want = at + 1
            whole = False
        elif kind == "lineOffset":
            want = delimited(needle, skipped(hay, skip, "\n"), cs, whole, "\n")
        elif kind == "itemOffset":
            want = delimited(needle, skipped(hay, skip, ","), cs, whole, ",")
        elif kind == "wordOffset":
            skip, whole = 0, False
            want = wordoffset(needle, hay, cs)
        else:
            skip, whole = 0, False
            want = "true" if find(needle, hay, cs) >= 0 else "false"
        enc = lambda s: urllib.parse.quote(s, safe="", encoding="mac_roman")
        out.append("\t".join([kind, enc(needle), enc(hay), str(skip), str(cs).lower(), str(whole).lower(), str(want)]))
    print("\n".join(out))


main()
