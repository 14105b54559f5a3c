#!/usr/bin/env bash
# With a user interface, put without a destination shows the text in the
# first field of the "Message Box" stack, which opens modeless; a stack
# without one still writes to standard output.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
cat >make.ks <<'KS'
on startUp
  create stack "boxed"
  set the script of stack "boxed" to "on openStack" & return & "send " & quote & "report" & quote && "to me in 100 milliseconds" & return & "end openStack" & return & "on report" & return & "put " & quote & "shown" & quote & return & "put the mode of stack " & quote & "Message Box" & quote && "& comma & field 1 of stack " & quote & "Message Box" & quote && "into url " & quote & "file:report.txt" & quote & return & "quit" & return & "end report"
  create stack "Message Box"
  set the defaultStack to "Message Box"
  create field "msg"
  set the mainStack of stack "Message Box" to "boxed"
  save stack "boxed" as "boxed.wnt"
  create stack "plain"
  set the script of stack "plain" to "on openStack" & return & "send " & quote & "report" & quote && "to me in 100 milliseconds" & return & "end openStack" & return & "on report" & return & "put " & quote & "on stdout" & quote & return & "quit" & return & "end report"
  save stack "plain" as "plain.wnt"
end startUp
KS
"$engine" -ui make.ks >/dev/null || { echo "could not make the stacks"; exit 1; }
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1: got [$2], expected [$3]"
        status=1
    fi
}
check "standard output with a message box" "$(timeout "$(wm_seconds 60)" "$engine" -display "$DISPLAY" boxed.wnt 2>&1)" ""
check "the message box" "$(cat report.txt 2>/dev/null)" "3,shown"
check "without a message box" "$(timeout "$(wm_seconds 60)" "$engine" -display "$DISPLAY" plain.wnt 2>&1)" "on stdout"
exit $status
