#!/usr/bin/env bash
# A request to a program that never replies is cut short by the user's
# interrupt (the abort signal, while the engine has a screen): the result
# is "user interrupt" and the handler goes on (its quit ends the engine,
# whose stack window is open).
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
python=/usr/bin/python3
command -v $python >/dev/null || { echo "skipped: $python is not installed"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
export XDG_RUNTIME_DIR=$dir/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  put empty into url ("binfile:" & $DIR & "/asking")
  request "6*7" from program "silent"
  put "[" & it & "] " & the result into url ("binfile:" & $DIR & "/answer")
  quit
end startUp
KS
MAKE=$dir/ask.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
# A program that takes the connection and never answers.
$python - "$XDG_RUNTIME_DIR/wintermoot" >server.txt <<'PY' &
import os, socket, sys, time
folder = sys.argv[1]
os.makedirs(folder, mode=0o700, exist_ok=True)
s = socket.socket(socket.AF_UNIX)
s.bind(os.path.join(folder, "silent.%d" % os.getpid()))
s.listen(4)
print("listening", flush=True)
held = []
while True:
    c, _ = s.accept()
    held.append(c)
    print("connected", flush=True)
PY
wm_filled server.txt
status=0
"$engine" -display "$DISPLAY" ask.wnt >out.txt 2>&1 &
engine_pid=$!
wm_file asking || { echo "the engine did not start"; cat out.txt; exit 1; }
# The request has reached the program: the engine waits for its reply.
wm_until grep -q connected server.txt
kill -ABRT "$engine_pid"
wait "$engine_pid"
got=$?
[ "$got" = 0 ] || { echo "engine status: got [$got]"; status=1; }
answer=$(cat answer 2>/dev/null)
[ "$answer" = "[] user interrupt" ] || { printf 'answer:\n got [%s]\nwant [%s]\n' "$answer" "[] user interrupt"; status=1; }
exit $status
