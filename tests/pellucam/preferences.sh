#!/usr/bin/env bash
# Pellucam's first run on an account that has no preferences folder yet (a
# home folder without .config): the application makes the folders its
# preferences go in and saves them there as a stack that reads back.
set -u
engine=$(readlink -f "$1")
program=$(readlink -f "$3")
dir=$(cd "$(mktemp -d)" && pwd -P)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
mkdir "$dir/home"
prefs=$dir/home/.config/Pellucamdata/prefs15.dat
# The application runs until it is quit: it is stopped once the file is
# there (saved whole under its own name, so a file that is there is whole).
(cd "$dir" && exec env -u DISPLAY -u XDG_CONFIG_HOME HOME="$dir/home" "$program" -ui) >"$dir/run.log" 2>&1 &
pid=$!
for _ in $(seq 600); do
    [ -f "$prefs" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -f "$prefs" ]; then
    echo "no preferences saved in $dir/home:"
    (cd "$dir/home" && find .)
    cat "$dir/run.log"
    exit 1
fi
cat >"$dir/read.ks" <<'KS'
on startUp
  put the lastPath of stack $PREFS
end startUp
KS
got=$(cd "$dir" && KSNOLIBRARIES=1 PREFS=$prefs "$engine" -ui read.ks 2>&1)
if [ "$got" != "$prefs" ]; then
    echo "the preferences read back: got [$got], expected [$prefs]"
    exit 1
fi
exit 0
