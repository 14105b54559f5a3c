#!/usr/bin/env bash
# Serial lines on a pseudo-terminal: the engine opens the terminal end as a
# driver with a serialControlString, writes to the other end and reads what
# it sends, and Python's termios reads back what the line was set to (the
# kernel's rate interface for the rates without a speed constant).
set -u
. "$(dirname "$0")/../waits.sh"
engine=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/port.ks" <<'EOF'
on startUp
  set the serialControlString to $WM_SETTINGS
  open driver $WM_PORT for update
  put "opened [" & the result & "]"
  write "ping" & return to driver $WM_PORT
  put the milliseconds + 30000 * $WM_TEST_TIME_SCALE into tEnd
  repeat until the milliseconds > tEnd
    read from driver $WM_PORT until empty
    put it after got
    if got contains "pong" then exit repeat
    wait 10 milliseconds
  end repeat
  put "got" && got
  close driver $WM_PORT
  open driver "/no/such/tty" for update
  put "missing [" & the result & "]"
end startUp
EOF
python3 - "$engine" "$dir/port.ks" <<'EOF'
import fcntl, os, pty, select, struct, subprocess, sys, termios
engine, script = sys.argv[1], sys.argv[2]
DEADLINE = 30 * float(os.environ["WM_TEST_TIME_SCALE"])
TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2) on x86 and arm
failures = []

def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, expected {want!r}")

def run(settings, twostops):
    master, slave = pty.openpty()
    # The line as a cooked terminal leaves it: echo and line editing on,
    # odd parity, and the stop bits the case starts with.
    a = termios.tcgetattr(slave)
    a[2] |= termios.PARODD
    a[2] = a[2] | termios.CSTOPB if twostops else a[2] & ~termios.CSTOPB
    termios.tcsetattr(slave, termios.TCSANOW, a)
    env = dict(os.environ, WM_PORT=os.ttyname(slave), WM_SETTINGS=settings)
    p = subprocess.Popen([engine, "-ui", script], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sent = b""
    while not sent.endswith(b"\n"):
        ready, _, _ = select.select([master], [], [], DEADLINE)
        if not ready:
            break
        sent += os.read(master, 100)
    check(settings + " sent", sent, b"ping\n")
    os.write(master, b"pong")
    out = p.communicate(timeout=2 * DEADLINE)[0].decode()
    check(settings + " output", out, "opened []\ngot pong\nmissing [can't open that file]\n")
    attrs = termios.tcgetattr(slave)
    rates = struct.unpack("4I B 19B 2I", fcntl.ioctl(slave, TCGETS2, bytes(44)))[-2:]
    os.close(master)
    os.close(slave)
    return attrs, rates

cases = [
    # settings, stop bits before, speed constant, rate, PARODD, two stop bits after
    ("baud=19200 parity=E", True, termios.B19200, 19200, False, True),
    ("baud=19200 parity=E", False, termios.B19200, 19200, False, False),
    # The line starts without parity: only parity=O sets the odd bit.
    ("B=4800 stop=1.5", True, termios.B4800, 4800, False, False),
    ("baud=12345", True, termios.B0, 0, False, True),
    ("baud=115200 parity=O stop=2", False, termios.B115200, 115200, True, True),
    ("baud=230400 parity=n", True, termios.B230400, 230400, False, True),
    ("baud=28800", True, None, 28800, False, True),
]
for settings, before, speed, rate, odd, two in cases:
    attrs, rates = run(settings, before)
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = attrs
    if speed is not None:
        check(settings + " speeds", (ispeed, ospeed), (speed, speed))
    check(settings + " rates", rates, (rate, rate))
    check(settings + " odd", bool(cflag & termios.PARODD), odd)
    check(settings + " stop bits", bool(cflag & termios.CSTOPB), two)
    check(settings + " size", cflag & termios.CSIZE, termios.CS8)
    check(settings + " receiver, modem lines", cflag & (termios.CREAD | termios.CLOCAL), termios.CREAD | termios.CLOCAL)
    check(settings + " raw", lflag & (termios.ICANON | termios.ECHO | termios.ISIG), 0)
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
EOF
