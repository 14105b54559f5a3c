#!/usr/bin/env bash
# Pointer moves, clicks and keys made by xdotool reach the pump in the order
# they were made.
set -u
. "$(dirname "$0")/../waits.sh"
probe=$1
dir=$(mktemp -d)
"$probe" events >"$dir/out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
wm_until grep -q ready "$dir/out"
xdotool mousemove 100 100 click 1 mousemove 150 120 click 3 key a
wait "$pid"
# Runs of moves count as their last one.
got=$(sed 1d "$dir/out" | awk '$1 == "move" { last = $0; next } { if (last != "") print last; last = ""; print }')
want="move 100,100
down 1 100,100
up 1 100,100
move 150,120
down 3 150,120
up 3 150,120
key a
keyup a"
if [ "$got" != "$want" ]; then
    echo "events:"
    echo "$got"
    echo "expected:"
    echo "$want"
    exit 1
fi
