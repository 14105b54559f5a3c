#!/usr/bin/env bash
# Runs one script test: the engine runs the file without a user interface and
# its output is compared with the file's comments:
#   -- expect: TEXT          one line of standard output, in order; the
#                            comment may also end the line that prints it
#                            (put 1+2 -- expect: 3)
#   -- expect stderr: TEXT   one line of standard error, in order
#   -- expect exit: N        the exit status (0 when not given)
#   -- args: A B ...         extra command-line arguments after the file
#   -- env: NAME=VALUE       an environment entry for the run
#   -- options: A B ...      command-line words before the file
#   -- signal: NAME          sends the signal to the engine once it has written
#                            its first line of standard output, or made the
#                            file $WM_TESTDIR/ready (a script that keeps its
#                            output buffered)
#   -- ulimit: OPTIONS       limits of the shell's ulimit for the engine's run
#                            (-s 1024: a machine stack of one megabyte); the
#                            signal of a file-size limit (SIGXFSZ) is then
#                            ignored, so a write past it fails instead
#   -- requires: root        the test is skipped (exit 77) unless run as root
# A script waits for events with deadlines scaled by $WM_TEST_TIME_SCALE (1
# when unset; see waits.sh): 30 * $WM_TEST_TIME_SCALE seconds, for instance.
set -u
. "$(dirname "$0")/waits.sh"
engine=$1
script=$(readlink -f "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

sed -n 's/^\(.*[[:space:]]\)\{0,1\}--[[:space:]]*expect:[[:space:]]\{0,1\}//p' "$script" >"$dir/want.out"
sed -n 's/^\(.*[[:space:]]\)\{0,1\}--[[:space:]]*expect stderr:[[:space:]]\{0,1\}//p' "$script" >"$dir/want.err"
want_exit=$(sed -n 's/^[[:space:]]*--[[:space:]]*expect exit:[[:space:]]*\([0-9-]*\).*/\1/p' "$script" | tail -n 1)
want_exit=${want_exit:-0}
options=$(sed -n 's/^[[:space:]]*--[[:space:]]*options:[[:space:]]*//p' "$script" | tail -n 1)
sig=$(sed -n 's/^[[:space:]]*--[[:space:]]*signal:[[:space:]]*//p' "$script" | tail -n 1)
args=$(sed -n 's/^[[:space:]]*--[[:space:]]*args:[[:space:]]*//p' "$script" | tail -n 1)
limits=$(sed -n 's/^[[:space:]]*--[[:space:]]*ulimit:[[:space:]]*//p' "$script" | tail -n 1)
if grep -q '^[[:space:]]*--[[:space:]]*requires:[[:space:]]*root' "$script" && [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root"
    exit 77
fi
envs=()
while IFS= read -r e; do envs+=("$e"); done < <(sed -n 's/^[[:space:]]*--[[:space:]]*env:[[:space:]]*//p' "$script")

# The terminal takes UTF-8, as the locale says on most systems, whatever the
# machine running the tests says; a test may give another with "-- env:".
unset LC_ALL
export LC_CTYPE=C.UTF-8
# The engine runs as "wintermoot" (found on PATH), so that messages naming
# the program read the same wherever the build is.
mkdir -p "$dir/bin"
ln -s "$(readlink -f "$engine")" "$dir/bin/wintermoot"
cd "$(dirname "$script")"
# shellcheck disable=SC2086
(
    if [ -n "$limits" ]; then
        ulimit $limits || exit 125
        trap '' XFSZ
    fi
    exec env ${envs[@]+"${envs[@]}"} WM_TESTDIR="$dir" PATH="$dir/bin:$PATH" wintermoot -ui $options "$(basename "$script")" $args
) >"$dir/got.out" 2>"$dir/got.err" </dev/null &
pid=$!
if [ -n "$sig" ]; then
    # Wait for the engine to say it is running (its handlers are installed
    # before the first script runs), or to end without saying it.
    running() { [ -s "$dir/got.out" ] || [ -e "$dir/ready" ] || ! kill -0 "$pid" 2>/dev/null; }
    wm_until running
    kill -s "$sig" "$pid" 2>/dev/null
fi
wait "$pid"
got_exit=$?

status=0
if ! diff -u "$dir/want.out" "$dir/got.out" >"$dir/diff.out"; then
    echo "standard output differs:"; cat "$dir/diff.out"; status=1
fi
if grep -q 'expect stderr:' "$script" || [ -s "$dir/got.err" ]; then
    if ! diff -u "$dir/want.err" "$dir/got.err" >"$dir/diff.err"; then
        echo "standard error differs:"; cat "$dir/diff.err"; status=1
    fi
fi
if [ "$got_exit" != "$want_exit" ]; then
    echo "exit status $got_exit, expected $want_exit"; status=1
fi
exit $status
