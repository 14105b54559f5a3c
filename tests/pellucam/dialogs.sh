#!/usr/bin/env bash
# The answer and ask dialogs of the built Pellucam stack file, run by the
# engine's answer and ask commands in a stamped test program on the headless
# screen: a message sent before each command plays the user, reporting what
# the dialog shows and clicking or typing in it.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
stackfile=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$dir"' EXIT
unset DISPLAY
cd "$dir"

cat >dialogs.script <<'KS'
global gStep

on startUp
  -- The library stacks come with the application's stack file.
  get the short name of stack $PELLUCAM
  send "wntLoadLibraries" to group "wntLibraries" of card 1 of stack $PELLUCAM
  put 0 into gStep
  send "nextCase" to me in 1 millisecond
end startUp

on nextCase
  add 1 to gStep
  send "user" to me in 20 milliseconds
  switch gStep
  case 1
    answer "Hello"
    break
  case 2
    answer "Pick one" with "A" or "B" or "C" or "D" or "E" or "F" or "G" or "H"
    break
  case 3
    answer error "Gone" with "Yes" or "No" titled "Trouble"
    break
  case 4
    answer warning "Sure?" with "Cancel" or "Go on"
    break
  case 5
    answer information "<p>Read <b>this</b></p>" with "Fine"
    break
  case 6
    answer question "Which" with "Red" or "Green"
    break
  case 7
    answer line 1 to 60 of "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x" & return & "x"
    break
  case 8
    ask "Your name?" with "Anna"
    break
  case 9
    ask "Your name?" with "Anna"
    break
  case 10
    ask password "Secret?"
    break
  case 11
    ask password clear "Secret?" with "abc"
    break
  case 12
    answer "Once more" with "OK" or "Cancel"
    break
  default
    quit 0
  end switch
  put gStep & ":" && "it [" & it & "] result [" & the result & "]"
  send "nextCase" to me in 1 millisecond
end nextCase

-- The answer buttons that show, from left to right.
function shown pStack
  repeat with i = 3 to the number of buttons of card 1 of stack pStack
    if the visible of button i of card 1 of stack pStack then
      put the left of button i of card 1 of stack pStack & "," & the short name of button i of card 1 of stack pStack & return after tList
    end if
  end repeat
  sort lines of tList numeric by item 1 of each
  repeat for each line tLine in tList
    put item 2 of tLine & "," after tNames
  end repeat
  return tNames
end shown

-- The layout rules: the buttons 12 pixels from the bottom and right, at
-- least 82 wide; the window at least 400 wide and at most 400 high.
function layout pStack
  put "ok" into tResult
  put the width of stack pStack into w
  put the height of stack pStack into h
  if w < 400 or h > 400 then put "window" && w & "x" & h into tResult
  put w - 12 into tRight
  repeat with i = 3 to the number of buttons of card 1 of stack pStack
    if not the visible of button i of card 1 of stack pStack then next repeat
    if the bottom of button i of card 1 of stack pStack is not h - 12 then put "bottom" && i into tResult
    if the width of button i of card 1 of stack pStack < 82 then put "width" && i into tResult
    put max(tRight, the right of button i of card 1 of stack pStack) into tRight
  end repeat
  if tRight is not w - 12 then put "right" into tResult
  return tResult
end layout

