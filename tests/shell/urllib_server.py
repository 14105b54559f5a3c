#!/usr/bin/env python3
"""HTTP and FTP servers for the URL library tests.

Both listen on free ports of 127.0.0.1; the ports go to the file named by
the first argument as "http <port>" and "ftp <port>" lines. A second HTTP
server ("http2 <port>") answers the same requests, as another origin. The
FTP server keeps its files under the folder named by the second argument;
its home folder is /pub. With a certificate and key file as third and
fourth arguments an HTTPS server answers too ("https <port>"). The process
ends by itself after ten minutes.

"/slow?KEY" is answered once "/release?KEY" has come (or after a deadline
that WM_TEST_TIME_SCALE lengthens): a test makes its own moment."""
import base64
import http.client
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


def chunked(data, size):
    """The data in chunks of the size, with the last chunk and no trailer."""
    out = b""
    for i in range(0, len(data), size):
        piece = data[i:i + size]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


HUNDRED = bytes(range(48, 58)) * 10
BOTH_BODY = chunked(HUNDRED, 64)

# Whole answers sent byte for byte by /raw/<name>; the connection then
# stays open for the next request, as a kept-alive one does.
RAW = {
    # Both framings: the chunks are the data, whatever the length says.
    "both": b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nTransfer-Encoding: chunked\r\n\r\n"
            % len(BOTH_BODY) + BOTH_BODY,
    # Header names in any case, no blank after the colon, blanks and tabs
    # around a value.
    "nospace": b"HTTP/1.1 200 OK\r\nContent-Length:7\r\n\r\nno gaps",
    "blanks": b"HTTP/1.1 200 OK\r\ncontent-LENGTH: \t 6 \t\r\n\r\nblanks",
    "tightchunks": b"HTTP/1.1 200 OK\r\nTRANSFER-ENCODING:Chunked\r\n\r\n4\r\ntigh\r\n1\r\nt\r\n0\r\n\r\n",
    # Interim answers before the final one.
    "early": b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
             b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal",
    "interims": b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
                b"HTTP/1.1 103 Early Hints\r\nLink: </a.js>\r\n\r\n"
                b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nat end",
    # Lengths given twice: the same one, or two that differ.
    "samelength": b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\nsame",
    "twolengths": b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\nfours",
    # An answer followed by a second one nobody asked for.
    "extra": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"
             b"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nsmuggled",
}
SMUGGLED = b"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nsmuggled"


DEADLINE = 30 * float(os.environ.get("WM_TEST_TIME_SCALE") or 1)


