#!/usr/bin/env bash
# A stamped engine: the stamp tool appends a stack file to a copy of the
# engine and writes its offset into the marker; the copy opens that stack at
# start-up, sends it "startUp" and shows it, and refuses a marker or a file
# that does not lead to a whole stack file.
set -u
engine=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
stamp="$here/../../tools/stamp.py"
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$dir"' EXIT
# The stack window opens on the headless screen, whatever display there is.
unset DISPLAY
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1: got [$2], expected [$3]"
        status=1
    fi
}

cd "$dir"
cat >tiny.script <<'KS'
on startUp
  put "startUp" && the short name of this stack && the mode of this stack
  put the filename of this stack
  send "later" to me in 10 milliseconds
end startUp
on later
  put "later" && the mode of this stack
  quit 3
end later
KS
cat >make.ks <<'KS'
on startUp
  create stack "tiny"
  set the script of stack "tiny" to url ("file:" & $SCRIPT)
  save stack "tiny" as $MAKE
end startUp
KS
SCRIPT=tiny.script MAKE=tiny.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
mkdir bin elsewhere

# ---- the stamp tool ----
# The library stack file beside the engine goes after the stack file unless
# the stamp is told to leave it out.
libraries=$(dirname "$engine")/wintermoot-libraries.wnt
python3 "$stamp" "$engine" tiny.wnt bin/tinyapp || { echo "stamping failed"; exit 1; }
size=$(stat -c %s "$engine")
# Where the marker stands in the engine (the engine is large: cmp and dd
# compare and patch it, rather than a copy of it in memory).
at=$(grep -obUaF ZYZYZYZY "$engine" | head -n 1 | cut -d: -f1)
same() { cmp -s "$@" && echo True || echo False; }
got="$(dd if=bin/tinyapp bs=1 skip=$((at + 8)) count=12 status=none | tr -d '\0')\
 $(tail -c +$((size + 1)) bin/tinyapp | same - <(cat tiny.wnt "$libraries"))\
 $(same -n "$at" "$engine" bin/tinyapp)\
 $(same -i $((at + 20)) -n $((size - at - 20)) "$engine" bin/tinyapp)"
check "the stamped marker and the appended files" "$got" "$size True True True"
check "the copy is a program" "$(test -x bin/tinyapp && echo yes)" "yes"
while IFS='|' read -r what make want; do
    eval "$make"
    got=$(python3 "$stamp" engine.in tiny.wnt out.app 2>&1)
    got="$got status $?"
    check "$what" "$got" "$want"
    check "$what: nothing written" "$(test -e out.app && echo written)" ""
    rm -f engine.in out.app
done <<'CASES'
an engine stamped already|cp bin/tinyapp engine.in|stamp.py: engine.in: the engine is stamped already status 1
two markers|{ cat "$engine"; printf 'ZYZYZYZYX\0\0\0\0\0\0\0\0\0\0\0'; } >engine.in|stamp.py: engine.in: the marker occurs more than once in the engine status 1
no marker|printf 'not an engine' >engine.in|stamp.py: engine.in: the engine holds no marker status 1
CASES
# Without the library stack file beside the engine: refused, unless the
# libraries are left out.
cp "$engine" alone.engine
got=$(python3 "$stamp" alone.engine tiny.wnt out.app 2>&1)
check "no library stack file" "$got status $? $(test -e out.app && echo written)" \
    "stamp.py: $dir/wintermoot-libraries.wnt: No such file or directory (--no-libraries stamps without the library stacks) status 1 "
python3 "$stamp" --no-libraries alone.engine tiny.wnt out.app
check "stamped without the libraries" "$? $(tail -c +$((size + 1)) out.app | cmp -s - tiny.wnt && echo same)" "0 same"
rm -f alone.engine out.app

# ---- the standalone branch ----
out=$(cd elsewhere && ../bin/tinyapp 2>&1)
check "started by its path" "$out $?" "startUp tiny 0
$dir/bin/tinyapp
later 1 3"
# A bare name: the PATH folder that holds the program. A file of that name
# in the current folder (not the program) is not taken for it.
printf 'WINT2700 not this one' >elsewhere/tinyapp
out=$(cd elsewhere && PATH="$dir/bin:$PATH" tinyapp 2>&1)
check "started by a bare name" "$out $?" "startUp tiny 0
$dir/bin/tinyapp
later 1 3"
out=$(cd elsewhere && ../bin/tinyapp -w 5 2>&1)
check "with a window id: loaded, not opened" "$out $?" "startUp tiny 0
$dir/bin/tinyapp
later 0 3"
out=$(bin/tinyapp -ui 2>&1)
check "without a user interface" "$out $?" "startUp tiny 0
$dir/bin/tinyapp
later 1 3"

# Markers and files that do not lead to a stack file: the stack file's
# error, and init fails.
restamp() {  # marker-text source output
    cp "$2" "$3"
    printf 'ZYZYZYZY%s\0' "$1" | dd of="$3" bs=1 seek="$at" conv=notrunc status=none
    chmod +x "$3"
}
for offset in 0 $((size + 1000)) 99999999999 $((size + 3)); do
    restamp "$offset" bin/tinyapp bin/bad
    check "offset $offset" "$(bin/bad 2>&1; echo $?)" "bin/bad: Error reading file bin/bad
255"
done
head -c -1 bin/tinyapp >bin/bad && printf '\1' >>bin/bad
check "a last byte that is not 0" "$(bin/bad 2>&1; echo $?)" "bin/bad: Error reading file bin/bad
255"
head -c $((size + 40)) bin/tinyapp >bin/bad
check "a truncated stack" "$(bin/bad 2>&1; echo $?)" "bin/bad: Error reading file bin/bad
255"
# Started under a name that is neither its path nor on PATH (some
# launchers do this): the running program is found all the same.
cp bin/tinyapp "$dir/gone" && chmod +x "$dir/gone"
out=$(cd elsewhere && PATH=/nonexistent exec -a weird "$dir/gone" -ui 2>&1)
check "started under another name" "$out $?" "startUp tiny 0
$dir/gone
later 1 3"

# Unstamped, with a stack appended: the command line decides.
cat "$engine" tiny.wnt >bin/plain && chmod +x bin/plain
check "marker X, no argument" "$(bin/plain 2>&1; echo $?)" "255"
printf 'on startUp\n  put "script" && $0\nend startUp\n' >elsewhere/s.ks
check "marker X, a script" "$(cd elsewhere && ../bin/plain s.ks 2>&1; echo $?)" "script s.ks
0"
restamp Xjunk bin/tinyapp bin/bad
check "X with anything after it" "$(cd elsewhere && ../bin/bad s.ks 2>&1; echo $?)" "script s.ks
0"
exit $status
