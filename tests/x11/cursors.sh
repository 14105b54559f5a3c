#!/usr/bin/env bash
# The pointer's shape under a window manager, read back from the server:
# under the browse tool an editable field shows the I-beam (the same as
# the cursor named "ibeam") and a locked field the card's cursor; each
# named cursor a script sets shows a shape of its own (the hand no watch),
# and "none" hides the pointer.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
python=/usr/bin/python3
for tool in xdotool xprop xwininfo $python; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
$python -c "import Xlib" 2>/dev/null || { echo "skipped: python3-xlib is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'wm_stop; xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
wm_start || exit $?

names="cross hand help ibeam none plus watch arrow"
export NAMES=$names
cat >cursors.script <<'KS'
on openStack
  put the windowId of this stack into url ("binfile:" & $DIR & "/window")
end openStack

-- F1 to F8 set the cursors named, F9 ends the run.
on functionKey n
  if n is 9 then quit
  set the lockCursor to true
  get word n of $NAMES
  do "set the cursor to" && it
  put it & lf after url ("binfile:" & $DIR & "/log")
end functionKey
KS
cat >make.ks <<'KS'
on startUp
  create stack "cursors"
  set the rect of stack "cursors" to 100,100,500,400
  set the script of stack "cursors" to url ("binfile:" & $DIR & "/cursors.script")
  go stack "cursors"
  -- Neither field takes the keys that set the cursors.
  create field "Edit"
  set the rect of field "Edit" to 20,20,200,100
  set the traversalOn of field "Edit" to false
  create field "Locked"
  set the rect of field "Locked" to 20,120,200,200
  set the lockText of field "Locked" to true
  set the traversalOn of field "Locked" to false
  save stack "cursors" as ($DIR & "/cursors.wnt")
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" -display "$DISPLAY" cursors.wnt >out.txt 2>&1 &
engine_pid=$!
wm_filled window || { echo "the engine did not start"; cat out.txt; exit 1; }
window=$(cat window)
wm_viewable "$window"
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')

# The pointer's image now: a digest of its size, hot spot and pixels, and
# the number of its pixels that show.
shape() {
    $python - <<'PY'
import hashlib
from Xlib import display
d = display.Display()
d.xfixes_query_version()
c = d.xfixes_get_cursor_image(d.screen().root)
data = repr((c.width, c.height, c.xhot, c.yhot, list(c.cursor_image))).encode()
print(hashlib.md5(data).hexdigest()[:12], sum(1 for p in c.cursor_image if p >> 24))
PY
}
status=0
# Over the card, the editable field and the locked field: each until the
# shape is not the one before, the locked field until it is the card's.
xdotool mousemove $((X + 300)) $((Y + 250))
read -r card _ <<<"$(shape)"
xdotool mousemove $((X + 100)) $((Y + 60))
changed() { read -r now _ <<<"$(shape)"; [ "$now" != "$1" ]; }
wm_until changed "$card" || echo "over the editable field the pointer keeps the card's shape"
read -r edit _ <<<"$(shape)"
[ "$edit" != "$card" ] || status=1
xdotool mousemove $((X + 100)) $((Y + 160))
same() { read -r now _ <<<"$(shape)"; [ "$now" = "$1" ]; }
wm_until same "$card" || { echo "over the locked field the pointer is not the card's: $(shape) and $card"; status=1; }

# Each named cursor, until the shape is not the one before.
touch log
before=$card
n=0
declare -A seen
for name in $names; do
    n=$((n + 1))
    xdotool key "F$n"
    logged() { [ "$(grep -c . log)" -ge "$n" ]; }
    wm_until logged || { echo "F$n set no cursor"; cat out.txt; exit 1; }
    if [ "$name" = none ]; then
        hidden() { read -r _ shown <<<"$(shape)"; [ "$shown" = 0 ]; }
        wm_until hidden || { echo "the cursor none shows $(shape | cut -d' ' -f2) pixels"; status=1; }
    elif ! wm_until changed "$before"; then
        echo "the cursor $name shows the shape of the one before"
        status=1
    fi
    read -r before _ <<<"$(shape)"
    [ -n "${seen[$before]:-}" ] && { echo "the cursors ${seen[$before]} and $name show the same shape"; status=1; }
    seen[$before]=$name
    [ "$name" = ibeam ] && [ "$before" != "$edit" ] && { echo "the cursor ibeam is not the I-beam of the editable field"; status=1; }
done
xdotool key F9
wait "$engine_pid" || { echo "engine status $?"; status=1; }
exit $status
