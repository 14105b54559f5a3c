#!/usr/bin/env bash
# A stack that is opened and at once closed (or hidden) while another
# stack's openStack runs, as a library loader does, leaves no window on the
# screen: the window manager may take the request to show it after the
# request to hide it, and the window is withdrawn all the same. Without a
# window manager and under openbox; a stack opened after them ("marker")
# tells the test that the window manager has served their requests.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
command -v xwininfo >/dev/null || { echo "skipped: xwininfo is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >main.script <<'KS'
on openStack
  if the short name of this stack is not "main" then exit openStack
  toplevel stack "closed"
  close stack "closed"
  toplevel stack "hidden"
  hide stack "hidden"
  put "closed" && the windowID of stack "closed" & return & "hidden" && the windowID of stack "hidden" & return \
      into url ("file:" & $DIR & "/windows")
  send "showMarker" to me in 10 milliseconds
end openStack

on showMarker
  toplevel stack "marker"
  put "marker" && the windowID of stack "marker" & return after url ("file:" & $DIR & "/windows")
end showMarker
KS
cat >make.ks <<'KS'
on startUp
  create stack "main"
  set the rect of stack "main" to 100,100,400,300
  set the script of stack "main" to url ("file:" & $DIR & "/main.script")
  put 500 into tLeft
  repeat for each item tName in "closed,hidden,marker"
    create stack tName
    set the rect of stack tName to tLeft,100,tLeft + 150,250
    set the mainStack of stack tName to "main"
    add 200 to tLeft
  end repeat
  save stack "main" as ($DIR & "/main.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }

status=0
fail() {
    echo "$wm: $1"
    echo "standard error:"
    cat err.txt
    status=1
}
windowof() { sed -n "s/^$1 //p" windows; }
unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q IsUnMapped; }

for wm in none openbox; do
    if [ "$wm" = openbox ]; then
        wm_start || { s=$?; [ $s = 77 ] && break; exit 1; }
    fi
    rm -f windows
    "$engine" -display "$DISPLAY" main.wnt >out.txt 2>err.txt &
    pid=$!
    if wm_until grep -qs "^marker " windows && wm_viewable "$(windowof marker)"; then
        for name in closed hidden; do
            id=$(windowof $name)
            wm_until unmapped "$id" || fail "the window of the $name stack shows"
        done
    else
        fail "the marker stack does not show"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$wm" = openbox ] && wm_stop
done
exit $status
