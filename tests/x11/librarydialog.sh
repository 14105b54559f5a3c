#!/usr/bin/env bash
# The engine's own library stacks on an X display: a stack that nothing
# prepared says `answer "Hello" with "OK"`; the dialog stack from the
# library stack file beside the engine shows (read back from the server:
# drawn, not a blank buffer), and a click on its OK button puts "OK" into
# it.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
for tool in xdotool xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$(dirname "$engine")/wintermoot-libraries.wnt" ] || { echo "no library stack file beside $engine"; exit 1; }
dir=$(cd "$(mktemp -d)" && pwd -P)
# An engine left waiting in the dialog is stopped for good.
trap 'kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >hello.script <<'KS'
on startUp
  send "sayHello" to me in 10 milliseconds
end startUp

on sayHello
  send "tellWindow" to me in 50 milliseconds
  answer "Hello" with "OK"
  put it & "|" & the result into url ("file:" & $DIR & "/answer")
  quit
end sayHello

-- Once the dialog waits: its window and where its OK button is.
on tellWindow
  -- Not yet shown: again a moment later.
  if there is not a stack "answer dialog" then
    send "tellWindow" to me in 50 milliseconds
    exit tellWindow
  end if
  if the mode of stack "answer dialog" is 0 or the windowID of stack "answer dialog" is empty then
    send "tellWindow" to me in 50 milliseconds
    exit tellWindow
  end if
  put the windowID of stack "answer dialog" && item 1 of the loc of button "OK" of card 1 of stack "answer dialog" \
      && item 2 of the loc of button "OK" of card 1 of stack "answer dialog" into url ("file:" & $DIR & "/window")
end tellWindow
KS
cat >make.ks <<'KS'
on startUp
  create stack "hello"
  set the script of stack "hello" to url ("file:" & $DIR & "/hello.script")
  save stack "hello" as ($DIR & "/hello.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }

waitfor() {  # file
    wm_filled "$1" && return 0
    echo "no $1"; cat out.txt; exit 1
}

# The share of black pixels of a window in percent, and its number of
# colours.
cat >pixels.py <<'PY'
import struct, sys
d = sys.stdin.buffer.read()
if len(d) < 100:
    print("100 0")
    sys.exit()
h = struct.unpack(">25I", d[:100])
size, width, height, order, bpp, bpl, ncolours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
if bpp != 32:
    print("100 0")
    sys.exit()
start = size + 12 * ncolours
fmt = "<" if order == 0 else ">"
black, colours = 0, set()
for y in range(height):
    row = d[start + y * bpl:start + y * bpl + 4 * width]
    for (p,) in struct.iter_unpack(fmt + "I", row):
        p &= 0xFFFFFF
        colours.add(p)
        black += p == 0
print(100 * black // max(width * height, 1), len(colours))
PY

status=0
"$engine" -display "$DISPLAY" hello.wnt >out.txt 2>&1 &
waitfor window
read -r id x y <window
# Painting follows the mapping: read until the dialog shows.
shown=
drawn() {
    shown=$(xwd -silent -id "$id" | python3 pixels.py)
    read -r blackshare colours <<<"$shown"
    [ "$blackshare" -lt 50 ] && [ "$colours" -ge 3 ]
}
wm_until drawn
read -r blackshare colours <<<"$shown"
if [ "$blackshare" -ge 50 ] || [ "$colours" -lt 3 ]; then
    echo "the dialog is not drawn: $blackshare% black, $colours colours"
    status=1
fi
xdotool mousemove --window "$id" "$x" "$y" click 1
waitfor answer
wait
got=$(cat answer)
if [ "$got" != "OK|" ]; then
    echo "answer: got [$got], want [OK|]"
    cat out.txt
    status=1
fi
exit $status
