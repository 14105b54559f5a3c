#!/usr/bin/env bash
# The movie framework's effects on an X display: `answer effect` shows the
# effect names in a list of the library's answer dialog; a click on the
# second name and on OK answers that effect's description (Cancel would say
# "Cancel"). `visual effect` with the description then wipes the window from
# the red card to the blue one: read back from the server while it runs, the
# window shows both colours side by side at some moment, and only blue once
# the card change has returned. The reader is running before the wipe starts:
# on a busy machine starting it alone can take longer than the wipe.
set -u
engine=$(readlink -f "$1")
for tool in xdotool xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
gst-inspect-1.0 smptealpha >/dev/null 2>&1 ||
    { echo "skipped: GStreamer's smpte plug-in is not installed (no effects)"; exit 77; }
[ -f "$(dirname "$engine")/wintermoot-libraries.wnt" ] || { echo "no library stack file beside $engine"; exit 1; }
dir=$(cd "$(mktemp -d)" && pwd -P)
# An engine left waiting in the dialog is stopped for good.
trap 'kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >effects.script <<'KS'
on startUp
  send "pickEffect" to me in 10 milliseconds
end startUp

on pickEffect
  send "tellWindow" to me in 50 milliseconds
  answer effect
  put it & "|" & the result & "|" & line 2 of the qtEffects into url ("file:" & $DIR & "/answer")
  -- A slow wipe from the red card to the blue one.
  set the effectRate to 8000
  set the syncRate to 20
  put the seconds + 120 * $WM_TEST_TIME_SCALE into tDeadline
  repeat until there is a file ($DIR & "/reading") or the seconds > tDeadline
    wait 20 milliseconds
  end repeat
  visual effect it very slow
  go card 2
  put "ended" into url ("file:" & $DIR & "/ended")
  send "endTest" to me in 50 milliseconds
end pickEffect

-- The window stays until the test has read it.
on endTest
  if there is a file ($DIR & "/done") then quit
  send "endTest" to me in 50 milliseconds
end endTest

-- Once the dialog waits: its window, the middle of the second name in its
-- list and of its OK button.
on tellWindow
  put the formattedRect of line 2 of field "choices" of card 1 of stack "answer dialog" into tLine
  put the windowID of stack "answer dialog" && (item 1 of tLine + 20) && (item 2 of tLine + item 4 of tLine) div 2 \
      && item 1 of the loc of button "OK" of card 1 of stack "answer dialog" \
      && item 2 of the loc of button "OK" of card 1 of stack "answer dialog" into url ("file:" & $DIR & "/window")
  put the windowID of this stack into url ("file:" & $DIR & "/stack")
end tellWindow
KS
cat >make.ks <<'KS'
on startUp
  create stack "effects"
  set the defaultStack to "effects"
  set the rect of stack "effects" to 100,100,300,250
  set the backColor of card 1 of stack "effects" to "255,0,0"
  create card
  set the backColor of card 2 of stack "effects" to "0,0,255"
  go card 1
  set the script of stack "effects" to url ("file:" & $DIR & "/effects.script")
  save stack "effects" as ($DIR & "/effects.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }

waitfor() {  # file
    for _ in $(seq 600); do [ -s "$1" ] && return 0; sleep 0.1; done
    echo "no $1"; cat out.txt; exit 1
}

# The share of red and blue pixels of a window in percent, read back with
# xwd. With "until-mixed" it reads the window once, makes the file "reading"
# (the engine waits for it to start the wipe), then reads the window again
# and again, from one process however slow the machine is, until it shows
# both colours (and prints their shares) or the file "ended" appears (and
# prints nothing), for two minutes (scaled) at most.
cat >colours.py <<'PY'
import os, struct, subprocess, sys, time

def shares(d):
    if len(d) < 100:
        return 0, 0
    h = struct.unpack(">25I", d[:100])
    size, width, height, order, bpp, bpl, ncolours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
    if bpp != 32:
        return 0, 0
    start = size + 12 * ncolours
    fmt = "<" if order == 0 else ">"
    red = blue = 0
    for y in range(height):
        row = d[start + y * bpl:start + y * bpl + 4 * width]
        for (p,) in struct.iter_unpack(fmt + "I", row):
            p &= 0xFFFFFF
            red += p == 0xFF0000
            blue += p == 0x0000FF
    n = max(width * height, 1)
    return 100 * red // n, 100 * blue // n

def grab(window):
    return subprocess.run(["xwd", "-silent", "-id", window], capture_output=True).stdout

window = sys.argv[1]
if len(sys.argv) > 2 and sys.argv[2] == "until-mixed":
    deadline = time.monotonic() + 120 * float(os.environ.get("WM_TEST_TIME_SCALE", "1"))
    shares(grab(window))
    open("reading", "w").close()
    while not os.path.exists("ended") and time.monotonic() < deadline:
        red, blue = shares(grab(window))
        if red >= 5 and blue >= 5:
            print(red, blue)
            break
else:
    print(*shares(grab(window)))
PY

"$engine" -display "$DISPLAY" effects.wnt >out.txt 2>&1 &
waitfor window
read -r id lx ly ox oy <window
waitfor stack
read -r stackid <stack
python3 colours.py "$stackid" until-mixed >mixed &
reader=$!
status=0
xdotool mousemove --window "$id" "$lx" "$ly" click 1
sleep 0.2
xdotool mousemove --window "$id" "$ox" "$oy" click 1
waitfor answer
IFS='|' read -r description result second <answer
# The description is the block of the second name.
decoded=$(printf '%s' "$description" | base64 -d 2>/dev/null | od -An -c | tr -d ' \n')
if [ -n "$result" ] || [[ "$decoded" != *qtfx*what*smpt*wpID*name*"$second"* ]]; then
    echo "answer effect: it [$description] ($decoded), result [$result], second name [$second]"
    status=1
fi

# While the wipe runs, red and blue at once.
wait "$reader"
if [ ! -s mixed ]; then
    echo "the window never showed both cards during the effect"
    status=1
fi
waitfor ended
read -r red blue <<<"$(python3 colours.py "$stackid")"
if [ "$blue" -lt 95 ]; then
    echo "after the effect: $red% red, $blue% blue"
    status=1
fi
touch done
wait
exit $status
