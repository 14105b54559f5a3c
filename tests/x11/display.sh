#!/usr/bin/env bash
# The screen device on X11 reports the server's size, as xdpyinfo does, and
# one display for a server of one screen, whose usable area is the work
# area a window manager publishes, else the whole screen.
set -u
probe=$1
got=$("$probe" metrics) || { echo "the probe failed"; exit 1; }
want=$(xdpyinfo | awk '/dimensions:/ { print $2; exit }')
status=0
size=$(echo "$got" | head -n 1)
if [ "$size" != "$want" ]; then
    echo "size: got [$size], xdpyinfo says [$want]"
    status=1
fi
w=${want%x*}
h=${want#*x}
first=$(echo "$got" | sed -n 2p)
if [ "$first" != "0 0 0 $w $h / 0 0 $w $h" ]; then
    echo "first display: got [$first]"
    status=1
fi
first=$("$probe" metrics 0 24 "$w" $((h - 24)) | sed -n 2p)
if [ "$first" != "0 0 0 $w $h / 0 24 $w $((h - 24))" ]; then
    echo "first display under a work area: got [$first]"
    status=1
fi
exit $status
