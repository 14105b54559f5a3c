#!/usr/bin/env bash
# Standard output that cannot be written ends the run: a closed pipe quietly,
# with the status of a program ended by SIGPIPE (128 + 13), as command-line
# tools end; any other failed write with status 1 and the reason.
set -u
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

# Far more than a pipe holds, so the reader is gone before the writer ends.
cat >many.ks <<'EOF'
on startUp
  repeat with i = 1 to 100000
    put "line" && i
  end repeat
  put "yes" into url ("file:" & $WM_TESTDIR & "/finished")
end startUp
EOF
cat >one.ks <<'EOF'
on startUp
  put "one line"
end startUp
EOF

first=$(wintermoot -ui many.ks 2>err | head -n 1; echo "status ${PIPESTATUS[0]}")
check "closed pipe" "$first" "line 1
status 141"
check "closed pipe, standard error" "$(cat err)" ""
check "closed pipe, the run stopped" "$([ -e finished ] && echo finished)" ""

if [ -w /dev/full ]; then
    for script in one many; do
        wintermoot -ui $script.ks >/dev/full 2>err
        check "$script.ks on a full device, status" "$?" 1
        check "$script.ks on a full device, standard error" "$(cat err)" \
            "wintermoot: can't write standard output: No space left on device"
    done
    check "full device, the run stopped" "$([ -e finished ] && echo finished)" ""
else
    echo "no /dev/full here: the full-device cases are skipped"
fi
exit $status
