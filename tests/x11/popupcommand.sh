#!/usr/bin/env bash
# The popup command opens a button's menu as a contextual menu, without a
# window manager and under openbox:
#  press  a mouseDown handler pops the menu up at the pointer; the object
#         pressed hears its mouse-up at once, the menu follows the button
#         still held, and letting go over an item sends menuPick to the
#         button whose menu it is;
#  at     a keyDown handler pops it up at a point of the stack under the
#         pointer; a click on an item picks it.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
for tool in xdotool xwininfo; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'xdotool mouseup 1 mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
cat >popup.script <<'KS'
on openStack
  put the windowId of this stack into url ("file:" & $DIR & "/ready")
end openStack
on mouseDown
  if the short name of the target is "Context" then pass mouseDown
  heard "mouseDown" && the short name of the target
  popup button "Context"
end mouseDown
on mouseUp
  heard "mouseUp" && the short name of the target
end mouseUp
on keyDown pKey
  if pKey is "p" then popup button "Context" at 150,120
end keyDown
on menuPick pItem
  heard "menuPick" && the short name of the target && pItem
end menuPick
on heard pWhat
  put pWhat & return after url ("file:" & $DIR & "/log")
end heard
KS
cat >make.ks <<'KS'
on startUp
  create stack "popup"
  set the rect of stack "popup" to 100,100,400,300
  set the script of stack "popup" to url ("file:" & $DIR & "/popup.script")
  go stack "popup"
  create button "Pressed"
  set the rect of button "Pressed" to 20,20,120,60
  -- A pulldown until the command makes it a popup; it never shows.
  create button "Context"
  set the style of button "Context" to "menu"
  set the menuMode of button "Context" to "pulldown"
  set the text of button "Context" to "One" & return & "Two" & return & "Three"
  set the rect of button "Context" to 200,10,280,30
  set the visible of button "Context" to false
  save stack "popup" as ($DIR & "/popup.wnt")
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }

status=0
fail() {
    echo "$wm, $case: $1"
    echo "log:"
    cat log 2>/dev/null
    status=1
}
logis() { [ "$(tr '\n' '|' 2>/dev/null <log)" = "$1" ]; }
# The place and size of a window on the screen, in X, Y, WIDTH and HEIGHT
# (xdotool's geometry of a window in a frame is off by the frame).
place() {  # window [prefix]
    eval "$(xwininfo -id "$1" | awk -v p="${2:-}" '
        /Absolute upper-left X/ { print p "X=" $NF }
        /Absolute upper-left Y/ { print p "Y=" $NF }
        /Width:/ { print p "WIDTH=" $NF }
        /Height:/ { print p "HEIGHT=" $NF }')"
}
# The menu: a viewable window the window manager leaves alone (other than
# the one of a pixel that openbox keeps off the screen).
menuwindow() {
    local id info
    for id in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        info=$(xwininfo -id "$id")
        grep -q "Override Redirect State: yes" <<<"$info" && grep -q "IsViewable" <<<"$info" &&
            ! grep -q "Width: 1$" <<<"$info" && echo "$id"
    done
}
menu=
menushown() { menu=$(menuwindow); [ -n "$menu" ]; }
# Waits for the menu, its place in MENU_X and MENU_Y, and checks that its
# top-left corner is at x, y.
menuat() {  # x y
    wm_until menushown || { fail "no menu"; return 1; }
    place "$menu" MENU_
    [ "$MENU_X,$MENU_Y" = "$1,$2" ] || fail "the menu is at $MENU_X,$MENU_Y, not at $1,$2"
}

for wm in none openbox; do
    if [ "$wm" = openbox ]; then
        wm_start || { s=$?; [ $s = 77 ] && break; exit 1; }
    fi
    for case in press at; do
        rm -f ready log
        "$engine" -display "$DISPLAY" popup.wnt >out.txt 2>err.txt &
        pid=$!
        if wm_filled ready && wm_viewable "$(cat ready)"; then
            place "$(cat ready)"
            case $case in
            press)
                xdotool mousemove $((X + 50)) $((Y + 40)) mousedown 1
                if menuat $((X + 50)) $((Y + 40)); then
                    # The second of three items; the release comes after the
                    # move, in the order the display sends them.
                    xdotool mousemove $((MENU_X + MENU_WIDTH / 2)) $((MENU_Y + MENU_HEIGHT / 2))
                fi
                xdotool mouseup 1
                want="mouseDown Pressed|mouseUp Pressed|menuPick Context Two|"
                ;;
            at)
                xdotool mousemove $((X + 20)) $((Y + 150))
                xdotool key --window "$(cat ready)" p
                if menuat $((X + 150)) $((Y + 120)); then
                    xdotool mousemove $((MENU_X + MENU_WIDTH / 2)) $((MENU_Y + MENU_HEIGHT * 5 / 6)) click 1
                fi
                want="menuPick Context Three|"
                ;;
            esac
            wm_until logis "$want" || fail "log: want [$want]"
            # The menu has gone.
            gone() { ! menushown; }
            wm_until gone || fail "the menu still shows"
        else
            fail "no stack window"
        fi
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        grep -v "exiting on signal" err.txt && fail "something on standard error"
    done
    [ "$wm" = openbox ] && wm_stop
done
exit $status
