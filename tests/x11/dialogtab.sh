#!/usr/bin/env bash
# The keyboard walks the buttons of the answer and ask dialogs from left to
# right, under openbox: the answer dialog's keyboard starts at its default
# (rightmost) button, Tab goes right (from the last button round to the
# first), Shift+Tab left, and Space clicks the button it is on; the ask
# dialog's Tab goes from its text to Cancel, then to OK.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
for tool in xdotool xwininfo; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$(dirname "$engine")/wintermoot-libraries.wnt" ] || { echo "no library stack file beside $engine"; exit 1; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; wm_stop; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

# The keys of each case, the dialog they go to and what it answers.
cases=(
    "answer|space|Yes"
    "answer|Return|Yes"
    "answer|Tab space|Cancel"
    "answer|Tab Tab space|No"
    "answer|Tab Tab Tab space|Yes"
    "answer|shift+Tab space|No"
    "answer|shift+Tab shift+Tab space|Cancel"
    "ask|Tab space|Cancel"
    "ask|Tab Tab space|OK typed"
    "ask|Tab shift+Tab Return|OK typed"
)

cat >tab.script <<'KS'
-- One dialog after another, as the test asks for them: the dialog that
-- shows is told in dialog.N, what it answered is logged.
on openStack
  send "nextDialog 1" to me in 10 milliseconds
end openStack

on nextDialog n
  if there is not a file ($DIR & "/case." & n) then
    send "nextDialog" && n to me in 50 milliseconds
    exit nextDialog
  end if
  put url ("file:" & $DIR & "/case." & n) into tKind
  if tKind is "quit" then quit
  send "tellWindow" && n & comma & tKind to me in 50 milliseconds
  if tKind is "ask" then
    ask "Name?" with "typed"
    if the result is "Cancel" then put "Cancel" into tAnswer
    else put "OK" && it into tAnswer
  else
    answer "Save changes?" with "Cancel" or "No" or "Yes"
    put it into tAnswer
  end if
  put tAnswer & lf after url ("file:" & $DIR & "/log")
  send "nextDialog" && n + 1 to me in 10 milliseconds
end nextDialog

on tellWindow n, pKind
  put pKind && "dialog" into tName
  if there is not a stack tName then
    send "tellWindow" && n & comma & pKind to me in 50 milliseconds
    exit tellWindow
  end if
  if the mode of stack tName is 0 or the windowID of stack tName is empty then
    send "tellWindow" && n & comma & pKind to me in 50 milliseconds
    exit tellWindow
  end if
  put the windowID of stack tName into url ("file:" & $DIR & "/dialog." & n)
end tellWindow
KS
cat >make.ks <<'KS'
on startUp
  create stack "tab"
  set the rect of stack "tab" to 100,100,400,300
  set the script of stack "tab" to url ("file:" & $DIR & "/tab.script")
  save stack "tab" as ($DIR & "/tab.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }
wm_start || exit $?

"$engine" -display "$DISPLAY" tab.wnt >out.txt 2>&1 &
pid=$!
touch log
status=0
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r kind keys want <<<"$c"
    n=$((n + 1))
    printf '%s' "$kind" >"case.$n"
    if ! wm_filled "dialog.$n" || ! wm_viewable "$(cat "dialog.$n")"; then
        echo "case $n: the $kind dialog did not show"
        cat out.txt
        exit 1
    fi
    window=$(cat "dialog.$n")
    focused() { xdotool getwindowfocus | grep -qx "$((window))"; }
    wm_until focused || xdotool windowfocus "$window"
    # shellcheck disable=SC2086
    xdotool key --delay 50 $keys
    answered() { [ "$(grep -c . log)" -ge "$n" ]; }
    if ! wm_until answered; then
        echo "$kind dialog, keys $keys: no answer"
        cat out.txt
        exit 1
    fi
    got=$(sed -n "${n}p" log)
    [ "$got" = "$want" ] || { echo "$kind dialog, keys $keys: got [$got], want [$want]"; status=1; }
done
printf quit >"case.$((n + 1))"
wait "$pid" || { echo "engine status $?"; cat out.txt; status=1; }
exit $status
