#!/usr/bin/env bash
# The URL library against servers of its own (urllib_server.py: HTTP, FTP
# and, when the openssl command can make a certificate, HTTPS on free ports
# of 127.0.0.1). Each script of urllib/ runs as a script test, with the
# ports, the FTP server's folder, the certificate and the library's source
# file in its environment.
set -u
engine=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/ftp"
certargs=()
if command -v openssl >/dev/null 2>&1 &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
        -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" >/dev/null 2>&1; then
    certargs=("$dir/cert.pem" "$dir/key.pem")
fi
python3 "$here/urllib_server.py" "$dir/ports" "$dir/ftp" "${certargs[@]}" &
server=$!
for _ in $(seq 100); do
    [ -s "$dir/ports" ] && break
    sleep 0.1
done
[ -s "$dir/ports" ] || { echo "no server"; exit 1; }

export WM_HTTP_PORT WM_HTTP2_PORT WM_FTP_PORT WM_HTTPS_PORT WM_CLOSED_PORT WM_FTP_ROOT WM_CERT WM_URLLIB
WM_HTTP_PORT=$(awk '$1 == "http" {print $2}' "$dir/ports")
WM_HTTP2_PORT=$(awk '$1 == "http2" {print $2}' "$dir/ports")
WM_FTP_PORT=$(awk '$1 == "ftp" {print $2}' "$dir/ports")
WM_HTTPS_PORT=$(awk '$1 == "https" {print $2}' "$dir/ports")
WM_CLOSED_PORT=$(awk '$1 == "closed" {print $2}' "$dir/ports")
WM_FTP_ROOT=$dir/ftp
WM_CERT=$dir/cert.pem
WM_URLLIB=$here/../../apps/pellucam/scripts/wntLibURL.script

status=0
for script in "$here"/urllib/*.ks; do
    name=$(basename "$script" .ks)
    if [ "$name" = https ] && [ -z "$WM_HTTPS_PORT" ]; then
        echo "skipped $name: no openssl command"
        continue
    fi
    if out=$(bash "$here/../run-script-test.sh" "$engine" "$script" 2>&1); then
        echo "passed $name"
    else
        echo "FAILED $name"
        echo "$out"
        status=1
    fi
done
# A run that fetched one URL over a kept-alive connection ends on its own
# once the connection has been idle for the library's idle time (15 s).
cat >"$dir/keepalive.ks" <<'KS'
on startUp
  create button "wntLibURL"
  set the script of button "wntLibURL" to url ("file:" & $WM_URLLIB)
  insert the script of button "wntLibURL" into back
  put url ("http://127.0.0.1:" & $WM_HTTP_PORT & "/hello")
end startUp
KS
start=$(date +%s)
out=$(timeout 60 "$engine" -ui "$dir/keepalive.ks" 2>&1)
code=$?
took=$(($(date +%s) - start))
if [ "$code" = 0 ] && [ "$out" = "hello world" ] && [ "$took" -le 20 ]; then
    echo "passed keepalive"
else
    echo "FAILED keepalive: status $code after $took s: $out"
    status=1
fi
exit $status
