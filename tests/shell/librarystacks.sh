#!/usr/bin/env bash
# The library stack file built beside the engine: a fresh script that puts
# nothing in use reads URLs from ordinary servers (python3 -m http.server,
# pyftpdlib when it is installed), and answer and ask return at once
# without a user interface. The file is found beside the program however
# the program is started; a stamped engine keeps the stacks appended to it
# (the library stacks by default) even with the file beside it.
set -u
engine=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../waits.sh"
libraries=$(dirname "$engine")/wintermoot-libraries.wnt
[ -f "$libraries" ] || { echo "no library stack file beside $engine"; exit 1; }
dir=$(cd "$(mktemp -d)" && pwd -P)
servers=()
cleanup() {
    for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    rm -rf "$dir"
}
trap cleanup EXIT
unset DISPLAY
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        printf '%s:\n got [%s]\nwant [%s]\n' "$1" "$2" "$3"
        status=1
    fi
}
# The port a server says it listens on in its log, once it says so.
portfrom() {  # log pattern
    said() { [ -n "$(sed -n "$2" "$1" | head -n 1)" ]; }
    wm_until said "$1" "$2" || return 1
    sed -n "$2" "$1" | head -n 1
}

mkdir -p "$dir/www" "$dir/ftp" "$dir/bin"
echo -n "served by http.server" >"$dir/www/hello.txt"
echo -n "served by pyftpdlib" >"$dir/ftp/hello.txt"
(cd "$dir/www" && exec python3 -u -m http.server --bind 127.0.0.1 0) >"$dir/http.log" 2>&1 &
servers+=($!)
httpport=$(portfrom "$dir/http.log" 's/.* port \([0-9][0-9]*\) .*/\1/p') || { echo "no http.server"; cat "$dir/http.log"; exit 1; }
ftpport=
# The system's Python has Debian's pyftpdlib; another python3 may come first
# on PATH.
ftppython=
for py in python3 /usr/bin/python3; do
    if "$py" -c "import pyftpdlib" 2>/dev/null; then ftppython=$py; break; fi
done
if [ -n "$ftppython" ]; then
    "$ftppython" -u -m pyftpdlib -i 127.0.0.1 -p 0 -d "$dir/ftp" >"$dir/ftp.log" 2>&1 &
    servers+=($!)
    ftpport=$(portfrom "$dir/ftp.log" 's/.*starting FTP server on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p') ||
        { echo "no pyftpdlib server"; cat "$dir/ftp.log"; exit 1; }
else
    echo "pyftpdlib is not installed: FTP not tried"
fi

cat >"$dir/fresh.ks" <<'KS'
on startUp
  put url ("http://127.0.0.1:" & $HTTPPORT & "/hello.txt") && "[" & the result & "]"
  if $FTPPORT is not empty then
    put url ("ftp://127.0.0.1:" & $FTPPORT & "/hello.txt") && "[" & the result & "]"
  else
    put "served by pyftpdlib []"
  end if
  answer "Hello" with "OK"
  put "answer [" & it & "]" && the result
  ask "Name?" with "Anna"
  put "ask [" & it & "]" && the result
  libUrlResetAll
end startUp
KS
want="served by http.server []
served by pyftpdlib []
answer [] Cancel
ask [] Cancel"
# Started by its path, and through a link elsewhere (as a program on PATH).
ln -s "$engine" "$dir/bin/wintermoot"
for how in "$engine" "$dir/bin/wintermoot"; do
    got=$(cd "$dir" && HTTPPORT=$httpport FTPPORT=$ftpport timeout "$(wm_seconds 60)" "$how" -ui fresh.ks 2>&1)
    check "a fresh script run by $how" "$got" "$want"
done
got=$(cd "$dir" && PATH="$dir/bin:$PATH" HTTPPORT=$httpport FTPPORT=$ftpport timeout "$(wm_seconds 60)" wintermoot -ui fresh.ks 2>&1)
check "a fresh script run through PATH" "$got" "$want"

# The builds of stack files leave the library stacks out.
cat >"$dir/stacks.ks" <<'KS'
on startUp
  put the mainStacks
end startUp
KS
check "the main stacks" "$(cd "$dir" && "$engine" -ui stacks.ks 2>&1)" "script
Wintermoot Libraries"
check "the main stacks without the library stacks" "$(cd "$dir" && KSNOLIBRARIES=1 "$engine" -ui stacks.ks 2>&1)" "script"

# Stamped engines, with the library stack file beside them, which they
# never load: stamped as they are by default, the library stacks come
# appended and are in use (URLs and dialogs work, the program is never
# saved over, the paint shapes are there); stamped without them, a URL
# says the library is missing and the brush has no shapes to take.
cat >"$dir/app.script" <<'KS'
on startUp
  put the mainStacks
  put url ("http://127.0.0.1:" & $HTTPPORT & "/hello.txt") && "[" & the result & "]"
  put (there is a stack "answer dialog") && (there is a stack "ask dialog")
  -- The paint shapes come with the library stacks.
  try
    set the brush to 3
    put "brush" && the brush
  catch tError
    put "brush error" && item 1 of tError
  end try
  if there is a stack "Wintermoot Libraries" then
    save stack "Wintermoot Libraries"
    put the result
  end if
  quit 0
end startUp
KS
cat >"$dir/make.ks" <<'KS'
on startUp
  create stack "app"
  set the script of stack "app" to url ("file:" & $DIR & "/app.script")
  save stack "app" as ($DIR & "/app.wnt")
end startUp
KS
(cd "$dir" && DIR=$dir "$engine" -ui make.ks) || { echo "could not make the stack"; exit 1; }
python3 "$here/../../tools/stamp.py" "$engine" "$dir/app.wnt" "$dir/bin/app" || { echo "stamping failed"; exit 1; }
python3 "$here/../../tools/stamp.py" --no-libraries "$engine" "$dir/app.wnt" "$dir/bin/bare" ||
    { echo "stamping failed"; exit 1; }
cp "$libraries" "$dir/bin/"
before=$(cksum <"$dir/bin/app")
check "a stamped engine" "$(cd "$dir" && HTTPPORT=$httpport timeout "$(wm_seconds 60)" "$dir/bin/app" 2>&1)" "app
Wintermoot Libraries
served by http.server []
true true
brush 3
can't save into standalone"
check "the program after it ran" "$(cksum <"$dir/bin/app")" "$before"
check "a stamped engine without the libraries" "$(cd "$dir" && HTTPPORT=$httpport timeout "$(wm_seconds 60)" "$dir/bin/bare" 2>&1)" "app
 [URL library not found]
false false
brush error 445"
exit $status
