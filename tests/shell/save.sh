#!/usr/bin/env bash
# Saving a stack replaces its file whole: the file keeps its permissions, a
# symbolic link stays a link to the file it names, and a save killed at any
# moment, even twice in a row, leaves one readable stack.
set -u
engine=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin" "$dir/sub"
ln -s "$(readlink -f "$engine")" "$dir/bin/wintermoot"
export PATH="$dir/bin:$PATH"
cd "$dir"
status=0
check() {  # what got want
    if [ "$2" != "$3" ]; then
        echo "$1: got [$2], expected [$3]"
        status=1
    fi
}

# Saves the script's own stack, which holds the name it is saved as, to
# $TARGET.
cat >saveas.ks <<'EOF'
on startUp
  set the cSavedAs of this stack to $TARGET
  save this stack as $TARGET
  put the result
end startUp
EOF
saveas() { TARGET=$1 wintermoot -ui saveas.ks; }

# ---- permissions ----
umask 022
check "new file" "$(saveas new.wnt)$(stat -c %a new.wnt)" 644
(umask 077 && saveas private.wnt >/dev/null)
check "new file under umask 077" "$(stat -c %a private.wnt)" 600
chmod 640 new.wnt
check "saved again" "$(saveas new.wnt)$(stat -c %a new.wnt)" 640

# ---- symbolic links ----
saveas sub/real.wnt >/dev/null
before=$(cksum <sub/real.wnt)
chmod 600 sub/real.wnt
ln -s sub/real.wnt link.wnt
ln -s link.wnt linktolink.wnt
check "through a link to a link" "$(saveas linktolink.wnt)" ""
check "the links stay" "$(readlink link.wnt) $(readlink linktolink.wnt)" "sub/real.wnt link.wnt"
check "the file they name is saved" "$([ "$(cksum <sub/real.wnt)" != "$before" ] && stat -c %a sub/real.wnt)" 600
ln -s sub/later.wnt dangling.wnt
check "a link to no file yet" "$(saveas dangling.wnt)$(readlink dangling.wnt) $(stat -c %a sub/later.wnt)" \
    "sub/later.wnt 644"
ln -s loop.wnt loop.wnt
check "a link to itself" "$(saveas loop.wnt)" "can't open stack file"

check "nothing else left beside them" "$(ls -A . sub | tr '\n' ' ')" \
    ".: bin dangling.wnt link.wnt linktolink.wnt loop.wnt new.wnt private.wnt saveas.ks sub  sub: later.wnt real.wnt "

# ---- killed saves ----
# A stack of a megabyte, saved without end, is killed at random moments
# twice in a row; then it must still read back whole.
cat >make.ks <<'EOF'
on startUp
  put "x" into tBig
  repeat 20
    put tBig & tBig into tBig
  end repeat
  set the name of this stack to "big"
  set the cBig of this stack to tBig
  save this stack as $STACK
end startUp
EOF
cat >saveforever.ks <<'EOF'
on startUp
  go stack $STACK
  repeat forever
    save stack "big"
  end repeat
end startUp
EOF
cat >read.ks <<'EOF'
on startUp
  go stack $STACK
  put length(the cBig of stack "big")
end startUp
EOF
export STACK=$dir/big.wnt
wintermoot -ui make.ks
for round in $(seq 12); do
    for kill in 1 2; do
        wintermoot -ui saveforever.ks &
        sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
        kill -KILL $! 2>/dev/null
        wait $! 2>/dev/null
    done
    got=$(wintermoot -ui read.ks 2>&1)
    if [ "$got" != 1048576 ]; then
        check "read after two killed saves (round $round)" "$got" 1048576
        break
    fi
done
exit $status
