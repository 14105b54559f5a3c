#!/usr/bin/env bash
# Secure sockets against openssl's own server and client, with a CA and
# leaves signed by it made here: addresses are checked against a leaf's IP
# entries, names against its DNS names, the server name goes out so that a
# server of several names answers with the right leaf, each socket reports
# its own certificate failure, and a secure listener serves the certificate
# that KSSSLCERTIFICATE names, or says at once why it cannot listen.
# Skipped when the openssl command is missing.
set -u
engine=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../waits.sh"
. "$here/../ports.sh"
if ! command -v openssl >/dev/null 2>&1; then
    echo "skipped: no openssl command"
    exit 0
fi
dir=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir" || exit 1
status=0

# ---- certificates
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign >/dev/null 2>&1 || {
    echo "could not make the CA"
    exit 1
}
leaf() {
    openssl req "${ec[@]}" -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" >/dev/null 2>&1 &&
        printf 'subjectAltName=%s\n' "$2" >"$1.ext" &&
        openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out "$1.pem" \
            -extfile "$1.ext" >/dev/null 2>&1 || {
        echo "could not make $1"
        exit 1
    }
}
leaf local "DNS:localhost,IP:127.0.0.1"
leaf other "DNS:other.test"
openssl req -x509 "${ec[@]}" -keyout self.key -out self.pem -days 2 -subj "/CN=self" \
    -addext subjectAltName=DNS:localhost >/dev/null 2>&1 || exit 1

# ---- peers: openssl s_server on the first free port after the last one
# taken; the port goes into the named variable.
next=
server() {
    local var=$1
    shift
    for _ in $(seq 20); do
        next=$(wm_free_port ${next:+$((next + 1))}) || break
        openssl s_server -accept "$next" "$@" >"$dir/$var.log" 2>&1 </dev/null &
        local pid=$!
        # Listening, or gone because the port was taken.
        settled() { grep -q ACCEPT "$dir/$var.log" || ! kill -0 "$pid" 2>/dev/null; }
        wm_until settled
        if grep -q ACCEPT "$dir/$var.log"; then
            pids+=("$pid")
            printf -v "$var" '%s' "$next"
            return 0
        fi
        wait "$pid" 2>/dev/null
    done
    echo "no server for $var"
    exit 1
}
server WM_LOCAL -www -cert local.pem -key local.key
server WM_SNI -www -cert other.pem -key other.key -servername localhost -cert2 local.pem -key2 local.key
server WM_SELF -www -cert self.pem -key self.key
server WM_CHAIN -www -cert local.pem -key local.key -cert_chain ca.pem
coproc HELLO { exec python3 "$here/../scripts/net/peer.py" hello; }
hello_pid=$HELLO_PID
pids+=("$hello_pid")
read -r WM_HELLO <&"${HELLO[0]}"
export WM_LOCAL WM_SNI WM_SELF WM_CHAIN WM_HELLO WM_CA=$dir/ca.pem

# Runs an engine script from standard input; its output (standard error
# too) in $got, with the exit status when it is not 0 (124 when the run's
# deadline ended it).
run() {
    cat >"$dir/$1.ks"
    got=$(env "${@:2}" timeout "$(wm_seconds 60)" "$engine" -ui "$dir/$1.ks" 2>&1)
    local code=$?
    [ "$code" = 0 ] || got="$got
exit status $code"
}
check() {
    if [ "$got" != "$2" ]; then
        echo "FAILED $1; got:"
        echo "$got"
        echo "expected:"
        echo "$2"
        status=1
    else
        echo "passed $1"
    fi
}

# ---- addresses and names against the leaf for localhost and 127.0.0.1;
# the failure comes at once: with the socket timeout at an hour, a failure
# that waited for it would meet the run's deadline
run hosts <<'EOF'
on startUp
  set the socketTimeoutInterval to 3600000
  set the sslCertificates to $WM_CA
  repeat for each item tHost in "127.0.0.1,localhost,127.0.0.2"
    put tHost & ":" & $WM_LOCAL into tSocket
    open secure socket to tSocket
    write "GET / HTTP/1.0" & return & return to socket tSocket
    put tHost && "[" & the result & "]"
    if the result is empty then
      read from socket tSocket until numToChar(4)
      put tHost && word 1 to 2 of line 1 of it && the result
    end if
    close socket tSocket
  end repeat
end startUp
EOF
check hosts "127.0.0.1 []
127.0.0.1 HTTP/1.0 200 eof
localhost []
localhost HTTP/1.0 200 eof
127.0.0.2 [application verification failure]"

