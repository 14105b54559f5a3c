#!/usr/bin/env bash
# A stack whose script does not compile, opened in a window: the failure is
# said on standard error, once for the compile, in the form of the errors
# of runs without a user interface (the error dialog shows it too). The
# card's script, which compiles, still runs.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
cat >make.ks <<'KS'
on startUp
  create stack "broken"
  set the script of stack "broken" to "on openStack" & return & "  put (1 +" & return & "end openStack" & return & "on resumeStack" & return & "end resumeStack"
  set the script of card 1 of stack "broken" to "on openCard" & return & "  send " & quote & "quit" & quote & " to me in 300 milliseconds" & return & "end openCard"
  save stack "broken" as "broken.wnt"
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
timeout "$(wm_seconds 60)" "$engine" -display "$DISPLAY" broken.wnt >out.txt 2>err.txt
code=$?
status=0
[ "$code" = 0 ] || { echo "exit status $code"; status=1; }
want='wintermoot: Script parsing error at line 2, column 8: the expression ends, or ")" comes, where an operand is expected in stack "'"$dir"'/broken.wnt"'
got=$(cat err.txt)
if [ "${got//$engine/wintermoot}" != "$want" ]; then
    echo "standard error: got"
    cat err.txt
    echo "expected"
    echo "$want"
    status=1
fi
exit $status
