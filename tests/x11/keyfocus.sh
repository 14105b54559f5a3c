#!/usr/bin/env bash
# The keyboard and the focus under a window manager, with real keys:
#  - Up goes one recent card back, as "go back", Down one forth;
#  - a card shown with nothing focused passes over locked fields;
#  - a list line the user clicked stays hilited when Tab leaves the list;
#  - Command-Home, Page Up and Up taken to the top of a scrolled field
#    leave its vScroll 0;
#  - a focused button shows the focus (the accent colour inside it), and
#    "focus on nothing" takes it away;
#  - setting the lookAndFeel draws the open window in the new look at once.
set -u
. "$(dirname "$0")/../waits.sh"
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
python=/usr/bin/python3
for tool in xdotool xprop xwininfo xwd xwdtopnm $python; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'wm_stop; xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
wm_start || exit $?

cat >keys.script <<'KS'
on openStack
  set the rect of this stack to 100,100,560,400
  go card "two"
  go card "three"
  go card "four"
  put the windowID of this stack into url ("binfile:" & $DIR & "/window")
end openStack

on openCard
  log "card" && the short name of this card
end openCard

on functionKey n
  switch n
  case 5
    if word 1 of the focusedObject is "card" then put "card" into tFocus
    else put the short name of the focusedObject into tFocus
    if the vScroll of field "Long" of card "one" > 0 then put "down" into tScroll
    else put 0 into tScroll
    log "focus" && tFocus && "list" && the hilitedLine of field "List" of card "one" && "vscroll" && tScroll
    break
  case 6
    go card "one"
    put the formattedRect of line 2 of field "List" into tRect
    put (item 1 of tRect + 10) && (item 2 of tRect + item 4 of tRect) div 2 into url ("binfile:" & $DIR & "/line2")
    break
  case 7
    select after text of field "Long"
    break
  case 8
    focus on button "Push"
    log "push"
    break
  case 9
    focus on nothing
    log "nothing"
    break
  case 11
    set the lookAndFeel to "Motif"
    log "motif"
    break
  case 12
    quit
  end switch
end functionKey

on log what
  put what & lf after url ("binfile:" & $DIR & "/log")
end log
KS
cat >make.ks <<'KS'
on startUp
  create stack "keys"
  go stack "keys"
  set the name of card 1 to "one"
  create field "List"
  set the rect of field "List" to 20,20,200,90
  set the listBehavior of field "List" to true
  set the lockText of field "List" to true
  put "Alpha" & lf & "Beta" & lf & "Gamma" into field "List"
  create field "Edit"
  set the rect of field "Edit" to 20,100,200,130
  create field "Long"
  set the rect of field "Long" to 220,20,440,120
  set the vScrollbar of field "Long" to true
  repeat with i = 1 to 40
    put "line" && i & lf after tText
  end repeat
  put tText into field "Long"
  create button "Push"
  set the rect of button "Push" to 220,140,320,166
  create card "two"
  create field "Label"
  set the rect of field "Label" to 20,20,200,50
  set the lockText of field "Label" to true
  put "a label" into field "Label"
  create card "three"
  create card "four"
  set the script of this stack to url ("binfile:" & $DIR & "/keys.script")
  save this stack as ($DIR & "/keys.wnt")
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" -display "$DISPLAY" keys.wnt >out.txt 2>&1 &
engine_pid=$!
wm_filled window || { echo "the engine did not start"; cat out.txt; exit 1; }
window=$(cat window)
wm_viewable "$window"
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
touch log
status=0

# Keys (or a click) and the lines they add to the log, which must follow.
want=$(cat log)
expect() {  # lines... then -- then an xdotool command
    local lines=() n
    while [ "$1" != -- ]; do lines+=("$1"); shift; done
    shift
    xdotool "$@"
    for line in "${lines[@]}"; do want+=${want:+$'\n'}$line; done
    n=$(printf '%s\n' "$want" | grep -c .)
    enough() { [ "$(grep -c . log)" -ge "$n" ]; }
    # The log is one sequence: after a step that went wrong the others
    # cannot be told, and the test ends.
    if ! wm_until enough || [ "$(cat log)" != "$want" ]; then
        echo "after xdotool $* (< wanted, > logged):"
        diff <(printf '%s\n' "$want") log
        cat out.txt
        exit 1
    fi
}
# The window takes the keys: a click on an empty part of the card.
xdotool mousemove $((X + 400)) $((Y + 280)) click 1
expect "card three" -- key Up
expect "card two" -- key Up
expect "focus card list  vscroll 0" -- key F5
expect "card three" -- key Down
expect "card four" -- key Down
expect "card one" -- key F6
expect "focus Edit list  vscroll 0" -- key F5
wm_filled line2
read -r lx ly <line2
expect -- mousemove $((X + lx)) $((Y + ly)) click 1
expect "focus List list 2 vscroll 0" -- key F5
expect -- key Tab
expect "focus Edit list 2 vscroll 0" -- key F5
for keys in "ctrl+Home" "$(printf 'Prior %.0s' $(seq 10))" "$(printf 'Up %.0s' $(seq 45))"; do
    expect "focus Long list 2 vscroll down" -- key F7 F5
    # shellcheck disable=SC2086
    expect "focus Long list 2 vscroll 0" -- key --delay 20 $keys F5
done

# The accent colour inside the button: its pixels counted on the screen.
ring() {
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null >window.ppm
    $python - window.ppm <<'PY'
import sys
from screenppm import Screen
s = Screen(sys.argv[1])
print(sum(1 for y in range(140, 166) for x in range(220, 320)
          if abs(s.pixel(x, y)[0] - 0x3A) < 16 and abs(s.pixel(x, y)[1] - 0x78) < 16 and abs(s.pixel(x, y)[2] - 0xD8) < 16))
PY
}
ringed() { [ "$(ring)" -gt 100 ]; }
plain() { [ "$(ring)" -eq 0 ]; }
expect "push" -- key F8
wm_until ringed || { echo "the focused button shows no focus: $(ring) pixels of the accent colour"; status=1; }
expect "nothing" "focus card list 2 vscroll 0" -- key F9 F5
wm_until plain || { echo "the button shows the focus it lost: $(ring) pixels of the accent colour"; status=1; }
# The button as the window shows it, then in the new look.
button() {
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null >window.ppm
    $python - window.ppm <<'PY'
import sys
from screenppm import Screen
s = Screen(sys.argv[1])
print(hash(tuple(s.pixel(x, y) for y in range(140, 166) for x in range(220, 320))))
PY
}
before=$(button)
expect "motif" -- key F11
redrawn() { [ "$(button)" != "$before" ]; }
wm_until redrawn || { echo "the window keeps the old look after the lookAndFeel changed"; status=1; }
xdotool key F12
wait "$engine_pid" || { echo "engine status $?"; status=1; }
[ $status = 0 ] || cat out.txt
exit $status
