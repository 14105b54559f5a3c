#!/usr/bin/env bash
# The engine opens the display it is given for a stack file (and the stack's
# window, unless its startUp quits); a display that
# cannot be opened ends it at start-up; a script file runs headless whatever
# display there is.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
  else
    put the windowBoundingRect
    quit
  end if
end startUp
KS
MAKE=bounds.wnt "$engine" -ui make.ks >/dev/null || { echo "could not make the stack"; exit 1; }
# A stack that reports where its window opened, then quits.
cat >opens.ks <<'KS'
on startUp
  create stack "opens"
  set the script of stack "opens" to "on openStack" & return & "send " & quote & "report" & quote && "to me in 100 milliseconds" & return & "end openStack" & return & "on report" & return & "put the mode of this stack & comma & the left of this stack & comma & the top of this stack" & return & "quit" & return & "end report"
  save stack "opens" as "opens.wnt"
end startUp
KS
"$engine" -ui opens.ks >/dev/null || { echo "could not make the second stack"; exit 1; }
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1: got [$2], expected [$3]"
        status=1
    fi
}
size=$(xdpyinfo | awk '/dimensions:/ { print $2; exit }')
check "a stack on the display" "$("$engine" -display "$DISPLAY" bounds.wnt 2>&1)" "0,0,${size%x*},${size#*x}"
check "the stack's window, placed by -geometry" \
    "$(timeout "$(wm_seconds 60)" "$engine" -display "$DISPLAY" -geometry +40+50 opens.wnt 2>&1)" "1,40,50"
got=$("$engine" -display :2147483 bounds.wnt 2>&1)
check "a display that is not there" "$got $?" "$engine: can't open display :2147483 255"
check "a script file" "$(DISPLAY=:2147483 "$engine" make.ks 2>&1)" "0,0,1280,1024"
exit $status
