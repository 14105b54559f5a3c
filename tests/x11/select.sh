#!/usr/bin/env bash
# A snapshot of no area lets the user pick one: a rectangle dragged out is
# taken as it is; a click takes the whole window under it.
set -u
probe=$1
dir=$(mktemp -d)
"$probe" select >"$dir/out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
# Waits for the probe's nth "ready", then a moment for its pointer grab.
ready() {
    for _ in $(seq 100); do
        [ "$(grep -c ready "$dir/out")" -ge "$1" ] && break
        sleep 0.1
    done
    sleep 1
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
