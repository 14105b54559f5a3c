#!/usr/bin/env bash
# Another client taking the clipboard is seen once.
set -u
got=$("$1" clipboard)
if [ "$got" != "changes 1" ]; then
    echo "clipboard: [$got], expected [changes 1]"
    exit 1
fi
