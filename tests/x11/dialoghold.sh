#!/usr/bin/env bash
# A dialog holds the stacks under it until the user answers it, without a
# window manager and under openbox:
#  close  the window manager's close asks "Save changes?" (the result of a
#         handler, which the dialog shows as its prompt); a second close
#         while the question waits, a click and a key sent to the stack
#         reach nothing; the user's Cancel keeps the stack, which takes
#         clicks again, and "Don't save" closes it;
#  keys   Return held down in a dialog that closes on it never answers the
#         next one, nor does the Return an automation tool sends to the
#         dialog's window (pressed through the keyboard, let go by an event
#         sent to the window once the dialog has gone);
#  file   the system file dialog belongs to the stack's window (it is
#         transient for it), and the stack takes no click or key until the
#         dialog has closed.
# The clicks and keys that must not arrive are sent to the stack's window
# (the dialogs may cover it on the screen); each case ends with a real
# click that must arrive, after which nothing that came before can still
# come.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
probe=$(readlink -f "$2")
for tool in xdotool xwininfo xprop; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$(dirname "$engine")/wintermoot-libraries.wnt" ] || { echo "no library stack file beside $engine"; exit 1; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'xdotool keyup Return 2>/dev/null; kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >holder.script <<'KS'
on openStack
  put the windowID of this stack into url ("file:" & $DIR & "/stack")
  if $CASE is "keys" then send "twice" to me in 50 milliseconds
  if $CASE is "file" then send "pickFile" to me in 50 milliseconds
end openStack

on closeStackRequest
  heard "request"
  tellDialog
  changes
  answer the result with "Cancel" or "Don't save" or "Save"
  heard "answered" && it
  if it is "Cancel" then exit closeStackRequest
  pass closeStackRequest
end closeStackRequest

on twice
  repeat with i = 1 to 2
    tellDialog
    answer "First?" with "OK"
    heard "first" && it
    tellDialog
    answer "Save changes?" with "Cancel" or "Save"
    heard "second" && it
  end repeat
end twice

on changes
  return "Save changes?"
end changes

on pickFile
  answer file "Pick a file"
  heard "file [" & it & "]" && the result
end pickFile

on mouseUp
  heard "mouseUp" && the short name of the target
end mouseUp

on keyDown pKey
  heard "key" && pKey
end keyDown

on closeStack
  heard "closeStack"
end closeStack

on heard pWhat
  put pWhat & return after url ("file:" & $DIR & "/log")
end heard

-- Once the next answer dialog waits: its window and where its buttons are,
-- in dialog.1, dialog.2 ...
on tellDialog
  global gDialogs
  add 1 to gDialogs
  send "tellWindow" && gDialogs to me in 50 milliseconds
end tellDialog

on tellWindow pNumber
  put "answer dialog" into tName
  if there is not a stack tName then
    send "tellWindow" && pNumber to me in 50 milliseconds
    exit tellWindow
  end if
  if the mode of stack tName is 0 or the windowID of stack tName is empty then
    send "tellWindow" && pNumber to me in 50 milliseconds
    exit tellWindow
  end if
  put the windowID of stack tName & return & "prompt:" & field 1 of card 1 of stack tName into tLine
  repeat with i = 3 to the number of buttons of card 1 of stack tName
    if the visible of button i of card 1 of stack tName then
      put return & the short name of button i of card 1 of stack tName & ":" & \
          the loc of button i of card 1 of stack tName after tLine
    end if
  end repeat
  put tLine into url ("file:" & $DIR & "/dialog." & pNumber)
