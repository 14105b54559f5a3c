#!/usr/bin/env bash
# Where a point falls in a field's text is where the text is drawn there:
# the line boxes are read from the screen (the rows of each line's ink),
# and a click, a double click, a drag, the pointer and a drop from another
# program on the top and the bottom row of a line's ink each land on that
# line, in an editable field and in a locked one; a click on the first
# column of a line's first letter gives that letter.
set -u
. "$(dirname "$0")/../waits.sh"
# The screen reader the pixel checks import (screenppm.py).
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
for tool in xdotool xprop xwininfo xwd xwdtopnm $python; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
$python -c "import Xlib" 2>/dev/null || { echo "skipped: python3-xlib is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'wm_stop; xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
wm_start || exit $?

cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  -- The two clicks of a double click come as quickly as a busy machine
  -- lets them: what is checked is where they land, not how fast they came.
  set the doubleClickInterval to min(60000, 2000 * max(1, $WM_TEST_TIME_SCALE))
  set the rect of this stack to 100,100,560,300
  repeat for each item f in "edit,lock"
    create field f
    set the textFont of field f to "helvetica"
    set the textSize of field f to 14
    -- No descenders: a blank row parts the lines on the screen.
  put "Hum1 ab" & lf & "Hum2 cd" & lf & "Hum3 ef" into field f
  end repeat
  set the rect of field "edit" to 20,20,220,140
  set the rect of field "lock" to 240,20,440,140
  set the lockText of field "lock" to true
  set the script of field "edit" to "on selectionChanged" & lf & "log the selectedLine && word 1 of the selectedText" & lf & \
      "end selectionChanged" & lf & "on dragDrop" & lf & \
      "log " & quote & "drop line" & quote & " && the number of lines of char 1 to (word 2 of the dropChunk) of me" & lf & \
      "end dragDrop"
  set the script of field "lock" to "on mouseDown" & lf & "log the clickLine && the clickChar" & lf & "end mouseDown"
  put the windowID of this stack into url ("binfile:" & $DIR & "/window")
  wait until there is a file ($DIR & "/done") with messages
  quit
end startUp

-- The pointer over a field (which the card makes its control under the
-- pointer after the first move there).
on mouseMove
  if the mouseControl is not empty and there is a file ($DIR & "/pointer") then
    delete file ($DIR & "/pointer")
    log "pointer" && the mouseLine
  end if
end mouseMove

on log what
  put what & lf after url ("binfile:" & $DIR & "/log")
end log
KS
MAKE=$dir/hit.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" -display "$DISPLAY" hit.wnt >out.txt 2>&1 &
engine_pid=$!
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        printf '%s:\n got [%s]\nwant [%s]\n' "$1" "$2" "$3"
        status=1
    fi
}
wm_filled window || { echo "the engine did not start"; cat out.txt; exit 1; }
window=$(cat window)
wm_viewable "$window"
# Where the window is on the screen (inside the window manager's frame).
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
touch log

