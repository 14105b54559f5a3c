#!/usr/bin/env bash
# A stack's rect is the place of its contents on the screen, under a window
# manager as without one: read back from the server, the window's contents
# lie on the rect, and the rect reads back as it was set, after the stack
# opens, after `set the rect` and `set the loc`, after going to a card of
# another height, setting resizable, and a user's drag of the title bar;
# `-geometry -0-0` puts the frame in the screen's corner; the size hints
# count the menu bar's rows; a stack opened, saved and quit ten times keeps
# its rect and its file's bytes. Without a window manager, under openbox
# and under icewm (another frame and other placement rules).
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
for tool in xwininfo xprop xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'kill -KILL $(jobs -p) 2>/dev/null; wm_stop; xdotool mousemove "$POINTER_X" "$POINTER_Y"; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

# The stack runs what the test writes into cmd-N and answers in res-N.
cat >placed.script <<'KS'
global gN, gOut

on openStack
  put 1 into gN
  put the windowID of this stack into url ("file:" & $DIR & "/window")
  send "poll" to me in 20 milliseconds
end openStack

on poll
  send "poll" to me in 20 milliseconds
  if there is a file ($DIR & "/cmd-" & gN) then
    put empty into gOut
    do url ("file:" & $DIR & "/cmd-" & gN)
    put gOut into url ("file:" & $DIR & "/res-" & gN)
    add 1 to gN
  end if
end poll
KS
cat >make.ks <<'KS'
on startUp
  create stack "placed"
  set the rect of stack "placed" to 100,100,500,400
  set the script of stack "placed" to url ("file:" & $DIR & "/placed.script")
  save stack "placed" as ($DIR & "/placed.wnt")
  -- A resizable stack with limits of its own and a menu bar on its first
  -- card, not on its second.
  create stack "barred"
  set the script of stack "barred" to url ("file:" & $DIR & "/placed.script")
  set the defaultStack to "barred"
  create group "Menus"
  create button "File" in group "Menus"
  set the rect of button "File" to 0,0,40,20
  set the text of button "File" to "Open"
  set the style of button "File" to "menu"
  set the menuMode of button "File" to "pulldown"
  set the menubar of stack "barred" to "Menus"
  set the rect of stack "barred" to 150,150,450,350
  create card "bare"
  set the resizable of stack "barred" to true
  set the minHeight of stack "barred" to 120
  set the maxHeight of stack "barred" to 600
  save stack "barred" as ($DIR & "/barred.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stacks"; exit 1; }
cp placed.wnt placed.orig

