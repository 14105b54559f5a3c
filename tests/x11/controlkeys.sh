#!/usr/bin/env bash
# Control is the command key: every printable key pressed with it (digits
# and punctuation, with and without Shift) gives "commandKeyDown" the key's
# own character, not the control code the server makes of it (Control-3 is
# Escape there), and picks the menu item whose shortcut that character is.
set -u
engine=$(readlink -f "$1")
command -v xdotool >/dev/null || { echo "skipped: xdotool is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
# The pointer goes back where it was for the checks after this one.
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

# The key as xdotool names it, the character "commandKeyDown" hears, and
# the menu item whose shortcut that is (-: none; "/" cannot be one).
cat >keys <<'KEYS'
ctrl+1 1 K1
ctrl+2 2 K2
ctrl+3 3 K3
ctrl+4 4 K4
ctrl+5 5 K5
ctrl+6 6 K6
ctrl+7 7 K7
ctrl+8 8 K8
ctrl+9 9 K9
ctrl+0 0 K0
ctrl+minus - Minus
ctrl+equal = Equal
ctrl+bracketleft [ BracketLeft
ctrl+bracketright ] BracketRight
ctrl+backslash \ Backslash
ctrl+semicolon ; Semicolon
ctrl+apostrophe ' Apostrophe
ctrl+comma , Comma
ctrl+grave ` Grave
ctrl+slash / -
ctrl+a a LetterA
ctrl+shift+a A LetterA
ctrl+exclam ! Exclam
ctrl+at @ At
ctrl+numbersign # Hash
ctrl+dollar $ Dollar
ctrl+percent % Percent
ctrl+asciicircum ^ Circum
ctrl+asterisk * Star
ctrl+parenleft ( ParenLeft
ctrl+parenright ) ParenRight
ctrl+underscore _ Underscore
ctrl+plus + Plus
ctrl+braceleft { BraceLeft
ctrl+braceright } BraceRight
ctrl+bar | Bar
ctrl+colon : Colon
ctrl+quotedbl " Quote
ctrl+less < Less
ctrl+greater > Greater
ctrl+question ? Question
ctrl+asciitilde ~ Tilde
KEYS
# The menu's items, each with its shortcut, and the log the keys should
# make: what commandKeyDown heard, the item picked, and after each key the
# mark of a plain F5.
: >items
: >want
while read -r key char item; do
    [ "$item" != - ] && ! grep -qx "$item/.*" items && printf '%s/%s\n' "$item" "$char" >>items
    printf 'key:%s\n' "$char" >>want
    [ "$item" != - ] && printf 'pick:%s\n' "$item" >>want
    echo end >>want
done <keys

cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    set the name of this stack to "keys"
    save this stack as $MAKE
  end if
end startUp

on openStack
  set the rect of this stack to 100,100,400,300
  create group "Menus"
  create button "Keys" in group "Menus"
  set the rect of button "Keys" to 0,0,40,20
  set the text of button "Keys" to url ("file:" & $DIR & "/items")
  set the style of button "Keys" to "menu"
  set the menuMode of button "Keys" to "pulldown"
  set the menubar of this stack to "Menus"
  put the windowId of this stack into url ("file:" & $DIR & "/ready")
end openStack

on commandKeyDown pKey
  put "key:" & pKey & return after url ("file:" & $DIR & "/log")
  pass commandKeyDown
end commandKeyDown

on menuPick pItem
  put "pick:" & pItem & return after url ("file:" & $DIR & "/log")
end menuPick

on functionKey pNumber
  if pNumber is 5 then put "end" & return after url ("file:" & $DIR & "/log")
  if pNumber is 6 then quit
end functionKey
KS
MAKE=$dir/keys.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" -display "$DISPLAY" keys.wnt >out.txt 2>&1 &
pid=$!
for _ in $(seq 300); do [ -s ready ] && break; sleep 0.1; done
[ -s ready ] || { echo "the stack did not open"; cat out.txt; exit 1; }
# The keys go to the window under the pointer.
xdotool mousemove --window "$(cat ready)" 150 150
presses=()
while read -r key _; do presses+=("$key" F5); done <keys
xdotool key --delay 20 "${presses[@]}"
count=$(grep -c . keys)
for _ in $(seq 300); do
    [ "$(grep -c '^end$' log 2>/dev/null)" -ge "$count" ] && break
    sleep 0.1
done
xdotool key F6
wait "$pid"
status=0
if ! diff want log >diff.txt; then
    echo "commandKeyDown and menuPick: differences from what is wanted (< wanted, > heard):"
    cat diff.txt
    status=1
fi
exit $status
