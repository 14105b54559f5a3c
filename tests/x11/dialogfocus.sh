#!/usr/bin/env bash
# The stack under a dialog takes the pointer and the keys again as soon as
# the dialog has closed: the answer and ask dialogs of the library stacks,
# closed by a click on OK, by the Return key and by a click on OK after the
# window manager's close (WM_DELETE_WINDOW, sent by the probe as a window
# manager sends it), each followed by a click on a button of the stack and
# a key typed into it; without a window manager and under openbox, whose
# focus events for the dialog may come after it has gone. The window
# manager's close does nothing: a dialog has no close box and waits for a
# choice.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
probe=$(readlink -f "$2")
for tool in xdotool xwininfo; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$(dirname "$engine")/wintermoot-libraries.wnt" ] || { echo "no library stack file beside $engine"; exit 1; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >under.script <<'KS'
-- The dialogs of $CASES, one after the other: each starts when the stack
-- hears the key "n", after the test has clicked its button.
on openStack
  put the windowID of this stack into url ("file:" & $DIR & "/stack")
  send "run" to me in 50 milliseconds
end openStack

on run
  global gCase
  add 1 to gCase
  if gCase > the number of items of $CASES then
    quit
  end if
  send "tellWindow" to me in 50 milliseconds
  if item gCase of $CASES is "answer" then
    answer "Hello" with "OK"
  else
    ask "Name?" with "Bo"
  end if
  put gCase & ":" & it & "|" & the result & return after url ("file:" & $DIR & "/log")
end run

-- Once the dialog waits: its window and where its OK button is.
on tellWindow
  global gCase
  put item gCase of $CASES && "dialog" into tName
  if there is not a stack tName then
    send "tellWindow" to me in 50 milliseconds
    exit tellWindow
  end if
  if the mode of stack tName is 0 or the windowID of stack tName is empty then
    send "tellWindow" to me in 50 milliseconds
    exit tellWindow
  end if
  put the windowID of stack tName && the loc of button "OK" of card 1 of stack tName into tLine
  put tLine into url ("file:" & $DIR & "/window." & gCase)
end tellWindow

on mouseUp
  put "mouseUp" && the short name of the target && the mouseStack & return after url ("file:" & $DIR & "/log")
end mouseUp

on keyDown pKey
  put "key" && pKey & return after url ("file:" & $DIR & "/log")
  if pKey is "n" then send "run" to me in 10 milliseconds
end keyDown
KS
cat >make.ks <<'KS'
on startUp
  create stack "under"
  set the rect of stack "under" to 100,100,500,400
  set the script of stack "under" to url ("file:" & $DIR & "/under.script")
  set the defaultStack to "under"
  create button "B"
  set the rect of button "B" to 20,20,120,60
  save stack "under" as ($DIR & "/under.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }

status=0
fail() {
    echo "$wm, case $i ($how): $1"
    echo "log:"
    cat log 2>/dev/null
    echo "standard error:"
    cat err.txt
    status=1
}
# How each dialog closes, and what it answers.
hows=(click key wm click key wm)
kinds=answer,answer,answer,ask,ask,ask
wants=("OK|" "OK|" "OK|" "Bo|" "Bo|" "Bo|")
count() { grep -c -- "$1" log 2>/dev/null; }
atleast() { [ "$(count "$1")" -ge "$2" ]; }

for wm in none openbox; do
    if [ "$wm" = openbox ]; then
        wm_start || { s=$?; [ $s = 77 ] && break; exit 1; }
    fi
    rm -f log stack window.*
    CASES=$kinds "$engine" -display "$DISPLAY" under.wnt >out.txt 2>err.txt &
    pid=$!
    wm_filled stack || { i=0 how=start; fail "no stack window"; break; }
    stackid=$(cat stack)
    for i in 1 2 3 4 5 6; do
        how=${hows[$((i - 1))]}
        wm_filled "window.$i" || { fail "no dialog"; break; }
        read -r id loc <"window.$i"
        wm_viewable "$id" || { fail "the dialog does not show"; break; }
        case $how in
        click) xdotool mousemove --window "$id" "${loc%,*}" "${loc#*,}" click 1 ;;
        key)
            # A key reaches the dialog once it holds the keyboard: the
            # focus comes after the window shows, and a key typed at the
            # stack under it goes nowhere.
            focused() { xdotool getwindowfocus | grep -qx "$((id))"; }
            wm_until focused || { fail "the dialog never took the keyboard"; break; }
            xdotool key Return
            # On a machine loaded far beyond its cores a Return typed into
            # a dialog that has just taken the keyboard is now and then
            # lost (seen about once in twenty runs, not yet explained); a
            # user presses it again, and so does the test, saying so.
            if ! wm_until -t 10 grep -qs "^$i:" log && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
                echo "note: case $i ($how): a second Return was needed"
                xdotool key Return
            fi
            ;;
        wm)
            "$probe" wmclose "$id"
            xdotool mousemove --window "$id" "${loc%,*}" "${loc#*,}" click 1
            ;;
        esac
        wm_until grep -qs "^$i:" log || { fail "the dialog did not close"; break; }
        got=$(sed -n "s/^$i://p" log)
        [ "$got" = "${wants[$((i - 1))]}" ] || fail "it|result: got [$got], want [${wants[$((i - 1))]}]"
        # The stack under it hears a click and a key at once. The clicks
        # of two cases fall apart: two quick clicks on one spot are a
        # double click, which sends no mouseUp.
        xdotool mousemove --window "$stackid" $((30 + 60 * (i % 2))) 40 click 1
        wm_until atleast "^mouseUp B under$" "$i" || { fail "the click on the stack went nowhere"; break; }
        xdotool key n
        wm_until atleast "^key n$" "$i" || { fail "the key went nowhere"; break; }
    done
    wm_until -t 30 sh -c "! kill -0 $pid 2>/dev/null" || { i=6 how=end; fail "the engine did not quit"; }
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$wm" = openbox ] && wm_stop
done
exit $status
