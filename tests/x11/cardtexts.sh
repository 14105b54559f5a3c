#!/usr/bin/env bash
# A stack in a window: the text of a background field stays each card's
# when the stack goes to a card without the background and back, on a card
# the background was placed on, and for text typed there; links draw blue;
# a screen lock set in openStack ends with it.
set -u
. "$(dirname "$0")/../waits.sh"
# The screen reader the pixel checks import (screenppm.py).
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
engine=$(readlink -f "$1")
for tool in xdotool xwd xwdtopnm python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
cat >make.ks <<'KS'
on startUp
  if $MAKE is empty then exit startUp
  set the name of this stack to "cardtexts"
  set the rect of this stack to 100,100,400,260
  set the name of this card to "b1"
  create card "plain"
  create card "placed"
  go card "b1"
  create field "L"
  set the rect of field "L" to 20,80,280,130
  set the textSize of field "L" to 36
  set the textStyle of field "L" to "bold"
  set the htmlText of field "L" to "<p><a href=" & quote & "x" & quote & ">Link</a></p>"
  create group "G"
  create field "F" in group "G"
  set the rect of field "F" to 20,20,280,50
  set the backgroundBehavior of group "G" to true
  create card "b2"
  put "one" into field "F" of card "b1"
  put "two" into field "F" of card "b2"
  go card "b1"
  save this stack as $MAKE
end startUp

on openStack
  if $MAKE is not empty then exit openStack
  lock screen
  send "run" to me in 0 milliseconds
end openStack

on run
  put "lockScreen" && the lockScreen & return into tOut
  go card "b1"
  go card "plain"
  go card "b2"
  go card "plain"
  put "away" && texts() & return after tOut
  go card "placed"
  place background "G" onto this card
  put "placed" && texts() & return after tOut
  put tOut into url ("binfile:" & $DIR & "/texts")
  select after text of field "F"
  put the windowId of this stack into url ("binfile:" & $DIR & "/ready")
  wait until field "F" is "typed" or there is a file ($DIR & "/typed") with messages
  go card "plain"
  go card "placed"
  put "typed" && texts() into url ("binfile:" & $DIR & "/typedtexts")
  go card "b1"
  put the effective linkColor of this stack into url ("binfile:" & $DIR & "/link")
  wait until there is a file ($DIR & "/quit") with messages
  quit
end run

function texts
  repeat for each item tCard in "b1,b2,placed"
    if there is a field "F" of card tCard then put tCard & "=" & field "F" of card tCard & " " after tOut
    else put tCard & "=- " after tOut
  end repeat
  return word 1 to -1 of tOut
end texts
KS
MAKE=$dir/cardtexts.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" cardtexts.wnt >engine.log 2>&1 &
engine_pid=$!
waitfor() {  # file
    wm_file "$1" && return 0
    echo "no $1"
    cat engine.log
    exit 1
}
status=0
expect() {  # what got wanted
    if [ "$2" != "$3" ]; then
        echo "$1: [$2], expected [$3]"
        status=1
    fi
}
waitfor ready
expect "texts" "$(cat texts)" "lockScreen false
away b1=one b2=two placed=-
placed b1=one b2=two placed="
window=$(cat ready)
wm_viewable "$window"
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool type --window "$window" --delay 50 typed
# The script goes on once the field holds the text, or the test gives up.
wm_file typedtexts || touch typed
waitfor typedtexts
expect "typed on the placed card" "$(cat typedtexts)" "typed b1=one b2=two placed=typed"

waitfor link
expect "effective linkColor" "$(cat link)" "0,0,239"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The pixels inside the border of the link's field (card 20,80 to
# 280,130): how many are blue, and how many dark without being blue.
colours() {
    xwd -root -silent | xwdtopnm 2>/dev/null >screen.ppm
    python3 - screen.ppm $((X + 26)) $((Y + 86)) 248 38 <<'PY'
import sys
from screenppm import Screen
screen = Screen(sys.argv[1])
x0, y0, w, h = (int(v) for v in sys.argv[2:])
blue = dark = 0
for y in range(y0, y0 + h):
    for x in range(x0, x0 + w):
        r, g, b = screen.pixel(x, y)
        if b > 150 and r < 100 and g < 100:
            blue += 1
        elif max(r, g, b) < 100:
            dark += 1
print(blue, dark)
PY
}
# Read until the link shows (the card is drawn after it opens).
drawn() { read -r blue dark < <(colours); [ "$blue" -gt 100 ] || [ "$dark" -gt 100 ]; }
wm_until drawn
if [ "$blue" -le 100 ] || [ "$dark" -ge "$blue" ]; then
    echo "the link is not drawn blue: $blue blue pixels, $dark dark ones"
    status=1
fi
touch quit
wait $engine_pid
exit $status
