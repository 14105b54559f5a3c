#!/usr/bin/env bash
# The application's answer and ask dialogs on an X display: each window is
# read back from the server while the dialog waits (it must show the dialog,
# not a blank buffer), then answered with a click on one of its buttons
# through xdotool. A one-line prompt gives a dialog of another size than
# its stack's stored one, so the window is resized before it is first
# shown; the two-line answer keeps the stored size. Two of the dialogs run
# in the same window, one after the other.
set -u
. "$(dirname "$0")/../waits.sh"
# The application's own stacks, without the engine's library stacks of the
# same names.
export KSNOLIBRARIES=1
engine=$(readlink -f "$1")
stackfile=$(readlink -f "$2")
for tool in xdotool xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$stackfile" ] || { echo "skipped: no application stack file $stackfile"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
# An engine left waiting in a dialog is stopped for good.
trap 'kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir PELLUCAM=$stackfile

cat >dialogs.script <<'KS'
global gCase, gDialog, gButton

on startUp
  get the short name of stack $PELLUCAM
  send "wntLoadLibraries" to group "wntLibraries" of card 1 of stack $PELLUCAM
  put 0 into gCase
  send "runCases" to me in 10 milliseconds
end startUp

on runCases
  nextDialog "answer dialog", "OK"
  answer "Hello"
  report it
  nextDialog "ask dialog", "OK"
  ask "Your name?" with "Anna"
  report it
  nextDialog "answer dialog", "Fine"
  answer "First line" & return & "second line" with "Cancel" or "Fine"
  report it
  quit
end runCases

-- Once the dialog waits, its window id and where to click go to the file
-- of this case.
on nextDialog pStack, pButton
  add 1 to gCase
  put pStack into gDialog
  put pButton into gButton
  send "tellWindow" to me in 50 milliseconds
end nextDialog

on tellWindow
  -- Not yet shown: again a moment later.
  if the mode of stack gDialog is 0 or the windowID of stack gDialog is empty then
    send "tellWindow" to me in 50 milliseconds
    exit tellWindow
  end if
  put the windowID of stack gDialog && item 1 of the loc of button gButton of card 1 of stack gDialog \
      && item 2 of the loc of button gButton of card 1 of stack gDialog into url ("file:" & $DIR & "/window" & gCase)
end tellWindow

on report pAnswer
  put pAnswer into url ("file:" & $DIR & "/answer" & gCase)
end report
KS
cat >make.ks <<'KS'
on startUp
  create stack "dialogpaint"
  set the script of stack "dialogpaint" to url ("file:" & $DIR & "/dialogs.script")
  save stack "dialogpaint" as ($DIR & "/dialogs.wnt")
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }

# What the server shows in a window: its size, the share of black pixels in
# percent and the number of colours.
cat >pixels.py <<'PY'
import struct, sys
d = sys.stdin.buffer.read()
if len(d) < 100:
    print("0 0 100 0")
    sys.exit()
h = struct.unpack(">25I", d[:100])
size, width, height, order, bpp, bpl, ncolours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
if bpp != 32:
    print("unsupported depth", bpp)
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
print(width, height, 100 * black // max(width * height, 1), len(colours))
PY

waitfor() {  # file
    wm_filled "$1" && return 0
    echo "no $1"; cat out.txt; exit 1
}

status=0
"$engine" -display "$DISPLAY" dialogs.wnt >out.txt 2>&1 &
for case in 1 2 3; do
    waitfor window$case
    read -r id x y <window$case
    # Painting follows the mapping: read until the dialog shows.
    shown=
    drawn() {
        shown=$(xwd -silent -id "$id" | python3 pixels.py)
        read -r w h blackshare colours <<<"$shown"
        [ "$blackshare" -lt 50 ] && [ "$colours" -ge 2 ]
    }
    wm_until drawn
    read -r w h blackshare colours <<<"$shown"
    if [ "$blackshare" -ge 50 ] || [ "$colours" -lt 2 ]; then
        echo "dialog $case is not drawn: ${w}x$h, $blackshare% black, $colours colours"
        status=1
    fi
    xdotool mousemove --window "$id" "$x" "$y" click 1
    waitfor answer$case
done
wait
got=$(for case in 1 2 3; do printf '%s ' "$(cat answer$case)"; done)
if [ "$got" != "OK Anna Fine " ]; then
    printf 'answers:\n got [%s]\nwant [%s]\n' "$got" "OK Anna Fine "
    status=1
fi
exit $status
