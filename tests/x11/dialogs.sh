#!/usr/bin/env bash
# The standard dialogs on an X display, answered by xdotool as a user would:
# a file typed into the open dialog, a folder, a save dialog's default name,
# a colour, the page setup cancelled and accepted, and the print dialog's
# "PDF file" with the file to write. A script that runs while a dialog is
# up and asks for another gets "Cancel" at once. A dialog program that fails,
# or none at all, gives "Cancel"; texts reach it as single arguments.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
probe=$(readlink -f "$2")
for tool in zenity xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
mkdir sub
touch x.txt
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  if $FAKE is not empty then
    if $FAKE is "several" then
      answer files "Some" with type "C|c" or type "Text|txt"
    else if $FAKE is "sheet" then
      -- once the stack's window is there (openStack)
      exit startUp
    else
      answer file "-p" with "/tmp" with type "Text|txt,text|TEXT" or type "All|*|*" titled ("say" && quote & "hi" & quote && "$(x) `y`")
    end if
    put the result into r
    report $FAKE, it, r
    quit
  end if
  send "second" to me in 300 milliseconds
  answer file "Pick a file" with $DIR with type "Text|txt,text|TEXT" or type "All|*|*"
  put the result into r
  report "file", it, r
  answer folder "Pick a folder" with $DIR
  put the result into r
  report "folder", it, r
  ask file "Save as" with ($DIR & "/new.txt")
  put the result into r
  report "save", it, r
  answer color with "red"
  put the result into r
  report "color", it, r
  answer printer
  put the result into r
  report "cancelled", it, r
  answer printer
  put the result into r
  report "accepted", it, r
  quit
end startUp

on openStack
  if $FAKE is "sheet" then send "sheetFolder" to me
end openStack

on sheetFolder
  answer folder "F" as sheet
  put the result into r
  put "--attach=" & the windowID of this stack into url ("file:" & $DIR & "/window")
  report "sheet", it, r
  quit
end sheetFolder

on second
  answer color
  put "[" & it & "]" && the result into url ("file:" & $DIR & "/second")
end second

on report what, answer, res
  put answer & "|" & res into url ("file:" & $DIR & "/" & what)
end report
KS
MAKE=$dir/dialogs.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        printf '%s:\n got [%s]\nwant [%s]\n' "$1" "$2" "$3"
        status=1
    fi
}
# Waits for the dialog's window, gives it the keyboard and sends it the keys:
# "type:TEXT" types, anything else is a key name. The dialog program is slow
# to come up, and much slower when the suite starts its longest tests at
# once on a busy machine (over 30 seconds was seen for the print dialog's
# probe and program), so the wait is long.
answer() {  # title keys...
    local title=$1 id=
    shift
    found() { id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1); [ -n "$id" ]; }
    if ! wm_until -t 120 found; then
        echo "no window \"$title\""; cat out.txt print.txt 2>/dev/null; exit 1
    fi
    wm_viewable "$id"
    xdotool windowfocus --sync "$id"
    # The keys are paced as a person types: the dialog takes each in turn
    # (the display keeps their order), and its completion of typed names
    # runs between them.
    for k in "$@"; do
        case $k in
        type:*) xdotool type --delay 30 "${k#type:}" ;;
        *) xdotool key "$k" ;;
        esac
        sleep 0.3
    done
}
waitfor() {  # file
    wm_until -t 120 test -e "$1" && return 0
    echo "no $1"; cat out.txt; exit 1
}

"$engine" -display "$DISPLAY" dialogs.wnt >out.txt 2>&1 &
waitfor second
check "a second dialog while the first is up" "$(cat second)" "[] Cancel"
answer "Pick a file" "type:$dir/x.txt" Return
waitfor file
check "answer file" "$(cat file)" "$dir/x.txt|Text"
answer "Pick a folder" "type:$dir/sub/" Return
waitfor folder
check "answer folder" "$(cat folder)" "$dir/sub|"
answer "Save as" Return
waitfor save
check "ask file with a default name" "$(cat save)" "$dir/new.txt|"
answer "Choose a color:" alt+s
waitfor color
check "answer color" "$(cat color)" "255,0,0|"
answer "Page Setup" Escape
waitfor cancelled
check "page setup cancelled" "$(cat cancelled)" "|Cancel"
answer "Page Setup" Tab Tab Tab Return
waitfor accepted
check "page setup accepted" "$(cat accepted)" "|"
wait

"$probe" printdialog >print.txt 2>&1 &
answer "Print" End Return
answer "Save as PDF" "type:$dir/out.pdf" Return
wait
check "print dialog to a PDF file" "$(cat print.txt)" "pdf $dir/out.pdf"
"$probe" printdialog >print.txt 2>&1 &
answer "Print" Escape
wait
check "print dialog cancelled" "$(cat print.txt)" "cancelled"

# A dialog program that answers with a status other than 0 or 1.
mkdir bin none
cat >bin/zenity <<'SH'
#!/bin/sh
printf '%s\n' "$@" >"$DIR/args"
printf "$ANSWER"
exit $STATUS
SH
chmod +x bin/zenity
export ANSWER='/tmp/x.txt\n' STATUS=5
FAKE=failed PATH="$dir/bin:$PATH" "$engine" -display "$DISPLAY" dialogs.wnt >out.txt 2>&1
check "a dialog program that fails" "$(cat failed)" "|Cancel"
check "its arguments" "$(cat args)" "--file-selection
--title=say \"hi\" \$(x) \`y\`
--filename=/tmp/
--file-filter=Text | *.[tT][xX][tT] *.[tT][eE][xX][tT]
--file-filter=All | *"
FAKE=missing PATH="$dir/none" "$engine" -display "$DISPLAY" dialogs.wnt >out.txt 2>&1
check "no dialog program" "$(cat missing)" "|Cancel"
# Several files, one a line; the result names the filter of the first.
ANSWER='/tmp/a b.txt\n/tmp/c.c\n' STATUS=0 FAKE=several PATH="$dir/bin:$PATH" "$engine" -display "$DISPLAY" dialogs.wnt >out.txt 2>&1
check "answer files" "$(cat several)" "/tmp/a b.txt
/tmp/c.c|Text"
check "its arguments" "$(sed -n 2,3p args)" "--title=Some
--multiple"
# As a sheet the dialog belongs to the stack's window.
ANSWER='/tmp\n' STATUS=0 FAKE=sheet PATH="$dir/bin:$PATH" "$engine" -display "$DISPLAY" dialogs.wnt >out.txt 2>&1
check "answer folder as sheet" "$(cat sheet)" "/tmp|"
check "its parent" "$(grep attach args)" "$(cat window)"
exit $status