# The lines of a field's text as drawn: "top bottom left" of each line's
# ink (rows and first column, on the screen), read inside the border of
# the field whose card rectangle is given.
lines() {  # left top right bottom
    xwd -root -silent | xwdtopnm 2>/dev/null >screen.ppm
    $python - screen.ppm $((X + $1 + 4)) $((Y + $2 + 4)) $((X + $3 - 4)) $((Y + $4 - 4)) <<'PY'
import sys
from screenppm import Screen
screen = Screen(sys.argv[1])
x1, y1, x2, y2 = (int(v) for v in sys.argv[2:])
def dark(x, y):
    return max(screen.pixel(x, y)) < 100
rows = [y for y in range(y1, y2) if any(dark(x, y) for x in range(x1, x2))]
runs = []
for y in rows:
    if runs and y == runs[-1][1] + 1:
        runs[-1][1] = y
    else:
        runs.append([y, y])
for top, bottom in runs:
    left = min(x for x in range(x1, x2) for y in range(top, bottom + 1) if dark(x, y))
    print(top, bottom, left)
PY
}
three() { mapfile -t edit < <(lines 20 20 220 140); mapfile -t lock < <(lines 240 20 440 140); [ ${#edit[@]} = 3 ] && [ ${#lock[@]} = 3 ]; }
wm_until three || { echo "not three lines of text: [${edit[*]}] [${lock[*]}]"; exit 1; }

# An action and the number of lines it adds to the log; got is the last.
# A double click's first click may or may not be told apart: its word's
# selection is the last line either way. An action that nothing answers
# at all is made once more: on a loaded machine an input event now and then
# never reaches the engine (the answer to one that did is checked as it is).
logged=0
next() {  # count ACTION...
    local count=$1
    shift
    "$@"
    enough() {
        local n
        n=$(wc -l <log)
        [ "$n" -ge $((logged + count)) ] || { [ "$n" -gt "$logged" ] && [ "$(tail -n 1 log | cut -d' ' -f6)" != "" ]; }
    }
    answered() { [ "$(wc -l <log)" -gt "$logged" ]; }
    if ! wm_until -t 5 answered; then
        echo "no answer to $*: made again"
        "$@"
    fi
    if wm_until enough; then
        got=$(tail -n 1 log)
    else
        got="nothing"
    fi
    logged=$(wc -l <log)
}
click() { xdotool mousemove "$1" "$2" click 1; }
double() { xdotool mousemove "$1" "$2" click --repeat 2 --delay 80 1; }
point() { xdotool mousemove 0 0; touch pointer; xdotool mousemove $(($1 - 1)) "$2" mousemove "$1" "$2"; }
drag() { xdotool mousemove "$1" "$2" mousedown 1 mousemove $(($1 + 3)) "$3" mousemove $(($1 + 4)) "$3" mouseup 1; }
drop() { xdotool mousemove 0 0; $python "$here/xdndsource.py" "$1" "$2" "xy" UTF8_STRING >/dev/null; }

# On the top and the bottom row of each line's ink: a click past the end of
# the line, a double click on its first word (two selections: the first
# click's, then the word), a click that takes the word's selection away
# again, a click in the locked field, the pointer there, and a drop.
end=$((X + 200))
for i in 1 2 3; do
    read -r etop ebottom eleft <<<"${edit[$((i - 1))]}"
    read -r ltop lbottom lleft <<<"${lock[$((i - 1))]}"
    for row in top bottom; do
        if [ $row = top ]; then ey=$etop ly=$ltop; else ey=$ebottom ly=$lbottom; fi
        next 1 click "$end" "$ey"
        check "a click on the $row row of line $i" "$got" "line $i of field 1 "
        next 2 double $((eleft + 2)) "$ey"
        check "a double click on the $row row of line $i" "$got" "line $i of field 1 Hum$i"
        next 1 click "$end" "$ey"
        next 1 click $((lleft + 2)) "$ly"
        check "a click on the $row row of locked line $i" "$got" "line $i of field 2 H"
        next 1 point $((lleft + 2)) "$ly"
        check "the pointer on the $row row of locked line $i" "$got" "pointer line $i of field 2"
        next 1 drop $((eleft + 2)) "$ey"
        check "a drop on the $row row of line $i" "$got" "drop line $i"
    done
    next 1 click "$lleft" "$ltop"
    check "a click on the first column of locked line $i" "$got" "line $i of field 2 H"
done
# A drag from the top row of the first line to the top row of the third.
read -r top1 _ left1 <<<"${edit[0]}"
read -r top3 _ _ <<<"${edit[2]}"
next 1 drag $((left1 + 2)) "$top1" "$top3"
check "a drag from line 1 to line 3" "$got" "line 1 to 3 of field 1 Hum1"

touch done
wait "$engine_pid"
check "engine status" "$?" "0"
[ $status = 0 ] || { cat out.txt; cat log; }
exit $status
