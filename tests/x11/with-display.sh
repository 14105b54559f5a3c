#!/usr/bin/env bash
# Runs a command with an X display: the one in $DISPLAY, else a private Xvfb
# started for the run and stopped after it. Without either the test is
# skipped (status 77), with a message saying why.
set -u
. "$(dirname "$0")/../waits.sh"
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "skipped: DISPLAY is not set and Xvfb is not installed"
    exit 77
fi
dir=$(mktemp -d)
# Xvfb picks a free display number and writes it to descriptor 3; it never
# resets between clients, so a test's next client is not refused.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/number" >"$dir/log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
if ! wm_filled "$dir/number"; then
    echo "Xvfb did not start:"
    cat "$dir/log"
    exit 1
fi
export DISPLAY=":$(head -n 1 "$dir/number")"
"$@"
