#!/usr/bin/env bash
# An execution error in a handler that a click runs, in a window, and a
# script that a click finds does not compile: when no handler takes
# "errorDialog", the engine writes the error's line to standard error as a
# run without a user interface does, and shows it in the answer dialog with
# an "OK" button. A stack that handles "errorDialog", or a script that
# locked the error dialogs, takes the error itself: nothing is said and no
# dialog shows. Under a window manager, as a user meets it.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
command -v xdotool >/dev/null || { echo "skipped: xdotool is not installed"; exit 77; }
[ -f "$(dirname "$engine")/wintermoot-libraries.wnt" ] || { echo "no library stack file beside $engine"; exit 1; }
dir=$(cd "$(mktemp -d)" && pwd -P)
# The pointer goes back where it was for the checks after this one.
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'wm_stop; xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
wm_start || exit $?

cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    set the name of this stack to "errors"
    set the rect of this stack to 100,100,400,300
    create button "Go"
    set the rect of button "Go" to 20,20,120,60
    set the script of button "Go" to "on mouseUp" & return & "  put 1/0 into x" & return & "end mouseUp"
    create button "Locked"
    set the rect of button "Locked" to 20,80,120,120
    set the script of button "Locked" to "on mouseUp" & return & "  set the lockErrorDialogs to true" \
        & return & "  put 1/0 into x" & return & "end mouseUp"
    create button "Broken"
    set the rect of button "Broken" to 140,20,240,60
    set the script of button "Broken" to "on mouseUp" & return & "  put (1 +" & return & "end mouseUp"
    save this stack as $MAKE
    exit startUp
  end if
end startUp

on openStack
  put the windowId of this stack into url ("file:" & $DIR & "/window")
  send "watch" to me in 50 milliseconds
end openStack

-- While the test runs: the answer dialog, once it shows, tells its text,
-- its window and where its OK button is; a file from the test quits.
on watch
  if there is a stack "answer dialog" and the mode of stack "answer dialog" is not 0 \
      and there is not a file ($DIR & "/dialog") then
    put the windowId of stack "answer dialog" && item 1 of the loc of button "OK" of card 1 of stack "answer dialog" \
        && item 2 of the loc of button "OK" of card 1 of stack "answer dialog" & return \
        & the text of field 1 of card 1 of stack "answer dialog" into url ("file:" & $DIR & "/dialog")
  end if
  if there is a file ($DIR & "/quit") then
    -- The error's report, posted before this, has had its turn: a dialog
    -- it showed would be open around this very handler.
    send "finish" to me in 0 milliseconds
    exit watch
  end if
  send "watch" to me in 50 milliseconds
end watch

on finish
  put the mode of stack "answer dialog" into url ("file:" & $DIR & "/finished")
  quit
end finish

on errorDialog pErrors, pParseErrors
  if $CASE is not "handled" then pass errorDialog
  put pErrors & pParseErrors into url ("file:" & $DIR & "/handled")
end errorDialog
KS
MAKE=$dir/handling.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
# The same stack without a handler of "errorDialog".
sed '/^on errorDialog/,/^end errorDialog$/d' make.ks >plain.ks
MAKE=$dir/plain.wnt "$engine" -ui plain.ks || { echo "could not make the plain stack"; exit 1; }

waitfor() {  # file
    for _ in $(seq 300); do [ -s "$1" ] && return 0; sleep 0.1; done
    return 1
}
status=0
fail() {
    echo "$CASE: $1"
    echo "standard error:"
    cat err.txt
    status=1
}
# Ends the run: the stack quits once the error's report has had its turn,
# saying whether a dialog is open then.
finish() {
    touch quit
    waitfor finished || fail "the stack did not finish"
    [ "$(cat finished 2>/dev/null)" = 0 ] || fail "a dialog is still open"
    wait "$pid"
}

# Case, stack file, the button's place in the window, and whether the
# engine says the error.
go="Script execution error at line 2, column 7: /: division by zero in button \"Go\" of card id 1002"
broken="Script parsing error at line 2, column 8: the expression ends, or \")\" comes, where an operand is expected in button \"Broken\" of card id 1002"
while read -r CASE file x y said; do
    export CASE
    rm -f window dialog quit finished handled
    "$engine" -display "$DISPLAY" "$file" >out.txt 2>err.txt &
    pid=$!
    if ! waitfor window; then
        fail "no window"
        kill "$pid"
        continue
    fi
    xdotool mousemove --window "$(cat window)" "$x" "$y" click 1
    if [ "$said" = no ]; then
        [ "$CASE" = handled ] && { waitfor handled || fail "the stack's handler heard nothing"; }
        finish
        [ -s err.txt ] && fail "something on standard error"
        continue
    fi
    if waitfor dialog; then
        read -r id bx by <dialog
        text=$(sed 1d dialog)
        xdotool mousemove --window "$id" "$bx" "$by" click 1
    else
        fail "no dialog"
        text=
    fi
    finish
    line=$(cat err.txt)
    line=${line//$engine/wintermoot}
    if [ "$x" = 190 ]; then want=$broken; else want=$go; fi
    want="wintermoot: $want of stack \"$dir/$file\""
    [ "$line" = "$want" ] || fail "standard error: want [$want]"
    [ "$text" = "${line#wintermoot: }" ] || fail "the dialog says [$text], standard error [$line]"
done <<'CASES'
plain plain.wnt 70 40 yes
passed handling.wnt 70 40 yes
handled handling.wnt 70 40 no
locked plain.wnt 70 100 no
parse plain.wnt 190 40 yes
handled handling.wnt 190 40 no
CASES
exit $status
