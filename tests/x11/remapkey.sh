#!/usr/bin/env bash
# A key bound anew for a character the keyboard lacks (as xmodmap,
# on-screen keyboards and xdotool bind a spare keycode for "ñ") types that
# character from its first press, and the character of its next binding
# after that: on the card (the keys looked up by Xlib) and in a field (the
# keys looked up through the input method), in the C locale and in a UTF-8
# one, with Xlib's keyboard extension and without it (where the engine
# alone reads the new binding), under openbox.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
for tool in xdotool xwininfo $python; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
$python -c 'import Xlib' 2>/dev/null || { echo "skipped: python3-xlib is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
spare=
trap '[ -n "$spare" ] && $python "$here/remapkey.py" "$spare" NoSymbol; kill $(jobs -p) 2>/dev/null; wm_stop; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >make.ks <<'KS'
on startUp
  create stack "remap"
  go stack "remap"
  set the rect of stack "remap" to 100,100,400,200
  create field "f"
  set the rect of field "f" to 10,10,290,60
  -- locked, so that the card keeps the keys until F5 gives them to it
  set the lockText of field "f" to true
  set the script of stack "remap" to url ("file:" & $DIR & "/remap.script")
  save stack "remap" as ($DIR & "/remap.wnt")
end startUp
KS
cat >remap.script <<'KS'
on openStack
  put the windowID of this stack into url ("file:" & $DIR & "/window")
end openStack

-- Each key as its number in the engine's character set, and what has the
-- focus.
on keyDown pKey
  if word 1 of the focusedObject is "field" then put "field" into tWhere
  else put "card" into tWhere
  log charToNum(pKey) && tWhere
  pass keyDown
end keyDown

on functionKey n
  if n is 5 then
    set the lockText of field "f" to false
    focus on field "f"
    log "focused"
  end if
  if n is 12 then quit
end functionKey

on log what
  put what & lf after url ("binfile:" & $DIR & "/log")
end log
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
spare=$($python "$here/remapkey.py" spare) || { echo "no spare keycode: $spare"; spare=; exit 1; }
wm_start || exit $?

status=0
for run in "C xkb" "C.UTF-8 xkb" "C core" "C.UTF-8 core"; do
    read -r locale keyboard <<<"$run"
    # XKB_DISABLE keeps the engine's Xlib to the core protocol's keyboard.
    core=()
    [ "$keyboard" = core ] && core=(XKB_DISABLE=1)
    rm -f window log
    touch log
    env "${core[@]}" LC_ALL=$locale KSNOLIBRARIES=1 "$engine" -display "$DISPLAY" remap.wnt >out.txt 2>&1 &
    pid=$!
    if ! wm_filled window || ! wm_viewable "$(cat window)"; then
        echo "$run: the stack did not open"
        cat out.txt
        exit 1
    fi
    focused() { xdotool getwindowfocus | grep -qx "$(($(cat window)))"; }
    wm_until focused || xdotool windowfocus "$(cat window)"
    want=
    # Keys and the lines they add to the log, which must follow.
    expect() {  # lines... -- keys...
        local lines=() n
        while [ "$1" != -- ]; do lines+=("$1"); shift; done
        shift
        xdotool key "$@"
        for line in "${lines[@]}"; do want+=${want:+$'\n'}$line; done
        n=$(printf '%s\n' "$want" | grep -c .)
        enough() { [ "$(grep -c . log)" -ge "$n" ]; }
        if ! wm_until enough || [ "$(cat log)" != "$want" ]; then
            echo "$run: after the keys $* (< wanted, > logged):"
            diff <(printf '%s\n' "$want") log
            cat out.txt
            exit 1
        fi
    }
    # A key of the keyboard first, so that the engine holds the keyboard's
    # mapping before it changes. The spare key then bound to a character
    # types it at once, and the one bound next in its place.
    #   ñ 150, ø 191, é 142, å 140 in the engine's character set
    expect "97 card" -- a
    $python "$here/remapkey.py" "$spare" ntilde
    expect "150 card" -- ntilde
    $python "$here/remapkey.py" "$spare" oslash
    expect "191 card" -- oslash
    expect "focused" "97 field" -- F5 a
    $python "$here/remapkey.py" "$spare" eacute
    expect "142 field" -- eacute
    $python "$here/remapkey.py" "$spare" aring
    expect "140 field" -- aring
    $python "$here/remapkey.py" "$spare" NoSymbol
    xdotool key F12
    wait $pid || { echo "$run: engine status $?"; cat out.txt; status=1; }
done
exit $status
