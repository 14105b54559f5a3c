#!/usr/bin/env bash
# Under a window manager, the menu of a button opened by a click (option,
# pulldown, combo box, and a pulldown whose menu is a stack) holds the
# pointer: as it crosses the menu, and the button under the menu beside it,
# that button hears no "mouseEnter" or "mouseLeave". Once Escape has closed
# the menu it hears them again.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
for tool in xdotool xprop xwininfo; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'wm_stop; xdotool mouseup 1 mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
wm_start || exit $?

cat >menus.script <<'KS'
on openStack
  put the windowId of this stack into url ("binfile:" & $DIR & "/window")
end openStack
on mouseEnter
  put "enter" && the short name of the target & lf after url ("binfile:" & $DIR & "/log")
end mouseEnter
on mouseLeave
  put "leave" && the short name of the target & lf after url ("binfile:" & $DIR & "/log")
end mouseLeave
KS
cat >make.ks <<'KS'
on startUp
  create stack "menus"
  set the rect of stack "menus" to 100,100,560,400
  set the script of stack "menus" to url ("binfile:" & $DIR & "/menus.script")
  create stack "items"
  set the mainStack of stack "items" to "menus"
  set the rect of stack "items" to 0,0,90,90
  go stack "items"
  repeat with i = 1 to 3
    create button ("Item" && i)
    set the rect of last button to 0,(i - 1) * 30,90,i * 30
  end repeat
  go stack "menus"
  create button "Under"
  set the rect of button "Under" to 20,80,440,280
  put 20 into x
  repeat for each item tMode in "option,pulldown,combobox,stack"
    create button tMode
    set the style of last button to "menu"
    if tMode is "stack" then
      set the menuMode of last button to "pulldown"
      set the menuName of last button to "items"
    else
      set the menuMode of last button to tMode
      set the text of last button to "Red" & lf & "Green" & lf & "Blue" & lf & "Cyan" & lf & "Magenta"
    end if
    set the rect of last button to x,30,x+90,50
    add 100 to x
  end repeat
  save stack "menus" as ($DIR & "/menus.wnt")
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" -display "$DISPLAY" menus.wnt >out.txt 2>&1 &
engine_pid=$!
wm_filled window || { echo "the engine did not start"; cat out.txt; exit 1; }
window=$(cat window)
wm_viewable "$window"
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
touch log

# The menu: a viewable override-redirect window of the display, other
# than the window manager's own (the window it names in the root's
# _NET_SUPPORTING_WM_CHECK).
menuwindow() {
    local wmcheck
    wmcheck=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ { print $NF }')
    for id in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        [ "$((id))" = "$((wmcheck))" ] && continue
        info=$(xwininfo -id "$id")
        grep -q "Override Redirect State: yes" <<<"$info" && grep -q "IsViewable" <<<"$info" && echo "$id"
    done
}
status=0
n=0
for mode in option pulldown combobox stack; do
    left=$((20 + 100 * n))
    n=$((n + 1))
    # From a bare part of the card onto the button's right end (a combo
    # box's arrow), a click, and the menu. A busy engine may take the
    # release while it still opens the menu and count it twice, which
    # closes the menu at once: the click is then made again.
    menu=
    menushown() { menu=$(menuwindow); [ -n "$menu" ]; }
    for try in 1 2 3; do
        xdotool mousemove $((X + 450)) $((Y + 65)) mousemove $((X + left + 82)) $((Y + 40)) click 1
        wm_until -t 5 menushown && break
    done
    if [ -z "$menu" ]; then
        echo "$mode: no menu after a click"
        status=1
        continue
    fi
    eval "$(xdotool getwindowgeometry --shell "$menu" | sed 's/^/MENU_/')"
    seen=$(wc -l <log)
    # Down the menu, over the button under it, then beside the menu over
    # the same button. (The pauses give a wrong message the time to show;
    # nothing that should happen waits for them.)
    for dy in 5 $((MENU_HEIGHT / 2)) $((MENU_HEIGHT - 3)); do
        xdotool mousemove $((MENU_X + MENU_WIDTH / 2)) $((MENU_Y + dy))
        sleep 0.1
    done
    xdotool mousemove $((X + 200)) $((Y + 260))
    sleep 0.3
    heard=$(tail -n +$((seen + 1)) log | grep -x "\(enter\|leave\) Under")
    [ -z "$heard" ] || { echo "$mode: the button under the open menu heard: $heard"; status=1; }
    xdotool key Escape
    closed() { [ -z "$(menuwindow)" ]; }
    wm_until closed || { echo "$mode: Escape did not close the menu"; status=1; }
    # Closed, the menu holds nothing: the pointer leaves the button and
    # comes back.
    xdotool mousemove $((X + 450)) $((Y + 65)) mousemove $((X + 200)) $((Y + 200))
    entered() { tail -n +$((seen + 1)) log | grep -qx "enter Under"; }
    wm_until entered || { echo "$mode: the button heard no mouseEnter once the menu closed"; status=1; }
done
kill "$engine_pid"
wait "$engine_pid" 2>/dev/null
[ $status = 0 ] || { cat log; cat out.txt; }
exit $status
