#!/usr/bin/env bash
# A snapshot of no area lets the user pick one: a rectangle dragged out is
# taken as it is; a click takes the whole window under it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../waits.sh"
probe=$1
/usr/bin/python3 -c "import Xlib" 2>/dev/null || { echo "skipped: python3-xlib is not installed"; exit 77; }
dir=$(mktemp -d)
"$probe" select >"$dir/out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
# Waits for the probe's nth "ready", then for its grab of the pointer (and
# then of the keyboard, which another client can see).
ready() {
    said() { [ "$(grep -c ready "$dir/out")" -ge "$1" ]; }
    wm_until said "$1"
    wm_until /usr/bin/python3 "$here/grabbed.py"
}
ready 1
xdotool mousemove 300 300 mousedown 1 mousemove 340 330 mouseup 1
ready 2
xdotool mousemove 100 100 click 1
wait "$pid"
got=$(grep -v ready "$dir/out")
want="300,300,40,30
50,50,200,200"
if [ "$got" != "$want" ]; then
    echo "areas taken:"
    echo "$got"
    echo "expected:"
    echo "$want"
    exit 1
fi
