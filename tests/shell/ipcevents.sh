#!/usr/bin/env bash
# Events between programs of one user: an outside client speaking the frame
# format, the engine's own handlers and its "appleEvent" scripts, malformed
# and oversized frames, a peer of another user, the socket folder's rules,
# and two engines talking to each other by program name.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../waits.sh"
engine=$(readlink -f "$1")
client="python3 $here/aeclient.py"
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
export XDG_RUNTIME_DIR=$dir/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
folder=$XDG_RUNTIME_DIR/wintermoot
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        printf '%s:\n got [%s]\nwant [%s]\n' "$1" "$2" "$3"
        status=1
    fi
}
ask() { $client "$folder" wintermoot "$@" | tr '\n' '/'; }
listening() { [ "$(find "$folder" -type s 2>/dev/null | wc -l)" -ge "$1" ]; }
waitsocket() {  # count: until that many engines listen
    wm_until listening "$1" || { echo "no engine listens"; exit 1; }
}

cat >"$dir/server.ks" <<'EOF'
on appleEvent c, i, s
  global gDone, x
  if c is not "test" then pass appleEvent
  if i is "ping" then reply "pong"
  else if i is "perr" then reply error "bad"
  else if i is "kwrd" then reply "x" with keyword "ab"
  else if i is "data" then
    request appleEvent data
    put it into d
    request appleEvent data with keyword "kywd"
    put d & "|" & it into d
    request ae data with keyword "ab"
    put d & "|" & it into d
    request ae data with keyword "nope"
    put d & "|" & it into d
    request ae class
    put d & "|" & it into d
    request ae id
    put d & "|" & it & "|" & s into d
    reply d
  else if i is "done" then
    put "x is" && x
    put true into gDone
    reply "bye"
  else
    pass appleEvent
  end if
end appleEvent
on shutDownRequest
  global gRefuse
  if gRefuse is "true" then exit shutDownRequest
  pass shutDownRequest
end shutDownRequest
on shutDown
  put "shut down"
end shutDown
on startUp
  global gDone, gRefuse
  put $REFUSE into gRefuse
  wait until gDone with messages
end startUp
EOF
printf 'on startUp\n  save this stack as "doc.wnt"\nend startUp\n' >"$dir/doc.ks"
(cd "$dir" && "$engine" -ui doc.ks)

# ---- one engine and an outside client ----
REFUSE=true "$engine" -ui "$dir/server.ks" >"$dir/server.out" 2>&1 &
server=$!
waitsocket 1
check "socket folder mode" "$(stat -c %a "$folder")" "700"
check "socket mode" "$(stat -c %a "$folder"/wintermoot.*)" "600"
check "evaluate" "$(ask misc eval ----=TEXT:6*7)" "aevt ansr 7/---- TEXT 42/"
check "do script" "$(ask misc dosc "----=TEXT:return 5*5")" "aevt ansr 7/---- TEXT 25/"
check "evaluate a number" "$(ask misc eval ----=long:12)" "aevt ansr 7/---- TEXT 12/"
check "do script without text" "$(ask misc dosc)" "aevt ansr 7/errn shor -1701/"
check "reply" "$(ask test ping)" "aevt ansr 7/---- TEXT pong/"
check "error reply" "$(ask test perr)" "aevt ansr 7/errs TEXT bad/"
check "short reply keyword" "$(ask test kwrd)" "aevt ansr 7/ab   TEXT x/"
check "event data" "$(ask test data ----=TEXT:hé kywd=long:42)" \
    "aevt ansr 7/---- TEXT hé|42|not found|not found|test|data|/"
check "not handled" "$(ask aevt oapp)" "aevt ansr 7/errn shor -1708/"
check "print refused" "$(ask aevt pdoc)" "aevt ansr 7/errn shor -1708/"
check "quit refused" "$(ask aevt quit)" "aevt ansr 7/errn shor -128/"
check "open documents" "$(ask aevt odoc "----=files:$dir/doc.wnt")" "aevt ansr 7/"
check "open no documents" "$(ask aevt odoc)" "aevt ansr 7/errn shor -1701/"
check "open a text" "$(ask aevt odoc ----=TEXT:doc.wnt)" "aevt ansr 7/errn shor -1700/"
check "frame of 4 GB" "$(ask x x --raw=ffffffff0000)" "closed/"
check "parameter past the frame" \
    "$(ask x x --raw=000000187465737470696e67000000076b7977645445585400000100)" "closed/"
