#!/usr/bin/env bash
# A player with its controller on an X display: the movie and the strip
# below it lie exactly inside the player's rectangle; while the movie plays
# the thumb moves along the track, and once it stopped the button shows
# play again.
set -u
engine=$(readlink -f "$1")
for tool in xdotool xwd python3 gst-launch-1.0; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
# Six seconds of red pictures, 64 x 48.
gst-launch-1.0 -q videotestsrc pattern=red num-buffers=180 \
    ! video/x-raw,format=RGB,width=64,height=48,framerate=30/1 ! jpegenc ! avimux ! filesink location=m.avi \
    >/dev/null 2>&1 || { echo "skipped: GStreamer cannot make a Motion-JPEG AVI here"; exit 77; }
cat >player.script <<'KS'
on openStack
  start player "P"
  put the windowId of this stack into url ("file:" & $DIR & "/ready")
end openStack
on playStopped
  put "stopped" into url ("file:" & $DIR & "/stopped")
end playStopped
KS
cat >make.ks <<'KS'
on startUp
  create stack "player"
  set the rect of stack "player" to 100,100,300,250
  set the backgroundColor of stack "player" to "white"
  set the script of stack "player" to url ("file:" & $DIR & "/player.script")
  go stack "player"
  create player "P"
  set the showController of player "P" to true
  set the showBorder of player "P" to false
  set the lockLocation of player "P" to true
  set the rect of player "P" to 20,20,148,116
  set the fileName of player "P" to $DIR & "/m.avi"
  -- A button right under the player.
  create button "Below"
  set the rect of button "Below" to 20,116,148,140
  save stack "player" as ($DIR & "/player.wnt")
end startUp
KS
"$engine" -ui make.ks 2>/dev/null || { echo "could not make the stack"; exit 1; }
[ -s player.wnt ] || { echo "could not make the stack"; exit 1; }

# Of each capture of the window named: the first and last rows of the
# movie's red in column 80, the rows the thumb covers and its left edge (on
# its top row, above the track), and "play" or "pause" for the button's
# glyph; one line each.
cat >read.py <<'PY'
import struct, sys
for name in sys.argv[1:]:
    d = open(name, "rb").read()
    h = struct.unpack(">25I", d[:100])
    size, width, height, order, bpl, ncolours = h[0], h[4], h[5], h[7], h[12], h[19]
    start = size + 12 * ncolours
    fmt = "<" if order == 0 else ">"
    def px(x, y):
        if x < 0 or y < 0 or x >= width or y >= height:
            return 0xFFFFFF
        (p,) = struct.unpack_from(fmt + "I", d, start + y * bpl + 4 * x)
        return p & 0xFFFFFF
    def dark(x, y):
        p = px(x, y)
        return (p >> 16) + ((p >> 8) & 255) + (p & 255) < 3 * 64
    red = [y for y in range(height) if (px(80, y) >> 16) > 200 and (px(80, y) & 0xFFFF) < 0x4040]
    # The strip is rows 100 to 115: its button the 16 pixels at its left,
    # the track from x 40 on, the thumb 10 rows high around it.
    thumb = next((x for x in range(40, 148) if dark(x, 103)), -1)
    top = bottom = 103
    while thumb >= 0 and dark(thumb + 2, top - 1):
        top -= 1
    while thumb >= 0 and dark(thumb + 2, bottom + 1):
        bottom += 1
    # Play is a triangle, solid across its middle row; pause two bars with
    # a gap between them.
    glyph = "play" if dark(27, 108) and dark(28, 108) else "pause" if dark(25, 108) else "none"
    print(red[0] if red else -1, red[-1] if red else -1, top, bottom, thumb, glyph)
PY
"$engine" -display "$DISPLAY" player.wnt >engine.log 2>&1 &
for _ in $(seq 200); do [ -s ready ] && break; sleep 0.1; done
[ -s ready ] || { echo "no stack window"; cat engine.log; exit 1; }
window=$(cat ready)
status=0
# Captures while it plays, until it stopped.
n=0
while [ ! -e stopped ] && [ $n -lt 300 ]; do
    xwd -silent -id "$window" >playing$n.xwd && n=$((n + 1))
    sleep 0.1
done
[ -e stopped ] || { echo "the movie never stopped"; cat engine.log; exit 1; }
positions=
shown=
while read -r redtop redbottom thumbtop thumbbottom thumb glyph; do
    # Captures taken before the first frame came (a slow machine opens the
    # movie after the window shows) are passed over.
    [ -z "$shown" ] && [ "$redtop" -eq -1 ] && continue
    shown=yes
    if [ "$redtop" -ne 20 ] || [ "$redbottom" -ne 99 ]; then
        echo "the movie fills rows $redtop to $redbottom, not 20 to 99"
        status=1
        break
    fi
    if [ "$thumb" -lt 0 ] || [ "$thumbtop" -lt 101 ] || [ "$thumbbottom" -gt 114 ]; then
        echo "the thumb (at $thumb) covers rows $thumbtop to $thumbbottom, not inside the strip (100 to 115)"
        status=1
        break
    fi
    [ "$glyph" = pause ] && positions="$positions $thumb"
done < <(python3 read.py $(for ((i = 0; i < n; i++)); do echo playing$i.xwd; done))
[ -n "$shown" ] || { echo "the movie never showed while it played"; status=1; }
# The thumb went forward, through three places at least.
distinct=$(tr ' ' '\n' <<<"$positions" | grep -v '^$' | uniq | wc -l)
sorted=$(tr ' ' '\n' <<<"$positions" | grep -v '^$' | sort -n | tr '\n' ' ')
[ "$distinct" -ge 3 ] || { echo "while playing the thumb stood at:$positions"; status=1; }
[ "$sorted" = "$(tr ' ' '\n' <<<"$positions" | grep -v '^$' | tr '\n' ' ')" ] ||
    { echo "the thumb went back while playing:$positions"; status=1; }
# Stopped: play shows again, the thumb at the end of the track.
glyph=
deadline=$((SECONDS + 30))
while [ $SECONDS -lt $deadline ]; do
    xwd -silent -id "$window" >stopped.xwd
    read -r _ _ _ _ thumb glyph < <(python3 read.py stopped.xwd)
    [ "$glyph" = play ] && break
    sleep 0.1
done
[ "$glyph" = play ] || { echo "after playStopped the button shows $glyph, not play"; status=1; }
[ "$thumb" -ge 130 ] || { echo "after playStopped the thumb stands at $thumb, not at the end"; status=1; }
exit $status
