#!/usr/bin/env bash
# The primary selection on an X display with xclip and xdotool as the other
# clients: text another program selected goes into a field at a middle
# click, its characters beyond the engine's set in Unicode runs, and plain
# text clicked in after such a run keeps its characters, at each of two
# quick clicks; text selected in a field with the mouse, or by a script, is
# offered to others, Unicode runs as their characters.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
for tool in xclip xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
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
  go stack (the short name of this stack)
  set the rect of this stack to 100,100,500,400
  create field "f"
  set the rect of field "f" to 20,20,320,120
  put "ab" into field "f"
  -- Where the end of the first line is on the screen.
  put (item 1 of the rect of this stack + 200) & "," & (item 2 of the rect of this stack + 36) into url ("binfile:" & $DIR & "/at")
  put the windowID of this stack into url ("binfile:" & $DIR & "/window")
  -- until the middle click has pasted (or the test gives up)
  put empty into url ("binfile:" & $DIR & "/at-ready")
  wait until field "f" is not "ab" or there is a file ($DIR & "/go-ready") with messages
  put uniDecode(the unicodeText of field "f", "UTF8") into url ("binfile:" & $DIR & "/pasted")
  -- Plain text clicked in twice where the Unicode run ends.
  step "wide"
  wait until the number of lines of field "f" > 2 or there is a file ($DIR & "/go-boundary") with messages
  put uniDecode(the unicodeText of field "f", "UTF8") into url ("binfile:" & $DIR & "/boundary")
  step "selected"
  put "abc" into field "f"
  select char -3 to -1 of field "f"
  step "script"
  set the unicodeText of field "f" to uniEncode("x" & numToChar(10) & url ("binfile:" & $DIR & "/wide.txt"), "UTF8")
  select line 2 of field "f"
  step "unicode"
  quit
end startUp
on step what
  put empty into url ("binfile:" & $DIR & "/at-" & what)
  wait until there is a file ($DIR & "/go-" & what) with messages
end step
KS
printf 'Grüße Αβγ' >wide.txt
MAKE=$dir/primary.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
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
primary() { xclip -selection primary -o 2>/dev/null; }
# The primary selection, once it starts with the text (or the deadline has
# passed).
primaryis() { [ "$(primary | head -c ${#1})" = "$1" ]; }

"$engine" -display "$DISPLAY" primary.wnt >out.txt 2>&1 &
engine_pid=$!
reach ready
IFS=, read -r x y <at
wm_viewable "$(cat window)"
printf 'xy Αβ' | xclip -selection primary -i
xdotool mousemove "$x" "$y" click 2
wm_file pasted || touch go-ready
reach wide
check "a middle click pastes the primary selection" "$(cat pasted)" "abxy Αβ"
touch go-wide
printf 'c\nd' | xclip -selection primary -i
# Each click pastes, the second however quickly it follows.
xdotool mousemove "$x" "$y" click --repeat 2 --delay 50 2
wm_file boundary || touch go-boundary
reach selected
check "two middle clicks after a Unicode run" "$(cat boundary)" "abxy Αβcc
d
d"
# A drag over the first two characters selects them for other programs.
left=$((x - 180))
xdotool mousemove "$left" "$y" mousedown 1 mousemove $((left + 8)) "$y" mousemove $((left + 40)) "$y" mouseup 1
wm_until primaryis ab
check "the field's selection is the primary one" "$(primary | head -c 2)" "ab"
touch go-selected
reach script
wm_until primaryis abc
check "a script's selection is the primary one" "$(primary)" "abc"
touch go-script
reach unicode
wholly() { [ "$(primary)" = "$1" ]; }
wm_until wholly "Grüße Αβγ"
check "a selection of Unicode runs is the primary one" "$(primary)" "Grüße Αβγ"
touch go-unicode
wait "$engine_pid"
check "engine status" "$?" "0"
exit $status
