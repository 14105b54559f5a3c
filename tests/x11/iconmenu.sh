#!/usr/bin/env bash
# The icon menu, opened from a stack window with the Menu key: the default
# stack's card hears "iconMenuOpening" first (and may fill the menu then),
# the menu shows at the pointer as a window the window manager leaves
# alone, and a click on an item sends "iconMenuPick" with its command text,
# or its label, behind the labels or commands of the items above it. An
# empty icon menu shows nothing.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
for tool in xdotool xwininfo; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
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
  put the windowId of this stack into url ("binfile:" & $DIR & "/ready")
  wait until there is a file ($DIR & "/quit") with messages
  quit
end startUp

on iconMenuOpening
  global gOpened
  add 1 to gOpened
  put gOpened into url ("binfile:" & $DIR & "/opened")
  if gOpened is 1 then set the iconMenu to empty
  else set the iconMenu to "Show All|show" & return & "-" & return & "(Disabled" & return & "Tools" & return & tab & "Zoom|zoom in" & return & tab & "Plain"
end iconMenuOpening

on iconMenuPick pWhich
  put pWhich into url ("binfile:" & $DIR & "/picked")
end iconMenuPick
KS
MAKE=$dir/icon.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" icon.wnt >engine.log 2>&1 &
waitfor() {  # file [count]
    there() { [ -e "$1" ] && { [ -z "${2:-}" ] || [ "$(cat "$1")" = "$2" ]; }; }
    wm_until there "$1" "${2:-}" && return 0
    echo "no $1 ${2:-}"
    cat engine.log
    exit 1
}
waitfor ready
window=$(cat ready)
wm_viewable "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
status=0
menuwindows() {
    for id in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        info=$(xwininfo -id "$id")
        grep -q "Override Redirect State: yes" <<<"$info" && grep -q "IsViewable" <<<"$info" && echo "$id"
    done
}
menushown() { menu=$(menuwindows); [ -n "$menu" ]; }
nomenu() { [ -z "$(menuwindows)" ]; }
pressmenu() {
    xdotool mousemove $((X + 40)) $((Y + 40))
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key --window "$window" Menu
}
# The first opening empties the menu: nothing shows.
pressmenu
waitfor opened 1
sleep 0.3  # time for a wrong menu to show
[ -z "$(menuwindows)" ] || { echo "an empty icon menu shows"; status=1; }
# The second fills it as it opens.
pressmenu
waitfor opened 2
menu=
wm_until menushown || { echo "no menu after the Menu key"; status=1; }
if [ -n "$menu" ]; then
    eval "$(xdotool getwindowgeometry --shell "$(head -n 1 <<<"$menu")" | sed 's/^/M/')"
    [ $((MX - X - 40)) -ge -2 ] && [ $((MX - X - 40)) -le 2 ] || { echo "the menu is not at the pointer: $MX,$MY"; status=1; }
    # Rows: "Show All", the separator, the disabled item, "Tools".
    row=$(( (MHEIGHT - 6 - 8) / 3 ))
    # The disabled item picks nothing.
    xdotool mousemove $((MX + 30)) $((MY + 3 + row + 8 + row / 2)) click 1
    sleep 0.5  # time for a wrong pick to come
    [ ! -e picked ] || { echo "the disabled item picked: $(cat picked)"; status=1; }
    # Tools opens its submenu; its first item is picked.
    xdotool mousemove $((MX + 30)) $((MY + 3 + 2 * row + 8 + row / 2))
    sub=
    subshown() { sub=$(menuwindows | grep -v "$(head -n 1 <<<"$menu")" | head -n 1); [ -n "$sub" ]; }
    if ! wm_until subshown; then
        echo "no submenu"
        status=1
    else
        eval "$(xdotool getwindowgeometry --shell "$sub" | sed 's/^/S/')"
        xdotool mousemove $((SX + 30)) $((SY + 3 + row / 2)) click 1
        waitfor picked
        [ "$(cat picked)" = "Tools|zoom in" ] || { echo "pick: [$(cat picked)], expected [Tools|zoom in]"; status=1; }
        wm_until nomenu || { echo "the menu stays after the pick"; status=1; }
    fi
    # Again: the first item, by its command text.
    rm -f picked
    pressmenu
    waitfor opened 3
    wm_until menushown
    eval "$(xdotool getwindowgeometry --shell "$(head -n 1 <<<"$menu")" | sed 's/^/M/')"
    xdotool mousemove $((MX + 30)) $((MY + 3 + row / 2)) click 1
    waitfor picked
    [ "$(cat picked)" = "show" ] || { echo "pick: [$(cat picked)], expected [show]"; status=1; }
fi
touch quit
wait
exit $status
