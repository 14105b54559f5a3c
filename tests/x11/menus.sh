#!/usr/bin/env bash
# The menu bar a stack's window shows: a click on a title opens its menu as
# a window the window manager leaves alone, a click on an item reaches the
# button's "menuPick"; the application icon goes on the stack's window.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
for tool in xdotool xprop xwininfo; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
# The pointer goes back where it was: the checks after this one find the
# display as they expect it.
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  set the rect of this stack to 100,100,400,300
  create group "Menus"
  set the script of group "Menus" to the script of this stack
  create button "File" in group "Menus"
  set the rect of button "File" to 0,0,40,20
  set the text of button "File" to "Open/O"
  create button "Second" in group "Menus"
  set the rect of button "Second" to 40,0,120,20
  set the text of button "Second" to "New" & return & "Save"
  repeat for each item b in "File,Second"
    set the style of button b to "menu"
    set the menuMode of button b to "pulldown"
  end repeat
  set the menubar of this stack to "Menus"
  create image "Icon"
  put numToChar(0) & numToChar(255) & numToChar(0) & numToChar(0) into tPixel
  repeat 400
    put tPixel after tData
  end repeat
  set the rect of image "Icon" to 200,100,220,120
  set the imageData of image "Icon" to tData
  put the vScroll of this stack && the windowId of this stack into url ("binfile:" & $DIR & "/ready")
  wait until there is a file ($DIR & "/icon") with messages
  set the icon to the id of image "Icon"
  put empty into url ("binfile:" & $DIR & "/iconset")
  wait until there is a file ($DIR & "/noicon") with messages
  set the icon to 0
  put empty into url ("binfile:" & $DIR & "/icongone")
  wait until there is a file ($DIR & "/quit") with messages
  quit
end startUp

on menuPick p
  put p && the menuHistory of the target into url ("binfile:" & $DIR & "/picked")
end menuPick
KS
MAKE=$dir/menus.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" menus.wnt >engine.log 2>&1 &
engine_pid=$!
waitfor() {  # file
    wm_file "$1" && return 0
    echo "no $1"
    cat engine.log
    exit 1
}
waitfor ready
read -r strip window <ready
[ -n "$window" ] || { echo "no stack window"; exit 1; }
wm_viewable "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
status=0
# Windows the window manager is told to leave alone that show now.
menuwindows() {
    for id in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        info=$(xwininfo -id "$id")
        grep -q "Override Redirect State: yes" <<<"$info" && grep -q "IsViewable" <<<"$info" && echo "$id"
    done
}
menushown() { [ -n "$(menuwindows)" ]; }
nomenu() { [ -z "$(menuwindows)" ]; }
[ -z "$(menuwindows)" ] || { echo "a menu shows before any click"; status=1; }
xdotool mousemove $((X + 50)) $((Y + 10)) click 1
wm_until menushown || { echo "no menu window after the click on the title"; xwininfo -root -tree; status=1; }
xdotool mousemove $((X + 50)) $((Y + strip + 3 + 20 + 10)) click 1
wm_file picked
[ "$(cat picked 2>/dev/null)" = "Save 2" ] || { echo "pick: [$(cat picked 2>/dev/null)], expected [Save 2]"; status=1; }
wm_until nomenu || { echo "the menu stays after the pick"; status=1; }
# The window's icon property, once the display has it: the image's in two
# sizes, the engine's own (which has a third) without one.
icon() { xprop -id "$window" _NET_WM_ICON; }
hasicon() { icon | grep -q "Icon (64 x 64)" && ! icon | grep -q "Icon (32 x 32)"; }
noicon() { icon | grep -q "Icon (32 x 32)"; }
touch icon
waitfor iconset
wm_until hasicon
icon | grep -q "Icon (64 x 64)" || { echo "no 64 x 64 icon"; icon | head -3; status=1; }
icon | grep -q "Icon (16 x 16)" || { echo "no 16 x 16 icon"; status=1; }
touch noicon
waitfor icongone
wm_until noicon || { echo "the engine's icon is not back after 0"; status=1; }
touch quit
wait $engine_pid
exit $status
