#!/usr/bin/env bash
# The window manager's close button (the WM_DELETE_WINDOW message, sent
# here by the probe as a window manager would send it): "closeStackRequest"
# goes to the stack's card; unhandled or passed, the stack closes as
# `close stack` closes it, with its closing messages, and the engine ends
# with its last window; a handler that does not pass keeps the window.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
probe=$(readlink -f "$2")
command -v xwininfo >/dev/null || { echo "skipped: xwininfo is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    set the name of this stack to "closing"
    create stack "other"
    set the mainStack of stack "other" to "closing"
    save this stack as $MAKE
    exit startUp
  end if
  set the rect of this stack to 100,100,300,250
  if $CASE is "two" then
    set the rect of stack "other" to 400,100,600,250
    open stack "other"
  end if
end startUp

on openStack
  put the short name of the owner of the target & ":" & the windowId of the owner of the target & return \
      after url ("file:" & $DIR & "/windows")
end openStack

on closeStackRequest
  heard "closeStackRequest"
  if $CASE is "pass" then pass closeStackRequest
  if $CASE is "keep" then send "watch" to me in 50 milliseconds
end closeStackRequest

on closeCard
  heard "closeCard"
end closeCard

on closeStack
  heard "closeStack"
end closeStack

on heard pMessage
  put the short name of the owner of the target & ":" & pMessage & return after url ("file:" & $DIR & "/log")
end heard

-- A stack that kept its window ends when the test says so.
on watch
  if there is a file ($DIR & "/quit") then
    put "quit" & return after url ("file:" & $DIR & "/log")
    quit
  end if
  send "watch" to me in 50 milliseconds
end watch
KS
MAKE=$dir/closing.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
# The handlers of the first case: none for the request.
sed '/^on closeStackRequest$/,/^end closeStackRequest$/d' make.ks >plain.ks
MAKE=$dir/plain.wnt "$engine" -ui plain.ks || { echo "could not make the plain stack"; exit 1; }

status=0
fail() {
    echo "$CASE: $1"
    [ -f log ] && { echo "log:"; cat log; }
    echo "standard error:"
    cat err.txt
    status=1
}
# Waits up to 30 s for a line in a file.
waitline() {  # file pattern
    for _ in $(seq 300); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
# Waits up to 30 s for the engine to end; its status in ended.
waitend() {
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        ended=running
        kill "$pid"
    else
        wait "$pid"
        ended=$?
    fi
}
windowof() {  # stack name
    sed -n "s/^$1://p" windows | tail -n 1
}
viewable() {  # window id
    xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"
}
start() {  # stack file
    rm -f log windows quit
    "$engine" -display "$DISPLAY" "$1" >out.txt 2>err.txt &
    pid=$!
}

# Case, stack file, what the log holds once the engine has ended.
while read -r CASE file want; do
    export CASE
    start "$file"
    waitline windows "^closing:" || { fail "no window"; kill "$pid"; wait "$pid"; continue; }
    "$probe" wmclose "$(windowof closing)"
    waitend
    [ "$ended" = 0 ] || fail "the engine did not end by itself after the close: $ended"
    [ "$(tr '\n' ' ' <log 2>/dev/null)" = "${want//,/ } " ] || fail "log: want [${want//,/ }]"
    [ -s err.txt ] && fail "something on standard error"
done <<'CASES'
none plain.wnt closing:closeCard,closing:closeStack
pass closing.wnt closing:closeStackRequest,closing:closeCard,closing:closeStack
CASES

# A handler that does not pass keeps the stack open in its window.
CASE=keep
export CASE
start closing.wnt
if waitline windows "^closing:"; then
    window=$(windowof closing)
    "$probe" wmclose "$window"
    waitline log "closeStackRequest" || fail "no closeStackRequest"
    viewable "$window" || fail "the window went"
    touch quit
    waitend
    [ "$ended" = 0 ] || fail "the engine did not quit: $ended"
    [ "$(tr '\n' ' ' <log)" = "closing:closeStackRequest quit " ] || fail "log: want [closing:closeStackRequest quit]"
else
    fail "no window"
    kill "$pid"
fi

# Of two stacks, the one closed goes from the screen; the engine goes on
# with the other until that one closes too.
CASE=two
export CASE
start plain.wnt
if waitline windows "^other:" && waitline windows "^closing:"; then
    main=$(windowof closing)
    other=$(windowof other)
    "$probe" wmclose "$other"
    waitline log "other:closeStack" || fail "the second stack did not close"
    # "closeStack" comes before the window is hidden: it goes soon after.
    hidden() { ! viewable "$1"; }
    wm_until hidden "$other" || fail "the closed stack's window still shows"
    viewable "$main" || fail "the other window went"
    kill -0 "$pid" 2>/dev/null || fail "the engine ended with a window open"
    "$probe" wmclose "$main"
    waitend
    [ "$ended" = 0 ] || fail "the engine did not end with its last window: $ended"
    want="other:closeCard other:closeStack closing:closeCard closing:closeStack "
    [ "$(tr '\n' ' ' <log)" = "$want" ] || fail "log: want [$want]"
else
    fail "no windows"
    kill "$pid"
fi
exit $status
