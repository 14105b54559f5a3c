#!/usr/bin/env bash
# Text composed by an X input method server reaches the focused field:
# uim-xim's Vietnamese method turns "a^" into one character, on the spot
# or committed. Skipped without uim-xim and its viqr method.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
for tool in uim-xim xdotool xprop localedef; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
uim-xim --list 2>/dev/null | grep -q '^ *viqr' ||
    { echo "skipped: uim's viqr method is not registered (uim-module-manager --register viqr)"; exit 77; }
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
# The server and the engine share a locale of the method's language, made
# here for the run.
localedef -i vi_VN -f UTF-8 "$dir/vi_VN.UTF-8" 2>/dev/null ||
    { echo "skipped: the vi_VN locale cannot be made"; exit 77; }
export LOCPATH=$dir LC_ALL=vi_VN.UTF-8 XMODIFIERS=@im=uim
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  create field "f"
  set the rect of field "f" to 10,10,290,100
  select after text of field "f"
  put empty into url ("binfile:" & $DIR & "/ready")
  -- until the last key typed has come (or the test gives up)
  wait until the last char of field "f" is "b" or there is a file ($DIR & "/go") with messages
  put the unicodeText of field "f" into url ("binfile:" & $DIR & "/unicode")
  quit
end startUp
KS
MAKE=$dir/ime.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
uim-xim --engine=viqr >uim.log 2>&1 &
serving() { xprop -root XIM_SERVERS 2>/dev/null | grep -q uim; }
wm_until serving
"$engine" ime.wnt >engine.log 2>&1 &
engine_pid=$!
wm_file ready || { echo "the stack did not open"; cat engine.log; exit 1; }
window=
shown() { window=$(xdotool search --onlyvisible --pid $engine_pid | head -n 1); [ -n "$window" ]; }
wm_until shown && xdotool windowfocus --sync "$window" 2>/dev/null
# Shift-space turns the method on.
xdotool key shift+space
xdotool type --delay 100 'a^b'
# The engine writes the field's text once the "b" has come.
wm_file unicode || touch go
wait $engine_pid
got=$(od -An -tx1 unicode | tr -d ' \n')
# U+00E2 then "b", as UTF-16 in the host's order.
if [ "$got" != "e2006200" ]; then
    echo "field text (UTF-16): [$got], expected [e2006200]"
    cat engine.log
    exit 1
fi
