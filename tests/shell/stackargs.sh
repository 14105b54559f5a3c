#!/usr/bin/env bash
# The arguments after the first: each stack file named opens as the engine
# starts; the others (data files, a named pipe, a terminal, a device) are the
# scripts' own ($1 ...) and are never read, opened or waited on. A first
# argument that is no regular file is refused at once. Termination and
# interrupt end an engine blocked in a system call (an open of a named pipe
# that has no writer, a write to standard output that nobody reads), and so
# does a fault, whose handler does not wait for ever on that reader; a
# command that the signal makes fail reports no error of its own.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
dir=$(cd "$(mktemp -d)" && pwd -P)
helpers=()
trap 'kill "${helpers[@]}" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1: got [$2], expected [$3]"
        status=1
    fi
}
export KSNOLIBRARIES=1

cat >make.ks <<'EOF'
on startUp
  repeat for each item tName in "first,second"
    create stack tName
    set the script of stack tName to "on openStack" & return & "put" && quote & tName && "opened" & quote & return & "end openStack"
    save stack tName as (tName & ".wnt")
  end repeat
end startUp
EOF
"$engine" -ui make.ks || { echo "could not make the test stacks"; exit 1; }
cat >args.ks <<'EOF'
on startUp
  put "startUp" && $1 && $2 && $3 && $4 && $5
end startUp
EOF
echo "some data" >notes.txt
mkfifo fifo
# A terminal that stays open (its other end held by the helper) and never
# sends a line.
python3 -c 'import os, pty, sys, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
time.sleep(3600)' >ptyname &
helpers+=($!)
wm_filled ptyname || { echo "no terminal for the test"; exit 1; }
tty=$(cat ptyname)

# Runs the engine to its end within the deadline (killed past it); sets
# out, err and st.
run() {
    "$engine" "$@" >out 2>err &
    local pid=$!
    ended() { ! kill -0 "$pid" 2>/dev/null; }
    if ! wm_until ended; then
        echo "$*: still running"
        kill -KILL "$pid"
        status=1
    fi
    wait "$pid"
    st=$?
    out=$(cat out)
    err=$(cat err)
}

run -ui args.ks second.wnt notes.txt fifo "$tty" /dev/zero
check "script and arguments" "$out" "startUp second.wnt notes.txt fifo $tty /dev/zero
second opened"
check "script and arguments: status" "$st" 0
check "script and arguments: standard error" "$err" ""

# Without a user interface the first stack gets startUp and no window.
run -ui first.wnt second.wnt fifo
check "two stacks" "$out" "second opened"
check "two stacks: status" "$st" 0

for first in fifo "$tty" /dev/zero; do
    run -ui "$first" second.wnt
    check "first $first" "$err" "$engine: Can't load stack or script $first"
    check "first $first: status" "$st" 255
done

# ---- signals while blocked ----
# Each script makes the file "ready" just before the call that blocks; the
# state of the engine's thread is S only inside that call after it (the
# script runs flat out up to it).
blocked() { [ -e ready ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = S ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
cat >openfifo.ks <<'EOF'
on startUp
  put "opening"
  put "ready" into url "file:ready"
  open file "fifo" for read
  put "not reached"
end startUp
EOF
# The same wait in a command that fails when its open does: the signal,
# not the command's error, is what the engine reports.
cat >importfifo.ks <<'EOF'
on startUp
  put "opening"
  put "ready" into url "file:ready"
  import paint from file "fifo"
  put "not reached"
end startUp
EOF
cat >flood.ks <<'EOF'
on startUp
  put "ready" into url "file:ready"
  repeat forever
    put "a line that nobody reads"
  end repeat
end startUp
EOF
# The sanitizers leave the fault to the engine, which gives up on a reader
# that takes nothing.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:handle_segv=0
for case in "TERM 15" "INT 2" "SEGV 11"; do
    set -- $case
    if [ "$1" != SEGV ]; then
        for script in openfifo importfifo; do
            rm -f ready
            "$engine" -ui $script.ks >out 2>err &
            pid=$!
            wm_until blocked $pid || echo "$script: never blocked"
            kill -s "$1" $pid
            wm_until ended || { echo "$script $1: still running"; kill -KILL $pid; status=1; }
            wait $pid
            check "$script $1: status" $? $((128 + $2))
            check "$script $1: standard output" "$(cat out)" "opening"
            check "$script $1: standard error" "$(cat err)" "$engine exiting on signal $2"
        done
    fi

    # Standard output is a pipe that nobody reads: the engine blocks in a
    # write once the pipe is full.
    rm -f ready
    mkfifo flooded
    sleep 3600 <flooded &
    reader=$!
    helpers+=($reader)
    "$engine" -ui flood.ks >flooded 2>err &
    pid=$!
    wm_until blocked $pid || echo "flood: never blocked"
    kill -s "$1" $pid
    wm_until ended || { echo "flood $1: still running"; kill -KILL $pid; status=1; }
    wait $pid
    check "flood $1: status" $? $((128 + $2))
    check "flood $1: standard error" "$(cat err)" "$engine exiting on signal $2"
    kill $reader
    wait $reader 2>/dev/null
    rm -f flooded
done
exit $status
