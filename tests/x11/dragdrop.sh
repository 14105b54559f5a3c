#!/usr/bin/env bash
# Drops from another program on an X display: a python3-xlib client drags
# a URI list onto a stack. A control that set acceptDrop is answered that
# the drop is taken and gets "dragDrop" with the paths (lines of other
# schemes and bad escapes left out); without acceptDrop the drop is refused.
# And the other way: a drag a mouseDown handler starts goes to another
# program's window as a URI list, and the source hears "dragEnd".
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
python=/usr/bin/python3
here=$(cd "$(dirname "$0")" && pwd)
for tool in xdotool $python; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
$python -c "import Xlib" 2>/dev/null || { echo "skipped: python3-xlib is not installed"; exit 77; }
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
  set the rect of this stack to 100,100,400,300
  create button "dst"
  set the rect of button "dst" to 0,0,300,200
  put "on mouseEnter" & lf & "put empty into url (" & quote & "binfile:" & quote & " & $DIR & " & quote & "/entered" & quote & ")" & lf & \
      "end mouseEnter" & lf & \
      "on dragEnter" & lf & "if there is a file ($DIR & " & quote & "/accept" & quote & ") then set the acceptDrop to true" & lf & \
      "end dragEnter" & lf & "on dragDrop" & lf & "put the dragData[" & quote & "files" & quote & "] into url (" & quote & "binfile:" & quote & \
      " & $DIR & " & quote & "/dropped" & quote & ")" & lf & "end dragDrop" into s
  set the script of button "dst" to s
  create graphic "src"
  set the style of graphic "src" to "rectangle"
  set the filled of graphic "src" to true
  set the rect of graphic "src" to 10,10,110,110
  put "on mouseDown" & lf & "set the dragData[" & quote & "files" & quote & "] to " & quote & "/tmp/a b.txt" & quote & lf & \
      "end mouseDown" & lf & "on dragEnd" & lf & "put " & quote & "dragEnd " & quote & " & the acceptDrop into url (" & quote & \
      "binfile:" & quote & " & $DIR & " & quote & "/ended" & quote & ")" & lf & "end dragEnd" into s
  set the script of graphic "src" to s
  put the windowID of this stack into url ("binfile:" & $DIR & "/ready")
  wait until there is a file ($DIR & "/done") with messages
  quit
end startUp
KS
MAKE=$dir/drop.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        printf '%s:\n got [%s]\nwant [%s]\n' "$1" "$2" "$3"
        status=1
    fi
}
"$engine" -display "$DISPLAY" drop.wnt >out.txt 2>&1 &
engine_pid=$!
wm_filled ready || { echo "the engine did not start"; cat out.txt; exit 1; }
wm_viewable "$(cat ready)"
list=$'file:///tmp/a%20b.txt\r\nhttp://example.invalid/x\r\nfile:///tmp/bad%zz\r\nfile:///tmp/c\r\n'
# The pointer rests on the target before the drag comes: the target still
# hears "dragEnter".
xdotool mousemove 250 200
wm_file entered || { echo "the pointer's mouseEnter did not come"; exit 1; }
touch accept
check "taken" "$($python "$here/xdndsource.py" 250 200 "$list" | tr '\n' ' ')" "status accepted finished 1 "
check "the paths dropped" "$(cat dropped 2>/dev/null)" $'/tmp/a b.txt\n/tmp/c'
rm -f accept dropped
check "refused" "$($python "$here/xdndsource.py" 250 200 "$list" | tr '\n' ' ')" "status refused "
check "nothing dropped" "$(ls dropped 2>/dev/null)" ""
$python "$here/xdndtarget.py" statuses >target.txt &
target_pid=$!
wm_filled target.txt
# Each move over the target waits for its answer before the next step.
answers() { [ "$(wc -l <statuses 2>/dev/null || echo 0)" -ge "$1" ]; }
xdotool mousemove 150 150 mousedown 1 mousemove 300 150 mousemove 700 200
wm_until answers 1
xdotool mousemove 705 205
wm_until answers 2
xdotool mouseup 1
wait "$target_pid"
check "what the other program's window got" "$(tail -n +2 target.txt | tr '\n' '|')" \
    "enter text/uri-list|dropped file:///tmp/a%20b.txt|"
wm_file ended
check "the source's dragEnd" "$(cat ended 2>/dev/null)" "dragEnd true"
touch done
wait "$engine_pid"
check "engine status" "$?" "0"
exit $status
