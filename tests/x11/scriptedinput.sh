#!/usr/bin/env bash
# Scripted input leaves the pointer and the buttons as real input does:
# after `drag` inside a button, under openbox, real clicks (xdotool) on
# empty card space and then on the button reach the card and the button,
# each with its mouseDown and its mouseUp.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
command -v xdotool >/dev/null || { echo "skipped: xdotool is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; wm_stop; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >input.script <<'KS'
on openStack
  send "dragIt" to me in 10 milliseconds
end openStack

on dragIt
  drag from 30,30 to 60,40
  put the windowID of this stack into url ("file:" & $DIR & "/dragged")
end dragIt

on mouseDown
  heard "mouseDown"
end mouseDown

on mouseUp
  heard "mouseUp"
end mouseUp

on mouseRelease
  heard "mouseRelease"
end mouseRelease

on heard pMessage
  put pMessage && the short name of the target & return after url ("file:" & $DIR & "/log")
end heard
KS
cat >make.ks <<'KS'
on startUp
  create stack "input"
  set the rect of stack "input" to 100,100,500,400
  set the script of stack "input" to url ("file:" & $DIR & "/input.script")
  set the defaultStack to "input"
  create button "Btn"
  set the rect of button "Btn" to 20,20,120,60
  save stack "input" as ($DIR & "/input.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }
wm_start || exit $?

KSNOLIBRARIES=1 "$engine" -display "$DISPLAY" input.wnt >out.txt 2>err.txt &
pid=$!
status=0
fail() {
    echo "$1"
    echo "log:"
    cat log 2>/dev/null
    echo "standard error:"
    cat err.txt
    status=1
}
lines() { [ "$(wc -l <log 2>/dev/null)" -ge "$1" ]; }
if wm_filled dragged && wm_viewable "$(cat dragged)"; then
    id=$(cat dragged)
    xdotool mousemove --window "$id" 250 80 click 1
    wm_until lines 4 || fail "no click on the card"
    xdotool mousemove --window "$id" 70 40 click 1
    wm_until lines 6 || fail "no click on the button"
    want="mouseDown Btn|mouseUp Btn|mouseDown card id 1002|mouseUp card id 1002|mouseDown Btn|mouseUp Btn|"
    got=$(tr '\n' '|' <log)
    [ "$got" = "$want" ] || fail "heard [$got], want [$want]"
else
    fail "the drag did not run"
fi
kill "$pid"
wait "$pid" 2>/dev/null
exit $status
