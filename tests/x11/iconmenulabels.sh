#!/usr/bin/env bash
# The icon menu of a stack without a menu bar is drawn in the default menu
# font: each item shows its label's pixels, and a longer label makes the
# menu wider by about the difference of the labels' widths.
set -u
engine=$(readlink -f "$1")
for tool in xdotool xwininfo xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  set the rect of this stack to 100,100,400,300
  put the windowId of this stack into url ("binfile:" & $DIR & "/ready")
  wait until there is a file ($DIR & "/quit") with messages
  quit
end startUp

on iconMenuOpening
  global gOpened
  add 1 to gOpened
  -- First two short labels, then the first of them four times as long.
  if gOpened is 1 then set the iconMenu to "Mm" & return & "Ww"
  else set the iconMenu to "MmMmMmMm" & return & "Ww"
  put gOpened into url ("binfile:" & $DIR & "/opened")
end iconMenuOpening
KS
MAKE=$dir/icon.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" icon.wnt >engine.log 2>&1 &
waitfor() {  # file [content]
    for _ in $(seq 200); do
        [ -e "$1" ] && { [ -z "${2:-}" ] || [ "$(cat "$1")" = "$2" ]; } && return 0
        sleep 0.1
    done
    echo "no $1 ${2:-}"
    cat engine.log
    exit 1
}
# For each of the menu's two item rows, the number of its pixels darker
# than half grey (the label's ink on the menu's light background).
cat >ink.py <<'PY'
import struct, sys
d = sys.stdin.buffer.read()
h = struct.unpack(">25I", d[:100])
size, width, height, order, bpl, ncolours = h[0], h[4], h[5], h[7], h[12], h[19]
start = size + 12 * ncolours
fmt = "<" if order == 0 else ">"
counts = [0, 0]
for y in range(3, height - 3):
    row = d[start + y * bpl:start + y * bpl + 4 * width]
    band = 0 if y < height // 2 else 1
    for (p,) in struct.iter_unpack(fmt + "I", row[8:-8]):
        r, g, b = (p >> 16) & 255, (p >> 8) & 255, p & 255
        counts[band] += r + g + b < 3 * 128
colours = set()
for y in range(height):
    colours.update(d[start + y * bpl:start + (y + 1) * bpl][i:i + 3] for i in range(0, 4 * width, 4))
# A window not yet painted is one colour: no count is given for it.
print(counts[0], counts[1]) if len(colours) > 1 else print("unpainted")
PY
menuwindow() {
    for id in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        info=$(xwininfo -id "$id")
        grep -q "Override Redirect State: yes" <<<"$info" && grep -q "IsViewable" <<<"$info" && echo "$id"
    done
}
# Opens the icon menu for the $1-th time and leaves its width in MWIDTH and
# the ink of its rows in INK1 and INK2.
openmenu() {
    xdotool mousemove $((X + 40)) $((Y + 40))
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key --window "$window" Menu
    waitfor opened "$1"
    menu=
    for _ in $(seq 200); do
        menu=$(menuwindow | head -n 1)
        [ -n "$menu" ] && break
        sleep 0.1
    done
    [ -n "$menu" ] || { echo "no icon menu at opening $1"; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$menu" | sed 's/^/M/')"
    # Painting follows the mapping: the rows are read once it came.
    ink=unpainted
    for _ in $(seq 200); do
        ink=$(xwd -silent -id "$menu" | python3 ink.py)
        [ "$ink" != unpainted ] && break
        sleep 0.1
    done
    [ "$ink" != unpainted ] || { echo "the icon menu is never painted"; exit 1; }
    read -r INK1 INK2 <<<"$ink"
    xdotool key --window "$window" Escape
    for _ in $(seq 200); do [ -z "$(menuwindow)" ] && break; sleep 0.1; done
}
waitfor ready
window=$(cat ready)
for _ in $(seq 200); do xwininfo -id "$window" 2>/dev/null | grep -q IsViewable && break; sleep 0.1; done
eval "$(xdotool getwindowgeometry --shell "$window")"
status=0
openmenu 1
short=$MWIDTH
for row in 1 2; do
    ink=INK$row
    [ "${!ink}" -gt 10 ] || { echo "item $row of the icon menu shows no label (${!ink} dark pixels)"; status=1; }
done
openmenu 2
long=$MWIDTH
# "MmMmMmMm" is three "Mm" wider than "Mm": well over 30 pixels in any
# face at the menus' size.
[ $((long - short)) -ge 30 ] || { echo "the menu is $short pixels wide with a short label and $long with a long one"; status=1; }
touch quit
wait
exit $status