on user
  -- Not shown yet: again a moment later.
  if gStep <= 7 or gStep is 12 then put "answer dialog" into tDialog
  else put "ask dialog" into tDialog
  if the mode of stack tDialog is 0 then
    send "user" to me in 20 milliseconds
    exit user
  end if
  if gStep <= 7 or gStep is 12 then
    put "answer" && gStep & ":" && the mode of stack "answer dialog" && shown("answer dialog") && layout("answer dialog")
  else
    put "ask" && gStep & ":" && the mode of stack "ask dialog" && \
        the visible of field 2 of card 1 of stack "ask dialog" && the visible of field 3 of card 1 of stack "ask dialog"
  end if
  switch gStep
  case 1
    send "mouseUp" to button 3 of card 1 of stack "answer dialog"
    break
  case 2
    send "mouseUp" to button "B" of card 1 of stack "answer dialog"
    break
  case 3
    put "icons" && the icon of button "icon" of card 1 of stack "answer dialog" && the visible of button "icon 2" of card 1 of stack "answer dialog" && the title of stack "answer dialog"
    -- Command and a first letter
    send "commandKeyDown N" to card 1 of stack "answer dialog"
    break
  case 4
    put "icons" && the icon of button "icon" of card 1 of stack "answer dialog"
    send "escapeKey" to card 1 of stack "answer dialog"
    break
  case 5
    put "prompt" && field 1 of card 1 of stack "answer dialog" && the icon of button "icon" of card 1 of stack "answer dialog"
    send "returnKey" to card 1 of stack "answer dialog"
    break
  case 6
    put "icons" && the icon of button "icon" of card 1 of stack "answer dialog"
    send "commandKeyDown ." to card 1 of stack "answer dialog"
    send "mouseUp" to button "Green" of card 1 of stack "answer dialog"
    break
  case 7
    put "scrolls" && the vScrollbar of field 1 of card 1 of stack "answer dialog"
    send "mouseUp" to button 3 of card 1 of stack "answer dialog"
    break
  case 8
    put "default [" & field 2 of card 1 of stack "ask dialog" & "]"
    put "Bob" into field 2 of card 1 of stack "ask dialog"
    -- Return typed in the answer field answers as OK does
    send "returnInField" to field 2 of card 1 of stack "ask dialog"
    break
  case 9
    send "mouseUp" to button "Cancel" of card 1 of stack "ask dialog"
    break
  case 10
    repeat for each char c in "s3 t"
      send "keyDown" && c to field 3 of card 1 of stack "ask dialog"
    end repeat
    send "backspaceKey" to field 3 of card 1 of stack "ask dialog"
    put "stars [" & field 3 of card 1 of stack "ask dialog" & "]"
    send "returnKey" to card 1 of stack "ask dialog"
    break
  case 11
    put "clear [" & field 3 of card 1 of stack "ask dialog" & "]"
    send "mouseUp" to button "OK" of card 1 of stack "ask dialog"
    break
  case 12
    -- only this run's buttons show
    send "mouseUp" to button "OK" of card 1 of stack "answer dialog"
    break
  end switch
end user
KS
cat >make.ks <<'KS'
on startUp
  create stack "dialogtest"
  set the script of stack "dialogtest" to url ("file:" & $SCRIPT)
  save stack "dialogtest" as $MAKE
end startUp
KS
SCRIPT=dialogs.script MAKE=dialogs.wnt "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }
python3 "$here/../../tools/stamp.py" "$engine" dialogs.wnt dialogtest || exit 1

got=$(PELLUCAM="$stackfile" timeout "$(wm_seconds 60)" ./dialogtest 2>&1)
code=$?
want=$(cat <<'OUT'
answer 1: 5 OK, ok
1: it [OK] result []
answer 2: 5 A,B,C,D,E,F,G, ok
2: it [B] result []
answer 3: 5 Yes,No, ok
icons 210092 true Trouble
3: it [No] result []
answer 4: 5 Cancel,Go on, ok
icons 210094
4: it [Cancel] result []
answer 5: 5 Fine, ok
prompt Read this 210093
5: it [Fine] result []
answer 6: 5 Red,Green, ok
icons 210093
6: it [Green] result []
answer 7: 5 OK, ok
scrolls true
7: it [OK] result []
ask 8: 5 true false
default [Anna]
8: it [Bob] result []
ask 9: 5 true false
9: it [] result [Cancel]
ask 10: 5 false true
stars [***]
10: it [ENCRYPTED] result []
ask 11: 5 false true
clear [abc]
11: it [abc] result []
answer 12: 5 OK,Cancel, ok
12: it [OK] result []
OUT
)
want=${want/ENCRYPTED/$(printf 'on startUp\n  put ksencrypt("s3 ")\nend startUp\n' >enc.ks && "$engine" -ui enc.ks)}
status=0
if [ "$got" != "$want" ] || [ $code != 0 ]; then
    echo "exit status $code; the dialogs said:"
    diff <(echo "$want") <(echo "$got")
    status=1
fi
exit $status
