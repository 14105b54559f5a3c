#!/usr/bin/env bash
# Secure sockets whose peer ends the data by closing: the bytes before the
# close are read, the close then reads as the end ("eof") as on a plain
# socket, whether the peer says goodbye first (close_notify) or just closes,
# and a socket opened without verification never reports the certificate
# error it was told to ignore. The peers are a small Python TLS server and
# openssl's own web server, with a self-signed certificate made here.
# Skipped when the openssl command or Python's ssl module is missing.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/../ports.sh"
engine=$1
if ! command -v openssl >/dev/null 2>&1 || ! python3 -c 'import ssl' 2>/dev/null; then
    echo "skipped: no openssl command or no Python ssl module"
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

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" >/dev/null 2>&1 || {
    echo "could not make a certificate"
    exit 1
}

# For each connection: reads one line, then sends 57 bytes and closes; with
# "n" it says goodbye first, with "a" it closes the connection bare.
cat >server.py <<'EOF'
import socket, ssl, sys, threading

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain("cert.pem", "key.pem")
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
DATA = b"".join(b"%d" % (i % 10) for i in range(57))

def serve(raw):
    try:
        conn = context.wrap_socket(raw, server_side=True)
        line = b""
        while not line.endswith(b"\n"):
            got = conn.recv(1)
            if not got:
                return
            line += got
        conn.sendall(DATA)
        if line.startswith(b"n"):
            conn.unwrap().close()
        else:
            # Not a word of TLS more: the descriptor alone is closed.
            socket.socket(fileno=conn.detach()).close()
    except (OSError, ssl.SSLError):
        pass

while True:
    raw, _ = listener.accept()
    threading.Thread(target=serve, args=(raw,), daemon=True).start()
EOF
coproc PEER { exec python3 server.py; }
pids+=("$PEER_PID")
read -r WM_PEER <&"${PEER[0]}" || {
    echo "no Python server"
    exit 1
}

# openssl's web server, serving a file of 57 bytes.
printf '%s' "0123456789012345678901234567890123456789012345678901234567" | head -c 57 >f.txt
port=
# The server answers, or has ended (a port in use).
serving_or_gone() { grep -q ACCEPT www.log || ! kill -0 "$www" 2>/dev/null; }
for _ in $(seq 20); do
    port=$(wm_free_port ${port:+$((port + 1))}) || break
    openssl s_server -accept "$port" -cert cert.pem -key key.pem -WWW >www.log 2>&1 </dev/null &
    www=$!
    wm_until -t 30 serving_or_gone
    if grep -q ACCEPT www.log; then
        pids+=("$www")
        WM_WWW=$port
        break
    fi
    kill "$www" 2>/dev/null; wait "$www" 2>/dev/null
done
[ -n "${WM_WWW:-}" ] || { echo "no openssl server"; exit 1; }
export WM_PEER WM_WWW WM_CERT=$dir/cert.pem

run() {
    cat >"$dir/$1.ks"
    got=$(timeout "$(wm_seconds 60)" "$engine" -ui "$dir/$1.ks" 2>&1)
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

# ---- blocking reads of 10 bytes: five whole ones, then the last 7 with the end
run blocking <<'EOF'
on startUp
  -- unverified, verified by the certificate trusted here; bare close and goodbye
  repeat for each item tCase in "a without,n without,a with,n with"
    if word 2 of tCase is "with" then set the sslCertificates to $WM_CERT
    else set the sslCertificates to empty
    put "localhost:" & $WM_PEER & "|" & tCase into tSocket
    if word 2 of tCase is "with" then open secure socket to tSocket
    else open secure socket to tSocket without verification
    write word 1 of tCase & return to socket tSocket
    put tCase & ":" into tLine
    repeat 7
      read from socket tSocket for 10
      put space & the length of it & "[" & the result & "]" after tLine
      if the result is not empty then exit repeat
    end repeat
    put tLine
    close socket tSocket
  end repeat
end startUp
EOF
check blocking "a without: 10[] 10[] 10[] 10[] 10[] 7[eof]
n without: 10[] 10[] 10[] 10[] 10[] 7[eof]
a with: 10[] 10[] 10[] 10[] 10[] 7[eof]
n with: 10[] 10[] 10[] 10[] 10[] 7[eof]"

# ---- reads with a message: the data, then socketClosed, never socketError
run messages <<'EOF'
global gData, gDone

on startUp
  repeat for each item tMode in "a,n"
    put "localhost:" & $WM_PEER & "|" & tMode into tSocket
    open secure socket to tSocket without verification
    write tMode & return to socket tSocket
    read from socket tSocket until numToChar(4) with message "gotAll"
  end repeat
  send "giveUp" to me in 30 seconds
end startUp

on gotAll pSocket, pData
  put pSocket & ":" && the length of pData && (pData is "012345678901234567890123456789012345678901234567890123456")
end gotAll

on socketClosed pSocket
  put pSocket & ": closed"
  add 1 to gDone
  if gDone is 2 then quit
end socketClosed

on socketError pSocket, pText
  put pSocket & ": error" && line 1 of pText
  quit
end socketError

on giveUp
  put "gave up"
  quit 1
end giveUp
EOF
got=$(printf '%s\n' "$got" | sed "s/^localhost:$WM_PEER|//" | LC_ALL=C sort)
check messages "a: 57 true
a: closed
n: 57 true
n: closed"

# ---- openssl's web server, unverified: the whole answer up to its close
run www <<'EOF'
on startUp
  put "localhost:" & $WM_WWW into tSocket
  open secure socket to tSocket without verification
  write "GET /f.txt HTTP/1.0" & return & return to socket tSocket
  read from socket tSocket until numToChar(4)
  put word 2 of line 1 of it && "[" & the result & "]"
  put the last line of it
  close socket tSocket
end startUp
EOF
check www "200 [eof]
012345678901234567890123456789012345678901234567890123456"
exit $status
