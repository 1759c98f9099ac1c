#!/usr/bin/python3
"""A minimal, fast upload sink for the benchmarks (scripts/bench_razuviz.py).

It answers every POST with every file of its multipart body "stored", reading
just enough of the body to name the files: the part headers after each
boundary. Bodies with Content-Length or chunked are read as they come and
dropped; nothing is kept. Threaded, HTTP/1.1 with keep-alive, on 127.0.0.1;
prints its port on the first line of standard output and stops after
--serve-seconds. GET /stats answers the requests and body bytes received so far, as JSON.
"""

import argparse
import json
import re
import socket
import socketserver
import sys
import threading
from http.server import BaseHTTPRequestHandler

FILENAME = re.compile(rb'; filename="((?:[^"\\]|\\.)*)"')
CHUNK = 1 << 20


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    totals = {"requests": 0, "bytes": 0}
    totals_lock = threading.Lock()

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, *args):
        pass

    def _chunks(self):
        """The body in pieces, as it arrives."""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b""):
                        pass
                    return
                while size:
                    piece = self.rfile.read(min(size, CHUNK))
                    size -= len(piece)
                    yield piece
                self.rfile.readline()
        left = int(self.headers.get("Content-Length", "0"))
        while left:
            piece = self.rfile.read(min(left, CHUNK))
            if not piece:
                return
            left -= len(piece)
            yield piece

    def do_GET(self):
        with self.totals_lock:
            body = json.dumps(self.totals).encode()
        self.wfile.write(("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Content-Length: %d\r\n\r\n" % len(body)).encode() + body)

    def do_POST(self):
        boundary = self.headers.get_param("boundary", header="Content-Type")
        if not boundary:
            self.send_error(400, "no multipart boundary")
            return
        marker = b"\r\n--" + boundary.encode("latin-1")
        names, tail = [], b"\r\n"  # the body starts with the first boundary, without CRLF
        received = 0
        for piece in self._chunks():
            received += len(piece)
            data = tail + piece
            at = 0
            while True:
                hit = data.find(marker, at)
                # A boundary and its part headers must lie wholly in `data` to be read.
                end = data.find(b"\r\n\r\n", hit) if hit >= 0 else -1
                if hit < 0 or end < 0:
                    break
                found = FILENAME.search(data, hit, end)
                if found:
                    names.append(found.group(1).decode("utf-8", "replace"))
                at = end
            keep = max(at, len(data) - 4096)  # enough for a boundary and its headers
            tail = data[keep:]
        with self.totals_lock:
            self.totals["requests"] += 1
            self.totals["bytes"] += received
        results = [{"file": n, "status": "stored", "reason": ""} for n in names]
        body = json.dumps({"nickname": "bench", "results": results}).encode()
        # One write: with the head and body apart, Nagle's algorithm holds the body back until
        # the client's delayed ACK of the head, some 40 ms a request.
        head = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                % len(body)).encode()
        self.wfile.write(head + body)


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--serve-seconds", type=float, default=1800)
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    threading.Timer(args.serve_seconds, server.shutdown).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
