#!/usr/bin/env bash
# Secure sockets against a TLS server that reverses each line it gets, run
# with a self-signed certificate made here for "localhost": the peer is
# trusted once its certificate is among the sslCertificates, its name must
# match the host, and without verification neither is checked. Skipped when
# the openssl command is missing.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/../ports.sh"
engine=$1
if ! command -v openssl >/dev/null 2>&1; then
    echo "skipped: no openssl command"
    exit 0
fi
dir=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
    -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" >/dev/null 2>&1 || {
    echo "could not make a certificate"
    exit 1
}
# A free port: the first the server can bind, from one found free.
port=$(wm_free_port) || { echo "no free port"; exit 1; }
for _ in $(seq 20); do
    openssl s_server -accept "$port" -cert "$dir/cert.pem" -key "$dir/key.pem" -rev >"$dir/server.log" 2>&1 &
    server=$!
    # Listening, or gone because the port was taken.
    settled() { grep -q ACCEPT "$dir/server.log" || ! kill -0 "$server" 2>/dev/null; }
    wm_until settled
    grep -q ACCEPT "$dir/server.log" && break
    wait "$server" 2>/dev/null
    server=
    port=$(wm_free_port $((port + 1))) || break
done
[ -n "$server" ] || { echo "no server"; exit 1; }

cat >"$dir/ssl.ks" <<'EOF'
global gLog

on startUp
  put "localhost:" & $WM_PORT into tHost
  -- Not yet trusted: the chain fails at the certificate itself.
  open secure socket to tHost
  write "a" & return to socket tHost
  put line 1 of the result
  close socket tHost
  set the sslCertificates to $WM_CERT
  open secure socket to tHost
  write "hello" & return to socket tHost
  put "write [" & the result & "]"
  read from socket tHost until return
  put "read [" & line 1 of it & "] [" & the result & "]"
  close socket tHost
  -- The certificate names localhost, not the address.
  put "127.0.0.1:" & $WM_PORT into tAddress
  open secure socket to tAddress
  write "a" & return to socket tAddress
  put "address [" & the result & "]"
  close socket tAddress
  open secure socket to tAddress & "|unchecked" without verification
  write "unchecked" & return to socket tAddress & "|unchecked"
  read from socket tAddress & "|unchecked" until return
  put "unverified [" & line 1 of it & "] [" & the result & "]"
  close socket tAddress & "|unchecked"
  -- With messages: the failure comes as socketError.
  open secure socket to tAddress & "|m" with message "connected"
  send "giveUp" to me in 30 * $WM_TEST_TIME_SCALE seconds
end startUp

on connected pSocket
  put "connected" && pSocket
  write "x" & return to socket pSocket with message "wrote"
end connected

on socketError pSocket, pText
  put "socketError" && pSocket && pText
  quit
end socketError

on giveUp
  put "gave up"
  quit 1
end giveUp
EOF
got=$(cd "$dir" && WM_PORT=$port WM_CERT="$dir/cert.pem" timeout "$(wm_seconds 60)" "$engine" -ui ssl.ks 2>&1)
status=$?
want="-Error with certificate at depth: 0
write []
read [olleh] []
address [application verification failure]
unverified [dekcehcnu] []
connected 127.0.0.1:$port|m
socketError 127.0.0.1:$port|m application verification failure"
if [ "$status" != 0 ] || [ "$got" != "$want" ]; then
    echo "exit status $status; got:"
    echo "$got"
    echo "expected:"
    echo "$want"
    exit 1
fi
echo ok
