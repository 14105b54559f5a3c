#!/usr/bin/env bash
# A field whose first line holds text twice the size of the field's font,
# read back from the screen with and without the focus: the line's top is
# drawn inside the border and the focus border, with blank rows between
# them and the text, as a field of one size has. The focus border grows the
# field outward: the text stays on the rows it had without the focus. The
# caret, which blinks, is put after the last line, below the rows read.
set -u
. "$(dirname "$0")/../waits.sh"
# The screen reader the pixel checks import (screenppm.py).
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
engine=$(readlink -f "$1")
for tool in xdotool xwd xwdtopnm; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  set the lookAndFeel to "Motif"
  set the rect of this stack to 100,100,400,260
  create field "plain"
  set the rect of field "plain" to 20,20,140,100
  put "Hello" & return & "World" into field "plain"
  create field "mixed"
  set the rect of field "mixed" to 160,20,280,100
  set the htmlText of field "mixed" to "<p><font size=24>Big</font></p><p>World</p>"
  repeat for each item f in "plain,mixed"
    set the textFont of field f to "helvetica"
    set the textSize of field f to 12
  end repeat
  put the windowId of this stack into url ("binfile:" & $DIR & "/ready")
  wait until there is a file ($DIR & "/focus") with messages
  focus on field "mixed"
  select after text of field "mixed"
  put empty into url ("binfile:" & $DIR & "/focused")
  wait until there is a file ($DIR & "/quit") with messages
  quit
end startUp
KS
MAKE=$dir/lines.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" lines.wnt >engine.log 2>&1 &
waitfor() {  # file
    wm_file "$1" && return 0
    echo "no $1"
    cat engine.log
    exit 1
}
waitfor ready
window=$(cat ready)
wm_viewable "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
status=0

# The rows of a field (its rect's left and top in the card, its height)
# from its top edge down: "." where the columns of its text are blank, "#"
# where they hold a dark pixel.
rows() {  # left top height
    xwd -root -silent | xwdtopnm 2>/dev/null >screen.ppm
    python3 - screen.ppm $((X + $1 + 6)) $((X + $1 + 60)) $((Y + $2)) "$3" <<'PY'
import sys
from screenppm import Screen
screen = Screen(sys.argv[1])
x1, x2, top, height = (int(v) for v in sys.argv[2:])
out = ""
for y in range(top, top + height):
    dark = False
    for x in range(x1, x2):
        if max(screen.pixel(x, y)) < 100:
            dark = True
            break
    out += "#" if dark else "."
print(out)
PY
}
# The blank rows between the frame (border and focus border, dark or
# light) and the first text: the rows after the frame's width up to the
# first dark one.
gap() {  # rows frame
    local r=${1:$2}
    case $r in
    *'#'*) r=${r%%#*}; echo ${#r} ;;
    *) echo none ;;
    esac
}
check() {  # what rows frame
    local g
    g=$(gap "$2" "$3")
    if [ "$g" = none ] || [ "$g" -lt 1 ] || [ "$g" -gt 12 ]; then
        echo "$1: the first text is not inside the frame, $g blank rows: $2"
        status=1
    fi
}
# Read until both fields show text (the window is drawn after it shows).
shown() {
    plain=$(rows 20 20 40)
    mixed=$(rows 160 20 40)
    [ "$(gap "$plain" 2)" != none ] && [ "$(gap "$mixed" 2)" != none ]
}
wm_until shown
check "a field of one size" "$plain" 2
check "a large first line" "$mixed" 2
unfocused=$(gap "$mixed" 2)
touch focus
waitfor focused
# Read until the focus border shows (a field drawn as before would pass the
# comparison below: it shows nothing of what the focus does).
before=$mixed
redrawn() { mixed=$(rows 160 20 40); [ "$mixed" != "$before" ]; }
wm_until redrawn || echo "the field looks the same with the focus"
check "a large first line with the focus" "$mixed" 4
focusedgap=$(gap "$mixed" 2)
if [ "$focusedgap" != "$unfocused" ]; then
    echo "the focus moves the text: $unfocused blank rows below the border, $focusedgap with the focus: $mixed"
    status=1
fi
touch quit
wait
exit $status
