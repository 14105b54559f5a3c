# Reads back the files recordnull.ks records: each format by its own header,
# the movie by what gst-discoverer-1.0 says of it. The arguments after the
# folder are the milliseconds each of the first three recordings took, from
# before the start to after the stop: at 22,050 frames a second a file holds
# no more frames than that time brings (a millisecond more for the clock's
# steps), and at least 16,000, most of the second it waited.
import math, struct, subprocess, sys, wave
d = sys.argv[1]
took = dict(zip(["wave", "aiff", "ulaw"], map(int, sys.argv[2:5])))
def within(kind, n):
    most = math.ceil((took[kind] + 1) * 22.05)
    return "in range" if 16000 <= n <= most else "frames %d in %d ms" % (n, took[kind])
w = wave.open(d + "r.wave")
print("wave", w.getframerate(), w.getnchannels(), w.getsampwidth(), within("wave", w.getnframes()))
b = open(d + "r.aiff", "rb").read()
assert b[:4] == b"FORM" and b[8:12] == b"AIFF" and b[12:16] == b"COMM"
ch, frames, bits = struct.unpack(">hIh", b[20:28])
exp, mant = struct.unpack(">HQ", b[28:38])
print("aiff", ch, bits, int(mant >> (63 - (exp - 16383))), within("aiff", frames))
b = open(d + "r.ulaw", "rb").read()
off, size, enc, rate, ch = struct.unpack(">5I", b[4:24])
print("ulaw", enc, rate, ch, within("ulaw", size // ch))
out = subprocess.run(["gst-discoverer-1.0", d + "r.movie"], capture_output=True, text=True).stdout
container = [l.split(": ", 1)[1] for l in out.splitlines() if "container" in l]
audio = [l.split(": ", 1)[1] for l in out.splitlines() if "audio #" in l]
print("movie", container[0] if container else "none", "raw audio" if audio and "Raw" in audio[0] else audio, len(audio))