end tellWindow
KS
cat >make.ks <<'KS'
on startUp
  create stack "holder"
  set the rect of stack "holder" to 100,100,500,400
  set the script of stack "holder" to url ("file:" & $DIR & "/holder.script")
  set the defaultStack to "holder"
  create button "B"
  set the rect of button "B" to 20,20,120,60
  save stack "holder" as ($DIR & "/holder.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }

status=0
fail() {
    echo "$wm, $CASE: $1"
    echo "log:"
    cat log 2>/dev/null
    echo "standard error:"
    cat err.txt
    status=1
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
logis() { [ "$(tr '\n' '|' 2>/dev/null <log)" = "$1" ]; }
# Waits until the log is what is given (lines joined by "|", one at the end).
waitlog() {
    wm_until logis "$1" || { fail "log: want [$1]"; return 1; }
}
# The window of the dialog that waits as the nth, once it shows: in dialog.
dialogwindow() {
    wm_filled "dialog.$1" || { fail "no dialog $1"; return 1; }
    dialog=$(head -n 1 "dialog.$1")
    wm_viewable "$dialog" || { fail "dialog $1 does not show"; return 1; }
}
# Clicks the named button of the nth dialog as a user does.
clickbutton() {  # n name
    local loc
    dialogwindow "$1" || return 1
    loc=$(sed -n "s/^$2://p" "dialog.$1")
    xdotool mousemove --window "$dialog" "${loc%,*}" "${loc#*,}" click 1
}
# What must not reach the stack: a click and a key sent to its window.
sendinput() {
    xdotool mousemove --window "$1" 50 40 click --window "$1" 1
    xdotool key --window "$1" x
}
# A real click on the stack's button.
clickstack() {
    xdotool mousemove --window "$1" 70 40 click 1
}

closecase() {
    "$probe" wmclose "$stack"
    dialogwindow 1 || return
    grep -qx "prompt:Save changes?" dialog.1 || fail "the dialog's prompt: $(grep prompt: dialog.1)"
    "$probe" wmclose "$stack"
    sendinput "$stack"
    clickbutton 1 Cancel
    waitlog "request|answered Cancel|" || return
    viewable "$stack" || fail "the stack went"
    clickstack "$stack"
    waitlog "request|answered Cancel|mouseUp B|" || return
    "$probe" wmclose "$stack"
    clickbutton 2 "Don't save"
    waitlog "request|answered Cancel|mouseUp B|request|answered Don't save|closeStack|" || return
    wm_until sh -c "! kill -0 $pid 2>/dev/null" || fail "the engine did not end with its last window"
}

keyscase() {
    local how first want
    # Held down through the keyboard, then as a tool sends it.
    for how in held sent; do
        first=$( [ $how = held ] && echo 1 || echo 3 )
        dialogwindow $first || return
        xdotool windowfocus --sync "$dialog"
        if [ $how = held ]; then
            xdotool keydown Return
            want="first OK|"
        else
            xdotool key --window "$dialog" Return
            want="first OK|second Cancel|first OK|"
        fi
        waitlog "$want" || return
        dialogwindow $((first + 1)) || return
        # The keyboard repeats a key held down after about two thirds of a
        # second: time for a repeat to answer the dialog, which must not
        # happen.
        sleep 2
        logis "$want" || { fail "the second dialog answered by itself ($how)"; return; }
        xdotool keyup Return
        clickbutton $((first + 1)) Cancel
        waitlog "${want}second Cancel|" || return
    done
}

filecase() {
    local zen= owner
    found() { zen=$(xdotool search --onlyvisible --name "^Pick a file\$" 2>/dev/null | head -n 1); [ -n "$zen" ]; }
    wm_until -t 120 found || { fail "no file dialog"; return; }
    transient() {
        owner=$(xprop -id "$zen" WM_TRANSIENT_FOR 2>/dev/null | awk '/window id/ { print $NF }')
        [ -n "$owner" ] && [ $((owner)) = "$stack" ]
    }
    wm_until transient || fail "the file dialog is transient for [$owner], not the stack ($stack)"
    sendinput "$stack"
    xdotool windowfocus --sync "$zen"
    xdotool key Escape
    waitlog "file [] Cancel|" || return
    clickstack "$stack"
    waitlog "file [] Cancel|mouseUp B|"
}

for wm in none openbox; do
    if [ "$wm" = openbox ]; then
        wm_start || { s=$?; [ $s = 77 ] && break; exit 1; }
    fi
    for CASE in close keys file; do
        export CASE
        if [ $CASE = file ] && ! command -v zenity >/dev/null; then
            echo "$wm, file: skipped: zenity is not installed"
            continue
        fi
        rm -f log stack dialog.*
        "$engine" -display "$DISPLAY" holder.wnt >out.txt 2>err.txt &
        pid=$!
        if wm_filled stack && wm_viewable "$(cat stack)"; then
            stack=$(cat stack)
            ${CASE}case
        else
            fail "no stack window"
        fi
        xdotool keyup Return
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        grep -qv "exiting on signal" err.txt && fail "something on standard error"
    done
    [ "$wm" = openbox ] && wm_stop
done
exit $status
