#!/usr/bin/env bash
# The built Pellucam stack file: its stacks in order with their ids, the
# library group with its properties and handlers, the dialog icons and the
# cursor images; and the stamped executable carries exactly that file.
set -u
# The application's own stacks, without the engine's library stacks of the
# same names.
export KSNOLIBRARIES=1
engine=$(readlink -f "$1")
stackfile=$(readlink -f "$2")
program=$(readlink -f "$3")
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1:"
        diff <(echo "$3") <(echo "$2")
        status=1
    fi
}

cat >contents.ks <<'KS'
on startUp
  put $PELLUCAM into f
  put the short name of stack f && the id of stack f && the id of card 1 of stack f
  repeat for each line s in the substacks of stack f
    put s & ":" && the id of stack s && the number of cards of stack s && \
        the number of images of card 1 of stack s && the number of buttons of card 1 of stack s && \
        the number of fields of card 1 of stack s
  end repeat
  put the short name of group 1 of card 1 of stack f && the backgroundBehavior of group 1 of card 1 of stack f
  repeat with i = 1 to the number of buttons of group 1 of card 1 of stack f
    put the short name of button i of group 1 of card 1 of stack f & "," after tButtons
  end repeat
  put tButtons
  put the cAppIcon of group 1 of card 1 of stack f && the cSmallAppIcon of group 1 of card 1 of stack f && \
      "[" & the cScriptLibraries of group 1 of card 1 of stack f & "]"
  put "wntCommon handlers" && (the number of lines of the script of button "wntCommon" of group 1 of card 1 of stack f > 100)
  -- the dialogs
  put the short name of button 1 of card 1 of stack "answer dialog" && the short name of button 2 of card 1 of stack "answer dialog"
  repeat with i = 1 to 4
    put the short name of button i of card 1 of stack "ask dialog" & "," after tAsk
  end repeat
  put tAsk
  -- the icons
  repeat for each item tId in "210092,210093,210094,1010"
    put the short name of image id tId of card 1 of stack "wntCopiedIcons" && \
        the width of image id tId of card 1 of stack "wntCopiedIcons" & "," after tIcons
  end repeat
  put tIcons
  -- the cursors: 16 x 16, ids 1 to 40
  put 0 into tGood
  repeat with i = 1 to 40
    if the width of image id i of card 1 of stack "wntMacCursors" is 16 and \
        the height of image id i of card 1 of stack "wntMacCursors" is 16 then add 1 to tGood
  end repeat
  put "cursors" && tGood && the hotSpot of image id 1 of card 1 of stack "wntMacCursors" && \
      the short name of image id 28 of card 1 of stack "wntMacCursors"
  put (the cVersionNo of stack "wntMacCursors" is not empty) && (the cBuildNo of stack "wntMacCursors" is not empty) && \
      the short name of field 1 of card 1 of stack "wntMacCursors"
  put the cExternals of stack "wntExternalLibrary"

  -- The group's handlers: the externals beside the stack file, the
  -- libraries in the message path once, the icon globals.
  global gWntAppIcon, gWntSmallAppIcon
  create stack "extra library"
  set the script of stack "extra library" to "function extraLoaded" & return & "return true" & return & "end extraLoaded"
  set the cScriptLibraries of group 1 of card 1 of stack f to "extra library"
  send "wntSetExternals" to group 1 of card 1 of stack f
  put the externals of stack "wntExternalLibrary"
  send "wntLoadLibraries" to group 1 of card 1 of stack f
  send "wntLoadLibraries" to group 1 of card 1 of stack f
  put the number of lines of the backScripts && gWntAppIcon && gWntSmallAppIcon && the paintCompression
  put wntUnixFromMacPath("Disk:a/b:c") && extraLoaded()
end startUp
KS
got=$(PELLUCAM="$stackfile" "$engine" -ui contents.ks 2>&1)
folder=$(dirname "$stackfile")
check "the stack file" "$got" "Pellucam 1028 1002
leiste: 1023 2 2 2 1
myMenus: 1063 2 0 13 8
answer dialog: 1347 1 0 9 2
ask dialog: 1132 1 0 4 3
wntCopiedIcons: 210094 1 8 0 0
wntMacCursors: 1063 1 40 0 1
wntExternalLibrary: 1002 1 0 0 0
wntLibraries true
wntCommon,wntLibURL,
1010 1010 []
wntCommon handlers true
icon icon 2
icon,icon 2,Cancel,OK,
Error.png 32,Info.png 32,Warning.png 32,Application.png 32,
cursors 40 1,1 hand
true true note
externals/vovavozavoverer.bundle
$folder/externals/vovavozavoverer.bundle
2 1010 1010 png
/Disk/a:b/c true"

# The stamped program is the engine with the stack file appended.
got=$(python3 - "$engine" "$stackfile" "$program" <<'PY'
import sys
engine, stack, program = (open(p, "rb").read() for p in sys.argv[1:])
at = engine.find(b"ZYZYZYZY")
print(program[len(engine):] == stack, program[at + 8:at + 8 + len(str(len(engine)))].decode() == str(len(engine)))
PY
)
check "the stamped program" "$got" "True True"
exit $status
