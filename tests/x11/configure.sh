#!/usr/bin/env bash
# Two sizes asked for one after the other: the server answers each, and
# the first answer, which comes after the second request, is no size the
# user gave the window. Only the last reaches the pump; taken for the
# user's, the first would size the window back, again and again.
set -u
probe=$1
got=$(timeout 60 "$probe" resize) || { echo "the probe failed"; exit 1; }
if [ "$got" != "configure 300 250" ]; then
    echo "sizes delivered: got"
    echo "$got"
    echo "want [configure 300 250]"
    exit 1
fi
