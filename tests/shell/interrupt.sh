#!/usr/bin/env bash
# Without a user interface, hang-up, interrupt and quit end the engine: the
# running handler stops, what it wrote is flushed, no "shutDown" is sent, the
# reason goes to standard error and the status is 128 + the signal's number.
# The signals of a fault end it at once, what standard output held written
# first all the same.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
ln -s "$(readlink -f "$engine")" "$dir/bin/wintermoot"
export PATH="$dir/bin:$PATH" WM_TESTDIR="$dir"
cd "$dir"
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1: got [$2], expected [$3]"
        status=1
    fi
}

# The line written before the loop stays in the output buffer; the file
# "ready" says the loop has begun.
cat >busy.ks <<'EOF'
on startUp
  put "looping"
  put "ready" into url ("file:" & $WM_TESTDIR & "/ready")
  put 0 into tCount
  repeat forever
    put tCount + 1 into tCount
  end repeat
end startUp

on shutDown
  put "shutDown"
end shutDown
EOF

for case in "HUP 1" "INT 2" "QUIT 3"; do
    set -- $case
    rm -f ready
    wintermoot -ui busy.ks >out 2>err &
    pid=$!
    wm_file ready
    kill -s "$1" $pid
    wait $pid
    check "$1: status" "$?" $((128 + $2))
    check "$1: standard output" "$(cat out)" "looping"
    check "$1: standard error" "$(cat err)" "wintermoot exiting on signal $2"
done
# The sanitizers leave the faults to the engine here.
for case in "SEGV 11" "BUS 7" "FPE 8" "ILL 4"; do
    set -- $case
    rm -f ready
    ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0 \
        wintermoot -ui busy.ks >out 2>err &
    pid=$!
    wm_file ready
    kill -s "$1" $pid
    wait $pid
    check "$1: status" "$?" $((128 + $2))
    check "$1: standard output" "$(cat out)" "looping"
    check "$1: standard error" "$(cat err)" "wintermoot exiting on signal $2"
done
exit $status
