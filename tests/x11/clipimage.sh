#!/usr/bin/env bash
# Images on the clipboard of an X display, with xclip as the other client:
# an image the engine copies is offered as image/png of the image's size;
# a PNG another program copies reads back as an image and pastes into a
# new image; the clipboard names an image in both cases.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
python=/usr/bin/python3
for tool in xclip pngcheck $python; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
# A PNG of a width and height: red pixels, 8-bit RGB.
png() {
    $python - "$@" <<'PY'
import struct, sys, zlib
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"\xff\0\0" * w for _ in range(h))
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
}
png 20 10 in.png
png 30 15 other.png
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  set the clipboardData["image"] to url ("binfile:" & $DIR & "/in.png")
  put the clipboard into tKinds
  step "copied"
  put "," & the clipboard after tKinds
  put tKinds into url ("binfile:" & $DIR & "/kinds")
  put the clipboardData["image"] into url ("binfile:" & $DIR & "/read.png")
  put the number of images into n
  paste
  put n & "," & the number of images into url ("binfile:" & $DIR & "/pasted")
  -- Taking the clipboard back lets the other program go.
  set the clipboardData["text"] to "done"
  quit
end startUp
on step what
  put empty into url ("binfile:" & $DIR & "/at-" & what)
  wait until there is a file ($DIR & "/go-" & what) with messages
end step
KS
MAKE=$dir/img.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        printf '%s:\n got [%s]\nwant [%s]\n' "$1" "$2" "$3"
        status=1
    fi
}
size() { pngcheck "$1" 2>&1 | sed -n 's/.*(\([0-9]*\)x\([0-9]*\),.*/\1x\2/p'; }
"$engine" -display "$DISPLAY" img.wnt >out.txt 2>&1 &
engine_pid=$!
wm_file at-copied || { echo "the engine did not copy"; cat out.txt; exit 1; }
xclip -selection clipboard -t image/png -o >copied.png
pngcheck -q copied.png >/dev/null || { echo "the copied image is not a good PNG"; pngcheck copied.png; status=1; }
check "the copied image's size" "$(size copied.png)" "20x10"
xclip -selection clipboard -t image/png -i other.png >/dev/null 2>&1
touch go-copied
wait "$engine_pid"
check "engine status" "$?" "0"
check "the clipboard's kind, the engine's image and another program's" "$(cat kinds)" "image,image"
check "another program's image read back" "$(size read.png)" "30x15"
check "and pasted: the card had no image, now one" "$(cat pasted)" "0,1"
exit $status