class Http(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # POSTs to /count so far.
    posts = 0
    # The releases of the slow answers, by key.
    releases = {}
    releaselock = threading.Lock()
    # Set by a request for /release: /trickle then sends the rest.
    released = threading.Event()

    @classmethod
    def release(cls, key):
        with cls.releaselock:
            return cls.releases.setdefault(key, threading.Event())

    def log_message(self, *args):
        pass

    def handle(self):
        # A client that gives up (a cancelled load) is no failure here.
        try:
            super().handle()
        except OSError:
            pass

    def reply(self, code, body, headers=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n).decode("latin-1") if n else ""

    def endless(self, head, piece, pause=0):
        """Sends the head, then the piece again and again until the client
        goes."""
        try:
            self.wfile.write(head)
            while True:
                self.wfile.write(piece)
                if pause:
                    self.wfile.flush()
                    time.sleep(pause)
        except OSError:
            pass
        self.close_connection = True

    def redirect(self):
        """A redirect to the "to" parameter (a 302 unless "code" says
        otherwise)."""
        query = parse_qs(urlsplit(self.path).query)
        code = int(query.get("code", ["302"])[0])
        self.reply(code, "moved", [("Location", query.get("to", ["/"])[0])])

    def do_GET(self):
        path = self.path
        if path.startswith("http://"):
            # Through a proxy: the whole URL in the request line.
            path = "/" + path.split("/", 3)[3]
        path, _, query = path.partition("?")
        if path.endswith("/redir"):
            self.redirect()
        elif path.endswith("/where"):
            # Where the request came, as its line named it.
            self.reply(200, "at %s on %s" % (self.path, self.server.label))
        elif path.startswith("/raw/"):
            self.wfile.write(RAW[path[5:]])
        elif path == "/lateextra":
            # An answer, and a moment later bytes that answer nothing.
            self.reply(200, "on time")
            self.wfile.flush()
            time.sleep(0.3)
            self.wfile.write(SMUGGLED)
        elif path == "/drip":
            # A header that comes one byte at a time and never ends.
            self.endless(b"", b"HTTP/1.1 200 OK\r\nX-Drip: " + b"d" * 64, pause=0.2)
        elif path == "/endlessline":
            self.endless(b"HTTP/1.1 200 OK\r\nX-Endless: ", b"e" * 4096)
        elif path == "/endlesschunkline":
            self.endless(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", b"0" * 4096)
        elif path == "/endlesstrailer":
            self.endless(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n",
                         b"X-Trailer: " + b"t" * 1000 + b"\r\n")
        elif path == "/driptrailer":
            # Whole chunked data, then a trailer line one byte at a time,
            # never ending.
            self.endless(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Drip: ",
                         b"d", pause=0.05)
        elif path == "/cuttrailer":
            # The data and the start of a trailer, then the close.
            self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Cut: ha")
            self.close_connection = True
        elif path == "/hello":
            self.reply(200, "hello world")
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"5;name=value\r\nhello\r\n6 \r\n world\r\n0\r\n\r\n")
        elif path == "/trickle":
            # One chunk, then the rest once /release has been asked for.
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"5\r\nhello\r\n")
            self.wfile.flush()
            Http.released.wait(2 * DEADLINE)
            Http.released.clear()
            self.wfile.write(b"6\r\n world\r\n0\r\n\r\n")
        elif path == "/release":
            # With a key, the slow answer of that key; without one, /trickle.
            if query:
                Http.release(query).set()
            else:
                Http.released.set()
            self.reply(200, "released")
        elif path == "/close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"until the end")
            self.close_connection = True
        elif path == "/early":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"only ten b")
            self.close_connection = True
        elif path == "/never":
            time.sleep(20)
            self.close_connection = True
        elif path == "/slow":
            Http.release(query).wait(DEADLINE)
            self.reply(200, "slow")
        elif path == "/badchunk":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"zz\r\nhello\r\n0\r\n\r\n")
            self.close_connection = True
        elif path == "/redirect":
            self.reply(302, "moved", [("Location", "/hello")])
        elif path == "/relative/redirect":
            self.reply(301, "moved", [("Location", "target")])
        elif path == "/relative/target":
            self.reply(200, "relative target")
        elif path == "/loop":
            self.reply(302, "again", [("Location", "/loop")])
        elif path == "/method":
            self.reply(200, "method " + self.command)
        elif path == "/notmodified":
            self.send_response(304, "Not Modified")
            self.end_headers()
        elif path == "/auth":
            want = "Basic " + base64.b64encode(b"user:secret").decode()
            if self.headers.get("Authorization") == want:
                self.reply(200, "welcome")
            else:
                self.reply(401, "no", [("WWW-Authenticate", 'Basic realm="test"')])
        elif path in ("/badlength", "/textlength"):
            # A length that counts nothing; the connection stays open.
            self.send_response(200)
            self.send_header("Content-Length", "-5" if path == "/badlength" else "five")
            self.end_headers()
            self.wfile.write(b"some data")
            self.wfile.flush()
            time.sleep(5)
            self.close_connection = True
        elif path == "/bigheader":
            self.send_response(200)
            self.send_header("X-Big", "a" * (70 * 1024))
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")
        elif path == "/endlessheaders":
            self.send_response(200)
            try:
                while True:
                    self.wfile.write(b"X-More: " + b"m" * 1000 + b"\r\n")
            except OSError:
                pass
            self.close_connection = True
        elif path.startswith("/endlessbody/"):
            # Data without end: under a stated length no count reaches, in
            # chunks, or until a close that never comes.
            kind = path.split("/")[2]
            self.send_response(200)
            if kind == "length":
                self.send_header("Content-Length", "999999999999999")
            elif kind == "chunked":
                self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            piece = b"e" * 65536
            if kind == "chunked":
                piece = b"10000\r\n" + piece + b"\r\n"
            try:
                while True:
                    self.wfile.write(piece)
            except OSError:
                pass
            self.close_connection = True
        elif path == "/peer":
            # Which connection carried the request: the client's port.
            self.reply(200, str(self.client_address[1]))
        elif path == "/closeafter":
            # Keeps no connection, without saying so.
            self.reply(200, "closed after")
            self.close_connection = True
        elif path == "/resetnext":
            # Answers, then breaks the kept connection with a reset once the
            # next request on it has come in whole (a post to /count
            # counted), or its header alone when it waits for a 100: read,
            # never answered.
            self.reply(200, "armed")
            self.wfile.flush()
            line = self.rfile.readline()
            if line:
                headers = http.client.parse_headers(self.rfile)
                if headers.get("Expect", "").lower() != "100-continue":
                    self.rfile.read(int(headers.get("Content-Length") or 0))
                    if line.startswith(b"POST /count "):
                        Http.posts += 1
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        elif path == "/count":
            self.reply(200, str(Http.posts))
        elif path == "/crlocation":
            self.reply(302, "moved", [("Location", "/hello\rX-Injected: yes")])
        elif path.startswith("/headers"):
            lines = [self.requestline] + ["%s: %s" % kv for kv in self.headers.items()]
            self.reply(200, "\n".join(lines))
        else:
            self.reply(404, "nothing here")

    def do_POST(self):
        if self.path.split("?")[0].endswith("/redir"):
            self.body()
            self.redirect()
        elif self.path == "/count":
            self.body()
            Http.posts += 1
            self.reply(200, "counted")
        elif self.path == "/see-other":
            self.body()
            self.reply(303, "see other", [("Location", "/method")])
        else:
            self.reply(200, self.command + " " + self.body())

    do_PUT = do_POST

    def do_DELETE(self):
        self.reply(200, "deleted " + self.path)


