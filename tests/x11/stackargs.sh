#!/usr/bin/env bash
# Every stack file named on the command line opens in its window, the first
# and each further one; the arguments that are no stack file (a data file, a
# named pipe nobody writes to) are the scripts' own and hold nothing up.
# Without a window manager and under openbox.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
command -v xwininfo >/dev/null || { echo "skipped: xwininfo is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; wm_stop; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

# Each stack writes its window's id and the arguments it sees as it opens.
cat >make.ks <<'KS'
on startUp
  put 100 into tLeft
  repeat for each item tName in "first,second,third"
    create stack tName
    set the rect of stack tName to tLeft,100,tLeft + 200,250
    set the script of stack tName to "on openStack" & return \
        & "put the windowID of this stack && $1 && $2 && $3 && $4 into url (" & quote & "file:" & $DIR & "/" & tName & quote & ")" & return \
        & "end openStack"
    save stack tName as ($DIR & "/" & tName & ".wnt")
    add 250 to tLeft
  end repeat
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stacks"; exit 1; }
echo "some data" >notes.txt
mkfifo fifo

status=0
fail() {
    echo "$wm: $1"
    echo "standard error:"
    cat err.txt
    status=1
}

for wm in none openbox; do
    if [ "$wm" = openbox ]; then
        wm_start || { s=$?; [ $s = 77 ] && break; exit 1; }
    fi
    rm -f first second third
    KSNOLIBRARIES=1 "$engine" -display "$DISPLAY" first.wnt second.wnt notes.txt fifo third.wnt >out.txt 2>err.txt &
    pid=$!
    for name in first second third; do
        if ! wm_filled $name; then
            fail "the $name stack did not open"
            continue
        fi
        read -r id args <$name
        [ "$args" = "second.wnt notes.txt fifo third.wnt" ] || fail "the $name stack saw the arguments [$args]"
        wm_viewable "$id" || fail "the window of the $name stack does not show"
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$wm" = openbox ] && wm_stop
done
exit $status
