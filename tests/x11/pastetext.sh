#!/usr/bin/env bash
# Text that other programs offer, taken into a field as a user does on an X
# display, without a window manager and under one: Control-V from the
# clipboard in each form the engine reads (an editor's UTF-8, text/plain,
# Latin-1, a browser's or a word processor's offer beside its HTML or RTF,
# HTML or RTF alone, the engine's styled text), a middle click on another
# program's primary selection, and a drop from another program. The field
# holds the text as it came (its characters beyond the engine's set in
# Unicode runs; the middle click types the engine's text); its text, and
# the clipboardData's and dragData's, are the
# engine's text (what its character set lacks becomes "?"); their HTML is
# the htmlText of a field holding that text, their Unicode the text as it
# came; styled text keeps its fonts, sizes and styles. The stack reads
# `the clipboard` all the while: each new owner is asked, one that comes
# just after none was there too, and another program's copy replaces
# objects the engine copied.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
for tool in xdotool xprop xwininfo $python; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
$python -c "import Xlib" 2>/dev/null || { echo "skipped: python3-xlib is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'wm_stop; xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  set the rect of this stack to 100,100,500,300
  create field "f"
  set the rect of field "f" to 20,20,380,120
  create button "b"
  -- The field's own font, which styles lost on the way would show.
  set the textFont of field "f" to "Helvetica"
  set the textSize of field "f" to 14
  set the script of field "f" to "on dragDrop" & lf & "global gDragged" & lf & \
      "put utf8(the dragData[" & quote & "text" & quote & "]) & lf & the dragData[" & quote & "html" & quote & \
      "] & lf & uniDecode(the dragData[" & quote & "unicode" & quote & "], " & quote & "UTF8" & quote & \
      ") into gDragged" & lf & "pass dragDrop" & lf & "end dragDrop"
  put the windowID of this stack into url ("binfile:" & $DIR & "/window")
  -- Each case: the field empty until the test's action fills it.
  repeat with n = 1 to 30
    global gDragged
    put lf & lf into gDragged
    put empty into field "f"
    if there is a file ($DIR & "/copy-" & n) then copy button "b"
    put empty into url ("binfile:" & $DIR & "/at-" & n)
    -- Asked again and again, whoever owns the clipboard.
    repeat until field "f" is not empty or there is a file ($DIR & "/done")
      get the clipboard
      wait 10 milliseconds with messages
    end repeat
    if there is a file ($DIR & "/done") then exit repeat
    put empty into tStyles
    repeat with i = 1 to the number of chars of field "f"
      put the textFont of char i of field "f", the textSize of char i of field "f", \
          the textStyle of char i of field "f" into line i of tStyles
    end repeat
    put utf8(field "f") & lf & utf8(the clipboardData["text"]) & lf & the clipboardData["html"] & lf & \
        uniDecode(the clipboardData["unicode"], "UTF8") & lf & the htmlText of field "f" & lf & \
        gDragged & lf & uniDecode(the unicodeText of field "f", "UTF8") & lf & the clipboard & lf & \
        tStyles into url ("binfile:" & $DIR & "/got-" & n)
  end repeat
  quit
end startUp

function utf8 pText
  return uniDecode(uniEncode(pText), "UTF8")
end utf8
KS
MAKE=$dir/paste.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        printf '%s: %s:\n got [%s]\nwant [%s]\n' "$wm" "$1" "$2" "$3"
        status=1
    fi
}

# Text with characters past U+00FF that the engine's set has, and one it
# lacks.
text='A–B€C…D“E”F 日'
want='A–B€C…D“E”F ?'
printf '%s' "$text" >utf8.txt
printf 'caf\351 \261 \275' >latin1.txt
printf '<meta charset="utf-8"><b>%s</b>' "$text" >page.html
printf '{\\rtf1\\ansi {\\b A\\u8211?B}}' >doc.rtf
printf 'A–B' >rtf.txt
# The engine's styled text: the text's length, the text, then a table of
# runs (start, height, ascent, family, face, size, colour, host order):
# bold 12 Courier, then underline 18 Courier in red.
$python - <<'PY'
import struct
text = b"Bold12 Under18"
def run(start, face, size, red):
    return struct.pack("=IhhhBxhHHH", start, size + 3, size, 22, face, size, red, 0, 0)
table = struct.pack("=H", 2) + run(0, 1, 12, 0) + run(7, 4, 18, 0xFFFF)
open("styled.bin", "wb").write(struct.pack("=I", len(text)) + text + table)
open("styled.txt", "wb").write(text)
PY

