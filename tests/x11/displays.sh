#!/usr/bin/env bash
# A change of the monitors reaches the device as a RandR notification: it
# reads its displays again and posts one "desktopChanged" for each change
# that made the list differ, none for one that left it as it was.
set -u
probe=$1
got=$("$probe" randr 2>&1)
want="nothing changed: posted 0, displays 1
a monitor added: posted 1, displays 2
the monitor removed: posted 2, displays 1
desktopChanged
desktopChanged"
if [ "$got" != "$want" ]; then
    echo "got:"
    echo "$got"
    echo "expected:"
    echo "$want"
    exit 1
fi
