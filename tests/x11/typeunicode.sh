#!/usr/bin/env bash
# A key typed into a field of Unicode runs where a one-byte run meets a
# Unicode run (after the space of "Αβγ δέλτα") goes in, typed as a user
# types it, without a window manager and under openbox.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
for tool in xdotool xwininfo; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; wm_stop; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  set the rect of this stack to 100,100,400,200
  create field "f"
  set the rect of field "f" to 10,10,290,60
  set the script of field "f" to "on keyUp" & lf & "send " & quote & "report" & quote & " to this stack in 0 milliseconds" & \
      lf & "pass keyUp" & lf & "end keyUp"
  -- "Αβγ δέλτα": a Unicode run, a space, a Unicode run.
  set the unicodeText of field "f" to bytes("9103B203B3032000B403AD03BB03C403B103")
  select after char 7 of field "f"
  put the windowID of this stack into url ("file:" & $DIR & "/window")
end startUp

on report
  put hex(the unicodeText of field "f") into url ("file:" & $DIR & "/typed")
end report

function bytes pHex
  put empty into tOut
  repeat with i = 1 to length(pHex) - 1 step 2
    put numToChar(baseConvert(char i to i + 1 of pHex, 16, 10)) after tOut
  end repeat
  return tOut
end bytes

function hex pBytes
  put empty into tOut
  repeat for each char c in pBytes
    get baseConvert(charToNum(c), 10, 16)
    if length(it) < 2 then put "0" before it
    put it after tOut
  end repeat
  return tOut
end hex
KS
MAKE=$dir/typed.wnt KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }

status=0
for wm in none openbox; do
    if [ "$wm" = openbox ]; then wm_start || { s=$?; [ $s = 77 ] && break; exit 1; }; fi
    rm -f window typed
    KSNOLIBRARIES=1 "$engine" -display "$DISPLAY" typed.wnt >out.txt 2>&1 &
    pid=$!
    if wm_filled window && wm_viewable "$(cat window)"; then
        # The key goes to the window that has the focus: the stack's.
        focused() { xdotool getwindowfocus | grep -qx "$(($(cat window)))"; }
        wm_until focused || xdotool windowfocus "$(cat window)"
        xdotool key X
        wm_filled typed
        got=$(cat typed 2>/dev/null)
        want=9103B203B30320005800B403AD03BB03C403B103
        [ "$got" = "$want" ] || { echo "$wm: typed after the space: got [$got], want [$want]"; cat out.txt; status=1; }
    else
        echo "$wm: the stack did not open"
        cat out.txt
        status=1
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$wm" = openbox ] && wm_stop
done
exit $status