# Each case, with a window manager or without: the engine on the stack,
# the cases in turn.
run_cases() {
rm -f window at-* got-* copy-* done
"$engine" -display "$DISPLAY" paste.wnt >out.txt 2>&1 &
engine_pid=$!
wm_filled window || { echo "$wm: the engine did not start"; cat out.txt; exit 1; }
window=$(cat window)
wm_viewable "$window"
n=0
owner_pid=
# own SELECTION TARGET=FILE...: another program takes the selection.
own() {
    [ -n "$owner_pid" ] && kill "$owner_pid" 2>/dev/null
    rm -f owner.txt
    $python "$here/clipowner.py" "$@" >owner.txt 2>&1 &
    owner_pid=$!
    wm_filled owner.txt && [ "$(cat owner.txt)" = owned ] || { echo "no owner: $(cat owner.txt)"; exit 1; }
}
# act ACTION...: the next case; the action fills the field.
act() {
    n=$((n + 1))
    wm_file "at-$n" || { echo "the engine did not reach case $n"; cat out.txt; exit 1; }
    # Where the window is on the screen (inside the window manager's frame).
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
    "$@"
    wm_filled "got-$n" || { echo "$wm: case $n: nothing pasted"; cat out.txt; return 1; }
    # Lines: the field's text, the clipboardData's text, HTML and Unicode,
    # the field's htmlText, the dragData's text, HTML and Unicode, then each
    # character's font, size and style.
    mapfile -t got <"got-$n"
}
paste() {  # Control-V in the field
    xdotool mousemove $((X + 100)) $((Y + 60)) click 1
    xdotool key ctrl+v
}
middle() { xdotool mousemove $((X + 100)) $((Y + 60)) click 2; }
drop() {  # DATA TYPE...: the drag comes from elsewhere, the pointer too
    local answer
    xdotool mousemove 0 0
    answer=$($python "$here/xdndsource.py" $((X + 100)) $((Y + 60)) "$@" | tr '\n' ' ')
    check "the drop is taken" "$answer" "status accepted finished 1 "
}

# Plain text under each target an editor offers it as: the field, the
# clipboardData's text and its Unicode.
while read -r target file wanted; do
    own CLIPBOARD "$target=$file"
    act paste || { status=1; continue; }
    check "$target: the clipboard" "${got[9]}" text
    case $wanted in
    latin1) wanted='café ± ?'; unicode='café ± ½' ;;
    *) wanted=$want; unicode=$text ;;
    esac
    # The field holds the text as it came; its text, like the
    # clipboardData's, is the engine's.
    check "$target: the field" "${got[8]}" "$unicode"
    check "$target: the clipboardData's text" "${got[1]}" "$wanted"
    check "$target: the clipboardData's HTML is the field's" "${got[2]}" "${got[4]}"
    check "$target: the clipboardData's Unicode" "${got[3]}" "$unicode"
done <<'CASES'
UTF8_STRING utf8.txt text
text/plain;charset=utf-8 utf8.txt text
text/plain utf8.txt text
STRING latin1.txt latin1
CASES

# A browser's and a word processor's offers: the plain text beside HTML
# is what comes in, RTF beside the plain text, and HTML or RTF alone,
# with their styles.
own CLIPBOARD text/html=page.html UTF8_STRING=utf8.txt "text/plain;charset=utf-8=utf8.txt"
act paste && check "beside HTML: the field" "${got[8]}" "$text"
own CLIPBOARD text/rtf=doc.rtf UTF8_STRING=utf8.txt
if act paste; then
    check "beside RTF: the field" "${got[8]}" "A–B"
    check "beside RTF: the style" "${got[10]##*,}" bold
fi
while read -r target file wanted; do
    own CLIPBOARD "$target=$file"
    if act paste; then
        check "$target alone: the field" "${got[8]}" "$(cat "$wanted")"
        check "$target alone: the style" "${got[10]##*,}" bold
    fi
done <<'CASES'
text/html page.html utf8.txt
text/rtf doc.rtf rtf.txt
application/rtf doc.rtf rtf.txt
CASES

# Another program's copy after none was there, and after the engine copied
# objects: what it copied comes in.
kill "$owner_pid" 2>/dev/null
wait "$owner_pid" 2>/dev/null
owner_pid=
ownandpaste() {
    own CLIPBOARD UTF8_STRING=utf8.txt
    paste
}
# The engine copies at the start of the case after the next, before it
# comes to wait.
touch "copy-$((n + 2))"
act ownandpaste && check "after no owner: the field" "${got[8]}" "$text"
act ownandpaste && check "after copied objects: the field" "${got[8]}" "$text"

# Styled text from another copy of the engine keeps its runs.
own CLIPBOARD application/x-wintermoot-styled=styled.bin UTF8_STRING=styled.txt
if act paste; then
    check "styled: the field" "${got[0]}" "Bold12 Under18"
    check "styled: the first run" "${got[10]}" "Courier,12,bold"
    check "styled: the second run" "${got[17]}" "Courier,18,underline"
fi

# Another program's primary selection, at a middle click.
own PRIMARY UTF8_STRING=utf8.txt
act middle && check "primary: the field" "${got[0]}" "$want"

# A drop from another program: the field and the dragData.
act drop "$text" UTF8_STRING "text/plain;charset=utf-8"
check "dropped: the dragData's text" "${got[5]}" "$want"
check "dropped: the dragData's HTML is the field's" "${got[6]}" "${got[4]}"
check "dropped: the dragData's Unicode" "${got[7]}" "$text"
check "dropped: the field's Unicode" "${got[8]}" "$text"

touch done
wait "$engine_pid"
check "engine status" "$?" "0"
[ -n "$owner_pid" ] && kill "$owner_pid" 2>/dev/null
owner_pid=
[ $status = 0 ] || cat out.txt
}

for wm in none openbox; do
    if [ "$wm" = openbox ]; then wm_start || { s=$?; [ $s = 77 ] && break; exit 1; }; fi
    run_cases
    [ "$wm" = openbox ] && wm_stop
done
exit $status
