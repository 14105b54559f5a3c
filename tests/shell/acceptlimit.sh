#!/usr/bin/env bash
# A listener at the limit of open descriptors: with a low "ulimit -n" and
# more clients than descriptors, the engine accepts what it can, tells the
# listener's object once ("socketError") and does not spin: while the
# clients wait, its processor time stays a small share of the time that
# passes. With a descriptor in reserve it refuses the clients it cannot
# keep; when even that one could not be had (the script took every
# descriptor before it listened), the clients wait until descriptors are
# free again. Either way it accepts again once it has closed some.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/../ports.sh"
engine=$1
dir=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir" || exit 1
status=0
fail() {
    echo "FAILED $mode: $*"
    failed=1
}
# Waits (up to 60 seconds, scaled) until the engine has written at least
# that many lines that begin with the word.
counted() { [ "$(grep -c "^$1" engine.out)" -ge "$2" ]; }
await() { wm_until -t 60 counted "$@"; }
# Waits (up to 60 seconds, scaled) until the file has a line that begins so.
hasline() { grep -q "^$2" "$1"; }
awaitline() { wm_until -t 60 hasline "$@"; }

# The engine listens and keeps every connection it accepts; each event is
# a line of its output, which shows before the engine waits. (At the limit
# no file can be opened to note anything in.) With WM_FILL it first opens
# files until no descriptor is left, and closes one for the listener.
cat >listen.ks <<'EOF'
global gKept, gFiles

on startUp
  if $WM_FILL is not empty then
    -- A socket made and closed first: the sanitizer's checks of the first
    -- socket need a descriptor of their own, which there will not be.
    open socket to "127.0.0.1:" & $WM_PORT & "|first"
    close socket "127.0.0.1:" & $WM_PORT & "|first"
    repeat with i = 1 to 10000
      open file ($WM_DIR & "/fill" & i) for write
      if the result is not empty then exit repeat
      put $WM_DIR & "/fill" & i & return after gFiles
    end repeat
    close file line -1 of gFiles
    delete line -1 of gFiles
  end if
  accept connections on port 0 + $WM_PORT with message "accepted"
  if the result is not empty then
    put the result
    quit 1
  end if
  put "listening"
  send "check" to me in 100 milliseconds
end startUp

on accepted pSocket
  put pSocket & return after gKept
  put "accepted" && pSocket
end accepted

on socketError pSocket, pText
  put "error" && pSocket && pText
end socketError

-- On the word: the kept connections and the files close, so that more can
-- come.
on check
  if there is a file ($WM_DIR & "/release") then
    delete file ($WM_DIR & "/release")
    repeat for each line s in gKept
      close socket s
    end repeat
    repeat for each line f in gFiles
      close file f
    end repeat
    put empty into gKept
    put empty into gFiles
    put "released"
  end if
  send "check" to me in 100 milliseconds
end check
EOF

# Clients that connect and hold their connections until killed; with
# "refused" they first wait until the engine has closed every one.
cat >clients.py <<'EOF'
import os, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for _ in range(count):
    s = socket.socket()
    try:
        s.connect(("127.0.0.1", port))
        held.append(s)
    except OSError:
        s.close()
print("connected", len(held), flush=True)
if sys.argv[3:] == ["refused"]:
    closed = 0
    for s in held:
        s.settimeout(60 * float(os.environ.get("WM_TEST_TIME_SCALE", "1")))
        try:
            if s.recv(1) == b"":
                closed += 1
        except ConnectionResetError:
            closed += 1
        except OSError:
            pass
    print("refused", closed, flush=True)
while True:
    time.sleep(3600)
EOF
# Starts clients in the background; their output goes to the named file.
clients() {
    local out=$1
    shift
    python3 clients.py "$port" "$@" >"$out" 2>&1 &
    pids+=("$!")
}

# The processor time (user and system) of a process, and the time since
# the machine started, both in clock ticks.
cputicks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
ticks=$(getconf CLK_TCK)
uptimeticks() { awk -v t="$ticks" '{ printf "%d\n", $1 * t }' /proc/uptime; }

# The engine listens, or has ended (a port in use).
listening_or_gone() { grep -q "^listening" engine.out || ! kill -0 "$engine_pid" 2>/dev/null; }

limit=48
for mode in reserve full; do
    failed=0
    rm -f engine.out fill* release ./*.out
    fill=
    [ "$mode" = full ] && fill=1
    for _ in $(seq 20); do
        port=$(wm_free_port $((20000 + ($$ + RANDOM) % 12000))) || continue
        (ulimit -n $limit && exec env WM_PORT=$port WM_DIR="$dir" WM_FILL=$fill "$engine" -ui listen.ks) \
            >engine.out 2>&1 &
        engine_pid=$!
        wm_until -t 60 listening_or_gone
        grep -q "^listening" engine.out && break
        kill "$engine_pid" 2>/dev/null; wait "$engine_pid" 2>/dev/null
    done
    grep -q "^listening" engine.out || { echo "the engine does not listen: $(cat engine.out)"; exit 1; }
    pids+=("$engine_pid")

    first=$((limit * 2))
    [ "$mode" = full ] && first=10
    clients first.out $first
    awaitline first.out connected || fail "the first clients did not connect"
    await error 1 || fail "no socketError at the limit"
    accepted=$(grep -c "^accepted" engine.out)
    if [ "$mode" = full ]; then
        [ "$accepted" = 0 ] || fail "accepted $accepted with no descriptor free"
    else
        [ "$accepted" -gt 0 ] && [ "$accepted" -lt "$limit" ] || fail "accepted $accepted of $first"
    fi

    # While the clients hold on, the engine waits; a listener that spins on
    # its failing accept takes a whole processor.
    cpu0=$(cputicks "$engine_pid")
    wall0=$(uptimeticks)
    sleep 3
    cpu=$(($(cputicks "$engine_pid") - cpu0))
    wall=$(($(uptimeticks) - wall0))
    if [ $((cpu * 4)) -ge "$wall" ]; then fail "the engine took $cpu of $wall ticks while at the limit"; fi

    # Once told, it does not tell again however many clients it refuses.
    if [ "$mode" = reserve ]; then
        clients more.out 20 refused
        awaitline more.out "refused 20" || fail "the engine did not refuse more clients: $(cat more.out)"
    fi
    # Released, it accepts again: new clients, or those that waited.
    touch release
    await released 1 || fail "the connections were not released"
    if [ "$mode" = reserve ]; then
        before=$(grep -c "^accepted" engine.out)
        clients last.out 3
        await accepted $((before + 3)) || fail "no connection accepted after the release"
    else
        await accepted "$first" || fail "the waiting clients were not accepted after the release"
    fi
    errors=$(grep "^error" engine.out)
    [ "$errors" = "error $port Error 24 on socket" ] || fail "the errors: $errors"
    kill -0 "$engine_pid" 2>/dev/null || fail "the engine ended"
    if [ "$failed" = 0 ]; then
        echo "passed $mode: accepted $accepted before the release; $cpu of $wall ticks at the limit"
    else
        echo "engine output:"
        cat engine.out
        status=1
    fi
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    pids=()
done
exit $status
