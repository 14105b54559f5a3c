#!/usr/bin/env bash
# What a stack's window tells the window manager, read back with xprop under
# openbox: WM_CLASS with the stack's name and the program's, WM_HINTS that
# take input, the process and its machine, the engine's icon; the answer
# dialog's title and its fixed size; and "set the iconic" collapsing and
# expanding the window with the messages the window manager's minimise
# sends.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
for tool in xdotool xprop xwininfo hostname; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$(dirname "$engine")/wintermoot-libraries.wnt" ] || { echo "no library stack file beside $engine"; exit 1; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; wm_stop; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
# The program's name is the class: a copy of the engine under another name
# (its library stacks beside it) shows it is the program's own.
cp "$engine" "$dir/hintsprobe"
cp "$(dirname "$engine")/wintermoot-libraries.wnt" "$dir/"

cat >hints.script <<'KS'
on openStack
  put the windowID of this stack into url ("file:" & $DIR & "/window")
end openStack

on iconifyStack
  log "iconifyStack"
end iconifyStack

on unIconifyStack
  log "unIconifyStack"
end unIconifyStack

on functionKey n
  switch n
  case 5
    send "tellDialog" to me in 50 milliseconds
    answer "Is it fixed?" with "Yes"
    log "answered" && it
    break
  case 6
    set the iconic of this stack to true
    send "expand" to me in 50 milliseconds
    break
  case 12
    quit
  end switch
end functionKey

-- Once the dialog shows: its window.
on tellDialog
  if there is not a stack "answer dialog" or the mode of stack "answer dialog" is 0 \\
      or the windowID of stack "answer dialog" is empty then
    send "tellDialog" to me in 50 milliseconds
    exit tellDialog
  end if
  put the windowID of stack "answer dialog" into url ("file:" & $DIR & "/dialog")
end tellDialog

-- Once the test has seen the stack collapsed.
on expand
  if there is not a file ($DIR & "/expand") then
    send "expand" to me in 50 milliseconds
    exit expand
  end if
  set the iconic of this stack to false
end expand

on log what
  put what & lf after url ("binfile:" & $DIR & "/log")
end log
KS
cat >make.ks <<'KS'
on startUp
  create stack "Hints Ñ"
  set the rect of stack "Hints Ñ" to 100,100,400,300
  set the script of stack "Hints Ñ" to url ("file:" & $DIR & "/hints.script")
  save stack "Hints Ñ" as ($DIR & "/hints.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }
wm_start || exit $?

"$dir/hintsprobe" -display "$DISPLAY" hints.wnt >out.txt 2>&1 &
pid=$!
touch log
status=0
fail() { echo "$1"; status=1; }
if ! wm_filled window || ! wm_viewable "$(cat window)"; then
    echo "the stack did not open"
    cat out.txt
    exit 1
fi
window=$(cat window)
props=$(xprop -id "$window")
has() {  # what, the line it must hold
    grep -qxF "$2" <<<"$props" || fail "$1: no line [$2] in:"$'\n'"$props"
}
# WM_CLASS is Latin-1, which xprop shows in octal past ASCII.
has "class" 'WM_CLASS(STRING) = "Hints \321", "Hintsprobe"'
has "hints" '		Client accepts input or input focus: True'
has "process" "_NET_WM_PID(CARDINAL) = $pid"
has "machine" "WM_CLIENT_MACHINE(STRING) = \"$(hostname)\""
# The engine's icon in three sizes, each its width, its height and its
# pixels: 64 x 64 + 32 x 32 + 16 x 16 + 6.
icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= //' | tr ',' '\n' | wc -l)
[ "$icon" = $((64 * 64 + 32 * 32 + 16 * 16 + 6)) ] || fail "icon: $icon numbers in _NET_WM_ICON"

# The window takes the keys.
focused() { xdotool getwindowfocus | grep -qx "$((window))"; }
wm_until focused || xdotool windowfocus "$window"

# The answer dialog: the program's name as its title, a fixed size.
xdotool key F5
if wm_filled dialog && wm_viewable "$(cat dialog)"; then
    dialog=$(cat dialog)
    props=$(xprop -id "$dialog")
    has "dialog title" 'WM_NAME(STRING) = "Hintsprobe"'
    has "dialog class" 'WM_CLASS(STRING) = "answer dialog", "Hintsprobe"'
    size=$(xwininfo -id "$dialog" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w " by " h }')
    has "dialog least size" "		program specified minimum size: $size"
    has "dialog largest size" "		program specified maximum size: $size"
    xdotool key --window "$dialog" Return
    answered() { grep -qx "answered Yes" log; }
    wm_until answered || fail "the dialog was not answered: $(cat log)"
else
    fail "the answer dialog did not show"
fi

# Collapsed and expanded by the script, with the messages.
state() { xprop -id "$window" WM_STATE | grep -q "window state: $1"; }
wm_until focused || xdotool windowfocus "$window"
xdotool key F6
collapsed() { grep -qx iconifyStack log && state Iconic; }
wm_until collapsed || fail "set the iconic to true: $(tr '\n' '|' <log), $(xprop -id "$window" WM_STATE)"
: >log
# The script expands it once the test has seen it collapsed.
touch expand
expanded() { grep -qx unIconifyStack log && state Normal && wm_viewable "$window"; }
wm_until expanded || fail "set the iconic to false: $(tr '\n' '|' <log), $(xprop -id "$window" WM_STATE)"
# The window manager's minimise, for comparison, and the engine's end.
: >log
xdotool windowminimize "$window"
minimised() { grep -qx iconifyStack log; }
wm_until minimised || fail "the window manager's minimise: $(tr '\n' '|' <log)"
kill "$pid"
wait "$pid" 2>/dev/null
[ $status = 0 ] || cat out.txt
exit $status
