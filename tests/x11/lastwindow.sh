#!/usr/bin/env bash
# Under a window manager, the engine ends with its last window even while a
# socket listens and a read waits on another: the window manager's close
# (WM_DELETE_WINDOW, sent by the probe as a window manager sends it) and
# `close stack` both close the sockets and end the run with status 0, and
# the same stack started again binds the same port.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/../ports.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
probe=$(readlink -f "$2")
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; wm_stop; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
PORT=$(wm_free_port) || { echo "no free port"; exit 1; }
export PORT

cat >server.script <<'KS'
global gResult

on openStack
  accept connections on port $PORT with message "accepted"
  put the result into gResult
  open socket to "127.0.0.1:" & $PORT with message "connected"
end openStack

-- Nothing is ever written: the read waits.
on connected pSocket
  read from socket pSocket for 1 line with message "got"
  put the windowID of this stack && "[" & gResult & "]" into url ("file:" & $DIR & "/ready")
  if $HOW is "script" then send "closeIt" to me in 50 milliseconds
end connected

on closeIt
  close this stack
end closeIt
KS
cat >make.ks <<'KS'
on startUp
  create stack "server"
  set the rect of stack "server" to 100,100,300,200
  set the script of stack "server" to url ("file:" & $DIR & "/server.script")
  save stack "server" as ($DIR & "/server.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }
wm_start || exit $?

status=0
fail() {
    echo "case $HOW: $1"
    echo "standard error:"
    cat err.txt
    status=1
}
ended() { ! kill -0 "$pid" 2>/dev/null; }
# The last case binds the port the cases before it served on.
for HOW in wm script wm; do
    export HOW
    rm -f ready
    KSNOLIBRARIES=1 "$engine" -display "$DISPLAY" server.wnt >out.txt 2>err.txt &
    pid=$!
    if ! wm_filled ready; then
        fail "the stack did not listen and connect"
        kill "$pid"
        wait "$pid"
        continue
    fi
    read -r id result <ready
    [ "$result" = "[]" ] || fail "accept: $result"
    [ "$HOW" = wm ] && "$probe" wmclose "$id"
    if wm_until ended; then
        wait "$pid"
        code=$?
        [ "$code" = 0 ] || fail "exit status $code"
    else
        fail "the engine runs on after its last window closed"
        kill "$pid"
        wait "$pid"
    fi
done
exit $status
