# Ports for the shell and X11 tests that listen, sourced after waits.sh.

# wm_free_port [FROM]: prints the first port from FROM (by default one
# derived from the process id) that nothing holds, for a stream or for a
# datagram socket, and fails when there is none. The ports stay below the
# range the system hands to outgoing sockets: any connection on the machine
# may hold one of those for a while.
wm_free_port() {
    python3 - "${1:-$((20000 + $$ % 12000))}" <<'PY'
import socket
import sys

port = int(sys.argv[1])
while port < 32768:
    try:
        for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
            with socket.socket(socket.AF_INET, kind) as s:
                s.bind(("127.0.0.1", port))
    except OSError:
        port += 1
        continue
    print(port)
    sys.exit(0)
sys.exit(1)
PY
}