class Ftp(socketserver.StreamRequestHandler):
    root = ""

    def send(self, text):
        self.wfile.write((text + "\r\n").encode())
        self.wfile.flush()

    def real(self, path):
        if not path.startswith("/"):
            path = self.cwd.rstrip("/") + "/" + path
        path = os.path.normpath(path)
        return os.path.join(self.root, path.lstrip("/")), path

    def data_socket(self):
        if self.passive is not None:
            conn, _ = self.passive.accept()
            self.passive.close()
            self.passive = None
            return conn
        return socket.create_connection(self.active, timeout=10)

    def handle(self):
        self.cwd = "/pub"
        self.user = ""
        self.passive = None
        self.active = None
        self.send("220-Welcome to the test server")
        self.send("220-a second line")
        self.send("220 ready")
        while True:
            line = self.rfile.readline()
            if not line:
                return
            line = line.decode("latin-1").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.user = arg
                if arg == "endless":
                    # A reply whose last line never comes.
                    try:
                        while True:
                            self.send("230-" + "w" * 1000)
                    except OSError:
                        return
                self.send("530 no" if arg == "bad" else "331 password please")
            elif verb == "PASS":
                # Any password but "wrong" (with that case) logs on.
                self.send("530 wrong password" if arg == "wrong" else "230 logged on")
            elif verb == "PWD":
                self.send('257 "%s" is the folder' % self.cwd)
            elif verb == "CWD":
                real, virt = self.real(arg)
                if os.path.isdir(real):
                    self.cwd = virt
                    self.send("250 ok")
                else:
                    self.send("550 no such folder")
            elif verb == "MKD":
                real, virt = self.real(arg)
                try:
                    os.mkdir(real)
                    self.send('257 "%s" made' % virt)
                except OSError:
                    self.send("550 cannot make it")
            elif verb in ("TYPE", "NOOP", "MODE"):
                self.send("200 ok")
            elif verb == "SIZE":
                real, _ = self.real(arg)
                if os.path.isfile(real):
                    self.send("213 %d" % os.path.getsize(real))
                else:
                    self.send("550 no file")
            elif verb == "PASV":
                self.passive = socket.socket()
                self.passive.bind(("127.0.0.1", 0))
                self.passive.listen(1)
                port = self.passive.getsockname()[1]
                # The user "elsewhere" is told another address than the one
                # the server listens on.
                host = "10,255,255,1" if self.user == "elsewhere" else "127,0,0,1"
                self.send("227 Entering Passive Mode (%s,%d,%d)" % (host, port >> 8, port & 255))
            elif verb == "PORT":
                n = arg.split(",")
                self.active = (".".join(n[:4]), int(n[4]) * 256 + int(n[5]))
                if self.user == "intruder":
                    # Another host gets to the data port first and offers
                    # data of its own.
                    try:
                        self.intruder = socket.create_connection(self.active, timeout=5,
                                                                 source_address=("127.0.0.2", 0))
                        self.intruder.sendall(b"intruder data")
                    except OSError as e:
                        self.send("421 intruder failed: %s" % e)
                        return
                self.send("200 ok")
            elif verb in ("RETR", "LIST", "NLST"):
                if verb == "RETR":
                    real, _ = self.real(arg)
                    if not os.path.isfile(real):
                        self.send("550 no file")
                        continue
                    with open(real, "rb") as f:
                        data = f.read()
                else:
                    real, _ = self.real(arg or ".")
                    names = sorted(os.listdir(real))
                    if verb == "LIST":
                        names = [("d" if os.path.isdir(os.path.join(real, n)) else "-") + " " + n for n in names]
                    data = "".join(n + "\r\n" for n in names).encode()
                self.send("150 sending")
                conn = self.data_socket()
                conn.sendall(data)
                conn.close()
                # The user "quiet" never hears that the transfer is done.
                if self.user != "quiet":
                    self.send("226 done")
            elif verb == "STOR":
                real, _ = self.real(arg)
                self.send("150 go ahead")
                conn = self.data_socket()
                chunks = []
                while True:
                    b = conn.recv(65536)
                    if not b:
                        break
                    chunks.append(b)
                conn.close()
                with open(real, "wb") as f:
                    f.write(b"".join(chunks))
                self.send("226 stored")
            elif verb in ("DELE", "RMD"):
                real, _ = self.real(arg)
                try:
                    (os.remove if verb == "DELE" else os.rmdir)(real)
                    self.send("250 gone")
                except OSError:
                    self.send("550 cannot")
            elif verb == "QUIT":
                self.send("221 bye")
                return
            else:
                self.send("502 not here")


class FtpServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    portfile, root = sys.argv[1], sys.argv[2]
    Ftp.root = root
    os.makedirs(os.path.join(root, "pub", "sub"), exist_ok=True)
    with open(os.path.join(root, "pub", "hello.txt"), "w") as f:
        f.write("ftp hello")
    with open(os.path.join(root, "pub", "sub", "inner.txt"), "w") as f:
        f.write("inner")
    http = ThreadingHTTPServer(("127.0.0.1", 0), Http)
    http.daemon_threads = True
    http.label = "A"
    http2 = ThreadingHTTPServer(("127.0.0.1", 0), Http)
    http2.daemon_threads = True
    http2.label = "B"
    ftp = FtpServer(("127.0.0.1", 0), Ftp)
    servers = [http, http2, ftp]
    lines = "http %d\nftp %d\nhttp2 %d\n" % (http.server_address[1], ftp.server_address[1],
                                             http2.server_address[1])
    # A port that nothing listens on: below the range the system hands to
    # outgoing sockets, where a connection to it might be given its own
    # port and meet itself.
    port = 20000 + os.getpid() % 12000
    while True:
        try:
            with socket.socket() as closed:
                closed.bind(("127.0.0.1", port))
            break
        except OSError:
            port = 20000 + (port + 1 - 20000) % 12000
    lines += "closed %d\n" % port
    if len(sys.argv) > 4:
        https = ThreadingHTTPServer(("127.0.0.1", 0), Http)
        https.daemon_threads = True
        https.label = "S"
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        # The handshake happens in each connection's own thread, at its first
        # read: a client slow to greet (or one that gives up on the
        # certificate) holds up no other connection's accept.
        https.socket = context.wrap_socket(https.socket, server_side=True,
                                           do_handshake_on_connect=False)
        servers.append(https)
        lines += "https %d\n" % https.server_address[1]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(portfile + ".tmp", "w") as f:
        f.write(lines)
    os.rename(portfile + ".tmp", portfile)
    time.sleep(600)


if __name__ == "__main__":
    main()