# ---- the server name: the server's default leaf names other.test only
run sni <<'EOF'
on startUp
  set the sslCertificates to $WM_CA
  repeat for each item tHost in "localhost,127.0.0.1"
    put tHost & ":" & $WM_SNI into tSocket
    open secure socket to tSocket
    write "GET / HTTP/1.0" & return & return to socket tSocket
    put tHost && "[" & the result & "]"
    close socket tSocket
  end repeat
end startUp
EOF
check sni "localhost []
127.0.0.1 [application verification failure]"

# ---- each socket its own failure: two at once, and one after a socket
# whose unverified handshake met a certificate error
run failures <<'EOF'
global gTexts

on startUp
  open secure socket to "localhost:" & $WM_SELF & "|a" with message "connected"
  open secure socket to "localhost:" & $WM_CHAIN & "|b" with message "connected"
  send "giveUp" to me in 30 * $WM_TEST_TIME_SCALE seconds
end startUp

on connected pSocket
  write "GET / HTTP/1.0" & return & return to socket pSocket with message "wrote"
end connected

on socketError pSocket, pText
  put pText into gTexts[char -1 of pSocket]
  if the number of lines of the keys of gTexts < 2 then exit socketError
  put "a:" && line 1 of gTexts["a"] & "/" & line 3 of gTexts["a"]
  put "b:" && line 1 of gTexts["b"] & "/" & line 3 of gTexts["b"]
  -- Unverified: the self-signed leaf is taken, its error noted nowhere.
  put "localhost:" & $WM_SELF & "|u" into tSocket
  open secure socket to tSocket without verification
  write "GET / HTTP/1.0" & return & return to socket tSocket
  put "unverified [" & the result & "]"
  close socket tSocket
  -- A peer that speaks no TLS: its own failure, not another's.
  put "127.0.0.1:" & $WM_HELLO into tSocket
  open secure socket to tSocket
  write "x" to socket tSocket
  put "plain" && (the result is not empty) && not (the result contains "certificate")
  quit
end socketError

on giveUp
  put "gave up"
  quit 1
end giveUp
EOF
check failures "a: -Error with certificate at depth: 0/  subject  = /CN=self
b: -Error with certificate at depth: 1/  subject  = /CN=Test CA
unverified []
plain true true"
kill "$hello_pid" 2>/dev/null && wait "$hello_pid" 2>/dev/null

# ---- a secure listener, reached by openssl's client that trusts the CA
cat local.pem local.key >server.pem
cat local.pem other.key >mismatch.pem
listen=$(wm_free_port $((next + 1))) || { echo "no free port"; exit 1; }
cat >listen.ks <<'EOF'
on startUp
  accept secure connections on port $WM_LISTEN with message "accepted"
  put "listening [" & the result & "]"
end startUp

on accepted pSocket
  write "hello from the engine" & return to socket pSocket with message "wrote"
end accepted

on wrote pSocket
  close socket pSocket
  close socket $WM_LISTEN
  put "served"
end wrote
EOF
WM_LISTEN=$listen KSSSLCERTIFICATE=$dir/server.pem timeout "$(wm_seconds 60)" "$engine" -ui listen.ks >listen.out 2>&1 &
engine_pid=$!
wm_until grep -q listening listen.out
client=$(timeout "$(wm_seconds 30)" openssl s_client -connect "127.0.0.1:$listen" -CAfile ca.pem -verify_return_error -ign_eof \
    </dev/null 2>&1)
wait "$engine_pid"
engine_status=$?
got="$(cat listen.out)
status $engine_status
$(printf '%s\n' "$client" | grep -E '^(hello from the engine|Verify return code)' | LC_ALL=C sort -u)"
check listener "listening []
served
status 0
Verify return code: 0 (ok)
hello from the engine"

# ---- a secure listener without a certificate it can serve listens nowhere
cat >nocert.ks <<'EOF'
on startUp
  accept secure connections on port $WM_LISTEN with message "accepted"
  put the result
  put the openSockets is empty
end startUp
EOF
for setting in "" "$dir/missing.pem" "$dir/mismatch.pem" "$dir/ca.key"; do
    got=$(env -u KSSSLCERTIFICATE ${setting:+KSSSLCERTIFICATE=$setting} WM_LISTEN=$listen timeout "$(wm_seconds 60)" "$engine" -ui nocert.ks 2>&1)
    if [ -z "$setting" ]; then want="no certificate for secure listening"; else want="can't load certificate $setting"; fi
    check "no certificate ${setting##*/}" "$want
true"
done
exit $status
