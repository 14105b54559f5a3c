#!/usr/bin/env bash
# A player opens a movie from an http URL (a server on this machine serves a
# Motion-JPEG AVI made here); the same name with the scheme in capitals is a
# path that does not exist; a missing movie, and a server that never answers
# (once the socket timeout has passed), give no movie reference.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$1
dir=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
mkdir "$dir/bin" "$dir/www"
ln -s "$(readlink -f "$engine")" "$dir/bin/wintermoot"
export PATH="$dir/bin:$PATH" WM_TESTDIR="$dir"
cd "$dir"
gst-launch-1.0 -q videotestsrc pattern=red num-buffers=30 ! video/x-raw,format=RGB,width=64,height=48,framerate=30/1 \
    ! jpegenc ! avimux ! filesink location=www/m.avi || { echo "no fixture"; exit 1; }

# The server picks a free port and says which; a second port takes
# connections and never answers.
python3 -u -c '
import functools, http.server, socket, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
quiet = socket.socket()
quiet.bind(("127.0.0.1", 0))
quiet.listen(8)
print(s.server_address[1], quiet.getsockname()[1], flush=True)
s.serve_forever()
' "$dir/www" >port 2>/dev/null &
server=$!
wm_filled port
read -r port quietport <port
[ -n "$quietport" ] || { echo "the server gave no port"; exit 1; }

cat >url.ks <<EOF
on startUp
  go stack (the short name of this stack)
  create player "P"
  set the fileName of player "P" to "http://127.0.0.1:$port/m.avi"
  put "[" & the result & "]" && the duration of player "P" && the mediaTypes of player "P"
  set the fileName of player "P" to "HTTP://127.0.0.1:$port/m.avi"
  put the result
  -- a missing movie is known at once: were the open to wait for the
  -- socket timeout, the run's own deadline would end it first
  set the socketTimeoutInterval to 600000
  put the milliseconds into t
  set the fileName of player "P" to "http://127.0.0.1:$port/missing.avi"
  put the milliseconds - t into tMissing
  put the result
  -- a server that never answers: the socket timeout ends the open, not
  -- before it, and not by far after it (beyond what the open of the
  -- missing movie took, which waited for nothing)
  set the socketTimeoutInterval to 5000
  put the milliseconds into t
  set the fileName of player "P" to "http://127.0.0.1:$quietport/m.avi"
  get the milliseconds - t
  put the result && (it >= 4500) && (it - tMissing < 10000)
end startUp
EOF
got=$(timeout "$(wm_seconds 60)" wintermoot -ui url.ks 2>&1)
want="[] 600 video
could not open movie file
could not create movie reference
could not create movie reference true true"
if [ "$got" != "$want" ]; then
    echo "got:"; echo "$got"; echo "expected:"; echo "$want"
    exit 1
fi