check "engine goes on" "$(ask misc eval ----=TEXT:1+1)" "aevt ansr 7/---- TEXT 2/"

# A peer of another user reaches the socket only once folder and socket are
# opened to it; the engine still closes the connection unread.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$dir" "$XDG_RUNTIME_DIR" "$folder"
    chmod 666 "$folder"/wintermoot.*
    chmod 644 "$here/aeclient.py" 2>/dev/null
    got=$(setpriv --reuid 65534 --regid 65534 --clear-groups \
        /usr/bin/python3 "$here/aeclient.py" "$folder" wintermoot misc eval ----=TEXT:6*7 2>&1)
    check "peer of another user" "$got" "closed"
    chmod 700 "$folder"
else
    echo "skipped: a peer of another user needs root and setpriv"
fi

# ---- two engines ----
# A socket left by an engine that has gone: refused, and removed.
/usr/bin/python3 -c "import socket; socket.socket(socket.AF_UNIX).bind('$folder/gone.1')"
cat >"$dir/sender.ks" <<'EOF'
on startUp
  send "1" to program "gone"
  put the result
  send "global x" & return & "put 5 into x" to program "wintermoot"
  put "sent [" & the result & "]"
  request "6*7" from program "WinterMoot"
  put it & " [" & the result & "]"
  send "1" to program "nosuch"
  put the result
  request "1" from program "nosuch"
  put "[" & it & "] " & the result
  send "" to program "wintermoot" with "testdone"
  put the result
end startUp
EOF
check "sender" "$("$engine" -ui "$dir/sender.ks" 2>&1 | tr '\n' '/')" \
    "no such program/sent []/42 []/no such program/[] no such program/bye/"
check "stale socket removed" "$(ls "$folder" | grep -c gone)" "0"
wait "$server"
check "server" "$(tr '\n' '/' <"$dir/server.out")" "x is 5/shut down/"
check "socket removed" "$(find "$folder" -type s | wc -l)" "0"

# ---- a quit that is not refused ----
REFUSE=false "$engine" -ui "$dir/server.ks" >"$dir/server.out" 2>&1 &
server=$!
waitsocket 1
check "quit" "$(ask aevt quit)" "aevt ansr 7/errn shor 0/"
wait "$server"
check "quit status" "$?" "0"
# The wait the quit cuts short reports nothing: the run ends quietly.
check "quit output" "$(tr '\n' '/' <"$dir/server.out")" "shut down/"

# ---- sockets of engines that ended without removing them ----
# A start-up removes each socket whose engine is gone and nobody listens
# on; a running engine's socket and other files stay.
python3 - "$folder" <<'PY'
import socket, sys
for name in ("wintermoot.3999991", "other.3999992"):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(sys.argv[1] + "/" + name)
    s.close()
open(sys.argv[1] + "/notes.3999993", "w").close()
PY
REFUSE=false "$engine" -ui "$dir/server.ks" >"$dir/server.out" 2>&1 &
server=$!
waitsocket 1
printf 'on startUp\n  put "ran"\nend startUp\n' >"$dir/plain.ks"
check "sweep run" "$("$engine" -ui "$dir/plain.ks" 2>&1)" "ran"
check "stale sockets swept" "$(ls "$folder" | grep -c '399999[12]')" "0"
check "other files kept" "$(ls "$folder" | grep -c notes)" "1"
check "live socket kept" "$(ask aevt quit)" "aevt ansr 7/errn shor 0/"
wait "$server"
rm -f "$folder/notes.3999993"

# ---- a socket folder open to others is refused ----
chmod 755 "$folder"
printf 'on startUp\n  put "ran"\nend startUp\n' >"$dir/plain.ks"
check "refused folder" "$("$engine" -ui "$dir/plain.ks" 2>&1)" "ran"
check "no socket in a refused folder" "$(find "$folder" -type s | wc -l)" "0"
rm -rf "$folder"
ln -s "$dir" "$folder"
"$engine" -ui "$dir/plain.ks" >/dev/null 2>&1
check "no socket through a link" "$(find "$dir" -maxdepth 1 -type s | wc -l)" "0"

exit $status
