"""A local HTTP server for the update feed's suites: it serves a folder on
127.0.0.1 and can be told, path by path, to misbehave as a broken mirror does.

    with FeedServer(folder) as server:          # a port of its own; stops after serve_seconds
        server.url("update.json")               # "http://127.0.0.1:<port>/update.json"
        server.cut_short("a.zip", 1000)         # announce the whole file, send 1000 bytes, close
        server.never_answer("update.json")      # read the request, then hold the connection
                                                # (until stop() or hold_seconds) without a byte
        server.serve_big("b.zip")               # a 10 MiB body (size=...), whatever lies there;
                                                # announce=False: no Content-Length, the body
                                                # ends when the connection closes
        server.serve_normally("a.zip")          # forget the path's misbehaviour
        server.requests()                       # ["/update.json.minisig", ...] in order, so far
        server.wait_for_request("/a.zip", 10)   # True once asked for, False after 10 s

Paths are relative to the folder ("a.zip" and "/a.zip" are one path). A file
that is not there (or a path out of the folder) is a 404; a method other than
GET a 405. Every connection is closed after its answer. Every wait is bounded:
a request is read within 10 s, a held connection is let go after hold_seconds
or at stop(), and the server itself stops after serve_seconds.

tests/e2e/feeds.py writes and signs the feeds it serves.
"""

import os
import threading
import time
import urllib.parse

from bounded_server import BoundedServer

MIB = 1024 * 1024
READ_SECONDS = 10
MAX_REQUEST_HEAD = 64 * 1024
REASONS = {200: "OK", 404: "Not Found", 405: "Method Not Allowed"}


class FeedServer(BoundedServer):
    def __init__(self, folder, serve_seconds=300, hold_seconds=120):
        super().__init__(serve_seconds)
        self.folder = os.path.realpath(folder)
        self.hold_seconds = hold_seconds
        self._lock = threading.Lock()
        self._behaviours = {}  # path -> (kind, argument)
        self._requests = []
        self._asked = threading.Condition(self._lock)
        self._released = threading.Event()

    # What the tests call.

    @property
    def port(self):
        return self._server.server_address[1]

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path.lstrip("/"))

    def cut_short(self, path, send_bytes):
        self._behave(path, "cut", send_bytes)

    def never_answer(self, path):
        self._behave(path, "hold", None)

    def serve_big(self, path, size=10 * MIB, announce=True):
        self._behave(path, "big", (size, announce))

    def serve_normally(self, path):
        with self._lock:
            self._behaviours.pop(_key(path), None)

    def requests(self):
        with self._lock:
            return list(self._requests)

    def wait_for_request(self, path, seconds):
        deadline = time.monotonic() + seconds
        with self._asked:
            while _key(path) not in self._requests:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._asked.wait(left)
            return True

    def stop(self):
        self._released.set()
        super().stop()

    # Serving.

    def _behave(self, path, kind, argument):
        with self._lock:
            self._behaviours[_key(path)] = (kind, argument)

    def _serve_connection(self, sock):
        sock.settimeout(READ_SECONDS)
        try:
            method, path = _read_request(sock)
        except (OSError, ValueError):
            return
        with self._asked:
            self._requests.append(path)
            self._asked.notify_all()
            kind, argument = self._behaviours.get(path, ("file", None))
        try:
            if method != "GET":
                _answer(sock, 405, b"only GET\n")
            elif kind == "hold":
                self._released.wait(self.hold_seconds)
            elif kind == "big":
                _answer_big(sock, argument)
            else:
                self._answer_file(sock, path, kind, argument)
        except OSError:
            pass  # the client went away; that is its right

    def _answer_file(self, sock, path, kind, argument):
        body = self._read_file(path)
        if body is None:
            _answer(sock, 404, b"no such file\n")
        elif kind == "cut":
            _answer(sock, 200, body[:argument], length=len(body))
        else:
            _answer(sock, 200, body)

    def _read_file(self, path):
        full = os.path.realpath(os.path.join(self.folder, path.lstrip("/")))
        if not full.startswith(self.folder + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()


def _key(path):
    return "/" + path.lstrip("/")


def _read_request(sock):
    """The request's method and unquoted path (no query); its headers are read and dropped."""
    head = b""
    while b"\r\n\r\n" not in head:
        if len(head) > MAX_REQUEST_HEAD:
            raise ValueError("request head too long")
        piece = sock.recv(4096)
        if not piece:
            raise ValueError("closed before the request's end")
        head += piece
    method, target, _ = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ", 2)
    path = urllib.parse.unquote(urllib.parse.urlsplit(target).path)
    return method, _key(path)


def _answer(sock, status, body, length=None, announce=True):
    length = len(body) if length is None else length
    content_type = "application/octet-stream" if status == 200 else "text/plain"
    head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\n" % (status, REASONS[status], content_type)
    if announce:
        head += "Content-Length: %d\r\n" % length
    head += "Connection: close\r\n\r\n"
    sock.sendall(head.encode("ascii") + body)


def _answer_big(sock, size_and_announce):
    size, announce = size_and_announce
    _answer(sock, 200, b"", length=size, announce=announce)
    block = b" " * (64 * 1024)
    sent = 0
    while sent < size:
        piece = block[:size - sent]
        sock.sendall(piece)
        sent += len(piece)