status=0
fail() {
    echo "$wm: $1"
    status=1
}
n=0
out=
# run SCRIPT: the stack runs the script; out is its gOut.
run() {
    n=$((n + 1))
    out=
    printf '%s\n' "$1" >"cmd-$n.tmp"
    mv "cmd-$n.tmp" "cmd-$n"
    wm_file "res-$n" || { fail "the stack did not run: $1"; return 1; }
    out=$(cat "res-$n")
}
# shown WINDOW: left,top,right,bottom of the window's contents on the screen.
shown() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x "," y "," x + w "," y + h }'
}
# The stack's rect is WANT and the window's contents are there (with the
# menu bar's rows, the stack's vScroll, above): waited for, as the window
# manager places the window after the engine asked it to.
placed_at() {  # WANT
    local want=$1
    at() {
        # A new style of window is a new window.
        run 'put the rect of this stack & "|" & the vScroll of this stack & "|" & the windowID of this stack into gOut' &&
            window=${out##*|} && out=${out%|*} &&
            [ "${out%|*}" = "$want" ] &&
            [ "$(shown "$window")" = "$(echo "$want" | awk -F, -v s="${out#*|}" '{ print $1 "," $2 "," $3 "," $4 + s }')" ]
    }
    wm_until at
}
# The engine is started on a stack and its window waited for.
start() {  # ARGS...
    rm -f window cmd-* res-*
    n=0
    "$engine" -display "$DISPLAY" "$@" >out.txt 2>&1 &
    pid=$!
    wm_filled window && wm_viewable "$(cat window)" || { fail "the stack did not open: $(cat out.txt)"; return 1; }
    window=$(cat window)
}
stop() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
# check WHAT WANT: the window and the rect are at WANT after the action.
check() {
    placed_at "$2" || fail "$1: the window's contents at $(shown "$window"), the rect $out, wanted $2"
}

for wm in none openbox icewm; do
    if [ "$wm" != none ]; then
        wm_start "$wm" || { s=$?; [ $s = 77 ] && continue; exit 1; }
    fi
    cp placed.orig placed.wnt

    start placed.wnt || continue
    check "opened" 100,100,500,400
    # Each of these places the window again.
    while IFS='|' read -r what script want; do
        run "$script"
        check "$what" "$want"
    done <<'CASES'
set the rect|set the rect of this stack to 200,200,600,500|200,200,600,500
set the loc|set the loc of this stack to 300,250|100,100,500,400
resizable|set the resizable of this stack to true|100,100,500,400
not resizable|set the resizable of this stack to false|100,100,500,400
CASES
    if [ "$wm" != none ]; then
        # The user drags the title bar: the stack is where the contents went.
        extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
        top=$(echo "$extents" | cut -d, -f3)
        if [ -n "$top" ] && [ "$top" -gt 4 ]; then
            drag() {
                xdotool mousemove 300 $((100 - top / 2)) mousedown 1
                xdotool mousemove 320 $((120 - top / 2))
                xdotool mousemove 340 $((140 - top / 2)) mouseup 1
            }
            moved() { [ "$(shown "$window")" != 100,100,500,400 ]; }
            # A window manager on a busy machine now and then takes a drag
            # for a click: one that moved nothing is made again.
            drag
            if ! wm_until -t 10 moved; then
                echo "$wm: the drag moved nothing: made again"
                drag
            fi
            # Where the window manager left it, give or take its snapping,
            # read with the rect: a drag made twice may land late.
            followed() {
                run 'put the rect of this stack & "|" & the vScroll of this stack into gOut' &&
                    moved && [ "$(shown "$window")" = "$(echo "$out" | awk -F'[,|]' '{ print $1 "," $2 "," $3 "," $4 + $5 }')" ]
            }
            if ! wm_until moved; then
                fail "the drag did not move the window"
            elif ! wm_until followed; then
                fail "the user's move: the window's contents at $(shown "$window"), the rect $out"
            fi
        else
            fail "no frame extents: [$extents]"
        fi
    fi
    stop

    # Opened, saved and quit ten times: the same place, the same bytes.
    cp placed.orig placed.wnt
    for cycle in 1 2 3 4 5 6 7 8 9 10; do
        start placed.wnt || break
        check "cycle $cycle" 100,100,500,400
        run "save this stack"
        stop
        cmp -s placed.orig placed.wnt || { fail "cycle $cycle: the saved file changed"; break; }
    done

    # The frame in the screen's lower right corner, the contents inside it
    # (a window manager may keep it above its panel at the bottom).
    start -geometry -0-0 placed.wnt && {
        corner() {
            local e area
            e=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
            [ -n "$e" ] || e=0,0,0,0
            area=$(xprop -root _NET_WORKAREA | sed -n 's/.*= //p' | tr -d ' ')
            [ -n "$area" ] || area=0,0,1280,1024
            shown "$window" | awk -F, -v e="$e" -v a="$area" 'BEGIN { split(e, f, ","); split(a, w, ",") }
                { r = $3 + f[2]; b = $4 + f[4]; exit !(r == 1280 && b <= 1024 && b >= w[2] + w[4]) }'
        }
        wm_until corner || fail "-geometry -0-0: the contents at $(shown "$window"), the frame $(xprop -id "$window" _NET_FRAME_EXTENTS)"
        check "-geometry -0-0: the rect" "$(shown "$window")"
        stop
    }

    # A resizable stack with a menu bar: the window is the rect and the menu
    # bar's rows, and its size hints count those rows; on a card without
    # the menu bar the window is the rect alone, in the same place.
    start barred.wnt && {
        check "menu bar: opened" 150,150,450,350
        rows=${out#*|}
        hints=$(xprop -id "$window" WM_NORMAL_HINTS)
        for want in "size: 300 by $((200 + rows))" "minimum size: 32 by $((120 + rows))" \
            "maximum size: 32767 by $((600 + rows))"; do
            echo "$hints" | grep -q "specified $want$" || fail "menu bar: not [$want] in the size hints: $hints"
        done
        [ "$rows" -gt 0 ] || fail "menu bar: no rows"
        run 'go card "bare"'
        check "menu bar: a card without it" 150,150,450,350
        [ "${out#*|}" = 0 ] || fail "menu bar: $out on the card without it"
        run 'go card 1'
        check "menu bar: its card again" 150,150,450,350
        stop
    }
    [ "$wm" != none ] && wm_stop
done
exit $status
