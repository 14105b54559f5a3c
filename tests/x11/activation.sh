#!/usr/bin/env bash
# suspendStack and resumeStack follow the stack's activation as the window
# manager reports it, under openbox, icewm and fluxbox:
#  drag   a drag of the window by its title bar leaves the stack active: no
#         suspendStack, and the next key reaches it;
#  popup  the stack's own popup menu, opened by a key and picked by a
#         click, leaves it active: no suspendStack, and the next key
#         reaches it;
#  other  another program's window made active suspends the stack, and the
#         stack made active again resumes it.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
python=/usr/bin/python3
for tool in xdotool xwininfo xprop $python; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
$python -c 'import Xlib' 2>/dev/null || { echo "skipped: python3-xlib is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'xdotool mouseup 1 mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; wm_stop; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >act.script <<'KS'
on openStack
  put the windowId of this stack into url ("file:" & $DIR & "/ready")
end openStack
on keyDown pKey
  if pKey is "p" then popup button "Context" at 150,120
  else heard "key" && pKey
end keyDown
on menuPick pItem
  heard "menuPick" && pItem
end menuPick
on suspendStack
  heard "suspendStack"
end suspendStack
on resumeStack
  heard "resumeStack"
end resumeStack
on heard pWhat
  put pWhat & return after url ("file:" & $DIR & "/log")
end heard
KS
cat >make.ks <<'KS'
on startUp
  create stack "act"
  set the rect of stack "act" to 100,100,400,300
  set the script of stack "act" to url ("file:" & $DIR & "/act.script")
  go stack "act"
  create button "Context"
  set the style of button "Context" to "menu"
  set the menuMode of button "Context" to "pulldown"
  set the text of button "Context" to "One" & return & "Two" & return & "Three"
  set the rect of button "Context" to 200,10,280,30
  set the visible of button "Context" to false
  save stack "act" as ($DIR & "/act.wnt")
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }

# Another program's window, mapped until the helper is stopped.
cat >other.py <<'PY'
import signal
from Xlib import X, display
d = display.Display()
w = d.screen().root.create_window(600, 500, 200, 100, 0, d.screen().root_depth, X.InputOutput,
                                  X.CopyFromParent, background_pixel=d.screen().white_pixel)
w.set_wm_name("other")
w.map()
d.sync()
print(w.id, flush=True)
signal.pause()
PY

status=0
fail() {
    echo "$wm, $case: $1"
    echo "log:"
    cat log 2>/dev/null
    status=1
}
logis() { [ "$(tr '\n' '|' 2>/dev/null <log)" = "$1" ]; }
place() {  # window [prefix]
    eval "$(xwininfo -id "$1" | awk -v p="${2:-}" '
        /Absolute upper-left X/ { print p "X=" $NF }
        /Absolute upper-left Y/ { print p "Y=" $NF }
        /Width:/ { print p "WIDTH=" $NF }
        /Height:/ { print p "HEIGHT=" $NF }')"
}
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
active() {  # window
    xprop -root _NET_ACTIVE_WINDOW | grep -q "# $(printf '0x%x' "$1")\$"
}
# The window manager's frame above the window: the title bar's height.
frametop() {
    xprop -id "$1" _NET_FRAME_EXTENTS | awk -F', ' '/=/ { print $3 }'
}

for wm in openbox icewm fluxbox; do
    wm_start "$wm" || { s=$?; [ $s = 77 ] && continue; exit 1; }
    for case in drag popup other; do
        rm -f ready log
        "$engine" -display "$DISPLAY" act.wnt >out.txt 2>err.txt &
        pid=$!
        if ! wm_filled ready || ! wm_viewable "$(cat ready)"; then
            fail "no stack window"
            kill "$pid" 2>/dev/null
            continue
        fi
        window=$(cat ready)
        place "$window"
        # The stack is active and has the keyboard before the case starts.
        isactive() { active "$window"; }
        wm_until isactive || xdotool windowactivate "$window"
        wm_until isactive || fail "the stack is not active"
        wm_until logis "" || fail "suspended before the case"
        case $case in
        drag)
            top=$(frametop "$window")
            [ -n "$top" ] && [ "$top" -gt 4 ] || { fail "no title bar (frame $top)"; top=20; }
            xdotool mousemove $((X + WIDTH / 3)) $((Y - top / 2)) mousedown 1
            xdotool mousemove $((X + WIDTH / 3 + 40)) $((Y - top / 2 + 30))
            xdotool mousemove $((X + WIDTH / 3 + 60)) $((Y - top / 2 + 50)) mouseup 1
            moved() { place "$window" NOW_; [ "$NOW_X,$NOW_Y" != "$X,$Y" ]; }
            wm_until moved || fail "the drag did not move the window"
            xdotool key a
            want="key a|"
            ;;
        popup)
            xdotool mousemove $((X + 20)) $((Y + 150))
            xdotool key p
            if wm_until menushown; then
                place "$menu" MENU_
                xdotool mousemove $((MENU_X + MENU_WIDTH / 2)) $((MENU_Y + MENU_HEIGHT / 2)) click 1
                picked() { grep -qs "menuPick" log; }
                wm_until picked || fail "no pick from the menu"
            else
                fail "no menu"
            fi
            xdotool key a
            want="menuPick Two|key a|"
            ;;
        other)
            $python other.py >other.txt 2>other.err &
            helper=$!
            want="suspendStack|resumeStack|key a|"
            if ! wm_filled other.txt || ! wm_viewable "$(cat other.txt)"; then
                fail "the other window did not show: $(cat other.err)"
                want=
            else
                xdotool windowactivate "$(cat other.txt)"
                suspended() { logis "suspendStack|"; }
                wm_until suspended || fail "another window active: want [suspendStack|]"
                xdotool windowactivate "$window"
                wm_until isactive
                xdotool key a
            fi
            ;;
        esac
        [ -z "$want" ] || wm_until logis "$want" || fail "log: want [$want]"
        [ -n "${helper:-}" ] && kill "$helper" 2>/dev/null
        helper=
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    wm_stop
done
exit $status
