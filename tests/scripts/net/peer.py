#!/usr/bin/env python3
"""Peers for the socket tests, started by the test scripts with
`open process "python3 peer.py MODE ..."`. Each listens on a free port of
127.0.0.1 (or on what the mode names), writes the port as its first line
and serves what the mode says. Every peer ends by itself after a while
(longer when WM_TEST_TIME_SCALE says the machine is slow), and when the
engine that started it goes.

  body      one connection: 8 MiB then "MARK", twice, then closes; the
            second line is the MD5 (hex) of one body with its mark
  sink      connections whose data it reads and forgets
  hello     connections that get "hello" and are closed
  hold      connections it accepts and never reads
  plain     connections that, once they have sent something, get a line of
            plain text (no TLS) and are held open
  flood     one connection sent numbered lines as fast as it takes them
  watch     listens on TCP and UDP ports 4464 and 65535 once they are
            free; given a line on its input it answers "connections N"
            (datagrams count too)
  senders PORT  sends a datagram from each of 300 source ports to the
            engine's listener on PORT, each waiting for its answer; then
            the last sender sends "done " and the last answer it got
"""
import hashlib
import os
import select
import signal
import socket
import sys
import threading
import time

SCALE = float(os.environ.get("WM_TEST_TIME_SCALE") or 1)
LIFETIME = int(120 * SCALE)


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def listener(port=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    return s


def serve(handler, rcvbuf=0):
    s = listener()
    if rcvbuf:
        # Taken over by the connections: a peer that never reads holds
        # little of what is sent to it.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    say(str(s.getsockname()[1]))
    while True:
        c, _ = s.accept()
        threading.Thread(target=handler, args=(c,), daemon=True).start()


def body():
    chunk = bytes(range(ord("a"), ord("z") + 1)) * 4096
    data = (chunk * (8 * 1024 * 1024 // len(chunk) + 1))[: 8 * 1024 * 1024] + b"MARK"
    s = listener()
    say(str(s.getsockname()[1]))
    say(hashlib.md5(data).hexdigest())
    c, _ = s.accept()
    c.sendall(data + data)
    c.shutdown(socket.SHUT_WR)
    c.recv(1)  # until the engine closes
    c.close()


def sink(c):
    while c.recv(65536):
        pass
    c.close()


def hello(c):
    c.sendall(b"hello")
    c.close()


def hold(c):
    time.sleep(LIFETIME)


def plain(c):
    c.recv(4096)
    c.sendall(b"HTTP/1.0 400 no TLS here\r\n\r\n")
    time.sleep(LIFETIME)


def flood():
    s = listener()
    say(str(s.getsockname()[1]))
    c, _ = s.accept()
    n = 0
    block = []
    try:
        while True:
            block.clear()
            for _ in range(1000):
                n += 1
                block.append(b"line %d %s\n" % (n, b"x" * 60))
            c.sendall(b"".join(block))
    except OSError:
        pass


def claimed(port, kind):
    """A socket bound to a given port, once no one holds it: the ports
    watched are fixed, and another run of the same test holds them only
    while it runs."""
    end = time.monotonic() + 30 * SCALE
    while True:
        s = socket.socket(socket.AF_INET, kind)
        try:
            if kind == socket.SOCK_STREAM:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind(("127.0.0.1", port))
                s.listen(16)
            else:
                s.bind(("127.0.0.1", port))
            return s
        except OSError:
            s.close()
            if time.monotonic() > end:
                raise
        time.sleep(0.1)


def watch():
    socks = []
    for port in (4464, 65535):
        socks.append(claimed(port, socket.SOCK_STREAM))
        socks.append(claimed(port, socket.SOCK_DGRAM))
    say("ready")
    seen = 0
    while True:
        ready, _, _ = select.select(socks + [sys.stdin], [], [])
        for r in ready:
            if r is sys.stdin:
                sys.stdin.readline()
                # Anything still on its way is counted too.
                late, _, _ = select.select(socks, [], [], 0.3)
                say("connections %d" % (seen + len(late)))
                return
            if r.type == socket.SOCK_STREAM:
                r.accept()[0].close()
            else:
                r.recvfrom(65536)
            seen += 1


def senders(port):
    socks = []
    answer = b""
    for i in range(1, 301):
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.bind(("127.0.0.1", 0))
        u.settimeout(1.0 * SCALE)
        socks.append(u)
        for _ in range(10):
            u.sendto(b"%d" % i, ("127.0.0.1", port))
            try:
                answer = u.recv(100)
                break
            except socket.timeout:
                pass
        else:
            say("no answer to %d" % i)
            return
    socks[-1].sendto(b"done " + answer, ("127.0.0.1", port))


def main():
    signal.alarm(LIFETIME)
    mode = sys.argv[1]
    if mode == "body":
        body()
    elif mode == "flood":
        flood()
    elif mode == "watch":
        watch()
    elif mode == "senders":
        senders(int(sys.argv[2]))
    else:
        serve({"sink": sink, "hello": hello, "hold": hold, "plain": plain}[mode], 4096 if mode == "hold" else 0)


if __name__ == "__main__":
    try:
        main()
    except (BrokenPipeError, KeyboardInterrupt):
        os._exit(0)
