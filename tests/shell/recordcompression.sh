#!/usr/bin/env bash
# Compressed recording: for each format and compressor the engine records a
# little from ALSA's null device (its own configuration, no real device),
# then the file must be of the container the format asks for with the
# compressor's code or format tag in it, play through the engine to its end,
# and be named with the codec by gst-discoverer. A compressor the machine's
# GStreamer lacks (or a reader discoverer would need) skips only its rows,
# saying so. The compressors that only movies hold are refused by the other
# formats when recording starts, and an unknown code when it is set.
set -u
engine=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
command -v gst-discoverer-1.0 >/dev/null || { echo "skipped: gst-discoverer-1.0 is not installed"; exit 77; }
cat >"$dir/asound.conf" <<'EOF'
pcm.default { type null }
EOF
export ALSA_CONFIG_PATH="$dir/asound.conf" WM_TESTDIR="$dir"
cd "$dir"

# format, code, what the file starts with (bytes 8-11) and where the code
# or tag sits in it, discoverer's name of the codec (and of the container).
rows="aiff ulaw AIFC comm:ulaw Mu-Law
aiff alaw AIFC comm:alaw A-Law
aiff ima4 AIFC comm:ima4 Quicktime_ADPCM
wave ulaw WAVE tag:7 Mu-Law
wave alaw WAVE tag:6 A-Law
wave ima4 WAVE tag:17 DVI_ADPCM
movie ulaw ftyp - Quicktime/Mu-Law
movie alaw ftyp - Quicktime/A-Law
movie ima4 ftyp - Quicktime/DVI_ADPCM
movie opus ftyp - Quicktime/Opus
movie flac OggS - Ogg/Free_Lossless_Audio_Codec
movie vorb OggS - Ogg/Vorbis"

cat >record.ks <<'KS'
on startUp
  go stack (the short name of this stack)
  repeat for each line tRow in url ("file:" & $WM_TESTDIR & "/rows")
    put word 1 of tRow into tFormat
    put word 2 of tRow into tCode
    put $WM_TESTDIR & "/" & tFormat & "-" & tCode into tFile
    set the recordCompression to tCode
    set the recordFormat to tFormat
    record sound file tFile
    put tFormat && tCode && "start [" & the result & "]"
    -- Some sound: the null device gives what the time since the start
    -- brings.
    wait 200 milliseconds with messages
    stop recording
    put tFormat && tCode && "stop [" & the result & "]"
    -- Played by the engine to its end.
    create player tFile
    set the fileName of player tFile to tFile
    put tFormat && tCode && "plays" && (the duration of player tFile > 0) && the mediaTypes of player tFile
    start player tFile
    put the milliseconds + 30000 into tDeadline
    repeat until the paused of player tFile or the milliseconds > tDeadline
      wait 20 milliseconds with messages
    end repeat
    put tFormat && tCode && "ended" && the paused of player tFile
  end repeat
  -- Only movies hold these; a file of another format refuses them when it
  -- starts.
  repeat for each item tCode in "flac,vorb,opus"
    if tCode is not among the lines of url ("file:" & $WM_TESTDIR & "/codes") then next repeat
    set the recordCompression to tCode
    set the recordFormat to "wave"
    record sound file ($WM_TESTDIR & "/refused")
    put "wave" && tCode && "start [" & the result & "]" && the recording
  end repeat
  set the recordCompression to "raw "
  try
    set the recordCompression to "xyzw"
  catch tError
    put "unknown" && item 1 of line 1 of tError && the recordCompression
  end try
end startUp
KS

# The codes offered: the second item of every line after the first.
cat >types.ks <<'KS'
on startUp
  put the recordCompressionTypes into url ("file:" & $WM_TESTDIR & "/types")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui types.ks
[ -s types ] || { echo "recordCompressionTypes could not be read"; exit 1; }
first=$(head -n 1 types)
if [ "$first" != "No compression,raw " ]; then
    echo "first line: [$first]"
    exit 1
fi
tail -n +2 types | cut -d, -f2 >codes

status=0
have_aiff_reader=0
gst-inspect-1.0 avdemux_aiff >/dev/null 2>&1 && have_aiff_reader=1
: >rows
while read -r format code magic where codec; do
    if ! grep -qx "$code" codes; then
        echo "skipped: $format $code (no encoder for $code in this GStreamer)"
        continue
    fi
    if [ "$format" = aiff ] && [ "$code" != ulaw ] && [ $have_aiff_reader = 0 ]; then
        echo "skipped: $format $code (no AIFF-C reader for $code: libav's avdemux_aiff is not installed)"
        continue
    fi
    echo "$format $code $magic $where $codec" >>rows
done <<<"$rows"
[ -s rows ] || { echo "skipped: no compressor to test"; exit 77; }

KSNOLIBRARIES=1 timeout 300 "$engine" -ui record.ks >out.txt 2>err.txt
cat err.txt

# Every line the engine was to print, in order.
: >want.txt
while read -r format code _; do
    printf '%s\n' "$format $code start []" "$format $code stop []" "$format $code plays true audio" \
        "$format $code ended true" >>want.txt
done <rows
for code in flac vorb opus; do
    grep -qx "$code" codes && echo "wave $code start [error 95 starting recording] false" >>want.txt
done
printf '%s\n' "unknown 665 raw " >>want.txt
if ! diff -u want.txt out.txt; then
    status=1
fi

# The files themselves, all in one run: each must be of its container with
# the code or format tag in it, and discoverer must name its codec.
# GStreamer's own AIFF reader takes only uncompressed AIFF-C: the libav one
# reads the AIFF files.
python3 - <<'PY' || status=1
import os, struct, subprocess, sys

def check(f, magic, where):
    d = open(f, "rb").read()
    head = d[:4] if magic == "OggS" else d[4:8] if magic == "ftyp" else d[8:12]
    if head != magic.encode():
        return "starts with %r" % head
    if where.startswith("comm:"):
        # AIFF-C: the compression type after COMM's 18 bytes of numbers.
        i = d.find(b"COMM")
        got = d[i + 8 + 18:i + 8 + 22] if i >= 0 else b""
        return None if got == where[5:].encode() else "compression %r" % got
    if where.startswith("tag:"):
        i = d.find(b"fmt ")
        tag = struct.unpack("<H", d[i + 8:i + 10])[0] if i >= 0 else -1
        ok = tag == int(where[4:]) and d.find(b"fact") > 0
        return None if ok else "format tag %d" % tag
    return None

failed = False
for line in open("rows"):
    fmt, code, magic, where, codec = line.split()
    f = fmt + "-" + code
    if not os.path.exists(f) or os.path.getsize(f) == 0:
        print(f + ": not written"); failed = True; continue
    problem = check(f, magic, where)
    if problem:
        print(f + ": " + problem); failed = True
    env = dict(os.environ)
    if fmt == "aiff":
        env["GST_PLUGIN_FEATURE_RANK"] = "avdemux_aiff:MAX"
    info = subprocess.run(["gst-discoverer-1.0", f], env=env, capture_output=True, text=True).stdout
    container, _, name = codec.partition("/") if "/" in codec else ("", "", codec)
    for want in filter(None, (container, name)):
        text = want.replace("_", " ")
        if ": " + text not in info:
            print("%s: discoverer does not name %s:\n%s" % (f, text, info)); failed = True
sys.exit(1 if failed else 0)
PY
exit $status
