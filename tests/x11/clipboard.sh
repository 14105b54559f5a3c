#!/usr/bin/env bash
# The engine's clipboard on an X display with xclip as the other client:
# copied text offered as UTF-8, text/plain and STRING, and a field's styled
# text as HTML (UTF-8) and RTF too; pasted text with its
# line ends made line feeds; 300 KB both ways (in pieces); file lists as
# file URLs, set after another program copied; and an owner that never
# answers is given up (after the 2 seconds the engine gives it).
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
python=/usr/bin/python3
for tool in xclip xdotool $python; do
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
  set the clipboardData["text"] to "a" & lf & "b " & numToChar(142)
  put the windowID of this stack into url ("binfile:" & $DIR & "/window")
  step "copied"
  -- What another program copied counts only when a field holds the
  -- text selection.
  go stack (the short name of this stack)
  put the clipboard into kinds
  create field "f"
  put "abc" into field "f"
  select char 2 of field "f"
  put "," & the clipboard after kinds
  select empty
  put kinds into url ("binfile:" & $DIR & "/kinds")
  put the clipboardData["text"] into url ("binfile:" & $DIR & "/paste1")
  -- A bold word and an omega copied from a field.
  put "x" & numToChar(189) into field "f"
  set the textStyle of char 1 of field "f" to "bold"
  select text of field "f"
  copy
  step "styled"
  put empty into t
  repeat 30000
    put "012345678" & lf after t
  end repeat
  delete last char of t
  set the clipboardData["text"] to t
  step "big"
  put the clipboardData["text"] into url ("binfile:" & $DIR & "/paste2")
  set the clipboardData["files"] to "/tmp/a b.txt" & lf & "/tmp/c"
  step "files"
  put the milliseconds into m
  put the clipboardData["text"] into t
  put (the milliseconds - m >= 2000) & "," & length(t) into url ("binfile:" & $DIR & "/silent")
  quit
end startUp
on step what
  put empty into url ("binfile:" & $DIR & "/at-" & what)
  wait until there is a file ($DIR & "/go-" & what) with messages
end step
KS
MAKE=$dir/clip.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        printf '%s:\n got [%s]\nwant [%s]\n' "$1" "$2" "$3"
        status=1
    fi
}
reach() {  # step
    wm_file "at-$1" && return 0
    echo "the engine did not reach $1"; cat out.txt; exit 1
}
clip() { xclip -selection clipboard "$@"; }

"$engine" -display "$DISPLAY" clip.wnt >out.txt 2>&1 &
engine_pid=$!
reach copied
# The pointer's entering is the engine's last input, older than what xclip
# copies next: setting the clipboard later must still take it.
xdotool mousemove --window "$(cat window)" 20 20
check "copied text" "$(clip -o -t UTF8_STRING | od -An -c | tr -s ' ')" " a \n b 303 251"
check "targets" "$(clip -o -t TARGETS | tr '\n' ' ')" "TARGETS TIMESTAMP application/x-wintermoot-styled text/html text/rtf application/rtf UTF8_STRING text/plain;charset=utf-8 STRING "
check "Latin-1" "$(clip -o -t STRING | od -An -c | tr -s ' ')" " a \n b 351"
printf 'x\r\ny' | clip -i -t UTF8_STRING
touch go-copied
reach styled
check "styled targets" "$(clip -o -t TARGETS | tr '\n' ' ')" \
    "TARGETS TIMESTAMP application/x-wintermoot-styled text/html text/rtf application/rtf UTF8_STRING text/plain;charset=utf-8 STRING "
check "HTML" "$(clip -o -t text/html)" "<p><b>x</b>&#937;</p>"
for t in text/rtf application/rtf; do
    rtf=$(clip -o -t $t)
    case $rtf in
    '{\rtf1'*'\b x'*) ;;
    *) check "RTF as $t" "$rtf" "{\\rtf1 ... \\b x ..." ;;
    esac
done
touch go-styled
reach big
check "300 KB copied" "$(clip -o -t UTF8_STRING | wc -c)" "299999"
yes 012345678 | head -c 300000 | clip -i -t UTF8_STRING
touch go-big
reach files
check "pasted text" "$(od -An -c paste1 | tr -s ' ')" " x \n y"
check "clipboard kinds without and with a field selection" "$(cat kinds)" "empty,text"
check "300 KB pasted" "$(wc -c <paste2)" "300000"
check "file list" "$(clip -o -t text/uri-list | od -An -c | tr -s ' ' | tr -d '\n')" \
    " f i l e : / / / t m p / a % 2 0 b . t x t \r \n f i l e : / / / t m p / c"
# A client that takes the clipboard and never answers.
$python - >owner.txt <<'PY' &
import sys, time
from Xlib import X, display
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
w.set_selection_owner(d.intern_atom("CLIPBOARD"), X.CurrentTime)
d.flush()
print("owned", flush=True)
time.sleep(60)
PY
wm_filled owner.txt
touch go-files
wait "$engine_pid"
check "engine status" "$?" "0"
check "an owner that never answers" "$(cat silent)" "true,0"
exit $status
